"""LP files in the common format: files written by HiGHS, SCIP and gurobipy (indicators and
Gurobi's general constraints included; tests/data/lp_other_tools, made once by make_files.py
there) read and solved to the optimum the writing tool's own solver found, and holding the
model they were written from; small files written by hand, solved to hand-computed optima;
our own files (LP, MIP, QP, semi-continuous, random models with ranged rows) read back by
HiGHS's reader (highspy), by SCIP's (PySCIPOpt) and by ours, against SciPy's or a
hand-computed optimum."""
import pathlib
import runpy
import urllib.parse

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx

DATA = pathlib.Path(__file__).parents[1] / "data" / "lp_other_tools"
MODELS = runpy.run_path(str(DATA / "make_files.py"))["MODELS"]
GOOD = (kx.enums.SolStatus.OPTIMAL, kx.enums.SolStatus.FEASIBLE)

# File and the optimum its writer's own solver found (the output of make_files.py).
WRITERS_OPTIMA = [
    ("lp_highs.lp", 12.0),
    ("mip_bounds_highs.lp", -35.5),
    ("semicont_highs.lp", 3.999999),
    ("qp_highs.lp", -0.5714285714285703),
    ("lp_scip.lp", 12.0),
    ("mip_bounds_scip.lp", -35.5),
    ("sos_scip.lp", 15.0),
    ("qp_scip.lp", -0.5714294880574913),
    ("indicator_scip.lp", 2.5),
    ("qcp_scip.lp", 4.791288100832199),
    ("lp_gurobi.lp", 12.0),
    ("mip_bounds_gurobi.lp", -35.5),
    ("semicont_gurobi.lp", 4.0),
    ("sos_gurobi.lp", 15.0),
    ("qp_gurobi.lp", -0.5714285714285714),
    ("indicator_gurobi.lp", 2.5),
    ("gencons_gurobi.lp", 3.0),
    ("qcp_gurobi.lp", 4.791286873537811),
]
FILES = [name for name, _ in WRITERS_OPTIMA]


def read(path):
    p = kx.problem()
    p.setOutputEnabled(False)
    p.readProb(str(path))
    return p


def solved_value(p):
    assert p.optimize()[1] in GOOD
    return p.attributes.objval


@pytest.mark.parametrize("name, optimum", WRITERS_OPTIMA, ids=FILES)
def test_files_of_other_tools_solve_to_the_writers_optimum(name, optimum):
    # The solvers stop within their tolerances (HiGHS's 3.999999 for 4, ours 3.999995).
    assert solved_value(read(DATA / name)) == pytest.approx(optimum, rel=1e-6, abs=1e-5)


@pytest.mark.parametrize("name", FILES)
def test_files_of_other_tools_hold_the_written_model(name):
    model = MODELS[name.rsplit("_", 1)[0]]
    p = read(DATA / name)
    index = {v.name: v.index for v in p.getVariable()}
    obj, kinds, lbs, ubs = p.getObj(), p.getColType(), p.getLB(), p.getUB()
    assert p.attributes.objsense == model["sense"]
    for c, lb, ub, kind, cost in model["cols"]:
        j = index[c]
        assert obj[j] == cost, c
        # Integer columns in [0, 1] may be written as binaries; semi-continuous columns keep
        # their lower bound as the limit of "0 or between".
        assert kinds[j] == kind or (kind, kinds[j], lb, ub) == ("I", "B", 0, 1), c
        assert (lbs[j], ubs[j]) == (0.0 if kind == "S" else max(lb, -kx.infinity),
                                    min(ub, kx.infinity)), c
    if "q" in model and "scip" not in name:  # SCIP moves the quadratic part to a row
        for (i, j), q in model["q"].items():
            assert p.getQObj(i, j) == q
    names = {c.name for c in p.getConstraint()}
    assert {r[0] for r in model["rows"] if r[1] in (r[3], -np.inf) or r[3] == np.inf} <= names


