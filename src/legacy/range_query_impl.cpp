// Old-style column, bound and indicator range queries and the MIP entity and directive
// queries of the lower-case API: results go into lists that the caller passes.
#include "legacy/legacy_frame.h"
#include "legacy/output_lists.h"
#include "legacy/sparse_read.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"
#include "problem/problem_object.h"

#include <vector>

namespace korvex::legacy {

namespace {

// Attribute read to size the setcols and refval buffers of the MIP entity query.
constexpr int kSetMembers = 1005;

/// A list the caller asked for gets no items (an empty answer must not leave old results).
void empty_lists(std::initializer_list<PyObject *> slots)
{
    for (PyObject *slot : slots)
        empty_list(slot);
}

}  // namespace

// Supplies only what is specific to columns and leaves the parsing, reading and writing to
// run_sparse_query.
PyObject *run_legacy_getcols(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"start", "rowind", "rowcoef", "maxcoefs",
                                               "first", "last",   nullptr};
        static const char *const old_keywords[] = {"mstart", "mrwind", "dmatval", "size",
                                                   "first",  "last",   nullptr};
        // Columns without coefficients still get their (zero) starts written.
        run_sparse_query(
            p, args, kwargs,
            {keywords, old_keywords, LegacyItemType::Column, "Empty range of columns requested",
             guarded_call_KRVNgetcols64_witharraysizes, LegacyItemType::Row, false, true});
        return frame::none();
    });
}

// Checks the output argument, then the range, and only then allocates and reads. The list is
// written last, so a failure before that leaves it unchanged.
PyObject *run_legacy_getcoltype(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"coltype", "first", "last", nullptr};
        PyObject *o_out = nullptr, *o_first = nullptr, *o_last = nullptr;
        // There are no older keyword names for this query, hence the null table.
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOO", keywords, nullptr, &o_out,
                                                 &o_first, &o_last));
        if (o_out == Py_None) {
            raise_missing_args("coltype", nullptr);
            throw_pending();
        }
        const int32_t first = index_arg(p, o_first, LegacyItemType::Column);
        const int32_t last = index_arg(p, o_last, LegacyItemType::Column);
        const int64_t n =
            range_or_raise(first, last, "Empty or invalid range of columns requested");
        // The range was already required to be non-empty, so there is at least one character to
        // read. Columns 3..5 need 3.
        std::vector<char> types(static_cast<size_t>(n));
        frame::check(p, guarded_call_KRVNgetcoltype(p, types.data(), first, last));
        write_list(p, n, types.data(), o_out, LegacyItemType::Char);
        return frame::none();
    });
}

// Reads lower bounds when selector is 0 and upper bounds otherwise. The range is optional and
// defaults to all columns.
PyObject *run_legacy_getlb(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        const int32_t cols = frame::read_int_attrib(p, kAttrCols);
        // Not static, unlike the other keyword tables, because the first name depends on the
        // selector of this call.
        const char *const keywords[] = {selector ? "ub" : "lb", "first", "last", nullptr};
        PyObject *o_out = nullptr, *o_first = nullptr, *o_last = nullptr;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "O|OO", keywords, nullptr, &o_out,
                                                 &o_first, &o_last));
        const int32_t first = o_first ? index_arg(p, o_first, LegacyItemType::Column) : 0;
        // With 5 columns the default last index is 4. With none it is -1, which makes the length 0
        // and ends the query below without touching the list.
        const int32_t last = o_last ? index_arg(p, o_last, LegacyItemType::Column) : cols - 1;
        // Read with the interpreter held. The library checks the range (a call without an
        // array) before the buffer is sized from it; an empty range leaves the list alone.
        auto *fn = selector ? KRVNgetub : KRVNgetlb;
        frame::check(p, fn(p->prob, nullptr, first, last));
        // Computed in 64 bits, since last - first + 1 can exceed the range of a 32-bit int.
        const int64_t n = int64_t(last) - first + 1;
        if (n <= 0)
            return frame::none();
        std::vector<double> values(static_cast<size_t>(n));
        frame::check(p, fn(p->prob, values.data(), first, last));
        write_list(p, n, values.data(), o_out, LegacyItemType::Double);
        return frame::none();
    });
}

