"""Controls and attributes of libkrvn: list formats, defaults, typed access, ranges, live counts."""
import ctypes as C
import math
import re

import pytest

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PI64, PDBL = C.POINTER(INT), C.POINTER(I64), C.POINTER(DBL)
LIST_ARGS = (C.POINTER(PINT), C.POINTER(C.POINTER(CHARP)), C.POINTER(PINT))

SIGNATURES = {
    "KRVNgetcalist": LIST_ARGS,
    "KNLPgetcalist": LIST_ARGS,
    "KNLPgetKTRcalist": LIST_ARGS,
    "KRVNgetcalist_d": LIST_ARGS,
    "KNLPcontrolcode": (PINT, CHARP, PINT),
    "KRVNcreateprob": (C.POINTER(VOIDP),),
    "KNLPcreateprob": (C.POINTER(VOIDP), C.POINTER(VOIDP)),
    "KRVNdestroyprob": (VOIDP,),
    "KNLPdestroyprob": (VOIDP,),
    "KRVNgetlasterror": (VOIDP, CHARP),
    "KRVNgetcontrolinfo": (VOIDP, CHARP, PINT, PINT),
    "KRVNgetattribinfo": (VOIDP, CHARP, PINT, PINT),
    "KRVNgetintcontrol": (VOIDP, INT, PINT),
    "KRVNgetintcontrol64": (VOIDP, INT, PI64),
    "KRVNgetdblcontrol": (VOIDP, INT, PDBL),
    "KRVNgetstrcontrol": (VOIDP, INT, CHARP),
    "KRVNgetstringcontrol": (VOIDP, INT, CHARP, INT, PINT),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
    "KRVNsetintcontrol64": (VOIDP, INT, I64),
    "KRVNsetdblcontrol": (VOIDP, INT, DBL),
    "KRVNsetstrcontrol": (VOIDP, INT, CHARP),
    "KRVNgetintattrib": (VOIDP, INT, PINT),
    "KRVNgetintattrib64": (VOIDP, INT, PI64),
    "KRVNgetdblattrib": (VOIDP, INT, PDBL),
    "KRVNgetstringattrib": (VOIDP, INT, CHARP, INT, PINT),
    "KRVNgetobjintattrib64": (VOIDP, INT, INT, PI64),
    "KRVNgetobjdblattrib": (VOIDP, INT, INT, PDBL),
    "KRVNgetobjintcontrol": (VOIDP, INT, INT, PINT),
    "KRVNgetobjintcontrol64": (VOIDP, INT, INT, PI64),
    "KRVNgetobjdblcontrol": (VOIDP, INT, INT, PDBL),
    "KRVNsetobjintcontrol": (VOIDP, INT, INT, INT),
    "KRVNsetobjintcontrol64": (VOIDP, INT, INT, I64),
    "KRVNsetobjdblcontrol": (VOIDP, INT, INT, DBL),
    "KNLPgetintcontrol": (VOIDP, INT, PINT),
    "KNLPgetdblcontrol": (VOIDP, INT, PDBL),
    "KNLPgetstrcontrol": (VOIDP, INT, CHARP),
    "KNLPsetintcontrol": (VOIDP, INT, INT),
    "KNLPsetdblcontrol": (VOIDP, INT, DBL),
    "KNLPgetintattrib": (VOIDP, INT, PINT),
    "KNLPgetdblattrib": (VOIDP, INT, PDBL),
    "KNLPgetptrattrib": (VOIDP, INT, C.POINTER(VOIDP)),
    "KRVNsetdefaultcontrol": (VOIDP, INT),
    "KRVNsetdefaults": (VOIDP,),
    "KRVNcopycontrols": (VOIDP, VOIDP),
    "KNLPcopycontrols": (VOIDP, VOIDP),
    "KRVNdumpcontrols": (VOIDP,),
    "KRVNsetprobname": (VOIDP, CHARP),
    "KRVNchgobjsense": (VOIDP, INT),
    "KRVNaddrows64": (VOIDP, INT, I64, CHARP, PDBL, PDBL, PI64, PINT, PDBL),
    "KRVNaddcols64": (VOIDP, INT, I64, PDBL, PI64, PINT, PDBL, PDBL, PDBL),
    "KRVNdelrows": (VOIDP, INT, PINT),
    "KRVNdelcols": (VOIDP, INT, PINT),
    "KRVNaddsets64": (VOIDP, INT, I64, CHARP, PI64, PINT, PDBL),
    "KRVNdelsets": (VOIDP, INT, PINT),
    "KRVNaddobj": (VOIDP, INT, PINT, PDBL, INT, DBL),
    "KRVNdelobj": (VOIDP, INT),
    "KRVNaddnames": (VOIDP, INT, CHARP, INT, INT),
    "KRVNchgcoltype": (VOIDP, INT, PINT, CHARP),
    "KRVNoptimize": (VOIDP, CHARP, PINT, PINT),
}

