// Old-style IIS, infeasibility and repair methods of the lower-case API: IIS status and data,
// the lists of infeasible rows and columns, weighted infeasibility repair and the loading of
// an LP starting solution. Output lists are rewritten in place after the library call
// succeeded; input lists are converted with the lengths of the problem as loaded.
#include "legacy/legacy_frame.h"
#include "legacy/output_lists.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"
#include "problem/problem_object.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvex::legacy {

namespace {

/// A buffer of `count` elements when the caller asked for the list, else none.
template <class T>
std::vector<T> buffer_for(PyObject *target, int64_t count)
{
    // A list that was not asked for gets an empty buffer, which or_null() turns into the null
    // pointer that tells the library to skip it.
    if (!target || target == Py_None || count <= 0)
        return {};
    // The elements start as zero, so an entry the library leaves unwritten still has a defined
    // value.
    return std::vector<T>(static_cast<size_t>(count));
}

template <class T>
T *or_null(std::vector<T> &buffer)
{
    // data() of an empty vector need not be null, so the empty case is tested explicitly.
    return buffer.empty() ? nullptr : buffer.data();
}

/// The rows of an IIS as Python items: constraint rows (E, G, I, L) as the problem's
/// constraint objects where they have one, set rows and the special rows as plain ints, any
/// other letter as an int after a warning.
PyObject *iis_row_item(ProblemObject *p, int32_t index, char type)
{
    // Each path returns a new reference, or null with an exception set. The caller owns the item
    // and must hand it on or release it.
    switch (type) {
    case 'E':
    case 'G':
    case 'I':
    case 'L': {
        // The sign is tested before the list lookup below, which does not check its index. A
        // negative constraint row comes back as -1.
        if (index < 0)
            return PyLong_FromLong(-1);
        PyObject *rows = p->constraints;
        // An index past the end of the constraint list falls through to a plain int: with 3
        // constraint objects, index 2 gives an object and index 3 gives the int 3.
        if (rows && index < PyList_GET_SIZE(rows)) {
            PyObject *item = PyList_GET_ITEM(rows, index);
            // PyList_GET_ITEM only borrows the item, so a reference is added to make this path
            // match those that create an int.
            Py_INCREF(item);
            return item;
        }
        return PyLong_FromLong(index);
    }
    case '1':
    case '2':
    case 'W':
    case 'X': return PyLong_FromLong(index);
    default:
        // The warning fails when Python's warning filters turn it into an exception. That
        // exception is then the result of the whole conversion.
        if (warn_format(PyExc_Warning, 1, "Unknown IIS row type: %c", type) != 0)
            return nullptr;
        return PyLong_FromLong(index);
    }
}

/// conv_iisrowtype2obj: rewrites the list in `slot` with one item per IIS row.
void write_iis_rows(ProblemObject *p, int64_t count, const int32_t *rows, const char *types,
                    PyObject *slot)
{
    // Null rows or a None target mean the caller did not ask for the list, so nothing is touched.
    if (!rows || !slot || slot == Py_None)
        return;
    if (!PyList_Check(slot)) {
        PyErr_SetString(ModelError, "Unexpected argument to conv_arr2obj");
        throw_pending();
    }
    // Surplus items are removed from the back, so the indices still to be visited stay valid. A
    // list of 5 with count 3 loses item 4, then item 3.
    for (Py_ssize_t i = PyList_GET_SIZE(slot) - 1; i >= count; --i)
        if (PySequence_DelItem(slot, i) != 0)
            throw_pending();
    // Existing places are overwritten and the rest appended: a list of 2 with count 3 has items 0
    // and 1 replaced and item 2 added. The caller's list object stays the same.
    for (int64_t i = 0; i < count; ++i) {
        PyObject *item = iis_row_item(p, rows[i], types[i]);
        if (!item)
            throw_pending();
        const Py_ssize_t at = static_cast<Py_ssize_t>(i);
        // The two calls treat ownership differently. PyList_SetItem takes over the reference even
        // when it fails, while PyList_Append adds its own, so ours is released after an append
        // whether it succeeded or not.
        const int rc =
            at < PyList_GET_SIZE(slot)
                ? PyList_SetItem(slot, at, item)
                : (PyList_Append(slot, item) == 0 ? (Py_DECREF(item), 0) : (Py_DECREF(item), -1));
        if (rc != 0)
            throw_pending();
    }
}

/// Converts a preference or relaxation list to exactly `count` doubles (None: null).
double *exact_doubles(ProblemObject *p, PyObject *obj, int64_t count, LegacyArray &array)
{
    // Starting from the wanted length instead of -1 makes the conversion check the list against
    // it. The local copy keeps the caller's count unchanged.
    int64_t n = count;
    ok(conv_obj2arr(p, &n, obj, array.slot(), LegacyItemType::Double));
    // The pointer refers to storage held by array, so the caller must keep array alive until the
    // library call is over.
    return array.as<double>();
}

/// The sizes of the repair methods' lists, read before parsing: rows and columns as loaded.
struct RepairSizes {
    int64_t rows, cols;
};

RepairSizes repair_sizes(ProblemObject *p)
{
    // The columns are read into a local first. Inside the braces below, the rows would be read
    // before them, and a failure of both reads would then report the other one.
    const int64_t cols = frame::read_count(p, kAttrOriginalCols);
    return {frame::read_count(p, kAttrOriginalRows), cols};
}

/// The preference (and relaxation) lists of the repair methods: in each group of four, two
/// row lists and then two column lists, each of exactly that length (None: null).
template <size_t N>
void repair_lists(ProblemObject *p, RepairSizes sizes, PyObject *const (&o)[N], LegacyArray (&a)[N],
                  double *(&v)[N])
{
    // The position within the group of four picks the length. For eight lists, 0, 1, 4 and 5 have
    // one entry per row, and 2, 3, 6 and 7 one per column. The order of o must therefore follow
    // the keyword order.
    for (size_t i = 0; i < N; ++i)
        v[i] = exact_doubles(p, o[i], (i % 4) < 2 ? sizes.rows : sizes.cols, a[i]);
}

}  // namespace

