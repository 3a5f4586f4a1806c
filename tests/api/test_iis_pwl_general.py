"""IIS and repair of problems with piecewise-linear and general constraints: the sets are
made of the user's rows, bounds and whole constraints, and every answer is checked against
SciPy milp re-solves of a MILP model written here (segment binaries for the piecewise-linear
functions, big-M choices for max and min), never against korvex itself."""
import itertools

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx
from korvex.enums import GenConsType as G

INF = kx.infinity
BIG = 100.0  # stands for an infinite or lifted bound in the SciPy model: no case needs more

# A case: columns (lb, ub, binary), rows ({col: coef}, sense, rhs), piecewise-linear
# constraints (x, y, breakpoints x, breakpoints y), general constraints (type, resultant,
# columns, constants).
CASES = {
    # y = f(x) never exceeds 3, the row asks y >= 6.
    "over_the_peak": dict(cols=[(0, 10, 0), (-INF, INF, 0)],
                          rows=[({1: 1}, ">=", 6), ({0: 1}, ">=", 4)],
                          pwl=[(0, 1, [0, 1, 3, 5], [0, 2, 3, 0])], gc=[]),
    "tent": dict(cols=[(0, 10, 0), (0, 10, 0)],
                 rows=[({1: 1}, ">=", 3), ({0: 1}, "<=", 0.5), ({0: 1}, ">=", 3.8),
                       ({0: 1, 1: 1}, "<=", 20)],
                 pwl=[(0, 1, [0, 2, 4], [0, 4, 0])], gc=[]),
    "max": dict(cols=[(0, 10, 0), (0, 10, 0), (-INF, INF, 0)],
                rows=[({2: 1}, "<=", 0.5), ({0: 1}, ">=", 3), ({2: 1}, "<=", 2)],
                pwl=[], gc=[(G.MAX, 2, [0, 1], [1.0])]),
    "min_abs": dict(cols=[(-10, 10, 0), (-10, 10, 0), (-INF, INF, 0), (-INF, INF, 0)],
                    rows=[({0: 1}, ">=", 3), ({2: 1}, "<=", 2), ({1: 1}, "<=", -1),
                          ({3: 1}, ">=", 0)],
                    pwl=[], gc=[(G.ABS, 2, [0], []), (G.MIN, 3, [0, 1], [])]),
    "and_or": dict(cols=[(0, 1, 1)] * 5,
                   rows=[({0: 1}, ">=", 1), ({1: 1}, ">=", 1), ({3: 1}, "<=", 0),
                         ({4: 1}, "<=", 0)],
                   pwl=[], gc=[(G.AND, 3, [0, 1], []), (G.OR, 4, [1, 2], [])]),
    "pwl_and_max": dict(cols=[(0, 4, 0), (-INF, INF, 0), (-INF, INF, 0)],
                        rows=[({2: 1}, "<=", 2), ({0: 1}, ">=", 3)],
                        pwl=[(0, 1, [0, 2, 4], [0, 1, 4])], gc=[(G.MAX, 2, [1], [0.0])]),
}


def build(case):
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=lb, ub=ub, vartype=kx.binary if b else kx.continuous)
         for lb, ub, b in case["cols"]]
    for coefs, sense, rhs in case["rows"]:
        body = kx.Sum(a * x[j] for j, a in coefs.items())
        p.addConstraint({"<=": body <= rhs, ">=": body >= rhs, "==": body == rhs}[sense])
    for xc, yc, px, py in case["pwl"]:
        p.addPwlCons([x[xc]], [x[yc]], [0], px, py)
    for gtype, res, cols, vals in case["gc"]:
        p.addGenCons([gtype], [x[res]], [0], [x[j] for j in cols], [0], vals)
    return p


def items_of(case):
    """Every item: ('row', i), ('lb'/'ub', j) for finite bounds of continuous columns, ('pwl',
    k), ('gc', k)."""
    items = [("row", i) for i in range(len(case["rows"]))]
    for j, (lb, ub, b) in enumerate(case["cols"]):
        if not b:
            items += [("lb", j)] * (lb > -INF) + [("ub", j)] * (ub < INF)
    items += [("pwl", k) for k in range(len(case["pwl"]))]
    return items + [("gc", k) for k in range(len(case["gc"]))]


def reported(p, k):
    rowind, colind, contype, bndtype, *_ = p.getIISData(k)
    kind = {"W": "pwl", "X": "gc"}
    found = {(kind.get(t, "row"), i) for i, t in zip(rowind, contype)}
    return frozenset(found | {("lb" if t == "L" else "ub", j) for j, t in zip(colind, bndtype)})


