/*
 * Solves a chain of ever tighter problems, one per priority, on a single working copy of the
 * input. Each pass overwrites the linear objective with the group's weighted sum, solves, and
 * records a summary. If the level ended optimal and another follows, a row holding its value is
 * appended, and its solution and any basis become the next start. Those rows stay in the working
 * copy through later levels and are cut from the output on return. After the loop the value is
 * recomputed for objective 0, and a MIP's bound and gap are restated to match.
 */
#include "solve/multiobjective.h"

#include "krvn.h"
#include "solve/mip_gap.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace krvn {

namespace {

// Appends the row lo <= coef.x <= up as 'G', 'L' or 'E' to a column-compressed problem.
void append_row(SolveInput &in, const std::vector<double> &coef, char type, double rhs)
{
    const int row = in.nrows++;
    in.rowtype.push_back(type);
    in.rhs.push_back(rhs);
    if (!in.range.empty())
        in.range.push_back(0.0);
    // Each column's entries lie together, so one new row shifts every later column and the arrays
    // are rebuilt. With starts {0, 2, 3} and coef {5, 0}, the entry goes to the end of column 0
    // and the starts become {0, 3, 4}.
    std::vector<int64_t> start(in.ncols + 1, 0);
    std::vector<int> rowind;
    std::vector<double> val;
    rowind.reserve(in.rowind.size() + in.ncols);
    val.reserve(in.val.size() + in.ncols);
    for (int j = 0; j < in.ncols; ++j) {
        for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p) {
            rowind.push_back(in.rowind[p]);
            val.push_back(in.val[p]);
        }
        if (coef[j] != 0.0) {
            rowind.push_back(row);
            val.push_back(coef[j]);
        }
        start[j + 1] = int64_t(rowind.size());
    }
    in.colstart = std::move(start);
    in.rowind = std::move(rowind);
    in.val = std::move(val);
}

// Drops everything after the first `nrows` rows from the row vectors of an output.
void keep_rows(SolveOutput &out, int nrows)
{
    // The held rows were appended after the caller's, so cutting the tail removes exactly them.
    // Vectors that are shorter, such as empty ones, stay as they are.
    for (std::vector<double> *v :
         {&out.activity, &out.slack, &out.dual, &out.dual_ray, &out.root_slack, &out.root_dual})
        if (int(v->size()) > nrows)
            v->resize(nrows);
    if (int(out.rowstat.size()) > nrows)
        out.rowstat.resize(nrows);
}

SolveOutput summary_of(const SolveOutput &out)
{
    SolveOutput s;
    s.error = out.error;
    s.error_text = out.error_text;
    s.solve_status = out.solve_status;
    s.sol_status = out.sol_status;
    s.lp_status = out.lp_status;
    s.mip_status = out.mip_status;
    s.stop_reason = out.stop_reason;
    s.optimize_type = out.optimize_type;
    s.objval = out.objval;
    s.lp_objval = out.lp_objval;
    s.presolved = out.presolved;
    s.best_bound = out.best_bound;
    s.mip_gap = out.mip_gap;
    s.simplex_iterations = out.simplex_iterations;
    s.barrier_iterations = out.barrier_iterations;
    s.nodes = out.nodes;
    s.mip_solutions = out.mip_solutions;
    s.active_nodes = out.active_nodes;
    s.solve_time = out.solve_time;
    return s;
}

// The bound, relaxation and gap of a MIP's whole solve describe objective 0, as its value does:
// those of its level when objective 0 alone makes that level (its weight w > 0 scales them by
// 1/w); otherwise no bound on it is known. `sense` is the objective sense (1 minimise).
template <class Groups>
void describe_objective_zero(const std::vector<LinearObjective> &objectives, const Groups &groups,
                             const std::vector<SolveOutput> &levels, int sense, SolveOutput &out)
{
    if (objectives.size() < 2 || out.optimize_type != kOptimizeMip)
        return;
    // Groups are walked in the order they were solved, so this count also indexes `levels`. It can
    // point past the end when the solve stopped before objective 0's group.
    size_t level = 0;
    bool alone = false;
    for (const auto &g : groups) {
        if (std::find(g.second.begin(), g.second.end(), size_t(0)) != g.second.end()) {
            alone = g.second.size() == 1;
            break;
        }
        ++level;
    }
    const double w = objectives[0].weight;
    if (alone && w > 0 && level < levels.size()) {
        // The level minimised or maximised w times objective 0, constant included: with w = 2, a
        // level bound of 10 is a bound of 5 on objective 0.
        out.best_bound = levels[level].best_bound / w;
        out.lp_objval = levels[level].lp_objval / w;
    }
    else {
        // The bound that says nothing: minus infinity when minimising, plus infinity when
        // maximising. The gap below then becomes infinite too.
        out.best_bound = -sense * KRVN_INFINITY;
        out.lp_objval = -sense * KRVN_INFINITY;
    }
    const bool solution = out.has_x && std::fabs(out.best_bound) < KRVN_INFINITY;
    out.mip_gap = solution ? relative_gap(out.objval, out.best_bound)
                           : KRVN_INFINITY;
}

}  // namespace