// Reports, for each row of the range, a column and a complement value in two parallel lists. A
// list passed as None gets no buffer, and the library then receives null for it.
PyObject *run_legacy_getindicators(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"colind", "complement", "first", "last", nullptr};
        static const char *const old_keywords[] = {"inds", "comps", "first", "last", nullptr};
        PyObject *o_cols = nullptr, *o_comps = nullptr, *o_first = nullptr, *o_last = nullptr;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOOO", keywords, old_keywords,
                                                 &o_cols, &o_comps, &o_first, &o_last));
        const int32_t first = index_arg(p, o_first, LegacyItemType::Row);
        const int32_t last = index_arg(p, o_last, LegacyItemType::Row);
        // The library checks the range (a call without arrays) before the buffers are sized
        // from it; an empty range leaves the lists alone.
        frame::check(p, guarded_call_KRVNgetindicators(p, nullptr, nullptr, first, last));
        const int64_t n = int64_t(last) - first + 1;
        if (n <= 0)
            return frame::none();
        // Filled with -1 so that a row for which the library stores no column does not look like
        // column 0.
        std::vector<int32_t> cols(frame::given(o_cols) ? size_t(n) : 0, -1);
        std::vector<int32_t> comps(frame::given(o_comps) ? size_t(n) : 0);
        frame::check(p, guarded_call_KRVNgetindicators(p, frame::data_or_null(cols),
                                                       frame::data_or_null(comps), first, last));
        // For an output that was not wanted the buffer is empty and the pointer null, and
        // write_list then does nothing.
        write_list(p, n, frame::data_or_null(cols), o_cols, LegacyItemType::Column);
        write_list(p, n, frame::data_or_null(comps), o_comps, LegacyItemType::Int);
        return frame::none();
    });
}

// Answers in two independent groups: e entities fill the first three lists, and s sets with m
// members fill the other four. The counts are read first, because they decide whether the
// arguments matter at all and how large the buffers must be.
PyObject *run_legacy_getmipentities(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        int e = 0, s = 0;
        // Called without arrays, just to obtain the two counts.
        frame::check(p, guarded_call_KRVNgetmipentities64(p, &e, &s, nullptr, nullptr, nullptr,
                                                          nullptr, nullptr, nullptr, nullptr));
        const int64_t m = frame::read_count(p, kSetMembers);
        static const char *const keywords[] = {"coltype", "colind",  "limit",  "settype",
                                               "start",   "setcols", "refval", nullptr};
        static const char *const old_keywords[] = {"qgtype",  "mgcols", "dlim", "qstype",
                                                   "msstart", "mscols", "dref", nullptr};
        // The slots follow the keyword order: 0 to 2 are the entity lists, 3 to 6 the set lists.
        // The indices used below depend on it.
        PyObject *o[7] = {};
        // The outcome is kept rather than thrown at once, because a failed parse is forgiven when
        // there is nothing to report.
        const bool parsed =
            parse_args_with_old_names(args, kwargs, "OOOOOOO", keywords, old_keywords, &o[0], &o[1],
                                      &o[2], &o[3], &o[4], &o[5], &o[6]);
        if (e == 0 && s == 0) {
            // Nothing to report: the arguments are not looked at beyond emptying the lists
            // that were given.
            if (!parsed) {
                // The parse left a Python error pending. It must be cleared, since returning a
                // value with an error still set makes the interpreter raise SystemError.
                PyErr_Clear();
                return frame::none();
            }
        }
        // Reached with entities or sets to report, or with arguments that parsed; only in the
        // first case can this throw.
        parse_or_throw(parsed);
        // Each group is emptied on its own, so a problem with entities but no sets still clears
        // stale set lists while the entity lists are filled below.
        if (e == 0)
            empty_lists({o[0], o[1], o[2]});
        if (s == 0)
            empty_lists({o[3], o[4], o[5], o[6]});
        if (e == 0 && s == 0)
            return frame::none();
        // An output that was not given gets a buffer of size 0 and so a null pointer in the
        // library call.
        const auto size = [](PyObject *obj, int64_t count) {
            return frame::given(obj) ? size_t(count) : 0;
        };
        std::vector<char> coltype(size(o[0], e)), settype(size(o[3], s));
        // Members are counted over all sets, so setcols is sized by m and not by s. With e = 2, s
        // = 1 and m = 3, colind holds 2 entries and setcols 3.
        std::vector<int32_t> colind(size(o[1], e)), setcols(size(o[5], m));
        std::vector<double> limit(size(o[2], e)), refval(size(o[6], m));
        // One start per set plus a closing one: 2 sets need 3. Without sets the size is 0 rather
        // than 1, so no array is passed.
        std::vector<int64_t> start(size(o[4], s ? s + 1 : 0));
        // The second call overwrites e and s, so the counts the buffers were sized with are kept
        // to be passed to filled_size with the new ones.
        const int e0 = e, s0 = s;
        frame::check(p, guarded_call_KRVNgetmipentities64(
                            p, &e, &s, frame::data_or_null(coltype), frame::data_or_null(colind),
                            frame::data_or_null(limit), frame::data_or_null(settype),
                            frame::data_or_null(start), frame::data_or_null(setcols),
                            frame::data_or_null(refval)));
        frame::filled_size(e, size_t(e0));
        frame::filled_size(s, size_t(s0));
        // A group with no entries was already emptied above and is skipped here.
        if (e != 0) {
            write_list(p, e, frame::data_or_null(coltype), o[0], LegacyItemType::Char);
            write_list(p, e, frame::data_or_null(colind), o[1], LegacyItemType::Int);
            write_list(p, e, frame::data_or_null(limit), o[2], LegacyItemType::Double);
        }
        if (s != 0) {
            write_list(p, s, frame::data_or_null(settype), o[3], LegacyItemType::Char);
            // Writes the closing start as well, so the members of set i are the entries from
            // start[i] up to, but not including, start[i + 1].
            write_list(p, s + 1, frame::data_or_null(start), o[4], LegacyItemType::Int64);
            // Both member lists use m from the attribute read, as the library call does not return
            // a member count.
            write_list(p, m, frame::data_or_null(setcols), o[5], LegacyItemType::Column);
            write_list(p, m, frame::data_or_null(refval), o[6], LegacyItemType::Double);
        }
        return frame::none();
    });
}

