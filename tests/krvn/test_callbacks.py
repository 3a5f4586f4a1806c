"""Solve-event callbacks through the C API of libkrvn: which events fire and in what order,
priorities, removal (also from inside a callback), stopping a solve by a callback's answer,
the incumbent of an intsol callback, and the refusal of kinds whose events are not raised."""
import ctypes as C
import threading

import numpy as np
import pytest
from scipy.optimize import linprog, milp, LinearConstraint, Bounds

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
STOP_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP)      # lplog, miplog, barlog, checktime
PLAIN_CB = C.CFUNCTYPE(None, VOIDP, VOIDP)    # intsol, presolve, before/afterobjective
MSG_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT, INT)
GAP_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, PDBL, PDBL, PDBL, PDBL)
BAR_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, PINT)  # bariteration: *action
SB_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP, INT)     # strong-branch solve

STOP_KINDS = ("lplog", "miplog", "barlog", "checktime")
OTHER_KINDS = ("message", "gapnotify", "bariteration")
PLAIN_KINDS = ("intsol", "presolve", "beforeobjective", "afterobjective")
CB_TYPE = {**{w: STOP_CB for w in STOP_KINDS}, **{w: PLAIN_CB for w in PLAIN_KINDS},
           "message": MSG_CB, "gapnotify": GAP_CB, "bariteration": BAR_CB}
VECTORS = ("solution", "duals", "slacks", "redcosts")

SIGNATURES = {
    **{f"KRVNaddcb{w}": (VOIDP, t, VOIDP, INT) for w, t in CB_TYPE.items()},
    **{f"KRVNremovecb{w}": (VOIDP, t, VOIDP) for w, t in CB_TYPE.items()},
    **{f"KRVNgetcallback{v}": (VOIDP, PINT, PDBL, INT, INT) for v in VECTORS},
    **{f"KRVNgetcallbackpresolve{v}_witharraysizes": (VOIDP, PINT, PDBL, I64, INT, INT)
       for v in VECTORS},
    **{f"KRVNget{v}": (VOIDP, PINT, PDBL, INT, INT) for v in VECTORS},
    "KRVNinterrupt": (VOIDP, INT),
    "KRVNiisfirst": "piI",
    "KRVNrepairinfeas": (VOIDP, PINT, C.c_char, C.c_char, C.c_char, DBL, DBL, DBL, DBL, DBL),
    "KRVNtune": "pc",
    "KRVNaddqmatrix64": (VOIDP, INT, I64, PINT, PINT, PDBL),
    "KRVNstrongbranchcb": (VOIDP, INT, PINT, CHARP, PDBL, INT, PDBL, PINT, SB_CB, VOIDP),
    "KRVNchgobjn": (VOIDP, INT, INT, PINT, PDBL),
    "KRVNsetobjintcontrol": (VOIDP, INT, INT, INT),
    "KRVNsetdblcontrol": (VOIDP, INT, DBL),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
    "KRVNgetdblcontrol": (VOIDP, INT, PDBL),
    "KRVNloaddirs": (VOIDP, INT, PINT, PINT, CHARP, PDBL, PDBL),
}

BARITER, NODES = 1502, 1503
STOPSTATUS, SIMPLEXITER, OBJVAL, MIPOBJVAL, SOLVESTATUS = 1250, 1501, 2010, 2003, 1394
MIPSOLS = 1504
STOPPED, COMPLETED = 1, 3          # SolveStatus
OPTIMAL, FEASIBLE = 1, 2           # SolStatus
STOP_USER = 9                      # StopType
PRIORITY = 20001                   # objective control


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


class Recorder:
    """Native callbacks appending (word, tag) to one event list; `answer` gives the stop
    kinds' return value, `action` runs inside the callback."""

    def __init__(self, api, prob):
        self.api, self.prob, self.events, self.keep = api, prob, [], []

    def make(self, word, tag=None, answer=lambda: 0, action=None):
        tag = word if tag is None else tag

        def body(*_args):
            self.events.append((word, tag))
            if action:
                action()
            if CB_TYPE[word] is BAR_CB:
                _args[2][0] = answer()
                return None
            return answer() if CB_TYPE[word] is STOP_CB else None

        fn = CB_TYPE[word](body)
        self.keep.append(fn)
        return fn

    def add(self, word, tag=None, priority=0, data=None, **kw):
        fn = self.make(word, tag, **kw)
        assert getattr(self.api, f"KRVNaddcb{word}")(self.prob, fn, data, priority) == 0
        return fn

    def words(self, *only):
        return [w for w, _ in self.events if not only or w in only]