SolveOutput solve_lexicographic(const SolveInput &base,
                                const std::vector<LinearObjective> &objectives,
                                const SolveOptions &opt, std::vector<SolveOutput> &levels,
                                const LevelHooks &hooks)
{
    levels.clear();
    SolveOutput out;
    for (const LinearObjective &o : objectives)
        if (int(o.coef.size()) != base.ncols) {
            out.error = 1;
            out.error_text = "objective coefficients do not match the column count";
            out.solve_status = kSolveFailed;
            return out;
        }
    // The working copy keeps the quadratic part through all levels, so it would enter every
    // group's objective, and a linear row could not hold such a level.
    if (objectives.size() > 1 && !base.qval.empty()) {
        out.error = 5;
        out.error_text = "a quadratic objective cannot be combined with further objectives";
        out.solve_status = kSolveFailed;
        return out;
    }

    // Groups by priority, highest first; indices keep their order inside a group.
    std::map<int, std::vector<size_t>, std::greater<int>> groups;
    // Priorities 1, 3, 3 give group 3 with objectives 1 and 2, solved first, then group 1 with
    // objective 0.
    for (size_t k = 0; k < objectives.size(); ++k)
        groups[objectives[k].priority].push_back(k);

    SolveInput in = base;
    const double total_limit = opt.time_limit;
    double used_time = 0.0;
    int level = 0;
    for (auto it = groups.begin(); it != groups.end(); ++it, ++level) {
        in.obj.assign(in.ncols, 0.0);
        in.objconst = 0.0;
        double abstol = 0.0, reltol = 0.0;
        for (size_t k : it->second) {
            const LinearObjective &o = objectives[k];
            for (int j = 0; j < in.ncols; ++j)
                in.obj[j] += o.weight * o.coef[j];
            in.objconst += o.weight * o.constant;
            abstol = std::max(abstol, o.abstol);
            reltol = std::max(reltol, o.reltol);
        }
        SolveOptions lopt = opt;
        // The cutoff bounds the first level's objective; the row that holds that level near
        // its optimum keeps it below the cutoff on the levels after.
        if (level > 0)
            lopt.mip_cutoff = INFINITY;
        if (total_limit > 0) {
            // The limit covers all levels together: of 60 seconds with 45 used, the next level
            // gets 15. When nothing is left, `out` still carries the previous level's solution.
            lopt.time_limit = total_limit - used_time;
            if (lopt.time_limit <= 0) {
                out.solve_status = kSolveStopped;
                out.stop_reason = kStopTimeLimit;
                break;
            }
        }
        // Runs before the stop flag is read, so a stop raised inside the hook prevents this
        // level's solve.
        if (hooks.before)
            hooks.before(level);
        if (opt.stop && opt.stop->load() != 0) {
            if (level > 0) {
                out.solve_status = kSolveStopped;
                out.stop_reason = opt.stop->load();
                // The solution was optimal for the levels done, but the remaining ones were not
                // optimised, so it counts as feasible only.
                if (out.sol_status == kSolOptimal)
                    out.sol_status = kSolFeasible;
            }
            break;
        }
        SolveOutput res = solve(in, lopt);
        used_time += res.solve_time;
        if (res.error != 0) {
            keep_rows(res, base.nrows);
            return res;
        }
        // The summary and the hook both need `res` intact, so they come before it is moved into
        // `out`.
        levels.push_back(summary_of(res));
        if (hooks.after)
            hooks.after(level, res);
        out = std::move(res);
        if (out.solve_status != kSolveCompleted || out.sol_status != kSolOptimal)
            break;
        if (std::next(it) == groups.end())
            break;

        // Hold this level near its optimum and start the next one from here.
        const double best = out.objval;
        // Minimising with best 200 and reltol 0.01 gives tol 2 and the row objective <= 202.
        // Maximising, held is -200 + 2 = -198, and multiplying by the sense again gives objective
        // >= 198.
        const double tol = std::max(abstol, reltol * std::fabs(best));
        const bool minimise = in.sense == 1;
        double held = in.sense * best + tol;  // minimisation form
        if (level == 0)
            held = std::min(held, cutoff_threshold(opt.mip_cutoff));
        // This must precede the next pass, which overwrites in.obj. The constant moves to the
        // right-hand side because the row holds only the column terms.
        append_row(in, in.obj, minimise ? 'L' : 'G', in.sense * held - in.objconst);
        in.start_cols.resize(in.ncols);
        for (int j = 0; j < in.ncols; ++j)
            in.start_cols[j] = j;
        // Copied, not moved: `out` is still the result if the next level never gets solved.
        in.start_vals = out.x;
        if (out.has_basis) {
            in.colstat = out.colstat;
            in.rowstat = out.rowstat;
            // A basis needs as many basic variables as rows, so the new row enters with its own
            // slack basic. The statuses from `out` already cover the rows held earlier.
            in.rowstat.push_back(kBasisBasic);
        }
        else {
            // Statuses left from an earlier level would be one row short of the enlarged problem.
            in.colstat.clear();
            in.rowstat.clear();
        }
    }

    keep_rows(out, base.nrows);
    if (out.has_x && !objectives.empty()) {  // objective 0 with its quadratic part
        const LinearObjective &o0 = objectives[0];
        double v = o0.constant;
        for (int j = 0; j < base.ncols; ++j)
            v += o0.coef[j] * out.x[j];
        // Each stored pair counts once, halved only on the diagonal: a value of 4 on column 0 at
        // x0 = 3 adds 18, while 4 between columns at 3 and 2 adds 24.
        for (size_t k = 0; k < base.qval.size(); ++k) {
            const double t = base.qval[k] * out.x[base.qcol1[k]] * out.x[base.qcol2[k]];
            v += base.qcol1[k] == base.qcol2[k] ? 0.5 * t : t;
        }
        out.objval = v;
    }
    // Comes after objval is recomputed, since the gap is measured from it.
    describe_objective_zero(objectives, groups, levels, base.sense, out);
    out.solve_time = used_time;
    return out;
}

}  // namespace krvn
