"""MILP optima agree with enumeration on random integer models."""
import itertools
import json
import pathlib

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


DATA = pathlib.Path(__file__).parent.parent / "data"


def check_point(model, x, tol=1e-6):
    """x meets the bounds, rows and integrality of the stored model."""
    x = np.asarray(x)
    inf = np.inf
    lb = np.array([-inf if v is None else v for v in model["lb"]])
    ub = np.array([inf if v is None else v for v in model["ub"]])
    rlo = np.array([-inf if v is None else v for v in model["row_lower"]])
    rup = np.array([inf if v is None else v for v in model["row_upper"]])
    act = np.asarray(model["A"]) @ x
    ints = np.asarray(model["integer"], bool)
    assert np.all(x >= lb - tol) and np.all(x <= ub + tol)
    assert np.all(act >= rlo - tol) and np.all(act <= rup + tol)
    assert np.all(np.abs(x[ints] - np.round(x[ints])) <= tol)


@pytest.mark.parametrize("name", ["milp_25x15.json"])
def test_stored_milp_reaches_its_optimum(name):
    # Random MILPs on which HiGHS 1.15's MIP solver reported a worse point as optimal. The
    # stored optimum is SciPy's (scipy.optimize.milp), with its point checked here.
    model = json.loads((DATA / name).read_text())
    check_point(model, model["solution"])
    assert np.dot(model["c"], model["solution"]) == pytest.approx(model["optimum"], abs=1e-6)
    p = korvex.problem()
    p.setOutputEnabled(False)
    inf = korvex.infinity
    x = [p.addVariable(lb=-inf if lo is None else lo, ub=inf if up is None else up,
                       vartype=korvex.integer if t else korvex.continuous)
         for lo, up, t in zip(model["lb"], model["ub"], model["integer"])]
    for row, lo, up in zip(model["A"], model["row_lower"], model["row_upper"]):
        body = korvex.Sum(a * xj for a, xj in zip(row, x) if a != 0)
        if lo is not None and lo == up:
            p.addConstraint(body == lo)
            continue
        if lo is not None:
            p.addConstraint(body >= lo)
        if up is not None:
            p.addConstraint(body <= up)
    sense = korvex.minimize if model["sense"] == 1 else korvex.maximize
    p.setObjective(korvex.Sum(cj * xj for cj, xj in zip(model["c"], x)), sense=sense)
    p.controls.miprelstop = 0.0
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(model["optimum"], abs=1e-6)
    check_point(model, p.getSolution(x))
