// C API of the formula pieces on the nonlinear companion handle (KNLP*): the module's formula
// writer (KNLPaddcoefs), its transfer-row handling (KNLPgetcoefs, KNLPdelcoefs) and the
// deprecated per-position functions.
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "nonlinear/batch.h"
#include "nonlinear/evaluate.h"
#include "nonlinear/pieces.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace krvn;

namespace {

// Limit for formulas that come without a length. Nothing but their end token tells where they
// stop, so the caller's arrays must contain one.
constexpr int64_t kToFirstEnd = std::numeric_limits<int64_t>::max();

// Shared by the adding and the loading call, which differ only in replace.
int add_or_load(const char *fn, KNLPprob nlp, bool replace, int n, const int *rows, const int *cols,
                const double *factor, const int *fstart, int parsed, const int *type,
                const double *value)
{
    return nlp_call(nlp, fn, Access::Structural, [&](Problem &p) {
        if (n < 0)
            fail(kInvalid, "negative formula count (%d)", n);
        if (n > 0 && !fstart)
            fail(kInvalid, "formula starts are NULL");
        // Holds the caller's pointers without copying, so it is good only for the duration of the
        // call.
        nl::BatchArgs a;
        a.n = n;
        a.rows = rows;
        a.cols = cols;
        a.factor = factor;
        a.start = fstart;
        a.parsed = parsed;
        a.type = type;
        a.value = value;
        // fstart needs n + 1 entries: formulas of 3 and 4 tokens use {0, 3, 7}, giving ntoken 7. A
        // negative last entry is raised to 0, and with n = 0 fstart is not read and may be NULL.
        a.ntoken = n > 0 ? std::max(0, fstart[n]) : 0;  // the sizeless form ends at fstart[n]
        nl::store_batch(p, a, nl::Scope::Any, replace, false);
    });
}

}  // namespace

int KNLPaddcoefs(KNLPprob nlp, int n, const int *rows, const int *cols, const double *factor,
                 const int *fstart, int parsed, const int *type, const double *value)
{
    return add_or_load("KNLPaddcoefs", nlp, false, n, rows, cols, factor, fstart, parsed, type,
                       value);
}

int KNLPloadcoefs(KNLPprob nlp, int n, const int *rows, const int *cols, const double *factor,
                  const int *fstart, int parsed, const int *type, const double *value)
{
    return add_or_load("KNLPloadcoefs", nlp, true, n, rows, cols, factor, fstart, parsed, type,
                       value);
}

int KNLPchgcoef(KNLPprob nlp, int row, int col, const double *factor, int parsed, const int *type,
                const double *value)
{
    return nlp_call(nlp, "KNLPchgcoef", Access::Structural, [&](Problem &p) {
        nl::check_position(p.model, row, col);
        // Read in full before the position is touched, so a malformed formula leaves the old
        // contents in place.
        nl::Formula f = nl::read_single(p, parsed, type, value, kToFirstEnd);
        nl::replace_position(p, row, col, factor, std::move(f));
    });
}

int KNLPchgccoef(KNLPprob nlp, int row, int col, const double *factor, const char *formula)
{
    return nlp_call(nlp, "KNLPchgccoef", Access::Structural, [&](Problem &p) {
        // One of the two may be missing, but with neither there would be nothing to set.
        if (!factor && !formula)
            fail(kInvalid, "factor and formula are both NULL");
        nl::check_position(p.model, row, col);
        // Without a text, the formula is a lone end token, so the position is replaced using the
        // factor alone.
        nl::Formula f = formula ? nl::parse_text(formula, nl::formula_context(p))
                                : nl::Formula{Token{nl::kEnd, 0.0}};
        nl::replace_position(p, row, col, factor, std::move(f));
    });
}

