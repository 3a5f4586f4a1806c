"""The bound a nonlinear MIP search reports: valid, and closed, where every node is a convex
problem; the infinity of the sense where a node's value is only a local one. Each answer is
checked against enumeration of the integer points, the continuous part of each solved apart
(a linear program by SciPy's linprog, a convex one by SLSQP from several starts)."""
import itertools

import numpy as np
import pytest
from scipy.optimize import linprog, minimize

import korvex as kx

FEASIBLE = kx.enums.SolStatus.FEASIBLE
OPTIMAL = kx.enums.SolStatus.OPTIMAL
TOL = 1e-5


@pytest.fixture
def prob(exact_prob):
    return exact_prob


# ---------------------------------------------------------------------------------------------
# Non-convex: bilinear rows. Integer x in [0, 3]^2, continuous y in [0, 3]^2;
#   y0 + y1 - h x0 x1 <= 1,  y1 - g x0 y0 <= 1,  a.x + y0 <= b;  objective c.x - e.y.
# With x fixed every row is linear in y: each integer point is a linear program.

def bilinear_data(seed):
    rng = np.random.default_rng(seed)
    return dict(c=rng.uniform(-1, 1, 2), e=rng.uniform(0.5, 2, 2), a=rng.uniform(1, 2, 2),
                b=rng.uniform(4, 7), h=rng.uniform(0.3, 0.8), g=rng.uniform(0.2, 0.6))


def bilinear_truth(d, sign):
    """The best value of sign * (c.x - e.y) (sign 1 minimise, -1 maximise), as the problem's
    own objective."""
    best = np.inf
    for x0, x1 in itertools.product(range(4), repeat=2):
        # rows over y: y0 + y1 <= 1 + h x0 x1, -g x0 y0 + y1 <= 1, y0 <= b - a.x
        A = [[1, 1], [-d["g"] * x0, 1], [1, 0]]
        rhs = [1 + d["h"] * x0 * x1, 1, d["b"] - d["a"] @ [x0, x1]]
        if rhs[2] < 0:
            continue
        r = linprog(-sign * d["e"], A_ub=A, b_ub=rhs, bounds=[(0, 3)] * 2, method="highs")
        assert r.status == 0
        best = min(best, sign * (d["c"] @ [x0, x1]) + r.fun)
    return sign * best


def bilinear_problem(p, d, sense):
    x = [p.addVariable(lb=0, ub=3, vartype=kx.integer, name=f"x{i}") for i in range(2)]
    y = [p.addVariable(lb=0, ub=3, name=f"y{i}") for i in range(2)]
    p.addConstraint(y[0] + y[1] - d["h"] * x[0] * x[1] <= 1)
    p.addConstraint(y[1] - d["g"] * x[0] * y[0] <= 1)
    p.addConstraint(float(d["a"][0]) * x[0] + float(d["a"][1]) * x[1] + y[0] <= d["b"])
    p.setObjective(kx.Sum(float(d["c"][i]) * x[i] - float(d["e"][i]) * y[i] for i in range(2)),
                   sense=sense)
    return x, y


def bilinear_check(d, xv, yv):
    """The point meets integrality, bounds and rows (NumPy)."""
    assert np.allclose(xv, np.round(xv), atol=1e-6)
    assert all(-TOL <= v <= 3 + TOL for v in list(xv) + list(yv))
    assert yv[0] + yv[1] - d["h"] * xv[0] * xv[1] <= 1 + TOL
    assert yv[1] - d["g"] * xv[0] * yv[0] <= 1 + TOL
    assert d["a"] @ xv + yv[0] <= d["b"] + TOL


@pytest.mark.parametrize("sense, sign", [(kx.minimize, 1), (kx.maximize, -1)],
                         ids=["min", "max"])
@pytest.mark.parametrize("seed", range(4))
def test_nonconvex_search_claims_no_bound(prob, seed, sense, sign):
    """Bilinear rows: the search's nodes are solved locally, so their values bound nothing.
    The point found is feasible and no better than the true optimum; the status is FEASIBLE
    and the best bound the infinity of the sense (the gap stays open)."""
    d = bilinear_data(seed)
    x, y = bilinear_problem(prob, d, sense)
    prob.optimize()
    a = prob.attributes
    assert a.solstatus == FEASIBLE
    assert a.mipstatus == kx.enums.MIPStatus.SOLUTION
    assert a.bestbound == -sign * 1e20
    assert a.mipgap >= 1.0
    xv, yv = np.array(prob.getSolution(x)), np.array(prob.getSolution(y))
    bilinear_check(d, xv, yv)
    value = d["c"] @ xv - d["e"] @ yv
    assert a.mipobjval == pytest.approx(value, abs=1e-6)
    truth = bilinear_truth(d, sign)
    assert sign * value >= sign * truth - 1e-6


