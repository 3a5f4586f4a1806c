"""max, min, abs, pwl, And and Or over linear arguments are solved through exact MILP models:
the optima agree with an enumeration of the integer variables and of the pieces of each
function, every piece an LP solved by SciPy; linear models in disguise stay LPs with duals."""
import itertools
import math

import numpy as np
import pytest
from scipy.optimize import linprog

import korvex as kx

OPTIMAL = (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL)
INFEASIBLE = (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.INFEASIBLE)


# ---- reference: enumeration of integer values and function pieces, an LP each --------------

def pwl_pieces(points):
    """Pieces of the pwl through `points` as (lo, hi, slope, intercept) over closed intervals
    (None: unbounded), the end segments extended (flat beyond a jump at an end)."""
    pieces = []
    k = len(points)
    for i in range(k - 1):
        (x0, y0), (x1, y1) = points[i], points[i + 1]
        if x1 == x0:
            continue
        s = (y1 - y0) / (x1 - x0)
        pieces.append((None if i == 0 else x0, None if i == k - 2 else x1, s, y0 - s * x0))
    if points[0][0] == points[1][0]:
        pieces.append((None, points[0][0], 0.0, points[0][1]))
    if points[-1][0] == points[-2][0]:
        pieces.append((points[-1][0], None, 0.0, points[-1][1]))
    return pieces


def pwl_value(points, u):
    """The function as the library evaluates it (value from the right at a jump)."""
    xs = [p[0] for p in points]
    s = max([i for i in range(len(points) - 1) if xs[i] <= u], default=0)
    (x0, y0), (x1, y1) = points[s], points[s + 1]
    if x0 == x1:
        return y0 if u < x0 else y1
    return y0 + (y1 - y0) * (u - x0) / (x1 - x0)


class Spec:
    """A model over columns x_0..x_n-1 and the function column t = f(args) (column n).
    rows: (coefs over n + 1 columns, sense '<', '>' or '=', rhs); obj over n + 1 columns;
    args: (coefs over n columns, constant) per argument; pwl: its argument is args[0]."""

    def __init__(self, kind, lb, ub, integer, args, rows, obj, sense, points=None):
        self.kind, self.lb, self.ub, self.integer = kind, lb, ub, integer
        self.args, self.rows, self.obj, self.sense, self.points = args, rows, obj, sense, points

    @property
    def n(self):
        return len(self.lb)

    def values(self, x):
        """The function's value at x; at a jump of a pwl both values (the graph of the model
        is closed)."""
        vals = [float(np.dot(c, x[:self.n]) + d) for c, d in self.args]
        if self.kind in ("max", "or"):
            return [max(vals)]
        if self.kind in ("min", "and"):
            return [min(vals)]
        if self.kind == "abs":
            return [abs(vals[0])]
        u = vals[0]
        return [pwl_value(self.points, u)] + [y for (x0, y0), (x1, y1) in
                                              zip(self.points, self.points[1:])
                                              if x0 == x1 and abs(u - x0) < 1e-7
                                              for y in (y0, y1)]

    def pieces(self):
        """Linear systems (A_eq rows, b_eq, A_ub rows, b_ub over n + 1 columns), one per
        piece of f; their union is the graph of f (closed at jumps)."""
        n = self.n
        t = np.zeros(n + 1)
        t[n] = 1.0

        def aff(c, d):
            return np.append(np.asarray(c, float), 0.0), d

        args = [aff(c, d) for c, d in self.args]
        if self.kind in ("max", "min", "and", "or"):
            top = 1.0 if self.kind in ("max", "or") else -1.0
            for k, (ak, dk) in enumerate(args):  # t = a_k, top * (a_j - a_k) <= 0
                ub = [(top * (aj - ak), top * (dk - dj)) for j, (aj, dj) in enumerate(args)
                      if j != k]
                yield [(t - ak, dk)], ub
        elif self.kind == "abs":
            a, d = args[0]
            yield [(t - a, d)], [(-a, d)]
            yield [(t + a, -d)], [(a, -d)]
        else:
            a, d = args[0]
            for lo, hi, s, c in pwl_pieces(self.points):
                ub = ([(-a, d - lo)] if lo is not None else []) + \
                     ([(a, hi - d)] if hi is not None else [])
                yield [(t - s * a, s * d + c)], ub

    def enumerate(self):
        """(objective, x) of the best point, or None when infeasible."""
        n = self.n
        ranges = [range(int(self.lb[j]), int(self.ub[j]) + 1) if self.integer[j] else [None]
                  for j in range(n)]
        best = None
        for fixed in itertools.product(*ranges):
            bounds = [(v, v) if v is not None else (self.lb[j], self.ub[j])
                      for j, v in enumerate(fixed)] + [(None, None)]
            for eq, ub in self.pieces():
                a_eq = [r for r, _ in eq] + [np.asarray(c, float) for c, s, _ in self.rows
                                             if s == "="]
                b_eq = [b for _, b in eq] + [b for _, s, b in self.rows if s == "="]
                a_ub = [r for r, _ in ub] + [np.asarray(c, float) * (1 if s == "<" else -1)
                                             for c, s, _ in self.rows if s != "="]
                b_ub = [b for _, b in ub] + [b * (1 if s == "<" else -1)
                                             for _, s, b in self.rows if s != "="]
                res = linprog(self.sense * np.asarray(self.obj, float), A_ub=a_ub or None,
                              b_ub=b_ub or None, A_eq=a_eq, b_eq=b_eq, bounds=bounds,
                              method="highs")
                assert res.status in (0, 2), res.message
                if res.status == 0 and (best is None or res.fun < best[0] - 1e-9):
                    best = (res.fun, res.x)
        return None if best is None else (self.sense * best[0], best[1])


