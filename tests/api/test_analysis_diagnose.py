"""Irreducible infeasible sets, infeasibility repair, sensitivity ranges, strong branching,
basis transforms and the tuner as methods of korvex.problem, checked against SciPy re-solves,
brute-force irreducibility checks and NumPy's inverse of the basis."""
import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, linprog, milp

import korvex
from korvex.enums import SolStatus

IE = korvex.InterfaceError
INF = 1e20


class Lp:
    """A model as arrays (the independent truth), loadable into a korvex problem."""

    def __init__(self, A, types, rhs, lb, ub, obj=None, integer=()):
        self.A = np.array(A, dtype=float)
        self.types, self.rhs = types, np.array(rhs, dtype=float)
        self.lb, self.ub = np.array(lb, dtype=float), np.array(ub, dtype=float)
        self.obj = np.zeros(self.A.shape[1]) if obj is None else np.array(obj, dtype=float)
        self.integer = list(integer)

    def build(self, name=""):
        p = korvex.problem(name=name)
        p.setOutputEnabled(False)
        m, n = self.A.shape
        xs = [p.addVariable(lb=self.lb[j], ub=self.ub[j] if self.ub[j] < INF else korvex.infinity,
                            vartype=korvex.integer if j in self.integer else korvex.continuous)
              for j in range(n)]
        cons = []
        for i in range(m):
            body = korvex.Sum([self.A[i, j] * xs[j] for j in range(n) if self.A[i, j]])
            cons.append({"L": body <= self.rhs[i], "G": body >= self.rhs[i],
                         "E": body == self.rhs[i]}[self.types[i]])
        p.addConstraint(cons)
        p.setObjective(korvex.Sum([self.obj[j] * xs[j] for j in range(n)]))
        return p, xs, cons

    def limits(self, i, side=None):
        t, r = self.types[i], self.rhs[i]
        lo = r if t in "GE" and side != "L" else -np.inf
        up = r if t in "LE" and side != "G" else np.inf
        return lo, up

    def linprog(self, rows=None, lb=None, ub=None, obj=None, rhs=None):
        """SciPy's optimum of the subsystem `rows` (index -> side or None, all by default)."""
        rows = dict.fromkeys(range(len(self.types))) if rows is None else dict(rows)
        rhs = self.rhs if rhs is None else rhs
        A_ub, b_ub, A_eq, b_eq = [], [], [], []
        for i, side in rows.items():
            t = self.types[i] if side is None else side
            if t == "E":
                A_eq.append(self.A[i]), b_eq.append(rhs[i])
            elif t == "L":
                A_ub.append(self.A[i]), b_ub.append(rhs[i])
            else:
                A_ub.append(-self.A[i]), b_ub.append(-rhs[i])
        lb = self.lb if lb is None else lb
        ub = self.ub if ub is None else ub
        return linprog(self.obj if obj is None else obj,
                       A_ub=np.array(A_ub) if A_ub else None, b_ub=b_ub or None,
                       A_eq=np.array(A_eq) if A_eq else None, b_eq=b_eq or None,
                       bounds=[(lo if lo > -INF else None, up if up < INF else None)
                               for lo, up in zip(lb, ub)], method="highs")


# ---- sensitivity and strong branching ------------------------------------------------------

# min -x0 - x1 + x2 s.t. x0 + 2x1 + x2 <= 4, 3x0 + x1 - x2 <= 6, x0 + x1 >= 1, 0 <= x <= 10:
# optimum (1.6, 1.2, 0), nondegenerate.
SA = Lp(A=[[1, 2, 1], [3, 1, -1], [1, 1, 0]], types="LLG", rhs=[4, 6, 1], lb=[0] * 3,
        ub=[10] * 3, obj=[-1, -1, 1])


@pytest.fixture
def solved():
    p, xs, cons = SA.build()
    assert p.optimize()[1] == SolStatus.OPTIMAL
    return p, xs, cons


def duals(res):
    return np.concatenate([res.ineqlin.marginals, res.lower.marginals, res.upper.marginals])