// Asks the library twice: first without arrays for the number of IIS, then with buffers of the
// right size. Lists passed as None are left out of the second call. Returns None when there is no
// IIS to report, otherwise their number.
PyObject *run_legacy_iisstatus(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"nrows", "ncols", "suminfeas", "numinfeas", nullptr};
        static const char *const old_keywords[] = {"rowsizes", "colsizes", "suminfeas", "numinfeas",
                                                   nullptr};
        PyObject *o_nrows = nullptr, *o_ncols = nullptr, *o_sum = nullptr, *o_num = nullptr;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOOO", keywords, old_keywords,
                                                 &o_nrows, &o_ncols, &o_sum, &o_num));
        // With four null arrays the call only fills in count.
        int count = 0;
        frame::check(p, guarded_call_KRVNiisstatus(p, &count, nullptr, nullptr, nullptr, nullptr));
        // 0: the search found none; below 0: no search since the last clear.
        if (count <= 0)
            return frame::none();
        // One entry is added for the summary: 2 IIS need 3 entries. The sum is made in 64 bits, so
        // it cannot overflow an int.
        const int64_t size = int64_t(count) + 1;
        auto nrows = buffer_for<int32_t>(o_nrows, size), ncols = buffer_for<int32_t>(o_ncols, size),
             num = buffer_for<int32_t>(o_num, size);
        auto sum = buffer_for<double>(o_sum, size);
        // count goes into the second call as the room in the buffers and comes back as the number
        // of entries written.
        count = static_cast<int>(size);
        frame::check(p, guarded_call_KRVNiisstatus(p, &count, or_null(nrows), or_null(ncols),
                                                   or_null(sum), or_null(num)));
        // The library reports how many entries it wrote; never more than were allocated.
        const int64_t written = count < 0 ? 0 : (count > size ? size : count);
        // The output lists are touched only after both library calls passed their checks, so a
        // failed call leaves them as they were.
        write_list(p, written, or_null(nrows), o_nrows, LegacyItemType::Int);
        write_list(p, written, or_null(ncols), o_ncols, LegacyItemType::Int);
        write_list(p, written, or_null(sum), o_sum, LegacyItemType::Double);
        write_list(p, written, or_null(num), o_num, LegacyItemType::Int);
        // The number of IIS is the first answer: a second call without any array is only
        // another size query and reports that number, not the entries with the summary.
        return frame::to_int(size - 1);
    });
}