def build(spec):
    """The model in korvex: (problem, variables)."""
    p = kx.problem()
    p.setOutputEnabled(False)
    xs = [p.addVariable(lb=spec.lb[j], ub=spec.ub[j], name=f"x{j}",
                        vartype=kx.integer if spec.integer[j] else kx.continuous)
          for j in range(spec.n)]

    def lin(c, d=0.0):
        return kx.Sum(float(c[j]) * xs[j] for j in range(spec.n) if c[j] != 0) + d

    args = [lin(c, d) for c, d in spec.args]
    if spec.kind == "pwl":
        (u,) = [xs[j] for j in range(spec.n) if spec.args[0][0][j] != 0]
        pieces = {None: u}  # names the variable when every piece is constant
        for (x0, y0), (x1, y1) in zip(spec.points, spec.points[1:]):
            if x1 > x0:
                s = (y1 - y0) / (x1 - x0)
                pieces[(x0, x1)] = s * u + (y0 - s * x0) if s != 0 else float(y0)
        f = kx.pwl(pieces)
    else:
        f = {"max": kx.max, "min": kx.min, "abs": kx.abs, "and": kx.And,
             "or": kx.Or}[spec.kind](*args)

    def body(c):
        return lin(c[:spec.n]) + c[spec.n] * f if c[spec.n] != 0 else lin(c[:spec.n])

    for c, s, b in spec.rows:
        p.addConstraint(body(c) <= b if s == "<" else (body(c) >= b if s == ">" else
                                                       body(c) == b))
    p.setObjective(body(spec.obj), sense=kx.minimize if spec.sense == 1 else kx.maximize)
    return p, xs


TOL = 1e-4  # MIP solutions are integral within 1e-6, which big-M rows scale up


def check_against_enumeration(spec):
    p, xs = build(spec)
    truth = spec.enumerate()
    status = p.optimize()
    if truth is None:
        assert status == INFEASIBLE
        return p, None
    assert status == OPTIMAL
    assert p.attributes.objval == pytest.approx(truth[0], rel=TOL, abs=TOL)
    # The point itself holds: integrality, and the rows and objective with a value of the
    # function there.
    x = np.array(p.getSolution(xs))
    for j in range(spec.n):
        assert spec.lb[j] - TOL <= x[j] <= spec.ub[j] + TOL
        if spec.integer[j]:
            assert x[j] == pytest.approx(round(x[j]), abs=TOL)

    def holds(value):
        full = np.append(x, value)
        for c, s, b in spec.rows:
            a = float(np.dot(c, full))
            if not ((a <= b + TOL) if s == "<" else
                    ((a >= b - TOL) if s == ">" else abs(a - b) <= TOL)):
                return False
        return abs(float(np.dot(spec.obj, full)) - truth[0]) <= TOL * max(1, abs(truth[0]))

    assert any(holds(v) for v in spec.values(x))
    return p, truth


# ---- random models -----------------------------------------------------------------------

KINDS = ["max", "min", "abs", "pwl", "and", "or"]
# How the function enters: a row (<=, >=, ==), the objective, or y == f with y in the
# objective.
USES = ["row<", "row>", "row=", "objective", "defined"]


