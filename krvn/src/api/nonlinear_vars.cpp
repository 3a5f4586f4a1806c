// SLP variable records of the columns (determining row, initial value, initial step bound,
// tolerance set, cascade order and limit, finite-difference step, step-bound penalty, damping,
// a column held as converged, the current value and step history the next solve starts from),
// the tolerance sets and the distribution factors.
#include "base/index.h"
#include "controls/catalogue.h"
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "nonlinear/evaluate.h"
#include "slp/state.h"
#include "store/args.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace krvn;

namespace {

// A row of -1 means the column has no determining row and skips the index check. KNLPdelvars
// writes the same -1, and KNLPgetvar reports it when no determining row was ever stored.
void check_det_row(const Model &m, int row)
{
    if (row != -1)
        check_index("determining row", row, m.nrows());
}

// Callers number tolerance sets from 1 and use 0 for a column without one, while the vector counts
// from 0. Number 3 is therefore checked as index 2, and 0 passes even when no sets exist.
void check_tolset(const Model &m, int t)
{
    if (t != 0)
        check_index("tolerance set", t - 1, static_cast<int64_t>(m.nlp.tolsets.size()));
}

void check_stepbound(const char *what, double v)
{
    // The test is written as !(v >= 0) because any comparison with NaN is false, so NaN fails here
    // together with negative numbers. Infinity passes the first half and is caught by isfinite.
    // Zero is a valid bound.
    if (!(v >= 0) || !std::isfinite(v))
        fail(kInvalid, "%s %g is not a finite value >= 0", what, v);
}

void set_det_rows(Problem &p, int n, const int *colind, const int *rowind)
{
    Model &m = p.model;
    // All pairs are checked before the second loop stores the first one, so a bad index late in
    // the list leaves the model as it was.
    for (int k = 0; k < n; ++k) {
        check_index("column", colind[k], m.ncols());
        check_det_row(m, rowind[k]);
    }
    for (int k = 0; k < n; ++k)
        m.nlp.set_det_row(colind[k], m.ncols(), rowind[k]);
}

// addvars / loadvars: every item validated first, then stored.
void add_vars(Problem &p, bool replace, int n, const int *col, const int *vartype,
              const int *detrow, const int *seqnum, const int *tolindex, const double *initvalue,
              const double *stepbound)
{
    // Each array other than col may be NULL, which means the field is not given: under add the
    // column keeps its present value, under load it has been reset by the clearing below. Nothing
    // in the model is touched until all items have passed.
    Model &m = p.model;
    check_count("column count", n);
    if (n > 0 && !col)
        fail(kInvalid, "colindex is NULL");
    std::vector<int> seen;
    for (int k = 0; k < n; ++k) {
        check_index("column", col[k], m.ncols());
        seen.push_back(col[k]);
        if (detrow)
            check_det_row(m, detrow[k]);
        if (tolindex)
            check_tolset(m, tolindex[k]);
        if (seqnum && seqnum[k] < 0)
            fail(kInvalid, "sequence number %d is negative", seqnum[k]);
        if (initvalue && !std::isfinite(initvalue[k]))
            fail(kInvalid, "initial value %g of column %d is not finite", initvalue[k], col[k]);
        if (stepbound)
            check_stepbound("step bound", stepbound[k]);
    }
    // Sorting a copy brings equal columns next to each other, so one pass finds a repeat: 4, 1, 4
    // becomes 1, 4, 4. The caller's order is kept in col, which the storing loop needs because the
    // other arrays are parallel to it.
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
        fail(kInvalid, "a column is listed twice");
    NonlinearStore &s = m.nlp;
    // A load drops the records, determining rows and initial values of all columns, including
    // those not listed. The clearing waits for the checks above, so a rejected load keeps the old
    // data. Tolerance sets and distribution factors stay, and the set numbers checked above still
    // refer to them.
    if (replace) {
        s.slp_cols.clear();
        s.det_row.clear();
        s.initial_value.clear();
    }
    for (int k = 0; k < n; ++k) {
        SlpColumn &c = s.slp_col_ref(col[k], m.ncols());
        if (vartype)
            c.vartype = vartype[k];
        if (seqnum)
            c.seqnum = seqnum[k];
        if (tolindex)
            c.tolset = tolindex[k];
        if (stepbound)
            c.init_stepbound = stepbound[k];
        if (detrow)
            s.set_det_row(col[k], m.ncols(), detrow[k]);
        // The initial value lives in its own array, and bit 4 of vartype records that there is
        // one. This must follow the assignment from vartype[k], which would otherwise overwrite
        // the bit: a given type of 1 ends as 5.
        if (initvalue) {
            s.set_initial_value(col[k], m.ncols(), initvalue[k]);
            c.vartype |= 4;
        }
    }
}

void add_tolsets(Problem &p, bool replace, int nsets, const double *tol)
{
    check_count("tolerance set count", nsets);
    if (nsets > 0 && !tol)
        fail(kInvalid, "tol is NULL");
    // One flat pass covers all sets, stored one after another with kTolsetEntries values each. The
    // message splits k back into a set number from 1 and an entry number from 0, so k =
    // kTolsetEntries is reported as set 2, entry 0.
    for (int k = 0; k < nsets * kTolsetEntries; ++k)
        if (!(tol[k] >= 0) || !std::isfinite(tol[k]))
            fail(kInvalid, "tolerance %g (set %d, entry %d) is not a finite value >= 0", tol[k],
                 k / kTolsetEntries + 1, k % kTolsetEntries);
    std::vector<TolSet> &sets = p.model.nlp.tolsets;
    // Columns refer to sets by number, so once the old sets are gone those numbers would point at
    // nothing or at an unrelated new set. They are all put back to 0. An add appends at the end
    // instead, which leaves existing numbers valid.
    if (replace) {
        sets.clear();
        for (SlpColumn &c : p.model.nlp.slp_cols)
            c.tolset = 0;
    }
    for (int k = 0; k < nsets; ++k) {
        TolSet t;
        std::memcpy(t.tol, tol + k * kTolsetEntries, sizeof(t.tol));
        // Status holds one bit per entry, and a new set starts with all of them on. If there were
        // 3 entries this would give 8 - 1 = 7, binary 111. KNLPchgtolset can change the bits
        // later.
        t.status = (1 << kTolsetEntries) - 1;
        sets.push_back(t);
    }
}

// The new list is built aside, starting empty for a load or from a copy of the stored factors for
// an add, and replaces the stored one at the end. The three arrays are all required once n is
// above 0.
void add_dfs(Problem &p, bool replace, int n, const int *cols, const int *rows,
             const double *values)
{
    Model &m = p.model;
    check_count("distribution factor count", n);
    if (n > 0 && (!cols || !rows || !values))
        fail(kInvalid, "cols, rows or values is NULL");
    for (int k = 0; k < n; ++k) {
        check_index("column", cols[k], m.ncols());
        check_index("row", rows[k], m.nrows());
        check_number("distribution factor", values[k]);
    }
    std::vector<DistFactor> dfs = replace ? std::vector<DistFactor>() : m.nlp.dfs;
    for (int k = 0; k < n; ++k) {
        // There is at most one factor per column and row pair among those added here: a pair that
        // is already in the list has its value overwritten. Giving (2, 5) as 0.5 and later as 0.7
        // leaves one entry of 0.7. The search is linear, so long lists cost time proportional to n
        // times the list length.
        auto it = std::find_if(dfs.begin(), dfs.end(), [&](const DistFactor &d) {
            return d.col == cols[k] && d.row == rows[k];
        });
        if (it != dfs.end())
            it->value = values[k];
        else
            dfs.push_back(DistFactor{cols[k], rows[k], values[k]});
    }
    m.nlp.dfs = std::move(dfs);
}

void chg_delta_types(Problem &p, int n, const int *cols, const int *types, const double *values)
{
    Model &m = p.model;
    check_count("column count", n);
    if (n > 0 && (!cols || !types))
        fail(kInvalid, "cols or types is NULL");
    for (int k = 0; k < n; ++k) {
        check_index("column", cols[k], m.ncols());
        if (types[k] < 0 || types[k] > 2)
            fail(kInvalid, "delta type %d of column %d is not 0, 1 or 2", types[k], cols[k]);
        // Type 0 takes no value, so values may be NULL when all types are 0. Types 1 and 2 need a
        // finite value above 0, and the negated comparison also turns NaN away.
        if (types[k] != 0 && (!values || !(values[k] > 0) || !std::isfinite(values[k])))
            fail(kInvalid, "delta value of column %d must be a finite value > 0", cols[k]);
    }
    for (int k = 0; k < n; ++k) {
        SlpColumn &c = m.nlp.slp_col_ref(cols[k], m.ncols());
        c.delta_type = types[k];
        // For type 0 the value is stored as 0.0 without reading the array, which may be NULL at
        // this point. Types 0, 2 with values 9, 0.001 store 0.0 and 0.001.
        c.delta_value = types[k] != 0 ? values[k] : 0.0;
    }
}

// Both public cascade limit calls end here, so they accept the same range: 0 is allowed, negative
// limits are not. The checks come before slp_col_ref, so a rejected call does not reach the column
// records.
void chg_cascade_limit(Problem &p, int col, int limit)
{
    Model &m = p.model;
    check_index("column", col, m.ncols());
    if (limit < 0)
        fail(kInvalid, "cascade limit %d is negative", limit);
    m.nlp.slp_col_ref(col, m.ncols()).cascade_limit = limit;
}

}  // namespace

