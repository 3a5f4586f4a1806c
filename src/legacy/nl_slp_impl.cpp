// Old-style implementations of the deprecated nonlinear-solver methods: distribution factors,
// tolerance sets and SLP variable records in the array form of the old API, one record or set
// changed or read, the solver's information items, the SLP solution into the caller's lists,
// formula evaluation and the validation of a point. Every library call goes to the nonlinear
// companion except the attribute reads, which ask the problem.
#include "legacy/legacy_frame.h"
#include "legacy/nl_slp_steps.h"
#include "legacy/output_lists.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"
#include "problem/problem_object.h"

#include <array>
#include <vector>

namespace korvex::legacy {

namespace {

// Turns old-style Python calls into calls of the solver library: each entry point parses under
// entry_frame, converts its objects to C arrays, indices or optional pointers, passes the
// library's status through frame::check, and builds the Python result last. Arrays that belong
// together are converted against one count that starts at -1, meaning no length known yet. Scalars
// that may be omitted travel as pointers, null for an item not given. Where two variants share a
// body, the selector picks the error text and the library function.
constexpr int kTolerancesPerSet = 9;
// run_legacy_getslpsol sizes its buffers with these two: rows for slack and duals, columns for x
// and djs.
constexpr int kOriginalRowsAttribute = 11999;
constexpr int kOriginalColsAttribute = 12000;

[[noreturn]] void interface_error(const char *text)
{
    PyErr_SetString(InterfaceError, text);
    throw_pending();
}

/// A failed parse becomes the method's own InterfaceError.
void parsed_or(bool parsed, const char *text)
{
    // The parse has already run when this is entered, since its result is the argument; its Python
    // error is dropped so that callers see one fixed text per method.
    if (!parsed) {
        PyErr_Clear();
        interface_error(text);
    }
}

/// Selector 1 is the add form of an add/load pair, 0 the load form.
const char *pair_text(int selector, const char *add, const char *load)
{
    return selector == 1 ? add : load;
}

/// A converted array of one call and the count it shares with the others.
template <class T>
T *array_arg(ProblemObject *p, int64_t *n, PyObject *obj, LegacyArray &array, LegacyItemType kind)
{
    // `n` goes in and out, so the arrays of one call have to be converted one after another on the
    // same variable. The result points into storage held by `array`, which has to outlive the
    // library call.
    ok(conv_obj2arr(p, n, obj, array.slot(), kind));
    return array.as<T>();
}

}  // namespace

PyObject *run_legacy_loaddfs(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"colindex", "rowindex", "value", nullptr};
        PyObject *o_col = nullptr, *o_row = nullptr, *o_value = nullptr;
        parsed_or(parse_args_with_old_names(args, kwargs, "OOO", keywords, nullptr, &o_col, &o_row,
                                            &o_value),
                  pair_text(selector, "Wrong arguments in adddfs", "Wrong arguments in loaddfs"));
        int64_t n = -1;
        LegacyArray cols, rows, values;
        auto *c = array_arg<int32_t>(p, &n, o_col, cols, LegacyItemType::Column);
        auto *r = array_arg<int32_t>(p, &n, o_row, rows, LegacyItemType::Row);
        auto *v = array_arg<double>(p, &n, o_value, values, LegacyItemType::Double);
        const int count = static_cast<int>(n);
        frame::check(p, selector == 1 ? guarded_call_KNLPadddfs(p, count, c, r, v)
                                      : guarded_call_KNLPloaddfs(p, count, c, r, v));
        return frame::none();
    });
}

PyObject *run_legacy_loadtolsets(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"tol", nullptr};
        PyObject *o_tol = nullptr;
        parsed_or(
            parse_args_with_old_names(args, kwargs, "O", keywords, nullptr, &o_tol),
            pair_text(selector, "Wrong arguments in addtolsets", "Wrong arguments in loadtolsets"));
        int64_t n = -1;
        LegacyArray tol;
        // array_arg is not used here because it would throw the converter's own error, while a
        // failed conversion has to end in the same text as a wrong count.
        const bool converted = conv_obj2arr(p, &n, o_tol, tol.slot(), LegacyItemType::Double) == 0;
        // An argument that sets no count leaves n at -1 and is refused. 18 numbers pass and make 2
        // sets; 20 leave a remainder of 2 and are refused; a count of 0 passes as zero sets.
        if (!converted || n < 0 || n % kTolerancesPerSet != 0) {
            PyErr_Clear();
            interface_error("The \"tol\" argument should have a multiple of 9 elements");
        }
        const int sets = static_cast<int>(n / kTolerancesPerSet);
        const double *t = tol.as<double>();
        frame::check(p, selector == 1 ? guarded_call_KNLPaddtolsets(p, sets, t)
                                      : guarded_call_KNLPloadtolsets(p, sets, t));
        return frame::none();
    });
}

