// The cut pool of a problem and the queue of user solutions, as the branch-and-bound sees them.
//
// Pool cuts live in the store (Model::cutpool) and persist across solves. Each has a stable id;
// the KRVNcut handle given out for it is that id, never a pointer, so a handle of a deleted or
// foreign cut is recognised as dead instead of being followed. Managed cuts (stored with the
// managed flag by KRVNaddmanagedcuts64_witharraysizes) are pool cuts without a handle that the
// search applies whenever the node solution violates them.
//
// The node functions (KRVNaddcuts64, KRVNloadcuts, KRVNdelcuts, KRVNgetcutlist, KRVNgetcutmap)
// act on the cut rows of the node whose callbacks are running. The search lends them the node
// through a NodeScope around each node callback:
//
//     cuts::NodeCuts nc;
//     nc.base_row = in.nrows;         // cut row k is row base_row + k of the node problem
//     nc.rows = node.cut_rows;        // the node's cuts (local and loaded pool cuts)
//     nc.x = &x;                      // the node's relaxation solution, null before solving
//     {
//         cuts::NodeScope scope(problem, nc);
//         ... call the node callbacks on problem.handle ...
//     }
//     if (nc.changed) { node.cut_rows = nc.rows; re-solve the node; }
//     take nc.managed_local into the subtree's managed cuts
//
// Outside a scope the node functions fail with code 2 "only allowed in a node callback".
//
// User solutions (KRVNaddmipsol, KRVNloadmipsol, solution files) wait in Model::mipstarts for
// the next MIP solve. The solve takes them with a UserSolutionQueue, completes each (entity
// values fixed, the rest solved), and either settles them for the backend's MIP solver (the
// best one becomes its start solution, every one is reported through usersolnotify) or hands
// them to the search, which offers each completed solution to preintsol (soltype 2) and reports
// the outcome with notify_user_solution.
#pragma once

#include "krvn.h"
#include "solve/backend.h"
#include "store/model.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace krvn {

struct Problem;
struct Model;

namespace cuts {

// ---- cuts ------------------------------------------------------------------------------------

// One cut row: a <= / >= / = row over the problem's columns (columns ascending, no zeros).
struct CutRow {
    uint64_t id = 0;     // pool id, or the id KRVNaddcuts64 gave a node-local cut
    int type = 0;        // the user's cut type
    char rowtype = 'L';  // 'L', 'G' or 'E'
    double rhs = 0.0;
    std::vector<int> cols;
    std::vector<double> vals;

    double activity(const std::vector<double> &x) const;
    double slack(const std::vector<double> &x) const { return rhs - activity(x); }
    // Amount by which x violates the row (<= 0 when satisfied).
    double violation(const std::vector<double> &x) const;
};

// Handle <-> id (the handle of id k is the pointer value k; 0 is NULL).
inline KRVNcut handle_of(uint64_t id)
{
    return reinterpret_cast<KRVNcut>(static_cast<uintptr_t>(id));
}
inline uint64_t id_of(KRVNcut cut)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cut));
}

// A fresh id, unique in the process (pool cuts and node-local cuts alike).
uint64_t new_cut_id();

// Whether a cut type matches the filter (cuttype, interp): interp -1 every cut, 1 equal types,
// 2 bit maps sharing a bit, 3 every bit of `cuttype` set in the type. Other interp values are
// refused by the functions before they call this.
bool type_matches(int type, int cuttype, int interp);

// The global managed cuts of p violated at x by more than tol (copies; takes the pair lock,
// which the caller must not hold on another thread's behalf).
std::vector<CutRow> violated_managed_cuts(Problem &p, const std::vector<double> &x, double tol);

// Every global managed cut of p (copies).
std::vector<CutRow> managed_cuts(Problem &p);

// The pool cut behind a handle, false when the handle is NULL, dead or foreign. Takes the pair
// lock.
bool pool_cut(Problem &p, KRVNcut cut, CutRow &row);

// Whether the model holds any managed cut (the MIP then needs our search).
bool has_managed_cuts(const Model &m);

