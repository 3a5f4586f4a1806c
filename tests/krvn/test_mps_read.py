"""Standard MPS files read as other readers read them: free and fixed layout, NAME lines of
several words, OBJSENSE, RANGES on every row type, an objective right-hand side, integer MARKER
sections, every bound type (negative upper bounds, SC/SI with the value as upper bound and LO
as limit), QUADOBJ, QMATRIX, QSECTION and QCMATRIX, Fortran exponents, comments, blank lines and
tabs. Each file is checked against hand-known data, against HiGHS's own reader of the same file,
and by its optimum (hand-computed, SciPy or NumPy) after a solve."""
import ctypes as C
import math
import pathlib
import runpy

import numpy as np
import pytest
from scipy.optimize import LinearConstraint, milp


# The helpers of the problem-file tests (and through them those of the store tests).
files = runpy.run_path(str(pathlib.Path(__file__).with_name("test_files.py")))
store = files["store"]
read, write, state, refused = files["read"], files["write"], files["state"], files["refused"]
INF = store.INF
MSG_CB = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_char_p, C.c_int, C.c_int)
OPTIMAL = 1  # SolStatus


@pytest.fixture(scope="module")
def api(make_api):
    return make_api({**store.SIGNATURES, **files["EXTRA"],
                     "KRVNaddcbmessage": (C.c_void_p, MSG_CB, C.c_void_p, C.c_int)})


# ---- the model as both readers report it ------------------------------------------------------

# Column kinds in HiGHS's integrality codes: continuous, integer, semi-continuous, semi-integer.
KIND = {"C": 0, "I": 1, "B": 1, "S": 2, "R": 3}


def ours(api, prob):
    """The store as plain data in HiGHS's terms: rows as [lower, upper], semi-continuous columns
    with their limit as lower bound (x = 0 or lb <= x <= ub)."""
    s = state(api, prob)
    nc, nr = s["cols"], s["rows"]
    limits = {col: lim for _, col, lim in s["entities"][0]}
    lb = list(s.get("lb", []))
    for j, t in enumerate(s.get("coltype", "")):
        if t in "SR":
            assert lb[j] == 0.0
            lb[j] = limits[j]
    rows = []
    for t, rhs, rng in zip(s.get("rowtype", ""), s.get("rhs", []), s.get("rng", [])):
        rows.append({"L": (-INF, rhs), "G": (rhs, INF), "E": (rhs, rhs), "R": (rhs - rng, rhs),
                     "N": (-INF, INF)}[t])
    constant = C.c_double()
    assert api.KRVNgetobjdblcontrol(prob, 0, 20005, C.byref(constant)) == 0
    return {"sense": int(s["sense"]), "constant": constant.value, "cost": s["objectives_coefs"][0],
            "lb": lb, "ub": s.get("ub", []), "kind": [KIND[t] for t in s.get("coltype", "")],
            "rows": rows, "A": {(r, c): v for r, row in enumerate(s["rows"] if nr else [])
                                for c, v in row.items()},
            "Q": s["q"], "qrows": {r: t for r, t in (s["qrows"] if nr else {}).items() if t},
            "name": s["probname"].decode()}


