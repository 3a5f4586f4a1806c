// Solves of model copies on problem records of their own (see copy_solve.h).
#include "api/copy_solve.h"

#include "controls/catalogue.h"
#include "core/callbacks.h"
#include "core/problem.h"
#include "core/registry.h"
#include "krvn.h"

#include <memory>

namespace krvn {

int copy_outcome(const CopySolve &s)
{
    const SolveOutput &o = s.out;
    // Tested first, so whatever solution status a stopped or failed solve left behind is ignored.
    if (s.code != 0 || o.solve_status != kSolveCompleted)
        return 4;
    // An optimal status without a point is not enough: with has_x false the code falls through to
    // 4.
    if (o.has_x && (o.sol_status == kSolOptimal || o.sol_status == kSolFeasible))
        return 0;
    // SLP status 3: locally infeasible (a non-convex model; a convex one reports infeasible).
    if (o.sol_status == kSolInfeasible || (o.sol_status == kSolNotFound && o.nlp_status == 3))
        return 1;
    if (o.sol_status == kSolUnbounded)
        return 2;
    return 4;
}

namespace {

// The copy's checktime callback: the caller's stop request, else its checktime callbacks.
int caller_check(KRVNprob, void *data)
{
    // data is the caller's problem, not the copy being solved, which is why the handle argument
    // goes unused.
    Problem &p = *static_cast<Problem *>(data);
    if (p.stop_requested())
        return p.stop_request.load();
    const int answer = fire_stop_kind(p, kCbChecktime);
    return answer != 0 ? answer : p.stop_request.load();  // a callback may have interrupted p
}

}  // namespace

CopySolver::CopySolver(Problem &p)
    : p_(p), failures_(p.user_function_failures.load()), controls_(p.controls), name_(p.name)
{
    // Silences the solver's own copy of the controls; p keeps its output setting.
    controls_.set_int(*find_control(ctrl::outputlog), 0);
}

bool CopySolver::user_function_failed() const
{
    return p_.user_function_failures.load() != failures_;
}

CopySolve CopySolver::solve(Model m, SolveKind kind, double time_limit) const
{
    if (user_function_failed()) {
        CopySolve r;
        r.out.solve_status = kSolveFailed;
        r.code = kState;
        r.text = "a user function evaluation failed";
        return r;
    }
    // Shared ownership keeps the record alive after remove_problem, so the results can still be
    // read from c below.
    auto c = std::make_shared<Problem>();
    c->model.swap(m);
    c->controls = controls_;
    if (time_limit > 0)
        c->controls.set_double(*find_control(ctrl::timelimit), time_limit);
    // Can only lower the limit: with maxnode 1000, a node_limit of 50 gives 50 and one of 5000
    // leaves 1000.
    if (node_limit >= 0 && node_limit < c->controls.int_value(ctrl::maxnode))
        c->controls.set_int(*find_control(ctrl::maxnode), node_limit);
    c->name = name_;
    c->stop_parent = &p_;
    KRVNprob handle = registry::add_problem(c);
    c->handle = handle;
    if (caller_checks)
        KRVNaddcbchecktime(handle, caller_check, &p_, 0);
    const int rc = kind == SolveKind::Relaxation ? KRVNlpoptimize(handle, "")
                   : kind == SolveKind::Mip      ? KRVNmipoptimize(handle, "")
                                                 : KRVNoptimize(handle, "", nullptr, nullptr);
    registry::remove_problem(handle);
    CopySolve r;
    c->lock();
    r.out = std::move(c->results.last);
    if (rc != 0) {
        // Prefers the error recorded on the copy and falls back to the return code when none was
        // recorded.
        r.code = c->error.code() != 0 ? c->error.code() : rc;
        r.text = c->error.text();
    }
    c->unlock();
    return r;
}

}  // namespace krvn
