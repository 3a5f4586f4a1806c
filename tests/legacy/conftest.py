"""Fixtures of the deprecated-API tests: a small linked model and a recorder of the
deprecation warnings a call issues."""
import warnings

import pytest

import korvex as kx

OLD_NAMES = ("function called with old argument names: check the documentation for the new "
             "argument names")


@pytest.fixture
def model(prob):
    """x in [0, 5], y free above 0, z integer-able; rows c1: x + 2y <= 4, c2: x - z >= -1."""
    x = prob.addVariable(name="x", lb=0, ub=5)
    y = prob.addVariable(name="y")
    z = prob.addVariable(name="z")
    c1 = prob.addConstraint(x + 2 * y <= 4, name="c1")
    c2 = prob.addConstraint(x - z >= -1, name="c2")
    return prob, (x, y, z), (c1, c2)


@pytest.fixture
def no_deprecation_warnings():
    """Silences the deprecation warnings of the calls (for tests of what the old methods do)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        yield


def warned(call):
    """Runs call() and returns (its result, the texts of the korvex deprecation warnings)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [str(w.message) for w in caught
                    if issubclass(w.category, kx.DeprecationWarning)]


def deprecated_text(version, message):
    return f"Deprecated in Korvex {version}: {message}"


@pytest.fixture
def deprecated():
    """The text of a deprecation warning: deprecated("9.8", message)."""
    return deprecated_text


@pytest.fixture
def old_names():
    """The second warning of a call that used old argument names."""
    return deprecated_text("9.5", OLD_NAMES)


@pytest.fixture
def warns_once():
    """Asserts that call() issues exactly the given deprecation texts, in order."""
    def check(call, *texts):
        result, seen = warned(call)
        assert seen == list(texts)
        return result
    return check


@pytest.fixture
def quiet():
    """Runs call() with every warning silenced and returns its result."""
    def run(call):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return call()
    return run
