// C API of row formulas (KRVNnlp*) and coefficient formulas (KRVNslp*) on the optimizer handle.
// The plain forms derive their array sizes from the counts and pass them to the sized forms.
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "nonlinear/batch.h"
#include "nonlinear/evaluate.h"
#include "nonlinear/pieces.h"
#include "store/args.h"

#include <algorithm>
#include <limits>
#include <set>

using namespace krvn;

namespace {

// Stands in as the array size in the plain change forms, where the caller gives no length. A
// non-null array gets this value and a null one gets 0, so the smaller of the two sizes is huge
// only if both arrays are given.
constexpr int64_t kToFirstEnd = std::numeric_limits<int64_t>::max();

// Size checks of a sized batch; fills the batch arguments.
nl::BatchArgs sized_batch(int n, const int *rowind, int64_t nrowind, const int *colind,
                          int64_t ncolind, bool with_cols, const double *factor, int64_t nfactor,
                          const int *start, int64_t nstart, int parsed, const int *type,
                          int64_t ntype, const double *value, int64_t nvalue)
{
    // Comes first because n sizes each check that follows; a negative count must not reach them.
    check_count("formula count", n);
    nl::BatchArgs a;
    a.n = n;
    a.rows = input("rowind", rowind, nrowind, n);
    // Row formulas have no column, so a.cols then keeps the default of BatchArgs and the colind
    // arguments are ignored.
    if (with_cols)
        a.cols = input("colind", colind, ncolind, n);
    a.factor = optional_input("factor", factor, nfactor, n);
    // The start array has one entry more than there are formulas, the last being the end of the
    // final formula. For n = 2 and start = {0, 3, 5}, three entries are required. The sum is done
    // in 64 bits so that the largest int n does not overflow.
    a.start = input("formulastart", start, nstart, n > 0 ? int64_t(n) + 1 : 0);
    // start[n] may be read only after the size check above has covered n + 1 entries. With start =
    // {0, 3, 5} the total is 5, which type and value must then each hold. A negative end counts as
    // 0 tokens, and with n = 0 the start array is not touched.
    const int64_t total = n > 0 ? std::max(0, start[n]) : 0;
    a.type = input("type", type, ntype, total);
    a.value = input("value", value, nvalue, total);
    a.parsed = parsed;
    a.ntoken = total;
    return a;
}

// Shared body of the add and load calls for row formulas; replace is false for add and true for
// load, and store_batch does the actual work on the checked arguments.
int formulas_batch(const char *fn, KRVNprob prob, bool replace, int n, const int *rowind,
                   int64_t nrowind, const int *start, int64_t nstart, int parsed, const int *type,
                   int64_t ntype, const double *value, int64_t nvalue)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        // The null colind and factor with zero sizes match with_cols = false: a row formula has
        // neither a column nor a caller's factor.
        nl::BatchArgs a = sized_batch(n, rowind, nrowind, nullptr, 0, false, nullptr, 0, start,
                                      nstart, parsed, type, ntype, value, nvalue);
        nl::store_batch(p, a, nl::Scope::RowFormulas, replace, true);
    });
}

// Counterpart of formulas_batch for coefficients. It differs in passing columns and optional
// factors through the size checks, and in the scope given to store_batch.
int coefs_batch(const char *fn, KRVNprob prob, bool replace, int n, const int *rowind,
                int64_t nrowind, const int *colind, int64_t ncolind, const double *factor,
                int64_t nfactor, const int *start, int64_t nstart, int parsed, const int *type,
                int64_t ntype, const double *value, int64_t nvalue)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        nl::BatchArgs a = sized_batch(n, rowind, nrowind, colind, ncolind, true, factor, nfactor,
                                      start, nstart, parsed, type, ntype, value, nvalue);
        nl::store_batch(p, a, nl::Scope::Coefficients, replace, true);
    });
}

// A coefficient position: row in range, column in range (never the row formula).
void check_coef_position(const Model &m, int row, int col)
{
    // Column -1 is how this file addresses a row's own formula in the store. The coefficient calls
    // must therefore refuse it here, or they would read or overwrite the row formula instead of a
    // coefficient.
    check_index("row", row, m.nrows());
    check_index("column", col, m.ncols());
}

