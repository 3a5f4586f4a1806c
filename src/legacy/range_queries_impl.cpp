// Old-style queries of a range of columns or rows: matrix columns, column types, bounds and
// indicator conditions, written into lists the caller passes.
#include <algorithm>
#include <vector>

#include "legacy/legacy_frame.h"
#include "legacy/query_lists.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"

namespace korvex::legacy {

// Queries the library twice: once without arrays to learn how many coefficients the range has,
// then with buffers sized from that answer. The lists are written only after both calls succeed,
// so an error in either leaves them untouched.
PyObject *run_legacy_getcols(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"start", "rowind", "rowcoef", "maxcoefs",
                                               "first", "last", nullptr};
        // Entry i is the older name of entry i in keywords, so both tables must stay in the same
        // order as the format string and the output pointers.
        static const char *const old_keywords[] = {"mstart", "mrwind", "dmatval", "size",
                                                   "first", "last", nullptr};
        PyObject *o_start = nullptr, *o_rows = nullptr, *o_coefs = nullptr;
        PyObject *o_first = nullptr, *o_last = nullptr;
        long long maxcoefs = 0;
        if (!parse_args_with_old_names(args, kwargs, "OOOLOO", keywords, old_keywords, &o_start,
                                       &o_rows, &o_coefs, &maxcoefs, &o_first, &o_last))
            throw_pending();
        int32_t first = 0, last = 0;
        // Passing a text makes an empty or reversed range raise, so n is at least 1 from here on.
        const int64_t n = index_range(p, o_first, o_last, LegacyItemType::Column, &first, &last,
                                      "Empty range of columns requested");
        // At least one output list is required; the others may be None, which gives them an empty
        // buffer and a null pointer below.
        if (o_start == Py_None && o_rows == Py_None && o_coefs == Py_None) {
            PyErr_Format(InterfaceError, "Must provide at least one of arguments %s, %s, %s",
                         "start", "rowind", "rowcoef");
            throw_pending();
        }
        // A negative capacity asks for no coefficients.
        const int64_t capacity0 = std::max<int64_t>(maxcoefs, 0);
        int64_t total = 0;
        frame::check(p, guarded_call_KRVNgetcols64(p, nullptr, nullptr, nullptr, capacity0,
                                                   &total, first, last));
        // The buffers hold no more than the caller's limit and no more than the range contains.
        // With 4 coefficients in the range, maxcoefs 10 gives room for 4 and maxcoefs 3 gives room
        // for 3.
        const int64_t capacity = std::min(capacity0, total);
        // One entry more than there are columns: columns 0..2 need 4 starts, the last one marking
        // where the final column ends.
        auto start = buffer_for<int64_t>(o_start, n + 1);
        auto rows = buffer_for<int32_t>(o_rows, capacity);
        auto coefs = buffer_for<double>(o_coefs, capacity);
        int64_t count = 0;
        // With no coefficients in the range the starts are still read (all zero) and the
        // coefficient lists emptied, so no list keeps what an earlier call left in it.
        frame::check(p, guarded_call_KRVNgetcols64(
                            p, start.empty() ? nullptr : start.data(),
                            rows.empty() ? nullptr : rows.data(),
                            coefs.empty() ? nullptr : coefs.data(), capacity, &count, first,
                            last));
        // Capped at the buffer size so that write_list cannot read past it: a reported count of 4
        // with a capacity of 3 writes 3 items.
        const int64_t written = std::min(count, capacity);
        write_list(p, n + 1, asked(start, o_start), o_start, LegacyItemType::Int64);
        // For a wanted list with an empty buffer, asked() passes a non-null placeholder. A null
        // pointer would make write_list skip the list and leave its old items there.
        write_list(p, written, asked(rows, o_rows), o_rows, LegacyItemType::Row);
        write_list(p, written, asked(coefs, o_coefs), o_coefs, LegacyItemType::Double);
        return frame::none();
    });
}

