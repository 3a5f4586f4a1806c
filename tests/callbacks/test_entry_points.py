"""The native entry points of the current kinds, called exactly as the library calls them
(through ctypes, with the problem's handle and a registration entry as user data): what each
passes to the callable, what it returns and what it writes for each kind of result. This
reaches the kinds the library does not raise yet as well. What they do alike with the old
entry points is tested in test_shared_entry_points.py."""
import ctypes

import numpy as np
import pytest

import korvex

from native_entry import (C_DBL, C_INT, C_PTR, C_STR, DBL_P, INT_P, PTR_P, Native as _Native,
                          entry_point_library, handle, parked, returning)

# Native parameters after (problem handle, user data) and the result type of each kind.
SIGNATURES = {
    0: (C_INT, []), 1: (C_INT, []), 2: (C_INT, []), 3: (C_INT, []),
    4: (None, [INT_P]), 5: (None, [INT_P]), 6: (None, []), 7: (None, [C_INT]), 8: (None, []),
    9: (None, [C_INT, INT_P, DBL_P]), 10: (None, [C_STR, C_INT, C_INT]), 11: (None, [C_PTR]),
    12: (None, []), 13: (None, [INT_P]), 14: (None, []), 15: (None, [C_INT, C_INT, C_INT]),
    16: (None, [C_PTR, PTR_P]), 17: (None, [DBL_P] * 4), 18: (None, [C_STR, C_INT]),
    19: (None, []), 20: (None, []), 21: (None, []), 22: (None, []), 23: (C_INT, []),
    24: (None, [C_INT, INT_P]), 25: (C_INT, []), 26: (C_INT, []), 27: (C_INT, [C_INT]),
    28: (C_INT, [C_INT]), 29: (C_INT, []), 30: (C_INT, []), 31: (C_INT, []), 32: (C_INT, []),
    33: (C_INT, [C_INT]), 34: (C_INT, [C_INT, C_INT, C_DBL, DBL_P, C_DBL, C_DBL]),
    35: (C_INT, [C_PTR, C_STR, INT_P]), 36: (C_INT, [C_PTR, C_STR, INT_P]),
    37: (C_INT, [C_PTR, C_STR]), 38: (C_INT, [C_INT, C_INT]), 39: (C_INT, [INT_P]),
}
WORDS = ["lplog", "miplog", "cutlog", "barlog", "optnode", "prenode", "infnode", "nodecutoff",
         "intsol", "preintsol", "message", "mipthread", "destroymt", "bariteration",
         "presolve", "newnode", "chgbranchobject", "gapnotify", "usersolnotify", "nodelpsolved",
         "computerestart", "beforeobjective", "afterobjective", "checktime", "cutround",
         "slpcascadeend", "slpcascadestart", "slpcascadevar", "slpcascadevarfail",
         "slpconstruct", "slpintsol", "slpiterend", "slpiterstart", "slpitervar", "slpdrcol",
         "msjobstart", "msjobend", "mswinner", "nlpcoefevalerror", "slppreupdatelinearization"]


LIB = entry_point_library()


def Native(p, kind, callable, data=None):
    """Calls kind `kind`'s entry point for problem `p` with a registration of `callable`."""
    restype, argtypes = SIGNATURES[kind]
    return _Native(p, LIB.korvex_callback_entry_point(kind), restype, argtypes, callable, data)


def test_every_current_kind_has_an_entry_point_and_no_other():
    addresses = [LIB.korvex_callback_entry_point(k) for k in range(40)]
    assert all(addresses) and len(set(addresses)) == 40
    assert LIB.korvex_callback_entry_point(40) is None
    assert LIB.korvex_callback_entry_point(-1) is None


# ---- Integer results --------------------------------------------------------------------

INT_KINDS = {2: (), 26: (), 27: (4,), 28: (4,), 29: (), 33: (4,), 37: (None, b"job"),
             38: (1, 2)}


@pytest.mark.parametrize("kind", sorted(INT_KINDS))
@pytest.mark.parametrize("value, expected", [
    (3, 3), (True, 1), (np.int32(3), 3), (np.int64(-7), -7), (-2 ** 31, -2 ** 31)])
