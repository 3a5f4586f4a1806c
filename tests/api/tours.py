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