def probes(value, lo, up):
    """Points inside the range and just outside its finite ends."""
    inside = [value + 0.5 * (min(up, value + 4) - value),
              value - 0.5 * (value - max(lo, value - 4))]
    outside = [e + s * 0.25 for e, s in ((lo, -1), (up, 1)) if abs(e) < INF]
    return inside, outside


def changed(array, k, v):
    out = np.array(array, dtype=float)
    out[k] = v
    return out


def test_objective_ranges_match_resolves(solved):
    p, xs, _ = solved
    lower, upper = p.objSA(xs)
    assert all(isinstance(v, float) for v in lower + upper) and len(lower) == 3
    # the vertex of rows 0 and 1 stays optimal for c0 in [-3, -0.5] and c1 in [-2, -1/3]
    np.testing.assert_allclose(lower[:2], [-3.0, -2.0], atol=1e-9)
    np.testing.assert_allclose(upper[:2], [-0.5, -1.0 / 3.0], atol=1e-9)
    x0 = SA.linprog().x
    for j in range(3):
        inside, outside = probes(SA.obj[j], lower[j], upper[j])
        for c in inside:
            np.testing.assert_allclose(SA.linprog(obj=changed(SA.obj, j, c)).x, x0, atol=1e-7)
        for c in outside:
            assert np.abs(SA.linprog(obj=changed(SA.obj, j, c)).x - x0).max() > 1e-6, (j, c)


def test_rhs_ranges_match_resolves(solved):
    p, _, cons = solved
    lower, upper = p.rhsSA(cons)
    np.testing.assert_allclose(lower[:2], [2.0, 2.0], atol=1e-9)
    np.testing.assert_allclose(upper[:2], [12.0, 12.0], atol=1e-9)
    y0 = duals(SA.linprog())
    for i in range(3):
        inside, outside = probes(SA.rhs[i], lower[i], upper[i])
        for r in inside:
            res = SA.linprog(rhs=changed(SA.rhs, i, r))
            assert res.status == 0
            np.testing.assert_allclose(duals(res), y0, atol=1e-7)
        for r in outside:
            res = SA.linprog(rhs=changed(SA.rhs, i, r))
            assert res.status != 0 or np.abs(duals(res) - y0).max() > 1e-6, (i, r)


def test_bound_ranges_match_resolves(solved):
    p, _, _ = solved
    ranges = p.bndSA([0, 1, 2])
    assert len(ranges) == 4 and all(len(r) == 3 for r in ranges)
    y0 = duals(SA.linprog())
    for j in range(3):
        for key, lo, up in (("lb", ranges[0][j], ranges[1][j]),
                            ("ub", ranges[2][j], ranges[3][j])):
            inside, outside = probes(getattr(SA, key)[j], lo, up)
            for v in inside:
                res = SA.linprog(**{key: changed(getattr(SA, key), j, v)})
                assert res.status == 0
                np.testing.assert_allclose(duals(res), y0, atol=1e-7)
            for v in outside:
                res = SA.linprog(**{key: changed(getattr(SA, key), j, v)})
                assert res.status != 0 or np.abs(duals(res) - y0).max() > 1e-6, (key, j, v)


def test_strong_branching_matches_resolves(solved):
    p, xs, _ = solved
    branches = [(0, "U", 1.0), (0, "L", 2.0), (1, "U", 1.0), (1, "L", 2.0), (2, "B", 3.0),
                (0, "L", 11.0)]
    objval, status = p.strongBranch([xs[j] for j, _, _ in branches], [b for _, b, _ in branches],
                                    [v for _, _, v in branches], 1000)
    assert all(isinstance(s, int) for s in status)
    for k, (j, t, v) in enumerate(branches):
        lb = changed(SA.lb, j, v) if t != "U" else SA.lb
        ub = changed(SA.ub, j, v) if t != "L" else SA.ub
        res = SA.linprog(lb=lb, ub=ub)
        if res.status == 0:
            assert status[k] == 1 and objval[k] == pytest.approx(res.fun)
        else:
            assert res.status == 2 and status[k] == 2
    # the model keeps its optimum
    np.testing.assert_allclose(p.getSolution(), SA.linprog().x, atol=1e-7)
    assert p.strongBranch([], [], [], 10) == ([], [])


