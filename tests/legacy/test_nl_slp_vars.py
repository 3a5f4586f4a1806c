"""An old-style program setting the items of an SLP variable record with chgvar: each item is
read back by getvar and changes the next SLP solve as its name says (the start point, the
share of each step, a step beyond the step bound, the step history, a column held as
converged), while the optimum stays the one SciPy finds."""
import numpy as np
import pytest
from scipy.optimize import minimize

import korvex as kx

pytestmark = pytest.mark.usefixtures("no_deprecation_warnings")

# getvar's record: positions of the items.
PENALTY, DAMP, VALUE, HISTORY, CONVERGED = 3, 4, 6, 8, 9


def truth():
    """min (x - 4)^2 + (y - 1)^2, x^2 + y^2 <= 20, x, y in [0, 4]."""
    r = minimize(lambda v: (v[0] - 4) ** 2 + (v[1] - 1) ** 2, np.zeros(2), method="SLSQP",
                 bounds=[(0, 4), (0, 4)],
                 constraints=[{"type": "ineq", "fun": lambda v: 20 - v[0] ** 2 - v[1] ** 2}],
                 options={"ftol": 1e-12})
    assert r.success
    return r.x


@pytest.fixture
def slp(prob):
    """The model, with the point each SLP iteration starts from (slpiterstart). From the start
    (0, 0) the first subproblem's trust region is 1: the first step goes to (1, 1)."""
    x = prob.addVariable(name="x", lb=0, ub=4)
    y = prob.addVariable(name="y", lb=0, ub=4)
    prob.addConstraint(x * x + y * y <= 20, name="disc")
    prob.setObjective((x - 4) ** 2 + (y - 1) ** 2)
    starts = []

    def iterstart(p, data):
        starts.append(p.getCallbackSolution())
        return 0
    prob.setcbiterstart(iterstart, None)
    return prob, starts


def solve(p, starts):
    starts.clear()
    p.nlpoptimize()
    assert p.getSolution() == pytest.approx(truth(), abs=1e-5)
    return p.attributes.knlp_iter


def test_defaults_read_back_and_the_plain_run(slp):
    p, starts = slp
    record = p.getvar(0)
    assert (record[DAMP], record[VALUE], record[HISTORY], record[CONVERGED]) == (1.0, 0.0, 0, 0)
    assert record[PENALTY] == p.controls.knlp_penalty  # no penalty of its own
    solve(p, starts)
    assert starts[1] == pytest.approx([1.0, 1.0])
    # every column met its convergence test at the solution
    assert p.getvar(0)[CONVERGED] == 1 and p.getvar(1)[CONVERGED] == 1


def test_value_is_where_the_next_solve_starts(slp):
    p, starts = slp
    p.chgvar(col=0, initial=0.5, value=2.5)
    assert p.getvar(0)[VALUE] == 2.5
    solve(p, starts)
    assert starts[0] == pytest.approx([2.5, 0.0])  # the value, not the initial value
    assert p.getvar(0)[VALUE] == pytest.approx(truth()[0], abs=1e-5)  # now the solution
    # used up by that solve: the next one starts from the initial value again
    p.chgvar(col=0, damp=1.0)
    solve(p, starts)
    assert starts[0] == pytest.approx([0.5, 0.0])


def test_damping_shortens_the_steps(slp):
    p, starts = slp
    plain = solve(p, starts)
    p.chgvar(col=0, damp=0.3)
    assert p.getvar(0)[DAMP] == 0.3
    damped = solve(p, starts)
    assert starts[1] == pytest.approx([0.3, 1.0])  # 0.3 of x's step, all of y's
    assert damped > plain
    # x never takes more than 0.3 of a step, which ends at most at its bound 4
    xs = np.array([s[0] for s in starts])
    assert np.all(np.diff(xs) <= 0.3 * (4 - xs[:-1]) + 1e-9)


@pytest.mark.parametrize("penalty, first_x", [(0.5, 4.0), (100.0, 1.0)])
def test_penalty_prices_a_step_beyond_the_step_bound(slp, penalty, first_x):
    """The linearised objective gains 8 per unit of x: a cheaper penalty lets x step past its
    bound of 1 straight to the optimum, a dearer one keeps the bound."""
    p, starts = slp
    p.chgvar(col=0, penalty=penalty)
    assert p.getvar(0)[PENALTY] == penalty
    solve(p, starts)
    assert starts[1][0] == pytest.approx(first_x)


def test_history_enlarges_the_step_bound(slp):
    """A column that kept reaching its step bound one way starts with a larger one."""
    p, starts = slp
    p.chgvar(col=0, history=5)
    assert p.getvar(0)[HISTORY] == 5
    assert solve(p, starts) == 1
    assert starts[1] == pytest.approx([4.0, 1.0])
    # read back: the history the solve ended with (its last step stayed inside the bound)
    assert p.getvar(0)[HISTORY] == 0
    p.chgvar(col=0, history=-2)
    assert p.getvar(0)[HISTORY] == -2


def test_held_columns_end_the_run_early(slp):
    p, starts = slp
    plain = solve(p, starts)
    for col in (0, 1):
        p.chgvar(col=col, converged=1)
    assert p.getvar(1)[CONVERGED] == 1
    p.nlpoptimize()
    # the first feasible step ends the run: (1, 1), short of the optimum
    assert p.attributes.knlp_iter == 1 < plain
    assert p.getSolution() == pytest.approx([1.0, 1.0])
    for col in (0, 1):
        p.chgvar(col=col, converged=0)
    assert solve(p, starts) == plain


@pytest.mark.parametrize("kwargs, text", [
    ({"penalty": -1.0}, "step-bound penalty -1 is not a finite value >= 0"),
    ({"damp": 0.0}, "damping factor 0 is not in (0, 1]"),
    ({"damp": 1.5}, "damping factor 1.5 is not in (0, 1]"),
    ({"value": float("nan")}, "value nan is not a finite number"),
])
def test_refused_items_change_nothing(slp, kwargs, text):
    p, _ = slp
    before = p.getvar(0)
    with pytest.raises(kx.SolverError, match=text.replace("(", r"\(").replace(")", r"\)")):
        p.chgvar(col=0, history=3, **kwargs)
    assert p.getvar(0) == before
