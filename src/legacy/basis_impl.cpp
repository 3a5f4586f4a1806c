// Old-style basis access of the lower-case API: basis statuses read and loaded, FTRAN/BTRAN on
// a caller's list, the pivot order, the candidates of a pivot, the presolve map and a row
// translated into the presolved problem. Results go into lists that the caller passes.
#include "legacy/legacy_frame.h"
#include "legacy/output_lists.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"
#include "problem/problem_object.h"

#include <algorithm>
#include <vector>

namespace korvex::legacy {

namespace {

/// Row and column counts: of the presolved problem when `presolved`, else as loaded.
void basis_counts(ProblemObject *p, bool presolved, int64_t *rows, int64_t *cols)
{
    *rows = frame::read_count(p, presolved ? kAttrRows : kAttrOriginalRows);
    *cols = frame::read_count(p, presolved ? kAttrCols : kAttrOriginalCols);
}

/// A list of the simplex indices' model objects (-1 for a negative entry) written into `slot`
/// with the steps of the other output lists.
void write_simplex_list(ProblemObject *p, const std::vector<int32_t> &order, PyObject *slot)
{
    // A null or None slot means the list was not wanted, and the translation of the indices is
    // skipped altogether.
    if (!slot || slot == Py_None)
        return;
    if (!PyList_Check(slot)) {
        PyErr_SetString(ModelError, "Unexpected argument to conv_arr2obj");
        throw_pending();
    }
    // The objects are collected in a separate list first. If one index cannot be translated, the
    // caller's list still has its earlier content.
    PyObject *items = PyList_New(static_cast<Py_ssize_t>(order.size()));
    if (!items)
        throw_pending();
    for (size_t i = 0; i < order.size(); ++i) {
        // For the indices 2, -1, 0 the result is the object at simplex index 2, the integer -1 and
        // the object at simplex index 0. Both branches give a new reference.
        PyObject *item = order[i] < 0 ? PyLong_FromLong(-1) : conv_simplexidx2obj(p, order[i]);
        // A conversion can return null without setting a Python error. One is set here, because
        // throw_pending passes on an error that must already exist.
        if (!item && !PyErr_Occurred())
            PyErr_Format(InterfaceError, "Wrong item returned from API call, type %d",
                         static_cast<int>(LegacyItemType::SimplexIndex));
        // The list is a raw pointer, so it has to be released by hand before the exception leaves.
        // A partly filled list may be released, as its unset places are null.
        if (!item) {
            Py_DECREF(items);
            throw_pending();
        }
        // This macro takes over the reference to the item, so the item must not be released here.
        PyList_SET_ITEM(items, static_cast<Py_ssize_t>(i), item);
    }
    // The slice covers the whole list, as Python cuts the upper bound to the real length. The
    // content is replaced while the list object stays the same, so the caller's variable sees the
    // result.
    const int rc = PyList_SetSlice(slot, 0, PY_SSIZE_T_MAX, items);
    // Released before the result is checked, because ok may throw; the caller's list holds its own
    // references by then.
    Py_DECREF(items);
    ok(rc);
}

}  // namespace

// Selector 1 reads the basis of the presolved problem, other values that of the loaded one. Either
// argument may be None, and then that half is not requested from the library.
PyObject *run_legacy_getbasis(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        const bool presolved = selector == 1;
        int64_t rows = 0, cols = 0;
        basis_counts(p, presolved, &rows, &cols);
        static const char *const keywords[] = {"rowstat", "colstat", nullptr};
        static const char *const old_keywords[] = {"rstatus", "cstatus", nullptr};
        PyObject *o_rows = nullptr, *o_cols = nullptr;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OO", keywords, old_keywords,
                                                 &o_rows, &o_cols));
        // A half that is not wanted gets an empty buffer. With 5 rows and 3 columns and None for
        // colstat, rstat has 5 entries and cstat none.
        std::vector<int32_t> rstat(frame::given(o_rows) ? size_t(rows) : 0);
        std::vector<int32_t> cstat(frame::given(o_cols) ? size_t(cols) : 0);
        // Read with the interpreter held.
        auto *fn = presolved ? KRVNgetpresolvebasis : KRVNgetbasis;
        // The null pointer is chosen by looking at the argument and not by relying on data(),
        // which need not be null for an empty vector.
        frame::check(p, fn(p->prob, frame::given(o_rows) ? rstat.data() : nullptr,
                           frame::given(o_cols) ? cstat.data() : nullptr));
        // The count stays at rows even when rstat was left empty, so the buffer goes through asked
        // together with its list instead of being passed directly.
        write_list(p, rows, asked(rstat, o_rows), o_rows, LegacyItemType::Int);
        write_list(p, cols, asked(cstat, o_cols), o_cols, LegacyItemType::Int);
        return frame::none();
    });
}

