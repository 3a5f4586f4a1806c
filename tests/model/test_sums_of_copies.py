"""Sums that copy an expression and add to the copy (expression plus variable, term or
expression, either side, scaled by subtraction): for expressions of every size around the
points where the term table grows, the terms and constant equal NumPy's sums of the same
coefficient arrays, and the operands are left as they were."""
import numpy as np
import pytest

import korvex as kx

N = 30


def expression(x, coefs, constant):
    """An expression built term by term from a coefficient array (zeros left out)."""
    e = kx.expression()
    for j, c in enumerate(coefs):
        if c:
            e += c * x[j]
    e += constant
    return e


def linear(e):
    if isinstance(e, kx.var):
        return {e.index: 1.0}
    vs, cs = e.extractLinear()
    return {v.index: c for v, c in zip(vs, cs)}


def value_at_zero(e):
    return kx.evaluate(e, solution=[0.0] * N)


def as_dict(coefs):
    return {j: float(c) for j, c in enumerate(coefs) if c != 0}


def coefs_of(size, seed):
    """`size` non-zero coefficients on the first `size` variables."""
    rng = np.random.default_rng(seed)
    return np.concatenate([rng.integers(1, 5, size) * rng.choice([-1.0, 1.0], size),
                           np.zeros(N - size)])


def unit(j):
    c = np.zeros(N)
    c[j] = 1.0
    return c


# (label, size of the expression, the other operand's kind and column, operation)
SIZES = [0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 25]
OTHERS = {
    "new-var": lambda x, n: (x[n], unit(n)),
    "present-var": lambda x, n: (x[0], unit(0)),
    "new-term": lambda x, n: (2.5 * x[n], 2.5 * unit(n)),
    "cancelling-term": lambda x, n: (None, None),     # filled in by the test
    "number": lambda x, n: (4.0, None),
}
OPS = {
    "e+o": (lambda e, o: e + o, 1.0, 1.0),
    "o+e": (lambda e, o: o + e, 1.0, 1.0),
    "e-o": (lambda e, o: e - o, 1.0, -1.0),
    "o-e": (lambda e, o: o - e, -1.0, 1.0),
}


@pytest.mark.parametrize("op", OPS)
@pytest.mark.parametrize("other", OTHERS)
@pytest.mark.parametrize("size", SIZES)
def test_expression_with_a_term_or_number(size, other, op):
    p = kx.problem()
    x = p.addVariables(N, name="x")
    a = coefs_of(size, size)
    e = expression(x, a, 1.5)
    before = (linear(e), value_at_zero(e))
    if other == "cancelling-term":
        if size == 0:
            pytest.skip("nothing to cancel")
        o, b = -a[0] * x[0], -a[0] * unit(0)
    else:
        o, b = OTHERS[other](x, min(size, N - 1))
    f, se, so = OPS[op]
    got = f(e, o)
    b_const = o if isinstance(o, float) else 0.0
    b = np.zeros(N) if b is None else b
    assert linear(got) == as_dict(se * a + so * b)
    assert value_at_zero(got) == se * 1.5 + so * b_const
    assert (linear(e), value_at_zero(e)) == before


PAIRS = [(0, 0), (1, 1), (3, 1), (3, 3), (4, 4), (6, 1), (6, 6), (7, 12), (13, 2), (25, 25)]


@pytest.mark.parametrize("overlap", ["same-columns", "disjoint", "cancelling"])
@pytest.mark.parametrize("sizes", PAIRS, ids=[f"{m}+{n}" for m, n in PAIRS])
@pytest.mark.parametrize("sign", [1.0, -1.0], ids=["plus", "minus"])
def test_expression_with_expression(sizes, overlap, sign):
    p = kx.problem()
    x = p.addVariables(N, name="x")
    m, n = sizes
    a = coefs_of(m, 100 + m)
    b = coefs_of(n, 200 + n)
    if overlap == "disjoint":
        b = np.roll(b, m) if m + n <= N else b
    elif overlap == "cancelling":
        b = -sign * a.copy()
    e, f = expression(x, a, 2.0), expression(x, b, -0.5)
    before = (linear(e), linear(f))
    got = e + f if sign > 0 else e - f
    assert linear(got) == as_dict(a + sign * b)
    assert value_at_zero(got) == 2.0 + sign * -0.5
    assert (linear(e), linear(f)) == before