def test_integer_kinds_return_the_integer(p, kind, value, expected):
    assert Native(p, kind, returning(value))(*INT_KINDS[kind]) == expected
    assert parked(p) is None


@pytest.mark.parametrize("kind", sorted(INT_KINDS))
@pytest.mark.parametrize("value, text", [
    (None, "Problem in '{word}' callback: must return an integer"),
    (2.0, "Problem in '{word}' callback: must return an integer"),
    (np.uint8(3), "Problem in '{word}' callback: must return an integer"),
    (2 ** 31, "Value 2147483648 is out of range for 32-bit integer"),
])
def test_integer_kinds_refuse_anything_else_and_return_zero(p, kind, value, text):
    assert Native(p, kind, returning(value))(*INT_KINDS[kind]) == 0
    error = parked(p)
    assert isinstance(error, korvex.InterfaceError)
    assert str(error) == text.format(word=WORDS[kind])


# ---- Stop flags, zero and None-only results ----------------------------------------------

STOPFLAG = [0, 1, 3, 23, 31, 32]
ZERO = [25, 30]


@pytest.mark.parametrize("kind", STOPFLAG + ZERO)
def test_int_kinds_without_result_return_their_flag(p, kind):
    failed = 1 if kind in STOPFLAG else 0
    assert Native(p, kind, returning(None))() == 0
    with pytest.warns(korvex.ModelWarning,
                      match=f"^Callback '{WORDS[kind]}' returned a value when None was "
                            f"expected$"):
        assert Native(p, kind, returning(7))() == 0
    assert parked(p) is None
    assert Native(p, kind, returning(ValueError("stop")))() == failed
    error = parked(p)
    assert isinstance(error, ValueError) and str(error) == "stop"


VOID_NONE_ONLY = {6: (), 7: (12,), 8: (), 10: (b"line", 4, 1), 12: (), 14: (),
                  15: (1, 2, 3), 18: (b"sol", 0), 19: (), 20: (), 21: (), 22: ()}


@pytest.mark.parametrize("kind", sorted(VOID_NONE_ONLY))
def test_none_only_kinds_warn_and_fail_when_the_warning_is_an_error(p, kind):
    import warnings
    call = Native(p, kind, returning("value"))
    with pytest.warns(korvex.ModelWarning):
        call(*VOID_NONE_ONLY[kind])
    assert parked(p) is None
    with warnings.catch_warnings():
        warnings.simplefilter("error", korvex.ModelWarning)
        call(*VOID_NONE_ONLY[kind])
    error = parked(p)
    assert isinstance(error, korvex.ModelWarning)
    assert str(error) == f"Callback '{WORDS[kind]}' returned a value when None was expected"


@pytest.mark.parametrize("kind, args, extras", [
    (7, (12,), (12,)),
    (10, (b"caf\xc3\xa9", 99, 3), ("caf\u00e9", 3)),
    (10, (None, 0, -1), (None, -1)),
    (15, (4, 9, 2), (4, 9, 2)),
    (18, (b"start", 5), ("start", 5)),
    (18, (None, 1), (None, 1)),
    (27, (8,), (8,)),
    (38, (3, -1), (3, -1)),
], ids=["nodecutoff", "message", "message-flush", "newnode", "usersolnotify",
        "usersolnotify-null", "slpcascadevar", "nlpcoefevalerror"])
def test_native_arguments_reach_the_callable_as_python_values(p, kind, args, extras):
    seen = []
    value = 0 if SIGNATURES[kind][0] is C_INT else None
    Native(p, kind, returning(value, seen))(*args)
    assert seen == [extras]
    assert all(type(a) is type(b) for a, b in zip(seen[0], extras))


def test_a_message_that_is_not_utf8_fails_before_the_callable_runs(p):
    seen = []
    Native(p, 10, returning(None, seen))(b"bad \xff text", 9, 1)
    assert seen == []
    assert isinstance(parked(p), UnicodeDecodeError)


# ---- Integer or None into an out-parameter ----------------------------------------------

INT_OR_NONE = {4: (), 5: (), 13: (), 24: (1,), 35: (None, b"job"), 36: (None, b"job")}


