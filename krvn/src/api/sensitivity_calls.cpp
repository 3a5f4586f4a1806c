// Sensitivity of an optimal basis and strong branching: KRVNobjsa, KRVNrhssa, KRVNbndsa,
// KRVNestimaterowdualranges, KRVNstrongbranch.
#include "api/analysis.h"
#include "core/callbacks.h"
#include "core/frame.h"
#include "core/problem.h"
#include "store/args.h"

#include <algorithm>
#include <cmath>

namespace krvn {
namespace {

// The ranges of the current basis (computed once per basis and problem state).
const Ranging &ranging_of(Problem &p)
{
    // The basis is fetched on each call, but the ranging is computed from it only while
    // has_ranging is unset. The flag lives in p.results, so objective, rhs, bound and dual ranges
    // asked for one after another share one computation.
    const BasisInput b = current_basis(p);
    Results &res = p.results;
    if (!res.has_ranging) {
        Ranging r;
        const std::string error = compute_ranging(b.job.input, b.colstat, b.rowstat, r);
        if (!error.empty())
            fail(kState, "%s", error.c_str());
        // Stored only after the error check, so a failed computation leaves has_ranging unset and
        // the next call tries again.
        res.ranging = std::move(r);
        res.has_ranging = true;
    }
    // A reference into p.results, not a copy: it is good only while that cached object stays in
    // place.
    return res.ranging;
}

// Validates n, the index list against `count` and each output array of n entries.
const int *index_list(const char *what, int n, const int *ind, int64_t nind, int count)
{
    // The order matters: n comes first because it is the length the list is held to, and the list
    // is checked before its entries are read. Duplicate indices pass, since callers store results
    // by list position.
    check_count("n", n);
    input(what, ind, nind, n);
    for (int k = 0; k < n; ++k)
        check_index(what, ind[k], count);
    return ind;
}

// Objective (columns) or rhs (rows) ranges of the listed entities.
int lower_upper(KRVNprob prob, const char *fn, bool rows, int n, const int *ind, int64_t nind,
                double *lower, int64_t nlower, double *upper, int64_t nupper)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        // The rows flag picks the name used in messages and the limit for the indices here, and
        // below it picks which pair of range vectors is read.
        index_list(rows ? "rowind" : "colind", n, ind, nind,
                   rows ? p.model.nrows() : p.model.ncols());
        // Both outputs are checked before ranging_of, so a bad argument is reported without paying
        // for the ranging.
        full_output("lower", lower, nlower, n);
        full_output("upper", upper, nupper, n);
        const Ranging &r = ranging_of(p);
        const std::vector<double> &lo = rows ? r.rhs_lo : r.cost_lo;
        const std::vector<double> &up = rows ? r.rhs_up : r.cost_up;
        // Entries are read by model index and written by list position: for the list {4, 1},
        // lower[0] gets the value of entity 4 and lower[1] that of entity 1. A null output is
        // skipped, so a caller can ask for one side only.
        for (int k = 0; k < n; ++k) {
            if (lower)
                lower[k] = lo[ind[k]];
            if (upper)
                upper[k] = up[ind[k]];
        }
    });
}

// Same scheme as lower_upper, with two ranges per column, one for each of its bounds. Each of the
// four outputs may be null independently of the others.
int bndsa(KRVNprob prob, const char *fn, int n, const int *colind, int64_t ncolind, double *lblower,
          int64_t nlblower, double *lbupper, int64_t nlbupper, double *ublower, int64_t nublower,
          double *ubupper, int64_t nubupper)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        index_list("colind", n, colind, ncolind, p.model.ncols());
        full_output("lblower", lblower, nlblower, n);
        full_output("lbupper", lbupper, nlbupper, n);
        full_output("ublower", ublower, nublower, n);
        full_output("ubupper", ubupper, nubupper, n);
        const Ranging &r = ranging_of(p);
        for (int k = 0; k < n; ++k) {
            const int j = colind[k];
            if (lblower)
                lblower[k] = r.lb_lo[j];
            if (lbupper)
                lbupper[k] = r.lb_up[j];
            if (ublower)
                ublower[k] = r.ub_lo[j];
            if (ubupper)
                ubupper[k] = r.ub_up[j];
        }
    });
}

