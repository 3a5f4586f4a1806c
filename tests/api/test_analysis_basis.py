"""Bases, solution and basis files, solution vectors, rays, infeasibilities and the
calculations on user vectors of korvex.problem, checked against NumPy arithmetic on a copy
of the model and against re-solves of fresh copies."""
import gzip
import pathlib

import numpy as np
import pytest

import korvex
from tests.problem.mps_text import read_mps

IE, SE = korvex.InterfaceError, korvex.SolverError

# min -x0 - 2 x1 + x2  s.t.  x0 + 2 x1 + x2 <= 4,  3 x0 + x1 - x2 >= 1,  x0 + x2 == 1,
# 0 <= x <= 10.
A = np.array([[1.0, 2.0, 1.0], [3.0, 1.0, -1.0], [1.0, 0.0, 1.0]])
RHS = np.array([4.0, 1.0, 1.0])
OBJ = np.array([-1.0, -2.0, 1.0])


def build(a=A, rhs=RHS, obj=OBJ, senses="LGE", ub=10.0):
    p = korvex.problem(name="basis")
    p.setOutputEnabled(False)
    xs = [p.addVariable(name=f"x{j}", lb=0, ub=ub) for j in range(a.shape[1])]
    for i, t in enumerate(senses):
        body = korvex.Sum([a[i, j] * xs[j] for j in range(a.shape[1]) if a[i, j]])
        p.addConstraint({"L": body <= rhs[i], "G": body >= rhs[i], "E": body == rhs[i]}[t],
                        name=f"r{i}")
    p.setObjective(korvex.Sum([obj[j] * xs[j] for j in range(a.shape[1])]))
    return p


@pytest.fixture
def solved():
    p = build()
    p.optimize()
    return p


def test_loaded_basis_resolves_without_iterations(solved):
    rowstat, colstat = solved.getBasis()
    assert len(rowstat) == 3 and len(colstat) == 3
    assert all(type(s) is int for s in rowstat + colstat)
    # a basis has one basic entry per row
    assert (rowstat + colstat).count(1) == 3
    copy = build()
    copy.loadBasis(rowstat, colstat)
    assert copy.getBasis() == (rowstat, colstat)
    copy.optimize()
    assert copy.attributes.simplexiter == 0
    assert copy.attributes.lpobjval == pytest.approx(solved.attributes.lpobjval)


def test_basis_refusals():
    p = build()
    with pytest.raises(SE):
        p.getBasis()
    with pytest.raises(SE):
        p.loadBasis([1, 1], [0, 0, 0])    # one status short of the rows
    with pytest.raises(IE, match="Error in element 1 of argument 'colstat'"):
        p.loadBasis([1, 1, 1], [0, "a", 0])
    with pytest.raises(TypeError):
        p.loadBasis([1, 1, 1])


@pytest.mark.parametrize("call, function, array, given", [
    (lambda p: p.loadBasis([1, 1], [0, 0, 0]), "loadbasis", "rowstat", 2),
    (lambda p: p.loadBasis([1, 1, 1], [0, 0]), "loadbasis", "colstat", 2),
    (lambda p: p.loadPresolveBasis([1, 1, 1], [0]), "loadpresolvebasis", "colstat", 1),
    (lambda p: p.loadLPSol(x=[1.0]), "loadlpsol", "x", 1),
    (lambda p: p.loadLPSol(x=[0.0] * 3, slack=[1.0]), "loadlpsol", "slack", 1),
    (lambda p: p.loadLPSol(duals=[1.0, 2.0]), "loadlpsol", "duals", 2),
    (lambda p: p.loadLPSol(duals=[0.0] * 3, djs=[1.0]), "loadlpsol", "djs", 1),
    (lambda p: p.loadMipSol([1.0, 2.0]), "loadmipsol", "x", 2),
])
def test_short_vectors_are_refused_and_change_nothing(solved, call, function, array, given):
    """Every vector is checked against the problem's three rows and three columns before it
    is read; a short one fails with the size it had and the size it needed."""
    before = (solved.getBasis(), solved.getSolution(), solved.getSlacks(), solved.getDuals())
    with pytest.raises(SE) as info:
        call(solved)
    assert str(info.value) == (f"KRVN{function}_witharraysizes: size of '{array}' ({given}) "
                               "is smaller than required (3)")
    assert (solved.getBasis(), solved.getSolution(), solved.getSlacks(),
            solved.getDuals()) == before