# Controls and attributes the library and the module rely on: id -> (name, ParameterType).
REQUIRED = {
    8011: ("presolve", 1), 8035: ("outputlog", 1), 12013: ("knlp_formulacolumn", 1),
    12146: ("knlp_objsense", 3), 12301: ("knlp_postsolve", 1), 12415: ("knlp_routing", 1),
    7001: ("miprelstop", 3), 6001: ("mpsobjname", 4),
}
OBJECTIVE_CONTROLS = {"priority": (20001, 1), "weight": (20002, 3), "abstol": (20003, 3),
                      "reltol": (20004, 3), "rhs": (20005, 3)}


class Api:
    """The library functions used here, as private function objects with their argument types
    (other test modules set their own on theirs)."""

    def __init__(self, lib):
        self.lib = lib
        for name, argtypes in SIGNATURES.items():
            f = lib[name]
            f.argtypes = argtypes
            f.restype = INT
            setattr(self, name, f)

    def error(self, prob):
        buf = C.create_string_buffer(512)
        self.KRVNgetlasterror(prob, buf)
        return buf.value.decode()


@pytest.fixture(scope="module")
def api(lib):
    return Api(lib)


class Pair:
    """A second problem pair for the tests that need two (the `prob` fixture gives one)."""

    def __init__(self, api):
        self.prob, self.nlp = VOIDP(), VOIDP()
        assert api.KRVNcreateprob(C.byref(self.prob)) == 0
        assert api.KNLPcreateprob(C.byref(self.nlp), C.byref(self.prob)) == 0


@pytest.fixture
def pair(api):
    pairs = []

    def make():
        pairs.append(Pair(api))
        return pairs[-1]

    yield make
    for made in pairs:
        api.KNLPdestroyprob(made.nlp)
        api.KRVNdestroyprob(made.prob)


def read_list(fn, first=0, end=lambda i, n: i == 0):
    ids, names, flags = PINT(), C.POINTER(CHARP)(), PINT()
    assert fn(C.byref(ids), C.byref(names), C.byref(flags)) == 0
    out, k = [], first
    while not end(ids[k], names[k]):
        out.append((ids[k], names[k].decode(), flags[k]))
        k += 1
    return out, (ids[k], names[k], flags[k])


def optimizer_list(api):
    return read_list(api.KRVNgetcalist)


def nonlinear_list(api, fn=None):
    return read_list(fn or api.KNLPgetcalist, 1, lambda i, n: n == b"")


def geti(api, prob, cid):
    v = I64()
    assert api.KRVNgetintcontrol64(prob, cid, C.byref(v)) == 0, api.error(prob)
    return v.value


def getd(api, prob, cid):
    v = DBL()
    assert api.KRVNgetdblcontrol(prob, cid, C.byref(v)) == 0, api.error(prob)
    return v.value


def attr(api, prob, aid):
    v = I64()
    assert api.KRVNgetintattrib64(prob, aid, C.byref(v)) == 0, api.error(prob)
    return v.value


def dattr(api, prob, aid):
    v = DBL()
    assert api.KRVNgetdblattrib(prob, aid, C.byref(v)) == 0, api.error(prob)
    return v.value


def arr(ctype, values):
    return (ctype * max(len(values), 1))(*values)


def add_cols(api, prob, n):
    zeros = arr(DBL, [0.0] * n)
    ups = arr(DBL, [10.0] * n)
    assert api.KRVNaddcols64(prob, n, 0, zeros, arr(I64, [0] * n), None, None, zeros, ups) == 0, \
        api.error(prob)


def add_rows(api, prob, n):
    assert api.KRVNaddrows64(prob, n, 0, b"L" * n, arr(DBL, [1.0] * n), None,
                             arr(I64, [0] * n), None, None) == 0, api.error(prob)


# ---- list formats --------------------------------------------------------------------------

def test_optimizer_list_format(api):
    entries, terminator = optimizer_list(api)
    assert terminator == (0, b"", 0)
    by_id = {i: (n, f) for i, n, f in entries}
    assert len(by_id) == len(entries)
    for cid, name, flags in entries:
        assert re.fullmatch(r"[A-Z0-9_]{1,64}", name), name
        assert flags & ~(32 | 7) == 0 and bin(flags & 7).count("1") == 1
    assert by_id[8011] == ("PRESOLVE", 32 | 1)
    assert by_id[7001] == ("MIPRELSTOP", 32 | 2)
    assert by_id[6001] == ("MPSOBJNAME", 32 | 4)
    assert by_id[1001] == ("ROWS", 1)
    assert by_id[1005] == ("SETMEMBERS", 1)
    assert by_id[2001] == ("LPOBJVAL", 2)
    assert by_id[3001] == ("PROBNAME", 4)
    assert not set(by_id) & {12301, 12146, 11999, 20001, 20005, 22013, 12601}


