"""Nonlinear models solved through problem.optimize: formula objectives, quadratic and formula
constraints, user functions (also when they raise)."""
import math

import pytest

import korvex as kx


@pytest.fixture
def xy(prob):
    x = prob.addVariable(name="x", lb=-2, ub=2)
    y = prob.addVariable(name="y", lb=-5, ub=5)
    return prob, x, y


def solved(p, convex=False):
    """Solves; a model recognised as convex reports its optimum as OPTIMAL (nonlinear status
    2), any other a local solution as FEASIBLE (nonlinear status 1)."""
    status = p.optimize()
    expected = kx.enums.SolStatus.OPTIMAL if convex else kx.enums.SolStatus.FEASIBLE
    assert status == (kx.enums.SolveStatus.COMPLETED, expected)
    assert p.attributes.solvestatus == kx.enums.SolveStatus.COMPLETED
    assert p.attributes.knlp_nlpstatus == (2 if convex else 1)
    return status


def test_formula_objective(xy):
    # min sin(x) + (y - 1)^2 from (0, 0): x = -pi/2, y = 1, objective -1.
    p, x, y = xy
    p.setObjective(kx.sin(x) + (y - 1) ** 2)
    solved(p)
    assert p.getSolution([x, y]) == pytest.approx([-math.pi / 2, 1.0], abs=1e-4)
    assert p.attributes.objval == pytest.approx(-1.0, abs=1e-6)


@pytest.mark.parametrize("body, convex", [
    (lambda x, y: x ** 2 + y ** 2, True),
    (lambda x, y: x * x + kx.exp(kx.log(y * y)), False),
])
def test_nonlinear_constraint(xy, body, convex):
    # max x + y s.t. x^2 + y^2 <= 1 (as a quadratic row or through formulas): x = y = 1/sqrt 2.
    p, x, y = xy
    x.lb = y.lb = 0.1
    c = p.addConstraint(body(x, y) <= 1)
    p.setObjective(x + y, sense=kx.maximize)
    solved(p, convex)
    h = 1 / math.sqrt(2)
    assert p.getSolution([x, y]) == pytest.approx([h, h], abs=1e-4)
    assert p.attributes.objval == pytest.approx(math.sqrt(2), abs=1e-6)
    assert p.getSlacks(c) == pytest.approx(0.0, abs=1e-5)
    assert p.getDuals(c) == pytest.approx(h, abs=1e-3)


def test_user_function_in_a_constraint(xy):
    # max y s.t. g(x) + y <= 3 with g(x) = (x - 1)^2 + 1: x = 1, y = 2.
    p, x, y = xy
    p.addConstraint(kx.user(lambda a: (a - 1) ** 2 + 1, x) + y <= 3)
    p.setObjective(y, sense=kx.maximize)
    solved(p)
    assert p.getSolution([x, y]) == pytest.approx([1.0, 2.0], abs=1e-4)


# The solve ends as failed ("user function evaluation failed"); that library text is reported as
# unraisable while the user's own exception propagates.
@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")
def test_user_function_exception_surfaces(xy):
    p, x, y = xy
    calls = []

    def g(a):
        calls.append(a)
        if len(calls) > 3:
            raise ZeroDivisionError("raised inside g")
        return a * a

    p.addConstraint(kx.user(g, x) + y <= 3)
    p.setObjective(x + y, sense=kx.maximize)
    with pytest.raises(ZeroDivisionError, match="raised inside g"):
        p.optimize()
    assert len(calls) == 4  # never called again after raising
    assert p.attributes.solvestatus == kx.enums.SolveStatus.FAILED
    # The problem stays usable: without the user function it solves.
    p.delConstraint(p.getConstraint()[0])
    p.addConstraint(x * x + y <= 3)
    solved(p, convex=True)
    assert p.getSolution([x, y]) == pytest.approx([0.5, 2.75], abs=1e-4)
