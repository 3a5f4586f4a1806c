"""Solving through the C API of libkrvn: optima, duals, slacks, statuses, solution getters,
message routing, the busy rule and interrupts."""
import ctypes as C
import threading

import pytest

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
MSG_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT, INT)
ENV_HANDLER = C.CFUNCTYPE(INT, VOIDP, VOIDP, VOIDP, CHARP, INT, INT)

SIGNATURES = {
    "KRVNchgmqobj64": (VOIDP, I64, PINT, PINT, PDBL),
    "KRVNaddobj": (VOIDP, INT, PINT, PDBL, INT, DBL),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
    "KRVNlpoptimize": (VOIDP, CHARP),
    "KRVNmipoptimize": (VOIDP, CHARP),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetduals": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetslacks": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetredcosts": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetlpsol": (VOIDP, PDBL, PDBL, PDBL, PDBL),
    "KRVNgetlpsol_witharraysizes": (VOIDP, PDBL, I64, PDBL, I64, PDBL, I64, PDBL, I64),
    "KRVNgetlpsolval": (VOIDP, INT, INT, PDBL, PDBL, PDBL, PDBL),
    "KRVNgetmipsol": (VOIDP, PDBL, PDBL),
    "KRVNgetmipsolval": (VOIDP, INT, INT, PDBL, PDBL),
    "KRVNaddcbmessage": (VOIDP, MSG_CB, VOIDP, INT),
    "KRVNremovecbmessage": (VOIDP, MSG_CB, VOIDP),
    "KRVN_ge_addcbmsghandler": (ENV_HANDLER, VOIDP, INT),
    "KRVN_ge_removecbmsghandler": (ENV_HANDLER, VOIDP),
    "KRVNsetmessagestatus": (VOIDP, INT, INT),
    "KRVNsetlogfile": (VOIDP, CHARP),
    "KRVNisprobinuse": (VOIDP, PINT),
    "KRVNinterrupt": (VOIDP, INT),
    "KRVNsetprobname": (VOIDP, CHARP),
    "KRVNgetprobname": (VOIDP, CHARP),
}

OPTIMAL, INFEASIBLE = 1, 3        # SolStatus
COMPLETED = 3                     # SolveStatus
OUTPUTLOG = 8035


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


@pytest.fixture
def new_prob(new_problem):
    return new_problem


def build(api, prob, obj, rows, lb=None, ub=None, sense=1, types=None):
    """Columns with objective `obj`; rows as (type, rhs, {col: coef})."""
    n = len(obj)
    api.load_lp(prob, obj, rows, lb or [0.0] * n, ub or [1e20] * n, types=types)
    assert api.KRVNchgobjsense(prob, sense) == 0
    return prob


# min -x - y (or max x + y) s.t. x + 2y <= 4, 3x + y <= 6, x + y >= 0.5: optimum (1.6, 1.2).
LP_ROWS = [(ord("L"), 4.0, {0: 1.0, 1: 2.0}), (ord("L"), 6.0, {0: 3.0, 1: 1.0}),
           (ord("G"), 0.5, {0: 1.0, 1: 1.0})]


