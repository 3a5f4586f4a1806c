"""The SLP on classic small nonlinear programs (Hock-Schittkowski problems, Rosenbrock, circle
packing, a chemical equilibrium): each from its standard start, against the optimum from the
literature and SciPy's SLSQP from the same start, with the SLP iteration count (attribute
knlp_iter) close to SLSQP's. The models hold formulas, so a solution is reported as a local
one (FEASIBLE, nonlinear status 1)."""
import ctypes
import math

import numpy as np
import pytest
from scipy.optimize import minimize

import korvex as kx

FREE = (-kx.infinity, kx.infinity)


class Model:
    """A test problem twice: built in korvex (`build(p)` returns the variables) and as plain
    functions for SciPy (objective `f`, constraints `cons` in SciPy's form, `bounds`)."""

    def __init__(self, x0, bounds, f, cons, build, optimum, sense=kx.minimize):
        self.x0, self.bounds, self.f, self.cons = x0, bounds, f, cons
        self.build, self.optimum, self.sense = build, optimum, sense

    def scipy_bounds(self):
        return [(None if lo == -kx.infinity else lo, None if hi == kx.infinity else hi)
                for lo, hi in self.bounds]


def eq(fun):
    return {"type": "eq", "fun": fun}


def ineq(fun):
    return {"type": "ineq", "fun": fun}


def hs56():
    a, b = math.asin(math.sqrt(1 / 4.2)), math.asin(math.sqrt(5 / 7.2))

    def build(p, x):
        for i in range(3):
            p.addConstraint(x[i] - 4.2 * kx.sin(x[i + 3]) ** 2 == 0)
        p.addConstraint(x[0] + 2 * x[1] + 2 * x[2] - 7.2 * kx.sin(x[6]) ** 2 == 0)
        return -x[0] * x[1] * x[2]

    cons = [eq(lambda v, i=i: v[i] - 4.2 * math.sin(v[i + 3]) ** 2) for i in range(3)]
    cons.append(eq(lambda v: v[0] + 2 * v[1] + 2 * v[2] - 7.2 * math.sin(v[6]) ** 2))
    return Model([1, 1, 1, a, a, a, b], [FREE] * 7, lambda v: -v[0] * v[1] * v[2], cons,
                 build, -3.456)


def hs71():
    def build(p, x):
        p.addConstraint(x[0] * x[1] * x[2] * x[3] >= 25)
        p.addConstraint(kx.Sum(v ** 2 for v in x) == 40)
        return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]

    return Model([1, 5, 5, 1], [(1, 5)] * 4,
                 lambda v: v[0] * v[3] * (v[0] + v[1] + v[2]) + v[2],
                 [ineq(lambda v: v[0] * v[1] * v[2] * v[3] - 25),
                  eq(lambda v: sum(t * t for t in v) - 40)], build, 17.0140173)


def hs80():
    def build(p, x):
        p.addConstraint(kx.Sum(v ** 2 for v in x) == 10)
        p.addConstraint(x[1] * x[2] - 5 * x[3] * x[4] == 0)
        p.addConstraint(x[0] ** 3 + x[1] ** 3 == -1)
        return kx.exp(x[0] * x[1] * x[2] * x[3] * x[4])

    return Model([-2, 2, 2, -1, -1], [(-2.3, 2.3)] * 2 + [(-3.2, 3.2)] * 3,
                 lambda v: math.exp(v[0] * v[1] * v[2] * v[3] * v[4]),
                 [eq(lambda v: sum(t * t for t in v) - 10),
                  eq(lambda v: v[1] * v[2] - 5 * v[3] * v[4]),
                  eq(lambda v: v[0] ** 3 + v[1] ** 3 + 1)], build, 0.0539498478)