class Highs:
    """HiGHS's own MPS reader and solver through its C API (HighsInt is 32 bits)."""

    def __init__(self, lib):
        self.lib = lib
        lib.Highs_create.restype = C.c_void_p
        lib.Highs_getObjectiveValue.restype = C.c_double
        for name in ("Highs_destroy", "Highs_readModel", "Highs_run", "Highs_getNumCol",
                     "Highs_getNumRow", "Highs_getNumNz", "Highs_getHessianNumNz",
                     "Highs_getModelStatus", "Highs_getObjectiveValue", "Highs_getModel",
                     "Highs_setBoolOptionValue"):
            getattr(lib, name).argtypes = None
        lib.Highs_readModel.argtypes = (C.c_void_p, C.c_char_p)

    def model(self, path, solve=False):
        lib = self.lib
        h = C.c_void_p(lib.Highs_create())
        try:
            lib.Highs_setBoolOptionValue(h, b"output_flag", 0)
            assert lib.Highs_readModel(h, str(path).encode()) in (0, 1)  # ok or warning
            nc, nr = lib.Highs_getNumCol(h), lib.Highs_getNumRow(h)
            nz, hz = lib.Highs_getNumNz(h), lib.Highs_getHessianNumNz(h)
            dbl = lambda n: (C.c_double * max(n, 1))()  # noqa: E731
            num = lambda n: (C.c_int * max(n, 1))()  # noqa: E731
            cost, lo, up, rlo, rup, aval, qval = dbl(nc), dbl(nc), dbl(nc), dbl(nr), dbl(nr), \
                dbl(nz), dbl(hz)
            astart, aidx, qstart, qidx, integ = num(nc + 1), num(nz), num(nc + 1), num(hz), \
                num(nc)
            sizes = [C.c_int() for _ in range(5)]
            offset = C.c_double()
            assert lib.Highs_getModel(h, 1, 1, *[C.byref(v) for v in sizes[:4]],
                                      C.byref(sizes[4]), C.byref(offset), cost, lo, up, rlo,
                                      rup, astart, aidx, aval, qstart, qidx, qval, integ) == 0
            clip = lambda v: max(-INF, min(INF, v))  # noqa: E731
            astart[nc], qstart[nc] = nz, hz  # the starts end with the counts
            q = {}
            for j in range(nc if hz else 0):
                for k in range(qstart[j], qstart[j + 1]):
                    q[(qidx[k], j)] = q[(j, qidx[k])] = qval[k]
            out = {"sense": sizes[4].value, "constant": offset.value, "cost": list(cost)[:nc],
                   "lb": [clip(v) for v in lo[:nc]], "ub": [clip(v) for v in up[:nc]],
                   "kind": list(integ)[:nc],
                   "rows": [(clip(a), clip(b)) for a, b in zip(rlo[:nr], rup[:nr])],
                   "A": {(aidx[k], j): aval[k] for j in range(nc)
                         for k in range(astart[j], astart[j + 1])}, "Q": q}
            if solve:
                lib.Highs_run(h)
                # This run fixed the calling thread's task scheduler at HiGHS's default thread
                # count, which libkrvn does not know of; a later solve of ours asking another
                # count would fail. Released, so each solve starts from a clean scheduler.
                lib.Highs_resetGlobalScheduler(1)
                out["status"] = lib.Highs_getModelStatus(h)
                out["objective"] = lib.Highs_getObjectiveValue(h)
            return out
        finally:
            lib.Highs_destroy(h)


@pytest.fixture(scope="module")
def highs():
    """The HiGHS library that libkrvn itself is linked with, found among the loaded objects."""
    import korvex  # noqa: F401  (loads libkrvn and, with it, libhighs)
    paths = {line.split()[-1] for line in pathlib.Path("/proc/self/maps").read_text().splitlines()
             if "/libhighs.so" in line}
    assert len(paths) == 1, f"HiGHS's library is not loaded from one place: {paths}"
    return Highs(C.CDLL(paths.pop()))


def load(api, prob, tmp_path, text, name="case.mps"):
    path = tmp_path / name
    path.write_text(text)
    assert read(api, prob, path) == 0, api.error(prob)
    return path


def solve(api, prob):
    rc, _, solstatus = api.optimize(prob)
    assert rc == 0 and solstatus == OPTIMAL, api.error(prob)
    return api.dbl_attr(prob, 2010)