def random_lp(api, prob, n=300, seed=7):
    """max c.x, A x <= b, 0 <= x <= 10 with A random (10 % dense): several hundred simplex
    iterations. Returns (c, A, b) for the independent re-solve."""
    rng = np.random.default_rng(seed)
    c, a = rng.uniform(1, 2, n), rng.uniform(0, 1, (n, n)) * (rng.random((n, n)) < 0.1)
    b = rng.uniform(1, 10, n)
    rows = [(ord("L"), b[i], {j: a[i, j] for j in np.flatnonzero(a[i])}) for i in range(n)]
    api.load_lp(prob, list(c), rows, [0.0] * n, [10.0] * n)
    assert api.KRVNchgobjsense(prob, -1) == 0
    return c, a, b


@pytest.fixture
def lp(api, prob):
    c, a, b = random_lp(api, prob)
    truth = -linprog(-c, A_ub=a, b_ub=b, bounds=(0, 10), method="highs").fun
    return truth


def test_lp_events_and_messages(api, prob, lp):
    rec = Recorder(api, prob)
    for word in ("presolve", "lplog", "checktime", "message", "barlog"):
        rec.add(word)
    assert api.optimize(prob) == (0, COMPLETED, OPTIMAL)
    assert api.dbl_attr(prob, OBJVAL) == pytest.approx(lp, rel=1e-7)
    iters = api.int_attr(prob, SIMPLEXITER)
    assert iters >= 300
    # every 100 iterations and once at the end; the operation checks the time first
    assert 3 <= rec.words().count("lplog") <= iters // 100 + 1
    events = rec.words("presolve", "lplog", "checktime", "barlog")
    assert events[:2] == ["presolve", "checktime"] and events[-1] == "lplog"
    assert events.count("presolve") == 1 and "barlog" not in events
    assert "message" in rec.words()


def test_end_of_lp_solution(api, prob, lp):
    n, seen = 300, []

    def solution():
        status, x = INT(), (DBL * n)()
        assert api.KRVNgetcallbacksolution(prob, C.byref(status), x, 0, n - 1) == 0
        seen.append((status.value, list(x)))

    Recorder(api, prob).add("lplog", action=solution)
    api.optimize(prob)
    # the periodic calls have no solution to show; the last one has the LP's
    assert all(status == 0 for status, _ in seen[:-1])
    assert seen[-1] == (3, pytest.approx(api.vector("KRVNgetsolution", prob, n)[1]))


def test_barrier_iterations(api, prob, lp):
    rec = Recorder(api, prob)
    rec.add("barlog")
    rec.add("lplog")
    assert api.optimize(prob, b"b") == (0, COMPLETED, OPTIMAL)
    assert api.dbl_attr(prob, OBJVAL) == pytest.approx(lp, rel=1e-7)
    assert rec.words().count("barlog") == api.int_attr(prob, BARITER) > 0
    assert rec.words()[-1] == "lplog"


def test_callbacks_run_on_the_solving_thread(api, prob, lp):
    threads, rec = set(), Recorder(api, prob)
    for word in ("presolve", "lplog", "checktime"):
        rec.add(word, action=lambda: threads.add(threading.get_ident()))
    result, solver = [], threading.Thread(target=lambda: result.append(api.optimize(prob)))
    solver.start()
    solver.join()
    assert result == [(0, COMPLETED, OPTIMAL)]
    assert threads == {solver.ident} and rec.words().count("lplog") >= 3


def test_message_lines_are_the_problem_log(api, prob, lp):
    lines = []
    cb = MSG_CB(lambda _p, _d, msg, n, t: lines.append((msg, n, t)))
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    api.optimize(prob)
    text = [m for m, _, t in lines if m is not None]
    assert any(b"LP solve completed" in m for m in text)
    assert all(len(m) == n for m, n, _ in lines if m is not None)
    assert lines[-1] == (None, 0, -1)   # the flush notice ends the operation


def test_priorities_and_the_same_function_twice(api, prob, lp):
    rec = Recorder(api, prob)
    rec.add("lplog", "low", priority=1)
    rec.add("lplog", "high-a", priority=5)
    same = rec.add("lplog", "twice", priority=3, data=1)
    assert api.KRVNaddcblplog(prob, same, 2, 3) == 0   # another entry (other data)
    rec.add("lplog", "high-b", priority=5)
    api.optimize(prob)
    assert [t for _, t in rec.events[:5]] == ["high-a", "high-b", "twice", "twice", "low"]
    # removal takes one registration of exactly (f, data)
    assert api.KRVNremovecblplog(prob, same, 1) == 0
    assert api.KRVNremovecblplog(prob, same, 1) == 1
    assert "no such callback" in api.error(prob)
    rec.events.clear()
    api.optimize(prob)
    assert [t for _, t in rec.events[:4]] == ["high-a", "high-b", "twice", "low"]


