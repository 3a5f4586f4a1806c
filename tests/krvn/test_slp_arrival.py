"""The SLP at a solution says so, and reaches it on small members of larger families: a
problem whose last steps are short with tiny predicted gains (Hock-Schittkowski 80), chained
Rosenbrock functions (optimum 0 at all ones) and an explicit-Euler discretisation of the van
der Pol optimal control problem with a quadratic objective (its first-order conditions checked
with NumPy: least-squares multipliers of the rows and the active bounds)."""
import ctypes as C
import math

import numpy as np
import pytest

INT, DBL, VOIDP, CHARP = C.c_int, C.c_double, C.c_void_p, C.c_char_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
SIGNATURES = {
    "KRVNnlpchgformulastr": (VOIDP, INT, CHARP),
    "KRVNnlpsetinitval": (VOIDP, INT, PINT, PDBL),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNchgmqobj": (VOIDP, INT, PINT, PINT, PDBL),
    "KRVNnlpoptimize": (VOIDP, CHARP),
}
OBJVAL, NLPITER, NLPSTATUS = 2010, 12045, 12044
INF = 1e20


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def load(api, prob, cols, rows, q=()):
    """cols [(lb, ub, start, objective)], rows [(type, rhs, {col: coef}, formula)], q the
    diagonal of the objective's Q [(col, coef)] (the term coef/2 x^2)."""
    api.load_lp(prob, [c[3] for c in cols], [(ord(r[0]), float(r[1]), r[2]) for r in rows],
                lb=[c[0] for c in cols], ub=[c[1] for c in cols])
    for i, row in enumerate(rows):
        if row[3]:
            assert api.KRVNnlpchgformulastr(prob, i, row[3].encode()) == 0, api.error(prob)
    if q:
        idx = api.array(INT, [j for j, _ in q])
        assert api.KRVNchgmqobj(prob, len(q), idx, idx, api.array(DBL, [v for _, v in q])) == 0
    n = len(cols)
    assert api.KRVNnlpsetinitval(prob, n, api.array(INT, range(n)),
                                 api.array(DBL, [c[2] for c in cols])) == 0
    assert api.KRVNnlpoptimize(prob, b"") == 0, api.error(prob)
    return np.array(api.vector("KRVNgetsolution", prob, n)[1])


def kkt_residual(x, g, jac, bounds, tol=1e-5):
    """Asserts the first-order conditions of min f s.t. rows = 0, bounds at x: g = J'y + z with
    z_j >= 0 on columns at their lower bound, <= 0 at their upper bound, 0 elsewhere (either
    sign on fixed columns), y and z by least squares."""
    at_lb = [j for j, (lo, hi) in enumerate(bounds) if x[j] <= lo + 1e-7]
    at_ub = [j for j, (lo, hi) in enumerate(bounds) if x[j] >= hi - 1e-7 and j not in at_lb]
    unit = np.eye(len(x))[:, at_lb + at_ub]
    basis = np.hstack([jac.T, unit])
    mult, *_ = np.linalg.lstsq(basis, g, rcond=None)
    assert np.abs(basis @ mult - g).max() <= tol * (1 + np.abs(g).max())
    z = mult[jac.shape[0]:]
    for k, j in enumerate(at_lb + at_ub):
        lo, hi = bounds[j]
        if lo < hi:
            assert (z[k] >= -tol) if j in at_lb else (z[k] <= tol), (j, z[k])


def hs80(api, prob):
    cols = [(-2.3, 2.3, -2, 0), (-2.3, 2.3, 2, 0), (-3.2, 3.2, 2, 0), (-3.2, 3.2, -1, 0),
            (-3.2, 3.2, -1, 0), (-INF, INF, 0, 1)]
    rows = [("E", 0, {5: -1}, "exp(C1 * C2 * C3 * C4 * C5)"),
            ("E", 10, {}, "C1^2 + C2^2 + C3^2 + C4^2 + C5^2"),
            ("E", 0, {}, "C2 * C3 - 5 * C4 * C5"),
            ("E", -1, {}, "C1^3 + C2^3")]
    x = load(api, prob, cols, rows)[:5]
    residuals = [np.sum(x ** 2) - 10, x[1] * x[2] - 5 * x[3] * x[4], x[0] ** 3 + x[1] ** 3 + 1]
    return math.exp(np.prod(x)), 0.0539498478, residuals


