// Old-style objective, quadratic-term and coefficient additions of the lower-case API: each
// converts its arguments with the legacy layer and makes one library call.
#include "legacy/legacy_frame.h"
#include "module/convert.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"

#include <cstring>
#include <vector>

namespace korvex::legacy {

namespace {

/// The group of three arrays (Row or Column, Column, Double) of one count, in keyword order.
struct Triplet {
    // The count is -1 until the first conversion sets it from its list. The two later conversions
    // get that same n, which holds all three arrays to one length.
    int64_t n = -1;
    LegacyArray first, second, values;

    // ok() leaves the constructor on the first refused argument, so a Triplet that exists has
    // three converted arrays. Only the kind of the first array varies: rows for chgmcoef, columns
    // for addqmatrix.
    Triplet(ProblemObject *p, PyObject *a, LegacyItemType first_kind, PyObject *b, PyObject *c)
    {
        ok(conv_obj2arr(p, &n, a, first.slot(), first_kind));
        ok(conv_obj2arr(p, &n, b, second.slot(), LegacyItemType::Column));
        ok(conv_obj2arr(p, &n, c, values.slot(), LegacyItemType::Double));
    }
};

}  // namespace

// Changes coefficients given as three parallel lists. Entry i sets the coefficient at row first[i]
// and column second[i] to values[i], so the lists must stay in step.
PyObject *run_legacy_chgmcoef(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"rowind", "colind", "rowcoef", nullptr};
        static const char *const old_keywords[] = {"mrow", "mcol", "dval", nullptr};
        PyObject *o_rows = nullptr, *o_cols = nullptr, *o_coefs = nullptr;
        const bool parsed = parse_args_with_old_names(args, kwargs, "OOO", keywords, old_keywords,
                                                      &o_rows, &o_cols, &o_coefs);
        // A failed parse and an explicit None end in the same error. chgmcoef() and chgmcoef(None,
        // c, v) both report missing arguments, and whatever the parser raised is cleared first.
        if (!parsed || o_rows == Py_None || o_cols == Py_None || o_coefs == Py_None) {
            PyErr_Clear();
            // The two numbers are a half-open range into keywords: 0 to 3 covers rowind, colind
            // and rowcoef.
            raise_missing_kwlist_args(keywords, 0, 3);
            throw_pending();
        }
        // The arrays live in t until the lambda returns, so the pointers handed to the library
        // stay valid through the call.
        Triplet t(p, o_rows, LegacyItemType::Row, o_cols, o_coefs);
        frame::check(p, guarded_call_KRVNchgmcoef(p, static_cast<int>(t.n), t.first.as<int>(),
                                                  t.second.as<int>(), t.values.as<double>()));
        return frame::none();
    });
}

// Adds quadratic terms to one row. The checks are ordered so that missing arrays win over a bad
// row, and a bad row wins over bad array contents.
PyObject *run_legacy_addqmatrix(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"row", "rowqcol1", "rowqcol2", "rowqcoef", nullptr};
        static const char *const old_keywords[] = {"irow", "mqc1", "mqc2", "dqe", nullptr};
        PyObject *o_row = nullptr, *o_col1 = nullptr, *o_col2 = nullptr, *o_coef = nullptr;
        if (!parse_args_with_old_names(args, kwargs, "OOOO", keywords, old_keywords, &o_row,
                                       &o_col1, &o_col2, &o_coef))
            throw_pending();
        int32_t row = 0;
        // The result is kept instead of raised here, because the check of the three arrays must
        // come first.
        const int row_rc = conv_obj2idx(o_row, p, &row, LegacyItemType::Row);
        // The missing arrays are the error of the call, also when the row was refused.
        if (o_col1 == Py_None || o_col2 == Py_None || o_coef == Py_None) {
            // A refused row may have left its own error pending. It is dropped so that only the
            // missing arrays are reported.
            PyErr_Clear();
            // The range starts at 1 because row is not among the arrays checked here. Entries 1 to
            // 3 are rowqcol1, rowqcol2 and rowqcoef.
            raise_missing_kwlist_args(keywords, 1, 4);
            throw_pending();
        }
        // The row error held back above is raised now, before any array is converted.
        ok(row_rc);
        Triplet t(p, o_col1, LegacyItemType::Column, o_col2, o_coef);
        // This library call takes the 64-bit count as it is, so t.n is not narrowed as it is in
        // chgmcoef.
        frame::check(p, guarded_call_KRVNaddqmatrix64(p, row, t.n, t.first.as<int>(),
                                                      t.second.as<int>(), t.values.as<double>()));
        return frame::none();
    });
}

