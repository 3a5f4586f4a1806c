/*
 * Turns a SolveInput into the flat arrays HiGHS takes, and computes row activities, slacks,
 * reduced costs and objective values for the input. Both translations follow the same path:
 * fill_limits turns column types and row types into bounds and integrality codes, translate_matrix
 * picks or builds the matrix arrays, and pass() hands the result to a HiGHS instance. A
 * BackendModel may only point at matrix entries owned by the input or its source, so these must
 * stay alive and unchanged until pass() has run. Results are measured against the input's own
 * matrix and types, not the translated ones.
 */
#include "solve/backend_model.h"

#include "interfaces/highs_c_api.h"
#include "krvn.h"
#include "solve/columns.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace krvn {

// Statuses without a case of their own, such as HiGHS's unspecific nonbasic one, become "at
// lower", so a round trip through both functions need not give back the same status.
int to_basis_code(int s)
{
    switch (s) {
    case kHighsBasisStatusBasic: return kBasisBasic;
    case kHighsBasisStatusUpper: return kBasisUpper;
    case kHighsBasisStatusZero: return kBasisSuperbasic;
    default: return kBasisLower;
    }
}

int from_basis_code(int s)
{
    switch (s) {
    case kBasisBasic: return kHighsBasisStatusBasic;
    case kBasisUpper: return kHighsBasisStatusUpper;
    case kBasisSuperbasic: return kHighsBasisStatusZero;
    default: return kHighsBasisStatusLower;
    }
}

bool put_basis(void *h, int ncols, int nrows, const int *colstat, const int *rowstat)
{
    std::vector<HighsInt> cs(ncols), rs(nrows);
    for (int j = 0; j < ncols; ++j)
        cs[j] = from_basis_code(colstat[j]);
    for (int i = 0; i < nrows; ++i)
        rs[i] = from_basis_code(rowstat[i]);
    // Only a plain ok counts: a warning is reported as a refusal too.
    return Highs_setBasis(h, cs.data(), rs.data()) == kHighsStatusOk;
}

bool take_basis(void *h, int mcols, int mrows, const SolveInput &in, SolveOutput &out)
{
    // HiGHS writes a status for every column and row of its model, so the buffers take the model's
    // size, which must be at least that of the input; what lies beyond the input's columns and
    // rows is dropped.
    std::vector<HighsInt> cs(mcols), rs(mrows);
    if (Highs_getBasis(h, cs.data(), rs.data()) != kHighsStatusOk)
        return false;
    out.colstat.resize(in.ncols);
    out.rowstat.resize(in.nrows);
    for (int j = 0; j < in.ncols; ++j)
        out.colstat[j] = to_basis_code(cs[j]);
    for (int i = 0; i < in.nrows; ++i)
        out.rowstat[i] = to_basis_code(rs[i]);
    out.has_basis = true;
    return true;
}

void column_domain(const SolveInput &in, int j, double lb, double ub, bool relax, double &lo,
                   double &up, int &kind)
{
    char t = col_type(in, j);
    double lim = col_limit(in, j);
    lo = lb;
    up = ub;
    kind = kHighsVarTypeContinuous;
    switch (t) {
    case 'B':
        // Clipping can leave an empty range, which is not repaired here: bounds [2, 5] give lo 2
        // and up 1, and the caller has to notice.
        lo = std::max(lb, 0.0);
        up = std::min(ub, 1.0);
        kind = kHighsVarTypeInteger;
        break;
    case 'I': kind = kHighsVarTypeInteger; break;
    case 'S':
    case 'R': {
        // {0} u [lim, ub], intersected with [lb, ub].
        int discrete = t == 'R' ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
        // A positive lb rules out zero, and a limit of zero or less leaves no gap above zero, so
        // ordinary bounds are enough: lb 2, limit 5, ub 20 give [5, 20].
        if (lb > 0.0 || lim <= 0.0) {
            lo = std::max(lb, lim);
            kind = discrete;
        }
        else if (lim > ub) {
            // The upper bound lies below the limit, so zero is the only value left: limit 5 with
            // ub 3 fixes the column at 0, and it can stay continuous.
            lo = up = 0.0;
        }
        else if (relax) {
            // The hull of zero and [limit, ub] starts at zero: limit 5 with bounds [0, 20] gives
            // [0, 20], where the unrelaxed case below gives a lower bound of 5.
            lo = 0.0;
        }
        else {
            // For its semi kinds HiGHS reads the lower bound as the start of the non-zero part and
            // allows zero by itself.
            lo = lim;
            kind = t == 'R' ? kHighsVarTypeSemiInteger : kHighsVarTypeSemiContinuous;
        }
        break;
    }
    default: break;  // 'C'; 'P' only reaches here relaxed (otherwise reformulated)
    }
    // Comes last so that it also overrides the integer kinds set above; the bounds keep the
    // clipping already done.
    if (relax)
        kind = kHighsVarTypeContinuous;
}

