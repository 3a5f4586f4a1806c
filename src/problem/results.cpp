// Result queries of the object layer: solution, duals, slacks and reduced costs of the objects
// the user names (and their callback and deprecated forms), and the deprecated status getters.
#include "model/constraint.h"
#include "model/var.h"
#include "module/controls.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/containers.h"
#include "problem/evaluate.h"
#include "problem/problem_object.h"

#include <vector>

namespace korvex {

namespace {

/// The guarded call of a library query of one value per row or column.
using VectorQuery = int (*)(ProblemObject *, int *, double *, int, int);

// Selects the count attribute that sizes the vector, the object type resolve_index accepts, and
// the name type used to look up a string.
enum VectorKind : int { kColumns = 0, kRows = 1 };

constexpr int kRowCount = 1408;
constexpr int kColumnCount = 1409;

PyObject *lib_error(ProblemObject *p)
{
    // Returns null so that a getter can raise the library's error and leave in one statement.
    raise_lib_error(reinterpret_cast<PyObject *>(p), nullptr);
    return nullptr;
}

int index_error()
{
    PyErr_SetString(ModelError, "Index out of range");
    return -1;
}

/// Index >= 0 of a leaf, or -1 with an error.
int resolve_index(PyObject *obj, ProblemObject *p, int kind, Py_ssize_t count)
{
    // Accepts a model object of the matching kind, a name or an integer. An object of the other
    // kind matches neither of the first two branches and is not taken as an index of its own kind:
    // a variable passed to a query on rows must not select a row.
    int32_t index = -1;
    if (kind == kRows && PyObject_TypeCheck(obj, &constraint_type)) {
        // A deleted constraint no longer has a row, so it gets its own message before the
        // conversion is tried.
        if (as_constraint(obj)->deleted()) {
            PyErr_SetString(ModelError, "Constraint has been deleted from the problem");
            return -1;
        }
        if (conv_con2rowidx(p, obj, &index) < 0)
            return -1;
    }
    else if (kind == kColumns && Py_TYPE(obj) == &var_type) {
        if (conv_var2colidx(p, obj, &index, nullptr) < 0)
            return -1;
    }
    else if (PyUnicode_Check(obj) || PyBytes_Check(obj)) {
        PyObject *bytes = nullptr;
        const char *name = nullptr;
        // The name pointer is borrowed from the bytes object or from the UTF-8 form cached in the
        // string; only the fallback below creates a temporary, which must stay alive until the
        // lookup has returned.
        if (PyBytes_Check(obj)) {
            name = PyBytes_AS_STRING(obj);
        }
        else {
            name = PyUnicode_AsUTF8(obj);
            if (!name) {
                // The first error is cleared so that the second conversion starts with none
                // pending; if that fails too, its error is the one the user sees.
                PyErr_Clear();
                bytes = PyUnicode_AsASCIIString(obj);
                if (!bytes)
                    return -1;
                name = PyBytes_AS_STRING(bytes);
            }
        }
        int rc = guarded_call_KRVNgetindex(p, kind == kColumns ? 2 : 1, name, &index);
        // Released before the result is examined, so that the error returns below do not leak it.
        Py_XDECREF(bytes);
        if (rc != 0) {
            lib_error(p);
            return -1;
        }
        // The lookup can succeed as a call and still leave a negative index, which is reported as
        // out of range.
        if (index < 0)
            return index_error();
    }
    else if (is_integer_object(obj)) {
        // Read as 64 bits so that the range is checked before narrowing: 4294967296 would turn
        // into 0 as a 32-bit int and select the first entry. Negative integers are refused and do
        // not count from the end.
        long long v = PyLong_AsLongLong(obj);
        if (v == -1 && PyErr_Occurred())
            return -1;
        if (v < 0 || v >= count)
            return index_error();
        return static_cast<int>(v);
    }
    else {
        PyErr_Format(ModelError, "Incorrect argument: need index, name or %s object",
                     kind == kColumns ? "variable" : "constraint");
        return -1;
    }
    // Indices from objects and names are checked against the number of values actually fetched,
    // since the callers use the result to index the array directly.
    if (index < 0 || index >= count)
        return index_error();
    return index;
}

// State for append_value during a walk. The values belong to the caller of build_result_values and
// must outlive the walk; count is their number and the bound for every index.
struct ValueList {
    PyObject *list;
    const double *values;
    Py_ssize_t count;
    int kind;
};

// Called for each leaf of the walk; -1 with an error set marks a failure, upon which
// build_result_values drops the partial list.
int append_value(ProblemObject *p, PyObject *leaf, void *data)
{
    auto *out = static_cast<ValueList *>(data);
    int index = resolve_index(leaf, p, out->kind, out->count);
    if (index < 0)
        return -1;
    PyObject *value = PyFloat_FromDouble(out->values[index]);
    if (!value)
        return -1;
    int rc = PyList_Append(out->list, value);
    // The list holds its own reference after the append, so this one is released on success and
    // failure alike.
    Py_DECREF(value);
    return rc;
}

PyObject *build_result_values(ProblemObject *p, PyObject *args, Py_ssize_t count,
                              const double *values, int kind, bool walk_dicts = false)
{
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    // No arguments ask for the whole vector, in index order.
    if (nargs == 0) {
        PyObject *list = PyList_New(count);
        for (Py_ssize_t i = 0; list && i < count; ++i) {
            PyObject *v = PyFloat_FromDouble(values[i]);
            if (!v) {
                // Clearing the pointer makes the function return null with the error set. The
                // slots not yet filled are null, which list deallocation copes with.
                Py_CLEAR(list);
                break;
            }
            PyList_SET_ITEM(list, i, v);
        }
        return list;
    }
    PyObject *first = PyTuple_GET_ITEM(args, 0);
    // Decides between a bare float and a list. Strings and bytes count as sequences too, so a lone
    // name goes through the walk and is answered with a list. A dict is not a sequence to Python:
    // unless walk_dicts is set, a lone one reaches resolve_index as if it were an index.
    const bool container = PyTuple_Check(first) || PyList_Check(first) || PySequence_Check(first) ||
                           PyIter_Check(first) || (walk_dicts && PyDict_Check(first));
    if (nargs == 1 && !container) {
        int index = resolve_index(first, p, kind, count);
        if (index < 0)
            return nullptr;
        return PyFloat_FromDouble(values[index]);
    }
    ValueList out{PyList_New(0), values, count, kind};
    if (!out.list)
        return nullptr;
    // Walks the argument tuple itself, so several arguments and nested containers end up in one
    // flat list: the arguments 1, [2, 3] give the values of 1, 2 and 3 in that order.
    if (walk_nested_items(p, args, walk_nested_recurse, append_value, &out, kMaxNestingDepth) !=
        0) {
        Py_DECREF(out.list);
        return nullptr;
    }
    return out.list;
}

// Shared path of the getters for duals, slacks, reduced costs and callback values: read the size,
// fetch the full vector, check the status, then pick the requested entries. The whole vector is
// fetched even if a single entry is asked for.
PyObject *get_result_vector(PyObject *self, PyObject *args, VectorQuery query, int kind,
                            bool callback_form, const char *message)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(p) < 0)
        return nullptr;
    int n = 0;
    if (guarded_call_KRVNgetintattrib(p, kind == kRows ? kRowCount : kColumnCount, &n) != 0)
        return lib_error(p);
    // The status is read also for an empty problem, so that "not available" is reported alike.
    std::vector<double> values(static_cast<size_t>(n > 0 ? n : 1), 0.0);
    // The buffer has at least one element, so its address is valid for a problem without rows or
    // columns; the query then gets the empty range 0 to -1.
    int status = 0;
    if (query(p, &status, values.data(), 0, n - 1) != 0)
        return lib_error(p);
    // The callback queries count any nonzero status as available, the ordinary ones only 1 and 2.
    // A status of 3 would pass in the first form and raise the message in the second.
    const bool available = callback_form ? status != 0 : (status == 1 || status == 2);
    if (!available) {
        PyErr_SetString(ModelError, message);
        return nullptr;
    }
    PyObject *result = build_result_values(p, args, n, values.data(), kind);
    raise_lib_error(self, result);
    return result;
}

