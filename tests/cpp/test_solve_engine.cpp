// Tests of the solve engine (krvn/src/solve) on small models with known answers.
//
// Build and run from the repository root (one command line):
//   HIGHS=~/.cache/korvex/highs-<version>-<compiler>   (compiled by cmake/highs.cmake)
//   INC=$HIGHS/include/highs LIB=$HIGHS/lib
//   g++ -std=c++17 -Wall -Wextra -O1 -Ikrvn/src -isystem "$INC"
//       tests/cpp/test_solve_engine.cpp krvn/src/solve/backend.cpp
//       krvn/src/solve/highs_instance.cpp krvn/src/solve/quadratic.cpp
//       krvn/src/solve/backend_model.cpp krvn/src/solve/reformulate.cpp
//       krvn/src/solve/multiobjective.cpp krvn/src/solve/lp_session.cpp
//       krvn/src/solve/branch_bound.cpp krvn/src/solve/iis.cpp krvn/src/solve/repair.cpp
//       krvn/src/solve/recession.cpp krvn/src/solve/answer_check.cpp
//       -L"$LIB" -lhighs -Wl,-rpath,"$LIB" -pthread -o /tmp/solve_engine_test
//   /tmp/solve_engine_test
// Exit status 0 when every check passes.

#include "solve/answer_check.h"
#include "solve/backend.h"
#include "solve/backend_model.h"
#include "solve/branch_bound.h"
#include "solve/iis.h"
#include "solve/lp_session.h"
#include "solve/multiobjective.h"
#include "solve/recession.h"
#include "solve/repair.h"
#include "solve/results.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace krvn;

static int g_failures = 0;

#define CHECK(cond)                                                              \
    do {                                                                         \
        if (!(cond)) {                                                           \
            std::printf("%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
            ++g_failures;                                                        \
        }                                                                        \
    } while (0)

#define CHECK_NEAR(a, b, tol)                                                               \
    do {                                                                                    \
        double a_ = (a), b_ = (b);                                                          \
        if (!(std::fabs(a_ - b_) <= (tol))) {                                               \
            std::printf("%s:%d: CHECK_NEAR failed: %s = %.10g, expected %.10g\n", __FILE__, \
                        __LINE__, #a, a_, b_);                                              \
            ++g_failures;                                                                   \
        }                                                                                   \
    } while (0)

namespace {

constexpr double kInf = 1e20;

// Reproducible pseudo-random numbers in [0, 1) for generated models.
struct Lcg {
    unsigned seed;
    double operator()()
    {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 16) & 0x7fff) / 32768.0;
    }
};

// Small model builder: columns first, then rows given densely.
struct ModelBuilder {
    SolveInput in;
    std::vector<std::vector<double>> rows;  // dense row coefficients

    int col(double obj, double lb, double ub, char type = 'C', double limit = 0.0)
    {
        in.obj.push_back(obj);
        in.lb.push_back(lb);
        in.ub.push_back(ub);
        in.coltype.push_back(type);
        in.limit.push_back(limit);
        return in.ncols++;
    }
    int row(std::vector<double> coefs, char type, double rhs, double range = 0.0)
    {
        rows.push_back(std::move(coefs));
        in.rowtype.push_back(type);
        in.rhs.push_back(rhs);
        in.range.push_back(range);
        return in.nrows++;
    }
    SolveInput build()
    {
        SolveInput out = in;
        out.colstart.assign(1, 0);
        for (int j = 0; j < out.ncols; ++j) {
            for (int i = 0; i < out.nrows; ++i) {
                double v = j < int(rows[i].size()) ? rows[i][j] : 0.0;
                if (v != 0.0) {
                    out.rowind.push_back(i);
                    out.val.push_back(v);
                }
            }
            out.colstart.push_back(int64_t(out.rowind.size()));
        }
        return out;
    }
};

SolveOptions quiet()
{
    SolveOptions o;
    o.output = false;
    return o;
}

SolveOutput run(const SolveInput &in, SolveKind kind = SolveKind::Auto)
{
    SolveOptions o = quiet();
    o.kind = kind;
    return solve(in, o);
}

bool optimal(const SolveOutput &out)
{
    return out.error == 0 && out.solve_status == kSolveCompleted && out.sol_status == kSolOptimal;
}

// Solves a MIP with the default path and with our own branch-and-bound; both must agree.
SolveOutput run_both(const SolveInput &in)
{
    SolveOptions o = quiet();
    o.mip_rel_gap = 0.0;
    SolveOutput a = solve(in, o);
    SolveOutput b = branch_and_bound(in, o);
    CHECK(a.error == 0 && b.error == 0);
    CHECK(a.sol_status == b.sol_status && a.mip_status == b.mip_status);
    if (a.has_x && b.has_x)
        CHECK_NEAR(a.objval, b.objval, 1e-6 * std::max(1.0, std::fabs(a.objval)));
    return a;
}

// d = c - A'y (+ Qx) and slack = rhs - Ax must hold for the reported vectors.
void check_consistency(const SolveInput &in, const SolveOutput &out)
{
    for (int i = 0; i < in.nrows; ++i) {
        double act = 0.0;
        for (int j = 0; j < in.ncols; ++j)
            for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p)
                if (in.rowind[p] == i)
                    act += in.val[p] * out.x[j];
        double rhs = in.rowtype[i] == 'N' ? 0.0 : in.rhs[i];
        CHECK_NEAR(out.activity[i], act, 1e-9);
        CHECK_NEAR(out.slack[i], rhs - act, 1e-9);
    }
    if (!out.has_duals)
        return;
    for (int j = 0; j < in.ncols; ++j) {
        double d = in.obj[j];
        for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p)
            d -= in.val[p] * out.dual[in.rowind[p]];
        for (size_t k = 0; k < in.qval.size(); ++k) {
            if (in.qcol1[k] == j)
                d += in.qval[k] * out.x[in.qcol2[k]];
            else if (in.qcol2[k] == j)
                d += in.qval[k] * out.x[in.qcol1[k]];
        }
        CHECK_NEAR(out.redcost[j], d, 1e-7);
    }
}

// Each dual must be the derivative of the optimal objective with respect to its rhs.
void check_duals_by_perturbation(const SolveInput &in, const SolveOutput &base)
{
    const double eps = 1e-4;
    for (int i = 0; i < in.nrows; ++i) {
        if (in.rowtype[i] == 'N')
            continue;
        SolveInput moved = in;
        moved.rhs[i] += eps;
        SolveOutput out = run(moved);
        CHECK(optimal(out));
        CHECK_NEAR((out.objval - base.objval) / eps, base.dual[i], 1e-5);
    }
}

// A dense LP large enough to need simplex iterations.
SolveInput busy_lp(int n)
{
    ModelBuilder b;
    Lcg rnd{12345u};
    for (int j = 0; j < n; ++j)
        b.col(-1.0 - rnd(), 0, kInf);
    for (int i = 0; i < n / 2; ++i) {
        std::vector<double> a(n);
        for (double &v : a)
            v = rnd() < 0.5 ? 0.0 : 1.0 + rnd();
        b.row(a, 'L', 10.0 + 10.0 * rnd());
    }
    return b.build();
}

// max x + 2y - w + 5
//   r0: x + y + w <= 4      (binding, dual 1.5)
//   r1: x - y     >= -2     (binding, dual -0.5)
//   r2: 0 <= x + 3y <= 20   (range row, slack 10)
//   r3: 2x free row
// 0 <= x <= 3, y >= 0, 0 <= w <= 2. Optimum x = 1, y = 3, w = 0, objective 12.
SolveInput small_lp(int sense)
{
    ModelBuilder b;
    double s = sense;  // the min version negates the objective
    b.col(1 * s, 0, 3);
    b.col(2 * s, 0, kInf);
    b.col(-1 * s, 0, 2);
    b.row({1, 1, 1}, 'L', 4);
    b.row({1, -1, 0}, 'G', -2);
    b.row({1, 3, 0}, 'R', 20, 20);
    b.row({2, 0, 0}, 'N', 0);
    SolveInput in = b.build();
    in.sense = -sense;
    in.objconst = 5 * s;
    return in;
}

void test_lp_min_and_max()
{
    for (int sense : {1, -1}) {
        SolveInput in = small_lp(sense);  // sense 1: maximise, -1: minimise the negation
        SolveOutput out = run(in);
        CHECK(optimal(out));
        CHECK(out.lp_status == kLpOptimal);
        CHECK(out.mip_status == kMipNotLoaded);
        CHECK(out.optimize_type == kOptimizeLp);
        CHECK_NEAR(out.objval, 12.0 * sense, 1e-9);
        CHECK_NEAR(out.x[0], 1.0, 1e-9);
        CHECK_NEAR(out.x[1], 3.0, 1e-9);
        CHECK_NEAR(out.x[2], 0.0, 1e-9);
        CHECK_NEAR(out.slack[0], 0.0, 1e-9);
        CHECK_NEAR(out.slack[2], 10.0, 1e-9);
        CHECK_NEAR(out.slack[3], -2.0, 1e-9);
        CHECK(out.has_duals);
        CHECK_NEAR(out.dual[0], 1.5 * sense, 1e-9);
        CHECK_NEAR(out.dual[1], -0.5 * sense, 1e-9);
        CHECK_NEAR(out.dual[2], 0.0, 1e-9);
        CHECK_NEAR(out.redcost[2], -2.5 * sense, 1e-9);
        check_consistency(in, out);
        check_duals_by_perturbation(in, out);
        CHECK(out.has_basis);
        CHECK(out.colstat[0] == kBasisBasic && out.colstat[1] == kBasisBasic);
        CHECK(out.colstat[2] == kBasisLower);
        CHECK(out.rowstat[0] == kBasisUpper);  // activity at rhs of the <= row
        CHECK(out.rowstat[1] == kBasisLower);  // activity at rhs of the >= row
        CHECK(out.rowstat[2] == kBasisBasic);

        // The basis warm-starts the same problem: no further iterations.
        SolveInput again = in;
        again.colstat = out.colstat;
        again.rowstat = out.rowstat;
        SolveOutput warm = run(again);
        CHECK(optimal(warm));
        CHECK(warm.simplex_iterations == 0);
    }
}

