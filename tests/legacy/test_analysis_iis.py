"""Deprecated IIS, repair, solution-file, tuner-file, sensitivity and strong-branching methods:
each warns once with its text, fills the caller's lists in place, and its answers are checked
against SciPy (feasibility of subsystems, elastic LPs, re-solves), not against the library."""
import itertools
import math
import warnings

import numpy as np
import pytest
from scipy.optimize import linprog

import korvex as kx

IE = kx.InterfaceError
FOUND, NO_MORE = 0, 1


def quiet(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return call()


# Rows as (coefficients over x, y, z, sense, rhs); all variables >= 0.
# Two separate IISs: {r0, r1, r2} (x + y >= 5 against x <= 1, y <= 1) and {r3, r4}.
INFEASIBLE = [((1, 1, 0), "G", 5), ((1, 0, 0), "L", 1), ((0, 1, 0), "L", 1),
              ((0, 0, 1), "G", 3), ((0, 0, 1), "L", 1), ((1, 0, 1), "L", 100)]
KNOWN_SETS = {frozenset({0, 1, 2}), frozenset({3, 4})}


def build(prob, rows, ub=None):
    xs = [prob.addVariable(name=n, ub=(ub or {}).get(n, kx.infinity)) for n in "xyz"]
    cons = [prob.addConstraint(kx.Sum(a * v for a, v in zip(coefs, xs)) <= rhs if sense == "L"
                               else kx.Sum(a * v for a, v in zip(coefs, xs)) >= rhs,
                               name=f"r{i}")
            for i, (coefs, sense, rhs) in enumerate(rows)]
    return xs, cons


def feasible(rows):
    """Is the system of `rows` (with x, y, z >= 0) feasible? Decided by SciPy."""
    if not rows:
        return True
    A = np.array([[a if s == "L" else -a for a in c] for c, s, _ in rows], dtype=float)
    b = np.array([r if s == "L" else -r for _, s, r in rows], dtype=float)
    res = linprog(np.zeros(3), A_ub=A, b_ub=b, bounds=[(0, None)] * 3, method="highs")
    return res.status == 0


@pytest.fixture
def infeasible(prob):
    xs, cons = build(prob, INFEASIBLE)
    return prob, xs, cons


def iis_rows(prob, k, cons):
    rowind = []
    quiet(lambda: prob.getiisdata(k, rowind))
    assert all(isinstance(r, kx.constraint) for r in rowind)
    return frozenset(cons.index(r) for r in rowind)


def test_first_next_find_irreducible_sets(infeasible, warns_once, deprecated):
    prob, _, cons = infeasible
    assert warns_once(lambda: prob.iisfirst(1),
                      deprecated("9.8", "use problem.firstIIS instead.")) == FOUND
    found = [iis_rows(prob, 1, cons)]
    while warns_once(prob.iisnext, deprecated("9.8", "use problem.nextIIS instead.")) == FOUND:
        found.append(iis_rows(prob, len(found) + 1, cons))
    assert set(found) == KNOWN_SETS
    for rows in found:
        subsystem = [INFEASIBLE[i] for i in rows]
        assert not feasible(subsystem)
        for smaller in itertools.combinations(subsystem, len(subsystem) - 1):
            assert feasible(list(smaller))


def test_iisall_and_iisstatus_fill_the_lists(infeasible, warns_once, deprecated, old_names):
    prob, _, cons = infeasible
    assert warns_once(prob.iisall, deprecated("9.8", "use problem.IISAll instead.")) is None
    nrows, ncols, suminf, numinf = [9] * 7, [], [], None
    count = warns_once(lambda: prob.iisstatus(nrows, ncols, suminf, numinf),
                       deprecated("9.8", "use problem.IISStatus instead."))
    assert count == 2
    # entry 0 is the initial problem, then one entry per IIS found
    sizes = sorted(len(iis_rows(prob, k, cons)) for k in (1, 2))
    assert len(nrows) == len(ncols) == len(suminf) == 3
    assert sorted(nrows[1:]) == sizes and ncols[1:] == [0, 0]
    # old names: the same answer with the old-names warning
    again = []
    assert warns_once(lambda: prob.iisstatus(rowsizes=again, colsizes=None, suminfeas=None,
                                             numinfeas=None),
                      deprecated("9.8", "use problem.IISStatus instead."), old_names) == 2
    assert again == nrows
    assert quiet(lambda: prob.iisstatus(None, None, None, None)) == 2


def test_iisstatus_without_iis_leaves_the_lists(infeasible):
    prob, _, _ = infeasible
    quiet(prob.iisall)
    quiet(prob.iisclear)
    kept = [1, 2]
    assert quiet(lambda: prob.iisstatus(kept, None, None, None)) is None
    assert kept == [1, 2]


def test_getiisdata_farkas_multipliers_and_isolations(infeasible, old_names, deprecated,
                                                      warns_once):
    prob, _, cons = infeasible
    quiet(prob.iisall)
    for k in (1, 2):
        rowind, contype, duals, isorows = [], ["stale"] * 9, [], []
        warns_once(lambda: prob.getiisdata(num=k, miisrow=rowind, constrainttype=contype,
                                           duals=duals, isolationrows=isorows),
                   deprecated("9.8", "use problem.getIISData instead."), old_names)
        rows = [INFEASIBLE[cons.index(r)] for r in rowind]
        assert contype == [s for _, s, _ in rows]
        assert all(isinstance(s, str) and s.lstrip("-").isdigit() for s in isorows)
        # Farkas: y' A >= 0 componentwise over x >= 0 while y' b < 0 (y >= 0 on <= rows
        # written as A x <= b) proves the rows infeasible.
        y = np.array(duals)
        A = np.array([c for c, _, _ in rows], dtype=float)
        b = np.array([r for _, _, r in rows], dtype=float)
        sign = np.array([1.0 if s == "L" else -1.0 for _, s, _ in rows])
        ylin = np.abs(y)  # the multipliers of the rows written as A x <= b
        assert (ylin @ (A * sign[:, None]) >= -1e-9).all()
        assert ylin @ (b * sign) < -1e-9


def test_getiisdata_of_a_feasible_problem_empties_the_lists(lp):
    assert quiet(lambda: lp.iisfirst(1)) == NO_MORE
    stale, kept = [1, 2, 3], None
    quiet(lambda: lp.getiisdata(0, stale, kept))
    assert stale == []


def test_iiswrite_reads_back_infeasible(infeasible, tmp_path, warns_once, deprecated):
    prob, _, _ = infeasible
    assert quiet(lambda: prob.iisfirst(1)) == FOUND
    path = tmp_path / "iis.lp"
    warns_once(lambda: prob.iiswrite(1, str(path), 0, "lp"),
               deprecated("9.8", "use problem.writeIIS instead."))
    back = kx.problem()
    back.setOutputEnabled(False)
    back.readProb(str(path))
    assert back.attributes.rows in (2, 3)
    back.optimize()
    assert back.attributes.solstatus == kx.enums.SolStatus.INFEASIBLE
    with pytest.raises(kx.SolverError):
        quiet(lambda: prob.iiswrite(7, str(path), 0, ""))


# ---- infeasibility repair --------------------------------------------------------------

REPAIR = [((1, 1, 0), "G", 5), ((1, 0, 0), "L", 1), ((0, 1, -1), "G", 0), ((0, 0, 1), "L", 1.5)]
REPAIR_UB = {"x": 3, "y": 2, "z": 2}


def elastic_penalty(le, ge):
    """Least sum of row violations / preference, by an elastic LP in SciPy (rows only)."""
    m, n = len(REPAIR), 3
    A, b, c = [], [], list(np.zeros(n))
    slack_cols = []
    for i, (coefs, sense, rhs) in enumerate(REPAIR):
        pref = le[i] if sense == "L" else ge[i]
        slack_cols.append(pref > 0)
        c.append(1.0 / pref if pref > 0 else 0.0)
    for i, (coefs, sense, rhs) in enumerate(REPAIR):
        row = [a if sense == "L" else -a for a in coefs] + [0.0] * m
        row[n + i] = -1.0
        A.append(row), b.append(rhs if sense == "L" else -rhs)
    bounds = [(0, REPAIR_UB[v]) for v in "xyz"] + [(0, None if s else 0) for s in slack_cols]
    res = linprog(c, A_ub=np.array(A), b_ub=np.array(b), bounds=bounds, method="highs")
    assert res.status == 0
    return res.fun


def penalty_of(prob, le, ge):
    x = np.array(prob.getSolution())
    total = 0.0
    for i, (coefs, sense, rhs) in enumerate(REPAIR):
        act = np.dot(coefs, x)
        if sense == "L" and act > rhs + 1e-9:
            total += (act - rhs) / le[i]
        if sense == "G" and act < rhs - 1e-9:
            total += (rhs - act) / ge[i]
    assert (x >= -1e-9).all() and (x <= np.array([3, 2, 2]) + 1e-9).all()
    return total


@pytest.fixture
def repair(prob):
    build(prob, REPAIR, ub=REPAIR_UB)
    return prob


@pytest.mark.parametrize("le, ge", [([1, 1, 1, 1], [1, 1, 1, 1]),
                                    ([0, 0.5, 2, 1], [3, 1, 0.25, 1])])
def test_repairweightedinfeas_reaches_the_elastic_minimum(repair, warns_once, deprecated,
                                                           le, ge):
    status = warns_once(lambda: repair.repairweightedinfeas(le, ge, None, None, "n", 0.0, ""),
                        deprecated("9.8", "use problem.repairWeightedInfeas instead."))
    assert status == 0
    assert penalty_of(repair, le, ge) == pytest.approx(elastic_penalty(le, ge), abs=1e-6)


def test_repairweightedinfeasbounds_with_open_caps(repair, warns_once, deprecated, old_names):
    le = ge = [1, 1, 1, 1]
    big = [1e20] * 4
    status = warns_once(
        lambda: repair.repairweightedinfeasbounds(
            lrp_array=le, grp_array=ge, lbp_array=None, ubp_array=None, lrb_array=big,
            grb_array=big, lbb_array=None, ubb_array=None, phase2="n", delta=0.0, optflags=""),
        deprecated("9.8", "use problem.repairWeightedInfeasBounds instead."), old_names)
    assert status == 0
    assert penalty_of(repair, le, ge) == pytest.approx(elastic_penalty(le, ge), abs=1e-6)


def test_repairinfeas_with_one_preference(repair, warns_once, deprecated):
    status = warns_once(lambda: repair.repairinfeas("c", "n", "r", 1, 1, 1, 1, 0),
                        deprecated("9.8", "use problem.repairInfeas instead."))
    assert status == 0
    ones = [1] * 4
    assert penalty_of(repair, ones, ones) == pytest.approx(elastic_penalty(ones, ones), abs=1e-6)


def test_repair_argument_errors(repair):
    with pytest.raises(IE, match=r"^Mismatched lengths in arguments: expected 4, found 3$"):
        quiet(lambda: repair.repairweightedinfeas([1] * 3, None, None, None, "n", 0.0, ""))
    with pytest.raises(TypeError):
        quiet(lambda: repair.repairweightedinfeas(None, None, None, None, "nn", 0.0, ""))
    with pytest.raises(TypeError):
        quiet(lambda: repair.repairinfeas("cc", "n", "r", 1, 1, 1, 1, 0))


# ---- infeasibility lists, LP solutions and solution files ------------------------------

@pytest.fixture
def lp(prob):
    """min -x - y, x <= 3: c1 x + 2y <= 4, c2 x + y >= 1; optimum x = 3, y = 0.5."""
    x = prob.addVariable(name="x", ub=3)
    y = prob.addVariable(name="y")
    prob.addConstraint(x + 2 * y <= 4, name="c1")
    prob.addConstraint(x + y >= 1, name="c2")
    prob.setObjective(-x - y)
    return prob


def test_loadlpsol_and_getinfeas_report_the_violations(lp, warns_once, deprecated):
    # x = 4 breaks its bound and c1 (4 + 2 > 4); c2 holds
    status = warns_once(lambda: lp.loadlpsol([4.0, 1.0], None, [0.0, 0.0], None),
                        deprecated("9.8", "use problem.loadLPSol instead."))
    assert status == 0
    x, slack, duals, djs = [], ["stale"], [], None
    warns_once(lambda: lp.getinfeas(x, slack, duals, djs),
               deprecated("9.8", "use problem.getInfeas instead."))
    rows = lp.getConstraint()
    assert [v.name for v in x] == ["x"]
    assert slack == [rows[0]]
    scaled = [[], [], [], []]
    warns_once(lambda: lp.getscaledinfeas(*scaled),
               deprecated("9.8", "use problem.getScaledInfeas instead."))
    assert [v.name for v in scaled[0]] == ["x"] and scaled[1] == [rows[0]]
    with pytest.raises(IE, match=r"^Mismatched lengths in arguments: expected 2, found 3$"):
        quiet(lambda: lp.loadlpsol([1, 2, 3]))


def test_getinfeas_of_a_feasible_point_empties_the_lists(lp):
    quiet(lambda: lp.loadlpsol(x=[1.0, 0.5]))
    x, slack = ["stale"], ["stale"]
    quiet(lambda: lp.getinfeas(mx=x, mslack=slack, mdual=None, mdj=None))
    assert x == [] and slack == []


def test_getlastbarsol_returns_the_status_and_fills_the_lists(lp, warns_once, deprecated):
    quiet(lambda: lp.lpoptimize("bx"))  # barrier without presolve
    x = [0.0] * 5
    status = warns_once(lambda: lp.getlastbarsol(x),
                        deprecated("9.8", "use problem.getLastBarSol instead."))
    assert isinstance(status, int)
    assert x == pytest.approx([3.0, 0.5], abs=1e-5)
    assert isinstance(quiet(lp.getlastbarsol), int)


@pytest.mark.parametrize("write, read, name", [("writebinsol", "readbinsol", "s.bsol"),
                                               ("writeslxsol", "readslxsol", "s.slx")])
def test_solution_files_round_trip(lp, tmp_path, warns_once, deprecated, write, read, name):
    quiet(lp.lpoptimize)
    path = str(tmp_path / name)
    replaces = {"writebinsol": "writeBinSol", "readbinsol": "readBinSol",
                "writeslxsol": "writeSlxSol", "readslxsol": "readSlxSol"}
    warns_once(lambda: getattr(lp, write)(path),
               deprecated("9.8", f"use problem.{replaces[write]} instead."))
    other = kx.problem()
    other.setOutputEnabled(False)
    x = other.addVariable(name="x", ub=3)
    y = other.addVariable(name="y")
    other.addConstraint(x + 2 * y <= 4, name="c1")
    other.addConstraint(x + y >= 1, name="c2")
    warns_once(lambda: getattr(other, read)(path, ""),
               deprecated("9.8", f"use problem.{replaces[read]} instead."))
    assert other.getSolution() == pytest.approx([3.0, 0.5], abs=1e-9)
    with pytest.raises(kx.SolverError):
        quiet(lambda: getattr(other, read)(str(tmp_path / "missing")))


@pytest.mark.parametrize("method, replaces", [("writesol", "writeSol"),
                                              ("writeprtsol", "writePrtSol")])
def test_text_solution_writers(lp, tmp_path, warns_once, deprecated, method, replaces):
    quiet(lp.lpoptimize)
    path = tmp_path / "out.txt"
    warns_once(lambda: getattr(lp, method)(filename=str(path)),
               deprecated("9.8", f"use problem.{replaces} instead."))
    files = list(tmp_path.iterdir())
    assert files and "0.5" in files[0].read_text()


def test_tuner_method_file_round_trip(lp, tmp_path, warns_once, deprecated):
    first, second = tmp_path / "a.tmf", tmp_path / "b.tmf"
    warns_once(lambda: lp.tunerwritemethod(str(first)),
               deprecated("9.8", "use problem.tunerWriteMethod instead."))
    warns_once(lambda: lp.tunerreadmethod(methodfile=str(first)),
               deprecated("9.8", "use problem.tunerReadMethod instead."))
    quiet(lambda: lp.tunerwritemethod(str(second)))
    assert first.read_text() == second.read_text()
    # an edited candidate list is what the tuner holds after reading it
    lines = [line for line in first.read_text().splitlines() if not line.startswith("presolve")]
    first.write_text("\n".join(lines) + "\n")
    quiet(lambda: lp.tunerreadmethod(str(first)))
    quiet(lambda: lp.tunerwritemethod(str(second)))
    assert [l for l in second.read_text().splitlines() if "=" in l] == \
        [l for l in lines if "=" in l]


def test_tuneprobsetfile_tunes_over_the_listed_files(lp, tmp_path, warns_once, deprecated):
    quiet(lambda: lp.writeProb(str(tmp_path / "m.lp"), "l"))
    (tmp_path / "set.txt").write_text("# the problems to tune over\nm.lp\n")
    tuned = kx.problem()
    tuned.setOutputEnabled(False)
    assert warns_once(lambda: tuned.tuneprobsetfile(str(tmp_path / "set.txt")),
                      deprecated("9.8", "use problem.tuneProbSetFile instead.")) is None
    assert quiet(lambda: tuned.tuneprobsetfile(setfile=str(tmp_path / "set.txt"), ifmip=0,
                                               sense=1)) is None
    with pytest.raises(kx.SolverError):
        quiet(lambda: tuned.tuneprobsetfile(str(tmp_path / "no-such-set")))


# ---- sensitivity ranges and strong branching ------------------------------------------

def solve(c, rhs, ub):
    """The LP of `lp` with changed data, solved by SciPy: (objective, x)."""
    res = linprog(c, A_ub=[[1, 2], [-1, -1]], b_ub=[rhs[0], -rhs[1]],
                  bounds=[(0, ub[0]), (0, ub[1])], method="highs")
    return res


def test_objsa_and_rhssa_match_re_solves(lp, warns_once, deprecated, old_names):
    quiet(lp.lpoptimize)
    xs = lp.getVariable()
    lower, upper = [], [7.0] * 4
    warns_once(lambda: lp.objsa(xs, lower, upper),
               deprecated("9.8", "use problem.objSA instead."))
    # each coefficient may move inside [lower, upper] and the vertex (3, 0.5) stays optimal;
    # a step beyond a finite end makes another point optimal
    for j in (0, 1):
        def optimum(v, j=j):
            c = [-1.0, -1.0]
            c[j] = v
            return solve(c, [4, 1], [3, np.inf]).x
        lo, up = lower[j], upper[j]
        for v in np.linspace(max(lo, -50), min(up, 50), 7)[1:-1]:
            assert optimum(v) == pytest.approx([3.0, 0.5], abs=1e-7)
        for v, end in ((lo - 0.1, lo), (up + 0.1, up)):
            if abs(end) < 1e19:
                assert optimum(v) != pytest.approx([3.0, 0.5], abs=1e-7)
    rlow, rup = [], []
    warns_once(lambda: lp.rhssa(mindex=[0], lower=rlow, upper=rup),
               deprecated("9.8", "use problem.rhsSA instead."), old_names)
    # c1's rhs: the basis (x at its bound, y basic, c2 loose) holds while y = (b - 3)/2 >= 0
    # and x + y >= 1, i.e. b >= 3
    assert rlow == pytest.approx([3.0]) and rup[0] > 1e19
    with pytest.raises(IE, match=r"^Must provide arguments colind, lower, upper$"):
        quiet(lambda: lp.objsa(xs, None, upper))
    with pytest.raises(IE, match=r"^Must provide arguments rowind, lower, upper$"):
        quiet(lambda: lp.rhssa([0], [], None))


def test_strongbranch_matches_separate_re_solves(lp, warns_once, deprecated):
    quiet(lp.lpoptimize)
    objval, status = [], ["stale"]
    # y <= 0 and y >= 1.5 (around y = 0.5), then x <= 0.5: optima -3, -2.5 and -2.25
    warns_once(lambda: lp.strongbranch([1, 1, 0], "ULU", [0.0, 1.5, 0.5], 1000, objval, status),
               deprecated("9.8", "use problem.strongBranch instead."))
    expect = [solve([-1, -1], [4, 1], [3, 0]).fun,
              linprog([-1, -1], A_ub=[[1, 2], [-1, -1]], b_ub=[4, -1],
                      bounds=[(0, 3), (1.5, None)], method="highs").fun,
              solve([-1, -1], [4, 1], [0.5, np.inf]).fun]
    assert len(set(np.round(expect, 6))) == 3
    assert objval == pytest.approx(expect, abs=1e-7)
    assert len(status) == 3 and all(isinstance(s, int) for s in status)
    # the model is restored
    quiet(lp.lpoptimize)
    assert lp.getSolution() == pytest.approx([3.0, 0.5])
    with pytest.raises(IE, match=r"^Must provide arguments colind, bndtype, bndval$"):
        quiet(lambda: lp.strongbranch(None, "U", [0.0], 10, [], []))
    with pytest.raises(IE, match=r"^Mismatched lengths in arguments: expected 2, found 1$"):
        quiet(lambda: lp.strongbranch([0, 1], "U", [0.0, 1.0], 10, None, None))


def test_writeslxsol_of_a_nonlinear_problem_writes_the_slp_solution(prob, tmp_path):
    # min exp(x) - 2x over sin(x) <= 0.5, 0 <= x <= 3: exp(x) - 2x falls until ln 2, beyond
    # the first feasible piece [0, pi/6], so the optimum from x = 0 is x = pi/6
    x = prob.addVariable(name="x", ub=3)
    prob.addConstraint(kx.sin(x) <= 0.5, name="wave")
    prob.setObjective(kx.exp(x) - 2 * x)
    path = tmp_path / "n.slx"
    # before a solve there is no SLP solution to write
    with pytest.raises(kx.SolverError, match="^KNLPwriteslxsol"):
        quiet(lambda: prob.writeslxsol(str(path)))
    prob.optimize()
    quiet(lambda: prob.writeslxsol(str(path), "d"))
    lines = [line.split() for line in path.read_text().splitlines()]
    assert lines[0][0] == "NAME" and lines[-1] == ["ENDATA"]
    values = {f[1]: [float(v) for v in f[2:]] for f in lines if f[0] in ("C", "R")}
    assert values["x"][0] == pytest.approx(math.pi / 6, abs=1e-5)
    # the row's slack: 0.5 - sin(pi/6) = 0, and its dual is written beside it
    assert values["wave"][0] == pytest.approx(0.0, abs=1e-5) and len(values["wave"]) == 2
