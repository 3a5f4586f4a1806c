// Activity-based bound tightening: a row lo <= a.x <= up with minimum activity L and maximum
// activity U over the bounds limits every column: for a > 0, x_j <= l_j + (up - L) / a and
// x_j >= u_j - (U - lo) / a (mirrored for a < 0). Rows are visited again when a column of
// theirs tightened, within a budget of work per call.
#include "solve/mip/propagation.h"

#include "base/infinity.h"
#include "solve/backend_model.h"
#include "solve/columns.h"
#include "solve/mip/basics.h"

#include <algorithm>
#include <cmath>

namespace krvn::mip {

void Propagator::setup(const SolveInput &in)
{
    in_ = &in;
    rows_.clear();
    obj_row_ = -1;
    const int m = in.nrows, n = in.ncols;
    std::vector<char> skip(m, 0);
    for (const Indicator &ind : in.indicators)
        skip[ind.row] = 1;
    for (int r : in.delayed_rows)
        skip[r] = 1;
    row_of_.assign(m, -1);
    rlo_.clear();
    rup_.clear();
    for (int i = 0; i < m; ++i) {
        double lo, up;
        row_limits(in, i, lo, up);
        if (skip[i] || (infinite(lo) && infinite(up)))
            continue;
        row_of_[i] = int(rows_.size());
        rows_.push_back(i);
        rlo_.push_back(lo);
        rup_.push_back(up);
    }
    kind_.assign(n, '-');
    for (int j = 0; j < n; ++j) {
        const char t = col_type(in, j);
        kind_[j] = t == 'C' ? 'C' : (t == 'I' || t == 'B') ? 'I' : '-';
    }
    // The rows taking part, compressed by row.
    const int k = int(rows_.size());
    start_.assign(k + 1, 0);
    if (in.colstart.size() != size_t(n) + 1) {
        rows_.clear();  // no matrix to read
        return;
    }
    for (int j = 0; j < n; ++j)
        for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p)
            if (const int r = row_of_[in.rowind[p]]; r >= 0 && in.val[p] != 0.0)
                ++start_[r + 1];
    for (int r = 0; r < k; ++r)
        start_[r + 1] += start_[r];
    col_.resize(start_[k]);
    val_.resize(start_[k]);
    std::vector<int64_t> at(start_.begin(), start_.end() - 1);
    for (int j = 0; j < n; ++j)
        for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p)
            if (const int r = row_of_[in.rowind[p]]; r >= 0 && in.val[p] != 0.0) {
                col_[at[r]] = j;
                val_[at[r]++] = in.val[p];
            }
    // The objective row (its limit set by each run that asks for it).
    obj_row_ = -1;
    on_obj_.assign(n, 0);
    if (in.qval.empty() && in.obj.size() == size_t(n)) {
        for (int j = 0; j < n; ++j)
            if (in.obj[j] != 0.0) {
                col_.push_back(j);
                val_.push_back(in.sense * in.obj[j]);
                on_obj_[j] = 1;
            }
        if (col_.size() > size_t(start_[k])) {
            obj_row_ = k;
            obj_shift_ = in.sense * in.objconst;
            start_.push_back(int64_t(col_.size()));
            rows_.push_back(-1);
            rlo_.push_back(-INFINITY);
            rup_.push_back(INFINITY);
        }
    }
    queued_.assign(rows_.size(), 0);
}

