"""The library's own branch-and-cut through the C API of libkrvn: the node events and their
order, pruning and rejecting answers, node-local bounds, the node relaxation seen by the
callback queries, branching objects (the library's candidate and user objects), restarts,
the routing of plain MIPs to the backend's MIP solver, and generated MIPs solved to the
optimum an independent MILP solver finds."""
import ctypes as C
import threading

import numpy as np
import pytest
from scipy.optimize import linprog, milp, LinearConstraint, Bounds

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PDBL, PVOID = C.POINTER(INT), C.POINTER(DBL), C.POINTER(VOIDP)

PLAIN_CB = C.CFUNCTYPE(None, VOIDP, VOIDP)                  # nodelpsolved, infnode, ...
FLAG_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, PINT)             # prenode, optnode: *infeasible
STOP_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP)                    # cutlog
CUTOFF_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, INT)            # nodecutoff
PREINTSOL_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, INT, PINT, PDBL)
NEWNODE_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, INT, INT, INT)
CHGBO_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, VOIDP, PVOID)
CUTROUND_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, INT, PINT)
MSG_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT, INT)
MIPTHREAD_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, VOIDP)

CB_TYPE = {"prenode": FLAG_CB, "optnode": FLAG_CB, "nodelpsolved": PLAIN_CB,
           "infnode": PLAIN_CB, "intsol": PLAIN_CB, "computerestart": PLAIN_CB,
           "cutlog": STOP_CB, "nodecutoff": CUTOFF_CB, "preintsol": PREINTSOL_CB,
           "newnode": NEWNODE_CB, "chgbranchobject": CHGBO_CB, "cutround": CUTROUND_CB,
           "message": MSG_CB, "mipthread": MIPTHREAD_CB, "destroymt": PLAIN_CB,
           "usersolnotify": C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT)}

SIGNATURES = {
    **{f"KRVNaddcb{w}": (VOIDP, t, VOIDP, INT) for w, t in CB_TYPE.items()},
    **{f"KRVNremovecb{w}": (VOIDP, t, VOIDP) for w, t in CB_TYPE.items()},
    "KRVNgetcallbacksolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetcallbackslacks": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetlb": (VOIDP, PDBL, INT, INT),
    "KRVNchgbounds": (VOIDP, INT, PINT, CHARP, PDBL),
    "KRVNdelcols": (VOIDP, INT, PINT),
    "KRVNisprobinuse": (VOIDP, PINT),
    "KRVNinterrupt": (VOIDP, INT),
    "KRVNaddmanagedcuts64_witharraysizes": (VOIDP, INT, INT, CHARP, I64, PDBL, I64,
                                            C.POINTER(I64), I64, PINT, I64, PDBL, I64),
    "KRVNloaddelayedrows": (VOIDP, INT, PINT),
    "KRVNaddmipsol": (VOIDP, INT, PDBL, PINT, CHARP),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
    "KRVNtriggerrestart": (VOIDP, PINT),
    "KRVN_bo_create": (PVOID, VOIDP, INT),
    "KRVN_bo_destroy": (VOIDP,),
    "KRVN_bo_store": (VOIDP, PINT),
    "KRVN_bo_addbranches": (VOIDP, INT),
    "KRVN_bo_getbranches": (VOIDP, PINT),
    "KRVN_bo_setpriority": (VOIDP, INT),
    "KRVN_bo_setpreferredbranch": (VOIDP, INT),
    "KRVN_bo_addbounds": (VOIDP, INT, INT, CHARP, PINT, PDBL),
    "KRVN_bo_getbounds": (VOIDP, INT, PINT, INT, CHARP, PINT, PDBL),
    "KRVN_bo_addrows": (VOIDP, INT, INT, INT, CHARP, PDBL, PINT, PINT, PDBL),
    "KRVN_bo_getrows": (VOIDP, INT, PINT, INT, PINT, INT, CHARP, PDBL, PINT, PINT, PDBL),
    "KRVN_bo_getid": (VOIDP, PINT),
    "KRVN_bo_addcuts": (VOIDP, INT, INT, PVOID),
    "KRVNstorecuts64": (VOIDP, INT, INT, PINT, CHARP, PDBL, C.POINTER(I64), PVOID, PINT, PDBL),
    "KRVNdelcpcuts": (VOIDP, INT, INT, INT, PVOID),
    "KRVN_bo_validate": (VOIDP, PINT),
    "KRVN_bo_getlasterror": (VOIDP, PINT, CHARP, INT, PINT),
}

MIPOBJVAL, SOLVESTATUS, SOLSTATUS, NODES = 2003, 1394, 1053, 1503
COMPLETED = 3
OPTIMAL, INFEASIBLE = 1, 3
NODESELECTION, VARSELECTION, BRANCHCHOICE, MIPRESTART, THREADS = 8026, 8025, 8162, 8290, 8020
MAXNODE = 8021


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


# Every native callback made stays alive until the tests end: the library holds only its
# address, and an Events object used as a temporary (Events(api, prob).add(...)) would
# otherwise free it while the problem still calls it.
_REGISTERED = []


