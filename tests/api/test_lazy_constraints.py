"""Lazy constraints on the optimizer's own search: candidates rejected at preintsol together
with cuts that exclude them (addCuts for the node's subtree, addManagedCuts for the subtree or
the whole search), and candidates rejected without cuts.

A travelling-salesman model with degree constraints only is completed to subtour elimination
by the callbacks, at preintsol or at optnode, on one and four threads. Each tour is checked
against the shortest tour found by an independent loop over the plain MIP route (solve, add the
subtour rows of the solution's components as ordinary constraints, solve again until the
solution is one tour: the optimum of a relaxation that is a tour is the optimum), which is
itself checked against a dynamic programme over subsets on small instances. Rejections without
cuts are checked against enumeration."""
import functools
import itertools
import math
import random

import numpy as np
import pytest

import korvex as kx
from tests.api.tours import components, distance_matrix, held_karp

COMPLETED, STOPPED = kx.enums.SolveStatus.COMPLETED, kx.enums.SolveStatus.STOPPED
OPTIMAL, FEASIBLE = kx.enums.SolStatus.OPTIMAL, kx.enums.SolStatus.FEASIBLE
INFEASIBLE, NOTFOUND = kx.enums.SolStatus.INFEASIBLE, kx.enums.SolStatus.NOTFOUND


# ---- instances and the independent answers ----------------------------------------------------

@functools.lru_cache(maxsize=None)
def cities(family, n, seed):
    """n cities spread over a square ("uniform") or in three far-apart clusters ("clusters",
    where the degree constraints alone fall into subtours)."""
    r = random.Random(seed)
    if family == "uniform":
        return tuple((r.uniform(0, 100), r.uniform(0, 100)) for _ in range(n))
    centres = [(0, 0), (100, 10), (40, 90)]
    return tuple((cx + r.uniform(0, 15), cy + r.uniform(0, 15))
                 for cx, cy in (centres[k % 3] for k in range(n)))


def distances(pts):
    return {(i, j): round(math.dist(pts[i], pts[j]), 2)
            for i, j in itertools.combinations(range(len(pts)), 2)}


def degree_model(n, dist, threads=1):
    """Edge variables and the degree-2 rows: the travelling salesman without subtour rows."""
    p = kx.problem()
    p.setOutputEnabled(False)
    p.controls.threads = threads
    keys = sorted(dist)
    x = [p.addVariable(vartype=kx.binary) for _ in keys]
    for v in range(n):
        p.addConstraint(kx.Sum(x[k] for k, e in enumerate(keys) if v in e) == 2)
    p.setObjective(kx.Sum(dist[e] * x[k] for k, e in enumerate(keys)))
    return p, keys, x


def subtour_rows(n, keys, values, threshold):
    """sum(x_e, e inside S) <= |S| - 1 for each component S of the edges above the threshold,
    when there is more than one: (rhs, start, cols), or None."""
    parts = components(n, [keys[k] for k, v in enumerate(values) if v > threshold])
    if len(parts) < 2:
        return None
    rhs, start, cols = [], [0], []
    for part in parts:
        inside = set(part)
        cols += [k for k, (i, j) in enumerate(keys) if i in inside and j in inside]
        rhs.append(len(part) - 1.0)
        start.append(len(cols))
    return rhs, start, cols


@functools.lru_cache(maxsize=None)
def shortest_tour(family, n, seed):
    """The plain MIP route with subtour rows added as constraints until the solution is a tour."""
    dist = distances(cities(family, n, seed))
    p, keys, x = degree_model(n, dist)
    for _ in range(100):
        assert p.optimize() == (COMPLETED, OPTIMAL)
        sol = p.getSolution(x)
        parts = components(n, [keys[k] for k, v in enumerate(sol) if v > 0.5])
        if len(parts) == 1:
            return sum(dist[keys[k]] for k, v in enumerate(sol) if v > 0.5)
        for part in parts:
            inside = set(part)
            p.addConstraint(kx.Sum(x[k] for k, (i, j) in enumerate(keys)
                                   if i in inside and j in inside) <= len(part) - 1)
    raise AssertionError("no tour after 100 rounds")


@pytest.mark.parametrize("family, n, seed", [("uniform", 9, 1), ("clusters", 10, 2),
                                             ("uniform", 11, 3)])
def test_the_shortest_tour_loop_agrees_with_the_dynamic_programme(family, n, seed):
    d = distance_matrix(n, distances(cities(family, n, seed)))
    assert shortest_tour(family, n, seed) == pytest.approx(held_karp(d), abs=1e-6)


# ---- lazy subtour elimination -----------------------------------------------------------------

