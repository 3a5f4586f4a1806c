"""Piecewise-linear and general constraints of libkrvn, and pwl/max/min/abs terms of formulas,
solved through their exact MILP models: optima against enumeration, hand-computed answers or
SciPy; solutions and duals over the model's own columns and rows only."""
import ctypes as C
import itertools

import numpy as np
import pytest
from scipy.optimize import linprog

INT, I64, DBL = C.c_int, C.c_int64, C.c_double
SIGNATURES = {
    "KRVNaddpwlcons64": "pilIILDD",
    "KRVNaddgencons64": "pillIILILD",
    "KRVNgetsolution": "pIDii",
    "KRVNgetduals": "pIDii",
    "KRVNgetslacks": "pIDii",
    "KNLPaddcoefs": "piIIDIiID",
    "KRVNchgobjn": "piiID",
    "KRVNsetobjintcontrol": "piii",
}
OPTIMAL, INFEASIBLE = 1, 3      # SolStatus
COMPLETED = 3                   # SolveStatus
OBJVAL, OPTIMIZETYPE, OBJECTIVES, PRIORITY = 2010, 1268, 1397, 20001
MAX, MIN, AND, OR, ABS = range(5)
END, CON, COL, FN, MARK, OP = 0, 1, 10, 12, 22, 31
PLUS, MUL = 5, 3
PWL = 35


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def build(api, prob, obj, rows, lb, ub, sense=1, integer=(), kind=b"I"):
    """Columns with objective `obj` and bounds; rows as (type, rhs, {col: coef}); the columns
    `integer` of type `kind`."""
    api.load_lp(prob, obj, [(ord(t), rhs, coefs) for t, rhs, coefs in rows], lb, ub)
    if integer:
        assert api.KRVNchgcoltype(prob, len(integer), api.array(INT, integer),
                                  kind * len(integer)) == 0
    api.KRVNchgobjsense(prob, sense)


def add_gencons(api, prob, cons):
    """cons: (type, resultant, columns, constants)."""
    cols = [c for _, _, cs, _ in cons for c in cs]
    vals = [v for _, _, _, vs in cons for v in vs]
    cstart = list(itertools.accumulate([0] + [len(g[2]) for g in cons]))[:-1]
    vstart = list(itertools.accumulate([0] + [len(g[3]) for g in cons]))[:-1]
    assert api.KRVNaddgencons64(prob, len(cons), len(cols), len(vals),
                                api.array(INT, [g[0] for g in cons]),
                                api.array(INT, [g[1] for g in cons]), api.array(I64, cstart),
                                api.array(INT, cols), api.array(I64, vstart),
                                api.array(DBL, vals)) == 0, api.error(prob)


def add_pwl(api, prob, col, resultant, points):
    assert api.KRVNaddpwlcons64(prob, 1, len(points), api.array(INT, [col]),
                                api.array(INT, [resultant]), api.array(I64, [0]),
                                api.array(DBL, [x for x, _ in points]),
                                api.array(DBL, [y for _, y in points])) == 0, api.error(prob)


def solved(api, prob, n):
    rc, solvestatus, solstatus = api.optimize(prob)
    assert (rc, solvestatus) == (0, COMPLETED), api.error(prob)
    return solstatus, api.dbl_attr(prob, OBJVAL), api.vector("KRVNgetsolution", prob, n)[1]


def test_pwl_constraint_is_imposed(api, prob):
    # min -x - y, x + 2y <= 4, 3x + y <= 6, x + y >= 0.5, y = f(x) through (0, 0), (1, 2)
    # (a line: y = 2x): x = 0.8 by the first row. An LP: duals d(objective)/d(rhs) =
    # (-0.6, 0, 0).
    build(api, prob, [-1.0, -1.0], [("L", 4.0, {0: 1.0, 1: 2.0}), ("L", 6.0, {0: 3.0, 1: 1.0}),
                                    ("G", 0.5, {0: 1.0, 1: 1.0})], [0, 0], [1e20, 1e20])
    add_pwl(api, prob, 0, 1, [(0.0, 0.0), (1.0, 2.0)])
    status, objval, x = solved(api, prob, 2)
    assert (status, objval, x) == (OPTIMAL, pytest.approx(-2.4), pytest.approx([0.8, 1.6]))
    assert api.int_attr(prob, OPTIMIZETYPE) == 0
    assert api.vector("KRVNgetduals", prob, 3) == (OPTIMAL, pytest.approx([-0.6, 0, 0]))


# ---- general constraints over integer columns, against enumeration ----------------------------

