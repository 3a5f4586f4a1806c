"""Piecewise-linear and general constraints through the old API: what addpwlcons/addgencons
store reads back through getpwlcons/getgencons as through the camelCase twins, the capacities
bound what is written, a pwl model solves to the hand-computed optimum, and calls without their
arrays are refused without changing the problem."""
import pytest

import korvex as kx

IE = kx.InterfaceError
MAX, MIN, ABS = (int(kx.enums.GenConsType.MAX), int(kx.enums.GenConsType.MIN),
                 int(kx.enums.GenConsType.ABS))


@pytest.fixture
def pwl(prob, quiet):
    """r1 = f(x) through (0, 2), (1, 0), (3, 3); r2 = x through (0, 0), (3, 3); x in [0, 3]."""
    x = prob.addVariable(name="x", ub=3)
    r1 = prob.addVariable(name="r1", lb=-10)
    r2 = prob.addVariable(name="r2", lb=-10)
    quiet(lambda: prob.addpwlcons([x, "x"], [r1, r2], [0, 3], [0, 1, 3, 0, 3], [2, 0, 3, 0, 3]))
    return prob, (x, r1, r2)


def same_objects(got, want):
    return len(got) == len(want) and all(g is w for g, w in zip(got, want))


def test_getpwlcons_round_trip(pwl, warns_once, deprecated):
    p, (x, r1, r2) = pwl
    out = [["stale"] * 9 for _ in range(5)]
    count = warns_once(lambda: p.getpwlcons(*out, 100, 0, 1),
                      deprecated("9.8", "use problem.getPwlCons instead."))
    cols, res, start, xval, yval = out
    assert count == 5
    assert same_objects(cols, [x, x]) and same_objects(res, [r1, r2])
    assert (start, xval, yval) == ([0, 3, 5], [0, 1, 3, 0, 3], [2, 0, 3, 0, 3])
    twin = p.getPwlCons()
    assert [c.index for c in cols] == list(twin[0]) and [c.index for c in res] == list(twin[1])
    assert (start, xval, yval) == tuple(list(t) for t in twin[2:])


def test_getpwlcons_one_constraint_capacity_and_old_names(pwl, warns_once, deprecated,
                                                          old_names, quiet):
    p, (x, r1, r2) = pwl
    cols, res, start, xval, yval = [], [], [], [], []
    assert quiet(lambda: p.getpwlcons(cols, res, start, xval, yval, 100, 1, 1)) == 2
    assert same_objects(cols, [x]) and same_objects(res, [r2]) and start == [0, 2]
    assert (xval, yval) == ([0, 3], [0, 3])
    # Two points asked for: two come back, the count is all five.
    count = warns_once(lambda: p.getpwlcons(col=None, resultant=None, start=None, xval=xval,
                                            yval=yval, size=2, first=0, last=1),
                       deprecated("9.8", "use problem.getPwlCons instead."), old_names)
    assert count == 5 and (xval, yval) == ([0, 1], [2, 0])


def test_getpwlcons_refusals_touch_nothing(pwl, quiet):
    p, _ = pwl
    xval = ["keep"]
    with pytest.raises(IE, match="^Empty range of piecewise linear constraints requested$"):
        quiet(lambda: p.getpwlcons(None, None, None, xval, None, 10, 1, 0))
    with pytest.raises(kx.SolverError):
        quiet(lambda: p.getpwlcons(None, None, None, xval, None, 10, 0, 5))
    assert xval == ["keep"]


def test_pwl_model_solves_to_the_hand_optimum(pwl):
    p, (x, r1, r2) = pwl
    # min r1 + r2 / 2: f(0) + 0 = 2, f(1) + 1/2 = 0.5, f(3) + 3/2 = 4.5; the optimum is x = 1.
    p.setObjective(r1 + 0.5 * r2)
    p.mipOptimize()
    assert p.getSolution([x, r1, r2]) == pytest.approx([1.0, 0.0, 1.0], abs=1e-7)
    assert p.attributes.objval == pytest.approx(0.5, abs=1e-7)


