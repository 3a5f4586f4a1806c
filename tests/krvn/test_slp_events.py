"""The events of the SLP solve through the C API: iteration start and end, the per-column
convergence answers, the linearization-update loop, cascading, evaluation errors, the start and
end of the solve and the SLP's message lines, on both registration routes (KRVNaddcb on the
problem, KNLPsetcb on its companion)."""
import ctypes as C

import pytest

from tests.krvn.formula_tokens import add_pieces, col, num, op

INT, I64, DBL, VOIDP, CHARP = C.c_int, C.c_int64, C.c_double, C.c_void_p, C.c_char_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
PLAIN_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP)
COL_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP, INT)
ROWCOL_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP, INT, INT)
WHEN_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP, PINT)
MSG_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT, INT)

# word -> (native type, KRVNaddcb word or None, KNLPsetcb word or None)
WORDS = {
    "iterstart": (PLAIN_CB, "slpiterstart", "iterstart"),
    "iterend": (PLAIN_CB, "slpiterend", "iterend"),
    "itervar": (COL_CB, "slpitervar", "itervar"),
    "cascadestart": (PLAIN_CB, "slpcascadestart", "cascadestart"),
    "cascadevar": (COL_CB, "slpcascadevar", "cascadevar"),
    "cascadevarfail": (COL_CB, "slpcascadevarfail", "cascadevarfail"),
    "cascadeend": (PLAIN_CB, "slpcascadeend", "cascadeend"),
    "preupdate": (WHEN_CB, "slppreupdatelinearization", "preupdatelinearization"),
    "evalerror": (ROWCOL_CB, "nlpcoefevalerror", "coefevalerror"),
    "slpstart": (PLAIN_CB, None, "slpstart"),
    "slpend": (PLAIN_CB, None, "slpend"),
}
SIGNATURES = {
    "KNLPaddcoefs": (VOIDP, INT, PINT, PINT, PDBL, PINT, INT, PINT, PDBL),
    "KRVNnlpsetinitval": (VOIDP, INT, PINT, PDBL),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
    "KRVNsetdblcontrol": (VOIDP, INT, DBL),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetcallbacksolution": (VOIDP, PINT, PDBL, INT, INT),
    "KNLPsetcbmessage": (VOIDP, MSG_CB, VOIDP),
    "KRVNaddcbmessage": (VOIDP, MSG_CB, VOIDP, INT),
    "KRVNslpsetdetrow_witharraysizes": (VOIDP, INT, PINT, I64, PINT, I64),
    "KRVNslpcascade": (VOIDP,),
    "KNLPgetptrattrib": (VOIDP, INT, C.POINTER(VOIDP)),
    "KNLPinterrupt": (VOIDP, INT),
    "KNLPgetcolinfo": (VOIDP, INT, INT, VOIDP),
    "KRVNaddcbslpdrcol": (VOIDP, C.CFUNCTYPE(INT, VOIDP, VOIDP, INT, INT, DBL, PDBL, DBL, DBL),
                          VOIDP, INT),
    "KNLPsetcbdrcol": (VOIDP, C.CFUNCTYPE(INT, VOIDP, VOIDP, INT, INT, DBL, PDBL, DBL, DBL),
                       VOIDP),
    "KNLPprintevalinfo": (VOIDP,),
    "KRVNnlpprintevalinfo": (VOIDP,),
    "KNLPsetcbdestroy": (VOIDP, PLAIN_CB, VOIDP),
    "KNLPgetlasterror": (VOIDP, PINT, CHARP),
}
for _word, (_type, _opt, _nlp) in WORDS.items():
    if _opt:
        SIGNATURES[f"KRVNaddcb{_opt}"] = (VOIDP, _type, VOIDP, INT)
        SIGNATURES[f"KRVNremovecb{_opt}"] = (VOIDP, _type, VOIDP)
    SIGNATURES[f"KNLPsetcb{_nlp}"] = (VOIDP, _type, VOIDP)

