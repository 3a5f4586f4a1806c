"""IIS and repair of problems with quadratic rows and formulas. The infeasible sets are
hand-computed; that each set without one of its items is feasible is shown by a point that
SciPy finds and plain arithmetic checks; least violations of convex problems come from
SciPy's own solve of the elastic problem, or by hand."""
import math

import numpy as np
import pytest
from scipy.optimize import minimize

import korvex as kx
from korvex.enums import IISSolStatus

TOL = 1e-6

# A case: column bounds, rows (function of x over the module m: korvex or NumPy, sense, rhs),
# the hand-computed irreducible sets (rows by index, bounds as ("lb"/"ub", column)) and
# whether the model is convex (a global least violation).
CASES = {
    "disk_and_line": dict(
        bounds=[(-10, 10), (-10, 10)],
        rows=[(lambda x, m: x[0] * x[0] + x[1] * x[1], "<=", 1),
              (lambda x, m: x[0] + x[1], ">=", 2),
              (lambda x, m: x[0] - x[1], "<=", 5)],
        sets=[{0, 1}], convex=True),
    "two_disks": dict(
        bounds=[(-10, 10), (-10, 10)],
        rows=[(lambda x, m: x[0] * x[0] + x[1] * x[1], "<=", 1),
              (lambda x, m: x[0] * x[0] - 6 * x[0] + x[1] * x[1], "<=", -8),
              (lambda x, m: x[0], ">=", 2),
              (lambda x, m: x[0], "<=", 1.5)],
        sets=[{0, 1}, {0, 2}, {1, 3}, {2, 3}], convex=True),
    "exp": dict(
        bounds=[(-10, 10), (-10, 10)],
        rows=[(lambda x, m: m.exp(x[0]) + x[1], "<=", 1),
              (lambda x, m: x[0], ">=", 1),
              (lambda x, m: x[1], ">=", 0),
              (lambda x, m: x[0] + x[1], "<=", 30)],
        sets=[{0, 1, 2}], convex=True),
    "bilinear": dict(
        bounds=[(0, 10), (-10, 10)],
        rows=[(lambda x, m: x[0] * x[1], ">=", 4),
              (lambda x, m: x[0], "<=", 1),
              (lambda x, m: x[1], "<=", 2)],
        sets=[{0, 1, 2, ("lb", 0)}], convex=False),
    # The rows alone meet at x = (-3 pi / 2, 0.5): the set needs the lower bound of x0.
    "sine": dict(
        bounds=[(0, 3), (-1, 1)],
        rows=[(lambda x, m: m.sin(x[0]) + x[1], ">=", 1.2),
              (lambda x, m: x[1], "<=", 0.5),
              (lambda x, m: x[0], "<=", 0.3)],
        sets=[{0, 1, 2, ("lb", 0)}], convex=False),
}


def build(case):
    """The case's problem: continuous columns of case["bounds"], or case["cols"] (lb, ub,
    integer), and case["objective"] (a function like the rows') when given."""
    p = kx.problem()
    p.setOutputEnabled(False)
    cols = case.get("cols") or [(lb, ub, False) for lb, ub in case["bounds"]]
    x = [p.addVariable(lb=lb, ub=ub, vartype=kx.integer if integer else kx.continuous)
         for lb, ub, integer in cols]
    for f, sense, rhs in case["rows"]:
        body = f(x, kx)
        p.addConstraint({"<=": body <= rhs, ">=": body >= rhs}[sense])
    if "objective" in case:
        p.setObjective(case["objective"](x, kx))
    return p


def reported(p, k):
    rowind, colind, contype, bndtype, *_ = p.getIISData(k)
    assert set(contype) <= {"L", "G", "E"}
    return frozenset(rowind) | {("lb" if t == "L" else "ub", j) for j, t in zip(colind, bndtype)}


def violations(case, items, x):
    """The violation of each item at x, by arithmetic."""
    out = []
    for item in items:
        if isinstance(item, tuple):
            lb, ub = case["bounds"][item[1]]
            out.append(max(0.0, lb - x[item[1]]) if item[0] == "lb" else max(0.0, x[item[1]] - ub))
        else:
            f, sense, rhs = case["rows"][item]
            a = f(x, np)
            out.append(max(0.0, a - rhs) if sense == "<=" else max(0.0, rhs - a))
    return out


