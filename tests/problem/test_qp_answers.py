"""Convex QPs get the right verdict: unbounded ones are not reported at a huge "optimum",
free-column ones are not refused, and random models agree with SciPy."""
import pathlib

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, linprog, minimize

import korvex
from korvex.enums import SolStatus, SolveStatus

from tests.problem.mps_text import read_mps

INF = korvex.infinity
DATA = pathlib.Path(__file__).parents[1] / "data"


def build(c, Q, A, rlo, rup, lb, ub, sense=korvex.minimize):
    """min/max c'x + 1/2 x'Qx  s.t.  rlo <= A x <= rup,  lb <= x <= ub."""
    p = korvex.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=lo, ub=up) for lo, up in zip(lb, ub)]
    for row, lo, up in zip(A, rlo, rup):
        body = korvex.Sum(float(a) * xj for a, xj in zip(row, x) if a != 0)
        if lo > -INF:
            p.addConstraint(body >= float(lo))
        if up < INF:
            p.addConstraint(body <= float(up))
    quad = korvex.Sum(0.5 * float(Q[i][j]) * x[i] * x[j]
                      for i in range(len(x)) for j in range(len(x)) if Q[i][j] != 0)
    p.setObjective(korvex.Sum(float(cj) * xj for cj, xj in zip(c, x)) + quad, sense=sense)
    return p, x


@pytest.mark.parametrize("model", [
    # min 13.5 x0^2 - x1  s.t.  2 x0 - x1 <= -9,  x0 <= 1 (free below),  x1 >= 0:
    # x1 grows without end along d = (0, 1).
    dict(c=[0, -1], Q=[[27, 0], [0, 0]], A=[[2, -1]], rlo=[-INF], rup=[-9],
         lb=[-INF, 0], ub=[1, INF]),
    # max x0 - 6.5 x1^2  s.t.  -3 x0 - 5 x1 <= -43,  x0 >= -2,  x1 >= -4: x0 grows.
    dict(c=[1, 0], Q=[[0, 0], [0, -13]], A=[[-3, -5]], rlo=[-INF], rup=[-43],
         lb=[-2, -4], ub=[INF, INF], sense=korvex.maximize),
    # the same row written as 3 x0 + 5 x1 >= 43
    dict(c=[1, 0], Q=[[0, 0], [0, -13]], A=[[3, 5]], rlo=[43], rup=[INF],
         lb=[-2, -4], ub=[INF, INF], sense=korvex.maximize),
])
def test_unbounded_qp_is_reported_unbounded(model):
    p, _ = build(**model)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)


def test_optimum_far_out_on_a_free_side_stays_optimal():
    # min (x - 3e6)^2 + y  s.t.  y >= x - 1: the optimum sits at huge values, with no ray.
    p, x = build(c=[-6e6, 1], Q=[[2, 0], [0, 0]], A=[[-1, 1]], rlo=[-1], rup=[INF],
                 lb=[-INF, -INF], ub=[INF, INF])
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    # optimality: 2 (x - 3e6) + 1 = 0 with y = x - 1, objective -9e12 + 3e6 - 1.25
    assert p.getSolution(x[0]) == pytest.approx(3e6 - 0.5, rel=1e-6)
    assert p.attributes.objval == pytest.approx(-9e12 + 3e6 - 1.25, rel=1e-12)


def scipy_minimum(c, Q, A, rlo, rup, lb, ub, x0):
    """Independent optimum of the convex QP, by SLSQP from a feasible point."""
    c, Q, A = np.asarray(c, float), np.asarray(Q, float), np.asarray(A, float)
    cons = []
    for row, lo, up in zip(A, rlo, rup):
        if lo > -INF:
            cons.append({"type": "ineq", "fun": lambda x, r=row, b=lo: r @ x - b,
                         "jac": lambda x, r=row: r})
        if up < INF:
            cons.append({"type": "ineq", "fun": lambda x, r=row, b=up: b - r @ x,
                         "jac": lambda x, r=row: -r})
    bounds = [(None if lo <= -INF else lo, None if up >= INF else up) for lo, up in zip(lb, ub)]
    fun, jac = (lambda x: c @ x + 0.5 * x @ Q @ x), (lambda x: c + Q @ x)
    res = minimize(fun, x0, jac=jac, bounds=bounds, constraints=cons, method="SLSQP",
                   options={"ftol": 1e-12, "maxiter": 1000})
    if not res.success:  # SLSQP's line search can stall at the optimum: confirm another way
        lin = [LinearConstraint(A, rlo, rup)] if len(A) else []
        res = minimize(fun, x0, jac=jac, hess=lambda x: Q, method="trust-constr",
                       bounds=Bounds(lb, ub), constraints=lin,
                       options={"gtol": 1e-10, "xtol": 1e-12, "maxiter": 5000})
    assert res.success, res.message
    return res.fun


