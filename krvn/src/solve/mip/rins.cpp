/*
 * Copies the model, collapses the bounds of agreeing integer columns and solves the rest in a
 * HiGHS instance that lives only for the call. An unsuitable model or an unfit number of fixings
 * returns before that instance is created. HiGHS's point is reported only after a feasibility
 * check and an objective comparison made on the caller's model. During the run the stop flag is
 * polled through the interrupt callback.
 */
#include "solve/mip/rins.h"

#include "interfaces/highs_c_api.h"
#include "solve/backend_model.h"
#include "solve/highs_instance.h"
#include "solve/mip/point_check.h"
#include "solve/mip/root_harvest.h"

#include <algorithm>
#include <cmath>

namespace krvn {
namespace mip {

namespace {

void on_interrupt(int type, const char *, const HighsCallbackDataOut *, HighsCallbackDataIn *in,
                  void *user)
{
    // Null when the caller gave no stop flag; nothing is interrupted from here then.
    const auto *stop = static_cast<const std::atomic<int> *>(user);
    if (type == kHighsCallbackMipInterrupt && stop && stop->load() != 0 && in)
        in->user_interrupt = 1;
}

}  // namespace

RinsResult rins(const SolveInput &in, const ModelView &view, const std::vector<double> &relax,
                const std::vector<double> &inc, double inc_value, const RinsSettings &set)
{
    RinsResult res;
    if (!harvest_applies(in) || relax.size() != size_t(in.ncols) ||
        inc.size() != size_t(in.ncols) || set.time_limit <= 0 ||
        (set.stop && set.stop->load() != 0))
        return res;
    SolveInput sub = in;
    int integers = 0;
    for (int j = 0; j < in.ncols; ++j) {
        if (!view.integral[j])
            continue;
        ++integers;
        if (std::fabs(relax[j] - inc[j]) <= set.int_tol) {
            // Rounded because the incumbent may miss an integer by the tolerance: 2.9999999 gives
            // both bounds as 3.
            sub.lb[j] = sub.ub[j] = std::round(inc[j]);
            ++res.fixed;
        }
    }
    // With 10 integer columns and a share of 0.3, 2 fixings are too few and 3 suffice; all 10
    // would leave only continuous columns to move.
    if (integers == 0 || res.fixed < set.min_fixed_share * integers || res.fixed == integers)
        return res;
    HighsInstance inst;
    void *h = inst.get();
    Highs_setBoolOptionValue(h, "output_flag", false);
    Highs_setIntOptionValue(h, "mip_max_nodes",
                            HighsInt(std::min<int64_t>(set.node_limit, 1 << 30)));
    Highs_setDoubleOptionValue(h, "time_limit", set.time_limit);
    Highs_setDoubleOptionValue(h, "mip_feasibility_tolerance", set.int_tol);
    Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", set.feas_tol);
    BackendModel bm = translate(sub, false);
    if (impossible_bounds(bm) || pass(h, sub, bm, false) == kHighsStatusError)
        return res;
    // The incumbent is a start (feasible there: the fixings are its values), so only better
    // points are searched for.
    Highs_setSolution(h, inc.data(), nullptr, nullptr, nullptr);
    Highs_setCallback(h, on_interrupt, const_cast<std::atomic<int> *>(set.stop));
    Highs_startCallback(h, kHighsCallbackMipInterrupt);
    {
        HighsRunScope scope;
        inst.run(set.threads);
    }
    // Set whatever the outcome, so ran without found means the run gave no better point.
    res.ran = true;
    int64_t nodes = 0;
    if (Highs_getInt64InfoValue(h, "mip_node_count", &nodes) == kHighsStatusOk)
        res.nodes = nodes;
    HighsInt has = 0;
    Highs_getIntInfoValue(h, "primal_solution_status", &has);
    if (has != kHighsSolutionStatusFeasible)
        return res;
    std::vector<double> x(in.ncols), cd(in.ncols), rv(in.nrows), rd(in.nrows);
    Highs_getSolution(h, x.data(), cd.data(), rv.data(), rd.data());
    // Checked on the full model's own data (the fixings are bounds it may leave).
    if (!point_feasible(in, x, set.feas_tol, set.int_tol))
        return res;
    const double v = objective_at(in, x);
    // Multiplying by sense compares both as minimisation. Against an incumbent of 200 the gain
    // must exceed 2e-7, so getting the start back does not count as found.
    if (in.sense * v >= in.sense * inc_value - 1e-9 * std::max(1.0, std::fabs(inc_value)))
        return res;
    res.found = true;
    res.x = std::move(x);
    res.value = v;
    return res;
}

}  // namespace mip
}  // namespace krvn