@pytest.mark.parametrize("kind", sorted(INT_OR_NONE))
@pytest.mark.parametrize("value, written, text", [
    (None, 7, None), (2, 2, None), (True, 1, None), (np.int16(-3), -3, None),
    ("x", 7, "Problem in {word} callback: must return an integer or None"),
    (2.0, 7, "Problem in {word} callback: must return an integer or None"),
    (2 ** 31, 7, "Value 2147483648 is out of range for 32-bit integer"),
])
def test_integer_or_none_into_the_out_parameter(p, kind, value, written, text):
    target = C_INT(7)
    ret = Native(p, kind, returning(value))(*INT_OR_NONE[kind], ctypes.byref(target))
    assert target.value == written
    error = parked(p)
    if text is None:
        assert error is None
    else:
        assert isinstance(error, korvex.InterfaceError)
        assert str(error) == text.format(word=WORDS[kind])
    if kind in (35, 36):  # these return the stop flag
        assert ret == (0 if text is None else 1)


@pytest.mark.parametrize("value, ret, when", [
    (None, 0, 0), (True, 0, 1), (False, 0, 0), (5, 0, 5),
    (ValueError("x"), 1, 3), ("x", 1, 3)])
def test_linearization_update_stores_none_as_zero(p, value, ret, when):
    seen = []
    target = C_INT(3)
    assert Native(p, 39, returning(value, seen))(ctypes.byref(target)) == ret
    assert target.value == when and seen == [(3,)]
    error = parked(p)
    if not ret:
        assert error is None
    elif value == "x":
        assert isinstance(error, korvex.InterfaceError)
        assert str(error) == ("Problem in slppreupdatelinearization callback: must return an "
                              "integer or None")
    else:
        assert error is value


# ---- Tuples ---------------------------------------------------------------------------

@pytest.mark.parametrize("value, reject, cutoff, text", [
    (None, 0, 5.5, None),
    ((1, None), 1, 5.5, None),
    ((None, 7.5), 0, 7.5, None),
    ((np.int32(1), np.float32(2.5)), 1, 2.5, None),
    ((0, 4), 0, 4.0, None),
    ([1, 7.5], 0, 5.5, "Callback 'preintsol' must return a tuple of 2 values"),
    ((1, 2, 3), 0, 5.5, "Callback 'preintsol' must return a tuple of 2 values"),
    ((1, "x"), 1, 5.5, "Problem in preintsol callback: return value 'cutoff' must be a number"),
    ((1.5, None), 0, 5.5,
     "Problem in preintsol callback: return value 'reject' must be an integer"),
    ((np.uint8(1), None), 0, 5.5,
     "Problem in preintsol callback: return value 'reject' must be an integer"),
    ((2 ** 31, None), 0, 5.5, "Value 2147483648 is out of range for 32-bit integer"),
])
def test_preintsol(p, value, reject, cutoff, text):
    seen = []
    r, c = C_INT(0), C_DBL(5.5)
    Native(p, 9, returning(value, seen))(2, ctypes.byref(r), ctypes.byref(c))
    assert seen == [(2, 5.5)]
    assert (r.value, c.value) == (reject, cutoff)
    error = parked(p)
    assert (error is None) == (text is None)
    if text:
        assert str(error) == text


def test_preintsol_cutoff_beyond_double_range_fails_and_writes_nothing(p):
    r, c = C_INT(0), C_DBL(5.5)
    Native(p, 9, returning((None, 10 ** 400)))(0, ctypes.byref(r), ctypes.byref(c))
    assert (r.value, c.value) == (0, 5.5)
    assert isinstance(parked(p), OverflowError)


@pytest.mark.parametrize("value, targets, text", [
    ((0.1, None, None, None), (0.1, -1, -2, -3), None),
    ((None, 2, np.float64(3.5), True), (-0.5, 2, 3.5, 1), None),
    ((0.1, "x", None, None), (0.1, -1, -2, -3),
     "Problem in gapnotify callback: return value 'absgapnotifytarget' must be a number"),
    ((1, 2, 3), (-0.5, -1, -2, -3), "Callback 'gapnotify' must return a tuple of 4 values"),
])
def test_gapnotify(p, value, targets, text):
    cells = [C_DBL(v) for v in (-0.5, -1, -2, -3)]
    Native(p, 17, returning(value))(*(ctypes.byref(c) for c in cells))
    assert tuple(c.value for c in cells) == pytest.approx(targets)
    error = parked(p)
    assert (error is None) == (text is None)
    if text:
        assert str(error) == text