def test_registration_and_removal_inside_a_callback(api, prob, lp):
    rec = Recorder(api, prob)
    victim = rec.make("lplog", "victim")
    late = rec.make("lplog", "late")

    def first_call():
        if rec.words().count("lplog") == 1:   # the first event only
            assert api.KRVNremovecblplog(prob, victim, None) == 0
            assert api.KRVNaddcblplog(prob, late, None, 0) == 0

    rec.add("lplog", "remover", priority=2, action=first_call)
    assert api.KRVNaddcblplog(prob, victim, None, 1) == 0
    assert api.optimize(prob) == (0, COMPLETED, OPTIMAL)
    tags = [t for _, t in rec.events]
    # the removed one is never called again, not even later in the same event; the one
    # registered inside a callback takes part from the next event on
    assert "victim" not in tags
    assert tags[:2] == ["remover", "remover"] and tags[2] == "late"
    assert tags.count("late") == tags.count("remover") - 1


@pytest.mark.parametrize("word, flags", [("lplog", b""), ("checktime", b""), ("barlog", b"b")])
def test_non_zero_answer_stops_the_solve(api, prob, lp, word, flags):
    rec, answers = Recorder(api, prob), [1]
    rec.add(word, answer=lambda: answers.pop() if answers else 0)
    rec.add(word, "after", priority=-1)   # never called once the stop is requested
    assert api.optimize(prob, flags)[:2] == (0, STOPPED)
    assert api.int_attr(prob, STOPSTATUS) == STOP_USER
    assert rec.events == [(word, word)]
    # the stop belongs to that solve only
    assert api.optimize(prob, flags) == (0, COMPLETED, OPTIMAL)
    assert (word, "after") in rec.events


def knapsack(api, prob, seed=11, n=100, m=6):
    rng = np.random.default_rng(seed)
    c, a = rng.integers(10, 60, n).astype(float), rng.integers(5, 40, (m, n)).astype(float)
    b = a.sum(axis=1) / 3
    rows = [(ord("L"), b[i], {j: a[i, j] for j in range(n)}) for i in range(m)]
    api.load_lp(prob, list(c), rows, [0.0] * n, [1.0] * n, types=b"I" * n)
    assert api.KRVNchgobjsense(prob, -1) == 0
    truth = milp(-c, constraints=LinearConstraint(a, -np.inf, b), integrality=np.ones(n),
                 bounds=Bounds(0, 1))
    return c, a, b, -truth.fun


# HiGHS's MIP solver; our own branch-and-bound (a branching directive asks for it)
@pytest.mark.parametrize("size, directive, incumbents, miplogs",
                         [((11, 100, 6), False, 3, 2), ((3, 40, 3), True, 2, 1)])
def test_mip_incumbents(api, prob, size, directive, incumbents, miplogs):
    c, a, b, truth = knapsack(api, prob, *size)
    n = len(c)
    if directive:
        assert api.KRVNloaddirs(prob, 1, api.array(INT, [0]), api.array(INT, [1]), b"U",
                                None, None) == 0
        # the most fractional column (varselection 1) and the nearer child first
        # (branchchoice 2): a dive that improves its incumbent
        assert api.KRVNsetintcontrol(prob, 8025, 1) == 0
        assert api.KRVNsetintcontrol(prob, 8162, 2) == 0
    seen, threads, rec = [], set(), Recorder(api, prob)

    def incumbent():
        status, x = INT(), (DBL * n)()
        assert api.KRVNgetcallbacksolution(prob, C.byref(status), x, 0, n - 1) == 0
        assert status.value == FEASIBLE
        x = np.array(x)
        assert np.allclose(x, np.round(x), atol=1e-6) and np.all(a @ x <= b + 1e-6)
        seen.append(float(c @ x))
        threads.add(threading.get_ident())

    rec.add("intsol", action=incumbent)
    rec.add("miplog")
    assert api.optimize(prob) == (0, COMPLETED, OPTIMAL)
    final = api.dbl_attr(prob, MIPOBJVAL)
    assert final == pytest.approx(truth)
    assert len(seen) >= incumbents and all(y > x for x, y in zip(seen, seen[1:]))
    assert seen[-1] == pytest.approx(final)
    assert threads == {threading.get_ident()}   # on the solving thread
    assert rec.words()[-1] == "miplog"   # the end of the search
    assert rec.words().count("miplog") >= miplogs   # and every 100 nodes before
    # outside the callback nothing is available
    status = INT()
    assert api.KRVNgetcallbacksolution(prob, C.byref(status), None, 0, n - 1) == 0
    assert status.value == 0


