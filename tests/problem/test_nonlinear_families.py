"""The SLP on the scalable families at small sizes: chained Rosenbrock (optimum 0 at x = 1),
HS71 in independent blocks (the HS71 optimum in every block) and van der Pol optimal control by
explicit Euler (against SciPy's SLSQP with exact derivatives from the same start). Each run
must reach the optimum and say so: solve COMPLETED with a FEASIBLE solution, nonlinear status
1 (a local optimum found), fewer iterations than its limit. The answers are checked with NumPy
at the point returned."""
import ctypes

import numpy as np
import pytest
from scipy.optimize import minimize

import korvex as kx

HS71_POINT = [1.0, 4.7429994, 3.8211503, 1.3794082]
HS71_OPTIMUM = 17.0140173


class Family:
    """A family member twice: `build(p)` makes it in korvex and returns its variables; f, the
    rows (cl <= c(x) <= cu) and the bounds as NumPy functions for the checks."""

    def __init__(self, x0, lb, ub, f, build, c=None, cl=(), cu=()):
        self.x0, self.lb, self.ub = np.asarray(x0, float), np.asarray(lb), np.asarray(ub)
        self.f, self.build = f, build
        self.c = c or (lambda x: np.zeros(0))
        self.cl, self.cu = np.asarray(cl, float), np.asarray(cu, float)


def rosenbrock(n):
    def f(x):
        return float(np.sum(100 * (x[1:] - x[:-1] ** 2) ** 2 + (1 - x[:-1]) ** 2))

    def build(p):
        x = [p.addVariable(lb=-kx.infinity) for _ in range(n)]
        p.setObjective(kx.Sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2
                              for i in range(n - 1)))
        return x

    return Family(np.where(np.arange(n) % 2 == 0, -1.2, 1.0), [-np.inf] * n, [np.inf] * n,
                  f, build)


def hs71_blocks(blocks):
    n = 4 * blocks

    def split(x):
        v = np.asarray(x).reshape(blocks, 4)
        return v[:, 0], v[:, 1], v[:, 2], v[:, 3]

    def f(x):
        a, b, c, d = split(x)
        return float(np.sum(a * d * (a + b + c) + c))

    def rows(x):
        a, b, c, d = split(x)
        return np.column_stack([a * b * c * d, a * a + b * b + c * c + d * d]).ravel()

    def build(p):
        x = [p.addVariable(lb=1, ub=5) for _ in range(n)]
        terms = []
        for i in range(blocks):
            a, b, c, d = x[4 * i:4 * i + 4]
            p.addConstraint(a * b * c * d >= 25)
            p.addConstraint(a * a + b * b + c * c + d * d == 40)
            terms.append(a * d * (a + b + c) + c)
        p.setObjective(kx.Sum(terms))
        return x

    return Family(np.tile([1.0, 5.0, 5.0, 1.0], blocks), [1] * n, [5] * n, f, build, rows,
                  [25, 40] * blocks, [np.inf, 40] * blocks)


