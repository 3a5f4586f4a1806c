"""The tuner through the C API of libkrvn: candidate solves, the best settings applied, method
files and problem-set files."""
import ctypes as C

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

from tests.krvn.three_rows import A, B, OBJ

INT, DBL, CHARP, VOIDP = C.c_int, C.c_double, C.c_char_p, C.c_void_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
MSG_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT, INT)

SIGNATURES = {
    "KRVNsetintcontrol": (VOIDP, INT, INT),
    "KRVNgetintcontrol": (VOIDP, INT, PINT),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNwriteprob": "pcc",
    "KRVNaddcbmessage": (VOIDP, MSG_CB, VOIDP, INT),
    "KRVNtune": "pc",
    "KRVNtuneprobsetfile": (VOIDP, CHARP, INT, INT),
    "KRVNtunerwritemethod": "pc",
    "KRVNtunerreadmethod": "pc",
}

DEFAULTALG, PRESOLVE, LPITERLIMIT, VARSELECTION = 8023, 8011, 8012, 8025
NODESELECTION, BRANCHCHOICE = 8026, 8162
CONTROLS = {"defaultalg": DEFAULTALG, "presolve": PRESOLVE, "lpiterlimit": LPITERLIMIT,
            "varselection": VARSELECTION, "nodeselection": NODESELECTION,
            "branchchoice": BRANCHCHOICE}
OPTIMAL = 1

# The three-row model (three_rows.py), integer columns.


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


@pytest.fixture
def new_prob(api, new_problem):
    def create(integer=True):
        n = len(OBJ)
        rows = [(ord("L"), rhs, dict(enumerate(row))) for row, rhs in zip(A, B)]
        prob = api.load_lp(new_problem(), OBJ, rows, [0.0] * n, [10.0] * n,
                           types=b"I" * n if integer else None)
        assert api.KRVNchgobjsense(prob, -1) == 0
        return prob
    return create


def optimum(integer):
    res = milp(-OBJ, constraints=LinearConstraint(A, -np.inf, B),
               integrality=np.ones(3) if integer else np.zeros(3), bounds=Bounds(0, 10))
    assert res.status == 0
    return -res.fun


def control(api, prob, ident):
    v = INT()
    assert api.KRVNgetintcontrol(prob, ident, C.byref(v)) == 0
    return v.value


def solution_value(api, prob):
    status, x = api.vector("KRVNgetsolution", prob, 3)
    return status, float(OBJ @ np.array(x))


def assert_best_applied(api, prob, lines, before):
    """The settings of the best candidate named in the tuner's last line are the problem's
    controls now; "current settings" leaves them as they were before tuning."""
    best = [line for line in lines if line.startswith("tuner: finished")]
    assert len(best) == 1
    text = best[0].split("best: ", 1)[1].rsplit(" (target value", 1)[0]
    chosen = dict(item.split("=") for item in text.split(", ")) if text != "current settings" \
        else {}
    assert set(chosen) <= set(CONTROLS), chosen
    for name, ident in CONTROLS.items():
        assert control(api, prob, ident) == int(chosen.get(name, before[name])), name


def test_tune_mip_applies_a_candidate_and_keeps_its_solution(api, new_prob, tmp_path):
    prob = new_prob()
    lines = []
    cb = MSG_CB(lambda p, d, msg, n, t: lines.append(msg.decode()) if msg else None)
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    before = {name: control(api, prob, ident) for name, ident in CONTROLS.items()}
    assert api.KRVNtune(prob, b"") == 0, api.error(prob)
    assert_best_applied(api, prob, lines, before)
    status, value = solution_value(api, prob)
    assert status == OPTIMAL and value == pytest.approx(optimum(True))
    # the built-in MIP method, written, read back and written again unchanged
    first, second = tmp_path / "a.tmf", tmp_path / "b.tmf"
    assert api.KRVNtunerwritemethod(prob, str(first).encode()) == 0
    assert "varselection = 1, 2, 3" in first.read_text()
    assert api.KRVNtunerreadmethod(prob, str(first).encode()) == 0
    assert api.KRVNtunerwritemethod(prob, str(second).encode()) == 0
    assert second.read_text() == first.read_text()


def test_tune_picks_the_setting_that_solves(api, new_prob, tmp_path):
    """With no simplex iteration allowed the current settings cannot solve the LP; the
    method's other value can, and is applied."""
    prob = new_prob(integer=False)
    assert api.KRVNsetintcontrol(prob, LPITERLIMIT, 0) == 0
    method = tmp_path / "m.tmf"
    method.write_text("# iterations\nTARGET 2\nlpiterlimit = 0, 100000\n")
    assert api.KRVNtunerreadmethod(prob, str(method).encode()) == 0
    assert api.KRVNtune(prob, b"") == 0, api.error(prob)
    assert control(api, prob, LPITERLIMIT) == 100000
    status, value = solution_value(api, prob)
    assert status == OPTIMAL and value == pytest.approx(optimum(False))