@pytest.mark.parametrize("directive", [False, True])   # HiGHS's search; our own
@pytest.mark.parametrize("target, first, later", [
    # relative gap 50 %, then 1 %, then none
    (0, 0.5, [0.01, -1.0]),
    # an incumbent better than (optimum - 100), then better than (optimum - 1), then none
    (2, -100.0, [-1.0, -1e20]),
])
def test_gap_notification(api, prob, target, first, later, directive):
    truth = knapsack(api, prob, seed=5, n=80, m=4)[3]
    if directive:
        assert api.KRVNloaddirs(prob, 1, api.array(INT, [0]), api.array(INT, [1]), b"U",
                                None, None) == 0
    ident = 7007 + target
    offset = truth if target == 2 else 0.0
    assert api.KRVNsetdblcontrol(prob, ident, first + offset) == 0
    seen, writes = [], [v + offset if abs(v) < 1e20 else v for v in later]

    def notify(_p, _d, *targets):
        seen.append([t[0] for t in targets])
        targets[target][0] = writes[len(seen) - 1]

    cb = GAP_CB(notify)
    assert api.KRVNaddcbgapnotify(prob, cb, None, 0) == 0
    assert api.optimize(prob) == (0, COMPLETED, OPTIMAL)
    # each target value is notified once, with the current targets; what the callback writes
    # becomes the target
    assert [t[target] for t in seen] == pytest.approx([first + offset, writes[0]])
    value = DBL()
    assert api.KRVNgetdblcontrol(prob, ident, C.byref(value)) == 0
    assert value.value == writes[1]


def test_objective_levels(api, prob):
    # x, y in [0, 4], x + y <= 5, maximised: x first, then y
    api.load_lp(prob, [1.0, 0.0], [(ord("L"), 5.0, {0: 1.0, 1: 1.0})], [0, 0], [4, 4])
    assert api.KRVNchgobjsense(prob, -1) == 0
    assert api.KRVNsetobjintcontrol(prob, 0, PRIORITY, 2) == 0
    assert api.KRVNchgobjn(prob, 1, 2, api.array(INT, [0, 1]), api.array(DBL, [0, 1])) == 0
    assert api.KRVNsetobjintcontrol(prob, 1, PRIORITY, 1) == 0
    rec = Recorder(api, prob)
    rec.add("beforeobjective")
    rec.add("afterobjective")
    rec.add("lplog")
    assert api.optimize(prob) == (0, COMPLETED, OPTIMAL)
    assert api.vector("KRVNgetsolution", prob, 2) == (OPTIMAL, pytest.approx([4, 1]))
    assert rec.words("beforeobjective", "afterobjective") == \
        ["beforeobjective", "afterobjective"] * 2
    assert rec.words()[-1] == "lplog"


CURRENT_WORDS = [
    "lplog", "miplog", "cutlog", "barlog", "optnode", "prenode", "infnode", "nodecutoff",
    "intsol", "preintsol", "message", "mipthread", "destroymt", "bariteration", "presolve",
    "newnode", "chgbranchobject", "gapnotify", "usersolnotify", "nodelpsolved",
    "computerestart", "beforeobjective", "afterobjective", "checktime", "cutround",
    "slpcascadeend", "slpcascadestart", "slpcascadevar", "slpcascadevarfail", "slpconstruct",
    "slpintsol", "slpiterend", "slpiterstart", "slpitervar", "slpdrcol", "msjobstart",
    "msjobend", "mswinner", "nlpcoefevalerror", "slppreupdatelinearization"]


@pytest.mark.parametrize("word", CURRENT_WORDS)
def test_every_kind_is_raised_so_its_registration_is_accepted(lib, api, prob, word):
    add, remove = lib[f"KRVNaddcb{word}"], lib[f"KRVNremovecb{word}"]
    add.argtypes = (VOIDP, STOP_CB, VOIDP, INT)
    remove.argtypes = (VOIDP, STOP_CB, VOIDP)
    keep = STOP_CB(lambda *_: 0)
    assert add(prob, keep, None, 0) == 0, api.error(prob)
    assert remove(prob, keep, None) == 0
    # removed once: a second removal finds nothing
    assert remove(prob, keep, None) != 0


def callback_vectors(api, prob, ncols, nrows, presolved=False):
    """{name: (status, values)} of the four callback queries (or their presolve forms, whose
    status is the `available` flag) over every column or row."""
    out = {}
    for v in VECTORS:
        n = nrows if v in ("duals", "slacks") else ncols
        status, x = INT(-1), (DBL * n)()
        if presolved:
            fn = getattr(api, f"KRVNgetcallbackpresolve{v}_witharraysizes")
            assert fn(prob, C.byref(status), x, n, 0, n - 1) == 0, api.error(prob)
        else:
            fn = getattr(api, f"KRVNgetcallback{v}")
            assert fn(prob, C.byref(status), x, 0, n - 1) == 0, api.error(prob)
        out[v] = (status.value, np.array(x))
    return out


