// The entity a node is split on, and the splits of unbounded nodes.

#include "solve/columns.h"
#include "solve/mip/search.h"

namespace krvn::mip {

// The set whose members that are (or may be) non-zero, nonzero(col), spread further than the
// set allows (of those, the one of lowest directive rank, the first on a tie), split at a
// position r between the first and the last of them: left child members after r are zero;
// right child members up to r (SOS1) or before r (SOS2) are zero. *chosen: the set's index.
bool Search::split_set(const std::function<bool(int)> &nonzero, const std::vector<double> &lb,
                       const std::vector<double> &ub, std::vector<Change> &left,
                       std::vector<Change> &right, bool &left_ok, bool &right_ok, int *chosen) const
{
    int best = -1, best_r = 0;
    for (size_t k = 0; k < in_.sos.size(); ++k) {
        const Sos &s = in_.sos[k];
        const int n = int(s.cols.size());
        int f = -1, l = -1;
        for (int i = 0; i < n; ++i)
            if (nonzero(s.cols[i])) {
                if (f < 0)
                    f = i;
                l = i;
            }
        if (f < 0 || l == f || (s.type == '2' && l == f + 1))
            continue;
        if (best < 0 || set_rank_[k] < set_rank_[best]) {
            best = int(k);
            best_r = s.type == '1' ? f : (f + l) / 2;
        }
    }
    if (best < 0)
        return false;
    split_at(in_.sos[best], best_r, lb, ub, left, right, left_ok, right_ok);
    if (chosen)
        *chosen = best;
    return true;
}

// Ranks and directions of the entities from the input's directives.
void Search::load_directives()
{
    col_rank_.assign(in_.ncols, kUndirected);
    col_dir_.assign(in_.ncols, 'N');
    set_rank_.assign(in_.sos.size(), kUndirected);
    set_dir_.assign(in_.sos.size(), 'N');
    for (const BranchDirective &d : in_.directives) {
        if (d.entity >= 0) {
            col_rank_[d.entity] = d.priority;
            col_dir_[d.entity] = d.dir;
        }
        else {
            set_rank_[-1 - int64_t(d.entity)] = d.priority;
            set_dir_[-1 - int64_t(d.entity)] = d.dir;
        }
    }
}

void Search::split_at(const Sos &s, int r, const std::vector<double> &lb,
                      const std::vector<double> &ub, std::vector<Change> &left,
                      std::vector<Change> &right, bool &left_ok, bool &right_ok) const
{
    left_ok = right_ok = true;
    for (int i = 0; i < int(s.cols.size()); ++i) {
        const int c = s.cols[i];
        const bool zero_ok = lb[c] <= 0 && ub[c] >= 0;
        const bool in_left = i > r;
        const bool in_right = s.type == '1' ? i <= r : i < r;
        if (in_left) {
            left.push_back(Change{c, 0.0, 0.0});
            left_ok = left_ok && zero_ok;
        }
        if (in_right) {
            right.push_back(Change{c, 0.0, 0.0});
            right_ok = right_ok && zero_ok;
        }
    }
}

// A node whose relaxation is unbounded: the relaxation of an indicator row or a set may be
// what is unbounded, so the first undecided one is branched on (children without a bound).
bool Search::split_unbounded(const Node &node, const std::vector<double> &lb,
                             const std::vector<double> &ub)
{
    const std::vector<HighsInt> none;
    for (size_t k = 0; k < in_.indicators.size(); ++k) {
        const Indicator &ind = in_.indicators[k];
        if (indicator_active(k, lb, ub) || lb[ind.col] >= ub[ind.col])
            continue;
        const double on = ind.complement == 1 ? 1.0 : 0.0;
        push_children(node, -INFINITY, none, none, {Change{ind.col, on, on}},
                      {Change{ind.col, 1.0 - on, 1.0 - on}}, true, true);
        return true;
    }
    std::vector<Change> left, right;
    bool left_ok, right_ok;
    const auto undecided = [&](int c) { return lb[c] < 0 || ub[c] > 0; };
    if (!split_set(undecided, lb, ub, left, right, left_ok, right_ok))
        return false;
    push_children(node, -INFINITY, none, none, left, right, left_ok, right_ok);
    return true;
}

// Whether the node's problem has a feasible point: 1 yes, 0 no, -1 not decided (stopped).
int Search::node_feasible(const std::vector<double> &lb, const std::vector<double> &ub)
{
    SolveInput feas = in_;
    feas.lb = lb;
    feas.ub = ub;
    feas.obj.assign(in_.ncols, 0.0);
    feas.qcol1.clear();
    feas.qcol2.clear();
    feas.qval.clear();
    SolveOptions quiet = opt_;
    quiet.output = false;
    quiet.on_incumbent = nullptr;
    quiet.tally = nullptr;
    quiet.mip_cutoff = INFINITY;  // any point will do
    // The nested search's nodes are not this search's: it reports plain checks only.
    if (opt_.on_progress)
        quiet.on_progress = [this](const SolveProgress &s) {
            SolveProgress check;
            check.time = s.time;
            return opt_.on_progress(check);
        };
    const BranchHooks none;
    SolveOutput f = Search(feas, quiet, none).run();
    nodes_ += f.nodes;
    lp_iters_ += f.simplex_iterations;
    if (f.sol_status == kSolOptimal || f.sol_status == kSolFeasible)
        return 1;
    if (f.sol_status == kSolInfeasible)
        return 0;
    if (f.solve_status == kSolveStopped)
        stop_reason_ = f.stop_reason != kStopNone ? f.stop_reason : kStopUser;
    return -1;
}

// Finds the unsatisfied entity of x to branch on and pushes the two children that exclude
// its value: of the entities of lowest directive rank, a fractional integer value (the most
// fractional), else a semi-continuous value inside its gap, else a set, else an indicator row.
// The child explored first follows the entity's preferred direction, if it has one. Returns
// false when x satisfies every entity.
bool Search::branch(const Node &node, const std::vector<double> &x, const std::vector<double> &lb,
                    const std::vector<double> &ub, double value, std::vector<HighsInt> &colstat,
                    std::vector<HighsInt> &rowstat)
{
    // `down` is the child that lowers the entity (a column's down branch, a set's earlier
    // members kept, an indicator binary at 0); the direction decides which comes first.
    // Branchings handed over at this node replace the library's choice: the valid one of
    // lowest priority value (the first on a tie).
    if (!probing_ && !stored_.empty()) {
        const Branching *use = nullptr;
        const NodeState here = state_of(node, lb, ub);
        for (const Branching &b : stored_)
            if (valid_branching(b) && idle_branch(here, b) < 0 &&
                (!use || b.priority < use->priority))
                use = &b;
        if (use) {
            const Branching chosen = *use;
            stored_.clear();
            take_branching(node, value, colstat, rowstat, chosen);
            return true;
        }
        stored_.clear();
        if (opt_.log && opt_.output)
            opt_.log(3, "no stored branching object is valid at this node: default branching used");
    }
    // The library's candidate, offered to the chgbranchobject hook first.
    // Bounds that strong branching tightened (a column one of whose children is infeasible):
    // the children are made from the node with them (`at`, `at_lb`, `at_ub`).
    Node tightened;
    std::vector<double> tight_lb, tight_ub;
    const Node *at = &node;
    const std::vector<double> *at_lb = &lb, *at_ub = &ub;
    auto push = [&](std::vector<Change> down, std::vector<Change> up, bool down_first,
                    bool down_feasible = true, bool up_feasible = true) {
        if (probing_)
            return;
        const Branching own =
            down_first ? as_branching(down, up, down_feasible, up_feasible, at_lb, at_ub)
                       : as_branching(up, down, up_feasible, down_feasible, at_lb, at_ub);
        Branching cand = own;
        const Node &node = *at;
        const std::vector<double> &lb = *at_lb, &ub = *at_ub;
        if (hooks_.chgbranchobject && !stop_requested()) {
            NodeState st = state_of(node, lb, ub);
            st.objval = in_.sense * value;
            hooks_.chgbranchobject(st, cand);
            if (!valid_branching(cand) || idle_branch(st, cand) >= 0) {
                if (opt_.log && opt_.output)
                    opt_.log(3,
                             "the branching object returned is not valid: default branching used");
                cand = own;
            }
        }
        take_branching(node, value, colstat, rowstat, cand);
    };
    auto set = [&](int j, double l, double u) { return Change{j, l, u}; };
    // The direction's choice, or `fallback` without one.
    auto down_first = [](char dir, bool fallback) {
        return dir == 'D' ? true : dir == 'U' ? false : fallback;
    };

    // Integrality: the most fractional value; semi-continuity: the first value in a gap.
    int pick = -1;
    double pick_frac = 0.0;
    int semi = -1;
    // varselection 3: reliability branching among the integer and binary columns of the best
    // rank (strong_branching.cpp).
    const bool reliability = opt_.var_selection == 3 && !probing_;
    if (opt_.var_selection == 3)
        take_shared_pseudo_costs();  // the other workers' latest observations
    std::vector<Candidate> cands;
    for (int j = 0; j < in_.ncols; ++j) {
        const char t = col_type(in_, j);
        const double v = x[j], lim = col_limit(in_, j);
        const double frac = std::fabs(v - std::round(v));
        bool integral_needed = false;
        if (t == 'I' || t == 'B')
            integral_needed = true;
        else if (t == 'S' || t == 'R') {
            if (lb[j] <= 0 && lim > 0 && v > int_tol_ && v < lim - int_tol_) {
                if (semi < 0 || col_rank_[j] < col_rank_[semi])
                    semi = j;
                continue;
            }
            integral_needed = t == 'R';
        }
        else if (t == 'P') {
            integral_needed = v < lim - int_tol_;
        }
        if (!integral_needed || frac <= int_tol_)
            continue;
        if (reliability && (t == 'I' || t == 'B'))
            cands.push_back(Candidate{j, v, v - std::floor(v)});
        // varselection 1: the most fractional; 2: the first; 3: the best pseudo-cost score
        const double score = opt_.var_selection == 3   ? pseudo_score(j, v - std::floor(v))
                             : opt_.var_selection == 2 ? 0.0
                                                       : frac;
        if (pick < 0 || col_rank_[j] < col_rank_[pick] ||
            (col_rank_[j] == col_rank_[pick] && score > pick_frac)) {
            pick = j;
            pick_frac = score;
        }
    }

    // Sets: members fixed at zero on either side of a split position.
    std::vector<Change> left, right;
    bool left_ok = true, right_ok = true;
    int sos = -1;
    const auto nonzero = [&](int c) { return std::fabs(x[c]) > int_tol_; };
    split_set(nonzero, lb, ub, left, right, left_ok, right_ok, &sos);

    // Indicator rows whose binary sits at the enforcing value without being fixed there.
    int ind = -1;
    if (!in_.indicators.empty()) {
        const std::vector<double> act = matrix_activities(in_, x);
        for (size_t k = 0; k < in_.indicators.size(); ++k) {
            const Indicator &indicator = in_.indicators[k];
            const double on = indicator.complement == 1 ? 1.0 : 0.0;
            if (indicator_active(k, lb, ub) || std::fabs(x[indicator.col] - on) > int_tol_)
                continue;
            if (!row_violated(in_, indicator.row, act[indicator.row], feas_tol_))
                continue;
            if (ind < 0 || col_rank_[indicator.col] < col_rank_[in_.indicators[ind].col])
                ind = int(k);
        }
    }

    const int64_t rank_int = pick >= 0 ? col_rank_[pick] : kNoCandidate;
    const int64_t rank_semi = semi >= 0 ? col_rank_[semi] : kNoCandidate;
    const int64_t rank_set = sos >= 0 ? set_rank_[sos] : kNoCandidate;
    const int64_t rank_ind = ind >= 0 ? col_rank_[in_.indicators[ind].col] : kNoCandidate;
    const int64_t best = std::min({rank_int, rank_semi, rank_set, rank_ind});
    if (best == kNoCandidate)
        return false;

    if (rank_int == best) {
        bool down_ok = true, up_ok = true;
        estimate_ = 0.0;
        if (reliability && !cands.empty()) {
            std::vector<Candidate> same;
            for (const Candidate &c : cands)
                if (col_rank_[c.col] == rank_int) {
                    same.push_back(c);
                    estimate_ += std::min(pc_.unit(c.col, 0) * c.f, pc_.unit(c.col, 1) * (1 - c.f));
                }
            std::vector<Change> fixed;
            const StrongChoice sc = reliable_pick(same, lb, ub, value, colstat, rowstat,
                                                  loaded_basis_ == node.id, fixed);
            if (sc.col >= 0) {
                pick = sc.col;
                down_ok = sc.down_ok;
                up_ok = sc.up_ok;
            }
            if (!down_ok && !up_ok) {  // neither child can hold a wanted point
                estimate_ = 0.0;
                fire_infnode(node, lb, ub);
                return true;
            }
            if (!fixed.empty()) {
                tightened = node;
                tight_lb = lb;
                tight_ub = ub;
                for (const Change &c : fixed) {
                    tightened.changes.push_back(c);
                    tight_lb[c.col] = c.lb;
                    tight_ub[c.col] = c.ub;
                }
                at = &tightened;
                at_lb = &tight_lb;
                at_ub = &tight_ub;
                if (sc.col < 0) {  // every candidate lost a child: one child with the bounds
                    push(fixed, {}, true, true, false);
                    estimate_ = 0.0;
                    return true;
                }
            }
        }
        // A partially integer column is continuous from its limit on: the up branch starts
        // there at the latest.
        const double v = x[pick], down = std::floor(v);
        const double up = col_type(in_, pick) == 'P' ? std::min(std::ceil(v), col_limit(in_, pick))
                                                     : std::ceil(v);
        const bool nearer_down = opt_.branch_choice == 0   ? true
                                 : opt_.branch_choice == 1 ? false
                                                           : v - down <= 0.5;
        const bool first_down = down_first(col_dir_[pick], nearer_down);
        pc_tag_ = {pick, first_down, v - down};
        push({set(pick, (*at_lb)[pick], down)}, {set(pick, up, (*at_ub)[pick])}, first_down,
             down_ok, up_ok);
        pc_tag_ = PcTag();
        estimate_ = 0.0;
    }
    else if (rank_semi == best) {
        const double v = x[semi], lim = col_limit(in_, semi);
        push({set(semi, lb[semi], 0.0)}, {set(semi, lim, ub[semi])},
             down_first(col_dir_[semi], v < 0.5 * lim));
    }
    else if (rank_set == best) {
        push(left, right, down_first(set_dir_[sos], true), left_ok, right_ok);
    }
    else {
        const Indicator &indicator = in_.indicators[ind];
        const double on = indicator.complement == 1 ? 1.0 : 0.0;
        // Without a direction the child that enforces the row comes first.
        push({set(indicator.col, 0.0, 0.0)}, {set(indicator.col, 1.0, 1.0)},
             down_first(col_dir_[indicator.col], on == 0.0));
    }
    return true;
}

}  // namespace krvn::mip