# ---------------------------------------------------------------------------------------------
# Convex: every node a convex problem, so the search proves its answer.

def knapsack_ball_data(n, seed):
    rng = np.random.default_rng(seed)
    a = rng.uniform(1, 10, n)
    return dict(c=rng.uniform(1, 10, n), a=a, b=0.4 * 3 * a.sum(), ctr=rng.uniform(0, 3, n),
                r2=1.2 * n)


def knapsack_ball_truth(d):
    """Maximise c.x over integer x in [0, 3]^n, a.x <= b, |x - ctr|^2 <= r2: every point."""
    n = len(d["c"])
    pts = np.array(list(itertools.product(range(4), repeat=n)), dtype=float)
    ok = (pts @ d["a"] <= d["b"] + 1e-9) & (((pts - d["ctr"]) ** 2).sum(1) <= d["r2"] + 1e-9)
    return (pts[ok] @ d["c"]).max()


@pytest.mark.parametrize("n, seed", [(4, 0), (5, 1), (6, 2), (6, 3)])
def test_convex_integer_quadratic_rows_proved(prob, n, seed):
    """A knapsack row and a ball row over integers in [0, 3]: OPTIMAL at the enumerated
    optimum, the bound equal to it (gap closed)."""
    d = knapsack_ball_data(n, seed)
    x = [prob.addVariable(lb=0, ub=3, vartype=kx.integer) for _ in range(n)]
    prob.addConstraint(kx.Sum(float(d["a"][j]) * x[j] for j in range(n)) <= d["b"])
    prob.addConstraint(kx.Sum((x[j] - float(d["ctr"][j])) ** 2 for j in range(n)) <= d["r2"])
    prob.setObjective(kx.Sum(float(d["c"][j]) * x[j] for j in range(n)), sense=kx.maximize)
    truth = knapsack_ball_truth(d)
    assert prob.optimize()[1] == OPTIMAL
    a = prob.attributes
    assert a.mipobjval == pytest.approx(truth, abs=TOL)
    assert a.bestbound == pytest.approx(truth, abs=TOL)
    xv = np.array(prob.getSolution(x))
    assert np.allclose(xv, np.round(xv)) and d["c"] @ xv == pytest.approx(truth, abs=TOL)


def mixed_data(seed):
    rng = np.random.default_rng(seed)
    return dict(t=rng.uniform(0, 3, 3), w=rng.uniform(0.5, 2, 3), s=rng.uniform(-1, 1, 2),
                ctr=rng.uniform(0, 2, 5), r2=rng.uniform(3, 6))


def mixed_objective(d, x, y):
    return float(d["w"] @ (np.asarray(x) - d["t"]) ** 2 + (np.asarray(y) ** 2).sum()
                 + d["s"] @ np.asarray(y))


def mixed_truth(d):
    """Minimise over integer x in [0, 3]^3 and y in [-2, 2]^2, |(x, y) - ctr|^2 <= r2,
    y0 + y1 >= 1: per integer point a convex problem, solved by SLSQP from several starts."""
    best = np.inf
    for xs in itertools.product(range(4), repeat=3):
        dx = ((np.array(xs) - d["ctr"][:3]) ** 2).sum()
        if dx > d["r2"]:
            continue
        cons = [{"type": "ineq", "fun": lambda y: d["r2"] - dx - ((y - d["ctr"][3:]) ** 2).sum()},
                {"type": "ineq", "fun": lambda y: y[0] + y[1] - 1}]
        for y0 in ([0.5, 0.5], [1.5, 0.0], [0.0, 1.5], list(d["ctr"][3:])):
            r = minimize(lambda y: mixed_objective(d, xs, y), y0, method="SLSQP",
                         bounds=[(-2, 2)] * 2, constraints=cons, options={"ftol": 1e-12})
            if r.success and all(c["fun"](r.x) >= -1e-7 for c in cons):
                best = min(best, r.fun)
    return best


@pytest.mark.parametrize("seed", range(3))
def test_convex_mixed_quadratic_proved(prob, seed):
    """Integer and continuous columns, a convex quadratic objective, a ball row and a linear
    row: OPTIMAL at the enumerated optimum, the bound equal to it."""
    d = mixed_data(seed)
    x = [prob.addVariable(lb=0, ub=3, vartype=kx.integer) for _ in range(3)]
    y = [prob.addVariable(lb=-2, ub=2) for _ in range(2)]
    v = x + y
    prob.addConstraint(kx.Sum((v[j] - float(d["ctr"][j])) ** 2 for j in range(5)) <= d["r2"])
    prob.addConstraint(y[0] + y[1] >= 1)
    prob.setObjective(kx.Sum(float(d["w"][j]) * (x[j] - float(d["t"][j])) ** 2 for j in range(3))
                      + kx.Sum(y[k] * y[k] + float(d["s"][k]) * y[k] for k in range(2)))
    truth = mixed_truth(d)
    assert np.isfinite(truth)
    assert prob.optimize()[1] == OPTIMAL
    a = prob.attributes
    assert a.mipobjval == pytest.approx(truth, abs=1e-4)
    assert a.bestbound <= a.mipobjval + 1e-9
    assert a.bestbound == pytest.approx(truth, abs=1e-4)
    xv, yv = prob.getSolution(x), prob.getSolution(y)
    assert np.allclose(xv, np.round(xv))
    assert mixed_objective(d, xv, yv) == pytest.approx(truth, abs=1e-4)