void test_basis_services()
{
    for (int sense : {1, -1}) {
        SolveInput in = small_lp(sense);
        SolveOutput out = run(in);
        std::string error;
        auto session = LpSession::open(in, out.colstat, out.rowstat, error);
        CHECK(session && error.empty());
        if (!session)
            continue;
        const int m = in.nrows;
        std::vector<int> basic = session->basic_variables();
        CHECK(int(basic.size()) == m);
        // Dense B in pivot order: unit columns for rows, matrix columns for columns.
        std::vector<std::vector<double>> B(m, std::vector<double>(m, 0.0));
        std::vector<double> cb(m, 0.0);
        for (int k = 0; k < m; ++k) {
            if (basic[k] < m) {
                B[basic[k]][k] = 1.0;
                continue;
            }
            const int j = basic[k] - m;
            cb[k] = in.obj[j];
            for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p)
                B[in.rowind[p]][k] = in.val[p];
        }
        std::vector<double> v = {1.0, -2.0, 0.5, 3.0}, f = v, b = v;
        CHECK(session->ftran(f) && session->btran(b));
        for (int i = 0; i < m; ++i) {
            double bf = 0.0, btb = 0.0;
            for (int k = 0; k < m; ++k) {
                bf += B[i][k] * f[k];
                btb += B[k][i] * b[k];
            }
            CHECK_NEAR(bf, v[i], 1e-9);
            CHECK_NEAR(btb, v[i], 1e-9);
        }
        CHECK(session->btran(cb));  // the duals are B^-T c_B
        for (int i = 0; i < m; ++i)
            CHECK_NEAR(cb[i], out.dual[i], 1e-9);

        Ranging r;
        CHECK(compute_ranging(in, out.colstat, out.rowstat, r).empty());
        CHECK_NEAR(r.cost_lo[0], -2.0, 1e-9);
        CHECK_NEAR(r.cost_up[0], 2.0, 1e-9);
        // the minimisation has negated costs
        CHECK_NEAR(sense == 1 ? r.cost_lo[1] : -r.cost_up[1], 1.0, 1e-9);
        CHECK_NEAR(sense == 1 ? r.cost_up[1] : -r.cost_lo[1], kInf, 0);
        CHECK_NEAR(sense == 1 ? r.cost_up[2] : -r.cost_lo[2], 1.5, 1e-9);
        CHECK_NEAR(r.rhs_lo[0], 2.0, 1e-9);
        CHECK_NEAR(r.rhs_up[0], 8.0, 1e-9);
        CHECK_NEAR(r.rhs_lo[1], -4.0, 1e-9);
        CHECK_NEAR(r.rhs_up[1], 2.0, 1e-9);
        CHECK_NEAR(r.rhs_lo[2], 10.0, 1e-9);  // basic range row: rhs from the activity ...
        CHECK_NEAR(r.rhs_up[2], 30.0, 1e-9);  // ... until its lower end reaches it
        CHECK_NEAR(r.rhs_lo[3], -kInf, 0);
        CHECK_NEAR(r.lb_lo[2], -4.0, 1e-9);  // w at its lower bound
        CHECK_NEAR(r.lb_up[2], 2.0, 1e-9);
        CHECK_NEAR(r.ub_lo[2], 0.0, 1e-9);
        CHECK_NEAR(r.lb_up[0], 1.0, 1e-9);  // x basic at 1
        CHECK_NEAR(r.ub_lo[0], 1.0, 1e-9);
    }
    SolveInput in = small_lp(1);
    std::string error;
    std::vector<int> cs = {kBasisBasic, kBasisBasic, kBasisBasic};
    std::vector<int> rs = {kBasisBasic, kBasisBasic, kBasisLower, kBasisLower};
    CHECK(!LpSession::open(in, cs, rs, error) && !error.empty());  // five basics, four rows
    in.qcol1 = in.qcol2 = {0};
    in.qval = {-1};
    Ranging r;
    CHECK(!compute_ranging(in, {}, {}, r).empty());
}

void test_lp_methods()
{
    SolveInput in = busy_lp(40);
    SolveOptions o = quiet();
    o.presolve = false;
    SolveOutput ref = solve(in, o);
    CHECK(optimal(ref));
    for (LpMethod m : {LpMethod::Dual, LpMethod::Primal, LpMethod::Barrier}) {
        o.method = m;
        o.crossover = m == LpMethod::Barrier ? 1 : -1;
        SolveOutput out = solve(in, o);
        CHECK(optimal(out));
        CHECK_NEAR(out.objval, ref.objval, 1e-6);
        CHECK((m == LpMethod::Barrier ? out.barrier_iterations : out.simplex_iterations) > 0);
        check_consistency(in, out);
    }
}

void test_lp_infeasible_unbounded()
{
    {
        ModelBuilder b;  // x + y >= 5 with x, y <= 1
        b.col(1, 0, 1);
        b.col(1, 0, 1);
        b.row({1, 1}, 'G', 5);
        SolveOutput out = run(b.build());
        CHECK(out.error == 0);
        CHECK(out.solve_status == kSolveCompleted);
        CHECK(out.sol_status == kSolInfeasible);
        CHECK(out.lp_status == kLpInfeas);
        CHECK(out.has_dual_ray);
    }
    for (int sense : {1, -1}) {
        ModelBuilder b;  // min -x - y (or max x + y) with x - y <= 1
        b.col(-sense, 0, kInf);
        b.col(-sense, 0, kInf);
        b.row({1, -1}, 'L', 1);
        SolveInput in = b.build();
        in.sense = sense;
        SolveOutput out = run(in);
        CHECK(out.error == 0);
        CHECK(out.solve_status == kSolveCompleted);
        CHECK(out.sol_status == kSolUnbounded);
        CHECK(out.lp_status == kLpUnbounded);
        CHECK(out.has_primal_ray);
        if (out.has_primal_ray) {  // improving and feasible direction
            double cd = in.obj[0] * out.primal_ray[0] + in.obj[1] * out.primal_ray[1];
            CHECK(cd * sense < 0);
            CHECK(out.primal_ray[0] - out.primal_ray[1] <= 1e-9);
        }
    }
    {
        ModelBuilder b;  // both outcomes hidden behind presolve: infeasible and unbounded
        b.col(-1, 0, kInf);
        b.col(0, 0, 1);
        b.row({0, 1}, 'G', 2);
        SolveOutput out = run(b.build());
        CHECK(out.error == 0);
        CHECK(out.sol_status == kSolInfeasible);
    }
}

// max 5x + 4y: 6x + 4y <= 24, x + 2y <= 6, x, y integer >= 0. LP 21 at (3, 1.5); MIP 20.
SolveInput small_mip()
{
    ModelBuilder b;
    b.col(5, 0, kInf, 'I');
    b.col(4, 0, kInf, 'I');
    b.row({6, 4}, 'L', 24);
    b.row({1, 2}, 'L', 6);
    SolveInput in = b.build();
    in.sense = -1;
    return in;
}

void test_mip()
{
    SolveInput in = small_mip();
    SolveOutput out = run(in);
    CHECK(optimal(out));
    CHECK(out.mip_status == kMipOptimal);
    CHECK(out.optimize_type == kOptimizeMip);
    CHECK_NEAR(out.objval, 20.0, 1e-9);
    CHECK_NEAR(out.x[0], 4.0, 1e-9);
    CHECK_NEAR(out.best_bound, 20.0, 1e-6);
    CHECK(out.lp_objval >= 20.0 - 1e-6 && out.lp_objval <= 21.0 + 1e-6);  // root bound
    CHECK(!out.presolved);
    CHECK(!out.has_duals && !out.has_basis);
    CHECK(out.mip_solutions >= 1);
    check_consistency(in, out);

    SolveOutput relaxed = run(in, SolveKind::Relaxation);
    CHECK(optimal(relaxed));
    CHECK(relaxed.optimize_type == kOptimizeLp);
    CHECK_NEAR(relaxed.objval, 21.0, 1e-9);
    CHECK_NEAR(relaxed.lp_objval, 21.0, 1e-9);

    // Incumbents reach the hook with the caller's columns.
    SolveOptions o = quiet();
    int seen = 0;
    double last = 0.0;
    o.on_incumbent = [&](const double *x, double obj) {
        ++seen;
        last = obj;
        CHECK_NEAR(5 * x[0] + 4 * x[1], obj, 1e-6);
    };
    solve(in, o);
    CHECK(seen >= 1);
    CHECK_NEAR(last, 20.0, 1e-6);

    ModelBuilder b;  // infeasible: 2x = 1 with x integer
    b.col(1, 0, 10, 'I');
    b.row({2}, 'E', 1);
    out = run(b.build());
    CHECK(out.error == 0 && out.sol_status == kSolInfeasible && out.mip_status == kMipInfeas);

    ModelBuilder u;  // unbounded integer problem
    u.col(-1, 0, kInf, 'I');
    u.col(0, 0, kInf, 'C');
    u.row({1, -1}, 'L', 0.5);
    out = run(u.build());
    CHECK(out.error == 0 && out.sol_status == kSolUnbounded && out.mip_status == kMipUnbounded);

    ModelBuilder bin;  // 'B' columns keep to [0, 1] whatever bounds come with them
    bin.col(-1, -5, 7, 'B');
    out = run(bin.build());
    CHECK(optimal(out));
    CHECK_NEAR(out.x[0], 1.0, 1e-9);
}

