"""Branch-and-cut written in Python on the optimizer's own search: a travelling-salesman model
with degree constraints only, whose subtours are cut off at optnode (node cuts with addCuts,
or pool cuts with storeCuts and loadCuts, also through the deprecated names) and rejected at
preintsol; a user branching object built in chgbranchobject; MIP starts reported to
usersolnotify; a restart; the pool's violations and slacks inside a node; a 16-city tour
branched on four workers. Every optimum is checked against enumeration or, for 16 cities, a
dynamic programme over subsets (itself checked against enumeration on small instances)."""
import itertools
import math
import random
import threading
import warnings

import numpy as np
import pytest

import korvex
from tests.api.tours import components, distance_matrix, held_karp


# ---- travelling salesman --------------------------------------------------------------------

def tsp_instance(n, seed):
    """Cities in three far-apart clusters: the degree constraints alone give subtours."""
    r = random.Random(seed)
    centres = [(0, 0), (100, 10), (40, 90)]
    pts = [(cx + r.uniform(0, 15), cy + r.uniform(0, 15))
           for cx, cy in (centres[k % 3] for k in range(n))]
    dist = {(i, j): round(math.dist(pts[i], pts[j]), 3)
            for i, j in itertools.combinations(range(n), 2)}
    return dist


def shortest_tour(n, dist):
    """Enumeration of the tours through city 0 (each direction once)."""
    best = math.inf
    for perm in itertools.permutations(range(1, n)):
        if perm[0] > perm[-1]:
            continue
        tour = (0,) + perm + (0,)
        best = min(best, sum(dist[min(a, b), max(a, b)] for a, b in zip(tour, tour[1:])))
    return best


def subtour_cuts(n, keys, values, threshold):
    """The subtour cuts sum(x_e, e inside S) <= |S| - 1 of the components of the graph of
    edges with value above threshold, when there is more than one: (rhs, start, cols, coefs)."""
    used = [keys[k] for k, v in enumerate(values) if v > threshold]
    parts = components(n, used)
    if len(parts) < 2:
        return None
    rhs, start, cols = [], [0], []
    for part in parts:
        inside = set(part)
        cols += [k for k, (i, j) in enumerate(keys) if i in inside and j in inside]
        rhs.append(float(len(part) - 1))
        start.append(len(cols))
    return rhs, start, cols, [1.0] * len(cols)


def tsp_problem(n, dist, threads):
    p = korvex.problem()
    p.setOutputEnabled(False)
    keys = sorted(dist)
    x = [p.addVariable(vartype=korvex.binary, name=f"x_{i}_{j}") for i, j in keys]
    for v in range(n):
        p.addConstraint(korvex.Sum(x[k] for k, e in enumerate(keys) if v in e) == 2)
    p.setObjective(korvex.Sum(dist[e] * x[k] for k, e in enumerate(keys)))
    p.controls.threads = threads
    return p, keys, x


def add_subtour_cuts(prob, mode, cuts):
    rhs, start, cols, coefs = cuts
    k = len(rhs)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvex.DeprecationWarning)
        if mode == "addCuts":
            prob.addCuts([1] * k, ["L"] * k, rhs, start, cols, coefs)
        elif mode == "storeCuts":
            stored = prob.storeCuts(0, [1] * k, ["L"] * k, rhs, start, cols, coefs)
            prob.loadCuts(stored)
        elif mode == "addcuts":
            prob.addcuts([1] * k, ["L"] * k, rhs, start, cols, coefs)
        else:
            stored = []
            prob.storecuts(0, [1] * k, ["L"] * k, rhs, start, stored, cols, coefs)
            prob.loadcuts(1, 1, stored)