# ---------------------------------------------------------------------------------------------
# Convex pure-integer models of other shapes, each against every integer point of its box.
# A case: the box (lb, ub per column), the rows and objective as functions of the point (for
# NumPy) and a builder of the same model.

def ellipsoid(p, x):
    """Cross terms: (x0 - 1.3)^2 + (x0 - 1.3)(x1 - 0.6) + (x1 - 0.6)^2 + x2^2 <= 4.1,
    maximise 3 x0 + 2 x1 + x2 - x3, x3 >= x0 - 1."""
    p.addConstraint((x[0] - 1.3) ** 2 + (x[0] - 1.3) * (x[1] - 0.6) + (x[1] - 0.6) ** 2
                    + x[2] * x[2] <= 4.1)
    p.addConstraint(x[3] >= x[0] - 1)
    p.setObjective(3 * x[0] + 2 * x[1] + x[2] - x[3], sense=kx.maximize)


def ellipsoid_np(v):
    ok = ((v[0] - 1.3) ** 2 + (v[0] - 1.3) * (v[1] - 0.6) + (v[1] - 0.6) ** 2 + v[2] ** 2
          <= 4.1 + 1e-9) and v[3] >= v[0] - 1
    return ok, 3 * v[0] + 2 * v[1] + v[2] - v[3]


def concave_row(p, x):
    """A concave quadratic on the >= side: 9 - x0^2 - 2 x1^2 - x0 x1 >= x2;
    minimise (x0 - 2.4)^2 + (x1 - 1.7)^2 - 0.7 x2 (a convex objective with cross-free squares)."""
    p.addConstraint(9 - x[0] * x[0] - 2 * x[1] * x[1] - x[0] * x[1] >= x[2])
    p.setObjective((x[0] - 2.4) ** 2 + (x[1] - 1.7) ** 2 - 0.7 * x[2])


def concave_row_np(v):
    ok = 9 - v[0] ** 2 - 2 * v[1] ** 2 - v[0] * v[1] >= v[2] - 1e-9
    return ok, (v[0] - 2.4) ** 2 + (v[1] - 1.7) ** 2 - 0.7 * v[2]


def binaries(p, x):
    """Binaries in a disc row with a coupled quadratic objective: maximise
    -(x0 + x1 - 1.2)^2 - (x2 - x3)^2 + x0 + 2 x2 + 1.5 x4, x0^2 + ... + x4^2 <= 3."""
    p.addConstraint(kx.Sum(v * v for v in x) <= 3)
    p.setObjective(-(x[0] + x[1] - 1.2) ** 2 - (x[2] - x[3]) ** 2 + x[0] + 2 * x[2]
                   + 1.5 * x[4], sense=kx.maximize)


def binaries_np(v):
    ok = (v ** 2).sum() <= 3
    return ok, -(v[0] + v[1] - 1.2) ** 2 - (v[2] - v[3]) ** 2 + v[0] + 2 * v[2] + 1.5 * v[4]


CONVEX_INTEGER_CASES = [
    pytest.param(ellipsoid, ellipsoid_np, [(-1, 4), (-2, 3), (-2, 2), (0, 3)], "max",
                 id="cross-terms"),
    pytest.param(concave_row, concave_row_np, [(0, 3), (0, 3), (0, 9)], "min",
                 id="concave-greater-row"),
    pytest.param(binaries, binaries_np, [(0, 1)] * 5, "max", id="binaries"),
]


@pytest.mark.parametrize("build, judge, box, sense", CONVEX_INTEGER_CASES)
def test_convex_integer_models_against_every_point(prob, build, judge, box, sense):
    x = [prob.addVariable(lb=lo, ub=up, vartype=kx.binary if (lo, up) == (0, 1)
                          else kx.integer) for lo, up in box]
    build(prob, x)
    values = [judge(np.array(v, dtype=float))
              for v in itertools.product(*[range(lo, up + 1) for lo, up in box])]
    feasible = [f for ok, f in values if ok]
    truth = max(feasible) if sense == "max" else min(feasible)
    assert prob.optimize()[1] == OPTIMAL
    a = prob.attributes
    assert a.mipobjval == pytest.approx(truth, abs=TOL)
    assert a.bestbound == pytest.approx(truth, abs=TOL)
    xv = np.array(prob.getSolution(x))
    ok, f = judge(np.round(xv))
    assert np.allclose(xv, np.round(xv), atol=1e-6) and ok and f == pytest.approx(truth, abs=TOL)


