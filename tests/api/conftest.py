"""Fixtures shared by the tests of the problem's method families."""
import numpy as np
import pytest

import korvex as kx


@pytest.fixture
def presolved():
    """A MIP stopped after its first node with presolve on: the problem stays presolved."""
    rng = np.random.default_rng(1)
    prob = kx.problem()
    prob.setOutputEnabled(False)
    xs = [prob.addVariable(vartype=kx.integer, ub=10, name=f"x{i}") for i in range(30)]
    for k in range(8):
        a = rng.integers(1, 20, len(xs))
        prob.addConstraint(kx.Sum(float(ai) * x for ai, x in zip(a, xs))
                           <= float(rng.integers(50, 90)) + 0.5, name=f"c{k}")
    prob.setObjective(kx.Sum(float(rng.integers(1, 30)) * x for x in xs), sense=kx.maximize)
    prob.controls.maxnode = 1
    assert prob.optimize()[0] == kx.enums.SolveStatus.STOPPED
    assert prob.attributes.presolvestate & 2
    return prob, xs