@pytest.mark.parametrize("call, text", [
    (lambda p: p.strongBranch([0, 1], ["U", "L"], [0.0], 10),
     "Arguments 'colind', 'bndtype' and 'bndval' must have the same length"),
    (lambda p: p.strongBranch([0], ["U"], [1.0], 2.5),
     "Error in argument 'iterlim': Value is not an integer"),
    (lambda p: p.basisStability(0, None, 0),
     "Error in argument 'norm': Value is not an integer"),
])
def test_sensitivity_refusals(solved, call, text):
    with pytest.raises(IE, match=f"^{text}$"):
        call(solved[0])


def row_duals(lp, res):
    """d objective / d rhs of each row (SciPy gives them for the <= form it was handed)."""
    return np.array([m if t == "L" else -m for t, m in zip(lp.types, res.ineqlin.marginals)])


def test_dual_range_estimates_match_resolves_beyond_the_rhs_range(solved):
    p, _, cons = solved
    lower, upper = p.rhsSA(cons)
    mindual, maxdual = p.estimateRowDualRanges(cons, 1000)
    y0 = row_duals(SA, SA.linprog())
    for i in range(3):
        duals = [y0[i]]
        for end, step in ((lower[i], -1e-4), (upper[i], 1e-4)):
            if abs(end) < INF:
                res = SA.linprog(rhs=changed(SA.rhs, i, end + step))
                duals.append(row_duals(SA, res)[i] if res.status == 0
                             else (-INF if step < 0 else INF))
        assert mindual[i] == pytest.approx(min(duals), abs=1e-7)
        assert maxdual[i] == pytest.approx(max(duals), abs=1e-7)
    assert isinstance(p.basisStability(0, 0, 0), float)


# ---- basis transforms ------------------------------------------------------------------------

def basis_matrix(p):
    """B from the reported pivot order: e_i for row i, a_j for column j (no spare rows)."""
    m = SA.A.shape[0]
    order = p.getPivotOrder()
    assert sorted(order) == sorted(set(order)) and len(order) == m
    return np.column_stack([np.eye(m)[:, k] if k < m else SA.A[:, k - m] for k in order])


def test_transforms_invert_the_basis(solved):
    p = solved[0]
    B = basis_matrix(p)
    v = np.array([1.0, -2.0, 0.5])
    np.testing.assert_allclose(p.FTran(list(v)), np.linalg.solve(B, v), atol=1e-9)
    np.testing.assert_allclose(p.BTran(list(v)), np.linalg.solve(B.T, v), atol=1e-9)
    # a short vector is padded with zeros, a long one cut to the row count
    np.testing.assert_allclose(p.FTran([1.0]), np.linalg.solve(B, [1.0, 0, 0]), atol=1e-9)
    np.testing.assert_allclose(p.BTran([1.0, 0, 0, 9.0]), np.linalg.solve(B.T, [1.0, 0, 0]),
                               atol=1e-9)


@pytest.mark.parametrize("method, transpose", [("sparseFTran", False), ("sparseBTran", True)])
def test_sparse_transforms_match_the_dense_ones(solved, method, transpose):
    p = solved[0]
    B = basis_matrix(p)
    B = B.T if transpose else B
    # row 1 alone: the rows the input does not name are zero, not stale input values
    val, ind = getattr(p, method)([2.0], [1])
    want = np.linalg.solve(B, [0.0, 2.0, 0.0])
    assert sorted(ind) == [i for i in range(3) if abs(want[i]) > 1e-12]
    np.testing.assert_allclose(val, want[ind], atol=1e-9)
    val, ind = getattr(p, method)([1.0, 3.0], [2, 0])
    dense = np.zeros(3)
    dense[ind] = val
    np.testing.assert_allclose(dense, np.linalg.solve(B, [3.0, 0.0, 1.0]), atol=1e-9)


