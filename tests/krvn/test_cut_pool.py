"""The cut pool through the C API of libkrvn: storing, reading, listing with violations and
slacks, deleting by handle and by type filter, duplicate checks, stable and dead handles,
managed cuts, the node functions outside a node, and refused input that changes nothing."""
import ctypes as C

import pytest

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PI64, PDBL, PVOID = C.POINTER(INT), C.POINTER(I64), C.POINTER(DBL), C.POINTER(VOIDP)

SIGNATURES = {
    "KRVNstorecuts64": (VOIDP, INT, INT, PINT, CHARP, PDBL, PI64, PVOID, PINT, PDBL),
    "KRVNstorecuts64_witharraysizes": (VOIDP, INT, INT, PINT, I64, CHARP, I64, PDBL, I64, PI64,
                                       I64, PVOID, I64, PINT, I64, PDBL, I64),
    "KRVNgetcpcuts64": (VOIDP, PVOID, INT, I64, PINT, CHARP, PI64, PINT, PDBL, PDBL),
    "KRVNgetcpcutlist": (VOIDP, INT, INT, DBL, PINT, INT, PVOID, PDBL),
    "KRVNdelcpcuts": (VOIDP, INT, INT, INT, PVOID),
    "KRVNdelcpcuts_witharraysizes": (VOIDP, INT, INT, INT, PVOID, I64),
    "KRVNgetcutslack": (VOIDP, VOIDP, PDBL),
    "KRVNgetcutmap": (VOIDP, INT, PVOID, PINT),
    "KRVNaddcuts64": (VOIDP, INT, PINT, CHARP, PDBL, PI64, PINT, PDBL),
    "KRVNloadcuts": (VOIDP, INT, INT, INT, PVOID),
    "KRVNdelcuts": (VOIDP, INT, INT, INT, DBL, INT, PVOID),
    "KRVNgetcutlist": (VOIDP, INT, INT, PINT, INT, PVOID),
    "KRVNaddmanagedcuts64_witharraysizes": (VOIDP, INT, INT, CHARP, I64, PDBL, I64, PI64, I64,
                                            PINT, I64, PDBL, I64),
    "KRVNdelcols": (VOIDP, INT, PINT),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
}


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def arr(ctype, values):
    return (ctype * max(len(values), 1))(*values)


def cut_arrays(cuts):
    """cuts: (type, rowtype, rhs, {col: coef}) -> the arrays of a cut batch."""
    start, cols, vals = [0], [], []
    for c in cuts:
        cols += list(c[3])
        vals += list(c[3].values())
        start.append(len(cols))
    return (arr(INT, [c[0] for c in cuts]), bytes(c[1] for c in cuts) or None,
            arr(DBL, [c[2] for c in cuts]), arr(I64, start), arr(INT, cols), arr(DBL, vals))


def store(api, prob, cuts, nodups=0):
    types, rowtypes, rhs, start, cols, vals = cut_arrays(cuts)
    handles = (VOIDP * max(len(cuts), 1))()
    rc = api.KRVNstorecuts64(prob, len(cuts), nodups, types, rowtypes, rhs, start, handles,
                             cols, vals)
    assert rc == 0, api.error(prob)
    return list(handles)[: len(cuts)]


def read(api, prob, handles):
    """getcpcuts with the two-call protocol: [(type, rowtype, rhs, {col: coef})]."""
    n = len(handles)
    hs = arr(VOIDP, handles)
    start = (I64 * (n + 1))()
    assert api.KRVNgetcpcuts64(prob, hs, n, 0, None, None, start, None, None, None) == 0
    m = start[n]
    types, rowtypes, cols = (INT * max(n, 1))(), C.create_string_buffer(max(n, 1)), (INT * max(m, 1))()
    coefs, rhs = (DBL * max(m, 1))(), (DBL * max(n, 1))()
    assert api.KRVNgetcpcuts64(prob, hs, n, m, types, rowtypes, start, cols, coefs, rhs) == 0, \
        api.error(prob)
    return [(types[k], rowtypes.raw[k:k + 1], rhs[k],
             {cols[e]: coefs[e] for e in range(start[k], start[k + 1])}) for k in range(n)]