PyObject *run_legacy_loadvars(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"colindex", "vartype",   "detrow",    "seqnum",
                                               "tolindex", "initvalue", "stepbound", nullptr};
        // The slots of `o` and `a` follow the keyword order, so a new keyword has to be put at the
        // same position in the list, the parse call and the conversions below.
        std::array<PyObject *, 7> o{};
        parsed_or(parse_args_with_old_names(args, kwargs, "OOOOOOO", keywords, nullptr, &o[0],
                                            &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]),
                  pair_text(selector, "Wrong arguments in addvars", "Wrong arguments in loadvars"));
        int64_t n = -1;
        std::array<LegacyArray, 7> a;
        auto *col = array_arg<int32_t>(p, &n, o[0], a[0], LegacyItemType::Column);
        auto *vartype = array_arg<int32_t>(p, &n, o[1], a[1], LegacyItemType::Int);
        auto *detrow = array_arg<int32_t>(p, &n, o[2], a[2], LegacyItemType::Row);
        auto *seqnum = array_arg<int32_t>(p, &n, o[3], a[3], LegacyItemType::Int);
        auto *tolindex = array_arg<int32_t>(p, &n, o[4], a[4], LegacyItemType::Int);
        auto *initvalue = array_arg<double>(p, &n, o[5], a[5], LegacyItemType::Double);
        auto *stepbound = array_arg<double>(p, &n, o[6], a[6], LegacyItemType::Double);
        const int count = static_cast<int>(n);
        frame::check(p, selector == 1
                            ? guarded_call_KNLPaddvars(p, count, col, vartype, detrow, seqnum,
                                                       tolindex, initvalue, stepbound)
                            : guarded_call_KNLPloadvars(p, count, col, vartype, detrow, seqnum,
                                                        tolindex, initvalue, stepbound));
        return frame::none();
    });
}

PyObject *run_legacy_chgdf(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"col", "row", "value", nullptr};
        static const char *const old_keywords[] = {"colindex", "rowindex", "value", nullptr};
        constexpr const char *wrong = "Wrong arguments in chgdf";
        PyObject *o_col = nullptr, *o_row = nullptr, *o_value = nullptr;
        parsed_or(parse_args_with_old_names(args, kwargs, "OOO", keywords, old_keywords, &o_col,
                                            &o_row, &o_value),
                  wrong);
        double value = 0.0;
        // `given` points at `value`, or is null when the caller passed None; the library then gets
        // no number and the method returns 0.0.
        const double *given = nl::optional_double(o_value, &value, wrong);
        // The row is resolved first, although the library takes the column first; both are
        // int32_t, so swapping them in the call would still compile.
        const int32_t row = index_arg(p, o_row, LegacyItemType::Row);
        const int32_t col = index_arg(p, o_col, LegacyItemType::Column);
        frame::check(p, guarded_call_KNLPchgdf(p, col, row, given));
        return frame::to_float(given ? value : 0.0);
    });
}

PyObject *run_legacy_chgtolset(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"tolset", "status", "tols", nullptr};
        static const char *const old_keywords[] = {"ntol", "status", "tols", nullptr};
        int tolset = 0;
        PyObject *o_status = nullptr, *o_tols = nullptr;
        parsed_or(parse_args_with_old_names(args, kwargs, "iOO", keywords, old_keywords, &tolset,
                                            &o_status, &o_tols),
                  "Incorrect arguments to chgtolset");
        int status_value = 0;
        // A status of None becomes a null pointer, which is different from passing 0. status_value
        // has to stay in scope until the library call because `status` points at it.
        const int *status = nl::optional_int(o_status, &status_value);
        int64_t n = -1;
        LegacyArray tols;
        const bool converted =
            conv_obj2arr(p, &n, o_tols, tols.slot(), LegacyItemType::Double) == 0;
        // One set holds exactly 9 numbers, so 18, which loadtolsets accepts, is refused here. A
        // failed conversion gets the same text, with its pending Python error cleared first.
        if (!converted || n != kTolerancesPerSet) {
            PyErr_Clear();
            interface_error("Wrong number of elements in tols (should be 9)");
        }
        frame::check(p, guarded_call_KNLPchgtolset(p, tolset, status, tols.as<double>()));
        return frame::none();
    });
}