@pytest.mark.parametrize("name, flags", [("basis.bss", ""), ("basis.bss", "n")])
def test_basis_file_round_trip(solved, tmp_path, name, flags):
    path = str(tmp_path / name)
    solved.writeBasis(path, flags)
    copy = build()
    copy.readBasis(filename=path, flags=flags)
    assert copy.getBasis() == solved.getBasis()
    copy.optimize()
    assert copy.attributes.simplexiter == 0


@pytest.mark.parametrize("write, read, ext", [("writeBinSol", "readBinSol", "bsol"),
                                               ("writeSlxSol", "readSlxSol", "slx")])
def test_solution_file_round_trip(solved, tmp_path, write, read, ext):
    path = str(tmp_path / f"s.{ext}")
    getattr(solved, write)(path)
    copy = build()
    getattr(copy, read)(path)
    np.testing.assert_allclose(copy.getSolution(), solved.getSolution(), atol=1e-12)
    np.testing.assert_allclose(copy.getSlacks(), solved.getSlacks(), atol=1e-12)


def test_bad_solution_file_fails_and_changes_nothing(solved, tmp_path):
    x = solved.getSolution()
    path = tmp_path / "bad.slx"
    path.write_text("NAME p\nC x0 7\nBOGUS\nENDATA\n")
    with pytest.raises(SE, match="bad.slx:3:"):
        solved.readSlxSol(str(path))
    assert solved.getSolution() == x


@pytest.mark.parametrize("value", ["-inf", "1e308", "1e999"])
def test_solution_files_with_values_at_infinity_keep_the_solution(solved, tmp_path, value):
    """A solution file with `C x0 -inf` once reported success and lost the solution; a
    binary file with -inf loaded it. Both are refused and the solution stays readable."""
    x, slacks = solved.getSolution(), solved.getSlacks()
    path = tmp_path / "bad.slx"
    path.write_text(f"NAME p\nC x0 {value}\nENDATA\n")
    with pytest.raises(SE, match=f"bad.slx:2: value '{value}' is outside"):
        solved.readSlxSol(str(path))
    binary = tmp_path / "bad.bsol"
    solved.writeBinSol(str(binary))
    data = bytearray(binary.read_bytes())
    data[24:32] = np.array([float(value)], dtype="<f8").tobytes()  # x0
    binary.write_bytes(bytes(data))
    with pytest.raises(SE, match="bad.bsol: value 0 .* is outside"):
        solved.readBinSol(str(binary))
    assert solved.getSolution() == x and solved.getSlacks() == slacks


def test_empty_file_names_use_the_problem_name(solved, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    for method in ("writeBasis", "writeSol", "writeBinSol", "writePrtSol", "writeSlxSol"):
        getattr(solved, method)()
    assert sorted(f.name for f in tmp_path.iterdir()) == \
        ["basis.bas", "basis.bsol", "basis.csv", "basis.prt", "basis.slx"]
    copy = build()
    copy.readBinSol(None, None)
    assert copy.getSolution() == solved.getSolution()
    copy.readBasis()
    copy.optimize()
    assert copy.attributes.simplexiter == 0


def test_text_solution_files(solved, tmp_path):
    x = solved.getSolution()
    csv = tmp_path / "s.csv"
    solved.writeSol(str(csv), None)
    values = [float(line.split(",")[3]) for line in csv.read_text().splitlines()[1:4]]
    assert values == pytest.approx(x)
    prt = tmp_path / "s.prt"
    solved.writePrtSol(str(prt))
    assert "Objective" in prt.read_text()


@pytest.mark.parametrize("method", ["writeBasis", "writeSol", "writeBinSol", "writePrtSol",
                                    "writeSlxSol", "readBasis", "readSlxSol", "readBinSol"])
def test_file_name_must_be_a_string(solved, method, tmp_path):
    with pytest.raises(IE, match="Error in argument 'filename': Value is not a string"):
        getattr(solved, method)(3, 4)
    with pytest.raises(IE, match="Error in argument 'flags': Value is not a string"):
        getattr(solved, method)(str(tmp_path / "f"), 4)
    assert list(tmp_path.iterdir()) == []


def test_lp_solution_vectors_agree_with_the_model(solved):
    x, slack, duals, djs = map(np.array, solved.getLpSol())
    assert x.tolist() == pytest.approx(solved.getSolution())
    np.testing.assert_allclose(slack, RHS - A @ x, atol=1e-9)
    np.testing.assert_allclose(djs, OBJ - A.T @ duals, atol=1e-9)
    pre = solved.getPresolveSol()
    assert [len(v) for v in pre] == [3, 3, 3, 3]
    assert solved.getPresolveBasis() == solved.getBasis()


def test_calculations_on_user_vectors(solved):
    x = np.array([0.5, 1.0, 0.5])
    y = np.array([-0.5, 0.25, 0.0])
    np.testing.assert_allclose(solved.calcSlacks(x.tolist()), RHS - A @ x)
    np.testing.assert_allclose(solved.calcReducedCosts(y.tolist()), OBJ - A.T @ y)
    np.testing.assert_allclose(solved.calcReducedCosts(y.tolist(), x.tolist()), OBJ - A.T @ y)
    assert solved.calcObjective(x.tolist()) == pytest.approx(OBJ @ x)
    assert solved.calcObjN(0, x.tolist()) == pytest.approx(OBJ @ x)
    with pytest.raises(SE):
        solved.calcSlacks([1.0])
    with pytest.raises(IE, match="Argument 'solution' must be iterable"):
        solved.calcObjective(None)


def primal_infeasibility(x):
    """The largest absolute violation of a bound or a row (L, G, E) at x."""
    act = A @ x
    rows = [act[0] - RHS[0], RHS[1] - act[1], abs(act[2] - RHS[2])]
    bounds = np.concatenate([-x, x - 10.0])
    return max(0.0, *rows, *bounds)


@pytest.mark.parametrize("x", [[0.5, 1.0, 0.5], [20.0, 1.0, 0.5], [-1.0, 3.0, 0.0]])
def test_largest_primal_infeasibility(solved, x):
    x = np.array(x)
    got = solved.calcSolInfo(korvex.enums.SolInfo.ABS_PRIMAL_INFEAS, x.tolist())
    assert type(got) is float and got == pytest.approx(primal_infeasibility(x))


def test_basis_without_rows_and_of_the_presolved_problem(solved):
    p = korvex.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=0, ub=3)
    p.setObjective(-x)
    p.optimize()
    assert p.getBasis() == ([], [2])
    # outside a solve the presolved problem is the problem as loaded
    rowstat, colstat = solved.getBasis()
    copy = build()
    copy.loadPresolveBasis(rowstat, colstat)
    assert copy.getBasis() == (rowstat, colstat)
    copy.optimize()
    assert copy.attributes.simplexiter == 0


