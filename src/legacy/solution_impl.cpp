// Old-style solution reads of the lower-case API: whole vectors go into lists that the caller
// passes, single values come back as tuples. Vectors are sized from the problem as loaded
// (before presolve), except getpresolvesol's, which are sized from the presolved problem.
#include "legacy/legacy_frame.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"
#include "problem/problem_object.h"

#include <vector>

namespace korvex::legacy {

namespace {

// Starting value of the single-value results. An entry whose row or column was None is passed to
// the library as a null pointer, so it reaches the caller's tuple still holding this number.
constexpr double kNotAsked = -1e20;

const char *const kSolutionText = "use problem.getSolution and related functions instead";
const char *const kCallbackSolutionText =
    "use problem.getCallbackSolution and related functions instead";
const char *const kCallbackPresolveText =
    "use problem.getCallbackPresolveSolution and related functions instead";

// A nonzero result means the warning itself became a Python error, as a warnings filter can make
// it; the throw then ends the method before it reads anything.
void warn_old_usage(const char *text)
{
    if (warn_deprecated(9, 5, text) != 0)
        throw_pending();
}

/// A vector for an output that was passed (None included: the library still computes it).
std::vector<double> output_vector(PyObject *arg, int64_t size)
{
    // Tests for a null pointer, not for None: an omitted argument gets an empty vector, an
    // explicit None a full-sized one.
    return arg ? std::vector<double>(static_cast<size_t>(size)) : std::vector<double>();
}

// Decides by the argument and not by the vector, because data() of an empty vector is not
// guaranteed to be null. An output that was not passed must reach the library as a real null
// pointer.
double *or_null(std::vector<double> &v, PyObject *arg)
{
    return arg ? v.data() : nullptr;
}

// Takes the element count from the vector, so the vector must keep the size it was given for the
// library call. Omitted outputs are skipped.
void write_doubles(ProblemObject *p, std::vector<double> &v, PyObject *arg)
{
    if (arg)
        ok(conv_arr2obj(p, static_cast<Py_ssize_t>(v.size()), v.data(), &arg,
                        LegacyItemType::Double));
}

/// `row` and then `col` of getlpsolval and getmipsolval: None means not asked (-1 here); a bad
/// object or an index outside the problem is "Invalid row or column index".
void solval_indices(ProblemObject *p, PyObject *o_col, PyObject *o_row, int32_t *col, int32_t *row)
{
    // Both limits come from the original problem, the same dimensions that getlpsol and getmipsol
    // use for their unpresolved vectors. With 5 rows, row 4 is accepted and row 5 is refused.
    const int32_t rows = frame::read_int_attrib(p, kAttrOriginalRows);
    const int32_t cols = frame::read_int_attrib(p, kAttrOriginalCols);
    const auto convert = [p](PyObject *obj, LegacyItemType kind, int32_t count) {
        int32_t index = -1;
        if (obj == Py_None)
            return index;
        // The lower bound matters as much as the upper one: a converted index of -1 would
        // otherwise look like None to the callers, which test for >= 0, and be silently ignored.
        if (conv_obj2idx(obj, p, &index, kind) != 0 || index < 0 || index >= count) {
            // Drops whatever error the conversion raised, so that a bad object and an out-of-range
            // number give the same message.
            PyErr_Clear();
            PyErr_SetString(InterfaceError, "Invalid row or column index");
            throw_pending();
        }
        return index;
    };
    *row = convert(o_row, LegacyItemType::Row, rows);
    *col = convert(o_col, LegacyItemType::Column, cols);
}

// Both arguments are required by the format; a caller who wants only one value passes None for the
// other. The older keyword column is accepted for col.
void parse_solval(PyObject *args, PyObject *kwargs, PyObject **o_col, PyObject **o_row)
{
    static const char *const keywords[] = {"col", "row", nullptr};
    static const char *const old_keywords[] = {"column", "row", nullptr};
    if (!parse_args_with_old_names(args, kwargs, "OO", keywords, old_keywords, o_col, o_row))
        throw_pending();
}

}  // namespace

// Shared body of several full-vector reads. Selector 1 reads the presolved solution, 2 the last
// barrier solution together with its status, and any other value the LP solution. Each output is
// optional and travels from argument to vector, to library call, to caller's list.
PyObject *run_legacy_getlpsol(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // Only a problem with a parent warns here, unlike getlpsolval, which warns in both cases
        // and merely changes the text.
        if (p->parent)
            warn_old_usage(selector == 1 ? kCallbackPresolveText : kCallbackSolutionText);
        static const char *const keywords[] = {"x", "slack", "duals", "djs", nullptr};
        static const char *const old_keywords[] = {"x", "slack", "dual", "dj", nullptr};
        PyObject *o_x = nullptr, *o_slack = nullptr, *o_duals = nullptr, *o_djs = nullptr;
        if (!parse_args_with_old_names(args, kwargs, "|OOOO", keywords, old_keywords, &o_x,
                                       &o_slack, &o_duals, &o_djs))
            throw_pending();
        const bool presolved = selector == 1;
        // The sizes must match the reader chosen below, since it receives bare pointers without
        // lengths. Slack and duals hold one element per row, x and djs one per column.
        const int64_t rows = frame::read_count(p, presolved ? kAttrRows : kAttrOriginalRows);
        const int64_t cols = frame::read_count(p, presolved ? kAttrCols : kAttrOriginalCols);
        std::vector<double> x = output_vector(o_x, cols), slack = output_vector(o_slack, rows),
                            duals = output_vector(o_duals, rows), djs = output_vector(o_djs, cols);
        int barrier_status = 0;
        // The barrier read needs its own call because it has an extra output for the status; the
        // other two readers share a signature and can go through one function pointer.
        if (selector == 2) {
            frame::check(p, guarded_call_KRVNgetlastbarsol(
                                p, or_null(x, o_x), or_null(slack, o_slack),
                                or_null(duals, o_duals), or_null(djs, o_djs), &barrier_status));
        }
        else {
            auto *fn = presolved ? guarded_call_KRVNgetpresolvesol : guarded_call_KRVNgetlpsol;
            frame::check(p, fn(p, or_null(x, o_x), or_null(slack, o_slack), or_null(duals, o_duals),
                               or_null(djs, o_djs)));
        }
        // Writing starts only after the library call has passed its check, so a failed read leaves
        // the caller's lists alone. The four writes are not atomic: if a later one fails, the
        // earlier lists have already been changed.
        write_doubles(p, x, o_x);
        write_doubles(p, slack, o_slack);
        write_doubles(p, duals, o_duals);
        write_doubles(p, djs, o_djs);
        return selector == 2 ? frame::to_int(barrier_status) : frame::none();
    });
}