// Fills five parallel lists, where entry i of each describes the same directive. The number of
// directives comes from a first call without arrays, and the second call fills the buffers.
PyObject *run_legacy_getdirs(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"indices",  "prios",      "branchdirs",
                                               "uppseudo", "downpseudo", nullptr};
        static const char *const old_keywords[] = {"mcols", "mpri", "qbr", "dupc", "ddpc", nullptr};
        PyObject *o[5] = {};
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOOOO", keywords, old_keywords,
                                                 &o[0], &o[1], &o[2], &o[3], &o[4]));
        int n = 0;
        frame::check(p,
                     guarded_call_KRVNgetdirs(p, &n, nullptr, nullptr, nullptr, nullptr, nullptr));
        // This case comes before the None check, so a problem without directives does not raise
        // the InterfaceError below. Lists that were passed are emptied rather than left with old
        // results.
        if (n == 0) {
            empty_lists({o[0], o[1], o[2], o[3], o[4]});
            return frame::none();
        }
        // Once there is something to report all five outputs are required, which is why the
        // buffers below are allocated without testing for unwanted ones.
        for (PyObject *obj : o) {
            if (obj == Py_None) {
                PyErr_SetString(InterfaceError, "Must provide arguments (as lists) to getdirs");
                throw_pending();
            }
        }
        const size_t size = frame::reported_size(n);
        // Every buffer has the same size, because the library writes one element per directive
        // into each.
        std::vector<int32_t> cols(size), prios(size);
        std::vector<char> dirs(size);
        std::vector<double> up(size), down(size);
        frame::check(p, guarded_call_KRVNgetdirs(p, &n, cols.data(), prios.data(), dirs.data(),
                                                 up.data(), down.data()));
        // The second call stores its own count in n. The lists take their common length from that
        // count, checked against the buffer size, and not from the first call.
        const int64_t count = int64_t(frame::filled_size(n, size));
        write_list(p, count, cols.data(), o[0], LegacyItemType::Column);
        write_list(p, count, prios.data(), o[1], LegacyItemType::Int);
        write_list(p, count, dirs.data(), o[2], LegacyItemType::Char);
        write_list(p, count, up.data(), o[3], LegacyItemType::Double);
        write_list(p, count, down.data(), o[4], LegacyItemType::Double);
        return frame::none();
    });
}

}  // namespace korvex::legacy