// Each pointer argument is optional, and NULL leaves that property as it is. All given values are
// checked before the first one is stored, so a call that fails on one of them changes none.
int KNLPchgvar(KNLPprob nlp, int col, const int *detrow, const double *initstepbound,
               const double *stepbound, const double *penalty, const double *damp,
               const double *initial, const double *value, const int *tolset, const int *history,
               const int *converged, const int *vartype)
{
    return nlp_call(nlp, "KNLPchgvar", Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_index("column", col, m.ncols());
        if (detrow)
            check_det_row(m, *detrow);
        if (initial && !std::isfinite(*initial))
            fail(kInvalid, "initial value %g is not a finite number", *initial);
        if (initstepbound)
            check_stepbound("initial step bound", *initstepbound);
        if (stepbound)
            check_stepbound("step bound", *stepbound);
        if (tolset)
            check_tolset(m, *tolset);
        if (penalty && (!(*penalty >= 0) || !std::isfinite(*penalty)))
            fail(kInvalid, "step-bound penalty %g is not a finite value >= 0", *penalty);
        // No isfinite test is needed here: NaN fails the first comparison and infinity is above 1.
        // A factor of exactly 1 is accepted, 0 is not.
        if (damp && (!(*damp > 0) || *damp > 1))
            fail(kInvalid, "damping factor %g is not in (0, 1]", *damp);
        if (value && !std::isfinite(*value))
            fail(kInvalid, "value %g is not a finite number", *value);
        if (detrow)
            m.nlp.set_det_row(col, m.ncols(), *detrow);
        if (initial)
            m.nlp.set_initial_value(col, m.ncols(), *initial);
        // The determining row and the initial value are kept in arrays of their own, so a call
        // that gives just those two does not ask for a column record. The other nine arguments are
        // fields of the record, and a new one has to be added to this condition as well as to the
        // body.
        if (initstepbound || stepbound || tolset || vartype || penalty || damp || value ||
            history || converged) {
            SlpColumn &c = m.nlp.slp_col_ref(col, m.ncols());
            if (initstepbound)
                c.init_stepbound = *initstepbound;
            if (stepbound)
                c.stepbound = *stepbound;
            if (tolset)
                c.tolset = *tolset;
            if (vartype)
                c.vartype = *vartype;
            if (penalty)
                c.penalty = *penalty;
            if (damp)
                c.damp = *damp;
            if (value)
                c.value = *value;
            // Zero is a legitimate history, so a separate flag notes that the caller has set one.
            // KNLPgetvar tests the flag and not the number.
            if (history) {
                c.history = *history;
                c.has_history = true;
            }
            // Unlike history this has no flag: a stored 0 counts as not set, and KNLPgetvar then
            // falls back to the state of the last solve.
            if (converged)
                c.converged = *converged;
        }
    });
}