def test_end_of_lp_exposes_the_lp_solution(api, prob, lp):
    n = 300
    c, a, b = random_lp(api, prob)   # the same data as the fixture's (same seed)
    seen = []
    Recorder(api, prob).add(
        "lplog", action=lambda: seen.append((callback_vectors(api, prob, n, n),
                                             callback_vectors(api, prob, n, n, True))))
    assert api.optimize(prob) == (0, COMPLETED, OPTIMAL)
    # the periodic calls come during the simplex iterations: nothing to show there
    assert len(seen) >= 3
    for plain, presolved in seen[:-1]:
        assert {v: s for v, (s, _) in plain.items()} == dict.fromkeys(VECTORS, 0)
        assert {v: s for v, (s, _) in presolved.items()} == dict.fromkeys(VECTORS, 0)
    plain, presolved = seen[-1]
    assert {v: s for v, (s, _) in plain.items()} == dict.fromkeys(VECTORS, 3)
    assert {v: s for v, (s, _) in presolved.items()} == dict.fromkeys(VECTORS, 1)
    x, y, d = plain["solution"][1], plain["duals"][1], plain["redcosts"][1]
    assert c @ x == pytest.approx(lp, rel=1e-9)
    assert plain["slacks"][1] == pytest.approx(b - a @ x, abs=1e-9)
    assert d == pytest.approx(c - a.T @ y, abs=1e-9)
    # the presolved problem is the problem itself
    for v in VECTORS:
        assert presolved[v][1] == pytest.approx(plain[v][1])
    # what the callback saw is the solve's result
    for v in ("duals", "slacks", "redcosts"):
        assert api.vector(f"KRVNget{v}", prob, n) == (OPTIMAL, pytest.approx(plain[v][1]))
    # outside any callback nothing is available
    assert callback_vectors(api, prob, n, n)["duals"][0] == 0


@pytest.mark.parametrize("directive", [False, True])
def test_incumbent_slacks_without_duals(api, prob, directive):
    c, a, b, truth = knapsack(api, prob, 3, 40, 3)
    n, m = len(c), len(b)
    if directive:   # our own branch-and-bound
        assert api.KRVNloaddirs(prob, 1, api.array(INT, [0]), api.array(INT, [1]), b"U",
                                None, None) == 0
    seen = []
    Recorder(api, prob).add("intsol", action=lambda: seen.append(
        (callback_vectors(api, prob, n, m), callback_vectors(api, prob, n, m, True))))
    assert api.optimize(prob) == (0, COMPLETED, OPTIMAL)
    assert seen
    for plain, presolved in seen:
        x = plain["solution"][1]
        assert plain["solution"][0] == plain["slacks"][0] == FEASIBLE
        assert plain["slacks"][1] == pytest.approx(b - a @ x)
        # no LP was just solved: no duals, no reduced costs
        assert plain["duals"][0] == plain["redcosts"][0] == 0
        assert presolved["solution"] == (1, pytest.approx(x))
        assert presolved["duals"][0] == 0
    assert c @ seen[-1][0]["solution"][1] == pytest.approx(truth)


@pytest.mark.parametrize("first, last, size, refusal", [
    (3, 2, 0, None),                         # an empty range: nothing available
    (0, 5, 6, "range 0..5 outside [0,4)"),
    (-1, 2, 10, "range -1..2 outside [0,4)"),
    (0, 2, 2, "size of 'v' (2) is smaller than required (3)"),
])
def test_presolve_queries_check_their_arguments(api, prob, first, last, size, refusal):
    api.load_lp(prob, [1.0] * 4, [(ord("L"), 1.0, {0: 1.0})], [0.0] * 4, [1.0] * 4)
    available, out = INT(-1), (DBL * max(size, 1))()
    rc = api.KRVNgetcallbackpresolvesolution_witharraysizes(
        prob, C.byref(available), out if size else None, size, first, last)
    if refusal is None:
        assert (rc, available.value) == (0, 0)
    else:   # refused before anything is written
        assert (rc, available.value) == (1, -1)
        assert refusal in api.error(prob)


@pytest.mark.parametrize("stop_at, action, outcome", [
    (None, 0, (COMPLETED, OPTIMAL)),   # every iteration reported, the barrier runs to its end
    (3, 1, (COMPLETED, OPTIMAL)),      # the barrier ends there, crossover finishes the LP
    (3, 2, (STOPPED, None)),           # the whole operation stops
])
def test_barrier_iteration_actions(api, prob, lp, stop_at, action, outcome):
    rec, calls = Recorder(api, prob), []

    def answer():
        calls.append(callback_vectors(api, prob, 300, 300)["solution"][0])
        return action if len(calls) == stop_at else 0

    rec.add("bariteration", answer=answer)
    rec.add("barlog")
    rc, solvestatus, solstatus = api.optimize(prob, b"b")
    assert (rc, solvestatus) == (0, outcome[0])
    iterations = api.int_attr(prob, BARITER)
    # one call after each barrier iteration, the iterate not handed out
    assert len(calls) == iterations == (stop_at or iterations) > 0
    assert set(calls) == {0}
    # the barrier's log event follows each iteration's, unless that one stopped everything
    assert rec.words() == ["bariteration", "barlog"] * (iterations - (action == 2)) + \
        ["bariteration"] * (action == 2)
    if outcome[1] == OPTIMAL:
        assert solstatus == OPTIMAL
        assert api.dbl_attr(prob, OBJVAL) == pytest.approx(lp, rel=1e-7)
    else:
        assert api.int_attr(prob, STOPSTATUS) == STOP_USER