PyObject *deprecated_vector(PyObject *self, PyObject *args, VectorQuery query, int kind,
                            const char *message, const char *advice)
{
    // The warning comes before any other check, so it is issued even if the problem then turns out
    // to have no library handle. If warnings are set to raise, the library is not queried at all.
    if (warn_deprecated(9, 5, advice) < 0)
        return nullptr;
    return get_result_vector(self, args, query, kind, false, message);
}

constexpr const char *kNoSolution = "Solution is not available";
constexpr const char *kNoDuals = "Dual values are not available";
constexpr const char *kNoSlacks = "Slack values are not available";
constexpr const char *kNoRedCosts = "Reduced costs are not available";

// ---- Deprecated status getters ------------------------------------------------------------

// Reads the status or objective attribute that fits the problem's kind: the nonlinear
// solver's, the MIP one or the LP one. 0 or the library's code. *kind_out: 0 LP, 1 MIP,
// 2 nonlinear.
int read_status(ProblemObject *p, int *status, int *kind_out)
{
    // Nonlinear content is tested first, so a nonlinear problem that also has integer columns
    // reports the nonlinear status and not the MIP one.
    if (has_nonlinear_content(p)) {
        *kind_out = 2;
        return guarded_call_KNLPgetintattrib(p, KRVN_ATTR_KNLP_NLPSTATUS, status);
    }
    // The flag is passed on unchanged as the kind, so it has to be 0 or 1 for status_text to
    // choose the right table.
    int mip = 0;
    int rc = is_mixed_integer_problem(p, &mip);
    if (rc != 0)
        return rc;
    *kind_out = mip;
    return guarded_call_KRVNgetintattrib(p, mip ? KRVN_ATTR_MIPSTATUS : KRVN_ATTR_LPSTATUS, status);
}

