"""Helpers of the tour tests: the connected pieces of a set of edges, the shortest tour by
dynamic programming."""

import numpy as np


def components(n, edges):
    """The vertex sets of the connected pieces of the graph on range(n) with these edges."""
    parent = list(range(n))

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a
    for i, j in edges:
        parent[find(i)] = find(j)
    groups = {}
    for v in range(n):
        groups.setdefault(find(v), []).append(v)
    return list(groups.values())


def distance_matrix(n, dist):
    """The symmetric n x n matrix of a {(i, j): length} dict over pairs i < j."""
    d = np.zeros((n, n))
    for (i, j), v in dist.items():
        d[i, j] = d[j, i] = v
    return d


def held_karp(d):
    """Length of the shortest tour: the dynamic program over subsets of the cities 1 .. n-1,
    best[S, k] = shortest path from city 0 through S ending at k, one vectorised step per S."""
    d = np.asarray(d, dtype=float)
    m = len(d) - 1
    inner = d[1:, 1:]
    best = np.full((1 << m, m), np.inf)
    for k in range(m):
        best[1 << k, k] = d[0, k + 1]
    for s in range(1, 1 << m):
        ks = np.array([k for k in range(m) if s >> k & 1])
        if len(ks) < 2:
            continue
        prev = s ^ (1 << ks)
        best[s, ks] = np.min(best[prev, :] + inner[:, ks].T, axis=1)
    return float(np.min(best[(1 << m) - 1] + d[1:, 0]))


def milp_shortest_tour(n, dist):
    """Length of the shortest tour by SciPy's milp: the degree rows, then the subtour row of
    every component of each solution added until the solution is one tour (the optimum of a
    relaxation that is a tour is the optimum). dist: {(i, j): length} over pairs i < j."""
    from scipy.optimize import Bounds, LinearConstraint, milp
    from scipy.sparse import coo_matrix

    keys = sorted(dist)
    cost = np.array([dist[e] for e in keys])
    ends = np.array(keys).T
    edge = np.arange(len(keys))
    degree = coo_matrix((np.ones(2 * len(keys)), (ends.ravel(), np.tile(edge, 2))),
                        shape=(n, len(keys)))
    rows = [LinearConstraint(degree, 2, 2)]
    for _ in range(500):
        res = milp(cost, constraints=rows, bounds=Bounds(0, 1),
                   integrality=np.ones(len(keys)), options={"mip_rel_gap": 0})
        assert res.status == 0, res.message
        parts = components(n, [keys[k] for k, v in enumerate(res.x) if v > 0.5])
        if len(parts) == 1:
            return float(cost @ np.round(res.x))
        for part in parts:
            inside = np.isin(ends, part).all(axis=0).astype(float)
            rows.append(LinearConstraint(inside, -np.inf, len(part) - 1))
    raise AssertionError("no tour after 500 rounds")
