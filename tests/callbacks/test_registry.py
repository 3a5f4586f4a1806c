"""Registering and removing callbacks: the order of calls, several registrations, removal by
callable, data or all, copies of a problem, and the error texts."""
import inspect
import warnings
import weakref

import pytest


def logger(log, tag):
    def callback(prob, data):
        log.append((tag, data))
    return callback


def test_priorities_order_the_calls_and_ties_keep_registration_order(lp):
    p, _ = lp
    log = []
    p.addLplogCallback(logger(log, "low"), "a", priority=-3)
    p.addLplogCallback(logger(log, "high"), "b", priority=5)
    p.addLplogCallback(logger(log, "mid"), "c")
    p.addLplogCallback(logger(log, "high2"), "d", priority=5)
    p.optimize()
    # lplog fires once at the end of an LP: one call each, by priority then age
    assert log == [("high", "b"), ("high2", "d"), ("mid", "c"), ("low", "a")]


def test_same_callable_twice_with_different_data_runs_twice(lp):
    p, _ = lp
    log = []
    f = logger(log, "f")
    data1, data2 = ["one"], ["two"]
    p.addLplogCallback(f, data1)
    p.addLplogCallback(f, data2)
    p.optimize()
    assert [d for _, d in log] == [data1, data2]
    assert log[0][1] is data1 and log[1][1] is data2


@pytest.mark.parametrize("remove, survivors", [
    (lambda p, f, g, d1, d2: p.removeLplogCallback(f), ["g"]),
    (lambda p, f, g, d1, d2: p.removeLplogCallback(data=d2), ["f"]),
    (lambda p, f, g, d1, d2: p.removeLplogCallback(g, d2), ["f"]),
    (lambda p, f, g, d1, d2: p.removeLplogCallback(), []),
    (lambda p, f, g, d1, d2: p.removeLplogCallback(None, None), []),
], ids=["by-callable", "by-data", "by-both", "all", "all-explicit-none"])
def test_removal_filters(lp, remove, survivors):
    p, _ = lp
    log = []
    f, g = logger(log, "f"), logger(log, "g")
    d1, d2 = ["d1"], ["d2"]
    p.addLplogCallback(f, d1)
    p.addLplogCallback(g, d2)
    remove(p, f, g, d1, d2)
    p.optimize()
    assert [tag for tag, _ in log] == survivors


def test_removal_matches_data_by_identity_only(lp, kx):
    p, _ = lp
    log = []
    p.addLplogCallback(logger(log, "f"), ["same"])
    with pytest.raises(kx.InterfaceError, match="^Callback not found$"):
        p.removeLplogCallback(data=["same"])
    p.optimize()
    assert log == [("f", ["same"])]


def test_every_matching_registration_goes(lp):
    p, _ = lp
    log = []
    f = logger(log, "f")
    p.addLplogCallback(f)
    p.addLplogCallback(f)
    p.addLplogCallback(f, "other")
    p.removeLplogCallback(f)
    p.optimize()
    assert log == []
    # nothing left: removing f again finds an empty kind
    p.removeLplogCallback()


@pytest.mark.parametrize("call, exc, text", [
    (lambda p: p.removeLplogCallback(print), "InterfaceError",
     "Cannot remove callback from an empty set"),
    (lambda p: p.addLplogCallback(42), "RuntimeError", "Supplied callback is not Callable"),
    (lambda p: p.addLplogCallback(print, priority=2 ** 31), "InterfaceError",
     "Value 2147483648 is out of range for 32-bit integer"),
    (lambda p: p.addLplogCallback(print, priority=None), "InterfaceError",
     "Supplied value is not an integer"),
    (lambda p: p.addLplogCallback(print, priority=1.0), "InterfaceError",
     "Supplied value is not an integer"),
])
def test_error_texts(kx, lp, call, exc, text):
    p, _ = lp
    cls = {"InterfaceError": kx.InterfaceError, "RuntimeError": RuntimeError}[exc]
    with pytest.raises(cls) as info:
        call(p)
    assert str(info.value) == text


def test_removing_an_unknown_callable_is_not_found(kx, lp):
    p, _ = lp
    p.addLplogCallback(print)
    with pytest.raises(kx.InterfaceError, match="^Callback not found$"):
        p.removeLplogCallback(len)


