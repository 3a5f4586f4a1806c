"""Fixtures of the modelling tests."""
import types
import warnings

import pytest

import korvex as kx


@pytest.fixture(scope="module")
def v():
    """Variables x, y, z, w, u outside any problem."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        return types.SimpleNamespace(**{name: kx.var(name=name) for name in "xyzwu"})
