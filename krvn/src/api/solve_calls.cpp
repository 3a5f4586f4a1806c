// Solve functions: KRVNoptimize, KRVNlpoptimize, KRVNmipoptimize, KRVNnlpoptimize and
// KRVNpostsolve.
//
// max, min, abs, pwl, and, or terms of formulas over affine arguments, piecewise-linear and
// general constraints are rewritten into exact MILP content first (nonlinear/formula_milp.h);
// formulas left after that and quadratic rows go to the SLP solve (slp/slp.h).
// Several objectives are solved lexicographically (priority groups from the highest down,
// weighted sums inside a group); the per-level records are kept with the results.
// A solve builds the solver input from the store under the pair lock, runs the engine with the
// lock released (the busy flag keeps other threads out, callbacks on this thread are served),
// and stores the output under the lock again. The frame clears the stop request before and
// sends the flush notice after.
#include "api/solve_calls.h"

#include "base/text.h"
#include "controls/catalogue.h"
#include "core/callbacks.h"
#include "core/environment.h"
#include "core/frame.h"
#include "core/problem.h"
#include "cuts/pool.h"
#include "multistart/pool.h"
#include "nonlinear/formula_milp.h"
#include "search/node_events.h"
#include "search/workers.h"
#include "slp/slp.h"
#include "solve/from_model.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