void test_qp()
{
    {  // min x^2 + y^2 s.t. x + y >= 1: x = y = 0.5, dual 1; max of the negation
        for (int sense : {1, -1}) {
            ModelBuilder b;
            b.col(0, -kInf, kInf);
            b.col(0, -kInf, kInf);
            b.row({1, 1}, 'G', 1);
            SolveInput in = b.build();
            in.sense = sense;
            in.qcol1 = {0, 1};
            in.qcol2 = {0, 1};
            in.qval = {2.0 * sense, 2.0 * sense};
            SolveOutput out = run(in);
            CHECK(optimal(out));
            CHECK_NEAR(out.x[0], 0.5, 1e-6);
            CHECK_NEAR(out.objval, 0.5 * sense, 1e-6);
            CHECK_NEAR(out.dual[0], 1.0 * sense, 1e-5);
            check_consistency(in, out);
        }
    }
    {  // min x^2 + xy + y^2 - 3x given as the upper triangle (0,0,2), (0,1,1), (1,1,2)
        ModelBuilder b;
        b.col(-3, -kInf, kInf);
        b.col(0, -kInf, kInf);
        SolveInput in = b.build();
        in.qcol1 = {0, 0, 1};
        in.qcol2 = {0, 1, 1};
        in.qval = {2, 1, 2};
        SolveOutput out = run(in);
        CHECK(optimal(out));
        CHECK_NEAR(out.x[0], 2.0, 1e-6);
        CHECK_NEAR(out.x[1], -1.0, 1e-6);
        CHECK_NEAR(out.objval, -3.0, 1e-6);
        // The same entry named from the lower triangle, split in two triplets.
        in.qcol1 = {0, 1, 1, 1};
        in.qcol2 = {0, 0, 0, 1};
        in.qval = {2, 0.25, 0.75, 2};
        out = run(in);
        CHECK(optimal(out));
        CHECK_NEAR(out.objval, -3.0, 1e-6);
    }
    {  // x^2 - y^2 is not convex; maximising x^2 is not concave; integers with Q refused
        ModelBuilder b;
        b.col(0, -1, 1);
        b.col(0, -1, 1);
        SolveInput in = b.build();
        in.qcol1 = {0, 1};
        in.qcol2 = {0, 1};
        in.qval = {2, -2};
        SolveOutput out = run(in);
        CHECK(out.error == 5 && out.solve_status == kSolveFailed);
        CHECK(out.lp_status == kLpNonconvex);
        in.qval = {2, 0};
        in.sense = -1;
        out = run(in);
        CHECK(out.error == 5);
        in.sense = 1;
        in.coltype[1] = 'I';  // x^2 - y^2 with y integer: still not convex
        in.qval = {2, -2};
        CHECK(run(in).error == 5);
    }
    {  // convex with an integer: min (x - 0.4)^2 + (y - 2.6)^2, y integer in [0, 5]
        ModelBuilder b;
        b.col(-0.8, -kInf, kInf);
        b.col(-5.2, 0, 5, 'I');
        SolveInput in = b.build();
        in.objconst = 0.16 + 6.76;
        in.qcol1 = in.qcol2 = {0, 1};
        in.qval = {2, 2};
        SolveOutput out = run(in);
        CHECK(optimal(out) && out.mip_status == kMipOptimal);
        CHECK_NEAR(out.x[0], 0.4, 1e-5);
        CHECK_NEAR(out.x[1], 3.0, 1e-9);
        CHECK_NEAR(out.objval, 0.16, 1e-6);
        SolveOutput relaxed = run(in, SolveKind::Relaxation);
        CHECK(optimal(relaxed));
        CHECK_NEAR(relaxed.objval, 0.0, 1e-6);
    }
}

// A convex QP given by dense data: min/max c'x + 1/2 x'Qx, rows, column bounds.
SolveInput dense_qp(std::vector<double> c, std::vector<std::vector<double>> q,
                    std::vector<std::vector<double>> rows, std::vector<char> types,
                    std::vector<double> rhs, std::vector<double> lb, std::vector<double> ub,
                    int sense)
{
    ModelBuilder b;
    for (size_t j = 0; j < c.size(); ++j)
        b.col(c[j], lb[j], ub[j]);
    for (size_t i = 0; i < rows.size(); ++i)
        b.row(rows[i], types[i], rhs[i]);
    SolveInput in = b.build();
    in.sense = sense;
    for (int i = 0; i < in.ncols; ++i)
        for (int j = i; j < in.ncols; ++j)
            if (q[i][j] != 0.0) {
                in.qcol1.push_back(i);
                in.qcol2.push_back(j);
                in.qval.push_back(q[i][j]);
            }
    return in;
}

// d improves the objective without end: on the recession cone, Q d = 0, sense * c'd < 0.
bool improving_direction(const SolveInput &in, const std::vector<double> &d)
{
    const double tol = 1e-7;
    double slope = 0.0, size = 0.0;
    for (int j = 0; j < in.ncols; ++j) {
        slope += in.sense * in.obj[j] * d[j];
        size = std::max(size, std::fabs(d[j]));
        if ((in.lb[j] > -kInf && d[j] < -tol) || (in.ub[j] < kInf && d[j] > tol))
            return false;
    }
    std::vector<double> qd(in.ncols, 0.0);
    for (size_t k = 0; k < in.qval.size(); ++k) {
        qd[in.qcol1[k]] += in.qval[k] * d[in.qcol2[k]];
        if (in.qcol1[k] != in.qcol2[k])
            qd[in.qcol2[k]] += in.qval[k] * d[in.qcol1[k]];
    }
    for (double v : qd)
        if (std::fabs(v) > tol)
            return false;
    for (int i = 0; i < in.nrows; ++i) {
        double ad = 0.0;
        for (int j = 0; j < in.ncols; ++j)
            for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p)
                if (in.rowind[p] == i)
                    ad += in.val[p] * d[j];
        char t = in.rowtype[i];
        if (((t == 'G' || t == 'E' || t == 'R') && ad < -tol) ||
            ((t == 'L' || t == 'E' || t == 'R') && ad > tol))
            return false;
    }
    return size > 0.5 && slope < -tol;
}

void test_qp_unbounded()
{
    // min 13.5 x0^2 - x1  s.t. 2 x0 - x1 <= -9, x0 <= 1 (free below), x1 >= 0
    SolveInput a =
        dense_qp({0, -1}, {{27, 0}, {0, 0}}, {{2, -1}}, {'L'}, {-9}, {-kInf, 0}, {1, kInf}, 1);
    // max x0 - 6.5 x1^2  s.t. -3 x0 - 5 x1 <= -43, x0 >= -2, x1 >= -4
    SolveInput b =
        dense_qp({1, 0}, {{0, 0}, {0, -13}}, {{-3, -5}}, {'L'}, {-43}, {-2, -4}, {kInf, kInf}, -1);
    for (const SolveInput *in : {&a, &b}) {
        SolveOutput out = run(*in);
        CHECK(out.error == 0 && out.solve_status == kSolveCompleted);
        CHECK(out.sol_status == kSolUnbounded && out.lp_status == kLpUnbounded);
        CHECK(out.has_primal_ray && improving_direction(*in, out.primal_ray));
        // The ray search on its own, and on the problem made bounded by a finite upper bound
        // on the growing column (x1 of the first, x0 of the second).
        BackendModel bm = translate(*in, true);
        std::vector<double> ray;
        CHECK(improving_ray(bm, in->sense, ray) == RaySearch::Found);
        CHECK(improving_direction(*in, ray));
        SolveInput capped = *in;
        capped.ub[in == &a ? 1 : 0] = 100;
        bm = translate(capped, true);
        CHECK(improving_ray(bm, in->sense, ray) == RaySearch::None);
        CHECK(optimal(run(capped)));
    }
    {  // a ray of the cone along which Q is not flat does not count: min x^2 - x, x free
        SolveInput in = dense_qp({-1}, {{2}}, {}, {}, {}, {-kInf}, {kInf}, 1);
        std::vector<double> ray;
        CHECK(improving_ray(translate(in, true), 1, ray) == RaySearch::None);
        SolveOutput out = run(in);
        CHECK(optimal(out));
        CHECK_NEAR(out.x[0], 0.5, 1e-7);
    }
    {  // optimum far out on a side without a bound: checked, and kept
        // min (x - 3e6)^2 - 9e12 + y,  y >= x - 1
        SolveInput in = dense_qp({-6e6, 1}, {{2, 0}, {0, 0}}, {{-1, 1}}, {'G'}, {-1},
                                 {-kInf, -kInf}, {kInf, kInf}, 1);
        SolveOutput out = run(in);
        CHECK(optimal(out));
        CHECK_NEAR(out.x[0], 3e6 - 0.5, 1.0);
    }
    {  // unbounded direction but nothing feasible: infeasible, not unbounded
        SolveInput in = dense_qp({0, -1}, {{2, 0}, {0, 0}}, {{1, 0}, {1, 0}}, {'G', 'L'}, {2, 1},
                                 {-kInf, 0}, {kInf, kInf}, 1);
        SolveOutput out = run(in);
        CHECK(out.error == 0 && out.sol_status == kSolInfeasible);
    }
}

