"""MPS files of other tools: files written by HiGHS, SCIP and gurobipy (tests/data/
mps_other_tools, made once by make_files.py there) read and solved to the optimum the writing
tool's own solver found, holding the columns, rows and general constraints they were written
from; hand-written files of the forms those tools read (columns first named in BOUNDS or in the
quadratic part, sets without the SOS word, several quadratic sections of one objective), solved
to hand-computed optima; our own files read by HiGHS, SCIP and us with the same bounds and
optimum."""
import pathlib
import runpy

import highspy
import numpy as np
import pyscipopt
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx
from tests.api.model_files import assert_writers_optimum, read, solved_value

DATA = pathlib.Path(__file__).parents[1] / "data" / "mps_other_tools"
MODELS = runpy.run_path(str(DATA / "make_files.py"))["MODELS"]

# File and the optimum its writer's own solver found (the output of make_files.py).
WRITERS_OPTIMA = [
    ("lp_highs.mps", 12.0),
    ("mip_bounds_highs.mps", -35.5),
    ("semicont_highs.mps", 3.999999),
    ("qp_highs.mps", -0.5714285714285703),
    ("qp_hidden_highs.mps", -2.3749999999999982),
    ("lp_scip.mps", 12.0),
    ("mip_bounds_scip.mps", -35.5),
    ("sos_scip.mps", 15.0),
    ("qp_scip.mps", -0.5714294880574913),
    ("indicator_scip.mps", 2.5),
    ("qcp_scip.mps", 4.791288100832199),
    ("lp_gurobi.mps", 12.0),
    ("mip_bounds_gurobi.mps", -35.5),
    ("semicont_gurobi.mps", 4.0),
    ("sos_gurobi.mps", 15.0),
    ("qp_gurobi.mps", -0.5714285714285714),
    ("indicator_gurobi.mps", 2.5),
    ("gencons_gurobi.mps", 3.0),
    ("qcp_gurobi.mps", 4.791286873537811),
]
FILES = [name for name, _ in WRITERS_OPTIMA]


@pytest.mark.parametrize("name, optimum", WRITERS_OPTIMA, ids=FILES)
def test_files_of_other_tools_solve_to_the_writers_optimum(name, optimum):
    assert_writers_optimum(DATA / name, optimum)


def rows_of(p):
    """Each row by name: its sides and its coefficients by column name."""
    names = [v.name for v in p.getVariable()]
    start, cols, coefs = p.getRows()
    return {c.name: (c.lb, c.ub, {names[cols[k]]: coefs[k] for k in range(start[i], start[i + 1])})
            for i, c in enumerate(p.getConstraint())}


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
        assert kinds[j] == kind or (kind, kinds[j], lb, ub) == ("I", "B", 0, 1), c
        assert (lbs[j], ubs[j]) == (0.0 if kind == "S" else max(lb, -kx.infinity),
                                    min(ub, kx.infinity)), c
    if "q" in model and "scip" not in name:  # SCIP moves the quadratic part to a row
        for (i, j), q in model["q"].items():
            assert p.getQObj(model["cols"][i][0], model["cols"][j][0]) == q
    rows = rows_of(p)
    for r, lo, coefs, up in model["rows"]:
        if "gurobi" in name and -kx.infinity < lo < up < kx.infinity:
            # gurobipy's range: the row as an equation row + Rg<row> = up, 0 <= Rg <= up - lo.
            lb, ub, written = rows[r]
            coef = written.pop(f"Rg{r}")
            j = index[f"Rg{r}"]
            assert (lb, ub, coef, lbs[j], ubs[j]) == (up, up, 1.0, 0.0, up - lo), r
        else:
            lb, ub, written = rows[r]
            assert (lb, ub) == (max(lo, -kx.infinity), min(up, kx.infinity)), r
        assert written == coefs, r


