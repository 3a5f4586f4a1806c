// Per-row and per-column data of the nonlinear store: row status bits, row penalty weights,
// initial values of the columns, and the row/column information queries.
//
// The per-row vectors are sized lazily (empty = every row at its default); the encoding of the
// row weights is the store's (NonlinearStore::set_row_weight).
#include "controls/catalogue.h"
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "nonlinear/evaluate.h"
#include "slp/state.h"
#include "store/args.h"

#include <algorithm>
#include <cmath>

using namespace krvn;

namespace {

int row_status(const Model &m, int row)
{
    // The index is not checked here, so callers must run check_index on the row first, as
    // getrowstatus and rowinfo do.
    const std::vector<int> &v = m.nlp.row_status;
    return v.empty() ? 0 : v[static_cast<size_t>(row)];
}

// Right-hand side the slack is measured from (free rows: 0).
double row_rhs(const Model &m, int row)
{
    // Slack is this value minus the activity. A row with right-hand side 10 and activity 7 has
    // slack 3; a free row with activity 7 has slack -7, whatever its rhs entry holds.
    return m.rowtype[row] == 'N' ? 0.0 : m.rhs[row];
}

void chgrowstatus(Problem &p, int row, const int *status)
{
    check_index("row", row, p.model.nrows());
    // A null status resets the row to 0. The row count goes along because the status vector may
    // still be empty and has to be sized when it is first written.
    p.model.nlp.set_row_status(row, p.model.nrows(), status ? *status : 0);
}

void getrowstatus(Problem &p, int row, int *status)
{
    check_index("row", row, p.model.nrows());
    if (!status)
        fail(kInvalid, "status is NULL");
    *status = row_status(p.model, row);
}

void chgrowwt(Problem &p, int row, const double *weight)
{
    check_index("row", row, p.model.nrows());
    // A null weight is allowed and skips the value check; the null itself is passed to the store,
    // which decides how to record a row without its own weight.
    if (weight)
        check_row_weight(*weight);
    p.model.nlp.set_row_weight(row, p.model.nrows(), weight);
}

void getrowwt(Problem &p, int row, double *weight)
{
    check_index("row", row, p.model.nrows());
    if (!weight)
        fail(kInvalid, "weight is NULL");
    *weight = p.model.nlp.row_weight_of(row);
}

// Works in two passes, checking the whole list before writing any of it, so one bad column or
// value leaves all initial values as they were.
int setinitval(const char *fn, KRVNprob prob, int n, const int *colind, int64_t ncolind,
               const double *initial, int64_t ninitial)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        Model &m = p.model;
        check_count("column count", n);
        input("colind", colind, ncolind, n);
        input("initial", initial, ninitial, n);
        for (int k = 0; k < n; ++k) {
            check_index("column", colind[k], m.ncols());
            // Rejecting NaN matters beyond the arithmetic: colinfo reads a NaN entry of this
            // vector as a column without an initial value, so a stored NaN would look unset.
            if (!std::isfinite(initial[k]))
                fail(kInvalid, "initial value %g of column %d is not a finite number", initial[k],
                     colind[k]);
        }
        // Entries are applied in list order, and duplicates are not refused, so a column listed
        // twice is written twice.
        for (int k = 0; k < n; ++k)
            m.nlp.set_initial_value(colind[k], m.ncols(), initial[k]);
    });
}

void setcurrentiv(Problem &p)
{
    // Replaces the whole vector, so values set earlier through setinitval are overwritten for all
    // columns, not just for selected ones.
    p.model.nlp.initial_value = nl::current_point(p);
}

// The tag must be set together with the value, as it is the caller's way to know which member of
// info.value to read.
void put_int(KRVNalltype *info, int v)
{
    info->value.i = v;
    info->tag = KRVN_ALLTYPE_INT;
}

void put_double(KRVNalltype *info, double v)
{
    info->value.d = v;
    info->tag = KRVN_ALLTYPE_DOUBLE;
}