def test_bariteration_registration_rules(api, prob):
    cb = BAR_CB(lambda *_: None)
    assert api.KRVNaddcbbariteration(prob, cb, None, 0) == 0
    assert api.KRVNremovecbbariteration(prob, cb, None) == 0
    assert api.KRVNremovecbbariteration(prob, cb, None) == 1
    assert "no such callback" in api.error(prob)
    assert api.KRVNaddcbbariteration(prob, C.cast(None, BAR_CB), None, 0) == 1


# Long operations, each as (build, run): run returns what tells a finished operation from a
# stopped one.
def _solve_status(api, prob):
    return api.optimize(prob)[1]


def _contradiction(api, prob):
    # x + y >= 3 and x + y <= 1: infeasible
    api.load_lp(prob, [1.0, 1.0], [(ord("G"), 3.0, {0: 1.0, 1: 1.0}),
                                   (ord("L"), 1.0, {0: 1.0, 1: 1.0})], [0, 0], [10, 10])


def _circle(api, prob):
    # max x + y s.t. x^2 + y^2 <= 1: solved by the SLP loop
    api.load_lp(prob, [1.0, 1.0], [(ord("L"), 1.0, {})], [-10, -10], [10, 10])
    assert api.KRVNchgobjsense(prob, -1) == 0
    assert api.KRVNaddqmatrix64(prob, 0, 2, api.array(INT, [0, 1]), api.array(INT, [0, 1]),
                                api.array(DBL, [1.0, 1.0])) == 0


def _directed_knapsack(api, prob):
    knapsack(api, prob, 3, 40, 3)
    assert api.KRVNloaddirs(prob, 1, api.array(INT, [0]), api.array(INT, [1]), b"U",
                            None, None) == 0


def _iis(api, prob):
    status = INT(-1)
    assert api.KRVNiisfirst(prob, 1, C.byref(status)) == 0
    return status.value   # 0 found, 2 stopped


def _repair(api, prob):
    status = INT(-1)
    assert api.KRVNrepairinfeas(prob, C.byref(status), b"c", b"n", b"n", 1, 1, 1, 1, 0) == 0
    return status.value   # 0 solved, 4 stopped


def _tune(api, prob):
    assert api.KRVNtune(prob, b"") == 0
    # the best candidate's solve becomes the problem's result; stopped at once: none was run
    return api.int_attr(prob, SOLVESTATUS)


def _strong_branching(api, prob):
    status, objval = (INT * 2)(), (DBL * 2)()
    keep = SB_CB(lambda *_: 0)
    assert api.KRVNstrongbranchcb(prob, 2, api.array(INT, [0, 1]), b"UU",
                                  api.array(DBL, [0.5, 0.5]), 1000, objval, status, keep,
                                  None) == 0
    return tuple(status)   # 7: not done


OPERATIONS = {
    "lp": (lambda api, prob: random_lp(api, prob, 60), _solve_status, COMPLETED, STOPPED),
    "highs mip": (lambda api, prob: knapsack(api, prob, 3, 40, 3), _solve_status, COMPLETED,
                  STOPPED),
    "own branch-and-bound": (_directed_knapsack, _solve_status, COMPLETED, STOPPED),
    "slp": (_circle, _solve_status, COMPLETED, STOPPED),
    "iis": (_contradiction, _iis, 0, 2),
    "repair": (_contradiction, _repair, 0, 4),
    "tuner": (lambda api, prob: random_lp(api, prob, 30), _tune, COMPLETED, 0),
    "strong branching": (lambda api, prob: (random_lp(api, prob, 30), api.optimize(prob)),
                         _strong_branching, (1, 1), (7, 7)),
}


