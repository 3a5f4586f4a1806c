"""Special ordered sets outside a problem: the deprecated constructor, copy, name and index."""
import sys
import warnings

import pytest

import korvex as kx


@pytest.fixture
def quiet():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        yield


@pytest.fixture
def xs(quiet):
    return [kx.var(name="a"), kx.var(name="b")]


def test_constructor_defaults(xs):
    s = kx.sos(xs, [2, 5])
    assert s.name == str(s) and s.name.startswith("sos")
    assert s.index is None
    assert s.__dict__ == {"name": s.name, "index": None}


def test_constructor_warns():
    with pytest.warns(kx.DeprecationWarning, match="create a linked SOS"):
        kx.sos([], [])


@pytest.mark.parametrize("args, kwargs, text", [
    (([], []), dict(type=3), "SOS type must be 1 or 2"),
    (([], []), dict(type="a"), "SOS type must be 1 or 2"),
    (([], ()), {}, "SOS weights must be passed as a list"),
    (((), []), {}, "SOS indices must be passed as a list"),
    (([], []), dict(name=5), "SOS name must be a string"),
], ids=["type-3", "type-str", "weights-tuple", "indices-tuple", "name-int"])
def test_constructor_refusals(quiet, args, kwargs, text):
    with pytest.raises(kx.ModelError) as info:
        kx.sos(*args, **kwargs)
    assert str(info.value) == text


def test_second_constructor_call_refused(xs):
    s = kx.sos(xs, [1, 2])
    with pytest.raises(kx.InterfaceError, match="^Cannot re-initialize a SOS$"):
        s.__init__(xs, [1, 2])


def test_name_none_is_kept(xs):
    s = kx.sos(xs, [1, 2], name=None)
    assert s.name is None
    with pytest.raises(TypeError):
        str(s)


def test_copy(xs):
    weights = [1, 2]
    s = kx.sos(xs, weights, 2, "s1")
    c = s.copy()
    serial = c.name.split("_")[0]
    assert c.name == f"{serial}_copy_s1" and serial.startswith("sos")
    assert c.index is None
    s.name = "renamed"
    assert c.name.endswith("_copy_s1")


def test_copy_of_short_weights_list(xs):
    s = kx.sos(xs, [1.0], name="short")
    c = s.copy()
    assert c.name.endswith("_copy_short")


def test_uninitialised_set_refuses_copy_and_name(quiet):
    s = kx.sos.__new__(kx.sos)
    with pytest.raises(kx.ModelError, match="^SOS is not initialized$"):
        s.copy()
    with pytest.raises(kx.ModelError, match="^SOS is not initialized$"):
        s.name
    failed = kx.sos.__new__(kx.sos)
    with pytest.raises(kx.ModelError):
        failed.__init__([], ())  # takes an id, then fails on the weights
    with pytest.raises(kx.ModelError, match="^SOS is not initialized$"):
        failed.copy()


@pytest.mark.parametrize("attr, value, error, text", [
    ("index", 1, kx.InterfaceError, "SOS index cannot be modified"),
    ("name", 4, kx.ModelError, "SOS name must be a string"),
])
def test_attribute_refusals(xs, attr, value, error, text):
    s = kx.sos(xs, [1, 2])
    with pytest.raises(error, match=f"^{text}$"):
        setattr(s, attr, value)
    with pytest.raises(kx.InterfaceError, match=f"^Cannot delete the {attr} attribute$"):
        delattr(s, attr)


def test_lists_released_with_set(xs):
    indices, weights = list(xs), [1, 2]
    base = sys.getrefcount(indices), sys.getrefcount(weights)
    s = kx.sos(indices, weights)
    c = s.copy()
    del s, c
    assert (sys.getrefcount(indices), sys.getrefcount(weights)) == base