class Events:
    """Native node callbacks appending (word, details) to one list; `on` gives per-word
    actions returning the answer written through the out-parameter (if any)."""

    def __init__(self, api, prob):
        self.api, self.prob, self.log, self.keep = api, prob, [], []

    def add(self, word, action=None, priority=0):
        def body(_p, _d, *args):
            self.log.append((word, tuple(a for a in args if isinstance(a, int))))
            answer = action(*args) if action else None
            if word in ("prenode", "optnode") and answer:
                args[0][0] = 1
            if word == "cutlog":
                return answer or 0
            return None

        fn = CB_TYPE[word](body)
        self.keep.append(fn)
        _REGISTERED.append(fn)
        assert getattr(self.api, f"KRVNaddcb{word}")(self.prob, fn, None, priority) == 0
        return fn

    def words(self, *only):
        return [w for w, _ in self.log if not only or w in only]


def callback_x(api, prob, n):
    status, x = INT(), (DBL * n)()
    assert api.KRVNgetcallbacksolution(prob, C.byref(status), x, 0, n - 1) == 0
    return status.value, np.array(x[:])


def generated_mip(seed, n=14, m=6):
    """max c.x, A x <= b, x integer in [0, 3] with A random: several dozen nodes."""
    rng = np.random.default_rng(seed)
    c = rng.integers(5, 30, n).astype(float)
    a = rng.integers(1, 12, (m, n)).astype(float) * (rng.random((m, n)) < 0.7)
    b = np.floor(a.sum(axis=1) * rng.uniform(0.25, 0.45, m))
    return c, a, b


def load_mip(api, prob, c, a, b, ub=3.0, types=None):
    n = len(c)
    rows = [(ord("L"), b[i], {j: a[i, j] for j in np.flatnonzero(a[i])}) for i in range(len(b))]
    api.load_lp(prob, list(c), rows, [0.0] * n, [ub] * n, types=types or b"I" * n)
    assert api.KRVNchgobjsense(prob, -1) == 0


def milp_truth(c, a, b, ub=3.0, lb=None):
    n = len(c)
    res = milp(-c, constraints=LinearConstraint(a, -np.inf, b), integrality=np.ones(n),
               bounds=Bounds(np.zeros(n) if lb is None else lb, np.full(n, ub)))
    return -res.fun if res.success else None


def solve(api, prob):
    rc, solvestatus, solstatus = api.optimize(prob)
    assert rc == 0, api.error(prob)
    return solvestatus, solstatus


@pytest.fixture
def mip(api, prob):
    c, a, b = generated_mip(3)
    load_mip(api, prob, c, a, b)
    return c, a, b


def test_event_order_at_every_node(api, prob, mip):
    c, a, b = mip
    ev = Events(api, prob)
    for word in ("prenode", "nodelpsolved", "cutround", "cutlog", "optnode", "infnode",
                 "nodecutoff", "preintsol", "intsol", "newnode"):
        ev.add(word)
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))
    words = ev.words()
    assert words[0] == "prenode" and words.count("prenode") == api.int_attr(prob, NODES)
    # per node: prenode, then its relaxation's events, then its children or its end
    starts = [k for k, w in enumerate(words) if w == "prenode"] + [len(words)]
    for s, e in zip(starts, starts[1:]):
        node = words[s:e]
        if "nodelpsolved" in node:
            assert node[1:4] == ["nodelpsolved", "cutround", "optnode"]
        else:
            assert node[1:] == ["infnode"]
        if "newnode" in node:
            assert node.index("newnode") > node.index("optnode")
            assert "preintsol" not in node
        if "intsol" in node:
            assert node[node.index("intsol") - 1] == "preintsol"
    # no cut round is applied without cuts to apply: cutround asks, nothing is logged
    assert "cutlog" not in words
    # every child announced by newnode belongs to a parent explored before
    parents = [args[0] for w, args in ev.log if w == "newnode"]
    children = [args[1] for w, args in ev.log if w == "newnode"]
    assert len(set(children)) == len(children) and 1 in parents
    # (children left unexplored were cut off by the bound or are left open within the gap)
    assert len(children) >= words.count("prenode") - 1


@pytest.mark.parametrize("word, outcome", [("prenode", "infnode"), ("optnode", "infnode"),
                                           ("preintsol", None)])
def test_answers_that_discard_everything(api, prob, mip, word, outcome):
    ev = Events(api, prob)
    ev.add("infnode")
    ev.add("intsol")
    if word == "preintsol":
        ev.add(word, action=lambda soltype, reject, cutoff: reject.__setitem__(0, 1))
    else:
        ev.add(word, action=lambda infeasible: True)
    solvestatus, solstatus = solve(api, prob)
    assert (solvestatus, solstatus) == (COMPLETED, INFEASIBLE)
    assert "intsol" not in ev.words()
    if outcome:
        assert ev.words("infnode") == ["infnode"]       # the root, pruned
    else:
        assert ev.words(word) and api.int_attr(prob, NODES) >= 1


def test_node_local_bounds_restrict_the_subtree_only(api, prob, mip):
    """optnode raises x0 to at least 1 wherever the relaxation has it lower: the search finds
    the optimum with x0 >= 1, and the problem's own bounds stay."""
    c, a, b = mip
    n = len(c)
    ev = Events(api, prob)

    def raise_x0(_infeasible):
        status, x = callback_x(api, prob, n)
        assert status == OPTIMAL
        if x[0] < 1 - 1e-9:
            assert api.KRVNchgbounds(prob, 1, api.array(INT, [0]), b"L",
                                     api.array(DBL, [1.0])) == 0, api.error(prob)
        return False

    ev.add("optnode", action=raise_x0)
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    lb = np.ones(n) * 0
    lb[0] = 1
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b, lb=lb))
    assert api.vector("KRVNgetsolution", prob, n)[1][0] >= 1 - 1e-9
    got = (DBL * n)()
    assert api.KRVNgetlb(prob, got, 0, n - 1) == 0
    assert list(got) == [0.0] * n


