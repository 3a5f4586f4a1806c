"""The old callback methods addcb<word>/removecb<word> and copycallbacks: registration, firing
with a temporary problem and the registration's data, removal, copying, warnings and errors."""
import warnings

import numpy as np
import pytest

import korvex as kx

from legacy_models import dense_lp, knapsack, small_lp

# Kind words of the old optimizer callbacks and the names of the current methods they name.
WORDS = ["bariteration", "barlog", "chgbranchobject", "cutlog", "cutround", "destroymt",
         "gapnotify", "miplog", "infnode", "intsol", "lplog", "message", "mipthread",
         "newnode", "nodecutoff", "nodelpsolved", "optnode", "preintsol", "prenode",
         "usersolnotify", "checktime", "beforeobjective", "afterobjective", "presolve"]


pytestmark = pytest.mark.usefixtures("quiet_deprecations")


def solve_lp(p):
    p.lpOptimize("")


def solve_barrier(p):
    p.lpOptimize("b")


# Events that the library raises on these models, and how each is made to happen.
FIRING = [("lplog", solve_lp), ("barlog", solve_barrier), ("checktime", solve_lp),
          ("presolve", solve_lp), ("message", solve_lp)]


@pytest.mark.parametrize("word, solve", FIRING)
def test_callback_gets_a_temporary_problem_and_the_data(word, solve):
    reference = dense_lp()
    solve(reference)
    p = dense_lp()
    data = object()
    calls = []

    def callback(problem, d, *extras):
        calls.append((problem, d, extras))

    getattr(p, "addcb" + word)(callback, data)
    solve(p)
    assert calls
    for problem, d, _ in calls:
        assert isinstance(problem, kx.problem) and problem is not p
        assert d is data
        # The temporary problem lives for one call only.
        with pytest.raises(kx.ModelError, match="Problem is not initialized"):
            problem.getSolution()
    # The callbacks did not disturb the solve.
    assert p.attributes.objval == pytest.approx(reference.attributes.objval)


def test_message_callback_gets_the_text_and_type_but_not_the_length():
    p, _ = small_lp()
    lines = []
    p.addcbmessage(lambda problem, data, msg, msgtype: lines.append((msg, msgtype)))
    p.lpOptimize("")
    texts = [m for m, _ in lines if m is not None]
    assert texts and all(isinstance(m, str) for m in texts)
    assert all(isinstance(t, int) for _, t in lines)


@pytest.mark.parametrize("word", ["miplog", "intsol"])
def test_mip_events_fire(word):
    p, x, best = knapsack()
    calls = []
    getattr(p, "addcb" + word)(lambda problem, data: calls.append(data), "d")
    p.optimize()
    assert calls and set(calls) == {"d"}
    assert p.attributes.objval == pytest.approx(best)


def test_intsol_sees_each_incumbent_and_the_last_is_the_answer():
    p, x, best = knapsack()
    seen = []
    p.addcbintsol(lambda problem, data: seen.append(problem.getCallbackSolution(x)))
    p.optimize()
    assert seen
    for values in seen:
        assert np.allclose(values, np.round(values))
    assert seen[-1] == pytest.approx(p.getSolution(x))
    assert p.attributes.objval == pytest.approx(best)


def test_registrations_are_called_in_decreasing_priority():
    p, _ = small_lp()
    order = []
    p.addcbpresolve(lambda problem, data: order.append(data), "low", 1)
    p.addcbpresolve(lambda problem, data: order.append(data), "high", 5)
    p.addcbpresolve(lambda problem, data: order.append(data), "mid")
    p.lpOptimize("")
    assert order == ["high", "low", "mid"]


def count_presolve_calls(p):
    p.lpOptimize("")


@pytest.mark.parametrize("remove, left", [
    ((), []),                               # no argument: everything
    (("f",), ["g1"]),                       # by function: both of f's
    (("f", "d1"), ["f2", "g1"]),            # function and data
    ((None, "d1"), ["f2"]),                 # by data only: f's and g's with d1
])
def test_removal_by_function_and_data(remove, left):
    p, _ = small_lp()
    calls = []
    d1, d2 = "d1", "d2"

    def f(problem, data):
        calls.append("f" + data[-1])

    def g(problem, data):
        calls.append("g" + data[-1])

    p.addcbpresolve(f, d1)
    p.addcbpresolve(f, d2)
    p.addcbpresolve(g, d1)
    names = {"f": f, "d1": d1, None: None}
    p.removecbpresolve(*[names[a] for a in remove])
    p.lpOptimize("")
    assert sorted(calls) == left


def test_removal_errors_and_no_op():
    p, _ = small_lp()
    f = lambda problem, data: None  # noqa: E731
    p.removecblplog()  # nothing registered: nothing to do
    with pytest.raises(kx.InterfaceError, match="^Cannot remove callback from an empty set$"):
        p.removecblplog(f)
    p.addcblplog(f)
    with pytest.raises(kx.InterfaceError, match="^Callback not found$"):
        p.removecblplog(lambda problem, data: None)
    # An equal but distinct data object matches nothing.
    p.addcblplog(f, [1])
    with pytest.raises(kx.InterfaceError, match="^Callback not found$"):
        p.removecblplog(f, [1])


@pytest.mark.parametrize("args, kwargs", [
    ((42,), {}),                                   # not callable
    ((), {}),                                      # no callback
    ((print, None, 2 ** 31), {}),                  # priority beyond 32 bits
    ((print, None, -2 ** 31 - 1), {}),
    ((print,), {"priority": "high"}),
    ((print,), {"nonsense": 1}),
])
def test_add_refuses_bad_arguments(args, kwargs):
    p, _ = small_lp()
    with pytest.raises(kx.InterfaceError, match="^Cannot add callback$"):
        p.addcbpresolve(*args, **kwargs)
    # Nothing was registered.
    calls = []
    p.addcbpresolve(lambda problem, data: calls.append(1))
    p.lpOptimize("")
    assert calls == [1]