PyObject *run_legacy_chgvar(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {
            "col",   "detrow", "initstepbound", "stepbound", "penalty", "damp", "initial",
            "value", "tolset", "history",       "converged", "vartype", nullptr};
        static const char *const old_keywords[] = {
            "colindex", "detrow", "initstepbound", "stepbound", "penalty", "damp", "initvalue",
            "value",    "tolset", "history",       "converged", "vartype", nullptr};
        constexpr const char *wrong = "Incorrect arguments to chgvar";
        PyObject *o_col = nullptr, *o_detrow = nullptr;
        std::array<PyObject *, 6> o_dbl{};  // initstepbound, stepbound, penalty, damp, initial,
                                            // value
        std::array<PyObject *, 4> o_int{};  // tolset, history, converged, vartype
        // The leading bar makes all twelve arguments optional to the parser, so one left out keeps
        // its null slot; the checks below treat that null and None alike.
        parsed_or(parse_args_with_old_names(args, kwargs, "|OOOOOOOOOOOO", keywords, old_keywords,
                                            &o_col, &o_detrow, &o_dbl[0], &o_dbl[1], &o_dbl[2],
                                            &o_dbl[3], &o_dbl[4], &o_dbl[5], &o_int[0], &o_int[1],
                                            &o_int[2], &o_int[3]),
                  wrong);
        // Types are checked for every item before any is converted. optional_int has no type test
        // of its own, so this loop is what gives a float or string for tolset the method's own
        // message.
        for (PyObject *obj : o_int)
            if (obj && obj != Py_None && !is_integer_object(obj))
                interface_error(wrong);
        for (PyObject *obj : o_dbl)
            if (obj && obj != Py_None && !is_integer_object(obj) && !PyFloat_Check(obj))
                interface_error(wrong);
        // Every item may be left out, but not the column whose record changes.
        if (!o_col || o_col == Py_None)
            interface_error(wrong);
        // Values and pointers lie in parallel arrays. With only stepbound=2 given besides the
        // column, dbls[1] becomes 2.0, dbl_items[1] points at it and the other entries stay null,
        // so an omitted item differs from a zero. The value arrays have to live until the library
        // call.
        std::array<int, 4> ints{};
        std::array<const int *, 4> int_items{};
        for (size_t i = 0; i < o_int.size(); ++i)
            int_items[i] = nl::optional_int(o_int[i], &ints[i]);
        std::array<double, 6> dbls{};
        std::array<const double *, 6> dbl_items{};
        for (size_t i = 0; i < o_dbl.size(); ++i)
            dbl_items[i] = nl::optional_double(o_dbl[i], &dbls[i], wrong);
        const int32_t col = index_arg(p, o_col, LegacyItemType::Column);
        // detrow is a row reference, so it goes through index_arg instead of optional_int. The
        // pointer is set only when a row was given, so the initial -1 never reaches the library.
        int32_t detrow = -1;
        const int *detrow_item = nullptr;
        if (o_detrow && o_detrow != Py_None) {
            detrow = index_arg(p, o_detrow, LegacyItemType::Row);
            detrow_item = &detrow;
        }
        frame::check(
            p, guarded_call_KNLPchgvar(p, col, detrow_item, dbl_items[0], dbl_items[1],
                                       dbl_items[2], dbl_items[3], dbl_items[4], dbl_items[5],
                                       int_items[0], int_items[1], int_items[2], int_items[3]));
        return frame::none();
    });
}

