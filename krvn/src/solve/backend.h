// The solve engine: one self-contained problem description in, one result record out.
//
// The engine knows nothing about problem handles or the model store; callers flatten their
// model into a SolveInput (see from_model.h) and keep the SolveOutput (see results.h).
// LP, convex QP and MILP (integer, binary, semi-continuous, semi-integer and partially
// integer columns, SOS1/SOS2 sets, indicator rows) are solved with HiGHS, MIP content after
// an exact rewriting into plain MILP (reformulate.h). Content whose rewriting would need
// bounds it lacks, convex quadratic objectives with entities, and MIPs with branching
// directives go to our own branch-and-bound over HiGHS relaxations (branch_bound.h).
#pragma once

#include "solve/status.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace krvn {

// The value a MIP point's objective (minimisation form) must lie below to beat the cutoff `c`:
// c less a rounding margin of the objective's sum (1e-9 relative), so that a point at the
// cutoff has one verdict on every route (it does not beat it). Every route prunes and accepts
// at this threshold; an infinite cutoff is its own.
inline double cutoff_threshold(double c)
{
    return std::isfinite(c) ? c - 1e-9 * std::max(1.0, std::fabs(c)) : c;
}

struct BranchHooks;    // branch_bound.h
struct ParallelSetup;  // branch_bound.h

// Special ordered set: at most one (type '1') or at most two adjacent (type '2') members
// non-zero, adjacency taken in the order of the member list (ascending reference values).
struct Sos {
    char type = '1';             // '1' or '2'
    std::vector<int> cols;       // members, ordered
    std::vector<double> refval;  // reference values, same length as cols (informative only)
};

// Indicator row: row `row` must hold when binary column `col` equals 1 (complement 1) or
// equals 0 (complement -1). Such a row is not imposed unconditionally.
struct Indicator {
    int row = -1;
    int col = -1;
    int complement = 1;
};

// Branching directive of the branch-and-bound: entity j >= 0 is column j, -1-k is set k.
// Among the unsatisfied entities of a node, the one with the lowest priority is branched on
// (entities without a directive come after every entity with one); dir 'U' explores the up
// child first (column >= ceil, semi-continuous on, a set's later members kept, an indicator
// binary at 1), 'D' the down child first, 'N' leaves the order to the search.
struct BranchDirective {
    int entity = 0;
    int priority = 0;
    char dir = 'N';
};

struct SolveInput;

// The caller's own copy of the problem of a SolveInput (its matrix held by row: the same
// entries, each row's columns ascending), left unchanged while a solve runs.
class InputSource {
public:
    virtual ~InputSource() = default;
    // activity[i] = the sum over row i of value * x[column], added in column order: the same
    // sum as the column-wise matrix gives.
    virtual void activities(const double *x, double *activity) const = 0;
    // Fills in again what solve_releasing() released: the matrix (colstart, rowind, val), the
    // column arrays lb, ub, coltype, limit and the row ranges.
    virtual void refill(SolveInput &in) const = 0;
    // Entries of the matrix.
    virtual int64_t nnz() const = 0;
    // The matrix compressed by row (start: nrows+1 offsets into `cols` and `vals`), read in
    // place where the caller's copy has that form, else copied into `own_cols`/`own_vals`.
    virtual void rows(std::vector<int> &start, const int *&cols, const double *&vals,
                      std::vector<int> &own_cols, std::vector<double> &own_vals) const = 0;
    // While the backend runs on an exact copy of rows(), the caller's copy of the matrix may
    // step aside: lend_rows() frees it when the caller allows that (nothing reads the caller's
    // matrix until the run ends) and every value is larger in magnitude than `exact_above`;
    // false keeps it. take_back_rows() restores it from `fill`, which writes what rows() gave
    // (start: nrows+1 offsets, columns, values).
    virtual bool lend_rows(double /*exact_above*/) const { return false; }
    virtual void take_back_rows(const std::function<void(int *, int *, double *)> & /*fill*/) const
    {
    }
    // Fills in again the objective, row types and right-hand sides of the input, which a solve
    // that lent the rows lets go for the run as well.
    virtual void refill_sides(SolveInput & /*in*/) const {}
    // Whether refill_sides() fills them in (a solve may then take them for the backend).
    virtual bool refills_sides() const { return false; }
};