def scipy_verdict(c, Q, A, rlo, rup, lb, ub):
    """'infeasible', 'unbounded' or 'optimal' from SciPy LPs: feasibility, then a recession
    direction d with Q d = 0 and c'd < 0."""
    A = np.asarray(A, float)
    n = len(c)
    a_ub, b_ub = [], []
    for row, lo, up in zip(A, rlo, rup):
        if lo > -INF:
            a_ub.append(-row), b_ub.append(-lo)
        if up < INF:
            a_ub.append(row), b_ub.append(up)
    bounds = [(None if lo <= -INF else lo, None if up >= INF else up) for lo, up in zip(lb, ub)]
    feas = linprog(np.zeros(n), A_ub=a_ub, b_ub=b_ub, bounds=bounds, method="highs")
    if feas.status == 2:
        return "infeasible", None
    assert feas.status == 0
    cone = [(0 if lo > -INF else -1, 0 if up < INF else 1) for lo, up in zip(lb, ub)]
    ray = linprog(c, A_ub=a_ub, b_ub=np.zeros(len(b_ub)), A_eq=Q, b_eq=np.zeros(n),
                  bounds=cone, method="highs")
    assert ray.status == 0
    return ("unbounded" if ray.fun < -1e-7 else "optimal"), feas.x


def random_qp(seed):
    rng = np.random.default_rng(seed)
    n, m = int(rng.integers(2, 6)), int(rng.integers(1, 6))
    B = rng.integers(-3, 4, size=(n, int(rng.integers(1, n + 1)))).astype(float)
    Q = B @ B.T  # positive semidefinite, often singular
    c = rng.integers(-5, 6, size=n).astype(float)
    A = rng.integers(-4, 5, size=(m, n)).astype(float)
    x0 = rng.integers(-3, 4, size=n).astype(float)
    act = A @ x0
    kind = rng.integers(0, 3, size=m)
    rlo = np.where(kind != 1, act - rng.integers(0, 3, size=m), -INF)
    rup = np.where(kind != 0, act + rng.integers(0, 3, size=m), INF)
    lb = np.where(rng.random(n) < 0.5, x0 - rng.integers(0, 3, size=n), -INF)
    ub = np.where(rng.random(n) < 0.3, x0 + rng.integers(0, 3, size=n), INF)
    if rng.random() < 0.25:  # a row contradicting its neighbour: nothing is feasible
        A = np.vstack([A, A[0]])
        rlo = np.append(rlo, -INF)
        rup = np.append(rup, act[0] - 5.0)
        rlo[0], rup[0] = act[0], INF
    return dict(c=c, Q=Q, A=A, rlo=rlo, rup=rup, lb=lb, ub=ub)


def test_random_convex_qps_agree_with_scipy():
    seen = set()
    for seed in range(60):
        model = random_qp(seed)
        verdict, start = scipy_verdict(**model)
        seen.add(verdict)
        p, x = build(**model)
        solvestatus, solstatus = p.optimize()
        assert solvestatus == SolveStatus.COMPLETED, seed
        expected = {"infeasible": SolStatus.INFEASIBLE, "unbounded": SolStatus.UNBOUNDED,
                    "optimal": SolStatus.OPTIMAL}[verdict]
        assert solstatus == expected, seed
        if verdict == "optimal":
            best = scipy_minimum(**model, x0=start)
            assert p.attributes.objval == pytest.approx(best, rel=1e-5, abs=1e-5), seed
            # maximising the negation gives the negated optimum
            neg = {**model, "c": -model["c"], "Q": -model["Q"]}
            q, _ = build(**neg, sense=korvex.maximize)
            assert q.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
            assert q.attributes.objval == pytest.approx(-best, rel=1e-5, abs=1e-5), seed
    assert seen == {"infeasible", "unbounded", "optimal"}


def free_column_qp():
    """A strictly convex QP over 5 free columns and 7 rows (the backend's active-set solver
    once called it non-convex)."""
    rng = np.random.default_rng(1)
    n, m = 5, 7
    B = rng.normal(size=(n, n))
    Q = np.round(B @ B.T + 0.1 * np.eye(n), 3)
    c = np.round(rng.normal(size=n) * 5, 3)
    A = np.round(rng.normal(size=(m, n)) * 3, 2)
    x0 = rng.normal(size=n)
    act = A @ x0
    rlo = np.where(rng.random(m) < 0.5, act - rng.random(m), -INF)
    rup = np.where(rlo == -INF, act + rng.random(m), INF)
    return dict(c=c, Q=Q, A=A, rlo=rlo, rup=rup, lb=[-INF] * n, ub=[INF] * n), x0