def cp_list(api, prob, cuttype=0, interp=-1, delta=-1e20):
    n = C.c_int(-1)
    assert api.KRVNgetcpcutlist(prob, cuttype, interp, delta, C.byref(n), 0, None, None) == 0
    handles, viol = (VOIDP * max(n.value, 1))(), (DBL * max(n.value, 1))()
    count = n.value
    assert api.KRVNgetcpcutlist(prob, cuttype, interp, delta, C.byref(n), count, handles,
                                viol) == 0
    assert n.value == count
    return list(handles)[:count], list(viol)[:count]


@pytest.fixture
def lp(api, prob):
    """min -2x - y, x + y <= 4, 0 <= x, y <= 3: optimum x = 3, y = 1 (plus a free column z
    with cost 0 fixed at 0)."""
    api.load_lp(prob, [-2.0, -1.0, 0.0], [(ord("L"), 4.0, {0: 1.0, 1: 1.0})], [0, 0, 0],
                [3, 3, 0])
    return prob


CUTS = [(1, ord("L"), 3.0, {0: 1.0, 1: 1.0}),   # x + y <= 3
        (2, ord("G"), 1.0, {0: 1.0}),             # x >= 1
        (3, ord("E"), 2.0, {1: 1.0}),             # y = 2
        (4, ord("L"), 10.0, {0: 2.0, 2: -1.0})]   # 2x - z <= 10


def test_store_and_read_back(api, lp):
    handles = store(api, lp, CUTS)
    assert all(handles) and len(set(handles)) == len(CUTS)
    got = read(api, lp, handles)
    assert got == [(t, bytes([r]), rhs, coefs) for t, r, rhs, coefs in CUTS]
    # Reading a selection in another order.
    assert read(api, lp, [handles[3], handles[0]]) == [got[3], got[0]]


def test_start_list_of_two_cuts_ends_at_entry_count(api, lp):
    handles = store(api, lp, [(0, ord("L"), 1.0, {0: 1.0, 1: 2.0, 2: 3.0}),
                              (0, ord("G"), 0.0, {0: 1.0, 2: -1.0})])
    start = (I64 * 3)()
    assert api.KRVNgetcpcuts64(lp, arr(VOIDP, handles), 2, 0, None, None, start, None, None,
                               None) == 0
    assert list(start) == [0, 3, 5]


@pytest.mark.parametrize("nodups, stored", [(0, [1, 1, 1]), (1, [0, 1, 1]), (2, [0, 0, 1])])
def test_duplicates(api, lp, nodups, stored):
    store(api, lp, [(1, ord("L"), 3.0, {0: 1.0, 1: 1.0})])
    again = [(1, ord("L"), 3.0, {0: 1.0, 1: 1.0}),   # same row, same type
             (5, ord("L"), 3.0, {1: 1.0, 0: 1.0}),   # same row (other order), other type
             (1, ord("L"), 3.5, {0: 1.0, 1: 1.0})]   # another row
    handles = store(api, lp, again, nodups)
    assert [int(bool(h)) for h in handles] == stored
    assert len(cp_list(api, lp)[0]) == 1 + sum(stored)


def test_handles_survive_deletions_and_dead_handles_are_refused(api, lp):
    handles = store(api, lp, CUTS)
    before = read(api, lp, handles)
    assert api.KRVNdelcpcuts(lp, 0, -1, 2, arr(VOIDP, [handles[1], handles[2]])) == 0
    live = [handles[0], handles[3]]
    assert read(api, lp, live) == [before[0], before[3]]
    assert sorted(cp_list(api, lp)[0]) == sorted(live)
    slack = C.c_double()
    for dead in (handles[1], handles[2]):
        assert api.KRVNgetcutslack(lp, dead, C.byref(slack)) == 1
        assert "not a cut of this problem" in api.error(lp)
        assert api.KRVNdelcpcuts(lp, 0, -1, 1, arr(VOIDP, [dead])) == 1
        start = (I64 * 2)()
        assert api.KRVNgetcpcuts64(lp, arr(VOIDP, [dead]), 1, 0, None, None, start, None,
                                   None, None) == 1
    # A list holding one dead handle deletes nothing.
    assert api.KRVNdelcpcuts(lp, 0, -1, 2, arr(VOIDP, [handles[0], handles[1]])) == 1
    assert sorted(cp_list(api, lp)[0]) == sorted(live)
    # Further cuts get new handles; the old ones stay valid.
    new = store(api, lp, [CUTS[1]])
    assert new[0] not in handles
    assert read(api, lp, live + new) == [before[0], before[3], before[1]]