struct SolveInput {
    int ncols = 0;
    int nrows = 0;

    // Columns (ncols entries each). Bounds with |value| >= 1e20 are infinite.
    std::vector<double> obj;
    std::vector<double> lb;
    std::vector<double> ub;
    // 'C' continuous, 'B' binary, 'I' integer, 'S' semi-continuous (0 or [limit, ub]),
    // 'R' semi-integer (0 or integer in [limit, ub]), 'P' partially integer (integer in
    // [lb, limit], continuous in [limit, ub]). Empty = all continuous.
    std::vector<char> coltype;
    std::vector<double> limit;  // used by 'S', 'R', 'P'; may be empty when none occur

    // Rows (nrows entries each), as type + rhs + range:
    //   'L' a.x <= rhs, 'G' a.x >= rhs, 'E' a.x = rhs, 'R' rhs - range <= a.x <= rhs,
    //   'N' free (rhs read as 0).
    std::vector<char> rowtype;
    std::vector<double> rhs;
    std::vector<double> range;  // used by 'R' rows only; may be empty when none occur

    // Linear constraint matrix, compressed by column: column j holds entries
    // colstart[j] .. colstart[j+1]-1 of (rowind, val). colstart has ncols+1 entries.
    std::vector<int64_t> colstart;
    std::vector<int> rowind;
    std::vector<double> val;
    // Optional: the same problem as the caller holds it. With it, solve_releasing() frees the
    // three arrays above (and lb, ub, coltype, limit, range) once the backend has its own copy
    // of the problem (activities then come from here), so that a large model is not held twice
    // while the backend runs. With it, the three matrix arrays may also be left empty from the
    // start (matrix_with_source()): solve_releasing() then hands the caller's rows to the
    // backend as they are, and fills the arrays in only for a route that reads them.
    const InputSource *source = nullptr;

    double objconst = 0.0;
    int sense = 1;  // 1 minimise, -1 maximise

    // Quadratic objective part 1/2 x'Qx with Q symmetric, given as triplets over the upper
    // (or lower) triangle: (i, i, q) is Q_ii = q (term q/2 x_i^2); (i, j, q) with i != j is
    // Q_ij = Q_ji = q (term q x_i x_j). (i, j) and (j, i) name the same entry; repeated
    // triplets of one entry are summed.
    std::vector<int> qcol1;
    std::vector<int> qcol2;
    std::vector<double> qval;
    // The caller vouches that Q is convex in the sense of the objective (semidefinite by
    // construction): the test of its definiteness is skipped.
    bool q_convex = false;

    std::vector<Sos> sos;
    std::vector<Indicator> indicators;

    // Branching directives (one per entity at most). A MIP with directives is searched by
    // our own branch-and-bound, which honours them.
    std::vector<BranchDirective> directives;

    // Delayed rows: left out of the relaxations of our own branch-and-bound and imposed once a
    // candidate solution violates them (the backend's MIP solver keeps them as rows).
    std::vector<int> delayed_rows;

    // Content the engine cannot solve (quadratic rows, formulas, ...). Non-empty: the solve
    // refuses the problem with code 5 and this text.
    std::string unsupported;

    // Optional warm starts. colstat/rowstat (ncols/nrows entries, codes of BasisStatusCode):
    // starting basis of an LP solve. start_cols/start_vals: a starting MIP solution, complete
    // or partial (the backend completes a partial one).
    std::vector<int> colstat;
    std::vector<int> rowstat;
    // A feasible point of a convex QP (ncols entries) to start its active-set method from,
    // with colstat/rowstat as its working set: rows and columns at a bound (lower/upper) are
    // active, superbasic columns are free directions, basic columns stand in for the active
    // rows (as many as there are). An unusable start is ignored (a cold start instead).
    std::vector<double> qp_start;
    std::vector<int> start_cols;
    std::vector<double> start_vals;
};