def test_general_constraints_of_gurobipy_hold_their_arguments():
    model = MODELS["gencons"]
    p = read(DATA / "gencons_gurobi.mps")
    names = [v.name for v in p.getVariable()]
    types, resultants, colstart, cols, valstart, vals = p.getGenCons()
    colstart, valstart = list(colstart), list(valstart)
    got = [(types[k].name.lower(), names[resultants[k]],
            [names[c] for c in cols[colstart[k]:colstart[k + 1]]],
            list(vals[valstart[k]:valstart[k + 1]]) or None) for k in range(len(types))]
    want = [(f, res, args, None if const is None else [const])
            for _, f, res, args, const in model["gencons"]]
    assert got == want
    _, pwl_cols, pwl_start, xs, ys = p.getPwlCons()
    assert [names[c] for c in pwl_cols] == ["p"] and list(pwl_start) == [0, 3]
    assert (list(xs), list(ys)) == (model["pwl"][0][3], model["pwl"][0][4])


# Files written by hand in the forms other tools write: text and the hand-computed optimum.
HEAD = "NAME t\nROWS\n N obj\n L r\nCOLUMNS\n x obj -1\n x r 1\n y obj -1\n y r 1\nRHS\n rhs r 10\n"
HAND = {
    # min -x - y + (1/2)(3 x^2 + 2 y^2 + 2 xy) over x + y <= 10: x = 1/5, y = 2/5.
    "two QUADOBJ sections add up": (HEAD + "QUADOBJ\n x x 2\n x y 1\nQUADOBJ\n x x 1\n"
                                    " y y 2\nENDATA\n", -0.3),
    "QUADOBJ then QMATRIX add up": (HEAD + "QUADOBJ\n x x 2\nQMATRIX\n x x 1\n x y 1\n y x 1\n"
                                    " y y 2\nENDATA\n", -0.3),
    # z first named in BOUNDS, in [1, 2]; y <= 0: min -x + (x - z)^2 / 2 has x = z + 1 and
    # the value -z - 1/2, least at z = 2.
    "column first named in BOUNDS": (HEAD + "BOUNDS\n UP b y 0\n LO b z 1\n UP b z 2\n"
                                     "QUADOBJ\n x x 1\n x z -1\n z z 1\nENDATA\n", -2.5),
    # w only in QUADOBJ (bounds [0, inf)): min -x - y + (1/2)(x^2 + w^2) + x w, y <= 0:
    # w = 0, x = 1, value -0.5.
    "column first named in QUADOBJ": (HEAD + "BOUNDS\n UP b y 0\nQUADOBJ\n x x 1\n x w 1\n"
                                      " w w 1\nENDATA\n", -0.5),
    # x^2 / 2 + y^2 from QCMATRIX and x^2 / 2 from QSECTION: min -x - y over x^2 + y^2 <= 2.
    "two quadratic sections of a row add up": (
        "NAME q\nROWS\n N obj\n L q\nCOLUMNS\n x obj -1\n y obj -1\nRHS\n rhs q 2\nBOUNDS\n"
        " FR b x\n FR b y\nQCMATRIX q\n x x 0.5\n y y 1\nQSECTION q\n x x 1\nENDATA\n", -2.0),
    # gurobipy's form, a PWL before a MAX: min p + r, x >= 1, p = 4 x on [0, 5], r = max(x, 2).
    "general constraints after a PWL": (
        "NAME g\nROWS\n N obj\n G c\nCOLUMNS\n x c 1\n p obj 1\n r obj 1\nRHS\n rhs c 1\n"
        "BOUNDS\n LO b x -5\n UP b x 5\n FR b p\n FR b r\nGENCONS\n PWL g1\n    x p\n"
        "    -5 10\n    0 0\n    5 20\n MAX g2\n    r\n    x\n    2\nENDATA\n", 6.0),
    # max x + 2 y + 3 z with x, y, z <= 2, x + y + z <= 4, at most one nonzero: z = 2 gives 6.
    "set heads without the SOS word": (
        "NAME s\nOBJSENSE\n MAX\nROWS\n N obj\n L r\nCOLUMNS\n x obj 1 r 1\n y obj 2 r 1\n"
        " z obj 3 r 1\nRHS\n rhs r 4\nBOUNDS\n UP b x 2\n UP b y 2\n UP b z 2\nSOS\n S1 s0\n"
        "    x 1\n    y 2\n    z 3\nENDATA\n", 6.0),
    # A column named S1 is a member, not a new set: max S1 + y, one of them nonzero.
    "a column named S1": (
        "NAME s\nOBJSENSE\n MAX\nROWS\n N obj\n L r\nCOLUMNS\n S1 obj 1 r 1\n y obj 2 r 1\n"
        "RHS\n rhs r 4\nBOUNDS\n UP b S1 3\n UP b y 1\nSOS\n S1 SOS s 1\n S1 1\n y 2\n"
        "ENDATA\n", 3.0),
}