def random_spec(kind, use, seed):
    rng = np.random.default_rng(seed)
    logical = kind in ("and", "or")
    # Columns: integer ones (binaries for and/or), continuous ones, and y for "defined".
    lb = [0, 0, 0, -2.5] if logical else [-2, -3, -3]
    ub = [1, 1, 1, 2.5] if logical else [2, 3, 3]
    # Every other model without integers, so that convex ones are LPs.
    integer = [True, True, True, False] if logical else [seed % 2 == 0, False, False]
    if use == "defined":
        lb, ub, integer = lb + [-20], ub + [20], integer + [False]
    n = len(lb)
    base = len(lb) - (1 if use == "defined" else 0)

    def affine():
        c = np.zeros(n)
        for j in rng.choice(base, size=rng.integers(1, 3), replace=False):
            c[j] = rng.choice([-2, -1, 1, 2, 0.5])
        return c, float(rng.integers(-2, 3))

    points = None
    if logical:
        args = [(np.eye(n)[j], 0.0) for j in rng.choice(3, size=rng.integers(2, 4),
                                                         replace=False)]
    elif kind == "abs":
        args = [affine()]
    elif kind == "pwl":
        args = [(np.eye(n)[int(rng.integers(0, base))], 0.0)]
        xs = sorted(rng.choice(np.arange(-2, 3), size=rng.integers(3, 5), replace=False))
        points = [(float(x), float(rng.integers(-3, 4))) for x in xs]
        if rng.random() < 0.4:  # a jump at an inner breakpoint
            i = int(rng.integers(1, len(points) - 1))
            points.insert(i + 1, (points[i][0], points[i][1] + float(rng.choice([-2, 2]))))
    else:
        args = [affine() for _ in range(rng.integers(2, 4))]

    def coefs(t_coef):
        c = np.append(rng.integers(-3, 4, size=n).astype(float), t_coef)
        if use == "defined":
            c[n - 1] = 0.0
        return c

    sign = float(rng.choice([-1, 1]))
    rows = [(np.append(rng.integers(-2, 3, size=n).astype(float), 0.0), "<", 3.0)]
    obj = coefs(0.0)
    if use.startswith("row"):
        rows.append((coefs(sign * float(rng.integers(1, 3))), use[3], float(rng.integers(-2, 3))))
    elif use == "objective":
        obj[n] = sign * float(rng.integers(1, 4))
    else:  # y - f == 0, y in the objective
        y = np.zeros(n + 1)
        y[n - 1], y[n] = 1.0, -1.0
        rows.append((y, "=", 0.0))
        obj[n - 1] = sign * float(rng.integers(1, 4))
    sense = int(rng.choice([1, -1]))
    return Spec(kind, lb, ub, integer, args, rows, obj, sense, points)


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("use", USES)
@pytest.mark.parametrize("kind", KINDS)
def test_random_models_agree_with_enumeration(kind, use, seed):
    check_against_enumeration(random_spec(kind, use, 1000 * KINDS.index(kind) +
                                          100 * USES.index(use) + seed))


# ---- the cases that went wrong through local search --------------------------------------

@pytest.mark.parametrize("kind", ["and", "or"])
def test_and_or_over_binaries(kind):
    # max 3 y - a - b  (and: y = a and b pays only with both; or: y = a or b needs one)
    # with a + b >= 1 forced, and c a distractor: enumeration gives the answer.
    e = np.eye(5)
    spec = Spec(kind, [0] * 4, [1] * 4, [True] * 4, [(e[0][:4], 0.0), (e[1][:4], 0.0)],
                rows=[(np.array([1, 1, 0, 0, 0.0]), ">", 1.0),
                      (np.array([0, 0, 1, 1, -1.0]), "=", 0.0)],
                obj=np.array([-1.0, -1.2, 0.0, 2.0, 1.0]), sense=-1)
    p, truth = check_against_enumeration(spec)
    assert truth[0] == pytest.approx(0.8 if kind == "and" else 2.0)


