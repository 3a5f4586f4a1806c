"""LP files in the common format: files written by HiGHS, SCIP and gurobipy (indicators and
Gurobi's general constraints included; tests/data/lp_other_tools, made once by make_files.py
there) read and solved to the optimum the writing tool's own solver found, holding every row,
column and objective term as HiGHS's and SCIP's readers read them from the same file, and the
sets, indicators and general constraints of the model they were written from; random models
written by HiGHS and by SCIP, held as their writer reads them; small files written by hand,
solved to hand-computed optima; our own files (LP, MIP, QP, semi-continuous, random models
with ranged rows) read back by HiGHS's reader (highspy), by SCIP's (PySCIPOpt) and by ours to
the same model, against SciPy's or a hand-computed optimum."""
import pathlib
import re
import runpy
import urllib.parse

import highspy
import numpy as np
import pyscipopt
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx
from tests.api.model_files import assert_writers_optimum, read, solved_value

DATA = pathlib.Path(__file__).parents[1] / "data" / "lp_other_tools"
MODELS = runpy.run_path(str(DATA / "make_files.py"))["MODELS"]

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


@pytest.mark.parametrize("name, optimum", WRITERS_OPTIMA, ids=FILES)
def test_files_of_other_tools_solve_to_the_writers_optimum(name, optimum):
    assert_writers_optimum(DATA / name, optimum)


# ---- what the files of other tools hold ---------------------------------------------------------
#
# A model as a file states it, by name, so that any reader's copy compares with ours: the
# sense, the objective constant, columns {name: (lb, ub, kind, cost)} with kind C, I (binaries
# are integers in [0, 1]), S or R (semi-continuous or semi-integer, lb its limit), linear rows
# and the linear part of quadratic and indicator rows {name: (lower, upper, {column:
# coefficient})}, the quadratic terms of rows {name: {(column, column): coefficient}} and of
# the objective {(column, column): coefficient}, each term as it stands in the sum (a x*y,
# b x^2), and the names and types of sets {name: type}.

INF = float("inf")


def bound(v):
    return -INF if v <= -1e20 else INF if v >= 1e20 else float(v)


def pair(a, b):
    return tuple(sorted((a, b)))


def held(sense, constant, cols, rows, qrows=None, qobj=None, sets=None):
    return dict(sense=sense, constant=constant, cols=cols, rows=rows, qrows=qrows or {},
                qobj=qobj or {}, sets=sets or {})


def ours(p):
    names = [v.name for v in p.getVariable()]
    kinds, lbs, ubs, obj = p.getColType(), p.getLB(), p.getUB(), p.getObj()
    ent_kind, ent_col, ent_limit = p.getMIPEntities()[:3]
    limit = {j: v for k, j, v in zip(ent_kind, ent_col, ent_limit) if k in "SR"}
    cols = {n: (bound(limit.get(j, lbs[j])), bound(ubs[j]), "I" if kinds[j] == "B" else kinds[j],
                obj[j]) for j, n in enumerate(names)}
    start, colind, coef = p.getRows()
    sides = {"L": lambda r, w: (-INF, r), "G": lambda r, w: (r, INF), "E": lambda r, w: (r, r),
             "R": lambda r, w: (r - w, r), "N": lambda r, w: (-INF, INF)}
    rows = {}
    for i, (c, t, r, w) in enumerate(zip(p.getConstraint(), p.getRowType(), p.getRHS(),
                                         p.getRHSRange())):
        lo, up = sides[t](r, w)
        rows[c.name] = (bound(lo), bound(up),
                        {names[colind[k]]: coef[k] for k in range(start[i], start[i + 1])})
    # A row's quadratic part is x'Qx over the upper triangle of a symmetric Q: an entry off
    # the diagonal stands for twice its value in the sum.
    qrows = {}
    for i in p.getQRows():
        a, b, q = p.getQRowQMatrixTriplets(i)
        qrows[p.getConstraint(i).name] = {pair(names[s], names[t]): v if s == t else 2 * v
                                          for s, t, v in zip(a, b, q)}
    # The objective's is 1/2 x'Qx with the whole of Q given by columns.
    qstart, qcol, qcoef = p.getMQObj()
    qobj = {pair(names[i], names[j]): qcoef[k] / 2 if i == j else qcoef[k]
            for j in range(len(names)) for k in range(qstart[j], qstart[j + 1])
            for i in [qcol[k]] if i <= j}
    sets = {s.name: int(t) for s, t in zip(p.getSOS(), p.getMIPEntities()[3])}
    return held(p.attributes.objsense, p.objcontrols[0].rhs, cols, rows, qrows, qobj, sets)