// Continuous relaxation solve from a basis with at most `iterlim` dual simplex iterations
// (negative: no limit), without output; `check`, when given, is polled at its checks.
SolveOutput resolve(const SolveInput &in, const BasisInput &b, int iterlim,
                    const std::atomic<int> *stop, TimeCheck *check = nullptr)
{
    // The caller's input already carries the changed bound or rhs. Only the starting basis is
    // replaced here, on a copy, so `in` stays as it was.
    SolveInput copy = in;
    copy.colstat = b.colstat;
    copy.rowstat = b.rowstat;
    SolveOptions opt;
    opt.kind = SolveKind::Relaxation;
    // A bound or rhs change leaves the reduced costs of the basis alone, so an optimal basis stays
    // dual feasible and the dual simplex can go on from it, usually in few iterations.
    opt.method = LpMethod::Dual;
    // The basis statuses refer to the rows and columns of the unreduced problem, so presolve must
    // not remove or change them before the start.
    opt.presolve = false;
    opt.iteration_limit = iterlim;
    opt.output = false;
    opt.stop = stop;
    if (check)
        check->attach(opt);
    return solve(copy, opt);
}

// What a strong-branch callback can read: the LP just re-solved, with its duals, slacks and
// reduced costs; its SolStatus (3, an iterate, when it ended at the iteration limit).
CallbackPoint resolved_point(const SolveOutput &out, int nrows)
{
    // After an error there is nothing to show, so the callback gets an empty point.
    if (out.error != 0)
        return CallbackPoint();
    const int status = out.sol_status != kSolNotFound ? out.sol_status : kCallbackIterate;
    return lp_callback_point(out, status, nrows);
}

// Strong branching; `sbsolve`, when given, is called after each re-solve on this thread (lock
// released), before the next bound change, with the re-solved LP readable through
// KRVNgetcallback* (the store itself never holds the changed bound). A non-zero return or a
// stop request (KRVNinterrupt, a checktime answer) ends the loop: the entries not done are
// reported unsolved with objective 0.
int strongbranch(KRVNprob prob, const char *fn, int n, const int *colind, int64_t ncolind,
                 const char *bndtype, int64_t nbndtype, const double *bndval, int64_t nbndval,
                 int iterlim, double *objval, int64_t nobjval, int *status, int64_t nstatus,
                 KRVNcb_sbsolve sbsolve = nullptr, void *data = nullptr)
{
    return problem_call(prob, fn, Access::LongOp, [&](Problem &p) {
        index_list("colind", n, colind, ncolind, p.model.ncols());
        input("bndtype", bndtype, nbndtype, n);
        input("bndval", bndval, nbndval, n);
        // All entries are checked before the first solve, so one bad type or value at the end of
        // the list fails the call before any work is done.
        for (int k = 0; k < n; ++k) {
            if (bndtype[k] != 'L' && bndtype[k] != 'U' && bndtype[k] != 'B')
                fail(kInvalid, "bound type %d of entry %d is not 'L', 'U' or 'B'", bndtype[k], k);
            check_number("bound value", bndval[k]);
        }
        full_output("objval", objval, nobjval, n);
        full_output("status", status, nstatus, n);
        const BasisInput b = current_basis(p);
        // Either condition is enough: a loaded basis is accepted without an optimal solve,
        // otherwise the last solve must have ended optimal.
        if (!p.results.basis_loaded && p.results.last.sol_status != kSolOptimal)
            fail(kState, "no optimal basis available");
        // These defaults are what entries keep when the loop ends early. With n = 3 and a callback
        // that returns non-zero at k = 1, entries 0 and 1 hold their results and entry 2 stays at
        // 0 and kLpUnsolved.
        std::vector<double> obj(static_cast<size_t>(n), 0.0);
        std::vector<int> st(static_cast<size_t>(n), kLpUnsolved);
        TimeCheck check(p);
        {
            // The lock is released only inside these braces. The loop collects into the local obj
            // and st, and the caller's arrays are filled after the block, so a callback does not
            // see them filled yet.
            Problem::Unlocked unlocked(p);
            // Polled once before the loop, so that a stop it raises is seen by the loop condition
            // before the first solve.
            check.poll();
            for (int k = 0; k < n && !p.stop_requested(); ++k) {
                // A fresh copy for each entry: bound changes are evaluated one at a time against
                // the same base problem and do not add up along the list.
                SolveInput in = b.job.input;
                const int j = colind[k];
                const double v = std::max(-kInfinity, std::min(kInfinity, bndval[k]));
                // 'B' passes both tests and fixes the column. With bounds [0, 10] and v = 3, 'L'
                // gives [3, 10], 'U' gives [0, 3] and 'B' gives [3, 3].
                if (bndtype[k] != 'U')
                    in.lb[j] = v;
                if (bndtype[k] != 'L')
                    in.ub[j] = v;
                const SolveOutput out = resolve(in, b, iterlim, &p.stop_request, &check);
                // Leaves before st and obj are written, so an entry cut short by a stop request is
                // reported as not done. A solve that stopped with no such request is still
                // recorded.
                if (out.solve_status == kSolveStopped && p.stop_requested())
                    break;
                st[k] = out.error ? kLpUnsolved : out.lp_status;
                // Without a point there is no objective to report; the 0 then has to be read
                // together with the status.
                obj[k] = out.has_x ? out.objval : 0.0;
                if (!sbsolve)
                    continue;
                int answer = 0;
                // The callback gets k, the position in the list, not the column index. The
                // re-solved point is handed over for the length of this call.
                with_callback_point(p, resolved_point(out, in.nrows),
                                    [&] { answer = sbsolve(p.handle, data, k); });
                // The results of entry k are already stored, so a non-zero answer drops only the
                // entries after it.
                if (answer != 0)
                    break;
            }
        }
        if (objval)
            std::copy(obj.begin(), obj.end(), objval);
        if (status)
            std::copy(st.begin(), st.end(), status);
        p.log(1, 103, "strong branching: %d bound changes evaluated", n);
    });
}