def linear_optimum(m):
    """The optimum of the hand-stated linear model by SciPy's MILP solver (semi-continuous
    columns are not used here)."""
    n = len(m["cost"])
    a = np.zeros((len(m["rows"]), n))
    for (r, c), v in m["A"].items():
        a[r, c] = v
    lo, up = zip(*m["rows"]) if m["rows"] else ((), ())
    big = lambda v: math.copysign(np.inf, v) if abs(v) >= INF else v  # noqa: E731
    bounds = [(big(lb), big(ub)) for lb, ub in zip(m["lb"], m["ub"])]
    sense = m["sense"]
    res = milp(sense * np.array(m["cost"], float), integrality=[min(k, 1) for k in m["kind"]],
               bounds=np.array(bounds).T,
               constraints=[LinearConstraint(a, [big(v) for v in lo], [big(v) for v in up])])
    assert res.status == 0
    return sense * res.fun + m["constant"]


# ---- standard layouts -------------------------------------------------------------------------

def fixed(*fields):
    """A fixed-format data line: fields in columns 2-3, 5-12, 15-22, 25-36, 40-47, 50-61."""
    line = [" "] * 61
    for start, text in zip((2, 5, 15, 25, 40, 50), fields):
        line[start - 1:start - 1 + len(text)] = text
    return "".join(line).rstrip()


# Maximisation with a constant (RHS of the objective row: minus the constant), ranges on L, G
# and both signs of E rows, integer MARKER columns with and without bounds, comments, blank
# lines, tabs, Fortran exponents and a NAME of several words.
FREE = """* a comment line before NAME
NAME          TEST PROBLEM  (two words)
OBJSENSE MAX
ROWS
 N  profit
 L  lim1
 G  lim2
 E  eq1
 E  eq2
COLUMNS
\tx\tprofit\t1.0D0\tlim1\t1
    x         lim2      1              eq1       1
    MARKER    'MARKER'  'INTORG'
    y         profit    2.5d0          lim1      1
    y         eq2       1
    w         profit    1.5D+00        lim1      1
    w         eq1       -1
    MARKER    'MARKER'  'INTEND'
    z         profit    -1             lim2      1

*   a comment between sections, and a blank line above
    z         eq2       1
RHS
    rhs       profit    -1.5D1         lim1      6
    rhs       lim2      1              eq1       2
    rhs       eq2       1
RANGES
    rng       lim1      1.5            lim2      2
    rng       eq1       -3             eq2       2.5E0
BOUNDS
 UP bnd       x         3
 UP bnd       w         4
ENDATA
"""
FREE_MODEL = {
    "name": "TEST", "sense": -1, "constant": 15.0,
    "cost": [1.0, 2.5, 1.5, -1.0], "lb": [0.0, 0.0, 0.0, 0.0], "ub": [3.0, 1.0, 4.0, INF],
    "kind": [0, 1, 1, 0], "rows": [(4.5, 6.0), (1.0, 3.0), (-1.0, 2.0), (1.0, 3.5)],
    "A": {(0, 0): 1, (1, 0): 1, (2, 0): 1, (0, 1): 1, (3, 1): 1, (0, 2): 1, (2, 2): -1,
          (1, 3): 1, (3, 3): 1},
}

# Every bound type: BV (with the value some writers add), LI/UI, FR, MI with UP, PL on an
# integer column, FX, SC and SI with a limit from LO. Rows keep the free columns bounded and
# make the semi-continuous ones choose between 0 and their range.
BOUNDS = """NAME bounds
ROWS
 N obj
 G r1
 G r2
 G r3
 G r4
 G r5
COLUMNS
 a obj 1 r5 1
 b obj 1
 c obj 1 r1 1
 d obj 1 r2 1
 MARKER 'MARKER' 'INTORG'
 e obj 1 r5 1
 MARKER 'MARKER' 'INTEND'
 g obj 1
 s obj 1 r3 1
 t obj 1 r4 1
RHS
 rhs r1 1 r2 -3
 rhs r3 0.5 r4 0.3
 rhs r5 1
BOUNDS
 BV bnd a 1
 LI bnd b 2
 UI bnd b 7
 FR bnd c
 MI bnd d
 UP bnd d 4
 PL bnd e
 FX bnd g 1.5
 SC bnd s 10
 LO bnd s 1.1
 SI bnd t 8
 LO bnd t 2
ENDATA
"""
BOUNDS_MODEL = {
    "name": "bounds", "sense": 1, "constant": 0.0, "cost": [1.0] * 8,
    "lb": [0.0, 2.0, -INF, -INF, 0.0, 1.5, 1.1, 2.0],
    "ub": [1.0, 7.0, INF, 4.0, INF, 1.5, 10.0, 8.0], "kind": [1, 1, 0, 0, 1, 0, 2, 3],
    "rows": [(1.0, INF), (-3.0, INF), (0.5, INF), (0.3, INF), (1.0, INF)],
    "A": {(4, 0): 1, (0, 2): 1, (1, 3): 1, (4, 4): 1, (2, 6): 1, (3, 7): 1},
}
# a + e >= 1 costs 1, b = 2, c = 1, d = -3, g = 1.5; s >= 0.5 needs s in [1.1, 10]: 1.1;
# t >= 0.3 needs an integer t in [2, 8]: 2.
BOUNDS_OPTIMUM = 1 + 2 + 1 - 3 + 1.5 + 1.1 + 2

