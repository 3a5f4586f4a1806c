"""The native entry points of the nonlinear solver's old callback kinds (setcb<word>, 64-85),
called exactly as the nonlinear solver calls them (through ctypes, with a problem's companion
handle and a registration entry as user data): what each passes to the callable, what it
returns and writes under the old answer rules, and what a failure does."""
import ctypes
import warnings
import weakref

import numpy as np
import pytest

import korvex

from native_entry import C_DBL, C_INT, C_PTR, C_STR, DBL_P, INT_P, Native as _Native, parked

# Native parameters after (companion handle, user data) and the result type of each kind.
SIGNATURES = {
    64: (C_INT, []), 65: (C_INT, []), 66: (C_INT, [C_INT]), 67: (C_INT, [C_INT]),
    68: (C_INT, [C_INT, C_INT]), 69: (C_INT, []), 70: (C_INT, []),
    71: (C_INT, [C_INT, C_INT, C_DBL, DBL_P, C_DBL, C_DBL]), 72: (C_INT, []),
    73: (C_INT, []), 74: (C_INT, [C_INT]), 75: (C_INT, [ctypes.py_object, C_STR, INT_P]),
    76: (C_INT, [ctypes.py_object, C_STR, INT_P]), 77: (C_INT, [ctypes.py_object, C_STR]),
    78: (C_INT, [INT_P]), 79: (C_INT, []), 80: (C_INT, []), 81: (C_INT, []),
    82: (None, [C_STR, C_INT, C_INT]), 83: (C_INT, []), 84: (C_INT, [INT_P]),
    85: (C_INT, [INT_P]),
}
# The kinds without arguments of their own, and what they answer after a failure.
DISPATCHED = {64: 0, 65: 0, 69: 0, 70: 0, 72: 1, 73: 1, 79: 0, 80: 0, 81: 0, 83: 0}
NAMES = {66: "cascadevar", 71: "drcol", 74: "itervar", 83: "slpintsol", 72: "iterend"}


def _module():
    lib = ctypes.CDLL(korvex._korvex.__file__)
    if not hasattr(lib, "korvex_legacy_nonlinear_entry_point"):
        pytest.skip("entry points are reachable in a development build only",
                    allow_module_level=True)
    lib.korvex_legacy_nonlinear_entry_point.restype = C_PTR
    lib.korvex_legacy_nonlinear_entry_point.argtypes = [C_INT]
    return lib


LIB = _module()


def companion(p):
    """The problem's nonlinear companion handle (the field after the optimizer handle)."""
    return ctypes.c_void_p.from_address(id(p) + object.__basicsize__ + 24).value


class Native(_Native):
    """Calls the entry point of `kind` for problem `p` (through its companion handle) with a
    registration of `callable`."""

    def __init__(self, p, kind, callable, data=None):
        restype, argtypes = SIGNATURES[kind]
        super().__init__(p, LIB.korvex_legacy_nonlinear_entry_point(kind), restype, argtypes,
                         callable, data)
        self.handle = companion(p)

    def __call__(self, *args, handle=None):
        return super().__call__(*args, prob=handle or None)


@pytest.fixture
def p():
    q = korvex.problem()
    q.setOutputEnabled(False)
    q.addVariables(3)
    return q


def returning(value, seen=None):
    def callback(prob, data, *extras):
        if seen is not None:
            seen.append((prob, data, extras))
        if isinstance(value, BaseException):
            raise value
        return value
    return callback


class TruthRaises:
    def __bool__(self):
        raise ArithmeticError("no truth")


def test_every_nonlinear_kind_has_an_entry_point_and_no_other():
    addresses = [LIB.korvex_legacy_nonlinear_entry_point(k) for k in range(64, 86)]
    assert all(addresses) and len(set(addresses)) == 22
    for kind in (-1, 0, 40, 63, 86):
        assert LIB.korvex_legacy_nonlinear_entry_point(kind) is None


def test_the_callable_gets_a_problem_around_both_handles(p):
    seen = []

    def callback(prob, data):
        seen.append((prob is not p, isinstance(prob, korvex.problem), data,
                     companion(prob) == companion(p), prob.attributes.cols))

    Native(p, 64, callback, data={"d": 1})()
    assert seen == [(True, True, {"d": 1}, True, 3)]


# ---- The kinds on the dispatcher ---------------------------------------------------------

LOOSE = [(3, 3), (-2, -2), (True, 1), (np.int64(-7), -7), (None, 0), ("text", -1), (2.0, -1)]


@pytest.mark.parametrize("kind", sorted(DISPATCHED))
@pytest.mark.parametrize("value, expected", LOOSE)
def test_dispatched_kinds_answer_the_loose_integer(p, kind, value, expected):
    assert Native(p, kind, returning(value))() == expected
    assert parked(p) is None


@pytest.mark.parametrize("kind", sorted(DISPATCHED))
@pytest.mark.parametrize("value", [ValueError("raised"), 2 ** 31])
def test_a_failed_dispatched_call(p, kind, value):
    assert Native(p, kind, returning(value))() == DISPATCHED[kind]
    error = parked(p)
    if isinstance(value, BaseException):
        assert error is value
    else:
        assert str(error) == "Value 2147483648 is out of range for 32-bit integer"


