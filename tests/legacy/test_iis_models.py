"""The deprecated IIS and repair methods on problems with piecewise-linear and general
constraints and quadratic rows: the same sets and repairs as the current methods, checked
against hand-computed sets and by arithmetic at the repaired points."""
import math
import warnings

import pytest

import korvex as kx
from korvex.enums import GenConsType as G

FOUND, NO_MORE = 0, 1


def quiet(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        return call()


def tent(prob):
    """y = tent(x) through (0, 0), (2, 4), (4, 0), x and y in [0, 10]; y >= 3 against x <= 0.5
    and against x >= 3.8, and the two rows on x against each other."""
    x, y = prob.addVariable(ub=10), prob.addVariable(ub=10)
    cons = [prob.addConstraint(y >= 3), prob.addConstraint(x <= 0.5),
            prob.addConstraint(x >= 3.8)]
    prob.addPwlCons([x], [y], [0], [0, 2, 4], [0, 4, 0])
    sets = {frozenset({("row", 0), ("row", 1), ("W", 0)}),
            frozenset({("row", 0), ("row", 2), ("W", 0)}), frozenset({("row", 1), ("row", 2)})}
    return (x, y), cons, sets


def abs_min(prob):
    """t = |x| with x >= 3 and t <= 2; s = min(x, u) with u <= -1 and s >= 0."""
    x, u = prob.addVariable(lb=-10, ub=10), prob.addVariable(lb=-10, ub=10)
    t, s = prob.addVariable(lb=-kx.infinity), prob.addVariable(lb=-kx.infinity)
    cons = [prob.addConstraint(x >= 3), prob.addConstraint(t <= 2),
            prob.addConstraint(u <= -1), prob.addConstraint(s >= 0)]
    prob.addGenCons([G.ABS, G.MIN], [t, s], [0, 1], [x, x, u], [0, 0], [])
    sets = {frozenset({("row", 0), ("row", 1), ("X", 0)}),
            frozenset({("row", 2), ("row", 3), ("X", 1)})}
    return (x, u, t, s), cons, sets


def disk(prob):
    """x^2 + y^2 <= 1 against x + y >= 2."""
    x, y = prob.addVariable(lb=-10, ub=10), prob.addVariable(lb=-10, ub=10)
    cons = [prob.addConstraint(x * x + y * y <= 1), prob.addConstraint(x + y >= 2)]
    return (x, y), cons, {frozenset({("row", 0), ("row", 1)})}


MODELS = {"tent": tent, "abs_min": abs_min, "disk": disk}


def listed(prob, k, cons):
    """The set k as getiisdata writes it: rows as their constraint objects, piecewise-linear
    and general constraints as plain ints with their letters."""
    rowind, contype = [], []
    with warnings.catch_warnings():
        warnings.simplefilter("error", Warning)  # no "Unknown IIS row type"
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        prob.getiisdata(k, rowind, None, contype)
    out = set()
    for r, t in zip(rowind, contype):
        if t in "WX":
            assert type(r) is int
            out.add((t, r))
        else:
            assert isinstance(r, kx.constraint)
            out.add(("row", cons.index(r)))
    return frozenset(out)


@pytest.mark.parametrize("model", MODELS)
def test_iisfirst_and_iisnext_find_every_set(prob, model, warns_once, deprecated):
    _, cons, sets = MODELS[model](prob)
    assert warns_once(lambda: prob.iisfirst(1),
                      deprecated("9.8", "use problem.firstIIS instead.")) == FOUND
    found = [listed(prob, 1, cons)]
    while quiet(prob.iisnext) == FOUND:
        found.append(listed(prob, len(found) + 1, cons))
    assert len(found) == len(sets) and set(found) == sets


@pytest.mark.parametrize("model", MODELS)
def test_iisall_and_iisstatus(prob, model, warns_once, deprecated):
    _, cons, sets = MODELS[model](prob)
    assert warns_once(prob.iisall, deprecated("9.8", "use problem.IISAll instead.")) is None
    nrows, ncols = [], []
    assert quiet(lambda: prob.iisstatus(nrows, ncols, None, None)) == len(sets)
    found = [listed(prob, k, cons) for k in range(1, len(sets) + 1)]
    assert set(found) == sets
    assert nrows[1:] == [len(s) for s in found] and ncols[1:] == [0] * len(sets)


def test_repairinfeas_of_a_piecewise_linear_constraint(prob, warns_once, deprecated):
    """Rows only: x <= 0.5 and x >= 3.8 give way by 3.3 together wherever x lies between
    them, and x in [1.5, 2.5] keeps y on the tent at 3 or more: 3.3 is the least."""
    (x, y), _, _ = tent(prob)
    status = warns_once(lambda: prob.repairinfeas("c", "n", "r", 1, 1, 1, 1, 0),
                        deprecated("9.8", "use problem.repairInfeas instead."))
    assert status == 0
    xv, yv = prob.getSolution([x, y])
    assert yv == pytest.approx(min(2 * xv, 8 - 2 * xv), abs=1e-6)  # on the tent
    total = max(0, 3 - yv) + max(0, xv - 0.5) + max(0, 3.8 - xv)
    assert total == pytest.approx(3.3, abs=1e-6)


def test_repairweightedinfeas_of_a_quadratic_row(prob, warns_once, deprecated):
    (x, y), _, _ = disk(prob)
    status = warns_once(lambda: prob.repairweightedinfeas([0, 0], [0, 1], None, None, "n", 0.0,
                                                          ""),
                        deprecated("9.8", "use problem.repairWeightedInfeas instead."))
    assert status == 0
    xv, yv = prob.getSolution([x, y])
    assert xv * xv + yv * yv <= 1 + 1e-6
    assert 2 - (xv + yv) == pytest.approx(2 - math.sqrt(2), abs=1e-5)


def test_repairweightedinfeasbounds_of_general_constraints(prob, warns_once, deprecated):
    """With the violation of x >= 3 capped at 1, x = 2 and t = |x| = 2 meet t <= 2; the other
    set gives way by 1 at the least (u <= -1 against s = min(x, u) >= 0)."""
    (x, u, t, s), _, _ = abs_min(prob)
    ones, big = [1] * 4, [1e20] * 4
    status = warns_once(
        lambda: prob.repairweightedinfeasbounds(ones, ones, None, None, big, [1, 1e20, 1e20, 1e20],
                                                None, None, "n", 0.0, ""),
        deprecated("9.8", "use problem.repairWeightedInfeasBounds instead."))
    assert status == 0
    xv, uv, tv, sv = prob.getSolution([x, u, t, s])
    assert tv == pytest.approx(abs(xv), abs=1e-6) and sv == pytest.approx(min(xv, uv), abs=1e-6)
    assert 3 - xv <= 1 + 1e-6
    total = max(0, 3 - xv) + max(0, tv - 2) + max(0, uv + 1) + max(0, -sv)
    assert total == pytest.approx(2.0, abs=1e-6)