def test_foreign_and_null_handles(api, lp, new_problem):
    other = new_problem()
    api.load_lp(other, [1.0, 1.0, 1.0], [], [0, 0, 0], [1, 1, 1])
    theirs = store(api, other, [CUTS[0]])
    slack = C.c_double()
    assert api.KRVNgetcutslack(lp, theirs[0], C.byref(slack)) == 1
    assert api.KRVNgetcutslack(lp, None, C.byref(slack)) == 1
    assert "NULL" in api.error(lp)


def matches(t, cuttype, interp):
    return {-1: True, 1: t == cuttype, 2: (t & cuttype) != 0,
            3: (t & cuttype) == cuttype}[interp]


@pytest.mark.parametrize("cuttype, interp", [(0, -1), (2, 1), (2, 2), (3, 3), (1, 2), (6, 3)])
def test_type_filters(api, lp, cuttype, interp):
    handles = store(api, lp, CUTS)
    types = {h: c[0] for h, c in zip(handles, CUTS)}
    listed = cp_list(api, lp, cuttype, interp)[0]
    assert sorted(listed) == sorted(h for h in handles if matches(types[h], cuttype, interp))
    assert api.KRVNdelcpcuts(lp, cuttype, interp, -1, None) == 0
    assert sorted(cp_list(api, lp)[0]) == sorted(h for h in handles
                                                 if not matches(types[h], cuttype, interp))


def test_delete_by_list_applies_the_filter_and_empty_list_deletes_nothing(api, lp):
    handles = store(api, lp, CUTS)
    assert api.KRVNdelcpcuts_witharraysizes(lp, 0, -1, 0, None, 0) == 0
    assert len(cp_list(api, lp)[0]) == 4
    # Types 1 and 2 listed, filter type 2 exactly: only the second goes.
    assert api.KRVNdelcpcuts(lp, 2, 1, 2, arr(VOIDP, handles[:2])) == 0
    assert sorted(cp_list(api, lp)[0]) == sorted([handles[0], handles[2], handles[3]])


def solve_lp(api, prob):
    rc, _, sol = api.optimize(prob)
    assert rc == 0 and sol == 1
    status, x = C.c_int(), (DBL * 3)()
    assert api.KRVNgetsolution(prob, C.byref(status), x, 0, 2) == 0
    assert list(x) == pytest.approx([3.0, 1.0, 0.0])


# Hand-computed at x = 3, y = 1, z = 0: (violation, slack = rhs - activity).
AT_OPTIMUM = [(1.0, -1.0), (-2.0, -2.0), (1.0, 1.0), (-4.0, 4.0)]


@pytest.mark.parametrize("delta", [-1e20, -2.0, 0.0, 0.5, 1.0, 1.5])
def test_violations_and_slacks_at_the_last_solution(api, lp, delta):
    solve_lp(api, lp)
    handles = store(api, lp, CUTS)
    listed, viol = cp_list(api, lp, delta=delta)
    expected = {h: v for h, (v, _) in zip(handles, AT_OPTIMUM) if v >= delta}
    assert dict(zip(listed, viol)) == pytest.approx(expected)
    slack = C.c_double()
    for h, (_, s) in zip(handles, AT_OPTIMUM):
        assert api.KRVNgetcutslack(lp, h, C.byref(slack)) == 0
        assert slack.value == pytest.approx(s)


def test_without_a_solution(api, lp):
    handles = store(api, lp, CUTS)
    listed, viol = cp_list(api, lp)
    assert sorted(listed) == sorted(handles) and viol == [0.0] * 4
    assert cp_list(api, lp, delta=0.5)[0] == []
    slack = C.c_double()
    assert api.KRVNgetcutslack(lp, handles[0], C.byref(slack)) == 2
    assert "no solution" in api.error(lp)