enum class SolveKind {
    Auto,        // MIP when the problem has any entity, else LP/QP
    Relaxation,  // continuous relaxation: integrality, sets and indicators ignored
    Mip,         // MIP path even without entities
};

enum class LpMethod { Auto, Dual, Primal, Barrier };

// Origins of a progress report besides the backend's interrupt points (1 simplex, 2 barrier,
// 6 MIP): a plain check between the steps of an operation, and the end of a barrier run
// (iterations = the barrier iterations it made).
constexpr int kProgressCheck = 0;
constexpr int kProgressBarrierEnd = 100;

// Answer of the progress hook at a barrier check: stop the barrier and cross over from its
// current iterate; the solve goes on from the basis found.
constexpr int kProgressCrossover = -1;

// Snapshot passed to the progress hook at every simplex/barrier iteration and every MIP
// limit check.
struct SolveProgress {
    int origin = kProgressCheck;  // 1 simplex, 2 barrier, 6 MIP, 11 QP, or an origin above
    double time = 0.0;            // seconds since the solve started
    int64_t iterations = 0;       // simplex or barrier iterations, MIP: LP iterations
    int64_t nodes = 0;
    double primal_bound = 0.0;  // MIP incumbent objective (+-inf when none)
    double dual_bound = 0.0;    // MIP best bound
    double gap = 0.0;
};

// The running MIP search as its callbacks (and any reader of the problem's attributes) see it
// while it runs: written by the search as it goes (by each of its workers), read from any
// thread. Values are in the objective's own sense; NaN where there is none yet.
struct SearchTally {
    std::atomic<int64_t> nodes{0};
    std::atomic<int64_t> solutions{0};
    std::atomic<int64_t> active_nodes{0};
    std::atomic<int64_t> simplex_iterations{0};
    std::atomic<double> incumbent{NAN};
    std::atomic<double> bound{NAN};
    std::atomic<double> relaxation{NAN};  // the objective of the last node relaxation solved
    std::atomic<bool> running{false};     // a MIP search has begun

    // A search (or the next level of a multi-objective solve) begins.
    void begin()
    {
        nodes = 0;
        solutions = 0;
        active_nodes = 0;
        incumbent = NAN;
        bound = NAN;
        relaxation = NAN;
        running = true;
    }
    // The bound of a progress report of the search, which the events raised with the report
    // (gapnotify) show their callbacks.
    void report(const SolveProgress &s)
    {
        if (std::fabs(s.dual_bound) < INFINITY)
            bound = s.dual_bound;
    }
};

