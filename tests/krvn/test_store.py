"""The model store of libkrvn through its C API: building, changing and reading a problem,
deletion with renumbering, whole-problem loaders, and refusal of bad input without change."""
import ctypes as C
import itertools
import random

import pytest

INT, I64, DBL = C.c_int, C.c_int64, C.c_double
INF = 1e20

# Signatures in the argument codes of conftest.CODES.
SIGNATURES = {
    "KRVN_ge_getlasterror": "IciI", "KRVNgetobjdblcontrol": "piiD", "KRVNgetprobname": "pc",
    "KRVNaddcols": "piiDIIDDD", "KRVNaddcols64_witharraysizes": "pilDlLlIlDlDlDl",
    "KRVNaddrows64_witharraysizes": "pilclDlDlLlIlDl", "KRVNaddrows64_first": "pilcDDLIDI",
    "KRVNreserverows64": "pil",
    "KRVNdelrows": "piI", "KRVNdelrows_witharraysizes": "piIl", "KRVNdelcols": "piI",
    "KRVNchgcoef": "piid", "KRVNchgmcoef": "piIID", "KRVNchgmcoef64_witharraysizes": "plIlIlDl",
    "KRVNchgrhs": "piID", "KRVNchgrhsrange": "piID", "KRVNchgrowtype": "piIc",
    "KRVNchgbounds": "piIcD", "KRVNchgbounds_witharraysizes": "piIlclDl",
    "KRVNchgglblimit": "piID",
    "KRVNgetlb": "pDii", "KRVNgetub": "pDii", "KRVNgetlb_witharraysizes": "pDlii",
    "KRVNgetcoltype": "pcii", "KRVNgetrhs": "pDii", "KRVNgetrhsrange": "pDii",
    "KRVNgetrowtype": "pcii", "KRVNgetcoef": "piiD",
    "KRVNgetrows": "pIIDiIii", "KRVNgetrows64": "pLIDlLii",
    "KRVNgetrows64_witharraysizes": "pLlIlDllLii", "KRVNgetcols64": "pLIDlLii",
    "KRVNgetrowflags_witharraysizes": "pIlii", "KRVNclearrowflags_witharraysizes": "pIlii",
    "KRVNscale_witharraysizes": "pIlIl", "KRVNgetscale_witharraysizes": "pIlIl",
    "KRVNaddnames": "picii", "KRVNaddnames_witharraysizes": "picllii", "KRVNaddsetnames": "pcii",
    "KRVNaddindexednames": "piciIii",
    "KRVNgetnames": "picii", "KRVNgetnamesafe": "piiciI", "KRVNgetnamelist": "piciIii",
    "KRVNgetindex": "picI", "KRVNchgobjn": "piiID", "KRVNgetobj": "pDii",
    "KRVNgetobjn": "piDii", "KRVNaddobj": "piIDid", "KRVNdelobj": "pi",
    "KRVNaddqmatrix64": "pilIID", "KRVNdelqmatrix": "pi", "KRVNchgqrowcoeff": "piiid",
    "KRVNgetqrowcoeff": "piiiD", "KRVNgetqrowqmatrix": "piIIDiIii",
    "KRVNgetqrowqmatrixtriplets_witharraysizes": "piIIlIlDl", "KRVNgetqrows": "pII",
    "KRVNchgqobj": "piid", "KRVNgetqobj": "piiD", "KRVNchgmqobj": "piIID",
    "KRVNgetmqobj64": "pLIDlLii",
    "KRVNaddsets64": "pilcLID", "KRVNaddsets": "piicIID", "KRVNdelsets": "piI",
    "KRVNgetmipentities64_witharraysizes": "pIIclIlDlclLlIlDl",
    "KRVNsetindicators": "piIII", "KRVNgetindicators": "pIIii", "KRVNdelindicators": "pii",
    "KRVNaddpwlcons64": "pilIILDD", "KRVNgetpwlcons64": "pIILDDlLii", "KRVNdelpwlcons": "piI",
    "KRVNaddgencons64": "pillIILILD", "KRVNgetgencons64": "pIILIlLLDlLii",
    "KRVNdelgencons": "piI",
    "KRVNloaddirs": "piIIcDD", "KRVNloadbranchdirs": "piII",
    "KRVNgetdirs_witharraysizes": "pIIlIlclDlDl", "KRVNloaddelayedrows": "piI",
    "KRVNloadmodelcuts": "piI",
    "KRVNloadlp": "pciicDDDIIIDDD", "KRVNloadlp64": "pciicDDDLIIDDD",
    "KRVNloadmiqcqp64": "pciicDDDLIIDDD" "lIID" "iILIID" "iicIDcLID",
    "KRVNloadmip64": "pciicDDDLIIDDD" "iicIDcLID",
}


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def arr(ctype, values):
    return None if values is None else (ctype * max(len(values), 1))(*values)


def ints(values):
    return arr(INT, values)


def dbls(values):
    return arr(DBL, values)


def i64s(values):
    return arr(I64, values)


def add_cols(api, prob, n, obj=None, lb=None, ub=None):
    assert api.KRVNaddcols64(prob, n, 0, dbls(obj), None, None, None, dbls(lb), dbls(ub)) == 0


def add_rows(api, prob, rows):
    """rows: list of (type, rhs, {col: coef}) or (type, rhs, {col: coef}, range)."""
    start, cols, vals = api.row_arrays(rows)
    rng = [row[3] if len(row) > 3 else 0.0 for row in rows]
    types = b"".join(row[0].encode() for row in rows)
    assert api.KRVNaddrows64(prob, len(rows), len(cols), types, dbls([r[1] for r in rows]),
                             dbls(rng), i64s(start), ints(cols), dbls(vals)) == 0, \
        api.error(prob)


def counts(api, prob):
    return {k: api.int_attr(prob, a) for k, a in (("rows", 1124), ("cols", 1214), ("sets", 1004),
                                               ("pwl", 1325), ("gencons", 1327),
                                               ("objectives", 1397), ("qrows", 1234))}


def names(api, prob, space, n):
    if n == 0:
        return []
    need = INT()
    assert api.KRVNgetnamelist(prob, space, None, 0, C.byref(need), 0, n - 1) == 0
    buf = C.create_string_buffer(need.value)
    assert api.KRVNgetnamelist(prob, space, buf, need.value, C.byref(need), 0, n - 1) == 0
    return buf.raw.decode().split("\0")[:-1]


def vector(api, fn, prob, n, ctype=DBL, *lead):
    out = (ctype * max(n, 1))()
    assert getattr(api, fn)(prob, *lead, out, 0, n - 1) == 0, api.error(prob)
    return list(out)[:n]


def letters(api, fn, prob, n):
    out = C.create_string_buffer(n + 1)
    assert getattr(api, fn)(prob, out, 0, n - 1) == 0
    return out.raw[:n].decode()


def rows_of(api, prob, first, last):
    """Two-call read of rows first..last as a list of {col: coef}."""
    total = I64()
    assert api.KRVNgetrows64(prob, None, None, None, 0, C.byref(total), first, last) == 0
    n = last - first + 1
    start, cols, vals = (I64 * (n + 1))(), (INT * max(total.value, 1))(), \
        (DBL * max(total.value, 1))()
    assert api.KRVNgetrows64(prob, start, cols, vals, total.value, C.byref(total), first,
                             last) == 0
    return [dict(zip(cols[start[k]:start[k + 1]], vals[start[k]:start[k + 1]]))
            for k in range(n)]


def cols_of(api, prob, first, last):
    total = I64()
    assert api.KRVNgetcols64(prob, None, None, None, 0, C.byref(total), first, last) == 0
    n = last - first + 1
    start, rows, vals = (I64 * (n + 1))(), (INT * max(total.value, 1))(), \
        (DBL * max(total.value, 1))()
    assert api.KRVNgetcols64(prob, start, rows, vals, total.value, C.byref(total), first,
                             last) == 0
    return [dict(zip(rows[start[k]:start[k + 1]], vals[start[k]:start[k + 1]]))
            for k in range(n)]


def qtriplets(api, prob, row):
    n = INT()
    f = api.KRVNgetqrowqmatrixtriplets_witharraysizes
    assert f(prob, row, C.byref(n), None, 0, None, 0, None, 0) == 0
    c1, c2, v = (INT * max(n.value, 1))(), (INT * max(n.value, 1))(), (DBL * max(n.value, 1))()
    assert f(prob, row, C.byref(n), c1, n.value, c2, n.value, v, n.value) == 0
    return [(c1[k], c2[k], v[k]) for k in range(n.value)]


def mqobj(api, prob, ncols):
    """Full symmetric objective Q as {(row, col): value}."""
    if ncols == 0:
        return {}
    total = I64()
    assert api.KRVNgetmqobj64(prob, None, None, None, 0, C.byref(total), 0, ncols - 1) == 0
    start, idx, val = (I64 * (ncols + 1))(), (INT * max(total.value, 1))(), \
        (DBL * max(total.value, 1))()
    assert api.KRVNgetmqobj64(prob, start, idx, val, total.value, C.byref(total), 0,
                              ncols - 1) == 0
    return {(idx[k], j): val[k] for j in range(ncols) for k in range(start[j], start[j + 1])}


def entities(api, prob):
    ne, ns = INT(), INT()
    f = api.KRVNgetmipentities64_witharraysizes
    assert f(prob, C.byref(ne), C.byref(ns), None, 0, None, 0, None, 0, None, 0, None, 0, None,
             0, None, 0) == 0
    nm = api.int_attr(prob, 1005)
    types, cols, lims = C.create_string_buffer(ne.value + 1), (INT * (ne.value + 1))(), \
        (DBL * (ne.value + 1))()
    stypes, start = C.create_string_buffer(ns.value + 1), (I64 * (ns.value + 1))()
    members, refs = (INT * (nm + 1))(), (DBL * (nm + 1))()
    assert f(prob, C.byref(ne), C.byref(ns), types, ne.value, cols, ne.value, lims, ne.value,
             stypes, ns.value, start, ns.value + 1, members, nm, refs, nm) == 0
    ents = [(types.raw[k:k + 1].decode(), cols[k], lims[k]) for k in range(ne.value)]
    sets = [(stypes.raw[s:s + 1].decode(), list(members[start[s]:start[s + 1]]),
             list(refs[start[s]:start[s + 1]])) for s in range(ns.value)]
    return ents, sets


