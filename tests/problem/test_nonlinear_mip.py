"""Nonlinear models with entities (integer columns, sets, semi-continuous columns, indicators):
the search over them is a MIP search. Its incumbents are reported as every MIP reports them and
its nodes raise the MIP node events; each answer is checked against enumeration of the
entities' states, the continuous part solved in closed form or by SciPy."""
import itertools
import math

import numpy as np
import pytest
from scipy.optimize import minimize

import korvex as kx

COMPLETED = kx.enums.SolveStatus.COMPLETED
OPTIMAL = kx.enums.SolStatus.OPTIMAL


@pytest.fixture
def prob(exact_prob):
    return exact_prob


class Events:
    """Records the node and incumbent events of a solve, each with what it reads."""

    def __init__(self, p, cols):
        self.prenode, self.optnode, self.intsol, self.newnode = 0, [], [], []
        self.preintsol, self.nodelpsolved = [], []

        def prenode(prob, data):
            self.prenode += 1

        def optnode(prob, data):
            self.optnode.append(prob.getCallbackSolution(cols))

        def intsol(prob, data):
            self.intsol.append(prob.getCallbackSolution(cols))

        def preintsol(prob, data, soltype, cutoff):
            self.preintsol.append((soltype, cutoff))

        def newnode(prob, data, parent, node, branch):
            self.newnode.append((parent, node, branch))

        def nodelpsolved(prob, data):
            self.nodelpsolved.append(prob.getCallbackSolution(cols))
        p.addPrenodeCallback(prenode)
        p.addOptnodeCallback(optnode)
        p.addIntsolCallback(intsol)
        p.addPreIntsolCallback(preintsol)
        p.addNewnodeCallback(newnode)
        p.addNodeLPSolvedCallback(nodelpsolved)

    def check_tree(self, p):
        """Every child hangs below the root or an earlier child, each parent has one child
        per branch, and each node solved was announced before."""
        nodes = p.attributes.nodes
        known = {1}
        by_parent = {}
        for parent, node, branch in self.newnode:
            assert parent in known and node not in known
            known.add(node)
            by_parent.setdefault(parent, []).append(branch)
        assert all(sorted(b) == list(range(len(b))) for b in by_parent.values())
        assert len(self.newnode) > 0
        assert 1 <= nodes <= len(known)
        assert 1 <= len(self.optnode) <= nodes and len(self.optnode) <= self.prenode <= nodes
        # each solved node: nodelpsolved, then optnode, with the same solution
        assert self.nodelpsolved == self.optnode

    def check_incumbents(self, p, cols):
        """intsol: once per incumbent, each better than the last (after preintsol saw it),
        the last one being the solution reported."""
        assert len(self.intsol) == p.attributes.mipsols >= 1
        assert len(self.preintsol) >= len(self.intsol)
        assert all(t == 0 for t, _ in self.preintsol)
        assert self.intsol[-1] == pytest.approx(p.getSolution(cols), abs=1e-9)


def check_mip_attributes(p, truth):
    a = p.attributes
    assert a.objval == pytest.approx(truth, abs=1e-5)
    assert a.mipobjval == pytest.approx(truth, abs=1e-5)
    assert a.bestbound == pytest.approx(truth, abs=1e-5)
    assert a.mipstatus == kx.enums.MIPStatus.OPTIMAL
    assert a.solstatus == OPTIMAL


def test_integer_disc_against_enumeration(prob):
    """x, y integer in [0, 5], x^2 + y^2 <= 7.5, maximise x + 1.1 y."""
    p = prob
    x = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="x")
    y = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="y")
    p.addConstraint(x * x + y * y <= 7.5)
    p.setObjective(x + 1.1 * y, sense=kx.maximize)
    ev = Events(p, [x, y])
    assert p.optimize() == (COMPLETED, OPTIMAL)
    points = [(i, j) for i in range(6) for j in range(6) if i * i + j * j <= 7.5]
    best = max(points, key=lambda q: q[0] + 1.1 * q[1])
    assert p.getSolution([x, y]) == pytest.approx(best)
    check_mip_attributes(p, best[0] + 1.1 * best[1])
    # the root relaxation: the disc's point along (1, 1.1)
    assert p.attributes.lpstatus == kx.enums.LPStatus.OPTIMAL
    assert p.attributes.lpobjval == pytest.approx(math.sqrt(7.5 * (1 + 1.1 ** 2)), abs=1e-5)
    ev.check_tree(p)
    ev.check_incumbents(p, [x, y])
    # every incumbent is an integer point of the disc, each better than the one before
    values = [v[0] + 1.1 * v[1] for v in ev.intsol]
    assert all(tuple(v) in points for v in ev.intsol)
    assert values == sorted(values) and len(set(values)) == len(values)