// A QP on which the backend's active-set solver ends at a point that misses its row by 7e-6
// and calls that a solve error, with and without presolve. Either answer is acceptable but
// a confident wrong one: the optimum (checked here by hand) or an error; never a verdict of
// non-convexity, infeasibility or optimality at the wrong point.
void test_backend_failure_is_an_error()
{
    // min 1/2 q x0^2 + c0 x0 + x1 + 1000 (x2 + x3) + k
    //   s.t. a x0 - x1 + x2 - x3 = b,  x0 <= u,  x1 free,  x2, x3 >= 0
    const double q = 1.9999988479106845, c0 = -5.1999995098678093, a = 2.5053014728151801e-06,
                 b = 6.5137853984533354e-06, u = 7.6000012526507366, k = 6.76000261971976;
    SolveInput in =
        dense_qp({c0, 1, 1000, 1000}, {{q, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
                 {{a, -1, 1, -1}}, {'E'}, {b}, {0, -kInf, 0, 0}, {u, kInf, kInf, kInf}, 1);
    in.objconst = k;
    SolveOutput out = run(in);
    CHECK(out.lp_status != kLpNonconvex && out.sol_status != kSolInfeasible &&
          out.sol_status != kSolUnbounded);
    if (out.error != 0) {
        CHECK(out.error == 6 && out.solve_status == kSolveFailed && out.sol_status == kSolNotFound);
        return;
    }
    // x1 = a x0 - b (x2, x3 cost more than x1 saves): minimise 1/2 q x0^2 + (c0 + a) x0
    const double x0 = std::min(u, std::max(0.0, -(c0 + a) / q));
    CHECK(optimal(out));
    CHECK_NEAR(out.x[0], x0, 1e-6);
    CHECK_NEAR(out.objval, 0.5 * q * x0 * x0 + (c0 + a) * x0 - b + k, 1e-6);
}

// The caller's iteration limit stops a QP as a limit.
void test_qp_iteration_limit()
{
    ModelBuilder b;
    for (int j = 0; j < 6; ++j)
        b.col(-1.0 - j, 0, kInf);
    b.row({1, 1, 1, 1, 1, 1}, 'L', 3);
    b.row({1, -1, 1, -1, 1, -1}, 'L', 1);
    SolveInput in = b.build();
    in.qcol1 = in.qcol2 = {0, 1, 2, 3, 4, 5};
    in.qval = {1, 1, 1, 1, 1, 1};
    SolveOptions o = quiet();
    o.iteration_limit = 1;
    SolveOutput out = solve(in, o);
    CHECK(out.error == 0 && out.solve_status == kSolveStopped && out.stop_reason == kStopIterLimit);
    CHECK(optimal(run(in)));
}

// A run that ends in an error never gives a verdict; limits stay limits.
void test_backend_failure_mapping()
{
    const int ok = 0, warning = 1, error = -1;
    struct Case {
        int run_status, model_status;
        bool failed;
    } cases[] = {
        {ok, 7, false},       {warning, 7, false},  {error, 7, true},      // optimal
        {ok, 8, false},       {error, 8, true},                            // infeasible
        {ok, 10, false},      {error, 10, true},    {error, 9, true},      // unbounded (or inf.)
        {warning, 13, false}, {error, 13, false},   {warning, 14, false},  // time, iterations
        {warning, 16, false}, {warning, 17, false},                        // solutions, interrupt
        {error, 0, true},     {error, 4, true},     {ok, 4, true},         // not set, solve error
        {error, 3, true},     {error, 5, true},     {ok, 15, true},        // pre/postsolve, unknown
    };
    for (const Case &c : cases)
        CHECK(run_failed(c.run_status, c.model_status) == c.failed);
}

void test_semicontinuous()
{
    struct Case {
        char type;
        double limit, ub, y_max, need, expect;
    };
    // min x s.t. x + y >= need, 0 <= y <= y_max, x in {0} u [limit, ub] (integral for 'R')
    const Case cases[] = {
        {'S', 2.0, 10.0, 0.5, 1.0, 2.0},  // 0.5 would do, but below the limit
        {'S', 2.0, 10.0, 1.0, 1.0, 0.0},  // zero is allowed
        {'S', 2.0, 10.0, 0.0, 3.5, 3.5},  // inside the continuous range
        {'S', 2.0, kInf, 0.0, 3.5, 3.5},  // no upper bound
        {'R', 2.5, 10.0, 0.5, 2.8, 3.0},  // semi-integer: 0 or 3, 4, ...
        {'R', 2.5, 10.0, 1.0, 0.5, 0.0}, {'R', 2.5, kInf, 0.0, 7.5, 8.0},
    };
    for (const Case &c : cases) {
        ModelBuilder b;
        b.col(1, 0, c.ub, c.type, c.limit);
        b.col(0, 0, c.y_max);
        b.row({1, 1}, 'G', c.need);
        SolveOutput out = run_both(b.build());
        CHECK(optimal(out));
        CHECK_NEAR(out.x[0], c.expect, 1e-6);
    }
}

void test_partial_integer()
{
    struct Case {
        int sense;
        char rowtype;
        double rhs, lb, limit, ub, expect;
    };
    // optimise x alone; x integer in [lb, limit], continuous in [limit, ub]
    const Case cases[] = {
        {1, 'G', 1.5, 0, 3, 10, 2.0},   // below the limit: next integer
        {1, 'G', 3.5, 0, 3, 10, 3.5},   // above the limit: continuous
        {-1, 'L', 2.7, 0, 3, 10, 2.0},  // below the limit from above
        {-1, 'L', 9.25, 0, 3, 10, 9.25}, {1, 'G', 7.25, 0, 3, kInf, 7.25},  // no upper bound needed
        {1, 'G', 2.6, 0, 2.5, 10, 2.6},  // fractional limit: [2.5, ub] continuous
        {1, 'G', 2.2, 0, 2.5, 10, 2.5},  {1, 'G', -1.5, -4, 3, 10, -1.0},  // negative integer part
    };
    for (const Case &c : cases) {
        ModelBuilder b;
        b.col(1, c.lb, c.ub, 'P', c.limit);
        b.row({1}, c.rowtype, c.rhs);
        SolveInput in = b.build();
        in.sense = c.sense;
        SolveOutput out = run_both(in);
        CHECK(optimal(out));
        CHECK(out.x.size() == 1 && out.slack.size() == 1);
        CHECK_NEAR(out.x[0], c.expect, 1e-6);
    }
    ModelBuilder b;  // no finite lower bound: searched by branching instead of rewritten
    b.col(1, -kInf, 10, 'P', 3);
    b.row({1}, 'G', -2.5);
    SolveOutput out = run(b.build());
    CHECK(optimal(out));
    CHECK_NEAR(out.x[0], -2.0, 1e-9);
}

void test_sos()
{
    // max x + 2y + 3z s.t. x + y + z <= 10, members in [0, 4]
    auto model = [](char type) {
        ModelBuilder b;
        b.col(1, 0, 4);
        b.col(2, 0, 4);
        b.col(3, 0, 4);
        b.row({1, 1, 1}, 'L', 10);
        SolveInput in = b.build();
        in.sense = -1;
        in.sos.push_back({type, {0, 1, 2}, {1, 2, 3}});
        return in;
    };
    SolveOutput out = run(model('1'));
    CHECK(optimal(out));
    CHECK_NEAR(out.objval, 12.0, 1e-6);
    CHECK(out.x.size() == 3);
    out = run(model('2'));
    CHECK(optimal(out));
    CHECK_NEAR(out.objval, 20.0, 1e-6);
    CHECK_NEAR(out.x[0], 0.0, 1e-9);

    SolveInput in = model('2');  // adjacency follows the member order, not the column order
    in.sos[0].cols = {1, 0, 2};
    out = run(in);
    CHECK(optimal(out));
    CHECK_NEAR(out.objval, 16.0, 1e-6);  // pairs (y, x) or (x, z): x = z = 4
    in = model('1');
    in.lb = {-4, -4, -4};  // negative members: x may be negative only when selected
    in.obj = {-1, 2, 3};
    out = run(in);
    CHECK(optimal(out));
    CHECK_NEAR(out.objval, 12.0, 1e-6);

    SolveOutput relaxed = run(model('1'), SolveKind::Relaxation);
    CHECK(optimal(relaxed));
    CHECK_NEAR(relaxed.objval, 22.0, 1e-6);  // sets are ignored by the relaxation

    for (char type : {'1', '2'}) {
        run_both(model(type));
        in = model(type);  // a member without an upper bound: searched by branching
        in.ub[2] = kInf;
        out = run(in);
        CHECK(optimal(out));
        CHECK_NEAR(out.objval, 30.0, 1e-6);  // z = 10 alone
    }
}

void test_indicators()
{
    struct Case {
        int complement;
        char rowtype;
        double bonus, expect_x, expect_b;
    };
    // max x + bonus*b, 0 <= x <= 10, b binary; row "x <= 3" (or "x = 4") enforced when the
    // indicator is active
    const Case cases[] = {
        {1, 'L', 5, 10, 0},                       // active costs more than it brings
        {1, 'L', 8, 3, 1},  {-1, 'L', 5, 10, 1},  // active when b = 0
        {1, 'E', 8, 4, 1},  {1, 'G', 8, 10, 1},   // x >= 4 enforced: harmless
    };
    for (const Case &c : cases) {
        ModelBuilder b;
        b.col(1, 0, 10);
        b.col(c.bonus, 0, 1, 'B');
        b.row({1, 0}, c.rowtype, c.rowtype == 'L' ? 3 : 4);
        SolveInput in = b.build();
        in.sense = -1;
        in.indicators.push_back({0, 1, c.complement});
        SolveOutput out = run_both(in);
        CHECK(optimal(out));
        CHECK_NEAR(out.x[0], c.expect_x, 1e-6);
        CHECK_NEAR(out.x[1], c.expect_b, 1e-6);
        CHECK_NEAR(out.slack[0], (c.rowtype == 'L' ? 3 : 4) - c.expect_x, 1e-6);
        CHECK(out.x.size() == 2 && out.slack.size() == 1);
        // The relaxation imposes no indicator row.
        SolveOutput relaxed = run(in, SolveKind::Relaxation);
        CHECK(optimal(relaxed));
        CHECK_NEAR(relaxed.objval, 10 + c.bonus, 1e-6);
    }
    {  // the lower side of an equality row is enforced too
        ModelBuilder b;
        b.col(1, 0, 10);  // min x - 5b
        b.col(-5, 0, 1, 'B');
        b.row({1, 0}, 'E', 4);
        SolveInput in = b.build();
        in.indicators.push_back({0, 1, 1});
        SolveOutput out = run(in);
        CHECK(optimal(out));
        CHECK_NEAR(out.objval, -1.0, 1e-6);  // b = 1 forces x up to 4 (x = 0 would give -5)
    }
    // Unbounded activity (x >= 0 without an upper bound): no big-M exists, so the indicator
    // is searched by branching. max x + bonus*b, x <= 100 always, x <= 3 when b = 1.
    for (double bonus : {5.0, 200.0}) {
        ModelBuilder b;
        b.col(1, 0, kInf);
        b.col(bonus, 0, 1, 'B');
        b.row({1, 0}, 'L', 3);
        b.row({1, 0}, 'L', 100);
        SolveInput in = b.build();
        in.sense = -1;
        in.indicators.push_back({0, 1, 1});
        SolveOutput out = run(in);
        CHECK(optimal(out));
        CHECK_NEAR(out.objval, bonus == 5.0 ? 100.0 : 203.0, 1e-6);
        in.rowtype[1] = 'N';  // without the second row: unbounded through b = 0
        out = run(in);
        CHECK(out.error == 0 && out.sol_status == kSolUnbounded);
        in.coltype[1] = 'C';  // indicator column must be binary
        CHECK(run(in).error == 1);
    }
}

void test_stops()
{
    SolveInput in = busy_lp(60);
    SolveOptions o = quiet();
    o.presolve = false;
    std::atomic<int> stop{9};
    o.stop = &stop;
    SolveOutput out = solve(in, o);
    CHECK(out.error == 0);
    CHECK(out.solve_status == kSolveStopped);
    CHECK(out.stop_reason == 9);
    CHECK(out.lp_status == kLpUnfinished);

    o.stop = nullptr;
    int calls = 0;
    o.on_progress = [&](const SolveProgress &) { return ++calls >= 3 ? kStopCtrlC : 0; };
    out = solve(in, o);
    CHECK(out.solve_status == kSolveStopped && out.stop_reason == kStopCtrlC);

    o.on_progress = nullptr;
    o.iteration_limit = 2;
    out = solve(in, o);
    CHECK(out.solve_status == kSolveStopped && out.stop_reason == kStopIterLimit);

    o.iteration_limit = -1;
    o.on_progress = [](const SolveProgress &) -> int { throw std::runtime_error("hook"); };
    bool thrown = false;
    try {
        solve(in, o);
    }
    catch (const std::runtime_error &) {
        thrown = true;
    }
    CHECK(thrown);

    SolveOptions full = quiet();
    out = solve(in, full);
    CHECK(optimal(out));
    check_consistency(in, out);
}

// A multi-dimensional knapsack that needs a few branch-and-bound nodes.
SolveInput knapsack(int n, int m)
{
    ModelBuilder b;
    Lcg rnd{7u};
    for (int j = 0; j < n; ++j)
        b.col(-(10 + 90 * rnd()), 0, 1, 'B');
    for (int i = 0; i < m; ++i) {
        std::vector<double> a(n);
        double sum = 0;
        for (double &v : a)
            sum += v = 5 + 95 * rnd();
        b.row(a, 'L', sum / 2);
    }
    return b.build();
}

// Candidates that use column j of the optimum are rejected at preintsol, with the cut x_j <= 0
// or without a cut: either way the search must end at the optimum with x_j fixed at 0 (a
// rejection drops no other point of the node).
void test_rejected_candidates()
{
    SolveInput in = knapsack(16, 3);
    const SolveOutput full = run_both(in);
    int j = 0;
    while (j < in.ncols && full.x[j] < 0.5)
        ++j;
    CHECK(j < in.ncols);
    SolveInput without = in;
    without.ub[j] = 0.0;
    const double best = run_both(without).objval;
    SolveOptions o = quiet();
    o.mip_rel_gap = 0.0;
    for (bool with_cut : {true, false}) {
        int rejected = 0;
        BranchHooks h;
        h.preintsol = [&](NodeState &st, int, double &) {
            if ((*st.x)[j] < 0.5)
                return false;
            ++rejected;
            if (with_cut) {
                LocalCut cut;
                cut.type = 'L';
                cut.rhs = 0.0;
                cut.cols = {j};
                cut.vals = {1.0};
                st.add_cut(cut);
            }
            return true;
        };
        o.node_hooks = &h;
        const SolveOutput out = solve(in, o);
        CHECK(optimal(out));
        CHECK_NEAR(out.objval, best, 1e-6 * std::max(1.0, std::fabs(best)));
        CHECK(out.x[j] < 0.5 && rejected > 0);
    }
}

void test_mip_stops()
{
    SolveInput in = knapsack(30, 5);
    SolveOptions o = quiet();
    o.node_limit = 2;
    SolveOutput out = solve(in, o);
    CHECK(out.error == 0 && out.solve_status == kSolveStopped);
    CHECK(out.stop_reason == kStopNodeLimit);
    CHECK((out.mip_status == kMipSolution) == (out.sol_status == kSolFeasible));
    CHECK(out.mip_status == kMipSolution || out.mip_status == kMipNoSolFound ||
          out.mip_status == kMipLpOptimal);
    CHECK(out.presolved);  // stopped with presolve on: left presolved
    Results kept;
    kept.store(out);
    CHECK(kept.presolved);
    kept.postsolve();
    CHECK(!kept.presolved && kept.x_status() == out.sol_status);
    o.presolve = false;
    CHECK(!solve(in, o).presolved);
    o.presolve = true;
    if (out.has_x)
        check_consistency(in, out);

    o.node_limit = -1;
    o.solution_limit = 1;
    out = solve(in, o);
    CHECK(out.solve_status == kSolveStopped && out.stop_reason == kStopSolLimit);
    CHECK(out.mip_status == kMipSolution && out.sol_status == kSolFeasible);

    o.solution_limit = -1;
    std::atomic<int> stop{kStopUser};
    o.stop = &stop;
    out = solve(in, o);
    CHECK(out.solve_status == kSolveStopped && out.stop_reason == kStopUser);
    CHECK(out.mip_status >= kMipLpNotOptimal && out.mip_status <= kMipSolution);
}

void test_branch_and_bound()
{
    SolveInput in = knapsack(16, 3);
    SolveOutput ref = run_both(in);
    CHECK(optimal(ref));

    SolveOptions o = quiet();
    int incumbents = 0;
    o.on_incumbent = [&](const double *x, double obj) {
        ++incumbents;
        double v = 0.0;
        for (int j = 0; j < in.ncols; ++j)
            v += in.obj[j] * x[j];
        CHECK_NEAR(v, obj, 1e-6);
    };
    SolveOutput out = branch_and_bound(in, o);
    CHECK(incumbents >= 1 && out.mip_solutions == incumbents);
    CHECK(out.nodes > 1 && out.lp_status == kLpOptimal);
    CHECK(out.lp_objval <= out.objval + 1e-9);  // root bound of a minimisation
    check_consistency(in, out);

    o.on_incumbent = nullptr;
    o.node_limit = 3;
    out = branch_and_bound(in, o);
    CHECK(out.solve_status == kSolveStopped && out.stop_reason == kStopNodeLimit);
    CHECK(out.nodes == 3);
    CHECK(out.best_bound <= ref.objval + 1e-9);

    o.node_limit = -1;
    std::atomic<int> stop{kStopUser};
    o.stop = &stop;
    out = branch_and_bound(in, o);
    CHECK(out.solve_status == kSolveStopped && out.stop_reason == kStopUser);
    CHECK(out.mip_status == kMipLpNotOptimal && out.nodes == 0);

    // A complete starting solution is the first incumbent.
    o.stop = nullptr;
    o.solution_limit = 1;
    for (int j = 0; j < in.ncols; ++j) {
        in.start_cols.push_back(j);
        in.start_vals.push_back(0.0);
    }
    out = branch_and_bound(in, o);
    CHECK(out.solve_status == kSolveStopped && out.stop_reason == kStopSolLimit);
    CHECK(out.sol_status == kSolFeasible && out.mip_status == kMipSolution);
    CHECK_NEAR(out.objval, 0.0, 0);
}

void test_node_hooks()
{
    SolveInput in = knapsack(16, 3);
    const double best = run_both(in).objval;

    struct Counts {
        int prenode = 0, lpsolved = 0, optnode = 0, infnode = 0, cutoff = 0, intsol = 0,
            preintsol = 0, newnode = 0, miplog = 0;
    } n;
    std::vector<int64_t> known{1};  // node ids announced so far (root 1)
    BranchHooks hooks;
    hooks.prenode = [&](NodeState &st) {
        ++n.prenode;
        CHECK(std::find(known.begin(), known.end(), st.node) != known.end());
        CHECK(st.x->empty());
        return false;
    };
    hooks.nodelpsolved = [&](NodeState &st) {
        ++n.lpsolved;
        CHECK(int(st.x->size()) == in.ncols && int(st.dual->size()) == in.nrows);
    };
    hooks.optnode = [&](NodeState &) { return ++n.optnode, false; };
    hooks.infnode = [&](NodeState &) { ++n.infnode; };
    hooks.nodecutoff = [&](int64_t) { ++n.cutoff; };
    hooks.preintsol = [&](NodeState &, int soltype, double &) {
        ++n.preintsol;
        CHECK(soltype == 0);
        return false;
    };
    hooks.intsol = [&](NodeState &) { ++n.intsol; };
    hooks.newnode = [&](int64_t parent, int64_t child, int branch) {
        ++n.newnode;
        CHECK(child > parent && (branch == 0 || branch == 1));
        CHECK(std::find(known.begin(), known.end(), parent) != known.end());
        known.push_back(child);
    };
    hooks.miplog = [&](const SolveProgress &) { return ++n.miplog, 0; };
    SolveOptions o = quiet();
    o.mip_rel_gap = 0.0;
    o.node_hooks = &hooks;
    SolveOutput out = solve(in, o);  // hooks route every MIP to the own search
    CHECK(optimal(out));
    CHECK_NEAR(out.objval, best, 1e-6);
    CHECK(n.prenode == out.nodes && n.lpsolved == n.optnode && n.lpsolved > 0);
    CHECK(n.intsol == out.mip_solutions && n.preintsol == n.intsol && n.miplog >= 1);
    CHECK(n.newnode == int(known.size()) - 1 && n.newnode > 0);
    CHECK(n.infnode + n.cutoff > 0);

    // Rejecting every candidate leaves nothing to report.
    BranchHooks reject;
    reject.preintsol = [](NodeState &, int, double &) { return true; };
    o.node_hooks = &reject;
    out = solve(in, o);
    CHECK(out.error == 0 && out.sol_status == kSolInfeasible && out.mip_status == kMipInfeas);

    // Local changes: the root fixes column 0 at 1 before solving and adds the cut
    // "at most two items" after; both hold in the subtree.
    BranchHooks local;
    local.prenode = [](NodeState &st) {
        if (st.node == 1)
            st.change_bound(0, 'B', 1.0);
        return false;
    };
    local.optnode = [&](NodeState &st) {
        if (st.node == 1 && st.cuts.empty() && (*st.x)[0] > 0.5) {
            LocalCut cut;
            cut.type = 'L';
            cut.rhs = 2;
            for (int j = 0; j < in.ncols; ++j) {
                cut.cols.push_back(j);
                cut.vals.push_back(1.0);
            }
            double sum = 0;
            for (double v : *st.x)
                sum += v;
            if (sum > 2 + 1e-9)
                st.add_cut(cut);
        }
        return false;
    };
    o.node_hooks = &local;
    out = solve(in, o);
    CHECK(optimal(out));
    double items = 0;
    for (double v : out.x)
        items += v;
    CHECK_NEAR(out.x[0], 1.0, 1e-9);
    CHECK(items <= 2 + 1e-6);

    // A stop requested from a hook ends the search; no hook runs after it.
    std::atomic<int> stop{0};
    int after_stop = 0;
    BranchHooks stopping;
    stopping.intsol = [&](NodeState &) { stop = kStopUser; };
    stopping.prenode = [&](NodeState &) { return after_stop += stop != 0, false; };
    stopping.newnode = [&](int64_t, int64_t, int) { after_stop += stop != 0; };
    o.node_hooks = &stopping;
    o.stop = &stop;
    out = solve(in, o);
    CHECK(out.solve_status == kSolveStopped && out.stop_reason == kStopUser);
    CHECK(out.sol_status == kSolFeasible && after_stop == 0);
}

void test_log_routing()
{
    SolveInput in = small_mip();
    std::vector<std::string> lines;
    SolveOptions o;
    o.log = [&](int msgtype, const char *line) {
        CHECK(msgtype == 1 || msgtype == 3 || msgtype == 4);
        lines.push_back(line);
    };
    solve(in, o);
    CHECK(!lines.empty());
    for (const std::string &l : lines)
        CHECK(l.find('\n') == std::string::npos);
    lines.clear();
    o.output = false;
    solve(in, o);
    CHECK(lines.empty());
}

void test_input_errors_and_edges()
{
    SolveInput in = small_lp(1);
    in.rowtype[0] = 'X';
    CHECK(run(in).error == 1);
    in = small_lp(1);
    in.rowind[0] = 7;
    CHECK(run(in).error == 1);
    in = small_lp(1);
    in.obj[0] = NAN;
    CHECK(run(in).error == 1);
    in = small_lp(1);
    in.unsupported = "quadratic rows are not supported";
    SolveOutput out = run(in);
    CHECK(out.error == 5 && out.error_text == in.unsupported);

    // Repeated (row, column) entries add up.
    ModelBuilder b;
    b.col(-1, 0, kInf);
    b.row({1}, 'L', 4);
    in = b.build();
    in.rowind = {0, 0};
    in.val = {1.0, 1.0};
    in.colstart = {0, 2};
    out = run(in);
    CHECK(optimal(out));
    CHECK_NEAR(out.x[0], 2.0, 1e-9);
    CHECK_NEAR(out.activity[0], 4.0, 1e-9);

    // Bounds that leave nothing feasible give an infeasible outcome, not a failure.
    struct Bad {
        double lb, ub;
        char rowtype, coltype;
        double rhs;
    };
    const Bad bad[] = {
        {2, 1, 'L', 'C', 5},     {2, 1, 'L', 'I', 5},    {0, 1, 'E', 'C', kInf},
        {0, 1, 'L', 'C', -kInf}, {0, 1, 'G', 'C', kInf}, {kInf, kInf, 'N', 'C', 0},
        {0.5, 0.7, 'N', 'I', 0},
    };
    for (const Bad &c : bad) {
        ModelBuilder e;
        e.col(1, c.lb, c.ub, c.coltype);
        e.row({1}, c.rowtype, c.rhs);
        out = run(e.build());
        CHECK(out.error == 0 && out.solve_status == kSolveCompleted);
        CHECK(out.sol_status == kSolInfeasible);
    }

    // No columns: rows decide feasibility alone.
    SolveInput empty;
    empty.colstart = {0};
    empty.objconst = 3;
    empty.nrows = 1;
    empty.rowtype = {'L'};
    empty.rhs = {1};
    out = run(empty);
    CHECK(optimal(out));
    CHECK_NEAR(out.objval, 3.0, 0);
    CHECK_NEAR(out.slack[0], 1.0, 0);
    empty.rowtype = {'G'};
    CHECK(run(empty).sol_status == kSolInfeasible);
}

void test_multiobjective()
{
    // x, y in [0, 10] (integer in the MIP variant), x + y >= 4.
    // A = x + y (objective 0), B = -y.
    for (char type : {'C', 'I'}) {
        ModelBuilder b;
        b.col(0, 0, 10, type);
        b.col(0, 0, 10, type);
        b.row({1, 1}, 'G', 4);
        SolveInput base = b.build();
        struct Case {
            int prio_b;
            double weight_b, abstol_a, expect_x, expect_y, expect_obj;
            size_t levels;
        };
        const Case cases[] = {
            {0, 1, 0, 0, 4, 4, 2},    // A first, then B: y as large as A allows
            {0, 1, 1, 0, 5, 5, 2},    // A may degrade by 1
            {0, -1, 0, 4, 0, 4, 2},   // weight -1: B maximised, y as small as possible
            {2, 1, 0, 0, 10, 10, 2},  // B first: y = 10, then A: x = 0
        };
        for (const Case &c : cases) {
            std::vector<LinearObjective> objs(2);
            objs[0].coef = {1, 1};
            objs[0].abstol = c.abstol_a;
            objs[0].priority = 1;
            objs[1].coef = {0, -1};
            objs[1].priority = c.prio_b;
            objs[1].weight = c.weight_b;
            std::vector<SolveOutput> levels;
            int before = 0, after = 0;
            LevelHooks hooks;
            hooks.before = [&](int level) { CHECK(level == before++); };
            hooks.after = [&](int level, const SolveOutput &) { CHECK(level == after++); };
            SolveOutput out = solve_lexicographic(base, objs, quiet(), levels, hooks);
            CHECK(optimal(out));
            CHECK_NEAR(out.x[0], c.expect_x, 1e-6);
            CHECK_NEAR(out.x[1], c.expect_y, 1e-6);
            CHECK_NEAR(out.objval, c.expect_obj, 1e-6);
            CHECK(levels.size() == c.levels && before == 2 && after == 2);
            CHECK(out.slack.size() == 1);
        }
    }
    ModelBuilder b;
    b.col(1, 0, 10);
    SolveInput base = b.build();
    base.qcol1 = base.qcol2 = {0};
    base.qval = {2};
    std::vector<LinearObjective> objs(2);
    objs[0].coef = objs[1].coef = {1};
    std::vector<SolveOutput> levels;
    CHECK(solve_lexicographic(base, objs, quiet(), levels).error == 5);
}

void test_iis()
{
    {  // rows r0: x + y >= 5, r1: x <= 1, r2: y <= 1, r3: x - y <= 10; x, y in [0, 10]
        ModelBuilder b;
        b.col(1, 0, 10);
        b.col(1, 0, 10);
        b.row({1, 1}, 'G', 5);
        b.row({1, 0}, 'L', 1);
        b.row({0, 1}, 'L', 1);
        b.row({1, -1}, 'L', 10);
        SolveInput in = b.build();
        for (int mode : {0, 1}) {
            IisSearch r = find_iis(in, mode, true, true, quiet());
            CHECK(r.status == 0);
            CHECK((r.iis.rows == std::vector<int>{0, 1, 2}));
            CHECK((r.iis.rowside == std::vector<char>{'G', 'L', 'L'}));
            CHECK(r.iis.cols.empty());
            CHECK(r.iis.rowmult[0] > 0 && r.iis.rowmult[1] < 0 && r.iis.rowmult[2] < 0);
        }
        // Rows not considered: they are always in force, so no bound is needed.
        IisSearch r = find_iis(in, 1, true, false, quiet());
        CHECK(r.status == 0 && r.iis.rows.empty() && r.iis.cols.empty());
    }
    {  // x + y >= 5 against the upper bounds x, y <= 1 (plus a redundant row)
        ModelBuilder b;
        b.col(1, 0, 1);
        b.col(1, 0, 1);
        b.row({1, 1}, 'G', 5);
        b.row({1, 1}, 'G', 0);
        IisSearch r = find_iis(b.build(), 1, true, true, quiet());
        CHECK(r.status == 0);
        CHECK((r.iis.rows == std::vector<int>{0}));
        CHECK((r.iis.cols == std::vector<int>{0, 1}));
        CHECK((r.iis.bndtype == std::vector<char>{'U', 'U'}));
    }
    {  // only integrality makes 2x = 1 infeasible: found by MIP checks
        ModelBuilder b;
        b.col(1, 0, 10, 'I');
        b.col(1, 0, 10);
        b.row({2, 0}, 'E', 1);
        b.row({0, 1}, 'L', 4);
        SolveInput in = b.build();
        IisSearch r = find_iis(in, 0, true, true, quiet());
        CHECK(r.status == 0 && r.iis.rows.size() == 2);  // IIS 0: everything
        r = find_iis(in, 1, true, true, quiet());
        CHECK(r.status == 0);
        CHECK((r.iis.rows == std::vector<int>{0}) && r.iis.cols.empty());
        CHECK((r.iis.rowside == std::vector<char>{'E'}));
        in.rhs[0] = 2;
        CHECK(find_iis(in, 1, true, true, quiet()).status == 1);
    }
    {  // two sets sharing r0, r1: x + y >= 5, x <= 1, and y <= 1 or y <= 2
        ModelBuilder b;
        b.col(0, 0, 10);
        b.col(0, 0, 10);
        b.row({1, 1}, 'G', 5);
        b.row({1, 0}, 'L', 1);
        b.row({0, 1}, 'L', 1);
        b.row({0, 1}, 'L', 2);
        SolveInput in = b.build();
        IisScope scope;
        IisSearch first = find_iis(in, 1, scope, {}, quiet());
        CHECK(first.status == 0 && !first.mip_checks && first.iis.has_multipliers);
        std::vector<std::vector<int>> known = {iis_items(first.iis, in.nrows, in.ncols)};
        IisSearch second = next_iis(in, scope, known, quiet());
        CHECK(second.status == 0);
        known.push_back(iis_items(second.iis, in.nrows, in.ncols));
        std::vector<std::vector<int>> want = {{0, 1, 2}, {0, 1, 3}};
        std::sort(known.begin(), known.end());
        CHECK(known == want);
        CHECK(next_iis(in, scope, known, quiet()).status == 1);
        // The subsystem of the first set lifts the other y row and every bound.
        const SolveInput sub = iis_subsystem(in, scope, first.iis);
        CHECK(sub.rowtype[3] == 'N' || sub.rowtype[2] == 'N');
        CHECK(sub.lb[0] <= -1e20 && sub.ub[0] >= 1e20);
    }
}

void test_repair()
{
    // r0: x + y >= 5, r1: x <= 1, r2: y <= 1; x, y in [0, 10]: short by 3 however relaxed
    ModelBuilder b;
    b.col(0, 0, 10);
    b.col(0, 0, 10);
    b.row({1, 1}, 'G', 5);
    b.row({1, 0}, 'L', 1);
    b.row({0, 1}, 'L', 1);
    SolveInput in = b.build();
    RepairSpec all;
    all.le_pref = all.ge_pref = {1, 1, 1};
    RepairResult r = repair_infeasibility(in, all, quiet());
    CHECK(r.status == 0 && r.out.sol_status == kSolFeasible);
    CHECK_NEAR(r.penalty, 3.0, 1e-6);
    CHECK_NEAR(r.row_viol[0] + r.row_viol[1] + r.row_viol[2], 3.0, 1e-6);

    RepairSpec cheap = all;  // violating r0 costs a tenth
    cheap.ge_pref = {10, 1, 1};
    r = repair_infeasibility(in, cheap, quiet());
    CHECK_NEAR(r.penalty, 0.3, 1e-6);
    CHECK_NEAR(r.row_viol[0], 3.0, 1e-6);

    RepairSpec quad = all;  // squares spread the violation evenly: 1 + 1 + 1
    quad.quadratic = true;
    r = repair_infeasibility(in, quad, quiet());
    CHECK(r.status == 0);
    CHECK_NEAR(r.penalty, 3.0, 1e-4);
    CHECK_NEAR(r.row_viol[0], 1.0, 1e-3);

    // Phase two: maximise x among the least-penalty points (x = 4), or within twice the
    // least penalty (x = 7).
    in.sense = -1;
    in.obj = {1, 0};
    RepairSpec two = all;
    two.second_phase = true;
    for (double delta : {0.0, 1.0}) {
        two.delta = delta;
        r = repair_infeasibility(in, two, quiet());
        CHECK(r.status == 0);
        CHECK_NEAR(r.penalty, 3.0, 1e-6);
        CHECK_NEAR(r.out.x[0], delta == 0.0 ? 4.0 : 7.0, 1e-6);
    }

    // Bounds instead of rows: x + y >= 5 with x, y in [0, 1]; x's upper bound is cheaper.
    ModelBuilder c;
    c.col(0, 0, 1);
    c.col(0, 0, 1);
    c.row({1, 1}, 'G', 5);
    RepairSpec bounds;
    bounds.ub_pref = {1, 0.5};
    r = repair_infeasibility(c.build(), bounds, quiet());
    CHECK(r.status == 0);
    CHECK_NEAR(r.out.x[0], 4.0, 1e-6);
    CHECK_NEAR(r.ub_viol[0], 3.0, 1e-6);
    CHECK_NEAR(r.penalty, 3.0, 1e-6);
    bounds.ub_cap = {2, 2};  // x may exceed its bound by 2 only: y takes the rest
    r = repair_infeasibility(c.build(), bounds, quiet());
    CHECK_NEAR(r.ub_viol[0], 2.0, 1e-6);
    CHECK_NEAR(r.ub_viol[1], 1.0, 1e-6);
    CHECK(repair_infeasibility(c.build(), RepairSpec(), quiet()).status == 1);  // no freedom
    bounds.ub_pref = {1};
    CHECK(repair_infeasibility(c.build(), bounds, quiet()).out.error == 1);
}

void test_results_record()
{
    Results r;
    CHECK(r.x_status() == kSolNotFound);
    r.store(run(small_lp(1)));
    CHECK(r.x_status() == kSolOptimal && r.dual_status() == kSolOptimal && r.basis_available());
    r.invalidate();
    CHECK(r.x_status() == kSolNotFound && !r.basis_available() && r.has_run);
    r.store(run(small_mip()));
    CHECK(r.x_status() == kSolOptimal && r.dual_status() == kSolNotFound);
}

// Solves on several threads at once: instances are created and released while others run,
// and each thread changes its thread count from solve to solve.
void test_concurrent_solves()
{
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&bad, t] {
            for (int k = 0; k < 15; ++k) {
                SolveOptions o = quiet();
                o.threads = 1 + (k + t) % 3;
                SolveOutput out = solve((k + t) % 2 ? small_mip() : busy_lp(30), o);
                if (!optimal(out))
                    ++bad;
            }
        });
    for (auto &th : threads)
        th.join();
    CHECK(bad == 0);
}

}  // namespace