def indicators(api, prob, nrows):
    if nrows == 0:
        return []
    col, comp = (INT * nrows)(), (INT * nrows)()
    assert api.KRVNgetindicators(prob, col, comp, 0, nrows - 1) == 0
    return list(zip(col, comp))


def pwls(api, prob, n):
    if n == 0:
        return []
    total = I64()
    assert api.KRVNgetpwlcons64(prob, None, None, None, None, None, 0, C.byref(total), 0,
                                n - 1) == 0
    col, res, start = (INT * n)(), (INT * n)(), (I64 * (n + 1))()
    x, y = (DBL * total.value)(), (DBL * total.value)()
    assert api.KRVNgetpwlcons64(prob, col, res, start, x, y, total.value, C.byref(total), 0,
                                n - 1) == 0
    return [(col[k], res[k], list(x[start[k]:start[k + 1]]), list(y[start[k]:start[k + 1]]))
            for k in range(n)]


def gencons(api, prob, n):
    if n == 0:
        return []
    nc, nv = I64(), I64()
    assert api.KRVNgetgencons64(prob, None, None, None, None, 0, C.byref(nc), None, None, 0,
                                C.byref(nv), 0, n - 1) == 0
    typ, res, cs, vs = (INT * n)(), (INT * n)(), (I64 * (n + 1))(), (I64 * (n + 1))()
    cols, vals = (INT * max(nc.value, 1))(), (DBL * max(nv.value, 1))()
    assert api.KRVNgetgencons64(prob, typ, res, cs, cols, nc.value, C.byref(nc), vs, vals,
                                nv.value, C.byref(nv), 0, n - 1) == 0
    return [(typ[k], res[k], list(cols[cs[k]:cs[k + 1]]), list(vals[vs[k]:vs[k + 1]]))
            for k in range(n)]


def directives(api, prob):
    n = INT()
    f = api.KRVNgetdirs_witharraysizes
    assert f(prob, C.byref(n), None, 0, None, 0, None, 0, None, 0, None, 0) == 0
    m = n.value
    col, pri, up, down = (INT * (m + 1))(), (INT * (m + 1))(), (DBL * (m + 1))(), \
        (DBL * (m + 1))()
    d = C.create_string_buffer(m + 1)
    assert f(prob, C.byref(n), col, m, pri, m, d, m, up, m, down, m) == 0
    return [(col[k], pri[k], d.raw[k:k + 1].decode(), up[k], down[k]) for k in range(m)]


def objective(api, prob, k, ncols):
    out = (DBL * max(ncols, 1))()
    if ncols:
        assert api.KRVNgetobjn(prob, k, out, 0, ncols - 1) == 0
    return list(out)[:ncols]


def snapshot(api, prob):
    """Everything the store reports, for before/after comparisons."""
    c = counts(api, prob)
    nr, nc = c["rows"], c["cols"]
    snap = dict(c)
    if nc:
        snap.update(lb=vector(api, "KRVNgetlb", prob, nc), ub=vector(api, "KRVNgetub", prob, nc),
                    coltype=letters(api, "KRVNgetcoltype", prob, nc), cols=cols_of(api, prob, 0,
                                                                                  nc - 1))
    if nr:
        snap.update(rhs=vector(api, "KRVNgetrhs", prob, nr),
                    rng=vector(api, "KRVNgetrhsrange", prob, nr),
                    rowtype=letters(api, "KRVNgetrowtype", prob, nr),
                    rows=rows_of(api, prob, 0, nr - 1),
                    qrows={r: qtriplets(api, prob, r) for r in range(nr)})
    snap["objectives_coefs"] = [objective(api, prob, k, nc) for k in range(c["objectives"])]
    snap["q"] = mqobj(api, prob, nc)
    snap["entities"] = entities(api, prob)
    snap["indicators"] = indicators(api, prob, nr)
    snap["pwl"] = pwls(api, prob, c["pwl"])
    snap["gencons"] = gencons(api, prob, c["gencons"])
    snap["directives"] = directives(api, prob)
    if nr:
        flags = (INT * nr)()
        assert api.KRVNgetrowflags_witharraysizes(prob, flags, nr, 0, nr - 1) == 0
        snap["flags"] = list(flags)
    snap["names"] = [names(api, prob, space, n) for space, n in
                     ((1, nr), (2, nc), (3, c["sets"]), (4, c["pwl"]), (5, c["gencons"]),
                      (6, c["objectives"]))]
    name = C.create_string_buffer(1100)
    api.KRVNgetprobname(prob, name)
    snap["probname"] = name.value
    return snap


@pytest.fixture
def rich(api, prob):
    """A problem with something in every structure: 4 columns (two binary), 4 rows,
    a quadratic objective, a quadratic row, a set, an indicator, a pwl and a general
    constraint, and names."""
    add_cols(api, prob, 4, obj=[1, 2, 3, 4], lb=[0, 0, -1, 0], ub=[10, 10, 10, 10])
    assert api.KRVNchgcoltype(prob, 2, ints([1, 3]), b"BB") == 0
    add_rows(api, prob, [("L", 4.0, {0: 1.0, 1: 2.0}), ("G", 1.0, {1: 1.0, 2: -1.0}),
                         ("E", 2.0, {0: 1.0, 3: 1.0}), ("R", 5.0, {2: 3.0}, 2.0)])
    assert api.KRVNchgmqobj(prob, 2, ints([0, 0]), ints([0, 2]), dbls([2.0, 1.0])) == 0
    assert api.KRVNaddqmatrix64(prob, 3, 2, ints([0, 2]), ints([2, 2]), dbls([0.5, 1.0])) == 0
    assert api.KRVNaddsets64(prob, 1, 3, b"1", i64s([0]), ints([0, 2, 3]),
                             dbls([1.0, 2.0, 3.0])) == 0
    assert api.KRVNsetindicators(prob, 1, ints([0]), ints([1]), ints([1])) == 0
    assert api.KRVNaddpwlcons64(prob, 1, 3, ints([0]), ints([2]), i64s([0]),
                                dbls([0, 1, 2]), dbls([0, 1, 4])) == 0
    assert api.KRVNaddgencons64(prob, 1, 2, 1, ints([0]), ints([3]), i64s([0]), ints([0, 2]),
                                i64s([0]), dbls([5.0])) == 0
    assert api.KRVNaddnames(prob, 1, b"r0\0r1\0r2\0r3\0", 0, 3) == 0
    assert api.KRVNaddnames(prob, 2, b"x0\0x1\0x2\0x3\0", 0, 3) == 0
    return prob


# ---- building and reading back ------------------------------------------------------------

def test_new_problem_is_empty_with_one_objective(api, prob):
    snap = snapshot(api, prob)
    assert snap["rows"] == snap["cols"] == snap["sets"] == 0
    assert snap["objectives"] == 1 and snap["names"][5] == ["OBJ1"]


def test_columns_and_rows_round_trip(api, prob):
    add_cols(api, prob, 3, obj=[1.0, -2.0, 0.5], lb=[-1e25, 0.0, 1.0], ub=[5.0, 1e21, 2.0])
    add_rows(api, prob, [("L", 4.0, {2: 3.0, 0: 1.0}), ("G", -1e30, {1: 0.0, 2: 2.0}),
                         ("E", 2.0, {}), ("N", 7.0, {0: 1.0}), ("R", 3.0, {1: 1.0}, 2.0)])
    snap = snapshot(api, prob)
    assert snap["lb"] == [-INF, 0.0, 1.0] and snap["ub"] == [5.0, INF, 2.0]
    assert snap["coltype"] == "CCC" and snap["objectives_coefs"] == [[1.0, -2.0, 0.5]]
    assert snap["rowtype"] == "LGENR"
    assert snap["rhs"] == [4.0, -INF, 2.0, 0.0, 3.0]
    assert snap["rng"] == [INF, INF, 0.0, INF, 2.0]
    # Columns sorted within a row, explicit zeros dropped.
    assert snap["rows"] == [{0: 1.0, 2: 3.0}, {2: 2.0}, {}, {0: 1.0}, {1: 1.0}]
    assert snap["cols"] == [{0: 1.0, 3: 1.0}, {4: 1.0}, {0: 3.0, 1: 2.0}]
    assert snap["names"][:2] == [["R1", "R2", "R3", "R4", "R5"], ["C1", "C2", "C3"]]
    coef = DBL()
    assert api.KRVNgetcoef(prob, 0, 2, C.byref(coef)) == 0 and coef.value == 3.0
    assert api.KRVNgetcoef(prob, 1, 0, C.byref(coef)) == 0 and coef.value == 0.0


def test_add_columns_with_coefficients_and_32_bit_starts(api, prob):
    add_rows(api, prob, [("L", 1.0, {}), ("L", 2.0, {})])
    assert api.KRVNaddcols(prob, 2, 3, None, ints([0, 1]), ints([1, 1, 0]), dbls([5, 6, 7]),
                           None, None) == 0, api.error(prob)
    assert rows_of(api, prob, 0, 1) == [{1: 7.0}, {0: 5.0, 1: 6.0}]
    assert vector(api, "KRVNgetlb", prob, 2) == [0.0, 0.0]
    assert vector(api, "KRVNgetub", prob, 2) == [INF, INF]


def test_row_adding_tells_the_first_new_row(api, prob):
    add_cols(api, prob, 2)
    first = INT(-7)
    for expected, n in ((0, 2), (2, 0), (2, 3)):
        assert api.KRVNaddrows64_first(prob, n, 0, b"L" * n, dbls([1.0] * n), None,
                                       None, None, None, C.byref(first)) == 0
        assert first.value == expected
    # A refused call adds nothing and leaves the answer alone; NULL asks for nothing.
    first.value = -7
    assert api.KRVNaddrows64_first(prob, 1, 1, b"L", dbls([1.0]), None, i64s([0]), ints([5]),
                                   dbls([1.0]), C.byref(first)) == 1
    assert first.value == -7 and "out of range" in api.error(prob)
    assert api.KRVNaddrows64_first(prob, 1, 0, b"G", dbls([0.0]), None, None, None, None,
                                   None) == 0
    assert api.int_attr(prob, 1124) == 6