void row_limits(const SolveInput &in, int i, double &lo, double &up)
{
    double r = in.rhs[i];
    lo = -KRVN_INFINITY;
    up = KRVN_INFINITY;
    switch (in.rowtype[i]) {
    case 'L': up = r; break;
    case 'G': lo = r; break;
    case 'E': lo = up = r; break;
    case 'R':
        // The range reaches down from the right-hand side: rhs 10 with range 4 gives [6, 10].
        up = r;
        lo = r - in.range[i];
        break;
    default: break;
    }
}

bool row_violated(const SolveInput &in, int i, double a, double feastol)
{
    double lo, up;
    row_limits(in, i, lo, up);
    // The slack allowed grows with the activity: at feastol 1e-6 an activity of 2000 may pass its
    // limit by 0.002, one of 0.5 by 0.000001.
    const double tol = feastol * std::max(1.0, std::fabs(a));
    return a < lo - tol || a > up + tol;
}

double row_rhs(const SolveInput &in, int i)
{
    return in.rowtype[i] == 'N' ? 0.0 : in.rhs[i];
}

namespace {

// Whether every column of the input matrix has its rows strictly ascending and no zero value
// (the form the backend takes as it is).
bool backend_form(const SolveInput &in)
{
    // The comparison with the previous row catches both disorder and repeats; it skips a column's
    // first entry, whose predecessor belongs to another column.
    for (int j = 0; j < in.ncols; ++j)
        for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p)
            if (in.val[p] == 0.0 || (p > in.colstart[j] && in.rowind[p] <= in.rowind[p - 1]))
                return false;
    return true;
}

// Merges repeated (row, column) entries and drops zeros: the backend refuses duplicates.
void merge_entries(const SolveInput &in, BackendModel &bm)
{
    // The caller must have sized bm.start to ncols + 1.
    bm.start[0] = 0;
    std::vector<std::pair<int, double>> col;
    for (int j = 0; j < in.ncols; ++j) {
        col.clear();
        for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p)
            col.emplace_back(in.rowind[p], in.val[p]);
        std::sort(col.begin(), col.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t k = 0; k < col.size();) {
            int r = col[k].first;
            double v = 0.0;
            for (; k < col.size() && col[k].first == r; ++k)
                v += col[k].second;
            // Tested on the sum, so entries that cancel vanish too: (3, 2.0), (1, 4.0), (3, -2.0)
            // leave just (1, 4.0).
            if (v != 0.0) {
                bm.index.push_back(r);
                bm.value.push_back(v);
            }
        }
        bm.start[j + 1] = int(bm.index.size());
    }
    // Taken after the last push_back, since growth would move the buffers. Moving bm keeps these
    // pointers valid, but a copy of it would still point into the original's vectors.
    bm.mat_index = bm.index.data();
    bm.mat_value = bm.value.data();
    bm.nnz = int(bm.index.size());
}

}  // namespace