def test_bound_changes_outside_node_callbacks_are_refused_during_a_solve(api, prob, mip):
    codes = []

    def change(*_):
        codes.append(api.KRVNchgbounds(prob, 1, api.array(INT, [0]), b"U",
                                       api.array(DBL, [0.0])))
        codes.append(api.error(prob))

    Events(api, prob).add("intsol", action=change)
    solve(api, prob)
    assert codes[0] == 2 and "node callback" in codes[1]


def test_root_relaxation_is_what_the_node_queries_show(api, prob, mip):
    c, a, b = mip
    n, m = len(c), len(b)
    seen = []

    def look():
        status, x = callback_x(api, prob, n)
        slack_status, s = INT(), (DBL * m)()
        assert api.KRVNgetcallbackslacks(prob, C.byref(slack_status), s, 0, m - 1) == 0
        seen.append((status, x, np.array(s[:])))

    Events(api, prob).add("nodelpsolved", action=look)
    solve(api, prob)
    status, x, slack = seen[0]
    lp = linprog(-c, A_ub=a, b_ub=b, bounds=(0, 3), method="highs")
    assert status == OPTIMAL
    assert c @ x == pytest.approx(-lp.fun, rel=1e-9)
    assert slack == pytest.approx(b - a @ x, abs=1e-7)
    assert np.all(a @ x <= b + 1e-7) and np.all((x >= -1e-9) & (x <= 3 + 1e-9))


@pytest.mark.parametrize("seed", range(10))
@pytest.mark.parametrize("nodesel, varsel, choice", [(1, 1, 2), (2, 3, 0), (3, 2, 1)])
def test_generated_mips_reach_the_optimum(api, prob, seed, nodesel, varsel, choice):
    c, a, b = generated_mip(100 + seed)
    load_mip(api, prob, c, a, b)
    for ident, value in ((NODESELECTION, nodesel), (VARSELECTION, varsel),
                         (BRANCHCHOICE, choice)):
        assert api.KRVNsetintcontrol(prob, ident, value) == 0
    ev = Events(api, prob)
    ev.add("nodelpsolved")                 # needs our own search
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    truth = milp_truth(c, a, b)
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(truth, rel=1e-9)
    x = np.array(api.vector("KRVNgetsolution", prob, len(c))[1])
    assert np.allclose(x, np.round(x), atol=1e-6) and np.all(a @ x <= b + 1e-6)
    assert c @ x == pytest.approx(truth, rel=1e-9)


@pytest.mark.parametrize("with_callback", [False, True])
def test_only_node_callbacks_route_a_plain_mip_to_our_search(api, prob, mip, with_callback):
    lines = []
    keep = MSG_CB(lambda _p, _d, msg, _n, _t: lines.append(msg or b""))
    assert api.KRVNaddcbmessage(prob, keep, None, 0) == 0
    if with_callback:
        Events(api, prob).add("infnode")
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    ours = any(b"Branch-and-bound over" in line for line in lines)
    assert ours == with_callback
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(*mip))


# --- restarts ---------------------------------------------------------------------------------

def test_restart_from_a_callback(api, prob, mip):
    c, a, b = mip
    ev, answers = Events(api, prob), []

    def ask(_infeasible):
        if len(answers) == 0 and ev.words("optnode").count("optnode") == 3:
            status = INT(-1)
            assert api.KRVNtriggerrestart(prob, C.byref(status)) == 0
            answers.append(status.value)
        return False

    ev.add("optnode", action=ask)
    ev.add("computerestart")
    ev.add("prenode")
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert answers == [0] and ev.words("computerestart") == ["computerestart"]
    # the search went back to a root: a node without parent after the restart
    k = ev.words().index("computerestart")
    assert ev.words()[k + 1] == "prenode"
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))


@pytest.mark.parametrize("inside, miprestart, expected", [(False, -1, 1), (True, 0, 1),
                                                          (True, -1, 0)])
def test_restart_requests_denied(api, prob, mip, inside, miprestart, expected):
    assert api.KRVNsetintcontrol(prob, MIPRESTART, miprestart) == 0
    status = INT(-1)
    if not inside:
        assert api.KRVNtriggerrestart(prob, C.byref(status)) == 0
    else:
        def ask(_):
            if status.value == -1:
                assert api.KRVNtriggerrestart(prob, C.byref(status)) == 0
        Events(api, prob).add("optnode", action=ask)
        solve(api, prob)
    assert status.value == expected


# --- branching objects ------------------------------------------------------------------------

def bo_error(api, bo):
    code, text, length = INT(), C.create_string_buffer(512), INT()
    assert api.KRVN_bo_getlasterror(bo, C.byref(code), text, 512, C.byref(length)) == 0
    return code.value, text.value.decode()


def new_object(api, prob, branches=0):
    bo = VOIDP()
    assert api.KRVN_bo_create(C.byref(bo), prob, 1) == 0
    if branches:
        assert api.KRVN_bo_addbranches(bo, branches) == 0
    return bo


def add_bounds(api, bo, branch, bounds):
    """bounds: [(letter, col, value)]"""
    return api.KRVN_bo_addbounds(bo, branch, len(bounds), "".join(t for t, _, _ in bounds).encode(),
                                 api.array(INT, [c for _, c, _ in bounds]),
                                 api.array(DBL, [v for _, _, v in bounds]))


