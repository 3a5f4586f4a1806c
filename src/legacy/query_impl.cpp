// Old-style matrix, objective, quadratic, right-hand side, row type and name queries of the
// lower-case API. Results go into lists that the caller passes (rewritten in place) or come
// back as values; data whose size depends on the problem is read with the two-call protocol
// (a first call with null arrays reports the count).
#include "legacy/legacy_frame.h"
#include "legacy/output_lists.h"
#include "legacy/sparse_read.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace korvex::legacy {

namespace {

// Texts for an index range in which last lies below first. Which one applies depends on whether
// the query's range counts rows or columns.
const char *const kEmptyRows = "Empty range of rows requested";
const char *const kEmptyCols = "Empty range of columns requested";

// Rejects None only. An omitted optional argument would arrive as null and pass, so this is used
// for arguments that the parse format makes mandatory.
void require(PyObject *obj, const char *name)
{
    if (obj == Py_None) {
        raise_missing_args(name, nullptr);
        throw_pending();
    }
}

}  // namespace

PyObject *run_legacy_getrows(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"start", "colind", "colcoef", "maxcoefs",
                                               "first", "last",   nullptr};
        static const char *const old_keywords[] = {"mstart", "mclind", "dmatval", "size",
                                                   "first",  "last",   nullptr};
        // The braces describe this query to run_sparse_query: both keyword spellings, a range that
        // counts rows, the library function to read with, and column indices as the items found.
        // The count it returns is dropped here, since this method answers through its lists alone.
        run_sparse_query(
            p, args, kwargs,
            {keywords, old_keywords, LegacyItemType::Row, kEmptyRows,
             guarded_call_KRVNgetrows64_witharraysizes, LegacyItemType::Column, false, false});
        return frame::none();
    });
}

PyObject *run_legacy_getmqobj(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"start", "colind", "objqcoef", "maxcoefs",
                                               "first", "last",   nullptr};
        static const char *const old_keywords[] = {"mstart", "mclind", "dobjval", "size",
                                                   "first",  "last",   nullptr};
        // Range and indices are both columns here, so an empty range raises the column text.
        // Unlike in getrows, the count goes back to the caller, with a negative one turned into 0.
        const int64_t count = run_sparse_query(
            p, args, kwargs,
            {keywords, old_keywords, LegacyItemType::Column, kEmptyCols,
             guarded_call_KRVNgetmqobj64_witharraysizes, LegacyItemType::Column, true, false});
        return frame::to_int64(std::max<int64_t>(count, 0));
    });
}