END, CON, COL, FN, MARK, OP = 0, 1, 10, 12, 22, 31
POW, MUL, PLUS, MINUS = 2, 3, 5, 6
ROWFORMULA = -1000
STOPPED, FAILED, COMPLETED = 1, 2, 3
NOTFOUND, FEASIBLE = 0, 2
SOLVESTATUS, SOLSTATUS, STOPSTATUS, NLPITER = 1394, 1053, 1250, 12045
ITERLIMIT, STEPBOUND = 12302, 12504
STOP_USER, STOP_ITERLIMIT = 9, 4


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def rosenbrock(api, prob, start=(-1.2, 1.0)):
    """min (1-x)^2 + 100 (y-x^2)^2 carried by the free column t of -t + f = 0 (t is determined
    by that row and cascaded); the minimum is at (1, 1) with value 0."""
    api.load_lp(prob, [0.0, 0.0, 1.0], [(ord("E"), 0.0, {2: -1.0})], lb=[-5, -5, -1e20],
                ub=[5, 5, 1e20])
    f = op(op(op(num(1), col(0), MINUS), num(2), POW),
           op(num(100), op(op(col(1), op(col(0), num(2), POW), MINUS), num(2), POW), MUL), PLUS)
    add_pieces(api, prob, [(0, ROWFORMULA, 1.0, f)])
    assert api.KRVNnlpsetinitval(prob, 2, api.array(INT, [0, 1]), api.array(DBL, start)) == 0


class Recorder:
    """Registers recording callbacks and keeps the ctypes objects alive."""

    def __init__(self, api, prob):
        self.api, self.prob, self.events, self.keep = api, prob, [], []

    def add(self, word, route="opt", answer=lambda *a: 0):
        ctype, opt_word, nlp_word = WORDS[word]

        def call(handle, data, *args):
            self.events.append((word, route) + tuple(
                a.contents.value if isinstance(a, PINT) else a for a in args))
            return answer(*args)

        fn = ctype(call)
        self.keep.append(fn)
        if route == "opt":
            assert getattr(self.api, f"KRVNaddcb{opt_word}")(self.prob, fn, None, 0) == 0
        else:
            assert getattr(self.api, f"KNLPsetcb{nlp_word}")(self.prob.nlp, fn, None) == 0
        return fn

    def words(self, *only):
        return [e[0] for e in self.events if not only or e[0] in only]


def statuses(api, prob):
    return api.int_attr(prob, SOLVESTATUS), api.int_attr(prob, SOLSTATUS)


def test_order_of_events_on_both_routes(api, prob):
    rosenbrock(api, prob)
    rec = Recorder(api, prob)
    for route in ("opt", "nlp"):
        for word in ("iterstart", "iterend", "cascadestart", "cascadevar", "cascadeend"):
            rec.add(word, route)
    rec.add("slpstart", "nlp")
    rec.add("slpend", "nlp")
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    x = api.vector("KRVNgetsolution", prob, 3)[1]
    assert x == pytest.approx([1.0, 1.0, 0.0], abs=1e-4)
    words = rec.words()
    assert words[0] == "slpstart" and words[-1] == "slpend"
    # Each iteration: start (problem, then companion) ... end (problem, then companion).
    routes = [(w, r) for w, r, *_ in rec.events if w in ("iterstart", "iterend")]
    n = len(routes) // 4
    assert routes == [("iterstart", "opt"), ("iterstart", "nlp"), ("iterend", "opt"),
                      ("iterend", "nlp")] * n
    assert n >= api.int_attr(prob, NLPITER) >= 1
    # Cascading happens inside iterations, on the determined column t only.
    body = words[1:-1]
    assert body[0] == "iterstart"
    cascade = [e for e in rec.events if e[0] == "cascadevar"]
    assert cascade and {e[2] for e in cascade} == {2}
    assert rec.words("cascadestart").count("cascadestart") == rec.words("cascadeend").count(
        "cascadeend")


@pytest.mark.parametrize("route", ["opt", "nlp"])
@pytest.mark.parametrize("word", ["iterstart", "iterend"])
def test_an_iteration_callback_stops_the_solve(api, prob, route, word):
    rosenbrock(api, prob)
    rec = Recorder(api, prob)
    calls = []
    rec.add(word, route, answer=lambda *a: calls.append(1) or (1 if len(calls) == 3 else 0))
    rec.add("iterstart", "opt" if route == "nlp" else "nlp")
    assert api.optimize(prob) == (0, STOPPED, statuses(api, prob)[1])
    assert api.int_attr(prob, STOPSTATUS) == STOP_USER
    assert len(calls) == 3
    assert api.int_attr(prob, NLPITER) <= 3
    # No callback after the one that stopped the solve.
    assert rec.events[-1][:2] == (word, route)