def add_row(api, bo, branch, letter, rhs, coefs):
    return api.KRVN_bo_addrows(bo, branch, 1, len(coefs), letter, api.array(DBL, [rhs]),
                               api.array(INT, [0, len(coefs)]), api.array(INT, list(coefs)),
                               api.array(DBL, list(coefs.values())))


def read_bounds(api, bo, branch):
    n = INT(-1)
    assert api.KRVN_bo_getbounds(bo, branch, C.byref(n), 0, None, None, None) == 0
    t, c, v = C.create_string_buffer(max(n.value, 1)), (INT * max(n.value, 1))(), \
        (DBL * max(n.value, 1))()
    assert api.KRVN_bo_getbounds(bo, branch, C.byref(n), n.value, t, c, v) == 0
    return [(chr(t.raw[k]), c[k], v[k]) for k in range(n.value)]


def read_rows(api, bo, branch):
    nr, nc = INT(-1), INT(-1)
    assert api.KRVN_bo_getrows(bo, branch, C.byref(nr), 0, C.byref(nc), 0, None, None, None,
                               None, None) == 0
    r, k = max(nr.value, 1), max(nc.value, 1)
    t, rhs, start, cols, vals = C.create_string_buffer(r), (DBL * r)(), (INT * r)(), \
        (INT * k)(), (DBL * k)()
    assert api.KRVN_bo_getrows(bo, branch, C.byref(nr), nr.value, C.byref(nc), nc.value, t,
                               rhs, start, cols, vals) == 0
    ends = list(start[1:nr.value]) + [nc.value]
    return [(chr(t.raw[i]), rhs[i], {cols[j]: vals[j] for j in range(start[i], ends[i])})
            for i in range(nr.value)]


def test_branching_object_contents(api, prob, mip):
    bo = new_object(api, prob, 2)
    assert add_bounds(api, bo, 0, [("U", 0, 1.0), ("B", 3, 2.0)]) == 0
    assert add_bounds(api, bo, 1, []) == 0
    assert add_row(api, bo, 1, b"G", 4.0, {0: 1.0, 2: 2.5}) == 0
    assert add_row(api, bo, 1, b"E", 1.0, {5: -1.0}) == 0
    assert read_bounds(api, bo, 0) == [("U", 0, 1.0), ("B", 3, 2.0)]
    assert read_bounds(api, bo, 1) == []
    assert read_rows(api, bo, 1) == [("G", 4.0, {0: 1.0, 2: 2.5}), ("E", 1.0, {5: -1.0})]
    assert read_rows(api, bo, 0) == []
    n, status, ident = INT(), INT(-1), INT()
    assert api.KRVN_bo_getbranches(bo, C.byref(n)) == 0 and n.value == 2
    assert api.KRVN_bo_validate(bo, C.byref(status)) == 0 and status.value == 0
    assert api.KRVN_bo_setpriority(bo, -7) == 0
    assert api.KRVN_bo_setpreferredbranch(bo, 1) == 0
    other = new_object(api, prob)
    ids = []
    for obj in (bo, other):
        assert api.KRVN_bo_getid(obj, C.byref(ident)) == 0
        ids.append(ident.value)
    assert min(ids) > 0 and ids[0] != ids[1]
    assert api.KRVN_bo_validate(other, C.byref(status)) == 0 and status.value == 1
    assert api.KRVN_bo_destroy(other) == 0
    assert api.KRVN_bo_destroy(other) == 1
    assert api.KRVN_bo_destroy(bo) == 0


@pytest.mark.parametrize("call, text", [
    (lambda api, bo: add_bounds(api, bo, 2, [("U", 0, 1.0)]), "branch 2 out of range"),
    (lambda api, bo: add_bounds(api, bo, 0, [("X", 0, 1.0)]),
     "bound type 'X' (code 88) is not one of L, U, B"),
    (lambda api, bo: add_bounds(api, bo, 0, [("U", 0, 1.0), ("L", 14, 0.0)]), "column"),
    (lambda api, bo: add_bounds(api, bo, 0, [("U", 0, float("nan"))]), "bound"),
    (lambda api, bo: add_row(api, bo, 0, b"N", 1.0, {0: 1.0}),
     "row type 'N' (code 78) is not one of L, G, E"),
    (lambda api, bo: add_row(api, bo, 0, b"L", 1.0, {-1: 1.0}), "column"),
    (lambda api, bo: api.KRVN_bo_addbranches(bo, -1), "negative"),
    (lambda api, bo: api.KRVN_bo_setpreferredbranch(bo, 2), "branch 2 out of range"),
    (lambda api, bo: api.KRVN_bo_store(bo, C.byref(INT())), "only allowed in a node callback"),
])
def test_branching_object_refusals_change_nothing(api, prob, mip, call, text):
    bo = new_object(api, prob, 2)
    assert add_bounds(api, bo, 0, [("L", 1, 1.0)]) == 0
    assert call(api, bo) != 0
    code, message = bo_error(api, bo)
    assert code != 0 and text in message
    assert read_bounds(api, bo, 0) == [("L", 1, 1.0)] and read_rows(api, bo, 0) == []
    n = INT()
    assert api.KRVN_bo_getbranches(bo, C.byref(n)) == 0 and n.value == 2
    assert api.KRVN_bo_destroy(bo) == 0