def add_rows(prob, kind, rows):
    """Adds the subtour rows as cuts of the kind: "addCuts" (the node and its subtree),
    "managed" (addManagedCuts for the whole search), "managed-local" (for the subtree)."""
    rhs, start, cols = rows
    k = len(rhs)
    if kind == "addCuts":
        prob.addCuts([1] * k, ["L"] * k, rhs, start, cols, [1.0] * len(cols))
    else:
        prob.addManagedCuts(1 if kind == "managed" else 0, ["L"] * k, rhs, start, cols,
                            [1.0] * len(cols))


def subtour_rejection(n, keys, x, kind):
    """A preintsol callback that rejects a solution with subtours, their rows added as cuts of
    the kind."""
    def preintsol(prob, data, soltype, cutoff):
        rows = subtour_rows(n, keys, prob.getCallbackSolution(x), 0.5)
        if rows is None:
            return None
        add_rows(prob, kind, rows)
        return (1, None)
    return preintsol


def lazy_tsp(family, n, seed, route, kind, threads, maxnode=None, events=None):
    """Subtours rejected at preintsol; their rows added there ("preintsol" route) or at optnode
    for every relaxation that has them ("optnode" route, preintsol then only rejects). With
    `events`, a list: preintsol's verdicts with their soltypes and every new node, in order."""
    dist = distances(cities(family, n, seed))
    p, keys, x = degree_model(n, dist, threads)
    p.controls.miprelstop = 0  # the shortest tour itself, not one within the default gap
    if maxnode is not None:
        p.controls.maxnode = maxnode
    seen = {"rejected": 0, "failures": []}

    def preintsol(prob, data, soltype, cutoff):
        try:
            rows = subtour_rows(n, keys, prob.getCallbackSolution(x), 0.5)
            if events is not None:
                events.append(("rejected" if rows else "accepted", soltype))
            if rows is None:
                return None
            if route == "preintsol":
                add_rows(prob, kind, rows)
            seen["rejected"] += 1
            return (1, None)
        except Exception as e:  # noqa: BLE001 - reported by the test
            seen["failures"].append(e)
            raise

    def optnode(prob, data):
        rows = subtour_rows(n, keys, prob.getCallbackSolution(x), 1e-6)
        if rows:
            add_rows(prob, kind, rows)

    p.addPreIntsolCallback(preintsol)
    if route == "optnode":
        p.addOptnodeCallback(optnode)
    if events is not None:
        p.addNewnodeCallback(lambda prob, data, parent, node, branch: events.append(("newnode",)))
    status = p.optimize()
    return p, keys, x, dist, status, seen


def assert_shortest(p, keys, x, dist, family, n, seed):
    """The solution is the shortest tour, and objective and bound meet it."""
    truth = shortest_tour(family, n, seed)
    assert tour_length(n, keys, dist, p.getSolution(x)) == pytest.approx(truth, abs=1e-6)
    assert p.attributes.objval == pytest.approx(truth, abs=1e-6)
    assert p.attributes.bestbound == pytest.approx(truth, abs=1e-6)


def tour_length(n, keys, dist, sol):
    """The length of the solution, which must be one tour through every city."""
    edges = [keys[k] for k, v in enumerate(sol) if v > 0.5]
    assert all(min(abs(v), abs(v - 1)) < 1e-6 for v in sol)
    assert len(edges) == n and len(components(n, edges)) == 1
    assert all(sum(v in e for e in edges) == 2 for v in range(n))
    return sum(dist[e] for e in edges)


def two_triangles(threads):
    """Two far-apart triangles of cities: the degree rows alone give the two subtours."""
    pts = [(0, 0), (1, 0), (0, 1), (10, 0), (11, 0), (10, 1)]
    keys = [(i, j) for i in range(6) for j in range(i + 1, 6)]
    p = kx.problem()
    p.setOutputEnabled(False)
    p.controls.threads = threads
    x = [p.addVariable(vartype=kx.binary) for _ in keys]
    for v in range(6):
        p.addConstraint(kx.Sum(x[k] for k, e in enumerate(keys) if v in e) == 2)
    dist = {(i, j): abs(pts[i][0] - pts[j][0]) + abs(pts[i][1] - pts[j][1]) for i, j in keys}
    p.setObjective(kx.Sum(dist[e] * x[k] for k, e in enumerate(keys)))
    inside = [[k for k, (i, j) in enumerate(keys) if i in s and j in s]
              for s in ({0, 1, 2}, {3, 4, 5})]
    return p, keys, x, dist, inside


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("kind", ["addCuts", "managed", "managed-local"])
@pytest.mark.parametrize("user_start", [False, True])
def test_two_triangles_become_one_tour(kind, user_start, threads):
    """preintsol rejects the two triangles with their two subtour rows; the tour of length 24
    must follow. Offered first as a user solution (no node to give them to), the rows hold for
    the whole search: no node offers the two triangles again."""
    p, keys, x, dist, inside = two_triangles(threads)
    rejected = []

    def preintsol(prob, data, soltype, cutoff):
        val = prob.getCallbackSolution(x)
        if all(sum(val[k] for k in part) > 2.5 for part in inside):
            add_rows(prob, kind, ([2.0, 2.0], [0, 3, 6], inside[0] + inside[1]))
            rejected.append(soltype)
            return (1, None)
    p.addPreIntsolCallback(preintsol)
    if user_start:
        p.addMipSol([1.0 if k in inside[0] + inside[1] else 0.0 for k in range(len(keys))])
    assert p.optimize() == (COMPLETED, OPTIMAL)
    if user_start:
        assert rejected == [2]
    else:
        assert rejected and set(rejected) == {0}
    assert tour_length(6, keys, dist, p.getSolution(x)) == 24
    assert p.attributes.objval == pytest.approx(24)
    assert p.attributes.bestbound == pytest.approx(24)