def chained_rosenbrock(n):
    def run(api, prob):
        cols = [(-INF, INF, -1.2 if i % 2 == 0 else 1.0, 0) for i in range(n)]
        cols.append((-INF, INF, 0, 1))
        f = " + ".join(f"100 * (C{i + 2} - C{i + 1}^2)^2 + (1 - C{i + 1})^2"
                       for i in range(n - 1))
        x = load(api, prob, cols, [("E", 0, {n: -1}, f)])[:n]
        assert x == pytest.approx(np.ones(n), abs=1e-4)
        return np.sum(100 * (x[1:] - x[:-1] ** 2) ** 2 + (1 - x[:-1]) ** 2), 0.0, []
    return run


def van_der_pol(steps):
    """x1' = (1 - x2^2) x1 - x2 + u, x2' = x1 on [0, 10], x(0) = (0, 1), x1 >= -0.25,
    |u| <= 1, minimise the integral of x1^2 + x2^2 + u^2, explicit Euler with `steps` steps."""
    h = 10.0 / steps
    x1 = list(range(steps + 1))
    x2 = [steps + 1 + k for k in range(steps + 1)]
    u = [2 * (steps + 1) + k for k in range(steps)]
    n = 3 * steps + 2
    bounds = [None] * n
    for k in range(steps + 1):
        bounds[x1[k]] = (-0.25, INF) if k else (0.0, 0.0)
        bounds[x2[k]] = (-INF, INF) if k else (1.0, 1.0)
    for k in range(steps):
        bounds[u[k]] = (-1.0, 1.0)
    start = np.zeros(n)
    start[x2[0]:x2[-1] + 1] = 1.0
    quad = [j for j in x1[:-1] + x2[:-1] + u]

    def objective(v):
        return h * np.sum(v[quad] ** 2)

    def dynamics(v):
        a, b, c = v[x1], v[x2], v[u]
        return np.concatenate([a[1:] - a[:-1] - h * ((1 - b[:-1] ** 2) * a[:-1] - b[:-1] + c),
                               b[1:] - b[:-1] - h * a[:-1]])

    def gradient(v):
        g = np.zeros(n)
        g[quad] = 2 * h * v[quad]
        return g

    def jacobian(v):
        jac = np.zeros((2 * steps, n))
        for k in range(steps):
            a, b = v[x1[k]], v[x2[k]]
            jac[k, [x1[k + 1], x1[k], x2[k], u[k]]] = [1, -1 - h * (1 - b * b),
                                                        h * (2 * a * b + 1), -h]
            jac[steps + k, [x2[k + 1], x2[k], x1[k]]] = [1, -1, -h]
        return jac

    def run(api, prob):
        cols = [(lo, hi, start[j], 0) for j, (lo, hi) in enumerate(bounds)]
        rows = []
        for k in range(steps):
            rows.append(("E", 0, {x1[k + 1]: 1, x1[k]: -1 - h, x2[k]: h, u[k]: -h},
                         f"{h!r} * C{x2[k] + 1}^2 * C{x1[k] + 1}"))
            rows.append(("E", 0, {x2[k + 1]: 1, x2[k]: -1, x1[k]: -h}, None))
        x = load(api, prob, cols, rows, [(j, 2 * h) for j in quad])
        kkt_residual(x, gradient(x), jacobian(x), bounds)
        return objective(x), None, list(dynamics(x))
    return run


