// Old-style queries of piecewise-linear and general constraints of the lower-case API: a
// range of constraints is read with the two-call protocol into the caller's lists.
#include "legacy/legacy_frame.h"
#include "legacy/output_lists.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"

#include <algorithm>
#include <vector>

namespace korvex::legacy {

namespace {

/// first or last of a constraint range: a plain integer.
int32_t position(ProblemObject *p, PyObject *obj)
{
    int32_t value = 0;
    ok(conv_obj2slot(p, obj, &value, 0, LegacyItemType::Int));
    return value;
}

/// Space for an output that was asked for (one spare element keeps it non-null when empty).
template <class T>
std::vector<T> space(PyObject *obj, int64_t n)
{
    // An output that was not asked for gets an empty vector, and filled() relies on that to tell
    // the two cases apart. With n = 0 a requested output still has one element.
    return frame::given(obj) ? std::vector<T>(static_cast<size_t>(std::max<int64_t>(n, 0)) + 1)
                             : std::vector<T>();
}

// The array size to report to the library: n without the spare element, or 0 for an output that
// was not asked for. For n = 3 the vector holds 4 elements and 3 is reported.
template <class T>
int64_t filled(const std::vector<T> &v, int64_t n)
{
    return v.empty() ? 0 : n;
}

}  // namespace

// Calls the same library function twice. The first call passes no arrays and only learns the
// number of points; the second fills vectors sized from that number and from the caller's limit.
// The caller's lists are written last, so an error in either library call leaves them as they
// were.
PyObject *run_legacy_getpwlcons(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"colind",    "resultant", "start", "xval", "yval",
                                               "maxpoints", "first",     "last",  nullptr};
        // Matches keywords by position: col is the old name of colind and size that of maxpoints.
        static const char *const old_keywords[] = {"col",  "resultant", "start", "xval", "yval",
                                                   "size", "first",     "last",  nullptr};
        PyObject *o_col = nullptr, *o_res = nullptr, *o_start = nullptr, *o_x = nullptr,
                 *o_y = nullptr, *o_first = nullptr, *o_last = nullptr;
        long long maxpoints = 0;
        // The L in sixth place fills the long long maxpoints. first and last are taken as objects
        // and converted by position().
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOOOOLOO", keywords, old_keywords,
                                                 &o_col, &o_res, &o_start, &o_x, &o_y, &maxpoints,
                                                 &o_first, &o_last));
        const int32_t first = position(p, o_first), last = position(p, o_last);
        // n is the number of constraints in the range and sizes the outputs that have one entry
        // per constraint. An empty range is refused before the library is called.
        const int64_t n =
            range_or_raise(first, last, "Empty range of piecewise linear constraints requested");
        // A negative maxpoints counts as 0, so no points are copied but their number is still
        // queried.
        const int64_t cap = std::max<int64_t>(maxpoints, 0);
        int64_t points = 0;
        frame::check(p, guarded_call_KRVNgetpwlcons64_witharraysizes(
                            p, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, cap,
                            &points, first, last));
        // The smaller of what exists and what the caller allows: 12 points with maxpoints 10 give
        // 10, and 4 points give 4. Sizing by this value keeps a very large maxpoints from causing
        // a large allocation.
        const int64_t keep = std::min(std::max<int64_t>(points, 0), cap);
        auto col = space<int>(o_col, n), res = space<int>(o_res, n);
        // start has one entry more than there are constraints, so n + 1 must be used alike for its
        // space, its reported size and its output.
        auto start = space<int64_t>(o_start, n + 1);
        auto x = space<double>(o_x, keep), y = space<double>(o_y, keep);
        frame::check(p, guarded_call_KRVNgetpwlcons64_witharraysizes(
                            p, frame::data_or_null(col), filled(col, n), frame::data_or_null(res),
                            filled(res, n), frame::data_or_null(start), filled(start, n + 1),
                            frame::data_or_null(x), filled(x, keep), frame::data_or_null(y),
                            filled(y, keep), keep, &points, first, last));
        // The second call has overwritten points, so it is limited again; x and y were only sized
        // for keep entries.
        const int64_t written = std::min(std::max<int64_t>(points, 0), keep);
        write_list(p, n, frame::data_or_null(col), o_col, LegacyItemType::Column);
        write_list(p, n, frame::data_or_null(res), o_res, LegacyItemType::Column);
        write_list(p, n + 1, frame::data_or_null(start), o_start, LegacyItemType::Int64);
        write_list(p, written, frame::data_or_null(x), o_x, LegacyItemType::Double);
        write_list(p, written, frame::data_or_null(y), o_y, LegacyItemType::Double);
        // Returns points as the library left it, not the number of entries written, so it need not
        // equal the length of the x and y lists.
        return frame::to_int64(points);
    });
}

