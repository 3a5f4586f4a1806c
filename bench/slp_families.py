"""The nonlinear programs of bench_slp.py, each twice: built as a korvex problem and as NumPy
functions for the peers and for checking every answer.

A program is an `NLP`: minimise f(x) subject to cl <= c(x) <= cu and lb <= x <= ub, from x0
(a maximisation is stated as the minimisation of -f). The families give exact gradients, the
sparse Jacobian of c and the lower triangle of the Hessian of the Lagrangian; the small classic
problems give their functions only and are differentiated by central differences.

Families (size = number of variables, except the control problems: size = steps):
  rosenbrock   chained Rosenbrock, sum 100 (x[i+1] - x[i]^2)^2 + (1 - x[i])^2, from
               (-1.2, 1, -1.2, 1, ...), free; optimum 0 at x = 1
  vanderpol    van der Pol optimal control on [0, 10] by explicit Euler in N steps (3N + 2
               variables, 2N equality rows): states y, z, control u in [-1, 1], y >= -0.25,
               y' = (1 - z^2) y - z + u, z' = y, y(0) = 0, z(0) = 1,
               min h sum (y_k^2 + z_k^2 + u_k^2); started from y = 0, z = 1, u = 0
  catmix       catalyst mixing in a plug-flow reactor (from the COPS collection) on [0, 1] by
               explicit Euler in N steps (3N + 2 variables, 2N equality rows): a' = u (10 b - a),
               b' = u (a - 10 b) - (1 - u) b, u in [0, 1], a(0) = 1, b(0) = 0,
               min a(1) + b(1) - 1; started from u = 0, a = 1, b = 0
  hs71blocks   HS71 in size/4 independent blocks, from (1, 5, 5, 1) each; optimum
               17.0140173 per block
"""
import importlib.util
import math
import pathlib
import re

import numpy as np
import scipy.sparse as sp

import korvex as kx

ROOT = pathlib.Path(__file__).resolve().parents[1]
INF = math.inf


class NLP:
    """min f(x) s.t. cl <= c(x) <= cu, lb <= x <= ub. jac_structure/hess_structure are (rows,
    cols) index arrays; jac_values(x) and hess_values(x, lam, obj_factor) their values in that
    order (the Hessian's lower triangle of obj_factor * f + lam . c). build(p) makes the korvex
    problem and returns its variables in the order of x."""

    def __init__(self, name, x0, lb, ub, f, grad, build, cl=(), cu=(), c=None,
                 jac_structure=None, jac_values=None, hess_structure=None, hess_values=None,
                 known=None):
        self.name, self.x0 = name, np.asarray(x0, float)
        self.n = len(self.x0)
        self.lb, self.ub = np.asarray(lb, float), np.asarray(ub, float)
        self.cl, self.cu = np.asarray(cl, float), np.asarray(cu, float)
        self.m = len(self.cl)
        self.f, self.build, self.known = f, build, known
        self.c = c if c is not None else (lambda x: np.zeros(0))
        self.grad = grad if grad is not None else \
            (lambda x: central_gradient(self.f, x, self.lb, self.ub))
        if jac_structure is None:
            rows, cols = np.divmod(np.arange(self.m * self.n), self.n)
            self.jac_structure = (rows, cols)
            self.jac_values = lambda x: central_jacobian(self.c, x, self.m, self.lb,
                                                              self.ub).ravel()
        else:
            self.jac_structure, self.jac_values = jac_structure, jac_values
        self.hess_structure, self.hess_values = hess_structure, hess_values

    def jac(self, x):
        rows, cols = self.jac_structure
        return sp.csr_matrix((self.jac_values(x), (rows, cols)), shape=(self.m, self.n))

    def hess(self, x, lam, obj_factor):
        """The full symmetric Hessian of the Lagrangian (sparse), from its lower triangle."""
        rows, cols = self.hess_structure
        values = self.hess_values(x, lam, obj_factor)
        lower = sp.coo_matrix((values, (rows, cols)), shape=(self.n, self.n)).tocsr()
        return lower + sp.triu(lower.T, k=1).tocsr()

    def violation(self, x):
        """Largest violation of a row or bound, each relative to max(1, |its bound|)."""
        x = np.asarray(x, float)
        worst = 0.0
        for value, lo, hi in ((x, self.lb, self.ub), (self.c(x), self.cl, self.cu)):
            if len(value) == 0:
                continue
            finite_lo, finite_hi = np.isfinite(lo), np.isfinite(hi)
            lo, hi = np.where(finite_lo, lo, 0.0), np.where(finite_hi, hi, 0.0)
            below = np.where(finite_lo, (lo - value) / np.maximum(1, np.abs(lo)), 0)
            above = np.where(finite_hi, (value - hi) / np.maximum(1, np.abs(hi)), 0)
            worst = max(worst, float(np.max(below)), float(np.max(above)), 0.0)
        return worst