int KNLPgetvar(KNLPprob nlp, int col, int *detrow, double *initstepbound, double *stepbound,
               double *penalty, double *damp, double *initial, double *value, int *tolset,
               int *history, int *converged, int *vartype, int *delta, int *penaltydelta,
               int *updaterow, double *oldvalue)
{
    return nlp_call(nlp, "KNLPgetvar", Access::Query, [&](Problem &p) {
        const Model &m = p.model;
        check_index("column", col, m.ncols());
        const SlpColumn c = m.nlp.slp_col(col);
        const std::vector<double> x = nl::current_point(p);
        const std::vector<double> &iv = m.nlp.initial_value;
        const double control = p.controls.double_value(ctrl::knlp_stepbound);
        // Initial values are an array in which NaN marks a column without one, and the array is
        // empty while nobody has set any. Both cases are reported as 0.0, and bit 4 of vartype
        // tells a real 0 from a missing value.
        const double iv_col = !iv.empty() && !std::isnan(iv[z(col)]) ? iv[z(col)] : 0.0;
        // An empty array means no determining row has been stored for any column, so -1 is the
        // answer for all of them.
        if (detrow)
            *detrow = m.nlp.det_row.empty() ? -1 : m.nlp.det_row[z(col)];
        if (initstepbound)
            *initstepbound = c.initial_step(control);
        if (stepbound)
            *stepbound = c.current_step(control);
        // History and convergence: what the caller set, else the end of the last solve.
        const slp::State *st = slp::find_state(p);
        // There may be no solve state at all, and its vectors are length-checked because they can
        // be shorter than the column count. A column beyond their end reads as 0.
        const int last_history = st && z(col) < st->history.size() ? st->history[z(col)] : 0;
        const int last_converged = st && z(col) < st->converged.size() ? st->converged[z(col)] : 0;
        // KNLPchgvar refuses negative penalties, so a negative one in the record stands for none
        // given, and the control supplies the number. A penalty of 0 set by the caller is
        // respected.
        if (penalty)
            *penalty = c.penalty >= 0 ? c.penalty : p.controls.double_value(ctrl::knlp_penalty);
        if (damp)
            *damp = c.damp;
        if (initial)
            *initial = iv_col;
        if (value)
            *value = x[z(col)];
        if (tolset)
            *tolset = c.tolset;
        if (history)
            *history = c.has_history ? c.history : last_history;
        if (converged)
            *converged = c.converged != 0 ? c.converged : last_converged;
        // The bit is derived again from the initial value because KNLPchgvar can store one without
        // touching vartype. A stored type of 1 is then reported as 5.
        if (vartype)
            *vartype = c.vartype | (!iv.empty() && !std::isnan(iv[z(col)]) ? 4 : 0);
        if (delta)
            *delta = -1;
        if (penaltydelta)
            *penaltydelta = -1;
        if (updaterow)
            *updaterow = -1;
        if (oldvalue)
            *oldvalue = x[z(col)];
    });
}

