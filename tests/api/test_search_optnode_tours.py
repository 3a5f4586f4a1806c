"""The lazy pattern with cuts at optnode alone: a travelling salesman with degree rows only,
whose subtour rows the optnode callback adds with addCuts for every relaxation that falls into
subtours, and no preintsol. Every candidate the search accepts must then be a point that a
node's relaxation, cut rounds and optnode have seen, heuristic points included: the answer is
one tour, at the length SciPy's milp finds with subtour rows added until its solution is a tour,
and the search proves it (bound equal to it), on one and four threads. Once a preintsol callback
is registered, the heuristics' points go to it alone: it must reject them itself."""
import functools

import pytest

import korvex as kx
from tests.api.test_lazy_constraints import (add_rows, cities, degree_model, distances, lazy_tsp,
                                             subtour_rows, tour_length)
from tests.api.tours import components, milp_shortest_tour

COMPLETED, OPTIMAL = kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL


@functools.lru_cache(maxsize=None)
def truth(family, n, seed):
    return milp_shortest_tour(n, distances(cities(family, n, seed)))


TOURS = [("uniform", 30, 3), ("uniform", 40, 1), ("clusters", 45, 2), ("uniform", 50, 3),
         ("uniform", 60, 3), ("uniform", 80, 3), ("uniform", 100, 3)]


def cut_subtours(prob, n, keys, x):
    """Adds the subtour rows of the node relaxation's support graph as cuts; returns them."""
    rows = subtour_rows(n, keys, prob.getCallbackSolution(x), 1e-6)
    if rows:
        add_rows(prob, "addCuts", rows)
    return rows


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("family, n, seed", TOURS)
def test_cuts_at_optnode_alone_give_the_shortest_tour(family, n, seed, threads):
    dist = distances(cities(family, n, seed))
    p, keys, x = degree_model(n, dist, threads)
    p.controls.miprelstop = 0
    seen = []

    def optnode(prob, data):
        rows = cut_subtours(prob, n, keys, x)
        seen.append(rows is not None)

    p.addOptnodeCallback(optnode)
    assert p.optimize() == (COMPLETED, OPTIMAL)
    shortest = truth(family, n, seed)
    assert tour_length(n, keys, dist, p.getSolution(x)) == pytest.approx(shortest, abs=1e-6)
    assert p.attributes.objval == pytest.approx(shortest, abs=1e-6)
    assert p.attributes.bestbound == pytest.approx(shortest, abs=1e-6)
    assert any(seen)    # the degree rows alone fall into subtours: the callback cut them


# Cities whose root spends its rounds on a fractional point that the pieces' rows leave in
# place; the root's own cuts after those rounds then give an integral point with subtours.
SPENT_ROUNDS = [("uniform", 50, 4), ("uniform", 55, 4)]


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("family, n, seed", SPENT_ROUNDS)
def test_a_point_after_the_last_round_is_shown_to_optnode(family, n, seed, threads):
    """An optnode callback that adds the row of every piece of the x > 0.5 graph at every
    call, violated or not, changes every node it sees with more than one piece, so a node's
    rounds run out. The point the node's relaxation reaches after them was seen by no optnode
    call; it becomes a solution only once optnode has seen it and left it in place, so the
    answer is still one tour, the shortest."""
    dist = distances(cities(family, n, seed))
    p, keys, x = degree_model(n, dist, threads)
    p.controls.miprelstop = 0

    def optnode(prob, data):
        rows = subtour_rows(n, keys, prob.getCallbackSolution(x), 0.5)
        if rows:
            add_rows(prob, "addCuts", rows)

    p.addOptnodeCallback(optnode)
    assert p.optimize() == (COMPLETED, OPTIMAL)
    shortest = truth(family, n, seed)
    assert tour_length(n, keys, dist, p.getSolution(x)) == pytest.approx(shortest, abs=1e-6)
    assert p.attributes.objval == pytest.approx(shortest, abs=1e-6)


# 30 cities on which a heuristic's point with subtours reaches preintsol before any tour.
@pytest.mark.parametrize("seed", [3, 9, 10])
def test_a_preintsol_that_only_looks_lets_the_heuristics_points_through(seed):
    """While a preintsol callback is registered, the heuristics' points (soltype 1) reach it
    alone: no optnode sees them, so the cuts optnode adds do not stop them. A preintsol that
    accepts everything ends the search on such a point, one of several subtours; the same
    preintsol rejecting subtours ends it at the shortest tour."""
    n = 30
    dist = distances(cities("uniform", n, seed))
    p, keys, x = degree_model(n, dist)
    p.controls.miprelstop = 0
    soltypes = []

    def optnode(prob, data):
        cut_subtours(prob, n, keys, x)

    p.addOptnodeCallback(optnode)
    p.addPreIntsolCallback(lambda prob, data, soltype, cutoff: soltypes.append(soltype))
    assert p.optimize() == (COMPLETED, OPTIMAL)
    sol = p.getSolution(x)
    assert len(components(n, [keys[k] for k, v in enumerate(sol) if v > 0.5])) > 1
    assert soltypes[-1] == 1

    p, keys, x, dist, status, seen = lazy_tsp("uniform", n, seed, "optnode", "addCuts", 1)
    assert status == (COMPLETED, OPTIMAL) and seen["rejected"] > 0
    assert tour_length(n, keys, dist, p.getSolution(x)) == pytest.approx(truth("uniform", n, seed),
                                                                         abs=1e-6)