@pytest.mark.parametrize("maxnode", [1, 3, 7])
def test_node_limit_keeps_incumbent_and_bound(prob, maxnode):
    """Stopped by the node limit: the incumbent so far is an integer point of the disc, its
    value the MIP objective, and the best bound stays on the far side of the true optimum
    (the relaxation is convex, so the open nodes' parent values are bounds)."""
    p = prob
    x = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="x")
    y = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="y")
    p.addConstraint(x * x + y * y <= 7.5)
    p.setObjective(x + 1.1 * y, sense=kx.maximize)
    p.controls.maxnode = maxnode
    p.optimize()
    a = p.attributes
    assert a.solvestatus == kx.enums.SolveStatus.STOPPED and a.nodes == maxnode
    assert a.stopstatus == kx.enums.StopType.NODELIMIT
    assert a.bestbound >= 3.2 - 1e-6
    if a.mipsols:
        xv, yv = p.getSolution([x, y])
        assert xv == int(xv) and yv == int(yv) and xv * xv + yv * yv <= 7.5
        assert a.mipobjval == pytest.approx(xv + 1.1 * yv) and a.mipobjval <= 3.2 + 1e-9
        assert a.mipstatus == kx.enums.MIPStatus.SOLUTION
    else:
        # no incumbent: the worst value by the sense
        assert a.mipstatus == kx.enums.MIPStatus.NO_SOL_FOUND and a.mipobjval == -1e20


def test_integer_disc_without_solution(prob):
    """No integer point with x + y = 1.5: the search ends with an infeasible MIP."""
    p = prob
    x = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="x")
    y = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="y")
    p.addConstraint(x * x + y * y <= 7.5)
    p.addConstraint(x + y == 1.5)
    p.setObjective(x + y, sense=kx.maximize)
    seen = []
    p.addIntsolCallback(lambda prob, data: seen.append(1))
    p.optimize()
    assert p.attributes.mipstatus == kx.enums.MIPStatus.INFEAS
    assert p.attributes.mipsols == 0 and seen == []
    assert p.attributes.mipobjval == -1e20  # infeasible: the worst value by the sense


def test_prenode_bounds_change_the_search(prob):
    """A prenode callback that tightens x <= 1 at the root leaves (1, 2) the best point; the
    node functions act on the nonlinear search as on any other."""
    p = prob
    x = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="x")
    y = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="y")
    p.addConstraint(x * x + y * y <= 7.5)
    p.setObjective(2 * x + y, sense=kx.maximize)

    def prenode(prob, data):
        prob.chgBounds([0], ["U"], [0])  # x by index inside a callback
        return None
    p.addPrenodeCallback(prenode)
    p.optimize()
    points = [(0, j) for j in range(6) if j * j <= 7.5]
    best = max(points, key=lambda q: 2 * q[0] + q[1])
    assert p.getSolution([x, y]) == pytest.approx(best)
    assert p.attributes.mipobjval == pytest.approx(2 * best[0] + best[1])