// Reads up to four values, two belonging to the column and two to the row, so that one call can
// serve a column, a row or both.
PyObject *run_legacy_getlpsolval(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // Comes before parsing, so a call with bad arguments gives the warning too.
        warn_old_usage(p->parent ? kCallbackSolutionText : kSolutionText);
        PyObject *o_col = nullptr, *o_row = nullptr;
        parse_solval(args, kwargs, &o_col, &o_row);
        int32_t col = -1, row = -1;
        solval_indices(p, o_col, o_row, &col, &row);
        double v[4] = {kNotAsked, kNotAsked, kNotAsked, kNotAsked};
        const bool c = col >= 0, r = row >= 0;
        // An index that was not asked for is replaced by 0, with null pointers for its outputs.
        // For col 2 and row None the call gets 2, 0, &v[0], null, null, &v[3], and the tuple is
        // (v[0], -1e20, -1e20, v[3]).
        frame::check(p, guarded_call_KRVNgetlpsolval(p, c ? col : 0, r ? row : 0,
                                                     c ? &v[0] : nullptr, r ? &v[1] : nullptr,
                                                     r ? &v[2] : nullptr, c ? &v[3] : nullptr));
        return frame::to_tuple({frame::to_float(v[0]), frame::to_float(v[1]), frame::to_float(v[2]),
                                frame::to_float(v[3])});
    });
}

PyObject *run_legacy_getmipsol(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        warn_old_usage(kSolutionText);
        static const char *const keywords[] = {"x", "slack", nullptr};
        PyObject *o_x = nullptr, *o_slack = nullptr;
        // There are no older spellings for these two keywords, hence the null list.
        if (!parse_args_with_old_names(args, kwargs, "|OO", keywords, nullptr, &o_x, &o_slack))
            throw_pending();
        const int64_t rows = frame::read_count(p, kAttrOriginalRows);
        const int64_t cols = frame::read_count(p, kAttrOriginalCols);
        std::vector<double> x = output_vector(o_x, cols), slack = output_vector(o_slack, rows);
        // With both arguments omitted the library is still called, with two null pointers, so its
        // errors still reach the caller.
        frame::check(p, guarded_call_KRVNgetmipsol(p, or_null(x, o_x), or_null(slack, o_slack)));
        write_doubles(p, x, o_x);
        write_doubles(p, slack, o_slack);
        return frame::none();
    });
}

PyObject *run_legacy_getmipsolval(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        warn_old_usage(kSolutionText);
        PyObject *o_col = nullptr, *o_row = nullptr;
        parse_solval(args, kwargs, &o_col, &o_row);
        int32_t col = -1, row = -1;
        solval_indices(p, o_col, o_row, &col, &row);
        double v[2] = {kNotAsked, kNotAsked};
        const bool c = col >= 0, r = row >= 0;
        // Same scheme as getlpsolval with one value per index: for col None and row 3, v[0] stays
        // at -1e20 and only v[1] is requested.
        frame::check(p, guarded_call_KRVNgetmipsolval(p, c ? col : 0, r ? row : 0,
                                                      c ? &v[0] : nullptr, r ? &v[1] : nullptr));
        return frame::to_tuple({frame::to_float(v[0]), frame::to_float(v[1])});
    });
}

}  // namespace korvex::legacy