// Reads one formula from the token arrays and then either removes the row formula or puts the new
// one in its place. The row is checked and the tokens are read before the store is changed.
int chgformula(const char *fn, KRVNprob prob, int row, int parsed, const int *type, int64_t ntype,
               const double *value, int64_t nvalue)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_index("row", row, p.model.nrows());
        // The length of the formula is not known until it is read, so no required count can be
        // checked here as input() does in the batch calls; only the pointer and its stated size
        // are passed on.
        output("type", type, ntype);
        output("value", value, nvalue);
        // A token is a type and a value at the same index, so the shorter array limits the
        // reading. With ntype = 6 and nvalue = 4, at most 4 tokens are offered to the reader.
        nl::Formula f = nl::read_single(p, parsed, type, value, std::min(ntype, nvalue));
        // replace_position takes the factor by pointer. A row formula has no factor from the
        // caller, so a neutral 1.0 is supplied.
        const double one = 1.0;
        // The End token is counted in the size, so any formula with content has at least 2 tokens.
        if (f.size() <= 1)
            nl::erase_pieces(p.model.nlp, row, -1);  // End alone removes it
        else
            nl::replace_position(p, row, -1, &one, std::move(f));
    });
}

// Works like chgformula but at a (row, column) position. The caller's factor pointer is handed on
// unchanged, and a formula holding just End is not turned into a removal here;
// KRVNslpdelcoefs_witharraysizes is the call that removes coefficients.
int chgcoef(const char *fn, KRVNprob prob, int row, int col, const double *factor, int parsed,
            const int *type, int64_t ntype, const double *value, int64_t nvalue)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_coef_position(p.model, row, col);
        output("type", type, ntype);
        output("value", value, nvalue);
        nl::Formula f = nl::read_single(p, parsed, type, value, std::min(ntype, nvalue));
        nl::replace_position(p, row, col, factor, std::move(f));
    });
}

int getformula(const char *fn, KRVNprob prob, int row, int parsed, int capacity, int *count,
               int *type, int64_t ntype, double *value, int64_t nvalue)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        check_index("row", row, p.model.nrows());
        // One position can be made of several stored pieces, which combined() joins into one
        // formula. Column -1 selects the row formula, and the null pointer says that no separate
        // factor is wanted.
        nl::Formula f = nl::combined(p.model.nlp, row, -1, nullptr);
        nl::write_tokens(f, parsed, capacity, count, type, ntype, value, nvalue);
    });
}

int getcoefformula(const char *fn, KRVNprob prob, int row, int col, double *factor, int parsed,
                   int capacity, int *count, int *type, int64_t ntype, double *value,
                   int64_t nvalue)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        check_coef_position(p.model, row, col);
        // The factor goes to a local first because the caller may pass a null factor; it is copied
        // out at the end, after the tokens have been written.
        double f = 0.0;
        nl::Formula rpn = nl::combined(p.model.nlp, row, col, &f);
        nl::write_tokens(rpn, parsed, capacity, count, type, ntype, value, nvalue);
        if (factor)
            *factor = f;
    });
}

// Lists the (row, column) positions that hold coefficient formulas. Each array is filled up to its
// own capacity, while *n receives the full number, so a caller can detect a short array or ask for
// the count alone.
int getcoefs(const char *fn, KRVNprob prob, int *n, int *rowind, int64_t nrowind, int *colind,
             int64_t ncolind)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        if (!n)
            fail(kInvalid, "n is NULL");
        const int64_t rcap = output("rowind", rowind, nrowind);
        const int64_t ccap = output("colind", colind, ncolind);
        std::vector<std::pair<int, int>> pos = nl::positions(p.model.nlp, false);
        // The two capacities are tested separately because they may differ. With 5 positions, rcap
        // = 3 and ccap = 0, three rows are written, no column is, and *n becomes 5.
        for (size_t k = 0; k < pos.size(); ++k) {
            if (static_cast<int64_t>(k) < rcap)
                rowind[k] = pos[k].first;
            if (static_cast<int64_t>(k) < ccap)
                colind[k] = pos[k].second;
        }
        *n = static_cast<int>(pos.size());
    });
}

// Size of an output array in the plain forms: a null array has room for nothing, whatever capacity
// the caller states. A negative capacity passes through unchanged, whereas the callers clamp the
// size of the value array to 0 themselves.
int size_of(const int *p, int capacity)
{
    return p ? capacity : 0;
}

}  // namespace

// ---- row formulas ----------------------------------------------------------------------------

int KRVNnlpaddformulas_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind,
                                      const int *formulastart, int64_t nformulastart, int parsed,
                                      const int *type, int64_t ntype, const double *value,
                                      int64_t nvalue)
{
    return formulas_batch("KRVNnlpaddformulas_witharraysizes", prob, false, n, rowind, nrowind,
                          formulastart, nformulastart, parsed, type, ntype, value, nvalue);
}