def catalyst_mixing(steps, vertices=False):
    """Catalyst mixing in a plug-flow reactor on [0, 1]: a' = u (10 b - a), b' = u (a - 10 b)
    - (1 - u) b, a(0) = 1, b(0) = 0, 0 <= u <= 1, minimise a(1) + b(1), explicit Euler with
    `steps` steps, from u = 0. The control enters linearly: the exact Hessian of the Lagrangian
    has no diagonal, and its discretisations have many local solutions, most of them with the
    control at its bounds. vertices: the optimum is the best of all controls at their bounds
    (enumerated here), else the first-order conditions stand for it."""
    h = 1.0 / steps
    a = list(range(steps + 1))
    b = [steps + 1 + k for k in range(steps + 1)]
    u = [2 * (steps + 1) + k for k in range(steps)]
    n = 3 * steps + 2
    bounds = [(-INF, INF)] * n
    bounds[a[0]], bounds[b[0]] = (1.0, 1.0), (0.0, 0.0)
    for k in range(steps):
        bounds[u[k]] = (0.0, 1.0)
    start = np.zeros(n)
    start[a[0]:a[-1] + 1] = 1.0

    def dynamics(v):
        va, vb, vu = v[a], v[b], v[u]
        return np.concatenate([
            va[1:] - va[:-1] - h * vu * (10 * vb[:-1] - va[:-1]),
            vb[1:] - vb[:-1] - h * (vu * va[:-1] - 9 * vu * vb[:-1] - vb[:-1])])

    def jacobian(v):
        jac = np.zeros((2 * steps, n))
        for k in range(steps):
            va, vb, vu = v[a[k]], v[b[k]], v[u[k]]
            jac[k, [a[k + 1], a[k], b[k], u[k]]] = [1, -1 + h * vu, -10 * h * vu,
                                                    -h * (10 * vb - va)]
            jac[steps + k, [b[k + 1], b[k], a[k], u[k]]] = [1, -1 + h + 9 * h * vu, -h * vu,
                                                            -h * (va - 9 * vb)]
        return jac

    def best_at_bounds():
        controls = (np.arange(2 ** steps)[:, None] >> np.arange(steps)) & 1
        va, vb = np.ones(len(controls)), np.zeros(len(controls))
        for k in range(steps):
            vu = controls[:, k]
            va, vb = va + h * vu * (10 * vb - va), vb + h * (vu * va - 9 * vu * vb - vb)
        return float(np.min(va + vb))

    def run(api, prob):
        cols = [(lo, hi, start[j], 0) for j, (lo, hi) in enumerate(bounds)]
        cols[a[-1]] = cols[a[-1]][:3] + (1,)
        cols[b[-1]] = cols[b[-1]][:3] + (1,)
        rows = []
        for k in range(steps):
            ca, cb, cu = a[k] + 1, b[k] + 1, u[k] + 1
            rows.append(("E", 0, {a[k + 1]: 1, a[k]: -1},
                         f"-{h!r} * C{cu} * (10 * C{cb} - C{ca})"))
        for k in range(steps):
            ca, cb, cu = a[k] + 1, b[k] + 1, u[k] + 1
            rows.append(("E", 0, {b[k + 1]: 1, b[k]: -1 + h},
                         f"-{h!r} * C{cu} * (C{ca} - 9 * C{cb})"))
        x = load(api, prob, cols, rows)
        gradient = np.zeros(n)
        gradient[[a[-1], b[-1]]] = 1.0
        kkt_residual(x, gradient, jacobian(x), bounds)
        value = x[a[-1]] + x[b[-1]]
        return value, best_at_bounds() if vertices else None, list(dynamics(x))
    return run


@pytest.mark.parametrize("make, most_iterations", [
    (lambda: hs80, 40),
    (lambda: chained_rosenbrock(10), 200),
    (lambda: chained_rosenbrock(30), 300),
    (lambda: van_der_pol(40), 60),
    (lambda: catalyst_mixing(10, vertices=True), 60),
    (lambda: catalyst_mixing(40), 80),
], ids=["hs80", "chained-rosenbrock-10", "chained-rosenbrock-30", "van-der-pol-40",
        "catalyst-mixing-10", "catalyst-mixing-40"])
def test_converged_at_the_optimum(api, prob, make, most_iterations):
    value, optimum, residuals = make()(api, prob)
    # Declared converged (a local solution), well before the iteration limit.
    assert api.int_attr(prob, NLPSTATUS) == 1
    assert 0 < api.int_attr(prob, NLPITER) <= most_iterations
    # A known optimum where there is one; else the first-order conditions (checked by the
    # maker, kkt_residual) are the test.
    if optimum is not None:
        assert value == pytest.approx(optimum, rel=1e-6, abs=1e-8)
    assert api.dbl_attr(prob, OBJVAL) == pytest.approx(value, rel=1e-9, abs=1e-9)
    assert np.abs(residuals).max(initial=0.0) <= 1e-6
