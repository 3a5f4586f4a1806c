"""Quadratic objectives that are not convex (minimisation) or not concave (maximisation), over
linear rows: by default the SLP solves them locally and reports the answer as feasible, not
optimal; with repairindefiniteq = 1 they are refused as a failed solve. Answers are checked
against known optima (HS044), hand-computed ones and enumeration of the integer points."""

import itertools

import numpy as np
import pytest
from scipy.optimize import minimize

import korvex as kx

SolStatus, SolveStatus = kx.enums.SolStatus, kx.enums.SolveStatus


def hs044(p):
    """HS044: optimum -15 at (0, 3, 0, 4)."""
    x1, x2, x3, x4 = (p.addVariable(lb=0) for _ in range(4))
    p.setObjective(x1 - x2 - x3 - x1 * x3 + x1 * x4 + x2 * x3 - x2 * x4)
    for c in (x1 + 2 * x2 <= 8, 4 * x1 + x2 <= 12, 3 * x1 + 4 * x2 <= 12, 2 * x3 + x4 <= 8,
              x3 + 2 * x4 <= 8, x3 + x4 <= 5):
        p.addConstraint(c)
    return -15.0, [0, 3, 0, 4]


def saddle_min(p):
    """min -x y, x + y <= 2, 0 <= x, y <= 3: -1 at (1, 1); the start (0, 0) is a saddle."""
    x, y = p.addVariable(lb=0, ub=3), p.addVariable(lb=0, ub=3)
    p.addConstraint(x + y <= 2)
    p.setObjective(-x * y)
    return -1.0, [1, 1]


def saddle_max(p):
    """max x y, x + 2 y <= 4, 0 <= x, y <= 3: 2 at (2, 1)."""
    x, y = p.addVariable(lb=0, ub=3), p.addVariable(lb=0, ub=3)
    p.addConstraint(x + 2 * y <= 4)
    p.setObjective(x * y, sense=kx.maximize)
    return 2.0, [2, 1]


def concave_min(p):
    """min -(x - 1)^2 - (y - 2)^2 + x, x + y <= 3, 0 <= x, y <= 2.5: a concave objective, its
    minimum at a vertex of the feasible set (found by checking all of them)."""
    x, y = p.addVariable(lb=0, ub=2.5), p.addVariable(lb=0, ub=2.5)
    p.addConstraint(x + y <= 3)
    p.setObjective(-(x - 1) ** 2 - (y - 2) ** 2 + x)
    f = lambda v: -(v[0] - 1) ** 2 - (v[1] - 2) ** 2 + v[0]
    vertices = [(0, 0), (2.5, 0), (0, 2.5), (2.5, 0.5), (0.5, 2.5)]
    best = min(vertices, key=f)
    return f(best), list(best)


CONTINUOUS = {"hs044": hs044, "saddle_min": saddle_min, "saddle_max": saddle_max,
              "concave_min": concave_min}


def new_problem():
    p = kx.problem()
    p.setOutputEnabled(False)
    return p


@pytest.mark.parametrize("name", sorted(CONTINUOUS))
def test_a_nonconvex_objective_is_solved_locally_and_reported_feasible(name):
    p = new_problem()
    truth, point = CONTINUOUS[name](p)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.FEASIBLE)
    assert p.attributes.objval == pytest.approx(truth, abs=1e-6)
    assert p.getSolution() == pytest.approx(point, abs=1e-5)


def test_the_local_answer_agrees_with_slsqp_on_hs044():
    f = lambda v: v[0] - v[1] - v[2] - v[0] * v[2] + v[0] * v[3] + v[1] * v[2] - v[1] * v[3]
    a = np.array([[1, 2, 0, 0], [4, 1, 0, 0], [3, 4, 0, 0], [0, 0, 2, 1], [0, 0, 1, 2],
                  [0, 0, 1, 1]])
    b = np.array([8, 12, 12, 8, 8, 5])
    res = minimize(f, np.zeros(4), method="SLSQP", bounds=[(0, None)] * 4,
                   constraints=[{"type": "ineq", "fun": lambda v: b - a @ v}])
    p = new_problem()
    hs044(p)
    p.optimize()
    assert p.attributes.objval == pytest.approx(res.fun, abs=1e-6)