PyObject *run_legacy_getqrowqmatrix(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"row",      "start", "colind", "rowqcoef",
                                               "maxcoefs", "first", "last",   nullptr};
        static const char *const old_keywords[] = {"irow", "mstart", "mclind", "dqe",
                                                   "size", "first",  "last",   nullptr};
        PyObject *o_row = nullptr, *o_start = nullptr, *o_ind = nullptr, *o_coef = nullptr,
                 *o_first = nullptr, *o_last = nullptr;
        int maxcoefs = 0;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOOOiOO", keywords, old_keywords,
                                                 &o_row, &o_start, &o_ind, &o_coef, &maxcoefs,
                                                 &o_first, &o_last));
        // The range is converted before the row, so a bad first or last is reported ahead of a bad
        // row.
        const int32_t first = index_arg(p, o_first, LegacyItemType::Column);
        const int32_t last = index_arg(p, o_last, LegacyItemType::Column);
        const int32_t row = index_arg(p, o_row, LegacyItemType::Row);
        const int64_t n = range_or_raise(first, last, kEmptyCols);
        // A negative capacity reads nothing.
        const int cap = std::max(maxcoefs, 0);
        int count = 0;
        // With null arrays this call stores nothing and only reports how many coefficients there
        // are.
        frame::check(p, guarded_call_KRVNgetqrowqmatrix(p, row, nullptr, nullptr, nullptr, cap,
                                                        &count, first, last));
        if (count <= 0)
            return frame::to_int(count);
        // maxcoefs limits what is stored, not the number returned. With 5 coefficients and
        // maxcoefs 3, keep is 3 and the index and coefficient lists get at most 3 items, while the
        // method returns the count that the library reports.
        const int keep = std::min(count, cap);
        // One start for each column and one more for the end of the last: columns 2 to 4 give n =
        // 3 and 4 starts. A list that was not asked for gets an empty buffer.
        std::vector<int32_t> start(frame::given(o_start) ? static_cast<size_t>(n + 1) : 0);
        // The spare element keeps the buffer non-empty when keep is 0. A requested list then still
        // has an array behind it and is written with zero items, where a null array would make
        // write_list leave it alone.
        std::vector<int32_t> ind(frame::given(o_ind) ? static_cast<size_t>(keep) + 1 : 0);
        std::vector<double> coef(frame::given(o_coef) ? static_cast<size_t>(keep) + 1 : 0);
        frame::check(p, guarded_call_KRVNgetqrowqmatrix(
                            p, row, frame::data_or_null(start), frame::data_or_null(ind),
                            frame::data_or_null(coef), keep, &count, first, last));
        // The second call has overwritten count, so the limit is applied again before the buffers
        // are read.
        const int written = std::min(count, keep);
        write_list(p, n + 1, frame::data_or_null(start), o_start, LegacyItemType::Int);
        write_list(p, written, frame::data_or_null(ind), o_ind, LegacyItemType::Column);
        write_list(p, written, frame::data_or_null(coef), o_coef, LegacyItemType::Double);
        return frame::to_int(count);
    });
}

PyObject *run_legacy_getqrowqmatrixtriplets(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"row", "rowqcol1", "rowqcol2", "rowqcoef", nullptr};
        static const char *const old_keywords[] = {"irow", "mqcol1", "mqcol2", "dqe", nullptr};
        // Starting the optional lists as Py_None makes an omitted list and an explicit None the
        // same for the code below.
        PyObject *o_row = nullptr, *o_col1 = Py_None, *o_col2 = Py_None, *o_coef = Py_None;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "O|OOO", keywords, old_keywords,
                                                 &o_row, &o_col1, &o_col2, &o_coef));
        const int32_t row = index_arg(p, o_row, LegacyItemType::Row);
        int count = 0;
        frame::check(
            p, guarded_call_KRVNgetqrowqmatrixtriplets(p, row, &count, nullptr, nullptr, nullptr));
        // Skips the second read when there is nothing to store, or no list to store it in.
        if (count <= 0 || (!frame::given(o_col1) && !frame::given(o_col2) && !frame::given(o_coef)))
            return frame::none();
        // A list that was not asked for costs no memory; its vector stays empty.
        const auto size = [count](PyObject *o) { return frame::given(o) ? size_t(count) : 0; };
        std::vector<int32_t> col1(size(o_col1)), col2(size(o_col2));
        std::vector<double> coef(size(o_coef));
        // Set aside because the next call writes count again, while the buffers keep the size
        // taken from the first one. The number of items written is derived from both.
        const int capacity = count;
        frame::check(p, guarded_call_KRVNgetqrowqmatrixtriplets(
                            p, row, &count, frame::data_or_null(col1), frame::data_or_null(col2),
                            frame::data_or_null(coef)));
        const int written = static_cast<int>(frame::filled_size(count, size_t(capacity)));
        write_list(p, written, frame::data_or_null(col1), o_col1, LegacyItemType::Column);
        write_list(p, written, frame::data_or_null(col2), o_col2, LegacyItemType::Column);
        write_list(p, written, frame::data_or_null(coef), o_coef, LegacyItemType::Double);
        return frame::none();
    });
}