@pytest.mark.parametrize("answer", [0, 1])
@pytest.mark.parametrize("operation", OPERATIONS)
def test_checktime_in_every_long_operation(api, prob, operation, answer):
    build, run, finished, stopped = OPERATIONS[operation]
    build(api, prob)
    rec = Recorder(api, prob)
    rec.add("checktime", answer=lambda: answer)
    rec.add("message")
    rec.add("presolve")
    outcome = run(api, prob)
    checks = rec.words("checktime")
    if run is _solve_status:   # a solve checks right after its presolve
        assert rec.words("presolve", "checktime")[:2] == ["presolve", "checktime"]
    else:                      # the other operations have no presolve
        assert "presolve" not in rec.words()
    if answer:   # the first check stops the operation; nothing is called after that
        assert outcome == stopped and checks == ["checktime"]
    else:
        assert outcome == finished and len(checks) >= 1
    # the message kind's flush notice (seen as one more message call) ends the operation
    assert rec.words()[-1] == "message"


@pytest.mark.parametrize("operation", OPERATIONS)
def test_other_threads_during_an_operation(api, prob, operation):
    """While the first checktime callback holds the operation, another thread's calls: a
    registration is refused as busy, attribute reads are served, an interrupt is taken and
    stops the operation once the callback returns (with that reason for a solve)."""
    build, run, _, stopped = OPERATIONS[operation]
    build(api, prob)
    inside, go_on = threading.Event(), threading.Event()

    def hold():
        if not inside.is_set():
            inside.set()
            go_on.wait(60)

    rec = Recorder(api, prob)
    rec.add("checktime", action=hold)
    result = []
    solver = threading.Thread(target=lambda: result.append(run(api, prob)))
    solver.start()
    try:
        assert inside.wait(60)
        late = rec.make("lplog")
        assert api.KRVNaddcblplog(prob, late, None, 0) == 1056
        assert "object is in use by the optimizer" in api.error(prob)
        assert api.KRVNremovecbchecktime(prob, rec.keep[0], None) == 1056
        api.int_attr(prob, SOLVESTATUS)   # never busy
        assert api.KRVNinterrupt(prob, 11) == 0
    finally:
        go_on.set()
        solver.join()
    assert result == [stopped]
    assert rec.words() == ["checktime"]   # nothing is called after the stop request
    if run is _solve_status:
        assert api.int_attr(prob, STOPSTATUS) == 11
    # the registration stays, and the problem is free again
    assert api.KRVNaddcblplog(prob, late, None, 0) == 0


def test_interrupt_stops_a_long_lp(api, prob):
    """A dense LP of well over a second: another thread's interrupt, made as soon as the
    solve reports progress, ends it with the given reason."""
    n = 600
    rng = np.random.default_rng(3)
    c, a, b = rng.normal(0, 1, n), rng.normal(0, 1, (n, n)), rng.uniform(1, 10, n)
    api.load_lp(prob, list(c), [(ord("L"), b[i], dict(enumerate(a[i]))) for i in range(n)],
                [0.0] * n, [10.0] * n)
    assert api.KRVNchgobjsense(prob, -1) == 0
    running = threading.Event()
    rec = Recorder(api, prob)
    rec.add("lplog", action=running.set)
    result = []
    solver = threading.Thread(target=lambda: result.append(api.optimize(prob)))
    solver.start()
    assert running.wait(60)
    assert api.KRVNinterrupt(prob, STOP_USER) == 0
    solver.join()
    assert result[0][:2] == (0, STOPPED)
    assert api.int_attr(prob, STOPSTATUS) == STOP_USER


@pytest.mark.parametrize("size", [(3, 60, 3), (7, 60, 6)])
def test_own_search_events(api, prob, size):
    """Our own branch-and-bound (a branching directive asks for it): miplog after every 100
    nodes and once at the end, intsol for each incumbent with the incumbent to read."""
    c, a, b, truth = knapsack(api, prob, *size)
    n = len(c)
    assert api.KRVNloaddirs(prob, 1, api.array(INT, [0]), api.array(INT, [1]), b"U",
                            None, None) == 0
    values, rec = [], Recorder(api, prob)

    def incumbent():
        status, x = INT(), (DBL * n)()
        assert api.KRVNgetcallbacksolution(prob, C.byref(status), x, 0, n - 1) == 0
        x = np.array(x)
        assert status.value == FEASIBLE and np.all(a @ x <= b + 1e-6)
        assert np.allclose(x, np.round(x), atol=1e-6)
        values.append(float(c @ x))

    for word in ("presolve", "checktime", "miplog"):
        rec.add(word)
    rec.add("intsol", action=incumbent)
    assert api.optimize(prob) == (0, COMPLETED, OPTIMAL)
    nodes = api.int_attr(prob, NODES)
    assert nodes > 100
    assert rec.words().count("miplog") == nodes // 100 + 1
    assert len(values) == api.int_attr(prob, MIPSOLS) > 0
    assert all(y > x for x, y in zip(values, values[1:]))
    assert values[-1] == pytest.approx(truth)
    events = rec.words("presolve", "checktime", "miplog", "intsol")
    assert events[:2] == ["presolve", "checktime"] and events[-1] == "miplog"