def readable_copy(path, tmp_path):
    """The file as HiGHS and SCIP can read it: both take a column named "bin" or "gen" for the
    head of a section (it is "bin_col" or "gen_col" in the copy), and neither reads the
    section of general constraints (the test of general constraints below checks them)."""
    text = re.sub(r"(?<=[ \t])(bin|gen)\b", r"\1_col", path.read_text())
    text, general, _ = text.partition("General Constraints")
    text += "End\n" if general else ""
    copy = tmp_path / path.name
    copy.write_text(text)
    return copy


def original_name(name):
    """A name as the file means it: percent-escapes decoded (our writer escapes the characters
    the format gives a meaning to), the copy's "bin_col" and "gen_col" named back."""
    name = urllib.parse.unquote(name)
    return {"bin_col": "bin", "gen_col": "gen"}.get(name, name)


def highs_model(path):
    """The file read by HiGHS, quietly."""
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    assert h.readModel(str(path)) == highspy.HighsStatus.kOk
    return h


def highs_optimum(h):
    """The optimum HiGHS finds for the model it holds."""
    h.run()
    assert h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    return h.getInfo().objective_function_value


def highs_reads(path):
    h = highs_model(path)
    lp, hessian = h.getLp(), h.getModel().hessian_
    names = [original_name(n) for n in lp.col_names_]
    kind = {highspy.HighsVarType.kContinuous: "C", highspy.HighsVarType.kInteger: "I",
            highspy.HighsVarType.kSemiContinuous: "S"}
    integrality = list(lp.integrality_) or [highspy.HighsVarType.kContinuous] * lp.num_col_
    cols = {n: (bound(lp.col_lower_[j]), bound(lp.col_upper_[j]), kind[integrality[j]],
                lp.col_cost_[j]) for j, n in enumerate(names)}
    m = lp.a_matrix_
    assert m.format_ == highspy.MatrixFormat.kColwise
    coefs = [{} for _ in range(lp.num_row_)]
    for j in range(lp.num_col_):
        for k in range(m.start_[j], m.start_[j + 1]):
            coefs[m.index_[k]][names[j]] = m.value_[k]
    rows = {original_name(r): (bound(lp.row_lower_[i]), bound(lp.row_upper_[i]), coefs[i])
            for i, r in enumerate(lp.row_names_)}
    # HiGHS holds 1/2 x'Qx by the lower triangle of Q, by columns.
    qobj = {}
    if hessian.dim_:
        assert hessian.format_ == highspy.HessianFormat.kTriangular
        for j in range(hessian.dim_):
            for k in range(hessian.start_[j], hessian.start_[j + 1]):
                i = hessian.index_[k]
                if hessian.value_[k]:
                    qobj[pair(names[i], names[j])] = hessian.value_[k] / (2 if i == j else 1)
    sense = -1 if lp.sense_ == highspy.ObjSense.kMaximize else 1
    return held(sense, lp.offset_, cols, rows, qobj=qobj)


def scip_name(var):
    return original_name(var.name)


def scip_model(path):
    """The file read by SCIP, quietly."""
    s = pyscipopt.Model()
    s.hideOutput()
    s.readProblem(str(path))
    return s


def scip_optimum(path):
    """The optimum SCIP finds for the file."""
    s = scip_model(path)
    s.optimize()
    assert s.getStatus() == "optimal"
    return s.getObjVal()