def gencons_value(kind, args, consts):
    vals = list(args) + list(consts)
    return {MAX: max, MIN: min, AND: min, OR: max}[kind](vals) if kind != ABS else abs(vals[0])


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("kind", [MAX, MIN, AND, OR, ABS])
def test_general_constraints_agree_with_enumeration(api, prob, kind, seed):
    # Integer columns x0..x2 (binaries for and/or) and the resultant r (column 3), a random
    # objective and row; r = f(columns, constants). Enumerating the columns fixes r.
    rng = np.random.default_rng(100 * kind + seed)
    logical = kind in (AND, OR)
    lo, hi = (0, 1) if logical else (-2, 2)
    args = [0] if kind == ABS else sorted(rng.choice(3, size=rng.integers(2, 4), replace=False))
    consts = [] if logical or kind == ABS else [float(rng.integers(-2, 3))]
    obj = list(rng.integers(-3, 4, size=4).astype(float))
    row = {j: float(c) for j, c in enumerate(rng.integers(-2, 3, size=4)) if c}
    sense = int(rng.choice([1, -1]))
    build(api, prob, obj, [("L", 2.0, row)], [lo] * 3 + [-10], [hi] * 3 + [10], sense,
          integer=[0, 1, 2, 3], kind=b"B" if logical else b"I")
    add_gencons(api, prob, [(kind, 3, [int(a) for a in args], consts)])

    best = None
    for x in itertools.product(range(lo, hi + 1), repeat=3):
        r = gencons_value(kind, [x[a] for a in args], consts)
        point = list(x) + [r]
        if sum(c * point[j] for j, c in row.items()) <= 2.0:
            value = float(np.dot(obj, point))
            best = value if best is None else (min if sense == 1 else max)(best, value)
    status, objval, x = solved(api, prob, 4)
    assert (status, objval) == (OPTIMAL, pytest.approx(best))
    assert x[3] == pytest.approx(gencons_value(kind, [x[a] for a in args], consts))


@pytest.mark.parametrize("seed", range(4))
def test_pwl_constraints_agree_with_enumeration(api, prob, seed):
    # y = f(x) with x integer in [-3, 3], breakpoints inside and outside that range and a
    # jump; enumeration over x (at the jump's abscissa the value after the jump). Row
    # x + c y <= 2.
    rng = np.random.default_rng(seed)
    xs = sorted(rng.choice(np.arange(-2, 3), size=3, replace=False).astype(float))
    points = [(x, float(rng.integers(-3, 4))) for x in xs]
    points.insert(2, (points[1][0], points[1][1] + 2.0))
    obj = [float(rng.integers(-2, 3)), float(rng.choice([-1, 1]))]
    c = float(rng.integers(-1, 2))
    build(api, prob, obj, [("L", 2.0, {0: 1.0, 1: c})], [-3, -50], [3, 50], integer=[0])
    add_pwl(api, prob, 0, 1, points)

    def values(x):
        k = max([k for k in range(len(points) - 1) if points[k][0] <= x], default=0)
        (x0, y0), (x1, y1) = points[k], points[k + 1]
        return [(y0 if x < x0 else y1) if x0 == x1 else y0 + (y1 - y0) * (x - x0) / (x1 - x0)]

    best = min(obj[0] * x + obj[1] * y for x in range(-3, 4) for y in values(x)
               if x + c * y <= 2.0 + 1e-9)
    status, objval, x = solved(api, prob, 2)
    assert (status, objval) == (OPTIMAL, pytest.approx(best))
    assert any(x[1] == pytest.approx(y) for y in values(round(x[0])))


def test_convex_general_constraint_keeps_a_linear_program(api, prob):
    # min r + x0 - 2 x1 s.t. r = max(x0, x1, 1), x0 + x1 <= 3, x1 - x0 <= 1, x in [0, 5]: r is
    # only pushed down, so r >= each argument suffices and the solve is an LP with duals,
    # checked against SciPy's marginals of that LP.
    build(api, prob, [1.0, -2.0, 1.0],
          [("L", 3.0, {0: 1.0, 1: 1.0}), ("L", 1.0, {1: 1.0, 0: -1.0})], [0, 0, -1e20],
          [5, 5, 1e20])
    add_gencons(api, prob, [(MAX, 2, [0, 1], [1.0])])
    status, objval, x = solved(api, prob, 3)
    res = linprog([1, -2, 1], A_ub=[[1, 1, 0], [-1, 1, 0], [1, 0, -1], [0, 1, -1]],
                  b_ub=[3, 1, 0, 0], bounds=[(0, 5), (0, 5), (1, None)], method="highs")
    assert (status, objval) == (OPTIMAL, pytest.approx(res.fun))
    assert x[2] == pytest.approx(max(x[0], x[1], 1.0))
    assert api.int_attr(prob, OPTIMIZETYPE) == 0
    assert api.vector("KRVNgetduals", prob, 2) == (OPTIMAL,
                                                    pytest.approx(res.ineqlin.marginals[:2]))


def test_max_over_free_columns(api, prob):
    # max 3 r - x0 - x1, r = max(x0, x1), x0 <= 5, x1 <= 5, x0 + x1 >= -4 as rows over free
    # columns (no finite bounds for a big-M): r = 5 with the other column at -9: 19.
    build(api, prob, [-1.0, -1.0, 3.0], [("L", 5.0, {0: 1.0}), ("L", 5.0, {1: 1.0}),
                                         ("G", -4.0, {0: 1.0, 1: 1.0})],
          [-1e20] * 3, [1e20] * 3, sense=-1)
    add_gencons(api, prob, [(MAX, 2, [0, 1], [])])
    status, objval, x = solved(api, prob, 3)
    assert (status, objval) == (OPTIMAL, pytest.approx(19.0))
    assert sorted(x[:2]) == pytest.approx([-9.0, 5.0]) and x[2] == pytest.approx(5.0)


