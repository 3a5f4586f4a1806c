// User solutions of a MIP: their processing at the next MIP solve (cuts/pool.h:
// UserSolutionQueue); the entry points in api/user_solutions.cpp.
#include "base/error.h"
#include "base/text.h"
#include "controls/catalogue.h"
#include "core/callbacks.h"
#include "core/problem.h"
#include "cuts/pool.h"
#include "solve/backend_model.h"
#include "solve/columns.h"
#include "solve/from_model.h"
#include "store/args.h"

#include <algorithm>
#include <cmath>

namespace krvn {
namespace cuts {
namespace {

// Nodes a partial user solution's completion may search.
constexpr int64_t kCompletionNodes = 1000;

// Measures the distance to the nearest integer, so 2.9999999 and 3.0000001 both pass with a
// tolerance of 1e-6.
bool integral(double v, double tol)
{
    return std::fabs(v - std::round(v)) <= tol;
}

// Whether value v is admissible for column j on its own (bounds, integrality, semi-continuity);
// `fixed` gets the value to fix the column at.
bool admissible(const SolveInput &in, int j, double v, double feastol, double inttol, double &fixed)
{
    const double lb = in.lb[j], ub = in.ub[j];
    const char t = col_type(in, j);
    fixed = v;
    // Zero is allowed besides the range from the larger of lb and the column limit up to ub. With
    // lb 0, limit 2 and ub 10, the values 0 and 5 pass but 1 fails. The zero test must come first,
    // as the range test would refuse it.
    if (t == 'S' || t == 'R') {
        if (std::fabs(v) <= feastol) {
            fixed = 0.0;
            return true;
        }
        const double lo = std::max(lb, col_limit(in, j));
        if (v < lo - feastol || v > ub + feastol)
            return false;
        if (t == 'R') {
            if (!integral(v, inttol))
                return false;
            fixed = std::round(v);
        }
        return true;
    }
    if (v < lb - feastol || v > ub + feastol)
        return false;
    // A 'P' column must be integral only up to its limit: with limit 5, 3.4 is refused but 7.4
    // passes. The rounded value goes to `fixed`, so the column is not fixed slightly off an
    // integer.
    if (t == 'B' || t == 'I' || (t == 'P' && v <= col_limit(in, j) + feastol)) {
        if (!integral(v, inttol))
            return false;
        fixed = std::round(v);
    }
    return true;
}

}  // namespace

// Tests columns, then rows, then sets, and stops at the first violation. x must hold at least
// in.ncols values, as it is indexed without a size check.
bool feasible(const SolveInput &in, const std::vector<double> &x, double feastol, double inttol)
{
    for (int j = 0; j < in.ncols; ++j) {
        double fixed;
        if (!admissible(in, j, x[j], feastol, inttol, fixed))
            return false;
    }
    SolveOutput tmp;
    tmp.x = x;
    fill_rows(in, tmp);
    // Marks the rows whose indicator binary is not at its enforcing value, 1 when complement is
    // positive and 0 otherwise. Such rows may be violated freely.
    std::vector<char> off(static_cast<size_t>(in.nrows), 0);
    for (const Indicator &ind : in.indicators) {
        const double on = ind.complement > 0 ? 1.0 : 0.0;
        if (std::fabs(x[ind.col] - on) > inttol)
            off[ind.row] = 1;
    }
    for (int i = 0; i < in.nrows; ++i) {
        if (!off[i] && row_violated(in, i, tmp.activity[i], feastol))
            return false;
    }
    // Values within feastol of zero count as zero. Type 1 allows one nonzero, type 2 allows two if
    // they are neighbours in set order: positions 1 and 2 pass, 1 and 3 do not.
    for (const Sos &s : in.sos) {
        int first = -1, last = -1, count = 0;
        for (size_t k = 0; k < s.cols.size(); ++k)
            if (std::fabs(x[s.cols[k]]) > feastol) {
                if (first < 0)
                    first = static_cast<int>(k);
                last = static_cast<int>(k);
                ++count;
            }
        if (s.type == '1' && count > 1)
            return false;
        if (s.type == '2' && (count > 2 || (count == 2 && last != first + 1)))
            return false;
    }
    return true;
}

namespace {

// Moves only the MipStart part; the completion fields keep their defaults. It empties the store's
// list, so the caller must hold the lock.
std::vector<UserSolution> from_store(std::vector<MipStart> &starts)
{
    std::vector<UserSolution> list;
    for (MipStart &m : starts) {
        list.emplace_back();
        static_cast<MipStart &>(list.back()) = std::move(m);
    }
    starts.clear();
    return list;
}

// The queued solutions back in store form, in their order.
std::vector<MipStart> to_store(std::vector<UserSolution> &list)
{
    std::vector<MipStart> starts;
    for (UserSolution &s : list)
        starts.push_back(std::move(static_cast<MipStart &>(s)));
    return starts;
}

}  // namespace

// Fixes the given non-continuous values in a copy of the problem and solves for the rest. On
// failure x is left empty and the status tells why.
void complete_user_solution(const SolveInput &in, const SolveOptions &opt, UserSolution &s)
{
    s.completed = false;
    s.x.clear();
    const double feastol = opt.feas_tol > 0 ? opt.feas_tol : 1e-6;
    const double inttol = opt.mip_feas_tol > 0 ? opt.mip_feas_tol : 1e-6;
    SolveInput sub = in;
    sub.start_cols.clear();
    sub.start_vals.clear();
    sub.colstat.clear();
    sub.rowstat.clear();
    sub.source = nullptr;
    std::vector<char> given(static_cast<size_t>(in.ncols), 0);
    for (size_t k = 0; k < s.cols.size(); ++k) {
        const int j = s.cols[k];
        if (j < 0 || j >= in.ncols)
            continue;
        // Given continuous columns are marked too, but their values are not used.
        given[j] = 1;
        if (col_type(in, j) == 'C')
            continue;  // continuous values are solved for
        double fixed;
        if (!admissible(in, j, s.vals[k], feastol, inttol, fixed)) {
            s.status = kUserSolInfeasible;
            return;
        }
        // If a column is listed twice, the later value wins.
        sub.lb[j] = sub.ub[j] = fixed;
    }
    // Only non-continuous columns matter here. If all of them are given, the solve has just the
    // continuous part left; if one is absent, the search is capped at kCompletionNodes.
    bool complete = true;
    for (int j = 0; j < in.ncols; ++j)
        if (col_type(in, j) != 'C' && !given[j])
            complete = false;
    SolveOptions o;
    o.kind = SolveKind::Mip;
    o.feas_tol = opt.feas_tol;
    o.opt_tol = opt.opt_tol;
    o.mip_feas_tol = opt.mip_feas_tol;
    o.time_limit = opt.time_limit;
    o.node_limit = complete ? -1 : kCompletionNodes;
    o.threads = opt.threads;
    o.output = false;
    o.stop = opt.stop;
    const SolveOutput out = solve(sub, o);
    // A feasible point is enough; it need not be optimal.
    const bool found = out.error == 0 && out.has_x &&
                       (out.sol_status == kSolOptimal || out.sol_status == kSolFeasible) &&
                       static_cast<int>(out.x.size()) >= in.ncols;
    if (!found) {
        s.status = complete ? kUserSolInfeasible : kUserSolPartial;
        return;
    }
    // Keeps just the input's columns, and takes the objective from `in` rather than from the
    // solver's output.
    s.x.assign(out.x.begin(), out.x.begin() + in.ncols);
    s.objval = objective_at(in, s.x);
    s.completed = true;
    s.status = kUserSolAccepted;
}

void notify_user_solution(Problem &p, const std::string &name, int status)
{
    fire_each(p, kCbUserSolNotify, [&](const EventCallback &c) {
        reinterpret_cast<KRVNcb_usersolnotify>(c.f)(p.handle, c.data, name.c_str(), status);
    });
}

void process_user_solutions(Problem &p, std::vector<UserSolution> &list, const SolveInput &in,
                            const SolveOptions &opt,
                            const std::function<bool(UserSolution &)> &offer)
{
    // The stop test comes before each completion, since one may take a whole MIP solve. An
    // uncompleted solution keeps the status that its completion set.
    for (UserSolution &s : list) {
        if (p.stop_requested())
            return;
        complete_user_solution(in, opt, s);
        if (s.completed)
            s.status = offer(s) ? kUserSolAccepted : kUserSolRejected;
        if (s.notify)
            notify_user_solution(p, s.name, s.status);
    }
}

// The lock covers only the move out of the store, so completion and callbacks can run later
// without it.
std::vector<UserSolution> take_queued_user_solutions(Problem &p)
{
    p.lock();
    std::vector<UserSolution> list = from_store(p.model.mipstarts);
    p.unlock();
    return list;
}

UserSolutionQueue::UserSolutionQueue(Problem &p, bool mip) : p_(p)
{
    if (mip)
        list_ = from_store(p.model.mipstarts);
}

UserSolutionQueue::~UserSolutionQueue()
{
    // Nothing goes back after take or settle_for_backend, or when the solve was not a MIP and the
    // list stayed empty.
    if (used_ || list_.empty())
        return;
    p_.lock();
    // Solutions queued in the meantime go behind the ones taken earlier: if A and B were taken and
    // C arrived since, the store ends up with A, B, C.
    std::vector<MipStart> back = to_store(list_);
    for (MipStart &m : p_.model.mipstarts)
        back.push_back(std::move(m));
    p_.model.mipstarts.swap(back);
    p_.unlock();
}

std::vector<UserSolution> UserSolutionQueue::take()
{
    // Set before the list is moved out, so the destructor leaves the store alone.
    used_ = true;
    return std::move(list_);
}

void UserSolutionQueue::settle_for_backend(SolveInput &in, const SolveOptions &opt)
{
    used_ = true;
    if (list_.empty())
        return;
    own_matrix(in);  // completing a solution solves a copy of the problem
    int best = -1;
    for (size_t k = 0; k < list_.size(); ++k) {
        if (p_.stop_requested())
            break;
        UserSolution &s = list_[k];
        complete_user_solution(in, opt, s);
        // Multiplying by the sense makes smaller better in both directions: with sense 1, 8 beats
        // 10, and with sense -1, 12 beats 10, each giving -2. Ties keep the earlier solution.
        if (s.completed && (best < 0 || in.sense * (s.objval - list_[best].objval) < 0))
            best = static_cast<int>(k);
    }
    // Any earlier start is dropped even if no user solution could be completed.
    in.start_cols.clear();
    in.start_vals.clear();
    if (best >= 0) {
        for (int j = 0; j < in.ncols; ++j)
            in.start_cols.push_back(j);
        in.start_vals = list_[best].x;
    }
    // Reports wait until all completions are done, because a later solution can still beat an
    // earlier one. With objectives 10 and then 8 under sense 1, the first is reported as rejected
    // and the second as accepted.
    for (size_t k = 0; k < list_.size(); ++k) {
        UserSolution &s = list_[k];
        if (s.completed && static_cast<int>(k) != best)
            s.status = kUserSolRejected;
        if (s.notify)
            notify_user_solution(p_, s.name, s.status);
    }
}

}  // namespace cuts
}  // namespace krvn
