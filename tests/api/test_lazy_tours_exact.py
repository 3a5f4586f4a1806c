"""Lazy subtour elimination on the own search gives the shortest tour that the dynamic programme
over subsets computes, with the rows added as global cuts at preintsol (rejecting each candidate
that falls into subtours) or, in addition, at optnode from the components of the relaxation's
support graph; one and four threads."""
import functools
import threading

import numpy as np
import pytest

import korvex as kx
from tests.api.test_lazy_constraints import (add_rows, cities, degree_model, distances,
                                             shortest_tour, subtour_rejection, subtour_rows,
                                             tour_length)
from tests.api.tours import distance_matrix, held_karp

COMPLETED, OPTIMAL = kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL


@functools.lru_cache(maxsize=None)
def exact_length(family, n, seed):
    return held_karp(distance_matrix(n, distances(cities(family, n, seed))))


def solve(family, n, seed, route, threads):
    dist = distances(cities(family, n, seed))
    p, keys, x = degree_model(n, dist, threads)
    p.controls.miprelstop = 0
    counts = {"rejected": 0, "node cuts": 0}

    def preintsol(prob, data, soltype, cutoff):
        rows = subtour_rows(n, keys, prob.getCallbackSolution(x), 0.5)
        if rows is None:
            return None
        add_rows(prob, "managed", rows)
        counts["rejected"] += 1
        return (1, None)

    def optnode(prob, data):
        rows = subtour_rows(n, keys, prob.getCallbackSolution(x), 1e-6)
        if rows:
            add_rows(prob, "managed", rows)
            counts["node cuts"] += len(rows[0])

    p.addPreIntsolCallback(preintsol)
    if route == "optnode":
        p.addOptnodeCallback(optnode)
    return p, keys, x, dist, p.optimize(), counts


TOURS = [("uniform", 12, 21), ("clusters", 13, 22), ("uniform", 14, 23), ("clusters", 15, 24),
         ("uniform", 16, 25),
         pytest.param("clusters", 17, 26, marks=pytest.mark.slow),
         pytest.param("uniform", 18, 27, marks=pytest.mark.slow),
         pytest.param("clusters", 20, 28, marks=pytest.mark.slow)]


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("route", ["preintsol", "optnode"])
@pytest.mark.parametrize("family, n, seed", TOURS)
def test_lazy_tour_is_the_exact_shortest_tour(family, n, seed, route, threads):
    p, keys, x, dist, status, counts = solve(family, n, seed, route, threads)
    truth = exact_length(family, n, seed)
    assert status == (COMPLETED, OPTIMAL)
    assert tour_length(n, keys, dist, p.getSolution(x)) == pytest.approx(truth, abs=1e-6)
    assert p.attributes.objval == pytest.approx(truth, abs=1e-6)
    assert p.attributes.bestbound == pytest.approx(truth, abs=1e-6)
    if family == "clusters" and route == "preintsol":
        assert counts["rejected"]      # the degree rows alone fall into the three clusters


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("kind", ["managed", "managed-local"])
def test_managed_cuts_from_optnode_are_applied_at_the_node_before_it_branches(kind, threads):
    """optnode's managed cuts that a fractional point violates join that node at once: the
    node is solved again (optnode sees a point that satisfies them) rather than branched on.
    The clustered 30 cities have fractional relaxations falling into subtours; the tour is
    checked against the plain-route loop of test_lazy_constraints."""
    family, n, seed = "clusters", 30, 3
    dist = distances(cities(family, n, seed))
    p, keys, x = degree_model(n, dist, threads)
    p.controls.miprelstop = 0
    events = {}  # per thread: ("optnode", point, rows added) and ("newnode",) in order

    def mine():
        return events.setdefault(threading.get_ident(), [])

    def optnode(prob, data):
        point = np.array(prob.getCallbackSolution(x))
        rows = subtour_rows(n, keys, point, 1e-6)
        if rows:
            add_rows(prob, kind, rows)
        mine().append(("optnode", point, rows))

    p.addOptnodeCallback(optnode)
    p.addPreIntsolCallback(subtour_rejection(n, keys, x, "managed"))
    p.addNewnodeCallback(lambda prob, data, parent, node, branch: mine().append(("newnode",)))
    assert p.optimize() == (COMPLETED, OPTIMAL)
    truth = shortest_tour(family, n, seed)
    assert tour_length(n, keys, dist, p.getSolution(x)) == pytest.approx(truth, abs=1e-6)
    resolved = 0
    for seq in events.values():
        for here, after in zip(seq, seq[1:]):
            if here[0] != "optnode" or here[2] is None:
                continue
            if np.all(np.minimum(abs(here[1]), abs(here[1] - 1)) <= 1e-6):
                continue  # an integral point goes on to the candidate check either way
            rhs, start, cols = here[2]
            lhs = [here[1][cols[start[k]:start[k + 1]]].sum() for k in range(len(rhs))]
            if max(a - b for a, b in zip(lhs, rhs)) <= 1e-6:
                continue  # nothing cut off: the node may branch
            assert after[0] == "optnode"
            again = [after[1][cols[start[k]:start[k + 1]]].sum() for k in range(len(rhs))]
            assert max(a - b for a, b in zip(again, rhs)) <= 1e-6
            resolved += 1
    assert resolved > 0


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("route", ["preintsol", "optnode"])
@pytest.mark.parametrize("family, n, seed", [("uniform", 50, 3), ("clusters", 48, 5),
                                             ("uniform", 55, 4), ("uniform", 70, 8),
                                             ("clusters", 64, 9)])
def test_lazy_tours_of_a_thousand_edges_and_more(family, n, seed, route, threads):
    """Over a thousand edge columns, the root's relaxation with the callbacks' rows is cut
    further before branching (rounds of cuts from its basis and of zero-half cuts over its
    rows, the blossoms of the degree rows among them): the tour is still the shortest, as the
    plain-route loop of test_lazy_constraints finds it."""
    p, keys, x, dist, status, counts = solve(family, n, seed, route, threads)
    truth = shortest_tour(family, n, seed)
    assert status == (COMPLETED, OPTIMAL)
    assert tour_length(n, keys, dist, p.getSolution(x)) == pytest.approx(truth, abs=1e-6)
    assert p.attributes.objval == pytest.approx(truth, abs=1e-6)
    assert p.attributes.bestbound == pytest.approx(truth, abs=1e-6)