int KRVNnlploadformulas_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind,
                                       const int *formulastart, int64_t nformulastart, int parsed,
                                       const int *type, int64_t ntype, const double *value,
                                       int64_t nvalue)
{
    return formulas_batch("KRVNnlploadformulas_witharraysizes", prob, true, n, rowind, nrowind,
                          formulastart, nformulastart, parsed, type, ntype, value, nvalue);
}

int KRVNnlpchgformula(KRVNprob prob, int row, int parsed, const int *type, const double *value)
{
    // Each null array gets size 0 on its own. As chgformula takes the smaller size, leaving out
    // either array means that no token at all is offered to the reader.
    return chgformula("KRVNnlpchgformula", prob, row, parsed, type, type ? kToFirstEnd : 0, value,
                      value ? kToFirstEnd : 0);
}

int KRVNnlpchgformula_witharraysizes(KRVNprob prob, int row, int parsed, const int *type,
                                     int64_t ntype, const double *value, int64_t nvalue)
{
    return chgformula("KRVNnlpchgformula_witharraysizes", prob, row, parsed, type, ntype, value,
                      nvalue);
}

int KRVNnlpchgformulastr(KRVNprob prob, int row, const char *formula)
{
    return problem_call(prob, "KRVNnlpchgformulastr", Access::Structural, [&](Problem &p) {
        check_index("row", row, p.model.nrows());
        if (!formula)
            fail(kInvalid, "formula is NULL");
        // The context built from the problem is what the text is parsed against, so the same
        // string can be read differently, or be refused, on another problem.
        nl::Formula f = nl::parse_text(formula, nl::formula_context(p));
        const double one = 1.0;
        // Same rule as in chgformula: text that yields nothing beyond End deletes the row formula,
        // so both ways of entering a formula agree.
        if (f.size() <= 1)
            nl::erase_pieces(p.model.nlp, row, -1);
        else
            nl::replace_position(p, row, -1, &one, std::move(f));
    });
}

int KRVNnlpgetformula(KRVNprob prob, int row, int parsed, int maxtypes, int *ntypes, int *type,
                      double *value)
{
    // The single maxtypes serves as token capacity and as the size of both arrays, so type and
    // value must each have that many entries when given.
    return getformula("KRVNnlpgetformula", prob, row, parsed, maxtypes, ntypes, type,
                      size_of(type, maxtypes), value, value ? std::max(0, maxtypes) : 0);
}

int KRVNnlpgetformula_witharraysizes(KRVNprob prob, int row, int parsed, int capacity, int *count,
                                     int *type, int64_t ntype, double *value, int64_t nvalue)
{
    return getformula("KRVNnlpgetformula_witharraysizes", prob, row, parsed, capacity, count, type,
                      ntype, value, nvalue);
}

int KRVNnlpgetformulastr(KRVNprob prob, int row, char *buf, int capacity, int *length)
{
    return problem_call(prob, "KRVNnlpgetformulastr", Access::Query, [&](Problem &p) {
        check_index("row", row, p.model.nrows());
        nl::Formula f = nl::combined(p.model.nlp, row, -1, nullptr);
        // A row without a formula gives an empty text; to_text is called just for formulas that
        // have tokens.
        std::string text = f.empty() ? "" : nl::to_text(f, nl::formula_context(p));
        nl::write_text(text, buf, capacity, length);
    });
}

int KRVNnlpgetformularows_witharraysizes(KRVNprob prob, int *count, int *rowind, int64_t nrowind)
{
    return problem_call(
        prob, "KRVNnlpgetformularows_witharraysizes", Access::Query, [&](Problem &p) {
            if (!count)
                fail(kInvalid, "count is NULL");
            // cap limits what is copied, not what is reported. With 4 formula rows and cap = 2,
            // two indices are written and *count is 4.
            const int64_t cap = output("rowind", rowind, nrowind);
            std::vector<int> rows = nl::formula_rows(p.model.nlp);
            // The null test keeps copy_n away from a missing array when the caller asks for the
            // count alone.
            if (rowind)
                std::copy_n(rows.begin(), std::min<int64_t>(cap, static_cast<int64_t>(rows.size())),
                            rowind);
            *count = static_cast<int>(rows.size());
        });
}