@pytest.mark.parametrize("val, ind, text", [
    ([1.0], [0, 1], "Arguments 'val' and 'ind' must have the same length"),
    ([1.0], [3], "Argument 'ind' holds an index that is not a row of the problem"),
    ([1.0], [-1], "Argument 'ind' holds an index that is not a row of the problem"),
    ([1.0] * 4, [0, 1, 2, 0], "Argument 'ind' has more entries than the problem has rows"),
])
def test_sparse_transform_refusals(solved, val, ind, text):
    with pytest.raises(IE, match=f"^{text}$"):
        solved[0].sparseFTran(val, ind)


def test_pivot_changes_the_basis_as_named(solved):
    p, xs, cons = solved
    m = len(cons)
    before = p.getPivotOrder()
    assert sorted(before) == [2, m, m + 1]  # row 2 and columns 0, 1 basic
    # x2 (simplex index m + 2) enters and row 2 leaves, given as objects
    p.pivot(xs[2], cons[2])
    after = p.getPivotOrder()
    assert sorted(after) == [m, m + 1, m + 2]
    B = basis_matrix(p)
    v = np.array([0.5, 1.0, -1.0])
    np.testing.assert_allclose(B @ np.array(p.FTran(list(v))), v, atol=1e-9)
    # and back by plain indices
    p.pivot(2, m + 2)
    assert sorted(p.getPivotOrder()) == sorted(before)
    with pytest.raises(korvex.SolverError):
        p.pivot(m, 0)  # column 0 is basic: it cannot enter


@pytest.mark.parametrize("args, text", [
    ((-1, 0), "Error in argument 'enter': Invalid variable or constraint index"),
    ((2 ** 31, 0), "Error in argument 'enter': Invalid variable or constraint index"),
    ((1.0, 0), "Error in argument 'enter': Value is not a variable, constraint or index"),
    ((0, "x"), "Error in argument 'leave': Value is not a variable, constraint or index"),
    ((0, np.int64(-3)), "Error in argument 'leave': Invalid variable or constraint index"),
])
def test_pivot_refusals(solved, args, text):
    with pytest.raises(IE, match=f"^{text}$"):
        solved[0].pivot(*args)


def test_pivot_refuses_an_object_of_another_problem(solved):
    other, xs, _ = SA.build()
    with pytest.raises(IE, match="^Error in argument 'enter': Variable is from a different "
                                 "problem$"):
        solved[0].pivot(xs[0], 0)
    del other  # gone with its problem: now a deleted variable
    with pytest.raises(IE, match="^Error in argument 'enter': Variable has been deleted from "
                                 "the problem$"):
        solved[0].pivot(xs[0], 0)


def test_presolve_map_of_a_plain_problem(solved):
    assert solved[0].getPresolveMap() == ([0, 1, 2], [0, 1, 2])


# ---- irreducible infeasible sets -------------------------------------------------------------

# Three separate IISs over x, y, z, w (all >= 0):
#   A: r0 x + y >= 5, r1 x <= 1, r2 y <= 1;  B: r3 z >= 3, r4 z <= 1;
#   C: r6 w >= 4 against w's upper bound 2;  r5 x + z <= 100 is in none.
THREE = Lp(A=[[1, 1, 0, 0], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 1, 0],
              [1, 0, 1, 0], [0, 0, 0, 1]],
           types="GLLGLLG", rhs=[5, 1, 1, 3, 1, 100, 4], lb=[0] * 4, ub=[INF, INF, INF, 2])
THREE_SETS = {frozenset({("R", 0), ("R", 1), ("R", 2)}), frozenset({("R", 3), ("R", 4)}),
              frozenset({("R", 6), ("U", 3)})}

# Only integrality makes these infeasible: 2x - 2y = 1 and 3z = 1 with x, y, z integer.
MIP = Lp(A=[[2, -2, 0], [1, 1, 0], [0, 0, 3]], types="ELE", rhs=[1, 10, 1],
         lb=[0] * 3, ub=[10] * 3, integer=[0, 1, 2])


def items(data):
    rowind, colind, _, bndtype = data[:4]
    return frozenset([("R", i) for i in rowind] + list(zip(bndtype, colind)))


