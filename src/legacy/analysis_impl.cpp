// Old-style calculations on a solution the caller gives, rays, bound sensitivity and dual range
// estimates of the lower-case API. Vectors of the problem as loaded (before presolve) are sized
// from attributes 1214 (columns) and 1124 (rows); rays from the problem as the solver holds it.
#include "legacy/analysis_steps.h"
#include "legacy/legacy_frame.h"
#include "legacy/output_lists.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"
#include "problem/problem_object.h"

#include <algorithm>
#include <vector>

namespace korvex::legacy {

namespace {

/// `obj` as exactly `count` doubles (None: no array).
void doubles_arg(ProblemObject *p, PyObject *obj, int64_t count, LegacyArray &array)
{
    // The converter takes the count by pointer, so it gets a local copy and the caller's own count
    // stays as it was read from the problem.
    int64_t n = count;
    ok(conv_obj2arr(p, &n, obj, array.slot(), LegacyItemType::Double));
}

// The written length is the length of the vector, so a caller must size v to exactly the number of
// entries the list should hold.
void write_doubles(ProblemObject *p, const std::vector<double> &v, PyObject *slot)
{
    write_list(p, static_cast<int64_t>(v.size()), asked(v, slot), slot, LegacyItemType::Double);
}

// A null pointer passes as well as None, because an optional argument left out of the call keeps
// its initial null.
bool is_list_or_none(PyObject *obj)
{
    return !obj || obj == Py_None || PyList_Check(obj);
}

}  // namespace

// Turns the solution into one double per column of the loaded problem, lets the library evaluate
// the objective on it and returns the single value as a float.
PyObject *run_legacy_calcobjective(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"solution", nullptr};
        PyObject *o_solution = nullptr;
        // The parse outcome is kept instead of thrown at once, because require_given needs it
        // together with the pointers and has to run before parse_or_throw.
        const bool parsed =
            parse_args_with_old_names(args, kwargs, "O", keywords, nullptr, &o_solution);
        require_given({"solution"}, {o_solution}, parsed);
        parse_or_throw(parsed);
        LegacyArray x;
        doubles_arg(p, o_solution, frame::read_count(p, kAttrOriginalCols), x);
        double value = 0.0;
        frame::check(p, guarded_call_KRVNcalcobjective(p, x.as<double>(), &value));
        return frame::to_float(value);
    });
}

// Only objidx is required here; it goes to the library unchanged, with no range check on this
// side. The solution may be left out or be None, and then the library gets the pointer of an array
// that was not filled.
PyObject *run_legacy_calcobjn(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"objidx", "solution", nullptr};
        int objidx = 0;
        PyObject *o_solution = nullptr;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "i|O", keywords, nullptr, &objidx,
                                                 &o_solution));
        LegacyArray x;
        // The conversion, and with it the read of the column count, is skipped when there is no
        // solution to convert.
        if (frame::given(o_solution))
            doubles_arg(p, o_solution, frame::read_count(p, kAttrOriginalCols), x);
        double value = 0.0;
        frame::check(p, guarded_call_KRVNcalcobjn(p, objidx, x.as<double>(), &value));
        return frame::to_float(value);
    });
}

// Takes one dual per loaded row and one solution value per loaded column, and writes one reduced
// cost per loaded column into djs. With 3 columns and 2 rows it reads 3 solution values and 2
// duals and writes 3 results.
PyObject *run_legacy_calcreducedcosts(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"duals", "solution", "djs", nullptr};
        static const char *const old_keywords[] = {"duals", "solution", "calculateddjs", nullptr};
        PyObject *o_duals = nullptr, *o_solution = nullptr, *o_djs = nullptr;
        const bool parsed = parse_args_with_old_names(args, kwargs, "OOO", keywords, old_keywords,
                                                      &o_duals, &o_solution, &o_djs);
        // The solution is left out of this check on purpose of the call's form: it must be passed,
        // since the format has three required objects, but it may be None, which doubles_arg turns
        // into no array.
        require_given({"duals", "djs"}, {o_duals, o_djs}, parsed);
        parse_or_throw(parsed);
        const int64_t cols = frame::read_count(p, kAttrOriginalCols);
        const int64_t rows = frame::read_count(p, kAttrOriginalRows);
        LegacyArray x, duals;
        doubles_arg(p, o_solution, cols, x);
        doubles_arg(p, o_duals, rows, duals);
        // The library writes into this buffer and not into the caller's list, so a failed call
        // throws before djs is touched.
        std::vector<double> djs(static_cast<size_t>(cols));
        // The duals come before the solution here, whereas calcsolinfo takes the solution first.
        // Both are plain double pointers, so the compiler would not notice a swap.
        frame::check(p, guarded_call_KRVNcalcreducedcosts(p, duals.as<double>(), x.as<double>(),
                                                          djs.data()));
        write_doubles(p, djs, o_djs);
        return frame::none();
    });
}