PyObject *run_legacy_getqrows(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"rowind", nullptr};
        static const char *const old_keywords[] = {"qcrows", nullptr};
        PyObject *o_rows = nullptr;
        parse_or_throw(
            parse_args_with_old_names(args, kwargs, "O", keywords, old_keywords, &o_rows));
        require(o_rows, "rowind");
        int count = 0;
        frame::check(p, guarded_call_KRVNgetqrows(p, &count, nullptr));
        // The spare element gives rows.data() a real address even when there are no such rows. A
        // null array would turn the next call into another count-only one, and write_list would
        // leave the caller's list alone instead of emptying it.
        std::vector<int32_t> rows(frame::reported_size(count) + 1);
        const int capacity = count;
        frame::check(p, guarded_call_KRVNgetqrows(p, &count, rows.data()));
        // The Row kind puts constraint objects into the list where the problem holds them, so the
        // caller does not get bare numbers for those rows.
        write_list(p, frame::filled_size(count, size_t(capacity)), rows.data(), o_rows,
                   LegacyItemType::Row);
        return frame::none();
    });
}

PyObject *run_legacy_getrhs(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // Built anew on each call, not static as in the other methods, because the first name
        // depends on selector: nonzero reads the ranges, zero the right-hand sides.
        const char *const keywords[] = {selector ? "rng" : "rhs", "first", "last", nullptr};
        const char *const old_keywords[] = {selector ? "range" : "rhs", "first", "last", nullptr};
        PyObject *o_out = nullptr, *o_first = nullptr, *o_last = nullptr;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOO", keywords, old_keywords,
                                                 &o_out, &o_first, &o_last));
        if (o_out == Py_None) {
            // The text is the same for both selectors and therefore names both arguments.
            PyErr_Format(InterfaceError, "Must provide argument: %s or %s", "rng", "rhs");
            throw_pending();
        }
        const int32_t first = index_arg(p, o_first, LegacyItemType::Row);
        const int32_t last = index_arg(p, o_last, LegacyItemType::Row);
        const int64_t n = range_or_raise(first, last, kEmptyRows);
        // Read with the interpreter held; the library checks the range (a call without an
        // array) before the buffer is sized from it.
        auto *fn = selector ? KRVNgetrhsrange : KRVNgetrhs;
        frame::check(p, fn(p->prob, nullptr, first, last));
        // range_or_raise has made sure that n is at least 1, so values.data() is not null and the
        // next call stores values instead of only checking. Rows 3 to 5 give 3 doubles.
        std::vector<double> values(static_cast<size_t>(n));
        frame::check(p, fn(p->prob, values.data(), first, last));
        write_list(p, n, values.data(), o_out, LegacyItemType::Double);
        return frame::none();
    });
}

PyObject *run_legacy_getrowtype(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"rowtype", "first", "last", nullptr};
        static const char *const old_keywords[] = {"qrtype", "first", "last", nullptr};
        PyObject *o_out = nullptr, *o_first = nullptr, *o_last = nullptr;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOO", keywords, old_keywords,
                                                 &o_out, &o_first, &o_last));
        require(o_out, "rowtype");
        const int32_t first = index_arg(p, o_first, LegacyItemType::Row);
        const int32_t last = index_arg(p, o_last, LegacyItemType::Row);
        const int64_t n = range_or_raise(first, last, kEmptyRows);
        // One byte for each row of the range: rows 2 to 5 give 4. The buffer is sized from the
        // arguments alone, without a first call to the library.
        std::vector<char> types(static_cast<size_t>(n));
        frame::check(p, guarded_call_KRVNgetrowtype(p, types.data(), first, last));
        write_list(p, n, types.data(), o_out, LegacyItemType::Char);
        return frame::none();
    });
}