@pytest.mark.parametrize("kind", [84, 85])
@pytest.mark.parametrize("value, expected", LOOSE)
def test_node_kinds_write_the_out_parameter_and_return_it(p, kind, value, expected):
    target = C_INT(5)
    assert Native(p, kind, returning(value))(ctypes.byref(target)) == expected
    assert target.value == expected


@pytest.mark.parametrize("kind", [84, 85])
def test_a_failed_node_call_keeps_the_out_parameter(p, kind):
    target = C_INT(5)
    assert Native(p, kind, returning(KeyError("k")))(ctypes.byref(target)) == 5
    assert target.value == 5
    assert isinstance(parked(p), KeyError)


# ---- Truth-valued kinds ------------------------------------------------------------------

TRUTH_ARGS = {66: (4,), 67: (2,), 68: (1, 2)}


@pytest.mark.parametrize("kind", sorted(TRUTH_ARGS))
@pytest.mark.parametrize("value, expected", [(5, 1), (0, 0), (None, 0), ([], 0), ("x", 1),
                                             (0.0, 0)])
def test_truth_kinds(p, kind, value, expected):
    seen = []
    assert Native(p, kind, returning(value, seen))(*TRUTH_ARGS[kind]) == expected
    assert seen[0][2] == TRUTH_ARGS[kind]
    assert parked(p) is None


@pytest.mark.parametrize("kind", sorted(TRUTH_ARGS))
@pytest.mark.parametrize("value", [RuntimeError("boom"), TruthRaises()])
def test_a_failed_truth_call_answers_minus_one_and_is_relayed(p, kind, value):
    assert Native(p, kind, returning(value))(*TRUTH_ARGS[kind]) == -1
    error = parked(p)
    assert isinstance(error, (RuntimeError, ArithmeticError))


# ---- drcol, itervar --------------------------------------------------------------------------

@pytest.mark.parametrize("value, expected", [(2.5, 2.5), (3, 3.0), (np.float32(1.5), 1.5),
                                             (np.int16(-4), -4.0), (True, 1.0)])
def test_drcol_number_fixes_the_value(p, value, expected):
    seen = []
    newvalue = C_DBL(-9.0)
    assert Native(p, 71, returning(value, seen))(7, 2, 0.125, ctypes.byref(newvalue),
                                                 -1.0, 4.0) == 1
    assert newvalue.value == expected
    assert seen[0][2] == (2, 0.125, -1.0, 4.0)  # the column itself is not passed


def test_drcol_none_leaves_the_value(p):
    newvalue = C_DBL(-9.0)
    assert Native(p, 71, returning(None))(7, 2, 0.0, ctypes.byref(newvalue), 0.0, 1.0) == 0
    assert newvalue.value == -9.0 and parked(p) is None


@pytest.mark.parametrize("value", ["2.5", [1.0], np.uint8(3)])
def test_drcol_refuses_other_answers(p, value):
    newvalue = C_DBL(-9.0)
    assert Native(p, 71, returning(value))(7, 2, 0.0, ctypes.byref(newvalue), 0.0, 1.0) == -1
    assert newvalue.value == -9.0
    error = parked(p)
    assert isinstance(error, korvex.SolverError)
    assert str(error) == "drcol callback must return a number or None"


@pytest.mark.parametrize("value, expected", [(7, 7), (-1, -1), (np.int32(11), 11), (0, 0)])
def test_itervar_answers_the_status(p, value, expected):
    seen = []
    assert Native(p, 74, returning(value, seen))(2) == expected
    assert seen[0][2] == (2,)


@pytest.mark.parametrize("value, text", [
    (7.0, "itervar callback did not return an integer"),
    (None, "itervar callback did not return an integer"),
    (2 ** 32, "Value 4294967296 is out of range for 32-bit integer"),
])
def test_itervar_refusals_answer_zero(p, value, text):
    assert Native(p, 74, returning(value))(2) == 0
    assert str(parked(p)) == text


# ---- Multistart jobs -------------------------------------------------------------------------

@pytest.mark.parametrize("kind", [75, 76])
@pytest.mark.parametrize("value, status", [(None, 5), (1, 1), (0, 0), (np.int64(2), 2)])
def test_job_status(p, kind, value, status):
    job = {"job": 1}
    seen = []
    target = C_INT(5)
    assert Native(p, kind, returning(value, seen))(job, b"job one", ctypes.byref(target)) == 0
    assert target.value == status
    assert seen[0][2][0] is job and seen[0][2][1] == "job one"


@pytest.mark.parametrize("kind, word", [(75, "msjobend"), (76, "msjobstart")])
def test_job_refusal(p, kind, word):
    target = C_INT(5)
    assert Native(p, kind, returning("1"))(None, b"j", ctypes.byref(target)) == -1
    assert target.value == 5
    assert str(parked(p)) == f"{word} callback must return an integer or None"