// Fetches the data of one IIS. Only its number is required, and each output list may be left out.
// A first call gets the row count r and the column count c, and a second one fills the buffers
// sized by them.
PyObject *run_legacy_getiisdata(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"iis",           "rowind", "colind", "contype",
                                               "bndtype",       "duals",  "djs",    "isolationrows",
                                               "isolationcols", nullptr};
        static const char *const old_keywords[] = {
            "num",   "miisrow", "miiscol",       "constrainttype", "colbndtype",
            "duals", "rdcs",    "isolationrows", "isolationcols",  nullptr};
        int iis = 0;
        // The outputs start as None, so an omitted list and an explicit None take the same path.
        PyObject *o_rowind = Py_None, *o_colind = Py_None, *o_contype = Py_None,
                 *o_bndtype = Py_None, *o_duals = Py_None, *o_djs = Py_None, *o_isorows = Py_None,
                 *o_isocols = Py_None;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "i|OOOOOOOO", keywords, old_keywords,
                                                 &iis, &o_rowind, &o_colind, &o_contype, &o_bndtype,
                                                 &o_duals, &o_djs, &o_isorows, &o_isocols));
        // r sizes the row lists (rowind, contype, duals, isolationrows) and c the column lists
        // (colind, bndtype, djs, isolationcols).
        int r = 0, c = 0;
        frame::check(p, guarded_call_KRVNgetiisdata(p, iis, &r, &c, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr));
        if (r == 0 && c == 0) {
            // Nothing to report: a reused list must not keep an earlier answer.
            for (PyObject *o :
                 {o_rowind, o_colind, o_contype, o_bndtype, o_duals, o_djs, o_isorows, o_isocols})
                empty_list(o);
            return frame::none();
        }
        auto rowind = buffer_for<int32_t>(o_rowind, r);
        auto colind = buffer_for<int32_t>(o_colind, c);
        auto bndtype = buffer_for<char>(o_bndtype, c);
        auto duals = buffer_for<double>(o_duals, r);
        auto djs = buffer_for<double>(o_djs, c);
        auto isorows = buffer_for<signed char>(o_isorows, r);
        auto isocols = buffer_for<signed char>(o_isocols, c);
        // The row types are fetched even when contype was not asked for, because write_iis_rows()
        // chooses between constraint object and int by the letter. The clamp keeps a negative r
        // from becoming a huge unsigned size.
        std::vector<char> contype(static_cast<size_t>(r > 0 ? r : 0));  // rowind needs them
        // The library writes its counts back, so it gets copies. r and c keep the sizes the
        // buffers were made with, and the lists below are written with those.
        int r2 = r, c2 = c;
        frame::check(p,
                     guarded_call_KRVNgetiisdata(p, iis, &r2, &c2, or_null(rowind), or_null(colind),
                                                 or_null(contype), or_null(bndtype), or_null(duals),
                                                 or_null(djs), or_null(isorows), or_null(isocols)));
        // When r is 0 but c is not, the loops that read the rows and types do not run, and a list
        // that was asked for ends up empty.
        write_iis_rows(p, r, static_cast<const int32_t *>(asked(rowind, o_rowind)), contype.data(),
                       o_rowind);
        write_list(p, c, asked(colind, o_colind), o_colind, LegacyItemType::Column);
        // The letters go out as a list of their own only when the caller asked for contype,
        // although the buffer was filled in any case.
        write_list(p, r, asked(contype, o_contype), o_contype, LegacyItemType::Char);
        write_list(p, c, asked(bndtype, o_bndtype), o_bndtype, LegacyItemType::Char);
        write_list(p, r, asked(duals, o_duals), o_duals, LegacyItemType::Double);
        write_list(p, c, asked(djs, o_djs), o_djs, LegacyItemType::Double);
        write_list(p, r, asked(isorows, o_isorows), o_isorows, LegacyItemType::ByteInt);
        write_list(p, c, asked(isocols, o_isocols), o_isocols, LegacyItemType::ByteInt);
        return frame::none();
    });
}