def test_a_deleted_column_makes_an_object_invalid(api, prob, mip):
    bo = new_object(api, prob, 1)
    assert add_bounds(api, bo, 0, [("U", 13, 0.0)]) == 0
    assert api.KRVNdelcols(prob, 1, api.array(INT, [13])) == 0
    status = INT(-1)
    assert api.KRVN_bo_validate(bo, C.byref(status)) == 0 and status.value == 2


def test_the_library_candidate_is_lent_and_a_returned_object_replaces_it(api, prob, mip):
    """At the root the candidate (a column's down and up branch around its fractional
    relaxation value) is replaced by a disjunction of two rows, x0 + x1 <= k or >= k + 1;
    the children are the object's, the preferred one explored first, and the optimum
    stays."""
    c, a, b = mip
    n = len(c)
    ev, seen = Events(api, prob), {}

    def change(_obranch, newobject):
        if seen:
            return
        lent = VOIDP(_obranch)
        nb = INT()
        assert api.KRVN_bo_getbranches(lent, C.byref(nb)) == 0
        status, x = callback_x(api, prob, n)
        bounds = [read_bounds(api, lent, k) for k in range(nb.value)]
        seen.update(x=x, bounds=bounds, modify=api.KRVN_bo_addbranches(lent, 1))
        k = float(np.floor(x[0] + x[1]))
        bo = new_object(api, prob, 2)
        assert add_row(api, bo, 0, b"L", k, {0: 1.0, 1: 1.0}) == 0
        assert add_row(api, bo, 1, b"G", k + 1, {0: 1.0, 1: 1.0}) == 0
        assert api.KRVN_bo_setpreferredbranch(bo, 1) == 0
        seen["k"] = k
        newobject[0] = bo.value
        seen["bo"] = bo

    ev.add("chgbranchobject", action=change)
    ev.add("newnode")
    solutions = []
    ev.add("nodelpsolved", action=lambda: solutions.append(callback_x(api, prob, n)[1]))
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))
    # the candidate: one column, down branch below and up branch above its value
    assert seen["modify"] != 0 and len(seen["bounds"]) == 2
    cols = {bd[1] for br in seen["bounds"] for bd in br}
    assert len(cols) == 1
    col = cols.pop()

    def interval(branch):
        lo, hi = 0.0, 3.0
        for letter, _, value in branch:
            lo = max(lo, value) if letter in "LB" else lo
            hi = min(hi, value) if letter in "UB" else hi
        return lo, hi

    (_, down_hi), (up_lo, _) = sorted(interval(br) for br in seen["bounds"])
    assert down_hi < seen["x"][col] < up_lo and up_lo - down_hi == 1
    # the root's children are the object's (preferred branch first), the handle passed on
    root_children = [args for w, args in ev.log if w == "newnode" and args[0] == 1]
    assert [branch for _, _, branch in root_children] == [1, 0]
    assert solutions[1][0] + solutions[1][1] >= seen["k"] + 1 - 1e-7
    assert api.KRVN_bo_getid(seen["bo"], C.byref(INT())) == 1


@pytest.mark.parametrize("preferred", [-1, 2])
def test_objects_stored_at_a_node_split_it(api, prob, mip, preferred):
    """At the root optnode two objects are stored: x0 in {<= 0, = 1, >= 2} with priority 1,
    and a split on x1 with priority 5; the lower priority value wins."""
    c, a, b = mip
    ev, statuses = Events(api, prob), []

    def store(_infeasible):
        if statuses:
            return False
        three = new_object(api, prob, 3)
        for k, bounds in enumerate([[("U", 0, 0.0)], [("B", 0, 1.0)], [("L", 0, 2.0)]]):
            assert add_bounds(api, three, k, bounds) == 0
        assert api.KRVN_bo_setpriority(three, 1) == 0
        if preferred >= 0:
            assert api.KRVN_bo_setpreferredbranch(three, preferred) == 0
        two = new_object(api, prob, 2)
        assert add_bounds(api, two, 0, [("U", 1, 0.0)]) == 0
        assert add_bounds(api, two, 1, [("L", 1, 1.0)]) == 0
        assert api.KRVN_bo_setpriority(two, 5) == 0
        empty = new_object(api, prob)
        for obj in (two, three, empty):
            status = INT(-1)
            assert api.KRVN_bo_store(obj, C.byref(status)) == 0
            statuses.append(status.value)
            assert api.KRVN_bo_getid(obj, C.byref(INT())) == 1   # owned by the library now
        return False

    ev.add("optnode", action=store)
    ev.add("newnode")
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert statuses == [0, 0, 1]
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))
    root_children = [args[2] for w, args in ev.log if w == "newnode" and args[0] == 1]
    assert root_children == ([2, 0, 1] if preferred == 2 else [0, 1, 2])


# Branchings that leave a child equal to its node (columns in [0, 3]): taken at every node they
# would make the same node again and again until memory runs out.
IDLE_BRANCHINGS = {
    "own bounds": [[("L", 0, 0.0)], [("U", 0, 3.0)]],
    "moved by 1e-12": [[("U", 0, 3.0 - 1e-12)], [("L", 0, 1e-12)]],
    "one empty branch": [[]],
    "one real branch, one empty": [[("U", 0, 1.0)], []],
    "a fixing beside a column's own bound": [[("U", 1, 0.0)], [("L", 1, 1.0), ("U", 2, 3.0)],
                                             [("L", 2, 0.0)]],
}


