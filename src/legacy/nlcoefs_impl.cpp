// Old-style nonlinear coefficient methods: formula pieces added or loaded in batches, one
// coefficient changed from text or tokens, and coefficients and row formulas read back as text,
// tokens or positions. Token arrays travel without their lengths (the library reads each
// formula up to its End token), so every formula is checked here to end with one inside the
// arrays given.
#include "legacy/legacy_frame.h"
#include "legacy/nl_slp_steps.h"
#include "legacy/output_lists.h"
#include "model/operands.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvex::legacy {

namespace {

// Type code of the token that closes a formula. check_single and check_batch compare only the last
// type of each formula with it, so an End token earlier in the array is accepted and the library
// stops reading there.
constexpr int kEndToken = 0;
// Upper bound for the sizes that getccoef and getcoefformula accept. Both allocate their buffers
// in full before the library is called, so this also limits that memory.
constexpr int kMaxBuffer = 10000;

// Does not return, so callers can go on after their test as if it had passed. The exception must
// be set before throw_pending, which only carries an error that is already pending.
[[noreturn]] void interface_error(const char *text)
{
    PyErr_SetString(InterfaceError, text);
    throw_pending();
}

// A nonzero result means the warning filters turned the warning into an exception. It is thrown
// here, so the method stops before it parses its arguments.
void warn_old_usage(const char *text)
{
    if (warn_deprecated(9, 5, text) != 0)
        throw_pending();
}

/// A buffer size of the old readers: parsed, and within 1 to 10000, else `text`.
void check_buffer_size(bool parsed, int size, const char *text)
{
    // A failed parse leaves its own exception pending, which is cleared in favour of the fixed
    // text; with only the size wrong there is nothing to clear and the call does no harm. Sizes 1
    // and 10000 pass, 0 and 10001 do not.
    if (!parsed || size < 1 || size > kMaxBuffer) {
        PyErr_Clear();
        interface_error(text);
    }
}

/// Token arrays of one formula: converted with one count; a formula given must close with End.
struct Tokens {
    // -1 means that no array has set a length yet. Both conversions below share this count, types
    // first, and get_formula_tokens takes a remaining -1 as the sign that it must ask the library
    // for the length.
    int64_t n = -1;
    LegacyArray type, value;

    void convert(ProblemObject *p, PyObject *o_type, PyObject *o_value)
    {
        ok(conv_obj2arr(p, &n, o_type, type.slot(), LegacyItemType::Int));
        ok(conv_obj2arr(p, &n, o_value, value.slot(), LegacyItemType::Double));
    }
    int32_t *types() const { return type.as<int32_t>(); }
    double *values() const { return value.as<double>(); }
    void check_single() const
    {
        // n <= 0 is tested before the array is indexed, since types()[n - 1] would otherwise read
        // in front of it. With types {5, 3, 0}, n is 3 and types()[2] is 0, so the formula passes;
        // with {5, 3} the last type is 3 and the call ends here.
        if (types() && values() && (n <= 0 || types()[n - 1] != kEndToken))
            interface_error("Formula must end with an end token");
    }
};

/// One coefficient given by tokens: position, optional factor (wrong type: `wrong`) and a
/// formula that closes with End.
struct TokenCoefficient {
    double value = 0.0;
    // Points at `value` in this same object, or is null when no factor was given. A copy would
    // keep pointing into the original, so callers build the object in place and keep it alive
    // until the library call has returned.
    const double *factor = nullptr;
    int32_t row = 0, col = 0;
    Tokens tokens;

