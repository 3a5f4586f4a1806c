"""Rows that hold in one subtree only: at every node an optnode callback branches on a
fractional column by rows (x_j <= 0 in one child, x_j >= 1 in the other) instead of bounds, so
the node relaxations differ by rows that must leave the relaxation whenever the search moves to
another subtree. A row left behind would cut the optimum off in the other subtree; the optimum
is checked against SciPy's milp on the same multi-dimensional knapsack, with every node
selection rule and with one and four threads."""
import numpy as np
import pytest

import korvex as kx
from tests.api.mip_cases import scipy_optimum


def knapsack_data(seed, items=14, dims=3):
    rng = np.random.default_rng(seed)
    w = rng.integers(5, 60, (dims, items)).astype(float)
    return rng.integers(5, 60, items).astype(float), w, np.floor(w.sum(1) * 0.45)


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("nodeselection", [1, 2, 3])
@pytest.mark.parametrize("seed", [3, 8, 21])
def test_branching_by_rows_reaches_the_optimum(seed, nodeselection, threads):
    c, w, cap = knapsack_data(seed)
    p = kx.problem()
    p.setOutputEnabled(False)
    p.controls.threads = threads
    p.controls.nodeselection = nodeselection
    x = p.addVariables(len(c), vartype=kx.binary)
    cols = [v.index for v in x]
    for i in range(w.shape[0]):
        p.addConstraint(kx.Sum(w[i, j] * x[j] for j in range(len(c))) <= cap[i])
    p.setObjective(kx.Sum(c[j] * x[j] for j in range(len(c))), sense=kx.maximize)
    stored = []

    def optnode(prob, data):
        values = prob.getCallbackSolution(x)
        frac = [j for j, v in enumerate(values) if 1e-6 < v < 1 - 1e-6]
        if not frac:
            return None
        j = max(frac, key=lambda k: min(values[k], 1 - values[k]))
        bo = kx.branchobj(prob)
        bo.addBranches(2)
        bo.addRows(0, ["L"], [0.0], [0], [cols[j]], [1.0])
        bo.addRows(1, ["G"], [1.0], [0], [cols[j]], [1.0])
        stored.append(bo.store())
        return None
    p.addOptnodeCallback(optnode)
    assert p.optimize() == (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL)
    assert len(stored) > 3 and set(stored) == {0}
    assert p.attributes.objval == pytest.approx(
        scipy_optimum(c, w, -np.inf, cap, 0, 1, True, sense=-1), abs=1e-6)
    sol = np.array(p.getSolution(x))
    assert np.all(w @ sol <= cap + 1e-6) and c @ sol == pytest.approx(p.attributes.objval)
