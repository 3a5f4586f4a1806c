"""Per-column step settings of the SLP solve (chgvar: step bound, none at all, initial step
bound, the penalty of a step beyond it, damping, tolerance sets): whatever a column is given, the
solve reaches the optimum SciPy's SLSQP finds, or says that it did not; a point that no step
improved is never reported as a solution unless it is stationary."""

import numpy as np
import pytest
from scipy.optimize import minimize

import korvex as kx

pytestmark = pytest.mark.usefixtures("no_deprecation_warnings")

# Convex problems with quadratic objectives and one quadratic row, as (objective centre, radius
# of the disc): min |(x, y) - centre|^2 s.t. x^2 + y^2 <= r^2, 0 <= x, y <= 4. The first has its
# optimum inside the disc, the second on its edge.
PROBLEMS = {"inside": ((4.0, 1.0), np.sqrt(20.0)), "edge": ((4.0, 4.0), np.sqrt(8.0))}


def build(centre, radius):
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=0, ub=4, name="x")
    y = p.addVariable(lb=0, ub=4, name="y")
    p.addConstraint(x * x + y * y <= radius ** 2)
    p.setObjective((x - centre[0]) ** 2 + (y - centre[1]) ** 2)
    return p


def slsqp(centre, radius):
    c = np.array(centre)
    res = minimize(lambda v: np.sum((v - c) ** 2), [0.0, 0.0], method="SLSQP",
                   bounds=[(0, 4)] * 2, tol=1e-12,
                   constraints=[{"type": "ineq", "fun": lambda v: radius ** 2 - v @ v}])
    assert res.success
    return res.x, res.fun


def settings_id(setting):
    return "-".join(f"{k}={v}" for k, v in setting.items())


def solve(problem, col=None, setting=None, controls=None):
    """Solves the problem with one column's settings or with controls; returns the SLSQP truth
    and the problem."""
    centre, radius = PROBLEMS[problem]
    p = build(centre, radius)
    if setting:
        p.chgvar(col=col, **setting)
    for name, value in (controls or {}).items():
        p.setControl(name, value)
    p.nlpoptimize()
    return slsqp(centre, radius), p


def assert_optimum(p, truth):
    truth_x, truth_f = truth
    assert p.attributes.solvestatus == kx.enums.SolveStatus.COMPLETED
    assert p.attributes.solstatus == kx.enums.SolStatus.OPTIMAL
    assert p.getSolution() == pytest.approx(truth_x, abs=1e-4)
    assert p.attributes.objval == pytest.approx(truth_f, abs=1e-6)


def assert_optimum_or_unfinished(p, truth):
    """The optimum, or a solve that says it did not get there."""
    if p.attributes.solstatus == kx.enums.SolStatus.OPTIMAL:
        assert_optimum(p, truth)
    else:
        assert p.attributes.knlp_nlpstatus == 6  # unfinished
        assert p.attributes.solstatus == kx.enums.SolStatus.FEASIBLE


def assert_reached(p, truth, reached):
    """The optimum where the settings must reach it, else the optimum or an unfinished solve."""
    if reached:
        assert_optimum(p, truth)
    else:
        assert_optimum_or_unfinished(p, truth)


# Column settings and whether they must reach the optimum. Those that take a column's step
# bound away (or make it free to cross) must: the linear steps of the column then always run to
# its far bound. Those that keep a column's steps short may run out of iterations on the way.
COLUMN_SETTINGS = [({"stepbound": 0}, True), ({"penalty": 0.0}, True),
                   ({"initstepbound": 1e30}, True), ({"initstepbound": 1e-7}, False),
                   ({"stepbound": 1e-7}, False), ({"damp": 0.01}, False)]


@pytest.mark.parametrize("problem", sorted(PROBLEMS))
@pytest.mark.parametrize("col", [0, 1])
@pytest.mark.parametrize("setting, reached", COLUMN_SETTINGS,
                         ids=[settings_id(s) for s, _ in COLUMN_SETTINGS])
def test_column_step_settings_reach_the_optimum_or_say_they_did_not(problem, col, setting,
                                                                     reached):
    truth, p = solve(problem, col, setting)
    assert_reached(p, truth, reached)


@pytest.mark.parametrize("problem", sorted(PROBLEMS))
@pytest.mark.parametrize("controls, reached", [
    ({"knlp_atol": 100.0}, True),       # every step passes the step-size test
    ({"knlp_rtol": 100.0}, True),
    ({"knlp_penalty": 1e-9}, True),     # the penalty has to grow far past its start
    ({"knlp_stepbound": 1e30}, True),
    ({"knlp_stepbound": 1e-7}, False),  # every step tiny
], ids=lambda v: settings_id(v) if isinstance(v, dict) else "")
def test_step_controls_reach_the_optimum_or_say_they_did_not(problem, controls, reached):
    truth, p = solve(problem, controls=controls)
    assert_reached(p, truth, reached)


def test_own_tolerances_end_the_solve_without_claiming_optimality():
    # A tolerance set whose absolute step tolerance takes every step as converged ends the solve
    # after its first accepted step, short of the optimum (4, 1): that point is a local solution
    # by the caller's criteria only, not an optimal one, though the model is convex.
    centre, radius = PROBLEMS["inside"]
    p = build(centre, radius)
    p.addtolsets([100.0] * 9)
    p.chgtolset(1, 1 << 1, [100.0] * 9)
    for col in (0, 1):
        p.chgvar(col=col, tolset=1)
    p.nlpoptimize()
    x = np.array(p.getSolution())
    assert np.sum((x - centre) ** 2) > 1e-3  # the caller's tolerances stopped it early
    assert p.attributes.solstatus == kx.enums.SolStatus.FEASIBLE