@pytest.mark.parametrize("dirs, col, first", [
    (None, 0, 1),                 # x is the more fractional at the root (1.84, 2.03): up first
    (([1], [1], ["D"]), 1, 0),    # a directive puts y first, its down branch first
    (([0], [1], ["D"]), 0, 0),
    (([1], [1], ["U"]), 1, 1),
])
def test_directives_choose_the_column_and_direction(prob, dirs, col, first):
    p = prob
    x = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="x")
    y = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="y")
    p.addConstraint(x * x + y * y <= 7.5)
    p.setObjective(x + 1.1 * y, sense=kx.maximize)
    if dirs:
        cols, priority, direction = dirs
        p.loadDirs([[x, y][c] for c in cols], priority, direction)
    candidates, children = [], []

    def change(prob, data, candidate):
        candidates.append(candidate.getBounds(0)[1])
        return None
    p.addChangeBranchObjectCallback(change)
    p.addNewnodeCallback(lambda prob, data, parent, node, branch:
                         children.append((parent, branch)))
    p.optimize()
    assert candidates[0] == [col]
    assert [b for parent, b in children if parent == 1][0] == first
    assert p.getSolution([x, y]) == pytest.approx([1.0, 2.0])


def test_user_solutions_are_completed_offered_and_reported(prob):
    """Solutions added before the solve: a partial one is completed by the best y for x = 0
    (enumerated: y = 2), one outside the disc is infeasible, the optimum (1, 2) improves on the
    first, and a fractional value of the integer x cannot be completed."""
    p = prob
    x = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="x")
    y = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="y")
    p.addConstraint(x * x + y * y <= 7.5)
    p.setObjective(x + 1.1 * y, sense=kx.maximize)
    notes, soltypes, incumbents = [], [], []
    p.addUserSolNotifyCallback(lambda prob, data, name, status: notes.append((name, status)))
    p.addPreIntsolCallback(lambda prob, data, soltype, cutoff: soltypes.append(soltype))
    p.addIntsolCallback(lambda prob, data: incumbents.append(prob.getCallbackSolution([0, 1])))
    p.addMipSol([0.0], [x], "partial")
    p.addMipSol([2.0, 2.0], [x, y], "outside")
    p.addMipSol([1.0, 2.0], [x, y], "best")
    p.addMipSol([0.5], [x], "fractional")
    p.optimize()
    best_y_at_0 = max(j for j in range(6) if j * j <= 7.5)
    assert notes == [("partial", 0), ("outside", 1), ("best", 0), ("fractional", 3)]
    assert incumbents == [[0.0, best_y_at_0], [1.0, 2.0]]
    assert soltypes == [2, 2]  # no node solution beats the second
    assert p.getSolution([x, y]) == pytest.approx([1.0, 2.0])
    assert p.attributes.mipsols == 2


def test_restart_from_optnode_starts_again_at_the_root(prob):
    """A restart granted at the third node: computerestart runs once, the search starts again
    from a new root (a node without parent) and still ends at the enumerated optimum."""
    p = prob
    x = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="x")
    y = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="y")
    p.addConstraint(x * x + y * y <= 7.5)
    p.setObjective(x + 1.1 * y, sense=kx.maximize)
    answers, restarts, nodes, children = [], [], [], []

    def optnode(prob, data):
        nodes.append(1)
        if not answers and len(nodes) == 3:
            answers.append(prob.triggerRestart())
    p.addOptnodeCallback(optnode)
    p.addComputeRestartCallback(lambda prob, data: restarts.append(1))
    p.addNewnodeCallback(lambda prob, data, parent, node, branch:
                         children.append((parent, node)))
    p.optimize()
    assert answers == [0] and restarts == [1]
    parents = {parent for parent, _ in children}
    created = {node for _, node in children}
    # the second root is a node the first search never created as a child
    assert len(parents - created - {1}) == 1
    assert p.getSolution([x, y]) == pytest.approx([1.0, 2.0])
    assert p.attributes.mipobjval == pytest.approx(3.2)


