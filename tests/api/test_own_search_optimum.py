"""The library's own branch-and-cut (an empty optnode callback sends a MIP there) reaches
SciPy's optimum of generated models with one and with four worker threads, under each variable
and node selection rule, and enumerated optima where rows have no integer points, where
preintsol rejects the best points and where the objective takes integer steps. (The files of
tests/data/mip/ under every node callback kind: test_own_search_optima.)"""
import itertools

import numpy as np
import pytest

import korvex as kx
from korvex.enums import SolStatus, SolveStatus
from tests.api.mip_cases import scipy_optimum


# ---- generated families against SciPy ------------------------------------------------------------

def set_cover(rng, rows=30, cols=50):
    a = (rng.random((rows, cols)) < 0.12).astype(float)
    a[np.arange(rows), rng.integers(cols, size=rows)] = 1.0
    return rng.integers(1, 30, cols).astype(float), a, np.ones(rows), np.full(rows, np.inf), 1


def knapsacks(rng, items=30, dims=4):
    w = rng.integers(1, 100, (dims, items)).astype(float)
    return (rng.integers(1, 100, items).astype(float), w, np.full(dims, -np.inf),
            np.floor(w.sum(1) / 2), -1)


def general_integers(rng, n=12, m=6):
    """max c.x, A x <= b, x integer in [0, 5]: bound tightening and reduced costs at work on
    columns that are not binary."""
    a = rng.integers(-3, 10, (m, n)).astype(float)
    return (rng.integers(1, 20, n).astype(float), a, np.full(m, -np.inf),
            np.floor(np.maximum(a, 0).sum(1) * 1.5), -1)


FAMILIES = {"set cover": set_cover, "knapsacks": knapsacks, "general integers": general_integers}


def build(family, seed):
    c, a, lo, up, sense = FAMILIES[family](np.random.default_rng(seed))
    ub = 5.0 if family == "general integers" else 1.0
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(len(c), lb=0, ub=ub, vartype=kx.integer)
    for i in range(a.shape[0]):
        row = kx.Sum(a[i, j] * x[j] for j in np.flatnonzero(a[i]))
        if np.isfinite(lo[i]):
            p.addConstraint(row >= lo[i])
        if np.isfinite(up[i]):
            p.addConstraint(row <= up[i])
    p.setObjective(kx.Sum(c[j] * x[j] for j in range(len(c))),
                   sense=kx.minimize if sense == 1 else kx.maximize)
    return p, x, c, a, lo, up, scipy_optimum(c, a, lo, up, 0, ub, True, sense)


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("varselection, nodeselection", [(3, 1), (1, 1), (3, 2), (2, 3)])
@pytest.mark.parametrize("family, seed", list(itertools.product(FAMILIES, [1, 2])))
def test_own_search_reaches_scipys_optimum_on_generated_models(family, seed, varselection,
                                                               nodeselection, threads):
    p, x, c, a, lo, up, truth = build(family, seed)
    p.controls.threads = threads
    p.controls.varselection = varselection
    p.controls.nodeselection = nodeselection
    p.controls.miprelstop = 0
    p.addOptnodeCallback(lambda prob, data: 0)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    v = np.asarray(p.getSolution(x), float)
    assert np.allclose(v, np.round(v), atol=1e-6)
    assert np.all(a @ v >= lo - 1e-6) and np.all(a @ v <= up + 1e-6)
    assert p.attributes.objval == pytest.approx(truth, abs=1e-6)
    assert c @ v == pytest.approx(truth, abs=1e-6)


# ---- infeasibility found by bound tightening ---------------------------------------------------

@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("coef, rhs, feasible", [(2, 3, False), (2, 4, True), (3, 7, False),
                                                 (3, 9, True)])