def enumerate_best(objective, feasible, ranges, sense):
    values = [objective(*v) for v in itertools.product(*ranges) if feasible(*v)]
    return max(values) if sense == kx.maximize else min(values)


# Integer models: (objective, rows, bounds, sense); truth by enumeration of the integer points.
MIQP = {
    "max_product": (lambda x, y: x * y, lambda x, y: x + y <= 5, (4, 4), kx.maximize),
    "min_negative_product": (lambda x, y: -x * y + x, lambda x, y: 2 * x + y <= 7, (3, 5),
                             kx.minimize),
}


@pytest.mark.parametrize("name", sorted(MIQP))
def test_a_nonconvex_miqp_objective_is_solved_and_reported_feasible(name):
    objective, row, (ux, uy), sense = MIQP[name]
    p = new_problem()
    x = p.addVariable(lb=0, ub=ux, vartype=kx.integer)
    y = p.addVariable(lb=0, ub=uy, vartype=kx.integer)
    p.addConstraint(row(x, y))
    p.setObjective(objective(x, y), sense=sense)
    truth = enumerate_best(objective, row, [range(ux + 1), range(uy + 1)], sense)
    solvestatus, solstatus = p.optimize()
    assert solvestatus == SolveStatus.COMPLETED
    assert solstatus == SolStatus.FEASIBLE
    xv, yv = p.getSolution()
    assert (xv, yv) == pytest.approx((round(xv), round(yv)), abs=1e-6)
    assert row(round(xv), round(yv))
    assert p.attributes.objval == pytest.approx(truth, abs=1e-6)


@pytest.mark.parametrize("sense, vartype, text", [
    (kx.minimize, kx.continuous, "the quadratic objective is not convex"),
    (kx.minimize, kx.integer, "the quadratic objective is not convex"),
    (kx.maximize, kx.continuous, "the quadratic objective is not concave"),
])
def test_the_control_refuses_a_nonconvex_objective(sense, vartype, text):
    p = new_problem()
    x = p.addVariable(lb=0, ub=3, vartype=vartype)
    y = p.addVariable(lb=0, ub=3)
    p.addConstraint(x + y <= 2)
    p.setObjective(-x * y if sense == kx.minimize else x * y - x * x - y * y + 3 * x * y,
                   sense=sense)
    p.setControl("repairindefiniteq", 1)
    with pytest.raises(kx.SolverError, match=text):
        p.optimize()
    assert p.attributes.solvestatus == SolveStatus.FAILED
    assert p.attributes.lpstatus == kx.enums.LPStatus.NONCONVEX


@pytest.mark.parametrize("control", [0, 1])
def test_a_convex_objective_goes_to_the_backend_whatever_the_control(control):
    # min (x - 1)^2 + (y - 2)^2, x + y <= 2: optimal at (0.5, 1.5), objective 0.5.
    p = new_problem()
    x, y = p.addVariable(lb=0, ub=3), p.addVariable(lb=0, ub=3)
    p.addConstraint(x + y <= 2)
    p.setObjective((x - 1) ** 2 + (y - 2) ** 2)
    p.setControl("repairindefiniteq", control)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.getSolution() == pytest.approx([0.5, 1.5], abs=1e-6)
    assert p.attributes.objval == pytest.approx(0.5, abs=1e-7)
    assert p.attributes.optimizetypeused == 0  # the LP/QP route


def test_the_relaxation_of_a_nonconvex_miqp_is_solved_without_integrality():
    # max x y, x + y <= 5.5, x, y integer in [0, 4]: the relaxation's optimum is x = y = 2.75
    # (by hand: on the row, x (5.5 - x) is largest at x = 2.75), 7.5625; the MIP's is 6.
    p = new_problem()
    x = p.addVariable(lb=0, ub=4, vartype=kx.integer)
    y = p.addVariable(lb=0, ub=4, vartype=kx.integer)
    p.addConstraint(x + y <= 5.5)
    p.setObjective(x * y, sense=kx.maximize)
    p.lpOptimize()
    assert p.getSolution() == pytest.approx([2.75, 2.75], abs=1e-5)
    assert p.attributes.objval == pytest.approx(7.5625, abs=1e-6)
    p.mipOptimize()
    assert p.attributes.objval == pytest.approx(6.0, abs=1e-6)
    assert p.attributes.solstatus == SolStatus.FEASIBLE