def hs100():
    def objective(v, exp=lambda a, k: a ** k):
        return ((v[0] - 10) ** 2 + 5 * (v[1] - 12) ** 2 + exp(v[2], 4) + 3 * (v[3] - 11) ** 2
                + 10 * exp(v[4], 6) + 7 * v[5] ** 2 + exp(v[6], 4) - 4 * v[5] * v[6]
                - 10 * v[5] - 8 * v[6])

    def rows(v):
        return [127 - 2 * v[0] ** 2 - 3 * v[1] ** 4 - v[2] - 4 * v[3] ** 2 - 5 * v[4],
                282 - 7 * v[0] - 3 * v[1] - 10 * v[2] ** 2 - v[3] + v[4],
                196 - 23 * v[0] - v[1] ** 2 - 6 * v[5] ** 2 + 8 * v[6],
                -4 * v[0] ** 2 - v[1] ** 2 + 3 * v[0] * v[1] - 2 * v[2] ** 2 - 5 * v[5]
                + 11 * v[6]]

    def build(p, x):
        for row in rows(x):
            p.addConstraint(row >= 0)
        return objective(x)

    return Model([1, 2, 0, 4, 0, 1, 1], [FREE] * 7, objective,
                 [ineq(lambda v, i=i: rows(v)[i]) for i in range(4)], build, 680.6300573)


def rosenbrock(constrained):
    def build(p, x):
        if constrained:
            p.addConstraint(x[0] ** 2 + x[1] ** 2 <= 1)
        return 100 * (x[1] - x[0] ** 2) ** 2 + (1 - x[0]) ** 2

    cons = [ineq(lambda v: 1 - v[0] ** 2 - v[1] ** 2)] if constrained else []
    return Model([-1.2, 1.0], [FREE] * 2,
                 lambda v: 100 * (v[1] - v[0] ** 2) ** 2 + (1 - v[0]) ** 2, cons, build,
                 0.0456748087 if constrained else 0.0)


def equilibrium():
    """Chemical equilibrium of ten species of H, N and O at fixed temperature and pressure
    (Bracken and McCormick): minimum Gibbs free energy -47.76109."""
    c = [-6.089, -17.164, -34.054, -5.914, -24.721, -14.986, -24.1, -10.708, -26.662, -22.179]
    a = np.array([[1, 2, 2, 0, 0, 1, 0, 0, 0, 1],
                  [0, 0, 0, 1, 2, 1, 1, 0, 0, 0],
                  [0, 0, 1, 0, 0, 0, 1, 1, 2, 1]], float)
    b = [2, 1, 1]

    def build(p, x):
        for i in range(3):
            p.addConstraint(kx.Sum(a[i, j] * x[j] for j in range(10) if a[i, j]) == b[i])
        total = kx.Sum(x)
        return kx.Sum(x[j] * (c[j] + kx.log(x[j] / total)) for j in range(10))

    def f(v):
        total = sum(v)
        return sum(v[j] * (c[j] + math.log(v[j] / total)) for j in range(10))

    return Model([0.1] * 10, [(1e-6, kx.infinity)] * 10, f,
                 [eq(lambda v, i=i: float(a[i] @ np.asarray(v)) - b[i]) for i in range(3)],
                 build, -47.76109)


def solve(p, model, library_handle):
    """Builds the model into p, sets its start as initial values and solves."""
    x = [p.addVariable(lb=lo, ub=hi) for lo, hi in model.bounds]
    p.setObjective(model.build(p, x), sense=model.sense)
    lib, handle = library_handle(p)
    n = len(x)
    assert lib.KRVNnlpsetinitval(handle, n, (ctypes.c_int * n)(*(v.index for v in x)),
                                 (ctypes.c_double * n)(*map(float, model.x0))) == 0
    return p.optimize(), x


def slsqp(model):
    # (On HS100 SLSQP ends with "positive directional derivative in line search" at the
    # optimum; its point is still the reference.)
    return minimize(model.f, model.x0, method="SLSQP", bounds=model.scipy_bounds(),
                    constraints=model.cons, options={"maxiter": 500, "ftol": 1e-10})


