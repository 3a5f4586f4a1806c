"""The native entry points of the old optimizer kinds (40-63) and of strong branching, called
exactly as the library calls them (through ctypes, with a problem's handle and a registration
entry as user data): what each passes to the callable, what it returns and what it writes under
the old result rules. This reaches the kinds the library does not raise yet as well. What they
do alike with the current entry points is tested in test_shared_entry_points.py."""
import ctypes
import warnings

import numpy as np
import pytest

import korvex

from native_entry import (C_DBL, C_INT, C_PTR, C_STR, DBL_P, INT_P, PTR_P, Native as _Native,
                          assert_parked, entry_point_library, handle, parked, returning)

# Native parameters after (problem handle, user data) and the result type of each kind.
SIGNATURES = {
    40: (None, [INT_P]), 41: (C_INT, []), 42: (None, [C_PTR, PTR_P]), 43: (C_INT, []),
    44: (None, [C_INT, INT_P]), 45: (None, []), 46: (None, [DBL_P] * 4), 47: (C_INT, []),
    48: (None, []), 49: (None, []), 50: (C_INT, []), 51: (None, [C_STR, C_INT, C_INT]),
    52: (None, [C_PTR]), 53: (None, [C_INT, C_INT, C_INT]), 54: (None, [C_INT]),
    55: (None, []), 56: (None, [INT_P]), 57: (None, [C_INT, INT_P, DBL_P]),
    58: (None, [INT_P]), 59: (None, [C_STR, C_INT]), 60: (C_INT, []), 61: (None, []),
    62: (None, []), 63: (None, []),
}
WORDS = dict(zip(range(40, 64), [
    "bariteration", "barlog", "chgbranchobject", "cutlog", "cutround", "destroymt",
    "gapnotify", "miplog", "infnode", "intsol", "lplog", "message", "mipthread", "newnode",
    "nodecutoff", "nodelpsolved", "optnode", "preintsol", "prenode", "usersolnotify",
    "checktime", "beforeobjective", "afterobjective", "presolve"]))


LIB = entry_point_library()


def Native(p, kind, callable, data=None):
    """Calls the entry point of `kind` (an old kind, or "strongbranchsolve") for problem `p`
    with a registration of `callable`."""
    if kind == "strongbranchsolve":  # its entry has three items, no priority
        return _Native(p, LIB.korvex_strongbranchsolve_entry_point(), C_INT, [C_INT], callable,
                       data, extra=())
    restype, argtypes = SIGNATURES[kind]
    return _Native(p, LIB.korvex_legacy_entry_point(kind), restype, argtypes, callable, data)


def test_every_old_kind_has_an_entry_point_and_no_other():
    addresses = [LIB.korvex_legacy_entry_point(k) for k in range(40, 64)]
    assert all(addresses) and len(set(addresses)) == 24
    assert LIB.korvex_strongbranchsolve_entry_point() not in addresses
    for kind in (-1, 0, 39, 64, 85):
        assert LIB.korvex_legacy_entry_point(kind) is None


# ---- The loose integer rule ---------------------------------------------------------------

# An integer as it is, None 0, any other object -1 (no error).
LOOSE = [(3, 3), (-2, -2), (True, 1), (np.int32(3), 3), (np.int64(-7), -7),
         (-2 ** 31, -2 ** 31), (None, 0), ("text", -1), (2.0, -1), (np.uint8(3), -1),
         ([1], -1)]
RESULT_KINDS = {41: 1, 43: 1, 47: 1, 60: 1, 50: 0}  # kind: what a failed call returns


@pytest.mark.parametrize("kind", sorted(RESULT_KINDS))
@pytest.mark.parametrize("value, expected", LOOSE)
def test_kinds_answering_the_integer(p, kind, value, expected):
    seen = []
    assert Native(p, kind, returning(value, seen))() == expected
    assert seen == [()]
    assert parked(p) is None


@pytest.mark.parametrize("kind", sorted(RESULT_KINDS))
@pytest.mark.parametrize("value, text", [
    (ValueError("raised"), None),
    (2 ** 31, "Value 2147483648 is out of range for 32-bit integer"),
    (-2 ** 31 - 1, "Value -2147483649 is out of range for 32-bit integer"),
])
def test_a_failed_call_answers_one_but_lplog_zero(p, kind, value, text):
    assert Native(p, kind, returning(value))() == RESULT_KINDS[kind]
    error = parked(p)
    if text is None:
        assert error is value
    else:
        assert isinstance(error, korvex.InterfaceError) and str(error) == text


PARAMETER_KINDS = [40, 56, 58]  # bariteration, optnode, prenode: into the int out-parameter


@pytest.mark.parametrize("kind", PARAMETER_KINDS)
@pytest.mark.parametrize("value, expected", LOOSE)
def test_kinds_writing_the_integer(p, kind, value, expected):
    target = C_INT(5)
    assert Native(p, kind, returning(value))(ctypes.byref(target)) is None
    assert target.value == expected
    assert parked(p) is None