@pytest.mark.parametrize("mode", ["addCuts", "storeCuts", "addcuts", "storecuts"])
@pytest.mark.parametrize("threads", [1, 4])
def test_tsp_branch_and_cut(mode, threads):
    n, seed = 9, 11 + threads
    dist = tsp_instance(n, seed)
    p, keys, x = tsp_problem(n, dist, threads)
    seen = {"cuts": 0, "rejected": 0}

    def optnode(prob, data):
        values = prob.getCallbackSolution(x)
        cuts = subtour_cuts(n, keys, values, 1e-6)
        if cuts:
            add_subtour_cuts(prob, mode, cuts)
            seen["cuts"] += len(cuts[0])

    def preintsol(prob, data, soltype, cutoff):
        if subtour_cuts(n, keys, prob.getCallbackSolution(x), 0.5):
            seen["rejected"] += 1
            return (1, None)
        return None
    p.addOptnodeCallback(optnode)
    p.addPreIntsolCallback(preintsol)
    p.optimize()
    assert p.attributes.objval == pytest.approx(shortest_tour(n, dist), abs=1e-6)
    sol = p.getSolution(x)
    tour = [keys[k] for k, v in enumerate(sol) if v > 0.5]
    assert len(tour) == n and len(components(n, tour)) == 1
    assert seen["cuts"] > 0
    # cuts stored in the pool (on whichever worker) stay in the problem's pool
    pooled = len(p.getCPCutList()[0])
    assert pooled == (seen["cuts"] if mode in ("storeCuts", "storecuts") else 0)


def uniform_instance(n, seed):
    """Cities spread uniformly over a square."""
    r = random.Random(seed)
    pts = [(r.uniform(0, 100), r.uniform(0, 100)) for _ in range(n)]
    return {(i, j): round(math.dist(pts[i], pts[j]), 3)
            for i, j in itertools.combinations(range(n), 2)}


@pytest.mark.parametrize("n, seed", [(6, 1), (8, 2), (9, 3)])
def test_the_dynamic_programme_agrees_with_enumeration(n, seed):
    dist = uniform_instance(n, seed)
    assert held_karp(distance_matrix(n, dist)) == pytest.approx(shortest_tour(n, dist), abs=1e-9)


@pytest.mark.parametrize("threads", [1, 4])
def test_a_16_city_tour_is_cut_and_branched_on_the_workers(threads):
    n = 16
    dist = uniform_instance(n, 4)  # its degree relaxation needs dozens of nodes
    p, keys, x = tsp_problem(n, dist, threads)
    seen_threads, workers = set(), []

    def optnode(prob, data):
        seen_threads.add(threading.get_ident())
        cuts = subtour_cuts(n, keys, prob.getCallbackSolution(x), 1e-6)
        if cuts:
            add_subtour_cuts(prob, "addCuts", cuts)

    def preintsol(prob, data, soltype, cutoff):
        seen_threads.add(threading.get_ident())
        return (1, None) if subtour_cuts(n, keys, prob.getCallbackSolution(x), 0.5) else None

    p.addOptnodeCallback(optnode)
    p.addPreIntsolCallback(preintsol)
    p.addMipThreadCallback(lambda prob, data, worker: workers.append(worker))
    p.optimize()
    assert p.attributes.objval == pytest.approx(held_karp(distance_matrix(n, dist)), abs=1e-6)
    tour = [keys[k] for k, v in enumerate(p.getSolution(x)) if v > 0.5]
    assert len(tour) == n and len(components(n, tour)) == 1
    assert p.attributes.nodes > 1
    if threads == 1:
        assert workers == [] and len(seen_threads) == 1
    else:
        assert len(workers) == threads and len(seen_threads) > 1


# ---- a user branching object from chgbranchobject ------------------------------------------

def knapsack(n=10, seed=3):
    r = random.Random(seed)
    values = [r.randint(5, 40) for _ in range(n)]
    weights = [r.randint(5, 40) for _ in range(n)]
    cap = sum(weights) // 2
    best = max(sum(v for v, s in zip(values, pick) if s)
               for pick in itertools.product((0, 1), repeat=n)
               if sum(w for w, s in zip(weights, pick) if s) <= cap)
    p = korvex.problem(sense=korvex.maximize)
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=korvex.binary) for _ in range(n)]
    p.addConstraint(korvex.Sum(w * xi for w, xi in zip(weights, x)) <= cap)
    p.setObjective(korvex.Sum(v * xi for v, xi in zip(values, x)))
    return p, x, best


