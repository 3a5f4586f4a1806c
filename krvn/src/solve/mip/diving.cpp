/*
 * Walks down from a node's relaxation point by tightening one column bound per step and solving
 * again in a HiGHS instance of its own, so the caller's model is untouched. dive drives the loop:
 * dive_pick names the column and side, run_within solves and charges the simplex iterations to the
 * shared DiveResult, and each new point is tried for rounding. The vectors lo and up mirror the
 * bounds held by the backend and must change together with them.
 */
#include "solve/mip/diving.h"

#include "interfaces/highs_c_api.h"
#include "solve/backend_model.h"
#include "solve/highs_instance.h"
#include "solve/mip/point_check.h"
#include "solve/mip/root_harvest.h"
#include "solve/mip/rounding.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace krvn {
namespace mip {

std::vector<DivePick> dive_picks(const ModelView &view, const std::vector<double> &x,
                                 const std::vector<double> *guide, double int_tol, size_t k)
{
    std::vector<std::pair<double, DivePick>> scored;
    for (int j = 0; j < view.ncols; ++j) {
        if (!view.integral[j])
            continue;
        // Floor keeps f in [0, 1) for negative values too: -1.3 gives 0.7.
        const double v = x[j], f = v - std::floor(v);
        if (f <= int_tol || f >= 1 - int_tol)
            continue;
        double score;
        bool dir_up;
        if (guide) {
            // With v = 2.3 and a guide value of 4 the column goes up with score 1.7; lower scores
            // win.
            dir_up = (*guide)[j] > v;
            score = std::fabs((*guide)[j] - v);
        }
        else {
            dir_up = f >= 0.5;
            score = std::min(f, 1 - f);
            // Columns one direction cannot hurt go first, that way.
            if (view.down_locks[j] == 0 || view.up_locks[j] == 0) {
                // Unshifted scores lie in (0, 0.5], so subtracting 1 puts these columns ahead of
                // all others. With f = 0.4, down locks and no up locks, the score is -0.6 and the
                // direction up; with neither kind of lock it goes down.
                dir_up = view.down_locks[j] != 0;
                score -= 1.0;
            }
        }
        scored.push_back({score, DivePick{j, dir_up}});
    }
    // The best k by score, the first found among equals.
    k = std::min(k, scored.size());
    std::partial_sort(
        scored.begin(), scored.begin() + k, scored.end(), [](const auto &p, const auto &q) {
            // partial_sort is not stable, so the column index settles ties and keeps the order
            // reproducible.
            return p.first < q.first || (p.first == q.first && p.second.col < q.second.col);
        });
    std::vector<DivePick> out;
    for (size_t i = 0; i < k; ++i)
        out.push_back(scored[i].second);
    return out;
}

// When it returns -1, up is left as the caller set it.
int dive_pick(const ModelView &view, const std::vector<double> &x, const std::vector<double> *guide,
              double int_tol, bool &up)
{
    const std::vector<DivePick> p = dive_picks(view, x, guide, int_tol, 1);
    if (p.empty())
        return -1;
    up = p[0].up;
    return p[0].col;
}

HighsInt run_within(HighsInstance &inst, int threads, int64_t limit, DiveResult &res)
{
    // The limit covers the whole dive: with 1000 allowed and 940 used, the next run gets 60.
    const int64_t left = limit - res.iterations;
    if (left <= 0)
        return kHighsModelStatusIterationLimit;
    void *h = inst.get();
    Highs_setIntOptionValue(h, "simplex_iteration_limit",
                            HighsInt(std::min<int64_t>(left, INT_MAX)));
    inst.run(threads);
    ++res.lps;
    HighsInt it = 0;
    Highs_getIntInfoValue(h, "simplex_iteration_count", &it);
    res.iterations += std::max<HighsInt>(it, 0);
    return Highs_getModelStatus(h);
}

DiveResult dive(const SolveInput &in, const ModelView &view, const std::vector<double> &lb,
                const std::vector<double> &ub, const std::vector<double> &x0,
                const DiveSettings &set)
{
    DiveResult res;
    if (!harvest_applies(in) || x0.size() != size_t(in.ncols))
        return res;
    std::vector<double> rounded;
    // A rounded point better than the cutoff ends the dive.
    auto take = [&](const std::vector<double> &x, const std::vector<double> &lo,
                    const std::vector<double> &up) {
        if (!round_point(in, view, x, lo, up, set.int_tol, set.feas_tol, rounded))
            return false;
        const double v = objective_at(in, rounded);
        // Multiplying by sense gives the minimisation form: when maximising, 12 against a cutoff
        // of -10 compares -12 < -10 and is taken.
        if (!(in.sense * v < set.cutoff))
            return false;
        res.found = true;
        res.x = std::move(rounded);
        res.value = v;
        return true;
    };
    if (take(x0, lb, ub))
        return res;
    HighsInstance inst;
    void *h = inst.get();
    Highs_setBoolOptionValue(h, "output_flag", false);
    Highs_setStringOptionValue(h, "presolve", "off");
    Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", set.feas_tol);
    BackendModel bm = translate(in, true);
    if (impossible_bounds(bm) || pass(h, in, bm, false) == kHighsStatusError)
        return res;
    std::vector<double> lo(lb), up(ub);
    // The relaxation at these bounds is not solved, since x0 is already its point; the first run
    // comes after the first tightening.
    for (int j = 0; j < in.ncols; ++j)
        Highs_changeColBounds(h, j, backend_bound(lo[j]), backend_bound(up[j]));
    std::vector<double> x = x0;
    const int m = int(Highs_getNumRow(h));
    std::vector<double> cd(in.ncols), rv(m), rd(m);
    // The last change, to flip once when it makes the relaxation infeasible.
    int last = -1;
    bool last_up = false, flipped = false;
    double last_lo = 0, last_up_bound = 0;
    for (;;) {
        if (set.stop && set.stop->load() != 0)
            break;
        bool dir_up = false;
        const int j = dive_pick(view, x, set.guide, set.int_tol, dir_up);
        // An integral x ends the dive empty-handed, as take has already turned it down.
        if (j < 0)
            break;
        last = j;
        last_up = dir_up;
        last_lo = lo[j];
        last_up_bound = up[j];
        flipped = false;
        // With x[j] = 2.4 and bounds [0, 5], up leaves [3, 5] and a flip gives [0, 2].
        if (dir_up)
            lo[j] = std::ceil(x[j]);
        else
            up[j] = std::floor(x[j]);
        for (;;) {
            Highs_changeColBounds(h, last, backend_bound(lo[last]), backend_bound(up[last]));
            const HighsInt status = run_within(inst, set.threads, set.iteration_limit, res);
            if (status == kHighsModelStatusOptimal)
                break;
            // A spent iteration budget ends the dive here as well; res keeps its counts with found
            // still false.
            if (status != kHighsModelStatusInfeasible || flipped)
                return res;
            // Infeasible: the other side of the last column once.
            flipped = true;
            // Both old bounds return before the other side is tightened, otherwise the interval
            // would be empty. x still holds the point from before the failed run, because it is
            // read only after an optimal one.
            lo[last] = last_lo;
            up[last] = last_up_bound;
            if (last_up)
                up[last] = std::floor(x[last]);
            else
                lo[last] = std::ceil(x[last]);
        }
        Highs_getSolution(h, x.data(), cd.data(), rv.data(), rd.data());
        double obj = 0.0;
        Highs_getDoubleInfoValue(h, "objective_function_value", &obj);
        // Later steps only shrink the bounds, so the relaxation cannot get better again below this
        // point.
        if (in.sense * obj >= set.cutoff)
            return res;
        if (take(x, lo, up))
            return res;
    }
    return res;
}

}  // namespace mip
}  // namespace krvn