// Answers one query about a column by writing a single tagged value. The settings of a column take
// precedence, and the problem's controls fill in where the column has none.
void colinfo(Problem &p, int type, int col, KRVNalltype *info)
{
    const Model &m = p.model;
    if (!info)
        fail(kInvalid, "info is NULL");
    check_index("column", col, m.ncols());
    switch (type) {
    case KRVN_COLINFO_VALUE:
    case KRVN_COLINFO_INITIAL: {
        // Without a solution the current point is the start point (initial values).
        const std::vector<double> &iv = m.nlp.initial_value;
        // An empty vector or a NaN entry means that no initial value was set. With initial values
        // {NaN, 2.5}, column 1 returns 2.5 and column 0 falls through to the current point.
        if (type == KRVN_COLINFO_INITIAL && !iv.empty() && !std::isnan(iv[col]))
            return put_double(info, iv[col]);
        return put_double(info, nl::current_point(p)[static_cast<size_t>(col)]);
    }
    case KRVN_COLINFO_DETROW: {
        const std::vector<int> &d = m.nlp.det_row;
        // -1 stands for no determining row, and is also the answer while the vector is still
        // empty.
        return put_int(info, d.empty() ? -1 : d[static_cast<size_t>(col)]);
    }
    case KRVN_COLINFO_STEPBOUND: {
        return put_double(
            info, m.nlp.slp_col(col).current_step(p.controls.double_value(ctrl::knlp_stepbound)));
    }
    case KRVN_COLINFO_DELTATYPE: return put_int(info, m.nlp.slp_col(col).delta_type);
    case KRVN_COLINFO_DELTA: {
        // The finite-difference step the column's type gives at the current point.
        const SlpColumn c = m.nlp.slp_col(col);
        const double x = nl::current_point(p)[static_cast<size_t>(col)];
        // Type 0 means that the column has no rule of its own, so the control below applies.
        if (c.delta_type != 0)
            return put_double(info, nl::own_step(c.delta_type, c.delta_value, x));
        // The step is relative for large values and absolute near zero. With a control value of
        // 0.001, x = -50 gives 0.05, while x = 0.2 gives 0.001; without the lower bound of 1 the
        // step would vanish at x = 0.
        return put_double(info,
                          p.controls.double_value(ctrl::knlp_delta) * std::max(1.0, std::fabs(x)));
    }
    case KRVN_COLINFO_CASCADELIMIT: {
        // A limit of 0 is a real setting and is returned as such; just a negative one means unset
        // and yields the control value.
        const int own = m.nlp.slp_col(col).cascade_limit;
        return put_int(
            info,
            own >= 0 ? own : static_cast<int>(p.controls.int_value(ctrl::knlp_cascadenlimit)));
    }
    default: fail(kInvalid, "Invalid column information type %d", type);
    }
}

// Row counterpart of colinfo. It also takes the name of the public function, because computing an
// activity evaluates formulas and row_activity wants the name of the calling API function.
void rowinfo(Problem &p, const char *fn, int type, int row, KRVNalltype *info)
{
    const Model &m = p.model;
    if (!info)
        fail(kInvalid, "info is NULL");
    check_index("row", row, m.nrows());
    switch (type) {
    case KRVN_ROWINFO_ACTIVITY: return put_double(info, nl::row_activity(p, fn, row));
    case KRVN_ROWINFO_SLACK:
        return put_double(info, row_rhs(m, row) - nl::row_activity(p, fn, row));
    case KRVN_ROWINFO_WEIGHT: return put_double(info, m.nlp.row_weight_of(row));
    case KRVN_ROWINFO_STATUS: return put_int(info, row_status(m, row));
    case KRVN_ROWINFO_NONLINEAR: {
        // Any piece in the row counts, be it the row formula or a coefficient formula, since the
        // column is not looked at.
        bool any = false;
        for (const FormulaPiece &q : m.nlp.pieces)
            any = any || q.row == row;
        return put_int(info, any ? 1 : 0);
    }
    case KRVN_ROWINFO_PENALTY: {
        // The penalty error of the row in the augmented problem (0 when not constructed).
        const slp::State *st = slp::find_state(p);
        // penalty_rows and penalty_values run in parallel, so the index of the row found in the
        // first gives its value in the second. Both are consulted just when a state exists and its
        // constructed bit is set.
        if (st && (st->status_bits & slp::kStateConstructed))
            for (size_t k = 0; k < st->penalty_rows.size(); ++k)
                if (st->penalty_rows[k] == row)
                    return put_double(info, st->penalty_values[k]);
        // Also reached when the problem is constructed but the row has no penalty entry, so 0 does
        // not tell these cases apart.
        return put_double(info, 0.0);
    }
    default: fail(kInvalid, "Invalid row information type %d", type);
    }
}

}  // namespace

// The calls in this part come in pairs, one per handle type. They differ in the wrapper that
// resolves the handle and share the helper, so a change of behaviour belongs in the helper.
int KNLPchgrowstatus(KNLPprob nlp, int row, const int *status)
{
    return nlp_call(nlp, "KNLPchgrowstatus", Access::Structural,
                    [&](Problem &p) { chgrowstatus(p, row, status); });
}

int KRVNslpchgrowstatus(KRVNprob prob, int row, const int *status)
{
    return problem_call(prob, "KRVNslpchgrowstatus", Access::Structural,
                        [&](Problem &p) { chgrowstatus(p, row, status); });
}

