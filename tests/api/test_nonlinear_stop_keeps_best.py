"""A nonlinear solve stopped (iteration limit, interrupt from an iteration callback) at an
iterate that violates a row keeps the best feasible point the SLP iterations had visited: the
stop is reported with a FEASIBLE solution that holds the rows by NumPy arithmetic and is no worse
than any feasible point on the recorded path."""
import numpy as np
import pytest

import korvex as kx

STOPPED = kx.enums.SolveStatus.STOPPED
FEASIBLE = kx.enums.SolStatus.FEASIBLE


def disc(p):
    """max x + y  s.t.  x^2 + y^2 <= 4,  x, y in [-10, 10]."""
    x = p.addVariable(lb=-10, ub=10, name="x")
    y = p.addVariable(lb=-10, ub=10, name="y")
    p.addConstraint(x * x + y * y <= 4, name="disc")
    p.setObjective(x + y, sense=kx.maximize)
    return [x, y], lambda v: v[0] ** 2 + v[1] ** 2 - 4, lambda v: v[0] + v[1]


def hyperbola(p):
    """max x + 2y  s.t.  x y <= 2 (not convex),  x, y in [0.1, 10]."""
    x = p.addVariable(lb=0.1, ub=10, name="x")
    y = p.addVariable(lb=0.1, ub=10, name="y")
    p.addConstraint(x * y <= 2, name="hyp")
    p.setObjective(x + 2 * y, sense=kx.maximize)
    return [x, y], lambda v: v[0] * v[1] - 2, lambda v: v[0] + 2 * v[1]


# (model, feasible start, iteration whose iterate violates the row after a feasible point)
CASES = [
    (disc, (0.0, 0.0), 2),
    (disc, (0.0, 0.0), 4),
    (disc, (1.0, 0.2), 1),  # the only feasible point before the stop is the start
    (hyperbola, (1.0, 1.0), 5),
    (hyperbola, (0.2, 0.5), 3),
]
CLEAR = 1e-9  # a point with a smaller violation is feasible beyond doubt
TOL = 1e-6  # the solver's feasibility tolerance, relative to max(1, |rhs|)


def solve(p):
    p.nlpOptimize()


def optimize(p):
    status = p.optimize()
    assert tuple(status) == (STOPPED, FEASIBLE)


@pytest.mark.parametrize("how", ["iterlimit", "interrupt"])
@pytest.mark.parametrize("run", [solve, optimize], ids=["nlpOptimize", "optimize"])
@pytest.mark.parametrize("model,start,stop_at", CASES,
                         ids=[f"{m.__name__}-{s}-{k}" for m, s, k in CASES])
def test_stop_at_an_infeasible_iterate_keeps_the_best_feasible_point(model, start, stop_at,
                                                                     how, run):
    p = kx.problem()
    p.setOutputEnabled(False)
    cols, violation, objective = model(p)
    p.nlpSetInitVal(cols, list(start))
    path = [np.array(start)]

    def record(prob, data):
        path.append(np.array(prob.getCallbackSolution(cols)))
        if how == "interrupt" and len(path) == stop_at + 1:
            prob.interrupt()

    p.addSlpIterEndCallback(record)
    if how == "iterlimit":
        p.controls.knlp_iterlimit = stop_at
    run(p)

    # the solve ended at the chosen iterate, which violates the row clearly
    assert len(path) == stop_at + 1
    assert violation(path[-1]) > 1e-3
    visited = [objective(v) for v in path if violation(v) <= CLEAR]
    assert visited  # the start at least

    assert p.attributes.solvestatus == STOPPED
    assert p.attributes.solstatus == FEASIBLE
    assert p.attributes.stopstatus == (kx.enums.StopType.ITERLIMIT if how == "iterlimit"
                                       else kx.enums.StopType.USER)
    x = np.array(p.getSolution(cols))
    assert violation(x) <= TOL * 4
    assert objective(x) >= max(visited) - 1e-9
    assert p.attributes.objval == pytest.approx(objective(x), abs=1e-9)
    assert p.getSlacks()[0] == pytest.approx(-violation(x), abs=1e-9)


def test_a_stop_before_any_feasible_point_finds_none():
    """From an infeasible start whose first iterate still violates the row, nothing feasible
    was visited: the stop reports no solution."""
    p = kx.problem()
    p.setOutputEnabled(False)
    cols, violation, _ = disc(p)
    p.nlpSetInitVal(cols, [3.0, 3.0])
    path = []
    p.addSlpIterEndCallback(lambda prob, data: path.append(prob.getCallbackSolution(cols)))
    p.controls.knlp_iterlimit = 1
    p.nlpOptimize()
    assert violation([3.0, 3.0]) > 0 and violation(path[-1]) > 1e-3
    assert p.attributes.solvestatus == STOPPED
    assert p.attributes.solstatus == kx.enums.SolStatus.NOTFOUND