def idle_object(api, prob, branches):
    bo = new_object(api, prob, len(branches))
    for k, bounds in enumerate(branches):
        assert add_bounds(api, bo, k, bounds) == 0
    return bo


def search_without_objects(api, other, mip, word):
    """Nodes of the search with a `word` callback that hands over nothing."""
    load_mip(api, other, *mip)
    Events(api, other).add(word, action=lambda *_: None)
    assert solve(api, other) == (COMPLETED, OPTIMAL)
    return api.int_attr(other, NODES)


@pytest.mark.parametrize("branches", IDLE_BRANCHINGS.values(), ids=IDLE_BRANCHINGS.keys())
def test_a_stored_object_that_does_not_split_the_node_is_refused(api, prob, mip, new_problem,
                                                                 branches):
    """Stored at every node: validate says 3 there (0 outside a search), store discards it
    (status 1) and the node is branched as without it; the node limit only stops a search
    that would otherwise never end."""
    c, a, b = mip
    assert api.KRVNsetintcontrol(prob, MAXNODE, 5000) == 0
    outside = idle_object(api, prob, branches)
    status = INT(-1)
    assert api.KRVN_bo_validate(outside, C.byref(status)) == 0 and status.value == 0
    assert api.KRVN_bo_destroy(outside) == 0
    ev, answers = Events(api, prob), []

    def store(_infeasible):
        bo = idle_object(api, prob, branches)
        valid, stored = INT(-1), INT(-1)
        assert api.KRVN_bo_validate(bo, C.byref(valid)) == 0
        assert api.KRVN_bo_store(bo, C.byref(stored)) == 0
        answers.append((valid.value, stored.value))
        return False

    ev.add("optnode", action=store)
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))
    assert answers and set(answers) == {(3, 1)}
    assert api.int_attr(prob, NODES) == search_without_objects(api, new_problem(), mip,
                                                               "optnode")


@pytest.mark.parametrize("branches", IDLE_BRANCHINGS.values(), ids=IDLE_BRANCHINGS.keys())
def test_a_returned_object_that_does_not_split_the_node_leaves_the_candidate(api, prob, mip,
                                                                           new_problem, branches):
    c, a, b = mip
    assert api.KRVNsetintcontrol(prob, MAXNODE, 5000) == 0
    ev, offered = Events(api, prob), []

    def change(_obranch, newobject):
        bo = idle_object(api, prob, branches)
        status = INT(-1)
        assert api.KRVN_bo_validate(bo, C.byref(status)) == 0
        offered.append(status.value)
        newobject[0] = bo.value

    ev.add("chgbranchobject", action=change)
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))
    assert offered and set(offered) == {3}
    assert api.int_attr(prob, NODES) == search_without_objects(api, new_problem(), mip,
                                                               "chgbranchobject")


def test_a_row_the_node_already_has_does_not_split_it(api, prob, mip):
    """The disjunction x0 + x1 <= k or >= k + 1 of the root, stored again at every node: in
    the root's children one of its rows is already there, so from then on it is refused and
    the default branching goes on to the optimum."""
    c, a, b = mip
    n = len(c)
    assert api.KRVNsetintcontrol(prob, MAXNODE, 5000) == 0
    ev, answers, k = Events(api, prob), [], []

    def store(_infeasible):
        if not k:
            x = callback_x(api, prob, n)[1]
            k.append(float(np.floor(x[0] + x[1])))
        bo = new_object(api, prob, 2)
        assert add_row(api, bo, 0, b"L", k[0], {0: 1.0, 1: 1.0}) == 0
        assert add_row(api, bo, 1, b"G", k[0] + 1, {0: 1.0, 1: 1.0}) == 0
        stored = INT(-1)
        assert api.KRVN_bo_store(bo, C.byref(stored)) == 0
        answers.append(stored.value)
        return False

    ev.add("optnode", action=store)
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))
    assert answers[0] == 0 and len(answers) > 1 and set(answers[1:]) == {1}


# --- parallel workers -------------------------------------------------------------------------

@pytest.mark.parametrize("seed", range(10))
def test_workers_reach_the_same_optimum(api, prob, seed):
    c, a, b = generated_mip(100 + seed)
    load_mip(api, prob, c, a, b)
    assert api.KRVNsetintcontrol(prob, THREADS, 4) == 0
    Events(api, prob).add("nodelpsolved")
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b), rel=1e-9)