def differences(function, x, lb, ub, step=1e-6):
    """Columns of central differences of function at x (one-sided where a bound is nearer
    than the step, so that a function defined only inside the bounds is not left)."""
    x = np.asarray(x, float)
    columns = []
    for j in range(len(x)):
        h = step * max(1.0, abs(x[j]))
        up, down = x.copy(), x.copy()
        up[j] = min(x[j] + h, ub[j]) if x[j] + h > ub[j] else x[j] + h
        down[j] = max(x[j] - h, lb[j]) if x[j] - h < lb[j] else x[j] - h
        columns.append((np.asarray(function(up), float) - np.asarray(function(down), float))
                       / (up[j] - down[j]))
    return np.array(columns)


def central_gradient(f, x, lb=None, ub=None):
    n = len(x)
    lb = np.full(n, -INF) if lb is None else lb
    ub = np.full(n, INF) if ub is None else ub
    return differences(f, x, lb, ub)


def central_jacobian(c, x, m, lb=None, ub=None):
    n = len(x)
    lb = np.full(n, -INF) if lb is None else lb
    ub = np.full(n, INF) if ub is None else ub
    return differences(c, x, lb, ub).reshape(n, m).T


def guarded(function, size=None):
    """The function with NaN (a vector of NaN when size is given) where math refuses a point
    (a logarithm of a negative number, met by a difference step or a peer's trial point)."""
    def value(x):
        try:
            return function(x)
        except (ValueError, OverflowError, ZeroDivisionError):
            return math.nan if size is None else np.full(size, math.nan)
    return value


def free_variables(p, n, lb=None, ub=None):
    lb = [-kx.infinity] * n if lb is None else lb
    ub = [kx.infinity] * n if ub is None else ub
    return [p.addVariable(lb=float(max(lo, -kx.infinity)), ub=float(min(hi, kx.infinity)))
            for lo, hi in zip(lb, ub)]


# ---------------------------------------------------------------------------------------------
# Families

def rosenbrock(n):
    x0 = np.where(np.arange(n) % 2 == 0, -1.2, 1.0)

    def f(x):
        return float(np.sum(100 * (x[1:] - x[:-1] ** 2) ** 2 + (1 - x[:-1]) ** 2))

    def grad(x):
        g = np.zeros(n)
        r = x[1:] - x[:-1] ** 2
        g[:-1] += -400 * x[:-1] * r - 2 * (1 - x[:-1])
        g[1:] += 200 * r
        return g

    diag = np.arange(n)
    hess_structure = (np.concatenate([diag, diag[1:]]), np.concatenate([diag, diag[:-1]]))

    def hess_values(x, lam, obj_factor):
        d = np.zeros(n)
        d[:-1] += 1200 * x[:-1] ** 2 - 400 * x[1:] + 2
        d[1:] += 200
        return obj_factor * np.concatenate([d, -400 * x[:-1]])

    def build(p):
        x = free_variables(p, n)
        p.setObjective(kx.Sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2
                              for i in range(n - 1)))
        return x

    return NLP(f"rosenbrock-{n}", x0, [-INF] * n, [INF] * n, f, grad, build,
               hess_structure=hess_structure, hess_values=hess_values, known=0.0)


