"""Save files, directive files and fixing MIP entities in libkrvn: snapshots restored exactly
into a fresh problem, refusals that change nothing, directive items by name, and the problem
left by KRVNfixmipentities checked against hand-computed bounds, objectives and duals."""
import ctypes as C
import importlib.util
import itertools
import pathlib

import pytest


def _helpers(name):
    # The builders and snapshots of the problem-file tests, shared rather than copied.
    path = pathlib.Path(__file__).with_name(name)
    spec = importlib.util.spec_from_file_location("krvn_" + path.stem, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


files = _helpers("test_files.py")
store = files.store
add_cols, add_rows, state = files.add_cols, files.add_rows, files.state
dbls, i64s, ints = files.dbls, files.i64s, files.ints
INT, DBL = C.c_int, C.c_double
MSG_CB = C.CFUNCTYPE(None, C.c_void_p, C.c_void_p, C.c_char_p, INT, INT)

EXTRA = {
    "KRVNsaveas": "pc", "KRVNrestore": "pcc", "KRVNreaddirs": "pc", "KRVNwritedirs": "pc",
    "KRVNfixmipentities": "pi", "KRVNsetintcontrol": "pii", "KRVNsetdblcontrol": "pid",
    "KRVNsetstrcontrol": "pic", "KRVNgetintcontrol": "piI", "KRVNgetdblcontrol": "piD",
    "KRVNgetstrcontrol": "pic", "KNLPsetdblcontrol": "xid", "KNLPgetdblcontrol": "xiD",
    "KRVNmipoptimize": "pc", "KRVNlpoptimize": "pc", "KRVNgetsolution": "pIDii",
    "KRVNgetduals": "pIDii", "KRVNgetredcosts": "pIDii",
    "KRVNaddcbmessage": (C.c_void_p, MSG_CB, C.c_void_p, INT),
    "KNLPadduserfunction": "xciiiixxI",
}
SOLVESTATUS, MIPOBJVAL, OBJVAL = 1394, 2003, 2010


@pytest.fixture(scope="module")
def api(make_api):
    return make_api({**store.SIGNATURES, **files.EXTRA, **EXTRA})


@pytest.fixture
def fresh(lib, prob):
    """A second problem pair, for restoring into."""
    pair = type(prob)(lib)
    yield pair
    pair.destroy(lib)


def saveas(api, prob, path):
    return api.KRVNsaveas(prob, str(path).encode())


def restore(api, prob, name, flags=""):
    return api.KRVNrestore(prob, str(name).encode(), flags.encode())


def scaling(api, prob):
    c = store.counts(api, prob)
    rows, cols = (INT * max(c["rows"], 1))(), (INT * max(c["cols"], 1))()
    assert api.KRVNgetscale_witharraysizes(prob, rows, c["rows"], cols, c["cols"]) == 0
    return list(rows)[:c["rows"]], list(cols)[:c["cols"]]


# Controls of every type and of both lists, set away from their defaults.
CONTROLS = [("int", 8011, 0), ("int", 8020, 3), ("dbl", 7004, 2.5e-7), ("dbl", 12501, 1 / 3),
            ("str", 6001, b"my obj%row")]


def set_controls(api, prob):
    for kind, ident, value in CONTROLS:
        fn = {"int": api.KRVNsetintcontrol, "dbl": api.KRVNsetdblcontrol,
              "str": api.KRVNsetstrcontrol}[kind]
        assert fn(prob, ident, value) == 0, api.error(prob)


def controls(api, prob):
    out = []
    for kind, ident, _ in CONTROLS:
        if kind == "str":
            buf = C.create_string_buffer(1024)
            assert api.KRVNgetstrcontrol(prob, ident, buf) == 0
            out.append(buf.value)
        else:
            v = INT() if kind == "int" else DBL()
            fn = api.KRVNgetintcontrol if kind == "int" else api.KRVNgetdblcontrol
            assert fn(prob, ident, C.byref(v)) == 0
            out.append(v.value)
    return out


def full_state(api, prob):
    return state(api, prob), controls(api, prob), scaling(api, prob)


def everything(api, prob):
    """Every structure of the builders in one problem (two objectives, a quadratic row, a
    formula), directives on columns and sets with awkward names, scaling and non-default
    controls."""
    files.mip_structures(api, prob)  # columns 0-3, rows 0-2, sets 0-1
    assert api.KRVNaddnames(prob, 2, b"x 0\0SET:b\0x%2\0C1\0", 0, 3) == 0
    assert api.KRVNloaddirs(prob, 4, ints([3, -2, 1, -1]), ints([5, -1, 0, 2]), b"UNDN",
                            dbls([1.5, 0, 0, 0.25]), dbls([0, 2.0, 0, 0])) == 0
    assert api.KRVNaddqmatrix64(prob, 0, 1, ints([0]), ints([2]), dbls([0.5])) == 0
    assert api.KRVNscale_witharraysizes(prob, ints([1, 0, -2]), 3, ints([0, 3, 0, 0]), 4) == 0
    assert api.KRVNaddobj(prob, 1, ints([1]), dbls([2.0]), 3, 0.5) == 0
    assert api.KRVNsetobjdblcontrol(prob, 1, 20004, 0.125) == 0
    assert api.KRVNnlpchgformulastr(prob, 2, b'exp(C1) / 3 - "x%2"') == 0, api.error(prob)
    assert api.KRVNslpchgrowwt(prob, 1, dbls([2.5])) == 0
    assert api.KRVNnlpsetinitval(prob, 1, ints([2]), dbls([0.75])) == 0
    set_controls(api, prob)


BUILDERS = {**files.BUILDERS, "everything": everything}


@pytest.mark.parametrize("build", BUILDERS.values(), ids=list(BUILDERS))
def test_save_and_restore_into_a_fresh_problem(api, prob, fresh, tmp_path, build):
    build(api, prob)
    before = full_state(api, prob)
    assert saveas(api, prob, tmp_path / "snap") == 0, api.error(prob)  # gets ".sav"
    text = (tmp_path / "snap.sav").read_text()
    assert text.startswith("KRVN-SAVE 2\n") and text.endswith("END\n")
    assert restore(api, fresh, tmp_path / "snap") == 0, api.error(fresh)
    assert full_state(api, fresh) == before
    # What the getters do not show (objective settings, SLP records, ...) survives too.
    assert saveas(api, fresh, tmp_path / "again.sav") == 0
    assert (tmp_path / "again.sav").read_text() == text


def integer_program(api, prob):
    """max 5x + 4y + 3z, 2x + 3y + z <= 5, 4x + y + 2z <= 11, 3x + 4y + 2z <= 8, x, y, z
    integers in [0, 10], a directive; returns the optimum found by enumeration."""
    add_cols(api, prob, 3, obj=[5, 4, 3], ub=[10, 10, 10])
    assert api.KRVNchgcoltype(prob, 3, ints([0, 1, 2]), b"III") == 0
    rows = [("L", 5.0, {0: 2.0, 1: 3.0, 2: 1.0}), ("L", 11.0, {0: 4.0, 1: 1.0, 2: 2.0}),
            ("L", 8.0, {0: 3.0, 1: 4.0, 2: 2.0})]
    add_rows(api, prob, rows)
    assert api.KRVNchgobjsense(prob, -1) == 0
    assert api.KRVNloaddirs(prob, 1, ints([2]), ints([1]), b"D", None, None) == 0
    return max(5 * v[0] + 4 * v[1] + 3 * v[2] for v in itertools.product(range(11), repeat=3)
               if all(sum(c * v[k] for k, c in r[2].items()) <= r[1] for r in rows))


@pytest.mark.parametrize("build", [integer_program, files.mip, files.objectives],
                         ids=["integer program", "entities", "two objectives"])
def test_restored_problem_solves_to_the_same_optimum(api, prob, fresh, tmp_path, build):
    best = build(api, prob)
    set_controls(api, prob)
    assert saveas(api, prob, tmp_path / "s.sav") == 0
    assert restore(api, fresh, tmp_path / "s.sav") == 0, api.error(fresh)
    n = store.counts(api, prob)["cols"]
    results = []
    for p in (prob, fresh):
        assert api.optimize(p)[1:] == (3, 1), api.error(p)  # completed, optimal
        results.append((api.dbl_attr(p, OBJVAL), api.vector("KRVNgetsolution", p, n)[1]))
    assert results[1] == (pytest.approx(results[0][0]), pytest.approx(results[0][1]))
    if best is not None:
        assert results[0][0] == pytest.approx(best)


def test_default_names_and_the_problem_name(api, prob, fresh, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    files.lp(api, prob)
    assert api.KRVNsetprobname(prob, b"dflt") == 0
    assert saveas(api, prob, "") == 0 and (tmp_path / "dflt.sav").exists()
    assert api.KRVNsetprobname(fresh, b"dflt") == 0
    assert restore(api, fresh, "") == 0, api.error(fresh)
    assert full_state(api, fresh) == full_state(api, prob)
    # The problem name comes from the file, controls not in it are back at their defaults.
    assert api.KRVNsetintcontrol(fresh, 8011, 0) == 0
    assert api.KRVNsetprobname(prob, b"renamed") == 0
    assert restore(api, prob, "dflt.sav") == 0, api.error(prob)
    assert state(api, prob)["probname"] == b"dflt"
    assert restore(api, fresh, "dflt") == 0 and controls(api, fresh)[0] == 1


def test_restore_keeps_callbacks_and_drops_the_old_solution(api, prob, tmp_path):
    add_cols(api, prob, 1, obj=[1.0], lb=[2.0])
    assert saveas(api, prob, tmp_path / "one.sav") == 0
    lines = []
    cb = MSG_CB(lambda p, data, msg, n, t: lines.append(msg))
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    assert api.optimize(prob)[2] == 1
    assert restore(api, prob, tmp_path / "one.sav") == 0
    assert api.vector("KRVNgetsolution", prob, 1)[0] == 0
    assert api.int_attr(prob, SOLVESTATUS) == 0  # nothing solved since
    lines.clear()
    assert api.optimize(prob)[2] == 1 and lines


# ---- refusals ------------------------------------------------------------------------------

def saved(api, prob, tmp_path):
    everything(api, prob)
    assert saveas(api, prob, tmp_path / "good.sav") == 0
    return (tmp_path / "good.sav").read_text()


# (replaced text, replacement, reason, line of the error relative to the replaced text's)
DAMAGE = [
    ("KRVN-SAVE 2", "KRVN-SAVE 3", "save file version '3' is not supported", 0),
    ("KRVN-SAVE 2", "NAME x", "not a save file", 0),
    ("ROWS\n", "ROWZ\n", "unknown section 'ROWZ'", 0),
    (" rhs R1 4\n", " rhs R1 four\n", "'four' is not a number", 0),
    (" x%200 R1 1\n", " x%200 R1 inf\n", "coefficient 'inf' is not finite", 0),
    (" SET:b OBJ1 2\n", " SET:b OBJ1 -1e999\n", "coefficient '-1e999' is not finite", 0),
    (" x%200 x%252 0.5\n", " x%200 x%252 -inf\n", "coefficient '-inf' is not finite", 0),
    (" SET:b 2\n", " SET:b inf\n", "coefficient 'inf' is not finite", 0),
    (" OBJECTIVE 1 OBJ2 3 0.5 0 0.125 0\n", " OBJECTIVE 1 OBJ2 3 inf 0 0.125 0\n",
     "weight 'inf' is not finite", 0),
    (" rhs R3 2\n", " rhs R3 2\n rhs OBJ1 1e999\n", "objective constant '1e999' is not finite",
     1),
    ("CONTROLS\n", "CUTS\n", "unknown section 'CUTS'", 0),
    ("CONTROLS\n", "CONTROLS\n nosuch 1\n", "unknown control 'nosuch'", 1),
    ("CONTROLS\n", "CONTROLS\n presolve 7\n", "control presolve: value 7 out of range [0,1]", 1),
    ("CONTROLS\n", "CONTROLS\n presolve 1.5\n", "value '1.5' is not an integer", 1),
    ("CONTROLS\n", "CONTROLS\n priority 1\n", "control 'priority' is not saved in CONTROLS", 1),
    ("CONTROLS\n", "CONTROLS\n mpsobjname x\n", "malformed text value x", 1),
    ("CONTROLS\n", "CONTROLS\n outputlog 1\n outputlog 1\n",
     "second value of control 'outputlog'", 2),
    ("DIRECTIVES\n", "DIRECTIVES\n PR nosuch 1\n", "unknown column 'nosuch'", 1),
    ("DIRECTIVES\n", "DIRECTIVES\n PR x%200 1\n", "column 'x%200' is continuous", 1),
    ("SCALING\n", "SCALING\n R 9 1\n", "row 9 out of range [0,2]", 1),
    ("SCALING\n", "SCALING\n C 0 1001\n", "scaling exponent 1001 out of range", 1),
    ("SCALING\n", "SCALING\nSCALING\n", "second SCALING section", 1),
    ("\nEND\n", "\nEND\nCONTROLS\n", "text after END", 2),
    ("\nEND\n", "\n", "missing END", 0),
    ("ENDATA\n", "ENDATA\n stray\n", "data line outside a section", 1),
]


@pytest.mark.parametrize("old, new, reason, offset", DAMAGE, ids=[d[2] for d in DAMAGE])
def test_damaged_save_files_change_nothing(api, prob, fresh, tmp_path, old, new, reason, offset):
    text = saved(api, prob, tmp_path)
    files.nonlinear(api, fresh)
    before = full_state(api, fresh)
    line = text[:text.index(old)].count("\n") + 1 + offset
    path = tmp_path / "bad.sav"
    path.write_text(text.replace(old, new, 1))
    assert restore(api, fresh, path) == 3
    message = api.error(fresh)
    assert message.startswith(f"KRVNrestore: {path}:{line}: ") and reason in message, message
    assert full_state(api, fresh) == before


@pytest.mark.parametrize("call, code, text", [
    (lambda api, p, d: restore(api, p, d / "missing"), 3, "cannot open '{d}/missing.sav'"),
    (lambda api, p, d: restore(api, p, d / "x.sav", "z"), 1, "unknown flag 'z'"),
    (lambda api, p, d: saveas(api, p, d / "no" / "x.sav"), 3, "cannot open '{d}/no/x.sav'"),
])
def test_file_refusals(api, prob, tmp_path, call, code, text):
    everything(api, prob)
    before = full_state(api, prob)
    assert call(api, prob, tmp_path) == code
    assert text.format(d=tmp_path) in api.error(prob)
    assert full_state(api, prob) == before


def test_formulas_with_user_functions_cannot_be_saved(api, prob, tmp_path):
    add_cols(api, prob, 1)
    add_rows(api, prob, [("L", 1.0, {0: 1.0})])
    fn = C.CFUNCTYPE(DBL, C.POINTER(DBL), C.c_void_p)(lambda v, d: v[0])
    assert api.KNLPadduserfunction(prob.nlp, b"ident", 2, 1, 1, 0, C.cast(fn, C.c_void_p), None,
               C.byref(INT())) == 0
    assert api.KRVNnlpchgformulastr(prob, 0, b"ident(C1)") == 0, api.error(prob)
    assert saveas(api, prob, tmp_path / "u.sav") == 5
    assert "formulas that use user functions cannot be saved" in api.error(prob)
    assert not (tmp_path / "u.sav").exists()


def test_restore_during_a_solve_is_refused(api, prob, tmp_path):
    add_cols(api, prob, 1, obj=[1.0], lb=[1.0])
    assert saveas(api, prob, tmp_path / "s.sav") == 0
    results = []

    def restore_now(p, data, msg, n, msgtype):
        if msg and not results:
            results.append((restore(api, prob, tmp_path / "s.sav"), api.error(prob)))

    cb = MSG_CB(restore_now)
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    assert api.optimize(prob)[2] == 1
    assert results[0] == (2, "KRVNrestore: cannot modify the problem while it is being solved")


# ---- directive files -----------------------------------------------------------------------

def dirs(api, prob):
    return store.directives(api, prob)


def test_directive_file_round_trip(api, prob, fresh, tmp_path):
    # Directives are found by name: a column named like a set item, duplicate names (the
    # second one cannot find its column), a set named like another.
    for p in (prob, fresh):
        files.mip_structures(api, p)
        assert api.KRVNchgcoltype(p, 1, ints([2]), b"I") == 0
        assert api.KRVNaddnames(p, 2, b"x 0\0SET:b\0dup\0dup\0", 0, 3) == 0
        assert api.KRVNaddsetnames(p, b"S1\0", 0, 0) == 0  # set 1 is named S1 too
    assert api.KRVNloaddirs(prob, 5, ints([3, -2, 1, -1, 2]), ints([5, -1, 0, 2, 4]), b"UNDNN",
                            dbls([1.5, 0, 0, 0.25, 0]), dbls([0, 2.0, 0, 0, 1e-300])) == 0
    assert api.KRVNwritedirs(prob, str(tmp_path / "d").encode()) == 0, api.error(prob)
    text = (tmp_path / "d.dir").read_text()
    for line in ("PR %%4 5", "PR SET:%%2 -1", "PR SET%3Ab 0", "PR SET:S1 2", "PR dup 4"):
        assert f"\n{line}\n" in text
    assert api.KRVNreaddirs(fresh, str(tmp_path / "d").encode()) == 0, api.error(fresh)
    assert dirs(api, fresh) == dirs(api, prob)


def test_reading_directives_adds_and_replaces(api, prob, tmp_path):
    files.mip_structures(api, prob)
    assert api.KRVNloaddirs(prob, 2, ints([1, 3]), ints([7, 8]), b"UD", None, None) == 0
    (tmp_path / "r.dir").write_text("# comment\n  PR C4 2\nPU SET:first%20set 0.5\n\n"
                                    "DN SET:first%20set\n")
    assert api.KRVNreaddirs(prob, str(tmp_path / "r.dir").encode()) == 0, api.error(prob)
    assert dirs(api, prob) == [(1, 7, "U", 0.0, 0.0), (3, 2, "N", 0.0, 0.0),
                               (-1, 0, "D", 0.5, 0.0)]


def test_default_directive_file_name(api, prob, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    files.mip_structures(api, prob)
    assert api.KRVNsetprobname(prob, b"named") == 0
    assert api.KRVNloaddirs(prob, 1, ints([1]), ints([3]), None, None, None) == 0
    assert api.KRVNwritedirs(prob, None) == 0
    assert (tmp_path / "named.dir").read_text().endswith("PR C2 3\n")
    assert api.KRVNloaddirs(prob, 1, ints([1]), ints([0]), None, None, None) == 0
    assert api.KRVNreaddirs(prob, b"") == 0 and dirs(api, prob)[0][1] == 3


@pytest.mark.parametrize("line, reason", [
    ("PR nosuch 1", "unknown column 'nosuch'"),
    ("PR C1 1", "column 'C1' is continuous"),
    ("PR SET:nosuch 1", "unknown set 'nosuch'"),
    ("PR SET:%%3 1", "unknown set '%%3'"),
    ("PR C4 1.5", "priority '1.5' is not an integer"),
    ("PR C4", "malformed PR line"),
    ("UP C4 1", "malformed UP line"),
    ("PU C4 x", "'x' is not a number"),
    ("XX C4", "unknown directive item 'XX'"),
    ("DN C2", "second UP/DN item for 'C2'"),
    ("PR C%zz 1", "malformed name 'C%zz'"),
])
def test_bad_directive_files_change_nothing(api, prob, tmp_path, line, reason):
    files.mip_structures(api, prob)
    assert api.KRVNloaddirs(prob, 1, ints([3]), ints([1]), b"D", None, None) == 0
    before = dirs(api, prob)
    path = tmp_path / "bad.dir"
    path.write_text(f"# directives\nPR C2 4\nUP C2\n{line}\n")
    assert api.KRVNreaddirs(prob, str(path).encode()) == 3
    message = api.error(prob)
    assert message.startswith(f"KRVNreaddirs: {path}:4: ") and reason in message, message
    assert dirs(api, prob) == before
    assert api.KRVNreaddirs(prob, str(tmp_path / "none.dir").encode()) == 3
    assert api.error(prob) == f"KRVNreaddirs: cannot open '{tmp_path}/none.dir'"


# ---- fixing MIP entities -------------------------------------------------------------------

def bounds(api, prob, n):
    return store.vector(api, "KRVNgetlb", prob, n), store.vector(api, "KRVNgetub", prob, n)


def test_fixing_needs_a_mip_solution_and_valid_options(api, prob):
    add_cols(api, prob, 2, obj=[1, 1], lb=[0.5, 0], ub=[4, 4])
    assert api.KRVNchgcoltype(prob, 1, ints([0]), b"I") == 0
    for options in (2, -1):
        assert api.KRVNfixmipentities(prob, options) == 1
        assert "options" in api.error(prob)
    assert api.KRVNfixmipentities(prob, 0) == 2
    assert api.error(prob) == "KRVNfixmipentities: no MIP solution is available"
    assert api.KRVNlpoptimize(prob, b"") == 0
    assert api.KRVNfixmipentities(prob, 0) == 2  # an LP solution is not one
    assert api.KRVNmipoptimize(prob, b"") == 0
    assert api.KRVNchgobj(prob, 1, ints([1]), dbls([2.0])) == 0
    assert api.KRVNfixmipentities(prob, 1) == 2  # the problem changed since
    assert bounds(api, prob, 2) == ([0.5, 0.0], [4.0, 4.0])


# One column of each kind, held by its own row at a value the objective (minimise the sum)
# picks: (type, lb, ub, limit, row, solution value, bounds after options 0, after options 1).
INF = 1e20
KINDS = [
    ("I", 0, 10, 0, ("G", 2.5), 3, (3, 3), (3, 3)),
    ("B", 0, 1, 0, ("G", 0.5), 1, (1, 1), (1, 1)),
    ("S", 0, 6, 2, ("E", 2.5), 2.5, (2.5, 2.5), (2, 6)),        # non-zero: bounded below
    ("S", 0, 6, 2, None, 0, (0, 0), (0, 0)),                     # zero: fixed
    ("R", 0, 8, 3, ("G", 4.2), 5, (5, 5), (3, 8)),
    ("P", 0, 6, 2, ("G", 0.6), 1, (1, 1), (1, 1)),               # integer part: fixed
    ("P", 0, 6, 2, ("G", 3.3), 3.3, (3.3, 3.3), (2, 6)),          # continuous part
    ("C", 0, 100, 0, ("G", 1.5), 1.5, (0, 100), (0, 100)),
]


@pytest.mark.parametrize("options", [0, 1])
def test_fixing_each_kind_of_entity(api, prob, options):
    n = len(KINDS)
    add_cols(api, prob, n, obj=[1.0] * n, lb=[k[1] for k in KINDS], ub=[k[2] for k in KINDS])
    assert api.KRVNchgcoltype(prob, n, ints(range(n)), "".join(k[0] for k in KINDS).encode()) == 0
    assert api.KRVNchgglblimit(prob, n, ints(range(n)), dbls([k[3] for k in KINDS])) == 0
    add_rows(api, prob, [(k[4][0], k[4][1], {j: 1.0}) for j, k in enumerate(KINDS) if k[4]])
    assert api.KRVNmipoptimize(prob, b"") == 0, api.error(prob)
    # within the MIP solver's tolerances (the integer part of a P column may sit 5e-6 off)
    assert api.vector("KRVNgetsolution", prob, n)[1] == pytest.approx([k[5] for k in KINDS],
                                                                      abs=1e-5)
    assert api.KRVNfixmipentities(prob, options) == 0, api.error(prob)
    expected = [k[6 + options] for k in KINDS]
    lb, ub = bounds(api, prob, n)
    assert lb == pytest.approx([e[0] for e in expected])
    assert ub == pytest.approx([e[1] for e in expected])
    # The fixed problem still has the same optimum.
    assert api.KRVNmipoptimize(prob, b"") == 0
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(sum(k[5] for k in KINDS))


@pytest.mark.parametrize("options", [0, 1])
def test_set_members_at_zero_are_fixed(api, prob, options):
    # SOS1 over x, y in [0, 5] with x + y >= 2, costs 1 and 2: x = 2, y = 0.
    add_cols(api, prob, 2, obj=[1, 2], ub=[5, 5])
    add_rows(api, prob, [("G", 2.0, {0: 1.0, 1: 1.0})])
    assert api.KRVNaddsets64(prob, 1, 2, b"1", i64s([0]), ints([0, 1]), dbls([1, 2])) == 0
    assert api.KRVNmipoptimize(prob, b"") == 0, api.error(prob)
    assert api.KRVNfixmipentities(prob, options) == 0, api.error(prob)
    assert bounds(api, prob, 2) == ([0.0, 0.0], [5.0, 0.0])


def test_lp_of_the_fixed_problem_gives_duals(api, prob):
    # min 3x + 10y + 4c, x + c >= 2.5, c + 5y >= 1, x integer in [0, 10], y binary, c >= 0.
    # x = 0: 10, x = 1: 3 + 6 = 9 (y = 0, c = 1.5), x = 2: 6 + 4 = 10, x = 3: 9 + 4 = 13.
    # Fixed at x = 1, y = 0 the LP is min 4c, c >= 1.5, c >= 1: duals 4 and 0, reduced costs
    # 3 - 4 = -1, 10 - 0 = 10 and 0.
    add_cols(api, prob, 3, obj=[3, 10, 4], ub=[10, 1, INF])
    assert api.KRVNchgcoltype(prob, 2, ints([0, 1]), b"IB") == 0
    add_rows(api, prob, [("G", 2.5, {0: 1.0, 2: 1.0}), ("G", 1.0, {2: 1.0, 1: 5.0})])
    assert api.KRVNmipoptimize(prob, b"") == 0
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(9.0)
    assert api.KRVNfixmipentities(prob, 0) == 0
    assert api.KRVNlpoptimize(prob, b"") == 0
    assert api.vector("KRVNgetduals", prob, 2) == (1, pytest.approx([4.0, 0.0]))
    assert api.vector("KRVNgetredcosts", prob, 3) == (1, pytest.approx([-1.0, 10.0, 0.0]))
    assert api.vector("KRVNgetsolution", prob, 3)[1] == pytest.approx([1.0, 0.0, 1.5])


def test_lp_of_the_fixed_problem_imposes_enforced_indicator_rows(api, prob):
    # min -8b + 2c, c in [0, 10], b = 1 -> c >= 3: b = 1, c = 3 (objective -2 < 0 at b = 0).
    # Fixed at b = 1, the LP keeps c >= 3 (dual 2); an LP that dropped it would give c = 0.
    add_cols(api, prob, 2, obj=[-8, 2], ub=[1, 10])
    assert api.KRVNchgcoltype(prob, 1, ints([0]), b"B") == 0
    add_rows(api, prob, [("G", 3.0, {1: 1.0})])
    assert api.KRVNsetindicators(prob, 1, ints([0]), ints([0]), ints([1])) == 0
    assert api.KRVNmipoptimize(prob, b"") == 0
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(-2.0)
    assert api.KRVNfixmipentities(prob, 1) == 0
    assert api.KRVNlpoptimize(prob, b"") == 0
    assert api.vector("KRVNgetsolution", prob, 2)[1] == pytest.approx([1.0, 3.0])
    assert api.vector("KRVNgetduals", prob, 1) == (1, pytest.approx([2.0]))
