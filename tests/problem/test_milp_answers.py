"""MILP optima agree with enumeration on random integer models."""
import itertools

import numpy as np
import pytest

import korvex
from korvex.enums import SolStatus, SolveStatus


def random_integer_model(seed):
    """min c'x over integers lb <= x <= ub with mixed rows; small enough to enumerate."""
    rng = np.random.default_rng(seed)
    n, m = int(rng.integers(3, 6)), int(rng.integers(2, 6))
    lb = rng.integers(-3, 1, size=n)
    ub = lb + rng.integers(1, 5, size=n)
    A = np.round(rng.uniform(-5, 5, size=(m, n)), 2)
    A[rng.random((m, n)) < 0.3] = 0.0
    x0 = rng.integers(lb, ub + 1)
    act = A @ x0
    rhs = np.round(act + rng.uniform(-2, 3, size=m), 2)  # some rows cut x0 off
    kinds = rng.integers(0, 3, size=m)                   # 0: <=, 1: >=, 2: ==
    rhs[kinds == 1] = np.round(act[kinds == 1] - rng.uniform(-2, 3, size=(kinds == 1).sum()), 2)
    rhs[kinds == 2] = act[kinds == 2]
    c = np.round(rng.uniform(-10, 10, size=n), 3)
    return c, A, rhs, kinds, lb, ub


def enumerate_optimum(c, A, rhs, kinds, lb, ub, sense):
    points = np.array(list(itertools.product(*[range(lo, up + 1) for lo, up in zip(lb, ub)])))
    act = points @ A.T
    tol = 1e-9
    ok = np.ones(len(points), bool)
    for i, kind in enumerate(kinds):
        if kind == 0:
            ok &= act[:, i] <= rhs[i] + tol
        elif kind == 1:
            ok &= act[:, i] >= rhs[i] - tol
        else:
            ok &= np.abs(act[:, i] - rhs[i]) <= tol
    if not ok.any():
        return None
    values = points[ok] @ c
    return values.min() if sense == korvex.minimize else values.max()


@pytest.mark.parametrize("sense", [korvex.minimize, korvex.maximize])
def test_random_integer_models_agree_with_enumeration(sense):
    found = infeasible = 0
    for seed in range(40):
        c, A, rhs, kinds, lb, ub = random_integer_model(seed)
        p = korvex.problem()
        p.setOutputEnabled(False)
        x = [p.addVariable(lb=int(lo), ub=int(up), vartype=korvex.integer)
             for lo, up in zip(lb, ub)]
        for row, r, kind in zip(A, rhs, kinds):
            body = korvex.Sum(float(a) * xj for a, xj in zip(row, x))
            p.addConstraint(body <= float(r) if kind == 0 else
                            body >= float(r) if kind == 1 else body == float(r))
        p.setObjective(korvex.Sum(float(cj) * xj for cj, xj in zip(c, x)), sense=sense)
        p.controls.miprelstop = 0.0
        best = enumerate_optimum(c, A, rhs, kinds, lb, ub, sense)
        status = p.optimize()
        if best is None:
            infeasible += 1
            assert status == (SolveStatus.COMPLETED, SolStatus.INFEASIBLE), seed
        else:
            found += 1
            assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL), seed
            assert p.attributes.objval == pytest.approx(best, abs=1e-6), seed
    assert found > 10 and infeasible > 0