@pytest.mark.parametrize("text, where", [
    ("presolve = 0, 7\n", ":1:"),
    ("# c\nnosuchcontrol = 1\n", ":2:"),
    ("TARGET 9\n", ":1:"),
    ("defaultalg = 2, x\n", ":1:"),
    ("mpsobjname = 1\n", ":1:"),
])
def test_bad_method_file_changes_nothing(api, new_prob, tmp_path, text, where):
    prob = new_prob()
    before, after, bad = tmp_path / "before.tmf", tmp_path / "after.tmf", tmp_path / "bad.tmf"
    assert api.KRVNtunerwritemethod(prob, str(before).encode()) == 0
    bad.write_text(text)
    assert api.KRVNtunerreadmethod(prob, str(bad).encode()) == 3
    assert where in api.error(prob)
    assert api.KRVNtunerwritemethod(prob, str(after).encode()) == 0
    assert after.read_text() == before.read_text()
    assert api.KRVNtunerreadmethod(prob, str(tmp_path / "missing.tmf").encode()) == 3


def test_method_to_stdout_is_information_lines(api, new_prob):
    prob = new_prob(integer=False)
    lines = []
    cb = MSG_CB(lambda p, d, msg, n, t: lines.append((t, msg.decode())) if msg else None)
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    assert api.KRVNtunerwritemethod(prob, b"stdout") == 0
    texts = [m for t, m in lines if t == 1]
    assert "defaultalg = 2, 3, 4" in texts and not any("varselection" in m for m in texts)


def test_tune_problem_set_leaves_the_model_alone(api, new_prob, new_problem, tmp_path):
    for name, integer in (("one.lp", True), ("two.mps", False)):
        src = new_prob(integer)
        assert api.KRVNwriteprob(src, str(tmp_path / name).encode(), b"") == 0
    setfile = tmp_path / "set.txt"
    setfile.write_text("# two problems\none.lp\n\ntwo.mps\n")
    prob = new_problem()
    lines = []
    cb = MSG_CB(lambda p, d, msg, n, t: lines.append(msg.decode()) if msg else None)
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    method = tmp_path / "m.tmf"
    method.write_text("presolve = 0, 1\n")
    assert api.KRVNtunerreadmethod(prob, str(method).encode()) == 0
    before = {name: control(api, prob, ident) for name, ident in CONTROLS.items()}
    assert api.KRVNtuneprobsetfile(prob, str(setfile).encode(), -1, 0) == 0, api.error(prob)
    assert api.int_attr(prob, 1001) == 0 and api.int_attr(prob, 1018) == 0
    assert_best_applied(api, prob, lines, before)
    setfile.write_text("one.lp\nmissing.lp\n")
    assert api.KRVNtuneprobsetfile(prob, str(setfile).encode(), -1, 0) == 3
    assert "set.txt:2:" in api.error(prob)
    assert api.KRVNtuneprobsetfile(prob, str(setfile).encode(), 2, 0) == 1


def test_tune_stops_on_request_and_keeps_the_best_so_far(api, make_api, new_prob, tmp_path):
    """A message callback interrupts once the first candidate is reported: the second
    candidate's solve stops, the loop ends, and the current settings stay the best. (Lines
    after a stop request reach the log file only.)"""
    prob = new_prob()
    extra = make_api({"KRVNinterrupt": (VOIDP, INT), "KRVNsetlogfile": "pc"})
    log = tmp_path / "tune.log"
    assert extra.KRVNsetlogfile(prob, str(log).encode()) == 0
    lines = []

    def on_message(p, d, msg, n, t):
        if msg:
            lines.append(msg.decode())
            if lines[-1].startswith("tuner: candidate 0"):
                extra.KRVNinterrupt(prob, 9)

    cb = MSG_CB(on_message)
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    assert api.KRVNtune(prob, b"") == 0
    assert lines[-1].startswith("tuner: candidate 0")
    assert "tuner: stopped after 2 of" in log.read_text()
    assert control(api, prob, DEFAULTALG) == 1 and control(api, prob, PRESOLVE) == 1
    assert api.int_attr(prob, 1250) == 9  # stopstatus: the user's stop


def test_method_file_default_name(api, make_api, new_prob, tmp_path, monkeypatch):
    prob = new_prob(integer=False)
    extra = make_api({"KRVNsetprobname": "pc"})
    assert extra.KRVNsetprobname(prob, b"tuned") == 0
    monkeypatch.chdir(tmp_path)
    assert api.KRVNtunerwritemethod(prob, b"") == 0
    assert "defaultalg = 2, 3, 4" in (tmp_path / "tuned.tmf").read_text()
    assert api.KRVNtunerreadmethod(prob, None) == 0