// The input has one value per loaded column and the output one per loaded row, so the two counts
// must not be exchanged: with 3 columns and 2 rows, 3 values are read and 2 slacks written.
PyObject *run_legacy_calcslacks(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"solution", "slacks", nullptr};
        static const char *const old_keywords[] = {"solution", "calculatedslacks", nullptr};
        PyObject *o_solution = nullptr, *o_slacks = nullptr;
        const bool parsed = parse_args_with_old_names(args, kwargs, "OO", keywords, old_keywords,
                                                      &o_solution, &o_slacks);
        require_given({"solution", "slacks"}, {o_solution, o_slacks}, parsed);
        parse_or_throw(parsed);
        const int64_t cols = frame::read_count(p, kAttrOriginalCols);
        const int64_t rows = frame::read_count(p, kAttrOriginalRows);
        LegacyArray x;
        doubles_arg(p, o_solution, cols, x);
        std::vector<double> slacks(static_cast<size_t>(rows));
        frame::check(p, guarded_call_KRVNcalcslacks(p, x.as<double>(), slacks.data()));
        write_doubles(p, slacks, o_slacks);
        return frame::none();
    });
}

// Evaluates one property of a solution and its duals. The property number is handed to the library
// as given, and the answer comes back as one float.
PyObject *run_legacy_calcsolinfo(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"solution", "duals", "property", nullptr};
        static const char *const old_keywords[] = {"solution", "dual", "property", nullptr};
        PyObject *o_solution = nullptr, *o_duals = nullptr;
        int property = 0;
        const bool parsed = parse_args_with_old_names(args, kwargs, "OOi", keywords, old_keywords,
                                                      &o_solution, &o_duals, &property);
        // Only the two objects can be checked for None; property is a plain int, and its absence
        // shows up as a failed parse.
        require_given({"solution", "duals"}, {o_solution, o_duals}, parsed);
        parse_or_throw(parsed);
        LegacyArray x, duals;
        doubles_arg(p, o_solution, frame::read_count(p, kAttrOriginalCols), x);
        doubles_arg(p, o_duals, frame::read_count(p, kAttrOriginalRows), duals);
        double value = 0.0;
        frame::check(p, guarded_call_KRVNcalcsolinfo(p, x.as<double>(), duals.as<double>(),
                                                     property, &value));
        return frame::to_float(value);
    });
}

// Serves both ray queries: selector 1 asks for the dual ray with one entry per row, and other
// values ask for the primal ray with one entry per column.
PyObject *run_legacy_getprimalray(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        const bool dual = selector == 1;
        // This table cannot be static like the others, because its first name depends on the
        // selector of the current call.
        const char *const keywords[] = {dual ? "dray" : "ray", nullptr};
        PyObject *o_ray = nullptr;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "O", keywords, nullptr, &o_ray));
        // Comparing with None is enough at this point: the argument is required by the format, so
        // a missing one has already thrown in parse_or_throw.
        if (o_ray == Py_None) {
            PyErr_SetString(InterfaceError,
                            "Must provide argument to retrieve (primal or dual) ray");
            throw_pending();
        }
        const int64_t n = frame::read_count(p, dual ? kAttrRows : kAttrCols);
        // An empty vector may return a null data pointer, and a null pointer is the form used
        // below merely to ask whether a ray exists. Leaving here keeps the two forms apart.
        if (n == 0)
            return frame::none();
        std::vector<double> ray(static_cast<size_t>(n));
        // Asked with the interpreter held: first whether there is a ray, then the ray.
        // Without a ray the list is emptied, so that no earlier content passes for one.
        auto *fn = dual ? KRVNgetdualray : KRVNgetprimalray;
        int available = 0;
        frame::check(p, fn(p->prob, nullptr, &available));
        // The second call writes the flag again, which is why it is tested anew before the list is
        // filled. The list gets the ray only if the fetch itself also reported one.
        if (available)
            frame::check(p, fn(p->prob, ray.data(), &available));
        if (available)
            write_doubles(p, ray, o_ray);
        else
            empty_list(o_ray);
        return frame::none();
    });
}

// Passing a null ray pointer asks for the flag alone, so no buffer and no row or column count is
// needed. A nonzero flag becomes True.
PyObject *has_ray(ProblemObject *p, bool dual)
{
    int available = 0;
    frame::check(p, (dual ? KRVNgetdualray : KRVNgetprimalray)(p->prob, nullptr, &available));
    return PyBool_FromLong(available != 0);
}