// Looks up the status of one row, one column or both. Both arguments must be passed, but either
// may be None to leave that side out.
PyObject *run_legacy_getbasisval(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"row", "column", nullptr};
        static const char *const old_keywords[] = {"row", "col", nullptr};
        PyObject *o_row = nullptr, *o_col = nullptr;
        parse_or_throw(
            parse_args_with_old_names(args, kwargs, "OO", keywords, old_keywords, &o_row, &o_col));
        // An index of -1 marks a side that was not asked for, and its status pointer is then null.
        // With row None and a column at index 4, the library gets -1 and 4, a null row pointer and
        // a column pointer.
        const int32_t row = o_row == Py_None ? -1 : index_arg(p, o_row, LegacyItemType::Row);
        const int32_t col = o_col == Py_None ? -1 : index_arg(p, o_col, LegacyItemType::Column);
        int rstat = 0, cstat = 0;
        frame::check(p, guarded_call_KRVNgetbasisval(p, row, col, row >= 0 ? &rstat : nullptr,
                                                     col >= 0 ? &cstat : nullptr));
        // The pair has two entries in every case; the side that was not asked for shows its
        // starting value 0, which is not a status read from the library.
        return frame::to_tuple({frame::to_int(rstat), frame::to_int(cstat)});
    });
}

// One body for both transformations: selector 1 runs FTRAN and other values run BTRAN. The
// caller's list is both the input and the place of the result.
PyObject *run_legacy_btran(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"vec", nullptr};
        PyObject *o_vec = nullptr;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "O", keywords, nullptr, &o_vec));
        // The library transforms a vector in place: there must be one.
        if (o_vec == Py_None) {
            raise_missing_args("vec", nullptr);
            throw_pending();
        }
        // The vector length is the row count of the problem as the solver holds it, not as loaded,
        // so it can be shorter after presolve.
        int64_t n = frame::read_count(p, kAttrRows);
        LegacyArray vec;
        ok(conv_obj2arr(p, &n, o_vec, vec.slot(), LegacyItemType::Double));
        // Transformed in place, with the interpreter held.
        frame::check(p, (selector == 1 ? KRVNftran : KRVNbtran)(p->prob, vec.as<double>()));
        // The library changed the converted array and not the Python list, so the result has to be
        // written back into the list it came from.
        write_list(p, n, vec.as<double>(), o_vec, LegacyItemType::Double);
        return frame::none();
    });
}

// The counterpart of getbasis: selector 1 installs into the presolved problem. The same flag picks
// the counts and the library function, and the two must agree, or the library would read status
// arrays of the wrong length.
PyObject *run_legacy_loadbasis(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        const bool presolved = selector == 1;
        int64_t rows = 0, cols = 0;
        basis_counts(p, presolved, &rows, &cols);
        static const char *const keywords[] = {"rowstat", "colstat", nullptr};
        static const char *const old_keywords[] = {"rstatus", "cstatus", nullptr};
        PyObject *o_rows = nullptr, *o_cols = nullptr;
        const bool parsed =
            parse_args_with_old_names(args, kwargs, "OO", keywords, old_keywords, &o_rows, &o_cols);
        // Unlike getbasis, which accepts None for one half, loading needs both the row and the
        // column statuses.
        require_given({"rowstat", "colstat"}, {o_rows, o_cols}, parsed);
        parse_or_throw(parsed);
        LegacyArray rstat, cstat;
        // Status codes are plain integers; a name or model object is refused, not looked up.
        ok(conv_obj2arr(p, &rows, o_rows, rstat.slot(), LegacyItemType::Int));
        ok(conv_obj2arr(p, &cols, o_cols, cstat.slot(), LegacyItemType::Int));
        // Installed with the interpreter held.
        auto *fn = presolved ? KRVNloadpresolvebasis : KRVNloadbasis;
        frame::check(p, fn(p->prob, rstat.as<int>(), cstat.as<int>()));
        return frame::none();
    });
}