def scip_reads(path):
    """SCIP keeps an indicator row as a row "indlin_<name>" with a slack column
    "indslack_<name>", and holds no semi-continuous columns or quadratic objective as such:
    files with those are read by HiGHS alone."""
    s = scip_model(path)
    kind = {"CONTINUOUS": "C", "INTEGER": "I", "BINARY": "I"}
    cols = {scip_name(v): (bound(v.getLbOriginal()), bound(v.getUbOriginal()), kind[v.vtype()],
                           v.getObj())
            for v in s.getVars() if not v.name.startswith("indslack_")}
    rows, qrows, sets = {}, {}, {}
    for c in s.getConss():
        handler, name = c.getConshdlrName(), original_name(c.name.removeprefix("indlin_"))
        if handler == "linear":
            coefs = {original_name(n): a for n, a in s.getValsLinear(c).items()
                     if not n.startswith("indslack_")}
        elif handler == "nonlinear":
            bilinear, square, linear = s.getTermsQuadratic(c)
            coefs = {scip_name(v): a for v, a in linear}
            coefs.update({scip_name(v): a for v, _, a in square if a})
            qrows[name] = {pair(scip_name(u), scip_name(v)): a for u, v, a in bilinear}
            # A column of bilinear terms alone is listed with a square coefficient 0.
            qrows[name].update({pair(scip_name(v), scip_name(v)): a for v, a, _ in square if a})
        else:
            if handler in ("SOS1", "SOS2"):
                sets[name] = int(handler[-1])
            continue
        rows[name] = (bound(s.getLhs(c)), bound(s.getRhs(c)), coefs)
    sense = -1 if s.getObjectiveSense() == "maximize" else 1
    return held(sense, s.getObjoffset(), cols, rows, qrows, sets=sets)


def without_range_columns(model):
    """Gurobi writes the range of a row r as a column "Rgr" of r alone, with coefficient 1 or
    -1, bounds [0, width] (width finite) and no cost, in r written as an equation: x + Rgr = b
    is b - width <= x <= b, x - Rgr = b is b <= x <= b + width. Our writer does the same, and
    names the column "Rgr_1" (or "_2", ...) when the problem has a column "Rgr". Our reader
    reads such a column as the row's range; HiGHS and SCIP read it as a column."""
    cols, rows = dict(model["cols"]), dict(model["rows"])
    for r, (lo, up, coefs) in model["rows"].items():
        named = [c for c in coefs if re.fullmatch(re.escape("Rg" + r) + r"(_[0-9]+)?", c)]
        c = max(named, key=len, default=None)
        if (c is None or lo != up or abs(coefs[c]) != 1 or cols[c][0] != 0 or cols[c][1] == INF
                or cols[c][2:] != ("C", 0) or sum(c in row[2] for row in rows.values()) != 1):
            continue
        width = cols.pop(c)[1]
        rest = {n: a for n, a in coefs.items() if n != c}
        rows[r] = (lo - width, up, rest) if coefs[c] > 0 else (lo, up + width, rest)
    return dict(model, cols=cols, rows=rows)


def one_sided_as_upper(rows, names):
    """SCIP holds every indicator row as a lower-or-equal row: the rows of the given names
    with a lower side only, turned round."""
    return {r: (-up, -lo, {n: -a for n, a in coefs.items()}) if r in names and up == INF
            else (lo, up, coefs) for r, (lo, up, coefs) in rows.items()}


READERS = {"highs": highs_reads, "scip": scip_reads}

# The readers that hold what each file does (see scip_reads; HiGHS reads neither sets nor
# indicators nor quadratic rows).
REFERENCES = {
    "lp_highs.lp": "highs scip", "mip_bounds_highs.lp": "highs scip",
    "semicont_highs.lp": "highs", "qp_highs.lp": "highs",
    "lp_scip.lp": "highs scip", "mip_bounds_scip.lp": "highs scip", "sos_scip.lp": "scip",
    "qp_scip.lp": "scip", "indicator_scip.lp": "scip", "qcp_scip.lp": "scip",
    "lp_gurobi.lp": "highs scip", "mip_bounds_gurobi.lp": "highs scip",
    "semicont_gurobi.lp": "highs", "sos_gurobi.lp": "scip", "qp_gurobi.lp": "highs",
    "indicator_gurobi.lp": "scip", "gencons_gurobi.lp": "highs scip", "qcp_gurobi.lp": "scip",
}
FILE_READER = [(name, reader) for name in FILES for reader in REFERENCES[name].split()]