@pytest.mark.parametrize("kind", PARAMETER_KINDS)
@pytest.mark.parametrize("value, error", [
    (KeyError("raised"), KeyError),
    (2 ** 40, "Value 1099511627776 is out of range for 32-bit integer")])
def test_a_failed_call_leaves_the_out_parameter(p, kind, value, error):
    target = C_INT(5)
    Native(p, kind, returning(value))(ctypes.byref(target))
    assert target.value == 5
    assert_parked(p, error)


# ---- Kinds whose result is ignored ---------------------------------------------------------

NOTIFY = {45: (), 48: (), 49: (), 55: (), 61: (), 62: (), 63: (), 51: (b"line", 4, 1),
          53: (1, 2, 3), 54: (12,), 59: (b"sol", 0)}


@pytest.mark.parametrize("kind", sorted(NOTIFY))
@pytest.mark.parametrize("value", [None, 7, "anything"])
def test_notifications_ignore_the_result_without_a_warning(p, kind, value):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert Native(p, kind, returning(value))(*NOTIFY[kind]) is None
    assert parked(p) is None


@pytest.mark.parametrize("kind", sorted(NOTIFY))
def test_an_exception_in_a_notification_is_parked(p, kind):
    Native(p, kind, returning(LookupError("parked")))(*NOTIFY[kind])
    error = parked(p)
    assert isinstance(error, LookupError) and str(error) == "parked"


@pytest.mark.parametrize("kind, args, extras", [
    (54, (12,), (12,)),
    (51, (b"caf\xc3\xa9", 99, 3), ("caf\u00e9", 3)),   # the length is not passed on
    (51, (None, 0, -1), (None, -1)),
    (53, (4, 9, 2), (4, 9, 2)),
    (59, (b"start", 5), ("start", 5)),
    (59, (None, 1), (None, 1)),
    (44, (1, None), (1,)),
    (57, (2, None, None), (2, 5.5)),
], ids=["nodecutoff", "message", "message-flush", "newnode", "usersolnotify",
        "usersolnotify-null", "cutround", "preintsol"])
def test_native_arguments_reach_the_callable_as_python_values(p, kind, args, extras):
    seen = []
    cells = {44: [C_INT(0)], 57: [C_INT(0), C_DBL(5.5)]}.get(kind, [])
    args = list(args)
    for i, cell in zip([i for i, a in enumerate(args) if a is None and kind in (44, 57)],
                       cells):
        args[i] = ctypes.byref(cell)
    Native(p, kind, returning(None, seen))(*args)
    assert seen == [extras]
    assert all(type(a) is type(b) for a, b in zip(seen[0], extras))


def test_a_message_that_is_not_utf8_fails_before_the_callable_runs(p):
    seen = []
    Native(p, 51, returning(None, seen))(b"bad \xff text", 9, 1)
    assert seen == []
    assert isinstance(parked(p), UnicodeDecodeError)


def test_the_callable_gets_a_temporary_problem_and_the_data(p):
    data = object()
    seen = []

    def callback(prob, d):
        seen.append((prob, d, prob.getProbName()))
    p.setProbName("owner")
    Native(p, 63, callback, data)()
    prob, d, name = seen[0]
    assert prob is not p and d is data and name == "owner"
    with pytest.raises(korvex.ModelError, match="^Problem is not initialized$"):
        prob.getProbName()


# ---- cutround -----------------------------------------------------------------------------

@pytest.mark.parametrize("value, action, text", [
    (None, 7, None), (2, 2, None), (True, 1, None), (np.int16(-3), -3, None),
    ("x", 7, "Problem in cutround callback: must return an integer or None"),
    (2.0, 7, "Problem in cutround callback: must return an integer or None"),
    (2 ** 31, 7, "Value 2147483648 is out of range for 32-bit integer"),
])
def test_cutround(p, value, action, text):
    cell = C_INT(7)
    Native(p, 44, returning(value))(0, ctypes.byref(cell))
    assert cell.value == action
    error = parked(p)
    assert (error is None) == (text is None)
    if text:
        assert isinstance(error, korvex.InterfaceError) and str(error) == text


# ---- gapnotify ----------------------------------------------------------------------------

GAP_TEXT = ("Problem in gapnotify callback: must return tuple of four elements, each being a "
            "number or None")