# Files written by hand: text and the hand-computed optimum.
HAND = {
    "five lines without labels": ("Maximize\n 3 x + 2 y\nSubject To\n x + y <= 4\nEnd\n", 12.0),
    "five lines, short keywords": ("max 3x + 2y\nst\nx + y <= 4\nx + 3y <= 6\nend\n", 12.0),
    # min 2x + 3y, x + y >= 2, x - y <= 1: x = 1.5, y = 0.5.
    "labels, statements over lines, comments": (
        "\\ written by hand\nMinimize\n cost: 2 x\n   + 3 y  \\ y is dearer\nSubject To\n"
        " c1: x\n  + y\n  >= 2\n c2: x - y <= 1\nEnd\n", 4.5),
    # min x + y, x + 2y >= 3, -1 <= x - y <= 1, x <= 5: x = 1/3, y = 4/3.
    "short keywords, ranges and reversed rows": (
        "min\n obj: x + y\ns.t.\n 3 =< x + 2 y\n -1 <= x - y <= 1\n 5 >= x\nEnd\n", 5 / 3),
    # max x + y - z + w: x = 4, y = 2.5, z = -5, w = 3.
    "bounds in every form": (
        "Maximize\n x + y - z + w\nSubject To\n c: x + y + z + w <= 100\nBounds\n x <= 4\n"
        " -infinity <= y <= 2.5\n z >= -5\n 3 >= w\n w >= -inf\n z <= +inf\nEnd\n", 14.5),
    # b = 1; a integer >= -0.5; a + c >= 1.5: (a, c) = (2, 0) gives 1, (1, 1) gives 2.
    "free and fixed bounds, integers, binaries": (
        "Minimize\n obj: a - b + 2 c\nSubject To\n r1: a + b + c >= 2.5\n r2: a - b >= -1.5\n"
        "Bounds\n a free\n b = 1\nIntegers\n a\nBinary\n c\nEnd\n", 1.0),
    # Integer points of 6A + 4B <= 24, A + 2B <= 6: (4, 0) gives 20 (the LP gives 21).
    "upper case, such that, general": (
        "MAXIMIZE\n OBJ: 5 A + 4 B\nSUCH THAT\n C1: 6 A + 4 B <= 24\n C2: A + 2 B <= 6\n"
        "GENERAL\n A B\nEND\n", 20.0),
    # At most two neighbours of x1, x2, x3 nonzero: x2 = x3 = 2 (11 without the set).
    "SOS without a label": (
        "Maximize\n x1 + 2 x2 + 3 x3\nSubject To\n x1 + x2 + x3 <= 5\nBounds\n x1 <= 2\n"
        " x2 <= 2\n x3 <= 2\nSOS\n S2:: x1:1 x2:2 x3:3\nEnd\n", 10.0),
    # x = 0 or 2 <= x <= 5: x = 2 costs 2, y = 1 costs 3 (1 for a continuous x).
    "semi-continuous": (
        "Minimize\n x + 3 y\nSubject To\n x + y >= 1\nBounds\n 2 <= x <= 5\nSemis\n x\nEnd\n",
        2.0),
    # -x - y + (x^2 + 2xy + 3y^2) / 2 at its minimum (1, 0), inside x^2 + y^2 <= 1.
    "quadratic objective and row": (
        "Minimize\n obj: - x - y + [ x^2 + 2 x*y + 3 y ^ 2 ] / 2\nSubject To\n"
        " q: [ x ^ 2 + y * y ] <= 1\nEnd\n", -0.5),
    # x semi-integer (x = 0 or x in {3, ..., 7}), as gurobipy and HiGHS write it: x = 3 costs
    # 3, y = 1.2 costs 3.6 (a semi-continuous x would cost 2.5, a continuous one 1.2).
    "semi-integer": (
        "Minimize\n x + 3 y\nSubject To\n R0: x + y >= 1.2\nBounds\n 2.5 <= x <= 7\n"
        "Generals\n x\nSemi-continuous\n x\nEnd\n", 3.0),
    "byte order mark first": ("\ufeffmax x\nst\nx <= 2\nend\n", 2.0),
    # Terms repeated in one expression add up: min 3 x with x >= 1.
    "repeated terms": ("Minimize\n obj: x + 2 x\nSubject To\n c: x + x >= 2\nEnd\n", 3.0),
}


@pytest.mark.parametrize("text, optimum", HAND.values(), ids=list(HAND))
def test_hand_written_files(tmp_path, text, optimum):
    path = tmp_path / "hand.lp"
    path.write_text(text)
    assert solved_value(read(path)) == pytest.approx(optimum, abs=1e-6)