def test_presolve_translations(solved):
    x = [0.5, 1.0, 0.5]
    assert solved.presolveSol(x) == pytest.approx(x)
    assert solved.postSolveSol(x) == pytest.approx(x)
    cols, coefs, rhs, status = solved.presolveRow("L", [2, 0, 2], [1.5, 2.0, 0.5], 3.0)
    assert (cols, coefs, rhs, status) == ([0, 2], [2.0, 2.0], 3.0, 0)
    # the columns may be given as objects and names too
    x2 = solved.getVariable(2)
    assert solved.presolveRow("L", [x2, "x0", 2], [1.5, 2.0, 0.5], 3.0) == \
        ([0, 2], [2.0, 2.0], 3.0, 0)
    with pytest.raises(IE, match="Arguments 'origcolind' and 'origrowcoef' must have the "
                                 "same length"):
        solved.presolveRow("L", [0, 1], [1.0], 3.0)


def test_loaded_lp_solution_and_crossover():
    # min -x0 - x1 s.t. x0 + x1 <= 2, 0 <= x <= 2: (1, 1) is optimal but not a vertex.
    p = build(np.array([[1.0, 1.0]]), np.array([2.0]), np.array([-1.0, -1.0]), "L", 2.0)
    assert p.loadLPSol() == 1
    assert p.loadLPSol(x=[1.0, 1.0], duals=[-1.0]) == 0
    assert p.getSlacks() == pytest.approx([0.0])
    assert p.crossoverLpSol() == 0
    x = p.getSolution()
    assert sum(x) == pytest.approx(2.0) and min(x) == pytest.approx(0.0, abs=1e-9)
    assert (sum(p.getBasis(), [])).count(1) == 1


def test_last_barrier_solution_lies_inside_the_optimal_face():
    p = build(np.array([[1.0, 1.0]]), np.array([2.0]), np.array([-1.0, -1.0]), "L", 2.0)
    x, slack, duals, djs, status = p.getLastBarSol()
    assert (len(x), len(slack), len(duals), len(djs), status) == (2, 1, 1, 2, 0)
    p.optimize("bx")
    x, slack, duals, djs, status = p.getLastBarSol()
    assert status == 1 and sum(x) == pytest.approx(2.0, abs=1e-6) and min(x) > 0.1
    assert slack[0] == pytest.approx(2.0 - sum(x))