namespace krvn {
namespace {

// Message codes of solve lines.
enum : int { kMsgLpLog = 101, kMsgLpSummary = 102, kMsgMipLog = 201, kMsgMipSummary = 202 };

}  // namespace

Flags parse_flags(const char *flags)
{
    Flags f;
    for (const char *c = flags ? flags : ""; *c; ++c) {
        switch (*c) {
        case 'd':
        case 'n': f.method = LpMethod::Dual; break;
        case 'p': f.method = LpMethod::Primal; break;
        case 'b': f.method = LpMethod::Barrier; break;
        case 'l': f.relax = true; break;
        case 'x': f.no_presolve = true; break;
        default: fail(kInvalid, "unknown flag '%s'", utf8_char(c).c_str());
        }
    }
    return f;
}

namespace {

// Content that no solve path handles yet: refused before anything is touched. (Quadratic rows
// and formulas go to the SLP solve.)
void refuse_unsupported(const Model &m)
{
    if (m.npwl() > 0)
        fail(kUnsupported, "piecewise-linear constraints are not supported yet");
    if (m.ngencons() > 0)
        fail(kUnsupported, "general constraints are not supported yet");
}

LpMethod method_from_controls(const ControlValues &c)
{
    const int64_t lpflags = c.int_value(ctrl::lpflags);
    if (lpflags & 1)
        return LpMethod::Dual;
    if (lpflags & 2)
        return LpMethod::Primal;
    if (lpflags & 4)
        return LpMethod::Barrier;
    switch (c.int_value(ctrl::defaultalg)) {
    case 2: return LpMethod::Dual;
    case 3: return LpMethod::Primal;
    case 4: return LpMethod::Barrier;
    default: return LpMethod::Auto;
    }
}

}  // namespace

SolveOptions options_from(Problem &p, const Flags &f, SolveKind kind, bool mip)
{
    const ControlValues &c = p.controls;
    SolveOptions opt;
    opt.kind = kind;
    opt.method = f.method != LpMethod::Auto ? f.method : method_from_controls(c);
    opt.presolve = !f.no_presolve && c.int_value(ctrl::presolve) != 0;
    opt.scaling = c.int_value(ctrl::autoscaling) != 0;
    opt.crossover = static_cast<int>(c.int_value(ctrl::crossover));
    // pricing: -1 partial (the cheapest rule, Dantzig's), 0 the backend's choice, 1 Devex,
    // 2 steepest edge.
    const int64_t pricing = c.int_value(ctrl::pricing);
    opt.edge_weights = pricing == -1 ? 0 : pricing == 0 ? -1 : static_cast<int>(pricing);
    opt.time_limit = c.double_value(ctrl::timelimit);
    opt.iteration_limit = c.int_value(ctrl::lpiterlimit);
    opt.node_limit = c.int_value(ctrl::maxnode);
    const int64_t maxsol = c.int_value(ctrl::maxmipsol);
    opt.solution_limit = maxsol > 0 ? maxsol : -1;
    opt.mip_rel_gap = c.double_value(ctrl::miprelstop);
    opt.mip_abs_gap = c.double_value(ctrl::mipabsstop);
    opt.mip_feas_tol = c.double_value(ctrl::miptol);
    opt.feas_tol = c.double_value(ctrl::feastol);
    opt.opt_tol = c.double_value(ctrl::optimalitytol);
    auto at_default = [&c](int id) { return c.is_default(*find_control(id)); };
    opt.library_default.mip_abs_gap = at_default(ctrl::mipabsstop);
    opt.library_default.mip_feas_tol = at_default(ctrl::miptol);
    opt.library_default.feas_tol = at_default(ctrl::feastol);
    opt.library_default.opt_tol = at_default(ctrl::optimalitytol);
    opt.threads = static_cast<int>(c.int_value(ctrl::threads));
    // A seed of the caller's steers the backend's random choices (its own default otherwise,
    // so that it searches as it does alone).
    if (!at_default(ctrl::randomseed))
        opt.random_seed = static_cast<int>(std::llabs(c.int_value(ctrl::randomseed)) % INT32_MAX);
    opt.output = c.int_value(ctrl::outputlog) != 0;
    opt.node_selection = static_cast<int>(c.int_value(ctrl::nodeselection));
    opt.var_selection = static_cast<int>(c.int_value(ctrl::varselection));
    opt.branch_choice = static_cast<int>(c.int_value(ctrl::branchchoice));
    opt.search_choices = !at_default(ctrl::nodeselection) || !at_default(ctrl::varselection) ||
                         !at_default(ctrl::branchchoice);
    const int code = mip ? kMsgMipLog : kMsgLpLog;
    opt.log = [&p, code](int msgtype, const char *line) { p.log(msgtype, code, "%s", line); };
    opt.stop = &p.stop_request;
    return opt;
}

void record_stop(Problem &p, int reason)
{
    p.results.last.stop_reason = reason;
}

namespace {

// The cutoff of a MIP in minimisation form (SolveOptions::mip_cutoff) from mipabscutoff; with
// several objectives it bounds the first level's (solve_lexicographic). Its default (1e20) is
// none in either sense, and so is a value at or beyond KRVN_INFINITY on the side of worse
// objectives (>= 1e20 when minimising, <= -1e20 when maximising); one at or beyond it on the
// side of better objectives leaves no point better than it: every point is cut off.
double mip_cutoff(const Problem &p, bool mip)
{
    if (!mip || p.controls.is_default(*find_control(ctrl::mipabscutoff)))
        return INFINITY;
    return min_form_cutoff(p.model.sense, p.controls.double_value(ctrl::mipabscutoff));
}

// A MIP solve left without a solution while a cutoff was in force says what that means: no
// point better than the cutoff (the problem may have others).
void log_cutoff_verdict(Problem &p, double cutoff)
{
    const SolveOutput &r = p.results.last;
    if (!(cutoff < INFINITY) || r.solve_status != kSolveCompleted ||
        (r.sol_status != kSolInfeasible && r.sol_status != kSolNotFound))
        return;
    p.log(1, kMsgMipSummary, "no solution better than the cutoff %.10g (mipabscutoff) %s",
          p.model.sense * cutoff, r.sol_status == kSolInfeasible ? "exists" : "was found");
}

const char *solve_status_name(int s)
{
    switch (s) {
    case kSolveUnstarted: return "unstarted";
    case kSolveStopped: return "stopped";
    case kSolveFailed: return "failed";
    case kSolveCompleted: return "completed";
    default: return "unknown";
    }
}

const char *sol_status_name(int s)
{
    switch (s) {
    case kSolNotFound: return "no solution";
    case kSolOptimal: return "optimal";
    case kSolFeasible: return "feasible";
    case kSolInfeasible: return "infeasible";
    case kSolUnbounded: return "unbounded";
    default: return "unknown";
    }
}

// The outcome of a solve that a stop request ended before it began (a stopped MIP solve
// with presolve on is left presolved, as any other).
SolveOutput stopped_before_start(const SolveOptions &opt, bool mip, int reason)
{
    SolveOutput out;
    out.presolved = mip && opt.presolve;
    out.optimize_type = mip ? kOptimizeMip : kOptimizeLp;
    out.solve_status = kSolveStopped;
    out.stop_reason = reason;
    out.lp_status = kLpUnfinished;
    out.mip_status = mip ? kMipLpNotOptimal : kMipNotLoaded;
    return out;
}

// Whether a callback of the caller's may run while the backend solves: one of the solve's
// events, or a message callback given the backend's log (one registered as a printer of the
// lines does not count: it calls nothing on the problem).
bool callers_code_may_run(const Problem &p, const SolveOptions &opt)
{
    for (const auto &kind : p.event_callbacks)
        if (!kind.second.empty())
            return true;
    if (!opt.output)
        return false;
    if (std::any_of(p.message_callbacks.begin(), p.message_callbacks.end(),
                    [](const MessageCallback &c) { return !c.prints_only; }))
        return true;
    // The environment's message handlers receive the problem's log lines as well.
    std::lock_guard<std::mutex> g(env().mutex);
    return std::any_of(env().handlers.begin(), env().handlers.end(),
                       [](const auto &e) { return e->alive.load() && !e->prints_only; });
}

// The body of every solve function (runs inside a LongOp frame, lock held).
void run_solve(Problem &p, const char *flags, SolveKind kind, int *solvestatus = nullptr,
               int *solstatus = nullptr, bool nlp = false)
{
    const Flags f = parse_flags(flags);
    // A problem with multistart jobs solves each job on a copy of itself instead.
    if (ms::has_jobs(p)) {
        const SolveKind asked = kind;
        ms::run(p, [flags, asked, nlp](KRVNprob job) {
            if (nlp)
                return KRVNnlpoptimize(job, flags);
            if (asked == SolveKind::Mip)
                return KRVNmipoptimize(job, flags);
            if (asked == SolveKind::Relaxation)
                return KRVNlpoptimize(job, flags);
            return KRVNoptimize(job, flags, nullptr, nullptr);
        });
        if (solvestatus)
            *solvestatus = p.results.last.solve_status;
        if (solstatus)
            *solstatus = p.results.last.sol_status;
        return;
    }
    if (f.relax)
        kind = SolveKind::Relaxation;
    // User solutions wait for a MIP solve; one that ends elsewhere leaves them queued.
    cuts::UserSolutionQueue user_solutions(
        p, !nlp && (kind == SolveKind::Mip || (kind == SolveKind::Auto && p.model.is_mip())));
    // Piecewise-linear and logical content is solved through its exact MILP model: the solve
    // below works on the rewritten model, its results are restricted to the model's own.
    const ExactSolveScope exact(p);
    refuse_unsupported(p.model);
    const bool mip = kind == SolveKind::Mip || (kind == SolveKind::Auto && p.model.is_mip());
    // A non-convex quadratic objective, which the backend refuses, is solved locally by the
    // SLP unless the caller asked for its refusal. (Told here once: a convex one is not tested
    // again by the backend.)
    const bool nonlinear = nlp || slp::has_nonlinear_content(p.model);
    const slp::ObjectiveShape shape = nonlinear || p.model.nobjectives() > 1
                                          ? slp::ObjectiveShape::Unknown
                                          : slp::objective_shape(p.model);
    const bool nonconvex_to_slp = shape == slp::ObjectiveShape::Nonconvex &&
                                  p.controls.int_value(ctrl::repairindefiniteq) == 0;
    if (nonlinear || nonconvex_to_slp) {
        SolveOptions opt = options_from(p, f, kind, mip);
        opt.mip_cutoff = mip_cutoff(p, mip);  // the nonlinear branch-and-bound's
        TimeCheck check(p);
        check.attach(opt);
        {
            Problem::Unlocked unlocked(p);
            fire_plain_kind(p, kCbPresolve);  // the (identity) presolve is done
        }
        // A MIP's user solutions go to the nonlinear branch-and-bound.
        const Error e =
            slp::run(p, opt, mip ? user_solutions.take() : std::vector<cuts::UserSolution>{});
        if (e.code == 0)
            log_cutoff_verdict(p, opt.mip_cutoff);
        if (solvestatus)
            *solvestatus = p.results.last.solve_status;
        if (solstatus)
            *solstatus = p.results.last.sol_status;
        if (e.code != 0)
            fail(e.code, "%s", e.text.c_str());
        return;
    }

    // The matrix stays in the store and goes to the backend from there.
    SolveJob job = make_job(p.model, true);
    SolveInput &in = job.input;
    if (!in.unsupported.empty())
        fail(kUnsupported, "%s", in.unsupported.c_str());
    in.q_convex = shape == slp::ObjectiveShape::Convex;
    // Warm start from the basis of the last solve while the dimensions are unchanged.
    const SolveOutput &last = p.results.last;
    if (!mip && last.has_basis && static_cast<int>(last.colstat.size()) == in.ncols &&
        static_cast<int>(last.rowstat.size()) == in.nrows) {
        in.colstat = last.colstat;
        in.rowstat = last.rowstat;
    }
    SolveOptions opt = options_from(p, f, kind, mip);
    opt.dual_ray_resolve = false;  // KRVNgetdualray solves for a missing one when asked
    opt.keep_root = mip;           // getlpsol and lpobjval report a MIP's root relaxation
    attach_event_hooks(p, opt);
    opt.mip_cutoff = mip_cutoff(p, mip);
    // With no code of the caller's to run during the backend's run (no event callback, no
    // message callback receiving its log), nothing reads the model meanwhile: the store's
    // matrix may make way for the backend's copy of it.
    if (!callers_code_may_run(p, opt))
        lend_store_rows(job, p.model);
    const int summary = mip ? kMsgMipSummary : kMsgLpSummary;
    const int nobj = static_cast<int>(job.objectives.size());
    p.log(1, summary, "%s: %d rows, %d columns, %lld matrix entries%s%s", p.operation, in.nrows,
          in.ncols, static_cast<long long>(matrix_nnz(in)),
          mip ? " (MIP)" : (in.qval.empty() ? " (LP)" : " (QP)"),
          nobj > 1 ? format(", %d objectives", nobj).c_str() : "");

    if (debug_mode() != 0)
        p.log(1, 1, "debug: presolve %d, time limit %g, iteration limit %lld, threads %d",
              opt.presolve ? 1 : 0, opt.time_limit, static_cast<long long>(opt.iteration_limit),
              opt.threads);

    // Each level of a multi-objective solve reports its outcome (this runs unlocked, so the
    // line is delivered at once).
    LevelHooks hooks;
    hooks.before = [&p](int) { fire_plain_kind(p, kCbBeforeObjective); };
    hooks.after = [&p, summary](int level, const SolveOutput &o) {
        p.log(1, summary, "objective level %d %s: %s, level objective %.10g", level + 1,
              solve_status_name(o.solve_status), sol_status_name(o.sol_status), o.objval);
        fire_plain_kind(p, kCbAfterObjective);
    };
    // Node-level callbacks need our own search (a plain MIP otherwise goes to the backend's
    // MIP solver); their node functions act on the search through p.search while it runs.
    SearchContext search;
    BranchHooks node_hooks;
    if (mip && node_events_wanted(p)) {
        own_matrix(in);  // our own search and the completion of user solutions read it
        node_hooks = node_event_hooks(p, search);
        opt.node_hooks = &node_hooks;
        // User solutions go through the search (preintsol, then usersolnotify): those of the
        // solve first, then those added by callbacks meanwhile.
        node_hooks.user_solutions = [&p, &in, &opt, &user_solutions, first = true]() mutable {
            std::vector<cuts::UserSolution> list =
                first ? user_solutions.take() : cuts::take_queued_user_solutions(p);
            first = false;
            // Completing runs small solves: on a worker thread without the operation's
            // periodic events (those belong to the solving thread).
            SolveOptions quiet = opt;
            if (std::this_thread::get_id() != p.solving_thread) {
                quiet.on_progress = nullptr;
                quiet.on_incumbent = nullptr;
                quiet.output = false;
            }
            quiet.tally = nullptr;
            std::vector<BranchHooks::UserCandidate> out;
            for (cuts::UserSolution &s : list) {
                if (p.stop_requested())
                    break;
                cuts::complete_user_solution(in, quiet, s);
                if (s.completed)
                    out.push_back({std::move(s.x), s.name, s.notify, 0});
                else
                    out.push_back({{}, s.name, s.notify, s.status});
            }
            return out;
        };
        node_hooks.usersolnotify = [&p](const std::string &name, int status) {
            cuts::notify_user_solution(p, name, status);
        };
    }
    // Worker mode: node callbacks run on worker threads, each on its own worker problem.
    std::unique_ptr<Workers> workers;
    if (opt.node_hooks && opt.threads > 1) {
        workers = std::make_unique<Workers>(p, opt.threads, node_hooks);
        opt.parallel = &workers->setup();
    }
    // While the MIP search runs, the problem's attributes (read by its callbacks, its workers'
    // included) report the search.
    SearchTally tally;
    if (mip)
        opt.tally = &tally;
    SearchScope scope(p, opt.node_hooks ? &search : nullptr, opt.tally);
    SolveOutput out;
    std::vector<SolveOutput> levels;
    {
        Problem::Unlocked unlocked(p);
        // The (identity) presolve is done; every operation checks the time at least once, and
        // logs its end (an LP with its solution as the callbacks' solution).
        fire_plain_kind(p, kCbPresolve);
        // User solutions are completed and reported here; the best becomes the start.
        if (mip && !opt.node_hooks)
            user_solutions.settle_for_backend(in, opt);
        const int stop = opt.on_progress(SolveProgress());
        out = stop ? stopped_before_start(opt, mip, stop) : run_job(job, opt, levels, hooks);
        if (out.error == 0 && mip)
            fire_stop_kind(p, kCbMiplog);
        if (out.error == 0 && !mip)
            // The end-of-LP lplog shows the iterate the LP ended with.
            with_callback_point(p, lp_callback_point(out, kCallbackIterate, in.nrows),
                                [&p] { fire_stop_kind(p, kCbLplog); });
    }
    const int error = out.error;
    const std::string error_text = out.error_text;
    // Refused input leaves the results of the previous solve alone; a non-convex objective
    // is a failed solve and recorded as such.
    if ((error == kUnsupported && out.lp_status != kLpNonconvex) || error == kInvalid)
        fail(error, "%s", error_text.c_str());

    if (error == 0) {
        p.log(1, summary, "%s %s: %s, objective %.10g, %lld iterations, %.3f s",
              mip ? "MIP solve" : "LP solve", solve_status_name(out.solve_status),
              sol_status_name(out.sol_status), out.objval,
              static_cast<long long>(out.simplex_iterations + out.barrier_iterations),
              out.solve_time);
    }
    p.results.store(std::move(out), std::move(levels));
    if (error == 0)
        log_cutoff_verdict(p, opt.mip_cutoff);
    if (solvestatus)
        *solvestatus = p.results.last.solve_status;
    if (solstatus)
        *solstatus = p.results.last.sol_status;
    if (error != 0)
        fail(error, "%s", error_text.empty() ? "the solve failed" : error_text.c_str());
}

}  // namespace
}  // namespace krvn

