// Old-style reads of piecewise-linear and general constraints over a range, written into lists
// the caller passes; the point, column and value lists are bounded by the caller's capacities.
#include <algorithm>
#include <vector>

#include "legacy/legacy_frame.h"
#include "legacy/query_lists.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"

namespace korvex::legacy {

namespace {

// Turns an empty vector into a null pointer, because data() on an empty vector may return either
// null or some non-null pointer. The solver calls below then get the same null for an empty buffer
// as the sizing calls pass explicitly.
template <class T>
T *data_or_null(std::vector<T> &v)
{
    return v.empty() ? nullptr : v.data();
}

}  // namespace

// Works in two passes over the same row range: the first call passes null arrays to learn the
// point count, the second fills buffers sized from it. The lists are written after the second call
// has passed its check, so a failure in either call leaves them untouched. Returns the point count
// from the second call, which can exceed the number of points written.
PyObject *run_legacy_getpwlcons(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // Both tables must keep the same eight arguments in the order of the format string; they
        // differ in colind/col and maxpoints/size.
        static const char *const keywords[] = {"colind", "resultant", "start", "xval", "yval",
                                               "maxpoints", "first", "last", nullptr};
        static const char *const old_keywords[] = {"col", "resultant", "start", "xval", "yval",
                                                   "size", "first", "last", nullptr};
        PyObject *o_cols = nullptr, *o_res = nullptr, *o_start = nullptr, *o_x = nullptr;
        PyObject *o_y = nullptr, *o_first = nullptr, *o_last = nullptr;
        // Stays long long because the L format unit stores through a long long pointer.
        long long maxpoints = 0;
        if (!parse_args_with_old_names(args, kwargs, "OOOOOLOO", keywords, old_keywords,
                                       &o_cols, &o_res, &o_start, &o_x, &o_y, &maxpoints,
                                       &o_first, &o_last))
            throw_pending();
        int32_t first = 0, last = 0;
        const int64_t n = index_range(p, o_first, o_last, LegacyItemType::Row, &first, &last,
                                      "Empty range of piecewise linear constraints requested");
        // A negative maxpoints counts as 0, so no negative size reaches the solver call or the
        // buffers.
        const int64_t capacity = std::max<int64_t>(maxpoints, 0);
        int64_t points = 0;
        frame::check(p, guarded_call_KRVNgetpwlcons64(p, nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, capacity, &points, first, last));
        // Buffers follow the smaller of demand and limit. With maxpoints 10 and 14 points, kept is
        // 10; with 6 points it is 6, so a huge maxpoints does not cause a huge allocation.
        const int64_t kept = std::min(points, capacity);
        auto cols = buffer_for<int32_t>(o_cols, n);
        auto res = buffer_for<int32_t>(o_res, n);
        // One entry more than there are constraints, so that entries i and i + 1 can bound the
        // points of constraint i, the last one included.
        auto start = buffer_for<int64_t>(o_start, n + 1);
        auto x = buffer_for<double>(o_x, kept);
        auto y = buffer_for<double>(o_y, kept);
        int64_t reported = 0;
        frame::check(p, guarded_call_KRVNgetpwlcons64(p, data_or_null(cols), data_or_null(res),
                                                      data_or_null(start), data_or_null(x),
                                                      data_or_null(y), kept, &reported, first,
                                                      last));
        // Clamped again because the second call sets its own count: if it reports 14 with kept at
        // 10, reading 14 items would run past the x and y buffers.
        const int64_t written = std::min(reported, kept);
        write_list(p, n, asked(cols, o_cols), o_cols, LegacyItemType::Column);
        write_list(p, n, asked(res, o_res), o_res, LegacyItemType::Column);
        write_list(p, n + 1, asked(start, o_start), o_start, LegacyItemType::Int64);
        write_list(p, written, asked(x, o_x), o_x, LegacyItemType::Double);
        write_list(p, written, asked(y, o_y), o_y, LegacyItemType::Double);
        // The unclamped count goes back, so a caller can compare it with maxpoints to see that the
        // lists were cut short.
        return frame::to_int(static_cast<long>(reported));
    });
}

