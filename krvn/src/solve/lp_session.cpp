/*
 * Answers questions about one simplex basis of a problem's relaxation: how far costs, bounds and
 * right-hand sides may move, and what solving with the basis matrix gives. Both entry points check
 * the input, load it into a backend instance and offer it the caller's basis, but compute_ranging
 * goes on without a basis it cannot use, while LpSession::open refuses one. Ranging works on a
 * local instance that ends with the call. A session keeps its instance, and its basis list and
 * both solves depend on the factorisation open left there.
 */
#include "solve/lp_session.h"

#include "base/infinity.h"
#include "interfaces/highs_c_api.h"
#include "krvn.h"
#include "solve/backend_model.h"
#include "solve/highs_instance.h"

#include <algorithm>
#include <cmath>

namespace krvn {

namespace {

// Loads the relaxation of `in` into a quiet instance; false when the backend refuses it.
bool load(void *h, const SolveInput &in)
{
    Highs_setBoolOptionValue(h, "output_flag", false);
    Highs_setStringOptionValue(h, "presolve", "off");
    BackendModel bm = translate(in, true);
    // Bounds that no value can meet are caught here, before the model reaches the backend.
    if (impossible_bounds(bm))
        return false;
    // Only an error counts as refusal; a load that ends with a warning is accepted.
    return pass(h, in, bm, false) != kHighsStatusError;
}

bool set_basis(void *h, const SolveInput &in, const std::vector<int> &colstat,
               const std::vector<int> &rowstat)
{
    // The backend call gets bare pointers, so both lengths must match the problem first. Empty
    // vectors fail here too, unless the problem has no columns or rows to match.
    if (int(colstat.size()) != in.ncols || int(rowstat.size()) != in.nrows)
        return false;
    return put_basis(h, in.ncols, in.nrows, colstat.data(), rowstat.data());
}

// Solves with the basis matrix B (Highs_getBasisSolve) or its transpose
// (Highs_getBasisTransposeSolve) in place; false when vec does not have nrows entries or the
// backend refuses.
using BasisSolve = HighsInt (*)(const void *, const double *, double *, HighsInt *, HighsInt *);

bool basis_solve(void *h, int nrows, BasisSolve solve, std::vector<double> &vec)
{
    if (int(vec.size()) != nrows)
        return false;
    // The solution goes to a separate buffer and is moved into vec only on success, so a failed
    // solve leaves the caller's vector as it was.
    std::vector<double> sol(nrows);
    std::vector<HighsInt> idx(nrows);
    HighsInt nz = 0;
    if (solve(h, vec.data(), sol.data(), &nz, idx.data()) != kHighsStatusOk)
        return false;
    vec = std::move(sol);
    return true;
}

}  // namespace

std::string compute_ranging(const SolveInput &in, const std::vector<int> &colstat,
                            const std::vector<int> &rowstat, Ranging &out)
{
    std::string bad = check_input(in);
    if (!bad.empty())
        return bad;
    if (!in.qval.empty())
        return "sensitivity ranges need a linear objective";
    const int n = in.ncols, m = in.nrows;
    // This instance is local, so ranging never disturbs a session that is open on the same
    // problem.
    HighsInstance inst;
    void *h = inst.get();
    if (!load(h, in))
        return "no optimal basis";
    if (!colstat.empty())
        set_basis(h, in, colstat, rowstat);  // an unusable basis: solved from scratch
    // Ranging is only defined at an optimal basis, so both the run's own status and the model
    // status must agree before anything is read.
    const int run_status = inst.run();
    if (Highs_getModelStatus(h) != kHighsModelStatusOptimal ||
        run_failed(run_status, Highs_getModelStatus(h)))
        return "no optimal basis";

    std::vector<double> cuv(n), cuo(n), cdv(n), cdo(n), buv(n), buo(n), bdv(n), bdo(n);
    std::vector<double> ruv(m), ruo(m), rdv(m), rdo(m);
    // One buffer serves the twelve index outputs of the ranging call, whose contents are not used.
    // Each gets a block of N = max(n, m) + 1 entries, 12 * N in all: with n = 3 and m = 5, N is 6
    // and the last block starts at 66 of 72.
    std::vector<HighsInt> iv(std::max(n, m) * 12 + 12);
    HighsInt *v = iv.data();
    const size_t N = size_t(std::max(n, m)) + 1;
    if (Highs_getRanging(h, cuv.data(), cuo.data(), v, v + N, cdv.data(), cdo.data(), v + 2 * N,
                         v + 3 * N, buv.data(), buo.data(), v + 4 * N, v + 5 * N, bdv.data(),
                         bdo.data(), v + 6 * N, v + 7 * N, ruv.data(), ruo.data(), v + 8 * N,
                         v + 9 * N, rdv.data(), rdo.data(), v + 10 * N,
                         v + 11 * N) != kHighsStatusOk)
        return "no optimal basis";
    std::vector<HighsInt> cs(n), rs(m);
    std::vector<double> x(n), cd(n), act(m), rd(m);
    Highs_getBasis(h, cs.data(), rs.data());
    Highs_getSolution(h, x.data(), cd.data(), act.data(), rd.data());

    // The result is reset only after every failing exit, so on an error out still holds what the
    // caller put there.
    out = Ranging();
    out.cost_lo.resize(n);
    out.cost_up.resize(n);
    out.lb_lo.resize(n);
    out.lb_up.resize(n);
    out.ub_lo.resize(n);
    out.ub_up.resize(n);
    for (int j = 0; j < n; ++j) {
        out.cost_lo[j] = clamp_infinity(cdv[j]);
        out.cost_up[j] = clamp_infinity(cuv[j]);
        // A nonbasic column's active bound moves over the backend's bound range; its other
        // bound, and both bounds of a basic column, only have to stay on their side of x.
        out.lb_lo[j] = -KRVN_INFINITY;
        out.lb_up[j] = clamp_infinity(x[j]);
        out.ub_lo[j] = clamp_infinity(x[j]);
        out.ub_up[j] = KRVN_INFINITY;
        if (cs[j] == kHighsBasisStatusLower) {
            out.lb_lo[j] = clamp_infinity(bdv[j]);
            out.lb_up[j] = clamp_infinity(buv[j]);
        }
        else if (cs[j] == kHighsBasisStatusUpper) {
            out.ub_lo[j] = clamp_infinity(bdv[j]);
            out.ub_up[j] = clamp_infinity(buv[j]);
        }
    }
    out.rhs_lo.resize(m);
    out.rhs_up.resize(m);
    for (int i = 0; i < m; ++i) {
        const char t = in.rowtype[i];
        const double width = t == 'R' ? in.range[i] : 0.0;
        double lo = -KRVN_INFINITY, up = KRVN_INFINITY;
        // A basic row's activity stays put while its rhs moves. For an 'R' row, rhs - width <=
        // activity <= rhs must hold, so activity 7 and width 4 let the rhs run from 7 to 11.
        if (rs[i] == kHighsBasisStatusBasic) {  // inactive: the rhs may not cut the activity
            if (t == 'L' || t == 'E' || t == 'R')
                lo = act[i];
            if (t == 'G' || t == 'E')
                up = act[i];
            if (t == 'R')
                up = act[i] + width;
        }
        else if (t != 'N') {
            // The active side moves over the backend's range; a range row's rhs is its upper
            // end, range above the lower one.
            const double shift = t == 'R' && rs[i] == kHighsBasisStatusLower ? width : 0.0;
            // The backend ranges the side that is active. For an 'R' row of width 4 at its lower
            // end, a range of 2 to 6 for that end means 6 to 10 for the rhs.
            lo = rdv[i] + shift;
            up = ruv[i] + shift;
        }
        out.rhs_lo[i] = clamp_infinity(lo);
        out.rhs_up[i] = clamp_infinity(up);
    }
    return "";
}

std::unique_ptr<LpSession> LpSession::open(const SolveInput &in, const std::vector<int> &colstat,
                                           const std::vector<int> &rowstat, std::string &error)
{
    error = check_input(in);
    if (!error.empty())
        return nullptr;
    // The constructor is private, which rules out make_unique here. Each early return below
    // destroys the half-built session and its instance.
    std::unique_ptr<LpSession> s(new LpSession());
    s->inst_ = std::make_unique<HighsInstance>();
    s->nrows_ = in.nrows;
    s->ncols_ = in.ncols;
    void *h = s->inst_->get();
    if (!load(h, in)) {
        error = "the problem cannot be loaded";
        return nullptr;
    }
    if (!set_basis(h, in, colstat, rowstat)) {
        error = "the basis is not valid for the problem";
        return nullptr;
    }
    // No iterations: the run only factorises the given basis.
    Highs_setIntOptionValue(h, "simplex_iteration_limit", 0);
    // Stopping at the iteration limit is the expected end for a basis that is not optimal, so the
    // run's result is not tested; the query for the basic variables decides instead.
    s->inst_->run();
    std::vector<HighsInt> basic(in.nrows);
    if (in.nrows > 0 && Highs_getBasicVariables(h, basic.data()) != kHighsStatusOk) {
        error = "the basis cannot be factorised";
        return nullptr;
    }
    // The backend replaces dependent columns of a singular basis; such a basis is refused.
    std::vector<HighsInt> cs(in.ncols), rs(in.nrows);
    Highs_getBasis(h, cs.data(), rs.data());
    // Only membership in the basis is compared. Which bound a nonbasic variable sits at does not
    // change the basis matrix.
    for (int j = 0; j < in.ncols; ++j)
        if ((cs[j] == kHighsBasisStatusBasic) != (colstat[j] == kBasisBasic)) {
            error = "the basis is singular";
            return nullptr;
        }
    for (int i = 0; i < in.nrows; ++i)
        if ((rs[i] == kHighsBasisStatusBasic) != (rowstat[i] == kBasisBasic)) {
            error = "the basis is singular";
            return nullptr;
        }
    return s;
}

// Defined here because the header only forward-declares HighsInstance, and unique_ptr needs the
// complete type to delete it.
LpSession::~LpSession() = default;

std::vector<int> LpSession::basic_variables() const
{
    std::vector<HighsInt> basic(nrows_);
    std::vector<int> out(nrows_);
    if (nrows_ > 0)
        Highs_getBasicVariables(inst_->get(), basic.data());
    // The backend codes column j as j and row i as -(i + 1). With three rows, 2 becomes 5 (column
    // 2) and -3 becomes 2 (row 2).
    for (int k = 0; k < nrows_; ++k)
        out[k] = basic[k] >= 0 ? nrows_ + basic[k] : -basic[k] - 1;
    return out;
}

bool LpSession::ftran(std::vector<double> &vec) const
{
    return basis_solve(inst_->get(), nrows_, Highs_getBasisSolve, vec);
}

bool LpSession::btran(std::vector<double> &vec) const
{
    return basis_solve(inst_->get(), nrows_, Highs_getBasisTransposeSolve, vec);
}

}  // namespace krvn