// Adds an objective from a column list and a coefficient list. It has no old keyword names, so it
// uses the plain Python parser. Priority defaults to 0 and weight to 1.0.
PyObject *run_legacy_addobj(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"colind", "objcoef", "priority", "weight", nullptr};
        PyObject *o_cols = nullptr, *o_coefs = nullptr;
        int priority = 0;
        double weight = 1.0;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|id", const_cast<char **>(keywords),
                                         &o_cols, &o_coefs, &priority, &weight))
            throw_pending();
        // Both conversions share n: the column list sets it and the coefficient list must match
        // it.
        int64_t n = -1;
        LegacyArray cols, coefs;
        ok(conv_obj2arr(p, &n, o_cols, cols.slot(), LegacyItemType::Column));
        ok(conv_obj2arr(p, &n, o_coefs, coefs.slot(), LegacyItemType::Double));
        // This test comes before undo_nonlinear_construction, so a refused call returns without
        // having run that step.
        if (p->nonlinear_objective) {
            PyErr_SetString(ModelError,
                            "Quadratic and nonlinear objectives are not supported "
                            "in multi-objective problems");
            throw_pending();
        }
        if (undo_nonlinear_construction(p) != 0)
            throw_pending();
        frame::check(p, guarded_call_KRVNaddobj(p, static_cast<int>(n), cols.as<int>(),
                                                coefs.as<double>(), priority, weight));
        return frame::none();
    });
}

// Names a range of sets with one library call. All names are checked and packed first, so a bad
// element stops the call before any name reaches the library.
PyObject *run_legacy_addsetnames(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // The count is read before parsing because the default of last depends on it. A problem
        // without sets is therefore refused whatever the arguments are.
        const int sets = frame::read_int_attrib(p, KRVN_ATTR_SETS);
        if (sets == 0) {
            PyErr_SetString(InterfaceError, "No global sets in problem, cannot use addsetnames()");
            throw_pending();
        }
        static const char *const keywords[] = {"names", "first", "last", nullptr};
        static const char *const old_keywords[] = {"names", "start", "end", nullptr};
        PyObject *o_names = nullptr;
        // Without first and last the range is all sets: with 5 sets it is 0 to 4, and 5 names are
        // expected.
        int first = 0, last = sets - 1;
        if (!parse_args_with_old_names(args, kwargs, "O|ii", keywords, old_keywords, &o_names,
                                       &first, &last))
            throw_pending();
        // With 5 sets, 2 to 4 passes while 2 to 5 and 3 to 2 are refused. After this test the
        // range holds at least one set.
        if (first < 0 || first > last || last > sets - 1) {
            PyErr_Format(InterfaceError,
                         "Arguments %s and %s must be such that 0 <= %s <= %s <= "
                         "problem.controls.sets - 1",
                         "first", "last", "first", "last");
            throw_pending();
        }
        if (!PyList_Check(o_names)) {
            PyErr_Format(InterfaceError, "Argument %s must be a list of strings", "names");
            throw_pending();
        }
        // Both ends are included, so 2 to 4 needs 3 names. An empty list cannot pass.
        if (PyList_GET_SIZE(o_names) != last - first + 1) {
            PyErr_Format(InterfaceError,
                         "Size of list of strings does not match %s and %s arguments", "first",
                         "last");
            throw_pending();
        }
        // The names are laid end to end, each closed by a zero byte. "a" and "bc" become the 5
        // bytes a, 0, b, c, 0.
        std::vector<char> buffer;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(o_names); ++i) {
            PyObject *item = PyList_GET_ITEM(o_names, i);
            if (!PyUnicode_Check(item) && !PyBytes_Check(item)) {
                PyErr_Format(ModelError, "Element %i of list is not a string: %S",
                             static_cast<int>(i), item);
                throw_pending();
            }
            Py_ssize_t size = 0;
            const char *text = conv_name2utf8(item, &size);
            if (!text)
                throw_pending();
            // The bytes are copied at once, so the buffer does not depend on text after this pass.
            buffer.insert(buffer.end(), text, text + size);
            buffer.push_back('\0');
        }
        frame::check(p, guarded_call_KRVNaddsetnames(p, buffer.data(), first, last));
        return frame::none();
    });
}

}  // namespace korvex::legacy