// Columns that are not listed keep their data, and a listed column keeps the fields whose array is
// NULL.
int KNLPaddvars(KNLPprob nlp, int n, const int *colindex, const int *vartype, const int *detrow,
                const int *seqnum, const int *tolindex, const double *initvalue,
                const double *stepbound)
{
    return nlp_call(nlp, "KNLPaddvars", Access::Structural, [&](Problem &p) {
        add_vars(p, false, n, colindex, vartype, detrow, seqnum, tolindex, initvalue, stepbound);
    });
}

// The records are replaced as a whole, so n = 0 removes the data of all columns. Columns that had
// data and are not listed go back to having none.
int KNLPloadvars(KNLPprob nlp, int n, const int *colindex, const int *vartype, const int *detrow,
                 const int *seqnum, const int *tolindex, const double *initvalue,
                 const double *stepbound)
{
    return nlp_call(nlp, "KNLPloadvars", Access::Structural, [&](Problem &p) {
        add_vars(p, true, n, colindex, vartype, detrow, seqnum, tolindex, initvalue, stepbound);
    });
}

// The columns themselves stay in the model; what goes is their determining row, initial value and
// record. Distribution factors that name the column are kept. A column listed twice is simply
// reset twice.
int KNLPdelvars(KNLPprob nlp, int n, const int *cols)
{
    return nlp_call(nlp, "KNLPdelvars", Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_count("column count", n);
        if (n > 0 && !cols)
            fail(kInvalid, "cols is NULL");
        for (int k = 0; k < n; ++k)
            check_index("column", cols[k], m.ncols());
        for (int k = 0; k < n; ++k) {
            m.nlp.set_det_row(cols[k], m.ncols(), -1);
            // NaN is the mark for no initial value, the one KNLPgetvar looks for, so the entry
            // must not be set to 0.
            m.nlp.set_initial_value(cols[k], m.ncols(), std::nan(""));
            // The record array is either empty or indexed by column. When it is empty there is
            // nothing to reset, and indexing it would read past its end.
            if (!m.nlp.slp_cols.empty())
                m.nlp.slp_cols[z(cols[k])] = SlpColumn();
        }
    });
}

int KRVNslpsetdetrow_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                                    const int *rowind, int64_t nrowind)
{
    return problem_call(prob, "KRVNslpsetdetrow_witharraysizes", Access::Structural,
                        [&](Problem &p) {
                            // The count is checked first because the two array checks below
                            // measure the passed lengths against n.
                            check_count("column count", n);
                            input("colind", colind, ncolind, n);
                            input("rowind", rowind, nrowind, n);
                            set_det_rows(p, n, colind, rowind);
                        });
}