const char *status_text(int kind, int status)
{
    // The position in each table is the status value, so entries must not be reordered. The limits
    // 7, 8 and 9 in the returns below are the table lengths and have to change along with them.
    static const char *const nlp[] = {
        "nlp_unstarted",  "nlp_solution",  "nlp_globally_optimal", "nlp_locally_infeasible",
        "nlp_infeasible", "nlp_unbounded", "nlp_unfinished"};
    static const char *const mip[] = {"mip_not_loaded",   "mip_lp_not_optimal", "mip_lp_optimal",
                                      "mip_no_sol_found", "mip_solution",       "mip_infeas",
                                      "mip_optimal",      "mip_unbounded"};
    static const char *const lp[] = {"lp_unstarted",      "lp_optimal",    "lp_infeas",
                                     "lp_cutoff",         "lp_unfinished", "lp_unbounded",
                                     "lp_cutoff_in_dual", "lp_unsolved",   "lp_nonconvex"};
    if (kind == 2)
        return status >= 0 && status < 7 ? nlp[status] : "nlp_unknown";
    // For example kind 1 with status 6 gives "mip_optimal", while status 8 lies past the end and
    // gives "mip_unknown".
    if (kind == 1)
        return status >= 0 && status < 8 ? mip[status] : "mip_unknown";
    return status >= 0 && status < 9 ? lp[status] : "lp_unknown";
}

constexpr const char *kStatusAdvice =
    "use problem.attributes.solvestatus and problem.attributes.solstatus instead";

}  // namespace

PyObject *problem_getSolution(PyObject *self, PyObject *args, PyObject *kwargs)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(p) < 0)
        return nullptr;
    PyObject *flatten = Py_False;
    // The positional arguments are the things to evaluate, so the keywords are parsed against an
    // empty tuple; otherwise the first positional argument would be taken for flatten.
    if (kwargs) {
        static const char *const keywords[] = {"flatten", nullptr};
        PyObject *empty = PyTuple_New(0);
        if (!empty)
            return nullptr;
        // The dollar sign makes flatten keyword-only, and unknown keywords are refused. The object
        // returned is borrowed from kwargs.
        int ok = PyArg_ParseTupleAndKeywords(empty, kwargs, "|$O", const_cast<char **>(keywords),
                                             &flatten);
        Py_DECREF(empty);
        if (!ok)
            return nullptr;
    }
    int n = 0;
    if (guarded_call_KRVNgetintattrib(p, kColumnCount, &n) != 0)
        return lib_error(p);
    std::vector<double> values(static_cast<size_t>(n > 0 ? n : 1), 0.0);
    int status = 0;
    if (guarded_call_KRVNgetsolution(p, &status, values.data(), 0, n - 1) != 0)
        return lib_error(p);
    // The same rule as for the ordinary queries in get_result_vector, applied before any argument
    // is looked at.
    if (status != 1 && status != 2) {
        PyErr_SetString(ModelError, kNoSolution);
        return nullptr;
    }
    PyObject *result;
    // The comparison is by identity, so only True itself selects the flat form; a truthy value
    // such as 1 does not. Without arguments the full vector is returned whatever flatten says.
    if (PyTuple_GET_SIZE(args) > 0 && flatten != Py_True)
        result = entry_frame<PyObject *>(
            nullptr, [&] { return evaluate_tuple(args, p, values.data(), n, true); });
    else
        // Flattened: a dict gives the values of its entries, as in any other container.
        result = build_result_values(p, args, n, values.data(), kColumns, true);
    raise_lib_error(self, result);
    return result;
}

PyObject *problem_getDuals(PyObject *self, PyObject *args)
{
    // Duals and slacks have one value per row, so arguments are resolved as constraints, row names
    // or row indices.
    return get_result_vector(self, args, guarded_call_KRVNgetduals, kRows, false, kNoDuals);
}