def point_of(case, items):
    """A point satisfying every item, found by SciPy from a few starts (None: none found)."""
    items = list(items)
    cons = [{"type": "ineq", "fun": lambda x, i=i: -violations(case, [i], x)[0]} for i in items]
    for start in ([0.5, 0.5], [-3.0, -3.0], [3.0, 1.0], [-1.0, -4.0], [2.0, -2.0]):
        res = minimize(lambda x: 0.0, np.array(start), constraints=cons, method="SLSQP")
        if max(violations(case, items, res.x), default=0.0) <= TOL:
            return res.x
    return None


def all_items(case):
    items = set(range(len(case["rows"])))
    return items | {(k, j) for j in range(len(case["bounds"])) for k in ("lb", "ub")}


@pytest.mark.parametrize("name", CASES)
def test_first_iis_is_a_hand_computed_set_irreducible_by_points(name):
    case = CASES[name]
    p = build(case)
    assert p.firstIIS(1) == 0
    found = reported(p, 1)
    assert found in [frozenset(s) for s in case["sets"]]
    assert point_of(case, all_items(case)) is None
    for item in found:
        assert point_of(case, set(found) - {item}) is not None, item
    if case["convex"]:  # every check decided: the set is proven
        assert p.attributes.iissolstatus == IISSolStatus.COMPLETED


@pytest.mark.parametrize("name", ["two_disks", "disk_and_line", "exp"])
def test_all_iis_of_convex_rows(name):
    case = CASES[name]
    p = build(case)
    p.IISAll()
    niis = p.IISStatus()[0]
    assert {reported(p, k) for k in range(1, niis + 1)} == {frozenset(s) for s in case["sets"]}
    assert niis == len(case["sets"])


def least_violation(case):
    """SciPy's least total violation of the rows and bounds (convex: global)."""
    n, m = len(case["bounds"]), len(case["rows"])
    items = list(range(m)) + [(k, j) for j in range(n) for k in ("lb", "ub")]
    # variables: x, then one violation per item
    def item_con(k, item):
        def g(z):
            x, v = z[:n], z[n:]
            return v[k] - violations(case, [item], x)[0]
        return g
    cons = [{"type": "ineq", "fun": item_con(k, it)} for k, it in enumerate(items)]
    z0 = np.concatenate([np.zeros(n), np.full(len(items), 5.0)])
    res = minimize(lambda z: z[n:].sum(), z0, constraints=cons, method="SLSQP",
                   bounds=[(None, None)] * n + [(0, None)] * len(items),
                   options={"ftol": 1e-12, "maxiter": 500})
    return res.fun


@pytest.mark.parametrize("name,by_hand", [("disk_and_line", 2 - math.sqrt(2)), ("exp", 1.0),
                                          ("two_disks", None)])
def test_repair_of_convex_rows_reaches_the_least_violation(name, by_hand):
    case = CASES[name]
    p = build(case)
    assert p.repairInfeas("c", "n", "n", 1, 1, 1, 1, 0.0) == 0
    x = p.getSolution()
    total = sum(violations(case, all_items(case), x))
    truth = least_violation(case)
    assert total == pytest.approx(truth, abs=1e-5)
    if by_hand is not None:
        assert truth == pytest.approx(by_hand, abs=1e-5)


def test_iis_status_counts_rows_and_bounds_of_the_set():
    case = CASES["bilinear"]
    p = build(case)
    assert p.firstIIS(1) == 0
    niis, nrows, ncols, suminfeas, numinfeas = p.IISStatus()
    assert (niis, nrows[1], ncols[1]) == (1, 3, 1)
    assert suminfeas[1] > 0 and numinfeas[1] >= 1


def test_weighted_repair_of_a_quadratic_row_by_its_weights():
    """Only the line may give way: it comes down to the disk's farthest reach, sqrt(2)."""
    case = CASES["disk_and_line"]
    p = build(case)
    assert p.repairWeightedInfeas([0, 0, 0], [0, 1, 0], [0, 0], [0, 0], "n", 0.0, "") == 0
    x = p.getSolution()
    assert violations(case, [0, 2], x) == pytest.approx([0, 0], abs=TOL)
    assert violations(case, [1], x)[0] == pytest.approx(2 - math.sqrt(2), abs=1e-5)