def test_nonlinear_list_format(api):
    ids, names, flags = PINT(), C.POINTER(CHARP)(), PINT()
    assert api.KNLPgetcalist(C.byref(ids), C.byref(names), C.byref(flags)) == 0
    assert (ids[0], names[0]) == (0, b"-")
    entries, terminator = nonlinear_list(api)
    assert terminator[1] == b""
    by_name = {n: (i, f) for i, n, f in entries}
    assert {"KNLP_POSTSOLVE", "KNLP_FORMULACOLUMN", "KNLP_OBJSENSE", "KNLP_ROUTING",
            "KNLP_ORIGINALROWS", "KNLP_STATUS"} <= set(by_name)
    for cid, name, _ in entries:
        for asked in (name, name.lower()):
            got_id, got_flags = INT(cid), INT(-1)
            assert api.KNLPcontrolcode(C.byref(got_id), asked.encode(), C.byref(got_flags)) == 0
            assert got_id.value == cid and got_flags.value & 1024
    code = INT()
    assert api.KNLPcontrolcode(C.byref(INT(12301)), b"knlp_postsolve", C.byref(code)) == 0
    assert code.value == 1024 | 16 | 1
    assert api.KNLPcontrolcode(C.byref(INT(12146)), b"KNLP_OBJSENSE", C.byref(code)) == 0
    assert code.value == 1024 | 16 | 2
    assert api.KNLPcontrolcode(C.byref(INT(12000)), b"KNLP_ORIGINALCOLS", C.byref(code)) == 0
    assert code.value == 1024 | 1
    code.value = 99
    assert api.KNLPcontrolcode(C.byref(INT(0)), b"presolve", C.byref(code)) == 1
    assert code.value == 0


def test_ktr_list_is_empty(api):
    entries, terminator = nonlinear_list(api, api.KNLPgetKTRcalist)
    assert entries == [] and terminator[1] == b""


def test_union_list(api):
    opt, _ = optimizer_list(api)
    nl, _ = nonlinear_list(api)
    union, terminator = read_list(api.KRVNgetcalist_d, 0, lambda i, n: n is None)
    assert terminator == (0, None, 0)
    expected = {i: f & 7 for i, _, f in opt} | {i: f & 7 for i, _, f in nl}
    assert {i: f & 7 for i, _, f in union} == expected
    assert len(union) == len(expected)
    names = [n for _, n, _ in union]
    assert all(re.fullmatch(r"[a-z0-9_]{1,64}", n) for n in names)
    assert len(set(names)) == len(names)
    assert not set(names) & set(OBJECTIVE_CONTROLS)


def test_lists_are_owned_by_the_library(api):
    def addresses():
        ids, names, flags = PINT(), C.POINTER(CHARP)(), PINT()
        assert api.KRVNgetcalist(C.byref(ids), C.byref(names), C.byref(flags)) == 0
        return [C.cast(x, VOIDP).value for x in (ids, names, flags)]

    assert addresses() == addresses()


@pytest.mark.parametrize("fn", ["KRVNgetcalist", "KNLPgetcalist", "KNLPgetKTRcalist",
                                "KRVNgetcalist_d"])
def test_list_refuses_null_outputs(api, fn):
    ids, names, flags = PINT(), C.POINTER(CHARP)(), PINT()
    f = getattr(api, fn)
    assert f(None, C.byref(names), C.byref(flags)) == 1
    assert f(C.byref(ids), None, C.byref(flags)) == 1
    assert f(C.byref(ids), C.byref(names), None) == 1


# ---- defaults and lookups ----------------------------------------------------------------------

def test_every_listed_control_has_a_readable_default(api, prob):
    """What the module's name-table build does on a fresh pair."""
    entries, _ = optimizer_list(api)
    for cid, name, flags in entries:
        if not flags & 32:
            continue
        if flags & 1:
            rc = api.KRVNgetintcontrol(prob.prob, cid, C.byref(INT()))
        elif flags & 2:
            rc = api.KRVNgetdblcontrol(prob.prob, cid, C.byref(DBL()))
        else:
            rc = api.KRVNgetstrcontrol(prob.prob, cid, C.create_string_buffer(1024))
        assert rc == 0, name
    for cid, name, _ in nonlinear_list(api)[0]:
        code = INT()
        api.KNLPcontrolcode(C.byref(INT(cid)), name.encode(), C.byref(code))
        if not code.value & 16:
            continue
        if code.value & 1:
            rc = api.KNLPgetintcontrol(prob.nlp, cid, C.byref(INT()))
        elif code.value & 2:
            rc = api.KNLPgetdblcontrol(prob.nlp, cid, C.byref(DBL()))
        else:
            rc = api.KNLPgetstrcontrol(prob.nlp, cid, C.create_string_buffer(1024))
        assert rc == 0, name