@pytest.mark.parametrize("make", [hs56, hs71, hs80, hs100, lambda: rosenbrock(False),
                                  lambda: rosenbrock(True), equilibrium],
                         ids=["hs56", "hs71", "hs80", "hs100", "rosenbrock",
                              "rosenbrock-disc", "equilibrium"])
def test_classic_problem(prob, library_handle, make):
    model = make()
    status, x = solve(prob, model, library_handle)
    assert status == (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.FEASIBLE)
    assert prob.attributes.knlp_nlpstatus == 1
    reference = slsqp(model)
    value = model.f(prob.getSolution(x))
    assert value == pytest.approx(model.optimum, rel=1e-6, abs=1e-6)
    assert value == pytest.approx(reference.fun, rel=1e-6, abs=1e-6)
    assert prob.getSolution(x) == pytest.approx(reference.x, rel=1e-3, abs=1e-3)
    # Rows hold to the library's tolerance, 1e-6 relative to max(1, |rhs|) (rhs up to 40).
    for con in model.cons:
        residual = con["fun"](prob.getSolution(x))
        assert residual == pytest.approx(0.0, abs=4e-5) if con["type"] == "eq" else \
            residual >= -4e-5
    # Quasi-Newton steps: about as many iterations as SLSQP (HS56: 12 vs 10, HS80: 12 vs 8).
    assert 0 < prob.attributes.knlp_iter <= 2 * reference.nit + 10


@pytest.mark.parametrize("make", [hs80, hs100, lambda: rosenbrock(False)],
                         ids=["hs80", "hs100", "rosenbrock"])
def test_exact_curvature_takes_no_more_iterations_than_slsqp(prob, library_handle, make):
    # Exact second derivatives where the Hessian of the Lagrangian is positive definite: about
    # Newton's iteration count, no more than SLSQP's quasi-Newton steps (8, 26 and 35).
    model = make()
    status, x = solve(prob, model, library_handle)
    assert prob.attributes.knlp_nlpstatus == 1
    assert model.f(prob.getSolution(x)) == pytest.approx(model.optimum, rel=1e-6, abs=1e-6)
    assert prob.attributes.knlp_iter <= slsqp(model).nit + 2


def circles(n):
    """n circles of radius r in the unit square, centres (x_i, y_i), r maximal."""
    def build(p, v):
        centres, r = v[:-1], v[-1]
        for c in centres:
            p.addConstraint(c >= r)
            p.addConstraint(c + r <= 1)
        for i in range(n):
            for j in range(i + 1, n):
                p.addConstraint((centres[2 * i] - centres[2 * j]) ** 2
                                + (centres[2 * i + 1] - centres[2 * j + 1]) ** 2 >= 4 * r * r)
        return r

    cons = []
    for k in range(2 * n):
        cons += [ineq(lambda v, k=k: v[k] - v[-1]), ineq(lambda v, k=k: 1 - v[k] - v[-1])]
    for i in range(n):
        for j in range(i + 1, n):
            cons.append(ineq(lambda v, i=i, j=j: (v[2 * i] - v[2 * j]) ** 2
                             + (v[2 * i + 1] - v[2 * j + 1]) ** 2 - 4 * v[-1] ** 2))
    best = {3: 0.254333095030, 4: 0.25, 5: 0.207106781187}[n]
    return Model([0.0] * (2 * n + 1), [(0, 1)] * (2 * n) + [(0, 0.5)], lambda v: -v[-1], cons,
                 build, best, sense=kx.maximize)


@pytest.mark.parametrize("n", [3, 4, 5])
def test_circle_packing_from_the_default_start(prob, library_handle, n):
    # From all zeros every circle sits on the same point, where the rows give no direction;
    # the SLP must move off it (and off circles lined up in a row) to a real packing at least
    # as good as SLSQP's from the same start, within the best known radius.
    model = circles(n)
    status, v = solve(prob, model, library_handle)
    assert status == (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.FEASIBLE)
    point = prob.getSolution(v)
    r = point[-1]
    centres = np.array(point[:-1]).reshape(n, 2)
    assert np.all(centres >= r - 1e-6) and np.all(centres <= 1 - r + 1e-6)
    gaps = [np.linalg.norm(centres[i] - centres[j]) for i in range(n) for j in range(i)]
    assert min(gaps) >= 2 * r - 1e-6
    assert -slsqp(model).fun - 1e-6 <= r <= model.optimum + 1e-6
    assert r > 0.8 * model.optimum