int KNLPgetccoef(KNLPprob nlp, int row, int col, double *factor, char *buf, int maxbytes)
{
    // Kept outside the lambda because nlp_call returns the error code and this result has to reach
    // the return statement as well.
    bool truncated = false;
    int rc = nlp_call(nlp, "KNLPgetccoef", Access::Query, [&](Problem &p) {
        nl::check_position(p.model, row, col);
        double f = 0.0;
        nl::Formula rpn = nl::combined(p.model.nlp, row, col, &f);
        std::string text = rpn.empty() ? "" : nl::to_text(rpn, nl::formula_context(p));
        // Text that was cut short is reported only if there is a buffer, so a call with buf NULL
        // that asks for the factor returns 0.
        truncated = nl::write_text(text, buf, maxbytes, nullptr) && buf;
        if (factor)
            *factor = f;
    });
    // Three outcomes share one int: an error code comes back negated, 1 means the text was cut
    // short and 0 means success. Callers must not treat any nonzero result as a failure.
    return rc != 0 ? -rc : (truncated ? 1 : 0);
}

int KNLPgetcoefformula(KNLPprob nlp, int row, int col, double *factor, int parsed, int capacity,
                       int *ntokens, int *type, double *value)
{
    return nlp_call(nlp, "KNLPgetcoefformula", Access::Query, [&](Problem &p) {
        nl::check_position(p.model, row, col);
        double f = 0.0;
        nl::Formula rpn = nl::combined(p.model.nlp, row, col, &f);
        // An omitted array is passed with size 0, so capacity is not claimed for a NULL pointer.
        nl::write_tokens(rpn, parsed, capacity, ntokens, type, type ? capacity : 0, value,
                         value ? capacity : 0);
        if (factor)
            *factor = f;
    });
}

// When arrays are given, *n on entry is their capacity (the count the first call reported):
// at most that many pairs are written and the full count is reported.
int KNLPgetcoefs(KNLPprob nlp, int *n, int *rows, int *cols)
{
    return nlp_call(nlp, "KNLPgetcoefs", Access::Query, [&](Problem &p) {
        if (!n)
            fail(kInvalid, "n is NULL");
        // With both arrays NULL the incoming *n is ignored and need not be set, which is how the
        // first, counting call works.
        const int capacity = rows || cols ? *n : 0;
        if (capacity < 0)
            fail(kInvalid, "negative capacity *n (%d)", capacity);
        std::vector<std::pair<int, int>> pos = nl::positions(p.model.nlp, true);
        // Either array may be left out, and the other is still filled. With capacity 2 and 5
        // positions, two entries are written.
        for (size_t k = 0; k < pos.size() && k < static_cast<size_t>(capacity); ++k) {
            if (rows)
                rows[k] = pos[k].first;
            if (cols)
                cols[k] = pos[k].second;
        }
        *n = static_cast<int>(pos.size());
    });
}

int KNLPdelcoefs(KNLPprob nlp, int n, const int *rows, const int *cols)
{
    return nlp_call(nlp, "KNLPdelcoefs", Access::Structural, [&](Problem &p) {
        if (n < 0)
            fail(kInvalid, "negative count (%d)", n);
        if (n > 0 && (!rows || !cols))
            fail(kInvalid, "row or column indices are NULL");
        // The positions are checked in a pass of their own, so one bad pair fails the call before
        // anything is erased.
        for (int k = 0; k < n; ++k)
            nl::check_position(p.model, rows[k], cols[k]);
        nl::erase_pieces(p.model.nlp, n, rows, cols);
    });
}

int KNLPevaluatecoef(KNLPprob nlp, int row, int col, double *value)
{
    return nlp_call(nlp, "KNLPevaluatecoef", Access::Query, [&](Problem &p) {
        nl::evaluate_position(p, "KNLPevaluatecoef", row, col, value);
    });
}

int KNLPevaluateformula(KNLPprob nlp, int parsed, const int *type, const double *value,
                        double *result)
{
    return nlp_call(nlp, "KNLPevaluateformula", Access::Query, [&](Problem &p) {
        if (!result)
            fail(kInvalid, "result is NULL");
        // The formula lives in a local and is not stored in the model. *result is assigned after a
        // successful evaluation, so on failure it keeps its old value.
        nl::Formula f = nl::read_single(p, parsed, type, value, kToFirstEnd);
        *result = nl::evaluate_now(p, "KNLPevaluateformula", f, "the formula");
    });
}