@pytest.mark.parametrize("sense, obj, objval, duals", [
    (1, [-1.0, -1.0], -2.8, [-0.4, -0.2, 0.0]),
    (-1, [1.0, 1.0], 2.8, [0.4, 0.2, 0.0]),
])
def test_lp_optimum_duals_slacks(api, new_prob, sense, obj, objval, duals):
    prob = build(api, new_prob(), obj, LP_ROWS, sense=sense)
    solvestatus, solstatus = INT(), INT()
    assert api.KRVNoptimize(prob, b"", C.byref(solvestatus), C.byref(solstatus)) == 0
    assert (solvestatus.value, solstatus.value) == (COMPLETED, OPTIMAL)
    status, x = api.vector("KRVNgetsolution", prob, 2)
    assert status == OPTIMAL and x == pytest.approx([1.6, 1.2])
    assert sum(c * v for c, v in zip(obj, x)) == pytest.approx(objval)
    assert api.vector("KRVNgetduals", prob, 3) == (OPTIMAL, pytest.approx(duals, abs=1e-9))
    assert api.vector("KRVNgetslacks", prob, 3) == (OPTIMAL, pytest.approx([0, 0, -2.3],
                                                                           abs=1e-9))
    assert api.vector("KRVNgetredcosts", prob, 2) == (OPTIMAL, pytest.approx([0, 0], abs=1e-9))
    # the LP getters agree; ranges select parts
    x, slack, dual, dj = (DBL * 2)(), (DBL * 3)(), (DBL * 3)(), (DBL * 2)()
    assert api.KRVNgetlpsol(prob, x, slack, dual, dj) == 0
    assert list(dual) == pytest.approx(duals, abs=1e-9)
    one, val = INT(), DBL()
    assert api.KRVNgetsolution(prob, C.byref(one), C.byref(val), 1, 1) == 0
    assert val.value == pytest.approx(1.2)
    sx, ss = DBL(), DBL()
    assert api.KRVNgetlpsolval(prob, 0, 2, C.byref(sx), C.byref(ss), None, None) == 0
    assert (sx.value, ss.value) == pytest.approx((1.6, -2.3))
    assert api.KRVNgetmipsol(prob, x, None) == 2
    assert "no MIP solution" in api.error(prob)


def test_milp_optimum(api, new_prob):
    # max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6, x, y integer: (4, 0), LP bound 21.
    prob = build(api, new_prob(), [5.0, 4.0],
                 [(ord("L"), 24.0, {0: 6.0, 1: 4.0}), (ord("L"), 6.0, {0: 1.0, 1: 2.0})],
                 sense=-1, types=b"II")
    solvestatus, solstatus = INT(), INT()
    assert api.KRVNoptimize(prob, b"", C.byref(solvestatus), C.byref(solstatus)) == 0
    assert (solvestatus.value, solstatus.value) == (COMPLETED, OPTIMAL)
    assert api.vector("KRVNgetsolution", prob, 2) == (OPTIMAL, pytest.approx([4, 0]))
    assert api.vector("KRVNgetslacks", prob, 2) == (OPTIMAL, pytest.approx([0, 2]))
    assert api.vector("KRVNgetduals", prob, 2)[0] == 0        # no duals after a MIP
    x, slack, sx = (DBL * 2)(), (DBL * 2)(), DBL()
    assert api.KRVNgetmipsol(prob, x, slack) == 0 and list(x) == pytest.approx([4, 0])
    assert api.KRVNgetmipsolval(prob, 1, 0, C.byref(sx), None) == 0 and sx.value == 0
    # getlpsol: the root relaxation, (3, 1.5) with slacks (0, 0)
    assert api.KRVNgetlpsol(prob, x, slack, None, None) == 0
    assert list(x) == pytest.approx([3, 1.5]) and list(slack) == pytest.approx([0, 0])
    # the relaxation: same model, integrality ignored
    assert api.KRVNlpoptimize(prob, b"") == 0
    assert api.vector("KRVNgetsolution", prob, 2) == (OPTIMAL, pytest.approx([3, 1.5]))
    assert api.KRVNmipoptimize(prob, b"") == 0
    assert api.vector("KRVNgetsolution", prob, 2) == (OPTIMAL, pytest.approx([4, 0]))


def test_qp_optimum(api, new_prob):
    # min x^2 + y^2 - 2x - 4y s.t. x + y <= 1: (0, 1), dual -2.
    prob = build(api, new_prob(), [-2.0, -4.0], [(ord("L"), 1.0, {0: 1.0, 1: 1.0})])
    assert api.KRVNchgmqobj64(prob, 2, api.array(INT, [0, 1]), api.array(INT, [0, 1]),
                              api.array(DBL, [2.0, 2.0])) == 0
    assert api.KRVNoptimize(prob, b"", None, None) == 0
    assert api.vector("KRVNgetsolution", prob, 2) == (OPTIMAL, pytest.approx([0, 1], abs=1e-6))
    assert api.vector("KRVNgetduals", prob, 1) == (OPTIMAL, pytest.approx([-2], abs=1e-6))
    assert api.vector("KRVNgetredcosts", prob, 2)[1] == pytest.approx([0, 0], abs=1e-6)