int KRVNslpsetinitstepbounds_witharraysizes(KRVNprob prob, int n, const int *colind,
                                            int64_t ncolind, const double *initial,
                                            int64_t ninitial)
{
    return problem_call(prob, "KRVNslpsetinitstepbounds_witharraysizes", Access::Structural,
                        [&](Problem &p) {
                            Model &m = p.model;
                            check_count("column count", n);
                            input("colind", colind, ncolind, n);
                            input("initial", initial, ninitial, n);
                            // Checking and storing are separate loops, so an invalid bound at the
                            // end of the list leaves the earlier columns unchanged. A column that
                            // appears twice keeps its last bound.
                            for (int k = 0; k < n; ++k) {
                                check_index("column", colind[k], m.ncols());
                                check_stepbound("initial step bound", initial[k]);
                            }
                            for (int k = 0; k < n; ++k)
                                m.nlp.slp_col_ref(colind[k], m.ncols()).init_stepbound = initial[k];
                        });
}

// Tolerance sets.
int KNLPaddtolsets(KNLPprob nlp, int nsets, const double *tol)
{
    return nlp_call(nlp, "KNLPaddtolsets", Access::Structural,
                    [&](Problem &p) { add_tolsets(p, false, nsets, tol); });
}

// Loading also sets the tolerance set of all columns to 0, so columns have to be assigned again
// afterwards. With nsets = 0 the call just removes the sets.
int KNLPloadtolsets(KNLPprob nlp, int nsets, const double *tol)
{
    return nlp_call(nlp, "KNLPloadtolsets", Access::Structural,
                    [&](Problem &p) { add_tolsets(p, true, nsets, tol); });
}

// Status and tolerances are independent, and a NULL pointer skips that part. Giving new tolerances
// does not switch on their status bits, so an entry whose bit is off stays off unless status is
// passed too.
int KNLPchgtolset(KNLPprob nlp, int tolset, const int *status, const double *tols)
{
    return nlp_call(nlp, "KNLPchgtolset", Access::Structural, [&](Problem &p) {
        std::vector<TolSet> &sets = p.model.nlp.tolsets;
        check_index("tolerance set", tolset - 1, static_cast<int64_t>(sets.size()));
        // Bits above the last entry would belong to no tolerance. If there were 3 entries the
        // accepted range would be 0 to 7.
        if (status && (*status < 0 || *status >= (1 << kTolsetEntries)))
            fail(kInvalid, "status %d has bits beyond the %d entries", *status, kTolsetEntries);
        if (tols)
            for (int k = 0; k < kTolsetEntries; ++k)
                if (!(tols[k] >= 0) || !std::isfinite(tols[k]))
                    fail(kInvalid, "tolerance %g (entry %d) is not a finite value >= 0", tols[k],
                         k);
        TolSet &t = sets[z(tolset - 1)];
        if (status)
            t.status = *status;
        if (tols)
            std::memcpy(t.tol, tols, sizeof(t.tol));
    });
}

int KNLPgettolset(KNLPprob nlp, int tolset, int *status, double *tols)
{
    return nlp_call(nlp, "KNLPgettolset", Access::Query, [&](Problem &p) {
        const std::vector<TolSet> &sets = p.model.nlp.tolsets;
        // The number counts from 1. Set 0, which columns use for none, becomes index -1 here and
        // is refused, unlike in check_tolset.
        check_index("tolerance set", tolset - 1, static_cast<int64_t>(sets.size()));
        const TolSet &t = sets[z(tolset - 1)];
        if (status)
            *status = t.status;
        if (tols)
            std::memcpy(tols, t.tol, sizeof(t.tol));
    });
}