PyObject *unbounded_object(ProblemObject *p)
{
    // Starting at -1 lets an index the library did not set be told from index 0, which is a valid
    // position.
    int seq = -1;
    const int rc = guarded_call_KRVNgetunbvec(p, &seq);
    // The index is looked at before the return code. A call that fails and leaves -1 therefore
    // gives the advice about the primal simplex, and the library's own error is raised only when
    // an index came back as well.
    if (seq < 0) {
        PyErr_SetString(SolverError,
                        "getunbvec returns a valid object only if the problem is found unbounded "
                        "within the primal simplex. Call lpoptimize('p') to use the primal "
                        "simplex.");
        throw_pending();
    }
    frame::check(p, rc);
    PyObject *obj = conv_simplexidx2obj(p, seq);
    if (!obj)
        throw_pending();
    return obj;
}

// Checks the column list and the four output arguments first, then converts the columns, calls the
// library once and fills the lists that were passed. For 3 columns, 3 values are computed for each
// of the four ranges.
PyObject *run_legacy_bndsa(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"colind",  "lblower", "lbupper",
                                               "ublower", "ubupper", nullptr};
        static const char *const old_keywords[] = {"mindex",  "lblower", "lbupper",
                                                   "ublower", "ubupper", nullptr};
        PyObject *o_colind = nullptr, *out[4] = {nullptr, nullptr, nullptr, nullptr};
        parse_or_throw(parse_args_with_old_names(args, kwargs, "O|OOOO", keywords, old_keywords,
                                                 &o_colind, &out[0], &out[1], &out[2], &out[3]));
        // PyList_GET_SIZE below does no type check of its own, so a tuple or None has to be turned
        // away first.
        if (!PyList_Check(o_colind)) {
            PyErr_Format(InterfaceError, "Parameter \"%s\" of problem.bndsa must be a list",
                         "colind");
            throw_pending();
        }
        int64_t n = PyList_GET_SIZE(o_colind);
        if (n == 0) {
            PyErr_Format(InterfaceError, "Parameter \"%s\" is an empty list", "colind");
            throw_pending();
        }
        // Checked before the conversion and the library call, so that a wrong output argument does
        // not surface only after the work is done.
        if (!std::all_of(out, out + 4, is_list_or_none)) {
            PyErr_Format(InterfaceError,
                         "Parameters \"%s\", \"%s\", etc. of problem.bndsa must be a None or a "
                         "list, possibly empty",
                         "lblower", "lbupper");
            throw_pending();
        }
        // Four full buffers are made even when fewer lists were passed, because the library call
        // gets four pointers in every case.
        std::vector<double> ranges[4];
        for (auto &r : ranges)
            r.resize(static_cast<size_t>(n));
        LegacyArray cols;
        ok(conv_obj2arr(p, &n, o_colind, cols.slot(), LegacyItemType::Column));
        frame::check(
            p, guarded_call_KRVNbndsa(p, static_cast<int>(n), cols.as<int>(), ranges[0].data(),
                                      ranges[1].data(), ranges[2].data(), ranges[3].data()));
        // Position i links the buffer to its argument: 0 is lblower, 1 lbupper, 2 ublower and 3
        // ubupper, the same order as in the library call.
        for (int i = 0; i < 4; ++i)
            write_doubles(p, ranges[i], out[i]);
        return frame::none();
    });
}

// Converts the rows first, since their number sets the size of both answers: 3 rows give 3 entries
// in mindual and 3 in maxdual.
PyObject *run_legacy_estimaterowdualranges(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"rowind", "iterlim", "mindual", "maxdual", nullptr};
        static const char *const old_keywords[] = {"rowIndices", "iterationLimit",
                                                   "minDualActivity", "maxDualActivity", nullptr};
        PyObject *o_rows = nullptr, *o_min = nullptr, *o_max = nullptr;
        int iterlim = 0;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OiOO", keywords, old_keywords,
                                                 &o_rows, &iterlim, &o_min, &o_max));
        // Without rows there is no count to size the answers by.
        if (o_rows == Py_None || o_min == Py_None || o_max == Py_None) {
            // The names end with a null pointer, and the message gets the full parameter list
            // whichever of the three objects was None.
            raise_missing_args("rowind", "iterlim", "mindual", "maxdual", nullptr);
            throw_pending();
        }
        // Minus one stands for a count not known yet; the conversion replaces it with the number
        // of rows it found. The buffers can therefore be sized only after this step.
        int64_t n = -1;
        LegacyArray rows;
        ok(conv_obj2arr(p, &n, o_rows, rows.slot(), LegacyItemType::Row));
        const size_t size = static_cast<size_t>(n);
        std::vector<double> lo(size), hi(size);
        frame::check(p, guarded_call_KRVNestimaterowdualranges(
                            p, static_cast<int>(n), rows.as<int>(), iterlim, lo.data(), hi.data()));
        write_doubles(p, lo, o_min);
        write_doubles(p, hi, o_max);
        return frame::none();
    });
}

}  // namespace korvex::legacy