def vanderpol(steps, horizon=10.0):
    N, h = steps, horizon / steps
    # x = (y_0..y_N, z_0..z_N, u_0..u_{N-1})
    Y, Z, U = 0, N + 1, 2 * N + 2
    n = 3 * N + 2
    lb = np.full(n, -INF)
    ub = np.full(n, INF)
    lb[Y:Y + N + 1] = -0.25
    lb[U:], ub[U:] = -1.0, 1.0
    lb[Y] = ub[Y] = 0.0
    lb[Z] = ub[Z] = 1.0
    x0 = np.zeros(n)
    x0[Z:Z + N + 1] = 1.0
    k = np.arange(N)

    def parts(x):
        return x[Y:Y + N + 1], x[Z:Z + N + 1], x[U:]

    def f(x):
        y, z, u = parts(x)
        return float(h * np.sum(y[:-1] ** 2 + z[:-1] ** 2 + u ** 2))

    def grad(x):
        y, z, u = parts(x)
        g = np.zeros(n)
        g[Y + k], g[Z + k], g[U + k] = 2 * h * y[:-1], 2 * h * z[:-1], 2 * h * u
        return g

    def c(x):
        # rows 2k: y_{k+1} - y_k - h ((1 - z_k^2) y_k - z_k + u_k) = 0;
        # 2k+1: z_{k+1} - z_k - h y_k = 0
        y, z, u = parts(x)
        out = np.empty(2 * N)
        out[0::2] = y[1:] - y[:-1] - h * ((1 - z[:-1] ** 2) * y[:-1] - z[:-1] + u)
        out[1::2] = z[1:] - z[:-1] - h * y[:-1]
        return out

    r0, r1 = 2 * k, 2 * k + 1
    jac_structure = (np.concatenate([r0, r0, r0, r0, r1, r1, r1]),
                     np.concatenate([Y + k + 1, Y + k, Z + k, U + k, Z + k + 1, Z + k, Y + k]))

    def jac_values(x):
        y, z, u = parts(x)
        ones = np.ones(N)
        return np.concatenate([ones, -1 - h * (1 - z[:-1] ** 2), h * (2 * z[:-1] * y[:-1] + 1),
                               -h * ones, ones, -ones, -h * ones])

    # Lower triangle: diagonals of y_k, z_k, u_k and the (z_k, y_k) entry (Z > Y).
    hess_structure = (np.concatenate([Y + k, Z + k, U + k, Z + k]),
                      np.concatenate([Y + k, Z + k, U + k, Y + k]))

    def hess_values(x, lam, obj_factor):
        y, z, u = parts(x)
        mu = lam[0::2]
        d = 2 * h * obj_factor * np.ones(N)
        return np.concatenate([d, d + 2 * h * mu * y[:-1], d, 2 * h * mu * z[:-1]])

    def build(p):
        x = free_variables(p, n, lb, ub)
        y, z, u = x[Y:Y + N + 1], x[Z:Z + N + 1], x[U:]
        for i in range(N):
            p.addConstraint(y[i + 1] - y[i] - h * ((1 - z[i] ** 2) * y[i] - z[i] + u[i]) == 0)
            p.addConstraint(z[i + 1] - z[i] - h * y[i] == 0)
        p.setObjective(h * kx.Sum(y[i] ** 2 + z[i] ** 2 + u[i] ** 2 for i in range(N)))
        return x

    return NLP(f"vanderpol-{N}", x0, lb, ub, f, grad, build, [0.0] * (2 * N), [0.0] * (2 * N),
               c, jac_structure, jac_values, hess_structure, hess_values)