@pytest.fixture
def gencons(prob, quiet):
    """m = max(x, y, 0.5), n = min(x, 2), a = abs(x)."""
    x = prob.addVariable(name="x", lb=-3, ub=3)
    y = prob.addVariable(name="y", ub=1)
    m, n, a = (prob.addVariable(name=k, lb=-10) for k in "mna")
    quiet(lambda: prob.addgencons([MAX, MIN, ABS], [m, n, a], [0, 2, 3], [x, y, x, "x"],
                                  [0, 1, 2], [0.5, 2.0]))
    return prob, (x, y, m, n, a)


def test_getgencons_round_trip(gencons, warns_once, deprecated, old_names, quiet):
    p, (x, y, m, n, a) = gencons
    out = [[None] * 7 for _ in range(6)]
    counts = warns_once(lambda: p.getgencons(out[0], out[1], out[2], out[3], 100, out[4],
                                             out[5], 100, 0, 2),
                        deprecated("9.8", "use problem.getGenCons instead."))
    types, res, colstart, cols, valstart, vals = out
    assert counts == (4, 2)
    assert types == [MAX, MIN, ABS] and same_objects(res, [m, n, a])
    assert colstart == [0, 2, 3, 4] and same_objects(cols, [x, y, x, x])
    assert valstart == [0, 1, 2, 2] and vals == [0.5, 2.0]
    twin = p.getGenCons()
    assert (types, colstart, valstart, vals) == (list(twin[0]), list(twin[2]), list(twin[4]),
                                                 list(twin[5]))
    assert [c.index for c in cols] == list(twin[3])
    # Capacities bound the columns and values; the tuple comes back without any list.
    cols, vals = [], []
    counts = warns_once(lambda: p.getgencons(type=None, resultant=None, colstart=None, col=cols,
                                             colsize=1, valstart=None, val=vals, valsize=0,
                                             first=1, last=2),
                        deprecated("9.8", "use problem.getGenCons instead."), old_names)
    assert counts == (2, 1) and same_objects(cols, [x]) and vals == []
    assert quiet(lambda: p.getgencons(*[None] * 4, 0, None, None, 0, 0, 0)) == (2, 1)
    with pytest.raises(IE, match="^Empty range of general constraints requested$"):
        quiet(lambda: p.getgencons(*[None] * 4, 0, None, None, 0, 2, 1))


def test_general_constraints_solve_to_the_hand_optimum(gencons):
    p, (x, y, m, n, a) = gencons
    # max n - m - a: x = 0.5 gives min(0.5, 2) - max(0.5, y, 0.5) - 0.5 = -0.5 with y <= 0.5;
    # x = 0 gives 0 - 0.5 - 0 = -0.5 too, and below 0 n falls faster than a rises.
    p.setObjective(n - m - a, sense=kx.maximize)
    p.mipOptimize()
    assert p.attributes.objval == pytest.approx(-0.5, abs=1e-7)
    xs, ys, ms, ns, as_ = p.getSolution([x, y, m, n, a])
    assert ms == pytest.approx(max(xs, ys, 0.5)) and ns == pytest.approx(min(xs, 2))
    assert as_ == pytest.approx(abs(xs))


@pytest.mark.parametrize("call, count", [
    (lambda p: p.addobj(None, None), "objectives"),
    (lambda p: p.addpwlcons(None, None, None, None, None), "pwlcons"),
    (lambda p: p.addpwlcons([0], [1], [0], None, None), "pwlcons"),
    (lambda p: p.addgencons(None, None, None, None), "gencons"),
])
def test_calls_without_their_arrays_change_nothing(prob, call, count, quiet):
    prob.addVariable(name="x")
    prob.addVariable(name="r")
    before = getattr(prob.attributes, count)
    with pytest.raises(kx.SolverError, match="negative"):
        quiet(lambda: call(prob))
    assert getattr(prob.attributes, count) == before