def test_max_in_a_convex_model_is_a_linear_program():
    # min 2 y + 3 x0 - x1 + 3 x2 - x3 with y = max(x1, x3, x0, 2) and three rows: an LP in
    # disguise (y is only pushed down; local search stopped at -0.925 and called it optimal).
    # The solve is an LP with duals, checked against SciPy on y >= x1, x3, x0, 2.
    a = [[-3, -3, 2, 2], [-2, 0, -2, 1], [0, 2, -3, 0]]
    b = [3.0, 1.0, 1.0]
    c = [3.0, -1.0, 3.0, -1.0]
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-5, ub=5, name=f"x{i}") for i in range(4)]
    y = p.addVariable(lb=-10, ub=10, name="y")
    p.addConstraint(y == kx.max(x[1], x[3], x[0], 2))
    rows = [p.addConstraint(kx.Sum(a[i][j] * x[j] for j in range(4)) <= b[i]) for i in range(3)]
    p.setObjective(2 * y + kx.Sum(c[j] * x[j] for j in range(4)))
    assert p.optimize() == OPTIMAL
    assert p.attributes.optimizetypeused == 0  # an LP solve
    res = linprog(c + [2.0], A_ub=[r + [0] for r in a] + [[0, 1, 0, 0, -1], [0, 0, 0, 1, -1],
                                                          [1, 0, 0, 0, -1]],
                  b_ub=b + [0, 0, 0], bounds=[(-5, 5)] * 4 + [(2, 10)], method="highs")
    assert p.attributes.objval == pytest.approx(res.fun) == -2.0
    assert p.getSolution(y) == pytest.approx(max(p.getSolution([x[1], x[3], x[0]]) + [2]))
    assert p.getDuals(rows) == pytest.approx(res.ineqlin.marginals[:3], abs=1e-7)
    assert len(p.getSolution()) == 5 and len(p.getSlacks()) == 4  # the model's own only


def test_nonconvex_pwl_finds_the_global_minimum():
    # W-shaped pwl: from the start x = 0 the way down leads to the local valley at x = -1
    # (value -1); the global one is at x = 3 (value -3).
    points = [(-3.0, 2.0), (-1.0, -1.0), (1.0, 2.0), (3.0, -3.0), (4.0, 4.0)]
    spec = Spec("pwl", [-3.0], [4.0], [False], [(np.array([1.0]), 0.0)],
                rows=[], obj=np.array([0.0, 1.0]), sense=1, points=points)
    p, truth = check_against_enumeration(spec)
    assert truth[0] == pytest.approx(min(y for _, y in points))
    assert p.getSolution()[0] == pytest.approx(3.0)


def test_pwl_constraint_beyond_the_breakpoints_follows_the_end_segments():
    # y == pwl(x) through (0, 0), (1, 2), (2, 3); x in [-2, 5]: beyond the ends the segments
    # continue (slope 2 left, 1 right). max y reaches 2 + 1 * 3 = 6 at x = 5; min y: -4.
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=-2, ub=5)
    y = p.addVariable(lb=-100, ub=100)
    p.addConstraint(y == kx.pwl({(0, 1): 2 * x, (1, 2): x + 1}))
    for sense, want in ((kx.maximize, 6.0), (kx.minimize, -4.0)):
        p.setObjective(y, sense=sense)
        assert p.optimize() == OPTIMAL
        assert p.attributes.objval == pytest.approx(want)


@pytest.mark.parametrize("shape", ["pwl", "min"])
def test_convex_models_solve_as_linear_programs(shape):
    # max min(x + 1, 5 - x, 2 y) / max of a concave pwl: LP forms, duals of the row checked by
    # a re-solve with the right-hand side moved.
    def solve(rhs):
        p = kx.problem()
        p.setOutputEnabled(False)
        x = p.addVariable(lb=0, ub=10)
        y = p.addVariable(lb=0, ub=10)
        c = p.addConstraint(x + y <= rhs)
        if shape == "min":
            f = kx.min(x + 1, 5 - x, 2 * y)
        else:
            f = kx.pwl({(0, 2): x, (2, 6): 0.5 * x + 1}) + y
        p.setObjective(f, sense=kx.maximize)
        assert p.optimize() == OPTIMAL
        assert p.attributes.optimizetypeused == 0  # an LP solve
        return p.attributes.objval, p.getDuals(c)

    value, dual = solve(3.0)
    moved, _ = solve(3.0 + 1e-3)
    assert value == pytest.approx(8 / 3 if shape == "min" else 3.0)  # x + 1 = 2 y, x + y = 3
    assert dual == pytest.approx((moved - value) / 1e-3, abs=1e-6)


