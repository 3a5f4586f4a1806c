"""Callbacks of the events the library raises: what the callable's result does, failures that
stop the solve, solves on other threads, incumbents, and the order of the events."""
import threading
import warnings

import pytest

# Each kind that fires, with a fixture of a problem that raises it.
FIRING = [
    ("Lplog", "lp"), ("Miplog", "knapsack"), ("Barlog", "barrier_lp"), ("Intsol", "knapsack"),
    ("Presolve", "lp"), ("BeforeObjective", "two_level"), ("AfterObjective", "two_level"),
    ("CheckTime", "lp"),
]
WORDS = {"Lplog": "lplog", "Miplog": "miplog", "Barlog": "barlog", "Intsol": "intsol",
         "Presolve": "presolve", "BeforeObjective": "beforeobjective",
         "AfterObjective": "afterobjective", "CheckTime": "checktime"}


@pytest.mark.parametrize("name, fixture", FIRING)
@pytest.mark.parametrize("value", [5, True, "text", (1, 2)])
def test_a_value_where_none_is_expected_warns_and_the_solve_goes_on(kx, request, name,
                                                                       fixture, value):
    p = request.getfixturevalue(fixture)[0]
    calls = []

    def callback(prob, data):
        calls.append(1)
        return value
    getattr(p, f"add{name}Callback")(callback)
    with pytest.warns(kx.ModelWarning) as caught:
        p.optimize()
    texts = {str(w.message) for w in caught if issubclass(w.category, kx.ModelWarning)}
    assert texts == {f"Callback '{WORDS[name]}' returned a value when None was expected"}
    assert calls
    # the solve completed in spite of the values returned: a re-solve without the callback
    # gives the same status and objective
    status, objective = p.attributes.solvestatus, p.attributes.objval
    getattr(p, f"remove{name}Callback")()
    p.optimize()
    assert (p.attributes.solvestatus, p.attributes.objval) == (status, pytest.approx(objective))


@pytest.mark.parametrize("name, fixture", FIRING)
def test_a_warning_turned_into_an_error_stops_the_solve(kx, request, name, fixture):
    p = request.getfixturevalue(fixture)[0]
    calls = []

    def callback(prob, data):
        calls.append(1)
        return 1
    getattr(p, f"add{name}Callback")(callback)
    with warnings.catch_warnings():
        warnings.simplefilter("error", kx.ModelWarning)
        with pytest.raises(kx.ModelWarning,
                           match=f"^Callback '{WORDS[name]}' returned a value when None was "
                                 f"expected$"):
            p.optimize()
    assert len(calls) == 1


@pytest.mark.parametrize("name, fixture", FIRING)
def test_an_exception_stops_the_solve_and_is_raised_by_optimize(kx, request, name, fixture):
    p = request.getfixturevalue(fixture)[0]
    log = []

    class Boom(Exception):
        pass

    def failing(prob, data):
        log.append(name)
        raise Boom("from the callback")
    getattr(p, f"add{name}Callback")(failing)
    # every other kind records whether it is called after the failure
    for other in WORDS:
        if other != name:
            getattr(p, f"add{other}Callback")(lambda prob, data, o=other: log.append(o))
    with pytest.raises(Boom, match="^from the callback$"):
        p.optimize()
    assert log[-1] == name and log.count(name) == 1
    # the problem is usable afterwards: without the failing callback it solves to the answer
    # of its copy, which never saw a callback fail
    getattr(p, f"remove{name}Callback")(failing)
    p.optimize()
    q = p.copy()
    q.optimize()
    assert p.attributes.objval == pytest.approx(q.attributes.objval)
    assert p.attributes.solvestatus == kx.enums.SolveStatus.COMPLETED


def test_barlog_failure_stops_the_barrier_at_once(barrier_lp):
    p, _ = barrier_lp
    counts = {"barlog": 0, "after": 0}

    def barlog(prob, data):
        counts["barlog"] += 1
        if counts["barlog"] == 2:
            raise KeyError("second iteration")
    p.addBarlogCallback(barlog)
    p.addLplogCallback(lambda prob, data: counts.__setitem__("after", counts["after"] + 1))
    with pytest.raises(KeyError):
        p.optimize()
    assert counts == {"barlog": 2, "after": 0}


@pytest.mark.parametrize("result, written", [
    ((0.25, None, 123.0, None), (0.25, -1.0, 123.0, 1e20)),
    ((None, 7, None, -4), (0.5, 7.0, -1e20, -4.0)),
    (None, (0.5, -1.0, -1e20, 1e20)),
], ids=["two-floats", "ints", "none"])
def test_gapnotify_writes_the_targets_it_is_given(knapsack, result, written):
    p, x, values, best = knapsack
    p.controls.miprelgapnotify = 0.5
    calls = []

    def gapnotify(prob, data):
        calls.append(1)
        return result
    p.addGapNotifyCallback(gapnotify)
    p.optimize()
    assert calls
    assert (p.controls.miprelgapnotify, p.controls.mipabsgapnotify,
            p.controls.mipabsgapnotifyobj, p.controls.mipabsgapnotifybound) == \
        pytest.approx(written)
    assert p.attributes.objval == pytest.approx(best)


