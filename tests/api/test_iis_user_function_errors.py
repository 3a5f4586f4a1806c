"""A user function that raises during an IIS search or a repair: the search stops at that
first failure and its exception reaches the caller of the method, also when another thread
interrupts the problem before the method returns."""
import threading

import pytest

import korvex as kx


class Failing:
    """Returns its argument until armed; armed, it raises at every call and counts them."""

    def __init__(self):
        self.armed = False
        self.calls = 0

    def __call__(self, v):
        if not self.armed:
            return v
        self.calls += 1
        raise ValueError("user function failed")


def build(f):
    """x >= 5 against x <= 1, beside a row of the user function that y meets."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=0, ub=10), p.addVariable(lb=0, ub=10)
    p.addConstraint(x >= 5)
    p.addConstraint(x <= 1)
    p.addConstraint(kx.user(f, y) <= 100)
    return p


def interrupt_from_another_thread(p, f):
    """At the first message line after the failure, another thread interrupts the problem
    and this one waits until it has."""
    def on_message(prob, data, msg, msgtype):
        if f.calls and not done:
            done.append(1)
            t = threading.Thread(target=p.interrupt)
            t.start()
            t.join()
    done = []
    p.setOutputEnabled(True)
    p.addMessageCallback(on_message)
    return done


CALLS = {
    "firstIIS": lambda p: p.firstIIS(1),
    "nextIIS": lambda p: p.nextIIS(),
    "IISAll": lambda p: p.IISAll(),
    "repairInfeas": lambda p: p.repairInfeas("c", "n", "n", 1, 1, 1, 1, 0.0),
}


@pytest.mark.parametrize("interrupted", [False, True], ids=["plain", "interrupted"])
@pytest.mark.parametrize("method", CALLS)
def test_first_failure_of_a_user_function_stops_the_call_and_propagates(method, interrupted,
                                                                         capfd):
    f = Failing()
    p = build(f)
    if method == "nextIIS":
        assert p.firstIIS(1) == 0
    done = interrupt_from_another_thread(p, f) if interrupted else None
    f.armed = True
    with pytest.raises(ValueError, match="user function failed"):
        CALLS[method](p)
    assert f.calls == 1
    if interrupted:
        assert done == [1]
    assert "Exception masked" not in capfd.readouterr().err


class FailingWithSignal:
    """Armed, returns its argument k - 1 times, then tells another thread and raises at every
    call: that thread interrupts the problem while the failure is on its way out."""

    def __init__(self, k):
        self.k = k
        self.armed = False
        self.seen = 0
        self.failed = threading.Event()

    def __call__(self, v):
        if not self.armed:
            return v
        self.seen += 1
        if self.seen < self.k:
            return v
        self.failed.set()
        raise ValueError("user function failed")


@pytest.mark.parametrize("method", CALLS)
def test_an_interrupt_racing_the_failure_never_hides_it(method):
    for run in range(12):
        f = FailingWithSignal(k=1 + run % 3)
        p = build(f)
        if method == "nextIIS":
            assert p.firstIIS(1) == 0
        f.armed = True

        def interrupt():
            if f.failed.wait(10):
                p.interrupt()

        t = threading.Thread(target=interrupt)
        t.start()
        try:
            with pytest.raises(ValueError, match="user function failed"):
                CALLS[method](p)
        finally:
            f.failed.set()
            t.join()