def test_infeasible_lp_has_a_farkas_dual_ray():
    # x0 + x1 <= 1 and x0 + x1 >= 3 cannot both hold
    a = np.array([[1.0, 1.0], [1.0, 1.0], [1.0, -1.0]])
    rhs = np.array([1.0, 3.0, 0.5])
    p = build(a, rhs, np.array([1.0, 1.0]), "LGL", 10.0)
    p.controls.presolve = 0
    p.optimize()
    assert p.getPrimalRay() is None
    ray = np.array(p.getDualRay())
    assert ray.shape == (3,)
    # Farkas, after fixing the sign so that 'L' rows carry y <= 0 and the 'G' row y >= 0:
    # every x with A x within the rows has y^T A x >= y^T b, yet over the bound box
    # y^T A x stays below y^T b, so no such x exists.
    if ray[1] < 0 or ray[0] > 0:
        ray = -ray
    assert ray[0] <= 1e-9 and ray[2] <= 1e-9 and ray[1] >= -1e-9
    yA = ray @ a
    box_max = np.where(yA > 0, yA * 10.0, 0.0).sum()
    assert box_max < ray @ rhs - 1e-6
    assert isinstance(p.getUnbVec(), int)


def farkas_margin(d, y):
    """How far beta, the sum of y_i times the row limit its sign selects (the lower one for
    y_i > 0, which must be finite, the upper one for y_i < 0), lies above the largest value of
    y^T A x over the bound box, relative to |beta|: positive when y proves that no x within the
    bounds meets the rows (every such x has y^T A x >= beta). Entries below 1e-9 of the
    largest count as zero."""
    y = np.where(np.abs(y) > 1e-9 * np.abs(y).max(), y, 0.0)
    assert np.all(np.isfinite(d["rlo"][y > 0])) and np.all(np.isfinite(d["rup"][y < 0]))
    beta = y[y > 0] @ d["rlo"][y > 0] + y[y < 0] @ d["rup"][y < 0]
    g = y @ d["A"]
    g = np.where(np.abs(g) > 1e-9 * np.abs(g).max(), g, 0.0)
    assert np.all(np.isfinite(d["ub"][g > 0])) and np.all(np.isfinite(d["lb"][g < 0]))
    alpha = g[g > 0] @ d["ub"][g > 0] + g[g < 0] @ d["lb"][g < 0]
    return (beta - alpha) / max(1.0, abs(beta))


def vol1(tmp_path):
    """vol1.mps.gz, from HiGHS's test instances (check/instances; HiGHS is MIT-licensed,
    Copyright (c) HiGHS): an LP of 323 equations that presolve leaves infeasible."""
    data = pathlib.Path(__file__).parents[1] / "data" / "vol1.mps.gz"
    path = tmp_path / "vol1.mps"
    path.write_bytes(gzip.decompress(data.read_bytes()))
    p = korvex.problem()
    p.setOutputEnabled(False)
    p.readProb(str(path))
    return p, read_mps(data)


def small(tmp_path):
    """x0 + x1 <= 1 and x0 + 2 x1 >= 5 cannot both hold with x >= 0; x0 - x1 == 0.5."""
    a = np.array([[1.0, 1.0], [1.0, 2.0], [1.0, -1.0]])
    rhs = np.array([1.0, 5.0, 0.5])
    d = dict(A=a, rlo=np.array([-np.inf, 5.0, 0.5]), rup=np.array([1.0, np.inf, 0.5]),
             lb=np.zeros(2), ub=np.full(2, 10.0))
    return build(a, rhs, np.array([1.0, 1.0]), "LGE", 10.0), d


@pytest.mark.parametrize("case, presolve", [(vol1, 1), (vol1, 0), (small, 1)])
def test_infeasible_lp_dual_ray_proves_infeasibility(tmp_path, case, presolve):
    # With presolve, HiGHS proves vol1 infeasible on the presolved problem and the small one in
    # presolve itself, leaving no certificate of the problem: it is found when asked.
    p, d = case(tmp_path)
    p.controls.presolve = presolve
    assert p.optimize() == (korvex.enums.SolveStatus.COMPLETED, korvex.enums.SolStatus.INFEASIBLE)
    ray = p.getDualRay()
    assert ray is not None and len(ray) == len(d["rlo"])
    assert farkas_margin(d, np.array(ray)) > 1e-6
    # the ray is kept with the solution: asked again, the same; the outcome stays as it was
    assert p.getDualRay() == ray
    assert p.getPrimalRay() is None
    assert p.attributes.solstatus == korvex.enums.SolStatus.INFEASIBLE


