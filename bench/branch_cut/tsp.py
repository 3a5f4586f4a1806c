"""The lazy travelling salesman: edge variables with the degree-2 rows only, subtours eliminated
while solving. The same algorithm in korvex and in SCIP:
  korvex  kx-tsp-preintsol: preintsol rejects a candidate that falls into subtours and adds one
          global cut sum(x_e, e inside S) <= |S| - 1 per component S (addManagedCuts);
          kx-tsp-optnode: the same, and optnode adds the cuts of the components of the node
          relaxation's support graph (edges above 1e-6) when it has more than one;
          kx-tsp-addcuts: rejection at preintsol as kx-tsp-preintsol, its cuts added with
          addCuts (valid for the node's subtree only, so each subtree finds its own);
          kx-tsp-nodecuts: preintsol rejects every candidate that falls into subtours, and adds
          their cuts with addCuts only for a node's relaxation point (soltype 0): the
          heuristics' points are rejected without a cut;
          -4t: on 4 threads;
  SCIP    scip-tsp-enfo: a constraint handler whose check rejects, and whose LP/pseudo
          enforcement adds the same cuts as constraints;
          scip-tsp-sepa: the same, and its separator adds the support-graph cuts.
The components come from scipy.sparse.csgraph in both. Cities: uniform on a 1000 x 1000 square,
rounded Euclidean distances (integers, so that the optima compare exactly)."""
import itertools
import time

import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import connected_components

from .runs import record

TSP_CASES = ["kx-tsp-preintsol", "kx-tsp-optnode", "kx-tsp-optnode-4t", "kx-tsp-addcuts",
             "kx-tsp-addcuts-4t", "kx-tsp-nodecuts", "scip-tsp-enfo", "scip-tsp-sepa"]

# Each korvex case and the SCIP case of the same algorithm.
SAME_ALGORITHM = [("kx-tsp-preintsol", "scip-tsp-enfo"), ("kx-tsp-optnode", "scip-tsp-sepa"),
                  ("kx-tsp-optnode-4t", "scip-tsp-sepa"), ("kx-tsp-addcuts", "scip-tsp-enfo"),
                  ("kx-tsp-addcuts-4t", "scip-tsp-enfo")]

# Each korvex case on 4 threads and the same case on one.
THREAD_PAIRS = [("kx-tsp-optnode-4t", "kx-tsp-optnode"), ("kx-tsp-addcuts-4t", "kx-tsp-addcuts")]


def instance(n, seed):
    pts = np.random.default_rng(seed).uniform(0, 1000, (n, 2))
    edges = list(itertools.combinations(range(n), 2))
    ei, ej = np.array(edges).T
    dist = np.rint(np.linalg.norm(pts[ei] - pts[ej], axis=1))
    return edges, ei, ej, dist


class Separator:
    """Components of the graph of the edges whose value is above a threshold; the subtour cuts
    of the components when there is more than one. Counts its calls, cuts and CPU time."""

    def __init__(self, n, ei, ej):
        self.n, self.ei, self.ej = n, ei, ej
        self.calls = self.cuts = 0
        self.cpu = 0.0

    def __call__(self, values, threshold):
        t = time.thread_time()
        self.calls += 1
        on = np.asarray(values) > threshold
        g = coo_matrix((np.ones(on.sum()), (self.ei[on], self.ej[on])), (self.n, self.n))
        count, label = connected_components(g, directed=False)
        rows = []
        if count > 1:
            inside = label[self.ei] == label[self.ej]
            for k in range(count):
                members = np.flatnonzero(inside & (label[self.ei] == k))
                size = int((label == k).sum())
                if size >= 2:
                    rows.append((members, size - 1.0))
        self.cuts += len(rows)
        self.cpu += time.thread_time() - t
        return rows


def tour_ok(n, ei, ej, values):
    on = np.asarray(values) > 0.5
    if on.sum() != n or np.any(np.bincount(np.r_[ei[on], ej[on]], minlength=n) != 2):
        return False
    g = coo_matrix((np.ones(n), (ei[on], ej[on])), (n, n))
    return connected_components(g, directed=False)[0] == 1