@pytest.mark.parametrize("mode", ["addCuts", "storeCuts"])
def test_cuts_from_optnode_join_the_nonlinear_nodes(prob, mode):
    """A cut x + y <= 2 added at the root holds in its whole subtree: the answer is the best
    integer point of the disc on its side, and the callback sees it among the node's cuts."""
    p = prob
    x = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="x")
    y = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="y")
    p.addConstraint(x * x + y * y <= 7.5)
    p.setObjective(x + 1.1 * y, sense=kx.maximize)
    added, points = [], []

    def optnode(prob, data):
        points.append(prob.getCallbackSolution([0, 1]))
        if not added:
            if mode == "addCuts":
                prob.addCuts([1], ["L"], [2.0], [0, 2], [0, 1], [1.0, 1.0])
            else:
                prob.loadCuts(prob.storeCuts(0, [1], ["L"], [2.0], [0, 2], [0, 1], [1.0, 1.0]))
            added.append(1)
        return None
    p.addOptnodeCallback(optnode)
    p.optimize()
    grid = [(i, j) for i in range(6) for j in range(6) if i * i + j * j <= 7.5 and i + j <= 2]
    best = max(grid, key=lambda q: q[0] + 1.1 * q[1])
    assert p.getSolution([x, y]) == pytest.approx(best)
    assert p.attributes.mipobjval == pytest.approx(best[0] + 1.1 * best[1])
    # every node after the first solve of the root meets the cut
    assert all(a + b <= 2 + 1e-6 for a, b in points[1:])


@pytest.mark.parametrize("route", ["optnode", "chgbranchobject"])
def test_branching_object_splits_a_nonlinear_node(prob, route):
    """A three-way split of x at the root (x <= 0 | x = 1 | x >= 2), handed over from optnode
    or offered in place of the search's own candidate: the root gets its three children in the
    object's order, preferred branch first, and the optimum stays the enumerated one."""
    p = prob
    x = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="x")
    y = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="y")
    p.addConstraint(x * x + y * y <= 7.5)
    p.setObjective(x + 1.1 * y, sense=kx.maximize)
    children, made = [], []

    def three_way(prob):
        bo = kx.branchobj(prob)
        bo.addBranches(3)
        bo.addBounds(0, ["U"], [0], [0.0])
        bo.addBounds(1, ["B"], [0], [1.0])
        bo.addBounds(2, ["L"], [0], [2.0])
        bo.setPreferredBranch(1)
        made.append(1)
        return bo

    def optnode(prob, data):
        if not made:
            three_way(prob).store()
        return None

    def change(prob, data, candidate):
        return None if made else three_way(prob)
    if route == "optnode":
        p.addOptnodeCallback(optnode)
    else:
        p.addChangeBranchObjectCallback(change)
    p.addNewnodeCallback(lambda prob, data, parent, node, branch:
                         children.append((parent, node, branch)))
    p.optimize()
    assert [b for parent, _, b in children if parent == 1] == [1, 0, 2]
    assert p.getSolution([x, y]) == pytest.approx([1.0, 2.0])
    assert p.attributes.mipobjval == pytest.approx(3.2)


# ---- sets, semi-continuous columns, indicators ----------------------------------------------

TARGET = [1.2, 2.1, 2.9]
CAP = 6.0  # a^2 + b^2 + c^2 <= CAP


def sos_truth():
    """min sum (m_i - T_i)^2 + (n - sum m)^2, at most one m_i non-zero (m in [0, 3]),
    n integer in [0, 4]: one member on at a time, its value in closed form (convex in one
    variable, clipped to its interval)."""
    best = math.inf
    for k, n in itertools.product(range(3), range(5)):
        hi = min(3.0, math.sqrt(CAP))
        t = min(max((TARGET[k] + n) / 2, 0.0), hi)
        rest = sum(TARGET[i] ** 2 for i in range(3) if i != k)
        best = min(best, rest + (t - TARGET[k]) ** 2 + (n - t) ** 2)
    return best


def test_sos1_against_enumeration(prob):
    p = prob
    m = [p.addVariable(lb=0, ub=3, name=f"m{i}") for i in range(3)]
    n = p.addVariable(lb=0, ub=4, vartype=kx.integer, name="n")
    p.addSOS(m, [1, 2, 3])
    p.addConstraint(m[0] * m[0] + m[1] * m[1] + m[2] * m[2] <= CAP)
    p.setObjective(kx.Sum((m[i] - TARGET[i]) ** 2 for i in range(3)) +
                   (n - m[0] - m[1] - m[2]) ** 2)
    ev = Events(p, m + [n])
    assert p.optimize() == (COMPLETED, OPTIMAL)
    sol = p.getSolution(m)
    assert sum(1 for v in sol if abs(v) > 1e-9) <= 1
    check_mip_attributes(p, sos_truth())
    ev.check_tree(p)
    ev.check_incumbents(p, m + [n])


