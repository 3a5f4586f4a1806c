"""Fixtures of the NumPy tests: a problem with three variables, as a list, as an object array
and as an array of the variable dtype."""
import warnings

import numpy as np
import pytest

import korvex as kx


@pytest.fixture
def prob():
    return kx.problem()


@pytest.fixture
def xs(prob):
    return list(prob.addVariables(3))


@pytest.fixture
def v(xs):
    return np.array(xs, dtype=kx._npvar)


@pytest.fixture
def o(xs):
    return np.array(xs, dtype=object)


@pytest.fixture
def operators_off():
    kx._setConstraintOperatorsEnabled(False)
    yield
    kx._setConstraintOperatorsEnabled(True)


@pytest.fixture
def quiet():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        yield


def _same(a, b):
    a, b = np.asarray(a, dtype=object), np.asarray(b, dtype=object)
    return a.shape == b.shape and all(kx.isEqual(p, q) for p, q in zip(a.flat, b.flat))


@pytest.fixture
def same():
    """Element-wise structural equality of two arrays (or of two objects)."""
    return _same
