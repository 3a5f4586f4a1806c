#include "solve/backend.h"

#include "interfaces/highs_c_api.h"
#include "krvn.h"
#include "solve/answer_check.h"
#include "solve/backend_model.h"
#include "solve/branch_bound.h"
#include "solve/columns.h"
#include "solve/format_text.h"
#include "solve/highs_instance.h"
#include "solve/quadratic.h"
#include "solve/recession.h"
#include "solve/reformulate.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cxxabi.h>
#include <exception>
#include <functional>
#include <mutex>

namespace krvn {

namespace {

// ---------------------------------------------------------------------------------------
// Input checks

bool bad_number(const std::vector<double> &v)
{
    for (double d : v)
        if (std::isnan(d))
            return true;
    return false;
}

// Coefficients must be finite (bounds and right-hand sides may be infinite).
bool bad_coefficient(const std::vector<double> &v)
{
    for (double d : v)
        if (!std::isfinite(d))
            return true;
    return false;
}

}  // namespace

bool matrix_with_source(const SolveInput &in)
{
    return in.source && in.colstart.empty();
}

void own_matrix(SolveInput &in)
{
    if (matrix_with_source(in))
        in.source->refill(in);
}

int64_t matrix_nnz(const SolveInput &in)
{
    return matrix_with_source(in) ? in.source->nnz() : int64_t(in.val.size());
}

std::string check_input(const SolveInput &in)
{
    const size_t n = size_t(in.ncols), m = size_t(in.nrows);
    if (in.ncols < 0 || in.nrows < 0)
        return "negative column or row count";
    if (in.obj.size() != n || in.lb.size() != n || in.ub.size() != n)
        return "column arrays do not match the column count";
    if (!in.coltype.empty() && in.coltype.size() != n)
        return "column type array does not match the column count";
    if (!in.limit.empty() && in.limit.size() != n)
        return "column limit array does not match the column count";
    if (in.rowtype.size() != m || in.rhs.size() != m)
        return "row arrays do not match the row count";
    if (!in.range.empty() && in.range.size() != m)
        return "row range array does not match the row count";
    // A matrix left with the source is the caller's checked store; only its size matters.
    if (matrix_with_source(in)) {
        if (in.source->nnz() > int64_t(INT_MAX))
            return "too many matrix coefficients";
    }
    else {
        if (in.colstart.size() != n + 1 || in.colstart[0] != 0)
            return "column starts are malformed";
        for (size_t j = 0; j < n; ++j)
            if (in.colstart[j + 1] < in.colstart[j])
                return "column starts decrease";
        if (in.rowind.size() != size_t(in.colstart[n]) || in.val.size() != in.rowind.size())
            return "matrix arrays do not match the column starts";
        if (in.rowind.size() > size_t(INT_MAX))
            return "too many matrix coefficients";
        for (int r : in.rowind)
            if (r < 0 || size_t(r) >= m)
                return fmt("matrix row index %d out of range [0,%zu)", r, m);
    }
    if (bad_number(in.lb) || bad_number(in.ub) || bad_number(in.limit) || bad_number(in.rhs) ||
        bad_number(in.range))
        return "NaN in the problem data";
    if (bad_coefficient(in.obj) || bad_coefficient(in.val) || bad_coefficient(in.qval) ||
        !std::isfinite(in.objconst))
        return "a coefficient or the objective constant is NaN or infinite";
    if (in.sense != 1 && in.sense != -1)
        return "objective sense must be 1 or -1";
    for (size_t j = 0; j < n; ++j) {
        char t = col_type(in, int(j));
        if (t != 'C' && t != 'B' && t != 'I' && t != 'S' && t != 'R' && t != 'P')
            return fmt("column %zu has an unknown type '%c'", j, t);
        if ((t == 'S' || t == 'R' || t == 'P') && in.limit.empty())
            return fmt("column %zu needs a limit", j);
    }
    for (size_t i = 0; i < m; ++i) {
        char t = in.rowtype[i];
        if (t != 'L' && t != 'G' && t != 'E' && t != 'R' && t != 'N')
            return fmt("row %zu has an unknown type '%c'", i, t);
        if (t == 'R' && (in.range.empty() || in.range[i] < 0))
            return fmt("range row %zu needs a non-negative range", i);
    }
    if (in.qcol1.size() != in.qval.size() || in.qcol2.size() != in.qval.size())
        return "quadratic arrays differ in length";
    for (size_t k = 0; k < in.qval.size(); ++k)
        if (in.qcol1[k] < 0 || size_t(in.qcol1[k]) >= n || in.qcol2[k] < 0 ||
            size_t(in.qcol2[k]) >= n)
            return "quadratic column index out of range";
    for (size_t s = 0; s < in.sos.size(); ++s) {
        const Sos &set = in.sos[s];
        if (set.type != '1' && set.type != '2')
            return fmt("set %zu has an unknown type '%c'", s, set.type);
        std::vector<int> seen(set.cols);
        std::sort(seen.begin(), seen.end());
        if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
            return fmt("set %zu holds a column twice", s);
        for (int c : set.cols)
            if (c < 0 || size_t(c) >= n)
                return fmt("set %zu: column index %d out of range", s, c);
    }
    // At most one directive per entity, each on an existing column or set.
    std::vector<char> directed(n + in.sos.size(), 0);
    for (const BranchDirective &d : in.directives) {
        const size_t slot = d.entity >= 0 ? size_t(d.entity) : n + size_t(-1 - int64_t(d.entity));
        if ((d.entity >= 0 && size_t(d.entity) >= n) || slot >= directed.size())
            return fmt("directive entity %d out of range", d.entity);
        if (d.dir != 'U' && d.dir != 'D' && d.dir != 'N')
            return fmt("directive on entity %d has an unknown direction", d.entity);
        if (directed[slot]++)
            return fmt("entity %d has two directives", d.entity);
    }
    for (const Indicator &ind : in.indicators) {
        if (ind.row < 0 || size_t(ind.row) >= m || ind.col < 0 || size_t(ind.col) >= n)
            return "indicator row or column out of range";
        if (ind.complement != 1 && ind.complement != -1)
            return fmt("indicator on row %d: complement must be 1 or -1", ind.row);
        char t = col_type(in, ind.col);
        bool binary = t == 'B' || (t == 'I' && in.lb[ind.col] >= 0 && in.ub[ind.col] <= 1);
        if (!binary)
            return fmt("indicator on row %d: column %d is not binary", ind.row, ind.col);
    }
    if (!in.colstat.empty() || !in.rowstat.empty()) {
        if (in.colstat.size() != n || in.rowstat.size() != m)
            return "starting basis does not match the problem size";
        for (int s : in.colstat)
            if (s < 0 || s > 3)
                return "starting basis holds an unknown status";
        for (int s : in.rowstat)
            if (s < 0 || s > 3)
                return "starting basis holds an unknown status";
    }
    if (!in.qp_start.empty()) {
        if (in.qp_start.size() != n || in.colstat.size() != n)
            return "starting QP point does not match the problem size or has no working set";
        if (bad_coefficient(in.qp_start))
            return "starting QP point holds a value that is not a finite number";
    }
    if (in.start_cols.size() != in.start_vals.size())
        return "starting MIP solution arrays differ in length";
    for (int c : in.start_cols)
        if (c < 0 || size_t(c) >= n)
            return fmt("starting MIP solution: column index %d out of range", c);
    if (bad_number(in.start_vals))
        return "NaN in the starting MIP solution";
    return "";
}

namespace {

// ---------------------------------------------------------------------------------------
// Callbacks

using Clock = std::chrono::steady_clock;

// The active-set QP solver can cycle without end on an unbounded problem: its objective then
// stays within the values it has already reached. When a window of iterations brings no value
// outside that range, an improving ray of the recession cone (recession.h) is looked for; if
// there is one, the run is ended and the answer examined afterwards. Otherwise the run goes on
// and the next look comes after twice the window.
struct QpStall {
    const BackendModel *model = nullptr;  // set for a QP run
    int sense = 1;
    int64_t window = 0;
    int64_t mark = 0;           // iteration of the last new value
    int64_t last = -1;          // iteration of the last check
    double lo = 0.0, hi = 0.0;  // range of the objective values seen
    bool ray_found = false;