def catmix(steps, horizon=1.0):
    N, h = steps, horizon / steps
    # x = (a_0..a_N, b_0..b_N, u_0..u_{N-1})
    A, B, U = 0, N + 1, 2 * N + 2
    n = 3 * N + 2
    lb, ub = np.full(n, -INF), np.full(n, INF)
    lb[U:], ub[U:] = 0.0, 1.0
    lb[A] = ub[A] = 1.0
    lb[B] = ub[B] = 0.0
    x0 = np.zeros(n)
    x0[A:A + N + 1] = 1.0
    k = np.arange(N)

    def parts(x):
        return x[A:A + N + 1], x[B:B + N + 1], x[U:]

    def f(x):
        return float(x[A + N] + x[B + N] - 1.0)

    def grad(x):
        g = np.zeros(n)
        g[A + N] = g[B + N] = 1.0
        return g

    def c(x):
        # rows 2k: a_{k+1} - a_k - h u_k (10 b_k - a_k) = 0;
        # 2k+1: b_{k+1} - b_k - h (u_k a_k - 9 u_k b_k - b_k) = 0
        a, b, u = parts(x)
        out = np.empty(2 * N)
        out[0::2] = a[1:] - a[:-1] - h * u * (10 * b[:-1] - a[:-1])
        out[1::2] = b[1:] - b[:-1] - h * (u * a[:-1] - 9 * u * b[:-1] - b[:-1])
        return out

    r0, r1 = 2 * k, 2 * k + 1
    jac_structure = (np.concatenate([r0, r0, r0, r0, r1, r1, r1, r1]),
                     np.concatenate([A + k + 1, A + k, B + k, U + k,
                                     B + k + 1, B + k, A + k, U + k]))

    def jac_values(x):
        a, b, u = parts(x)
        ones = np.ones(N)
        return np.concatenate([ones, -1 + h * u, -10 * h * u, -h * (10 * b[:-1] - a[:-1]),
                               ones, -1 + 9 * h * u + h, -h * u, -h * (a[:-1] - 9 * b[:-1])])

    hess_structure = (np.concatenate([U + k, U + k]), np.concatenate([A + k, B + k]))

    def hess_values(x, lam, obj_factor):
        first, second = lam[0::2], lam[1::2]
        return np.concatenate([h * (first - second), h * (9 * second - 10 * first)])

    def build(p):
        x = free_variables(p, n, lb, ub)
        a, b, u = x[A:A + N + 1], x[B:B + N + 1], x[U:]
        for i in range(N):
            p.addConstraint(a[i + 1] - a[i] - h * u[i] * (10 * b[i] - a[i]) == 0)
            p.addConstraint(b[i + 1] - b[i] - h * (u[i] * a[i] - 9 * u[i] * b[i] - b[i]) == 0)
        p.setObjective(a[N] + b[N] - 1)
        return x

    return NLP(f"catmix-{N}", x0, lb, ub, f, grad, build, [0.0] * (2 * N), [0.0] * (2 * N),
               c, jac_structure, jac_values, hess_structure, hess_values)


HS71_OPTIMUM = 17.0140173