@pytest.mark.parametrize("cid,default", [
    (8011, 1), (8035, 1), (8012, 2147483647), (8216, 117), (8029, -1),
    (12013, -1), (12301, 0), (12415, 1), (12302, 1000), (20001, 0),
])
def test_integer_defaults(api, prob, cid, default):
    assert geti(api, prob.prob, cid) == default


@pytest.mark.parametrize("cid,default", [
    (7001, 1e-4), (7003, 5e-6), (7006, 0.0), (12146, 1.0), (20002, 1.0), (20005, 0.0),
])
def test_double_defaults(api, prob, cid, default):
    assert getd(api, prob.prob, cid) == default


def test_string_default_and_buffers(api, prob):
    buf = C.create_string_buffer(1024)
    assert api.KRVNgetstrcontrol(prob.prob, 6001, buf) == 0 and buf.value == b"__OBJ__"
    n = INT()
    assert api.KRVNgetstringcontrol(prob.prob, 6001, None, 0, C.byref(n)) == 0 and n.value == 7
    small = C.create_string_buffer(4)
    assert api.KRVNgetstringcontrol(prob.prob, 6001, small, 4, C.byref(n)) == 0
    assert small.value == b"__O" and n.value == 7
    assert api.KRVNgetstringcontrol(prob.prob, 6001, None, 5, C.byref(n)) == 1


CONTROL_INFO = {n: (i, t) for i, (n, t) in REQUIRED.items()} | OBJECTIVE_CONTROLS
ATTRIB_INFO = {"rows": (1001, 1), "setmembers": (1005, 2), "objval": (2010, 3),
               "probname": (3001, 4), "knlp_originalrows": (11999, 2)}


@pytest.mark.parametrize("fn,expected,other_kind", [
    ("KRVNgetcontrolinfo", CONTROL_INFO, "rows"),
    ("KRVNgetattribinfo", ATTRIB_INFO, "presolve"),
])
def test_info_lookup(api, prob, fn, expected, other_kind):
    f = getattr(api, fn)
    cid, ctype = INT(), INT()
    for name, want in expected.items():
        for form in (name, name.upper()):
            assert f(prob.prob, form.encode(), C.byref(cid), C.byref(ctype)) == 0
            assert (cid.value, ctype.value) == want, form
    for unknown in ("nosuch", "MipRelStop", "Rows", other_kind, ""):
        assert f(prob.prob, unknown.encode(), C.byref(cid), C.byref(ctype)) == 0
        assert (cid.value, ctype.value) == (-1, 0), unknown
    assert f(prob.prob, None, C.byref(cid), C.byref(ctype)) == 1


# ---- typed access, ranges, type checks -------------------------------------------------------

@pytest.mark.parametrize("fn,cid,value,text", [
    ("KRVNsetintcontrol", 8011, 7, "control presolve: value 7 out of range [0,1]"),
    ("KRVNsetintcontrol64", 8020, 65, "control threads: value 65 out of range [1,64]"),
    ("KRVNsetintcontrol", 12013, -1001, "out of range [-1000,"),
    ("KRVNsetdblcontrol", 7003, 0.5, "control miptol: value 0.5 out of range [0,0.5)"),
    ("KRVNsetdblcontrol", 7001, -1.0, "control miprelstop: value -1 out of range [0,"),
    ("KRVNsetdblcontrol", 7004, math.nan, "NaN"),
    ("KRVNsetdblcontrol", 12146, 0.5, "not 1 or -1"),
    ("KNLPsetdblcontrol", 12146, 0.0, "not 1 or -1"),
])
def test_out_of_range_values_are_refused(api, prob, fn, cid, value, text):
    handle = prob.nlp if fn.startswith("KNLP") else prob.prob
    before = (geti if "int" in fn else getd)(api, prob.prob, cid)
    assert getattr(api, fn)(handle, cid, value) == 1
    assert fn + ": " in api.error(prob.prob) and text in api.error(prob.prob)
    assert (geti if "int" in fn else getd)(api, prob.prob, cid) == before