    TokenCoefficient(ProblemObject *p, PyObject *o_row, PyObject *o_col, PyObject *o_factor,
                     PyObject *o_type, PyObject *o_value, const char *wrong)
    {
        // The order decides which error a call with several bad arguments gets: factor, row,
        // column, token arrays, and last the End check, which needs the converted count.
        factor = nl::optional_double(o_factor, &value, wrong);
        row = index_arg(p, o_row, LegacyItemType::Row);
        col = index_arg(p, o_col, LegacyItemType::Column);
        tokens.convert(p, o_type, o_value);
        tokens.check_single();
    }
};

/// Formula starts of a batch of n formulas over `ntokens` tokens: rising, inside the arrays, and
/// each formula closed by an End token.
void check_batch(const int32_t *start, int64_t n, const int32_t *type, int64_t ntokens)
{
    // Without starts, types or a positive count there is no formula to look at. The test on n also
    // covers the -1 of a batch in which no array gave a length.
    if (!start || !type || n <= 0)
        return;
    // start holds n + 1 entries, the last one being the end of the final formula, so start[k + 1]
    // can be read for k = n - 1. Equal neighbours are refused, which gives each formula at least
    // one token. With starts 0, 3, 5 and 5 tokens, the formulas are tokens 0 to 2 and 3 to 4.
    for (int64_t k = 0; k < n; ++k)
        if (start[k] < 0 || start[k + 1] <= start[k] || start[k + 1] > ntokens)
            interface_error("Formula starts must increase and stay within the token arrays");
    // Must follow the first loop: only when that has passed for the whole batch is start[k + 1] -
    // 1 known to lie between 0 and ntokens - 1. For starts 0, 3, 5 this looks at type[2] and
    // type[4].
    for (int64_t k = 0; k < n; ++k)
        if (type[start[k + 1] - 1] != kEndToken)
            interface_error("Formula must end with an end token");
}

}  // namespace

// Serves two library functions with the same arguments: selector 1 calls KNLPaddcoefs, any other
// value KNLPloadcoefs. A parse error reaches the caller unchanged, while several methods below
// replace it with a fixed text.
PyObject *run_legacy_loadcoefs(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"rowindex", "colindex", "factor", "fstart",
                                               "parsed",   "type",     "value",  nullptr};
        PyObject *o_rows = nullptr, *o_cols = nullptr, *o_factor = nullptr, *o_start = nullptr;
        PyObject *o_type = nullptr, *o_value = nullptr;
        int parsed = 0;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOiOO", const_cast<char **>(keywords),
                                         &o_rows, &o_cols, &o_factor, &o_start, &parsed, &o_type,
                                         &o_value))
            throw_pending();
        int64_t n = -1;
        LegacyArray rows, cols, factor, start;
        ok(conv_obj2arr(p, &n, o_rows, rows.slot(), LegacyItemType::Row));
        ok(conv_obj2arr(p, &n, o_cols, cols.slot(), LegacyItemType::Column));
        ok(conv_obj2arr(p, &n, o_factor, factor.slot(), LegacyItemType::Double));
        // The starts need one entry more than there are coefficients, so they are converted with a
        // count of their own: 2 coefficients need 3 starts. While n is -1 there is no length to
        // ask for, and the starts stay unconverted.
        if (n != -1) {
            int64_t starts = n + 1;
            ok(conv_obj2arr(p, &starts, o_start, start.slot(), LegacyItemType::Int));
        }
        Tokens tokens;
        // The token arrays have their own count, the total over all formulas, which is independent
        // of n. check_batch uses it as the limit for the starts; the library call below is not
        // given it, so the check has to come first.
        tokens.convert(p, o_type, o_value);
        check_batch(start.as<int32_t>(), n, tokens.types(), tokens.n);
        auto fn = selector == 1 ? KNLPaddcoefs : KNLPloadcoefs;
        frame::check(p, guarded_call(fn, selector == 1 ? "KNLPaddcoefs" : "KNLPloadcoefs", p,
                                     static_cast<int>(n), rows.as<int>(), cols.as<int>(),
                                     factor.as<double>(), start.as<int>(), parsed, tokens.types(),
                                     tokens.values()));
        return frame::none();
    });
}

PyObject *run_legacy_chgccoef(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        warn_old_usage("use problem.slpchgcoefstr instead");
        static const char *const keywords[] = {"row", "col", "factor", "formula", nullptr};
        static const char *const old_keywords[] = {"rowindex", "colindex", "factor", "formula",
                                                   nullptr};
        constexpr const char *wrong = "Wrong arguments in chgccoef";
        PyObject *o_row = nullptr, *o_col = nullptr, *o_factor = nullptr, *o_formula = nullptr;
        if (!parse_args_with_old_names(args, kwargs, "OOOO", keywords, old_keywords, &o_row, &o_col,
                                       &o_factor, &o_formula)) {
            // The parser's own message is dropped, so a missing argument and an unknown keyword
            // both give the same InterfaceError.
            PyErr_Clear();
            interface_error(wrong);
        }
        double value = 0.0;
        // Either null or the address of the local `value`, which therefore has to stay in scope
        // until the library call is done.
        const double *factor = nl::optional_double(o_factor, &value, wrong);
        // A str goes as its UTF-8 text, bytes as they are; anything else is no formula.
        const char *formula = nullptr;
        if (PyUnicode_Check(o_formula)) {
            // The UTF-8 buffer belongs to the str object, which the caller's arguments keep alive
            // during the call, so it is not freed here. A str with no UTF-8 form, such as one with
            // a lone surrogate, fails and its exception is passed on.
            formula = PyUnicode_AsUTF8(o_formula);
            if (!formula)
                throw_pending();
        }
        else if (PyBytes_Check(o_formula)) {
            // Also a borrowed pointer. A bytes object keeps a null byte after its contents, so the
            // library can read it as a C string.
            formula = PyBytes_AS_STRING(o_formula);
        }
        const int32_t row = index_arg(p, o_row, LegacyItemType::Row);
        const int32_t col = index_arg(p, o_col, LegacyItemType::Column);
        frame::check(p, guarded_call_KNLPchgccoef(p, row, col, factor, formula));
        return frame::none();
    });
}