struct SolveOptions {
    SolveKind kind = SolveKind::Auto;
    LpMethod method = LpMethod::Auto;
    bool presolve = true;
    bool scaling = true;           // backend scaling of the LP
    int crossover = -1;            // after barrier: -1 automatic, 0 never, 1 always
    // Simplex pricing (HiGHS's edge weights, dual and primal): -1 the backend's choice,
    // 0 Dantzig, 1 Devex, 2 steepest edge.
    int edge_weights = -1;
    double time_limit = 0.0;       // seconds; <= 0: none
    int64_t iteration_limit = -1;  // simplex iterations; < 0: none
    int64_t barrier_iteration_limit = -1;
    int64_t node_limit = -1;      // < 0: none
    int64_t solution_limit = -1;  // improving MIP solutions; < 0: none
    double mip_rel_gap = -1.0;    // < 0: backend default
    double mip_abs_gap = -1.0;
    // MIP: only solutions whose objective (constant included) in minimisation form, sense *
    // objective, lies below this (cutoff_threshold()) are wanted; nodes whose bound reaches it
    // are dropped. A search that finds none reports the problem infeasible. INFINITY: no
    // cutoff; -INFINITY: every point is cut off.
    double mip_cutoff = INFINITY;
    double feas_tol = -1.0;      // primal feasibility tolerance; < 0: backend default
    double opt_tol = -1.0;       // dual feasibility tolerance; < 0: backend default
    double mip_feas_tol = -1.0;  // integrality tolerance; < 0: backend default
    // The four above that the user left at the library's defaults (the library's defaults
    // differ from the backend's): a MIP solved by the backend's own MIP solver keeps the
    // backend's defaults for those, so that it searches exactly as the backend alone would.
    // Everything else (answer checks, our own search, LP solves) uses the values above.
    struct {
        bool mip_abs_gap = false, feas_tol = false, opt_tol = false, mip_feas_tol = false;
    } library_default;
    int threads = 0;             // 0: backend default
    int random_seed = -1;        // the backend's random seed; < 0: its default
    bool output = true;          // log lines to `log` at all
    // After an infeasible LP whose run left no Farkas certificate (infeasibility found by
    // presolve or on the presolved problem), the backend solves the problem again without
    // presolve for one. Off, only a certificate the run left is taken: a caller that can find
    // one later when asked (the stored results of an optimize) does not pay the second solve.
    bool dual_ray_resolve = true;
    // A MIP solve solves its root relaxation first and keeps it (SolveOutput::has_root): for
    // the caller's solves, whose results report it; the engine's own MIP solves go without.
    bool keep_root = false;

    // Receives each complete log line (no trailing newline). msgtype 1 information,
    // 3 warning, 4 error.
    std::function<void(int msgtype, const char *line)> log;

    // Stop request: a non-zero value stops the solve at the next check; the value is
    // reported as the stop reason.
    const std::atomic<int> *stop = nullptr;

    // Called at every backend interrupt check. Returning a positive StopType stops the solve
    // with that reason; kProgressCrossover at a barrier check ends the barrier early.
    std::function<int(const SolveProgress &)> on_progress;

    // Called with every new MIP incumbent (x over the input's columns) and its objective.
    std::function<void(const double *x, double objval)> on_incumbent;

    // Our own branch-and-bound: node selection (1 depth first until an incumbent exists, then
    // plunging with best-estimate and best-bound choices; 2 best bound; 3 depth first),
    // variable selection (1 most fractional, 2 first fractional, 3 reliability branching:
    // pseudo costs started by strong branching) and the child explored first (0 down, 1 up,
    // 2 the nearer).
    int node_selection = 1;
    int var_selection = 3;
    int branch_choice = 2;
    // The caller chose any of the three above: only our own branch-and-bound makes those
    // choices, so a MIP goes to it.
    bool search_choices = false;

    // Worker mode of our own branch-and-bound (threads > 1 with node events): see
    // branch_bound.h.
    const ParallelSetup *parallel = nullptr;

    // Node events of a MIP solve. When set, every MIP solve runs our own branch-and-bound,
    // which raises them.
    const BranchHooks *node_hooks = nullptr;

    // The MIP search's running state for the caller (SearchTally); null: not wanted. Solves
    // run on the side of a search (its helpers' small solves) leave it out.
    SearchTally *tally = nullptr;
};

struct SolveOutput {
    // Error of the solve itself (not an outcome such as infeasible): 0 none, 5 the problem
    // holds content the engine cannot solve, 6 numerical/backend failure, 1 invalid input.
    int error = 0;
    std::string error_text;

    int solve_status = kSolveUnstarted;  // SolveStatusCode
    int sol_status = kSolNotFound;       // SolStatusCode
    int lp_status = kLpUnstarted;        // LpStatusCode (MIP: status of the root relaxation)
    int mip_status = kMipNotLoaded;      // MipStatusCode (LP/QP solves: kMipNotLoaded)
    int stop_reason = kStopNone;         // StopTypeCode when solve_status is STOPPED
    int optimize_type = kOptimizeNone;   // OptimizeTypeCode actually used