def test_worker_problems_threads_and_busy_rule(api, prob):
    """Four workers: mipthread on the solving thread for each new worker problem, node
    callbacks on worker threads with their worker problem (whose queries are served there,
    while the problem itself is busy for them), destroymt on the worker's thread at its end."""
    c, a, b = generated_mip(7, n=22, m=5)
    load_mip(api, prob, c, a, b)
    assert api.KRVNsetintcontrol(prob, THREADS, 4) == 0
    main, made, ended, nodes, codes = threading.get_ident(), [], [], [], set()
    keep = [MIPTHREAD_CB(lambda p, _d, w: made.append((p, w, threading.get_ident()))),
            PLAIN_CB(lambda w, _d: ended.append((w, threading.get_ident())))]

    def node(handle, _d):
        nodes.append((handle, threading.get_ident()))
        status, x = INT(), (DBL * len(c))()
        codes.add(("own", api.KRVNgetcallbacksolution(handle, C.byref(status), x, 0,
                                                      len(c) - 1), status.value))
        codes.add(("main", api.KRVNgetcallbacksolution(prob, C.byref(status), x, 0,
                                                       len(c) - 1)))
        inuse = INT(-1)
        codes.add(("inuse", api.KRVNisprobinuse(handle, C.byref(inuse)), inuse.value))
        codes.add(("structural", api.KRVNdelcols(handle, 1, api.array(INT, [0]))))

    keep.append(PLAIN_CB(node))
    assert api.KRVNaddcbmipthread(prob, keep[0], None, 0) == 0
    assert api.KRVNaddcbdestroymt(prob, keep[1], None, 0) == 0
    assert api.KRVNaddcbnodelpsolved(prob, keep[2], None, 0) == 0
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))
    workers = {w for _, w, _ in made}
    assert len(made) == 4 and len(workers) == 4 and prob.prob.value not in workers
    assert all(p == prob.prob.value and t == main for p, _, t in made)
    assert sorted(w for w, _ in ended) == sorted(workers)
    thread_of = dict(ended)
    assert main not in thread_of.values() and len(set(thread_of.values())) == 4
    assert all(h in workers and thread_of[h] == t for h, t in nodes)
    assert len({t for _, t in nodes}) >= 2          # the tree was shared out
    assert codes == {("own", 0, OPTIMAL), ("main", 1056), ("inuse", 0, 1), ("structural", 2)}
    # the worker problems are gone with the solve
    assert api.KRVNisprobinuse(VOIDP(workers.pop()), C.byref(INT())) != 0


def test_pool_cuts_in_the_branches_of_an_object(api, prob, mip):
    """The root is split by an object whose first branch applies the pool cut x0 <= 0 and
    whose second raises x0 to 1: the optimum stays; a deleted cut's handle is refused."""
    c, a, b = mip
    handles = (VOIDP * 2)()
    assert api.KRVNstorecuts64(prob, 2, 0, api.array(INT, [1, 1]), b"LL",
                               api.array(DBL, [0.0, 1.0]), api.array(I64, [0, 1, 2]), handles,
                               api.array(INT, [0, 1]), api.array(DBL, [1.0, 1.0])) == 0
    assert api.KRVNdelcpcuts(prob, 0, -1, 1, C.cast(C.byref(handles, C.sizeof(VOIDP)),
                                                   PVOID)) == 0
    refused = new_object(api, prob, 1)
    assert api.KRVN_bo_addcuts(refused, 0, 1, C.cast(C.byref(handles, C.sizeof(VOIDP)),
                                                     PVOID)) == 1
    assert "cut handle" in bo_error(api, refused)[1]
    ev, done = Events(api, prob), []

    def store(_infeasible):
        if done:
            return False
        bo = new_object(api, prob, 2)
        assert api.KRVN_bo_addcuts(bo, 0, 1, handles) == 0, bo_error(api, bo)
        assert add_bounds(api, bo, 1, [("L", 0, 1.0)]) == 0
        status = INT(-1)
        assert api.KRVN_bo_store(bo, C.byref(status)) == 0
        done.append(status.value)
        return False

    ev.add("optnode", action=store)
    ev.add("newnode")
    firsts = []
    ev.add("nodelpsolved", action=lambda: firsts.append(callback_x(api, prob, len(c))[1][0]))
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert done == [0]
    assert firsts[1] <= 1e-9          # the first child has the cut
    assert [args[2] for w, args in ev.log if w == "newnode" and args[0] == 1] == [0, 1]
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))


# --- delayed rows and user solutions ----------------------------------------------------------

def test_delayed_rows_bind_every_candidate(api, prob, mip):
    """Every row delayed: the relaxations leave them out, yet no candidate offered to preintsol
    violates them and the optimum is the one with the rows."""
    c, a, b = mip
    m = len(b)
    assert api.KRVNloaddelayedrows(prob, m, api.array(INT, range(m))) == 0
    ev, candidates, first = Events(api, prob), [], []
    ev.add("preintsol", action=lambda *_: candidates.append(callback_x(api, prob, len(c))[1]))
    ev.add("nodelpsolved", action=lambda: first or first.append(callback_x(api, prob,
                                                                           len(c))[1]))
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))
    assert candidates and all(np.all(a @ x <= b + 1e-6) for x in candidates)
    # the root relaxation was the box alone: every column at its upper bound 3
    assert first[0] == pytest.approx(np.full(len(c), 3.0))


@pytest.mark.parametrize("threads", [1, 4])
def test_user_solutions_go_through_preintsol(api, prob, mip, threads):
    """User solutions: x = 0 (feasible) is offered first, as soltype 2, accepted and reported;
    x = 3 everywhere breaks the rows and is reported infeasible without an offer; the search
    then improves on the first. Reports come on the problem, or on the first worker."""
    c, a, b = mip
    n = len(c)
    assert api.KRVNsetintcontrol(prob, THREADS, threads) == 0
    assert api.KRVNaddmipsol(prob, n, api.array(DBL, [0.0] * n), api.array(INT, range(n)),
                             b"zero") == 0
    assert api.KRVNaddmipsol(prob, n, api.array(DBL, [3.0] * n), api.array(INT, range(n)),
                             b"big") == 0
    ev, reports, soltypes, handles = Events(api, prob), [], [], set()

    def report(handle, _d, name, status):
        reports.append((name, status))
        handles.add(handle)

    keep = CB_TYPE["usersolnotify"](report)
    assert api.KRVNaddcbusersolnotify(prob, keep, None, 0) == 0
    ev.add("preintsol", action=lambda soltype, *_: soltypes.append(soltype))
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert reports == [(b"zero", 0), (b"big", 1)] and soltypes[0] == 2
    assert soltypes.count(2) == 1
    assert (handles == {prob.prob.value}) == (threads == 1) and len(handles) == 1
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))