def test_iteration_callbacks_read_the_current_point(api, prob):
    rosenbrock(api, prob)
    seen = []

    def at_end(handle, data):
        status, x = C.c_int(-1), (DBL * 3)()
        assert api.KRVNgetcallbacksolution(handle, C.byref(status), x, 0, 2) == 0
        seen.append(list(x))
        return 0

    fn = PLAIN_CB(at_end)
    assert api.KRVNaddcbslpiterend(prob, fn, None, 0) == 0
    assert api.optimize(prob)[1] == COMPLETED
    assert seen[0] != pytest.approx([-1.2, 1.0, 0.0])  # the first iteration moved
    assert seen[-1] == pytest.approx(api.vector("KRVNgetsolution", prob, 3)[1])


@pytest.mark.parametrize("route", ["opt", "nlp"])
def test_itervar_forces_convergence(api, prob, route):
    rosenbrock(api, prob)
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    unforced = api.int_attr(prob, NLPITER)
    rec = Recorder(api, prob)
    rec.add("itervar", route, answer=lambda j: 11)
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    # Accepted at the first accepted step, far from the minimum.
    assert api.int_attr(prob, NLPITER) < unforced
    x = api.vector("KRVNgetsolution", prob, 3)[1]
    assert x[:2] != pytest.approx([1.0, 1.0], abs=1e-2)
    assert {e[2] for e in rec.events} == {0, 1, 2}  # asked about every column


def test_itervar_refusing_convergence_runs_to_the_iteration_limit(api, prob):
    rosenbrock(api, prob, start=(0.9, 0.8))
    rec = Recorder(api, prob)
    rec.add("itervar", "opt", answer=lambda j: -1)
    assert api.KRVNsetintcontrol(prob, ITERLIMIT, 60) == 0
    assert api.optimize(prob)[1] == STOPPED
    assert api.int_attr(prob, STOPSTATUS) == STOP_ITERLIMIT
    assert api.int_attr(prob, NLPITER) == 60


def test_preupdatelinearization_loop(api, prob):
    rosenbrock(api, prob)
    whens = []

    def again(handle, data, when):
        whens.append(when[0])
        when[0] = 0 if when[0] >= 3 else when[0]
        return 0

    fn = WHEN_CB(again)
    assert api.KRVNaddcbslppreupdatelinearization(prob, fn, None, 0) == 0
    assert api.KRVNsetintcontrol(prob, ITERLIMIT, 2) == 0
    api.optimize(prob)
    assert whens[:8] == [1, 2, 3, -1, 1, 2, 3, -1]


@pytest.mark.parametrize("route", ["opt", "nlp"])
def test_cascadestart_skips_cascading(api, prob, route):
    rosenbrock(api, prob)
    rec = Recorder(api, prob)
    rec.add("cascadestart", route, answer=lambda: 1)
    rec.add("cascadevar", route if route == "opt" else "opt")
    rec.add("cascadeend", "opt")
    assert api.KRVNsetintcontrol(prob, ITERLIMIT, 3) == 0
    api.optimize(prob)
    # Skipped cascading raises neither column events nor its end.
    assert rec.words("cascadestart") and not rec.words("cascadevar", "cascadeend")


def test_cascadevarfail_when_the_row_cannot_be_met(api, prob):
    # t in [0, 1] determined by -t + (x-3)^2 = 0 from x = 0: the row asks t = 9.
    api.load_lp(prob, [0.0, 1.0], [(ord("E"), 0.0, {1: -1.0})], lb=[0, 0], ub=[5, 1])
    add_pieces(api, prob, [(0, ROWFORMULA, 1.0, op(op(col(0), num(3), MINUS), num(2), POW))])
    assert api.KRVNslpsetdetrow_witharraysizes(prob, 1, api.array(INT, [1]), 1,
                                               api.array(INT, [0]), 1) == 0
    rec = Recorder(api, prob)
    rec.add("cascadevar")
    rec.add("cascadevarfail")
    assert api.KRVNsetintcontrol(prob, ITERLIMIT, 2) == 0
    api.optimize(prob)
    assert ("cascadevarfail", "opt", 1) in rec.events