@pytest.mark.parametrize("room", [None, (0, 0), (40, 90), (400, 9000), (7, 3)])
def test_rows_added_in_parts_after_making_room_read_back_as_given(api, prob, room):
    """Room made for the rows (none, too little, exactly, too much) changes nothing that is
    read back: rows added in parts of every size are the rows given."""
    rng = random.Random(11)
    add_cols(api, prob, 30)
    add_rows(api, prob, [("E", 1.0, {3: 2.0})])
    given = [(rng.choice("LGE"), float(k), {c: float(rng.randint(1, 9))
                                            for c in rng.sample(range(30), rng.randint(0, 4))})
             for k in range(40)]
    if room:
        assert api.KRVNreserverows64(prob, *room) == 0, api.error(prob)
    taken = 0
    for part in (1, 0, 13, 2, 24):
        if part:
            add_rows(api, prob, given[taken:taken + part])
        taken += part
    assert api.int_attr(prob, 1124) == 41
    assert rows_of(api, prob, 0, 40) == [{3: 2.0}] + [row[2] for row in given]
    assert vector(api, "KRVNgetrhs", prob, 41) == [1.0] + [row[1] for row in given]


def test_making_room_refuses_negative_counts(api, prob):
    for nrows, ncoefs in ((-1, 0), (0, -1)):
        assert api.KRVNreserverows64(prob, nrows, ncoefs) == 1
        assert "count" in api.error(prob)
    assert api.int_attr(prob, 1124) == 0


def test_row_reads_follow_the_two_call_protocol(api, prob):
    add_cols(api, prob, 3)
    add_rows(api, prob, [("L", 1, {0: 1, 1: 2}), ("L", 1, {0: 3, 1: 4, 2: 5})])
    total = I64(-1)
    assert api.KRVNgetrows64(prob, None, None, None, 0, C.byref(total), 0, 1) == 0
    assert total.value == 5
    # A smaller capacity: start stays complete, at most maxcoefs entries are written.
    start, cols, vals = (I64 * 3)(), (INT * 5)(-9, -9, -9, -9, -9), (DBL * 5)()
    assert api.KRVNgetrows64(prob, start, cols, vals, 2, C.byref(total), 0, 1) == 0
    assert list(start) == [0, 2, 5] and total.value == 5 and list(cols) == [0, 1, -9, -9, -9]
    f = api.KRVNgetrows64_witharraysizes
    assert f(prob, start, 3, cols, 1, vals, 5, 5, C.byref(total), 0, 1) == 0
    assert cols[1] == 1 and vals[4] == 5.0  # colind capped at its size, coef filled
    n32 = INT()
    assert api.KRVNgetrows(prob, None, None, None, 0, C.byref(n32), 1, 1) == 0 and n32.value == 3
    # Empty range on an empty selection is fine.
    assert api.KRVNgetrows64(prob, None, None, None, 0, C.byref(total), 2, 1) == 0
    assert total.value == 0


def test_coefficient_changes(api, prob):
    add_cols(api, prob, 3)
    add_rows(api, prob, [("L", 1, {0: 1.0, 2: 2.0})])
    assert api.KRVNchgcoef(prob, 0, 1, 4.0) == 0
    assert api.KRVNchgcoef(prob, 0, 2, 0.0) == 0          # 0 deletes
    assert api.KRVNchgcoef(prob, -1, 2, 9.0) == 0         # row -1: objective
    assert rows_of(api, prob, 0, 0) == [{0: 1.0, 1: 4.0}]
    assert objective(api, prob, 0, 3) == [0.0, 0.0, 9.0]
    # Batched: in order, a repeated pair's last value wins.
    assert api.KRVNchgmcoef(prob, 3, ints([0, 0, 0]), ints([2, 2, 0]), dbls([1, 7, 0])) == 0
    assert rows_of(api, prob, 0, 0) == [{1: 4.0, 2: 7.0}]
    assert cols_of(api, prob, 0, 2) == [{}, {0: 4.0}, {0: 7.0}]


@pytest.mark.parametrize("rowtype, rhs, g, expected", [
    ("L", 5.0, 2.0, (5.0, 2.0)),
    ("L", 5.0, -2.0, (5.0, 2.0)),
    ("G", 5.0, 2.0, (7.0, 2.0)),
    ("G", 5.0, -2.0, (7.0, 2.0)),
    ("E", 5.0, 2.0, (5.0, 2.0)),
    ("E", 5.0, -2.0, (7.0, 2.0)),
    ("R", 5.0, 3.0, (5.0, 3.0)),
    ("R", 5.0, -3.0, (8.0, 3.0)),
])
def test_rhs_range_makes_a_range_row(api, prob, rowtype, rhs, g, expected):
    add_cols(api, prob, 1)
    add_rows(api, prob, [(rowtype, rhs, {0: 1.0}, 1.0)])
    assert api.KRVNchgrhsrange(prob, 1, ints([0]), dbls([g])) == 0
    assert letters(api, "KRVNgetrowtype", prob, 1) == "R"
    assert (vector(api, "KRVNgetrhs", prob, 1)[0],
            vector(api, "KRVNgetrhsrange", prob, 1)[0]) == expected


def test_rhs_and_row_type_changes(api, prob):
    add_cols(api, prob, 1)
    add_rows(api, prob, [("N", 3.0, {}), ("R", 4.0, {}, 1.5), ("L", 2.0, {})])
    assert api.KRVNchgrhsrange(prob, 1, ints([0]), dbls([2.0])) == 0  # 'N' stays as it is
    assert api.KRVNchgrhs(prob, 2, ints([1, 2]), dbls([6.0, 1e22])) == 0
    assert letters(api, "KRVNgetrowtype", prob, 3) == "NRL"
    assert vector(api, "KRVNgetrhs", prob, 3) == [0.0, 6.0, INF]
    assert vector(api, "KRVNgetrhsrange", prob, 3) == [INF, 1.5, INF]
    # Type changes keep the rhs; 'R' uses the stored range (0 if never set). (The row at +inf
    # comes back first: as an 'R' row of width 0 its lower side would be +inf.)
    assert api.KRVNchgrhs(prob, 1, ints([2]), dbls([2.0])) == 0
    assert api.KRVNchgrowtype(prob, 3, ints([1, 2, 0]), b"ERG") == 0
    assert letters(api, "KRVNgetrowtype", prob, 3) == "GER"
    assert vector(api, "KRVNgetrhs", prob, 3) == [3.0, 6.0, 2.0]
    assert vector(api, "KRVNgetrhsrange", prob, 3) == [INF, 0.0, 0.0]
    assert api.KRVNchgrowtype(prob, 1, ints([1]), b"R") == 0
    assert vector(api, "KRVNgetrhsrange", prob, 3)[1] == 1.5


def test_bounds_types_and_limits(api, prob):
    add_cols(api, prob, 3, lb=[-5, -5, 0], ub=[5, 5, 5])
    assert api.KRVNchgbounds(prob, 4, ints([0, 1, 1, 2]), b"LUBU",
                             dbls([-1e21, 3.0, 2.0, 1e22])) == 0
    assert vector(api, "KRVNgetlb", prob, 3) == [-INF, 2.0, 0.0]
    assert vector(api, "KRVNgetub", prob, 3) == [5.0, 2.0, INF]
    assert api.KRVNchgcoltype(prob, 3, ints([0, 1, 2]), b"BSP") == 0
    assert letters(api, "KRVNgetcoltype", prob, 3) == "BSP"
    assert vector(api, "KRVNgetlb", prob, 1) == [0.0] and vector(api, "KRVNgetub", prob, 1) == [1.0]
    assert api.KRVNchgglblimit(prob, 2, ints([1, 2]), dbls([1.5, 3.0])) == 0
    assert entities(api, prob)[0] == [("B", 0, 0.0), ("S", 1, 1.5), ("P", 2, 3.0)]
    assert api.KRVNchgglblimit(prob, 1, ints([1]), dbls([-1.0])) != 0     # 'S': limit >= 0
    assert "negative" in api.error(prob)


def test_row_flags_and_scaling(api, prob):
    add_cols(api, prob, 2)
    add_rows(api, prob, [("L", 1, {}), ("L", 1, {})])
    flags = (INT * 2)(-1, -1)
    assert api.KRVNgetrowflags_witharraysizes(prob, flags, 2, 0, 1) == 0 and list(flags) == [0, 0]
    assert api.KRVNclearrowflags_witharraysizes(prob, ints([1]), 1, 0, 1) != 0  # size mismatch
    assert api.KRVNscale_witharraysizes(prob, ints([1, -2]), 2, None, 0) == 0
    rs, cs = (INT * 2)(), (INT * 2)(9, 9)
    assert api.KRVNgetscale_witharraysizes(prob, rs, 2, cs, 2) == 0
    assert list(rs) == [1, -2] and list(cs) == [0, 0]
    assert api.KRVNscale_witharraysizes(prob, ints([1]), 1, None, 0) != 0


def test_directives_and_row_flags(api, prob):
    add_cols(api, prob, 3)
    add_rows(api, prob, [("L", 1, {}), ("L", 1, {})])
    assert api.KRVNchgcoltype(prob, 2, ints([0, 2]), b"IB") == 0
    assert api.KRVNaddsets64(prob, 1, 0, b"1", i64s([0]), None, None) == 0
    assert api.KRVNloaddirs(prob, 2, ints([2, -1]), ints([3, 1]), b"UD", None, dbls([0, 2])) == 0
    assert api.KRVNloaddirs(prob, 1, ints([2]), None, None, None, None) == 0   # replaces
    assert api.KRVNloadbranchdirs(prob, 2, ints([0, -1]), ints([0, 1])) == 0
    assert directives(api, prob) == [(2, 0, "N", 0, 0), (-1, 1, "U", 0, 2), (0, 0, "D", 0, 0)]
    assert api.KRVNloaddirs(prob, 1, ints([1]), None, None, None, None) != 0   # continuous
    assert api.KRVNloaddirs(prob, 1, ints([-2]), None, None, None, None) != 0  # no set 1
    assert api.KRVNloadbranchdirs(prob, 1, ints([0]), ints([2])) != 0
    assert api.KRVNloaddelayedrows(prob, 1, ints([1])) == 0
    assert api.KRVNloadmodelcuts(prob, 2, ints([0, 1])) == 0
    assert snapshot(api, prob)["flags"] == [1, 3]
    assert api.KRVNclearrowflags_witharraysizes(prob, ints([0, 2]), 2, 0, 1) == 0
    assert snapshot(api, prob)["flags"] == [1, 1]


# ---- names ----------------------------------------------------------------------------------