// Serves two methods: selector 0 lists the plain infeasibilities, any other value the scaled ones.
// Both take a sizing call and then a filling call, and the same selector must drive both, since
// the two queries can report different counts.
PyObject *run_legacy_getinfeas(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"x", "slack", "duals", "djs", nullptr};
        static const char *const old_keywords[] = {"mx", "mslack", "mdual", "mdj", nullptr};
        PyObject *o_x = nullptr, *o_slack = nullptr, *o_duals = nullptr, *o_djs = nullptr;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOOO", keywords, old_keywords, &o_x,
                                                 &o_slack, &o_duals, &o_djs));
        // Each query is sized by itself, so the scaled lists can never outgrow their arrays.
        auto *const query =
            selector == 0 ? KRVNgetinfeas_witharraysizes : KRVNgetscaledinfeas_witharraysizes;
        // The four counts belong to x, slack, duals and djs, in that order. The sizing call fills
        // them, and the filling call overwrites them.
        int npv = 0, nps = 0, nds = 0, ndv = 0;
        frame::check(p, selector == 0
                            ? guarded_call_KRVNgetinfeas(p, &npv, &nps, &nds, &ndv, nullptr,
                                                         nullptr, nullptr, nullptr)
                            : guarded_call_KRVNgetscaledinfeas(p, &npv, &nps, &nds, &ndv, nullptr,
                                                               nullptr, nullptr, nullptr));
        // Each buffer has the length its own count gave. A list passed as None gets an empty
        // buffer and so costs no memory.
        auto x = buffer_for<int32_t>(o_x, npv), slack = buffer_for<int32_t>(o_slack, nps),
             duals = buffer_for<int32_t>(o_duals, nds), djs = buffer_for<int32_t>(o_djs, ndv);
        // When all four counts are 0 there is nothing to fetch. The second query is skipped and
        // the lists are simply emptied below.
        if (npv != 0 || nps != 0 || nds != 0 || ndv != 0) {
            // The room passed with each array is the buffer's real size, so a list that was not
            // asked for goes in as a null pointer with room 0.
            const auto size = [](const std::vector<int32_t> &v) { return int64_t(v.size()); };
            frame::check(p,
                         query(p->prob, &npv, &nps, &nds, &ndv, or_null(x), size(x), or_null(slack),
                               size(slack), or_null(duals), size(duals), or_null(djs), size(djs)));
        }
        // Limits the count of the second query to what the buffer holds: 7 reported with room for
        // 5 gives 5, and a negative report gives 0. Without it write_list() could read past the
        // buffer.
        const auto filled = [](int reported, const std::vector<int32_t> &v) {
            return reported < 0 ? int64_t(0) : std::min<int64_t>(reported, int64_t(v.size()));
        };
        // A list whose count is 0 is emptied, so a reused list keeps no earlier answer.
        write_list(p, filled(npv, x), asked(x, o_x), o_x, LegacyItemType::Column);
        // slack and duals hold row indices, x and djs column indices. The item type decides what
        // the caller finds in the list.
        write_list(p, filled(nps, slack), asked(slack, o_slack), o_slack, LegacyItemType::Row);
        write_list(p, filled(nds, duals), asked(duals, o_duals), o_duals, LegacyItemType::Row);
        write_list(p, filled(ndv, djs), asked(djs, o_djs), o_djs, LegacyItemType::Column);
        return frame::none();
    });
}

// Runs the weighted repair with four preference lists and returns the library's status as an int.
// All seven arguments are required, though a preference list may be None.
PyObject *run_legacy_repairweightedinfeas(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        const RepairSizes sizes = repair_sizes(p);
        static const char *const keywords[] = {"lepref", "gepref", "lbpref", "ubpref",
                                               "phase2", "delta",  "flags",  nullptr};
        static const char *const old_keywords[] = {"lrp_array", "grp_array", "lbp_array",
                                                   "ubp_array", "phase2",    "delta",
                                                   "optflags",  nullptr};
        PyObject *o[4] = {};
        // The C format stores a one-character string as an int, so phase2 must be an int here and
        // is narrowed to char only for the library call.
        int phase2 = 0;
        double delta = 0.0;
        // The s format stores a pointer into the Python string itself. It stays valid because the
        // arguments hold that string during the call.
        const char *flags = "";
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOOOCds", keywords, old_keywords,
                                                 &o[0], &o[1], &o[2], &o[3], &phase2, &delta,
                                                 &flags));
        // a holds the converted data and v the pointers into it, so a must stay in scope until the
        // library call has returned.
        LegacyArray a[4];
        double *v[4];
        repair_lists(p, sizes, o, a, v);
        // status is the outcome handed to the caller. A failure of the call itself takes the other
        // way, through the return code given to frame::check.
        int status = 0;
        frame::check(
            p, guarded_call_KRVNrepairweightedinfeas(p, &status, v[0], v[1], v[2], v[3],
                                                     static_cast<char>(phase2), delta, flags));
        return frame::to_int(status);
    });
}