// Removing sets closes the gaps, so the numbers of later sets shift down, and the columns are
// renumbered in the same call to keep pointing at the same tolerances. Callers that hold set
// numbers of their own must adjust them.
int KNLPdeltolsets(KNLPprob nlp, int n, const int *idx)
{
    return nlp_call(nlp, "KNLPdeltolsets", Access::Structural, [&](Problem &p) {
        NonlinearStore &s = p.model.nlp;
        check_count("tolerance set count", n);
        if (n > 0 && !idx)
            fail(kInvalid, "idx is NULL");
        std::vector<int> zero_based;
        for (int k = 0; k < n; ++k)
            zero_based.push_back(idx[k] - 1);
        check_index_list("tolerance set", zero_based.data(), n, static_cast<int>(s.tolsets.size()));
        // The table has one slot more than there are sets, so that number 0, no set, maps to
        // itself. Deleting set 2 of 4 gives 0, 1, 0, 2, 3: a column that used set 4 now uses 3,
        // and one that used set 2 has none.
        std::vector<int> to(s.tolsets.size() + 1, 0);  // old number -> new number (0: gone)
        std::vector<char> gone(s.tolsets.size(), 0);
        for (int k : zero_based)
            gone[z(k)] = 1;
        std::vector<TolSet> kept;
        for (size_t k = 0; k < s.tolsets.size(); ++k)
            if (!gone[k]) {
                kept.push_back(s.tolsets[k]);
                // The size after the push is the new number counted from 1, so it needs no further
                // offset.
                to[k + 1] = static_cast<int>(kept.size());
            }
        s.tolsets = std::move(kept);
        for (SlpColumn &c : s.slp_cols)
            c.tolset = to[z(c.tolset)];
    });
}

// Distribution factors.
int KNLPadddfs(KNLPprob nlp, int n, const int *cols, const int *rows, const double *values)
{
    return nlp_call(nlp, "KNLPadddfs", Access::Structural,
                    [&](Problem &p) { add_dfs(p, false, n, cols, rows, values); });
}

int KNLPloaddfs(KNLPprob nlp, int n, const int *cols, const int *rows, const double *values)
{
    return nlp_call(nlp, "KNLPloaddfs", Access::Structural,
                    [&](Problem &p) { add_dfs(p, true, n, cols, rows, values); });
}

// A NULL value deletes the factor of this column and row, and any other value sets it, whether or
// not the pair had one before.
int KNLPchgdf(KNLPprob nlp, int col, int row, const double *value)
{
    return nlp_call(nlp, "KNLPchgdf", Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_index("column", col, m.ncols());
        check_index("row", row, m.nrows());
        if (value)
            check_number("distribution factor", *value);
        std::vector<DistFactor> &dfs = m.nlp.dfs;
        // The old entry is removed in both cases, which keeps the pair unique when the new value
        // is appended. Changing a factor therefore moves it to the end of the list.
        dfs.erase(std::remove_if(dfs.begin(), dfs.end(),
                                 [&](const DistFactor &d) { return d.col == col && d.row == row; }),
                  dfs.end());
        if (value)
            dfs.push_back(DistFactor{col, row, *value});
    });
}

int KNLPgetdf(KNLPprob nlp, int col, int row, double *value)
{
    return nlp_call(nlp, "KNLPgetdf", Access::Query, [&](Problem &p) {
        const Model &m = p.model;
        check_index("column", col, m.ncols());
        check_index("row", row, m.nrows());
        if (value)
            *value = m.nlp.df(col, row);
    });
}

// Finite-difference steps and cascade limits.
int KNLPchgdeltatype(KNLPprob nlp, int n, const int *cols, const int *types, const double *values)
{
    return nlp_call(nlp, "KNLPchgdeltatype", Access::Structural,
                    [&](Problem &p) { chg_delta_types(p, n, cols, types, values); });
}

int KRVNslpchgdeltatype_witharraysizes(KRVNprob prob, int n, const int *varind, int64_t nvarind,
                                       const int *deltatypes, int64_t ndeltatypes,
                                       const double *values, int64_t nvalues)
{
    return problem_call(prob, "KRVNslpchgdeltatype_witharraysizes", Access::Structural,
                        [&](Problem &p) {
                            check_count("column count", n);
                            input("varind", varind, nvarind, n);
                            input("deltatypes", deltatypes, ndeltatypes, n);
                            // The array may be left out when all types are 0, so its length is
                            // checked just when it is there. Whether a missing array is acceptable
                            // is decided per item in chg_delta_types.
                            if (values)
                                input("values", values, nvalues, n);
                            chg_delta_types(p, n, varind, deltatypes, values);
                        });
}

int KNLPchgcascadenlimit(KNLPprob nlp, int col, int limit)
{
    return nlp_call(nlp, "KNLPchgcascadenlimit", Access::Structural,
                    [&](Problem &p) { chg_cascade_limit(p, col, limit); });
}

int KRVNslpchgcascadenlimit(KRVNprob prob, int col, int limit)
{
    return problem_call(prob, "KRVNslpchgcascadenlimit", Access::Structural,
                        [&](Problem &p) { chg_cascade_limit(p, col, limit); });
}