// Solves `in` by branch-and-bound, keeping the column bounds of the second node solved (the
// child explored first after the root).
SolveOutput first_child_bounds(const SolveInput &in, std::vector<double> &lb,
                               std::vector<double> &ub)
{
    int seen = 0;
    BranchHooks hooks;
    hooks.prenode = [&](NodeState &st) {
        if (++seen == 2) {
            lb = *st.lb;
            ub = *st.ub;
        }
        return false;
    };
    return branch_and_bound(in, quiet(), hooks);
}

// Branching directives: the unsatisfied entity of lowest priority is branched on and its
// preferred child is explored first; the optimum does not change. solve() routes a MIP with
// directives to the branch-and-bound, and refuses malformed directives.
void test_directives()
{
    // max 2x + 3z, 3x + 5z <= 16.5, 5x + 3z <= 16.5, x and z integer in [0, 10]: the root
    // relaxation has x = z = 2.0625 (equally fractional); the optimum is x = z = 2 (10).
    ModelBuilder b;
    const int x = b.col(2, 0, 10, 'I'), z = b.col(3, 0, 10, 'I');
    b.row({3, 5}, 'L', 16.5);
    b.row({5, 3}, 'L', 16.5);
    SolveInput in = b.build();
    in.sense = -1;
    for (int first : {x, z}) {
        const int other = first == x ? z : x;
        for (char dir : {'U', 'D'}) {
            SolveInput d = in;
            d.directives = {{first, 0, dir}, {other, 1, 'N'}};
            // The node solved after the root is the preferred child of the branch on `first`.
            std::vector<double> lb, ub;
            SolveOutput out = first_child_bounds(d, lb, ub);
            CHECK(optimal(out));
            CHECK_NEAR(out.objval, 10.0, 1e-6);
            CHECK(lb.size() == 2 && ub.size() == 2);
            if (lb.size() != 2 || ub.size() != 2)
                continue;
            if (dir == 'U')
                CHECK(lb[first] == 3.0 && ub[first] == 10.0);
            else
                CHECK(lb[first] == 0.0 && ub[first] == 2.0);
            CHECK(lb[other] == 0.0 && ub[other] == 10.0);
        }
    }

    // Through solve(): the first incumbent is the end of the up dive on the entity of lowest
    // priority value (x first: x = 3, z = 0; z first: x = 0, z = 3).
    SolveOptions o = quiet();
    o.solution_limit = 1;
    SolveInput d = in;
    d.directives = {{x, 0, 'U'}, {z, 1, 'U'}};
    SolveOutput out = solve(d, o);
    CHECK(out.error == 0 && out.sol_status == kSolFeasible);
    CHECK(out.has_x && out.x[x] == 3.0 && out.x[z] == 0.0);
    d.directives = {{x, 1, 'U'}, {z, 0, 'U'}};
    out = solve(d, o);
    CHECK(out.error == 0 && out.sol_status == kSolFeasible);
    CHECK(out.has_x && out.x[x] == 0.0 && out.x[z] == 3.0);
    out = solve(d, quiet());
    CHECK(optimal(out) && out.x[x] == 2.0 && out.x[z] == 2.0);

    // A set with a directive ranks before an undirected integer column.
    ModelBuilder sb;
    const int s0 = sb.col(1, 0, 1), s1 = sb.col(1, 0, 1), w = sb.col(1, 0, 10, 'I');
    sb.row({1, 1, 0}, 'L', 1.5);
    sb.row({0, 0, 2}, 'L', 3.0);
    SolveInput sin = sb.build();
    sin.sense = -1;
    sin.sos.push_back({'1', {s0, s1}, {1.0, 2.0}});
    sin.directives = {{-1, 0, 'U'}};
    std::vector<double> lb, ub;
    out = first_child_bounds(sin, lb, ub);
    CHECK(optimal(out));
    CHECK_NEAR(out.objval, 2.0, 1e-6);  // one set member at 1, w = 1
    // Up: the later member is kept, the earlier one fixed at zero; w still free.
    CHECK(ub.size() == 3 && ub[s0] == 0.0 && ub[s1] == 1.0 && ub[w] == 10.0);

    const std::vector<std::vector<BranchDirective>> bad = {
        {{2, 0, 'N'}}, {{-1, 0, 'N'}}, {{x, 0, 'X'}}, {{x, 0, 'N'}, {x, 1, 'U'}}};
    for (const auto &dirs : bad) {
        d.directives = dirs;
        CHECK(solve(d, quiet()).error == 1);
    }
}

