#include "solve/mip/root_harvest.h"

#include "interfaces/highs_c_api.h"
#include "solve/backend_model.h"
#include "solve/columns.h"
#include "solve/highs_instance.h"
#include "solve/mip/point_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cxxabi.h>
#include <numeric>

namespace krvn {
namespace mip {

namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks of one run collect.
struct Catch {
    const RootHarvestSettings *set = nullptr;
    const SolveInput *in = nullptr;
    int ncols = 0;
    bool pool_read = false;
    double pool_incumbent = INFINITY;  // minimisation form
    double best = INFINITY;            // minimisation form
    double root_gap = INFINITY;        // HiGHS's gap when its root was done
    bool closing = false;              // the run may go on to set->closing_node_limit
    int sense = 1;
    std::vector<std::vector<double>> points;
    std::vector<double> values;  // HiGHS's objective of each point
    // The pool as HiGHS hands it over (its first report only).
    int pool_cols = -1;
    std::vector<int> start, index;
    std::vector<double> value, lower, upper;
    std::exception_ptr error;  // thrown by set->on_solution

    void add(std::vector<double> x)
    {
        // The objective on our own data (HiGHS's figure may differ by its tolerances).
        const double v = objective_at(*in, x);
        best = std::min(best, sense * v);
        points.push_back(std::move(x));
        values.push_back(v);
    }
};

void on_event(int type, const char *, const HighsCallbackDataOut *out, HighsCallbackDataIn *in,
              void *user)
{
    Catch &c = *static_cast<Catch *>(user);
    if (type == kHighsCallbackMipInterrupt) {
        if (((c.set->stop && c.set->stop->load(std::memory_order_relaxed) != 0) || c.error) && in)
            in->user_interrupt = 1;
        if (out && in && c.closing) {
            const double p = out->mip_primal_bound, d = out->mip_dual_bound;
            const double gap = std::isfinite(p) && std::isfinite(d) && std::fabs(p) < 1e20 &&
                                       std::fabs(d) < 1e20
                                   ? std::fabs(p - d)
                                   : INFINITY;
            if (out->mip_node_count == 0)
                c.root_gap = gap;  // the last report at the root (after its restarts)
            else if (out->mip_node_count >= c.set->node_limit &&
                     !(std::isfinite(c.root_gap) && gap <= 0.5 * c.root_gap))
                in->user_interrupt = 1;  // past node_limit and not closing: over
        }
        return;
    }
    if (type == kHighsCallbackMipSolution) {
        if (!out || !out->mip_solution || out->mip_solution_size != c.ncols)
            return;
        const double before = c.best;
        c.add(std::vector<double>(out->mip_solution, out->mip_solution + c.ncols));
        if (c.set->on_solution && !c.error && c.best < before &&
            point_feasible(*c.in, c.points.back(), c.set->feas_tol, c.set->int_tol)) {
            try {
                c.set->on_solution(c.points.back());
            }
            catch (abi::__forced_unwind &) {
                throw;  // a thread being ended (pthread_exit) unwinds on
            }
            catch (...) {
                c.error = std::current_exception();
            }
        }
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
std::vector<LocalCut> pool_cuts(const Catch &c, int ncols)
{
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
        const bool has_lo = std::isfinite(lo) && lo > -1e20,
                   has_up = std::isfinite(up) && up < 1e20;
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

double cut_violation(const LocalCut &c, const std::vector<double> &x)
{
    double a = 0.0;
    for (size_t k = 0; k < c.cols.size(); ++k)
        a += c.vals[k] * x[c.cols[k]];
    if (c.type == 'L')
        return std::max(0.0, a - c.rhs);
    if (c.type == 'G')
        return std::max(0.0, c.rhs - a);
    return std::fabs(a - c.rhs);
}

bool objective_cut(const SolveInput &in, const RootHarvest &h, bool has_incumbent, double incumbent,
                   double slack, LocalCut &cut, double &bound)
{
    if (!in.qval.empty())
        return false;
    bool any = false;
    for (const RootHarvest::Bound &b : h.bounds) {
        const bool usable =
            std::isinf(b.primal) ||
            (has_incumbent && in.sense * incumbent <=
                                  in.sense * b.primal + 1e-9 * std::max(1.0, std::fabs(b.primal)));
        const double level = usable ? b.dual : b.unconditional;
        if (!any || in.sense * level > in.sense * bound) {
            bound = level;
            any = true;
        }
    }
    if (!any)
        return false;
    cut = LocalCut();
    for (int j = 0; j < in.ncols; ++j)
        if (in.obj[j] != 0.0) {
            cut.cols.push_back(j);
            cut.vals.push_back(in.obj[j]);
        }
    if (cut.cols.empty())
        return false;
    const double loosen = slack * std::max(1.0, std::fabs(bound));
    cut.type = in.sense == 1 ? 'G' : 'L';
    cut.rhs = bound - in.objconst - in.sense * loosen;
    return true;
}

namespace {

// The step between the objective's values at integer points: the largest 10^-k (k = 0..6)
// of which every cost is a multiple, with every column that has a cost integer; 0 when there
// is none (a quadratic objective, a continuous column's cost, other costs).
double objective_step(const SolveInput &in)
{
    if (!in.qval.empty())
        return 0.0;
    for (double step = 1.0; step > 1e-7; step /= 10) {
        bool multiples = true;
        for (int j = 0; j < in.ncols && multiples; ++j) {
            const double c = in.obj.empty() ? 0.0 : in.obj[j] / step;
            const char t = col_type(in, j);
            if (c != 0.0 && t != 'I' && t != 'B')
                return 0.0;
            multiples = std::fabs(c - std::round(c)) <= 1e-9 * std::max(1.0, std::fabs(c));
        }
        if (multiples)
            return step;
    }
    return 0.0;
}

}  // namespace

// HiGHS's bound without its incumbent (problem's sense). HiGHS drops a node whose bound lies
// within g = max(abs_gap, rel_gap |primal|) of its incumbent, and at least its integrality
// tolerance below it; where it finds the objective's values on steps, within g rounded up to
// whole steps of its own (at most 2g, or one step, which leaves no value between). So every
// point lies at the bound or above, or at primal - 2g - tolerance or above. With g at most half
// a step of the objective (and the tolerance below one) no value lies between the dropped nodes'
// and the incumbent's whatever steps HiGHS finds, and the bound holds as
// it is.
double unconditional_bound(const SolveInput &in, const RootHarvestSettings &set, double bound,
                           double primal)
{
    if (!std::isfinite(primal))
        return bound;
    const double gap = std::max(set.abs_gap, set.rel_gap * std::fabs(primal));
    const double step = objective_step(in);
    if (2.0 * gap <= step * (1.0 + 1e-9) && set.int_tol < step)
        return bound;
    const double within = 2.0 * gap + set.int_tol * std::max(1.0, std::fabs(primal));
    return in.sense * std::min(in.sense * bound, in.sense * primal - within);
}

bool cuts_usable(const RootHarvest &h, int sense, bool has_incumbent, double incumbent)
{
    const double needed = sense * h.pool_incumbent;  // minimisation form
    if (needed == INFINITY)
        return true;
    return has_incumbent && sense * incumbent <= needed + 1e-9 * std::max(1.0, std::fabs(needed));
}

bool harvest_applies(const SolveInput &in)
{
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

namespace {

// How a run of HiGHS is set up: with its presolve (solutions and a bound; its cut pool would be
// over the presolved model's columns), without it and with its heuristics (solutions, and the
// cut pool when read before an incumbent), or without both (cuts for every feasible point).
enum class Run { Presolved, Heuristic, Clean };

// One run of HiGHS's MIP solver on the model; false when HiGHS refused it.
bool run_highs(const SolveInput &in, const RootHarvestSettings &set, Run run, double time_limit,
               Catch &c, RootHarvest &h)
{
    HighsInstance inst;
    void *hi = inst.get();
    Highs_setBoolOptionValue(hi, "output_flag", false);
    Highs_setStringOptionValue(hi, "presolve", run == Run::Presolved ? "on" : "off");
    if (run == Run::Presolved && !set.restart)
        Highs_setBoolOptionValue(hi, "mip_allow_restart", false);
    // HiGHS's RINS at its root, measured dearer than it is worth here: the same solutions and
    // bounds without it on the branch-and-cut bench's models, at up to half the time
    // (issue-2173 0.054 s against 0.028 s, mknap-m 0.16 s against 0.09 s, cfl-m 0.55 s against
    // 0.36 s); the search runs RINS of its own after the harvest.
    if (run == Run::Presolved && !set.hi_rins)
        Highs_setBoolOptionValue(hi, "mip_heuristic_run_rins", false);
    c.closing = run == Run::Presolved && set.closing_node_limit > set.node_limit;
    Highs_setIntOptionValue(
        hi, "mip_max_nodes",
        int(std::min<int64_t>(c.closing ? set.closing_node_limit : set.node_limit, 1 << 30)));
    Highs_setDoubleOptionValue(hi, "time_limit", std::min(time_limit, 1e15));
    Highs_setDoubleOptionValue(hi, "mip_feasibility_tolerance", set.int_tol);
    Highs_setDoubleOptionValue(hi, "primal_feasibility_tolerance", set.feas_tol);
    Highs_setDoubleOptionValue(hi, "mip_rel_gap", set.rel_gap);
    Highs_setDoubleOptionValue(hi, "mip_abs_gap", set.abs_gap);
    if (run == Run::Clean) {
        // No incumbent of its own: its separation runs all its rounds and its cuts hold for
        // every feasible point.
        Highs_setDoubleOptionValue(hi, "mip_heuristic_effort", 0.0);
        for (const char *name :
             {"mip_heuristic_run_feasibility_jump", "mip_heuristic_run_rens",
              "mip_heuristic_run_rins", "mip_heuristic_run_root_reduced_cost",
              "mip_heuristic_run_zi_round", "mip_heuristic_run_shifting", "mip_allow_restart"})
            Highs_setBoolOptionValue(hi, name, false);
    }
    BackendModel bm = translate(in, false);
    if (impossible_bounds(bm) || pass(hi, in, bm, false) == kHighsStatusError)
        return false;
    Highs_setCallback(hi, on_event, &c);
    Highs_startCallback(hi, kHighsCallbackMipInterrupt);
    Highs_startCallback(hi, kHighsCallbackMipSolution);
    if (set.want_cuts && run != Run::Presolved)
        Highs_startCallback(hi, kHighsCallbackMipGetCutPool);
    {
        HighsRunScope scope;
        inst.run(set.threads);
    }
    // The bound of a run that ended normally or at a limit.
    const HighsInt ms = Highs_getModelStatus(hi);
    double bound = 0.0, primal = 0.0;
    if ((ms == kHighsModelStatusOptimal || ms == kHighsModelStatusSolutionLimit ||
         ms == kHighsModelStatusTimeLimit || ms == kHighsModelStatusIterationLimit ||
         ms == kHighsModelStatusInterrupt) &&
        Highs_getDoubleInfoValue(hi, "mip_dual_bound", &bound) == kHighsStatusOk &&
        std::isfinite(bound) && std::fabs(bound) < 1e20) {
        // HiGHS's incumbent: the objective of its solution (HiGHS keeps no other record of it).
        HighsInt st = 0;
        if (Highs_getIntInfoValue(hi, "primal_solution_status", &st) != kHighsStatusOk ||
            st != kHighsSolutionStatusFeasible ||
            Highs_getDoubleInfoValue(hi, "objective_function_value", &primal) != kHighsStatusOk ||
            !std::isfinite(primal) || std::fabs(primal) >= 1e20)
            primal = in.sense * INFINITY;
        h.bounds.push_back({bound, primal, unconditional_bound(in, set, bound, primal)});
    }
    // The final solution (postsolved), which HiGHS's presolve may have found without a
    // solution report.
    HighsInt status = 0;
    if (run == Run::Presolved &&
        Highs_getIntInfoValue(hi, "primal_solution_status", &status) == kHighsStatusOk &&
        status == kHighsSolutionStatusFeasible && Highs_getNumCol(hi) == in.ncols) {
        const size_t m = size_t(std::max<HighsInt>(Highs_getNumRow(hi), 1));
        std::vector<double> x(in.ncols), dj(in.ncols), rows(m), duals(m);
        if (Highs_getSolution(hi, x.data(), dj.data(), rows.data(), duals.data()) == kHighsStatusOk)
            c.add(std::move(x));
    }
    return true;
}

}  // namespace

RootHarvest harvest_root(const SolveInput &in, const RootHarvestSettings &set)
{
    RootHarvest h;
    if (!harvest_applies(in) || set.time_limit <= 0 || (set.stop && set.stop->load() != 0))
        return h;
    const Clock::time_point start = Clock::now();
    auto catcher = [&] {
        Catch c;
        c.set = &set;
        c.in = &in;
        c.ncols = in.ncols;
        c.sense = in.sense;
        return c;
    };
    // With presolve: one run. Without: first with HiGHS's heuristics (unless asked not to),
    // for solutions and its cuts when it reads them out before having a solution; when its
    // incumbent ended the root early or shaped the cuts, once more without heuristics for cuts
    // that hold for every feasible point.
    const Run first = set.presolve ? Run::Presolved : set.heuristics ? Run::Heuristic : Run::Clean;
    Catch c = catcher();
    const bool ran = run_highs(in, set, first, set.time_limit, c, h);
    if (c.error)
        std::rethrow_exception(c.error);
    if (!ran)
        return h;
    h.ran = true;
    if (first == Run::Heuristic && set.want_cuts && (!c.pool_read || c.pool_incumbent < INFINITY) &&
        !(set.stop && set.stop->load() != 0)) {
        const double left =
            set.time_limit - std::chrono::duration<double>(Clock::now() - start).count();
        Catch clean = catcher();
        const bool cleaned = left > 0 && run_highs(in, set, Run::Clean, left, clean, h);
        if (clean.error)
            std::rethrow_exception(clean.error);
        if (cleaned) {
            // Its solutions (integral relaxations) join the others.
            for (size_t k = 0; k < clean.points.size(); ++k) {
                c.points.push_back(std::move(clean.points[k]));
                c.values.push_back(clean.values[k]);
            }
            if (clean.pool_read && (clean.pool_incumbent == INFINITY || !c.pool_read)) {
                c.pool_read = true;
                c.pool_incumbent = clean.pool_incumbent;
                c.pool_cols = clean.pool_cols;
                c.start = std::move(clean.start);
                c.index = std::move(clean.index);
                c.value = std::move(clean.value);
                c.lower = std::move(clean.lower);
                c.upper = std::move(clean.upper);
            }
        }
    }

    // Solutions: each checked on our own data, best first, duplicates dropped.
    std::vector<size_t> order(c.points.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> value(c.points.size());
    std::vector<char> good(c.points.size(), 0);
    for (size_t k = 0; k < c.points.size(); ++k) {
        good[k] = point_feasible(in, c.points[k], set.feas_tol, set.int_tol);
        value[k] = objective_at(in, c.points[k]);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return in.sense * value[a] < in.sense * value[b]; });
    for (size_t k : order) {
        if (!good[k] || h.solutions.size() >= set.max_solutions)
            continue;
        if (!h.solutions.empty() && h.solutions.back() == c.points[k])
            continue;
        h.solutions.push_back(c.points[k]);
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
    }
    return h;
}

}  // namespace mip
}  // namespace krvn