def pwl_value(px, py, u):
    """The function through the breakpoints, its end segments extended."""
    if u <= px[0]:
        return py[0] + (py[1] - py[0]) / (px[1] - px[0]) * (u - px[0])
    if u >= px[-1]:
        return py[-1] + (py[-1] - py[-2]) / (px[-1] - px[-2]) * (u - px[-1])
    return float(np.interp(u, px, py))


class Milp:
    """A SciPy MILP of a case with some items in force; `elastic` adds a violation column of
    cost 1 per side of each row and per finite bound of a continuous column."""

    def __init__(self, case, on, elastic=False):
        self.A, self.lo, self.hi, self.cost, self.integ, self.lb, self.ub = ([] for _ in range(7))
        self.n = len(case["cols"])
        bounds = []
        for j, (lb, ub, b) in enumerate(case["cols"]):
            lb = lb if ("lb", j) in on or b else -BIG
            ub = ub if ("ub", j) in on or b else BIG
            bounds.append((max(lb, -BIG), min(ub, BIG)))
            self.col(*bounds[-1], b)
        for j, (lb, ub) in enumerate(bounds):
            if elastic and not case["cols"][j][2]:
                for bound, sign in ((lb, 1), (ub, -1)):
                    if abs(bound) < BIG:  # x + v >= lb, x - v <= ub
                        self.row({j: 1, self.col(0, 2 * BIG, 0, 1): sign},
                                 *((bound, np.inf) if sign > 0 else (-np.inf, bound)))
                self.lb[j], self.ub[j] = -BIG, BIG
        for i, (coefs, sense, rhs) in enumerate(case["rows"]):
            if ("row", i) not in on:
                continue
            coefs = dict(coefs)
            if elastic:
                coefs[self.col(0, 2 * BIG, 0, 1)] = 1.0
                coefs[self.col(0, 2 * BIG, 0, 1)] = -1.0
            self.row(coefs, rhs if sense != "<=" else -np.inf, rhs if sense != ">=" else np.inf)
        for k, (xc, yc, px, py) in enumerate(case["pwl"]):
            if ("pwl", k) in on:
                self.pwl(xc, yc, px, py)
        for k, (gtype, res, cols, vals) in enumerate(case["gc"]):
            if ("gc", k) in on:
                self.gencons(gtype, res, cols, vals)

    def col(self, lb, ub, integer, cost=0.0):
        self.lb.append(lb)
        self.ub.append(ub)
        self.integ.append(integer)
        self.cost.append(cost)
        return len(self.lb) - 1

    def row(self, coefs, lo, hi):
        self.A.append(coefs)
        self.lo.append(lo)
        self.hi.append(hi)

    def pwl(self, xc, yc, px, py):
        """Segments between the breakpoints within [lb, ub] of x: one binary each, x and y on
        the chosen one."""
        lb, ub = self.lb[xc], self.ub[xc]
        pts = [lb] + [v for v in px if lb < v < ub] + [ub]
        xrow, yrow, pick = {xc: -1.0}, {yc: -1.0}, {}
        for a, b in zip(pts, pts[1:]):
            z, t = self.col(0, 1, 1), self.col(0, 1, 0)
            fa, fb = pwl_value(px, py, a), pwl_value(px, py, b)
            xrow.update({z: a, t: b - a})
            yrow.update({z: fa, t: fb - fa})
            self.row({t: 1, z: -1}, -np.inf, 0)
            pick[z] = 1
        self.row(xrow, 0, 0)
        self.row(yrow, 0, 0)
        self.row(pick, 1, 1)

    def gencons(self, gtype, res, cols, vals):
        if gtype in (G.AND, G.OR):
            for c in cols:  # and: t <= b; or: t >= b
                self.row({res: 1, c: -1}, *((-np.inf, 0) if gtype == G.AND else (0, np.inf)))
            total = {res: 1, **{c: -1 for c in cols}}
            k = len(cols)
            self.row(total, *((1 - k, np.inf) if gtype == G.AND else (-np.inf, 0)))
            return
        sign = -1 if gtype == G.MIN else 1
        args = [({c: 1.0}, 0.0) for c in cols] + [({}, v) for v in vals]
        if gtype == G.ABS:
            args = [({cols[0]: 1.0}, 0.0), ({cols[0]: -1.0}, 0.0)]
        pick = {}
        for terms, const in args:  # sign (t - a) >= 0, and <= M (1 - z) for the chosen one
            z = self.col(0, 1, 1)
            gap = {res: sign, **{c: -sign * a for c, a in terms.items()}}
            self.row(gap, sign * const, np.inf)
            self.row({**gap, z: 8 * BIG}, -np.inf, sign * const + 8 * BIG)
            pick[z] = 1
        self.row(pick, 1, 1)

    def solve(self):
        A = np.zeros((len(self.A), len(self.lb)))
        for i, coefs in enumerate(self.A):
            for j, a in coefs.items():
                A[i, j] += a
        res = milp(np.array(self.cost), integrality=np.array(self.integ),
                   bounds=Bounds(self.lb, self.ub),
                   constraints=[LinearConstraint(A, self.lo, self.hi)] if self.A else None)
        assert res.status in (0, 2), res.message
        return res