PyObject *run_legacy_slpchgcoef(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"row",  "col",   "factor", "parsed",
                                               "type", "value", nullptr};
        constexpr const char *wrong = "Wrong arguments in slpchgcoef";
        PyObject *o_row = nullptr, *o_col = nullptr, *o_factor = nullptr;
        PyObject *o_type = nullptr, *o_value = nullptr;
        int parsed = 0;
        // The `p` format takes the truth value of whatever object is passed for parsed, whereas
        // run_legacy_chgnlcoef insists on a real bool.
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOpOO", const_cast<char **>(keywords),
                                         &o_row, &o_col, &o_factor, &parsed, &o_type, &o_value)) {
            PyErr_Clear();
            interface_error(wrong);
        }
        // Conversions and the End check all happen in this constructor, so a bad argument throws
        // before the library is reached.
        const TokenCoefficient c(p, o_row, o_col, o_factor, o_type, o_value, wrong);
        frame::check(p, guarded_call_KRVNslpchgcoef(p, c.row, c.col, c.factor, parsed,
                                                    c.tokens.types(), c.tokens.values()));
        return frame::none();
    });
}

PyObject *run_legacy_chgnlcoef(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        warn_old_usage("use problem.slpchgcoef instead");
        static const char *const keywords[] = {"row",  "col",   "factor", "parsed",
                                               "type", "value", nullptr};
        static const char *const old_keywords[] = {"rowindex", "colindex", "factor", "parsed",
                                                   "type",     "value",    nullptr};
        constexpr const char *wrong = "Wrong arguments in chgnlcoef";
        PyObject *o_row = nullptr, *o_col = nullptr, *o_factor = nullptr, *o_parsed = nullptr;
        PyObject *o_type = nullptr, *o_value = nullptr;
        if (!parse_args_with_old_names(args, kwargs, "OOOOOO", keywords, old_keywords, &o_row,
                                       &o_col, &o_factor, &o_parsed, &o_type, &o_value)) {
            PyErr_Clear();
            interface_error(wrong);
        }
        // Stricter than the truth test in run_legacy_slpchgcoef: the integers 1 and 0 are refused.
        // True and False are single objects, so comparing with Py_True below is enough to get 1 or
        // 0.
        if (!PyBool_Check(o_parsed))
            interface_error(wrong);
        const TokenCoefficient c(p, o_row, o_col, o_factor, o_type, o_value, wrong);
        frame::check(
            p, guarded_call_KNLPchgcoef(p, c.row, c.col, c.factor, o_parsed == Py_True ? 1 : 0,
                                        c.tokens.types(), c.tokens.values()));
        return frame::none();
    });
}