# Fixed format: names with spaces, a blank RHS set name, a MARKER line, and a negative upper
# bound on a column with lower bound 0 (the lower bound becomes -infinity).
FIXED = "\n".join([
    "NAME          FIXED TEST", "ROWS", fixed("N", "COST"), fixed("L", "LIM 1"),
    fixed("G", "LIM 2"), "COLUMNS",
    fixed("", "X ONE", "COST", "1.0", "LIM 1", "1.0"), fixed("", "X ONE", "LIM 2", "1.0"),
    fixed("", "MARKER", "'MARKER'", "", "'INTORG'"),
    fixed("", "Y TWO", "COST", "2.0", "LIM 1", "1.0"),
    fixed("", "MARKER", "'MARKER'", "", "'INTEND'"),
    fixed("", "Z 3", "COST", "1.0", "LIM 2", "1.0"),
    "RHS", fixed("", "", "LIM 1", "4.0", "LIM 2", "-5.0"),
    "BOUNDS", fixed("UP", "BND", "Z 3", "-2.0"), fixed("UP", "BND", "Y TWO", "3"),
    "ENDATA", ""])
FIXED_MODEL = {
    "name": "FIXED", "sense": 1, "constant": 0.0, "cost": [1.0, 2.0, 1.0],
    "lb": [0.0, 0.0, -INF], "ub": [INF, 3.0, -2.0], "kind": [0, 1, 0],
    "rows": [(-INF, 4.0), (-5.0, INF)], "A": {(0, 0): 1, (1, 0): 1, (0, 1): 1, (1, 2): 1},
}

LAYOUTS = {"free": (FREE, FREE_MODEL), "bounds": (BOUNDS, BOUNDS_MODEL),
           "fixed": (FIXED, FIXED_MODEL)}


@pytest.mark.parametrize("text, expected", LAYOUTS.values(), ids=list(LAYOUTS))
def test_standard_layouts_read_as_written(api, prob, tmp_path, text, expected):
    load(api, prob, tmp_path, text)
    got = ours(api, prob)
    for key, value in expected.items():
        assert got[key] == value, key
    assert got["Q"] == {} and got["qrows"] == {}


@pytest.mark.parametrize("text, expected", LAYOUTS.values(), ids=list(LAYOUTS))
def test_standard_layouts_read_as_highs_reads_them(api, prob, tmp_path, highs, text, expected):
    path = load(api, prob, tmp_path, text)
    got, theirs = ours(api, prob), highs.model(path, solve=True)
    for key in ("sense", "constant", "cost", "lb", "ub", "kind", "rows", "A"):
        assert got[key] == theirs[key], key
    assert theirs["status"] == 7  # optimal
    assert solve(api, prob) == pytest.approx(theirs["objective"], abs=1e-9)


@pytest.mark.parametrize("text, expected", [(FREE, FREE_MODEL), (FIXED, FIXED_MODEL)],
                         ids=["free", "fixed"])