PyObject *run_legacy_getcolinfo(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const col_keywords[] = {"infotype", "colindex", nullptr};
        static const char *const row_keywords[] = {"infotype", "rowindex", nullptr};
        int infotype = 0;
        PyObject *o_index = nullptr;
        parsed_or(parse_args_with_old_names(args, kwargs, "iO",
                                            selector == 1 ? row_keywords : col_keywords, nullptr,
                                            &infotype, &o_index),
                  selector == 1 ? "Incorrect argument to getrowinfo"
                                : "Incorrect argument to getcolinfo");
        // The selector that chose the keywords also has to choose the index kind here and the
        // library function below; a row index resolved as a column would address the wrong record.
        const int32_t index =
            index_arg(p, o_index, selector == 1 ? LegacyItemType::Row : LegacyItemType::Column);
        // Zeroed, so that a record the library did not fill reads as no value.
        KRVNalltype info{};
        frame::check(p, selector == 1 ? guarded_call_KNLPgetrowinfo(p, infotype, index, &info)
                                      : guarded_call_KNLPgetcolinfo(p, infotype, index, &info));
        // The tag says which member of the value to read, so it is tested first. A record with
        // neither tag ends in throw_lib_error, after which the lambda has no return, so that call
        // must not come back.
        if (info.tag == KRVN_ALLTYPE_INT)
            return frame::to_int(info.value.i);
        if (info.tag == KRVN_ALLTYPE_DOUBLE)
            return frame::to_float(info.value.d);
        frame::throw_lib_error(p);
    });
}

PyObject *run_legacy_getslpsol(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"x", "slack", "duals", "djs", nullptr};
        static const char *const old_keywords[] = {"x", "slack", "dual", "dj", nullptr};
        std::array<PyObject *, 4> o{};  // x, slack, duals, djs
        parse_or_throw(parse_args_with_old_names(args, kwargs, "|OOOO", keywords, old_keywords,
                                                 &o[0], &o[1], &o[2], &o[3]));
        const int64_t rows = frame::read_count(p, kOriginalRowsAttribute);
        const int64_t cols = frame::read_count(p, kOriginalColsAttribute);
        // Parallel to `o`. With 3 columns and 2 rows the sizes are 3, 2, 2 and 3 for x, slack,
        // duals and djs.
        const std::array<int64_t, 4> sizes = {cols, rows, rows, cols};
        std::array<std::vector<double>, 4> buffers;
        std::array<double *, 4> out{};
        for (size_t i = 0; i < o.size(); ++i) {
            if (!o[i])
                continue;
            // The extra element gives a problem without rows a non-null slack pointer, so the list
            // is not mistaken for one left out, whose pointer stays null. With 2 rows the buffer
            // holds 3 doubles, and sizes[i] still limits the copy back to 2.
            buffers[i].resize(frame::reported_size(sizes[i]) + 1);  // never an empty buffer
            out[i] = buffers[i].data();
        }
        frame::check(p, guarded_call_KNLPgetslpsol(p, out[0], out[1], out[2], out[3]));
        // The caller's lists are filled only once the library has accepted the call, so a refused
        // call leaves them unchanged.
        for (size_t i = 0; i < o.size(); ++i)
            if (o[i])
                ok(conv_arr2obj(p, static_cast<Py_ssize_t>(sizes[i]), out[i], &o[i],
                                LegacyItemType::Double));
        return frame::none();
    });
}

PyObject *run_legacy_gettolset(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"tolset", "tols", nullptr};
        static const char *const old_keywords[] = {"nslptol", "tols", nullptr};
        int tolset = 0;
        PyObject *o_tols = nullptr;
        parsed_or(
            parse_args_with_old_names(args, kwargs, "iO", keywords, old_keywords, &tolset, &o_tols),
            "Incorrect arguments in gettolset");
        int status = 0;
        // The nine tolerances go back through the caller's tols argument, and only status is the
        // return value. No length is passed to the library, so the array has to be as large as one
        // full set.
        std::array<double, kTolerancesPerSet> tols{};
        frame::check(p, guarded_call_KNLPgettolset(p, tolset, &status, tols.data()));
        ok(conv_arr2obj(p, kTolerancesPerSet, tols.data(), &o_tols, LegacyItemType::Double));
        return frame::to_int(status);
    });
}