def run_korvex(n, seed, case, limit, gap):
    import korvex as kx
    edges, ei, ej, dist = instance(n, seed)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(len(edges), vartype=kx.binary)
    x = [x[k] for k in range(len(edges))]
    for v in range(n):
        p.addConstraint(kx.Sum(x[k] for k in np.flatnonzero((ei == v) | (ej == v))) == 2)
    p.setObjective(kx.Sum(float(d) * xk for d, xk in zip(dist, x)))
    p.controls.threads = 4 if case.endswith("-4t") else 1
    p.controls.timelimit = limit
    p.controls.miprelstop = gap
    sep = Separator(n, ei, ej)
    first, spent = [], [0.0]
    cpu0 = None

    def add(prob, rows):
        start, cols, rhs = [0], [], []
        for members, r in rows:
            cols += members.tolist()
            start.append(len(cols))
            rhs.append(r)
        k = len(rhs)
        if "addcuts" in case or "nodecuts" in case:
            prob.addCuts([1] * k, ["L"] * k, rhs, start, cols, [1.0] * len(cols))
        else:
            prob.addManagedCuts(1, ["L"] * k, rhs, start, cols, [1.0] * len(cols))

    def preintsol(prob, data, soltype, cutoff):
        t = time.thread_time()
        rows = sep(prob.getCallbackSolution(x), 0.5)
        if rows and ("nodecuts" not in case or soltype == 0):
            add(prob, rows)
        spent[0] += time.thread_time() - t
        return (1, None) if rows else None

    def optnode(prob, data):
        t = time.thread_time()
        rows = sep(prob.getCallbackSolution(x), 1e-6)
        if rows:
            add(prob, rows)
        spent[0] += time.thread_time() - t

    def intsol(prob, data):
        if not first:
            first.append(time.process_time() - cpu0)
    p.addPreIntsolCallback(preintsol)
    p.addIntsolCallback(intsol)
    if "optnode" in case:
        p.addOptnodeCallback(optnode)
    cpu0, wall0 = time.process_time(), time.perf_counter()
    solve, sol = p.optimize()
    a = p.attributes
    found = sol.name in ("OPTIMAL", "FEASIBLE")
    status = "optimal" if sol.name == "OPTIMAL" else ("limit" if found or
                                                      solve.name == "STOPPED" else sol.name)
    out = record(status, a.objval if found else None, a.bestbound, cpu0, wall0, a.nodes,
                 first[0] if first else None)
    out.update(tour=found and tour_ok(n, ei, ej, p.getSolution(x)), callback_cpu=spent[0],
               separations=sep.calls, cuts=sep.cuts, separation_cpu=sep.cpu)
    return out


def run_scip(n, seed, case, limit, gap):
    import pyscipopt as ps
    from pyscipopt import SCIP_RESULT, quicksum
    edges, ei, ej, dist = instance(n, seed)
    m = ps.Model()
    m.hideOutput()
    x = [m.addVar(vtype="B", obj=float(d)) for d in dist]
    for v in range(n):
        m.addCons(quicksum(x[k] for k in np.flatnonzero((ei == v) | (ej == v))) == 2)
    m.setParam("limits/time", limit)
    m.setParam("limits/gap", gap)
    m.setParam("parallel/maxnthreads", 1)
    sep = Separator(n, ei, ej)
    spent = [0.0]

    def values(sol):
        return [m.getSolVal(sol, v) for v in x]

    def add_cuts(rows):
        for members, r in rows:
            m.addCons(quicksum(x[k] for k in members) <= r, local=False, removable=True)

    class Subtours(ps.Conshdlr):
        def conscheck(self, constraints, solution, checkintegrality, checklprows, printreason,
                      completely):
            t = time.thread_time()
            bad = sep(values(solution), 0.5)
            spent[0] += time.thread_time() - t
            return {"result": SCIP_RESULT.INFEASIBLE if bad else SCIP_RESULT.FEASIBLE}

        def enforce(self):
            t = time.thread_time()
            rows = sep(values(None), 0.5)
            add_cuts(rows)
            spent[0] += time.thread_time() - t
            return {"result": SCIP_RESULT.CONSADDED if rows else SCIP_RESULT.FEASIBLE}

        def consenfolp(self, constraints, nusefulconss, solinfeasible):
            return self.enforce()

        def consenfops(self, constraints, nusefulconss, solinfeasible, objinfeasible):
            return self.enforce()

        def conssepalp(self, constraints, nusefulconss):
            t = time.thread_time()
            rows = sep(values(None), 1e-6)
            add_cuts(rows)
            spent[0] += time.thread_time() - t
            return {"result": SCIP_RESULT.CONSADDED if rows else SCIP_RESULT.DIDNOTFIND}

        def conslock(self, constraint, locktype, nlockspos, nlocksneg):
            for v in x:
                m.addVarLocks(v, nlocksneg, nlockspos)

    sepa = case.endswith("sepa")
    m.includeConshdlr(Subtours(), "subtours", "subtour elimination",
                      sepapriority=1 if sepa else -1, enfopriority=-1, chckpriority=-1,
                      sepafreq=1 if sepa else -1, needscons=False)
    first = []
    cpu0 = None

    class FirstSolution(ps.Eventhdlr):
        def eventinit(self):
            self.model.catchEvent(ps.SCIP_EVENTTYPE.BESTSOLFOUND, self)

        def eventexec(self, event):
            if not first:
                first.append(time.process_time() - cpu0)
    m.includeEventhdlr(FirstSolution(), "firstsolution", "time of the first incumbent")
    cpu0, wall0 = time.process_time(), time.perf_counter()
    m.optimize()
    st = m.getStatus()
    status = {"optimal": "optimal", "gaplimit": "optimal", "timelimit": "limit"}.get(st, st)
    found = m.getNSols() > 0
    out = record(status, m.getObjVal() if found else None, m.getDualbound(), cpu0, wall0,
                 m.getNTotalNodes(), first[0] if first else None)
    out.update(tour=found and tour_ok(n, ei, ej, [m.getVal(v) for v in x]),
               callback_cpu=spent[0], separations=sep.calls, cuts=sep.cuts,
               separation_cpu=sep.cpu)
    return out


def run(n, seed, case, limit, gap):
    return (run_korvex if case.startswith("kx") else run_scip)(n, seed, case, limit, gap)