def test_unbounded_lp_has_a_primal_ray():
    # min -x0 s.t. x0 - x1 <= 1, x >= 0 unbounded above
    p = korvex.problem()
    p.setOutputEnabled(False)
    x0, x1 = p.addVariable(), p.addVariable()
    p.addConstraint(x0 - x1 <= 1)
    p.setObjective(-x0)
    p.controls.presolve = 0
    p.optimize()
    ray = np.array(p.getPrimalRay())
    assert ray.shape == (2,)
    assert ray @ np.array([-1.0, 0.0]) < -1e-9          # improves the objective
    assert ray[0] - ray[1] <= 1e-9 and (ray >= -1e-9).all()    # stays feasible
    assert p.getDualRay() is None


def test_infeasibility_lists(solved):
    assert solved.getInfeas() == ([], [], [], [])
    assert solved.getScaledInfeas() == ([], [], [], [])
    p = build()
    p.loadLPSol(x=[20.0, 0.0, 0.0], duals=[0.0, 0.0, 0.0])
    # x0 = 20 is above its bound 10; rows 0 (20 <= 4) and 2 (20 == 1) are violated; with
    # y = 0 the reduced costs are c = (-1, -2, 1), and x1 at its lower bound 0 with d1 < 0
    # could still improve (x0, beyond its bounds, counts as primal infeasible only)
    assert p.getInfeas() == ([0], [0, 2], [], [1])
    assert p.getScaledInfeas() == p.getInfeas()
    with pytest.raises(TypeError):
        p.getInfeas(1)



# ---- rows and columns presolve must keep ----------------------------------------------------

def secure_lines(p, path):
    """The lines of the SECUREVECS section of the problem's save file."""
    p.saveAs(str(path))
    lines = path.read_text().split("\n")
    if "SECUREVECS" not in lines:
        return []
    rest = lines[lines.index("SECUREVECS") + 1:]
    return rest[:next(i for i, line in enumerate(rest) if not line.startswith(" "))]


def test_secure_rows_and_columns_take_indices_objects_and_names(tmp_path):
    p = build()
    x1, r2 = p.getVariable(1), p.getConstraint(2)
    p.loadSecureVecs([r2, 0, "r0"], colind=[x1, "x2"])
    assert secure_lines(p, tmp_path / "a.sav") == [" R 0", " R 2", " C 1", " C 2"]
    # Each call replaces the marks; a list not given marks none.
    p.loadSecureVecs(colind=[0])
    assert secure_lines(p, tmp_path / "b.sav") == [" C 0"]
    p.loadSecureVecs()
    assert secure_lines(p, tmp_path / "c.sav") == []


def test_deleting_rows_renumbers_the_secure_rows(tmp_path):
    p = build()
    p.loadSecureVecs([0, 2], [2])
    p.delConstraint(p.getConstraint(0))
    assert secure_lines(p, tmp_path / "d.sav") == [" R 1", " C 2"]


@pytest.mark.parametrize("call, error, text", [
    (lambda p: p.loadSecureVecs(3), IE, "Argument 'rowind' must be iterable"),
    (lambda p: p.loadSecureVecs([0], [0, 1.5]), IE, "Error in element 1 of argument 'colind'"),
    (lambda p: p.loadSecureVecs(["nosuch"]), IE, "Error in element 0 of argument 'rowind'"),
    (lambda p: p.loadSecureVecs([3]), SE, "row index 3 out of range"),
])
def test_secure_vector_refusals_change_nothing(tmp_path, call, error, text):
    p = build()
    p.loadSecureVecs([1], [1])
    with pytest.raises(error, match=text):
        call(p)
    assert secure_lines(p, tmp_path / "e.sav") == [" R 1", " C 1"]


def test_presolved_problem_takes_secure_indices_only():
    p = korvex.problem()
    p.setOutputEnabled(False)
    # A knapsack of 50 items stopped after its first solution is left presolved.
    xs = [p.addVariable(vartype=korvex.binary) for _ in range(50)]
    weights = [5 + (13 * k) % 36 for k in range(50)]
    p.addConstraint(korvex.Sum([w * x for w, x in zip(weights, xs)]) <= sum(weights) / 3)
    p.setObjective(korvex.Sum([-(5 + (17 * k) % 36) * x for k, x in enumerate(xs)]))
    p.controls.maxmipsol = 1
    p.optimize()
    assert p.attributes.presolvestate & 2
    with pytest.raises(IE) as info:
        p.loadSecureVecs(colind=[0, xs[1]])
    assert str(info.value) == ("Error in element 1 of argument 'colind': Cannot pass variable "
                               "objects when problem is presolved or in a callback: use "
                               "indices instead")
    p.loadSecureVecs(colind=[0, 1])