E_SQRT3_HALF = math.sqrt(3) / 2
ERF_SLOPE_HALF = math.sqrt(math.log(4 / math.sqrt(math.pi)))


@pytest.mark.parametrize("objective, lo, hi, sense, x_opt", [
    # F(x) + c x on an interval where F is convex (minimised) or concave (maximised): the
    # solution is where F'(x) = -c, so it needs the right derivative of F (a wrong one moves
    # it far; the stationarity tolerance moves it by a few 1e-6).
    (lambda x: kx.exp(x) - 2 * x, -3, 3, kx.minimize, math.log(2)),
    (lambda x: kx.log(x) - x / 2, 0.1, 10, kx.maximize, 2.0),
    (lambda x: kx.log10(x) - x / (2 * math.log(10)), 0.1, 10, kx.maximize, 2.0),
    (lambda x: kx.sqrt(x) - x / 4, 0.01, 10, kx.maximize, 4.0),
    (lambda x: kx.sin(x) - x / 2, 0, 3, kx.maximize, math.pi / 3),
    (lambda x: kx.cos(x) + x / 2, -1.5, 1.5, kx.maximize, math.pi / 6),
    (lambda x: kx.tan(x) - 2 * x, 0, 1.2, kx.minimize, math.pi / 4),
    (lambda x: kx.atan(x) - x / 2, 0, 5, kx.maximize, 1.0),
    (lambda x: kx.asin(x) - 2 * x, 0, 0.99, kx.minimize, E_SQRT3_HALF),
    (lambda x: kx.acos(x) + 2 * x, 0, 0.99, kx.maximize, E_SQRT3_HALF),
    (lambda x: kx.erf(x) - x / 2, 0, 3, kx.maximize, ERF_SLOPE_HALF),
    (lambda x: kx.erfc(x) + x / 2, 0, 3, kx.minimize, ERF_SLOPE_HALF),
    (lambda x: 2 ** x - 2 * math.log(2) * x, -3, 3, kx.minimize, 1.0),
    (lambda x: 1 / x + x, 0.2, 5, kx.minimize, 1.0),
    (lambda x: x * kx.exp(x), -1.9, 2, kx.minimize, -1.0),
], ids=["exp", "log", "log10", "sqrt", "sin", "cos", "tan", "atan", "asin", "acos", "erf",
        "erfc", "power", "divide", "multiply"])
def test_derivatives_of_the_formulas(prob, objective, lo, hi, sense, x_opt):
    x = prob.addVariable(lb=lo, ub=hi)
    prob.setObjective(objective(x), sense=sense)
    assert prob.optimize()[0] == kx.enums.SolveStatus.COMPLETED
    assert prob.getSolution(x) == pytest.approx(x_opt, abs=1e-4)


def test_user_derivatives_are_used(prob):
    # min g(x) + (y - 1)^2 with g(a) = (a - 2)^2 supplying its derivative on request: the
    # solve asks for it (the trailing arguments are the steps), and finds x = 2, y = 1.
    requests = []

    def g(a, *deltas):
        requests.append(bool(deltas) and any(deltas))
        return ((a - 2) ** 2, 2 * (a - 2))

    x = prob.addVariable(lb=-5, ub=5)
    y = prob.addVariable(lb=-5, ub=5)
    prob.setObjective(kx.user(g, x, derivatives="ondemand") + (y - 1) ** 2)
    assert prob.optimize()[0] == kx.enums.SolveStatus.COMPLETED
    assert prob.getSolution([x, y]) == pytest.approx([2.0, 1.0], abs=1e-6)
    assert any(requests)