// Dual of row i after moving its rhs to v, re-solved from the basis; false when that is not
// optimal within the iteration limit.
bool dual_at(const BasisInput &b, int i, double v, int iterlim, const std::atomic<int> *stop,
             double &dual)
{
    // Works on a copy, so each probe moves a single rhs and starts from the same basis.
    SolveInput in = b.job.input;
    in.rhs[i] = v;
    const SolveOutput out = resolve(in, b, iterlim, stop);
    if (out.error || out.lp_status != kLpOptimal || !out.has_duals)
        return false;
    // Written only on success; on false the caller's variable is left as it was and must not be
    // read.
    dual = out.dual[i];
    return true;
}

// Starts each interval at the current dual and widens it by at most two re-solves per row, one
// just past each finite end of its rhs range. iterlim applies to each re-solve separately, not to
// the call as a whole.
int dualranges(KRVNprob prob, const char *fn, int n, const int *rowind, int64_t nrowind,
               int iterlim, double *mindual, int64_t nmindual, double *maxdual, int64_t nmaxdual)
{
    return problem_call(prob, fn, Access::LongOp, [&](Problem &p) {
        index_list("rowind", n, rowind, nrowind, p.model.nrows());
        full_output("mindual", mindual, nmindual, n);
        full_output("maxdual", maxdual, nmaxdual, n);
        const Ranging &r = ranging_of(p);
        const BasisInput b = current_basis(p);
        if (!p.results.valid || !p.results.last.has_duals)
            fail(kState, "no optimal basis available");
        // Copied while the lock is still held, because the loop below reads it with the lock
        // released.
        const std::vector<double> y = p.results.last.dual;
        const int sense = b.job.input.sense;
        std::vector<double> lo(static_cast<size_t>(n)), up(static_cast<size_t>(n));
        {
            Problem::Unlocked unlocked(p);
            for (int k = 0; k < n; ++k) {
                // The dual is constant over the rhs range; just beyond each end it takes the
                // value of the neighbouring basis. An end beyond which the problem becomes
                // infeasible sends the dual to infinity on that side.
                const int i = rowind[k];
                // Starting both ends at the current dual means the reported interval always
                // contains it.
                lo[k] = up[k] = y[i];
                const double ends[2] = {r.rhs_lo[i], r.rhs_up[i]};
                for (int side = 0; side < 2; ++side) {
                    const double e = ends[side];
                    // The range has no end on this side, so there is no neighbouring basis to
                    // probe. With both ends infinite, minimum and maximum stay equal to the
                    // current dual.
                    if (std::fabs(e) >= kInfinity)
                        continue;
                    // Side 0 steps down and side 1 steps up, by an amount relative to the size of
                    // the end: e = 99 on side 1 gives 99.0001. The added 1 keeps the step non-zero
                    // at e = 0, where side 0 gives -0.000001.
                    const double v = e + (side ? 1 : -1) * 1e-6 * (1.0 + std::fabs(e));
                    double d;
                    if (dual_at(b, i, v, iterlim, &p.stop_request, d)) {
                        lo[k] = std::min(lo[k], d);
                        up[k] = std::max(up[k], d);
                    }
                    else if ((side == 0) == (sense > 0)) {
                        // When minimising (sense > 0) the optimal value is convex in the rhs, so
                        // the dual cannot decrease as the rhs grows: the lower end opens the
                        // minimum and the upper end the maximum. When maximising it is concave and
                        // the two swap, so side 0 opens the maximum.
                        lo[k] = -kInfinity;
                    }
                    else {
                        up[k] = kInfinity;
                    }
                }
            }
        }
        if (mindual)
            std::copy(lo.begin(), lo.end(), mindual);
        if (maxdual)
            std::copy(up.begin(), up.end(), maxdual);
    });
}

}  // namespace
}  // namespace krvn

using namespace krvn;