// Gets one simplex index per row of the problem as the solver holds it and hands them back as
// constraints and variables through write_simplex_list.
PyObject *run_legacy_getpivotorder(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"pivotorder", nullptr};
        static const char *const old_keywords[] = {"mpiv", nullptr};
        PyObject *o_order = nullptr;
        const bool parsed =
            parse_args_with_old_names(args, kwargs, "O", keywords, old_keywords, &o_order);
        require_given({"pivotorder"}, {o_order}, parsed);
        parse_or_throw(parsed);
        std::vector<int32_t> order(static_cast<size_t>(frame::read_count(p, kAttrRows)));
        frame::check(p, guarded_call_KRVNgetpivotorder(p, order.data()));
        write_simplex_list(p, order, o_order);
        return frame::none();
    });
}

// Lists the candidates to leave the basis when the given variable or constraint enters, and
// optionally the solution values after it. Returns the objective value and the candidate count.
PyObject *run_legacy_getpivots(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"enter", "outlist", "x", "maxpivots", nullptr};
        static const char *const old_keywords[] = {"in", "outlist", "x", "maxpiv", nullptr};
        PyObject *o_enter = nullptr, *o_out = nullptr, *o_x = nullptr;
        int maxpivots = 0;
        parse_or_throw(parse_args_with_old_names(args, kwargs, "OOOi", keywords, old_keywords,
                                                 &o_enter, &o_out, &o_x, &maxpivots));
        // Here rows includes the spare rows, because columns are numbered after them. With 3 rows,
        // 2 spare rows and 4 columns, rows is 5 and size is 9.
        const int64_t rows = frame::read_count(p, kAttrRows) + frame::read_count(p, kAttrSpareRows);
        const int64_t size = rows + frame::read_count(p, kAttrCols);
        // A negative maxpivots is raised to 0 before the cast, since as an unsigned size it would
        // become a huge allocation.
        std::vector<int32_t> out(frame::given(o_out) ? size_t(std::max(maxpivots, 0)) : 0);
        std::vector<double> x(frame::given(o_x) ? size_t(size) : 0);
        // Simplex numbering: an int passes unchanged, a constraint gives its row and a variable
        // rows + spare rows + its column.
        int32_t enter = 0;
        // Tried as a row first and as a column only if that fails. With rows equal to 5, the
        // variable in column 1 becomes 5 + 1 = 6, while a constraint in row 1 stays 1.
        if (conv_obj2idx(o_enter, p, &enter, LegacyItemType::Row) != 0) {
            // The error of the row attempt must be dropped, or it would still be pending after the
            // column attempt succeeds. If both fail, the caller sees the error of the second.
            PyErr_Clear();
            ok(conv_obj2idx(o_enter, p, &enter, LegacyItemType::Column));
            enter = static_cast<int32_t>(enter + rows);
        }
        double objval = 0.0;
        int count = 0;
        frame::check(
            p, guarded_call_KRVNgetpivots(p, enter, frame::data_or_null(out),
                                          frame::data_or_null(x), &objval, &count, maxpivots));
        // The reported count can be larger than the room given. With maxpivots 2 and a count of 5,
        // only 2 entries are taken; a count of 1 gives 1.
        const int64_t written = std::max(0, std::min(count, maxpivots));
        // Taking the minimum with the present size means this can shorten the vector but not grow
        // it, so it stays empty when outlist was None.
        out.resize(std::min(out.size(), static_cast<size_t>(written)));
        write_simplex_list(p, out, o_out);
        write_list(p, size, asked(x, o_x), o_x, LegacyItemType::Double);
        // The count is returned as the library reported it, without the limit applied above, so a
        // caller can see that maxpivots was too small.
        return frame::to_tuple({frame::to_float(objval), frame::to_int(count)});
    });
}