def test_linear_optimum_matches_scipy(api, prob, tmp_path, text, expected):
    load(api, prob, tmp_path, text)
    assert solve(api, prob) == pytest.approx(linear_optimum(expected), abs=1e-9)


def test_semi_continuous_optimum(api, prob, tmp_path):
    load(api, prob, tmp_path, BOUNDS)
    assert solve(api, prob) == pytest.approx(BOUNDS_OPTIMUM, abs=1e-9)


FREE_ROW = """NAME free
ROWS
 N obj
 N note
 L c
COLUMNS
 x obj 1 note 2
 x c 1
RHS
 rhs note 5 c 4
RANGES
 rng note 1 c 3
ENDATA
"""


# (file, warnings as (line, text), rows of the store as (type, rhs, range))
@pytest.mark.parametrize("text, expected, rows", [
    (FIXED, [(16, "column 'Z 3' has the negative upper bound -2 and lower bound 0: lower "
                   "bound set to -infinity")], ("LG", [4.0, -5.0], [INF, INF])),
    (FREE_ROW, [(10, "right-hand side of the free row 'note' ignored"),
                (12, "range of the free row 'note' ignored")], ("NR", [0.0, 4.0], [INF, 3.0])),
], ids=["negative upper bound", "free row"])
def test_warnings(api, prob, tmp_path, text, expected, rows):
    lines = []
    callback = MSG_CB(lambda p, data, msg, n, msgtype: lines.append((msg, msgtype)))
    assert api.KRVNaddcbmessage(prob, callback, None, 0) == 0
    path = load(api, prob, tmp_path, text)
    assert [m.decode() for m, t in lines if t == 3] == [f"{path}:{n}: {w}" for n, w in expected]
    s = state(api, prob)
    assert (s["rowtype"], s["rhs"], s["rng"]) == rows


@pytest.mark.parametrize("line, sense", [
    ("OBJSENSE MAX\n", -1), ("OBJSENSE\n    MAX\n", -1), ("OBJSENSE MAXIMIZE\n", -1),
    ("OBJSENSE\n  MIN\n", 1), ("", 1)])
def test_objective_sense_on_either_line(api, prob, tmp_path, line, sense):
    load(api, prob, tmp_path, f"NAME s\n{line}ROWS\n N o\nCOLUMNS\n x o 1\nENDATA\n")
    assert ours(api, prob)["sense"] == sense


@pytest.mark.parametrize("line, name", [
    ("NAME", ""), ("NAME one", "one"), ("NAME          KB2     SIZE: N=41, M=44, NZ=327", "KB2"),
    ("NAME a%20b", "a b"), ("NAME\tA%20B (tab)", "A B")])
def test_name_lines(api, prob, tmp_path, line, name):
    load(api, prob, tmp_path, f"{line}\nROWS\n N o\nENDATA\n")
    assert ours(api, prob)["name"] == name


# ---- quadratic sections ------------------------------------------------------------------------

QP = """NAME qp
ROWS
 N obj
 G c1
COLUMNS
 x obj -1 c1 1
 y obj -1 c1 1
RHS
 rhs c1 1
BOUNDS
 FR bnd x
 FR bnd y
{section}
ENDATA
"""