def hs71blocks(size):
    blocks = max(1, size // 4)
    n = 4 * blocks
    b = np.arange(blocks)

    def split(x):
        v = x.reshape(blocks, 4)
        return v[:, 0], v[:, 1], v[:, 2], v[:, 3]

    def f(x):
        a, bb, cc, d = split(x)
        return float(np.sum(a * d * (a + bb + cc) + cc))

    def grad(x):
        a, bb, cc, d = split(x)
        return np.stack([d * (2 * a + bb + cc), a * d, a * d + 1, a * (a + bb + cc)],
                        axis=1).ravel()

    def c(x):
        a, bb, cc, d = split(x)
        out = np.empty(2 * blocks)
        out[0::2] = a * bb * cc * d
        out[1::2] = a * a + bb * bb + cc * cc + d * d
        return out

    jac_structure = (np.repeat(np.arange(2 * blocks), 4), np.tile(np.arange(4), 2 * blocks)
                     + 4 * np.repeat(b, 8))

    def jac_values(x):
        a, bb, cc, d = split(x)
        product = np.stack([bb * cc * d, a * cc * d, a * bb * d, a * bb * cc], axis=1)
        return np.concatenate([product, 2 * x.reshape(blocks, 4)], axis=1).ravel()

    lower = [(i, j) for i in range(4) for j in range(i + 1)]
    hess_structure = (np.concatenate([4 * b + i for i, _ in lower]),
                      np.concatenate([4 * b + j for _, j in lower]))

    def hess_values(x, lam, obj_factor):
        a, bb, cc, d = split(x)
        mu, nu = lam[0::2], lam[1::2]
        zero = np.zeros(blocks)
        # objective a d (a + b + c) + c: d2/da2 = 2d, d2/dadb = d2/dadc = d, d2/dadd = 2a+b+c,
        # d2/dbdd = d2/dcdd = a; product row abcd; sum of squares row 2 on the diagonal
        entry = {(0, 0): obj_factor * 2 * d + 2 * nu,
                 (1, 0): obj_factor * d + mu * cc * d, (1, 1): 2 * nu + zero,
                 (2, 0): obj_factor * d + mu * bb * d, (2, 1): mu * a * d, (2, 2): 2 * nu + zero,
                 (3, 0): obj_factor * (2 * a + bb + cc) + mu * bb * cc,
                 (3, 1): obj_factor * a + mu * a * cc, (3, 2): obj_factor * a + mu * a * bb,
                 (3, 3): 2 * nu + zero}
        return np.concatenate([entry[ij] for ij in lower])

    def build(p):
        x = free_variables(p, n, [1] * n, [5] * n)
        terms = []
        for i in range(blocks):
            a, bb, cc, d = x[4 * i:4 * i + 4]
            p.addConstraint(a * bb * cc * d >= 25)
            p.addConstraint(a * a + bb * bb + cc * cc + d * d == 40)
            terms.append(a * d * (a + bb + cc) + cc)
        p.setObjective(kx.Sum(terms))
        return x

    return NLP(f"hs71blocks-{n}", np.tile([1.0, 5.0, 5.0, 1.0], blocks), [1.0] * n, [5.0] * n,
               f, grad, build, [25.0, 40.0] * blocks, [INF, 40.0] * blocks, c, jac_structure,
               jac_values, hess_structure, hess_values, known=HS71_OPTIMUM * blocks)


FAMILIES = {"rosenbrock": rosenbrock, "vanderpol": vanderpol, "catmix": catmix,
            "hs71blocks": hs71blocks}
# Default sizes: about 100, 1,000 and 10,000 variables (van der Pol: also the 600 steps of the
# earlier measurement).
SIZES = {"rosenbrock": [100, 1000, 10000], "vanderpol": [33, 333, 600, 3333],
         "catmix": [33, 333, 3333], "hs71blocks": [100, 1000, 10000]}


# ---------------------------------------------------------------------------------------------
# The small classic problems of the tests (tests/krvn/test_slp_classic.py: formula texts over
# the columns; tests/problem/test_nonlinear_classics.py: korvex builders with plain functions)

def _module(relative, name):
    loader = importlib.util.spec_from_file_location(name, ROOT / relative)
    module = importlib.util.module_from_spec(loader)
    loader.loader.exec_module(module)
    return module


def formula(text, functions):
    """A formula text over C1, C2, ... as a function of x (C7 -> x[6], ^ -> **)."""
    text = re.sub(r"\bC(\d+)\b", lambda m: f"x[{int(m.group(1)) - 1}]", text)
    return eval("lambda x: " + text.replace("^", "**"), dict(functions))


NUMPY_FUNCTIONS = {"ln": math.log, "exp": math.exp, "sqrt": math.sqrt, "sin": math.sin,
                   "cos": math.cos}
KORVEX_FUNCTIONS = {"ln": kx.log, "exp": kx.exp, "sqrt": kx.sqrt, "sin": kx.sin,
                    "cos": kx.cos}


def from_formula_table(name, model):
    cols, rows, sense = model["cols"], model["rows"], model["sense"]
    n = len(cols)
    cost = np.array([col[3] for col in cols], float)
    cl, cu, numeric, symbolic = [], [], [], []
    for kind, rhs, lin, text in rows:
        cl.append(-INF if kind == "L" else float(rhs))
        cu.append(INF if kind == "G" else float(rhs))
        numeric.append((lin, formula(text, NUMPY_FUNCTIONS) if text else None))
        symbolic.append((lin, formula(text, KORVEX_FUNCTIONS) if text else None))

    def activities(x):
        return np.array([sum(v * x[j] for j, v in lin.items()) + (g(x) if g else 0.0)
                         for lin, g in numeric])

    c = guarded(activities, len(rows))

    def build(p):
        x = free_variables(p, n, [col[0] for col in cols], [col[1] for col in cols])
        for (lin, g), lo, hi in zip(symbolic, cl, cu):
            body = kx.Sum(v * x[j] for j, v in lin.items()) if lin else 0
            if g:
                body = body + g(x)
            p.addConstraint(kx.constraint(body=body, lb=max(lo, -kx.infinity),
                                          ub=min(hi, kx.infinity)))
        p.setObjective(kx.Sum(float(cost[j]) * x[j] for j in range(n) if cost[j]),
                       sense=kx.minimize if sense == 1 else kx.maximize)
        return x

    return NLP(name, [col[2] for col in cols], [col[0] for col in cols],
               [col[1] for col in cols], lambda x: float(sense * (cost @ x)),
               lambda x: sense * cost, build, cl, cu, c, known=sense * model["optimum"][0])


def from_model(name, model):
    sign = 1.0 if model.sense == kx.minimize else -1.0
    funs = [con["fun"] for con in model.cons]
    kinds = [con["type"] for con in model.cons]
    n = len(model.x0)

    def build(p):
        x = free_variables(p, n, [lo for lo, _ in model.bounds], [hi for _, hi in model.bounds])
        p.setObjective(model.build(p, x), sense=model.sense)
        return x

    # (model.f is the function minimised: -r for the circles, whose optimum is r)
    return NLP(name, model.x0, [lo for lo, _ in model.bounds], [hi for _, hi in model.bounds],
               guarded(lambda x: float(model.f(x))), None, build, [0.0] * len(funs),
               [0.0 if kind == "eq" else INF for kind in kinds],
               guarded(lambda x: np.array([float(g(x)) for g in funs]), len(funs)),
               known=sign * model.optimum)


def classics():
    """name -> function making the NLP (the small problems of both test tables)."""
    table = _module("tests/krvn/test_slp_classic.py", "slp_classic").PROBLEMS
    found = {name: (lambda name=name: from_formula_table(name, table[name])) for name in table}
    tests = _module("tests/problem/test_nonlinear_classics.py", "nonlinear_classics")
    makers = {"hs056": tests.hs56, "hs071b": tests.hs71, "hs080": tests.hs80,
              "hs100": tests.hs100, "rosenbrock-b": lambda: tests.rosenbrock(False),
              "rosenbrock-disc": lambda: tests.rosenbrock(True),
              "equilibrium": tests.equilibrium, "circles3b": lambda: tests.circles(3),
              "circles4": lambda: tests.circles(4), "circles5": lambda: tests.circles(5)}
    for name, make in makers.items():
        found[name] = lambda name=name, make=make: from_model(name, make())
    return found