@pytest.mark.parametrize("value, targets", [
    ((10 ** 400, None, None, None), (-0.5, -1, -2, -3)),
    ((0.1, 2, None, -10 ** 400), (0.1, 2, -2, -3)),
    ((None, np.float64(3.5), 10 ** 309, True), (-0.5, 3.5, -2, -3))])
def test_gapnotify_target_beyond_double_range_fails_and_is_not_written(p, value, targets):
    # the items before the failing one stay written, the failing one and those after it not
    cells = [C_DBL(v) for v in (-0.5, -1, -2, -3)]
    Native(p, 17, returning(value))(*(ctypes.byref(c) for c in cells))
    assert tuple(c.value for c in cells) == targets
    assert isinstance(parked(p), OverflowError)


@pytest.mark.parametrize("value, ret, newvalue, text", [
    (None, 0, -1.0, "Callback 'slpdrcol' must return a tuple of 2 values"),
    ((None, 1.0), 0, -1.0,
     "Problem in 'slpdrcol' callback: return value 'result' must be an integer"),
    ((1, None), 1, -1.0, None),
    ((0, 2.5), 0, 2.5, None),
    ((2, 3), 2, 3.0, None),
    ([1, 2.0], 0, -1.0, "Callback 'slpdrcol' must return a tuple of 2 values"),
    ((1.0, 2.0), 0, -1.0,
     "Problem in 'slpdrcol' callback: return value 'result' must be an integer"),
    ((1, "s"), 0, -1.0, "Problem in slpdrcol callback: return value 'value' must be a number"),
])
def test_slpdrcol(p, value, ret, newvalue, text):
    seen = []
    cell = C_DBL(-1.0)
    assert Native(p, 34, returning(value, seen))(3, 5, 0.25, ctypes.byref(cell), -1.0,
                                                 9.0) == ret
    assert seen == [(3, 5, 0.25, -1.0, 9.0)]
    assert cell.value == newvalue
    error = parked(p)
    assert (error is None) == (text is None)
    if text:
        assert str(error) == text


# ---- Objects passed through --------------------------------------------------------------

@pytest.mark.parametrize("kind", [35, 36, 37])
def test_job_data_is_passed_by_identity_and_null_as_none(p, kind):
    job = {"the": "job"}
    seen = []
    args_tail = (ctypes.byref(C_INT(0)),) if kind != 37 else ()
    call = Native(p, kind, returning(0, seen))
    call(ctypes.c_void_p(id(job)), b"first job", *args_tail)
    call(None, None, *args_tail)
    assert seen[0][0] is job and seen[0][1] == "first job"
    assert seen[1] == (None, None)


def test_mipthread_gives_a_second_problem_around_the_worker(p):
    worker = korvex.problem()
    worker.setProbName("worker")
    p.setProbName("master")
    seen = []

    def callback(prob, data, thread):
        seen.append((prob.getProbName(), thread.getProbName(), prob is not thread))
        seen.append(thread)
    Native(p, 11, callback)(handle(worker))
    assert seen[0] == ("master", "worker", True)
    with pytest.raises(korvex.ModelError, match="^Problem is not initialized$"):
        seen[1].getProbName()
    # the worker problem itself is untouched by its wrapper's end
    assert worker.getProbName() == "worker"


def test_a_second_failure_before_the_first_is_raised_is_reported_as_masked(p, monkeypatch):
    reports = []
    monkeypatch.setattr("sys.unraisablehook", reports.append)
    Native(p, 2, returning(KeyError("first")))()
    Native(p, 2, returning(KeyError("second")))()
    assert [str(r.exc_value) for r in reports] == ["'second'"]
    assert reports[0].object == "Exception masked by another exception in cutlog callback"
    error = parked(p)
    assert isinstance(error, KeyError) and str(error) == "'first'"
