"""HiGHS's root bound in the own search, on a lazy tour whose preintsol rejects every point with
subtours and adds their rows only for a node's relaxation point (heuristic points are rejected
without a row). The search leaves HiGHS's cuts out there (they come from a relaxation without
the lazy rows), and HiGHS's bound (the 2-matching's optimum, above the search's relaxation)
holds as the objective row c.x >= bound of the relaxations: the search then needs a few hundred
nodes, with the bound only as the nodes' floor tens of thousands. (Where HiGHS's cuts are taken,
the bound is the floor alone: the set covers of test_search_root_heuristics.) The tour is the
shortest, as SciPy's milp with its own subtour loop finds it."""
import itertools
import math
import random

import pytest

import korvex as kx
from tests.api.tours import components, milp_shortest_tour


def cities(n, seed):
    """n random cities in a 100 x 100 square, their distances rounded to cents."""
    r = random.Random(seed)
    pts = [(r.uniform(0, 100), r.uniform(0, 100)) for _ in range(n)]
    return {(i, j): round(math.dist(pts[i], pts[j]), 2)
            for i, j in itertools.combinations(range(n), 2)}


def tour_by_node_rows(n, dist, max_nodes):
    """The own search (one thread) with the node-rows-only preintsol: status, objective,
    nodes, chosen edges."""
    keys = sorted(dist)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=kx.binary) for _ in keys]
    for v in range(n):
        p.addConstraint(kx.Sum(x[k] for k, e in enumerate(keys) if v in e) == 2)
    p.setObjective(kx.Sum(dist[e] * x[k] for k, e in enumerate(keys)))
    p.controls.threads, p.controls.maxnode, p.controls.timelimit = 1, max_nodes, 60
    p.controls.miprelstop, p.controls.mipabsstop = 1e-12, 0.005

    def pre(prob, data, soltype, cutoff):
        values = prob.getCallbackSolution(x)
        parts = components(n, [e for k, e in enumerate(keys) if values[k] > 0.5])
        if len(parts) == 1:
            return None
        if soltype == 0:
            start, cols = [0], []
            for s in parts:
                cols += [k for k, (i, j) in enumerate(keys) if i in s and j in s]
                start.append(len(cols))
            prob.addCuts([1] * len(parts), ["L"] * len(parts), [len(s) - 1.0 for s in parts],
                         start, cols, [1.0] * len(cols))
        return (1, None)

    p.addPreIntsolCallback(pre)
    status = p.optimize()
    sol = p.getSolution(x)
    return (status, p.attributes.objval, int(p.attributes.nodes),
            [e for k, e in enumerate(keys) if sol[k] > 0.5])


# (cities, seed, nodes the search needs at most: twice those it takes with the row)
@pytest.mark.parametrize("n, seed, max_nodes", [(45, 4603, 608)])
def test_the_bound_above_the_relaxation_is_its_objective_row(n, seed, max_nodes):
    dist = cities(n, seed)
    status, objval, nodes, edges = tour_by_node_rows(n, dist, max_nodes)
    assert status == (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL), nodes
    assert len(edges) == n and len(components(n, edges)) == 1
    assert objval == pytest.approx(sum(dist[e] for e in edges), abs=1e-6)
    assert objval == pytest.approx(milp_shortest_tour(n, dist), abs=1e-6)