def ln_model(api, prob):
    """min x^2 - ln(x) over [-10, 10] from x = 3 with a wide first step: trial points with
    x <= 0 cannot be evaluated (optimum 1/sqrt 2)."""
    api.load_lp(prob, [0.0, 1.0], [(ord("E"), 0.0, {1: -1.0})], lb=[-10, -1e20], ub=[10, 1e20])
    ln_x = [(MARK, 0.0)] + col(0) + [(FN, 15.0)]
    add_pieces(api, prob, [(0, ROWFORMULA, 1.0, op(op(col(0), num(2), POW), ln_x, MINUS))])
    assert api.KRVNnlpsetinitval(prob, 1, api.array(INT, [0]), api.array(DBL, [3.0])) == 0
    assert api.KRVNsetdblcontrol(prob, STEPBOUND, 50.0) == 0


@pytest.mark.parametrize("route", ["opt", "nlp"])
def test_evaluation_errors_are_reported_and_counted(api, prob, route):
    ln_model(api, prob)
    rec = Recorder(api, prob)
    rec.add("evalerror", route)
    lines = []
    cb = MSG_CB(lambda k, data, msg, n, t: msg and lines.append(msg.decode()))
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    assert api.vector("KRVNgetsolution", prob, 1)[1][0] == pytest.approx(2 ** -0.5, abs=1e-5)
    errors = [e for e in rec.events if e[0] == "evalerror"]
    assert errors and all(e[2:] == (0, -1) for e in errors)
    lines.clear()
    fn = api.KNLPprintevalinfo if route == "nlp" else api.KRVNnlpprintevalinfo
    assert fn(prob.nlp if route == "nlp" else prob) == 0
    assert any(f"row 0, row formula: {len(errors)} evaluation error" in l for l in lines), lines


def test_slpstart_refuses_and_slpend_fails_the_solve(api, prob):
    rosenbrock(api, prob)
    rec = Recorder(api, prob)
    rec.add("slpstart", "nlp", answer=lambda: 1)
    rec.add("iterstart", "opt")
    assert api.optimize(prob) == (0, STOPPED, NOTFOUND)
    assert rec.words() == ["slpstart"]
    rec.add("slpstart", "nlp", answer=lambda: 0)
    rec.add("slpend", "nlp", answer=lambda: 1)
    assert api.optimize(prob)[0] == 2
    assert statuses(api, prob)[0] == FAILED
    assert "slpend" in api.error(prob)


def test_companion_registration_is_single_and_cleared_by_null(api, prob):
    rosenbrock(api, prob)
    rec = Recorder(api, prob)
    first = rec.add("iterstart", "nlp")
    rec.events.clear()
    second = rec.add("iterstart", "nlp", answer=lambda: 1)  # replaces the first
    assert api.optimize(prob)[1] == STOPPED
    assert len(rec.events) == 1
    assert api.KNLPsetcbiterstart(prob.nlp, C.cast(None, PLAIN_CB), None) == 0
    rec.events.clear()
    assert api.optimize(prob)[1] == COMPLETED
    assert rec.events == []
    del first, second


def test_slp_lines_reach_the_companion_message_callback(api, prob):
    rosenbrock(api, prob)
    lines = []
    cb = MSG_CB(lambda k, data, msg, n, t: lines.append((k, msg.decode(), n, t)))
    assert api.KNLPsetcbmessage(prob.nlp, cb, None) == 0
    api.optimize(prob)
    assert lines and all(k == prob.nlp.value and t == 1 and n == len(m)
                         for k, m, n, t in lines)
    assert any("SLP iteration" in m for _, m, _, _ in lines)


def test_removed_callback_is_not_called(api, prob):
    rosenbrock(api, prob)
    rec = Recorder(api, prob)
    fn = rec.add("iterend")
    assert api.KRVNremovecbslpiterend(prob, fn, None) == 0
    assert api.KRVNremovecbslpiterend(prob, fn, None) == 1
    api.optimize(prob)
    assert rec.events == []


def test_destroy_event_is_set_and_cleared(api, prob):
    # raised when the pair is destroyed (tests/krvn/test_env.py), never by a solve
    fn = PLAIN_CB(lambda *a: 0)
    assert api.KNLPsetcbdestroy(prob.nlp, fn, None) == 0
    assert api.KNLPsetcbdestroy(prob.nlp, C.cast(None, PLAIN_CB), None) == 0


DRCOL_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP, INT, INT, DBL, PDBL, DBL, DBL)


class AllType(C.Structure):
    _fields_ = [("value", DBL), ("tag", INT)]