def test_names_set_read_and_default(api, prob):
    add_cols(api, prob, 3)
    assert api.KRVNaddnames(prob, 2, b"x\0C1\0\0", 0, 2) == 0
    assert names(api, prob, 2, 3) == ["x", "C1", "C3"]
    index = INT()
    # Lowest index whose current name matches: given "C1" at 1 shadows nothing at 0 ("x").
    for text, expected in ((b"x", 0), (b"C1", 1), (b"C3", 2), (b"C2", -1), (b"y", -1)):
        assert api.KRVNgetindex(prob, 2, text, C.byref(index)) == 0 and index.value == expected
    assert api.KRVNaddnames(prob, 2, b"\0", 0, 0) == 0          # empty: back to the default
    assert api.KRVNgetindex(prob, 2, b"C1", C.byref(index)) == 0 and index.value == 0
    assert api.KRVNgetindex(prob, 8, b"sin", C.byref(index)) == 0 and index.value == 27
    assert api.KRVNgetindex(prob, 8, b"nosuch", C.byref(index)) == 0 and index.value == -1
    assert api.KRVNaddnames(prob, 6, b"cost\0", 0, 0) == 0
    assert names(api, prob, 6, 1) == ["cost"]


def test_name_lookup_follows_renames(api, prob):
    # Interleaved renames and lookups against a plain list of current names.
    add_cols(api, prob, 5)
    current = [f"C{k + 1}" for k in range(5)]
    steps = [(3, "a"), (1, "a"), (1, "b"), (0, "C4"), (3, ""), (4, "a"), (2, "b"), (2, ""),
             (0, ""), (1, "C5")]
    index = INT()
    for k, name in steps:
        assert api.KRVNaddnames(prob, 2, name.encode() + b"\0", k, k) == 0
        current[k] = name or f"C{k + 1}"
        for text in {"a", "b", "C4", "C5", "C1", "C3"}:
            assert api.KRVNgetindex(prob, 2, text.encode(), C.byref(index)) == 0
            expected = current.index(text) if text in current else -1
            assert index.value == expected, (k, name, text)
    assert api.int_attr(prob, 1028) == 1
    add_cols(api, prob, 10**4)
    assert api.int_attr(prob, 1028) == 1                     # "C10005": 6 bytes
    assert api.KRVNaddnames(prob, 2, b"x" * 9 + b"\0", 7, 7) == 0
    assert api.int_attr(prob, 1028) == 2
    assert api.KRVNaddnames(prob, 2, b"\0", 7, 7) == 0
    assert api.int_attr(prob, 1028) == 1


def test_name_reads_fixed_slots_and_truncation(api, prob):
    add_cols(api, prob, 2)
    long_name = b"n" * 20
    assert api.KRVNaddnames(prob, 2, long_name + b"\0", 1, 1) == 0
    assert api.int_attr(prob, 1028) == 3                     # ceil(20 / 8)
    buf = C.create_string_buffer(2 * 25)
    assert api.KRVNgetnames(prob, 2, buf, 0, 1) == 0
    assert buf.raw[:3] == b"C1\0" and buf.raw[25:46] == long_name + b"\0"
    small, needed = C.create_string_buffer(8), INT()
    assert api.KRVNgetnamesafe(prob, 2, 1, small, 8, C.byref(needed)) == 0
    assert small.value == b"n" * 7 and needed.value == 21
    need = INT()
    assert api.KRVNgetnamelist(prob, 2, None, 0, C.byref(need), 0, 1) == 0 and need.value == 24


def test_sized_name_setting_checks_the_buffer(api, prob):
    add_cols(api, prob, 2)
    f = api.KRVNaddnames_witharraysizes
    assert f(prob, 2, b"a\0b\0", 4, 1, 0, 1) != 0        # nnames != range
    assert f(prob, 2, b"a\0bc", 4, 2, 0, 1) != 0          # second name not terminated in buffer
    assert f(prob, 2, b"a\0b\0", 4, 2, 0, 1) == 0
    assert names(api, prob, 2, 2) == ["a", "b"]
    assert api.KRVNaddnames(prob, 2, b"x" * 1024 + b"\0", 0, 0) != 0
    assert api.KRVNaddnames(prob, 2, b"\xff\xfe\0", 0, 0) != 0      # not UTF-8
    assert api.KRVNaddnames(prob, 7, b"f\0", 0, 0) != 0              # read-only space
    assert names(api, prob, 2, 2) == ["a", "b"]


def indexed(prefix, dims):
    """The names prefix(i,j,...) of every index tuple of dims, last index fastest."""
    return [prefix + "(" + ",".join(map(str, t)) + ")" for t in itertools.product(*map(range, dims))]