bool Propagator::run(std::vector<double> &lb, std::vector<double> &ub, double feastol,
                     double limit)
{
    const bool objective = obj_row_ >= 0 && std::isfinite(limit);
    const int k = int(rows_.size()) - (obj_row_ >= 0 && !objective ? 1 : 0);
    if (k == 0)
        return true;
    const SolveInput &in = *in_;
    const int n = in.ncols;
    if (objective)
        rup_[obj_row_] = limit - obj_shift_;
    lo_.resize(n);
    up_.resize(n);
    for (int j = 0; j < n; ++j) {
        int kind;
        column_domain(in, j, lb[j], ub[j], true, lo_[j], up_[j], kind);
    }
    queue_.clear();
    // With the objective row, from it alone (the rows of what it tightens follow).
    for (int r = objective ? obj_row_ : 0; r < k; ++r) {
        queue_.push_back(r);
        queued_[r] = 1;
    }
    // Work budget: a few sweeps over the matrix.
    int64_t budget = 4 * (start_[k] + k) + 1000;
    bool feasible = true;
    size_t head = 0;
    while (head < queue_.size() && feasible) {
        const int r = queue_[head++];
        queued_[r] = 0;
        if (head > 4096 && head * 2 > queue_.size()) {  // keep the queue short
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        const int64_t b = start_[r], e = start_[r + 1];
        budget -= (e - b) * 2 + 1;
        if (budget < 0)
            break;
        // Activity limits: finite parts and the number of infinite contributions.
        double amin = 0.0, amax = 0.0, size = 0.0;
        int nmin = 0, nmax = 0;
        for (int64_t p = b; p < e; ++p) {
            const double a = val_[p], l = lo_[col_[p]], u = up_[col_[p]];
            const double at_min = a > 0 ? l : u, at_max = a > 0 ? u : l;
            if (infinite(at_min))
                ++nmin;
            else
                amin += a * at_min;
            if (infinite(at_max))
                ++nmax;
            else
                amax += a * at_max;
            size += std::fabs(a) *
                    std::max(infinite(l) ? 0.0 : std::fabs(l), infinite(u) ? 0.0 : std::fabs(u));
        }
        const double rlo = rlo_[r], rup = rup_[r];
        // Rounding in the sums is allowed for: a row is taken as violated only beyond it.
        const double slack_up = feastol * std::max(1.0, std::fabs(rup)) + 1e-12 * size;
        const double slack_lo = feastol * std::max(1.0, std::fabs(rlo)) + 1e-12 * size;
        if ((nmin == 0 && !infinite(rup) && amin > rup + slack_up) ||
            (nmax == 0 && !infinite(rlo) && amax < rlo - slack_lo)) {
            feasible = false;
            break;
        }
        for (int64_t p = b; p < e; ++p) {
            const int j = col_[p];
            if (kind_[j] == '-')
                continue;
            const double a = val_[p], l = lo_[j], u = up_[j];
            // Activity limits of the other columns.
            const double own_min = a > 0 ? l : u, own_max = a > 0 ? u : l;
            double new_up = INFINITY, new_lo = -INFINITY;
            if (!infinite(rup)) {
                const bool inf_own = infinite(own_min);
                if (nmin == 0 || (nmin == 1 && inf_own)) {
                    const double rest = inf_own ? amin : amin - a * own_min;
                    const double limit = (rup - rest) / a;  // a x_j <= rup - rest
                    if (a > 0)
                        new_up = limit;
                    else
                        new_lo = limit;
                }
            }
            if (!infinite(rlo)) {
                const bool inf_own = infinite(own_max);
                if (nmax == 0 || (nmax == 1 && inf_own)) {
                    const double rest = inf_own ? amax : amax - a * own_max;
                    const double limit = (rlo - rest) / a;  // a x_j >= rlo - rest
                    if (a > 0)
                        new_lo = std::max(new_lo, limit);
                    else
                        new_up = std::min(new_up, limit);
                }
            }
            bool changed = false;
            if (kind_[j] == 'I') {
                if (new_up < KRVN_INFINITY) {
                    const double f = std::floor(new_up + 1e-6 + 1e-9 * std::fabs(new_up));
                    if (f < u - 0.5) {
                        up_[j] = ub[j] = f;
                        changed = true;
                    }
                }
                if (new_lo > -KRVN_INFINITY) {
                    const double c = std::ceil(new_lo - 1e-6 - 1e-9 * std::fabs(new_lo));
                    if (c > l + 0.5) {
                        lo_[j] = lb[j] = c;
                        changed = true;
                    }
                }
            }
            else {
                // Continuous columns: only clear gains, kept a little loose.
                const double range = infinite(l) || infinite(u) ? 1e3 : u - l;
                const double step = 1e-3 * std::max(range, 1.0);
                if (new_up < KRVN_INFINITY && new_up < u - step) {
                    up_[j] = ub[j] = new_up + feastol * std::max(1.0, std::fabs(new_up));
                    changed = true;
                }
                if (new_lo > -KRVN_INFINITY && new_lo > l + step) {
                    lo_[j] = lb[j] = new_lo - feastol * std::max(1.0, std::fabs(new_lo));
                    changed = true;
                }
            }
            if (!changed)
                continue;
            if (lo_[j] > up_[j] + feastol * std::max(1.0, std::fabs(up_[j]))) {
                feasible = false;
                break;
            }
            if (lo_[j] > up_[j])
                lo_[j] = lb[j] = up_[j];
            // The rows of column j are visited again (this row too: its limits changed).
            for (int64_t q = in.colstart[j]; q < in.colstart[j + 1]; ++q)
                if (const int s = row_of_[in.rowind[q]]; s >= 0 && !queued_[s]) {
                    queued_[s] = 1;
                    queue_.push_back(s);
                }
            if (objective && on_obj_[j] && !queued_[obj_row_]) {
                queued_[obj_row_] = 1;
                queue_.push_back(obj_row_);
            }
        }
    }
    for (size_t q = head; q < queue_.size(); ++q)
        queued_[queue_[q]] = 0;
    return feasible;
}

}  // namespace krvn::mip