# Local cuts are found again in every subtree that needs them: those cases stay small.
TSP_CASES = [
    ("clusters", 15, 1, "addCuts"), ("uniform", 15, 2, "managed-local"),
    ("clusters", 18, 3, "managed"), ("uniform", 22, 4, "addCuts"),
    ("clusters", 24, 5, "managed-local"), ("uniform", 30, 6, "managed"),
    ("clusters", 33, 7, "managed"), ("uniform", 40, 8, "managed"),
]


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("route", ["preintsol", "optnode"])
@pytest.mark.parametrize("family, n, seed, kind", TSP_CASES)
def test_lazy_subtour_elimination_finds_the_shortest_tour(family, n, seed, kind, route,
                                                          threads):
    p, keys, x, dist, status, seen = lazy_tsp(family, n, seed, route, kind, threads)
    assert not seen["failures"]
    assert status == (COMPLETED, OPTIMAL)
    assert_shortest(p, keys, x, dist, family, n, seed)


@pytest.mark.parametrize("family, n, seed, kind", [c for c in TSP_CASES if c[1] >= 30])
def test_the_root_alone_finds_a_tour(family, n, seed, kind):
    """Stopped after the root, the search has a tour already when each rejection comes with the
    rows that exclude the subtours: its heuristics' points pass the same rejections as the
    nodes' and take those rows. The tour is no shorter than the shortest, the bound no
    higher."""
    p, keys, x, dist, status, seen = lazy_tsp(family, n, seed, "preintsol", kind, 1, maxnode=1)
    assert not seen["failures"]
    truth = shortest_tour(family, n, seed)
    assert status[1] in (FEASIBLE, OPTIMAL)
    assert tour_length(n, keys, dist, p.getSolution(x)) >= truth - 1e-6
    assert p.attributes.bestbound <= truth + 1e-6


@pytest.mark.parametrize("threads", [1, 4])
def test_a_search_stopped_by_the_node_limit_keeps_a_valid_bound(threads):
    """Node cuts at preintsol on 40 cities need more than 5 nodes (about 34): the stopped
    search reports a bound below the shortest tour and, if it has a solution, a tour."""
    family, n, seed = "uniform", 40, 1
    dist = distances(cities(family, n, seed))
    p, keys, x = degree_model(n, dist, threads)
    p.controls.maxnode = 5

    def preintsol(prob, data, soltype, cutoff):
        rows = subtour_rows(n, keys, prob.getCallbackSolution(x), 0.5)
        if rows:
            add_rows(prob, "addCuts", rows)
            return (1, None)
    p.addPreIntsolCallback(preintsol)
    solvestatus, solstatus = p.optimize()
    truth = shortest_tour(family, n, seed)
    if threads > 1 and solvestatus == COMPLETED:
        # Four workers count their nodes together and now and then prove the optimum before
        # the limit: the answer must then be the shortest tour.
        assert solstatus == OPTIMAL
        assert tour_length(n, keys, dist, p.getSolution(x)) == pytest.approx(truth, abs=1e-6)
        return
    assert solvestatus == STOPPED
    assert p.attributes.bestbound <= truth + 1e-6
    if solstatus == FEASIBLE:
        assert tour_length(n, keys, dist, p.getSolution(x)) >= truth - 1e-6
    else:
        assert solstatus == NOTFOUND


# ---- rejections without cuts ------------------------------------------------------------------

