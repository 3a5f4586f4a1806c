"""What the old callback entry points make of the callable's result: the loose integer rule of
the stop kinds (an int as it is, None 0, anything else -1; a non-zero answer stops the solve),
the gap-notification targets, and failures (the exception surfaces from the solving method and
the solve is stopped at once)."""
import threading

import numpy as np
import pytest

import korvex as kx

from legacy_models import dense_lp, knapsack

USER_STOP = 9         # StopType: a callback asked to stop
CALLBACK_FAILURE = 7  # StopType: a callback failed


def stopped_by_failure(p, word):
    """After a failed call the solve is interrupted with the failure reason. lplog then answers
    0, so the interrupt alone stops it; barlog answers 1 as well, which the library may record
    as a stop the callback asked for."""
    allowed = {CALLBACK_FAILURE} if word == "lplog" else {CALLBACK_FAILURE, USER_STOP}
    return p.attributes.stopstatus in allowed


pytestmark = pytest.mark.usefixtures("quiet_deprecations")

# Each stop kind on a model where its event comes more than once in a full solve.
STOP_KINDS = {"barlog": (lambda: dense_lp(40), "b"), "lplog": (lambda: dense_lp(300), "")}


def run(word, answer):
    """Solves with a callback of `word` that answers `answer` (or raises it); returns the
    problem and the number of calls."""
    make, flags = STOP_KINDS[word]
    p = make()
    calls = []

    def callback(problem, data):
        calls.append(1)
        if isinstance(answer, BaseException):
            raise answer
        return answer

    getattr(p, "addcb" + word)(callback)
    p.lpOptimize(flags)
    return p, len(calls)


def full_run_calls(word):
    make, flags = STOP_KINDS[word]
    p, calls = run(word, None)
    reference = make()
    reference.lpOptimize(flags)
    assert p.attributes.objval == pytest.approx(reference.attributes.objval)
    return calls


@pytest.mark.parametrize("word", sorted(STOP_KINDS))
@pytest.mark.parametrize("answer", [None, 0, False, np.int64(0)],
                         ids=["None", "zero", "False", "np.int64 zero"])
def test_zero_answers_let_the_solve_run(word, answer):
    p, calls = run(word, answer)
    assert calls == full_run_calls(word) > 1
    assert p.attributes.stopstatus == 0
    assert p.attributes.lpstatus == 1


@pytest.mark.parametrize("word", sorted(STOP_KINDS))
@pytest.mark.parametrize("answer", [1, -3, True, np.int32(2), "text", 2.5, np.uint8(1)],
                         ids=["one", "negative", "True", "np.int32", "str (-1)", "float (-1)",
                              "np.uint8 (-1)"])
def test_non_zero_answers_stop_at_the_first_call(word, answer):
    p, calls = run(word, answer)
    assert calls == 1
    assert p.attributes.stopstatus == USER_STOP
    assert p.attributes.lpstatus != 1


@pytest.mark.parametrize("word", sorted(STOP_KINDS))
def test_an_exception_surfaces_and_stops_the_solve(word):
    with pytest.raises(ValueError, match="^from the callback$"):
        run(word, ValueError("from the callback"))
    make, flags = STOP_KINDS[word]
    p = make()
    calls = []

    def callback(problem, data):
        calls.append(1)
        raise KeyError("again")

    getattr(p, "addcb" + word)(callback)
    with pytest.raises(KeyError):
        p.lpOptimize(flags)
    assert calls == [1]
    assert stopped_by_failure(p, word)


@pytest.mark.parametrize("word", sorted(STOP_KINDS))
@pytest.mark.parametrize("answer", [2 ** 31, -2 ** 31 - 1, 2 ** 40])
def test_an_integer_beyond_32_bits_fails_the_call(word, answer):
    """It is not cut to 32 bits: the call fails with the range error."""
    make, flags = STOP_KINDS[word]
    p = make()
    calls = []
    getattr(p, "addcb" + word)(lambda problem, data: calls.append(1) or answer)
    with pytest.raises(kx.InterfaceError,
                       match=f"^Value {answer} is out of range for 32-bit integer$"):
        p.lpOptimize(flags)
    assert calls == [1]
    assert stopped_by_failure(p, word)


def test_the_solve_after_a_failed_one_runs_normally():
    p = dense_lp(40)
    calls, failures = [], [RuntimeError("once")]

    def callback(problem, data):
        calls.append(1)
        if failures:
            raise failures.pop()

    p.addcbbarlog(callback)
    with pytest.raises(RuntimeError):
        p.lpOptimize("b")
    assert calls == [1]
    calls.clear()
    p.lpOptimize("b")
    assert len(calls) == full_run_calls("barlog")
    assert p.attributes.stopstatus == 0


# ---- gap notification ---------------------------------------------------------------------

TARGETS = ["miprelgapnotify", "mipabsgapnotify", "mipabsgapnotifyobj", "mipabsgapnotifybound"]


def gap_knapsack():
    p = knapsack()[0]
    # Any relative gap reaches this target: the notification comes once a bound and an
    # incumbent exist.
    p.controls.miprelgapnotify = 1e9
    return p


def targets(p):
    return [getattr(p.controls, t) for t in TARGETS]


@pytest.mark.parametrize("answer", [(None, 0.5, None, 2), (3, None, -7.5, None),
                                    (None, None, None, None)])
def test_gapnotify_writes_the_given_targets_only(answer):
    p = gap_knapsack()
    before = targets(p)
    calls = []
    p.addcbgapnotify(lambda problem, data: calls.append(1) or answer)
    p.optimize()
    assert calls
    expected = [b if a is None else float(a) for a, b in zip(answer, before)]
    assert targets(p) == pytest.approx(expected)


@pytest.mark.parametrize("answer", [None, (1, 2, 3), (None, "x", None, None), [1, 2, 3, 4],
                                    (None, None, None, 1j)])
def test_gapnotify_refuses_other_answers_and_writes_nothing(answer):
    p = gap_knapsack()
    before = targets(p)
    p.addcbgapnotify(lambda problem, data: answer)
    with pytest.raises(kx.InterfaceError,
                       match="^Problem in gapnotify callback: must return tuple of four "
                             "elements, each being a number or None$"):
        p.optimize()
    assert targets(p) == before
    assert p.attributes.stopstatus == CALLBACK_FAILURE


def test_gapnotify_value_beyond_double_range_fails_and_writes_nothing():
    p = gap_knapsack()
    before = targets(p)
    p.addcbgapnotify(lambda problem, data: (None, 0.25, None, 10 ** 400))
    with pytest.raises(OverflowError):
        p.optimize()
    assert targets(p) == before


@pytest.mark.parametrize("answer", [None, ValueError("in a thread")])
def test_a_solve_on_another_python_thread(answer):
    """The entry points take the interpreter on whatever thread the solve runs."""
    outcome = {}

    def solve():
        try:
            outcome["result"] = run("barlog", answer)
        except ValueError as e:
            outcome["error"] = e

    worker = threading.Thread(target=solve)
    worker.start()
    worker.join()
    if answer is None:
        p, calls = outcome["result"]
        assert calls == full_run_calls("barlog")
    else:
        assert outcome["error"] is answer
