"""A travelling-salesman branch-and-cut written with callbacks through the C API of libkrvn:
a degree-2 model without subtour constraints, preintsol rejecting tours with subtours and
optnode adding subtour cuts (node cuts, or pool cuts stored once and loaded at the node).
The tour found must be as short as the optimum of a Held-Karp dynamic program (itself
checked against a Miller-Tucker-Zemlin model solved by SciPy's MILP solver on small
instances)."""
import ctypes as C
import functools
import threading

import numpy as np
import pytest
from scipy.optimize import milp, LinearConstraint, Bounds

from tests.api.tours import held_karp

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PDBL, PVOID, PI64 = C.POINTER(INT), C.POINTER(DBL), C.POINTER(VOIDP), C.POINTER(I64)
FLAG_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, PINT)
PREINTSOL_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, INT, PINT, PDBL)

SIGNATURES = {
    "KRVNaddcboptnode": (VOIDP, FLAG_CB, VOIDP, INT),
    "KRVNaddcbpreintsol": (VOIDP, PREINTSOL_CB, VOIDP, INT),
    "KRVNgetcallbacksolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNaddcuts64": (VOIDP, INT, PINT, CHARP, PDBL, PI64, PINT, PDBL),
    "KRVNstorecuts64": (VOIDP, INT, INT, PINT, CHARP, PDBL, PI64, PVOID, PINT, PDBL),
    "KRVNloadcuts": (VOIDP, INT, INT, INT, PVOID),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
}
MIPOBJVAL, COMPLETED, OPTIMAL, THREADS = 2003, 3, 1, 8020


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def cities(n, seed):
    """Distances of n cities in three far-apart clusters (the degree-2 relaxation then falls
    into subtours)."""
    rng = np.random.default_rng(seed)
    centres = rng.uniform(0, 100, (3, 2))
    pts = centres[np.arange(n) % 3] + rng.uniform(0, 15, (n, 2))
    return np.round(np.linalg.norm(pts[:, None] - pts[None], axis=2), 3)


@functools.lru_cache(maxsize=None)
def optimum(n, seed):
    return held_karp(cities(n, seed))


def mtz_optimum(d):
    """Length of the shortest tour from a Miller-Tucker-Zemlin model solved by SciPy's MILP
    solver: arcs x_ij, order variables u_i (i >= 1) in [1, n - 1]."""
    n = len(d)
    arcs = [(i, j) for i in range(n) for j in range(n) if i != j]
    nx = len(arcs)
    cost = np.r_[[d[i][j] for i, j in arcs], np.zeros(n - 1)]
    rows, lo, hi = [], [], []
    for k in range(n):
        for pick in (0, 1):   # out-degree, in-degree
            row = np.zeros(nx + n - 1)
            row[[e for e, arc in enumerate(arcs) if arc[pick] == k]] = 1
            rows.append(row)
            lo.append(1)
            hi.append(1)
    for e, (i, j) in enumerate(arcs):
        if i and j:
            row = np.zeros(nx + n - 1)
            row[nx + i - 1], row[nx + j - 1], row[e] = 1, -1, n - 1
            rows.append(row)
            lo.append(-np.inf)
            hi.append(n - 2)
    res = milp(cost, constraints=LinearConstraint(np.array(rows), lo, hi),
               integrality=np.r_[np.ones(nx), np.zeros(n - 1)],
               bounds=Bounds(np.r_[np.zeros(nx), np.ones(n - 1)],
                             np.r_[np.ones(nx), np.full(n - 1, n - 1)]))
    assert res.success
    return res.fun


