"""sum of arrays of modelling objects: along an axis or over all of them, the result is, element
by element, the elements added one after another with `+` in index order (what NumPy's
reduction of an object array does), with NumPy's result shape and type; the elements summed
keep their value."""
import functools
import operator

import numpy as np
import pytest

import korvex as kx
from tests.numpy.snapshots import snapshot


def by_hand(a, axis):
    """The elements of a (a plain object array) along axis added in index order."""
    add = functools.partial(functools.reduce, operator.add)
    if axis is None:
        return add(list(np.asarray(a).flat))
    moved = np.moveaxis(np.asarray(a), axis, -1)
    out = np.empty(moved.shape[:-1], dtype=object)
    for index in np.ndindex(out.shape):
        out[index] = add(list(moved[index]))
    return out


@pytest.fixture
def prob():
    return kx.problem()


@pytest.fixture
def arrays(prob):
    p = prob
    x = p.addVariables(3, 4, 5, name="x")
    w = np.random.default_rng(2).choice([-1.0, 0.5, 2.0], size=(3, 4, 5))
    return {
        "variables": x,
        "expressions": w * x + 1.0,
        "mixed": np.where(w > 0, x, 2.0 * x - 1.0).view(kx.ndarray),
        "reversed": (w * x)[:, ::-1, ::-1],
        "transposed": (x + 1.0).transpose(2, 0, 1),
        "numbers": np.array([[1.0, 1e16, -1e16, 2.0]] * 3, dtype=object).view(kx.ndarray),
        "one": x[:, :1, :1],
    }


CALLS = [
    ("axis0", lambda a: a.sum(axis=0), 0), ("axis1", lambda a: a.sum(1), 1),
    ("last", lambda a: a.sum(axis=-1), -1), ("all", lambda a: a.sum(), None),
    ("numpy", lambda a: np.sum(a, axis=0), 0),
    ("keywords", lambda a: a.sum(axis=1, dtype=None, out=None), 1),
]


@pytest.mark.parametrize("call, axis", [c[1:] for c in CALLS], ids=[c[0] for c in CALLS])
@pytest.mark.parametrize("name", ["variables", "expressions", "mixed", "reversed", "transposed",
                                  "numbers", "one"])
def test_sums_add_in_index_order(arrays, name, call, axis):
    a = arrays[name]
    elements = np.array(list(a.flat), dtype=object).reshape(a.shape)
    before = snapshot(elements)
    got = call(a)
    want = by_hand(elements, axis)
    assert type(got) is kx.ndarray and got.shape == np.shape(want) and got.dtype == object
    assert snapshot(got) == snapshot(want)
    assert snapshot(a) == before
    if axis is not None and a.shape[axis] == 1:
        assert all(g is w for g, w in zip(got.flat, np.asarray(want).flat))


def test_one_dimensional_sums_are_0d_arrays(arrays):
    x = arrays["variables"][0, 0]
    got = x.sum()
    assert type(got) is kx.ndarray and got.shape == ()
    assert snapshot(got) == snapshot([by_hand(np.asarray(x), None)])
    assert x[:1].sum()[()] is x[0]


@pytest.mark.parametrize("call", [lambda a: a.sum(axis=(0, 1)), lambda a: a.sum(keepdims=True),
                                  lambda a: a.sum(axis=0, initial=1.0),
                                  lambda a: a[:, :0].sum(axis=1)],
                         ids=["axes", "keepdims", "initial", "empty"])
def test_other_calls_are_numpys(arrays, call):
    a = arrays["expressions"]
    plain = np.asarray(a).view(np.ndarray)
    got, want = call(a), call(plain)
    assert np.shape(got) == np.shape(want)
    assert snapshot(got) == snapshot(want)


def test_bad_axis_is_numpys_error(arrays):
    with pytest.raises(np.exceptions.AxisError):
        arrays["variables"].sum(axis=3)
