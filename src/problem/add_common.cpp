// Helpers shared by the adders of korvex.problem.
#include "problem/add_common.h"

#include "module/convert.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"

namespace korvex {

int raise_problem_error(ProblemObject *prob)
{
    raise_lib_error(reinterpret_cast<PyObject *>(prob), nullptr);
    // The library may have left no message to raise; callers pass the -1 straight on, and a -1
    // without a Python exception set would surface as a SystemError.
    if (!PyErr_Occurred())
        PyErr_SetString(SolverError, "Unidentified error in the optimizer library");
    return -1;
}

int read_int_attrib(ProblemObject *prob, int id, int32_t *out)
{
    // Read into a local first, so `*out` keeps its old value when the call fails.
    int v = 0;
    if (guarded_call_KRVNgetintattrib(prob, id, &v) != 0)
        return raise_problem_error(prob);
    *out = v;
    return 0;
}

int read_dbl_attrib(ProblemObject *prob, int id, double *out)
{
    double v = 0;
    if (guarded_call_KRVNgetdblattrib(prob, id, &v) != 0)
        return raise_problem_error(prob);
    *out = v;
    return 0;
}

int name_bytes(PyObject *name, std::string *out)
{
    if (!PyBytes_Check(name) && !PyUnicode_Check(name)) {
        PyErr_SetString(InterfaceError, "Name must be a string");
        return -1;
    }
    Py_ssize_t size = 0;
    const char *text = conv_name2utf8(name, &size);
    if (!text)
        return -1;
    // Copied by length, not up to a terminator; ConstraintCall::add puts its own '\0' after each
    // name in the batch.
    out->assign(text, static_cast<size_t>(size));
    return 0;
}

char vartype_letter(int32_t vartype)
{
    static const char letters[] = {'C', 'B', 'I', 'S', 'R', 'P'};
    // The bound 6 is the size of the table and must change with it: 2 gives 'I', while -1 and 6
    // give 'C'.
    return vartype >= 0 && vartype < 6 ? letters[vartype] : 'C';
}

std::vector<int32_t> index_range(int32_t first, int32_t n)
{
    // A negative n cast to size_t would ask for a huge vector, so it yields an empty one; first 5
    // and n 3 give 5, 6, 7.
    std::vector<int32_t> v(static_cast<size_t>(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = first + i;
    return v;
}

int undo_rows(ProblemObject *prob, int32_t first, int32_t count)
{
    if (count <= 0)
        return 0;
    std::vector<int32_t> ind = index_range(first, count);
    return guarded_call_KRVNdelrows(prob, count, ind.data());
}

int undo_cols(ProblemObject *prob, int32_t first, int32_t count)
{
    if (count <= 0)
        return 0;
    std::vector<int32_t> ind = index_range(first, count);
    return guarded_call_KRVNdelcols(prob, count, ind.data());
}

int undo_sets(ProblemObject *prob, int32_t first, int32_t count)
{
    if (count <= 0)
        return 0;
    std::vector<int32_t> ind = index_range(first, count);
    return guarded_call_KRVNdelsets(prob, count, ind.data());
}

void warn_revert_failure(const char *text)
{
    StashSlot pending = nullptr;
    stash_pending_error(&pending);
    // Warning filters can turn the warning into an exception; it is reported as unraisable here,
    // so that only the stashed error reaches the caller.
    if (warn_format(PyExc_RuntimeWarning, 1, "%s", text) != 0)
        write_unraisable(nullptr);
    restore_stashed_error(&pending);
}

}  // namespace korvex