# Section text and the symmetric Q of the objective c'x + 1/2 x'Qx it stands for.
QUADRATIC_OBJECTIVES = {
    "QUADOBJ upper triangle": ("QUADOBJ\n x x 2\n x y 1\n y y 4", [[2, 1], [1, 4]]),
    "QUADOBJ lower triangle": ("QUADOBJ\n x x 2\n y x 1\n y y 4", [[2, 1], [1, 4]]),
    "QUADOBJ both halves summed": ("QUADOBJ\n x x 2\n x y 1\n y x 1\n y y 4", [[2, 2], [2, 4]]),
    "QMATRIX whole matrix": ("QMATRIX\n x x 2\n x y 1\n y x 1\n y y 4", [[2, 1], [1, 4]]),
    "QSECTION of the objective": ("QSECTION obj\n x x 2 y 1\n y y 4", [[2, 1], [1, 4]]),
    "QCMATRIX of the objective": ("QCMATRIX obj\n x x 2 y 3\n y x 3\n y y 10",
                                  [[2, 3], [3, 10]]),
    # A pair listed more than once counts with the sum of its values.
    "QUADOBJ repeated pairs add up": ("QUADOBJ\n x x 1.5\n x x 0.5\n y x 0.25\n y y 4\n"
                                      " y x 0.75", [[2, 1], [1, 4]]),
    "QMATRIX repeated pairs add up": ("QMATRIX\n x x 1\n x x 1\n x y 0.5\n x y 0.5\n y x 1\n"
                                      " y y 4", [[2, 1], [1, 4]]),
}


def qp_optimum(q):
    """min -x - y + 1/2 z'Qz subject to x + y >= 1 (Q positive definite), by the KKT system."""
    q = np.array(q, float)
    c = -np.ones(2)
    z = np.linalg.solve(q, -c)
    if z.sum() < 1:  # the row is active
        kkt = np.block([[q, -np.ones((2, 1))], [np.ones((1, 2)), np.zeros((1, 1))]])
        z = np.linalg.solve(kkt, np.r_[-c, 1.0])[:2]
    return c @ z + 0.5 * z @ q @ z


@pytest.mark.parametrize("section, q", QUADRATIC_OBJECTIVES.values(),
                         ids=list(QUADRATIC_OBJECTIVES))
def test_quadratic_objective_sections(api, prob, tmp_path, highs, section, q):
    path = load(api, prob, tmp_path, QP.format(section=section))
    got = ours(api, prob)
    assert got["Q"] == {(i, j): q[i][j] for i in range(2) for j in range(2)}
    theirs = highs.model(path, solve=True)
    assert theirs["Q"] == got["Q"]
    assert solve(api, prob) == pytest.approx(qp_optimum(q), abs=1e-7)
    assert theirs["objective"] == pytest.approx(qp_optimum(q), abs=1e-7)


def test_repeated_quadobj_pair_adds_up(api, prob, tmp_path):
    # (x, x) listed as 1 + 1 and (y, x) as 1 + 1: Q = [[2, 2], [2, 4]]; at the fixed point
    # x = 1, y = 2 the objective is -1 - 2 + 1/2 (2 + 2 * 2 * 2 + 4 * 4) = 10 by hand.
    text = QP.format(section="QUADOBJ\n x x 1\n x x 1\n y x 1\n y x 1\n y y 4")
    load(api, prob, tmp_path, text.replace(" FR bnd x\n FR bnd y", " FX bnd x 1\n FX bnd y 2"))
    assert ours(api, prob)["Q"] == {(0, 0): 2.0, (0, 1): 2.0, (1, 0): 2.0, (1, 1): 4.0}
    assert solve(api, prob) == pytest.approx(10.0, abs=1e-9)


QCQP = """NAME qcqp
ROWS
 N obj
 L q
COLUMNS
 x obj -1
 y obj -1
RHS
 rhs q {rhs}
BOUNDS
 FR bnd x
 FR bnd y
{section}
ENDATA
"""


# Each section states x^2 + x y + y^2 <= 3 (store: (x,x,1), (x,y,0.5), (y,y,1)); the optimum
# of -x - y over it is at x = y = 1.
@pytest.mark.parametrize("section", [
    "QCMATRIX q\n x x 1 y 0.5\n y x 0.5\n y y 1",
    "QCMATRIX q\n x x 1 y 0.75\n y x 0.25\n y y 1",
    "QSECTION q\n x x 2\n y x 1\n y y 2",
    "QCMATRIX q\n x x 0.5\n x x 0.5 y 0.5\n y x 0.25\n y x 0.25\n y y 1",
], ids=["QCMATRIX whole matrix", "QCMATRIX halves that differ",
        "QSECTION one triangle of 1/2 x'Qx", "QCMATRIX repeated pairs add up"])
