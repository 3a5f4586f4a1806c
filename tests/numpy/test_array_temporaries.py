"""Element-wise arithmetic over arrays of variables made and freed round after round (the
memory of one round's temporaries is what the next round's expressions are built in, with a
library call in between): every element's terms equal the coefficients NumPy
computes from the same weights."""
import numpy as np
import pytest

import korvex as kx


def terms(e):
    """{variable index: coefficient} of an expression (or a variable)."""
    if isinstance(e, kx.var):
        return {e.index: 1.0}
    names, coefs = e.extractLinear()
    return {v.index: c for v, c in zip(names, coefs) if c != 0}


def expected(x, y, a, b):
    """The terms of (a * x - y) / 4 - 0.5 * (x[:, ::-1] + b * y) + 2 at each element, summed
    by hand from the coefficient arrays."""
    m, k = x.shape
    out = np.empty((m, k), dtype=object)
    for i in range(m):
        for j in range(k):
            t = {}
            for v, c in ((x[i, j], a[i, j] / 4), (y[i, j], -0.25 - 0.5 * b[i, j]),
                         (x[i, k - 1 - j], -0.5)):
                t[v.index] = t.get(v.index, 0.0) + c
            out[i, j] = {v: c for v, c in t.items() if c != 0}
    return out


SHAPES = [(3, 4), (5, 5), (1, 7), (6, 1)]


@pytest.mark.parametrize("shape", SHAPES, ids=[f"{m}x{k}" for m, k in SHAPES])
@pytest.mark.parametrize("call_between", [False, True], ids=["no-call", "library-call"])
def test_rounds_of_array_arithmetic_give_numpys_coefficients(shape, call_between):
    rng = np.random.default_rng(7)
    p = kx.problem()
    x = p.addVariables(*shape, name="x")
    y = p.addVariables(*shape, name="y")
    previous = None
    for _ in range(4):
        a = rng.integers(-3, 4, size=shape).astype(float)   # zeros among the weights
        b = rng.integers(-2, 3, size=shape) / 2
        e = (a * x - y) / 4 - 0.5 * (x[:, ::-1] + b * y) + 2
        want = expected(x, y, a, b)
        for got, w in zip(e.ravel(), want.ravel()):
            assert terms(got) == pytest.approx(w, abs=1e-15)
            assert set(terms(got)) == set(w)
        if call_between:
            assert p.attributes.cols == 2 * shape[0] * shape[1]
        del previous
        previous = e       # one round's result alive while the next is built


@pytest.mark.parametrize("shape", SHAPES, ids=[f"{m}x{k}" for m, k in SHAPES])
def test_constraints_of_freed_temporaries_keep_their_rows(shape):
    """Rows added from arrays whose temporaries were freed before the rows reach the library."""
    p = kx.problem()
    x = p.addVariables(*shape, name="x")
    w = np.arange(1, x.size + 1, dtype=float).reshape(shape)
    for r in range(3):
        p.addConstraint((w * x - r) * 2 <= w)
    start, index, coef = p.getRows()
    rhs = p.getRHS()
    n = x.size
    for r in range(3):
        for t in range(n):
            row = r * n + t
            assert list(index[start[row]:start[row + 1]]) == [t]
            assert coef[start[row]] == 2 * w.flat[t]
            assert rhs[row] == w.flat[t] + 2 * r
