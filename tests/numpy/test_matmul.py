"""Matrix products of korvex arrays (`@`, numpy.dot): one expression per result element, with
the values NumPy's product of the same numbers gives."""
import numpy as np
import pytest

import korvex as kx

N = 7


@pytest.fixture
def setup():
    p = kx.problem()
    x = p.addVariables(N)
    point = np.random.default_rng(3).uniform(-2, 2, N)
    return p, x, point


def value(p, e, point):
    """Value of an expression or of an array of expressions at point."""
    if isinstance(e, np.ndarray):
        if e.shape == ():
            return value(p, e[()], point)
        return np.array([value(p, v, point) for v in e.ravel()]).reshape(e.shape)
    return kx.evaluate(e, solution=point, problem=p)


rng = np.random.default_rng(7)
W = rng.integers(-3, 4, N).astype(float)
A = rng.integers(-3, 4, (3, N)).astype(float)
Q = rng.integers(-3, 4, (N, N)).astype(float)

# (name, korvex product of x, the same product of the point's numbers)
CASES = [
    ("w @ x", lambda x: W @ x, lambda v: W @ v),
    ("x @ w", lambda x: x @ W, lambda v: v @ W),
    ("A @ x", lambda x: A @ x, lambda v: A @ v),
    ("x @ A.T", lambda x: x @ A.T, lambda v: v @ A.T),
    ("x @ Q @ x", lambda x: x @ Q @ x, lambda v: v @ Q @ v),
    ("list @ x", lambda x: list(W) @ x, lambda v: W @ v),
    ("numpy.dot(w, x)", lambda x: np.dot(W, x), lambda v: np.dot(W, v)),
    ("(2 x) @ (x - 1)", lambda x: (2 * x) @ (x - 1), lambda v: (2 * v) @ (v - 1)),
]


@pytest.mark.parametrize("build, truth", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_products_match_numpy(setup, build, truth):
    p, x, point = setup
    got = build(x)
    want = truth(point)
    assert np.shape(got) == np.shape(want)
    assert np.allclose(value(p, got, point), want)


def test_one_expression_per_element(setup):
    p, x, _ = setup
    e = (W @ x)[()]
    variables, coefs = e.extractLinear()
    assert {v.index: c for v, c in zip(variables, coefs)} == {
        i: W[i] for i in range(N) if W[i] != 0}


def test_numbers_and_higher_dimensions_keep_numpys_product(setup):
    p, x, _ = setup
    plain = np.arange(3.0).view(kx.ndarray)
    assert plain @ np.ones(3) == 3.0
    objects = np.array([1.0, 2.0], dtype=object).view(kx.ndarray)
    assert objects @ np.array([3.0, 4.0]) == 11.0
    stack = np.ones((2, 3, N))
    r = stack @ x                     # three dimensions: NumPy's own broadcasting product
    assert r.shape == (2, 3)
    with pytest.raises(ValueError):
        x @ np.ones(N + 1)