def _two_row_object(prob, x, old_api):
    """The disjunction x0 + x1 <= k or x0 + x1 >= k + 1 around the node's solution, branch 1
    preferred; built with the current or with the lower-case methods."""
    values = prob.getCallbackSolution(x)
    k = float(math.floor(values[0] + values[1]))
    bo = korvex.branchobj(prob, isoriginal=True)
    if old_api:
        bo.addbranches(2)
        bo.addrows(0, ["L"], [k], [0], [x[0], x[1]], [1.0, 1.0])
        bo.addrows(1, ["G"], [k + 1], [0], [x[0], x[1]], [1.0, 1.0])
        bo.setpreferredbranch(1)
        assert bo.getid() > 0
    else:
        bo.addBranches(2)
        bo.addRows(0, ["L"], [k], [0], [0, 1], [1.0, 1.0])
        bo.addRows(1, ["G"], [k + 1], [0], [0, 1], [1.0, 1.0])
        bo.setPreferredBranch(1)
        assert bo.getID() > 0
    return bo


@pytest.mark.parametrize("old_api", [False, True], ids=["current", "deprecated"])
def test_branching_object_from_chgbranchobject_makes_the_children(old_api):
    p, x, best = knapsack()
    seen = {}
    children = []

    def change(prob, data, candidate):
        if seen or candidate is None:
            return None
        seen["branches"] = candidate.getBranches()
        seen["bounds"] = [candidate.getBounds(b) for b in range(seen["branches"])]
        with pytest.raises(korvex.SolverError):
            candidate.addBranches(1)  # the library's own object is not ours to change
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", korvex.DeprecationWarning)
            seen["bo"] = _two_row_object(prob, x, old_api)
        return seen["bo"]

    def newnode(prob, data, parent, node, branch):
        children.append((parent, node, branch))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvex.DeprecationWarning)
        if old_api:
            p.addcbchgbranchobject(change, None, 0)
            p.addcbnewnode(newnode, None, 0)
        else:
            p.addChangeBranchObjectCallback(change)
            p.addNewnodeCallback(newnode)
    p.optimize()
    assert p.attributes.objval == pytest.approx(best)
    assert seen["branches"] == 2 and len(seen["bounds"]) == 2
    # the candidate splits one column: its two branches bound the same column
    cols = {c for types, cs, vals in seen["bounds"] for c in cs}
    assert len(cols) == 1
    root = [c for c in children if c[0] == 1]
    assert [b for _, _, b in root] == [1, 0]  # the object's branches, preferred first
    # handed to the library, and detached with the callback's problem
    with pytest.raises(korvex.ModelError, match="^Problem is not initialized$"):
        seen["bo"].getID()


def test_stored_branching_object_splits_a_node():
    p, x, best = knapsack()
    statuses, children, old_api = [], [], []

    def optnode(prob, data):
        if statuses:
            return None
        bo = korvex.branchobj(prob)
        bo.addBranches(3)
        bo.addBounds(0, ["U", "U"], [0, 1], [0.0, 0.0])
        bo.addBounds(1, ["L", "U"], [0, 1], [1.0, 0.0])
        bo.addBounds(2, ["L"], [1], [1.0])
        statuses.append(bo.store())
        # the optimizer owns the object now: no call reaches the library with its handle
        for call in (lambda: bo.getBranches(), lambda: bo.store(), lambda: bo.addBranches(1),
                     lambda: bo.setPriority(1), lambda: bo.setPreferredBranch(0),
                     lambda: bo.addBounds(0, ["U"], [0], [0.0]), lambda: bo.getBounds(0),
                     lambda: bo.addRows(0, ["L"], [1.0], [0], [0], [1.0]),
                     lambda: bo.getRows(0), lambda: bo.addCuts(0, []), lambda: bo.getID(),
                     lambda: bo.validate()):
            with pytest.raises(korvex.ModelError, match="^Branching object has no library "
                                                        "object: it was stored"):
                call()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", korvex.DeprecationWarning)
            old_api.append((bo.getbranches(), bo.getid()))
        return None
    p.addOptnodeCallback(optnode)
    p.addNewnodeCallback(lambda prob, data, parent, node, branch:
                         children.append((parent, branch)))
    p.optimize()
    assert statuses == [0] and old_api == [(0, None)]
    assert [b for parent, b in children if parent == 1] == [0, 1, 2]
    assert p.attributes.objval == pytest.approx(best)