@pytest.mark.parametrize("value, targets, error", [
    ((None, 0.5, None, 2), (-0.5, 0.5, -2, 2.0), None),
    ((0.1, True, np.float64(3.5), np.int32(4)), (0.1, 1, 3.5, 4), None),
    ((None, None, None, None), (-0.5, -1, -2, -3), None),
    (None, (-0.5, -1, -2, -3), GAP_TEXT),
    ((0.1, "x", None, None), (-0.5, -1, -2, -3), GAP_TEXT),   # nothing written
    ((1, 2, 3), (-0.5, -1, -2, -3), GAP_TEXT),
    ([1, 2, 3, 4], (-0.5, -1, -2, -3), GAP_TEXT),
    ((0.25, None, None, 10 ** 400), (-0.5, -1, -2, -3), OverflowError),
])
def test_gapnotify(p, value, targets, error):
    cells = [C_DBL(v) for v in (-0.5, -1, -2, -3)]
    Native(p, 46, returning(value))(*(ctypes.byref(c) for c in cells))
    assert tuple(c.value for c in cells) == pytest.approx(targets)
    assert_parked(p, error)


# ---- preintsol ----------------------------------------------------------------------------

PREINTSOL_TEXT = ("Problem in preintsol callback: must return tuple of two elements, both being "
                  "a number or None")


@pytest.mark.parametrize("value, reject, cutoff, error", [
    (None, 0, 5.5, None),
    ((1, None), 1, 5.5, None),
    ((None, 7.5), 0, 7.5, None),
    ((0, 4), 0, 4.0, None),
    ((np.int32(1), 2.5), 1, 2.5, None),
    # A failed call rejects the solution and keeps the cutoff it was given.
    (ValueError("raised"), 1, 5.5, ValueError),
    ((1.5, None), 1, 5.5, PREINTSOL_TEXT),
    ((1, "x"), 1, 5.5, PREINTSOL_TEXT),          # both items checked before either is written
    (("no", 1.0), 1, 5.5, PREINTSOL_TEXT),
    ((1, 2, 3), 1, 5.5, PREINTSOL_TEXT),
    ([0, 7.5], 1, 5.5, PREINTSOL_TEXT),
    ((2 ** 31, None), 1, 5.5, "Value 2147483648 is out of range for 32-bit integer"),
    ((0, 10 ** 400), 1, 5.5, OverflowError),
])
def test_preintsol(p, value, reject, cutoff, error):
    seen = []
    r, c = C_INT(0), C_DBL(5.5)
    Native(p, 57, returning(value, seen))(1, ctypes.byref(r), ctypes.byref(c))
    assert seen == [(1, 5.5)]
    assert (r.value, c.value) == (reject, cutoff)
    assert_parked(p, error)


# ---- mipthread ----------------------------------------------------------------------------

def test_mipthread_gives_a_problem_around_the_worker_with_its_own_views(p):
    worker = korvex.problem()
    worker.setOutputEnabled(False)
    worker.addVariables(5)
    worker.setProbName("worker")
    p.addVariables(2)
    p.setProbName("master")
    seen = []

    def callback(prob, data, thread):
        seen.append((prob.getProbName(), thread.getProbName(), prob is not thread,
                     prob.attributes.cols, thread.attributes.cols))
        seen.append(thread)
        # the worker's problem belongs to the callback: it shares the master's lists
        try:
            thread.delCols([0])
        except korvex.InterfaceError as e:
            seen.append(str(e))
    Native(p, 52, callback)(handle(worker))
    # The worker's views answer for the worker, not for the master.
    assert seen[0] == ("master", "worker", True, 2, 5)
    assert seen[2] == "Cannot call problem.delCols inside a callback"
    assert parked(p) is None
    with pytest.raises(korvex.ModelError, match="^Problem is not initialized$"):
        seen[1].getProbName()
    assert worker.getProbName() == "worker" and worker.attributes.cols == 5


# ---- strong branching ----------------------------------------------------------------------

@pytest.mark.parametrize("value, expected, error", [
    (None, 0, None), (3, 3, None), (True, 1, None), (-5, -5, None),
    (np.int32(1), -1, "Problem in strongbranchsolve callback: must return an integer or None"),
    ("x", -1, "Problem in strongbranchsolve callback: must return an integer or None"),
    (1.0, -1, "Problem in strongbranchsolve callback: must return an integer or None"),
    (2 ** 31, -1, "Value 2147483648 is out of range for 32-bit integer"),
    (ArithmeticError("raised"), -1, ArithmeticError),
])
def test_strongbranchsolve(p, value, expected, error):
    seen = []
    assert Native(p, "strongbranchsolve", returning(value, seen), "d")(4) == expected
    assert seen == [(4,)]
    assert_parked(p, error)


# ---- failures before the callable runs -------------------------------------------------------

@pytest.mark.parametrize("entry", [[], [None, print], "not a list"])
def test_a_malformed_entry_fails_the_call(monkeypatch, entry):
    live = korvex.problem()
    call = Native(live, 41, returning(None))
    call.entry = entry
    reports = []
    monkeypatch.setattr("sys.unraisablehook", reports.append)
    assert call() == 1
    assert [str(r.exc_value) for r in reports] == ["Incorrect data stored in callback"]