def test_integer_rows_without_integer_points(coef, rhs, feasible, threads):
    """coef (x + y) + z = rhs with x, y integer in [0, 3] and z in [0, 0.5]: the relaxation is
    feasible at the root; integer points exist only where coef divides rhs - z for some z."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(2, lb=0, ub=3, vartype=kx.integer)
    z = p.addVariable(lb=0, ub=0.5)
    p.addConstraint(coef * x[0] + coef * x[1] + z == rhs)
    p.setObjective(x[0] - x[1] + z)
    p.controls.threads = threads
    p.addOptnodeCallback(lambda prob, data: 0)
    solve, sol = p.optimize()
    assert solve == SolveStatus.COMPLETED
    # enumeration: z = rhs - coef (x + y) must lie in [0, 0.5]
    points = [(a - b + rhs - coef * (a + b)) for a in range(4) for b in range(4)
              if 0 <= rhs - coef * (a + b) <= 0.5]
    assert bool(points) == feasible
    if feasible:
        assert sol == SolStatus.OPTIMAL
        assert p.attributes.objval == pytest.approx(min(points), abs=1e-9)
    else:
        assert sol == SolStatus.INFEASIBLE


# ---- rejected candidates and the cutoff ---------------------------------------------------------

@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("banned", [2, 6])
def test_rejected_incumbents_give_no_cutoff(banned, threads):
    """preintsol rejects the best `banned` points of a 14-item two-row knapsack (without a
    cut): reduced-cost fixing and strong branching may use only accepted incumbents, so the
    best point left is still found (enumeration)."""
    rng = np.random.default_rng(4)
    n = 14
    c = rng.integers(10, 60, n)
    a = rng.integers(5, 40, (2, n))
    b = a.sum(axis=1) // 2
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(n, vartype=kx.binary)
    for row, cap in zip(a, b):
        p.addConstraint(kx.Sum(int(v) * xj for v, xj in zip(row, x)) <= int(cap))
    p.setObjective(kx.Sum(int(v) * xj for v, xj in zip(c, x)), sense=kx.maximize)
    points = sorted(((int(c @ np.array(z)), z) for z in itertools.product((0, 1), repeat=n)
                     if np.all(a @ np.array(z) <= b)), reverse=True)
    ban = {z for _, z in points[:banned]}
    p.controls.threads = threads

    def preintsol(prob, data, soltype, cutoff):
        if tuple(int(round(v)) for v in prob.getCallbackSolution(x)) in ban:
            return (1, None)
    p.addPreIntsolCallback(preintsol)
    p.addOptnodeCallback(lambda prob, data: 0)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    best = max(v for v, z in points if z not in ban)
    assert p.attributes.objval == pytest.approx(best)
    assert tuple(int(round(v)) for v in p.getSolution(x)) not in ban


# ---- objectives of integer steps ---------------------------------------------------------------

@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("sense", [kx.minimize, kx.maximize])
@pytest.mark.parametrize("step, const, slack_cost", [
    (1.0, 0.5, 0.0),    # integer costs, a constant off the lattice, a free continuous column
    (1.0, 0.0, 0.25),   # a continuous column with a cost: no integer steps
    (0.5, 0.0, 0.0),    # half-integer costs: no integer steps
])
def test_objectives_of_integer_steps_keep_the_optimum_and_its_bound(step, const, slack_cost,
                                                                    sense, threads):
    """A 12-item two-row knapsack with costs step * c (c integer), an objective constant and a
    continuous column s in [0, 1] (cost slack_cost, in a row with the items): the own search
    finds the enumerated optimum, and its bound neither passes it nor stays a step away."""
    rng = np.random.default_rng(7)
    n = 12
    c = rng.integers(-20, 40, n)
    a = rng.integers(3, 30, (2, n))
    b = a.sum(axis=1) // 2
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(n, vartype=kx.binary)
    s = p.addVariable(lb=0, ub=1)
    p.addConstraint(kx.Sum(int(v) * xj for v, xj in zip(a[0], x)) + s <= int(b[0]))
    p.addConstraint(kx.Sum(int(v) * xj for v, xj in zip(a[1], x)) <= int(b[1]))
    p.setObjective(kx.Sum(step * int(v) * xj for v, xj in zip(c, x)) + slack_cost * s + const,
                   sense=sense)
    p.controls.threads = threads
    p.addOptnodeCallback(lambda prob, data: 0)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    values = []
    for z in itertools.product((0, 1), repeat=n):
        z = np.array(z)
        room = b[0] - a[0] @ z
        if room < 0 or a[1] @ z > b[1]:
            continue
        s_best = min(1.0, room) if slack_cost * sense < 0 else 0.0   # s in [0, min(1, room)]
        values.append(step * (c @ z) + slack_cost * s_best + const)
    best = min(values) if sense == kx.minimize else max(values)
    assert p.attributes.objval == pytest.approx(best, abs=1e-6)
    bound = p.attributes.bestbound
    assert sense * (bound - best) <= 1e-6                     # never past the optimum
    assert abs(bound - best) <= 1e-4 * max(1.0, abs(best)) + 1e-6