def test_set_and_read_back(api, prob):
    assert api.KRVNsetintcontrol(prob.prob, 8035, 0) == 0 and geti(api, prob.prob, 8035) == 0
    assert api.KRVNsetdblcontrol(prob.prob, 7003, 0.25) == 0 and getd(api, prob.prob, 7003) == 0.25
    assert api.KRVNsetstrcontrol(prob.prob, 6001, b"cost") == 0
    buf = C.create_string_buffer(1024)
    assert api.KRVNgetstrcontrol(prob.prob, 6001, buf) == 0 and buf.value == b"cost"
    assert api.KRVNsetstrcontrol(prob.prob, 6001, b"x" * 1024) == 1
    assert api.KRVNsetstrcontrol(prob.prob, 6001, b"x" * 1023) == 0
    # The optimizer handle serves nonlinear ids; the companion sees the same value.
    assert api.KRVNsetintcontrol64(prob.prob, 12301, 1) == 0
    v = INT()
    assert api.KNLPgetintcontrol(prob.nlp, 12301, C.byref(v)) == 0 and v.value == 1
    assert api.KNLPsetintcontrol(prob.nlp, 12013, -1000) == 0 and geti(api, prob.prob, 12013) == -1000


@pytest.mark.parametrize("fn,cid", [
    ("KRVNgetintcontrol64", 7001),    # double control
    ("KRVNgetdblcontrol", 8011),      # integer control
    ("KRVNgetintcontrol64", 6001),    # string control
    ("KRVNgetintcontrol64", 1001),    # attribute
    ("KRVNgetintcontrol64", 99999),   # unknown
    ("KRVNgetintattrib64", 2001),     # double attribute
    ("KRVNgetdblattrib", 1001),       # integer attribute
    ("KRVNgetintattrib64", 8011),     # control
    ("KRVNgetintattrib64", 22013),    # unknown
    ("KNLPgetintcontrol", 8011),      # optimizer id on the companion
    ("KNLPgetintattrib", 1001),
])
def test_type_mismatches_are_refused(api, prob, fn, cid):
    out = DBL() if "dbl" in fn else (I64() if "64" in fn else INT())
    handle = prob.nlp if fn.startswith("KNLP") else prob.prob
    assert getattr(api, fn)(handle, cid, C.byref(out)) == 1
    assert api.error(prob.prob).startswith(fn + ": ")


@pytest.mark.parametrize("fn,cid,value", [
    ("KRVNsetdblcontrol", 8011, 1.0), ("KRVNsetintcontrol", 7001, 1),
    ("KRVNsetintcontrol", 1001, 1), ("KRVNsetstrcontrol", 8011, b"1"),
    ("KRVNsetintcontrol64", 22013, 0),
])
def test_setters_refuse_wrong_ids(api, prob, fn, cid, value):
    assert getattr(api, fn)(prob.prob, cid, value) == 1


def test_int32_reads_check_the_value(api, prob):
    big = 2 ** 40
    assert api.KRVNsetintcontrol64(prob.prob, 8012, big) == 0
    assert geti(api, prob.prob, 8012) == big
    v = INT()
    assert api.KRVNgetintcontrol(prob.prob, 8012, C.byref(v)) == 1
    assert "does not fit in 32 bits" in api.error(prob.prob)
    assert api.KRVNsetintcontrol64(prob.prob, 8011, 2 ** 32 + 1) == 1  # not wrapped to 1


# ---- objective controls ------------------------------------------------------------------------

def test_objective_controls(api, prob):
    v, d = I64(), DBL()
    assert api.KRVNgetobjintcontrol64(prob.prob, 0, 20001, C.byref(v)) == 0 and v.value == 0
    assert api.KRVNsetobjintcontrol(prob.prob, 0, 20001, -5) == 0
    assert geti(api, prob.prob, 20001) == -5           # plain access = objective 0
    assert api.KRVNsetobjdblcontrol(prob.prob, 0, 20002, 2.5) == 0
    assert api.KRVNsetobjdblcontrol(prob.prob, 0, 20005, 7.0) == 0
    assert api.KRVNgetobjdblcontrol(prob.prob, 0, 20005, C.byref(d)) == 0 and d.value == 7.0
    # Other control ids give the problem-wide value.
    assert api.KRVNgetobjintcontrol64(prob.prob, 0, 8011, C.byref(v)) == 0 and v.value == 1
    assert api.KRVNgetobjdblcontrol(prob.prob, 0, 7001, C.byref(d)) == 0 and d.value == 1e-4
    assert api.KRVNgetobjdblcontrol(prob.prob, 0, 6001, C.byref(d)) == 1