// Reads one type character per column of an inclusive range and writes each as a one-character
// str. All three arguments are required.
PyObject *run_legacy_getcoltype(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"coltype", "first", "last", nullptr};
        PyObject *o_types = nullptr, *o_first = nullptr, *o_last = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO", const_cast<char **>(keywords),
                                         &o_types, &o_first, &o_last))
            throw_pending();
        // None is refused because this list is the only output. The test comes before the index
        // conversion, so a missing list is reported ahead of a bad column.
        if (o_types == Py_None) {
            raise_missing_args("coltype", nullptr);
            throw_pending();
        }
        int32_t first = 0, last = 0;
        const int64_t n = index_range(p, o_first, o_last, LegacyItemType::Column, &first, &last,
                                      "Empty or invalid range of columns requested");
        std::vector<char> types(static_cast<size_t>(n));
        frame::check(p, guarded_call_KRVNgetcoltype(p, types.data(), first, last));
        write_list(p, n, types.data(), o_types, LegacyItemType::Char);
        return frame::none();
    });
}

// Serves both bound queries: selector 0 reads lower bounds and any other value upper bounds. The
// selector also decides the name of the first keyword.
PyObject *run_legacy_getlb(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // The column count is used only to find the default last column.
        const int32_t cols = frame::read_int_attrib(p, 1018);
        static const char *const lb_keywords[] = {"lb", "first", "last", nullptr};
        static const char *const ub_keywords[] = {"ub", "first", "last", nullptr};
        PyObject *o_values = nullptr, *o_first = nullptr, *o_last = nullptr;
        if (!PyArg_ParseTupleAndKeywords(
                args, kwargs, "O|OO",
                const_cast<char **>(selector == 0 ? lb_keywords : ub_keywords), &o_values,
                &o_first, &o_last))
            throw_pending();
        // An omitted optional argument leaves its pointer null, which selects the default.
        // Together the defaults cover all columns: with 5 columns the range is 0..4.
        const int32_t first = o_first ? index_arg(p, o_first, LegacyItemType::Column) : 0;
        const int32_t last = o_last ? index_arg(p, o_last, LegacyItemType::Column) : cols - 1;
        const int64_t n = int64_t(last) - first + 1;
        // An empty range is not an error here, unlike in the column type query, and the caller's
        // list keeps its items. A problem without columns gets here by default, with last -1 and n
        // 0.
        if (n <= 0)
            return frame::none();
        std::vector<double> values(static_cast<size_t>(n));
        // Bounds are read with the interpreter held.
        frame::check(p, selector == 0 ? KRVNgetlb(p->prob, values.data(), first, last)
                                      : KRVNgetub(p->prob, values.data(), first, last));
        write_list(p, n, values.data(), o_values, LegacyItemType::Double);
        return frame::none();
    });
}

// Fills two parallel lists for a range of rows, entry i of each belonging to row first + i. Either
// list may be None, and then the library gets a null pointer for it.
PyObject *run_legacy_getindicators(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"colind", "complement", "first", "last",
                                               nullptr};
        static const char *const old_keywords[] = {"inds", "comps", "first", "last", nullptr};
        PyObject *o_cols = nullptr, *o_comps = nullptr, *o_first = nullptr, *o_last = nullptr;
        if (!parse_args_with_old_names(args, kwargs, "OOOO", keywords, old_keywords, &o_cols,
                                       &o_comps, &o_first, &o_last))
            throw_pending();
        int32_t first = 0, last = 0;
        // No text is passed, so an empty or reversed range comes back as a length of 0 or less and
        // is handled below instead of raising.
        const int64_t n = index_range(p, o_first, o_last, LegacyItemType::Row, &first, &last);
        if (n <= 0)
            return frame::none();
        // A row without indicator keeps -1, which comes back as None.
        auto cols = buffer_for<int32_t>(o_cols, n, -1);
        // Entries the call does not set stay 0, the default fill.
        auto comps = buffer_for<int32_t>(o_comps, n);
        frame::check(p, guarded_call_KRVNgetindicators(p, cols.empty() ? nullptr : cols.data(),
                                                       comps.empty() ? nullptr : comps.data(),
                                                       first, last));
        write_list(p, n, asked(cols, o_cols), o_cols, LegacyItemType::Column);
        // Written with the same length as the column list, so the two stay aligned row by row.
        write_list(p, n, asked(comps, o_comps), o_comps, LegacyItemType::Int);
        return frame::none();
    });
}

}  // namespace korvex::legacy