    // Vectors over the input's columns/rows. Each is present only when its flag is set.
    bool has_x = false;      // x, activity, slack
    bool has_duals = false;  // dual, redcost (LP/QP solves only)
    std::vector<double> x;
    std::vector<double> activity;  // a.x (plus nothing else: rows are linear)
    std::vector<double> slack;     // rhs - activity ('R' rows: from the upper end)
    std::vector<double> dual;      // d objective / d rhs, in the problem's own sense
    std::vector<double> redcost;   // c - A'y (+ Qx)

    bool has_basis = false;    // colstat/rowstat (LP/QP solves with a basis)
    std::vector<int> colstat;  // BasisStatusCode per column
    std::vector<int> rowstat;  // BasisStatusCode per row

    // After an unbounded LP: a direction d with c'd improving and A d feasible for the rows.
    bool has_primal_ray = false;
    std::vector<double> primal_ray;
    // After an infeasible LP: a Farkas certificate over the rows, signed like the duals of a
    // minimisation (>= 0 on rows held at their lower limit, <= 0 at their upper limit).
    bool has_dual_ray = false;
    std::vector<double> dual_ray;

    double objval = 0.0;  // objective at x, constant included
    // LP/QP: objval. MIP: the root relaxation's objective when it was solved (has_root); else
    // the first finite bound of the search, the final bound when the search ended before
    // reporting one, or 0.
    double lp_objval = 0.0;
    // MIP: the root relaxation (the problem solved as a relaxation before the search), when
    // solved to optimality: its point and slacks, its duals and reduced costs when
    // has_root_duals.
    bool has_root = false;
    bool has_root_duals = false;
    std::vector<double> root_x, root_slack, root_dual, root_redcost;
    // A MIP solve stopped early (interrupt or limit) with presolve on: the problem is left
    // in its presolved state.
    bool presolved = false;
    double best_bound = 0.0;  // MIP best bound (LP/QP optimal: objval)
    double mip_gap = 0.0;     // relative MIP gap
    int64_t simplex_iterations = 0;
    int64_t barrier_iterations = 0;
    int64_t nodes = 0;
    int64_t mip_solutions = 0;  // improving MIP solutions found
    int64_t active_nodes = 0;   // MIP: nodes left open when the search ended
    double solve_time = 0.0;    // seconds
    // SLP solves (optimize_type kOptimizeNlp): nonlinear status (1 solution, 3 locally
    // infeasible, 4 infeasible, 5 unbounded, 6 unfinished, 0 failed) and SLP iterations.
    int nlp_status = 0;
    int64_t slp_iterations = 0;
};

// Solves `in` with the settings in `opt`. Outcomes and errors are reported in the output;
// only std::bad_alloc and exceptions thrown by the caller's hooks (rethrown once the backend
// has stopped) propagate.
SolveOutput solve(const SolveInput &in, const SolveOptions &opt);

// The same; with in.source given, the matrix, column and range arrays of `in` are emptied once
// the backend holds the problem (filled again from in.source where the solve needs them). A
// matrix left with in.source goes to the backend by row, without a copy of its own.
SolveOutput solve_releasing(SolveInput &in, const SolveOptions &opt);

// Whether the matrix of `in` is left with in.source (its three arrays empty).
bool matrix_with_source(const SolveInput &in);

// Fills in the matrix arrays of `in` from in.source when they were left with it.
void own_matrix(SolveInput &in);

// Entries of the matrix of `in`, wherever it is held.
int64_t matrix_nnz(const SolveInput &in);

// Checks sizes, indices and letters of `in`; returns "" when consistent, else a description
// of the first problem found.
std::string check_input(const SolveInput &in);

// True when a backend run (its HighsStatus and model status) ended in a failure rather than
// with a verdict or at a limit: a verdict that comes with an error status is no verdict.
bool run_failed(int run_status, int model_status);

}  // namespace krvn