namespace {

// The matrix and the quadratic part of the backend's form.
void translate_matrix(const SolveInput &in, BackendModel &bm)
{
    const int n = in.ncols;
    // Comes before backend_form, which reads colstart: an input whose matrix was left with its
    // source may not hold it.
    if (matrix_with_source(in)) {
        // The caller's rows as they are: ascending columns, no zeros, no repeats.
        in.source->rows(bm.start, bm.mat_index, bm.mat_value, bm.index, bm.value);
        bm.nnz = bm.start.back();
        bm.by_row = true;
    }
    else if (backend_form(in)) {
        // The starts are narrowed to int, so the entry count must fit one; the entries themselves
        // are borrowed from the input, not copied.
        bm.start.resize(n + 1);
        for (int j = 0; j <= n; ++j)
            bm.start[j] = int(in.colstart[j]);
        bm.mat_index = in.rowind.data();
        bm.mat_value = in.val.data();
        bm.nnz = int(in.rowind.size());
    }
    else {
        bm.start.resize(n + 1);
        merge_entries(in, bm);
    }
    bm.q = lower_triangle(n, in.qcol1, in.qcol2, in.qval);
}

}  // namespace

namespace {

// The columns' limits and kinds into lo, up and bm.integrality, the rows' into bm.rlo and rup.
// lo, up and rup may be the input's own lb, ub and rhs: each entry is read before it is written.
void fill_limits(const SolveInput &in, bool relax, double *lo, double *up, double *rup,
                 BackendModel &bm)
{
    const int n = in.ncols, m = in.nrows;
    bm.integrality.resize(n);
    for (int j = 0; j < n; ++j) {
        const double lb = in.lb[j], ub = in.ub[j];
        column_domain(in, j, lb, ub, relax, lo[j], up[j], bm.integrality[j]);
        // A single non-continuous column is enough. While this stays false, pass() gives HiGHS no
        // integrality array and the model is a continuous one.
        if (bm.integrality[j] != kHighsVarTypeContinuous)
            bm.integer = true;
    }
    bm.rlo.resize(m);
    for (int i = 0; i < m; ++i) {
        double row_up;
        row_limits(in, i, bm.rlo[i], row_up);
        rup[i] = row_up;
    }
}

}  // namespace

BackendModel translate(const SolveInput &in, bool relax)
{
    BackendModel bm;
    bm.cost = in.obj;
    bm.lo.resize(in.ncols);
    bm.up.resize(in.ncols);
    bm.rup.resize(in.nrows);
    fill_limits(in, relax, bm.lo.data(), bm.up.data(), bm.rup.data(), bm);
    translate_matrix(in, bm);
    return bm;
}

BackendModel translate_taking(SolveInput &in, bool relax)
{
    BackendModel bm;
    // Must run before the moves below: it reads the bounds and right-hand sides from the input and
    // writes the limits over them in place.
    fill_limits(in, relax, in.lb.data(), in.ub.data(), in.rhs.data(), bm);
    bm.cost = std::move(in.obj);
    bm.lo = std::move(in.lb);
    bm.up = std::move(in.ub);
    bm.rup = std::move(in.rhs);
    // Moved-from vectors are left empty here, so that no stale half is ever read.
    in.obj.clear();
    in.lb.clear();
    in.ub.clear();
    in.rhs.clear();
    translate_matrix(in, bm);
    return bm;
}

// Looks for infinities on the wrong side only; crossed finite limits such as [5, 3] are not
// reported.
bool impossible_bounds(const BackendModel &bm)
{
    for (const auto *v : {&bm.lo, &bm.rlo})
        for (double d : *v)
            if (d >= KRVN_INFINITY)
                return true;
    for (const auto *v : {&bm.up, &bm.rup})
        for (double d : *v)
            if (d <= -KRVN_INFINITY)
                return true;
    return false;
}

std::vector<double> matrix_activities(const SolveInput &in, const std::vector<double> &x)
{
    std::vector<double> a(size_t(in.nrows), 0.0);
    if (in.source && in.colstart.empty()) {  // released by solve_releasing()
        in.source->activities(x.data(), a.data());
        return a;
    }
    // Repeated entries add up here, which matches what merge_entries passes on; without column
    // starts every activity is zero.
    for (int j = 0; j < in.ncols && size_t(j + 1) < in.colstart.size(); ++j)
        for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p)
            a[in.rowind[p]] += in.val[p] * x[j];
    return a;
}

