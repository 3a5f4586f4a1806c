"""One program follows whole solves through every event the library raises today: the current
and the deprecated registrations side by side, on a simplex LP, a barrier LP, a MIP solved by
HiGHS and a two-level multi-objective problem; and a long solve stopped from another thread."""
import threading
import warnings

import numpy as np
import pytest
import scipy.sparse as sp

import korvex

KINDS = ["Message", "Presolve", "Lplog", "Barlog", "BarIteration", "Miplog", "Intsol",
         "GapNotify", "CheckTime", "BeforeObjective", "AfterObjective"]
# The deprecated word of each kind above (addcb<word>).
WORDS = {"Message": "message", "Presolve": "presolve", "Lplog": "lplog", "Barlog": "barlog",
         "BarIteration": "bariteration", "Miplog": "miplog", "Intsol": "intsol",
         "GapNotify": "gapnotify", "CheckTime": "checktime",
         "BeforeObjective": "beforeobjective", "AfterObjective": "afterobjective"}


class Story:
    """Registers every kind twice, once through add<Name>Callback and once through
    addcb<word>, and records (kind, form) in the order of the calls."""

    def __init__(self, p):
        self.events = []
        for name in KINDS:
            getattr(p, f"add{name}Callback")(self._current(name))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", korvex.DeprecationWarning)
            for name in KINDS:
                getattr(p, f"addcb{WORDS[name]}")(self._legacy(name))

    def _current(self, name):
        def callback(prob, data, *extras):
            self.events.append((name, "new"))
        return callback

    def _legacy(self, name):
        def callback(prob, data, *extras):
            self.events.append((name, "old"))
            # gapnotify's deprecated form must answer a 4-tuple; None items keep the targets
            return (None, None, None, None) if name == "GapNotify" else None
        return callback

    def kinds(self, skip=("Message", "CheckTime")):
        """The kinds of the current registrations in calling order, one item per event."""
        return [name for name, form in self.events if form == "new" and name not in skip]

    def count(self, name, form):
        return self.events.count((name, form))


def quiet(p):
    p.setOutputEnabled(False)
    return p


def lp_problem(alg):
    rng = np.random.default_rng(11)
    p = quiet(korvex.problem(sense=korvex.maximize))
    x = p.addVariables(60, ub=5)
    a = rng.integers(1, 10, (40, 60))
    p.addConstraint(korvex.Dot(a, x) <= rng.integers(50, 200, 40))
    p.setObjective(korvex.Dot(rng.integers(1, 10, 60), x))
    p.controls.defaultalg = alg
    p.controls.presolve = 0
    return p


@pytest.mark.parametrize("alg", [3, 4], ids=["simplex", "barrier"])
def test_an_lp_raises_its_events_in_order(alg):
    p = lp_problem(alg)
    story = Story(p)
    p.optimize()
    kinds = story.kinds()
    assert kinds[0] == "Presolve" and kinds.count("Presolve") == 1
    assert kinds[-1] == "Lplog"
    assert not {"Miplog", "Intsol", "BeforeObjective", "AfterObjective"} & set(kinds)
    for name in KINDS:
        assert story.count(name, "new") == story.count(name, "old"), name
    assert story.count("CheckTime", "new") >= 1
    # message lines throughout, the flush notice last
    assert story.events[-1][0] == "Message" and story.count("Message", "new") >= 2
    bar = int(p.attributes.bariter)
    if alg == 4:
        assert bar > 0
        # per barrier iteration: bariteration, then barlog
        barrier = [k for k in kinds if k in ("BarIteration", "Barlog")]
        assert barrier == ["BarIteration", "Barlog"] * bar
    else:
        assert "BarIteration" not in kinds and "Barlog" not in kinds


def test_a_mip_raises_its_events_in_order(knapsack):
    p, x, values, best = knapsack
    story = Story(p)
    seen = []
    p.addIntsolCallback(lambda prob, data: seen.append(
        sum(v * s for v, s in zip(values, prob.getCallbackSolution(x)))))
    p.optimize()
    kinds = story.kinds()
    assert kinds[0] == "Presolve" and kinds[-1] == "Miplog"
    assert kinds.count("Intsol") == len(seen) >= 1
    for name in KINDS:
        assert story.count(name, "new") == story.count(name, "old"), name
    # each incumbent improves on the last; the final objective is the last one seen
    assert seen == sorted(seen)
    assert p.attributes.objval == pytest.approx(seen[-1]) == pytest.approx(best)


def test_two_objective_levels_raise_before_and_after_each(two_level):
    p, y = two_level
    story = Story(p)
    p.optimize()
    levels = [k for k in story.kinds() if k.endswith("Objective")]
    assert levels == ["BeforeObjective", "AfterObjective"] * 2
    assert p.getSolution(y[2]) == pytest.approx(10)


def test_priorities_order_the_calls_of_one_event(lp):
    p, _ = lp
    order = []
    for tag, priority in [("low", -3), ("mid", 0), ("high", 7), ("mid2", 0)]:
        p.addLplogCallback(lambda prob, data: order.append(data), tag, priority)
    p.optimize()
    assert order[-4:] == ["high", "mid", "mid2", "low"]


def grid_flow(g):
    """A min-cost flow on a g x g grid: thousands of simplex iterations."""
    rng = np.random.default_rng(5)
    n = g * g
    tails, heads = [], []
    for r in range(g):
        for c in range(g):
            v = r * g + c
            if c + 1 < g:
                tails += [v, v + 1]
                heads += [v + 1, v]
            if r + 1 < g:
                tails += [v, v + g]
                heads += [v + g, v]
    m = len(tails)
    balance = np.zeros(n)
    ends = rng.choice(n, n // 10, replace=False)
    balance[ends[: len(ends) // 2]] = 10
    balance[ends[len(ends) // 2:]] = -10
    arcs = np.arange(m)
    a = sp.csr_matrix((np.r_[np.ones(m), -np.ones(m)], (np.r_[tails, heads], np.r_[arcs, arcs])),
                      shape=(n, m))
    p = quiet(korvex.problem())
    x = p.addVariables(m, ub=15)
    p.addConstraint(korvex.Dot(a, x) == balance)
    p.setObjective(korvex.Dot(rng.uniform(1, 10, m), x))
    p.controls.presolve = 0
    return p


def test_interrupt_from_another_thread_stops_a_long_solve():
    full = grid_flow(60)
    full.optimize()
    full_iterations = int(full.attributes.simplexiter)

    p = grid_flow(60)
    started, sent = threading.Event(), threading.Event()

    def lplog(prob, data):
        # the first log waits until the other thread has asked the solve to stop
        if not started.is_set():
            started.set()
            sent.wait(60)

    p.addLplogCallback(lplog)

    def stop():
        started.wait(60)
        p.interrupt()
        sent.set()

    t = threading.Thread(target=stop)
    t.start()
    p.optimize()
    t.join()
    assert started.is_set()
    assert p.attributes.stopstatus == korvex.enums.StopType.USER
    assert int(p.attributes.simplexiter) < full_iterations
    assert p.attributes.solstatus != korvex.enums.SolStatus.OPTIMAL
