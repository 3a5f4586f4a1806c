"""Comparisons of korvex.ndarray results build constraints element-wise."""

import numpy as np
import pytest

import korvex as kx


@pytest.fixture
def xs():
    p = kx.problem()
    return p, p.addVariables(3, name="x")


@pytest.mark.parametrize(
    "build, bounds",
    [
        pytest.param(lambda x: x <= 2.0, (-1e20, 2.0), id="le"),
        pytest.param(lambda x: x >= 2.0, (2.0, 1e20), id="ge"),
        pytest.param(lambda x: x == 2.0, (2.0, 2.0), id="eq"),
        pytest.param(lambda x: 2.0 <= x, (2.0, 1e20), id="reflected"),
        pytest.param(lambda x: x + 1 <= np.array([1, 2, 3]), None, id="int-array"),
    ],
)
def test_object_arrays_compare_into_constraints(xs, build, bounds):
    p, x = xs
    cons = build(x)
    assert cons.shape == (3,)
    assert all(type(c) is kx.constraint for c in cons.flat)
    if bounds is not None:
        assert all((c.lb, c.ub) == bounds for c in cons.flat)
    p.addConstraint(cons)
    assert p.attributes.rows == 3


def test_numeric_arrays_keep_numpy_comparison():
    a = np.arange(3).view(kx.ndarray)
    assert (a <= 1).tolist() == [True, True, False]
    assert (a <= 1).dtype == bool
