"""Lazy subtour elimination by rejection alone (preintsol, no optnode) on tours of a thousand
edges and more: the root's heuristics offer integral points before the root is branched on, and
the subtour rows of the ones preintsol rejects join the root's relaxation, which is solved and
cut again. The tour is still the shortest, as the plain-route loop of test_lazy_constraints
finds it, and the bound meets it; on these instances the root's heuristics' rejected points cut
the root's point off."""
import pytest

import korvex as kx
from tests.api.test_lazy_constraints import assert_shortest, lazy_tsp
from tests.api.test_own_search_root_lazy import HEURISTIC

COMPLETED, OPTIMAL = kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("family, n, seed", [("uniform", 50, 3), ("uniform", 52, 11),
                                             ("clusters", 52, 11), ("clusters", 70, 8)])
def test_rejected_heuristic_points_cut_the_root_and_the_tour_is_shortest(family, n, seed,
                                                                         threads):
    events = []
    p, keys, x, dist, status, seen = lazy_tsp(family, n, seed, "preintsol", "managed", threads,
                                              events=events)
    assert not seen["failures"]
    assert status == (COMPLETED, OPTIMAL)
    assert_shortest(p, keys, x, dist, family, n, seed)
    root = events[:events.index(("newnode",))] if ("newnode",) in events else events
    assert ("rejected", HEURISTIC) in root