PyObject *run_legacy_getccoef(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        warn_old_usage("use problem.slpgetcoefstr instead");
        static const char *const keywords[] = {"row", "col", "maxbytes", nullptr};
        static const char *const old_keywords[] = {"rowindex", "colindex", "flen", nullptr};
        PyObject *o_row = nullptr, *o_col = nullptr;
        int maxbytes = 0;
        // The result is kept instead of thrown at once, because check_buffer_size reports a failed
        // parse and a size out of range with the same text. maxbytes must not size a buffer before
        // that check.
        const bool parsed = parse_args_with_old_names(args, kwargs, "OOi", keywords, old_keywords,
                                                      &o_row, &o_col, &maxbytes);
        check_buffer_size(parsed, maxbytes,
                          "Incorrect argument to getccoef or excessive formula length "
                          "requested");
        const int32_t row = index_arg(p, o_row, LegacyItemType::Row);
        const int32_t col = index_arg(p, o_col, LegacyItemType::Column);
        // maxbytes is at least 1 at this point, which text.back() below relies on.
        std::vector<char> text(static_cast<size_t>(maxbytes), '\0');
        double factor = 0.0;
        // 1 says the text was cut to the buffer; only a negative status is a failure.
        if (guarded_call_KNLPgetccoef(p, row, col, &factor, text.data(), maxbytes) < 0)
            frame::throw_lib_error(p);
        // Puts a terminator into the last byte, so strlen stops inside the buffer even when the
        // library has filled it completely. With maxbytes 8, at most 7 bytes of text come back.
        text.back() = '\0';
        // The N format hands the new str to the tuple without a further reference, and a null from
        // a failed decode makes the whole result null. Decoding with "replace" keeps a multi-byte
        // character cut at the end of the buffer from raising an error.
        return Py_BuildValue(
            "(dN)", factor,
            PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(std::strlen(text.data())),
                                 "replace"));
    });
}

PyObject *run_legacy_getcoefformula(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"row", "col", "parsed", "maxtypes", nullptr};
        static const char *const old_keywords[] = {"rowindex", "colindex", "parsed", "bufsize",
                                                   nullptr};
        PyObject *o_row = nullptr, *o_col = nullptr;
        int parsed = 0, maxtypes = 0;
        const bool ok_parse = parse_args_with_old_names(
            args, kwargs, "OOii", keywords, old_keywords, &o_row, &o_col, &parsed, &maxtypes);
        check_buffer_size(ok_parse, maxtypes,
                          "Incorrect argument to getcoefformula or excessive buffersize");
        const int32_t row = index_arg(p, o_row, LegacyItemType::Row);
        const int32_t col = index_arg(p, o_col, LegacyItemType::Column);
        std::vector<int32_t> types(static_cast<size_t>(maxtypes));
        std::vector<double> values(static_cast<size_t>(maxtypes));
        double factor = 0.0;
        int count = 0;
        frame::check(p, guarded_call_KNLPgetcoefformula(p, row, col, &factor, parsed, maxtypes,
                                                        &count, types.data(), values.data()));
        // Keeps the lists inside the buffers whatever count says, while the returned tuple carries
        // count as reported. A count of 12 with maxtypes 10 gives two lists of 10 items and the
        // number 12.
        const int64_t kept = std::clamp<int64_t>(count, 0, maxtypes);
        Ref type_list(PyList_New(0)), value_list(PyList_New(0));
        if (!type_list || !value_list)
            throw_pending();
        write_list(p, kept, types.data(), type_list.get(), LegacyItemType::Int);
        write_list(p, kept, values.data(), value_list.get(), LegacyItemType::Double);
        // The O format takes new references for the tuple; the two Ref owners drop theirs when the
        // lambda ends.
        return Py_BuildValue("(diOO)", factor, count, type_list.get(), value_list.get());
    });
}

PyObject *run_legacy_getcoefs(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"rowind", "colind", nullptr};
        static const char *const old_keywords[] = {"rowindex", "colindex", nullptr};
        PyObject *o_rows = nullptr, *o_cols = nullptr;
        // Both lists are optional. An omitted one stays null, gets no buffer and is passed to the
        // library as null.
        if (!parse_args_with_old_names(args, kwargs, "|OO", keywords, old_keywords, &o_rows,
                                       &o_cols)) {
            PyErr_Clear();
            interface_error("Wrong arguments in getcoefs");
        }
        int n = 0;
        frame::check(p, guarded_call_KNLPgetcoefs(p, &n, nullptr, nullptr));
        // Positions come back as plain numbers; row formulas have column -1000.
        std::vector<int32_t> rows(o_rows ? n : 0), cols(o_cols ? n : 0);
        // A separate variable, because the second call can change it while n must remain the size
        // of the buffers. The smaller of the two then limits what is written to the lists.
        int count = n;
        frame::check(p, guarded_call_KNLPgetcoefs(p, &count, o_rows ? rows.data() : nullptr,
                                                  o_cols ? cols.data() : nullptr));
        const int64_t kept = std::min(count, n);
        // asked gives null for an omitted or None list, which is then left alone, and a non-null
        // pointer for an empty buffer. With no coefficients, a list the caller passed is therefore
        // emptied.
        write_list(p, kept, asked(rows, o_rows), o_rows, LegacyItemType::Int);
        write_list(p, kept, asked(cols, o_cols), o_cols, LegacyItemType::Int);
        return frame::none();
    });
}