@pytest.mark.parametrize("stop_at", [None, 0])
def test_strong_branch_callback_reads_each_resolve(api, prob, stop_at):
    n = 30
    c, a, b = random_lp(api, prob, n)
    assert api.optimize(prob) == (0, COMPLETED, OPTIMAL)
    x0 = np.array(api.vector("KRVNgetsolution", prob, n)[1])
    cols = [int(j) for j in np.argsort(-x0)[:3]]   # the three largest values, capped below
    caps = [float(np.floor(x0[j] / 2)) for j in cols]
    seen = []

    def sbsolve(_p, _data, k):
        seen.append((k, threading.get_ident(), callback_vectors(api, prob, n, n)))
        return 1 if k == stop_at else 0

    keep = SB_CB(sbsolve)
    objval, status = (DBL * 3)(), (INT * 3)()
    assert api.KRVNstrongbranchcb(prob, 3, api.array(INT, cols), b"UUU", api.array(DBL, caps),
                                  1000, objval, status, keep, None) == 0, api.error(prob)
    done = 3 if stop_at is None else stop_at + 1
    assert [k for k, _, _ in seen] == list(range(done))
    assert {t for _, t, _ in seen} == {threading.get_ident()}   # on the solving thread
    for k, _, vecs in seen:
        # the LP just re-solved with x[cols[k]] <= caps[k], checked against an independent solve
        bounds = [(0, 10)] * n
        bounds[cols[k]] = (0, caps[k])
        truth = -linprog(-c, A_ub=a, b_ub=b, bounds=bounds, method="highs").fun
        x = vecs["solution"][1]
        assert vecs["solution"][0] == OPTIMAL and status[k] == 1
        assert c @ x == pytest.approx(truth) and objval[k] == pytest.approx(truth)
        assert x[cols[k]] <= caps[k] + 1e-9
        assert vecs["slacks"] == (OPTIMAL, pytest.approx(b - a @ x, abs=1e-9))
        y = vecs["duals"][1]
        assert vecs["redcosts"] == (OPTIMAL, pytest.approx(c - a.T @ y, abs=1e-9))
    # entries not done: unsolved, objective 0; outside the callback nothing is available
    assert list(status)[done:] == [7] * (3 - done) and list(objval)[done:] == [0.0] * (3 - done)
    assert callback_vectors(api, prob, n, n)["solution"][0] == 0


@pytest.mark.parametrize("host, guest, build, flags", [
    ("presolve", "lplog", lambda api, prob: random_lp(api, prob, 60), b""),
    ("intsol", "miplog", lambda api, prob: knapsack(api, prob, 3, 40, 3), b""),
    ("bariteration", "barlog", lambda api, prob: random_lp(api, prob, 60), b"b"),
])
def test_registration_inside_other_kinds(api, prob, host, guest, build, flags):
    """A callback registered by another kind's callback takes part in the later events of the
    same solve; the host removing itself is never called again."""
    build(api, prob)
    rec = Recorder(api, prob)
    guest_fn = rec.make(guest)
    host_fn = []

    def register():
        assert getattr(api, f"KRVNaddcb{guest}")(prob, guest_fn, None, 0) == 0
        assert getattr(api, f"KRVNremovecb{host}")(prob, host_fn[0], None) == 0

    host_fn.append(rec.add(host, action=register))
    assert api.optimize(prob, flags)[:2] == (0, COMPLETED)
    words = rec.words()
    assert words.count(host) == 1 and words[0] == host and guest in words[1:]
    if guest == "barlog":   # every barrier iteration from the first on reports
        assert words.count("barlog") == api.int_attr(prob, BARITER)


def test_barrier_iterations_of_every_objective_level(api, prob):
    """Each level of a multi-objective solve is a barrier run of its own: every iteration of
    each is reported, between that level's before and after events."""
    n = 120
    random_lp(api, prob, n)
    assert api.KRVNsetobjintcontrol(prob, 0, PRIORITY, 2) == 0
    assert api.KRVNchgobjn(prob, 1, n, api.array(INT, range(n)),
                           api.array(DBL, [j % 3 for j in range(n)])) == 0
    assert api.KRVNsetobjintcontrol(prob, 1, PRIORITY, 1) == 0
    rec = Recorder(api, prob)
    for word in ("beforeobjective", "afterobjective", "bariteration"):
        rec.add(word)
    assert api.optimize(prob, b"b") == (0, COMPLETED, OPTIMAL)
    words = rec.words()
    assert words.count("bariteration") == api.int_attr(prob, BARITER)
    levels = " ".join(words).split("afterobjective")[:-1]
    assert len(levels) == 2
    for level in levels:   # each level: its before event, then its barrier iterations
        assert level.split()[0] == "beforeobjective" and "bariteration" in level
