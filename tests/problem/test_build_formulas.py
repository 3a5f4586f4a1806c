"""Nonlinear rows and objectives: formulas written for the library and read back."""
import math

import pytest

import korvex

DEPTH = ("The expression tree depth reached the maximum limit, please reformulate or simplify "
         "the expression")
POINTS = [(0.5, 2.0, 1.5), (1.25, 0.75, 3.0)]


def nested_sin(x, levels):
    for _ in range(levels):
        x = korvex.sin(x)
    return x


@pytest.mark.parametrize("levels, fails", [(63, False), (64, True), (80, True)])
def test_depth_limit(prob, levels, fails):
    x = prob.addVariable()
    con = nested_sin(x, levels) <= 1
    if fails:
        with pytest.raises(korvex.ModelError, match=f"^{DEPTH}$"):
            prob.addConstraint(con)
        assert prob.attributes.rows == 0 and prob.getConstraint() == []
    else:
        prob.addConstraint(con)


BODIES = {
    "divide": lambda x, y, z: x / korvex.sin(y),
    "minus": lambda x, y, z: korvex.exp(x) - korvex.cos(y),
    "power": lambda x, y, z: korvex.sqrt(x) ** y,
    "sum5": lambda x, y, z: korvex.log(x + korvex.sin(y) + z * y + 2 * z + x * x * y),
    "max": lambda x, y, z: korvex.max(x, y, z) * korvex.atan(x),
    "min": lambda x, y, z: korvex.min(x, 2 * y, 3) + korvex.abs(z),
    "product": lambda x, y, z: x * korvex.sin(y) * 2,
    "folded": lambda x, y, z: korvex.Prod([x, 2.0]) + korvex.sin(x),
    "expression": lambda x, y, z: korvex.sin(3 * x * y - x + 2 * z + 1),
    "negate": lambda x, y, z: -korvex.erf(x) + korvex.log10(y),
}


@pytest.mark.parametrize("name", sorted(BODIES))
def test_formula_round_trip(prob, name):
    x, y, z = (prob.addVariable(name=n) for n in "xyz")
    body = BODIES[name](x, y, z)
    con = prob.addConstraint(body <= 100)
    assert con.index == 0 and prob.attributes.rows == 1
    back = con.getBody()
    for point in POINTS:
        want = korvex.evaluate(body, solution=list(point), problem=prob)
        got = korvex.evaluate(back, solution=list(point), problem=prob)
        assert got == pytest.approx(want) and math.isfinite(want)


def test_user_function_row(prob):
    x, y = prob.addVariable(), prob.addVariable()

    def f(a, b):
        return a * b
    node = korvex.user(f, x, y) + korvex.user(f, y, x)
    con = prob.addConstraint(node <= 4)
    assert con.index == 0 and prob.attributes.rows == 1


def test_nonlinear_rows_mixed_with_linear_rows(prob):
    x, y = prob.addVariable(), prob.addVariable()
    cons = [x + y <= 3, korvex.exp(x) - korvex.sin(y) * y >= 0, 2 * x * y <= 1]
    prob.addConstraint(cons)
    assert [c.index for c in cons] == [0, 1, 2] and prob.attributes.rows == 3


def test_quadratic_row_round_trip(prob):
    x, y, z = (prob.addVariable(name=n) for n in "xyz")
    body = 3 * x * y + 2 * x ** 2 - z * y + 4 * z + 1
    con = prob.addConstraint(body <= 10)
    back = con.getBody()
    for point in POINTS:
        want = korvex.evaluate(body - 1, solution=list(point), problem=prob)
        assert korvex.evaluate(back, solution=list(point), problem=prob) == pytest.approx(want)