@pytest.mark.parametrize("kind", [75, 76, 77])
def test_a_job_without_object_passes_none(p, kind):
    seen = []
    args = [C_PTR(None), None] + ([ctypes.byref(C_INT(0))] if kind != 77 else [])
    restype, argtypes = SIGNATURES[kind]
    proto = ctypes.CFUNCTYPE(restype, C_PTR, C_PTR, C_PTR, *argtypes[1:])
    fn = proto(LIB.korvex_legacy_nonlinear_entry_point(kind))
    entry = [weakref.ref(p), returning(None, seen), None, 0]
    assert fn(companion(p), id(entry), *args) == 0
    assert seen[0][2] == (None, None)
    assert parked(p) is None


@pytest.mark.parametrize("value, expected", [(None, 0), (3, 0), ("x", 0),
                                             (OSError("o"), -1)])
def test_mswinner_ignores_the_answer(p, value, expected):
    job = object()
    seen = []
    assert Native(p, 77, returning(value, seen))(job, b"best") == expected
    assert seen[0][2] == (job, "best")


# ---- preupdatelinearization, message ---------------------------------------------------------

@pytest.mark.parametrize("value, when", [(True, 1), ([], 0), (7, 1), (None, 0)])
def test_preupdatelinearization_writes_the_truth(p, value, when):
    seen = []
    target = C_INT(3)
    assert Native(p, 78, returning(value, seen))(ctypes.byref(target)) == 0
    assert target.value == when
    assert seen[0][2] == (3,)


@pytest.mark.parametrize("value, error, text", [
    (ZeroDivisionError("z"), ZeroDivisionError, "z"),
    (TruthRaises(), ArithmeticError, "no truth")])
def test_a_failed_preupdatelinearization_keeps_when(p, value, error, text):
    target = C_INT(-1)
    assert Native(p, 78, returning(value))(ctypes.byref(target)) == -1
    assert target.value == -1
    found = parked(p)
    assert type(found) is error and str(found) == text


@pytest.mark.parametrize("msg, extras", [(b"caf\xc3\xa9", ("caf\u00e9", 3)), (None, (None, 3))])
def test_message_passes_text_and_type(p, msg, extras):
    seen = []
    assert Native(p, 82, returning(12, seen))(msg, 99, 3) is None
    assert seen[0][2] == extras
    assert parked(p) is None


# ---- Failures without an owner ---------------------------------------------------------------

@pytest.mark.parametrize("kind, args, answer", [
    (66, (1,), -1), (72, (), 1), (64, (), 0), (74, (1,), 0),
])
def test_a_dead_registration_goes_to_the_unraisable_hook(monkeypatch, kind, args, answer):
    q = korvex.problem()
    live = korvex.problem()
    call = Native(q, kind, returning(None))
    del q
    reports = []
    monkeypatch.setattr("sys.unraisablehook", reports.append)
    assert call(*args, handle=companion(live)) == answer
    assert len(reports) == 1
    assert str(reports[0].exc_value) == ("Internal error: Weak reference to original problem "
                                         "has been cleared")
    word = {66: "cascadevar", 72: "iterend", 64: "cascadeend", 74: "itervar"}[kind]
    assert reports[0].object == f"Unhandled exception in {word} callback"
    assert parked(live) is None


def test_the_relay_names_the_kind(p, monkeypatch):
    """The exception parked on the problem carries the kind's callback name as context:
    intsol answers under the name slpintsol."""
    reports = []
    monkeypatch.setattr("sys.unraisablehook", reports.append)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert Native(p, 83, returning(KeyError("k")))() == 0
    assert isinstance(parked(p), KeyError)


@pytest.mark.parametrize("kind", [64, 66, 77])
def test_an_unread_failure_is_dropped_safely_when_the_environment_stops(run_python, kind):
    """A failed call parks its exception on the problem; the exception's traceback holds the
    callable's frame and, through the frame that called the entry point, the problem.
    Stopping the environment drops the exception, which releases the problem during its own
    teardown: nothing may be released twice."""
    script = f"""
import gc, sys, weakref, ctypes
sys.path.insert(0, "tests/callbacks")
import korvex
from test_nonlinear_legacy_entry_points import Native, SIGNATURES
def fail(problem, data, *extras):
    keep = problem  # the frame holds the temporary problem
    raise OSError("unread")
def run():
    q = korvex.problem()  # a local of the frame that calls the entry point
    args = {{64: (), 66: (1,), 77: (object(), b"d")}}[{kind}]
    Native(q, {kind}, fail)(*args)
for _ in range(3):
    run()
korvex.free()
gc.collect()
p = korvex.problem()
p.addVariables(2)
print(p.attributes.cols)
"""
    # freed memory is overwritten, so that a second release of it fails loudly
    with pytest.MonkeyPatch.context() as mp:
        mp.setenv("MALLOC_PERTURB_", "165")
        mp.setenv("MALLOC_CHECK_", "3")
        out = run_python("-c", script)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.split() == ["2"]