@pytest.mark.parametrize("text, optimum", HAND.values(), ids=list(HAND))
def test_hand_written_files(tmp_path, text, optimum):
    path = tmp_path / "hand.mps"
    path.write_text(text)
    assert solved_value(read(path)) == pytest.approx(optimum, abs=1e-6)


# ---- our files read by HiGHS, SCIP and us --------------------------------------------------------

# Column bounds whose BOUNDS lines readers might take otherwise by their order: upper bounds of 0
# and below with a lower bound other than 0 (SCIP takes UP 0 of an integer column whose lower
# bound is still the default 0 as no upper bound), and plainer ones.
BOUNDS = [(-2, 0), (-3, -1), (-kx.infinity, 0), (-kx.infinity, -2), (-2, 3), (2, 5), (0, 4),
          (-2, kx.infinity)]


def bounds_model(seed):
    """A random MIP over columns of the bounds above, integer or continuous, with <= rows that a
    point of integer values within the bounds satisfies; each cost drives its column towards a
    finite bound. Returns the problem and its data for SciPy."""
    rng = np.random.default_rng(seed)
    n, m = 10, 3
    lb, ub = np.array([BOUNDS[k] for k in rng.integers(len(BOUNDS), size=n)], float).T
    integer = rng.random(n) < 0.6
    cost = rng.integers(1, 6, n) * np.where(rng.random(n) < 0.5, 1.0, -1.0)
    cost[lb == -kx.infinity] = -np.abs(cost[lb == -kx.infinity])
    cost[ub == kx.infinity] = np.abs(cost[ub == kx.infinity])
    point = np.array([rng.integers(max(lo, hi - 4), hi + 1) if hi < kx.infinity else lo
                      for lo, hi in zip(lb, ub)], float)
    a = rng.integers(-3, 4, (m, n)).astype(float)
    b = a @ point + rng.integers(0, 3, m)
    p = kx.problem(name=f"bounds {seed}")
    p.setOutputEnabled(False)
    x = [p.addVariable(name=f"x{j}", lb=lb[j], ub=ub[j],
                       vartype=kx.integer if integer[j] else kx.continuous) for j in range(n)]
    for i in range(m):
        p.addConstraint(kx.Sum(float(a[i, j]) * x[j] for j in range(n) if a[i, j]) <= b[i])
    p.setObjective(kx.Sum(float(cost[j]) * x[j] for j in range(n)))
    res = milp(cost, constraints=LinearConstraint(a, -np.inf, b),
               bounds=Bounds(np.where(lb <= -kx.infinity, -np.inf, lb),
                             np.where(ub >= kx.infinity, np.inf, ub)),
               integrality=integer.astype(int))
    assert res.success
    return p, res.fun


@pytest.mark.parametrize("seed", range(8))
def test_our_files_hold_their_bounds_for_highs_scip_and_us(tmp_path, seed):
    p, want = bounds_model(seed)
    path = tmp_path / "bounds.mps"
    p.writeProb(str(path))
    bounds = list(zip(p.getLB(), p.getUB()))

    def finite(v):
        return max(min(v, kx.infinity), -kx.infinity)

    s = pyscipopt.Model()
    s.hideOutput()
    s.readProblem(str(path))
    by_name = {v.name: v for v in s.getVars()}
    assert [(finite(by_name[f"x{j}"].getLbOriginal()), finite(by_name[f"x{j}"].getUbOriginal()))
            for j in range(len(bounds))] == bounds
    s.optimize()
    assert s.getStatus() == "optimal"
    assert s.getObjVal() == pytest.approx(want, abs=1e-6)

    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    assert h.readModel(str(path)) == highspy.HighsStatus.kOk
    lp = h.getLp()
    assert [(finite(lo), finite(up)) for lo, up in zip(lp.col_lower_, lp.col_upper_)] == bounds
    h.run()
    assert h.getInfo().objective_function_value == pytest.approx(want, abs=1e-6)

    back = read(path)
    assert list(zip(back.getLB(), back.getUB())) == bounds
    assert solved_value(back) == pytest.approx(want, abs=1e-6)