@pytest.mark.parametrize("result, exc, text, relgap", [
    ((0.1, "x", None, None), "InterfaceError",
     "Problem in gapnotify callback: return value 'absgapnotifytarget' must be a number", 0.1),
    ((0.1, None, None), "InterfaceError", "Callback 'gapnotify' must return a tuple of 4 values",
     0.5),
    ([0.1, None, None, None], "InterfaceError",
     "Callback 'gapnotify' must return a tuple of 4 values", 0.5),
    ((10 ** 400, None, None, None), "OverflowError", None, 0.5),
], ids=["bad-item", "three", "list", "beyond-double"])
def test_gapnotify_refusals_stop_the_solve(kx, knapsack, result, exc, text, relgap):
    p, *_ = knapsack
    p.controls.miprelgapnotify = 0.5
    p.addGapNotifyCallback(lambda prob, data: result)
    cls = {"InterfaceError": kx.InterfaceError, "OverflowError": OverflowError}[exc]
    with pytest.raises(cls) as info:
        p.optimize()
    if text:
        assert str(info.value) == text
    # items before the refused one stay written, nothing after it
    assert p.controls.miprelgapnotify == pytest.approx(relgap)
    assert p.controls.mipabsgapnotify == -1


def test_intsol_sees_each_incumbent_and_the_last_is_the_optimum(knapsack):
    p, x, values, best = knapsack
    incumbents = []

    def intsol(prob, data):
        sol = prob.getCallbackSolution(x)
        assert all(abs(v - round(v)) < 1e-6 for v in sol)
        incumbents.append(sum(v * round(s) for v, s in zip(values, sol)))
    p.addIntsolCallback(intsol)
    p.optimize()
    assert incumbents, "no incumbent was reported"
    # each new incumbent is at least as good as the one before, the last one is optimal
    assert incumbents == sorted(incumbents)
    assert incumbents[-1] == best
    assert p.attributes.objval == pytest.approx(best)


def test_a_solve_on_another_thread_runs_its_callbacks_there(knapsack):
    p, x, values, best = knapsack
    threads = set()
    out = {}
    for name in ("Intsol", "Presolve", "CheckTime", "Miplog"):
        getattr(p, f"add{name}Callback")(
            lambda prob, data: threads.add(threading.get_ident()))

    def solve():
        out["thread"] = threading.get_ident()
        p.optimize()
    t = threading.Thread(target=solve)
    t.start()
    t.join()
    assert threads == {out["thread"]} and out["thread"] != threading.get_ident()
    assert p.attributes.objval == pytest.approx(best)


def test_an_exception_on_another_thread_is_raised_there(lp):
    p, _ = lp
    out = {}

    def failing(prob, data):
        raise ZeroDivisionError("in the worker")
    p.addLplogCallback(failing)

    def solve():
        try:
            p.optimize()
        except ZeroDivisionError as e:
            out["error"] = str(e)
    t = threading.Thread(target=solve)
    t.start()
    t.join()
    assert out == {"error": "in the worker"}


def test_order_of_events_on_an_lp(lp, recorder):
    p, _ = lp
    rec = recorder(p, ["Presolve", "Lplog", "CheckTime", "Message"])
    p.optimize()
    ev = rec.events
    core = [e for e in ev if e != "Message"]
    assert core[0] == "Presolve" and core.count("Presolve") == 1
    assert core[-1] == "Lplog" and "CheckTime" in core
    assert core.index("CheckTime") > 0
    # message lines throughout, the flush notice last
    assert ev[-1] == "Message" and ev.count("Message") >= 2


def test_order_of_events_on_a_mip(knapsack, recorder):
    p, *_ = knapsack
    rec = recorder(p, ["Presolve", "Intsol", "Miplog", "CheckTime", "Lplog"])
    p.optimize()
    ev = rec.events
    assert ev[0] == "Presolve" and ev.count("Presolve") == 1
    assert ev[-1] == "Miplog"
    assert "Intsol" in ev and "Lplog" not in ev


def test_order_of_events_on_two_objective_levels(two_level, recorder):
    p, y = two_level
    rec = recorder(p, ["Presolve", "BeforeObjective", "AfterObjective", "Lplog"])
    p.optimize()
    assert rec.events == ["Presolve", "BeforeObjective", "AfterObjective",
                          "BeforeObjective", "AfterObjective", "Lplog"]
    assert p.getSolution(y[2]) == pytest.approx(10)
    assert p.getSolution(y[0]) + p.getSolution(y[1]) == pytest.approx(0)


def test_message_callback_gets_text_and_type(lp):
    p, _ = lp
    lines = []
    p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append((msg, msgtype)))
    p.optimize()
    texts = [m for m, _ in lines if m is not None]
    assert any("objective 12" in m for m in texts)
    assert all(isinstance(t, int) for _, t in lines)
    assert lines[-1] == (None, -1)