def feasible(case, on):
    return Milp(case, on).solve().status == 0


def all_iis(case):
    """Every irreducible infeasible subset, by enumeration of the subsets of the items."""
    items = items_of(case)
    state = {frozenset(s): feasible(case, set(s))
             for r in range(len(items) + 1) for s in itertools.combinations(items, r)}
    return {s for s, ok in state.items()
            if not ok and all(state[s - {i}] for i in s)}


@pytest.mark.parametrize("name", CASES)
def test_first_iis_is_infeasible_and_irreducible(name):
    case = CASES[name]
    p = build(case)
    p.optimize()
    assert p.attributes.solstatus == kx.enums.SolStatus.INFEASIBLE
    assert p.firstIIS(1) == 0
    found = reported(p, 1)
    assert found <= set(items_of(case))
    assert not feasible(case, found)
    for item in found:
        assert feasible(case, found - {item}), item
    # IIS 0 is infeasible too, and holds the irreducible set.
    zero = reported(p, 0)
    assert found <= zero and not feasible(case, zero)


@pytest.mark.parametrize("name", CASES)
def test_all_iis_are_every_irreducible_subset(name):
    case = CASES[name]
    p = build(case)
    p.IISAll()
    niis = p.IISStatus()[0]
    found = [reported(p, k) for k in range(1, niis + 1)]
    assert len(set(found)) == len(found)
    assert set(found) == all_iis(case)


def test_constraints_are_listed_by_their_own_index_and_letter():
    p = build(CASES["min_abs"])
    p.IISAll()
    sets = {}
    for k in range(1, p.IISStatus()[0] + 1):
        rowind, colind, contype, bndtype, duals, djs, isorows, isocols = p.getIISData(k)
        sets[frozenset(zip(rowind, contype))] = (duals, isorows)
    assert set(sets) == {frozenset({(0, "G"), (1, "L"), (0, "X")}),
                         frozenset({(2, "L"), (3, "G"), (1, "X")})}
    for duals, isorows in sets.values():
        assert duals == [0.0] * 3 and isorows == [-1] * 3
    p.IISIsolations(1)
    assert p.getIISData(1)[6] == [1, 1, 1]  # the two sets share nothing


def least_violation(case, on=None):
    on = set(items_of(case)) if on is None else on
    res = Milp(case, on, elastic=True).solve()
    assert res.status == 0
    return res.fun


def violation_at(case, x):
    """Total violation of the rows and bounds at x (constraints must hold exactly)."""
    total = 0.0
    for coefs, sense, rhs in case["rows"]:
        act = sum(a * x[j] for j, a in coefs.items())
        total += max(0.0, act - rhs) * (sense != ">=") + max(0.0, rhs - act) * (sense != "<=")
    for j, (lb, ub, b) in enumerate(case["cols"]):
        total += max(0.0, lb - x[j]) + max(0.0, x[j] - ub)
    return total


def constraints_hold(case, x):
    ok = all(abs(x[yc] - pwl_value(px, py, x[xc])) < 1e-6 for xc, yc, px, py in case["pwl"])
    for gtype, res, cols, vals in case["gc"]:
        args = [x[c] for c in cols] + list(vals)
        value = {G.MAX: max, G.MIN: min, G.AND: min, G.OR: max,
                 G.ABS: lambda a: abs(a[0])}[gtype](args)
        ok = ok and abs(x[res] - value) < 1e-6
    return ok


@pytest.mark.parametrize("name", CASES)
def test_repair_reaches_the_least_violation(name):
    case = CASES[name]
    p = build(case)
    assert p.repairInfeas("c", "n", "n", 1, 1, 1, 1, 0.0) == 0
    x = p.getSolution()
    assert constraints_hold(case, x)
    assert violation_at(case, x) == pytest.approx(least_violation(case), abs=1e-6)


@pytest.mark.parametrize("name", ["over_the_peak", "tent", "max"])
def test_iis_status_reports_the_least_violation_of_the_set(name):
    case = CASES[name]
    p = build(case)
    assert p.firstIIS(1) == 0
    niis, nrows, ncols, suminfeas, numinfeas = p.IISStatus()
    found = reported(p, 1)
    assert nrows[1] == sum(kind in ("row", "pwl", "gc") for kind, _ in found)
    assert ncols[1] == len(found) - nrows[1]
    assert suminfeas[1] == pytest.approx(least_violation(case, found), abs=1e-6)