def test_infeasible_lp_returns_zero(api, new_prob):
    prob = build(api, new_prob(), [1.0], [(ord("G"), 2.0, {0: 1.0})], ub=[1.0])
    solvestatus, solstatus = INT(), INT()
    assert api.KRVNoptimize(prob, b"", C.byref(solvestatus), C.byref(solstatus)) == 0
    assert (solvestatus.value, solstatus.value) == (COMPLETED, INFEASIBLE)


def test_solution_availability(api, new_prob):
    prob = build(api, new_prob(), [-1.0, -1.0], LP_ROWS)
    assert api.vector("KRVNgetsolution", prob, 2)[0] == 0
    assert api.KRVNgetlpsol(prob, None, None, None, None) == 2
    assert "KRVNgetlpsol: no LP solution available" == api.error(prob)
    assert api.KRVNoptimize(prob, b"", None, None) == 0
    status, bad = INT(), (DBL * 3)()
    for first, last in [(0, 2), (-1, 0), (2, 0)]:
        assert api.KRVNgetsolution(prob, C.byref(status), bad, first, last) == 1
    assert api.KRVNgetsolution(prob, C.byref(status), None, 0, 1) == 0 and status.value == 1
    assert api.KRVNgetsolution(prob, None, bad, 0, 1) == 1
    assert api.KRVNgetlpsol_witharraysizes(prob, None, 2, None, 0, None, 0, None, 0) == 1
    small = (DBL * 1)(-7.0)
    assert api.KRVNgetlpsol_witharraysizes(prob, small, 1, None, 0, None, 0, None, 0) == 0
    assert small[0] == pytest.approx(1.6)
    # any change of the problem makes the vectors unavailable
    assert api.KRVNchgobj(prob, 1, api.array(INT, [0]), api.array(DBL, [-2.0])) == 0
    assert api.vector("KRVNgetsolution", prob, 2)[0] == 0
    assert api.vector("KRVNgetduals", prob, 3)[0] == 0


def test_unknown_flag_solves_nothing(api, new_prob):
    prob = build(api, new_prob(), [-1.0, -1.0], LP_ROWS)
    assert api.KRVNoptimize(prob, b"dz", None, None) == 1
    assert api.error(prob) == "KRVNoptimize: unknown flag 'z'"
    assert api.vector("KRVNgetsolution", prob, 2)[0] == 0
    # A multi-byte character is echoed whole; a byte outside UTF-8 as '?' (texts stay UTF-8).
    for flags, shown in ((b"d\xc3\xa9", "\u00e9"), (b"\xe2\x82\xac", "\u20ac"), (b"\xff", "?"),
                         (b"\xc3(", "?"), (b"\xed\xa0\x80", "?")):
        assert api.KRVNoptimize(prob, flags, None, None) == 1, flags
        assert api.error(prob) == f"KRVNoptimize: unknown flag '{shown}'", flags
    for flags in (b"d", b"p", b"b", b"n", b"x", b"l", b"dx"):
        assert api.KRVNoptimize(prob, flags, None, None) == 0, flags
        assert api.vector("KRVNgetsolution", prob, 2) == (OPTIMAL, pytest.approx([1.6, 1.2]))


# ---- messages ------------------------------------------------------------------------------

class Recorder:
    """A problem message callback that records (tag, msg, len, msgtype)."""

    def __init__(self, api, prob, tag, priority, log):
        self.cb = MSG_CB(lambda p, data, msg, n, mtype: log.append((tag, msg, n, mtype)))
        assert api.KRVNaddcbmessage(prob, self.cb, None, priority) == 0