def test_a_copy_registers_what_the_registry_holds(kx, lp):
    # nonlinear-solver kinds (destroy, iterend) beside a current one
    p, _ = lp
    seen, destroyed = [], []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        p.setcbdestroy(lambda prob, data: destroyed.append(data), "destroy")
        p.setcbiterend(print)
    p.addLplogCallback(lambda prob, data: seen.append(data), "copy")
    q = p.copy()
    q.optimize()
    assert seen and set(seen) == {"copy"}
    q.reset()
    assert destroyed == ["destroy"]


def test_methods_on_a_problem_without_library_problem(kx, lp):
    p, _ = lp
    p.__exit__(None, None, None)
    for call in (lambda: p.addLplogCallback(print), lambda: p.removeLplogCallback()):
        with pytest.raises(kx.ModelError, match="^Problem is not initialized$"):
            call()


def test_copy_carries_callbacks_and_removal_on_one_leaves_the_other(lp):
    p, x = lp
    log = []
    f = logger(log, "f")
    p.addLplogCallback(f, "lp", priority=2)
    p.addCheckTimeCallback(logger(log, "check"), "ct")
    q = p.copy()
    q.optimize()
    seen_on_copy = list(log)
    assert ("f", "lp") in seen_on_copy and ("check", "ct") in seen_on_copy
    log.clear()
    q.removeLplogCallback(f)
    p.optimize()
    assert ("f", "lp") in log
    log.clear()
    q.optimize()
    assert ("f", "lp") not in log and ("check", "ct") in log
    assert q.attributes.objval == pytest.approx(12)


def test_copy_callbacks_see_the_copy(lp):
    p, _ = lp
    seen = []
    p.addLplogCallback(lambda prob, data: seen.append(prob.getProbName()))
    p.setProbName("original")
    q = p.copy()
    q.setProbName("duplicate")
    q.optimize()
    p.optimize()
    assert seen == ["duplicate", "original"]


def test_registration_keeps_no_reference_cycle(kx):
    class Data:
        pass

    p = kx.problem()
    data = Data()
    p.addLplogCallback(print, data)
    ref, data_ref = weakref.ref(p), weakref.ref(data)
    del p, data
    # no cycle: plain reference counting frees the problem, its registry and the data
    assert ref() is None and data_ref() is None


@pytest.mark.parametrize("name", ["Lplog", "GapNotify", "SlpPreUpdateLinearization"])
def test_method_signatures_and_docstrings(lp, name):
    p, _ = lp
    add = getattr(p, f"add{name}Callback")
    remove = getattr(p, f"remove{name}Callback")
    assert add.__doc__.startswith(f"Purpose:\n  Adds a new {name} callback\n")
    assert remove.__doc__.startswith(f"Purpose:\n  Remove {name} callbacks\n")
    assert str(inspect.signature(add)) == "(callback, data=None, priority=0)"
    assert str(inspect.signature(remove)) == "(callback=None, data=None)"


def test_forty_kinds_have_their_methods(lp):
    p, _ = lp
    adds = sorted(n for n in dir(p) if n.startswith("add") and n.endswith("Callback"))
    removes = sorted(n for n in dir(p) if n.startswith("remove") and n.endswith("Callback"))
    assert len(adds) == 40 and len(removes) == 40
    assert [a[3:] for a in adds] == [r[6:] for r in removes]


def test_reset_drops_the_registrations(lp, kx):
    p, _ = lp
    log = []
    p.addLplogCallback(logger(log, "f"))
    p.reset()
    p.setOutputEnabled(False)
    x = p.addVariable(ub=2)
    p.setObjective(x, sense=kx.maximize)
    p.optimize()
    assert log == [] and p.attributes.objval == pytest.approx(2)
    p.removeLplogCallback()
    with pytest.raises(kx.InterfaceError, match="^Cannot remove callback from an empty set$"):
        p.removeLplogCallback(print)


def test_copy_registers_every_kind_of_the_source(lp):
    p, _ = lp
    log = []
    for name in ("CheckTime", "Lplog", "Presolve"):
        for k in range(2):
            getattr(p, f"add{name}Callback")(logger(log, f"{name}{k}"), priority=k)
    q = p.copy()
    q.optimize()
    copied = list(log)
    log.clear()
    p.optimize()
    # the copy calls the same callbacks in the same order as the source
    assert copied == log
    tags = [tag for tag, _ in copied]
    assert tags[:2] == ["Presolve1", "Presolve0"] and tags[-2:] == ["Lplog1", "Lplog0"]