// The same repair with four relaxation lists added after the four preferences. repair_lists()
// relies on both groups having the order row, row, column, column.
PyObject *run_legacy_repairweightedinfeasbounds(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        const RepairSizes sizes = repair_sizes(p);
        static const char *const keywords[] = {"lepref",  "gepref",  "lbpref",  "ubpref",
                                               "lerelax", "gerelax", "lbrelax", "ubrelax",
                                               "phase2",  "delta",   "flags",   nullptr};
        static const char *const old_keywords[] = {
            "lrp_array", "grp_array", "lbp_array", "ubp_array", "lrb_array", "grb_array",
            "lbb_array", "ubb_array", "phase2",    "delta",     "optflags",  nullptr};
        PyObject *o[8] = {};
        int phase2 = 0;
        double delta = 0.0;
        const char *flags = "";
        // The eight lists must be stored in keyword order, because repair_lists() derives each
        // length from the position alone: o[5] is gerelax and is checked against the rows.
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOOOOOOOCds", keywords,
                                                 old_keywords, &o[0], &o[1], &o[2], &o[3], &o[4],
                                                 &o[5], &o[6], &o[7], &phase2, &delta, &flags));
        LegacyArray a[8];
        double *v[8];
        repair_lists(p, sizes, o, a, v);
        int status = 0;
        frame::check(p, guarded_call_KRVNrepairweightedinfeasbounds(
                            p, &status, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                            static_cast<char>(phase2), delta, flags));
        return frame::to_int(status);
    });
}

// Loads a starting solution from up to four lists, each of them optional, and returns the
// library's status.
PyObject *run_legacy_loadlpsol(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        const int64_t rows = frame::read_count(p, kAttrOriginalRows);
        const int64_t cols = frame::read_count(p, kAttrOriginalCols);
        static const char *const keywords[] = {"x", "slack", "duals", "djs", nullptr};
        static const char *const old_keywords[] = {"x", "slack", "dual", "dj", nullptr};
        PyObject *o[4] = {};
        parse_or_throw(parse_args_with_old_names(args, kwargs, "|OOOO", keywords, old_keywords,
                                                 &o[0], &o[1], &o[2], &o[3]));
        LegacyArray a[4];
        // These lengths run parallel to the keywords x, slack, duals and djs. With 3 rows and 5
        // columns they are 5, 3, 3 and 5.
        const int64_t sizes[4] = {cols, rows, rows, cols};
        double *v[4];
        // An omitted argument leaves o[i] null and skips the conversion, while None goes through
        // it and comes back as null. The library gets a null pointer either way.
        for (int i = 0; i < 4; ++i)
            v[i] = o[i] ? exact_doubles(p, o[i], sizes[i], a[i]) : nullptr;
        int status = 0;
        frame::check(p, guarded_call_KRVNloadlpsol(p, v[0], v[1], v[2], v[3], &status));
        return frame::to_int(status);
    });
}

// Loads a solution with one value per column as the problem was loaded, and returns the library's
// status for it.
PyObject *run_legacy_loadmipsol(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        const int64_t cols = frame::read_count(p, kAttrOriginalCols);
        static const char *const keywords[] = {"x", nullptr};
        static const char *const old_keywords[] = {"dsol", nullptr};
        PyObject *o_x = nullptr;
        const bool parsed =
            parse_args_with_old_names(args, kwargs, "O", keywords, old_keywords, &o_x);
        // This runs before parse_or_throw(), so a missing list is dealt with ahead of other parse
        // errors. The name passed is the old dsol, although the current keyword is x.
        require_given({"dsol"}, {o_x}, parsed);
        parse_or_throw(parsed);
        LegacyArray a;
        double *x = exact_doubles(p, o_x, cols, a);
        int status = -1;
        frame::check(p, guarded_call_KRVNloadmipsol(p, x, &status));
        return frame::to_int(status);
    });
}

