"""The LP results of a MIP solve: getLpSol and getPresolveSol give the root relaxation (the
problem with integrality dropped) and lpobjval its objective, the same on the plain route
(HiGHS's MIP solver) and in the own search (entered through an empty optnode callback) on one
and four threads. Truth: SciPy's linprog of the relaxation."""
import numpy as np
import pytest
from scipy.optimize import linprog

import korvex as kx

ROUTES = {
    "plain": {},
    "own search": {"optnode": True},
    "own search, 4 threads": {"optnode": True, "threads": 4},
}


def multi_knapsack(seed):
    """12 binaries under three random capacity rows, maximised."""
    rng = np.random.default_rng(seed)
    a = rng.integers(5, 40, (3, 12)).astype(float)
    return dict(c=rng.integers(5, 40, 12).astype(float), a=a, b=a.sum(axis=1) // 3,
                ub=np.ones(12), sense=kx.maximize)


# name -> objective c, rows a x <= b, 0 <= x <= ub integer, sense
MODELS = {
    "multi-knapsack 3": multi_knapsack(3),
    "multi-knapsack 6": multi_knapsack(6),
    # Bound propagation would round x <= 2.5 and y <= 1.94 down; the relaxation keeps them.
    "general integers": dict(c=np.array([1.0, 1.2]), a=np.array([[3.0, 2.0], [2.0, 5.0]]),
                             b=np.array([7.5, 9.7]), ub=np.array([10.0, 10.0]),
                             sense=kx.maximize),
    # A covering problem, minimised: rows -a x <= -b.
    "covering": dict(c=np.array([3.0, 2.0, 4.0, 2.5]),
                     a=-np.array([[2.0, 1.0, 0.0, 1.0], [0.0, 1.0, 3.0, 1.0],
                                  [1.0, 0.0, 1.0, 2.0]]),
                     b=-np.array([3.5, 4.2, 2.7]), ub=np.full(4, 5.0), sense=kx.minimize),
}


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("model", MODELS)
def test_lp_results_of_a_mip_are_its_root_relaxation(route, model):
    m = MODELS[model]
    c, a, b, ub = m["c"], m["a"], m["b"], m["ub"]
    s = 1 if m["sense"] == kx.maximize else -1
    lp = linprog(-s * c, A_ub=a, b_ub=b, bounds=list(zip(np.zeros_like(ub), ub)))
    assert lp.status == 0
    relaxed = -s * lp.fun
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(vartype=kx.integer, ub=float(u)) for u in ub]
    for row, rhs in zip(a, b):
        p.addConstraint(kx.Sum(float(v) * xj for v, xj in zip(row, x)) <= float(rhs))
    p.setObjective(kx.Sum(float(v) * xj for v, xj in zip(c, x)), sense=m["sense"])
    if ROUTES[route].get("optnode"):
        p.addOptnodeCallback(lambda prob, data: 0)
    p.controls.threads = ROUTES[route].get("threads", 1)
    p.optimize()
    assert p.attributes.lpobjval == pytest.approx(relaxed, rel=1e-9)
    xs, slack, duals, djs = map(np.array, p.getLpSol())
    assert np.all(xs >= -1e-9) and np.all(xs <= ub + 1e-9)
    assert c @ xs == pytest.approx(relaxed, rel=1e-9)  # an optimum of the relaxation
    assert slack == pytest.approx(b - a @ xs, abs=1e-9)
    assert np.all(slack >= -1e-9)
    assert len(duals) == len(b) and len(djs) == len(c)
    assert [list(v) for v in p.getPresolveSol()] == [list(v) for v in (xs, slack, duals, djs)]
    # the MIP's own answer is unchanged: no better than the relaxation
    assert s * p.attributes.objval <= s * relaxed + 1e-9