@pytest.mark.parametrize("route", ["store", "chgbranchobject"])
def test_branching_on_a_fixed_column_at_every_node_ends(route):
    """A branching on a column fixed at 1 (children <= 1 and >= 1, both the node itself)
    handed over at every node is refused, and the search ends at the optimum instead of
    growing the tree until memory runs out (the node limit stops only a search that never
    would)."""
    p, x, best = knapsack()
    fixed = p.addVariable(vartype=korvex.integer, lb=1, ub=1).index
    p.controls.maxnode = 5000
    answers = []

    def idle(prob):
        bo = korvex.branchobj(prob)
        bo.addBranches(2)
        bo.addBounds(0, ["U"], [fixed], [1.0])
        bo.addBounds(1, ["L"], [fixed], [1.0])
        answers.append(bo.validate())
        return bo

    if route == "store":
        p.addOptnodeCallback(lambda prob, data: answers.append(idle(prob).store()))
    else:
        p.addChangeBranchObjectCallback(lambda prob, data, candidate: idle(prob))
    assert p.optimize() == (korvex.enums.SolveStatus.COMPLETED, korvex.enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(best)
    assert answers and set(answers) == ({3, 1} if route == "store" else {3})


# ---- MIP starts, restarts, the pool inside a node ------------------------------------------

def test_mip_starts_are_reported_with_their_names():
    p, x, best = knapsack(6, seed=4)
    notes = []
    p.addUserSolNotifyCallback(lambda prob, data, name, status: notes.append((name, status)))
    n = len(x)
    p.addMipSol([0.0] * n, name="empty")
    p.addMipSol([1.0] * n, name="everything")  # too heavy
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvex.DeprecationWarning)
        p.addmipsol([0.0], [x[0]], "partial")
    p.optimize()
    assert p.attributes.objval == pytest.approx(best)
    names = [name for name, _ in notes]
    assert names == ["empty", "everything", "partial"]
    assert dict(notes)["everything"] == 1  # infeasible


def test_restart_asked_in_optnode_fires_computerestart():
    p, x, best = knapsack(12, seed=9)
    answers, restarts, nodes = [], [], []

    def optnode(prob, data):
        nodes.append(1)
        if not answers and len(nodes) == 3:
            answers.append(prob.triggerRestart())
    p.addOptnodeCallback(optnode)
    p.addComputeRestartCallback(lambda prob, data: restarts.append(1))
    p.optimize()
    assert len(nodes) >= 3, "the fixed knapsack needs a search of at least three nodes"
    assert answers == [0] and restarts == [1]
    assert p.attributes.objval == pytest.approx(best)


def test_pool_violations_and_slacks_at_a_node():
    p, x, best = knapsack(8, seed=2)
    seen = []

    def optnode(prob, data):
        if seen:
            return None
        values = prob.getCallbackSolution(x)
        # x0 + x1 <= s - 1 is violated by 1 at this solution (s = x0 + x1)
        s = values[0] + values[1]
        cuts = prob.storeCuts(0, [5], ["L"], [s - 1.0], [0, 2], [0, 1], [1.0, 1.0])
        listed, viol = prob.getCPCutList(cuttype=5, interp=1, delta=1e-9)
        seen.append((len(listed), viol, prob.getCutSlack(cuts[0]), prob.getCutMap(cuts)))
        prob.delCPCuts(cutind=cuts)
        return None
    p.addOptnodeCallback(optnode)
    p.optimize()
    count, viol, slack, rows = seen[0]
    assert count == 1 and viol == pytest.approx([1.0]) and slack == pytest.approx(-1.0)
    assert rows == [-1]  # stored, not loaded
    assert p.attributes.objval == pytest.approx(best)
