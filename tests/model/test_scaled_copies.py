"""An expression times or divided by a number is a scaled copy: every coefficient and the
constant multiplied by the factor (as NumPy multiplies the same arrays), products that
underflow to zero dropped, the operand left as it was."""
import numpy as np
import pytest

import korvex as kx

# (coefficients of x0..x5 as the expression is written (repeats add up), constant)
EXPRESSIONS = {
    "one-term": ([(0, 3.0)], 0.0),
    "three-terms": ([(0, 1.0), (2, -2.0), (4, 0.5)], 1.5),
    "duplicates": ([(1, 1.0), (1, 2.5), (3, -1.0), (1, -0.5)], -2.0),
    "cancelled": ([(0, 1.0), (5, 2.0), (0, -1.0)], 0.0),
    "tiny": ([(0, 1e-300), (1, 2.0), (2, -1e-300)], 1e-300),
    "six-terms": ([(j, j + 1.0) for j in range(6)], 4.0),
    "grown": ([(j % 6, 0.25 * j) for j in range(1, 20)], 7.0),
}
FACTORS = [2.5, -1.0, 1.0, 1.0 + 1e-16, 1e-300, -3e-10, 1e300, 0.1]


def build(x, terms, constant):
    e = kx.expression()
    for j, c in terms:
        e += c * x[j]
    e += constant
    assert isinstance(e, kx.expression)
    return e


def truth(terms, constant, factor):
    """{index: coefficient} and constant after scaling, from NumPy's arithmetic."""
    total = {}
    for j, c in terms:
        total[j] = total.get(j, 0.0) + c
    idx = np.array(sorted(total), dtype=int)
    coef = np.array([total[j] for j in idx]) * factor
    return {int(j): float(c) for j, c in zip(idx, coef) if c != 0}, constant * factor


def linear(e):
    vs, cs = e.extractLinear()
    return {v.index: c for v, c in zip(vs, cs)}


def constant(e):
    """The constant of an expression: its value with every variable at zero."""
    return kx.evaluate(e, solution=[0.0] * 6)


OPS = {
    "times": lambda e, f: e * f,
    "times-reflected": lambda e, f: f * e,
    "numpy-scalar": lambda e, f: e * np.float64(f),
    "negated-twice": lambda e, f: -(e * -f),
}


@pytest.mark.parametrize("op", OPS)
@pytest.mark.parametrize("factor", FACTORS)
@pytest.mark.parametrize("name", EXPRESSIONS)
def test_scaled_copy_equals_numpys_products(name, factor, op):
    p = kx.problem()
    x = p.addVariables(6, name="x")
    terms, const = EXPRESSIONS[name]
    e = build(x, terms, const)
    before, before_constant = linear(e), constant(e)
    got = OPS[op](e, factor)
    want, want_constant = truth(terms, const, factor)
    assert isinstance(got, kx.expression)
    assert linear(got) == want
    assert constant(got) == want_constant
    assert (linear(e), constant(e)) == (before, before_constant), "the operand is unchanged"


@pytest.mark.parametrize("divisor", [4.0, -0.1, 3.0, 1e300, 1e-300])
@pytest.mark.parametrize("name", EXPRESSIONS)
def test_divided_copy_equals_numpys_quotients(name, divisor):
    p = kx.problem()
    x = p.addVariables(6, name="x")
    terms, const = EXPRESSIONS[name]
    got = build(x, terms, const) / divisor
    # the division multiplies by the reciprocal
    want, want_constant = truth(terms, const, 1.0 / divisor)
    assert linear(got) == pytest.approx(want, rel=1e-15)
    assert set(linear(got)) == set(want)
    assert constant(got) == pytest.approx(want_constant, rel=1e-15)