def semicontinuous_truth():
    """min (s - 1.2)^2 + (n - 1.7)^2 + 0.5 (s - n)^2, s^2 + n^2 <= 9.5, s = 0 or s in [2, 5],
    n integer in [0, 3]."""
    best = math.inf
    for n in range(4):
        if n * n > 9.5:
            continue
        f = lambda s: (s - 1.2) ** 2 + (n - 1.7) ** 2 + 0.5 * (s - n) ** 2
        best = min(best, f(0.0))
        hi = min(5.0, math.sqrt(9.5 - n * n))
        if hi >= 2.0:
            best = min(best, f(min(max((1.2 + 0.5 * n) / 1.5, 2.0), hi)))
    return best


def test_semicontinuous_against_enumeration(prob):
    p = prob
    s = p.addVariable(lb=0, ub=5, threshold=2, vartype=kx.semicontinuous, name="s")
    n = p.addVariable(lb=0, ub=3, vartype=kx.integer, name="n")
    p.addConstraint(s * s + n * n <= 9.5)
    p.setObjective((s - 1.2) ** 2 + (n - 1.7) ** 2 + 0.5 * (s - n) ** 2)
    ev = Events(p, [s, n])
    assert p.optimize() == (COMPLETED, OPTIMAL)
    sv = p.getSolution(s)
    assert sv == 0 or sv >= 2 - 1e-9
    check_mip_attributes(p, semicontinuous_truth())
    ev.check_tree(p)
    ev.check_incumbents(p, [s, n])


SOS2_TARGET = [1.0, 2.0, 1.5, 2.5]


def sos2_truth():
    """min sum (m_i - T_i)^2, sum m_i^2 <= 9, m in [0, 3], at most two adjacent members
    non-zero: per adjacent pair the projection of its targets onto the disc of radius 3."""
    best = math.inf
    for k in range(3):
        a, b = SOS2_TARGET[k], SOS2_TARGET[k + 1]
        scale = min(1.0, 3.0 / math.hypot(a, b))
        rest = sum(t * t for i, t in enumerate(SOS2_TARGET) if i not in (k, k + 1))
        best = min(best, rest + (1 - scale) ** 2 * (a * a + b * b))
    return best


def test_sos2_against_enumeration(prob):
    p = prob
    m = [p.addVariable(lb=0, ub=3, name=f"m{i}") for i in range(4)]
    p.addSOS(m, [1, 2, 3, 4], type=2)
    p.addConstraint(kx.Sum(v * v for v in m) <= 9)
    p.setObjective(kx.Sum((m[i] - SOS2_TARGET[i]) ** 2 for i in range(4)))
    ev = Events(p, m)
    assert p.optimize() == (COMPLETED, OPTIMAL)
    on = [i for i, v in enumerate(p.getSolution(m)) if abs(v) > 1e-9]
    assert len(on) <= 2 and (len(on) < 2 or on[1] == on[0] + 1)
    check_mip_attributes(p, sos2_truth())
    ev.check_tree(p)
    ev.check_incumbents(p, m)


def indicator_truth(enforcing):
    """min (u - 0.5)^2 + (v - 0.5)^2 + 2.5 [z != e] + (k - 1.4)^2, u^2 + v^2 <= 12, z = e
    imposes u + v >= 3 + k / 2; u, v in [0, 4], z binary, k integer in [0, 3]: each (z, k)
    solved by SciPy."""
    best = math.inf
    for z, k in itertools.product((0, 1), range(4)):
        cons = [{"type": "ineq", "fun": lambda w: 12 - w[0] ** 2 - w[1] ** 2}]
        if z == enforcing:
            cons.append({"type": "ineq", "fun": lambda w, k=k: w[0] + w[1] - 3 - k / 2})
        r = minimize(lambda w: (w[0] - 0.5) ** 2 + (w[1] - 0.5) ** 2, np.array([1.0, 1.0]),
                     method="SLSQP", bounds=[(0, 4), (0, 4)], constraints=cons,
                     options={"ftol": 1e-12})
        assert r.success
        best = min(best, r.fun + 2.5 * (z != enforcing) + (k - 1.4) ** 2)
    return best


