#include "solve/recession.h"

#include "base/infinity.h"
#include "interfaces/highs_c_api.h"
#include "solve/highs_instance.h"

#include <algorithm>
#include <cmath>

namespace krvn {

namespace {

double max_abs(const std::vector<double> &v)
{
    double m = 0.0;
    for (double d : v)
        m = std::max(m, std::fabs(d));
    return m;
}

// Column j of the full symmetric matrix whose lower triangle is q, as (row, value) pairs.
std::vector<std::vector<std::pair<int, double>>> full_columns(int n, const LowerTriangle &q)
{
    std::vector<std::vector<std::pair<int, double>>> cols(n);
    for (int j = 0; j < n; ++j)
        for (int p = q.start[j]; p < q.start[j + 1]; ++p) {
            const int i = q.index[p];
            cols[j].emplace_back(i, q.value[p]);
            if (i != j)
                cols[i].emplace_back(j, q.value[p]);
        }
    return cols;
}

constexpr double kTol = 1e-6;

// Rate of improvement of the linear part along d (negative: improving).
double slope(const BackendModel &bm, int sense, const std::vector<double> &d)
{
    double s = 0.0;
    for (size_t j = 0; j < d.size(); ++j)
        s += sense * bm.cost[j] * d[j];
    return s;
}

// The direction lies in the recession cone and keeps the quadratic part constant, within
// tolerances scaled to the data.
bool in_cone_and_flat(const BackendModel &bm, const std::vector<double> &d,
                      const std::vector<std::vector<std::pair<int, double>>> &qcols)
{
    const int n = int(d.size()), m = int(bm.rlo.size());
    const double tol = kTol;
    for (int j = 0; j < n; ++j)
        if ((!infinite(bm.lo[j]) && d[j] < -tol) || (!infinite(bm.up[j]) && d[j] > tol))
            return false;
    const std::vector<double> ad = backend_activities(bm, d);
    std::vector<double> qd(n, 0.0);
    for (int j = 0; j < n; ++j)
        for (const auto &e : qcols[j])
            qd[e.first] += e.second * d[j];
    double amax = 0.0;
    for (int p = 0; p < bm.nnz; ++p)
        amax = std::max(amax, std::fabs(bm.mat_value[p]));
    const double atol = tol * std::max(1.0, amax);
    for (int i = 0; i < m; ++i)
        if ((!infinite(bm.rlo[i]) && ad[i] < -atol) || (!infinite(bm.rup[i]) && ad[i] > atol))
            return false;
    return max_abs(qd) <= tol * std::max(1.0, max_abs(bm.q.value));
}

}  // namespace

RaySearch improving_ray(const BackendModel &bm, int sense, std::vector<double> &ray)
{
    const int n = int(bm.cost.size()), m = int(bm.rlo.size());
    const auto qcols = full_columns(n, bm.q);

    // Columns d_j in [-1, 1], signed where the column has a finite bound.
    std::vector<double> cost(n), lo(n), up(n);
    for (int j = 0; j < n; ++j) {
        cost[j] = sense * bm.cost[j];
        lo[j] = infinite(bm.lo[j]) ? -1.0 : 0.0;
        up[j] = infinite(bm.up[j]) ? 1.0 : 0.0;
    }
    // Rows: the matrix rows on the cone (a finite side becomes 0), then Q d = 0 on the
    // Hessian's non-empty rows.
    std::vector<int> qrow(n, -1);
    int nrows = m;
    for (int j = 0; j < n; ++j)
        if (!qcols[j].empty())
            qrow[j] = nrows++;
    std::vector<double> rlo(nrows, 0.0), rup(nrows, 0.0);
    for (int i = 0; i < m; ++i) {
        rlo[i] = infinite(bm.rlo[i]) ? -INFINITY : 0.0;
        rup[i] = infinite(bm.rup[i]) ? INFINITY : 0.0;
    }
    std::vector<HighsInt> start(n + 1, 0), index;
    std::vector<double> value;
    for (int j = 0; j < n; ++j) {
        for (int p = bm.start[j]; p < bm.start[j + 1]; ++p) {
            index.push_back(bm.mat_index[p]);
            value.push_back(bm.mat_value[p]);
        }
        for (const auto &e : qcols[j]) {  // Q is symmetric: column j of Q is row j
            index.push_back(qrow[e.first]);
            value.push_back(e.second);
        }
        start[j + 1] = HighsInt(index.size());
    }
    // Row indices of one column must ascend for the backend: sort the Hessian part's pairs.
    for (int j = 0; j < n; ++j) {
        std::vector<std::pair<HighsInt, double>> col;
        for (HighsInt p = start[j]; p < start[j + 1]; ++p)
            col.emplace_back(index[p], value[p]);
        std::sort(col.begin(), col.end());
        for (size_t k = 0; k < col.size(); ++k) {
            index[start[j] + k] = col[k].first;
            value[start[j] + k] = col[k].second;
        }
    }

    HighsInstance inst;
    void *h = inst.get();
    Highs_setBoolOptionValue(h, "output_flag", false);
    if (Highs_passLp(h, n, nrows, HighsInt(index.size()), kHighsMatrixFormatColwise,
                     kHighsObjSenseMinimize, 0.0, cost.data(), lo.data(), up.data(), rlo.data(),
                     rup.data(), start.data(), index.data(), value.data()) == kHighsStatusError)
        return RaySearch::Failed;
    if (inst.run() == kHighsStatusError || Highs_getModelStatus(h) != kHighsModelStatusOptimal)
        return RaySearch::Failed;
    std::vector<double> d(n), dual_col(n), act(nrows), dual_row(nrows);
    Highs_getSolution(h, d.data(), dual_col.data(), act.data(), dual_row.data());
    const double scale = max_abs(d);
    if (scale == 0.0 || slope(bm, sense, d) >= -kTol * std::max(1.0, max_abs(bm.cost)))
        return RaySearch::None;
    for (double &v : d)
        v /= scale;
    if (!in_cone_and_flat(bm, d, qcols))
        return RaySearch::Failed;
    ray = std::move(d);
    return RaySearch::Found;
}

}  // namespace krvn