def feasible(lp, rows, bounds, mip=False):
    """Is the subsystem of `rows` ({index: side}) and `bounds` ({(kind, column)}) feasible?"""
    n = lp.A.shape[1]
    lb = np.array([lp.lb[j] if ("L", j) in bounds else -np.inf for j in range(n)])
    ub = np.array([lp.ub[j] if ("U", j) in bounds else np.inf for j in range(n)])
    if mip:
        cons = [LinearConstraint(lp.A[[i]], *lp.limits(i, s)) for i, s in rows.items()]
        integrality = np.zeros(n)
        integrality[lp.integer] = 1
        return milp(np.zeros(n), constraints=cons or None, integrality=integrality,
                    bounds=Bounds(lb, ub)).status == 0
    return lp.linprog(rows=rows, lb=np.where(np.isinf(lb), -INF, lb),
                      ub=np.where(np.isinf(ub), INF, ub), obj=np.zeros(n)).status == 0


def assert_irreducible(lp, data, mip=False):
    rowind, colind, contype, bndtype = data[:4]
    rows = dict(zip(rowind, contype))
    bounds = set(zip(bndtype, colind))
    if mip:
        bounds = {(k, j) for j in range(lp.A.shape[1]) for k in "LU"}
    assert not feasible(lp, rows, bounds, mip)
    for i in rows:
        assert feasible(lp, {k: s for k, s in rows.items() if k != i}, bounds, mip), i
    if not mip:
        for b in bounds:
            assert feasible(lp, rows, bounds - {b}), b


def test_iis_all_finds_the_three_sets():
    p = THREE.build()[0]
    assert p.IISStatus() == (-1, [], [], [], [])
    assert p.IISAll() is None
    niis, nrows, ncols, suminfeas, numinfeas = p.IISStatus()
    assert niis == 3 and len(nrows) == len(ncols) == len(suminfeas) == len(numinfeas) == 4
    found = [p.getIISData(k) for k in range(1, 4)]
    assert {items(d) for d in found} == THREE_SETS
    for k, d in enumerate(found, 1):
        assert_irreducible(THREE, d)
        assert nrows[k] == len(d[0]) and ncols[k] == len(d[1])
        assert all(isinstance(c, str) and len(c) == 1 for c in d[2] + d[3])
    # isolation marks: unknown until asked for
    assert set(found[1][6] + found[1][7]) == {-1}
    assert p.IISIsolations(2) is None
    assert set(p.getIISData(2)[6] + p.getIISData(2)[7]) == {1}
    assert p.nextIIS() == 1  # no more
    p.clearIIS()
    assert p.IISStatus()[0] == -1


def test_first_and_next_find_irreducible_sets():
    p = THREE.build()[0]
    assert p.firstIIS(1) == 0
    seen = [items(p.getIISData(1))]
    while (status := p.nextIIS()) == 0:
        seen.append(items(p.getIISData(len(seen) + 1)))
    assert status == 1 and set(seen) == THREE_SETS and len(seen) == 3
    # IIS 0, the initial infeasible subproblem, is infeasible too
    assert_irreducible_or_infeasible = p.getIISData(0)
    rows = dict(zip(assert_irreducible_or_infeasible[0], assert_irreducible_or_infeasible[2]))
    bounds = set(zip(assert_irreducible_or_infeasible[3], assert_irreducible_or_infeasible[1]))
    assert not feasible(THREE, rows, bounds)


def test_mip_iis_by_integrality():
    p = MIP.build()[0]
    p.IISAll()
    niis = p.IISStatus()[0]
    found = [p.getIISData(k) for k in range(1, niis + 1)]
    assert {items(d) for d in found} == {frozenset({("R", 0)}), frozenset({("R", 2)})}
    for d in found:
        assert_irreducible(MIP, d, mip=True)


@pytest.mark.parametrize("lp", [THREE, MIP], ids=["lp", "mip"])
def test_written_iis_reads_back_infeasible(lp, tmp_path):
    p = lp.build()[0]
    assert p.firstIIS(1) == 0
    path = tmp_path / "sub.lp"
    p.writeIIS(1, 0, str(path))
    back = korvex.problem()
    back.setOutputEnabled(False)
    back.readProb(str(path))
    assert back.attributes.rows == len(p.getIISData(1)[0])
    assert back.optimize()[1] == SolStatus.INFEASIBLE
    listing = tmp_path / "sub.csv"
    p.writeIIS(1, 1, str(listing), None)
    assert len(listing.read_text().splitlines()) == 1 + sum(map(len, p.getIISData(1)[:2]))