@pytest.mark.parametrize("enforcing", [1, 0])
def test_indicator_against_enumeration(prob, enforcing):
    p = prob
    u = p.addVariable(lb=0, ub=4, name="u")
    v = p.addVariable(lb=0, ub=4, name="v")
    z = p.addVariable(vartype=kx.binary, name="z")
    k = p.addVariable(lb=0, ub=3, vartype=kx.integer, name="k")
    p.addConstraint(u * u + v * v <= 12)
    p.addIndicator(z == enforcing, u + v - 0.5 * k >= 3)
    missed = 1 - z if enforcing else z
    p.setObjective((u - 0.5) ** 2 + (v - 0.5) ** 2 + 2.5 * missed + (k - 1.4) ** 2)
    ev = Events(p, [u, v, z, k])
    assert p.optimize() == (COMPLETED, OPTIMAL)
    uu, vv, zz, kk = p.getSolution([u, v, z, k])
    assert zz != enforcing or uu + vv - 0.5 * kk >= 3 - 1e-6
    check_mip_attributes(p, indicator_truth(enforcing))
    ev.check_tree(p)
    ev.check_incumbents(p, [u, v, z, k])


# ---- cut rounds and the search's log ------------------------------------------------------

def disc(p):
    """x, y integer in [0, 5], x^2 + y^2 <= 7.5, maximise x + 1.1 y."""
    x = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="x")
    y = p.addVariable(lb=0, ub=5, vartype=kx.integer, name="y")
    p.addConstraint(x * x + y * y <= 7.5)
    p.setObjective(x + 1.1 * y, sense=kx.maximize)
    return x, y


def disc_best(cut):
    """The best integer point of the disc (with x + y <= 2 when cut), enumerated."""
    grid = [(i, j) for i in range(6) for j in range(6)
            if i * i + j * j <= 7.5 and (not cut or i + j <= 2)]
    return max(grid, key=lambda q: q[0] + 1.1 * q[1])


@pytest.mark.parametrize("managed, action, rounds", [
    (False, None, False),  # no managed cuts: no round, the callback's cut still joins the node
    (False, 2, True),      # a round forced at every node: cutlog after each cutround
    (True, None, True),    # managed cuts in the pool: a round by default
    (True, 1, False),      # skipped: no cutlog, the managed cut still holds for the answer
])
def test_cutround_and_cutlog_at_the_nonlinear_nodes(prob, managed, action, rounds):
    """cutround at every solved node (ifcuts telling whether the pool has managed cuts); a cut
    x + y <= 2 added at its first call changes the node, so the answer is the best point of
    the disc on the cut's side; cutlog follows each round that took place."""
    p = prob
    x, y = disc(p)
    if managed:
        p.addManagedCuts(1, ["L"], [2.0], [0, 2], [0, 1], [1.0, 1.0])
    events, points = [], []

    def cutround(prob, data, ifcuts):
        events.append(("cutround", ifcuts))
        points.append(prob.getCallbackSolution([0, 1]))
        if len(points) == 1 and not managed:
            prob.addCuts([1], ["L"], [2.0], [0, 2], [0, 1], [1.0, 1.0])
        return action

    def cutlog(prob, data):
        events.append(("cutlog", None))
        return 0
    p.addCutRoundCallback(cutround)
    p.addCutlogCallback(cutlog)
    assert p.optimize() == (COMPLETED, OPTIMAL)
    best = disc_best(cut=True)
    assert p.getSolution([x, y]) == pytest.approx(best)
    assert p.attributes.mipobjval == pytest.approx(best[0] + 1.1 * best[1])
    rounds_seen = [e for e in events if e[0] == "cutround"]
    assert len(rounds_seen) >= 2 and all(i == int(managed) for _, i in rounds_seen)
    # the root's first point is the relaxation's, outside the cut; the cut changed the node
    assert points[0][0] + points[0][1] > 2 + 1e-6
    if rounds:
        assert events == [e for r in rounds_seen for e in (r, ("cutlog", None))]
    else:
        assert events == rounds_seen