def test_nested_terms_and_remaining_nonlinear_content():
    # max z - y s.t. max(|x - 1|, y) + sin(z) <= 2 with x fixed at 2.5: the max and abs terms
    # become columns, sin(z) stays for the SLP. y = 0 leaves max(1.5, 0) = 1.5, so
    # sin(z) <= 0.5: z = asin(0.5).
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=2.5, ub=2.5)
    y = p.addVariable(lb=0, ub=2)
    z = p.addVariable(lb=0, ub=1.5)
    p.addConstraint(kx.max(kx.abs(x - 1), y) + kx.sin(z) <= 2.0)
    p.setObjective(z - y, sense=kx.maximize)
    assert p.optimize()[0] == kx.enums.SolveStatus.COMPLETED
    assert p.getSolution([x, y, z]) == pytest.approx([2.5, 0.0, math.asin(0.5)], abs=1e-5)
    assert len(p.getSolution()) == 3


@pytest.mark.parametrize("objective", ["direct", "defined"])
def test_dual_of_the_row_that_bounds_an_argument(objective):
    # min max(x, 2) with the row x >= 3: the optimum 3 moves one for one with the row's
    # right-hand side, so its dual is 1 (and no bound of a column of the model's own takes it).
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=0, ub=10)
    row = p.addConstraint(x >= 3)
    if objective == "direct":
        p.setObjective(kx.max(x, 2))
    else:
        y = p.addVariable(lb=-100, ub=100)
        p.addConstraint(y == kx.max(x, 2))
        p.setObjective(y)
    assert p.optimize() == OPTIMAL
    assert p.attributes.optimizetypeused == 0
    assert p.attributes.objval == pytest.approx(3.0)
    assert p.getDuals(row) == pytest.approx(1.0)
    assert p.getRedCosts(x) == pytest.approx(0.0)


def unbounded_below(p):
    # max max(x0, x1) + 0.1 x0, x0 <= 5, x1 <= 4, both unbounded below: x0 = 5, 5.5.
    x0 = p.addVariable(lb=-kx.infinity, ub=5)
    x1 = p.addVariable(lb=-kx.infinity, ub=4)
    p.setObjective(kx.max(x0, x1) + 0.1 * x0, sense=kx.maximize)
    return 5.5


def unbounded_above(p):
    # max max(x0, x1) - 2 x0 - 2 x1, x >= 0 unbounded above, x0 + x1 >= 1: at most
    # -(x0 + x1) <= -1.
    x0 = p.addVariable(lb=0, ub=kx.infinity)
    x1 = p.addVariable(lb=0, ub=kx.infinity)
    p.addConstraint(x0 + x1 >= 1)
    p.setObjective(kx.max(x0, x1) - 2 * x0 - 2 * x1, sense=kx.maximize)
    return -1.0


def mixed_ends(p):
    # max -min(-x0, -x1) - 3 x1 = max(x0, x1) - 3 x1, x0 <= 3 (no lower bound), x1 >= 1 (no
    # upper bound): x0 = 3, x1 = 1 gives 0.
    x0 = p.addVariable(lb=-kx.infinity, ub=3)
    x1 = p.addVariable(lb=1, ub=kx.infinity)
    p.setObjective(-kx.min(-x0, -x1) - 3 * x1, sense=kx.maximize)
    return 0.0


@pytest.mark.parametrize("build_model", [unbounded_below, unbounded_above, mixed_ends])
def test_arguments_without_finite_bounds(build_model):
    # No big-M exists; the selection is imposed by branching, over a relaxation kept bounded.
    p = kx.problem()
    p.setOutputEnabled(False)
    want = build_model(p)
    assert p.optimize() == OPTIMAL
    assert p.attributes.objval == pytest.approx(want)


def test_relaxation_unbounded_but_not_the_model():
    # max 2 max(2 x1 + 0.5 x2 - 1, 2 x1 - 2 x0 + 2) - 2 x0 - 3 x2 with x1, x2 unbounded above
    # and -x0 + 2 x1 - x2 <= 3: without finite ranges the selection is branched on, and the
    # relaxation (every argument may be the maximum) is unbounded while the model is not.
    inf = 1e20
    spec = Spec("max", [-2, -3, -3], [2, inf, inf], [True, False, False],
                [(np.array([0, 2, 0.5]), -1.0), (np.array([-2, 2, 0.0]), 2.0)],
                rows=[(np.array([-1.0, 2, -1, 0]), "<", 3.0)],
                obj=np.array([-2.0, 0, -3, 2]), sense=-1)
    p, truth = check_against_enumeration(spec)
    assert truth[0] == pytest.approx(21.0)
