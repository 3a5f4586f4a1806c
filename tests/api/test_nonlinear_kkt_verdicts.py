"""The verdict of nlpValidateKKT under each way of judging what is active (respectbasis 0: the
recalculated slacks, 1: the basis statuses of the last subproblem, 2: both): the conditions hold
at optima that SciPy's SLSQP confirms, for problems with equality, inequality and ranged rows
(each with the equality row that carries the nonlinear objective), and fail at points short of
the optimum."""

import re

import numpy as np
import pytest
from scipy.optimize import minimize

import korvex as kx


# Problems over x, y in [-10, 10]: (sign of x in the objective, rows as (coefs, lb, ub)). The
# objective is sign * x + exp(y) + (y - 1)^2; a row is lb <= a.x <= ub (None: no limit).
PROBLEMS = {
    "equality": (1.0, [((1, 1), 2, 2)]),
    "less_equal": (1.0, [((-1, -1), None, -2)]),
    "greater_equal": (1.0, [((1, 1), 2, None)]),
    "ranged_at_lower": (1.0, [((1, 1), 2, 5)]),
    "ranged_at_upper": (-1.0, [((1, 1), -1, 1)]),
    "equality_and_inactive": (1.0, [((1, 1), 2, 2), ((1, -1), None, 5)]),
    "two_active": (1.0, [((1, 1), 2, None), ((1, -2), None, 0)]),
}


def build(p, sign, rows):
    x = p.addVariable(lb=-10, ub=10, name="x")
    y = p.addVariable(lb=-10, ub=10, name="y")
    for (a, b), lb, ub in rows:
        body = a * x + b * y
        if lb is not None and ub is not None and lb != ub:
            p.addConstraint(kx.constraint(body=body, lb=lb, ub=ub))
        elif lb == ub:
            p.addConstraint(body == lb)
        elif lb is not None:
            p.addConstraint(body >= lb)
        else:
            p.addConstraint(body <= ub)
    p.setObjective(sign * x + kx.exp(y) + (y - 1) ** 2)


def slsqp(sign, rows):
    cons = []
    for (a, b), lb, ub in rows:
        row = lambda v, a=a, b=b: a * v[0] + b * v[1]
        if lb == ub:
            cons.append({"type": "eq", "fun": lambda v, row=row, lb=lb: row(v) - lb})
            continue
        if lb is not None:
            cons.append({"type": "ineq", "fun": lambda v, row=row, lb=lb: row(v) - lb})
        if ub is not None:
            cons.append({"type": "ineq", "fun": lambda v, row=row, ub=ub: ub - row(v)})
    res = minimize(lambda v: sign * v[0] + np.exp(v[1]) + (v[1] - 1) ** 2, [0.0, 0.0],
                   method="SLSQP", bounds=[(-10, 10)] * 2, constraints=cons, tol=1e-12)
    assert res.success
    return res.x


def kkt_errors(p):
    """The largest relative KKT error under respectbasis 0, 1 and 2, and whether each verdict
    says the conditions hold."""
    lines = []
    p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append(msg))
    out = []
    for respectbasis in (0, 1, 2):
        lines.clear()
        assert p.nlpValidateKKT(2, respectbasis, 0, 1e-6) is None
        last = lines[-1]
        error = float(re.search(r"largest relative error (\S+)", last).group(1))
        out.append((error, "conditions hold" in last))
    return out


def solved(name, iterlimit=None):
    p = kx.problem()
    p.setOutputEnabled(False)
    build(p, *PROBLEMS[name])
    if iterlimit:
        p.setControl("knlp_iterlimit", iterlimit)
    p.nlpOptimize("")
    return p


@pytest.mark.parametrize("name", sorted(PROBLEMS))
def test_every_judgement_holds_at_the_optimum(name):
    p = solved(name)
    assert p.getSolution()[:2] == pytest.approx(slsqp(*PROBLEMS[name]), abs=1e-5)
    for respectbasis, (error, holds) in enumerate(kkt_errors(p)):
        assert error <= 1e-6 and holds, respectbasis


# Points short of the optimum: the SLP stopped after this many iterations from (0, 0). (The
# subproblem's basis counts a column at its step bound as active, so the point must not be one
# where the last subproblem left every column there: ranged_at_upper after one iteration is.
# two_active reaches its optimum, the vertex of its rows, at the first step.)
SHORT = [(name, 2 if name == "ranged_at_upper" else 1) for name in sorted(PROBLEMS)
         if name != "two_active"]


@pytest.mark.parametrize("name, iterlimit", SHORT)
def test_every_judgement_fails_short_of_the_optimum(name, iterlimit):
    p = solved(name, iterlimit=iterlimit)
    optimum = slsqp(*PROBLEMS[name])
    assert np.max(np.abs(np.array(p.getSolution()[:2]) - optimum)) > 1e-2
    for respectbasis, (error, holds) in enumerate(kkt_errors(p)):
        assert error > 1e-3 and not holds, respectbasis