int KNLPgetrowstatus(KNLPprob nlp, int row, int *status)
{
    return nlp_call(nlp, "KNLPgetrowstatus", Access::Query,
                    [&](Problem &p) { getrowstatus(p, row, status); });
}

int KRVNslpgetrowstatus(KRVNprob prob, int row, int *status)
{
    return problem_call(prob, "KRVNslpgetrowstatus", Access::Query,
                        [&](Problem &p) { getrowstatus(p, row, status); });
}

int KNLPchgrowwt(KNLPprob nlp, int row, const double *weight)
{
    return nlp_call(nlp, "KNLPchgrowwt", Access::Structural,
                    [&](Problem &p) { chgrowwt(p, row, weight); });
}

int KRVNslpchgrowwt(KRVNprob prob, int row, const double *weight)
{
    return problem_call(prob, "KRVNslpchgrowwt", Access::Structural,
                        [&](Problem &p) { chgrowwt(p, row, weight); });
}

int KNLPgetrowwt(KNLPprob nlp, int row, double *weight)
{
    return nlp_call(nlp, "KNLPgetrowwt", Access::Query,
                    [&](Problem &p) { getrowwt(p, row, weight); });
}

int KRVNslpgetrowwt(KRVNprob prob, int row, double *weight)
{
    return problem_call(prob, "KRVNslpgetrowwt", Access::Query,
                        [&](Problem &p) { getrowwt(p, row, weight); });
}

int KRVNnlpsetinitval(KRVNprob prob, int n, const int *colind, const double *initial)
{
    // The plain form takes both array sizes from n, so each given array must hold n entries.
    return setinitval("KRVNnlpsetinitval", prob, n, colind, sized(colind, n), initial,
                      sized(initial, n));
}

int KRVNnlpsetinitval_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                                     const double *initial, int64_t ninitial)
{
    return setinitval("KRVNnlpsetinitval_witharraysizes", prob, n, colind, ncolind, initial,
                      ninitial);
}

int KNLPgetcolinfo(KNLPprob nlp, int type, int col, KRVNalltype *info)
{
    return nlp_call(nlp, "KNLPgetcolinfo", Access::Query,
                    [&](Problem &p) { colinfo(p, type, col, info); });
}

int KRVNslpgetcolinfo(KRVNprob prob, int type, int col, KRVNalltype *info)
{
    return problem_call(prob, "KRVNslpgetcolinfo", Access::Query,
                        [&](Problem &p) { colinfo(p, type, col, info); });
}

int KNLPgetrowinfo(KNLPprob nlp, int type, int row, KRVNalltype *info)
{
    return nlp_call(nlp, "KNLPgetrowinfo", Access::Query,
                    [&](Problem &p) { rowinfo(p, "KNLPgetrowinfo", type, row, info); });
}

int KRVNslpgetrowinfo(KRVNprob prob, int type, int row, KRVNalltype *info)
{
    return problem_call(prob, "KRVNslpgetrowinfo", Access::Query,
                        [&](Problem &p) { rowinfo(p, "KRVNslpgetrowinfo", type, row, info); });
}

int KRVNnlpcalcslacks_witharraysizes(KRVNprob prob, const double *x, int64_t nx, double *slack,
                                     int64_t nslack)
{
    const char *fn = "KRVNnlpcalcslacks_witharraysizes";
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const Model &m = p.model;
        // x needs one entry per column and slack one per row, in the problem's own order; there
        // are no index arrays.
        input("x", x, nx, m.ncols());
        full_output("slack", slack, nslack, m.nrows());
        if (!slack)
            fail(kInvalid, "slack is NULL");
        // The whole point is checked before any formula is evaluated with it.
        for (int j = 0; j < m.ncols(); ++j)
            check_number("x", x[j]);
        const int nrows = m.nrows();
        // The row range is inclusive at both ends, hence nrows - 1. Exactly ncols values are
        // copied, even if the caller's array is longer.
        std::vector<double> act =
            nl::row_activities(p, fn, std::vector<double>(x, x + m.ncols()), 0, nrows - 1);
        // slack is written after all activities have been computed, with the same sign convention
        // as KRVN_ROWINFO_SLACK.
        for (int r = 0; r < nrows; ++r)
            slack[r] = row_rhs(m, r) - act[r];
    });
}

int KRVNnlpsetcurrentiv(KRVNprob prob)
{
    return problem_call(prob, "KRVNnlpsetcurrentiv", Access::Change,
                        [](Problem &p) { setcurrentiv(p); });
}

int KNLPsetcurrentiv(KNLPprob nlp)
{
    return nlp_call(nlp, "KNLPsetcurrentiv", Access::Change, [](Problem &p) { setcurrentiv(p); });
}
