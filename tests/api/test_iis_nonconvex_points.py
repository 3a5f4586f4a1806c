"""IIS of non-convex problems whose rows alone have points that a local solve does not find:
the set reported must have no point. Each set is hand-computed and shown to have no point by
enumeration of the integers its own bounds and linear row leave (a grid holding them all) or
by monotonicity; each case's witness, a point of the rows alone that the set must exclude,
is checked by arithmetic."""
import math

import numpy as np
import pytest

import korvex as kx
from korvex.enums import IISSolStatus
from tests.api.test_iis_nonlinear_rows import build, reported

TOL = 1e-9

# A case: columns (lb, ub, integer), rows (function of x over the module m: korvex or NumPy,
# sense, rhs), the hand-computed set (rows by index, bounds as ("lb"/"ub", column)), a witness
# (a point and the items it meets, a set a local solve finds no point of), and whether some
# item of the set is kept though the set without it has no point (which no check can show).
CASES = {
    # x + y <= 5 with x, y >= 0 leaves x, y in 0..5, where x * y is at most 6.
    "product": dict(
        cols=[(0, 4, True), (0, 4, True)],
        rows=[(lambda x, m: x[0] * x[1], ">=", 7), (lambda x, m: x[0] + x[1], "<=", 5)],
        set={0, 1, ("lb", 0), ("lb", 1)}, witness=([-3, -3], {0, 1}), unproven=True),
    # sin rises on [0, 1] to sin(1) < 0.99; x = -3 pi / 2 meets both rows.
    "sine_continuous": dict(
        cols=[(0, 20, False)],
        rows=[(lambda x, m: m.sin(x[0]), ">=", 0.99), (lambda x, m: x[0], "<=", 1)],
        set={0, 1, ("lb", 0)}, witness=([-1.5 * math.pi], {0, 1}), unproven=False),
    # sin(x) < 0.95 for the integers 0..6; x = 8 (within the bounds) meets the sine row.
    "sine_integer": dict(
        cols=[(0, 10, True)],
        rows=[(lambda x, m: m.sin(x[0]), ">=", 0.95), (lambda x, m: x[0], "<=", 6)],
        set={0, 1, ("lb", 0)}, witness=([8], {0, ("lb", 0), ("ub", 0)}), unproven=False),
}


def violation(case, item, x):
    if isinstance(item, tuple):
        lb, ub, _ = case["cols"][item[1]]
        v = x[item[1]]
        return max(0.0, lb - v) if item[0] == "lb" else max(0.0, v - ub)
    f, sense, rhs = case["rows"][item]
    a = f(x, np)
    return max(0.0, a - rhs) if sense == "<=" else max(0.0, rhs - a)


def meets(case, items, x):
    return all(violation(case, item, x) <= TOL for item in items)


def no_point(case, items):
    """The set has no point: no integer point of [-20, 20]^n meets it (its bounds and linear
    row keep the integer columns within 0..6), or, for the continuous case, by hand."""
    if not case["cols"][0][2]:
        # x in [0, 1] within [0, pi / 2], where sin rises: sin(x) <= sin(1) < 0.99
        return items == {0, 1, ("lb", 0)} and 1 < math.pi / 2 and math.sin(1) < 0.99
    n = len(case["cols"])
    return not any(meets(case, items, np.array(c) - 20) for c in np.ndindex(*[41] * n))


@pytest.mark.parametrize("name", CASES)
def test_reported_set_has_no_point_and_excludes_the_rows_point(name):
    case = CASES[name]
    p = build(case)
    assert p.firstIIS(1) == 0
    found = reported(p, 1)
    assert found == frozenset(case["set"])
    assert no_point(case, set(found))
    # The witness's items have a point: they are no IIS, and the set excludes that point.
    x, items = case["witness"]
    assert meets(case, items, x)
    assert not meets(case, found, x)
    # An item kept for a check that decided nothing: the set is not proven irreducible.
    if case["unproven"]:
        assert p.attributes.iissolstatus == IISSolStatus.UNFINISHED


def test_a_problem_no_check_proves_infeasible_gives_no_set():
    """x^2 + y^2 >= 10 against x^2 + y^2 <= 4: no point (10 > 4), but the first row is not
    convex, the solve finds none without proving it, and the bounds bound nothing the rows
    need. No set is reported, for a problem a local solve finds no point of may have one: the
    search ends unfinished, in both modes."""
    for mode in (0, 1):
        p = kx.problem()
        p.setOutputEnabled(False)
        x, y = p.addVariable(lb=-10, ub=10), p.addVariable(lb=-10, ub=10)
        p.addConstraint(x * x + y * y >= 10)
        p.addConstraint(x * x + y * y <= 4)
        assert p.firstIIS(mode) == 2
        assert p.attributes.iissolstatus == IISSolStatus.UNFINISHED
        assert p.IISStatus()[0] == 0  # a search ran and found none