PyObject *run_legacy_getobjn(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"objidx", "objcoef", "first", "last", nullptr};
        PyObject *o_out = nullptr;
        int objidx = 0, first = 0, last = 0;
        // The null stands where other methods pass their old keywords, as this one has a single
        // spelling. first and last are parsed as plain ints and do not go through index_arg.
        parse_or_throw(parse_args_with_old_names(args, kwargs, "iOii", keywords, nullptr, &objidx,
                                                 &o_out, &first, &last));
        // Tested ahead of objcoef, so a call with an empty range and None for the list gets the
        // range error.
        const int64_t n = range_or_raise(first, last, kEmptyCols);
        require(o_out, "objcoef");
        // The library checks the objective and the range (a call without an array) before
        // the buffer is sized from it.
        frame::check(p, guarded_call_KRVNgetobjn(p, objidx, nullptr, first, last));
        std::vector<double> values(static_cast<size_t>(n));
        frame::check(p, guarded_call_KRVNgetobjn(p, objidx, values.data(), first, last));
        write_list(p, n, values.data(), o_out, LegacyItemType::Double);
        return frame::none();
    });
}

PyObject *run_legacy_getnamelist(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"type", "first", "last", nullptr};
        static const char *const old_keywords[] = {"type", "start", "end", nullptr};
        // Marks an omitted last. A value such as -1 would not do, because a caller can pass it and
        // must then get the range error and not the full list.
        constexpr int kNotGiven = INT_MIN;
        int type = 0, first = 0, last = kNotGiven;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "i|ii", keywords, old_keywords,
                                                 &type, &first, &last));
        // Name types with a count: rows, columns, sets, piecewise-linear and general
        // constraints, objectives, user functions.
        if (type < 1 || type > 7) {
            PyErr_SetString(InterfaceError,
                            "Argument type must be a value from the korvex.Namespaces enum");
            throw_pending();
        }
        int32_t top = 0;
        // Kinds are numbered from 0 in this call while type starts at 1, so type 1 asks for kind 0
        // and type 7 for kind 6.
        if (get_last_index(p, &top, type - 1) != 0)
            throw_pending();
        // top is the last valid index, so -1 stands for a kind with no items and gives a count of
        // 0. It is widened before 1 is added, which keeps the largest 32-bit index from
        // overflowing.
        const int64_t count = int64_t(top) + 1;
        // An omitted last means everything from first on. For a kind with no items it becomes -1,
        // so the call ends in the range error below, whereas an explicit last of 0 or more gets
        // the text about missing names.
        if (last == kNotGiven)
            last = top;
        else if (count == 0 && last >= 0) {
            PyErr_SetString(InterfaceError, "No names for type chosen");
            throw_pending();
        }
        // What passes satisfies 0 <= first <= last < count: with 5 rows, 0 to 4 is accepted and 0
        // to 5 is not. The number of names asked for below is therefore at least 1.
        if (first < 0 || last >= count || first > last) {
            PyErr_Format(InterfaceError,
                         "Arguments %s and %s must be such that 0 <= %s <= %s and both must be "
                         "within the number of rows, columns, or sets",
                         "first", "last", "first", "last");
            throw_pending();
        }
        int needed = 0;
        // A null buffer of size 0 makes this a size query: the library only reports in needed how
        // many bytes the names of the range take.
        frame::check(p, guarded_call_KRVNgetnamelist(p, type, nullptr, 0, &needed, first, last));
        if (needed <= 0) {
            PyErr_SetString(InterfaceError,
                            "Could not allocate enough memory for reading all "
                            "names; please try with a smaller range");
            throw_pending();
        }
        // Filled with zeros, so bytes that the library leaves unwritten read as terminators and
        // not as stray text.
        std::vector<char> names(static_cast<size_t>(needed), '\0');
        // needed is passed by value as the size from the first call and by address to receive the
        // new one. The number of names is computed in 64 bits: first 2 and last 4 give 3.
        frame::check(p, guarded_call_KRVNgetnamelist_witharraysizes(
                            p, type, names.data(), static_cast<int64_t>(names.size()),
                            int64_t(last) - first + 1, needed, &needed, first, last));
        return frame::to_namelist(names);
    });
}

}  // namespace korvex::legacy