def test_cutlog_answer_stops_the_nonlinear_search(prob):
    """A non-zero cutlog answer at the root stops the search there: stopped by the user, no
    node finished and no bound below the optimum."""
    p = prob
    disc(p)
    calls = []
    p.addCutRoundCallback(lambda prob, data, ifcuts: 2)
    p.addCutlogCallback(lambda prob, data: calls.append(1) or 1)
    p.optimize()
    a = p.attributes
    assert calls == [1]
    assert a.solvestatus == kx.enums.SolveStatus.STOPPED
    assert a.stopstatus == kx.enums.StopType.USER
    assert a.nodes == 0 and a.mipsols == 0
    assert a.bestbound >= 3.2


def knapsack_with_disc(p, n=10):
    """A nonlinear 0/1 knapsack (values close to the weights, a loose quadratic row) whose
    search takes several hundred nodes; its optimum by enumeration."""
    rng = np.random.default_rng(3)
    w = rng.integers(5, 30, n).astype(float)
    c = w + 0.3 * rng.random(n)
    cap = float(w.sum() // 2) + 0.5
    x = [p.addVariable(vartype=kx.binary, name=f"x{i}") for i in range(n)]
    p.addConstraint(kx.Sum(v * v for v in x) <= n - 0.5)
    p.addConstraint(kx.Sum(w[i] * x[i] for i in range(n)) <= cap)
    p.setObjective(kx.Sum(c[i] * x[i] for i in range(n)), sense=kx.maximize)
    pts = np.array(list(itertools.product((0, 1), repeat=n)), dtype=float)
    ok = (pts @ w <= cap) & (pts.sum(axis=1) <= n - 0.5)
    return x, c, float((pts[ok] @ c).max())


def test_miplog_every_100_nodes_and_at_the_end(prob):
    """miplog after every 100 nodes and once at the end, after the last incumbent; the
    incumbents it has seen only improve, towards the enumerated optimum."""
    p = prob
    x, c, truth = knapsack_with_disc(p)
    events, values = [], []

    def intsol(prob, data):
        values.append(float(c @ np.array(prob.getCallbackSolution(x))))
        events.append("intsol")
    p.addIntsolCallback(intsol)
    p.addMiplogCallback(lambda prob, data: events.append(("miplog", len(values))))
    assert p.optimize() == (COMPLETED, OPTIMAL)
    nodes = p.attributes.nodes
    assert nodes > 100
    logs = [e for e in events if e != "intsol"]
    assert len(logs) == nodes // 100 + 1
    assert events[-1] == ("miplog", len(values)) and len(values) == p.attributes.mipsols
    assert [k for _, k in logs] == sorted(k for _, k in logs)
    assert values == sorted(values) and values[-1] == pytest.approx(truth)
    assert p.attributes.mipobjval == pytest.approx(truth)


def test_miplog_stops_the_nonlinear_search(prob):
    """Asked to stop at the first miplog (after 100 nodes): the search ends there, stopped by
    the user, with its incumbent a feasible point no better than the optimum and a best bound
    not below it."""
    p = prob
    x, c, truth = knapsack_with_disc(p)
    calls = []

    def miplog(prob, data):
        calls.append(1)
        prob.interrupt()
    p.addMiplogCallback(miplog)
    p.optimize()
    a = p.attributes
    assert calls == [1]
    assert a.solvestatus == kx.enums.SolveStatus.STOPPED
    assert a.stopstatus == kx.enums.StopType.USER and a.nodes == 100
    assert a.bestbound >= truth - 1e-6
    if a.mipsols:
        assert a.mipobjval <= truth + 1e-6
        assert a.mipobjval == pytest.approx(float(c @ np.array(p.getSolution(x))))