int KRVNnlpdelformulas_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind)
{
    return problem_call(prob, "KRVNnlpdelformulas_witharraysizes", Access::Structural,
                        [&](Problem &p) {
                            check_count("row count", n);
                            input("rowind", rowind, nrowind, n);
                            // All indices are checked before anything is erased, so a bad row at
                            // the end of the list does not leave the earlier rows already deleted.
                            for (int k = 0; k < n; ++k)
                                check_index("row", rowind[k], p.model.nrows());
                            // The null column array makes this erase row formulas; coefficient
                            // formulas in the same rows are removed through
                            // KRVNslpdelcoefs_witharraysizes. Unlike that call, this one does not
                            // test whether a listed row has a formula or is listed twice.
                            nl::erase_pieces(p.model.nlp, n, rowind, nullptr);
                        });
}

// ---- coefficient formulas --------------------------------------------------------------------

int KRVNslpaddcoefs_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind,
                                   const int *colind, int64_t ncolind, const double *factor,
                                   int64_t nfactor, const int *formulastart, int64_t nformulastart,
                                   int parsed, const int *type, int64_t ntype, const double *value,
                                   int64_t nvalue)
{
    // The false is the replace flag: the batch is added to the coefficients already stored,
    // whereas KRVNslploadcoefs_witharraysizes passes true.
    return coefs_batch("KRVNslpaddcoefs_witharraysizes", prob, false, n, rowind, nrowind, colind,
                       ncolind, factor, nfactor, formulastart, nformulastart, parsed, type, ntype,
                       value, nvalue);
}

int KRVNslploadcoefs_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind,
                                    const int *colind, int64_t ncolind, const double *factor,
                                    int64_t nfactor, const int *formulastart, int64_t nformulastart,
                                    int parsed, const int *type, int64_t ntype, const double *value,
                                    int64_t nvalue)
{
    return coefs_batch("KRVNslploadcoefs_witharraysizes", prob, true, n, rowind, nrowind, colind,
                       ncolind, factor, nfactor, formulastart, nformulastart, parsed, type, ntype,
                       value, nvalue);
}

int KRVNslpchgcoef(KRVNprob prob, int row, int col, const double *factor, int parsed,
                   const int *type, const double *value)
{
    // Sizes follow the same convention as in KRVNnlpchgformula: unlimited for a given array, 0 for
    // a null one.
    return chgcoef("KRVNslpchgcoef", prob, row, col, factor, parsed, type, type ? kToFirstEnd : 0,
                   value, value ? kToFirstEnd : 0);
}

int KRVNslpchgcoef_witharraysizes(KRVNprob prob, int row, int col, const double *factor, int parsed,
                                  const int *type, int64_t ntype, const double *value,
                                  int64_t nvalue)
{
    return chgcoef("KRVNslpchgcoef_witharraysizes", prob, row, col, factor, parsed, type, ntype,
                   value, nvalue);
}

int KRVNslpchgcoefstr(KRVNprob prob, int row, int col, const double *factor, const char *formula)
{
    return problem_call(prob, "KRVNslpchgcoefstr", Access::Structural, [&](Problem &p) {
        check_coef_position(p.model, row, col);
        if (!formula)
            fail(kInvalid, "formula is NULL");
        nl::Formula f = nl::parse_text(formula, nl::formula_context(p));
        // The factor pointer may be null and is left to replace_position to interpret, as in
        // chgcoef.
        nl::replace_position(p, row, col, factor, std::move(f));
    });
}

int KRVNslpgetcoefformula(KRVNprob prob, int row, int col, double *factor, int parsed, int maxtypes,
                          int *ntypes, int *type, double *value)
{
    // type and value are both sized from maxtypes, and a null array gets size 0, so a caller can
    // leave out either one.
    return getcoefformula("KRVNslpgetcoefformula", prob, row, col, factor, parsed, maxtypes, ntypes,
                          type, size_of(type, maxtypes), value, value ? std::max(0, maxtypes) : 0);
}

int KRVNslpgetcoefformula_witharraysizes(KRVNprob prob, int row, int col, double *factor,
                                         int parsed, int capacity, int *count, int *type,
                                         int64_t ntype, double *value, int64_t nvalue)
{
    return getcoefformula("KRVNslpgetcoefformula_witharraysizes", prob, row, col, factor, parsed,
                          capacity, count, type, ntype, value, nvalue);
}