@pytest.mark.parametrize("name, reader", FILE_READER, ids=[f"{n}-{r}" for n, r in FILE_READER])
def test_files_of_other_tools_hold_what_their_readers_read(tmp_path, name, reader):
    truth = without_range_columns(READERS[reader](readable_copy(DATA / name, tmp_path)))
    got = ours(read(DATA / name))
    indicators = {row for row, *_ in MODELS[name.rsplit("_", 1)[0]].get("inds", [])}
    got["rows"] = one_sided_as_upper(got["rows"], indicators)
    truth["rows"] = one_sided_as_upper(truth["rows"], indicators)
    assert got == truth


def test_every_file_of_other_tools_has_a_reference():
    assert set(REFERENCES) == set(FILES)


def our_extras(p):
    """Indicators {row: (column, the value that makes the row hold)}, sets [(type, {column:
    weight})] and general and piecewise-linear constraints in order, by names."""
    names = [v.name for v in p.getVariable()]
    colind, complement = p.getIndicators()
    inds = {c.name: (names[j], 1 if k > 0 else 0)
            for c, j, k in zip(p.getConstraint(), colind, complement) if k}
    settype, start, setcols, refval = p.getMIPEntities()[3:]
    sets = [(int(t), {names[setcols[k]]: refval[k] for k in range(start[i], start[i + 1])})
            for i, t in enumerate(settype)]
    kinds, res, cstart, cols, vstart, vals = p.getGenCons()
    gencons = [(kind.name.lower(), names[res[i]],
                [names[j] for j in cols[cstart[i]:cstart[i + 1]]],
                vals[vstart[i]] if vstart[i + 1] > vstart[i] else None)
               for i, kind in enumerate(kinds)]
    xcol, ycol, bstart, xs, ys = p.getPwlCons()
    pwl = [(names[x], names[y], xs[bstart[i]:bstart[i + 1]], ys[bstart[i]:bstart[i + 1]])
           for i, (x, y) in enumerate(zip(xcol, ycol))]
    return dict(inds=inds, sets=sets, gencons=gencons, pwl=pwl)


def written_extras(model):
    return dict(inds={r: (b, v) for r, b, v, *_ in model.get("inds", [])},
                sets=[(t, w) for _, t, w in model.get("sets", [])],
                gencons=[(f, r, c, k) for _, f, r, c, k in model.get("gencons", [])],
                pwl=[(x, y, xs, ys) for _, x, y, xs, ys in model.get("pwl", [])])


@pytest.mark.parametrize("name", FILES)
def test_files_of_other_tools_hold_their_sets_indicators_and_general_constraints(name):
    # What neither reader shows (the members of sets, the column of an indicator, general
    # constraints) against the model the file was written from.
    assert our_extras(read(DATA / name)) == written_extras(MODELS[name.rsplit("_", 1)[0]])


# ---- random models written by HiGHS and by SCIP -------------------------------------------------

def random_model(seed):
    """Columns (name, lb, ub, kind, cost), rows (name, lower, upper, {column: coefficient},
    quadratic term (i, j, a) or None), the sense and the objective constant of a small random
    model, every row with a linear term."""
    rng = np.random.default_rng(seed)
    n, m = int(rng.integers(1, 7)), int(rng.integers(1, 7))
    boxes = [(0, INF), (-INF, INF), (-3, 5), (2, 2), (-INF, -1), (1.5, INF), (0, 1), (-2.5, 0)]
    cols = []
    for j in range(n):
        lb, ub = boxes[rng.integers(len(boxes))]
        kind = rng.choice(["C", "C", "I", "S"] if 0 < lb and ub < INF else ["C", "C", "I"])
        cols.append((f"c{j}", lb, ub, str(kind), float(rng.choice([0, 1, -2, 3.5, -0.25, 1e-3]))))
    sides = [(-INF, 4), (1, INF), (2, 2), (-1, 3), (0, 0), (-INF, INF)]
    rows = []
    for i in range(m):
        a = rng.choice([0, 1, -1, 2.5, -3, 0.125], n)
        a[rng.integers(n)] = 1.0
        quad = (int(rng.integers(n)), int(rng.integers(n)), 0.5) if rng.random() < 0.3 else None
        rows.append((f"r{i}", *sides[rng.integers(len(sides))],
                     {f"c{j}": float(a[j]) for j in range(n) if a[j]}, quad))
    return cols, rows, int(rng.choice([1, -1])), float(rng.choice([0, 2.5, -1]))