def test_nonconvex_pwl_constraint_over_a_free_column(api, prob):
    # min y, y = f(x) through (-1, 2), (0, -1), (2, 1), (3, -3), (4, 0), x free: the end
    # segments continue without bound; the global minimum is -3 at x = 3.
    build(api, prob, [0.0, 1.0], [], [-1e20, -1e20], [1e20, 1e20])
    add_pwl(api, prob, 0, 1, [(-1, 2), (0, -1), (2, 1), (3, -3), (4, 0)])
    assert solved(api, prob, 2) == (OPTIMAL, pytest.approx(-3.0), pytest.approx([3.0, -3.0]))


def pwl_value(points, u):
    """The library's pwl: end segments extended, the value from the right at a jump."""
    s = max([i for i in range(len(points) - 1) if points[i][0] <= u], default=0)
    (x0, y0), (x1, y1) = points[s], points[s + 1]
    return (y0 if u < x0 else y1) if x0 == x1 else y0 + (y1 - y0) * (u - x0) / (x1 - x0)


def test_formula_pwl_of_an_affine_argument(api, prob):
    # Row 0: y - pwl(x0 + 2 x1) = 0 with x0 integer in [-2, 2], x1 in [0, 1.5]; min y - 0.5 x1.
    # For each x0 the objective is piecewise linear in x1: its minimum is at an end of x1's
    # range or where x0 + 2 x1 meets a breakpoint.
    points = [(-2, 3), (0, -1), (2, 2), (3, -2), (4, 5)]
    build(api, prob, [0.0, -0.5, 1.0], [("E", 0.0, {2: 1.0})], [-2, 0, -50], [2, 1.5, 50],
          integer=[0])
    tokens = [(MARK, 0)] + [t for x, y in reversed(points) for t in ((CON, y), (CON, x))] + \
             [(COL, 0), (CON, 2), (COL, 1), (OP, MUL), (OP, PLUS), (FN, PWL), (END, 0)]
    assert api.KNLPaddcoefs(prob.nlp, 1, api.array(INT, [0]), api.array(INT, [-1]),
                            api.array(DBL, [-1.0]), api.array(INT, [0, len(tokens)]), 1,
                            api.array(INT, [t for t, _ in tokens]),
                            api.array(DBL, [v for _, v in tokens])) == 0, api.error(prob)
    best = min(pwl_value(points, x0 + 2 * x1) - 0.5 * x1 for x0 in range(-2, 3)
               for x1 in [0.0, 1.5] + [(b - x0) / 2 for b, _ in points]
               if 0 <= x1 <= 1.5)
    status, objval, x = solved(api, prob, 3)
    assert (status, objval) == (OPTIMAL, pytest.approx(best))
    assert x[2] == pytest.approx(pwl_value(points, x[0] + 2 * x[1]))


def test_general_constraint_under_several_objectives(api, prob):
    # First (priority 2) max x0 + x1 with x0 + x1 <= 4, then min r = max(x0, x1): x0 = x1 = 2.
    build(api, prob, [-1.0, -1.0, 0.0], [("L", 4.0, {0: 1.0, 1: 1.0})], [0, 0, -1e20],
          [3, 3, 1e20])
    add_gencons(api, prob, [(MAX, 2, [0, 1], [])])
    assert api.KRVNsetobjintcontrol(prob, 0, PRIORITY, 2) == 0
    k = api.int_attr(prob, OBJECTIVES)
    assert api.KRVNchgobjn(prob, k, 1, api.array(INT, [2]), api.array(DBL, [1.0])) == 0
    assert api.KRVNsetobjintcontrol(prob, k, PRIORITY, 1) == 0
    status, _, x = solved(api, prob, 3)
    assert (status, x) == (OPTIMAL, pytest.approx([2.0, 2.0, 2.0]))


@pytest.mark.parametrize("kind, args, value", [(MAX, [0, 1], 2.0), (ABS, [0], 1.0),
                                               (MAX, [0], -1.0)])
def test_resultant_without_cost_takes_its_value(api, prob, kind, args, value):
    # min u - v, u in [-1, 3], v in [-2, 2]: u = -1, v = 2; t = f(args) has no cost and one
    # row t <= 10, so the model bounds it from one side only: the solution still has t = f.
    build(api, prob, [1.0, -1.0, 0.0], [("L", 10.0, {2: 1.0})], [-1, -2, -10], [3, 2, 10])
    add_gencons(api, prob, [(kind, 2, args, [])])
    status, objval, x = solved(api, prob, 3)
    assert status == OPTIMAL and objval == pytest.approx(-3.0)
    assert list(x) == pytest.approx([-1.0, 2.0, value])
    assert api.vector("KRVNgetslacks", prob, 1)[1][0] == pytest.approx(10.0 - value)