def test_message_callbacks_lines_and_flush(api, new_prob):
    prob = build(api, new_prob(), [-1.0, -1.0], LP_ROWS)
    log = []
    low = Recorder(api, prob, "low", 0, log)
    high = Recorder(api, prob, "high", 5, log)
    assert api.KRVNoptimize(prob, b"", None, None) == 0
    lines = [m for m in log if m[3] > 0]
    assert lines and all(m[1] is not None and m[2] == len(m[1]) for m in lines)
    assert [m[0] for m in log[:2]] == ["high", "low"]          # priority order per line
    assert log[-2:] == [("high", None, 0, -1), ("low", None, 0, -1)]  # flush notice last
    # outputlog 0: no lines, but still the flush notice
    log.clear()
    assert api.KRVNsetintcontrol(prob, OUTPUTLOG, 0) == 0
    assert api.KRVNoptimize(prob, b"", None, None) == 0
    assert log == [("high", None, 0, -1), ("low", None, 0, -1)]
    # a removed callback is never called again
    assert api.KRVNsetintcontrol(prob, OUTPUTLOG, 1) == 0
    assert api.KRVNremovecbmessage(prob, high.cb, None) == 0
    assert api.KRVNremovecbmessage(prob, high.cb, None) == 1
    log.clear()
    assert api.KRVNoptimize(prob, b"", None, None) == 0
    assert log and all(m[0] == "low" for m in log)
    del low


def test_callback_removed_during_a_line_is_not_called_again(api, new_prob):
    prob = build(api, new_prob(), [-1.0, -1.0], LP_ROWS)
    calls = []
    low = MSG_CB(lambda p, data, msg, n, mtype: calls.append("low"))

    def first(p, data, msg, n, mtype):
        calls.append("high")
        if len(calls) == 1:
            assert api.KRVNremovecbmessage(prob, low, None) == 0

    high = MSG_CB(first)
    assert api.KRVNaddcbmessage(prob, low, None, 0) == 0
    assert api.KRVNaddcbmessage(prob, high, None, 1) == 0
    assert api.KRVNoptimize(prob, b"", None, None) == 0
    assert len(calls) > 2 and set(calls) == {"high"}


def test_message_status_and_env_handlers(api, new_prob, tmp_path):
    prob = build(api, new_prob(), [-1.0, -1.0], LP_ROWS)
    env_log, order = [], []
    handler = ENV_HANDLER(lambda obj, data, tid, msg, mtype, num:
                          env_log.append((obj, msg, num)) or order.append(data) or 0)
    assert api.KRVN_ge_addcbmsghandler(handler, None, 0) == 0
    assert api.KRVN_ge_addcbmsghandler(handler, 7, 3) == 0
    logfile = tmp_path / "solve.log"
    assert api.KRVNsetlogfile(prob, str(logfile).encode()) == 0
    try:
        assert api.KRVNoptimize(prob, b"", None, None) == 0
    finally:
        assert api.KRVN_ge_removecbmsghandler(handler, 7) == 0
        assert api.KRVN_ge_removecbmsghandler(handler, None) == 0
    assert order[:2] == [7, None]                          # higher priority first
    env_log = env_log[::2]
    mine = [e for e in env_log if e[0] == prob.value]
    assert mine[-1] == (prob.value, None, 0)
    lines = [e for e in mine if e[1] is not None]
    assert lines and all(num > 0 for _, _, num in lines)
    text = logfile.read_text().splitlines()
    assert text == [msg.decode() for _, msg, _ in lines]
    # suppress the summary lines (code 102): fewer lines in the file
    codes = {num for _, _, num in lines}
    assert 102 in codes
    assert api.KRVNsetmessagestatus(prob, 102, 0) == 0
    assert api.KRVNoptimize(prob, b"", None, None) == 0
    assert api.KRVNsetlogfile(prob, None) == 0
    added = logfile.read_text().splitlines()[len(text):]
    summaries = {msg.decode() for _, msg, num in lines if num == 102}
    assert added and not any(line.startswith(("KRVNoptimize:", "LP solve")) for line in added)
    assert summaries.isdisjoint(added)


# ---- busy rule, interrupts -----------------------------------------------------------------