def test_deleting_a_column_kills_the_cuts_on_it_and_renumbers_the_others(api, lp):
    handles = store(api, lp, [(0, ord("L"), 1.0, {1: 1.0}), (0, ord("L"), 2.0, {0: 1.0, 2: 4.0})])
    assert api.KRVNdelcols(lp, 1, arr(INT, [1])) == 0
    assert cp_list(api, lp)[0] == [handles[1]]
    assert read(api, lp, [handles[1]]) == [(0, b"L", 2.0, {0: 1.0, 1: 4.0})]


# Refused batches: (cuts as (type, rowtype, rhs, {col: coef}), start override, text).
BAD_BATCHES = [
    ([(0, ord("X"), 1.0, {0: 1.0})], None, "row type"),
    ([(0, ord("N"), 1.0, {0: 1.0})], None, "row type"),
    ([(0, ord("L"), 1.0, {3: 1.0})], None, "column index 3"),
    ([(0, ord("L"), 1.0, {-1: 1.0})], None, "column index -1"),
    ([(0, ord("L"), float("nan"), {0: 1.0})], None, "NaN"),
    ([(0, ord("L"), 1.0, {0: float("nan")})], None, "NaN"),
    ([(0, ord("L"), 1.0, {0: 1.0}), (0, ord("L"), 1.0, {1: 1.0})], [0, 2, 1], "offsets"),
    ([(0, ord("L"), 1.0, {0: 1.0})], [-1, 1], "offsets"),
    ([(0, ord("L"), 1.0, {0: 1.0})], [0, -1], "negative"),
]


@pytest.mark.parametrize("cuts, start, text", BAD_BATCHES)
def test_refused_batches_change_nothing(api, lp, cuts, start, text):
    store(api, lp, [CUTS[0]])
    types, rowtypes, rhs, st, cols, vals = cut_arrays(cuts)
    if start is not None:
        st = arr(I64, start)
    handles = (VOIDP * len(cuts))()
    assert api.KRVNstorecuts64(lp, len(cuts), 0, types, rowtypes, rhs, st, handles, cols,
                               vals) == 1
    assert text in api.error(lp)
    assert len(cp_list(api, lp)[0]) == 1


def test_repeated_column_in_a_cut_is_refused(api, lp):
    types, rowtypes, rhs = arr(INT, [0]), b"L", arr(DBL, [1.0])
    handles = (VOIDP * 1)()
    assert api.KRVNstorecuts64(lp, 1, 0, types, rowtypes, rhs, arr(I64, [0, 2]), handles,
                               arr(INT, [1, 1]), arr(DBL, [1.0, 2.0])) == 1
    assert "appears twice" in api.error(lp)
    assert cp_list(api, lp)[0] == []


@pytest.mark.parametrize("sizes, text", [
    ((1, 1, 1, 2, 1, 2, 2), None),          # exact sizes: stored
    ((0, 1, 1, 2, 1, 2, 2), "cuttype"),
    ((1, 1, 1, 1, 1, 2, 2), "start"),
    ((1, 1, 1, 2, 0, 2, 2), "cutind"),
    ((1, 1, 1, 2, 1, 1, 2), "colind"),
    ((1, 1, 1, 2, 1, 2, 1), "cutcoef"),
])
def test_array_sizes(api, lp, sizes, text):
    handles = (VOIDP * 1)()
    rc = api.KRVNstorecuts64_witharraysizes(
        lp, 1, 0, arr(INT, [7]), sizes[0], b"G", 1, arr(DBL, [0.5]), sizes[2],
        arr(I64, [0, 2]), sizes[3], handles, sizes[4], arr(INT, [0, 1]), sizes[5],
        arr(DBL, [1.0, 1.0]), sizes[6])
    if text is None:
        assert rc == 0 and handles[0]
        assert read(api, lp, [handles[0]]) == [(7, b"G", 0.5, {0: 1.0, 1: 1.0})]
    else:
        assert rc == 1 and text in api.error(lp)
        assert cp_list(api, lp)[0] == []