# Sets written to problem files: the rows of each have no point, by hand (a sum of squares is
# never negative, sin never above 1, exp(x) * y never negative for y >= 0, and x0 + x1 >= 3
# contradicts x0 + x1 <= 1, as x0, x1 >= 2 does); "uses" lists the columns of the set's rows, "formulas" whether
# they call functions (which LP text cannot hold), "convex" whether a solve proves the file
# infeasible.
FILE_CASES = {
    "squares_below_zero": dict(
        bounds=[(-10, 10), (-10, 10)],
        rows=[(lambda x, m: x[0] * x[0] + x[1] * x[1], "<=", -1)],
        uses=[0, 1], formulas=False, convex=True),
    "disk_and_line": dict(CASES["disk_and_line"], uses=[0, 1], formulas=False),
    "sine_above_one": dict(
        bounds=[(-10, 10)],
        rows=[(lambda x, m: m.sin(x[0]), ">=", 2)],
        uses=[0], formulas=True, convex=False),
    "exp_times_nonnegative": dict(
        bounds=[(-10, 10), (-10, 10)],
        rows=[(lambda x, m: m.exp(x[0]) * x[1], "<=", -1),
              (lambda x, m: x[1], ">=", 0)],
        uses=[0, 1], formulas=True, convex=False),
    # Linear rows beside a formula objective (and a row outside the set using a formula).
    "lines_beside_formulas": dict(
        bounds=[(0, 10), (0, 10), (0, 10)],
        rows=[(lambda x, m: x[0] + x[1], ">=", 3),
              (lambda x, m: x[0] + x[1], "<=", 1),
              (lambda x, m: m.sin(x[2]) + x[2] * x[2], "<=", 5)],
        objective=lambda x, m: m.sin(x[0]) + x[1],
        uses=[0, 1], formulas=False, convex=True),
    # A set of bounds: the rows, outside the search, are kept whole (the objective's are not).
    "bounds_beside_a_formula_objective": dict(
        bounds=[(2, 10), (2, 10)],
        rows=[(lambda x, m: x[0] + x[1], "<=", 1)],
        objective=lambda x, m: m.sin(x[0]) + x[1], iisops=kx.enums.IISOps.BOUNDS,
        uses=[0, 1], formulas=False, convex=True),
}


@pytest.mark.parametrize("flags", ["lp", "mps"])
@pytest.mark.parametrize("name", FILE_CASES)
def test_written_set_holds_its_rows_columns_and_bounds(name, flags, tmp_path):
    """The file of a set holds the set's rows with every column they use (linear, quadratic
    and formula parts) and the set's bounds only: read back, its rows agree with NumPy's
    values of the case's rows at random points, so it has no point either."""
    case = FILE_CASES[name]
    p = build(case)
    if "iisops" in case:
        p.controls.iisops = case["iisops"]
        rows = list(range(len(case["rows"])))
    assert p.firstIIS(1) == 0
    found = reported(p, 1)
    if "iisops" not in case:
        rows = sorted(k for k in found if not isinstance(k, tuple))
    path = tmp_path / f"set.{flags}"
    if case["formulas"] and flags == "lp":
        with pytest.raises(kx.SolverError, match='flags "mps"'):
            p.writeIIS(1, 0, str(path), flags)
        return
    p.writeIIS(1, 0, str(path), flags)
    q = kx.problem()
    q.setOutputEnabled(False)
    q.readProb(str(path))
    names = p.getNameList(2, 0, len(case["bounds"]) - 1)
    assert q.getNameList(2, 0, q.attributes.cols - 1) == [names[j] for j in case["uses"]]
    lb, ub = q.getLB(), q.getUB()
    for k, j in enumerate(case["uses"]):
        low, up = case["bounds"][j]
        assert lb[k] == (low if ("lb", j) in found else -kx.infinity)
        assert ub[k] == (up if ("ub", j) in found else kx.infinity)
    assert q.attributes.rows == len(rows)
    assert q.getRowType() == ["L" if case["rows"][i][1] == "<=" else "G" for i in rows]
    assert q.getRHS() == [case["rows"][i][2] for i in rows]
    rhs = np.array(q.getRHS())
    for z in np.random.default_rng(7).uniform(-3, 3, (5, len(case["bounds"]))):
        activity = rhs - np.array(q.calcSlacks(list(z[case["uses"]])))
        truth = [case["rows"][i][0](z, np) for i in rows]
        assert activity == pytest.approx(truth, rel=1e-9, abs=1e-9)
    if case["convex"]:
        assert q.optimize()[1] == kx.enums.SolStatus.INFEASIBLE