def knapsack(p, n=8, seed=5):
    """max c.x over binaries with two knapsack rows; returns the variables and all feasible
    points with their values (by enumeration)."""
    rng = np.random.default_rng(seed)
    c = rng.integers(10, 60, n)
    a = rng.integers(5, 40, (2, n))
    b = a.sum(axis=1) // 2
    x = [p.addVariable(vartype=kx.binary) for _ in range(n)]
    for row, cap in zip(a, b):
        p.addConstraint(kx.Sum(int(v) * xj for v, xj in zip(row, x)) <= int(cap))
    p.setObjective(kx.Sum(int(v) * xj for v, xj in zip(c, x)), sense=kx.maximize)
    points = [(int(np.dot(c, z)), z) for z in itertools.product((0, 1), repeat=n)
              if np.all(a @ np.array(z) <= b)]
    return x, sorted(points, reverse=True)


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("banned", [1, 3, 10])
def test_rejected_points_leave_the_rest_of_the_node_to_search(p, banned, threads):
    """preintsol rejects the best `banned` points of a binary knapsack without adding a cut:
    the search must still find the best of the others (the nodes whose candidates were
    rejected are split on their free columns, not dropped)."""
    p.controls.threads = threads
    x, points = knapsack(p)
    ban = {z for _, z in points[:banned]}
    rejected = []

    def preintsol(prob, data, soltype, cutoff):
        z = tuple(int(round(v)) for v in prob.getCallbackSolution(x))
        if z in ban:
            rejected.append(z)
            return (1, None)
    p.addPreIntsolCallback(preintsol)
    assert p.optimize() == (COMPLETED, OPTIMAL)
    assert rejected
    best = points[banned][0]
    assert p.attributes.objval == pytest.approx(best)
    assert tuple(int(round(v)) for v in p.getSolution(x)) not in ban
    assert p.attributes.bestbound == pytest.approx(best, abs=1e-6)


def test_rejecting_every_point_of_a_pure_integer_model_shows_it_infeasible(p):
    x, points = knapsack(p, n=6)
    offered = set()

    def preintsol(prob, data, soltype, cutoff):
        offered.add(tuple(int(round(v)) for v in prob.getCallbackSolution(x)))
        return (1, None)
    p.addPreIntsolCallback(preintsol)
    assert p.optimize() == (COMPLETED, INFEASIBLE)
    # every feasible point was offered (and rejected) before infeasibility was claimed
    assert offered == {z for _, z in points}


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("reject_all", [False, True])
def test_rejections_with_continuous_freedom_claim_nothing_beyond_them(p, reject_all, threads):
    """min y, y >= x, x binary, y in [0, 10]; preintsol enforces y >= 0.5 by rejecting (or
    rejects everything) without cuts. The node x = 0 cannot be split once its candidate
    (0, 0) is rejected, yet (0, 0.5) would be accepted: the search ends without claiming an
    optimum or infeasibility, and its bound stays below the true optimum 0.5."""
    p.controls.threads = threads
    x = p.addVariable(vartype=kx.binary)
    y = p.addVariable(lb=0, ub=10)
    p.addConstraint(y >= x)
    p.setObjective(y)

    def preintsol(prob, data, soltype, cutoff):
        if reject_all or prob.getCallbackSolution(y) < 0.5:
            return (1, None)
    p.addPreIntsolCallback(preintsol)
    status = p.optimize()
    if reject_all:
        assert status == (COMPLETED, NOTFOUND)
    else:
        assert status == (COMPLETED, FEASIBLE)
        assert p.getSolution(x) == pytest.approx(1) and p.getSolution(y) == pytest.approx(1)
        assert p.attributes.objval == pytest.approx(1)
    assert p.attributes.bestbound <= 0.5


# ---- a stop before the callbacks judge a candidate --------------------------------------------

@pytest.mark.parametrize("threads", [1, 4])
def test_a_stop_takes_no_candidate_the_callbacks_have_not_judged(threads):
    """optnode interrupts the search at the first relaxation that is integral and falls into
    subtours: that candidate must not become the incumbent unjudged."""
    family, n, seed = "clusters", 12, 9
    dist = distances(cities(family, n, seed))
    p, keys, x = degree_model(n, dist, threads)

    def optnode(prob, data):
        sol = prob.getCallbackSolution(x)
        if all(min(v, 1 - v) < 1e-6 for v in sol) and subtour_rows(n, keys, sol, 0.5):
            prob.interrupt()

    def preintsol(prob, data, soltype, cutoff):
        if subtour_rows(n, keys, prob.getCallbackSolution(x), 0.5):
            return (1, None)
    p.addOptnodeCallback(optnode)
    p.addPreIntsolCallback(preintsol)
    solvestatus, solstatus = p.optimize()
    assert solvestatus == STOPPED
    if solstatus == FEASIBLE:
        tour_length(n, keys, dist, p.getSolution(x))
    else:
        assert solstatus == NOTFOUND