@pytest.mark.parametrize("args, written", [
    ((), "three.iis.lp"), ((None, None), "three.iis.lp"), ((None, "mps"), "three.iis.mps"),
    ((None, "lp"), "three.iis.lp")])
def test_written_iis_takes_the_problem_name_by_default(tmp_path, monkeypatch, args, written):
    monkeypatch.chdir(tmp_path)
    p = THREE.build("three")[0]
    p.IISAll()
    p.writeIIS(1, 0, *args)
    assert [f.name for f in tmp_path.iterdir()] == [written]


@pytest.mark.parametrize("call, text", [
    (lambda p: p.firstIIS(None), "Error in argument 'mode': Value is not an integer"),
    (lambda p: p.printIIS(2 ** 31), "Error in argument 'iis': int too big to convert"),
    (lambda p: p.writeIIS(1, 0, 3), "Error in argument 'filename': Value is not a string"),
    (lambda p: p.writeIIS(1, 0, "f.lp", 1), "Error in argument 'flags': Value is not a string"),
    (lambda p: p.repairInfeas("c", "o", "", 1.0, 1.0, 1.0, 1.0, 0.001),
     "Error in argument 'flags': Value is not a single character"),
    (lambda p: p.repairWeightedInfeas([1] * 7, [1] * 7, [0] * 4, [0] * 4, "nn", 0.0, ""),
     "Error in argument 'phase2': Value is not a single character"),
    (lambda p: p.repairWeightedInfeas([1] * 7, [1] * 7, [0] * 4, [0] * 4, 200, 0.0, ""),
     "Error in argument 'phase2': int too big to convert"),
    (lambda p: p.repairWeightedInfeas([1] * 7, 5, [0] * 4, [0] * 4, "n", 0.0, ""),
     "Argument 'gepref' must be iterable"),
])
def test_iis_and_repair_refusals(call, text):
    p = THREE.build()[0]
    with pytest.raises(IE, match=f"^{text}$"):
        call(p)
    assert p.IISStatus()[0] == -1


# ---- infeasibility repair ---------------------------------------------------------------------

# r0 x + y >= 5, r1 x <= 1, r2 y - z = 0, r3 z <= 1.5; x in [0, 3], y, z in [0, 2].
REPAIR = Lp(A=[[1, 1, 0], [1, 0, 0], [0, 1, -1], [0, 0, 1]], types="GLEL",
            rhs=[5, 1, 0, 1.5], lb=[0, 0, 0], ub=[3, 2, 2])


def elastic_minimum(lp, le, ge, lbp, ubp, caps=None):
    """The least weighted violation by an elastic LP (SciPy): one slack column per relaxable
    row side or bound, costing 1/preference, at most caps[(kind, index)]."""
    caps = caps or {}
    m, n = lp.A.shape
    slacks = ([("le", i) for i in range(m) if le[i] > 0 and lp.types[i] in "LE"]
              + [("ge", i) for i in range(m) if ge[i] > 0 and lp.types[i] in "GE"]
              + [("lb", j) for j in range(n) if lbp[j] > 0]
              + [("ub", j) for j in range(n) if ubp[j] > 0])
    pref = {"le": le, "ge": ge, "lb": lbp, "ub": ubp}
    c = np.concatenate([np.zeros(n), [1.0 / pref[k][i] for k, i in slacks]])
    A_ub, b_ub = [], []

    def row(coefs, slack, sign):
        r = np.concatenate([coefs, np.zeros(len(slacks))])
        if slack in slacks:
            r[n + slacks.index(slack)] = sign
        return r

    for i in range(m):
        lo, up = lp.limits(i)
        if up < np.inf:
            A_ub.append(row(lp.A[i], ("le", i), -1)), b_ub.append(up)
        if lo > -np.inf:
            A_ub.append(row(-lp.A[i], ("ge", i), -1)), b_ub.append(-lo)
    for j in range(n):
        unit = np.eye(n)[j]
        A_ub.append(row(-unit, ("lb", j), -1)), b_ub.append(-lp.lb[j])
        A_ub.append(row(unit, ("ub", j), -1)), b_ub.append(lp.ub[j])
    res = linprog(c, A_ub=np.array(A_ub), b_ub=b_ub,
                  bounds=[(None, None)] * n + [(0, caps.get(k)) for k in slacks], method="highs")
    assert res.status == 0
    return res.fun


