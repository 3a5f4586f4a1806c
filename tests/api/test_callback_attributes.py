"""Attributes read in the callbacks of a running MIP search report that search: the solutions
found so far, the incumbent's objective, the best bound, the nodes, the node relaxation's
objective, the open nodes and the iterations. Checked on every route (HiGHS's MIP solver, the
own search on one and on four threads, the nonlinear branch-and-bound) against independent
truth: the callback's own point (its objective by NumPy), SciPy's milp optimum (a valid bound
is never beyond it) and, for the nonlinear model, enumeration."""

import numpy as np
import pytest

import korvex as kx
from korvex.enums import SolveStatus
from tests.api.mip_cases import binary_knapsack, nonlinear_mip, scipy_optimum

NONE = 1e20  # an attribute's "nothing yet"


def knapsack():
    """A 3-row 0-1 knapsack (maximise, a tree of dozens of nodes in the own search), its
    columns, costs and SciPy's optimum."""
    p, x, c, w = binary_knapsack(25, seed=3)
    return p, x, c, scipy_optimum(c, w, -np.inf, w.sum(axis=1) // 3, 0, 1, True, sense=-1)


ROUTES = {  # name: (own search, threads)
    "plain": (False, 1),
    "own search": (True, 1),
    "own search, 4 threads": (True, 4),
}

READ = ["mipsols", "mipobjval", "bestbound", "nodes", "lpobjval", "activenodes", "simplexiter"]


def run(route):
    """Solves the knapsack on `route` with intsol (and on the own search optnode) callbacks
    that record what they read: their point's objective and the attributes."""
    p, x, c, optimum = knapsack()
    own, threads = ROUTES[route]
    p.controls.threads = threads
    seen = {"intsol": [], "optnode": []}

    def record(kind):
        def read(prob, data):
            point = np.array(prob.getCallbackSolution(x))
            values = {a: getattr(prob.attributes, a) for a in READ}
            seen[kind].append((float(c @ point), values))
            return 0 if kind == "optnode" else None
        return read

    p.addIntsolCallback(record("intsol"))
    if own:
        p.addOptnodeCallback(record("optnode"))
    p.optimize()
    assert p.attributes.objval == pytest.approx(optimum)
    return seen, optimum, threads


@pytest.mark.parametrize("route", ROUTES)
def test_intsol_reads_the_incumbent_it_is_given(route):
    """intsol fires once a point became the incumbent: the solutions counted include it and
    the incumbent's objective is its objective (a worker may have found a better one since)."""
    seen, optimum, threads = run(route)
    assert seen["intsol"]
    for k, (value, a) in enumerate(seen["intsol"], start=1):
        if threads == 1:
            assert a["mipsols"] == k
            assert a["mipobjval"] == pytest.approx(value)
        else:
            assert 1 <= a["mipsols"] <= len(seen["intsol"])
            assert value - 1e-6 <= a["mipobjval"] <= optimum + 1e-6
        # A bound the search reports holds: nothing better than it exists.
        assert a["bestbound"] >= optimum - 1e-6


@pytest.mark.parametrize("route", [r for r, (own, _) in ROUTES.items() if own])
def test_optnode_reads_its_node_and_the_search(route):
    """At optnode the relaxation objective is the node's (its point's objective), the bound
    (none before the root's relaxation, when a heuristic's point is judged at a node of its
    own) holds and covers the node, the node is counted among nodes explored and open, and an
    incumbent, when there is one, is a point no better than the optimum."""
    seen, optimum, _ = run(route)
    assert seen["optnode"]
    bounded = [a for _, a in seen["optnode"] if a["bestbound"] < NONE]
    assert len(bounded) >= len(seen["optnode"]) - 2
    for value, a in seen["optnode"]:
        assert a["lpobjval"] == pytest.approx(value, abs=1e-6)
        assert a["bestbound"] >= optimum - 1e-6
        assert a["bestbound"] >= a["lpobjval"] - 1e-6
        assert a["nodes"] >= 1 and a["activenodes"] >= 1
        assert a["mipobjval"] == -NONE or a["mipobjval"] <= optimum + 1e-6
        assert (a["mipsols"] == 0) == (a["mipobjval"] == -NONE)
    assert max(a["simplexiter"] for a in bounded) >= 1


def test_the_nonlinear_search_reads_its_node_and_incumbent():
    """The nonlinear branch-and-bound: at optnode the relaxation objective is its point's; at
    intsol the solutions and the incumbent's objective are those of the point given."""
    p, x, c, optimum = nonlinear_mip()
    seen = {"intsol": [], "optnode": []}

    def record(kind):
        def read(prob, data):
            value = float(c @ np.array(prob.getCallbackSolution(x)))
            seen[kind].append((value, {a: getattr(prob.attributes, a) for a in READ}))
            return 0 if kind == "optnode" else None
        return read

    p.addIntsolCallback(record("intsol"))
    p.addOptnodeCallback(record("optnode"))
    p.optimize()
    assert p.attributes.objval == pytest.approx(optimum)
    assert seen["intsol"] and seen["optnode"]
    for k, (value, a) in enumerate(seen["intsol"], start=1):
        assert a["mipsols"] == k and a["mipobjval"] == pytest.approx(value, abs=1e-6)
        assert a["nodes"] >= 1
    for value, a in seen["optnode"]:
        assert a["lpobjval"] == pytest.approx(value, abs=1e-5)
        assert a["nodes"] >= 1 and a["activenodes"] >= 1


@pytest.mark.parametrize("search, threads", [("own", 1), ("own", 4), ("nonlinear", 1)])
def test_a_search_stopped_with_a_gap_has_open_nodes(search, threads):
    """Stopped at a node limit with its bound beyond the incumbent (the nonlinear search's
    non-convex nodes prove no bound at all), the search has nodes left open: activenodes
    counts them (at least one holds the bound)."""
    p, x, c, optimum = knapsack() if search == "own" else nonlinear_mip()
    p.controls.threads = threads
    p.controls.maxnode = 6 if search == "own" else 3
    p.addOptnodeCallback(lambda prob, data: 0)
    assert p.optimize()[0] == SolveStatus.STOPPED
    a = p.attributes
    assert a.bestbound > a.mipobjval + 1e-6
    assert a.bestbound >= optimum - 1e-6
    assert a.activenodes >= 1