// Computes a lower and an upper value for each given column (objsa) or row (rhssa). The selector
// picks the keyword, the index type and the library function, and these three must agree.
PyObject *run_legacy_objsa(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    // objsa (0) names its index list colind, rhssa (1) rowind; both know the old mindex.
    static const char *const column_keywords[] = {"colind", "lower", "upper", nullptr};
    static const char *const row_keywords[] = {"rowind", "lower", "upper", nullptr};
    const char *const *keywords = selector == 0 ? column_keywords : row_keywords;
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const old_keywords[] = {"mindex", "lower", "upper", nullptr};
        PyObject *o_ind = nullptr, *o_lower = nullptr, *o_upper = nullptr;
        const bool parsed = parse_args_with_old_names(args, kwargs, "OOO", keywords, old_keywords,
                                                      &o_ind, &o_lower, &o_upper);
        // The names come from the chosen keyword list, so the index argument is called colind for
        // objsa and rowind for rhssa.
        require_given({keywords[0], keywords[1], keywords[2]}, {o_ind, o_lower, o_upper}, parsed);
        parse_or_throw(parsed);
        // The index list sets n, which then sizes both result buffers. Three indices give three
        // lower and three upper values.
        int64_t n = -1;
        LegacyArray indices;
        ok(conv_obj2arr(p, &n, o_ind, indices.slot(),
                        selector == 0 ? LegacyItemType::Column : LegacyItemType::Row));
        std::vector<double> lower(static_cast<size_t>(n)), upper(static_cast<size_t>(n));
        const int count = static_cast<int>(n);
        frame::check(
            p, selector == 0
                   ? KRVNobjsa(p->prob, count, indices.as<int32_t>(), lower.data(), upper.data())
                   : KRVNrhssa(p->prob, count, indices.as<int32_t>(), lower.data(), upper.data()));
        // Both lists are written after the library call passed its check, so a failure leaves the
        // caller's lists unchanged.
        write_list(p, n, asked(lower, o_lower), o_lower, LegacyItemType::Double);
        write_list(p, n, asked(upper, o_upper), o_upper, LegacyItemType::Double);
        return frame::none();
    });
}

// Tries a list of bounds and reports an objective value and a status for each. The inputs are
// parallel lists, and entry i of each result belongs to entry i of the inputs.
PyObject *run_legacy_strongbranch(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"colind", "bndtype", "bndval", "iterlim",
                                               "objval", "status",  nullptr};
        static const char *const old_keywords[] = {"mbndind",   "cbndtype",  "dbndval", "itrlimit",
                                                   "dsbobjval", "msbstatus", nullptr};
        PyObject *o_colind = nullptr, *o_bndtype = nullptr, *o_bndval = nullptr,
                 *o_objval = nullptr, *o_status = nullptr;
        int iterlim = 0;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOOiOO", keywords, old_keywords,
                                                 &o_colind, &o_bndtype, &o_bndval, &iterlim,
                                                 &o_objval, &o_status));
        // Without the branching list there is nothing to size the results by.
        require_given({"colind", "bndtype", "bndval"}, {o_colind, o_bndtype, o_bndval}, true);
        // colind sets n, and bndtype and bndval are then converted against that length.
        int64_t n = -1;
        LegacyArray colind, bndtype, bndval;
        ok(conv_obj2arr(p, &n, o_colind, colind.slot(), LegacyItemType::Column));
        ok(conv_obj2arr(p, &n, o_bndtype, bndtype.slot(), LegacyItemType::Char));
        ok(conv_obj2arr(p, &n, o_bndval, bndval.slot(), LegacyItemType::Double));
        // Both buffers are made in full even when an output is None, since the library call is
        // given both pointers. asked() below decides which results reach a list.
        std::vector<double> objval(static_cast<size_t>(n));
        std::vector<int32_t> status(static_cast<size_t>(n));
        frame::check(p, guarded_call_KRVNstrongbranch(p, static_cast<int>(n), colind.as<int32_t>(),
                                                      bndtype.as<char>(), bndval.as<double>(),
                                                      iterlim, objval.data(), status.data()));
        write_list(p, n, asked(objval, o_objval), o_objval, LegacyItemType::Double);
        write_list(p, n, asked(status, o_status), o_status, LegacyItemType::Int);
        return frame::none();
    });
}

}  // namespace korvex::legacy