def vanderpol(steps, horizon=10.0):
    """States y, z and control u on [0, horizon]: y' = (1 - z^2) y - z + u, z' = y, y(0) = 0,
    z(0) = 1, y >= -0.25, -1 <= u <= 1; min the integral of y^2 + z^2 + u^2. Variables
    (y_0..y_N, z_0..z_N, u_0..u_N-1); started at y = 0, z = 1, u = 0."""
    N, h = steps, horizon / steps
    n = 3 * N + 2
    lb, ub = np.full(n, -np.inf), np.full(n, np.inf)
    lb[:N + 1] = -0.25
    lb[2 * N + 2:], ub[2 * N + 2:] = -1.0, 1.0
    lb[0] = ub[0] = 0.0
    lb[N + 1] = ub[N + 1] = 1.0
    x0 = np.zeros(n)
    x0[N + 1:2 * N + 2] = 1.0

    def parts(x):
        x = np.asarray(x, float)
        return x[:N + 1], x[N + 1:2 * N + 2], x[2 * N + 2:]

    def f(x):
        y, z, u = parts(x)
        return float(h * np.sum(y[:-1] ** 2 + z[:-1] ** 2 + u ** 2))

    def rows(x):
        y, z, u = parts(x)
        return np.concatenate([y[1:] - y[:-1] - h * ((1 - z[:-1] ** 2) * y[:-1] - z[:-1] + u),
                               z[1:] - z[:-1] - h * y[:-1]])

    def build(p):
        x = [p.addVariable(lb=max(lo, -kx.infinity), ub=min(hi, kx.infinity))
             for lo, hi in zip(lb, ub)]
        y, z, u = x[:N + 1], x[N + 1:2 * N + 2], x[2 * N + 2:]
        for k in range(N):
            p.addConstraint(y[k + 1] - y[k] - h * ((1 - z[k] ** 2) * y[k] - z[k] + u[k]) == 0)
        for k in range(N):
            p.addConstraint(z[k + 1] - z[k] - h * y[k] == 0)
        p.setObjective(h * kx.Sum(y[k] ** 2 + z[k] ** 2 + u[k] ** 2 for k in range(N)))
        return x

    family = Family(x0, lb, ub, f, build, rows, [0.0] * (2 * N), [0.0] * (2 * N))
    family.derivatives = vanderpol_derivatives(N, h)
    return family


def vanderpol_derivatives(N, h):
    """Gradient of the objective and Jacobian of the rows of vanderpol(N) (dense), for SLSQP."""
    k = np.arange(N)
    Y, Z, U = k, N + 1 + k, 2 * N + 2 + k

    def grad(x):
        g = np.zeros(3 * N + 2)
        g[Y], g[Z], g[U] = 2 * h * x[Y], 2 * h * x[Z], 2 * h * x[U]
        return g

    def jac(x):
        y, z = x[Y], x[Z]
        J = np.zeros((2 * N, 3 * N + 2))
        J[k, Y + 1] = 1
        J[k, Y] = -1 - h * (1 - z ** 2)
        J[k, Z] = h * (2 * z * y + 1)
        J[k, U] = -h
        J[N + k, Z + 1] = 1
        J[N + k, Z] = -1
        J[N + k, Y] = -h
        return J

    return grad, jac


def violation(family, x):
    """Largest violation of a bound or row at x."""
    x = np.asarray(x, float)
    c = family.c(x)
    return max(0.0, float(np.max(family.lb - x)), float(np.max(x - family.ub)),
               float(np.max(family.cl - c, initial=0.0)), float(np.max(c - family.cu, initial=0.0)))


@pytest.fixture
def one_blas_thread():
    """OpenBLAS (NumPy's and SciPy's) on this thread's calls alone while the test runs: SLSQP's
    dense steps on a few hundred variables otherwise wake a pool of BLAS threads that spin
    for minutes of CPU on a busy machine."""
    with open("/proc/self/maps") as maps:
        paths = {line.split()[-1] for line in maps if "openblas" in line.rsplit("/", 1)[-1]}
    restore = []
    for path in sorted(paths):
        lib = ctypes.CDLL(path)
        if hasattr(lib, "openblas_set_num_threads_local"):
            restore.append((lib, lib.openblas_set_num_threads_local(1)))
    yield
    for lib, previous in restore:
        lib.openblas_set_num_threads_local(previous)


def slsqp_reference(family):
    grad, jac = family.derivatives
    res = minimize(family.f, family.x0, jac=grad, method="SLSQP",
                   bounds=list(zip(family.lb, family.ub)),
                   constraints=[{"type": "eq", "fun": family.c, "jac": jac}],
                   options={"ftol": 1e-12, "maxiter": 500})
    assert res.success, res.message
    assert violation(family, res.x) < 1e-8
    return res


def solve(p, family):
    x = family.build(p)
    p.nlpSetInitVal(x, [float(v) for v in family.x0])
    status = p.optimize()
    return status, np.array(p.getSolution(x))