def penalty_at(lp, x, le, ge, lbp, ubp):
    total = 0.0
    act = lp.A @ x
    for i in range(lp.A.shape[0]):
        lo, up = lp.limits(i)
        if act[i] > up + 1e-9:
            total += (act[i] - up) / le[i]
        if act[i] < lo - 1e-9:
            total += (lo - act[i]) / ge[i]
    for j in range(lp.A.shape[1]):
        if x[j] < lp.lb[j] - 1e-9:
            total += (lp.lb[j] - x[j]) / lbp[j]
        if x[j] > lp.ub[j] + 1e-9:
            total += (x[j] - lp.ub[j]) / ubp[j]
    return total


@pytest.mark.parametrize("le, ge, lbp, ubp", [
    ([1, 1, 1, 1], [1, 1, 1, 1], [0, 0, 0], [0, 0, 0]),
    ([0, 0.5, 2, 1], [3, 1, 0, 1], [0, 0, 0], [1, 4, 0.25]),
])
def test_repair_weighted_reaches_the_minimal_penalty(le, ge, lbp, ubp):
    p = REPAIR.build()[0]
    assert p.repairWeightedInfeas(le, ge, lbp, ubp, "n", 0.0, "") == 0
    x = np.array(p.getSolution())
    want = elastic_minimum(REPAIR, le, ge, lbp, ubp)
    assert penalty_at(REPAIR, x, le, ge, lbp, ubp) == pytest.approx(want, abs=1e-6)


def test_repair_with_caps_and_one_preference():
    p = REPAIR.build()[0]
    assert p.repairInfeas("c", "n", "r", 1.0, 1.0, 1.0, 1.0, 0.0) == 0
    ones, zeros = [1] * 4, [0] * 3
    x = np.array(p.getSolution())
    assert penalty_at(REPAIR, x, ones, ones, zeros, zeros) == pytest.approx(
        elastic_minimum(REPAIR, ones, ones, zeros, zeros), abs=1e-6)
    # the upper bound of y may move by 0.5 at most
    le, ge, lbp, ubp = [0, 1, 0, 10], [0] * 4, [1, 1, 1], [1, 10, 10]
    caps = [[INF] * 4, [INF] * 4, [INF] * 3, [INF, 0.5, INF]]
    q = REPAIR.build()[0]
    assert q.repairWeightedInfeasBounds(le, ge, lbp, ubp, *caps, "n", 0.0, "") == 0
    x = np.array(q.getSolution())
    assert x[1] <= 2.5 + 1e-7
    assert penalty_at(REPAIR, x, le, ge, lbp, ubp) == pytest.approx(
        elastic_minimum(REPAIR, le, ge, lbp, ubp, {("ub", 1): 0.5}), abs=1e-6)


# ---- tuner -----------------------------------------------------------------------------------

# max 5x + 4y + 3z s.t. 2x + 3y + z <= 5, 4x + y + 2z <= 11, 3x + 4y + 2z <= 8, integer
TUNE = Lp(A=[[2, 3, 1], [4, 1, 2], [3, 4, 2]], types="LLL", rhs=[5, 11, 8], lb=[0] * 3,
          ub=[10] * 3, obj=[-5, -4, -3], integer=[0, 1, 2])


def test_tune_writes_a_method_that_reads_back(tmp_path):
    p = TUNE.build()[0]
    assert p.tune() is None
    res = milp(TUNE.obj, constraints=LinearConstraint(TUNE.A, -np.inf, TUNE.rhs),
               integrality=np.ones(3), bounds=Bounds(0, 10))
    assert TUNE.obj @ np.array(p.getSolution()) == pytest.approx(res.fun)
    first, second = tmp_path / "a.tmf", tmp_path / "b.tmf"
    p.tunerWriteMethod(str(first))
    assert first.read_text()
    q = TUNE.build()[0]
    q.tunerReadMethod(str(first))
    q.tunerWriteMethod(methodfile=str(second))
    assert second.read_text() == first.read_text()
    q.tune(None)