def components(n, edges, x, threshold):
    """Connected components of the graph of the edges with x above the threshold."""
    parent = list(range(n))

    def find(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    for (i, j), v in zip(edges, x):
        if v > threshold:
            parent[find(i)] = find(j)
    groups = {}
    for i in range(n):
        groups.setdefault(find(i), []).append(i)
    return list(groups.values())


class Tsp:
    def __init__(self, api, prob, d, mode):
        self.api, self.prob, self.d, self.mode = api, prob, d, mode
        n = self.n = len(d)
        self.edges = [(i, j) for i in range(n) for j in range(i + 1, n)]
        m = len(self.edges)
        rows = [(ord("E"), 2.0, {e: 1.0 for e, (i, j) in enumerate(self.edges) if k in (i, j)})
                for k in range(n)]
        api.load_lp(prob, [d[i][j] for i, j in self.edges], rows, [0.0] * m, [1.0] * m,
                    types=b"B" * m)
        self.rejected = self.cuts = 0
        self.handles, self.threads, self.failures = set(), set(), []
        self.keep = [FLAG_CB(self.optnode), PREINTSOL_CB(self.preintsol)]
        assert api.KRVNaddcboptnode(prob, self.keep[0], None, 0) == 0
        assert api.KRVNaddcbpreintsol(prob, self.keep[1], None, 0) == 0

    @staticmethod
    def guarded(body):
        """A callback body whose failures are recorded (ctypes would only print them)."""
        def call(self, handle, *args):
            try:
                self.handles.add(handle)
                self.threads.add(threading.get_ident())
                body(self, handle, *args)
            except BaseException as e:  # noqa: B036 - reported by the test
                self.failures.append(e)
        return call

    def point(self, handle):
        status, x = INT(), (DBL * len(self.edges))()
        assert self.api.KRVNgetcallbacksolution(handle, C.byref(status), x, 0,
                                                len(self.edges) - 1) == 0
        return np.array(x[:])

    @guarded
    def preintsol(self, handle, _d, _soltype, reject, _cutoff):
        if len(components(self.n, self.edges, self.point(handle), 0.5)) > 1:
            reject[0] = 1
            self.rejected += 1

    @guarded
    def optnode(self, handle, _d, _infeasible):
        groups = components(self.n, self.edges, self.point(handle), 1e-6)
        if len(groups) == 1:
            return
        # sum of the edges inside S <= |S| - 1 for every component S
        starts, cols = [0], []
        for s in groups:
            inside = set(s)
            cols += [e for e, (i, j) in enumerate(self.edges) if i in inside and j in inside]
            starts.append(len(cols))
        k, arr = len(groups), self.api.array
        args = (arr(INT, [1] * k), b"L" * k, arr(DBL, [len(s) - 1.0 for s in groups]),
                arr(I64, starts))
        if self.mode == "addcuts":
            assert self.api.KRVNaddcuts64(handle, k, *args, arr(INT, cols),
                                          arr(DBL, [1.0] * len(cols))) == 0
        else:
            handles = (VOIDP * k)()
            assert self.api.KRVNstorecuts64(handle, k, 1, *args, handles, arr(INT, cols),
                                            arr(DBL, [1.0] * len(cols))) == 0
            assert all(handles), "a new subtour cannot be in the pool yet"
            assert self.api.KRVNloadcuts(handle, 1, 1, k, handles) == 0
        self.cuts += k

    def tour_length(self):
        status, x = self.api.vector("KRVNgetsolution", self.prob, len(self.edges))
        assert status == OPTIMAL
        x = np.round(x)
        assert len(components(self.n, self.edges, x, 0.5)) == 1
        assert all(sum(x[e] for e, (i, j) in enumerate(self.edges) if k in (i, j)) == 2
                   for k in range(self.n))
        return float(sum(self.d[i][j] * v for (i, j), v in zip(self.edges, x)))


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("mode", ["addcuts", "pool"])
@pytest.mark.parametrize("n, seed", [(10, 1), (13, 3), (16, 5), (18, 7)])
def test_tour_equals_the_exact_optimum(api, prob, n, seed, mode, threads):
    d = cities(n, seed)
    tsp = Tsp(api, prob, d, mode)
    assert api.KRVNsetintcontrol(prob, THREADS, threads) == 0
    assert api.optimize(prob) == (0, COMPLETED, OPTIMAL), api.error(prob)
    truth = optimum(n, seed)
    assert tsp.tour_length() == pytest.approx(truth, rel=1e-9)
    assert api.dbl_attr(prob, MIPOBJVAL) == pytest.approx(truth, rel=1e-9)
    assert tsp.cuts > 0 and not tsp.failures
    # the callbacks get the problem itself, or with workers the worker problems on their
    # threads
    if threads == 1:
        assert tsp.handles == {prob.prob.value}
    else:
        assert prob.prob.value not in tsp.handles and len(tsp.threads) >= 1


@pytest.mark.parametrize("n, seed", [(8, 11), (10, 12)])
def test_the_two_exact_optima_agree(n, seed):
    d = cities(n, seed)
    assert mtz_optimum(d) == pytest.approx(held_karp(d), rel=1e-9)