namespace {

/// nlpgetformula (no column) and slpgetcoefformula (with a column and a factor): token lists
/// given by the caller are filled (their length is the capacity), omitted ones are made.
PyObject *get_formula_tokens(ProblemObject *p, PyObject *args, PyObject *kwargs, bool coef)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const row_keywords[] = {"row", "parsed", "type", "value", nullptr};
        static const char *const coef_keywords[] = {"row",  "col",   "parsed",
                                                    "type", "value", nullptr};
        PyObject *o_row = nullptr, *o_col = nullptr, *o_type = nullptr, *o_value = nullptr;
        int parsed = 0;
        // The two formats differ only in col. type and value are optional, and the code below
        // treats an omitted list (null) differently from one passed as None.
        const bool ok_parse = coef ? PyArg_ParseTupleAndKeywords(
                                         args, kwargs, "OOp|OO", const_cast<char **>(coef_keywords),
                                         &o_row, &o_col, &parsed, &o_type, &o_value)
                                   : PyArg_ParseTupleAndKeywords(
                                         args, kwargs, "Op|OO", const_cast<char **>(row_keywords),
                                         &o_row, &parsed, &o_type, &o_value);
        if (!ok_parse)
            throw_pending();
        const int32_t row = index_arg(p, o_row, LegacyItemType::Row);
        const int32_t col = coef ? index_arg(p, o_col, LegacyItemType::Column) : 0;
        Tokens given;
        given.convert(p, o_type, o_value);
        double factor = 0.0;
        int count = 0;
        // Captures by reference, so each call refreshes count and, for a coefficient, factor as
        // well.
        auto read = [&](int64_t capacity, int32_t *types, double *values) {
            const int cap = static_cast<int>(capacity);
            frame::check(p, coef ? guarded_call_KRVNslpgetcoefformula(p, row, col, &factor, parsed,
                                                                      cap, &count, types, values)
                                 : guarded_call_KRVNnlpgetformula(p, row, parsed, cap, &count,
                                                                  types, values));
        };
        int64_t n = given.n;
        // No list gave a length, so a call with capacity 0 and no arrays reports the token count,
        // which becomes the capacity. Otherwise the given length stands: lists of 4 items read at
        // most 4 tokens.
        if (n == -1) {
            read(0, nullptr, nullptr);
            n = count;
        }
        // An omitted list is read through a buffer of its own; one given as None is not read.
        std::vector<int32_t> own_types(!o_type ? static_cast<size_t>(n) : 0);
        std::vector<double> own_values(!o_value ? static_cast<size_t>(n) : 0);
        int32_t *types = o_type ? given.types() : own_types.data();
        double *values = o_value ? given.values() : own_values.data();
        Ref type_list, value_list;
        // With both lists passed as None there is nothing to fill, so the second read is skipped
        // and the result carries the count of the first.
        if (types || values) {
            read(n, types, values);
            // Items beyond the token count would hold no data: a list gets min(count, n).
            const int64_t kept = std::clamp<int64_t>(count, 0, n);
            // Pairs each argument with the owner of its result list. None leaves the owner empty,
            // and the tuple then holds None in that place.
            for (auto [obj, out] : {std::pair{o_type, &type_list}, {o_value, &value_list}}) {
                if (obj == Py_None)
                    continue;
                // The argument is only borrowed, so Py_NewRef balances the release that the owner
                // does later; PyList_New already returns an owned reference.
                out->reset(obj ? Py_NewRef(obj) : PyList_New(0));
                if (!*out)
                    throw_pending();
            }
            if (types)
                write_list(p, kept, types, type_list.get(), LegacyItemType::Int);
            if (values)
                write_list(p, kept, values, value_list.get(), LegacyItemType::Double);
        }
        PyObject *t = type_list ? type_list.get() : Py_None;
        PyObject *v = value_list ? value_list.get() : Py_None;
        // count goes back as reported, so it can exceed the list lengths when the caller's lists
        // were too short for the formula.
        return coef ? Py_BuildValue("(diOO)", factor, count, t, v)
                    : Py_BuildValue("(iOO)", count, t, v);
    });
}

}  // namespace

PyObject *run_legacy_nlpgetformula(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return get_formula_tokens(p, args, kwargs, false);
}

PyObject *run_legacy_slpgetcoefformula(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return get_formula_tokens(p, args, kwargs, true);
}

}  // namespace korvex::legacy