@pytest.mark.parametrize("row", ["n: x + y free", "n: x + y >= -inf", "n: x + y <= inf",
                                 "n: -inf <= x + y <= 1e30"])
def test_rows_without_limits_are_free(tmp_path, row):
    path = tmp_path / "free.lp"
    path.write_text(f"Minimize\n obj: x\nSubject To\n c: x >= 1\n {row}\nEnd\n")
    p = read(path)
    assert p.getRowType() == ["G", "N"]
    assert solved_value(p) == pytest.approx(1.0)


# ---- our files through HiGHS's reader ---------------------------------------------------------

# Names the format gives a meaning to, percent-encoded by our writer.
NAMES = ["x-1", "2nd", "inf", "free[a:b]", "up", "fixed"]


def odd_names_model(integer):
    """max 2x + 3y - z + f - u + 1.5 + 4.25 over x + y + z <= 8.5, x - f >= -2, f + u = 1,
    y + u >= -10 and a free row; x in [-3, 5], y in [-2, 7], z in [0, 1], f free, u <= 4."""
    p = kx.problem(name="odd names")
    p.setOutputEnabled(False)
    kind = kx.integer if integer else kx.continuous
    x = p.addVariable(name=NAMES[0], lb=-3, ub=5)
    y = p.addVariable(name=NAMES[1], vartype=kind, lb=-2, ub=7)
    z = p.addVariable(name=NAMES[2], vartype=kx.binary if integer else kx.continuous, ub=1)
    f = p.addVariable(name=NAMES[3], lb=-kx.infinity)
    u = p.addVariable(name=NAMES[4], lb=-kx.infinity, ub=4)
    fx = p.addVariable(name=NAMES[5], lb=1.5, ub=1.5)
    p.addConstraint(x + y + z <= 8.5, x - f >= -2, f + u == 1, y + u >= -10)
    p.addConstraint(x + 2 * y - z >= -kx.infinity)
    p.setObjective(2 * x + 3 * y - z + f - u + fx + 4.25, sense=kx.maximize)
    return p


def scipy_optimum(integer):
    c = -np.array([2, 3, -1, 1, -1, 1.0])
    a = np.array([[1, 1, 1, 0, 0, 0], [1, 0, 0, -1, 0, 0], [0, 0, 0, 1, 1, 0],
                  [0, 1, 0, 0, 1, 0]], float)
    rows = LinearConstraint(a, [-np.inf, -2, 1, -10], [8.5, np.inf, 1, np.inf])
    bounds = Bounds([-3, -2, 0, -np.inf, -np.inf, 1.5], [5, 7, 1, np.inf, 4, 1.5])
    res = milp(c, constraints=rows, bounds=bounds,
               integrality=[0, 1, 1, 0, 0, 0] if integer else None)
    assert res.success
    return -res.fun + 4.25


def qp_model():
    """min x^2 + y^2 - 2x - 4y + xy/2 over x + y <= 2, x, y >= 0: by the KKT conditions on
    x + y = 2, x - y = -4/3, so x = 1/3, y = 5/3 (multiplier 1/2) and the optimum is -75/18."""
    p = kx.problem(name="qp")
    p.setOutputEnabled(False)
    x, y = p.addVariable(name="x"), p.addVariable(name="y")
    p.addConstraint(x + y <= 2)
    p.setObjective(x * x + y * y - 2 * x - 4 * y + 0.5 * x * y)
    return p


def semicontinuous_model():
    """min a + 3b over a + b >= 1 with a = 0 or 2 <= a <= 5: a = 2 costs 2, b = 1 costs 3."""
    p = kx.problem(name="semi-continuous")
    p.setOutputEnabled(False)
    a = p.addVariable(name="a", vartype=kx.semicontinuous, ub=5, threshold=2)
    b = p.addVariable(name="b")
    p.addConstraint(a + b >= 1)
    p.setObjective(a + 3 * b)
    return p


# Model, its column names and the independent optimum.
OURS = {
    "lp": (lambda: odd_names_model(False), NAMES, lambda: scipy_optimum(False)),
    "mip": (lambda: odd_names_model(True), NAMES, lambda: scipy_optimum(True)),
    "qp": (qp_model, ["x", "y"], lambda: -75 / 18),
    "semi-continuous": (semicontinuous_model, ["a", "b"], lambda: 2.0),
}