@pytest.mark.parametrize("args", [(42,), ("text", None), (print, None, None)])
def test_remove_refuses_bad_arguments(args):
    p, _ = small_lp()
    with pytest.raises(kx.InterfaceError, match="^Cannot remove callback$"):
        p.removecbpresolve(*args)


@pytest.mark.parametrize("word", WORDS)
def test_every_kind_registers_or_is_refused_by_the_library(word):
    """A kind whose event the library does not raise is refused with the library's text and
    leaves nothing behind; a kind it accepts can be removed again."""
    p, _ = small_lp()
    f = lambda *args: None  # noqa: E731
    try:
        getattr(p, "addcb" + word)(f)
    except kx.InterfaceError as e:
        assert str(e).startswith("Callback function cannot be set due to: ")
        assert len(str(e)) > len("Callback function cannot be set due to: ")
        with pytest.raises(kx.InterfaceError, match="empty set"):
            getattr(p, "removecb" + word)(f)
    else:
        getattr(p, "removecb" + word)(f)
        with pytest.raises(kx.InterfaceError, match="empty set"):
            getattr(p, "removecb" + word)(f)


@pytest.mark.parametrize("name, args", [("addcbpresolve", (print,)),
                                        ("removecbpresolve", ()),
                                        ("copycallbacks", None)])
def test_each_call_warns_once(name, args):
    p, _ = small_lp()
    if args is None:
        args = (small_lp()[0],)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        getattr(p, name)(*args)
    texts = [str(w.message) for w in caught if issubclass(w.category, kx.DeprecationWarning)]
    assert len(texts) == 1 and texts[0].startswith("Deprecated in Korvex 9.8: ")


def test_copycallbacks_registers_the_source_callbacks_on_the_destination():
    source, _ = small_lp()
    dest, optimum = small_lp()
    calls = []

    def f(problem, data):
        calls.append(data)

    source.addcbpresolve(f, "a")
    source.addcblplog(f, "b")
    dest.copycallbacks(source)
    dest.lpOptimize("")
    assert sorted(calls) == ["a", "b"]
    assert dest.getSolution() == pytest.approx(optimum)
    # The copies are the destination's own: removing them leaves the source's in place.
    dest.removecbpresolve()
    dest.removecblplog()
    calls.clear()
    dest.lpOptimize("")
    assert calls == []
    source.lpOptimize("")
    assert sorted(calls) == ["a", "b"]


@pytest.mark.parametrize("src", [None, 5, "problem"])
def test_copycallbacks_needs_a_source_problem(src):
    p, _ = small_lp()
    with pytest.raises(kx.InterfaceError, match="^copycallbacks\\(\\) must be called with the "
                                                "source problem as argument$"):
        p.copycallbacks(src)


def test_copycallbacks_refuses_a_torn_down_source(run_python):
    code = ("import warnings, korvex as kx\n"
            "warnings.simplefilter('ignore')\n"
            "q = kx.problem(); q.setOutputEnabled(False)\n"
            "kx.free()\n"
            "p2 = kx.problem(); p2.setOutputEnabled(False)\n"
            "try:\n    p2.copycallbacks(q)\nexcept kx.InterfaceError as e:\n    print(e)\n")
    out = run_python("-c", code)
    assert out.stdout.strip() == ("copycallbacks() must be called with the source problem as "
                                  "argument"), out.stderr


@pytest.mark.parametrize("change", [
    lambda problem: problem.addcbpresolve(print),
    lambda problem: problem.removecbpresolve(),
    lambda problem: problem.copycallbacks(problem),
    lambda problem: problem.setcbiterend(print),
    lambda problem: problem.setcbmessage(print, None, 2),
])
def test_callbacks_cannot_be_changed_on_the_temporary_problem(change):
    p, _ = small_lp()
    p.addcbpresolve(lambda problem, data: change(problem))
    with pytest.raises(kx.InterfaceError,
                       match="^Callbacks cannot be added or removed on a callback's problem$"):
        p.lpOptimize("")
    # The registration made outside the callback is the only one.
    p.removecbpresolve()
    with pytest.raises(kx.InterfaceError, match="empty set"):
        p.removecbpresolve(print)


def test_objective_levels_are_announced_before_and_after_each_level(two_level):
    p, y = two_level
    events = []
    p.addcbbeforeobjective(lambda problem, data: events.append(data), "before")
    p.addcbafterobjective(lambda problem, data: events.append(data), "after")
    p.optimize()
    assert events == ["before", "after", "before", "after"]
    # Level one: y0 + y1 = 0; level two: y2 as large as the row allows.
    assert p.getSolution(y) == pytest.approx([0.0, 0.0, 10.0])


def test_old_and_current_registrations_of_one_event_both_run():
    p, _ = small_lp()
    events = []
    p.addcbpresolve(lambda problem, data: events.append("old"))
    p.addPresolveCallback(lambda problem, data: events.append("current"))
    p.lpOptimize("")
    assert sorted(events) == ["current", "old"]
    # Removing the old ones leaves the current one.
    p.removecbpresolve()
    events.clear()
    p.lpOptimize("")
    assert events == ["current"]


def test_copy_carries_the_old_registrations():
    p, optimum = small_lp()
    calls = []
    p.addcbpresolve(lambda problem, data: calls.append(data), "old")
    q = p.copy()
    q.lpOptimize("")
    assert calls == ["old"]
    assert q.getSolution() == pytest.approx(optimum)
    q.removecbpresolve()
    calls.clear()
    p.lpOptimize("")
    assert calls == ["old"]
