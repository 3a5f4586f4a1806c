"""The problem a callback receives: a new object per call around the solving handle, sharing
its owner's model objects, refusing what would outlive the call, and dead afterwards."""
import gc
import weakref

import pytest


def test_each_call_gets_a_new_problem_that_is_dead_afterwards(kx, barrier_lp):
    p, x = barrier_lp
    kept = []
    p.addBarlogCallback(lambda prob, data: kept.append(prob))
    p.optimize()
    assert len(kept) >= 2
    assert len({id(k) for k in kept}) == len(kept)
    assert all(k is not p for k in kept)
    for k in kept:
        with pytest.raises(kx.ModelError, match="^Problem is not initialized$"):
            k.getProbName()
        with pytest.raises(kx.ModelError, match="^Problem is not initialized$"):
            k.getCallbackSolution(x[0])
    # the owner is untouched by the death of its callbacks' problems
    assert len(p.getVariable()) == 60


def test_a_kept_problem_is_freed_once_released(barrier_lp):
    p, _ = barrier_lp
    refs = []
    p.addBarlogCallback(lambda prob, data: refs.append(weakref.ref(prob)))
    p.optimize()
    gc.collect()
    assert refs and all(r() is None for r in refs)


def test_callback_problem_answers_for_the_solving_problem(lp):
    p, x = lp
    seen = {}

    def callback(prob, data):
        seen["name"] = prob.getProbName()
        seen["cols"] = prob.attributes.cols
        seen["controls_equal"] = prob.controls.presolve == p.controls.presolve
        seen["controls_same"] = prob.controls is p.controls
        seen["vars"] = prob.getVariable()
        seen["solution"] = prob.getCallbackSolution(x)
    p.setProbName("owner")
    p.addLplogCallback(callback)
    p.optimize()
    assert seen["name"] == "owner" and seen["cols"] == 2
    assert seen["controls_equal"] and not seen["controls_same"]
    # the owner's variables are the callback problem's own
    assert seen["vars"][0] is x[0] and seen["vars"][1] is x[1]
    # lplog at the end of an LP sees the optimal solution (x = 4, y = 0)
    assert seen["solution"] == pytest.approx([4, 0])


@pytest.mark.parametrize("call", [
    lambda prob, x: prob.addLplogCallback(print),
    lambda prob, x: prob.addCheckTimeCallback(print, priority=3),
    lambda prob, x: prob.removeLplogCallback(),
    lambda prob, x: prob.removeCheckTimeCallback(print),
], ids=["add-same-kind", "add-other-kind", "remove-all", "remove-one"])
def test_callbacks_cannot_be_added_or_removed_on_a_callbacks_problem(kx, lp, call):
    p, x = lp
    errors = []
    calls = []

    def callback(prob, data):
        calls.append(1)
        try:
            call(prob, x)
        except kx.InterfaceError as e:
            errors.append(str(e))
    p.addLplogCallback(callback)
    p.optimize()
    assert errors == ["Callbacks cannot be added or removed on a callback's problem"]
    # the owner's registrations are as they were: the next solve calls the callback once more
    p.optimize()
    assert len(calls) == 2


def _errors_of_a_call_per_lplog(p, call, error):
    """Solves p with an lplog callback that makes call(callback's problem) at each log line;
    the texts of the `error` exceptions the calls raised."""
    errors = []

    def callback(prob, data):
        try:
            call(prob)
        except error as e:
            errors.append(str(e))
    p.addLplogCallback(callback)
    p.optimize()
    return errors


@pytest.mark.parametrize("method, args", [
    ("addRows", ("L", [1])), ("delRows", ([0],)), ("addCols", ([1],)), ("delCols", ([0],)),
    ("loadLP", ()), ("readProb", ("nofile.mps",)), ("reset", ()), ("read", ("nofile.lp",)),
])
def test_methods_that_replace_or_restructure_are_refused(kx, lp, method, args):
    p, x = lp
    errors = _errors_of_a_call_per_lplog(p, lambda prob: getattr(prob, method)(*args),
                                         kx.InterfaceError)
    assert errors == [f"Cannot call problem.{method} inside a callback"]
    assert p.getVariable() == x and p.attributes.cols == 2 and p.attributes.rows == 2
    assert p.attributes.objval == pytest.approx(12)


@pytest.mark.parametrize("method, args, function", [
    ("addRows", ("L", [1]), "KRVNaddrows64_witharraysizes"),
    ("delRows", ([0],), "KRVNdelrows_witharraysizes"),
    ("addCols", ([1],), "KRVNaddcols64_witharraysizes"),
    ("delCols", ([0],), "KRVNdelcols_witharraysizes"),
    ("addSets", ("1", [0, 2], [0, 1], [1, 2]), "KRVNaddsets64_witharraysizes"),
    ("loadLP", (), "KRVNloadlp64_witharraysizes")])
def test_the_owner_cannot_be_restructured_while_it_is_solved(kx, lp, method, args, function):
    p, x = lp
    errors = _errors_of_a_call_per_lplog(p, lambda prob: getattr(p, method)(*args),
                                         kx.SolverError)
    assert errors == [f"{function}: cannot modify the problem while it is being solved"]
    assert p.getVariable() == x and len(p.getConstraint()) == 2 and p.getSOS() == []
    assert (p.attributes.cols, p.attributes.rows, p.attributes.sets) == (2, 2, 0)
    assert p.attributes.objval == pytest.approx(12)


def test_owner_methods_can_be_called_from_a_callback(lp):
    p, x = lp
    seen = []
    p.addLplogCallback(lambda prob, data: seen.append(p.getProbName()))
    p.setProbName("owner")
    p.optimize()
    assert seen == ["owner"]


def test_a_callback_registered_by_the_owner_from_inside_a_callback_runs_later(barrier_lp):
    p, _ = barrier_lp
    log = []

    def late(prob, data):
        log.append("late")

    def first(prob, data):
        if not log:
            p.addBarlogCallback(late)
        log.append("first")
    p.addBarlogCallback(first, priority=1)
    p.optimize()
    n = log.count("first")
    # registered during the first event: effective from the next one on, after `first`
    assert n >= 2 and log.count("late") == n - 1
    assert log[:2] == ["first", "first"]
