"""IIS searches whose checks cannot all be decided: a start point where a row cannot be
evaluated, or a nonlinear branch-and-bound over an integer column whose bound a check lifted.
Such a check keeps its item and the search goes on to a set (not proven irreducible when an
item was kept so). Each set is shown to have no point by hand or by enumerating the integers
its own bounds leave, and each item it needs by a point of the others, checked by arithmetic."""
import math
import textwrap

import numpy as np
import pytest

import korvex as kx

TOL = 1e-9


def build_log_ratio():
    """x0..x3 integer in [-3, 3]: rows log(x1 + 4) - x2 / 2 <= -0.1, x0 / (x3 + 5) >= 0.8,
    x0 - x3 <= -2, x1 x2 + x3 <= -2."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-3, ub=3, vartype=kx.integer) for _ in range(4)]
    p.addConstraint(kx.log(x[1] + 4) - 0.5 * x[2] <= -0.1)
    p.addConstraint(x[0] / (x[3] + 5) >= 0.8)
    p.addConstraint(x[0] - x[3] <= -2)
    p.addConstraint(x[1] * x[2] + x[3] <= -2)
    return p


def log_ratio_no_point():
    """Rows 1 and 2 with x3 in -3..3: x3 + 5 > 0, so x0 >= 0.8 (x3 + 5) and x0 <= x3 - 2,
    an empty range of x0 for every such x3."""
    return all(x3 + 5 > 0 and 0.8 * (x3 + 5) > x3 - 2 for x3 in range(-3, 4))


def log_ratio_meets(items, x):
    x0, x1, x2, x3 = x
    checks = {1: lambda: x3 + 5 != 0 and x0 / (x3 + 5) >= 0.8 - TOL,
              2: lambda: x0 - x3 <= -2 + TOL,
              ("lb", 3): lambda: x3 >= -3, ("ub", 3): lambda: x3 <= 3}
    return all(checks[i]() for i in items)


def build_log_bound():
    """log(x) >= 3 with x <= 10, x in [0, 100]: the start point 0 cannot be evaluated."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=0, ub=100)
    p.addConstraint(kx.log(x) >= 3)
    p.addConstraint(x <= 10)
    return p


# A case: the problem, the set expected, whether the set has no point (by hand), and for each
# member a point of the other members (witnesses checked by `meets`).
CASES = {
    "log_and_ratio": dict(
        build=build_log_ratio, set={1, 2, ("lb", 3), ("ub", 3)}, no_point=log_ratio_no_point,
        meets=log_ratio_meets,
        witnesses={1: (-3, 0, 0, 0), 2: (4, 0, 0, 0), ("lb", 3): (-8, 0, 0, -6),
                   ("ub", 3): (28, 0, 0, 30)}),
    # log(x) >= 3 means x >= e^3 > 20 > 10
    "log_above_bound": dict(
        build=build_log_bound, set={0, 1}, no_point=lambda: math.exp(3) > 10,
        meets=lambda items, x: all({0: x[0] > 0 and math.log(x[0]) >= 3 - TOL,
                                    1: x[0] <= 10}[i] for i in items),
        witnesses={0: (5,), 1: (21,)}),
}


def reported(p, k):
    rowind, colind, contype, bndtype, *_ = p.getIISData(k)
    return set(rowind) | {("lb" if t == "L" else "ub", j) for j, t in zip(colind, bndtype)}


@pytest.mark.parametrize("name", CASES)
def test_a_start_point_that_cannot_be_evaluated_leaves_one_check_undecided(name):
    case = CASES[name]
    p = case["build"]()
    assert p.firstIIS(1) == 0
    found = reported(p, 1)
    assert found == case["set"]
    assert case["no_point"]()
    for item, x in case["witnesses"].items():
        assert case["meets"](found - {item}, x), item
        assert not case["meets"](found, x), item


# Integer models whose checks with a bound lifted run the nonlinear branch-and-bound over an
# unbounded integer column: the search must end (run apart, so that a search that never ends
# fails the test instead of hanging it). Each prints the sets of firstIIS and nextIIS.
SCRIPT = textwrap.dedent("""
    import sys
    import korvex as kx

    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=0, ub=10, vartype=kx.integer)
    y = p.addVariable(lb=0, ub=10, vartype=kx.integer)
    p.addConstraint(kx.tan(x) <= -100)
    if sys.argv[1] == "two":
        p.addConstraint(kx.tan(y) <= -100)
    for k, status in enumerate((p.firstIIS(1), p.nextIIS()), start=1):
        rows, cols, _, bnds, *_ = p.getIISData(k) if status == 0 else ([], [], [], [])
        print(status, sorted(rows), sorted(zip(cols, bnds)))
""")


def tan_has_integer_point(lo, hi):
    return bool((np.tan(np.arange(lo, hi + 1)) <= -100).any())


@pytest.mark.parametrize("model,rows", [("one", [[0]]), ("two", [[0], [1]])])
def test_searches_over_integer_columns_with_lifted_bounds_end(model, rows, run_python):
    proc = run_python("-c", SCRIPT, model)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert len(lines) == 2
    # No integer in 0..10 has tan <= -100 (the column's own bounds, both in the set), while
    # 11 has (the upper bound is needed).
    assert not tan_has_integer_point(0, 10) and tan_has_integer_point(11, 11)
    found = []
    for line in lines:
        status, rest = line.split(" ", 1)
        if status == "0":
            found.append(rest)
    expected = [f"{r} [({r[0]}, 'L'), ({r[0]}, 'U')]" for r in rows]
    assert sorted(found) == sorted(expected)