// Follows the same two-pass scheme as run_legacy_getpwlcons, but with two independent
// variable-length parts, columns and values, which have their own start arrays, capacities and
// counts. The result is a pair of counts instead of a single one.
PyObject *run_legacy_getgencons(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // Position links these names to the format string and the output pointers, so a change to
        // one table needs the same change in the other and in the parse call.
        static const char *const keywords[] = {"contype", "resultant", "colstart", "colind",
                                               "maxcols", "valstart", "val", "maxvals",
                                               "first", "last", nullptr};
        static const char *const old_keywords[] = {"type", "resultant", "colstart", "col",
                                                   "colsize", "valstart", "val", "valsize",
                                                   "first", "last", nullptr};
        PyObject *o_types = nullptr, *o_res = nullptr, *o_colstart = nullptr;
        PyObject *o_cols = nullptr, *o_valstart = nullptr, *o_vals = nullptr;
        PyObject *o_first = nullptr, *o_last = nullptr;
        long long maxcols = 0, maxvals = 0;
        if (!parse_args_with_old_names(args, kwargs, "OOOOLOOLOO", keywords, old_keywords,
                                       &o_types, &o_res, &o_colstart, &o_cols, &maxcols,
                                       &o_valstart, &o_vals, &maxvals, &o_first, &o_last))
            throw_pending();
        int32_t first = 0, last = 0;
        const int64_t n = index_range(p, o_first, o_last, LegacyItemType::Row, &first, &last,
                                      "Empty range of general constraints requested");
        const int64_t col_capacity = std::max<int64_t>(maxcols, 0);
        const int64_t val_capacity = std::max<int64_t>(maxvals, 0);
        int64_t ncols = 0, nvals = 0;
        frame::check(p, guarded_call_KRVNgetgencons64(p, nullptr, nullptr, nullptr, nullptr,
                                                      col_capacity, &ncols, nullptr, nullptr,
                                                      val_capacity, &nvals, first, last));
        // The two limits act separately: with maxcols 5, maxvals 100, 8 columns and 3 values,
        // cols_kept is 5 and vals_kept is 3.
        const int64_t cols_kept = std::min(ncols, col_capacity);
        const int64_t vals_kept = std::min(nvals, val_capacity);
        auto types = buffer_for<int32_t>(o_types, n);
        auto res = buffer_for<int32_t>(o_res, n);
        auto colstart = buffer_for<int64_t>(o_colstart, n + 1);
        auto cols = buffer_for<int32_t>(o_cols, cols_kept);
        auto valstart = buffer_for<int64_t>(o_valstart, n + 1);
        auto vals = buffer_for<double>(o_vals, vals_kept);
        // Passes the kept sizes as capacities, not the caller's limits, since the buffers hold no
        // more than that. ncols and nvals are overwritten here, which is why they are clamped
        // again when the lists are written.
        frame::check(p, guarded_call_KRVNgetgencons64(
                            p, data_or_null(types), data_or_null(res), data_or_null(colstart),
                            data_or_null(cols), cols_kept, &ncols, data_or_null(valstart),
                            data_or_null(vals), vals_kept, &nvals, first, last));
        write_list(p, n, asked(types, o_types), o_types, LegacyItemType::Int);
        write_list(p, n, asked(res, o_res), o_res, LegacyItemType::Column);
        write_list(p, n + 1, asked(colstart, o_colstart), o_colstart, LegacyItemType::Int64);
        write_list(p, std::min(ncols, cols_kept), asked(cols, o_cols), o_cols,
                   LegacyItemType::Column);
        write_list(p, n + 1, asked(valstart, o_valstart), o_valstart, LegacyItemType::Int64);
        write_list(p, std::min(nvals, vals_kept), asked(vals, o_vals), o_vals,
                   LegacyItemType::Double);
        // Both counts are returned as the second call left them, without the clamp; the casts
        // match the long long that the L format unit reads from the variable arguments.
        return Py_BuildValue("(LL)", static_cast<long long>(ncols),
                             static_cast<long long>(nvals));
    });
}

}  // namespace korvex::legacy