@pytest.mark.parametrize("space, dims", [(2, [4]), (2, [2, 3]), (2, [1, 2, 3]), (1, [3, 2])])
def test_indexed_names_read_back_like_given_names(api, prob, space, dims):
    add_cols(api, prob, 8)
    add_rows(api, prob, [("N", 0.0, {})] * 8)
    n = len(indexed("x", dims))
    assert api.KRVNaddindexednames(prob, space, b"x", len(dims), ints(dims), 1, n) == 0
    want = ["RC"[space - 1] + "1"] + indexed("x", dims) + ["RC"[space - 1] + str(k + 1)
                                                          for k in range(n + 1, 8)]
    assert names(api, prob, space, 8) == want
    index = INT()
    for k, text in enumerate(want):
        assert api.KRVNgetindex(prob, space, text.encode(), C.byref(index)) == 0
        assert index.value == k
    longest = max(map(len, want))
    assert api.int_attr(prob, 1028) == -(-longest // 8)


def test_indexed_names_keep_their_order_with_other_changes(api, prob):
    add_cols(api, prob, 6)
    assert api.KRVNaddnames(prob, 2, b"a\0b\0", 0, 1) == 0
    assert api.KRVNaddindexednames(prob, 2, b"y", 2, ints([2, 2]), 1, 4) == 0
    assert api.KRVNaddnames(prob, 2, b"c\0", 2, 2) == 0          # a later name wins
    assert api.KRVNaddindexednames(prob, 2, b"z", 1, ints([2]), 4, 5) == 0
    assert names(api, prob, 2, 6) == ["a", "y(0,0)", "c", "y(1,0)", "z(0)", "z(1)"]
    assert api.KRVNdelcols(prob, 2, ints([0, 3])) == 0
    assert names(api, prob, 2, 4) == ["y(0,0)", "c", "z(0)", "z(1)"]
    add_cols(api, prob, 1)
    assert api.KRVNaddindexednames(prob, 2, b"w", 1, ints([1]), 4, 4) == 0
    assert api.KRVNdelcols(prob, 1, ints([0])) == 0
    assert names(api, prob, 2, 4) == ["c", "z(0)", "z(1)", "w(0)"]


@pytest.mark.parametrize("args, text", [
    ((2, b"x", 1, [3], 0, 3), "hold 3 names, not the 4"),
    ((2, b"x", 2, [2, 3], 0, 3), "hold more than the 4"),
    ((2, b"x", 1, [0], 0, 0), "not positive"),
    ((2, b"x", 0, [1], 0, 0), "ndims"),
    ((2, b"x", 33, [1] * 33, 0, 0), "ndims"),
    ((2, None, 1, [2], 0, 1), "'prefix' is NULL"),
    ((2, b"\xff", 1, [2], 0, 1), "UTF-8"),
    ((2, b"x" * 1021, 1, [2], 0, 1), "1024 bytes long"),
    ((7, b"x", 1, [2], 0, 1), "name type"),
    ((2, b"x", 1, [4], 1, 4), "range"),
])
def test_indexed_names_refusals_change_nothing(api, prob, args, text):
    add_cols(api, prob, 4)
    type_, prefix, ndims, dims, first, last = args
    assert api.KRVNaddindexednames(prob, type_, prefix, ndims, ints(dims), first, last) != 0
    assert text in api.error(prob)
    assert names(api, prob, 2, 4) == ["C1", "C2", "C3", "C4"]
    assert api.KRVNaddindexednames(prob, 2, b"x" * 1019, 1, ints([4]), 0, 3) == 0
    assert names(api, prob, 2, 4)[3] == "x" * 1019 + "(3)"


# ---- objectives ------------------------------------------------------------------------------

def test_objectives_append_change_and_delete(api, prob):
    add_cols(api, prob, 2, obj=[1.0, 2.0])
    assert api.KRVNchgobj(prob, 2, ints([-1, 1]), dbls([3.0, 5.0])) == 0
    const = DBL()
    assert api.KRVNgetobjdblcontrol(prob, 0, 20005, C.byref(const)) == 0
    assert const.value == -3.0                            # column -1: K := -value
    assert api.KRVNchgobjn(prob, 2, 1, ints([0]), dbls([1.0])) != 0   # beyond 1397
    assert api.KRVNchgobjn(prob, 1, 1, ints([0]), dbls([7.0])) == 0   # = 1397 appends
    assert api.KRVNaddobj(prob, 1, ints([1]), dbls([4.0]), 3, 0.5) == 0
    assert api.int_attr(prob, 1397) == 3
    assert [objective(api, prob, k, 2) for k in range(3)] == [[1, 5], [7, 0], [0, 4]]
    assert api.KRVNgetobjdblcontrol(prob, 2, 20002, C.byref(const)) == 0 and const.value == 0.5
    assert api.KRVNdelobj(prob, 0) == 0
    assert [objective(api, prob, k, 2) for k in range(2)] == [[7, 0], [0, 4]]
    assert names(api, prob, 6, 2) == ["OBJ1", "OBJ2"]
    assert api.KRVNdelobj(prob, 1) == 0 and api.KRVNdelobj(prob, 0) == 0
    assert api.int_attr(prob, 1397) == 1 and objective(api, prob, 0, 2) == [0, 0]
    assert api.KRVNchgobjsense(prob, -1) == 0
    assert api.KRVNchgobjsense(prob, 0) != 0


def test_quadratic_objective_excludes_several_objectives(api, prob):
    add_cols(api, prob, 2)
    assert api.KRVNchgqobj(prob, 0, 1, 2.0) == 0
    assert api.KRVNaddobj(prob, 1, ints([0]), dbls([1.0]), 0, 1.0) == 5
    assert "multiple objectives require linear objectives" in api.error(prob)
    assert api.int_attr(prob, 1397) == 1


# ---- quadratic data --------------------------------------------------------------------------

def test_quadratic_objective_round_trip(api, prob):
    add_cols(api, prob, 3)
    # 2x^2 + 3xy + 5y^2 arrives as (x,x,4), (x,y,3), (y,y,10); order of a pair does not matter.
    assert api.KRVNchgmqobj(prob, 4, ints([0, 1, 1, 2]), ints([0, 0, 1, 2]),
                            dbls([4.0, 3.0, 10.0, 1.0])) == 0
    assert api.KRVNchgmqobj(prob, 2, ints([2, 2]), ints([2, 2]), dbls([6.0, 0.0])) == 0
    q = DBL()
    assert api.KRVNgetqobj(prob, 0, 1, C.byref(q)) == 0 and q.value == 3.0
    assert mqobj(api, prob, 3) == {(0, 0): 4.0, (1, 0): 3.0, (0, 1): 3.0, (1, 1): 10.0}
    assert api.KRVNchgqobj(prob, 1, 0, 0.0) == 0
    assert mqobj(api, prob, 3) == {(0, 0): 4.0, (1, 1): 10.0}
    assert api.int_attr(prob, 1234) == 0
    assert api.KRVNdelqmatrix(prob, -1) == 0 and mqobj(api, prob, 3) == {}


def test_quadratic_objective_column_range(api, prob):
    add_cols(api, prob, 4)
    assert api.KRVNchgmqobj(prob, 5, ints([0, 1, 2, 0, 3]), ints([1, 2, 2, 0, 1]),
                            dbls([1, 2, 3, 4, 5])) == 0
    total = I64()
    start, idx, val = (I64 * 3)(), (INT * 8)(), (DBL * 8)()
    assert api.KRVNgetmqobj64(prob, start, idx, val, 8, C.byref(total), 1, 2) == 0
    assert total.value == 5 and list(start) == [0, 3, 5]
    assert list(idx)[:5] == [0, 2, 3, 1, 2] and list(val)[:5] == [1, 2, 5, 2, 3]


def test_quadratic_rows_round_trip(api, prob):
    add_cols(api, prob, 3)
    add_rows(api, prob, [("L", 1, {}), ("L", 2, {})])
    # Row convention: 3xy arrives as (x, y, 1.5); adding accumulates.
    assert api.KRVNaddqmatrix64(prob, 1, 3, ints([1, 0, 2]), ints([0, 0, 2]),
                                dbls([1.5, 1.0, 2.0])) == 0
    assert api.KRVNaddqmatrix64(prob, 1, 1, ints([0]), ints([1]), dbls([0.5])) == 0
    assert qtriplets(api, prob, 1) == [(0, 0, 1.0), (0, 1, 2.0), (2, 2, 2.0)]
    assert qtriplets(api, prob, 0) == []
    nrows, rowind = INT(), (INT * 2)()
    assert api.KRVNgetqrows(prob, C.byref(nrows), rowind) == 0 and nrows.value == 1
    assert rowind[0] == 1 and api.int_attr(prob, 1234) == 1
    ncoefs = INT()
    start, idx, val = (INT * 3)(), (INT * 4)(), (DBL * 4)()
    assert api.KRVNgetqrowqmatrix(prob, 1, start, idx, val, 4, C.byref(ncoefs), 0, 1) == 0
    assert ncoefs.value == 3 and list(start) == [0, 2, 3]
    assert list(idx)[:3] == [0, 1, 0] and list(val)[:3] == [1.0, 2.0, 2.0]
    assert api.KRVNchgqrowcoeff(prob, 1, 1, 0, 0.0) == 0
    q = DBL()
    assert api.KRVNgetqrowcoeff(prob, 1, 0, 1, C.byref(q)) == 0 and q.value == 0.0
    # Row -1 is the objective in the row convention: A = Q / 2.
    assert api.KRVNaddqmatrix64(prob, -1, 1, ints([0]), ints([2]), dbls([1.5])) == 0
    assert api.KRVNgetqobj(prob, 2, 0, C.byref(q)) == 0 and q.value == 3.0
    assert api.KRVNgetqrowcoeff(prob, -1, 0, 2, C.byref(q)) == 0 and q.value == 1.5
    assert api.KRVNdelqmatrix(prob, 1) == 0 and api.int_attr(prob, 1234) == 0


# ---- sets, indicators, pwl and general constraints ------------------------------------------

def test_sets_are_ordered_by_reference_value(api, prob):
    add_cols(api, prob, 4)
    assert api.KRVNaddsets64(prob, 2, 5, b"12", i64s([0, 3]), ints([0, 1, 2, 3, 0]),
                             dbls([3.0, 1.0, 2.0, 5.0, 4.0])) == 0
    assert api.KRVNaddsets(prob, 1, 0, b"1", ints([0]), None, None) == 0   # empty set, {0}
    assert entities(api, prob)[1] == [("1", [1, 2, 0], [1.0, 2.0, 3.0]),
                                      ("2", [0, 3], [4.0, 5.0]), ("1", [], [])]
    assert api.int_attr(prob, 1005) == 5
    assert names(api, prob, 3, 3) == ["S1", "S2", "S3"]
    assert api.KRVNaddsetnames(prob, b"first\0", 0, 0) == 0
    assert names(api, prob, 3, 1) == ["first"]


def test_indicators_set_read_and_remove(api, prob):
    add_cols(api, prob, 2)
    assert api.KRVNchgcoltype(prob, 1, ints([1]), b"B") == 0
    add_rows(api, prob, [("L", 1, {0: 1}), ("G", 1, {0: 1}), ("N", 0, {})])
    assert api.KRVNsetindicators(prob, 2, ints([0, 1]), ints([1, 1]), ints([1, -1])) == 0
    assert indicators(api, prob, 3) == [(1, 1), (1, -1), (-1, 0)]
    assert api.KRVNsetindicators(prob, 1, ints([1]), ints([0]), ints([0])) == 0
    assert indicators(api, prob, 3) == [(1, 1), (-1, 0), (-1, 0)]
    assert api.KRVNdelindicators(prob, 0, 2) == 0
    assert indicators(api, prob, 3) == [(-1, 0)] * 3
    assert api.KRVNdelindicators(prob, 2, 1) == 0          # empty range
    assert api.KRVNdelindicators(prob, 2, 0) != 0


def test_pwl_and_general_constraints_round_trip(api, prob):
    add_cols(api, prob, 4)
    assert api.KRVNchgcoltype(prob, 3, ints([1, 2, 3]), b"BBB") == 0
    # A jump at x = 1 (two equal x values).
    assert api.KRVNaddpwlcons64(prob, 2, 5, ints([0, 1]), ints([1, 0]), i64s([0, 3]),
                                dbls([0, 1, 1, 0, 1]), dbls([0, 1, 2, 5, 6])) == 0
    assert pwls(api, prob, 2) == [(0, 1, [0, 1, 1], [0, 1, 2]), (1, 0, [0, 1], [5, 6])]
    assert api.KRVNaddgencons64(prob, 3, 4, 1, ints([0, 2, 4]), ints([0, 3, 1]),
                                i64s([0, 1, 3]), ints([1, 1, 2, 0]), i64s([0, 1, 1]),
                                dbls([2.5])) == 0, api.error(prob)
    assert gencons(api, prob, 3) == [(0, 0, [1], [2.5]), (2, 3, [1, 2], []), (4, 1, [0], [])]
    assert api.KRVNdelgencons(prob, 2, ints([2, 0])) == 0
    assert gencons(api, prob, 1) == [(2, 3, [1, 2], [])]
    assert api.KRVNdelpwlcons(prob, 1, ints([0])) == 0
    assert pwls(api, prob, 1) == [(1, 0, [0, 1], [5, 6])]


# ---- refusals: non-zero result, a text naming the function, nothing changed ------------------

NAN = float("nan")
REFUSALS = [
    # out-of-range and -1 indices
    ("KRVNdelrows", lambda a, p: a.KRVNdelrows(p, 1, ints([4])), "out of range"),
    ("KRVNdelrows", lambda a, p: a.KRVNdelrows(p, 1, ints([-1])), "out of range"),
    ("KRVNdelcols", lambda a, p: a.KRVNdelcols(p, 2, ints([0, 9])), "out of range"),
    ("KRVNchgbounds", lambda a, p: a.KRVNchgbounds(p, 2, ints([0, 7]), b"LU", dbls([0, 1])),
     "column index 7 out of range [0,4)"),
    ("KRVNchgcoef", lambda a, p: a.KRVNchgcoef(p, -2, 0, 1.0), "out of range"),
    ("KRVNgetlb", lambda a, p: a.KRVNgetlb(p, (DBL * 9)(), 2, 9), "range"),
    ("KRVNgetlb", lambda a, p: a.KRVNgetlb(p, (DBL * 9)(), 3, 1), "range"),
    ("KRVNaddrows64", lambda a, p: a.KRVNaddrows64(p, 1, 1, b"L", dbls([1]), None, i64s([0]),
                                                   ints([4]), dbls([1])), "out of range"),
    ("KRVNchgqobj", lambda a, p: a.KRVNchgqobj(p, 0, -1, 1.0), "out of range"),
    ("KRVNaddqmatrix64", lambda a, p: a.KRVNaddqmatrix64(p, 4, 1, ints([0]), ints([0]),
                                                         dbls([1])), "out of range"),
    ("KRVNdelqmatrix", lambda a, p: a.KRVNdelqmatrix(p, -2), "out of range"),
    ("KRVNchgobjn", lambda a, p: a.KRVNchgobjn(p, 1, 1, ints([5]), dbls([1])), "out of range"),
    ("KRVNdelobj", lambda a, p: a.KRVNdelobj(p, 1), "out of range"),
    ("KRVNsetindicators", lambda a, p: a.KRVNsetindicators(p, 1, ints([9]), ints([1]),
                                                           ints([1])), "out of range"),
    ("KRVNgetnamesafe", lambda a, p: a.KRVNgetnamesafe(p, 1, 4, None, 0, None), "out of range"),
    # duplicates
    ("KRVNdelrows", lambda a, p: a.KRVNdelrows(p, 2, ints([1, 1])), "twice"),
    ("KRVNdelsets", lambda a, p: a.KRVNdelsets(p, 2, ints([0, 0])), "twice"),
    ("KRVNaddrows64", lambda a, p: a.KRVNaddrows64(p, 1, 2, b"L", dbls([1]), None, i64s([0]),
                                                   ints([1, 1]), dbls([1, 2])), "twice"),
    ("KRVNaddcols64", lambda a, p: a.KRVNaddcols64(p, 1, 2, None, i64s([0]), ints([2, 2]),
                                                   dbls([1, 2]), None, None), "twice"),
    ("KRVNaddsets64", lambda a, p: a.KRVNaddsets64(p, 1, 2, b"1", i64s([0]), ints([0, 2]),
                                                   dbls([1, 1])), "twice"),
    # bad letters and codes
    ("KRVNaddrows64", lambda a, p: a.KRVNaddrows64(p, 1, 0, b"X", dbls([1]), None, None, None,
                                                   None), "row type"),
    ("KRVNchgrowtype", lambda a, p: a.KRVNchgrowtype(p, 1, ints([1]), b"l"), "row type"),
    ("KRVNchgcoltype", lambda a, p: a.KRVNchgcoltype(p, 1, ints([0]), b"Z"), "column type"),
    ("KRVNchgbounds", lambda a, p: a.KRVNchgbounds(p, 1, ints([0]), b"X", dbls([1])),
     "bound type"),
    ("KRVNaddsets64", lambda a, p: a.KRVNaddsets64(p, 1, 0, b"3", i64s([0]), None, None),
     "set type"),
    ("KRVNsetindicators", lambda a, p: a.KRVNsetindicators(p, 1, ints([1]), ints([1]),
                                                           ints([2])), "complement"),
    ("KRVNaddgencons64", lambda a, p: a.KRVNaddgencons64(p, 1, 1, 0, ints([7]), ints([0]),
                                                         i64s([0]), ints([1]), None, None),
     "type 7"),
    ("KRVNgetindex", lambda a, p: a.KRVNgetindex(p, 9, b"x", (INT * 1)()), "name type"),
    ("KRVNchgobjsense", lambda a, p: a.KRVNchgobjsense(p, 2), "sense"),
    # NaN
    ("KRVNchgbounds", lambda a, p: a.KRVNchgbounds(p, 1, ints([0]), b"U", dbls([NAN])), "NaN"),
    ("KRVNchgrhs", lambda a, p: a.KRVNchgrhs(p, 1, ints([0]), dbls([NAN])), "NaN"),
    ("KRVNchgobj", lambda a, p: a.KRVNchgobj(p, 1, ints([0]), dbls([NAN])), "NaN"),
    ("KRVNchgcoef", lambda a, p: a.KRVNchgcoef(p, 0, 0, NAN), "NaN"),
    ("KRVNchgmqobj", lambda a, p: a.KRVNchgmqobj(p, 1, ints([0]), ints([0]), dbls([NAN])),
     "NaN"),
    ("KRVNaddcols64", lambda a, p: a.KRVNaddcols64(p, 1, 0, None, None, None, None,
                                                   dbls([NAN]), None), "NaN"),
    # sizes, offsets, negative counts
    ("KRVNaddcols64_witharraysizes",
     lambda a, p: a.KRVNaddcols64_witharraysizes(p, 2, 0, dbls([1, 2]), 1, None, 0, None, 0,
                                                 None, 0, None, 0, None, 0),
     "size of 'obj' (1) is smaller than required (2)"),
    ("KRVNchgbounds_witharraysizes",
     lambda a, p: a.KRVNchgbounds_witharraysizes(p, 2, ints([0, 1]), 2, b"LL", 2, None, 2),
     "NULL"),
    ("KRVNchgmcoef64_witharraysizes",
     lambda a, p: a.KRVNchgmcoef64_witharraysizes(p, 2, ints([0, 0]), 2, ints([0, 1]), 1,
                                                  dbls([1, 1]), 2), "colind"),
    ("KRVNaddrows64_witharraysizes",
     lambda a, p: a.KRVNaddrows64_witharraysizes(p, 1, 1, b"L", 1, dbls([1]), 1, None, 0,
                                                 None, 0, ints([0]), 1, dbls([1]), 1), "start"),
    ("KRVNaddrows64", lambda a, p: a.KRVNaddrows64(p, 2, 2, b"LL", dbls([1, 1]), None,
                                                   i64s([0, 3]), ints([0, 1]), dbls([1, 1])),
     "offsets"),
    ("KRVNaddrows64", lambda a, p: a.KRVNaddrows64(p, -1, 0, None, None, None, None, None,
                                                   None), "negative"),
    ("KRVNdelrows", lambda a, p: a.KRVNdelrows(p, -1, None), "negative"),
    ("KRVNdelgencons", lambda a, p: a.KRVNdelgencons(p, -1, None), "negative"),
    ("KRVNdelpwlcons", lambda a, p: a.KRVNdelpwlcons(p, -1, None), "negative"),
    ("KRVNsetindicators", lambda a, p: a.KRVNsetindicators(p, -1, None, None, None), "negative"),
    ("KRVNaddobj", lambda a, p: a.KRVNaddobj(p, -1, None, None, 0, 1.0), "negative"),
    ("KRVNaddpwlcons64", lambda a, p: a.KRVNaddpwlcons64(p, -1, -1, None, None, None, None,
                                                         None), "negative"),
    ("KRVNaddpwlcons64", lambda a, p: a.KRVNaddpwlcons64(p, 1, -1, ints([0]), ints([1]),
                                                         i64s([0]), None, None), "negative"),
    ("KRVNgetrows64", lambda a, p: a.KRVNgetrows64(p, None, None, None, -1, None, 0, 0),
     "maxcoefs"),
    # structural rules
    ("KRVNdelcols", lambda a, p: a.KRVNdelcols(p, 1, ints([1])), "indicator"),
    ("KRVNdelcols", lambda a, p: a.KRVNdelcols(p, 1, ints([2])), "piecewise-linear"),
    ("KRVNdelcols", lambda a, p: a.KRVNdelcols(p, 1, ints([3])), "general constraint"),
    ("KRVNchgcoltype", lambda a, p: a.KRVNchgcoltype(p, 1, ints([1]), b"I"), "binary"),
    ("KRVNchgrowtype", lambda a, p: a.KRVNchgrowtype(p, 1, ints([0]), b"N"), "indicator"),
    ("KRVNchgrhsrange", lambda a, p: a.KRVNchgrhsrange(p, 1, ints([0]), dbls([1])),
     "indicator"),
    ("KRVNsetindicators", lambda a, p: a.KRVNsetindicators(p, 1, ints([1]), ints([0]),
                                                           ints([1])), "not binary"),
    ("KRVNsetindicators", lambda a, p: a.KRVNsetindicators(p, 1, ints([3]), ints([1]),
                                                           ints([1])), "indicator row"),
    ("KRVNaddpwlcons64", lambda a, p: a.KRVNaddpwlcons64(p, 1, 3, ints([0]), ints([1]),
                                                         i64s([0]), dbls([0, 2, 1]),
                                                         dbls([0, 0, 0])), "decrease"),
    ("KRVNaddpwlcons64", lambda a, p: a.KRVNaddpwlcons64(p, 1, 3, ints([0]), ints([1]),
                                                         i64s([0]), dbls([1, 1, 1]),
                                                         dbls([0, 1, 2])), "three points"),
    ("KRVNaddpwlcons64", lambda a, p: a.KRVNaddpwlcons64(p, 1, 1, ints([0]), ints([1]),
                                                         i64s([0]), dbls([1]), dbls([1])),
     "at least 2"),
    ("KRVNaddgencons64", lambda a, p: a.KRVNaddgencons64(p, 1, 2, 0, ints([2]), ints([1]),
                                                         i64s([0]), ints([0, 1]), None, None),
     "not binary"),
    ("KRVNaddgencons64", lambda a, p: a.KRVNaddgencons64(p, 1, 2, 0, ints([4]), ints([0]),
                                                         i64s([0]), ints([1, 2]), None, None),
     "exactly one column"),
    ("KRVNaddobj", lambda a, p: a.KRVNaddobj(p, 0, None, None, 0, 1.0),
     "multiple objectives require linear objectives"),
    ("KRVNloadlp", lambda a, p: a.KRVNloadlp(p, b"new", 2, 1, b"L", dbls([1]), None, None,
                                             ints([0, 1, 2]), None, ints([0, 5]), dbls([1, 1]),
                                             None, None), "out of range"),
]


@pytest.mark.parametrize("fn, call, text", REFUSALS,
                         ids=[f"{r[0]}-{i}" for i, r in enumerate(REFUSALS)])
def test_refusals_change_nothing(api, rich, fn, call, text):
    before = snapshot(api, rich)
    assert call(api, rich) != 0
    message = api.error(rich)
    assert message.startswith(fn + ": ") and text in message, message
    assert snapshot(api, rich) == before


# Coefficients (objective, matrix, quadratic) must be finite: an infinite one has no meaning
# and made the solver report an optimum with objective NaN. Bounds and right-hand sides may be
# infinite (1e20 and beyond mean no bound).
COEFFICIENT_SETTERS = {
    "KRVNchgobj": lambda a, p, v: a.KRVNchgobj(p, 1, ints([0]), dbls([v])),
    "KRVNchgobj-constant": lambda a, p, v: a.KRVNchgobj(p, 1, ints([-1]), dbls([v])),
    "KRVNchgobjn": lambda a, p, v: a.KRVNchgobjn(p, 0, 1, ints([1]), dbls([v])),
    "KRVNchgcoef": lambda a, p, v: a.KRVNchgcoef(p, 0, 0, v),
    "KRVNchgmcoef": lambda a, p, v: a.KRVNchgmcoef(p, 2, ints([0, 1]), ints([0, 0]),
                                                   dbls([1.0, v])),
    "KRVNchgmqobj": lambda a, p, v: a.KRVNchgmqobj(p, 1, ints([0]), ints([1]), dbls([v])),
    "KRVNchgqobj": lambda a, p, v: a.KRVNchgqobj(p, 1, 1, v),
    "KRVNaddqmatrix64": lambda a, p, v: a.KRVNaddqmatrix64(p, 0, 1, ints([0]), ints([0]),
                                                           dbls([v])),
    "KRVNchgqrowcoeff": lambda a, p, v: a.KRVNchgqrowcoeff(p, 3, 0, 0, v),
    "KRVNaddcols64-obj": lambda a, p, v: a.KRVNaddcols64(p, 1, 0, dbls([v]), None, None, None,
                                                         None, None),
    "KRVNaddcols64": lambda a, p, v: a.KRVNaddcols64(p, 1, 2, None, i64s([0]), ints([0, 1]),
                                                     dbls([2.0, v]), None, None),
    "KRVNaddrows64": lambda a, p, v: a.KRVNaddrows64(p, 1, 2, b"L", dbls([1]), None, i64s([0]),
                                                     ints([0, 1]), dbls([v, 1.0])),
}
NON_FINITE = {"inf": float("inf"), "-inf": float("-inf"), "1e999": float("1e999")}


@pytest.mark.parametrize("value", NON_FINITE.values(), ids=NON_FINITE.keys())
@pytest.mark.parametrize("fn, call", COEFFICIENT_SETTERS.items(), ids=COEFFICIENT_SETTERS.keys())
def test_non_finite_coefficients_are_refused(api, rich, fn, call, value):
    before = snapshot(api, rich)
    assert call(api, rich, value) != 0
    message = api.error(rich)
    assert message.startswith(fn.split("-")[0] + ": ") and "is not finite" in message, message
    assert snapshot(api, rich) == before
    assert call(api, rich, 2.5) == 0, api.error(rich)   # the same call with a finite value


@pytest.mark.parametrize("rows, cols", [(1, 0), (0, 1)], ids=["loadlp-coef", "loadlp-obj"])
def test_loaders_refuse_non_finite_coefficients(api, rich, rows, cols):
    before = snapshot(api, rich)
    obj, coef = [float("inf") if cols else 1.0], [float("-inf") if rows else 1.0]
    assert api.KRVNloadlp(rich, b"new", 1, 1, b"L", dbls([1]), None, dbls(obj), ints([0, 1]),
                          None, ints([0]), dbls(coef), None, None) != 0
    assert api.error(rich).startswith("KRVNloadlp: ") and "not finite" in api.error(rich)
    assert snapshot(api, rich) == before


def test_infinite_bounds_and_right_hand_sides_are_kept(api, prob):
    inf = float("inf")
    add_cols(api, prob, 2)
    add_rows(api, prob, [("L", 1.0, {0: 1.0, 1: 1.0})])
    assert api.KRVNchgbounds(prob, 2, ints([0, 1]), b"LU", dbls([-inf, inf])) == 0
    assert api.KRVNchgrhs(prob, 1, ints([0]), dbls([inf])) == 0
    lb, ub, rhs = (DBL * 2)(), (DBL * 2)(), (DBL * 1)()
    assert api.KRVNgetlb(prob, lb, 0, 1) == 0 and api.KRVNgetub(prob, ub, 0, 1) == 0
    assert api.KRVNgetrhs(prob, rhs, 0, 0) == 0
    assert (lb[0], ub[1], rhs[0]) == (-INF, INF, INF)


# A side that no value satisfies is refused, as a NaN side is: an upper side of -inf (L, E, R rows)
# or a lower side of +inf (G, E, and R rows of finite width), given at once or left by a change of
# the right-hand side, range or type; 1e20 and beyond are infinite. Set members' weights must be
# finite: they order the members. (rich: r0 L 4, r1 G 1, r2 E 2, r3 R 5 of width 2; the setup
# runs before the snapshot.)
IMPOSSIBLE = {
    "addrows L -inf": (None, "KRVNaddrows64", lambda a, p: a.KRVNaddrows64(
        p, 1, 1, b"L", dbls([-float("inf")]), None, i64s([0]), ints([0]), dbls([1])),
        "upper side"),
    "addrows G +1e20": (None, "KRVNaddrows64", lambda a, p: a.KRVNaddrows64(
        p, 1, 1, b"G", dbls([INF]), None, i64s([0]), ints([0]), dbls([1])), "lower side"),
    "addrows E +inf": (None, "KRVNaddrows64", lambda a, p: a.KRVNaddrows64(
        p, 1, 1, b"E", dbls([float("inf")]), None, i64s([0]), ints([0]), dbls([1])),
        "lower side"),
    "addrows R -1e30": (None, "KRVNaddrows64", lambda a, p: a.KRVNaddrows64(
        p, 1, 1, b"R", dbls([-1e30]), dbls([3]), i64s([0]), ints([0]), dbls([1])),
        "upper side"),
    "addrows R +1e20": (None, "KRVNaddrows64", lambda a, p: a.KRVNaddrows64(
        p, 1, 1, b"R", dbls([INF]), dbls([3]), i64s([0]), ints([0]), dbls([1])), "lower side"),
    "loadlp L -1e20": (None, "KRVNloadlp", lambda a, p: a.KRVNloadlp(
        p, b"new", 1, 1, b"L", dbls([-INF]), None, dbls([1]), ints([0, 1]), None, ints([0]),
        dbls([1]), None, None), "upper side"),
    "chgrhs L": (None, "KRVNchgrhs",
                 lambda a, p: a.KRVNchgrhs(p, 1, ints([0]), dbls([-INF])), "upper side"),
    "chgrhs G": (None, "KRVNchgrhs",
                 lambda a, p: a.KRVNchgrhs(p, 1, ints([1]), dbls([INF])), "lower side"),
    "chgrhs E": (None, "KRVNchgrhs",
                 lambda a, p: a.KRVNchgrhs(p, 1, ints([2]), dbls([-INF])), "upper side"),
    "chgrhs R": (None, "KRVNchgrhs",
                 lambda a, p: a.KRVNchgrhs(p, 1, ints([3]), dbls([1e30])), "lower side"),
    "chgrhsrange of a G row at -inf": (
        lambda a, p: a.KRVNchgrhs(p, 1, ints([1]), dbls([-INF])), "KRVNchgrhsrange",
        lambda a, p: a.KRVNchgrhsrange(p, 1, ints([1]), dbls([3])), "upper side"),
    "chgrowtype of an L row at +inf": (
        lambda a, p: a.KRVNchgrhs(p, 1, ints([0]), dbls([INF])), "KRVNchgrowtype",
        lambda a, p: a.KRVNchgrowtype(p, 1, ints([0]), b"G"), "lower side"),
    "chgrowtype of a G row at -inf": (
        lambda a, p: a.KRVNchgrhs(p, 1, ints([1]), dbls([-INF])), "KRVNchgrowtype",
        lambda a, p: a.KRVNchgrowtype(p, 1, ints([1]), b"E"), "upper side"),
    "addsets inf weight": (None, "KRVNaddsets64", lambda a, p: a.KRVNaddsets64(
        p, 1, 2, b"1", i64s([0]), ints([0, 2]), dbls([1, float("inf")])),
        "reference value inf is not finite"),
    "addsets -inf weight": (None, "KRVNaddsets64", lambda a, p: a.KRVNaddsets64(
        p, 1, 2, b"2", i64s([0]), ints([0, 2]), dbls([-float("inf"), 1])),
        "reference value -inf is not finite"),
    # From 1e20 on a number is infinite to the store and to the file readers.
    "addsets 1e20 weight": (None, "KRVNaddsets64", lambda a, p: a.KRVNaddsets64(
        p, 1, 2, b"1", i64s([0]), ints([0, 2]), dbls([1, INF])),
        "reference value 1e+20 is not finite"),
    "addsets -1e25 weight": (None, "KRVNaddsets", lambda a, p: a.KRVNaddsets(
        p, 1, 2, b"2", ints([0]), ints([0, 2]), dbls([-1e25, 1])),
        "reference value -1e+25 is not finite"),
    "loadmip64 -1e20 weight": (None, "KRVNloadmip64", lambda a, p: a.KRVNloadmip64(
        p, b"new", 2, 1, b"L", dbls([4]), None, dbls([1, 1]), i64s([0, 1, 2]), None,
        ints([0, 0]), dbls([1, 1]), None, None, 0, 1, None, None, None, b"1", i64s([0, 2]),
        ints([0, 1]), dbls([2, -INF])), "reference value -1e+20 is not finite"),
}


@pytest.mark.parametrize("setup, fn, call, text", IMPOSSIBLE.values(), ids=IMPOSSIBLE.keys())
def test_sides_no_value_satisfies_and_infinite_weights_are_refused(api, rich, setup, fn, call,
                                                                   text):
    if setup:
        assert setup(api, rich) == 0, api.error(rich)
    before = snapshot(api, rich)
    assert call(api, rich) != 0
    message = api.error(rich)
    assert message.startswith(fn + ": ") and text in message, message
    if "side" in text:
        assert "which no value satisfies" in message
    assert snapshot(api, rich) == before


@pytest.mark.parametrize("call", [
    lambda a: a.KRVNaddcols64(None, 1, 0, None, None, None, None, None, None),
    lambda a: a.KRVNgetrhs(None, None, 0, -1),
    lambda a: a.KRVNdelrows(C.c_void_p(12345), 0, None),
])
def test_invalid_handles_set_the_environment_error(api, call):
    assert call(api) == 1
    code, text, length = INT(), C.create_string_buffer(2048), INT()
    assert api.KRVN_ge_getlasterror(C.byref(code), text, 2048, C.byref(length)) == 0
    assert code.value == 1 and b"invalid problem handle" in text.value


# ---- deletion renumbers every structure -----------------------------------------------------

def test_deleting_rows_renumbers_row_data(api, rich):
    assert api.KRVNsetindicators(rich, 1, ints([2]), ints([1]), ints([-1])) == 0
    assert api.KRVNloaddelayedrows(rich, 2, ints([0, 3])) == 0
    assert api.KRVNdelrows(rich, 2, ints([1, 0])) == 0
    snap = snapshot(api, rich)
    assert snap["rows"] == [{0: 1.0, 3: 1.0}, {2: 3.0}]
    assert snap["rowtype"] == "ER" and snap["rhs"] == [2.0, 5.0]
    assert snap["names"][0] == ["r2", "r3"]
    assert snap["indicators"] == [(1, -1), (-1, 0)]
    assert snap["qrows"] == {0: [], 1: [(0, 2, 0.5), (2, 2, 1.0)]}
    assert snap["cols"][0] == {0: 1.0}
    assert snap["flags"] == [0, 2]


def test_deleting_columns_renumbers_every_structure(api, rich):
    # Free column 1 from the indicator first; column 0 and 2 stay (used by pwl/gencons).
    assert api.KRVNdelindicators(rich, 0, 3) == 0
    assert api.KRVNaddobj(rich, 0, None, None, 0, 1.0) == 5        # quadratic objective
    assert api.KRVNdelqmatrix(rich, -1) == 0
    assert api.KRVNaddobj(rich, 2, ints([1, 3]), dbls([8.0, 9.0]), 1, 1.0) == 0
    assert api.KRVNchgmqobj(rich, 1, ints([2]), ints([3]), dbls([4.0])) != 0   # several objs
    assert api.KRVNaddqmatrix64(rich, 0, 2, ints([1, 2]), ints([3, 3]), dbls([1.0, 2.0])) == 0
    assert api.KRVNaddsets64(rich, 1, 2, b"2", i64s([0]), ints([1, 2]), dbls([1, 2])) == 0
    assert api.KRVNdelgencons(rich, 1, ints([0])) == 0
    assert api.KRVNloaddirs(rich, 2, ints([3, -2]), ints([5, 6]), None, None, None) == 0
    assert api.KRVNdelcols(rich, 2, ints([3, 1])) == 0, api.error(rich)
    snap = snapshot(api, rich)
    assert snap["cols"] == [{0: 1.0, 2: 1.0}, {1: -1.0, 3: 3.0}]
    assert snap["rows"] == [{0: 1.0}, {1: -1.0}, {0: 1.0}, {1: 3.0}]
    assert snap["objectives_coefs"] == [[1.0, 3.0], [0.0, 0.0]]
    assert snap["names"][1] == ["x0", "x2"]
    assert snap["lb"] == [0.0, -1.0] and snap["coltype"] == "CC"
    assert snap["qrows"][0] == [] and snap["qrows"][3] == [(0, 1, 0.5), (1, 1, 1.0)]
    assert snap["entities"] == ([], [("1", [0, 1], [1.0, 2.0]), ("2", [1], [2.0])])
    assert snap["pwl"] == [(0, 1, [0, 1, 2], [0, 1, 4])]
    assert snap["directives"] == [(-2, 6, "N", 0, 0)]


def test_deleting_sets_and_constraints_renumbers_names(api, rich):
    assert api.KRVNaddsets64(rich, 2, 2, b"21", i64s([0, 1]), ints([0, 1]), dbls([1, 1])) == 0
    assert api.KRVNaddnames(rich, 3, b"a\0b\0c\0", 0, 2) == 0
    assert api.KRVNloaddirs(rich, 3, ints([-1, -2, -3]), ints([1, 2, 3]), None, None,
                            None) == 0
    assert api.KRVNdelsets(rich, 2, ints([0, 2])) == 0
    assert directives(api, rich) == [(-1, 2, "N", 0, 0)]
    assert names(api, rich, 3, 1) == ["b"] and entities(api, rich)[1] == [("2", [0], [1.0])]
    assert api.KRVNaddpwlcons64(rich, 1, 2, ints([1]), ints([0]), i64s([0]), dbls([0, 1]),
                                dbls([1, 2])) == 0
    assert api.KRVNdelpwlcons(rich, 1, ints([0])) == 0
    assert names(api, rich, 4, 1) == ["PWL1"] and pwls(api, rich, 1)[0][0] == 1


# ---- loaders ---------------------------------------------------------------------------------

def test_load_lp_replaces_everything(api, rich):
    # Column starts with lengths: columns may leave gaps in the arrays.
    assert api.KRVNloadlp64(rich, b"fresh", 2, 2, b"LR", dbls([4, 6]), dbls([9, 2]),
                            dbls([1, 2]), i64s([3, 0]), ints([1, 2]), ints([0, 1, -7, 1]),
                            dbls([5, 6, 0, 7]), None, dbls([3, 1e30])) == 0, api.error(rich)
    snap = snapshot(api, rich)
    assert snap["cols"] == [{1: 7.0}, {0: 5.0, 1: 6.0}]
    assert snap["rowtype"] == "LR" and snap["rng"] == [INF, 2.0]
    assert snap["lb"] == [0, 0] and snap["ub"] == [3, INF]
    assert snap["probname"] == b"fresh" and snap["names"][0] == ["R1", "R2"]
    assert (snap["sets"], snap["pwl"], snap["gencons"], snap["q"]) == (0, [], [], {})
    assert snap["indicators"] == [(-1, 0), (-1, 0)] and snap["qrows"] == {0: [], 1: []}
    # The empty problem: zero dimensions, NULL everywhere.
    assert api.KRVNloadlp(rich, b"empty", 0, 0, None, None, None, None, None, None, None, None,
                          None, None) == 0
    assert counts(api, rich)["cols"] == 0 and snapshot(api, rich)["probname"] == b"empty"


def test_load_miqcqp_round_trip(api, prob):
    rc = api.KRVNloadmiqcqp64(
        prob, b"m", 3, 2, b"LG", dbls([1, 2]), None, None, i64s([0, 1, 2, 3]), None,
        ints([0, 1, 0]), dbls([1, 1, 1]), None, None,
        2, ints([0, 1]), ints([0, 0]), dbls([2.0, 1.0]),
        1, ints([1]), i64s([2]), ints([2, 0]), ints([2, 1]), dbls([1.0, 0.5]),
        2, 1, b"BS", ints([0, 2]), dbls([0.0, 2.5]), b"1", i64s([0, 2]), ints([1, 2]),
        dbls([2.0, 1.0]))
    assert rc == 0, api.error(prob)
    snap = snapshot(api, prob)
    assert snap["rows"] == [{0: 1.0, 2: 1.0}, {1: 1.0}]
    assert snap["q"] == {(0, 0): 2.0, (1, 0): 1.0, (0, 1): 1.0}
    assert snap["qrows"] == {0: [], 1: [(0, 1, 0.5), (2, 2, 1.0)]}
    assert snap["entities"] == ([("B", 0, 0.0), ("S", 2, 2.5)], [("1", [2, 1], [1.0, 2.0])])
    assert snap["ub"][0] == 1.0


@pytest.mark.parametrize("damage", ["rowind", "letter", "entity", "set", "qrow", "start"])
def test_loaders_are_all_or_nothing(api, rich, damage):
    rowind = [0, 1, 0] if damage != "rowind" else [0, 2, 0]
    coltype = b"BS" if damage != "letter" else b"BC"
    entind = [0, 2] if damage != "entity" else [0, 0]
    setind = [1, 2] if damage != "set" else [1, 1]
    qrowind = [1] if damage != "qrow" else [2]
    start = [0, 1, 2, 3] if damage != "start" else [0, 2, 1, 3]
    before = snapshot(api, rich)
    rc = api.KRVNloadmiqcqp64(
        rich, b"m", 3, 2, b"LG", dbls([1, 2]), None, None, i64s(start), None,
        ints(rowind), dbls([1, 1, 1]), None, None,
        1, ints([0]), ints([0]), dbls([2.0]),
        1, ints(qrowind), i64s([1]), ints([2]), ints([2]), dbls([1.0]),
        2, 1, coltype, ints(entind), None, b"1", i64s([0, 2]), ints(setind), dbls([2.0, 1.0]))
    assert rc == 1
    assert api.error(rich).startswith("KRVNloadmiqcqp64: ")
    assert snapshot(api, rich) == before


# ---- the row store under a long mixed sequence of changes ---------------------------------

@pytest.mark.parametrize("seed", [1, 2, 3])
def test_matrix_follows_a_mixed_sequence_of_changes(api, prob, seed):
    """Rows added unsorted and with zeros, columns added with coefficients into existing rows,
    coefficients inserted, changed and removed, rows and columns deleted: after every step the
    rows and columns read back equal a dense matrix kept beside the problem."""
    import numpy as np
    rng = np.random.default_rng(seed)
    dense = np.zeros((0, 0))

    def check():
        nr, nc = dense.shape
        if nr:
            assert rows_of(api, prob, 0, nr - 1) == [
                {j: dense[i, j] for j in range(nc) if dense[i, j] != 0} for i in range(nr)]
        if nc:
            assert cols_of(api, prob, 0, nc - 1) == [
                {i: dense[i, j] for i in range(nr) if dense[i, j] != 0} for j in range(nc)]

    add_cols(api, prob, 6)
    dense = np.zeros((0, 6))
    for _ in range(40):
        nr, nc = dense.shape
        step = rng.integers(5)
        if step == 0 or nr == 0:          # a batch of rows, columns in random order
            rows = []
            for _ in range(int(rng.integers(1, 4))):
                cols = rng.permutation(nc)[:int(rng.integers(0, nc + 1))]
                vals = rng.integers(-3, 4, size=len(cols)).astype(float)  # zeros included
                rows.append(("L", 1.0, dict(zip(cols.tolist(), vals.tolist()))))
            add_rows(api, prob, rows)
            new = np.zeros((len(rows), nc))
            for k, row in enumerate(rows):
                for j, v in row[2].items():
                    new[k, j] = v
            dense = np.vstack([dense, new])
        elif step == 1:                   # columns with coefficients in existing rows
            n = int(rng.integers(1, 3))
            start, rowind, coef = [], [], []
            new = np.zeros((nr, n))
            for k in range(n):
                start.append(len(rowind))
                for i in rng.permutation(nr)[:int(rng.integers(0, nr + 1))].tolist():
                    v = float(rng.integers(1, 5))
                    rowind.append(i)
                    coef.append(v)
                    new[i, k] = v
            assert api.KRVNaddcols(prob, n, len(rowind), None, ints(start), ints(rowind),
                                   dbls(coef), None, None) == 0, api.error(prob)
            dense = np.hstack([dense, new])
        elif step == 2:                   # single coefficients: insert, change, remove
            for _ in range(int(rng.integers(1, 8))):
                i, j = int(rng.integers(nr)), int(rng.integers(nc))
                v = float(rng.integers(-2, 3))
                assert api.KRVNchgcoef(prob, i, j, v) == 0
                dense[i, j] = v
        elif step == 3:                   # delete rows
            gone = rng.permutation(nr)[:int(rng.integers(1, max(2, nr // 2)))].tolist()
            assert api.KRVNdelrows(prob, len(gone), ints(gone)) == 0
            dense = np.delete(dense, gone, axis=0)
        elif nc > 2:                      # delete columns
            gone = rng.permutation(nc)[:int(rng.integers(1, nc // 2 + 1))].tolist()
            assert api.KRVNdelcols(prob, len(gone), ints(gone)) == 0
            dense = np.delete(dense, gone, axis=1)
        check()
    assert api.int_attr(prob, 1124) == dense.shape[0]