@pytest.mark.parametrize("target, truth_x", [(2.3, 2), (-4.6, -5), (7.5001, 8)])
def test_unbounded_integer_with_convex_objective(prob, target, truth_x):
    """A free integer column: the relaxation of its nodes has no finite box; min
    (x - target)^2 + y^2 with y continuous, x + y >= target - 3: the nearest integer."""
    x = prob.addVariable(lb=-1e20, ub=1e20, vartype=kx.integer)
    y = prob.addVariable(lb=-1e20, ub=1e20)
    prob.addConstraint(x + y >= target - 3)
    prob.addConstraint(x * x + y * y <= 1000)
    prob.setObjective((x - target) ** 2 + y * y)
    assert prob.optimize()[1] == OPTIMAL
    assert prob.getSolution(x) == pytest.approx(truth_x, abs=1e-6)
    assert prob.attributes.mipobjval == pytest.approx((truth_x - target) ** 2, abs=1e-5)


# ---------------------------------------------------------------------------------------------
# Larger seeded families (n integer columns in [0, 3], a knapsack row, a ball or an ellipsoid
# row, a linear or a convex quadratic objective): searches of hundreds of nodes, whose cuts
# come and go, against every one of the 4^n points (NumPy, in blocks).

def family_data(kind, n, seed):
    rng = np.random.default_rng(seed)
    a = rng.uniform(1, 10, n)
    d = dict(kind=kind, n=n, c=rng.uniform(1, 10, n), a=a, b=0.4 * 3 * a.sum(),
             m=rng.uniform(0, 3, n), r2=1.2 * n, E=np.eye(n), w=None)
    if kind == "ellip":
        B = rng.normal(0, 1, (n, n))
        d["E"] = 0.5 * np.eye(n) + B.T @ B / (2 * n)
    if kind == "qobj":
        d.update(c=-d["c"] / 4, w=rng.uniform(0.5, 2, n), t=rng.uniform(0, 3, n), r2=0.8 * n)
    return d


def family_truth(d):
    """The best objective over every integer point (maximise c.x, or minimise with w)."""
    n, best = d["n"], None
    grid = np.array(list(itertools.product(range(4), repeat=min(n, 6))), dtype=float)
    for head in itertools.product(range(4), repeat=n - grid.shape[1]):
        pts = np.hstack([np.tile(np.array(head, dtype=float), (len(grid), 1)), grid])
        dev = pts - d["m"]
        ok = (pts @ d["a"] <= d["b"] + 1e-9) & (np.einsum("ij,jk,ik->i", dev, d["E"], dev)
                                                  <= d["r2"] + 1e-9)
        if not ok.any():
            continue
        f = pts[ok] @ d["c"]
        if d["w"] is None:
            v = f.max()
            best = v if best is None else max(best, v)
        else:
            v = (f + ((pts[ok] - d["t"]) ** 2) @ d["w"]).min()
            best = v if best is None else min(best, v)
    return best


@pytest.mark.parametrize("kind, n, seed", [
    ("ball", 9, 1), ("ball", 10, 2), ("qobj", 9, 3), ("qobj", 10, 1),
    ("ellip", 8, 1), ("ellip", 9, 2), ("ellip", 10, 3)])
def test_convex_families_against_every_point(prob, kind, n, seed):
    d = family_data(kind, n, seed)
    x = [prob.addVariable(lb=0, ub=3, vartype=kx.integer) for _ in range(n)]
    prob.addConstraint(kx.Sum(float(d["a"][j]) * x[j] for j in range(n)) <= d["b"])
    E, m = d["E"], d["m"]
    prob.addConstraint(kx.Sum(float(E[i, j]) * (x[i] - float(m[i])) * (x[j] - float(m[j]))
                              for i in range(n) for j in range(n) if E[i, j] != 0) <= d["r2"])
    obj = kx.Sum(float(d["c"][j]) * x[j] for j in range(n))
    if d["w"] is not None:
        obj = obj + kx.Sum(float(d["w"][j]) * (x[j] - float(d["t"][j])) ** 2 for j in range(n))
    prob.setObjective(obj, sense=kx.maximize if d["w"] is None else kx.minimize)
    truth = family_truth(d)
    assert prob.optimize()[1] == OPTIMAL
    a = prob.attributes
    assert a.mipobjval == pytest.approx(truth, abs=1e-5)
    assert a.bestbound == pytest.approx(truth, abs=1e-5)
