"""Helpers of the tour tests: the connected pieces of a set of edges."""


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