@pytest.mark.parametrize("build, names, optimum", OURS.values(), ids=list(OURS))
def test_our_files_read_by_highs_and_by_us(tmp_path, build, names, optimum):
    p = build()
    want = optimum()
    assert solved_value(p) == pytest.approx(want)
    path = tmp_path / "ours.lp"
    p.writeProb(str(path), "l")
    back = read(path)
    assert [v.name for v in back.getVariable()] == names
    assert solved_value(back) == pytest.approx(want)
    highspy = pytest.importorskip("highspy")
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    assert h.readModel(str(path)) == highspy.HighsStatus.kOk
    assert [urllib.parse.unquote(n) for n in h.getLp().col_names_] == names
    h.run()
    assert h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    assert h.getInfo().objective_function_value == pytest.approx(want)


# ---- ranged rows --------------------------------------------------------------------------------

def ranged_model(seed):
    """A random bounded model with ranged, <=, >= and = rows around a feasible point, some
    integer columns, and a column of the problem named as a range column would be ("Rgr0"): in
    one row only, with bounds [0, w] and no cost. Returns the problem and its data for SciPy."""
    rng = np.random.default_rng(seed)
    n, m = int(rng.integers(3, 7)), int(rng.integers(3, 7))
    a = rng.integers(-4, 5, (m, n)).astype(float)
    a[0, :] = 0.0
    a[0, :2] = [1.0, 1.0]  # the row that holds the look-alike column as well
    point = rng.uniform(0, 2, n)
    body = a @ point
    lo, up = body - rng.uniform(0.5, 3, m), body + rng.uniform(0.5, 3, m)
    kinds = rng.choice(["R", "L", "G", "E"], m, p=[0.55, 0.15, 0.15, 0.15])
    kinds[0] = "R"
    lo[kinds == "L"], up[kinds == "G"] = -np.inf, np.inf
    lo[kinds == "E"] = up[kinds == "E"] = np.round(body[kinds == "E"] * 4) / 4
    integer = rng.random(n) < 0.3
    cost = rng.integers(-5, 6, n).astype(float)
    p = kx.problem(name=f"ranges {seed}")
    p.setOutputEnabled(False)
    xs = [p.addVariable(name=f"x{j}", lb=-1, ub=4,
                        vartype=kx.integer if integer[j] else kx.continuous) for j in range(n)]
    look_alike = p.addVariable(name="Rgr0", ub=1.5)
    for i in range(m):
        expr = kx.Sum(float(a[i, j]) * xs[j] for j in range(n) if a[i, j])
        if i == 0:
            expr = expr + look_alike
        p.addConstraint(kx.constraint(body=expr, lb=lo[i], ub=up[i], name=f"r{i}"))
    p.setObjective(kx.Sum(float(cost[j]) * xs[j] for j in range(n)))
    # SciPy's data, the look-alike column last.
    a_full = np.hstack([a, np.zeros((m, 1))])
    a_full[0, -1] = 1.0
    scipy_data = (np.append(cost, 0.0), a_full, lo, up, np.append(integer, False))
    return p, scipy_data


def scipy_value(cost, a, lo, up, integer):
    ub = np.full(len(cost), 4.0)
    ub[-1] = 1.5
    lb = np.full(len(cost), -1.0)
    lb[-1] = 0.0
    res = milp(cost, constraints=LinearConstraint(a, lo, up), bounds=Bounds(lb, ub),
               integrality=integer.astype(int))
    assert res.success
    return res.fun


def model_of(p):
    """Everything the LP file holds of a linear model, by name."""
    names = [v.name for v in p.getVariable()]
    start, cols, coefs = p.getRows()
    rows = [(c.name, c.lb, c.ub, {names[cols[k]]: coefs[k] for k in range(start[i], start[i + 1])})
            for i, c in enumerate(p.getConstraint())]
    return (names, p.getObj(), p.getLB(), p.getUB(), p.getColType(), p.getRowType(),
            p.getRHS(), p.getRHSRange(), rows)


