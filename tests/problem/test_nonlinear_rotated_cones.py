"""Rotated cones x*y >= z1^2 + z2^2 (x, y >= 0) with linear rows that push z off 0: feasible
convex models whose local solve starts where the cone's derivatives in x and y vanish
(x = y = 0). Each reaches its optimum, checked against SciPy's SLSQP from several feasible
starts (the feasible set is convex and the objective convex, so any local optimum is global)."""
import numpy as np
import pytest
from scipy.optimize import minimize

import korvex as kx

COMPLETED = kx.enums.SolveStatus.COMPLETED
SOLVED = (kx.enums.SolStatus.OPTIMAL, kx.enums.SolStatus.FEASIBLE)


def random_model(seed):
    """(c, q, ub, a, b): min c.v + q (x^2 + y^2) over v = (x, y, z1, z2), 0 <= x <= ub[0],
    0 <= y <= ub[1], -10 <= z <= 10, x*y >= z1^2 + z2^2, z1 >= a, z1 + z2 >= b."""
    rng = np.random.default_rng(seed)
    c = np.array([rng.uniform(0.5, 3), rng.uniform(0.5, 3), rng.uniform(-0.5, 0.5),
                  rng.uniform(-0.5, 0.5)])
    q = float(rng.choice([0.0, 0.0, rng.uniform(0.05, 0.5)]))
    ub = rng.uniform(8, 20, 2)
    a, b = float(rng.uniform(1, 4)), float(rng.uniform(-2, 5))
    return c, q, ub, a, b


def scipy_optimum(c, q, ub, a, b):
    def f(v):
        return c @ v + q * (v[0] ** 2 + v[1] ** 2)

    cons = [{"type": "ineq", "fun": lambda v: v[0] * v[1] - v[2] ** 2 - v[3] ** 2},
            {"type": "ineq", "fun": lambda v: v[2] - a},
            {"type": "ineq", "fun": lambda v: v[2] + v[3] - b}]
    bounds = [(0, ub[0]), (0, ub[1]), (-10, 10), (-10, 10)]
    best = None
    for start in ([ub[0], ub[1], a, max(b - a, 0)], [ub[0] / 2, ub[1], a + 1, b],
                  [ub[0], ub[1] / 2, a, 0.5 * b]):
        r = minimize(f, start, method="SLSQP", bounds=bounds, constraints=cons,
                     options={"ftol": 1e-12, "maxiter": 500})
        if r.success and (best is None or r.fun < best):
            best = r.fun
    assert best is not None
    return best


@pytest.mark.parametrize("integer_column", [False, True], ids=["continuous", "with an integer"])
@pytest.mark.parametrize("seed", range(12))
def test_rotated_cone_reaches_its_optimum(seed, integer_column):
    c, q, ub, a, b = random_model(seed)
    truth = scipy_optimum(c, q, ub, a, b)
    p = kx.problem()
    p.setOutputEnabled(False)
    p.controls.timelimit = 20
    x = p.addVariable(lb=0, ub=ub[0])
    y = p.addVariable(lb=0, ub=ub[1])
    z1 = p.addVariable(lb=-10, ub=10)
    z2 = p.addVariable(lb=-10, ub=10)
    p.addConstraint(x * y >= z1 * z1 + z2 * z2)
    p.addConstraint(z1 >= a)
    p.addConstraint(z1 + z2 >= b)
    obj = kx.Sum(float(ci) * v for ci, v in zip(c, (x, y, z1, z2)))
    if q:
        obj = obj + q * (x * x + y * y)
    if integer_column:  # an integer column that only the nonlinear MIP search settles
        w = p.addVariable(lb=0, ub=3, vartype=kx.integer)
        p.addConstraint(w <= x)
        obj = obj - 0.01 * w
        truth = None
    p.setObjective(obj)
    status = p.optimize()
    assert status[0] == COMPLETED and status[1] in SOLVED
    v = np.array(p.getSolution([x, y, z1, z2]))
    assert v[0] * v[1] - v[2] ** 2 - v[3] ** 2 >= -1e-5
    assert v[2] >= a - 1e-6 and v[2] + v[3] >= b - 1e-6
    if truth is not None:
        assert p.attributes.objval == pytest.approx(truth, rel=1e-5, abs=1e-5)


# min f over x*y >= z^2, z >= 3, 0 <= x, y <= 10, by hand: x*y = 9 at the optimum, and
# a x + b y is least at x = 3 sqrt(b / a), y = 3 sqrt(a / b), x^2 + y^2 at x = y = 3.
HAND = [
    pytest.param(lambda x, y: x + y, 6.0, id="x + y"),
    pytest.param(lambda x, y: x + 2 * y, 6 * np.sqrt(2), id="x + 2y"),
    pytest.param(lambda x, y: x * x + y * y, 18.0, id="x^2 + y^2"),
]


@pytest.mark.parametrize("objective, optimum", HAND)
def test_cone_from_the_origin(objective, optimum):
    p = kx.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=0, ub=10), p.addVariable(lb=0, ub=10)
    z = p.addVariable(lb=-10, ub=10)
    p.addConstraint(x * y >= z * z)
    p.addConstraint(z >= 3)
    p.setObjective(objective(x, y))
    status = p.optimize()
    assert status[0] == COMPLETED and status[1] in SOLVED
    assert p.attributes.objval == pytest.approx(optimum, rel=1e-6)