@pytest.mark.parametrize("fn,objidx,cid,value", [
    ("KRVNsetobjintcontrol", 1, 20001, 1),      # only objective 0 exists
    ("KRVNsetobjintcontrol", -1, 20001, 1),
    ("KRVNsetobjintcontrol64", 0, 20001, 2 ** 31),
    ("KRVNsetobjintcontrol", 0, 8011, 1),       # not a per-objective control
    ("KRVNsetobjdblcontrol", 0, 7001, 0.1),
    ("KRVNsetobjdblcontrol", 0, 20003, -1.0),   # abstol >= 0
    ("KRVNsetobjdblcontrol", 0, 20002, math.inf),
    ("KRVNsetobjdblcontrol", 0, 20004, math.nan),
    ("KRVNsetobjdblcontrol", 2, 20002, 1.0),
])
def test_objective_control_refusals(api, prob, fn, objidx, cid, value):
    assert getattr(api, fn)(prob.prob, objidx, cid, value) == 1


def test_objective_index_follows_objectives(api, prob):
    add_cols(api, prob.prob, 2)
    v = I64()
    assert api.KRVNgetobjintcontrol64(prob.prob, 1, 20001, C.byref(v)) == 1
    assert "objective index 1 out of range [0,1)" in api.error(prob.prob)
    assert api.KRVNaddobj(prob.prob, 1, arr(INT, [0]), arr(DBL, [1.0]), 3, 0.5) == 0, \
        api.error(prob.prob)
    assert attr(api, prob.prob, 1397) == 2
    assert api.KRVNgetobjintcontrol64(prob.prob, 1, 20001, C.byref(v)) == 0 and v.value == 3
    d = DBL()
    assert api.KRVNgetobjdblcontrol(prob.prob, 1, 20002, C.byref(d)) == 0 and d.value == 0.5
    assert api.KRVNsetobjdblcontrol(prob.prob, 1, 20004, 0.01) == 0
    assert api.KRVNsetdefaultcontrol(prob.prob, 20001) == 0
    assert api.KRVNgetobjintcontrol64(prob.prob, 1, 20001, C.byref(v)) == 0 and v.value == 0
    assert api.KRVNdelobj(prob.prob, 1) == 0
    assert api.KRVNgetobjdblcontrol(prob.prob, 1, 20004, C.byref(d)) == 1


def test_solve_index_of_attributes(api, prob):
    v, d = I64(), DBL()
    assert attr(api, prob.prob, 1399) == 0
    assert api.KRVNgetobjintattrib64(prob.prob, 0, 1010, C.byref(v)) == 1
    assert api.KRVNgetobjdblattrib(prob.prob, -1, 2010, C.byref(d)) == 1


# ---- objective sense shared with the nonlinear solver ----------------------------------------

def test_objective_sense_is_shared(api, prob):
    assert api.KRVNchgobjsense(prob.prob, -1) == 0
    assert getd(api, prob.prob, 12146) == -1.0 and dattr(api, prob.prob, 2008) == -1.0
    assert api.KNLPsetdblcontrol(prob.nlp, 12146, 1.0) == 0
    assert dattr(api, prob.prob, 2008) == 1.0
    assert api.KRVNsetdblcontrol(prob.prob, 12146, -1.0) == 0
    assert api.KRVNsetdefaults(prob.prob) == 0
    assert dattr(api, prob.prob, 2008) == -1.0     # resetting settings keeps the model's sense


# ---- attributes that follow the store ---------------------------------------------------------

ROW_COUNTS = (1001, 1124, 1408, 1141, 11999)
COL_COUNTS = (1018, 1214, 1409, 12000)


def test_counts_follow_adds_and_deletes(api, prob):
    assert [attr(api, prob.prob, a) for a in ROW_COUNTS + COL_COUNTS] == [0] * 9
    assert attr(api, prob.prob, 1397) == 1 and attr(api, prob.prob, 1019) == 0
    add_cols(api, prob.prob, 4)
    add_rows(api, prob.prob, 3)
    assert {attr(api, prob.prob, a) for a in ROW_COUNTS} == {3}
    assert {attr(api, prob.prob, a) for a in COL_COUNTS} == {4}
    assert api.KRVNdelrows(prob.prob, 2, arr(INT, [0, 2])) == 0
    assert api.KRVNdelcols(prob.prob, 1, arr(INT, [3])) == 0
    assert {attr(api, prob.prob, a) for a in ROW_COUNTS} == {1}
    assert {attr(api, prob.prob, a) for a in COL_COUNTS} == {3}
    v = INT()
    assert api.KNLPgetintattrib(prob.nlp, 12000, C.byref(v)) == 0 and v.value == 3
    assert api.KRVNgetintattrib(prob.prob, 1001, C.byref(v)) == 0 and v.value == 1