PyObject *run_legacy_getvar(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"col", nullptr};
        static const char *const old_keywords[] = {"colindex", nullptr};
        PyObject *o_col = nullptr;
        parsed_or(parse_args_with_old_names(args, kwargs, "O", keywords, old_keywords, &o_col),
                  "Incorrect arguments in getvar");
        const int32_t col = index_arg(p, o_col, LegacyItemType::Column);
        int detrow = 0, tolset = 0, history = 0, converged = 0, vartype = 0, delta = 0;
        int penaltydelta = 0, updaterow = 0;
        double initstepbound = 0, stepbound = 0, penalty = 0, damp = 0, initial = 0, value = 0;
        double oldvalue = 0;
        frame::check(
            p, guarded_call_KNLPgetvar(p, col, &detrow, &initstepbound, &stepbound, &penalty, &damp,
                                       &initial, &value, &tolset, &history, &converged, &vartype,
                                       &delta, &penaltydelta, &updaterow, &oldvalue));
        // Callers read these 15 items by position, so the order, which is that of the library's
        // output arguments, must not change.
        return frame::to_tuple(
            {frame::to_int(detrow), frame::to_float(initstepbound), frame::to_float(stepbound),
             frame::to_float(penalty), frame::to_float(damp), frame::to_float(initial),
             frame::to_float(value), frame::to_int(tolset), frame::to_int(history),
             frame::to_int(converged), frame::to_int(vartype), frame::to_int(delta),
             frame::to_int(penaltydelta), frame::to_int(updaterow), frame::to_float(oldvalue)});
    });
}

PyObject *run_legacy_evaluateformula(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"parsed", "type", "values", nullptr};
        static const char *const old_keywords[] = {"parsed", "type", "value", nullptr};
        int parsed = 0;
        PyObject *o_type = nullptr, *o_values = nullptr;
        parsed_or(parse_args_with_old_names(args, kwargs, "iOO", keywords, old_keywords, &parsed,
                                            &o_type, &o_values),
                  "Incorrect arguments to evaluateformula");
        int64_t n = -1;
        LegacyArray type, values;
        auto *t = array_arg<int32_t>(p, &n, o_type, type, LegacyItemType::Int);
        auto *v = array_arg<double>(p, &n, o_values, values, LegacyItemType::Double);
        // The library call below gets no length, so the end token is the one mark of where the
        // formula stops, and this check has to come first. Types of 1, 0 pass; types of 0, 1 do
        // not.
        nl::check_formula_end(n, t);
        // The check above covers only the type array; values that left a null pointer get the same
        // text.
        if (!v)
            interface_error("Formula must end with an end token");
        double result = 0.0;
        frame::check(p, guarded_call_KNLPevaluateformula(p, parsed, t, v, &result));
        return frame::to_float(result);
    });
}

PyObject *run_legacy_validatevector(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"solution", nullptr};
        static const char *const old_keywords[] = {"vector", nullptr};
        PyObject *o_solution = nullptr;
        parsed_or(parse_args_with_old_names(args, kwargs, "O", keywords, old_keywords, &o_solution),
                  "Wrong arguments in validatevector");
        // The library call takes no length here either, so the vector's count has to equal the
        // problem's column count before the pointer is passed.
        const int64_t cols = frame::read_count(p, kAttrCols);
        int64_t n = -1;
        LegacyArray solution;
        if (conv_obj2arr(p, &n, o_solution, solution.slot(), LegacyItemType::Double) != 0) {
            // An element that does not convert in a vector of the right length keeps its
            // own message; anything else is a vector of the wrong size.
            StashSlot failure = nullptr;
            // The conversion error is set aside because PySequence_Size should not run with an
            // exception pending and may raise one of its own, which is cleared before the first is
            // restored.
            stash_pending_error(&failure);
            const Py_ssize_t given =
                o_solution && PySequence_Check(o_solution) ? PySequence_Size(o_solution) : -1;
            PyErr_Clear();
            restore_stashed_error(&failure);
            // With 3 columns, a list of 3 holding a bad element rethrows its conversion error,
            // while a list of 2 with the same element falls through to the wrong-size text. An
            // object that is no sequence counts as -1 and takes that path too.
            if (given == cols)
                throw_pending();
            PyErr_Clear();
            // The failed conversion may have changed n, so it is reset; a column count is not
            // negative, so the test below then refuses.
            n = -1;
        }
        if (n != cols)
            interface_error("Wrong vector size in validatevector");
        double suminf = 0.0, sumscaledinf = 0.0, objval = 0.0;
        frame::check(p, guarded_call_KNLPvalidatevector(p, solution.as<double>(), &suminf,
                                                        &sumscaledinf, &objval));
        return frame::to_tuple(
            {frame::to_float(suminf), frame::to_float(sumscaledinf), frame::to_float(objval)});
    });
}

}  // namespace korvex::legacy