// The cut rows of the node whose callbacks run (see the top of this file).
struct NodeCuts {
    int base_row = 0;                        // row index of the first cut row in the node problem
    std::vector<CutRow> rows;                // the node's cut rows, in row order
    const std::vector<double> *x = nullptr;  // node relaxation solution, null if none
    const std::vector<char> *basic_rows = nullptr;  // per cut row: its slack is basic; null:
                                                    // basic when the row is not tight at x
    std::vector<CutRow> managed_local;  // managed cuts for the node's subtree (globalvalid 0)
    bool changed = false;               // rows were added or removed: solve the node again
};

// Lends `nc` to the node functions called on p from this thread while the object lives.
// Scopes nest (the innermost wins); each problem/worker handle has its own.
class NodeScope {
public:
    NodeScope(const Problem &p, NodeCuts &nc);
    ~NodeScope();
    NodeScope(const NodeScope &) = delete;
    NodeScope &operator=(const NodeScope &) = delete;

private:
    const Problem *p_;
};

// The node lent to p on this thread, or null.
NodeCuts *current_node(const Problem &p);

// ---- user solutions --------------------------------------------------------------------------

// Outcome of a user solution (usersolnotify status).
enum UserSolStatus {
    kUserSolAccepted = 0,
    kUserSolInfeasible = 1,
    kUserSolRejected = 2,  // rejected by a preintsol callback, or worse than another
    kUserSolPartial = 3,   // partial and not completable
};

// The queued start as given (name, notify, cols, vals), and what its completion found.
struct UserSolution : MipStart {
    // After complete_user_solution:
    bool completed = false;           // x holds a feasible solution of the whole problem
    int status = kUserSolInfeasible;  // status if it is not completed (1 or 3)
    std::vector<double> x;            // over the input's columns
    double objval = 0.0;              // objective at x (problem's own sense)
};

// Entity values fixed, the remaining columns solved (a MIP over the entities not given, within
// opt's limits and stop request). Runs without the pair lock.
void complete_user_solution(const SolveInput &in, const SolveOptions &opt, UserSolution &s);

// Whether x satisfies every constraint of `in`: bounds and entity domains, rows (indicator
// rows where their binary enforces them), sets.
bool feasible(const SolveInput &in, const std::vector<double> &x, double feastol, double inttol);

// Calls the usersolnotify callbacks of p with (name, status); lock not held.
void notify_user_solution(Problem &p, const std::string &name, int status);

// The search's processing of user solutions (lock not held): each one is completed; a completed
// one is offered through `offer` (preintsol with soltype 2, then acceptance as the incumbent),
// which answers whether it was accepted; each is then reported to usersolnotify (when its
// notify flag is set): accepted 0, refused by the offer 2, infeasible 1, partial and not
// completable 3. Stops early on a stop request (the rest is not reported).
void process_user_solutions(Problem &p, std::vector<UserSolution> &list, const SolveInput &in,
                            const SolveOptions &opt,
                            const std::function<bool(UserSolution &)> &offer);

// User solutions queued while the search runs (KRVNaddmipsol from a callback), taken out of the
// store for the search to process at its next node. Takes the pair lock.
std::vector<UserSolution> take_queued_user_solutions(Problem &p);

// Takes the queued user solutions of a MIP solve out of the store (the constructor, lock held)
// and puts them back unless the solve used them (the destructor, lock held): a solve that does
// not reach the MIP path leaves them for the next one. Declare it before anything that swaps
// the model (ExactSolveScope).
class UserSolutionQueue {
public:
    UserSolutionQueue(Problem &p, bool mip);
    ~UserSolutionQueue();
    UserSolutionQueue(const UserSolutionQueue &) = delete;
    UserSolutionQueue &operator=(const UserSolutionQueue &) = delete;

    bool empty() const { return list_.empty(); }
    // The solutions for the search (which then owns their processing). Marks them used.
    std::vector<UserSolution> take();
    // The backend MIP path: completes every solution (pair lock released), gives the best
    // completed one to `in` as the complete start solution, and reports each solution
    // (accepted: the best; rejected: completed but worse; infeasible; partial). Marks them used.
    void settle_for_backend(SolveInput &in, const SolveOptions &opt);

private:
    Problem &p_;
    std::vector<UserSolution> list_;
    bool used_ = false;
};

}  // namespace cuts
}  // namespace krvn