// The lists are as long as the row and column counts of the presolved problem, and their entries
// are written as plain integers, not as constraints or variables.
PyObject *run_legacy_getpresolvemap(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        const int64_t rows = frame::read_count(p, kAttrRows);
        const int64_t cols = frame::read_count(p, kAttrCols);
        static const char *const keywords[] = {"rowmap", "colmap", nullptr};
        PyObject *o_rows = nullptr, *o_cols = nullptr;
        const bool parsed =
            parse_args_with_old_names(args, kwargs, "OO", keywords, nullptr, &o_rows, &o_cols);
        // None is refused for both lists, so the two buffers below are made at full size without
        // asking which one is wanted.
        require_given({"rowmap", "colmap"}, {o_rows, o_cols}, parsed);
        parse_or_throw(parsed);
        std::vector<int32_t> rowmap(static_cast<size_t>(rows)), colmap(static_cast<size_t>(cols));
        frame::check(p, guarded_call_KRVNgetpresolvemap(p, rowmap.data(), colmap.data()));
        write_list(p, rows, asked(rowmap, o_rows), o_rows, LegacyItemType::Int);
        write_list(p, cols, asked(colmap, o_cols), o_cols, LegacyItemType::Int);
        return frame::none();
    });
}

// Takes a row given in original columns and coefficients and writes its presolved form into colind
// and rowcoef. The new right-hand side and the status are returned as a pair.
PyObject *run_legacy_presolverow(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"rowtype",  "origcolind", "origrowcoef", "origrhs",
                                               "maxcoefs", "colind",     "rowcoef",     nullptr};
        static const char *const old_keywords[] = {"qrtype",    "mcolso", "dvalo", "drhso",
                                                   "maxcoeffs", "mcolsp", "dvalp", nullptr};
        // The C format code stores one character as an int, so rowtype must be an int here and is
        // narrowed to char only for the library call.
        int rowtype = 0, maxcoefs = 0;
        double rhs = 0.0;
        PyObject *o_ocols = nullptr, *o_ocoefs = nullptr, *o_cols = nullptr, *o_coefs = nullptr;
        const bool parsed =
            parse_args_with_old_names(args, kwargs, "COOdiOO", keywords, old_keywords, &rowtype,
                                      &o_ocols, &o_ocoefs, &rhs, &maxcoefs, &o_cols, &o_coefs);
        require_given({"origcolind", "origrowcoef", "colind", "rowcoef"},
                      {o_ocols, o_ocoefs, o_cols, o_coefs}, parsed);
        parse_or_throw(parsed);
        // The first conversion puts the number of columns into n, and the second gets that number
        // as its expected count. Indices and coefficients thus have to pair up.
        int64_t n = -1;
        LegacyArray ocols, ocoefs;
        ok(conv_obj2arr(p, &n, o_ocols, ocols.slot(), LegacyItemType::Column));
        ok(conv_obj2arr(p, &n, o_ocoefs, ocoefs.slot(), LegacyItemType::Double));
        // Room for every presolved column and for what the caller says it can take.
        const size_t room = static_cast<size_t>(
            std::max<int64_t>(frame::read_count(p, kAttrCols), std::max(maxcoefs, 0)));
        std::vector<int32_t> cols(room);
        std::vector<double> coefs(room);
        int count = 0, status = 0;
        double newrhs = 0.0;
        // The library is told the caller's maxcoefs, while the buffers may be larger: with 10
        // presolved columns and maxcoefs 4 the room is 10, and with maxcoefs 15 it is 15.
        frame::check(
            p, guarded_call_KRVNpresolverow(p, static_cast<char>(rowtype), static_cast<int>(n),
                                            ocols.as<int>(), ocoefs.as<double>(), rhs, maxcoefs,
                                            &count, cols.data(), coefs.data(), &newrhs, &status));
        // Keeps the length within the buffers whatever count came back: with room for 10, a count
        // of 12 gives 10 and a count of -1 gives 0.
        const int64_t written = std::clamp<int64_t>(count, 0, static_cast<int64_t>(room));
        // The indices are left as integers because they number columns of the presolved problem,
        // not the variables the caller passed in.
        write_list(p, written, cols.data(), o_cols, LegacyItemType::Int);
        write_list(p, written, coefs.data(), o_coefs, LegacyItemType::Double);
        return frame::to_tuple({frame::to_float(newrhs), frame::to_int(status)});
    });
}

}  // namespace korvex::legacy