    void watch(const BackendModel &bm, int objsense)
    {
        model = &bm;
        sense = objsense;
        window = 1000 + 2 * (int64_t(bm.cost.size()) + int64_t(bm.rlo.size()));
    }

    // Returns true when the run should end.
    bool check(int64_t iteration, double value)
    {
        if (!model || ray_found || !std::isfinite(value))
            return ray_found;
        if (iteration < last)  // a new run (a retry) starts afresh
            last = -1;
        const double tol = 1e-9 * std::max(1.0, std::fabs(value));
        if (last < 0 || value < lo - tol || value > hi + tol) {
            lo = last < 0 ? value : std::min(lo, value);
            hi = last < 0 ? value : std::max(hi, value);
            mark = iteration;
        }
        last = iteration;
        if (iteration - mark < window)
            return false;
        std::vector<double> ray;
        if (improving_ray(*model, sense, ray) == RaySearch::Found) {
            ray_found = true;
            return true;
        }
        mark = iteration;
        window *= 2;
        return false;
    }
};

struct RunContext {
    const SolveOptions &opt;
    int ncols = 0;  // columns of the caller's problem (prefix of the model's)
    int sense = 1;  // the objective's: a MIP point counts when sense * objective beats the cutoff
    Clock::time_point start = Clock::now();
    std::string partial;  // log text not yet ended by a newline
    std::mutex log_mutex;
    int stop_reason = kStopNone;
    bool root_solved = false;  // a finite MIP dual bound was seen
    double root_bound = 0.0;   // the first such bound
    int64_t improving = 0;
    // The solution that reached the caller's solution limit: the run's answer, whatever the
    // backend finds before it stops.
    std::vector<double> limit_x;
    bool crossover_now = false;  // the progress hook ended the barrier early
    std::exception_ptr hook_error;
    QpStall qp_stall;  // watch over the active-set QP solver's walk

    explicit RunContext(const SolveOptions &o) : opt(o) {}

    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

    void emit(int msgtype, const char *text)
    {
        if (!opt.log)
            return;
        std::lock_guard<std::mutex> lock(log_mutex);  // the backend may log from its workers
        partial += text;
        size_t pos;
        while ((pos = partial.find('\n')) != std::string::npos) {
            std::string line = partial.substr(0, pos);
            partial.erase(0, pos + 1);
            opt.log(msgtype, line.c_str());
        }
    }

    void flush(int msgtype)
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        if (!partial.empty() && opt.log) {
            std::string line;
            line.swap(partial);
            opt.log(msgtype, line.c_str());
        }
    }