PyObject *problem_getSlacks(PyObject *self, PyObject *args)
{
    return get_result_vector(self, args, guarded_call_KRVNgetslacks, kRows, false, kNoSlacks);
}

PyObject *problem_getRedCosts(PyObject *self, PyObject *args)
{
    // Reduced costs belong to columns: the same kind of argument as for the solution is expected,
    // not constraints.
    return get_result_vector(self, args, guarded_call_KRVNgetredcosts, kColumns, false,
                             kNoRedCosts);
}

PyObject *problem_getCallbackSolution(PyObject *self, PyObject *args)
{
    // Unlike getSolution, this form takes no keywords and does not evaluate expressions; each
    // argument must resolve to a column.
    return get_result_vector(self, args, guarded_call_KRVNgetcallbacksolution, kColumns, true,
                             kNoSolution);
}

PyObject *problem_getCallbackDuals(PyObject *self, PyObject *args)
{
    return get_result_vector(self, args, guarded_call_KRVNgetcallbackduals, kRows, true, kNoDuals);
}

PyObject *problem_getCallbackSlacks(PyObject *self, PyObject *args)
{
    return get_result_vector(self, args, guarded_call_KRVNgetcallbackslacks, kRows, true,
                             kNoSlacks);
}

PyObject *problem_getCallbackRedCosts(PyObject *self, PyObject *args)
{
    return get_result_vector(self, args, guarded_call_KRVNgetcallbackredcosts, kColumns, true,
                             kNoRedCosts);
}

PyObject *problem_getDual(PyObject *self, PyObject *args)
{
    // After the warning it behaves as getDuals does, with the same status rule and message.
    return deprecated_vector(self, args, guarded_call_KRVNgetduals, kRows, kNoDuals,
                             "use problem.getDuals instead");
}

PyObject *problem_getSlack(PyObject *self, PyObject *args)
{
    return deprecated_vector(self, args, guarded_call_KRVNgetslacks, kRows, kNoSlacks,
                             "use problem.getSlacks instead");
}

PyObject *problem_getRCost(PyObject *self, PyObject *args)
{
    return deprecated_vector(self, args, guarded_call_KRVNgetredcosts, kColumns, kNoRedCosts,
                             "use problem.getRedCosts instead");
}

PyObject *problem_getObjVal(PyObject *self, PyObject *)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(p) < 0)
        return nullptr;
    if (warn_deprecated(9, 5, "use problem.attributes.objval instead") < 0)
        return nullptr;
    double value = 0;
    int rc;
    // Chooses the attribute in the same order as read_status: nonlinear, then MIP, then LP. The
    // two choices are coded separately and must be kept in step, or the objective and the status
    // would describe different solves.
    if (has_nonlinear_content(p)) {
        rc = guarded_call_KNLPgetdblattrib(p, KRVN_ATTR_KNLP_OBJVAL, &value);
    }
    else {
        int mip = 0;
        // One rc serves both the kind query and the attribute query, so the single test below
        // catches a failure of either.
        rc = is_mixed_integer_problem(p, &mip);
        if (rc == 0)
            rc = guarded_call_KRVNgetdblattrib(p, mip ? KRVN_ATTR_MIPOBJVAL : KRVN_ATTR_LPOBJVAL,
                                               &value);
    }
    if (rc != 0)
        return lib_error(p);  // the library's text, never a result without an error
    // No solution status is consulted: the number is the attribute as the library reports it.
    return PyFloat_FromDouble(value);
}

PyObject *problem_getProbStatus(PyObject *self, PyObject *)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(p) < 0)
        return nullptr;
    if (warn_deprecated(9, 5, kStatusAdvice) < 0)
        return nullptr;
    int status = 0, kind = 0;
    if (read_status(p, &status, &kind) != 0)
        return lib_error(p);
    // The number has no meaning without the problem's kind: 1 stands for "lp_optimal",
    // "mip_lp_not_optimal" or "nlp_solution" depending on which attribute was read.
    return PyLong_FromLong(status);
}

PyObject *problem_getProbStatusString(PyObject *self, PyObject *)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(p) < 0)
        return nullptr;
    if (warn_deprecated(9, 5, kStatusAdvice) < 0)
        return nullptr;
    int status = 0, kind = 0;
    if (read_status(p, &status, &kind) != 0)
        return lib_error(p);
    // Passes on the kind found by read_status, so that number and table match. A value outside the
    // table gives an "unknown" text and no error.
    return PyUnicode_FromString(status_text(kind, status));
}

}  // namespace korvex