def test_set_counts_and_entities(api, prob):
    add_cols(api, prob.prob, 4)
    assert api.KRVNaddsets64(prob.prob, 2, 5, b"12", arr(I64, [0, 2]), arr(INT, [0, 1, 1, 2, 3]),
                             arr(DBL, [1, 2, 1, 2, 3])) == 0, api.error(prob.prob)
    assert (attr(api, prob.prob, 1004), attr(api, prob.prob, 1194), attr(api, prob.prob, 1005)) == (2, 2, 5)
    assert api.KRVNdelsets(prob.prob, 1, arr(INT, [1])) == 0
    assert (attr(api, prob.prob, 1004), attr(api, prob.prob, 1005)) == (1, 2)
    assert api.KRVNchgcoltype(prob.prob, 2, arr(INT, [0, 3]), b"IB") == 0
    assert attr(api, prob.prob, 1032) == 2


def test_names_and_problem_state(api, prob):
    assert attr(api, prob.prob, 1026) == 1 and attr(api, prob.prob, 1028) == 1
    assert api.KRVNsetprobname(prob.prob, "problème".encode()) == 0
    assert attr(api, prob.prob, 1158) == len("problème".encode())
    n = INT()
    buf = C.create_string_buffer(64)
    assert api.KRVNgetstringattrib(prob.prob, 3001, buf, 64, C.byref(n)) == 0
    assert buf.value.decode() == "problème" and n.value == 9
    add_cols(api, prob.prob, 1)
    assert api.KRVNaddnames(prob.prob, 2, b"a_rather_long_column_name\0", 0, 0) == 0
    assert attr(api, prob.prob, 1028) == 4        # ceil(25 / 8)
    for status in (1010, 1011, 1053, 1394, 1250):
        assert attr(api, prob.prob, status) == 0
    assert attr(api, prob.prob, 1268) == -1


def small_lp(api, prob):
    """min -x0 - x1 subject to x0 + x1 <= 1, 0 <= x <= 10: optimum -1."""
    assert api.KRVNaddcols64(prob, 2, 0, arr(DBL, [-1.0, -1.0]), arr(I64, [0, 0]), None, None,
                             arr(DBL, [0.0, 0.0]), arr(DBL, [10.0, 10.0])) == 0
    assert api.KRVNaddrows64(prob, 1, 2, b"L", arr(DBL, [1.0]), None, arr(I64, [0]),
                             arr(INT, [0, 1]), arr(DBL, [1.0, 1.0])) == 0


def test_result_attributes_follow_the_last_solve(api, prob):
    small_lp(api, prob.prob)
    assert attr(api, prob.prob, 1399) == 0
    assert api.KRVNoptimize(prob.prob, b"", None, None) == 0, api.error(prob.prob)
    statuses = {1394: 3, 1053: 1, 1010: 1, 1011: 0, 1268: 0, 1250: 0, 1399: 1}
    assert {a: attr(api, prob.prob, a) for a in statuses} == statuses
    assert dattr(api, prob.prob, 2010) == pytest.approx(-1.0)
    assert dattr(api, prob.prob, 2001) == pytest.approx(-1.0)
    v, d = I64(), DBL()
    assert api.KRVNgetobjdblattrib(prob.prob, 0, 2010, C.byref(d)) == 0
    assert d.value == pytest.approx(-1.0)
    assert api.KRVNgetobjintattrib64(prob.prob, 0, 1018, C.byref(v)) == 0 and v.value == 2
    assert api.KRVNgetobjintattrib64(prob.prob, 1, 1394, C.byref(v)) == 1
    # A change makes the solution unavailable, but the statuses of the solve stay readable.
    add_cols(api, prob.prob, 1)
    assert attr(api, prob.prob, 1394) == 3 and attr(api, prob.prob, 1018) == 3


@pytest.mark.parametrize("presolve,state", [(1, 3), (0, 1)])
def test_stopped_mip_leaves_the_problem_presolved(api, prob, presolve, state):
    # A knapsack whose first solution is not yet proven optimal (HiGHS 1.16 closes a
    # 30-item one with its first solution).
    n = 50
    weights = [5 + (13 * k) % 36 for k in range(n)]
    values = [5 + (17 * k) % 36 for k in range(n)]
    assert api.KRVNaddcols64(prob.prob, n, 0, arr(DBL, [-v for v in values]), arr(I64, [0] * n),
                             None, None, arr(DBL, [0] * n), arr(DBL, [1] * n)) == 0
    assert api.KRVNaddrows64(prob.prob, 1, n, b"L", arr(DBL, [sum(weights) / 3]), None,
                             arr(I64, [0]), arr(INT, list(range(n))), arr(DBL, weights)) == 0
    assert api.KRVNchgcoltype(prob.prob, n, arr(INT, list(range(n))), b"B" * n) == 0
    for cid, value in ((8022, 1), (8011, presolve), (8035, 0)):
        assert api.KRVNsetintcontrol(prob.prob, cid, value) == 0
    assert api.KRVNoptimize(prob.prob, b"", None, None) == 0, api.error(prob.prob)
    assert attr(api, prob.prob, 1394) == 1 and attr(api, prob.prob, 1250) == 6
    assert attr(api, prob.prob, 1026) == state
    add_cols(api, prob.prob, 1)
    assert attr(api, prob.prob, 1026) == 1