std::vector<double> backend_activities(const BackendModel &bm, const std::vector<double> &x)
{
    // The row count is taken from the row limits, as the model does not store it separately.
    std::vector<double> a(bm.rlo.size(), 0.0);
    for (size_t j = 0; j + 1 < bm.start.size(); ++j)
        for (int p = bm.start[j]; p < bm.start[j + 1]; ++p)
            a[bm.mat_index[p]] += bm.mat_value[p] * x[j];
    return a;
}

std::vector<double> reduced_costs(const SolveInput &in, const double *y, const double *x)
{
    std::vector<double> d(in.obj);
    for (int j = 0; j < in.ncols; ++j)
        for (int64_t e = in.colstart[j]; e < in.colstart[j + 1]; ++e)
            d[j] -= in.val[e] * y[in.rowind[e]];
    if (x)
        for (size_t k = 0; k < in.qval.size(); ++k) {
            // An off-diagonal pair is stored once but contributes to both columns: value 3 on
            // columns 0 and 1 at x = (2, 4) adds 12 to the first and 6 to the second. A diagonal
            // entry adds once, the derivative of its halved term in objective_at.
            const int a = in.qcol1[k], b = in.qcol2[k];
            d[a] += in.qval[k] * x[b];
            if (a != b)
                d[b] += in.qval[k] * x[a];
        }
    return d;
}

// Activities and slacks from the caller's matrix, so that they follow the caller's rows
// whatever the backend model looked like.
void fill_rows(const SolveInput &in, SolveOutput &out)
{
    out.activity = matrix_activities(in, out.x);
    out.slack.resize(in.nrows);
    // An 'N' row is measured from 0, so its slack is the negated activity.
    for (int i = 0; i < in.nrows; ++i)
        out.slack[i] = row_rhs(in, i) - out.activity[i];
}

double objective_at(const SolveInput &in, const std::vector<double> &x)
{
    double v = in.objconst;
    for (int j = 0; j < in.ncols; ++j)
        v += in.obj[j] * x[j];
    for (size_t k = 0; k < in.qval.size(); ++k) {
        double t = in.qval[k] * x[in.qcol1[k]] * x[in.qcol2[k]];
        // Diagonal entries are halved and off-diagonal ones are not, as each pair appears once: 4
        // on the diagonal at x = 3 gives 18, and 3 on a pair at (2, 4) gives 24.
        v += in.qcol1[k] == in.qcol2[k] ? 0.5 * t : t;
    }
    return v;
}

int pass(void *h, const SolveInput &in, BackendModel &bm, bool zero_objective)
{
    // Rewrites the limits in bm itself; passing the same model again is harmless, since infinities
    // map to themselves.
    for (auto *vec : {&bm.lo, &bm.up, &bm.rlo, &bm.rup})
        for (double &v : *vec)
            v = backend_bound(v);
    std::vector<double> zeros;
    const double *cost = bm.cost.data();
    if (zero_objective) {
        zeros.assign(in.ncols, 0.0);
        cost = zeros.data();
    }
    // Dropping the costs alone would leave a quadratic objective, so the Hessian is withheld as
    // well.
    const int qnz = zero_objective ? 0 : int(bm.q.index.size());
    return Highs_passModel(h, in.ncols, in.nrows, bm.nnz, qnz,
                           bm.by_row ? kHighsMatrixFormatRowwise : kHighsMatrixFormatColwise,
                           kHighsHessianFormatTriangular,
                           in.sense == 1 ? kHighsObjSenseMinimize : kHighsObjSenseMaximize,
                           zero_objective ? 0.0 : in.objconst, cost, bm.lo.data(), bm.up.data(),
                           bm.rlo.data(), bm.rup.data(), bm.start.data(), bm.mat_index,
                           bm.mat_value, qnz ? bm.q.start.data() : nullptr,
                           qnz ? bm.q.index.data() : nullptr, qnz ? bm.q.value.data() : nullptr,
                           bm.integer ? bm.integrality.data() : nullptr);
}

void set_edge_weights(void *h, int strategy)
{
    Highs_setIntOptionValue(h, "simplex_dual_edge_weight_strategy", strategy);
    Highs_setIntOptionValue(h, "simplex_primal_edge_weight_strategy", strategy);
}

}  // namespace krvn