def assert_declared_optimum(p, status):
    assert status == (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.FEASIBLE)
    assert p.attributes.knlp_nlpstatus == 1
    assert p.attributes.knlp_iter < p.controls.knlp_iterlimit


@pytest.mark.parametrize("n", [20, 50])
def test_chained_rosenbrock_reaches_zero(p, n):
    family = rosenbrock(n)
    status, x = solve(p, family)
    assert_declared_optimum(p, status)
    assert family.f(x) == pytest.approx(0.0, abs=1e-8)
    assert x == pytest.approx(np.ones(n), abs=1e-4)


@pytest.mark.parametrize("blocks", [1, 5, 12])
def test_hs71_blocks_reach_the_optimum_in_every_block(p, blocks):
    family = hs71_blocks(blocks)
    status, x = solve(p, family)
    assert_declared_optimum(p, status)
    assert violation(family, x) <= 4e-5  # 1e-6 relative to the rhs 40
    assert family.f(x) == pytest.approx(blocks * HS71_OPTIMUM, rel=1e-6)
    assert x.reshape(blocks, 4) == pytest.approx(np.tile(HS71_POINT, (blocks, 1)), abs=1e-4)


@pytest.mark.parametrize("steps", [50, 100])
def test_vanderpol_control_reaches_slsqps_optimum(p, one_blas_thread, steps):
    family = vanderpol(steps)
    status, x = solve(p, family)
    assert_declared_optimum(p, status)
    reference = slsqp_reference(family)
    assert violation(family, x) <= 1e-6
    assert family.f(x) == pytest.approx(reference.fun, rel=1e-6)
    assert x == pytest.approx(reference.x, abs=1e-3)


# Models of a few hundred columns whose subproblems fall apart into independent blocks (each
# block's subproblem solved on its own, the nonlinear objective's row solved for its column),
# and ones that do not: the same optimum either way.

def build_blocks(blocks, form):
    """HS71 in blocks as korvex builds it: "plain" (minimise the sum of the blocks'
    objectives), "maximised" (maximise its negation) or "linked" (plus a row over every column
    that holds at the optimum without being tight: the subproblem no longer falls apart)."""
    def build(p):
        x = [p.addVariable(lb=1, ub=5) for _ in range(4 * blocks)]
        terms = []
        for i in range(blocks):
            a, b, c, d = x[4 * i:4 * i + 4]
            p.addConstraint(a * b * c * d >= 25)
            p.addConstraint(a * a + b * b + c * c + d * d == 40)
            terms.append(a * d * (a + b + c) + c)
        if form == "maximised":
            p.setObjective(-kx.Sum(terms), sense=kx.maximize)
        else:
            p.setObjective(kx.Sum(terms))
        if form == "linked":
            p.addConstraint(kx.Sum(x) <= 5.0 * len(x))
        return x

    return build


@pytest.mark.parametrize("blocks, form", [(60, "plain"), (150, "plain"), (60, "maximised"),
                                          (60, "linked")])
def test_hs71_blocks_at_a_few_hundred_columns(p, blocks, form):
    family = hs71_blocks(blocks)
    family.build = build_blocks(blocks, form)
    status, x = solve(p, family)
    assert_declared_optimum(p, status)
    assert violation(family, x) <= 4e-5  # 1e-6 relative to the rhs 40
    assert family.f(x) == pytest.approx(blocks * HS71_OPTIMUM, rel=1e-6)
    assert x.reshape(blocks, 4) == pytest.approx(np.tile(HS71_POINT, (blocks, 1)), abs=1e-4)
    # the objective reported is the model's own at the point
    sign = -1.0 if form == "maximised" else 1.0
    assert p.attributes.objval == pytest.approx(sign * family.f(x), rel=1e-8)


@pytest.mark.parametrize("n", [150, 200])
def test_chained_rosenbrock_at_a_few_hundred_columns(p, n):
    family = rosenbrock(n)
    status, x = solve(p, family)
    assert_declared_optimum(p, status)
    assert family.f(x) == pytest.approx(0.0, abs=1e-8)
    assert x == pytest.approx(np.ones(n), abs=1e-4)
