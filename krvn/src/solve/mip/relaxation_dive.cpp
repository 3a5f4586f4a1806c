// A dive in the search's own relaxation, for models whose candidates the callbacks judge (lazy
// constraints): the node's rows stay, the cuts the callbacks gave the node included, so the
// dive's points already satisfy most of what they enforce. The managed cuts a point violates
// join the dive's relaxation; an integral point is offered as a candidate, and when the
// callbacks reject it with cuts that exclude it, those join as well and the dive goes on from
// there. A dive over the model's rows alone (diving.cpp) ends on points the callbacks reject.
// Its rows leave the backend afterwards, and the node's bounds come back (the node's basis
// is then loaded again). Such models' RINS is this dive in the neighbourhood of the
// incumbent (the columns on which it and the node's point agree fixed).

#include "solve/mip/backend_rows.h"
#include "solve/mip/diving.h"
#include "solve/mip/search.h"

#include <climits>
#include <cstdint>

namespace krvn::mip {

bool Search::candidates_judged() const
{
    return hooks_.preintsol && (!hooks_.preintsol_watched || hooks_.preintsol_watched());
}

DiveResult Search::relaxation_dive(const std::vector<double> &x0, const std::vector<double> &lb,
                                   const std::vector<double> &ub, int64_t iteration_limit,
                                   const std::vector<double> *near)
{
    // Rounds of rows added to one point before the dive gives up on it.
    constexpr int kMaxRowRounds = 20;
    // Fresh starts from the node's bounds when the dive's relaxation becomes infeasible: the
    // rows it gathered stay, so each start comes nearer to points the callbacks accept (the
    // lazy tours: without them the root's dive ended infeasible after rejecting its first
    // points; 2, 4 and 8 starts measured alike, the CPU summed over 18 instances a sixth below).
    constexpr int kMaxRestarts = 4;
    // The share of the fractional columns rounded at once (at least one; when the relaxation
    // then becomes infeasible, the first of them alone): the lazy tours' root dives took 200-900
    // relaxations one column at a time and often ran out of iterations; a tenth at once,
    // CPU summed over 24 instances 11.8 -> 10.2 s with cuts at optnode, 15.4 -> 13.5 s by
    // rejection (a twentieth 10.3 s, a quarter 11.7 s).
    constexpr double kRoundShare = 0.1;
    DiveResult res;
    const int n = in_.ncols;
    if (quadratic_ || x0.size() != size_t(n) || !plan_.view)
        return res;
    void *h = inst_.get();
    const HighsInt rows0 = Highs_getNumRow(h);
    loaded_basis_ = 0;
    // The dive's bounds; in the neighbourhood of the incumbent, the integer columns on which
    // it and x0 agree fixed at their values.
    std::vector<double> nl(lb), nu(ub);
    if (near) {
        for (int j = 0; j < n; ++j)
            if (plan_.view->integral[j] && std::fabs(x0[j] - (*near)[j]) <= int_tol_) {
                const double v = std::round((*near)[j]);
                if (v >= nl[j] - int_tol_ && v <= nu[j] + int_tol_)
                    nl[j] = nu[j] = v;
            }
    }
    std::vector<double> dl(nl), du(nu);
    load_column_bounds(dl, du);
    std::vector<double> x = x0, cd(n), rv, rd;
    std::vector<double> guide = best_x_;
    Node none;
    int row_rounds = 0, restarts = 0;
    bool flipped = false, resolve = false;
    // The columns rounded at the last step, with their bounds before.
    struct Rounded {
        int col;
        bool up;
        double lo, ub;
    };
    std::vector<Rounded> last;
    auto to_backend = [&](int j) { load_column_bound(j, dl[j], du[j]); };
    auto solve = [&]() { return run_within(inst_, opt_.threads, iteration_limit, res); };
    while (!stop_requested() && guard_.reason == kStopNone) {
        if (!resolve) {
            std::vector<DivePick> picks =
                dive_picks(*plan_.view, x, guide.empty() ? nullptr : &guide, int_tol_, SIZE_MAX);
            if (!picks.empty()) {
                picks.resize(std::max<size_t>(1, size_t(kRoundShare * double(picks.size()))));
                last.clear();
                flipped = false;
                row_rounds = 0;
                for (const DivePick &p : picks) {
                    const int j = p.col;
                    last.push_back({j, p.up, dl[j], du[j]});
                    if (p.up)
                        dl[j] = std::ceil(x[j]);
                    else
                        du[j] = std::floor(x[j]);
                    to_backend(j);
                }
            }
            else {
                // Integral: a candidate. Rejected, the cuts that exclude it join the dive.
                const Offer o = offer_candidate(x);
                if (o == Offer::Accepted) {
                    res.found = true;
                    res.x = x;
                    res.value = objective_at(in_, x);
                    break;
                }
                const std::vector<LocalCut> cuts = violated_managed(none, x);
                if (cuts.empty() || ++row_rounds > kMaxRowRounds)
                    break;
                add_cut_rows(h, cuts);
            }
        }
        resolve = false;
        HighsInt status = solve();
        if (status == kHighsModelStatusInfeasible && last.size() > 1) {
            // Too many at once: the first of them alone.
            for (size_t i = 1; i < last.size(); ++i) {
                dl[last[i].col] = last[i].lo;
                du[last[i].col] = last[i].ub;
                to_backend(last[i].col);
            }
            last.erase(last.begin() + 1, last.end());
            status = solve();
        }
        if (status == kHighsModelStatusInfeasible && last.size() == 1 && !flipped) {
            // The other side of the last column, once.
            flipped = true;
            const Rounded &r = last[0];
            dl[r.col] = r.lo;
            du[r.col] = r.ub;
            if (r.up)
                du[r.col] = std::floor(x[r.col]);
            else
                dl[r.col] = std::ceil(x[r.col]);
            to_backend(r.col);
            status = solve();
        }
        if (status == kHighsModelStatusInfeasible && restarts < kMaxRestarts) {
            // Over again from the node's bounds, with the rows gathered so far.
            ++restarts;
            dl = nl;
            du = nu;
            load_column_bounds(dl, du);
            last.clear();
            row_rounds = 0;
            status = solve();
        }
        if (status != kHighsModelStatusOptimal)
            break;
        const HighsInt rows = Highs_getNumRow(h);
        rv.resize(rows);
        rd.resize(rows);
        Highs_getSolution(h, x.data(), cd.data(), rv.data(), rd.data());
        if (in_.sense * Highs_getObjectiveValue(h) >= cutoff())
            break;
        // The managed cuts the point violates join before the next column is rounded.
        std::vector<LocalCut> cuts = violated_managed(none, x);
        if (!cuts.empty()) {
            if (++row_rounds > kMaxRowRounds)
                break;
            add_cut_rows(h, cuts);
            resolve = true;
        }
    }
    Highs_setIntOptionValue(h, "simplex_iteration_limit", INT_MAX);
    const HighsInt rows = Highs_getNumRow(h);
    if (rows > rows0)
        Highs_deleteRowsByRange(h, rows0, rows - 1);
    load_column_bounds(lb, ub);
    lp_iters_ += res.iterations;
    if (guard_.hook_error)
        std::rethrow_exception(guard_.hook_error);
    return res;
}

}  // namespace krvn::mip