// The barrier's progress reports: one per iteration (checks at counts 1, 2, ... and the end of
// the run for the last), an early end with crossover, and a stop at the last report.
void test_barrier_progress()
{
    const SolveInput in = busy_lp(60);
    SolveOptions o = quiet();
    o.method = LpMethod::Barrier;
    o.presolve = false;
    const SolveOutput full = solve(in, o);
    CHECK(optimal(full) && full.barrier_iterations > 2);

    std::vector<int64_t> reported;
    auto record = [&](const SolveProgress &s) {
        const bool barrier = s.origin == 2 || s.origin == kProgressBarrierEnd;
        if (barrier && s.iterations >= 1 && (reported.empty() || s.iterations > reported.back()))
            reported.push_back(s.iterations);
    };
    o.on_progress = [&](const SolveProgress &s) {
        record(s);
        return 0;
    };
    SolveOutput out = solve(in, o);
    CHECK(optimal(out));
    CHECK(static_cast<int64_t>(reported.size()) == out.barrier_iterations);
    CHECK(!reported.empty() && reported.back() == out.barrier_iterations);

    // Crossover after the second iteration: the same optimum, two barrier iterations.
    reported.clear();
    o.on_progress = [&](const SolveProgress &s) {
        record(s);
        return s.origin == 2 && s.iterations == 2 ? kProgressCrossover : 0;
    };
    out = solve(in, o);
    CHECK(optimal(out) && out.barrier_iterations == 2);
    CHECK_NEAR(out.objval, full.objval, 1e-6 * (1 + std::fabs(full.objval)));
    check_consistency(in, out);

    // A stop at the report of the last iteration: stopped, the point kept.
    o.on_progress = [](const SolveProgress &s) {
        return s.origin == kProgressBarrierEnd ? kStopUser : 0;
    };
    out = solve(in, o);
    CHECK(out.solve_status == kSolveStopped && out.stop_reason == kStopUser);
    CHECK(out.has_x && out.sol_status == kSolFeasible);
}