// Follows the same two calls as run_legacy_getpwlcons, but with two outputs of variable length,
// columns and values. Each has its own limit, count and start array, and the two must not be mixed
// up in the long argument lists.
PyObject *run_legacy_getgencons(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"contype", "resultant", "colstart", "colind",
                                               "maxcols", "valstart",  "val",      "maxvals",
                                               "first",   "last",      nullptr};
        // Again matched by position: type stands for contype, col for colind, colsize for maxcols
        // and valsize for maxvals.
        static const char *const old_keywords[] = {"type",    "resultant", "colstart", "col",
                                                   "colsize", "valstart",  "val",      "valsize",
                                                   "first",   "last",      nullptr};
        PyObject *o_type = nullptr, *o_res = nullptr, *o_cstart = nullptr, *o_col = nullptr,
                 *o_vstart = nullptr, *o_val = nullptr, *o_first = nullptr, *o_last = nullptr;
        long long maxcols = 0, maxvals = 0;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOOOLOOLOO", keywords, old_keywords,
                                                 &o_type, &o_res, &o_cstart, &o_col, &maxcols,
                                                 &o_vstart, &o_val, &maxvals, &o_first, &o_last));
        const int32_t first = position(p, o_first), last = position(p, o_last);
        const int64_t n =
            range_or_raise(first, last, "Empty range of general constraints requested");
        // Negative limits count as 0, separately for columns and values.
        const int64_t ccap = std::max<int64_t>(maxcols, 0), vcap = std::max<int64_t>(maxvals, 0);
        int64_t ncols = 0, nvals = 0;
        frame::check(p, guarded_call_KRVNgetgencons64_witharraysizes(
                            p, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, ccap, &ncols,
                            nullptr, 0, nullptr, 0, vcap, &nvals, first, last));
        // The two limits work independently: with 8 columns and 3 values available, maxcols 5 and
        // maxvals 0 give ckeep 5 and vkeep 0.
        const int64_t ckeep = std::min(std::max<int64_t>(ncols, 0), ccap);
        const int64_t vkeep = std::min(std::max<int64_t>(nvals, 0), vcap);
        auto type = space<int>(o_type, n), res = space<int>(o_res, n);
        auto cstart = space<int64_t>(o_cstart, n + 1), vstart = space<int64_t>(o_vstart, n + 1);
        auto col = space<int>(o_col, ckeep);
        auto val = space<double>(o_val, vkeep);
        frame::check(
            p, guarded_call_KRVNgetgencons64_witharraysizes(
                   p, frame::data_or_null(type), filled(type, n), frame::data_or_null(res),
                   filled(res, n), frame::data_or_null(cstart), filled(cstart, n + 1),
                   frame::data_or_null(col), filled(col, ckeep), ckeep, &ncols,
                   frame::data_or_null(vstart), filled(vstart, n + 1), frame::data_or_null(val),
                   filled(val, vkeep), vkeep, &nvals, first, last));
        // The constraint type is written as a plain integer, while the resultants and the column
        // list are written as columns.
        write_list(p, n, frame::data_or_null(type), o_type, LegacyItemType::Int);
        write_list(p, n, frame::data_or_null(res), o_res, LegacyItemType::Column);
        write_list(p, n + 1, frame::data_or_null(cstart), o_cstart, LegacyItemType::Int64);
        // ncols and nvals were set anew by the second call, so each is limited to the space its
        // vector was given before it serves as a length.
        write_list(p, std::min(std::max<int64_t>(ncols, 0), ckeep), frame::data_or_null(col), o_col,
                   LegacyItemType::Column);
        write_list(p, n + 1, frame::data_or_null(vstart), o_vstart, LegacyItemType::Int64);
        write_list(p, std::min(std::max<int64_t>(nvals, 0), vkeep), frame::data_or_null(val), o_val,
                   LegacyItemType::Double);
        // Both counts are returned unlimited, columns first.
        return frame::to_tuple({frame::to_int64(ncols), frame::to_int64(nvals)});
    });
}

}  // namespace korvex::legacy