def test_strictly_convex_qp_over_free_columns_is_solved():
    model, x0 = free_column_qp()
    assert np.linalg.eigvalsh(model["Q"]).min() > 0
    p, x = build(**model)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(scipy_minimum(**model, x0=x0), rel=1e-6)


@pytest.mark.parametrize("presolve", [1, 0])
def test_unbounded_lp_that_presolve_called_infeasible(presolve):
    # HiGHS 1.15's presolve called this LP infeasible; SciPy finds it unbounded.
    p = korvex.problem()
    p.setOutputEnabled(False)
    p.controls.presolve = presolve
    x0 = p.addVariable(lb=-2, ub=2)
    x1 = p.addVariable(lb=-3)
    x2 = p.addVariable(lb=-3)
    t = p.addVariable(lb=-korvex.infinity)
    p.addConstraint(t <= 0.5 * x1 + x2 - 2, t <= x1 + 1, t <= -x1 - 2 * x2 + 1,
                    x0 - 2 * x1 + x2 <= 3, x0 + 3 * x2 + t >= -2)
    p.setObjective(-2 * x0 - 3 * x1 - 3 * x2)
    a = [[0, -0.5, -1, 1], [0, -1, 0, 1], [0, 1, 2, 1], [1, -2, 1, 0], [-1, 0, -3, -1]]
    c, b = [-2, -3, -3, 0], [-2, 1, 1, 3, 2]
    # Unbounded by its definition: a feasible point, and an improving direction d of the
    # recession cone (A d <= 0, d0 = 0 since x0 is boxed, d1, d2 >= 0). SciPy's own HiGHS also
    # calls the LP itself infeasible, so the two pieces are checked apart.
    feasible = linprog([0] * 4, A_ub=a, b_ub=b,
                       bounds=[(-2, 2), (-3, None), (-3, None), (None, None)])
    ray = linprog(c, A_ub=a, b_ub=[0] * 5, bounds=[(0, 0), (0, 1), (0, 1), (-1, 1)])
    assert feasible.status == 0 and ray.status == 0 and ray.fun < -1e-6
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)


@pytest.mark.parametrize("sense", [korvex.minimize, korvex.maximize])
def test_qp_the_backend_cycles_on_ends_unbounded_with_a_ray(sense):
    """60 rows, 61 columns: the backend's active-set solver cycles on it without end. The
    answer is UNBOUNDED with a ray of the recession cone, checked on the file's data: within
    the row senses and the column bounds' recession, Q d = 0 and improving."""
    path = DATA / "qp-unbounded-60x60.mps"
    d = read_mps(path)
    p = korvex.problem()
    p.setOutputEnabled(False)
    if sense == korvex.minimize:
        p.readProb(str(path))
    else:  # maximise the negated objective: the same ray improves it
        d = {**d, "c": -d["c"], "Q": -d["Q"]}
        p, _ = build(d["c"], d["Q"], d["A"], d["rlo"], d["rup"], d["lb"], d["ub"], sense=sense)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.UNBOUNDED)
    ray = np.asarray(p.getPrimalRay(), float)
    assert ray.shape == (61,) and np.abs(ray).max() > 0
    ray /= np.abs(ray).max()
    tol = 1e-6
    ad = d["A"] @ ray
    assert np.all(ad[np.isfinite(d["rlo"])] >= -tol) and np.all(ad[np.isfinite(d["rup"])] <= tol)
    assert np.all(ray[np.isfinite(d["lb"])] >= -tol) and np.all(ray[np.isfinite(d["ub"])] <= tol)
    assert np.abs(d["Q"] @ ray).max() <= tol
    assert (d["c"] @ ray) * (1 if sense == korvex.minimize else -1) < -1e-3
    # The backend's iterations stay far below our limit on its walk (100000 + 1000 per row
    # and column): the stall was recognised, not run out.
    assert p.attributes.simplexiter < 100000


def test_a_check_inside_the_qp_solver_stops_it():
    """Bounds only: the backend's active-set QP solver does all the work. The first time check
    comes before the backend runs; a later one (at least 0.05 s on, while the solver iterates
    over this dense 500-column QP) answers stop, and the solve ends there as stopped."""
    rng = np.random.default_rng(0)
    n = 500
    B = rng.normal(size=(n, n))
    Q, c = B @ B.T / n + np.eye(n), rng.normal(size=n) * 10
    p = korvex.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(n, lb=-1, ub=1)
    p.setObjective(korvex.Dot(c, x) + 0.5 * korvex.Dot(x, Q, x))
    checks = []

    def check(prob, data):
        checks.append(1)
        if len(checks) == 2:
            prob.interrupt()

    p.addCheckTimeCallback(check, None, 0)
    assert p.optimize()[0] == SolveStatus.STOPPED
    assert len(checks) == 2
