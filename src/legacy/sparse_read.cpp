// Two-call sparse range reads of the old-style queries (see sparse_read.h).
#include "legacy/sparse_read.h"

#include "legacy/legacy_frame.h"
#include "legacy/output_lists.h"

#include <algorithm>
#include <vector>

namespace korvex::legacy {

// Calls the same reader twice, first for the count alone and then with arrays cut to fit, so a
// huge maxcoefs costs no memory by itself.
int64_t read_sparse(ProblemObject *p, SparseReader fn, const SparseRequest &r, bool skip_empty)
{
    // Both ends are included: first 2 and last 4 give n = 3 and therefore 4 starts. Widening
    // before the subtraction avoids 32-bit overflow.
    const int64_t n = int64_t(r.last) - r.first + 1;
    const int64_t cap = std::max<int64_t>(r.maxcoefs, 0);
    int64_t count = 0;
    frame::check(p, fn(p, nullptr, 0, nullptr, 0, nullptr, 0, cap, &count, r.first, r.last));
    if (skip_empty && count <= 0)
        return count;
    // With a count of 12 and a capacity of 5, 5 coefficients are kept; with a capacity of 50, all
    // 12.
    const int64_t keep = std::min(std::max<int64_t>(count, 0), cap);
    // One spare element keeps an asked-for array non-null when it holds nothing, so that an
    // empty range still empties the caller's list.
    std::vector<int64_t> start(frame::given(r.start) ? size_t(n + 1) : 0);
    std::vector<int> index(frame::given(r.index) ? size_t(keep) + 1 : 0);
    std::vector<double> coef(frame::given(r.coef) ? size_t(keep) + 1 : 0);
    // The library is told keep, not the vector size, so it never learns of the spare element.
    frame::check(
        p, fn(p, frame::data_or_null(start), int64_t(start.size()), frame::data_or_null(index),
              index.empty() ? 0 : keep, frame::data_or_null(coef), coef.empty() ? 0 : keep, keep,
              &count, r.first, r.last));
    // This call overwrote count, so it is limited again before it sizes the writes. The return
    // value stays unlimited: 12 returned with 5 written tells the caller that the lists are
    // incomplete.
    const int64_t written = std::min(std::max<int64_t>(count, 0), keep);
    write_list(p, n + 1, frame::data_or_null(start), r.start, LegacyItemType::Int64);
    write_list(p, written, frame::data_or_null(index), r.index, r.index_kind);
    write_list(p, written, frame::data_or_null(coef), r.coef, LegacyItemType::Double);
    return count;
}

int64_t run_sparse_query(ProblemObject *p, PyObject *args, PyObject *kwargs, const SparseQuery &q)
{
    PyObject *o_start = nullptr, *o_ind = nullptr, *o_coef = nullptr, *o_first = nullptr,
             *o_last = nullptr;
    // Must be a long long, the type that the L in the format string stores.
    long long maxcoefs = 0;
    if (!parse_args_with_old_names(args, kwargs, "OOOLOO", q.keywords, q.old_keywords, &o_start,
                                   &o_ind, &o_coef, &maxcoefs, &o_first, &o_last))
        throw_pending();
    const int32_t first = index_arg(p, o_first, q.range_kind);
    const int32_t last = index_arg(p, o_last, q.range_kind);
    // Has to precede read_sparse, which sizes the start array from last - first without checking
    // the order.
    range_or_raise(first, last, q.empty_text);
    if (q.needs_output && !frame::given(o_start) && !frame::given(o_ind) && !frame::given(o_coef)) {
        PyErr_Format(InterfaceError, "Must provide at least one of arguments %s, %s, %s",
                     q.keywords[0], q.keywords[1], q.keywords[2]);
        throw_pending();
    }
    return read_sparse(p, q.reader, {first, last, maxcoefs, o_start, o_ind, o_coef, q.index_kind},
                       q.skip_empty);
}

}  // namespace korvex::legacy
