"""Lazy subtour elimination by rejection alone (preintsol, no optnode) on tours of a thousand
edges and more: the root's heuristics offer integral points before the root is branched on, and
the subtour rows of the ones preintsol rejects join the root's relaxation, which is solved and
cut again. The tour is still the shortest, as the plain-route loop of test_lazy_constraints
finds it, and the bound meets it; on these instances the root's heuristics' rejected points cut
the root's point off."""
import pytest

import korvex as kx
from tests.api.test_lazy_constraints import (add_rows, cities, degree_model, distances,
                                             shortest_tour, subtour_rows, tour_length)

COMPLETED, OPTIMAL = kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL
HEURISTIC = 1  # preintsol's soltype of a heuristic's candidate


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("family, n, seed", [("uniform", 50, 3), ("uniform", 52, 11),
                                             ("clusters", 52, 11), ("clusters", 70, 8)])
def test_rejected_heuristic_points_cut_the_root_and_the_tour_is_shortest(family, n, seed,
                                                                         threads):
    dist = distances(cities(family, n, seed))
    p, keys, x = degree_model(n, dist, threads)
    p.controls.miprelstop = 0
    events = []

    def preintsol(prob, data, soltype, cutoff):
        rows = subtour_rows(n, keys, prob.getCallbackSolution(x), 0.5)
        events.append(("rejected" if rows else "accepted", soltype))
        if rows is None:
            return None
        add_rows(prob, "managed", rows)
        return (1, None)

    p.addPreIntsolCallback(preintsol)
    p.addNewnodeCallback(lambda prob, data, parent, node, branch: events.append(("newnode",)))
    assert p.optimize() == (COMPLETED, OPTIMAL)
    truth = shortest_tour(family, n, seed)
    assert tour_length(n, keys, dist, p.getSolution(x)) == pytest.approx(truth, abs=1e-6)
    assert p.attributes.objval == pytest.approx(truth, abs=1e-6)
    assert p.attributes.bestbound == pytest.approx(truth, abs=1e-6)
    root = events[:events.index(("newnode",))] if ("newnode",) in events else events
    assert ("rejected", HEURISTIC) in root
