import pytest

import korvex


@pytest.fixture
def kx():
    return korvex


@pytest.fixture
def seven(prob):
    """A problem with seven variables x0 .. x6."""
    xs = [prob.addVariable(name=f"x{i}") for i in range(7)]
    return prob, xs


@pytest.fixture
def small_lp():
    """max 3x + 2y  s.t.  c1: x + y <= 4,  c2: x + 3y <= 6 (optimum x = 4, y = 0)."""
    p = korvex.problem(name="small", sense=korvex.maximize)
    p.setOutputEnabled(False)
    x = p.addVariable(name="x")
    y = p.addVariable(name="y")
    c1 = p.addConstraint(x + y <= 4, name="c1")
    c2 = p.addConstraint(x + 3 * y <= 6, name="c2")
    p.setObjective(3 * x + 2 * y)
    return p, x, y, c1, c2


@pytest.fixture
def assert_deleted():
    return _assert_deleted


def _assert_deleted(obj):
    """The object answers that it was deleted from its problem."""
    other = korvex.problem()
    if isinstance(obj, korvex.var):
        with pytest.raises(korvex.ModelError, match="^Variable has been deleted from the problem$"):
            other.delVariable(obj)
    else:
        with pytest.raises(korvex.ModelError,
                           match="^Constraint has been deleted from the problem$"):
            other.delConstraint(obj)