@pytest.mark.parametrize("call", [
    lambda api, p: api.KRVNstorecuts64(p, 1, 3, arr(INT, [0]), b"L", arr(DBL, [0]),
                                       arr(I64, [0, 0]), (VOIDP * 1)(), None, None),
    lambda api, p: api.KRVNstorecuts64(p, -1, 0, None, None, None, None, None, None, None),
    lambda api, p: api.KRVNdelcpcuts(p, 0, 4, -1, None),
    lambda api, p: api.KRVNdelcpcuts(p, 0, -1, -2, None),
    lambda api, p: api.KRVNgetcpcutlist(p, 0, 0, -1e20, C.byref(C.c_int()), 0, None, None),
    lambda api, p: api.KRVNgetcpcutlist(p, 0, -1, -1e20, C.byref(C.c_int()), -1, None, None),
])
def test_refused_arguments_change_nothing(api, lp, call):
    handles = store(api, lp, CUTS)
    assert call(api, lp) == 1
    assert sorted(cp_list(api, lp)[0]) == sorted(handles)


def test_delete_by_filter_needs_a_null_list(api, lp):
    handles = store(api, lp, CUTS)
    assert api.KRVNdelcpcuts(lp, 0, -1, -1, arr(VOIDP, handles)) == 1
    assert len(cp_list(api, lp)[0]) == 4


def test_two_call_protocol_with_a_small_capacity(api, lp):
    handles = store(api, lp, CUTS)
    n, out = C.c_int(), (VOIDP * 2)()
    assert api.KRVNgetcpcutlist(lp, 0, -1, -1e20, C.byref(n), 2, out, None) == 0
    assert n.value == 4 and list(out) == handles[:2]


NODE_CALLS = {
    "addcuts": lambda api, p, h: api.KRVNaddcuts64(p, 1, arr(INT, [0]), b"L", arr(DBL, [1.0]),
                                                   arr(I64, [0, 1]), arr(INT, [0]),
                                                   arr(DBL, [1.0])),
    "loadcuts": lambda api, p, h: api.KRVNloadcuts(p, 0, -1, -1, None),
    "delcuts": lambda api, p, h: api.KRVNdelcuts(p, 0, 0, -1, -1e20, -1, None),
    "getcutlist": lambda api, p, h: api.KRVNgetcutlist(p, 0, -1, C.byref(C.c_int()), 0, None),
}


@pytest.mark.parametrize("name", sorted(NODE_CALLS))
def test_node_functions_outside_a_node(api, lp, name):
    handles = store(api, lp, CUTS)
    assert NODE_CALLS[name](api, lp, handles) == 2
    assert "only allowed in a node callback" in api.error(lp)
    assert sorted(cp_list(api, lp)[0]) == sorted(handles)


def test_cut_map_outside_a_node(api, lp):
    handles = store(api, lp, CUTS)
    cutmap = (INT * 4)(*[7] * 4)
    assert api.KRVNgetcutmap(lp, 4, arr(VOIDP, handles), cutmap) == 0
    assert list(cutmap) == [-1] * 4
    assert api.KRVNdelcpcuts(lp, 0, -1, 1, arr(VOIDP, handles[:1])) == 0
    assert api.KRVNgetcutmap(lp, 4, arr(VOIDP, handles), cutmap) == 1


def managed(api, prob, globalvalid, cuts):
    _, rowtypes, rhs, start, cols, vals = cut_arrays(cuts)
    n, m = len(cuts), start[len(cuts)]
    return api.KRVNaddmanagedcuts64_witharraysizes(prob, globalvalid, n, rowtypes, n, rhs, n,
                                                   start, n + 1, cols, m, vals, m)


def test_managed_cuts(api, lp):
    assert managed(api, lp, 1, CUTS[:2]) == 0
    assert cp_list(api, lp)[0] == []         # managed cuts have no handles
    assert managed(api, lp, 0, CUTS[:1]) == 2
    assert "node callback" in api.error(lp)
    assert managed(api, lp, 1, [(0, ord("Q"), 1.0, {0: 1.0})]) == 1