// The plain entry points derive each array size from n, while the _witharraysizes forms pass on
// the caller's own sizes to be checked against n. Both end in the same helper.
int KRVNestimaterowdualranges(KRVNprob prob, int n, const int *rowind, int iterlim, double *mindual,
                              double *maxdual)
{
    return dualranges(prob, "KRVNestimaterowdualranges", n, rowind, sized(rowind, n), iterlim,
                      mindual, sized(mindual, n), maxdual, sized(maxdual, n));
}

int KRVNestimaterowdualranges_witharraysizes(KRVNprob prob, int n, const int *rowind,
                                             int64_t nrowind, int iterlim, double *mindual,
                                             int64_t nmindual, double *maxdual, int64_t nmaxdual)
{
    return dualranges(prob, "KRVNestimaterowdualranges_witharraysizes", n, rowind, nrowind, iterlim,
                      mindual, nmindual, maxdual, nmaxdual);
}

int KRVNobjsa(KRVNprob prob, int n, const int *colind, double *lower, double *upper)
{
    return lower_upper(prob, "KRVNobjsa", false, n, colind, sized(colind, n), lower,
                       sized(lower, n), upper, sized(upper, n));
}

int KRVNobjsa_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                             double *lower, int64_t nlower, double *upper, int64_t nupper)
{
    return lower_upper(prob, "KRVNobjsa_witharraysizes", false, n, colind, ncolind, lower, nlower,
                       upper, nupper);
}

int KRVNrhssa(KRVNprob prob, int n, const int *rowind, double *lower, double *upper)
{
    return lower_upper(prob, "KRVNrhssa", true, n, rowind, sized(rowind, n), lower, sized(lower, n),
                       upper, sized(upper, n));
}

int KRVNrhssa_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind,
                             double *lower, int64_t nlower, double *upper, int64_t nupper)
{
    return lower_upper(prob, "KRVNrhssa_witharraysizes", true, n, rowind, nrowind, lower, nlower,
                       upper, nupper);
}

int KRVNbndsa(KRVNprob prob, int n, const int *colind, double *lblower, double *lbupper,
              double *ublower, double *ubupper)
{
    return bndsa(prob, "KRVNbndsa", n, colind, sized(colind, n), lblower, sized(lblower, n),
                 lbupper, sized(lbupper, n), ublower, sized(ublower, n), ubupper,
                 sized(ubupper, n));
}

int KRVNbndsa_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                             double *lblower, int64_t nlblower, double *lbupper, int64_t nlbupper,
                             double *ublower, int64_t nublower, double *ubupper, int64_t nubupper)
{
    return bndsa(prob, "KRVNbndsa_witharraysizes", n, colind, ncolind, lblower, nlblower, lbupper,
                 nlbupper, ublower, nublower, ubupper, nubupper);
}

// Passes no callback, so the loop runs through the list unless a stop is requested.
int KRVNstrongbranch(KRVNprob prob, int n, const int *colind, const char *bndtype,
                     const double *bndval, int iterlim, double *objval, int *status)
{
    return strongbranch(prob, "KRVNstrongbranch", n, colind, sized(colind, n), bndtype,
                        sized(bndtype, n), bndval, sized(bndval, n), iterlim, objval,
                        sized(objval, n), status, sized(status, n));
}

int KRVNstrongbranch_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                                    const char *bndtype, int64_t nbndtype, const double *bndval,
                                    int64_t nbndval, int iterlim, double *objval, int64_t nobjval,
                                    int *status, int64_t nstatus)
{
    return strongbranch(prob, "KRVNstrongbranch_witharraysizes", n, colind, ncolind, bndtype,
                        nbndtype, bndval, nbndval, iterlim, objval, nobjval, status, nstatus);
}

// `data` is passed to sbsolve unchanged. A non-zero return from it does not make this call fail:
// the arrays are still filled, with the remaining entries marked unsolved.
int KRVNstrongbranchcb(KRVNprob prob, int n, const int *colind, const char *bndtype,
                       const double *bndval, int iterlim, double *objval, int *status,
                       KRVNcb_sbsolve sbsolve, void *data)
{
    return strongbranch(prob, "KRVNstrongbranchcb", n, colind, sized(colind, n), bndtype,
                        sized(bndtype, n), bndval, sized(bndval, n), iterlim, objval,
                        sized(objval, n), status, sized(status, n), sbsolve, data);
}

int KRVNstrongbranchcb_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                                      const char *bndtype, int64_t nbndtype, const double *bndval,
                                      int64_t nbndval, int iterlim, double *objval, int64_t nobjval,
                                      int *status, int64_t nstatus, KRVNcb_sbsolve sbsolve,
                                      void *data)
{
    return strongbranch(prob, "KRVNstrongbranchcb_witharraysizes", n, colind, ncolind, bndtype,
                        nbndtype, bndval, nbndval, iterlim, objval, nobjval, status, nstatus,
                        sbsolve, data);
}