// Our own branch-and-bound reports plain checks from inside its node solves and its node
// count once more when the search is over.
void test_search_progress()
{
    const SolveInput in = knapsack(16, 3);
    SolveOptions o = quiet();
    int checks = 0;
    int64_t last_nodes = -1;
    o.on_progress = [&](const SolveProgress &s) {
        if (s.origin == kProgressCheck)
            ++checks;
        else
            last_nodes = s.nodes;
        return 0;
    };
    const SolveOutput out = branch_and_bound(in, o);
    CHECK(optimal(out) && out.nodes > 1);
    CHECK(checks > 0 && last_nodes == out.nodes);
}

// The checks of a retried answer on the model's own data accept a true optimum in either
// sense and refuse a point off a row or a semi-continuous domain, a wrong dual and a dual of
// the wrong sign.
void test_answer_checks()
{
    for (int sense : {1, -1}) {
        SolveInput in = small_lp(sense);
        SolveOutput out = run(in);
        CHECK(optimal(out));
        const BackendModel bm = translate(in, true);
        CHECK(point_checks_out(bm, out.x, 1e-6, 1e-6));
        CHECK(duals_check_out(bm, in.sense, out.x, out.redcost, out.dual, 1e-6, 1e-6));
        CHECK(!duals_check_out(bm, -in.sense, out.x, out.redcost, out.dual, 1e-6, 1e-6));
        std::vector<double> dual = out.dual;
        dual[0] += 0.1;  // c - A'y no longer gives the reduced costs
        CHECK(!duals_check_out(bm, in.sense, out.x, out.redcost, dual, 1e-6, 1e-6));
        std::vector<double> x = out.x;
        x[1] += 0.1;  // r0: x + y + w <= 4 broken
        CHECK(!point_checks_out(bm, x, 1e-6, 1e-6));
    }
    // x in {0} u [2, 10] ('S'), integral there for 'R'; y in [0, 1] integer.
    struct Case {
        char type;
        double x, y;
        bool holds;
    } cases[] = {
        {'S', 0.0, 1.0, true},   {'S', 2.5, 0.0, true},   {'S', 1.0, 0.0, false},
        {'S', 1e-3, 1.0, false}, {'S', 10.5, 0.0, false}, {'R', 3.0, 0.0, true},
        {'R', 2.5, 0.0, false},  {'S', 2.5, 0.5, false},
    };
    for (const Case &c : cases) {
        ModelBuilder b;
        b.col(1.0, 0, 10);
        b.col(1.0, 0, 1);
        b.row({1, 1}, 'G', 1);
        SolveInput in = b.build();
        in.coltype = {c.type, 'I'};
        in.limit = {2.0, 0.0};
        const BackendModel bm = translate(in, false);
        CHECK(point_checks_out(bm, {c.x, c.y}, 1e-6, 1e-6) == c.holds);
    }
}

int main()
{
    test_lp_min_and_max();
    test_lp_methods();
    test_basis_services();
    test_lp_infeasible_unbounded();
    test_mip();
    test_qp();
    test_qp_unbounded();
    test_backend_failure_mapping();
    test_backend_failure_is_an_error();
    test_answer_checks();
    test_qp_iteration_limit();
    test_semicontinuous();
    test_partial_integer();
    test_sos();
    test_indicators();
    test_stops();
    test_barrier_progress();
    test_mip_stops();
    test_search_progress();
    test_branch_and_bound();
    test_node_hooks();
    test_rejected_candidates();
    test_directives();
    test_log_routing();
    test_input_errors_and_edges();
    test_multiobjective();
    test_iis();
    test_repair();
    test_results_record();
    test_concurrent_solves();
    if (g_failures == 0)
        std::printf("solve_engine_test: all checks passed\n");
    return g_failures == 0 ? 0 : 1;
}