def highs_writes(seed, path):
    """The model in HiGHS, its quadratic row terms as a quadratic objective, written."""
    cols, rows, sense, constant = random_model(seed)
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    kinds = {"C": highspy.HighsVarType.kContinuous, "I": highspy.HighsVarType.kInteger,
             "S": highspy.HighsVarType.kSemiContinuous}
    for j, (name, lb, ub, kind, cost) in enumerate(cols):
        h.addCol(cost, lb, ub, 0, [], [])
        h.passColName(j, name)
        h.changeColIntegrality(j, kinds[kind])
    hessian = np.zeros((len(cols), len(cols)))
    for i, (name, lo, up, coefs, quad) in enumerate(rows):
        h.addRow(lo, up, len(coefs), np.array([int(c[1:]) for c in coefs], np.int32),
                 np.array(list(coefs.values())))
        h.passRowName(i, name)
        if quad:
            hessian[max(quad[:2]), min(quad[:2])] += 1.0
    h.changeObjectiveSense(highspy.ObjSense.kMaximize if sense < 0 else highspy.ObjSense.kMinimize)
    h.changeObjectiveOffset(constant)
    if hessian.any():
        start = np.cumsum([0] + [np.count_nonzero(hessian[:, j]) for j in range(len(cols))])
        index = np.concatenate([np.nonzero(hessian[:, j])[0] for j in range(len(cols))])
        h.passHessian(len(cols), int(start[-1]), highspy.HessianFormat.kTriangular,
                      start.astype(np.int32), index.astype(np.int32), hessian.T[hessian.T != 0])
    h.writeModel(str(path))


def scip_writes(seed, path):
    """The model in SCIP (semi-continuous columns as continuous ones), written."""
    cols, rows, sense, constant = random_model(seed)
    s = pyscipopt.Model()
    s.hideOutput()
    v = {name: s.addVar(name, vtype="I" if kind == "I" else "C", obj=cost,
                        lb=None if lb == -INF else lb, ub=None if ub == INF else ub)
         for name, lb, ub, kind, cost in cols}
    for name, lo, up, coefs, quad in rows:
        e = pyscipopt.quicksum(a * v[c] for c, a in coefs.items())
        if quad:
            e = e + quad[2] * v[f"c{quad[0]}"] * v[f"c{quad[1]}"]
        s.addCons(pyscipopt.ExprCons(e, max(lo, -s.infinity()), min(up, s.infinity())),
                  name=name)
    s.addObjoffset(constant)
    if sense < 0:
        s.setMaximize()
    s.writeProblem(str(path), verbose=False)


WRITE_READ = {"highs": (highs_writes, highs_reads), "scip": (scip_writes, scip_reads)}
SEEDS = [(tool, seed) for tool in WRITE_READ for seed in range(12)]


@pytest.mark.parametrize("tool, seed", SEEDS, ids=[f"{t}-{s}" for t, s in SEEDS])
def test_random_files_of_other_tools_hold_what_their_writers_read(tmp_path, tool, seed):
    write, reads = WRITE_READ[tool]
    path = tmp_path / "model.lp"
    write(seed, path)
    assert ours(read(path)) == reads(path)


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
def test_our_files_read_by_highs_scip_and_us(tmp_path, build, names, optimum):
    p = build()
    want = optimum()
    assert solved_value(p) == pytest.approx(want)
    path = tmp_path / "ours.lp"
    p.writeProb(str(path), "l")
    back = read(path)
    assert [v.name for v in back.getVariable()] == names
    assert solved_value(back) == pytest.approx(want)
    h = highs_model(path)
    assert [urllib.parse.unquote(n) for n in h.getLp().col_names_] == names
    assert highs_reads(path) == ours(p)
    assert highs_optimum(h) == pytest.approx(want)
    assert scip_optimum(path) == pytest.approx(want, abs=1e-6)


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
    for reads in (highs_reads, scip_reads):
        assert without_range_columns(reads(path)) == ours(p)
    assert highs_optimum(highs_model(path)) == pytest.approx(want, abs=1e-6)
    assert scip_optimum(path) == pytest.approx(want, abs=1e-6)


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