@pytest.mark.parametrize("seed", range(8))
def test_ranged_rows_read_by_highs_scip_and_us(tmp_path, seed):
    p, data = ranged_model(seed)
    want = scipy_value(*data)
    path = tmp_path / "ranges.lp"
    p.writeProb(str(path), "l")
    assert "Ranges" not in path.read_text()
    back = read(path)
    assert model_of(back) == model_of(p)
    assert solved_value(back) == pytest.approx(want, abs=1e-6)
    highspy = pytest.importorskip("highspy")
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    assert h.readModel(str(path)) == highspy.HighsStatus.kOk
    h.run()
    assert h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    assert h.getInfo().objective_function_value == pytest.approx(want, abs=1e-6)
    pyscipopt = pytest.importorskip("pyscipopt")
    s = pyscipopt.Model()
    s.hideOutput()
    s.readProblem(str(path))
    s.optimize()
    assert s.getStatus() == "optimal"
    assert s.getObjVal() == pytest.approx(want, abs=1e-6)


# Range columns in files written by hand: the range they stand for, or a column of their own
# when their name or their use says they are not one.
RANGE_COLUMNS = {
    "plus, as gurobipy writes": (" r: x + y + Rgr = 4\nBounds\n 0 <= Rgr <= 3\n", "R", 4.0, 3.0),
    "minus, the lower side": (" r: x + y - Rgr = 1\nBounds\n 0 <= Rgr <= 3\n", "R", 4.0, 3.0),
    "another row's name": (" r: x + y + Rgs = 4\nBounds\n 0 <= Rgs <= 3\n", "E", 4.0, None),
    "in the objective too": (" r: x + y + Rgr = 4\n o: Rgr >= 0\nBounds\n 0 <= Rgr <= 3\n",
                             "E", 4.0, None),
    "a lower bound": (" r: x + y + Rgr = 4\nBounds\n 1 <= Rgr <= 3\n", "E", 4.0, None),
    "no upper bound": (" r: x + y + Rgr = 4\n", "E", 4.0, None),
    "coefficient 2": (" r: x + y + 2 Rgr = 4\nBounds\n 0 <= Rgr <= 3\n", "E", 4.0, None),
    "an integer": (" r: x + y + Rgr = 4\nBounds\n 0 <= Rgr <= 3\nGenerals\n Rgr\n",
                   "E", 4.0, None),
}


@pytest.mark.parametrize("rows, kind, rhs, width", RANGE_COLUMNS.values(), ids=list(RANGE_COLUMNS))
def test_range_columns_are_taken_only_for_what_they_are(tmp_path, rows, kind, rhs, width):
    path = tmp_path / "hand.lp"
    path.write_text("Minimize\n obj: x + y\nSubject To\n" + rows + "End\n")
    p = read(path)
    names = [v.name for v in p.getVariable()]
    assert (p.getRowType()[0], p.getRHS()[0]) == (kind, rhs)
    if width is None:
        assert len(names) == 3 and names[2].startswith("Rg")
    else:
        assert names == ["x", "y"] and p.getRHSRange()[0] == width


def test_ranges_section_of_older_files_still_reads(tmp_path):
    # r: x + y <= 4 with width 3 is 1 <= x + y <= 4; min x + 2 y at x = 1, y = 0.
    path = tmp_path / "old.lp"
    path.write_text("Minimize\n obj: x + 2 y\nSubject To\n r: x + y <= 4\nRanges\n r 3\nEnd\n")
    p = read(path)
    assert (p.getRowType(), p.getRHS(), p.getRHSRange()) == (["R"], [4.0], [3.0])
    assert solved_value(p) == pytest.approx(1.0)


@pytest.mark.parametrize("length", [1021, 1022, 1023])
def test_ranged_rows_with_names_of_every_length_read_back(tmp_path, length):
    # A range column's name is the row's with "Rg" before it, at most 1023 bytes like every
    # name; a longer one cannot be made, and the row keeps its range another way.
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(name="x")
    p.addConstraint(kx.constraint(body=x, lb=1, ub=3, name="a" * length))
    p.setObjective(x)
    path = tmp_path / "long.lp"
    p.writeProb(str(path), "l")
    back = read(path)
    assert model_of(back) == model_of(p)
    assert solved_value(back) == pytest.approx(1.0)