int KRVNslpgetcoefstr(KRVNprob prob, int row, int col, double *factor, char *buf, int capacity,
                      int *length)
{
    return problem_call(prob, "KRVNslpgetcoefstr", Access::Query, [&](Problem &p) {
        check_coef_position(p.model, row, col);
        double f = 0.0;
        // Pieces at the same position are merged into one formula and one factor; the text shows
        // the formula, and the factor is returned beside it rather than inside the string.
        nl::Formula rpn = nl::combined(p.model.nlp, row, col, &f);
        std::string text = rpn.empty() ? "" : nl::to_text(rpn, nl::formula_context(p));
        nl::write_text(text, buf, capacity, length);
        if (factor)
            *factor = f;
    });
}

// When arrays are given, *n on entry is their capacity (the count the first call reported).
int KRVNslpgetcoefs(KRVNprob prob, int *n, int *rowind, int *colind)
{
    // *n is read just when at least one array is given, so a pure count call may pass an
    // uninitialised variable. If that call reports 5, the second call passes *n = 5 with arrays of
    // 5 entries; a negative *n counts as 0.
    const int cap = n && (rowind || colind) ? std::max(0, *n) : 0;
    // A null array gets capacity 0 even if the other one is given, so rows can be fetched without
    // columns or the reverse.
    return getcoefs("KRVNslpgetcoefs", prob, n, rowind, rowind ? cap : 0, colind, colind ? cap : 0);
}

int KRVNslpgetcoefs_witharraysizes(KRVNprob prob, int *n, int *rowind, int64_t nrowind, int *colind,
                                   int64_t ncolind)
{
    return getcoefs("KRVNslpgetcoefs_witharraysizes", prob, n, rowind, nrowind, colind, ncolind);
}

int KRVNslpdelcoefs_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind,
                                   const int *colind, int64_t ncolind)
{
    // Deletion is all or nothing as far as the list goes: ranges, duplicates and presence are
    // checked for all entries before the single erase at the end.
    return problem_call(
        prob, "KRVNslpdelcoefs_witharraysizes", Access::Structural, [&](Problem &p) {
            check_count("count", n);
            input("rowind", rowind, nrowind, n);
            input("colind", colind, ncolind, n);
            std::set<std::pair<int, int>> listed;
            for (int k = 0; k < n; ++k) {
                check_coef_position(p.model, rowind[k], colind[k]);
                // emplace reports false when the pair is already in the set. The pair counts, not
                // the row or column alone: (1, 2) and (1, 3) are both accepted, a second (1, 2) is
                // not.
                if (!listed.emplace(rowind[k], colind[k]).second)
                    fail(kInvalid, "(row %d, column %d) is listed twice", rowind[k], colind[k]);
            }
            // The binary search below needs this list sorted by row and then by column, the order
            // in which std::pair compares. If positions() returned another order, existing
            // formulas could be reported as missing.
            std::vector<std::pair<int, int>> pos = nl::positions(p.model.nlp, false);
            for (int k = 0; k < n; ++k)
                if (!std::binary_search(pos.begin(), pos.end(),
                                        std::make_pair(rowind[k], colind[k])))
                    fail(kInvalid, "no formula at (row %d, column %d)", rowind[k], colind[k]);
            nl::erase_pieces(p.model.nlp, n, rowind, colind);
        });
}

int KRVNslpevaluatecoef(KRVNprob prob, int row, int col, double *value)
{
    return problem_call(prob, "KRVNslpevaluatecoef", Access::Query, [&](Problem &p) {
        check_coef_position(p.model, row, col);
        // evaluate_position also receives the public name of this call, since it has no other way
        // to know which API function it works for.
        nl::evaluate_position(p, "KRVNslpevaluatecoef", row, col, value);
    });
}

int KRVNnlpevaluateformula_witharraysizes(KRVNprob prob, int parsed, const int *type, int64_t ntype,
                                          const double *value, int64_t nvalue, double *result)
{
    // The formula is read from the caller's arrays, evaluated and dropped; it is never put into
    // the store, which is why query access is enough.
    return problem_call(
        prob, "KRVNnlpevaluateformula_witharraysizes", Access::Query, [&](Problem &p) {
            if (!result)
                fail(kInvalid, "result is NULL");
            output("type", type, ntype);
            output("value", value, nvalue);
            // As in chgformula, the shorter of the two arrays bounds the number of tokens.
            nl::Formula f = nl::read_single(p, parsed, type, value, std::min(ntype, nvalue));
            *result =
                nl::evaluate_now(p, "KRVNnlpevaluateformula_witharraysizes", f, "the formula");
        });
}