void krvn::optimize_in_operation(Problem &p, const char *flags, SolveKind kind)
{
    run_solve(p, flags, kind);
}

using namespace krvn;

int KRVNoptimize(KRVNprob prob, const char *flags, int *solvestatus, int *solstatus)
{
    return problem_call(prob, "KRVNoptimize", Access::LongOp, [&](Problem &p) {
        run_solve(p, flags, SolveKind::Auto, solvestatus, solstatus);
    });
}

int KRVNlpoptimize(KRVNprob prob, const char *flags)
{
    return problem_call(prob, "KRVNlpoptimize", Access::LongOp,
                        [&](Problem &p) { run_solve(p, flags, SolveKind::Relaxation); });
}

int KRVNmipoptimize(KRVNprob prob, const char *flags)
{
    return problem_call(prob, "KRVNmipoptimize", Access::LongOp,
                        [&](Problem &p) { run_solve(p, flags, SolveKind::Mip); });
}

int KRVNnlpoptimize(KRVNprob prob, const char *flags)
{
    return problem_call(prob, "KRVNnlpoptimize", Access::LongOp, [&](Problem &p) {
        run_solve(p, flags, SolveKind::Auto, nullptr, nullptr, true);
    });
}

// Leaves the presolved state a stopped MIP solve left behind; the solution stays available.
int KRVNpostsolve(KRVNprob prob)
{
    return problem_call(prob, "KRVNpostsolve", Access::Change,
                        [](Problem &p) { p.results.postsolve(); });
}