    void fail_hook()
    {
        if (!hook_error)
            hook_error = std::current_exception();
        stop_reason = kStopCallbackFailure;
    }
};

int log_msgtype(int highs_log_type)
{
    switch (highs_log_type) {
    case 4: return 3;   // warning
    case 5: return 4;   // error
    default: return 1;  // info, detailed, verbose
    }
}

// The backend's MIP search as the caller's tally shows it (SearchTally): its incumbents are
// those the caller accepted (on_backend_event); it tells nothing of its open nodes.
void tally_search(SearchTally &t, const HighsCallbackDataOut &out)
{
    t.nodes = out.mip_node_count;
    t.simplex_iterations = out.mip_total_lp_iterations;
    if (std::isfinite(out.mip_dual_bound) && std::fabs(out.mip_dual_bound) < KRVN_INFINITY)
        t.bound = out.mip_dual_bound;
}

void on_backend_event(int type, const char *msg, const HighsCallbackDataOut *out,
                      HighsCallbackDataIn *in, void *user)
{
    RunContext &ctx = *static_cast<RunContext *>(user);
    try {
        if (type == kHighsCallbackLogging) {
            if (ctx.hook_error == nullptr)
                ctx.emit(log_msgtype(out->log_type), msg);
            return;
        }
        if (type == kHighsCallbackMipImprovingSolution) {
            // The backend's MIP solver takes any better point as its incumbent, the cutoff
            // only bounds its search: a point not below the cutoff is none of the caller's.
            const double value = ctx.sense * out->objective_function_value;
            if (!(value < cutoff_threshold(ctx.opt.mip_cutoff)))
                return;
            // The backend checks its solution limit only now and then: solutions it finds
            // after the limit was reached are none of the caller's.
            const int64_t limit = ctx.opt.solution_limit;
            if (!ctx.limit_x.empty() || out->mip_solution_size < ctx.ncols)
                return;
            ++ctx.improving;
            if (SearchTally *t = ctx.opt.tally) {
                t->solutions = ctx.improving;
                t->incumbent = out->objective_function_value;
                tally_search(*t, *out);
            }
            if (ctx.opt.on_incumbent && out->mip_solution && ctx.stop_reason == kStopNone)
                ctx.opt.on_incumbent(out->mip_solution, out->objective_function_value);
            if (limit >= 0 && ctx.improving >= limit && out->mip_solution) {
                ctx.limit_x.assign(out->mip_solution, out->mip_solution + ctx.ncols);
                if (ctx.stop_reason == kStopNone)
                    ctx.stop_reason = kStopSolLimit;
            }
            return;
        }
        // One of the interrupt checks.
        if (type == kHighsCallbackMipInterrupt && !ctx.root_solved &&
            std::isfinite(out->mip_dual_bound) && std::fabs(out->mip_dual_bound) < KRVN_INFINITY) {
            ctx.root_solved = true;
            ctx.root_bound = out->mip_dual_bound;
        }
        if (type == kHighsCallbackMipInterrupt && ctx.opt.tally) {
            tally_search(*ctx.opt.tally, *out);
            // The backend shows none of its node relaxations: the root's bound stands for them.
            if (ctx.root_solved)
                ctx.opt.tally->relaxation = ctx.root_bound;
        }
        if (ctx.stop_reason == kStopNone && ctx.opt.stop) {
            int r = ctx.opt.stop->load(std::memory_order_relaxed);
            if (r != 0)
                ctx.stop_reason = r;
        }
        if (ctx.stop_reason == kStopNone && ctx.opt.on_progress) {
            SolveProgress p;
            p.origin = type;
            p.time = ctx.elapsed();
            if (type == kHighsCallbackSimplexInterrupt)
                p.iterations = out->simplex_iteration_count;
            else if (type == kHighsCallbackIpmInterrupt)
                p.iterations = out->ipm_iteration_count;
            else if (type == kHighsCallbackQpInterrupt)
                p.iterations = out->qpasm_iteration_count;
            else {
                p.iterations = out->mip_total_lp_iterations;
                p.nodes = out->mip_node_count;
                p.primal_bound = out->mip_primal_bound;
                p.dual_bound = out->mip_dual_bound;
                p.gap = out->mip_gap;
            }
            int r = ctx.opt.on_progress(p);
            if (r == kProgressCrossover && type == kHighsCallbackIpmInterrupt)
                ctx.crossover_now = true;
            else if (r > 0)
                ctx.stop_reason = r;
        }
        if (type == kHighsCallbackQpInterrupt && ctx.stop_reason == kStopNone)
            ctx.qp_stall.check(out->qpasm_iteration_count, out->objective_function_value);
    }
    catch (abi::__forced_unwind &) {
        throw;  // a thread being ended (pthread_exit) unwinds on
    }
    catch (...) {
        ctx.fail_hook();
    }
    // The backend keeps the answer of the last check until it is overwritten: every check
    // answers, so that an early end of the barrier does not also end the crossover after it.
    const bool end_barrier = ctx.crossover_now && type == kHighsCallbackIpmInterrupt;
    const bool end_qp = ctx.qp_stall.ray_found && type == kHighsCallbackQpInterrupt;
    if (in && (type == kHighsCallbackSimplexInterrupt || type == kHighsCallbackIpmInterrupt ||
               type == kHighsCallbackMipInterrupt || type == kHighsCallbackQpInterrupt))
        in->user_interrupt = ctx.stop_reason != kStopNone || end_barrier || end_qp ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Running

// `mip`: the run is the backend's MIP solver, which keeps its own defaults for the tolerances
// the user left at the library's (SolveOptions::library_default).
void set_options(void *h, const SolveOptions &opt, bool with_log, double time_left, bool mip)
{
    const auto &own = opt.library_default;
    Highs_setBoolOptionValue(h, "output_flag", with_log);
    Highs_setBoolOptionValue(h, "log_to_console", false);
    Highs_setStringOptionValue(h, "log_file", "");
    if (!opt.presolve)
        Highs_setStringOptionValue(h, "presolve", "off");
    if (!opt.scaling)
        Highs_setIntOptionValue(h, "simplex_scale_strategy", 0);
    if (opt.crossover >= 0)
        Highs_setStringOptionValue(h, "run_crossover", opt.crossover ? "on" : "off");
    set_edge_weights(h, opt.edge_weights);
    if (opt.random_seed >= 0)
        Highs_setIntOptionValue(h, "random_seed", opt.random_seed);
    switch (opt.method) {
    case LpMethod::Dual:
        Highs_setStringOptionValue(h, "solver", "simplex");
        Highs_setIntOptionValue(h, "simplex_strategy", 1);
        break;
    case LpMethod::Primal:
        Highs_setStringOptionValue(h, "solver", "simplex");
        Highs_setIntOptionValue(h, "simplex_strategy", 4);
        break;
    case LpMethod::Barrier: Highs_setStringOptionValue(h, "solver", "ipm"); break;
    default: break;
    }
    if (time_left > 0)
        Highs_setDoubleOptionValue(h, "time_limit", time_left);
    auto clamp = [](int64_t v) { return int(std::min<int64_t>(v, INT_MAX)); };
    if (opt.iteration_limit >= 0)
        Highs_setIntOptionValue(h, "simplex_iteration_limit", clamp(opt.iteration_limit));
    if (opt.barrier_iteration_limit >= 0)
        Highs_setIntOptionValue(h, "ipm_iteration_limit", clamp(opt.barrier_iteration_limit));
    if (opt.node_limit >= 0)
        Highs_setIntOptionValue(h, "mip_max_nodes", clamp(opt.node_limit));
    if (opt.solution_limit >= 0)
        Highs_setIntOptionValue(h, "mip_max_improving_sols", clamp(opt.solution_limit));
    if (opt.mip_rel_gap >= 0)
        Highs_setDoubleOptionValue(h, "mip_rel_gap", opt.mip_rel_gap);
    if (opt.mip_abs_gap >= 0 && !(mip && own.mip_abs_gap))
        Highs_setDoubleOptionValue(h, "mip_abs_gap", opt.mip_abs_gap);
    if (opt.feas_tol > 0 && !(mip && own.feas_tol))
        Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", opt.feas_tol);
    if (opt.opt_tol > 0 && !(mip && own.opt_tol))
        Highs_setDoubleOptionValue(h, "dual_feasibility_tolerance", opt.opt_tol);
    if (opt.mip_feas_tol > 0 && !(mip && own.mip_feas_tol))
        Highs_setDoubleOptionValue(h, "mip_feasibility_tolerance", opt.mip_feas_tol);
    // The backend's MIP solver judges the rows of its solutions by its integrality tolerance,
    // not the primal one: a primal tolerance the user set below it lowers it as well.
    if (mip && opt.feas_tol > 0 && !own.feas_tol) {
        double tol = 0.0;
        Highs_getDoubleOptionValue(h, "mip_feasibility_tolerance", &tol);
        if (opt.feas_tol < tol)
            Highs_setDoubleOptionValue(h, "mip_feasibility_tolerance", opt.feas_tol);
    }
    // The backend's MIP solver bounds the objective of its minimisation form, constant
    // included, as the cutoff does; it too ends "infeasible" when no solution is below.
    if (mip && opt.mip_cutoff < INFINITY)
        Highs_setDoubleOptionValue(h, "objective_bound", cutoff_threshold(opt.mip_cutoff));
}

void start_callbacks(void *h, RunContext &ctx, bool with_log)
{
    Highs_setCallback(h, on_backend_event, &ctx);
    if (with_log)
        Highs_startCallback(h, kHighsCallbackLogging);
    Highs_startCallback(h, kHighsCallbackSimplexInterrupt);
    Highs_startCallback(h, kHighsCallbackIpmInterrupt);
    Highs_startCallback(h, kHighsCallbackMipInterrupt);
    Highs_startCallback(h, kHighsCallbackQpInterrupt);
    Highs_startCallback(h, kHighsCallbackMipImprovingSolution);
}

int64_t int_info(void *h, const char *name)
{
    HighsInt v = 0;
    return Highs_getIntInfoValue(h, name, &v) == kHighsStatusOk ? std::max<HighsInt>(v, 0) : 0;
}

int64_t int64_info(void *h, const char *name)
{
    int64_t v = 0;
    return Highs_getInt64InfoValue(h, name, &v) == kHighsStatusOk ? std::max<int64_t>(v, 0) : 0;
}

double double_info(void *h, const char *name)
{
    double v = 0.0;
    return Highs_getDoubleInfoValue(h, name, &v) == kHighsStatusOk ? v : 0.0;
}

void count_work(void *h, SolveOutput &out)
{
    out.simplex_iterations +=
        int_info(h, "simplex_iteration_count") + int_info(h, "qp_iteration_count");
    out.barrier_iterations += int_info(h, "ipm_iteration_count");
    out.nodes += int64_info(h, "mip_node_count");
}

}  // namespace

bool run_failed(int run_status, int model_status)
{
    switch (model_status) {
    case kHighsModelStatusTimeLimit:
    case kHighsModelStatusIterationLimit:
    case kHighsModelStatusSolutionLimit:
    case kHighsModelStatusInterrupt: return false;  // a limit, whatever the run status says
    case kHighsModelStatusOptimal:
    case kHighsModelStatusInfeasible:
    case kHighsModelStatusUnboundedOrInfeasible:
    case kHighsModelStatusUnbounded:
    case kHighsModelStatusObjectiveBound:
    case kHighsModelStatusObjectiveTarget:
        return run_status == kHighsStatusError;  // a verdict from a failed run is no verdict
    default: return true;  // not set, load, model, presolve, solve or postsolve error, unknown
    }
}

namespace {

// Decides an "unbounded or infeasible" verdict by solving for feasibility alone.
// Returns the model status of the feasibility solve.
int feasibility_status(const SolveInput &model, bool relax, const SolveOptions &opt,
                       RunContext &ctx, SolveOutput &out)
{
    HighsInstance inst;
    void *h = inst.get();
    double left = 0.0;
    if (opt.time_limit > 0) {
        left = opt.time_limit - ctx.elapsed();
        if (left <= 0)
            return kHighsModelStatusTimeLimit;
    }
    set_options(h, opt, false, left, !relax);
    // Without an objective the cutoff means nothing.
    Highs_setDoubleOptionValue(h, "objective_bound", INFINITY);
    start_callbacks(h, ctx, false);
    BackendModel bm = translate(model, relax);
    if (pass(h, model, bm, true) == kHighsStatusError)
        return kHighsModelStatusModelError;
    const int run_status = inst.run();
    count_work(h, out);
    const int ms = Highs_getModelStatus(h);
    return run_failed(run_status, ms) ? kHighsModelStatusSolveError : ms;
}

// Ends a barrier run the progress hook stopped early (kProgressCrossover): crossover from the
// interior iterate to a basis, then the simplex method from that basis to the end. When the
// backend kept no iterate (it discards the iterate of a presolved problem), the simplex method
// solves from the start. Returns the run status; `ms` gets the model status.
int cross_over_now(HighsInstance &inst, const SolveOptions &opt, RunContext &ctx, SolveOutput &out,
                   int &ms)
{
    void *h = inst.get();
    ctx.crossover_now = false;
    const HighsInt nc = Highs_getNumCol(h), nr = Highs_getNumRow(h);
    HighsInt primal_status = 0;
    Highs_getIntInfoValue(h, "primal_solution_status", &primal_status);
    const bool iterate = primal_status != kHighsSolutionStatusNone;
    if (opt.log && opt.output) {
        ctx.flush(1);
        opt.log(1, iterate ? "barrier ended by a callback: crossover from its iterate"
                           : "barrier ended by a callback: no iterate kept, simplex method");
    }
    int run_status = kHighsStatusError;
    if (iterate) {
        std::vector<double> x(nc), cd(nc), rv(nr), rd(nr);
        Highs_getSolution(h, x.data(), cd.data(), rv.data(), rd.data());
        HighsRunScope scope;
        run_status = Highs_crossover(h, nc, nr, x.data(), cd.data(), rd.data());
        ms = Highs_getModelStatus(h);
        if (run_status != kHighsStatusError && ms == kHighsModelStatusOptimal)
            return run_status;
    }
    // The simplex method, warm started from the crossover's basis when there is one.
    Highs_setStringOptionValue(h, "solver", "simplex");
    run_status = inst.run(opt.threads);
    out.simplex_iterations += int_info(h, "simplex_iteration_count");
    ms = Highs_getModelStatus(h);
    return run_status;
}

// Reports the end of a barrier run to the progress hook (its last iteration). A stop
// answer stops the operation there: the run's point is kept, the outcome is "stopped".
void report_barrier_end(void *h, const SolveOptions &opt, RunContext &ctx, int &ms)
{
    const int64_t iterations = int_info(h, "ipm_iteration_count");
    if (iterations <= 0 || !opt.on_progress || ctx.stop_reason != kStopNone || ctx.hook_error)
        return;
    SolveProgress p;
    p.origin = kProgressBarrierEnd;
    p.time = ctx.elapsed();
    p.iterations = iterations;
    try {
        const int r = opt.on_progress(p);
        if (r > 0) {
            ctx.stop_reason = r;
            ms = kHighsModelStatusInterrupt;
        }
    }
    catch (abi::__forced_unwind &) {
        throw;  // a thread being ended (pthread_exit) unwinds on
    }
    catch (...) {
        ctx.fail_hook();
    }
}

// One way of running the backend again after a failed run, applied over the caller's options.
struct RetryWay {
    const char *what;  // for the log: "solving again <what>"
    bool lp, mip, qp;  // the problems it is tried on
    void (*apply)(void *h, const SolveOptions &opt);
};

void set_presolve_off(void *h, const SolveOptions &)
{
    Highs_setStringOptionValue(h, "presolve", "off");
}

// Interior point with crossover, or, after a failed interior point run, the simplex method.
void set_other_method(void *h, const SolveOptions &opt)
{
    const bool barrier = opt.method == LpMethod::Barrier;
    Highs_setStringOptionValue(h, "solver", barrier ? "simplex" : "ipm");
    Highs_setStringOptionValue(h, "run_crossover", "on");
}

// The primal simplex method, or the dual one after a failed primal run.
void set_other_simplex(void *h, const SolveOptions &opt)
{
    Highs_setStringOptionValue(h, "solver", "simplex");
    Highs_setIntOptionValue(h, "simplex_strategy", opt.method == LpMethod::Primal ? 1 : 4);
}

void set_other_scaling(void *h, const SolveOptions &opt)
{
    Highs_setIntOptionValue(h, "simplex_scale_strategy", opt.scaling ? 0 : 2);
}

// Another seed changes the backend's random choices (perturbations, tie breaks, heuristics).
void set_other_seed(void *h, const SolveOptions &opt)
{
    Highs_setIntOptionValue(h, "random_seed",
                            opt.random_seed >= 0 ? (opt.random_seed + 1) % INT32_MAX : 1);
}

// The backend's MIP solver can end at a point that misses a semi-continuous domain or a row
// by more than its tolerance allows and then reports a failure; it advises a smaller MIP
// feasibility tolerance.
void set_tighter_mip_tolerance(void *h, const SolveOptions &opt)
{
    const double tol = opt.mip_feas_tol > 0 ? opt.mip_feas_tol : 1e-6;
    Highs_setDoubleOptionValue(h, "mip_feasibility_tolerance", tol * 1e-2);
}

void set_serial(void *h, const SolveOptions &)
{
    Highs_setStringOptionValue(h, "parallel", "off");
}

constexpr RetryWay kRetryWays[] = {
    {"without presolve", true, true, true, set_presolve_off},
    {"with a smaller MIP feasibility tolerance", false, true, false, set_tighter_mip_tolerance},
    {"with the other LP method", true, false, false, set_other_method},
    {"with the other simplex method", true, false, false, set_other_simplex},
    {"with other scaling", true, false, false, set_other_scaling},
    {"with another random seed", true, true, false, set_other_seed},
    {"without the parallel tree search", false, true, false, set_serial},
};

// Runs again after a backend failure, each time another way over the caller's options
// (kRetryWays), until a run ends with a verdict or at a limit and, where it has a point,
// `checks_out` accepts its answer on the model's own data. `extra` sets again what the first
// run had beyond the caller's options. Returns the last run's backend status; `ms` gets its
// model status.
int rerun_after_failure(HighsInstance &inst, const SolveOptions &opt, bool mip, bool quadratic,
                        RunContext &ctx, SolveOutput &out, int &ms,
                        const std::function<void(void *)> &extra,
                        const std::function<bool(void *)> &checks_out)
{
    void *h = inst.get();
    const bool with_log = opt.output && bool(opt.log);
    int run_status = kHighsStatusError;
    for (const RetryWay &way : kRetryWays) {
        if (!(mip ? way.mip : quadratic ? way.qp : way.lp))
            continue;
        double left = 0.0;
        if (opt.time_limit > 0) {
            left = opt.time_limit - ctx.elapsed();
            if (left <= 0)
                break;
        }
        if (with_log) {
            ctx.flush(1);
            opt.log(1, (std::string("the backend failed; solving again ") + way.what).c_str());
        }
        Highs_resetOptions(h);
        set_options(h, opt, with_log, left, mip);
        extra(h);
        way.apply(h, opt);
        Highs_clearSolver(h);
        run_status = inst.run(opt.threads);
        count_work(h, out);
        ms = Highs_getModelStatus(h);
        if (ctx.hook_error || ctx.stop_reason != kStopNone)
            break;
        if (!run_failed(run_status, ms) && checks_out(h))
            break;
        if (!run_failed(run_status, ms)) {
            if (with_log)
                opt.log(1, "the backend's answer does not hold on the problem's data");
            run_status = kHighsStatusError;
            ms = kHighsModelStatusSolveError;
        }
    }
    return run_status;
}

// Whether the answer of the last run holds on the model `bm`: its point, when it has one,
// within the domains and limits, and for an optimal LP its duals.
bool answer_checks_out(void *h, const BackendModel &bm, int sense, bool lp, const SolveOptions &opt)
{
    HighsInt primal_status = 0, dual_status = 0;
    Highs_getIntInfoValue(h, "primal_solution_status", &primal_status);
    Highs_getIntInfoValue(h, "dual_solution_status", &dual_status);
    if (primal_status == kHighsSolutionStatusNone)
        return true;  // a verdict without a point: infeasible, unbounded, a limit
    const int n = int(bm.cost.size()), m = int(bm.rlo.size());
    std::vector<double> x(n), cd(n), rv(m), rd(m);
    Highs_getSolution(h, x.data(), cd.data(), rv.data(), rd.data());
    // The backend's tolerances apply to its scaled model: an answer is accepted within ten
    // times the caller's.
    const double feastol = 10 * (opt.feas_tol > 0 ? opt.feas_tol : 1e-6);
    const double inttol = 10 * (opt.mip_feas_tol > 0 ? opt.mip_feas_tol : 1e-6);
    if (primal_status == kHighsSolutionStatusFeasible && !point_checks_out(bm, x, feastol, inttol))
        return false;
    if (!lp || Highs_getModelStatus(h) != kHighsModelStatusOptimal ||
        dual_status != kHighsSolutionStatusFeasible)
        return true;
    const double dualtol = 10 * (opt.opt_tol > 0 ? opt.opt_tol : 1e-7);
    return duals_check_out(bm, sense, x, cd, rd, feastol, std::max(dualtol, 1e-6));
}

enum class QpCheck { Keep, Unbounded, Infeasible, Wrong };

// Beyond this a value on a side without a bound is taken for a walk along a ray.
constexpr double kHugeValue = 1e6;

bool at_huge_values(void *h, const BackendModel &bm, int ncols, int nrows)
{
    HighsInt primal_status = 0;
    Highs_getIntInfoValue(h, "primal_solution_status", &primal_status);
    if (primal_status == kHighsSolutionStatusNone)
        return false;
    std::vector<double> x(ncols), cd(ncols), rv(nrows), rd(nrows);
    Highs_getSolution(h, x.data(), cd.data(), rv.data(), rd.data());
    for (int j = 0; j < ncols; ++j)
        if ((x[j] >= kHugeValue && !(bm.up[j] < KRVN_INFINITY)) ||
            (x[j] <= -kHugeValue && !(bm.lo[j] > -KRVN_INFINITY)))
            return true;
    return false;
}

// Examines the answer of a convex QP run that cannot be taken as it stands: a failure, an
// unbounded verdict, the end of our own iteration limit, or an optimum at huge values on a
// side without a bound. The problem is unbounded exactly when it is feasible and has an
// improving ray (recession.h); `ray` gets it.
QpCheck check_qp_answer(void *h, const SolveInput &model, const BackendModel &bm, int run_status,
                        int ms, bool own_limit, const SolveOptions &opt, RunContext &ctx,
                        SolveOutput &out, std::vector<double> &ray)
{
    const bool suspect =
        run_failed(run_status, ms) || ms == kHighsModelStatusUnbounded ||
        (own_limit && ms == kHighsModelStatusIterationLimit) ||
        (ctx.qp_stall.ray_found && ms == kHighsModelStatusInterrupt) ||
        (ms == kHighsModelStatusOptimal && at_huge_values(h, bm, model.ncols, model.nrows));
    if (!suspect)
        return QpCheck::Keep;
    const RaySearch found = improving_ray(bm, model.sense, ray);
    if (found == RaySearch::None)
        return ms == kHighsModelStatusUnbounded ? QpCheck::Wrong : QpCheck::Keep;
    if (found == RaySearch::Failed)
        return QpCheck::Keep;
    HighsInt primal_status = 0;
    Highs_getIntInfoValue(h, "primal_solution_status", &primal_status);
    if (primal_status == kHighsSolutionStatusFeasible)
        return QpCheck::Unbounded;
    const int fs = feasibility_status(model, true, opt, ctx, out);
    if (fs == kHighsModelStatusOptimal)
        return QpCheck::Unbounded;
    if (fs == kHighsModelStatusInfeasible)
        return QpCheck::Infeasible;
    return QpCheck::Keep;
}

SolveOutput failed(SolveOutput out, int code, std::string text)
{
    out.error = code;
    out.error_text = std::move(text);
    out.solve_status = kSolveFailed;
    out.sol_status = kSolNotFound;
    if (out.lp_status == kLpUnstarted)
        out.lp_status = kLpUnsolved;
    return out;
}

// The problem without columns: every row's activity is 0.
SolveOutput solve_empty(const SolveInput &in, bool mip, SolveOutput out)
{
    bool feasible = true;
    for (int i = 0; i < in.nrows; ++i) {
        double lo, up;
        row_limits(in, i, lo, up);
        if (lo > 1e-9 || up < -1e-9)
            feasible = false;
    }
    out.solve_status = kSolveCompleted;
    out.sol_status = feasible ? kSolOptimal : kSolInfeasible;
    out.lp_status = feasible ? kLpOptimal : kLpInfeas;
    if (mip)
        out.mip_status = feasible ? kMipOptimal : kMipInfeas;
    out.has_x = true;
    fill_rows(in, out);
    out.has_duals = !mip;
    out.dual.assign(in.nrows, 0.0);
    out.objval = out.best_bound = in.objconst;
    return out;
}

// The point a MIP run ends with when it is not below the cutoff: the caller has no solution.
// An ended search shows there is none below (its nodes were pruned at the cutoff or at that
// point's value), a stopped one found none.
void drop_beyond_cutoff(const RunContext &ctx, SolveOutput &out)
{
    out.has_x = false;
    out.x.clear();
    out.activity.clear();
    out.slack.clear();
    out.objval = 0.0;
    out.mip_gap = KRVN_INFINITY;
    if (out.solve_status == kSolveStopped) {
        out.sol_status = kSolNotFound;
        out.mip_status = !ctx.root_solved ? kMipLpNotOptimal
                         : out.nodes <= 1 ? kMipLpOptimal
                                          : kMipNoSolFound;
    }
    else {
        out.sol_status = kSolInfeasible;
        out.mip_status = kMipInfeas;
    }
}

SolveOutput solve_impossible(bool mip, SolveOutput out)
{
    out.solve_status = kSolveCompleted;
    out.sol_status = kSolInfeasible;
    out.lp_status = kLpInfeas;
    out.mip_status = mip ? kMipInfeas : kMipNotLoaded;
    return out;
}

std::string stop_word(int reason)
{
    switch (reason) {
    case kStopTimeLimit: return "time limit reached";
    case kStopNodeLimit: return "node limit reached";
    case kStopIterLimit: return "iteration limit reached";
    case kStopSolLimit: return "solution limit reached";
    case kStopCallbackFailure: return "stopped after a callback failure";
    default: return "interrupted";
    }
}

}  // namespace

namespace {

template <class T>
void release(std::vector<T> &v)
{
    std::vector<T>().swap(v);
}

// What the solve no longer needs once the backend holds the problem.
void release_input(SolveInput &in)
{
    release(in.colstart);
    release(in.rowind);
    release(in.val);
    release(in.lb);
    release(in.ub);
    release(in.coltype);
    release(in.limit);
    release(in.range);
}

// The caller's matrix lent to the backend for a run (InputSource::lend_rows): the backend's
// copy, which it left exactly as it was passed (values beyond its small-value limit, which
// alone it would drop, and scaled by powers of two only), gives the rows back. The input's
// objective, row types and right-hand sides, which the run does not read either, are filled
// in again from the caller's copy.
class LentRows {
public:
    LentRows() = default;
    LentRows(const LentRows &) = delete;
    LentRows &operator=(const LentRows &) = delete;
    ~LentRows()
    {
        try {
            take_back();
        }
        catch (...) {
        }
    }
    // Lends the matrix of `in`, whose objective, row types and right-hand sides go as well.
    void lend(void *h, SolveInput &in)
    {
        double small = 0.0;
        if (in.nrows == 0 || !in.source || in.source->nnz() == 0 ||
            Highs_getDoubleOptionValue(h, "small_matrix_value", &small) != kHighsStatusOk ||
            !in.source->lend_rows(small))
            return;
        h_ = h;
        in_ = &in;
        source_ = in.source;
        release(in.obj);
        release(in.rowtype);
        release(in.rhs);
    }
    // The rows are lent (until take_back()).
    bool active() const { return source_ != nullptr; }
    void take_back()
    {
        const InputSource *source = source_;
        source_ = nullptr;
        if (!source)
            return;
        source->refill_sides(*in_);
        const int nrows = in_->nrows;
        source->take_back_rows([this, nrows](int *start, int *cols, double *vals) {
            HighsInt rows = 0, nz = 0;
            if (Highs_getRowsByRange(h_, 0, nrows - 1, &rows, nullptr, nullptr, &nz, start, cols,
                                     vals) != kHighsStatusOk ||
                rows != nrows)
                return;  // starts left at 0: refused as not the rows lent
            start[nrows] = nz;
        });
    }

private:
    const InputSource *source_ = nullptr;
    SolveInput *in_ = nullptr;
    void *h_ = nullptr;
};

// solve() without the root relaxation of a MIP (run_solve); `owned` is `in` when its arrays may
// be released after the hand-over.
// Whether the problem has entities: integer or semi-continuous columns, sets or indicators.
bool has_entities(const SolveInput &in)
{
    if (!in.sos.empty() || !in.indicators.empty())
        return true;
    for (int j = 0; j < in.ncols; ++j)
        if (col_type(in, j) != 'C')
            return true;
    return false;
}

// Whether run_engine() solves `in` as a MIP.
bool solved_as_mip(const SolveInput &in, const SolveOptions &opt)
{
    return opt.kind == SolveKind::Auto ? has_entities(in) : opt.kind == SolveKind::Mip;
}

SolveOutput run_engine(const SolveInput &in, SolveInput *owned, const SolveOptions &opt)
{
    SolveOutput out;
    RunContext ctx(opt);
    ctx.ncols = in.ncols;
    ctx.sense = in.sense;

    std::string err = check_input(in);
    if (!err.empty())
        return failed(std::move(out), 1, err);

    const bool entities = has_entities(in);
    const bool mip = solved_as_mip(in, opt);
    const bool relax = !mip;
    out.optimize_type = mip ? kOptimizeMip : kOptimizeLp;

    if (!in.unsupported.empty())
        return failed(std::move(out), 5, in.unsupported);

    LowerTriangle q = lower_triangle(in.ncols, in.qcol1, in.qcol2, in.qval);
    if (!q.index.empty() && !in.q_convex) {
        Definiteness d = definiteness(in.ncols, q);
        bool convex = in.sense == 1 ? d == Definiteness::Positive : d == Definiteness::Negative;
        if (!convex && d != Definiteness::Unknown) {
            out.lp_status = kLpNonconvex;
            return failed(std::move(out), 5,
                          in.sense == 1 ? "the quadratic objective is not convex"
                                        : "the quadratic objective is not concave (maximisation)");
        }
    }

    if (in.ncols == 0)
        return solve_empty(in, mip, std::move(out));

    // MIP content the backend lacks is rewritten first. A relaxation imposes no indicator
    // row whose binary is free to switch it off; one whose binary is fixed at the value that
    // enforces it is an ordinary row.
    SolveInput rewritten;
    const SolveInput *model = &in;
    // A matrix left with the caller goes to the backend by row as it is (translate()); every
    // other route reads the input's own arrays, which are filled in for it first.
    const bool plain = !(mip && opt.node_hooks) && !(mip && entities && opt.search_choices) &&
                       !(mip && entities && !q.index.empty()) &&
                       !(mip && entities && !in.directives.empty()) &&
                       !(mip && needs_reformulation(in)) && !(relax && !in.indicators.empty()) &&
                       !(relax && !q.index.empty());
    if (!plain && owned)
        own_matrix(*owned);
    // Entities with a quadratic objective, and content whose rewriting would need bounds it
    // does not have, are searched by our own branch-and-bound.
    if (mip && opt.node_hooks)
        return branch_and_bound(in, opt, *opt.node_hooks);
    if (mip && entities && !q.index.empty())
        return branch_and_bound(in, opt);
    // Branching directives steer the branching, which only our search lets them do; so do
    // the node and variable selection and the child chosen first.
    if (mip && entities && (!in.directives.empty() || opt.search_choices))
        return branch_and_bound(in, opt);
    if (mip && needs_reformulation(in)) {
        int code = 5;
        std::string why = reformulate(in, rewritten, code);
        if (!why.empty() && code == 5)
            return branch_and_bound(in, opt);
        if (!why.empty())
            return failed(std::move(out), code, why);
        model = &rewritten;
    }
    else if (relax && !in.indicators.empty()) {
        rewritten = in;
        rewritten.indicators.clear();
        for (const Indicator &ind : in.indicators) {
            const bool enforced =
                ind.complement > 0 ? in.lb[ind.col] >= 1.0 : in.ub[ind.col] <= 0.0;
            if (!enforced)
                rewritten.rowtype[ind.row] = 'N';
        }
        model = &rewritten;
    }

    if (mip && opt.tally)
        opt.tally->begin();
    const bool with_log = opt.output && bool(opt.log);
    HighsInstance inst;
    void *h = inst.get();
    set_options(h, opt, with_log, opt.time_limit, mip);
    start_callbacks(h, ctx, with_log);
    // An input whose arrays go once the backend holds the problem gives its objective, bounds
    // and right-hand sides to the backend's form instead of having them copied; the source
    // fills the sides in again unless the rows are lent for the run (which lets them go too).
    const bool taken =
        owned && model == owned && !(relax && !q.index.empty()) && owned->source->refills_sides();
    BackendModel bm = taken ? translate_taking(*owned, relax) : translate(*model, relax);
    // The bounds went to the backend's form too: the input's arrays go as after a pass (the
    // source fills them all in again when they are next read), the sides at once.
    auto give_sides_back = [&]() {
        if (!taken)
            return;
        release_input(*owned);
        owned->source->refill_sides(*owned);
    };
    if (impossible_bounds(bm)) {
        give_sides_back();
        return solve_impossible(mip, std::move(out));
    }
    if (pass(h, *model, bm, false) == kHighsStatusError) {
        give_sides_back();
        ctx.flush(4);
        return failed(std::move(out), 6, "the backend refused the problem data");
    }
    // A QP start point goes in before its working set (a new point clears the basis).
    const bool qp_hot = relax && !in.qp_start.empty() && !q.index.empty() && model == &in;
    if (qp_hot) {
        Highs_setBoolOptionValue(h, "qp_allow_hot_start", 1);
        Highs_setStringOptionValue(h, "presolve", "off");
        Highs_setSolution(h, in.qp_start.data(), nullptr, nullptr, nullptr);
    }
    if (relax && !in.colstat.empty()) {
        const bool used = put_basis(h, in.ncols, in.nrows, in.colstat.data(), in.rowstat.data());
        if (!used && opt.log && opt.output)
            opt.log(1, "the starting basis was not usable and has been ignored");
    }
    if (mip && !in.start_cols.empty())
        Highs_setSparseSolution(h, HighsInt(in.start_cols.size()), in.start_cols.data(),
                                in.start_vals.data());
    // The backend holds its own copy now: the translated arrays go, and so does what the
    // caller keeps itself (filled in again if a second solve needs it). A QP answer is
    // checked against the model afterwards, so a QP keeps both.
    const bool backend_integer = bm.integer;
    const bool quadratic = relax && !bm.q.index.empty();
    const bool by_row = bm.by_row;
    if (!quadratic) {
        bm = BackendModel();
        if (owned)
            release_input(*owned);
    }
    // The caller's matrix may step aside during the first run, which needs only the backend's
    // copy; it is back before anything else reads it.
    LentRows lent;
    if (!quadratic && by_row && owned && model == owned)
        lent.lend(h, *owned);
    if (!lent.active())
        give_sides_back();
    // The active-set QP solver can walk along a ray without end: unless the caller's limit is
    // lower, it gets a generous one of ours, whose end is examined below rather than reported
    // as the caller's limit.
    if (quadratic)
        ctx.qp_stall.watch(bm, model->sense);
    const int64_t qp_limit = 100000 + 1000 * (int64_t(model->ncols) + model->nrows);
    const bool own_qp_limit =
        quadratic && (opt.iteration_limit < 0 || opt.iteration_limit > qp_limit);
    if (quadratic)
        Highs_setIntOptionValue(
            h, "qp_iteration_limit",
            int(std::min<int64_t>(own_qp_limit ? qp_limit : opt.iteration_limit, INT_MAX)));

    int run_status = inst.run(opt.threads);
    lent.take_back();
    count_work(h, out);
    int ms = Highs_getModelStatus(h);
    if (ctx.crossover_now && ms == kHighsModelStatusInterrupt && relax && !quadratic &&
        !ctx.hook_error && ctx.stop_reason == kStopNone)
        run_status = cross_over_now(inst, opt, ctx, out, ms);
    else if (relax && !quadratic && !run_failed(run_status, ms))
        report_barrier_end(h, opt, ctx, ms);
    if (run_failed(run_status, ms) && !ctx.hook_error && ctx.stop_reason == kStopNone) {
        // The answer of a retry is checked on the model, in the backend's form again when
        // the translation was let go.
        BackendModel again;
        const BackendModel *checked = &bm;
        auto checks_out = [&](void *run) {
            if (!quadratic && again.cost.size() != size_t(model->ncols)) {
                if (owned && model == owned && owned->colstart.empty())
                    owned->source->refill(*owned);
                again = translate(*model, relax);
                checked = &again;
            }
            return answer_checks_out(run, *checked, model->sense, relax && !quadratic, opt);
        };
        auto extra = [&](void *run) {
            if (quadratic)
                Highs_setIntOptionValue(
                    run, "qp_iteration_limit",
                    int(std::min<int64_t>(own_qp_limit ? qp_limit : opt.iteration_limit, INT_MAX)));
        };
        run_status =
            rerun_after_failure(inst, opt, mip, quadratic, ctx, out, ms, extra, checks_out);
    }

    if (ctx.hook_error) {
        ctx.flush(1);
        std::rethrow_exception(ctx.hook_error);
    }

    // "Unbounded or infeasible": an LP is re-solved without presolve, which tells the two
    // apart; otherwise feasibility alone is decided.
    if (!run_failed(run_status, ms) && ms == kHighsModelStatusUnboundedOrInfeasible && relax &&
        opt.presolve) {
        Highs_setStringOptionValue(h, "presolve", "off");
        run_status = inst.run();
        count_work(h, out);
        ms = Highs_getModelStatus(h);
    }
    if (!run_failed(run_status, ms) && ms == kHighsModelStatusUnboundedOrInfeasible) {
        if (owned && model == owned && !quadratic)
            owned->source->refill(*owned);
        int fs = feasibility_status(*model, relax, opt, ctx, out);
        if (fs == kHighsModelStatusOptimal)
            ms = kHighsModelStatusUnbounded;
        else if (fs == kHighsModelStatusInfeasible)
            ms = kHighsModelStatusInfeasible;
        else if (fs == kHighsModelStatusTimeLimit || fs == kHighsModelStatusInterrupt)
            ms = fs;
        else
            ms = kHighsModelStatusSolveError;
    }
    if (ctx.hook_error) {
        ctx.flush(1);
        std::rethrow_exception(ctx.hook_error);
    }

    // A convex QP answer that may hide unboundedness is settled by a ray of the recession
    // cone.
    std::vector<double> qp_ray;
    if (quadratic) {
        QpCheck check =
            check_qp_answer(h, *model, bm, run_status, ms, own_qp_limit, opt, ctx, out, qp_ray);
        if (check == QpCheck::Unbounded || check == QpCheck::Infeasible) {
            run_status = kHighsStatusOk;
            ms = check == QpCheck::Unbounded ? kHighsModelStatusUnbounded
                                             : kHighsModelStatusInfeasible;
        }
        else if (check == QpCheck::Wrong) {
            ctx.flush(4);
            return failed(std::move(out), 6,
                          "the backend reported the quadratic problem unbounded, but it has no "
                          "improving ray");
        }
        else if (ctx.qp_stall.ray_found && ms == kHighsModelStatusInterrupt) {
            // Ended for a ray, but whether any point is feasible stayed open: the time ran
            // out, or that solve failed. Neither is the caller's interrupt.
            const bool late = opt.time_limit > 0 && ctx.elapsed() >= opt.time_limit;
            ms = late ? kHighsModelStatusTimeLimit : kHighsModelStatusSolveError;
        }
    }

    if (run_failed(run_status, ms)) {
        ctx.flush(4);
        return failed(std::move(out), 6,
                      fmt("the backend failed to solve the problem (model status %d)", ms));
    }

    HighsInt primal_status = 0, dual_status = 0, basis_valid = 0;
    Highs_getIntInfoValue(h, "primal_solution_status", &primal_status);
    Highs_getIntInfoValue(h, "dual_solution_status", &dual_status);
    Highs_getIntInfoValue(h, "basis_validity", &basis_valid);
    const bool have_point = primal_status != kHighsSolutionStatusNone;
    const bool feasible_point = primal_status == kHighsSolutionStatusFeasible;

    switch (ms) {
    case kHighsModelStatusOptimal:
        out.solve_status = kSolveCompleted;
        out.sol_status = kSolOptimal;
        out.lp_status = kLpOptimal;
        out.mip_status = kMipOptimal;
        break;
    case kHighsModelStatusInfeasible:
        out.solve_status = kSolveCompleted;
        out.sol_status = kSolInfeasible;
        out.lp_status = mip && ctx.root_solved ? kLpOptimal : kLpInfeas;
        out.mip_status = kMipInfeas;
        break;
    case kHighsModelStatusUnbounded:
    case kHighsModelStatusUnboundedOrInfeasible:
        out.solve_status = kSolveCompleted;
        out.sol_status = kSolUnbounded;
        out.lp_status = kLpUnbounded;
        out.mip_status = kMipUnbounded;
        break;
    case kHighsModelStatusObjectiveBound:
    case kHighsModelStatusObjectiveTarget:
        out.solve_status = kSolveCompleted;
        out.sol_status = kSolNotFound;
        out.lp_status = kLpCutoff;
        out.mip_status = kMipNoSolFound;
        break;
    case kHighsModelStatusTimeLimit:
    case kHighsModelStatusIterationLimit:
    case kHighsModelStatusSolutionLimit:
    case kHighsModelStatusInterrupt:
        out.solve_status = kSolveStopped;
        if (ms == kHighsModelStatusTimeLimit)
            out.stop_reason = kStopTimeLimit;
        else if (ms == kHighsModelStatusIterationLimit)
            out.stop_reason = kStopIterLimit;
        else if (ms == kHighsModelStatusSolutionLimit)
            out.stop_reason =
                opt.node_limit >= 0 && out.nodes >= opt.node_limit ? kStopNodeLimit : kStopSolLimit;
        else
            out.stop_reason = ctx.stop_reason != kStopNone ? ctx.stop_reason : kStopUser;
        out.sol_status = feasible_point ? kSolFeasible : kSolNotFound;
        if (mip) {
            out.lp_status = ctx.root_solved ? kLpOptimal : kLpUnfinished;
            if (feasible_point)
                out.mip_status = kMipSolution;
            else if (!ctx.root_solved)
                out.mip_status = kMipLpNotOptimal;
            else
                out.mip_status = out.nodes <= 1 ? kMipLpOptimal : kMipNoSolFound;
        }
        else {
            out.lp_status = kLpUnfinished;
        }
        if (opt.log && opt.output) {
            ctx.flush(1);
            opt.log(1, ("solve stopped: " + stop_word(out.stop_reason)).c_str());
        }
        break;
    default:
        ctx.flush(4);
        return failed(std::move(out), 6,
                      fmt("the backend failed to solve the problem (model status %d)", ms));
    }
    if (!mip)
        out.mip_status = kMipNotLoaded;

    // Vectors, restricted to the caller's columns and rows.
    const int mcols = model->ncols, mrows = model->nrows;
    if (have_point) {
        std::vector<double> x(mcols), cd(mcols), rv(mrows), rd(mrows);
        Highs_getSolution(h, x.data(), cd.data(), rv.data(), rd.data());
        x.resize(in.ncols);
        out.x = std::move(x);
        out.has_x = true;
        fill_rows(in, out);
        if (!mip && dual_status != kHighsSolutionStatusNone) {
            cd.resize(in.ncols);
            rd.resize(in.nrows);
            out.redcost = std::move(cd);
            out.dual = std::move(rd);
            out.has_duals = true;
        }
    }
    // Stopped at the solution limit: the solution that reached it.
    if (mip && !ctx.limit_x.empty() && out.solve_status == kSolveStopped) {
        out.x = ctx.limit_x;
        out.has_x = true;
        out.sol_status = kSolFeasible;
        out.mip_status = kMipSolution;
        out.stop_reason = kStopSolLimit;
        fill_rows(in, out);
    }
    if (!mip && basis_valid == kHighsBasisValidityValid)
        take_basis(h, mcols, mrows, in, out);
    if (out.sol_status == kSolUnbounded && !qp_ray.empty()) {
        qp_ray.resize(in.ncols);
        out.primal_ray = std::move(qp_ray);
        out.has_primal_ray = true;
    }
    if (!mip && out.sol_status == kSolUnbounded && q.index.empty()) {
        HighsRunScope scope;  // may re-solve inside the backend
        HighsInt has = 0;
        std::vector<double> ray(mcols);
        if (Highs_getPrimalRay(h, &has, ray.data()) == kHighsStatusOk && has) {
            ray.resize(in.ncols);
            out.primal_ray = std::move(ray);
            out.has_primal_ray = true;
        }
    }
    if (!mip && out.sol_status == kSolInfeasible && q.index.empty()) {
        HighsRunScope scope;
        HighsInt has = 0;
        // Asked without an array, the backend only tells whether its run left a certificate;
        // asked with one, it solves again for a certificate it lacks.
        const bool at_hand = Highs_getDualRay(h, &has, nullptr) == kHighsStatusOk && has;
        if (at_hand || opt.dual_ray_resolve) {
            std::vector<double> ray(mrows);
            if (Highs_getDualRay(h, &has, ray.data()) == kHighsStatusOk && has) {
                ray.resize(in.nrows);
                out.dual_ray = std::move(ray);
                out.has_dual_ray = true;
            }
        }
    }

    out.objval = out.has_x ? objective_at(in, out.x) : 0.0;
    if (mip) {
        out.best_bound = double_info(h, "mip_dual_bound");
        out.mip_gap = double_info(h, "mip_gap");
        out.mip_solutions = ctx.improving;
        if (!std::isfinite(out.best_bound))
            out.best_bound = out.best_bound > 0 ? KRVN_INFINITY : -KRVN_INFINITY;
        if (!std::isfinite(out.mip_gap))
            out.mip_gap = KRVN_INFINITY;
        out.lp_objval = ctx.root_solved                             ? ctx.root_bound
                        : std::fabs(out.best_bound) < KRVN_INFINITY ? out.best_bound
                                                                    : 0.0;
        if (!backend_integer) {  // nothing integer reached the backend: it solved an LP
            out.best_bound = out.sol_status == kSolOptimal ? out.objval : out.best_bound;
            out.mip_gap = out.sol_status == kSolOptimal ? 0.0 : out.mip_gap;
            out.lp_objval = out.objval;
        }
        out.presolved = out.solve_status == kSolveStopped && opt.presolve;
        if (out.has_x && (out.sol_status == kSolOptimal || out.sol_status == kSolFeasible) &&
            !(in.sense * out.objval < cutoff_threshold(opt.mip_cutoff)))
            drop_beyond_cutoff(ctx, out);
    }
    else {
        out.best_bound = out.sol_status == kSolOptimal ? out.objval : 0.0;
        out.lp_objval = out.objval;
    }
    out.solve_time = ctx.elapsed();
    ctx.flush(1);
    return out;
}


// The root relaxation of a MIP: the problem solved as a relaxation (integrality, semi-continuous
// domains, sets and free indicator rows not imposed), as lpOptimize solves it, before the search
// and by the same means on every route, so that the root relaxation of the HiGHS MIP solver's
// run (of its presolved problem, with its cuts) and that of the own search (with its root's
// bound tightening) are not taken for it. Only the caller's clock is checked meanwhile (no LP
// events during a MIP solve); no log.
SolveOutput root_relaxation(const SolveInput &in, const SolveOptions &opt)
{
    SolveOptions ro = opt;
    ro.kind = SolveKind::Relaxation;
    ro.keep_root = false;
    ro.output = false;
    ro.mip_cutoff = INFINITY;
    ro.node_hooks = nullptr;
    ro.parallel = nullptr;
    ro.on_incumbent = nullptr;
    if (opt.on_progress)
        ro.on_progress = [&opt](const SolveProgress &) {
            return opt.on_progress(SolveProgress());  // origin kProgressCheck
        };
    if (matrix_with_source(in)) {
        SolveInput copy = in;
        own_matrix(copy);
        return run_engine(copy, nullptr, ro);
    }
    return run_engine(in, nullptr, ro);
}

// The root relaxation's point, value and work join the MIP's output.
void keep_root(SolveOutput &out, SolveOutput &&root)
{
    out.solve_time += root.solve_time;
    out.simplex_iterations += root.simplex_iterations;
    out.barrier_iterations += root.barrier_iterations;
    if (root.error != 0 || !root.has_x || root.sol_status != kSolOptimal)
        return;
    out.lp_objval = root.objval;
    out.has_root = true;
    out.root_x = std::move(root.x);
    out.root_slack = std::move(root.slack);
    out.has_root_duals = root.has_duals;
    if (root.has_duals) {
        out.root_dual = std::move(root.dual);
        out.root_redcost = std::move(root.redcost);
    }
}

// run_engine() after the root relaxation of a MIP (root_relaxation()), which the MIP's time
// limit includes.
SolveOutput run_solve(const SolveInput &in, SolveInput *owned, const SolveOptions &opt)
{
    if (!opt.keep_root || !solved_as_mip(in, opt) || in.ncols == 0)
        return run_engine(in, owned, opt);
    SolveOutput root = root_relaxation(in, opt);
    SolveOptions rest = opt;
    rest.keep_root = false;  // nor for the search's own MIP solves
    if (opt.time_limit > 0)  // at least a moment: a limit <= 0 would be none
        rest.time_limit = std::max(opt.time_limit - root.solve_time, 1e-6);
    SolveOutput out = run_engine(in, owned, rest);
    if (out.error == 0)
        keep_root(out, std::move(root));
    return out;
}

}  // namespace

SolveOutput solve(const SolveInput &in, const SolveOptions &opt)
{
    if (matrix_with_source(in)) {  // solved from a copy of its own
        SolveInput copy = in;
        own_matrix(copy);
        return run_solve(copy, nullptr, opt);
    }
    return run_solve(in, nullptr, opt);
}

SolveOutput solve_releasing(SolveInput &in, const SolveOptions &opt)
{
    return run_solve(in, in.source ? &in : nullptr, opt);
}

}  // namespace krvn
