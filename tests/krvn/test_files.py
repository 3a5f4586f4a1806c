"""Problem files of libkrvn: MPS with its extension sections and LP text written and read back,
exact numbers, default file names, and refusal of malformed or missing files without change."""
import ctypes as C
import importlib.util
import pathlib

import pytest


def _store_helpers():
    # The ctypes helpers and the store snapshot of the store tests, shared rather than copied.
    path = pathlib.Path(__file__).with_name("test_store.py")
    spec = importlib.util.spec_from_file_location("krvn_store_helpers", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


store = _store_helpers()
add_cols, add_rows, snapshot = store.add_cols, store.add_rows, store.snapshot
dbls, i64s, ints = store.dbls, store.i64s, store.ints

EXTRA = {
    "KRVNreadprob": "pcc", "KRVNwriteprob": "pcc", "KNLPwriteprob": "xcc",
    "KRVNsetprobname": "pc", "KRVNgetdblattrib": "piD", "KRVNsetobjdblcontrol": "piid",
    "KRVNsetobjintcontrol": "piii", "KRVNnlpchgformulastr": "pic", "KRVNslpchgcoefstr": "piiDc",
    "KNLPgetcoefs": "xIII", "KNLPchgrowstatus": "xiI", "KRVNslpchgrowwt": "piD",
    "KRVNnlpsetinitval": "piID", "KNLPchgvar": "xiIDDDDDDIIII", "KRVNslpgetrowwt": "piD",
}


@pytest.fixture(scope="module")
def api(make_api):
    return make_api({**store.SIGNATURES, **EXTRA})


def write(api, prob, path, flags=""):
    return api.KRVNwriteprob(prob, str(path).encode(), flags.encode())


def read(api, prob, path, flags=""):
    return api.KRVNreadprob(prob, str(path).encode(), flags.encode())


def empty(api, prob):
    """The empty minimisation problem without a name."""
    assert api.KRVNloadlp(prob, b"", 0, 0, None, None, None, None, None, None, None, None, None,
                          None) == 0
    assert api.KRVNchgobjsense(prob, 1) == 0


def state(api, prob):
    snap = snapshot(api, prob)
    sense = C.c_double()
    assert api.KRVNgetdblattrib(prob, 2008, C.byref(sense)) == 0
    snap["sense"] = sense.value
    return snap


# ---- problems with something in each structure -------------------------------------------

AWKWARD = [0.1, 1 / 3, -2.5e300, 5e-324, 123456789.12345678, -7.0]


def lp(api, prob):
    # Rows of every type, a range, awkward numbers, maximisation and an objective constant.
    add_cols(api, prob, 3, obj=AWKWARD[:3], lb=[AWKWARD[3], -1e20, -1e20], ub=[1e20, 4.5, 1e20])
    add_rows(api, prob, [("L", AWKWARD[4], {0: 1.0, 1: AWKWARD[0]}), ("G", -1.0, {1: 1.0}),
                         ("E", 0.0, {0: 2.0, 2: -1.0}), ("R", 3.0, {2: 1.0}, AWKWARD[1]),
                         ("N", 0.0, {0: 1.0}), ("L", 0.0, {})])
    assert api.KRVNchgobj(prob, 1, ints([-1]), dbls([AWKWARD[5]])) == 0  # constant 7
    assert api.KRVNchgobjsense(prob, -1) == 0
    assert api.KRVNsetprobname(prob, b"linear one") == 0


def mip(api, prob):
    add_cols(api, prob, 6, obj=[1, 2, 3, 4, 5, 6], lb=[0, -3, 0, 0, 1, 0], ub=[9, 8, 1, 7, 6, 5])
    assert api.KRVNchgcoltype(prob, 5, ints([1, 2, 3, 4, 5]), b"IBSRP") == 0
    assert api.KRVNchgglblimit(prob, 3, ints([3, 4, 5]), dbls([2.5, 3.0, 2.0])) == 0
    assert api.KRVNchgbounds(prob, 1, ints([2]), b"L", dbls([1.0])) == 0  # fixed binary
    add_rows(api, prob, [("L", 10.0, {0: 1.0, 1: 1.0, 5: 1.0})])


def qcqp(api, prob):
    add_cols(api, prob, 3, obj=[1, 0, 0])
    add_rows(api, prob, [("L", 4.0, {0: 1.0}), ("G", 1.0, {1: 1.0}), ("L", 2.0, {})])
    assert api.KRVNchgmqobj(prob, 3, ints([0, 0, 2]), ints([0, 1, 2]), dbls([4.0, 3.0, 0.1])) == 0
    assert api.KRVNaddqmatrix64(prob, 0, 2, ints([0, 1]), ints([1, 1]), dbls([1.5, 2.0])) == 0
    assert api.KRVNaddqmatrix64(prob, 2, 1, ints([2]), ints([2]), dbls([1.0])) == 0


def names(api, prob):
    # Whitespace and '%' in names, duplicates, and a name equal to another entity's default.
    add_cols(api, prob, 4)
    add_rows(api, prob, [("L", 1.0, {0: 1.0}), ("L", 1.0, {1: 1.0}), ("L", 1.0, {2: 1.0})])
    assert api.KRVNaddnames(prob, 2, b"a b\0a b\0C1\x00100%\0", 0, 3) == 0
    assert api.KRVNaddnames(prob, 1, b"R3\0-\0'q\0", 0, 2) == 0
    assert api.KRVNaddnames(prob, 6, b"R3\0", 0, 0) == 0
    assert api.KRVNsetprobname(prob, b"tab\there") == 0


def objectives(api, prob):
    add_cols(api, prob, 2, obj=[1, 1])
    assert api.KRVNaddobj(prob, 1, ints([1]), dbls([2.0]), 3, 0.5) == 0
    assert api.KRVNaddobj(prob, 0, None, None, 0, 1.0) == 0
    assert api.KRVNsetobjdblcontrol(prob, 0, 20003, 0.25) == 0
    assert api.KRVNaddnames(prob, 6, b"main\0second\0", 0, 1) == 0


def mip_structures(api, prob):
    # A set, an indicator, pwl and general constraints, delayed rows and model cuts.
    add_cols(api, prob, 4, obj=[1, 2, 3, 4], ub=[10, 10, 10, 10])
    assert api.KRVNchgcoltype(prob, 2, ints([1, 3]), b"BB") == 0
    add_rows(api, prob, [("L", 4.0, {0: 1.0, 1: 2.0}), ("G", 1.0, {1: 1.0, 2: -1.0}),
                         ("E", 2.0, {0: 1.0, 3: 1.0})])
    assert api.KRVNaddsets64(prob, 2, 5, b"12", i64s([0, 3]), ints([0, 2, 3, 1, 0]),
                             dbls([1.0, 2.0, 3.0, 0.5, 0.25])) == 0
    assert api.KRVNsetindicators(prob, 2, ints([0, 2]), ints([1, 3]), ints([1, -1])) == 0
    assert api.KRVNaddpwlcons64(prob, 1, 4, ints([0]), ints([2]), i64s([0]),
                                dbls([0, 1, 1, 2]), dbls([0, 1, 2, 4])) == 0
    assert api.KRVNaddgencons64(prob, 2, 3, 1, ints([0, 4]), ints([3, 1]), i64s([0, 2]),
                                ints([0, 2, 3]), i64s([0, 1]), dbls([5.0])) == 0
    assert api.KRVNloaddelayedrows(prob, 1, ints([1])) == 0
    assert api.KRVNloadmodelcuts(prob, 2, ints([1, 2])) == 0
    assert api.KRVNaddsetnames(prob, b"first set\0S1\0", 0, 1) == 0


def nonlinear(api, prob):
    add_cols(api, prob, 3)
    add_rows(api, prob, [("L", 1.0, {0: 1.0}), ("E", 0.0, {})])
    assert api.KRVNaddnames(prob, 2, b"x\0y(1)\0sin\0", 0, 2) == 0
    assert api.KRVNnlpchgformulastr(prob, 0, b'sin(x) * "y(1)" ^ 2 + "sin"') == 0
    assert api.KRVNslpchgcoefstr(prob, 1, 2, dbls([0.5]), b"exp(x) / 3") == 0
    assert api.KRVNslpchgcoefstr(prob, 1, 0, None, b"") == 0
    assert api.KNLPchgrowstatus(prob.nlp, 1, ints([0x800])) == 0
    assert api.KRVNslpchgrowwt(prob, 0, dbls([2.5])) == 0
    assert api.KRVNnlpsetinitval(prob, 1, ints([2]), dbls([0.75])) == 0
    assert api.KNLPchgvar(prob.nlp, 1, ints([0]), *[None] * 10) == 0


def round_trip(api, prob, tmp_path, target, ext, flags):
    """Writes the problem to `target` (giving p.<ext>) and reads it back into the emptied
    problem: the store is as before; returns the text."""
    before = state(api, prob)
    assert write(api, prob, tmp_path / target, flags) == 0, api.error(prob)
    text = (tmp_path / f"p.{ext}").read_text()
    empty(api, prob)
    assert read(api, prob, tmp_path / f"p.{ext}") == 0, api.error(prob)
    assert state(api, prob) == before
    # What the store does not report (constants, objective settings, SLP data) survives too:
    # writing again gives the same text.
    assert write(api, prob, tmp_path / f"q.{ext}", flags) == 0
    assert (tmp_path / f"q.{ext}").read_text() == text
    return text


BUILDERS = {f.__name__: f for f in (lp, mip, qcqp, names, objectives, mip_structures, nonlinear)}


@pytest.mark.parametrize("flags", ["", "x"])
@pytest.mark.parametrize("build", BUILDERS.values(), ids=list(BUILDERS))
def test_mps_round_trip(api, prob, tmp_path, build, flags):
    build(api, prob)
    text = round_trip(api, prob, tmp_path, "p.mps", "mps", flags)
    assert ("0x" in text) == (flags == "x")


def test_companion_writes_the_same_file(api, prob, tmp_path):
    nonlinear(api, prob)
    assert write(api, prob, tmp_path / "a.mps") == 0
    assert api.KNLPwriteprob(prob.nlp, str(tmp_path / "b.mps").encode(), b"g") == 0
    assert (tmp_path / "a.mps").read_text() == (tmp_path / "b.mps").read_text()


def test_reading_replaces_the_nonlinear_content(api, prob, tmp_path):
    add_cols(api, prob, 1)
    assert write(api, prob, tmp_path / "plain.mps") == 0
    nonlinear(api, prob)
    assert read(api, prob, tmp_path / "plain.mps") == 0
    n = C.c_int()
    assert api.KNLPgetcoefs(prob.nlp, C.byref(n), None, None) == 0
    assert n.value == 0


def test_row_weights_survive_a_round_trip(api, prob, tmp_path):
    # A weight of 0 is a weight like any other, not the default 1.
    nonlinear(api, prob)
    assert api.KRVNslpchgrowwt(prob, 1, dbls([0.0])) == 0
    assert write(api, prob, tmp_path / "w.mps") == 0
    empty(api, prob)
    assert read(api, prob, tmp_path / "w.mps") == 0, api.error(prob)
    weight = C.c_double()
    weights = []
    for row in range(2):
        assert api.KRVNslpgetrowwt(prob, row, C.byref(weight)) == 0
        weights.append(weight.value)
    assert weights == [2.5, 0.0]


def lp_text_structures(api, prob):
    # What LP text holds besides rows and bounds: integer, binary, semi-continuous and
    # semi-integer columns, sets of both types, indicators on >=, <= and = rows.
    add_cols(api, prob, 7, obj=[1, -2, 3, 0.5, 1, 1, 2], lb=[0, 0, -2, 0, 0, 0, 0],
             ub=[9, 1, 8, 7.5, 1e20, 1, 6])
    assert api.KRVNchgcoltype(prob, 5, ints([0, 1, 3, 5, 6]), b"IBSBR") == 0
    assert api.KRVNchgglblimit(prob, 2, ints([3, 6]), dbls([2.5, 3.0])) == 0
    add_rows(api, prob, [("G", 1.0, {0: 1.0, 1: 2.0, 2: -0.5}), ("L", 4.0, {2: 1.0, 3: 1.0}),
                         ("E", 2.0, {0: 1.0, 4: -1.0})])
    assert api.KRVNaddsets64(prob, 2, 5, b"12", i64s([0, 3]), ints([2, 3, 4, 0, 4]),
                             dbls([1.0, 2.0, 3.0, -0.5, 0.25])) == 0
    assert api.KRVNsetindicators(prob, 3, ints([0, 1, 2]), ints([1, 5, 1]),
                                 ints([1, -1, 1])) == 0
    assert api.KRVNaddsetnames(prob, b"first set\0S1\0", 0, 1) == 0


def general_constraints(api, prob):
    # Piecewise-linear constraints and general constraints of every type, with names.
    add_cols(api, prob, 6, obj=[1, 2, 3, 4, 5, 6], lb=[-5, 0, 0, 0, 0, -10], ub=[5, 1, 1, 1, 9, 9])
    assert api.KRVNchgcoltype(prob, 3, ints([1, 2, 3]), b"BBB") == 0
    add_rows(api, prob, [("G", 1.0, {0: 1.0, 4: 1.0})])
    assert api.KRVNaddpwlcons64(prob, 2, 6, ints([0, 0]), ints([4, 5]), i64s([0, 3]),
                                dbls([-5, 0, 5, -1, 1, 1]), dbls([10, 0, 20, 0, 1, 2])) == 0
    assert api.KRVNaddgencons64(prob, 5, 8, 2, ints([0, 1, 2, 3, 4]), ints([4, 5, 3, 3, 4]),
                                i64s([0, 2, 3, 5, 7]), ints([0, 5, 0, 1, 2, 1, 2, 0]),
                                i64s([0, 1, 2, 2, 2]), dbls([-2.5, 3.0])) == 0
    assert api.KRVNaddnames(prob, 5, b"gmax\0g min\0", 0, 1) == 0


@pytest.mark.parametrize("flags", ["l", "lx"])
@pytest.mark.parametrize("build", [lp, mip, qcqp, lp_text_structures, general_constraints],
                         ids=["lp", "mip", "qcqp", "structures", "general constraints"])
def test_lp_text_round_trip(api, prob, tmp_path, build, flags):
    if build is mip:  # LP text holds no semi-integer or partially integer columns
        add_cols(api, prob, 3, lb=[0, 0, -2], ub=[9, 1, 8])
        assert api.KRVNchgcoltype(prob, 2, ints([0, 1]), b"IB") == 0
        add_rows(api, prob, [("G", 1.0, {0: 1.0, 1: 1.0, 2: -0.5})])
    else:
        build(api, prob)
    round_trip(api, prob, tmp_path, "p", "lp", flags)  # the file name gets its extension


@pytest.mark.parametrize("build", [names, objectives, mip_structures, nonlinear, mip])
def test_lp_text_refuses_what_it_cannot_hold(api, prob, tmp_path, build):
    build(api, prob)
    assert write(api, prob, tmp_path / "p.lp") == 5
    assert "LP text cannot hold" in api.error(prob)
    assert not (tmp_path / "p.lp").exists()


def test_default_file_names(api, prob, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    lp(api, prob)
    assert api.KRVNsetprobname(prob, b"deflt") == 0
    before = state(api, prob)
    assert write(api, prob, "") == 0 and (tmp_path / "deflt.mps").exists()
    assert write(api, prob, "", "l") == 0 and (tmp_path / "deflt.lp").exists()
    assert write(api, prob, "noext") == 0 and (tmp_path / "noext.mps").exists()
    empty(api, prob)
    assert api.KRVNsetprobname(prob, b"deflt") == 0
    assert read(api, prob, "") == 0, api.error(prob)
    assert state(api, prob) == before
    assert read(api, prob, "noext") == 0  # tries noext.mps
    # The format follows the extension, or the flags.
    (tmp_path / "other.lp").write_text("Minimize\n obj: + 2 z\nSubject To\nEnd\n")
    assert read(api, prob, "other") == 0 and len(state(api, prob)["cols"]) == 1
    assert read(api, prob, "other.lp", "m") == 3


@pytest.mark.parametrize("call, code, text", [
    (lambda api, prob, d: read(api, prob, d / "missing.mps"), 3, "cannot open '{d}/missing.mps'"),
    (lambda api, prob, d: read(api, prob, d), 3, "cannot open '{d}'"),
    (lambda api, prob, d: write(api, prob, d / "no" / "p.mps"), 3, "cannot open '{d}/no/p.mps'"),
    (lambda api, prob, d: write(api, prob, d / "p.mps", "q"), 1, "unknown flag 'q'"),
    (lambda api, prob, d: write(api, prob, d / "p.mps", "l\u00e9"), 1,
     "unknown flag '\u00e9' in flags \"l\u00e9\""),
    (lambda api, prob, d: read(api, prob, d / "p.mps", "ml"), 1, "exclude each other"),
])
def test_file_refusals(api, prob, tmp_path, call, code, text):
    mip_structures(api, prob)
    before = state(api, prob)
    assert call(api, prob, tmp_path) == code
    assert text.format(d=tmp_path) in api.error(prob)
    assert state(api, prob) == before


GOOD = """NAME good
ROWS
 N obj
 L c1
 G c2
COLUMNS
 x obj 1 c1 1
 MARKER 'MARKER' 'INTORG'
 y c1 2 c2 1
 MARKER 'MARKER' 'INTEND'
RHS
 rhs c1 4 c2 1
BOUNDS
 BV bnd y
ENDATA
"""

# (replaced text, replacement, line of the error, words of the reason)
MALFORMED = [
    ("ROWS\n", "ROWZ\n", 2, "unknown section 'ROWZ'"),
    ("NAME good\n", " x\n", 1, "data line before the first section"),
    (" x obj 1 c1 1", " x obj one c1 1", 7, "'one' is not a number"),
    (" x obj 1 c1 1", " x obj inf c1 1", 7, "coefficient 'inf' is not finite"),
    (" y c1 2 c2 1", " y c1 2 c2 -1e999", 9, "coefficient '-1e999' is not finite"),
    (" rhs c1 4 c2 1", " rhs c1 4 obj -inf", 12, "objective constant '-inf' is not finite"),
    ("ENDATA", "QUADOBJ\n x y inf\nENDATA", 16, "coefficient 'inf' is not finite"),
    ("ENDATA", "QCMATRIX c1\n x x 1e999\nENDATA", 16, "coefficient '1e999' is not finite"),
    (" x obj 1 c1 1", " x obj 1 c9 1", 7, "unknown row 'c9'"),
    (" x obj 1 c1 1", " x obj 1 c1 1\n x c1 2", 8, "second entry of column 'x' in row 'c1'"),
    (" y c1 2 c2 1", " y c1 2\n x c2 1", 10, "entries of column 'x' are not contiguous"),
    (" G c2", " Q c2", 5, "row type 'Q'"),
    (" L c1", " L obj", 4, "row 'obj' defined twice"),
    (" BV bnd y", " XX bnd y 1", 14, "unknown bound type 'XX'"),
    ("ENDATA", "SEMILOWER\n z 1\nENDATA", 16, "unknown column 'z'"),
    ("RHS\n", "BOUNDS\n UP bnd x 1\nRHS\n", 13, "section RHS out of order"),
    ("BOUNDS", "RANGES\n c2 1\nRANGES", 15, "section RANGES out of order"),
    ("ENDATA\n", "", 14, "missing ENDATA"),
    ("NAME good", "NAME go%zzod", 1, "malformed problem name 'go%zzod'"),
    (" G c2", " G c%002", 5, "malformed name 'c%002'"),
    (" x obj 1 c1 1", " %FF obj 1 c1 1", 7, "malformed name '%FF'"),
    ("ENDATA", "INDICATORS\n IF c1 x 1\nENDATA", 16, "indicator column 'x' is not binary"),
    ("ENDATA", "INDICATORS\n IF obj y 1\nENDATA", 16, "the objective row 'obj' cannot be used"),
    ("ENDATA", "SOS\n S1 SOS s\n x 1\n y 1\nENDATA", 16, "reference value 1 appears twice"),
    ("ENDATA", "SOS\n S1 SOS s\n x -inf\n y 1\nENDATA", 17, "weight '-inf' is not finite"),
    ("ENDATA", "SOS\n S2 s\n x 1\n y 1e999\nENDATA", 18, "weight '1e999' is not finite"),
    # From 1e20 on a number is infinite, as the LP reader and the library take it.
    ("ENDATA", "SOS\n S1 SOS s\n x 1\n y 1e+20\nENDATA", 18, "weight '1e+20' is not finite"),
    ("ENDATA", "SOS\n S2 s\n x -3e20\n y 1\nENDATA", 17, "weight '-3e20' is not finite"),
    (" rhs c1 4 c2 1", " rhs c1 -inf c2 1", 12,
     "row 'c1' has the upper side -infinity, which no value satisfies"),
    (" rhs c1 4 c2 1", " rhs c1 4 c2 1e20", 12,
     "row 'c2' has the lower side +infinity, which no value satisfies"),
    (" rhs c1 4 c2 1", " rhs c1 4 c2 -1e30\nRANGES\n rng c2 5", 14,
     "row 'c2' has the upper side -infinity, which no value satisfies"),
    ("ENDATA", "PWLCONS\n PWL p x y\n 0 0\nENDATA", 16, "has 1 points (at least 2)"),
    ("ENDATA", "PWLCONS\n PWL p x y\n 1 0\n 0 1\nENDATA", 18, "x values decrease"),
    ("ENDATA", "GENCONS\n GC g AND y\n COL x\nENDATA", 16, "is not binary"),
    ("ENDATA", "FORMULAS\n c1 - 1 sin(x +\nENDATA", 16, ""),
    ("ENDATA", "FORMULAS\n c1 x 1 w * 2\nENDATA", 16, "unknown column"),
    ("ENDATA", "NAMES\n 2 5 q\nENDATA", 16, "index 5 out of range [0,2)"),
    ("ENDATA", "OBJSENSE\n MAX\nENDATA", 15, "section OBJSENSE out of order"),
    ("ROWS", "OBJSENSE\n UP\nROWS", 3, "objective sense 'UP'"),
    ("ENDATA", "SLPVARS\n INITIAL x inf\nENDATA", 16, "initial value 'inf' is not finite"),
    ("ENDATA", "SLPVARS\n ROWWEIGHT c1 -1\nENDATA", 16, "weight -1 is not a finite number >= 0"),
    ("ENDATA", "OBJECTIVES\n OBJECTIVE 2 o 0 1 0 0 0\nENDATA", 16, "objective 2 out of sequence"),
]


def refused(api, prob, path, line, reason):
    """Reading `path` fails with code 3 at `line` for `reason` and changes nothing."""
    before = state(api, prob)
    assert read(api, prob, path) == 3
    message = api.error(prob)
    assert message.startswith(f"KRVNreadprob: {path}:{line}: ") and reason in message
    assert state(api, prob) == before


def test_good_file_reads(api, prob, tmp_path):
    (tmp_path / "good.mps").write_text(GOOD)
    assert read(api, prob, tmp_path / "good.mps") == 0, api.error(prob)
    snap = state(api, prob)
    assert snap["coltype"] == "CB" and snap["rows"] == [{0: 1.0, 1: 2.0}, {1: 1.0}]
    assert snap["rhs"] == [4.0, 1.0] and snap["probname"] == b"good"


@pytest.mark.parametrize("name, text, rows", [
    ("mps", GOOD.replace(" rhs c1 4 c2 1", " rhs c1 inf c2 -1e999")
                .replace(" BV bnd y", " BV bnd y\n MI bnd x\n UP bnd x 1e999"),
     ("LG", [1e20, -1e20])),
    # an LP row whose only limit is infinite is a free row
    ("lp", "Minimize\n obj: + 1 x\nSubject To\n c1: + 1 x <= inf\n c2: + 1 x >= -1e999\n"
           "Bounds\n -inf <= x <= 1e999\nEnd\n", ("NN", [0.0, 0.0])),
])
def test_infinite_bounds_and_right_hand_sides_read_as_no_bound(api, prob, tmp_path, name,
                                                                text, rows):
    path = tmp_path / f"inf.{name}"
    path.write_text(text)
    assert read(api, prob, path) == 0, api.error(prob)
    snap = state(api, prob)
    assert (snap["rowtype"], snap["rhs"]) == rows
    assert (snap["lb"][0], snap["ub"][0]) == (-1e20, 1e20)


@pytest.mark.parametrize("rows, ranges, rhs, rng", [
    (" L c1\n G c2", " rng c1 2 c2 2", [4.0, 3.0], [2.0, 2.0]),
    (" E c1\n E c2", " rng c1 -2 c2 2", [4.0, 3.0], [2.0, 2.0]),
])
def test_ranges_follow_the_mps_rules(api, prob, tmp_path, rows, ranges, rhs, rng):
    # L: [rhs - |R|, rhs], G: [rhs, rhs + |R|], E: [rhs + R, rhs] for R < 0, else [rhs, rhs + R].
    text = GOOD.replace(" L c1\n G c2", rows).replace("BOUNDS", "RANGES\n" + ranges + "\nBOUNDS")
    (tmp_path / "r.mps").write_text(text)
    assert read(api, prob, tmp_path / "r.mps") == 0, api.error(prob)
    snap = state(api, prob)
    assert snap["rowtype"] == "RR" and snap["rhs"] == rhs and snap["rng"] == rng


@pytest.mark.parametrize("old, new, line, reason", MALFORMED, ids=[m[3] or "formula syntax"
                                                                   for m in MALFORMED])
def test_malformed_files_change_nothing(api, prob, tmp_path, old, new, line, reason):
    mip_structures(api, prob)
    assert old in GOOD
    path = tmp_path / "bad.mps"
    path.write_text(GOOD.replace(old, new, 1))
    refused(api, prob, path, line, reason)


@pytest.mark.parametrize("text, line, reason", [
    ("Minimize\n obj: + 1 x\nSubject To\n c: + 1 y <= z\nEnd\n", 4, "malformed right-hand side"),
    ("Minimize\n obj: + 1 x\nSubject To\n c: + 1 x <=\nEnd\n", 4, "malformed right-hand side"),
    ("Subject To\nEnd\n", 1, "must start with Minimize or Maximize"),
    ("Minimize\n obj: + 1 x\nBounds\n x <= y\nEnd\n", 4, "malformed bound"),
    ("Minimize\n obj: + 1 x\nBounds\n 1 <= x >= 3\nEnd\n", 4, "malformed bound"),
    ("Minimize\n obj: x\nMaximize\n obj: y\nEnd\n", 3, "second objective section"),
    ("Minimize\n obj: x\n obj2: y\nEnd\n", 3, "second objective"),
    ("Minimize\n obj: x + [ x ^ 3 ] / 2\nEnd\n", 2, "only squares may follow '^'"),
    ("Minimize\n obj: x + [ x * y\nEnd\n", 2, "missing ']'"),
    ("Minimize\n obj: x + [ x ] / 2\nEnd\n", 2, "expected '^ 2' or '*'"),
    ("Minimize\n obj: x + [ x ^ 2 ] / 0\nEnd\n", 2, "divisor 0 of a quadratic part"),
    ("Minimize\n obj: 2 x ^ 2\nEnd\n", 2, "quadratic term outside [ ]"),
    ("Minimize\n obj: x + 1e999 y\nEnd\n", 2, "coefficient inf is not finite"),
    ("Minimize\n obj: x +\nEnd\n", 2, "expected a term"),
    ("Minimize\n obj: x\nSubject To\n c: x <= 1\n c: x >= 0\nEnd\n", 5,
     "row 'c' defined twice"),
    ("Minimize\n obj: x\nSubject To\n c: 3 <= x >= 1\nEnd\n", 4, "same direction"),
    ("Minimize\n obj: x\nSubject To\n c: 3 <= x <= 1\nEnd\n", 4, "range [3, 1] is empty"),
    ("Minimize\n obj: x\nSOS\n s: S3:: x:1\nEnd\n", 4, "expected S1:: or S2::"),
    ("Minimize\n obj: x\nSOS\n s: S1::\nEnd\n", 4, "a set without members"),
    ("Minimize\n obj: x\nSOS\n s: S1:: x:1\n  y:-inf\nEnd\n", 5, "weight -inf is not finite"),
    ("Minimize\n obj: x\nSOS\n s: S2:: x:1e999 y:2\nEnd\n", 4, "weight inf is not finite"),
    ("Minimize\n obj: x\nSOS\n s: S1:: x:1 y:1e+20\nEnd\n", 4, "weight inf is not finite"),
    ("Minimize\n obj: x\nSubject To\n c: x + y <= -inf\nEnd\n", 4,
     "row 'c' has the upper side -infinity, which no value satisfies"),
    ("Minimize\n obj: x\nSubject To\n x + y = 1e20\nEnd\n", 4,
     "a row has the lower side +infinity, which no value satisfies"),
    ("Minimize\n obj: x\nBounds\n x >= -2\nSemi-continuous\n x\nEnd\n", 6,
     "semi-continuous column 'x' has the negative lower bound -2"),
    ("Minimize\n obj: x\nSubject To\n c: b = 2 -> x <= 1\nBinaries\n b\nEnd\n", 4,
     "an indicator value must be 0 or 1"),
    ("Minimize\n obj: x\nSubject To\n c: b = 1 -> x <= 1\nEnd\n", 4,
     "indicator column 'b' is not binary"),
    ("Minimize\n obj: x\nSubject To\n c: b = 1 -> -1 <= x <= 1\nBinaries\n b\nEnd\n", 4,
     "an indicator row needs one relation"),
    ("Minimize\n obj: x\nGeneral Constraints\n g: r = EXP ( x )\nEnd\n", 4,
     "unsupported general constraint"),
    ("Minimize\n obj: x\nGeneral Constraints\n g: r = MAX ( x y )\nEnd\n", 4,
     "expected ',' or ')'"),
    ("Minimize\n obj: x\nGeneral Constraints\n g: r = PWL ( x ) : (0, 0)\nEnd\n", 4,
     "at least 2"),
    ("Minimize\n obj: x\nGeneral Constraints\n g: r = AND ( x , y )\nEnd\n", 4,
     "is not binary"),
    ("Minimize\n obj: + 1 x\nSubject To\n c: + 1 x >= 1\nRanges\n c 1\nEnd\n", 6,
     "only <= rows can have a range"),
    ("Minimize\n obj: + 1 x\n", 2, "missing End"),
    ("Minimize\n obj: + inf x\nSubject To\n c: + 1 x <= 2\nEnd\n", 2,
     "coefficient inf is not finite"),
    ("Minimize\n obj: + 1 x - 1e999\nEnd\n", 2, "coefficient inf is not finite"),
    ("Minimize\n obj: + 1 x\nSubject To\n c: - 1e999 x <= 2\nEnd\n", 4,
     "coefficient inf is not finite"),
])
def test_malformed_lp_text_changes_nothing(api, prob, tmp_path, text, line, reason):
    lp(api, prob)
    path = tmp_path / "bad.lp"
    path.write_text(text)
    refused(api, prob, path, line, reason)


def test_error_texts_are_valid_utf8(api, prob, tmp_path):
    path = tmp_path / "bad.mps"
    path.write_bytes(GOOD.replace(" x obj 1 c1 1", " x obj 1 c\xff 1").encode("latin-1"))
    assert read(api, prob, path) == 3
    assert api.error(prob).endswith(":7: unknown row 'c?'")