def ratio_model(api, prob, y):
    """Columns y in [0, 2], z = 0.5, r in [0, 1]; row 0: y * r - z = 0 determines r = z / y
    (the coefficient of r is the formula y: y is its determining column)."""
    api.load_lp(prob, [0.0, 0.0, 1.0], [(ord("E"), 0.0, {1: -1.0})], lb=[0, 0.5, 0],
                ub=[2, 0.5, 1])
    add_pieces(api, prob, [(0, 2, 1.0, col(0))])
    assert api.KRVNnlpsetinitval(prob, 2, api.array(INT, [0, 1]), api.array(DBL, [y, 0.5])) == 0
    assert api.KRVNslpsetdetrow_witharraysizes(prob, 1, api.array(INT, [2]), 1,
                                               api.array(INT, [0]), 1) == 0


def current(api, prob, j):
    rec = AllType(0.0, 0)
    assert api.KNLPgetcolinfo(prob.nlp, 1, j, C.byref(rec)) == 0
    return rec.value


@pytest.mark.parametrize("route", ["opt", "nlp"])
@pytest.mark.parametrize("y, answer, value, events", [
    (2.0, 1, 0.25, []),                      # y large: r = z / y, no call
    (0.0, 1, 0.75, [(2, 0, 0.0, 0.0, 1.0)]), # y = 0: the callback holds r at its value
    (0.0, 0, 0.0, [(2, 0, 0.0, 0.0, 1.0)]),  # nothing done: cascading r fails
])
def test_drcol_for_a_small_determining_column(api, prob, route, y, answer, value, events):
    ratio_model(api, prob, y)
    seen, fails = [], []

    def drcol(handle, data, c, detcol, detval, newvalue, lb, ub):
        seen.append((c, detcol, detval, lb, ub))
        newvalue[0] = 0.75
        return answer

    fn = DRCOL_CB(drcol)
    fail = COL_CB(lambda h, d, c: fails.append(c) or 0)
    if route == "opt":
        assert api.KRVNaddcbslpdrcol(prob, fn, None, 0) == 0
    else:
        assert api.KNLPsetcbdrcol(prob.nlp, fn, None) == 0
    assert api.KRVNaddcbslpcascadevarfail(prob, fail, None, 0) == 0
    assert api.KRVNslpcascade(prob) == 0
    assert seen == events
    assert current(api, prob, 2) == pytest.approx(value)
    assert fails == ([2] if y == 0 and answer == 0 else [])


def test_companion_callback_reaches_its_problem_and_interrupts(api, prob):
    # What the module does in a companion callback: find the optimizer handle, read from it,
    # and after a failure interrupt with reason 7 (a callback failed).
    rosenbrock(api, prob)
    seen = []

    def iterend(k, data):
        owner, it = VOIDP(), C.c_int()
        assert api.KNLPgetptrattrib(k, 12601, C.byref(owner)) == 0
        assert api.KRVNgetintattrib(owner, 1394, C.byref(it)) == 0  # served inside the solve
        seen.append(owner.value)
        if len(seen) == 2:
            assert api.KNLPinterrupt(k, 7) == 0
        return 0

    fn = PLAIN_CB(iterend)
    assert api.KNLPsetcbiterend(prob.nlp, fn, None) == 0
    assert api.optimize(prob)[1] == STOPPED
    assert api.int_attr(prob, STOPSTATUS) == 7
    assert seen == [prob.prob.value] * 2


def test_an_unevaluable_start_point_is_reported(api, prob):
    # ln(x) at the start x = -1 (bounds [-2, 2]): the solve fails, the error is counted.
    api.load_lp(prob, [0.0, 1.0], [(ord("E"), 0.0, {1: -1.0})], lb=[-2, -1e20], ub=[2, 1e20])
    add_pieces(api, prob, [(0, ROWFORMULA, 1.0, [(MARK, 0.0)] + col(0) + [(FN, 15.0)])])
    assert api.KRVNnlpsetinitval(prob, 1, api.array(INT, [0]), api.array(DBL, [-1.0])) == 0
    rec = Recorder(api, prob)
    rec.add("evalerror", "nlp")
    assert api.optimize(prob)[0] == 6
    assert "the start point cannot be evaluated" in api.error(prob)
    assert rec.events == [("evalerror", "nlp", 0, -1)]