def test_tune_over_a_problem_set_leaves_the_model_alone(tmp_path):
    TUNE.build()[0].writeProb(str(tmp_path / "one.lp"))
    setfile = tmp_path / "set.txt"
    setfile.write_text("one.lp\n")
    (tmp_path / "m.tmf").write_text("presolve = 0, 1\n")
    p, xs, _ = SA.build()
    p.tunerReadMethod(str(tmp_path / "m.tmf"))
    for args in ((), (None, None), (1, True), (-1, 0)):
        assert p.tuneProbSetFile(str(setfile), *args) is None
    assert p.optimize()[1] == SolStatus.OPTIMAL
    np.testing.assert_allclose(p.getSolution(xs), SA.linprog().x, atol=1e-7)
    setfile.write_text("one.lp\nmissing.lp\n")
    with pytest.raises(korvex.SolverError, match="set.txt:2:"):
        p.tuneProbSetFile(str(setfile))


def test_text_signatures():
    import inspect
    p = korvex.problem()
    assert str(inspect.signature(p.writeIIS)) == "(iis, filetype, filename=None, flags=None)"
    assert str(inspect.signature(p.tuneProbSetFile)) == "(setfile, ifmip=-1, sense=0)"
    assert str(inspect.signature(p.tune)) == "(flags=None)"
    assert str(inspect.signature(p.IISStatus)) == "()"
    assert str(inspect.signature(p.pivot)) == "(enter, leave)"


@pytest.mark.parametrize("call, text", [
    (lambda p: p.tune(3), "Error in argument 'flags': Value is not a string"),
    (lambda p: p.tuneProbSetFile(None), "Error in argument 'setfile': Value is not a string"),
    (lambda p: p.tuneProbSetFile("s.txt", 1.5),
     "Error in argument 'ifmip': Value is not an integer"),
    (lambda p: p.tunerReadMethod(3), "Error in argument 'methodfile': Value is not a string"),
    (lambda p: p.tunerWriteMethod(None), "Error in argument 'methodfile': Value is not a string"),
])
def test_tuner_refusals(call, text):
    with pytest.raises(IE, match=f"^{text}$"):
        call(TUNE.build()[0])


def test_tuner_reports_a_bad_method_file(tmp_path):
    bad = tmp_path / "bad.tmf"
    bad.write_text("nosuchcontrol = 1\n")
    with pytest.raises(korvex.SolverError):
        TUNE.build()[0].tunerReadMethod(str(bad))


def test_pivots_follow_the_ratio_test():
    # max 3x + 2y, x + y <= 4, x + 3y <= 6: optimal at x = 4 with c1 tight and c2's slack basic.
    p = korvex.problem()
    p.setOutputEnabled(False)
    p.controls.presolve = 0
    x, y = p.addVariable(name="x"), p.addVariable(name="y")
    c1, c2 = x + y <= 4, x + 3 * y <= 6
    p.addConstraint(c1, c2)
    p.setObjective(3 * x + 2 * y, sense=korvex.maximize)
    p.lpOptimize()
    col = 2  # simplex numbering: rows 0, 1, then the columns
    # y entering: x = 4 - y, c2's slack 2 - 2y leaves first at y = 1 (x = 3, objective 11).
    out, point, obj = p.getPivots(y)
    assert out == [1] and point[col:] == pytest.approx([3, 1]) and obj == pytest.approx(11)
    assert p.getPivots(col + 1) == (out, point, obj)
    # c1's slack entering: x = 4 - s leaves at s = 4 (objective 0).
    out, point, obj = p.getPivots(c1)
    assert out == [col] and point[col:] == pytest.approx([0, 0]) and obj == pytest.approx(0)
    with pytest.raises(korvex.InterfaceError, match="Error in argument 'enter'"):
        p.getPivots(-1)