def test_busy_rule_during_a_solve(api, new_prob):
    """A message callback holds the solve while the main thread probes the problem."""
    prob = build(api, new_prob(), [-1.0, -1.0], LP_ROWS)
    in_solve, probed = threading.Event(), threading.Event()
    inside = {}

    def on_message(p, data, msg, n, mtype):
        if msg is None or in_solve.is_set():
            return
        name = C.create_string_buffer(1026)
        inside["query"] = api.KRVNgetprobname(prob, name)
        inside["structural"] = api.KRVNchgobj(prob, 1, api.array(INT, [0]), api.array(DBL, [1.0]))
        inside["error"] = api.error(prob)
        inside["nested"] = api.KRVNoptimize(prob, b"", None, None)
        in_solve.set()
        probed.wait(10)

    cb = MSG_CB(on_message)
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    result = {}
    solver = threading.Thread(target=lambda: result.setdefault(
        "rc", api.KRVNoptimize(prob, b"", None, None)))
    solver.start()
    try:
        assert in_solve.wait(10)
        inuse = INT()
        assert api.KRVNisprobinuse(prob, C.byref(inuse)) == 0 and inuse.value == 1
        assert api.KRVNsetprobname(prob, b"other thread") == 1056
        assert api.error(prob) == "KRVNsetprobname: object is in use by the optimizer"
        assert api.KRVNgetsolution(prob, C.byref(INT()), None, 0, 1) == 1056
    finally:
        probed.set()
        solver.join(10)
    assert inside["query"] == 0
    assert inside["structural"] == 2
    assert inside["error"] == ("KRVNchgobj: cannot modify the problem while it is being solved")
    assert inside["nested"] == 2
    assert result["rc"] == 0
    inuse = INT()
    assert api.KRVNisprobinuse(prob, C.byref(inuse)) == 0 and inuse.value == 0


def test_stop_request_is_cleared_when_a_solve_starts(api, new_prob):
    prob = build(api, new_prob(), [-1.0, -1.0], LP_ROWS)
    assert api.KRVNinterrupt(prob, 9) == 0
    solvestatus, solstatus = INT(), INT()
    assert api.KRVNoptimize(prob, b"", C.byref(solvestatus), C.byref(solstatus)) == 0
    assert (solvestatus.value, solstatus.value) == (COMPLETED, OPTIMAL)


def test_interrupt_from_a_callback_stops_the_solve(api, new_prob):
    prob = build(api, new_prob(), [-1.0, -1.0], LP_ROWS)
    log = []

    def on_message(p, data, msg, n, mtype):
        log.append(msg)
        if len(log) == 1:
            assert api.KRVNinterrupt(prob, 9) == 0

    cb = MSG_CB(on_message)
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    solvestatus, solstatus = INT(), INT()
    assert api.KRVNoptimize(prob, b"", C.byref(solvestatus), C.byref(solstatus)) == 0
    assert solvestatus.value == 1                  # STOPPED
    assert log[1:] == [None]                       # after the request only the flush notice


@pytest.mark.parametrize("types", [None, b"III"])
def test_unbounded_direction_over_an_infeasible_model_is_infeasible(api, new_prob, types):
    # Column 0 lowers the objective without limit and is in no row; the rows on columns 1 and 2
    # contradict each other (x1 + x2 >= 3, x1 + x2 <= 1): nothing is feasible, so the verdict is
    # infeasible, decided (for the MIP) by a feasibility solve after the backend's first answer
    # "unbounded or infeasible".
    rows = [(ord("G"), 3.0, {1: 1.0, 2: 1.0}), (ord("L"), 1.0, {1: 1.0, 2: 1.0})]
    prob = build(api, new_prob(), [-1.0, 0.0, 0.0], rows, types=types)
    solvestatus, solstatus = INT(), INT()
    assert api.KRVNoptimize(prob, b"", C.byref(solvestatus), C.byref(solstatus)) == 0
    assert (solvestatus.value, solstatus.value) == (COMPLETED, INFEASIBLE)