# ---- defaults, copying, dumping --------------------------------------------------------------

def test_setdefaultcontrol_and_setdefaults(api, prob):
    api.KRVNsetintcontrol(prob.prob, 8011, 0)
    api.KRVNsetdblcontrol(prob.prob, 7001, 0.5)
    api.KRVNsetintcontrol(prob.prob, 12301, 1)
    assert api.KRVNsetdefaultcontrol(prob.prob, 8011) == 0
    assert geti(api, prob.prob, 8011) == 1 and getd(api, prob.prob, 7001) == 0.5
    api.KRVNsetobjdblcontrol(prob.prob, 0, 20002, 3.0)
    api.KRVNsetobjdblcontrol(prob.prob, 0, 20005, 4.0)
    assert api.KRVNsetdefaults(prob.prob) == 0
    assert getd(api, prob.prob, 7001) == 1e-4 and geti(api, prob.prob, 12301) == 0
    assert getd(api, prob.prob, 20002) == 1.0
    assert getd(api, prob.prob, 20005) == 4.0      # the objective constant is model data
    for bad in (1001, 99999, 0):
        assert api.KRVNsetdefaultcontrol(prob.prob, bad) == 1


def test_copycontrols(api, pair):
    a, b = pair(), pair()
    api.KRVNsetintcontrol(a.prob, 8011, 0)
    api.KRVNsetdblcontrol(a.prob, 7006, 12.5)
    api.KRVNsetstrcontrol(a.prob, 6001, b"OBJ")
    api.KRVNsetintcontrol(a.prob, 12302, 7)
    api.KRVNsetobjintcontrol(a.prob, 0, 20001, 9)
    assert api.KRVNcopycontrols(b.prob, a.prob) == 0
    assert geti(api, b.prob, 8011) == 0 and getd(api, b.prob, 7006) == 12.5
    buf = C.create_string_buffer(1024)
    assert api.KRVNgetstrcontrol(b.prob, 6001, buf) == 0 and buf.value == b"OBJ"
    assert geti(api, b.prob, 12302) == 1000     # nonlinear controls are not copied here
    assert geti(api, b.prob, 20001) == 0        # nor objective controls
    assert api.KNLPcopycontrols(b.nlp, a.nlp) == 0
    assert geti(api, b.prob, 12302) == 7


def test_copycontrols_with_invalid_source(api, pair):
    dst, gone = pair(), Pair(api)
    api.KNLPdestroyprob(gone.nlp)
    api.KRVNdestroyprob(gone.prob)
    api.KRVNsetintcontrol(dst.prob, 8011, 0)
    for src in (None, gone.prob, VOIDP(12345678)):
        assert api.KRVNcopycontrols(dst.prob, src) == 1
        assert "src" in api.error(dst.prob)
    assert api.KNLPcopycontrols(dst.nlp, None) == 1
    assert api.KNLPcopycontrols(dst.nlp, gone.nlp) == 1
    assert geti(api, dst.prob, 8011) == 0


def test_dumpcontrols_reports_changed_values(api, prob):
    lines = []
    callback_type = C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT, INT)
    cb = callback_type(lambda prob, data, msg, length, msgtype:
                       lines.append(msg.decode()) if msg and msgtype > 0 else None)
    add = api.lib["KRVNaddcbmessage"]
    add.argtypes = (VOIDP, callback_type, VOIDP, INT)
    assert add(prob.prob, cb, None, 0) == 0
    assert api.KRVNdumpcontrols(prob.prob) == 0
    assert lines == []
    api.KRVNsetintcontrol(prob.prob, 8011, 0)
    api.KRVNsetdblcontrol(prob.prob, 7003, 0.001)
    assert api.KRVNdumpcontrols(prob.prob) == 0
    assert lines == ["PRESOLVE = 0", "MIPTOL = 0.001"]


def test_companion_pointer_attribute(api, prob):
    out = VOIDP()
    assert api.KNLPgetptrattrib(prob.nlp, 12601, C.byref(out)) == 0
    assert out.value == prob.prob.value
    out = VOIDP()
    assert api.KNLPgetptrattrib(prob.nlp, 12600, C.byref(out)) == 1 and out.value is None