@pytest.mark.parametrize("threads", [1, 4])
def test_no_integer_in_a_columns_bounds_is_infeasible(api, prob, threads):
    api.load_lp(prob, [1.0, 1.0], [(ord("L"), 4.0, {0: 1.0, 1: 1.0})], [0.2, 0.0], [0.8, 3.0],
                types=b"II")
    assert api.KRVNsetintcontrol(prob, THREADS, threads) == 0
    ev = Events(api, prob)
    ev.add("intsol")
    assert solve(api, prob) == (COMPLETED, INFEASIBLE)
    assert ev.words() == []


@pytest.mark.parametrize("threads", [1, 4])
def test_an_interrupt_from_a_node_callback_stops_the_search(api, prob, threads):
    c, a, b = generated_mip(7, n=22, m=5)
    load_mip(api, prob, c, a, b)
    assert api.KRVNsetintcontrol(prob, THREADS, threads) == 0
    calls, after = [], []

    def node(handle, _d):
        if len(calls) >= 5:
            after.append(handle)
            return
        calls.append(handle)
        if len(calls) == 5:
            assert api.KRVNinterrupt(handle, 9) == 0

    keep = PLAIN_CB(node)
    assert api.KRVNaddcbnodelpsolved(prob, keep, None, 0) == 0
    rc, solvestatus, _ = api.optimize(prob)
    assert rc == 0 and solvestatus == 1                       # STOPPED
    assert api.int_attr(prob, 1250) == 9
    # callbacks of other workers may have been running when the request came; none starts
    # on the interrupted handle afterwards
    assert calls[-1] not in after


def test_a_kind_registered_during_the_search_fires_from_then_on(api, prob, mip):
    ev, late = Events(api, prob), []
    keep = FLAG_CB(lambda *_: late.append(len(ev.words("prenode"))))

    def register():
        if len(ev.words("prenode")) == 3:
            assert api.KRVNaddcboptnode(prob, keep, None, 0) == 0

    ev.add("prenode", action=lambda _infeasible: register())
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert late and late[0] == 3


@pytest.mark.parametrize("threads", [1, 4])
def test_rows_given_as_managed_cuts_by_optnode(api, prob, threads):
    """Only the first row is in the model; optnode hands every other row that the node's
    relaxation violates to the search as a global managed cut. The optimum is that of the
    whole model, and no accepted solution breaks a row."""
    c, a, b = generated_mip(5)
    n = len(c)
    load_mip(api, prob, c, a[:1], b[:1])
    assert api.KRVNsetintcontrol(prob, THREADS, threads) == 0
    given, failures, accepted = set(), [], []

    def optnode(handle, _d, _infeasible):
        try:
            status, x = INT(), (DBL * n)()
            assert api.KRVNgetcallbacksolution(handle, C.byref(status), x, 0, n - 1) == 0
            x = np.array(x[:])
            rows = [i for i in range(1, len(b)) if a[i] @ x > b[i] + 1e-6]
            if not rows:
                return
            given.update(rows)
            cols = [np.flatnonzero(a[i]) for i in rows]
            starts = np.r_[0, np.cumsum([len(k) for k in cols])]
            flat = np.concatenate(cols)
            vals = np.concatenate([a[i, k] for i, k in zip(rows, cols)])
            k = len(rows)
            assert api.KRVNaddmanagedcuts64_witharraysizes(
                handle, 1, k, b"L" * k, k, api.array(DBL, b[rows]), k,
                api.array(I64, starts), k + 1, api.array(INT, flat), len(flat),
                api.array(DBL, vals), len(vals)) == 0
        except BaseException as e:  # noqa: B036 - reported by the test
            failures.append(e)

    def intsol(handle, _d):
        accepted.append(callback_x(api, handle, n)[1])

    keep = [FLAG_CB(optnode), PLAIN_CB(intsol)]
    assert api.KRVNaddcboptnode(prob, keep[0], None, 0) == 0
    assert api.KRVNaddcbintsol(prob, keep[1], None, 0) == 0
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert not failures and given
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b), rel=1e-9)
    assert accepted and all(np.all(a @ x <= b + 1e-6) for x in accepted)


def test_the_lent_candidate_survives_a_destroy_and_dies_after_the_callback(api, prob, mip):
    c, a, b = mip
    lent, codes = [], []

    def change(obranch, _newobject):
        handle = VOIDP(obranch)
        codes.append(api.KRVN_bo_destroy(handle))        # the library's own: refused
        nb = INT()
        codes.append(api.KRVN_bo_getbranches(handle, C.byref(nb)))
        lent.append(handle)

    Events(api, prob).add("chgbranchobject", action=change)
    assert solve(api, prob) == (COMPLETED, OPTIMAL)
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(milp_truth(c, a, b))
    assert set(codes[0::2]) == {1} and set(codes[1::2]) == {0}
    # after its callback the candidate is gone: a late call is refused, nothing crashes
    assert api.KRVN_bo_getbranches(lent[0], C.byref(INT())) == 1