def test_weighted_repair_by_row_and_bound_preferences():
    """With the row y >= 6 kept, nothing helps: the function never exceeds 3 (its end
    segments fall on both sides). With only the rows relaxable the least violation is 4."""
    case = CASES["over_the_peak"]
    p = build(case)
    assert p.repairWeightedInfeas([0, 1], [0, 1], [1, 1], [1, 1], "n", 0.0, "") == 1
    p2 = build(case)
    assert p2.repairWeightedInfeas([1, 1], [1, 1], [0, 0], [0, 0], "n", 0.0, "") == 0
    x = p2.getSolution()
    assert constraints_hold(case, x)
    assert 0 <= x[0] <= 10
    assert violation_at(case, x) == pytest.approx(4.0, abs=1e-6)  # x = 3, y = 3


@pytest.mark.parametrize("run, stopped", [
    (lambda p: p.firstIIS(1), 2),
    (lambda p: p.repairInfeas("c", "n", "n", 1, 1, 1, 1, 0.0), 4)], ids=["iis", "repair"])
def test_checktime_callbacks_stop_the_solves_of_the_checks(run, stopped):
    """The first call comes as the operation starts, the second from its first solve: a stop
    there ends the operation as stopped by the user."""
    p = build(CASES["tent"])
    calls = []

    def on_check(prob, data):
        calls.append(prob)
        if len(calls) == 2:
            prob.interrupt(kx.enums.StopType.USER)

    p.addCheckTimeCallback(on_check)
    assert run(p) == stopped
    assert len(calls) == 2
    assert p.attributes.stopstatus == kx.enums.StopType.USER


@pytest.mark.parametrize("name", ["tent", "min_abs", "pwl_and_max"])
def test_written_sets_read_back_as_their_own_infeasible_problems(name, tmp_path):
    """Each set written as LP text holds its rows and its piecewise-linear and general
    constraints (and nothing else of them), and is infeasible as read back."""
    p = build(CASES[name])
    p.IISAll()
    for k in range(1, p.IISStatus()[0] + 1):
        found = reported(p, k)
        p.writeIIS(k, 0, str(tmp_path / f"iis{k}.lp"))
        q = kx.problem()
        q.setOutputEnabled(False)
        q.readProb(str(tmp_path / f"iis{k}.lp"))
        count = {kind: sum(1 for kd, _ in found if kd == kind) for kind in ("row", "pwl", "gc")}
        a = q.attributes
        assert (a.rows, a.pwlcons, a.gencons) == (count["row"], count["pwl"], count["gc"])
        q.optimize()
        assert q.attributes.solstatus == kx.enums.SolStatus.INFEASIBLE
        p.writeIIS(k, 1, str(tmp_path / f"iis{k}.csv"))
        kinds = [line.split(",")[0] for line in
                 (tmp_path / f"iis{k}.csv").read_text().splitlines()[1:]]
        assert sorted(kinds) == sorted({"row": "R", "pwl": "P", "gc": "G", "lb": "C",
                                        "ub": "C"}[kd] for kd, _ in found)


@pytest.mark.parametrize("delta", [0.0, 0.5])
def test_repair_second_phase_minimises_the_objective_within_the_penalty(delta):
    """min x over the tent after the repair, the total violation held within (1 + delta)
    times its least value; SciPy solves both phases of the same penalty problem."""
    case = CASES["tent"]
    p = build(case)
    x = p.getVariable()
    p.setObjective(x[0])
    assert p.repairInfeas("c", "o", "n", 1, 1, 1, 1, delta) == 0
    point = p.getSolution()
    assert constraints_hold(case, point)
    least = least_violation(case)
    two = Milp(case, set(items_of(case)), elastic=True)
    violation_cols = {j: 1.0 for j, c in enumerate(two.cost) if c}
    two.row(violation_cols, -np.inf, (1 + delta) * least)
    two.cost = [0.0] * len(two.cost)
    two.cost[0] = 1.0
    truth = two.solve()
    assert violation_at(case, point) <= (1 + delta) * least + 1e-6
    assert point[0] == pytest.approx(truth.x[0], abs=1e-6)


@pytest.mark.parametrize("name", ["over_the_peak", "tent", "min_abs"])
def test_rows_only_scope_keeps_every_bound_in_force(name):
    case = CASES[name]
    p = build(case)
    p.controls.iisops = kx.enums.IISOps.ROWS
    assert p.firstIIS(1) == 0
    found = reported(p, 1)
    assert all(kind in ("row", "pwl", "gc") for kind, _ in found)
    bounds = {item for item in items_of(case) if item[0] in ("lb", "ub")}
    assert not feasible(case, found | bounds)
    for item in found:
        assert feasible(case, (found - {item}) | bounds), item