def test_quadratic_row_sections(api, prob, tmp_path, section):
    load(api, prob, tmp_path, QCQP.format(section=section, rhs=3))
    assert ours(api, prob)["qrows"] == {0: [(0, 0, 1.0), (0, 1, 0.5), (1, 1, 1.0)]}
    assert solve(api, prob) == pytest.approx(-2.0, abs=1e-5)


def test_fixed_format_quadratic_sections(api, prob, tmp_path):
    # QUADOBJ and QCMATRIX in fixed format with names containing spaces: the objective
    # -x - y + 1/2 (2 x^2 + 2 x y + 4 y^2) over x^2 + x y + y^2 <= 3.
    text = "\n".join([
        "NAME          FIXED QP", "ROWS", fixed("N", "OBJ"), fixed("L", "Q ROW"), "COLUMNS",
        fixed("", "X 1", "OBJ", "-1"), fixed("", "Y 2", "OBJ", "-1"),
        "RHS", fixed("", "RHS", "Q ROW", "3"),
        "BOUNDS", fixed("FR", "BND", "X 1"), fixed("FR", "BND", "Y 2"),
        "QUADOBJ", fixed("", "X 1", "X 1", "2"), fixed("", "X 1", "Y 2", "1"),
        fixed("", "Y 2", "Y 2", "4"),
        "QCMATRIX   Q ROW", fixed("", "X 1", "X 1", "1", "Y 2", "0.5"),
        fixed("", "Y 2", "X 1", "0.5", "Y 2", "1"), "ENDATA", ""])
    load(api, prob, tmp_path, text)
    got = ours(api, prob)
    q = [[2, 1], [1, 4]]
    assert got["Q"] == {(i, j): q[i][j] for i in range(2) for j in range(2)}
    assert got["qrows"] == {0: [(0, 0, 1.0), (0, 1, 0.5), (1, 1, 1.0)]}
    # The unconstrained optimum Q^-1 (1, 1) = (3/7, 1/7) lies inside the quadratic row.
    assert solve(api, prob) == pytest.approx(-0.5 * (3 / 7 + 1 / 7), abs=1e-5)


# ---- our writer in the standard conventions ----------------------------------------------------

def semi_columns(api, prob):
    """s: semi-continuous 0 or [1.1, 10]; t: semi-integer 0 or {2..8}; u: integer [0, inf);
    w: integer [0, 1] by default; v: continuous [-inf, -2]; rows force each to choose."""
    store.add_cols(api, prob, 5, obj=[1, 1, 1, -1, 1], lb=[0, 0, 0, 0, -INF],
                   ub=[10, 8, INF, 1, -2])
    assert api.KRVNchgcoltype(prob, 4, store.ints([0, 1, 2, 3]), b"SRII") == 0
    assert api.KRVNchgglblimit(prob, 2, store.ints([0, 1]), store.dbls([1.1, 2.0])) == 0
    store.add_rows(api, prob, [("G", 0.5, {0: 1.0}), ("G", 0.3, {1: 1.0}),
                               ("G", 2.5, {2: 1.0}), ("G", -7.0, {4: 1.0})])
    assert api.KRVNaddnames(prob, 2, b"s\0t\0u\0w\0v\0", 0, 4) == 0


def test_writer_uses_the_standard_bound_conventions(api, prob, tmp_path, highs):
    semi_columns(api, prob)
    optimum = 1.1 + 2 + 3 - 1 - 7  # u integer >= 2.5, w at its default upper bound 1, v = -7
    assert solve(api, prob) == pytest.approx(optimum, abs=1e-9)
    text = files["round_trip"](api, prob, tmp_path, "p.mps", "mps", "")
    bounds = text.split("BOUNDS\n")[1].split("ENDATA")[0].splitlines()
    assert bounds == [" SC bnd s 10", " LO bnd s 1.1000000000000001", " SI bnd t 8",
                      " LO bnd t 2", " PL bnd u", " MI bnd v", " UP bnd v -2"]
    theirs = highs.model(tmp_path / "p.mps", solve=True)
    assert theirs["lb"] == [1.1, 2.0, 0.0, 0.0, -INF] and theirs["kind"] == [2, 3, 1, 1, 0]
    assert theirs["ub"] == [10.0, 8.0, INF, 1.0, -2.0]
    assert theirs["objective"] == pytest.approx(optimum, abs=1e-9)


