"""The branch-and-cut search on one and on several worker threads: an interrupt asked from any
callback that fires during the search ends it as stopped (never completed, optimal or
infeasible), on every MIP route; and the incumbents the workers find are taken one at a time,
each better than the one before, so that intsol sees a strictly improving sequence and mipsols
counts exactly those calls.

The truth: a stopped search's point, when it reports one, is checked against the model's rows
with NumPy; the incumbents' objectives are computed with NumPy from the points intsol saw, and
the last one is SciPy's optimum (milp)."""
import sys

import numpy as np
import pytest

import korvex as kx
from tests.api.mip_cases import scipy_optimum

STOPPED, USER = kx.enums.SolveStatus.STOPPED, kx.enums.StopType.USER
FEASIBLE, NOTFOUND = kx.enums.SolStatus.FEASIBLE, kx.enums.SolStatus.NOTFOUND


def knapsack_data(seed, n=30, m=3):
    """max v.x over binaries under m knapsack rows at a third of their weight."""
    rng = np.random.default_rng(seed)
    w = rng.integers(5, 40, (m, n)).astype(float)
    return w, np.floor(w.sum(axis=1) / 3), rng.integers(10, 60, n).astype(float)


def knapsack(seed, threads, n=30, route="own"):
    w, cap, v = knapsack_data(seed, n)
    p = kx.problem()
    p.setOutputEnabled(False)
    p.controls.threads = threads
    x = list(p.addVariables(n, vartype=kx.binary))
    for row, c in zip(w, cap):
        p.addConstraint(kx.Sum(float(a) * xj for a, xj in zip(row, x)) <= float(c))
    if route == "nonlinear":  # a formula row sends the MIP to the nonlinear branch-and-bound
        p.addConstraint(kx.exp(x[0] / 100.0) <= 10)
    p.setObjective(kx.Sum(float(c) * xj for c, xj in zip(v, x)), sense=kx.maximize)
    if route == "multiobjective":  # a second level after the profit
        p.addObjective(kx.Sum(x), priority=0, weight=1.0)
    return p, x, (w, cap, v)


# The callback kinds that fire during each route's search on this model, the first call of
# which asks to stop. "own" is the own branch-and-cut (an empty optnode callback beside the
# kind sends the MIP there), "multiobjective" the same with a second objective, "nonlinear"
# the nonlinear MIP search, "plain" HiGHS's MIP solver.
OWN_KINDS = ["Optnode", "Prenode", "Intsol", "PreIntsol", "NodeLPSolved", "CutRound", "Newnode",
             "ChangeBranchObject", "CheckTime"]
NONLINEAR_KINDS = ["Optnode", "Prenode", "Intsol", "PreIntsol", "NodeLPSolved", "SlpIntSol",
                   "SlpIterEnd", "CheckTime"]
MULTIOBJECTIVE_KINDS = ["Optnode", "Prenode", "Intsol", "PreIntsol"]
PLAIN_KINDS = ["Intsol", "CheckTime"]
STOP_CASES = [pytest.param(route, kind, threads, id=f"{route}-{kind}-{threads}t")
              for route, kinds in [("own", OWN_KINDS), ("multiobjective", MULTIOBJECTIVE_KINDS),
                                   ("nonlinear", NONLINEAR_KINDS), ("plain", PLAIN_KINDS)]
              for kind in kinds for threads in (1, 4)]


@pytest.mark.parametrize("route, kind, threads", STOP_CASES)
def test_an_interrupt_from_the_first_callback_ends_the_search_as_stopped(route, kind, threads):
    p, x, (w, cap, _) = knapsack(3, threads, route=route)
    calls = []

    def stop(prob, data, *args):
        calls.append(kind)
        if len(calls) == 1:
            prob.interrupt()

    if route != "plain" and kind != "Optnode":
        p.addOptnodeCallback(lambda prob, data: None)
    getattr(p, f"add{kind}Callback")(stop)
    status = p.optimize()
    assert calls, f"{kind} did not fire"
    assert status[0] == STOPPED and p.attributes.stopstatus == USER
    assert status[1] in (FEASIBLE, NOTFOUND)
    if status[1] == FEASIBLE:
        point = np.asarray(p.getSolution(x))
        assert np.all(w @ point <= cap + 1e-6)
        assert np.allclose(point, np.round(point), atol=1e-6)


@pytest.fixture
def fast_switching():
    """Python threads switch as often as possible: the workers' intsol calls, each waiting for
    the interpreter, then meet in every order."""
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(old)


# Seeded 20-item knapsacks; intsol does a little work of its own (holding the interpreter
# while the other workers find their incumbents). Out of order, one run in 4-10 showed it on
# four threads and one in 2-3 on eight.
@pytest.mark.parametrize("threads, runs", [(4, 30), (8, 15)])
def test_workers_report_a_strictly_improving_incumbent_sequence(fast_switching, threads, runs):
    failures = []
    for seed in range(runs):
        p, x, (w, cap, v) = knapsack(seed, threads, n=20)
        seen = []

        def intsol(prob, data):
            sum(range(20000))
            seen.append(float(v @ np.asarray(prob.getCallbackSolution(x))))

        p.addOptnodeCallback(lambda prob, data: None)
        p.addIntsolCallback(intsol)
        p.optimize()
        if not (all(b > a for a, b in zip(seen, seen[1:]))
                and p.attributes.mipsols == len(seen)):
            failures.append((seed, seen, p.attributes.mipsols))
            continue
        optimum = scipy_optimum(v, w, -np.inf, cap, 0, 1, True, sense=-1)
        assert seen[-1] == pytest.approx(optimum, abs=1e-6)
        assert p.attributes.objval == pytest.approx(optimum, abs=1e-6)
    assert not failures
