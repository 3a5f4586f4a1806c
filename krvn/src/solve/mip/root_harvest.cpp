#include "solve/mip/root_harvest.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "interfaces/highs_c_api.h"
#include "solve/backend_model.h"
#include "solve/highs_instance.h"
#include "solve/mip/point_check.h"

namespace krvn {
namespace mip {

namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks of one run collect.
struct Catch {
    const RootHarvestSettings *set = nullptr;
    int ncols = 0;
    Clock::time_point began;
    bool pool_read = false;
    double pool_incumbent = INFINITY;  // minimisation form
    double best = INFINITY;            // minimisation form
    int sense = 1;
    double first_solution = -1.0;
    std::vector<std::vector<double>> points;
    std::vector<double> values;  // HiGHS's objective of each point
    // The pool as HiGHS hands it over (its first report only).
    int pool_cols = -1;
    std::vector<int> start, index;
    std::vector<double> value, lower, upper;
};

void on_event(int type, const char *, const HighsCallbackDataOut *out, HighsCallbackDataIn *in,
              void *user) {
    Catch &c = *static_cast<Catch *>(user);
    if (type == kHighsCallbackMipInterrupt) {
        if (c.set->stop && c.set->stop->load(std::memory_order_relaxed) != 0 && in)
            in->user_interrupt = 1;
        return;
    }
    if (type == kHighsCallbackMipSolution) {
        if (!out || !out->mip_solution || out->mip_solution_size != c.ncols)
            return;
        c.best = std::min(c.best, c.sense * out->objective_function_value);
        if (c.first_solution < 0)
            c.first_solution = std::chrono::duration<double>(Clock::now() - c.began).count();
        c.points.emplace_back(out->mip_solution, out->mip_solution + c.ncols);
        c.values.push_back(out->objective_function_value);
        return;
    }
    if (type == kHighsCallbackMipGetCutPool && !c.pool_read && out) {
        c.pool_read = true;
        c.pool_incumbent = c.best;
        c.pool_cols = out->cutpool_num_col;
        const int m = out->cutpool_num_cut;
        if (m <= 0 || !out->cutpool_start)
            return;
        c.start.assign(out->cutpool_start, out->cutpool_start + m + 1);
        const int nz = c.start[m];
        c.index.assign(out->cutpool_index, out->cutpool_index + nz);
        c.value.assign(out->cutpool_value, out->cutpool_value + nz);
        c.lower.assign(out->cutpool_lower, out->cutpool_lower + m);
        c.upper.assign(out->cutpool_upper, out->cutpool_upper + m);
    }
}

// The cuts of the pool as rows over the model's columns; a two-sided cut gives two rows.
std::vector<LocalCut> pool_cuts(const Catch &c, int ncols) {
    std::vector<LocalCut> cuts;
    if (c.pool_cols != ncols)
        return cuts;
    const int m = int(c.lower.size());
    for (int k = 0; k < m; ++k) {
        LocalCut row;
        bool valid = true;
        for (int p = c.start[k]; p < c.start[k + 1]; ++p) {
            const int j = c.index[p];
            if (j < 0 || j >= ncols || !std::isfinite(c.value[p])) {
                valid = false;
                break;
            }
            if (c.value[p] == 0.0)
                continue;
            row.cols.push_back(j);
            row.vals.push_back(c.value[p]);
        }
        if (!valid || row.cols.empty())
            continue;
        const double lo = c.lower[k], up = c.upper[k];
        const bool has_lo = std::isfinite(lo) && lo > -1e20, has_up = std::isfinite(up) && up < 1e20;
        if (has_lo && has_up && lo == up) {
            row.type = 'E';
            row.rhs = up;
            cuts.push_back(row);
            continue;
        }
        if (has_up) {
            row.type = 'L';
            row.rhs = up;
            cuts.push_back(row);
        }
        if (has_lo) {
            row.type = 'G';
            row.rhs = lo;
            cuts.push_back(std::move(row));
        }
    }
    return cuts;
}

}  // namespace

double cut_violation(const LocalCut &c, const std::vector<double> &x) {
    double a = 0.0;
    for (size_t k = 0; k < c.cols.size(); ++k)
        a += c.vals[k] * x[c.cols[k]];
    if (c.type == 'L')
        return std::max(0.0, a - c.rhs);
    if (c.type == 'G')
        return std::max(0.0, c.rhs - a);
    return std::fabs(a - c.rhs);
}

bool cuts_usable(const RootHarvest &h, int sense, bool has_incumbent, double incumbent) {
    const double needed = sense * h.pool_incumbent;  // minimisation form
    if (needed == INFINITY)
        return true;
    return has_incumbent && sense * incumbent <= needed + 1e-9 * std::max(1.0, std::fabs(needed));
}

bool harvest_applies(const SolveInput &in) {
    if (in.ncols <= 0 || !in.qval.empty() || !in.sos.empty() || !in.indicators.empty() ||
        !in.unsupported.empty())
        return false;
    if (in.coltype.empty())
        return false;  // nothing integral: no MIP to run
    bool integral = false;
    for (char t : in.coltype) {
        if (t != 'C' && t != 'B' && t != 'I')
            return false;
        integral = integral || t != 'C';
    }
    return integral;
}

RootHarvest harvest_root(const SolveInput &in, const RootHarvestSettings &set) {
    RootHarvest h;
    if (!harvest_applies(in) || set.time_limit <= 0 ||
        (set.stop && set.stop->load() != 0))
        return h;
    const Clock::time_point start = Clock::now();
    HighsInstance inst;
    void *hi = inst.get();
    Highs_setBoolOptionValue(hi, "output_flag", false);
    Highs_setStringOptionValue(hi, "presolve", "off");
    Highs_setIntOptionValue(hi, "mip_max_nodes", int(std::min<int64_t>(set.node_limit, 1 << 30)));
    Highs_setDoubleOptionValue(hi, "time_limit", std::min(set.time_limit, 1e15));
    Highs_setDoubleOptionValue(hi, "mip_feasibility_tolerance", set.int_tol);
    Highs_setDoubleOptionValue(hi, "primal_feasibility_tolerance", set.feas_tol);
    BackendModel bm = translate(in, false);
    if (impossible_bounds(bm) || pass(hi, in, bm, false) == kHighsStatusError)
        return h;
    Catch c;
    c.set = &set;
    c.ncols = in.ncols;
    c.sense = in.sense;
    c.began = start;
    Highs_setCallback(hi, on_event, &c);
    Highs_startCallback(hi, kHighsCallbackMipInterrupt);
    Highs_startCallback(hi, kHighsCallbackMipSolution);
    if (set.want_cuts)
        Highs_startCallback(hi, kHighsCallbackMipGetCutPool);
    {
        HighsRunScope scope;
        inst.run(set.threads);
    }
    h.ran = true;
    h.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    h.first_solution_seconds = c.first_solution;
    h.nodes = 0;
    int64_t nodes = 0;
    if (Highs_getInt64InfoValue(hi, "mip_node_count", &nodes) == kHighsStatusOk)
        h.nodes = nodes;
    double bound = 0.0;
    if (Highs_getDoubleInfoValue(hi, "mip_dual_bound", &bound) == kHighsStatusOk)
        h.dual_bound = bound;

    // Solutions: each checked on our own data, best first, duplicates dropped.
    std::vector<size_t> order(c.points.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> value(c.points.size());
    std::vector<char> good(c.points.size(), 0);
    for (size_t k = 0; k < c.points.size(); ++k) {
        good[k] = point_feasible(in, c.points[k], set.feas_tol, set.int_tol);
        value[k] = objective_at(in, c.points[k]);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return in.sense * value[a] < in.sense * value[b];
    });
    for (size_t k : order) {
        if (!good[k] || h.solutions.size() >= set.max_solutions)
            continue;
        if (!h.solutions.empty() && h.solutions.back() == c.points[k])
            continue;
        h.solutions.push_back(c.points[k]);
        h.objectives.push_back(value[k]);
    }

    // Cuts.
    h.pool_incumbent = in.sense * c.pool_incumbent;
    std::vector<LocalCut> cuts = pool_cuts(c, in.ncols);
    h.cuts_offered = int(cuts.size());
    for (LocalCut &cut : cuts) {
        bool keep = true;
        auto check = [&](const std::vector<double> &x) {
            if (x.size() != size_t(in.ncols))
                return;
            double scale = std::fabs(cut.rhs);
            for (size_t k = 0; k < cut.cols.size(); ++k)
                scale = std::max(scale, std::fabs(cut.vals[k] * x[cut.cols[k]]));
            if (cut_violation(cut, x) > set.feas_tol * std::max(1.0, scale))
                keep = false;
        };
        for (const auto &x : set.known_points)
            check(x);
        for (const auto &x : h.solutions)
            check(x);
        if (keep)
            h.cuts.push_back(std::move(cut));
        else
            ++h.cuts_dropped;
    }
    return h;
}

}  // namespace mip
}  // namespace krvn