def test_semi_continuous_lower_bounds_round_trip(api, prob, tmp_path):
    # A lower bound other than 0 is not the limit: it goes to the SEMILOWER section.
    semi_columns(api, prob)
    assert api.KRVNchgbounds(prob, 2, store.ints([0, 1]), b"LL", store.dbls([-3.0, 1.0])) == 0
    text = files["round_trip"](api, prob, tmp_path, "p.mps", "mps", "")
    assert "SEMILOWER\n s -3\n t 1\n" in text


def test_bounds_the_reading_rules_would_change_round_trip(api, prob, tmp_path):
    # A negative upper bound over a lower bound of 0 (the lower bound line follows it), and
    # integer columns with bounds [0, inf], [0, 1] and [-inf, -2] (the lower bound first).
    store.add_cols(api, prob, 4, lb=[0, 0, 0, -INF], ub=[-1, INF, 1, -2])
    assert api.KRVNchgcoltype(prob, 3, store.ints([1, 2, 3]), b"III") == 0
    text = files["round_trip"](api, prob, tmp_path, "p.mps", "mps", "")
    assert text.split("BOUNDS\n")[1] == (" UP bnd C1 -1\n LO bnd C1 0\n PL bnd C2\n"
                                         " MI bnd C4\n UP bnd C4 -2\nENDATA\n")


def test_written_quadratic_rows_list_the_whole_matrix(api, prob, tmp_path):
    load(api, prob, tmp_path, QCQP.format(section="QSECTION q\n x x 2\n y x 1\n y y 2", rhs=3))
    path = tmp_path / "out.mps"
    assert write(api, prob, path) == 0
    assert "QCMATRIX q\n x x 1\n x y 0.5\n y x 0.5\n y y 1\n" in path.read_text()


# ---- refusals ----------------------------------------------------------------------------------

# (text, line of the error, words of the reason)
REFUSED = [
    (BOUNDS.replace(" LO bnd s 1.1", " LO bnd s -1"), 33,
     "semi-continuous column 's' has the negative lower bound -1"),
    (QP.format(section="QSECTION\n x x 2"), 13, "malformed QSECTION line"),
    (QP.format(section="QCMATRIX c9\n x x 2"), 13, "unknown row 'c9'"),
    (QP.format(section="QMATRIX\n x x"), 14, "malformed QMATRIX line"),
    (QP.format(section="SEMILOWER\n x 1"), 14, "column 'x' is not semi-continuous"),
    (QP.replace("obj -1 c1 1", "obj -1.0Q3 c1 1", 1), 6, "'-1.0Q3' is not a number"),
    (FIXED.replace(fixed("", "", "LIM 1", "4.0", "LIM 2", "-5.0"),
                   fixed("", "", "LIM 1", "4.0", "LIM 3", "-5.0")), 14, "unknown row 'LIM 3'"),
    (FIXED.replace(fixed("", "X ONE", "LIM 2", "1.0"),
                   fixed("", "X ONE", "LIM 2", "1.0").ljust(61) + "9"), 8,
     "text outside the fixed-format fields in column 62"),
]


@pytest.mark.parametrize("text, line, reason", REFUSED, ids=[r[2] for r in REFUSED])
def test_refused_files_change_nothing(api, prob, tmp_path, text, line, reason):
    files["mip_structures"](api, prob)
    path = tmp_path / "bad.mps"
    path.write_text(text)
    refused(api, prob, path, line, reason)
