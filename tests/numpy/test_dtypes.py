"""The array data types of variables, expressions and constraints: registration, element
storage, truth values and casts."""
import sys

import numpy as np
import pytest

import korvex as kx


def test_registered_types():
    nums = [kx._npconstraint.num, kx._npvar.num, kx._npexpr.num]
    assert all(n > 20 for n in nums) and nums == sorted(set(nums))
    for dtype, char, scalar, field in [(kx._npvar, "v", kx.var, "variable"),
                                       (kx._npexpr, "e", kx.expression, "expression"),
                                       (kx._npconstraint, "c", kx.constraint, "constraint")]:
        assert (dtype.char, dtype.type, dtype.itemsize, dtype.names) == (char, scalar, 8, (field,))
        assert dtype.hasobject


@pytest.mark.parametrize("dtype", [kx._npvar, kx._npexpr, kx._npconstraint])
def test_elements_are_the_stored_objects(xs, dtype):
    a = np.array(xs, dtype=dtype)
    assert all(a[i] is xs[i] for i in range(3))
    a[0] = 7
    a[1] = "text"
    assert a[0] == 7 and a[1] == "text" and a[2] is xs[2]
    assert a.copy()[2] is xs[2] and a[::-1][0] is xs[2]


@pytest.mark.parametrize("dtype", [kx._npvar, kx._npexpr, kx._npconstraint])
@pytest.mark.parametrize("inplace", [False, True])
def test_byteswap_keeps_the_object_pointers(xs, dtype, inplace):
    # Items are pointers: swapping their bytes, as for numbers, would corrupt them.
    a = np.array(xs + [None], dtype=dtype)
    before = sys.getrefcount(xs[0])
    b = a.byteswap(inplace=inplace)
    identical = [b[i] is xs[i] for i in range(3)] + [b[3] is None, (b is a) == inplace]
    del b
    after = sys.getrefcount(xs[0])
    assert after == before and all(identical)


def test_new_arrays_read_as_none():
    assert np.empty(2, dtype=kx._npvar)[1] is None
    assert np.empty(2, dtype=kx._npexpr).tolist() == [None, None]


def test_truth_values(xs):
    assert np.array([xs[0], None], dtype=kx._npvar).nonzero()[0].tolist() == [0, 1]
    emptied = xs[0] + 1
    emptied -= xs[0]
    emptied -= 1  # no terms left, but its map exists
    items = [kx.expression(), kx.expression() + float("nan"), emptied, None, 0.0, 2.0, xs[0]]
    assert np.array(items, dtype=kx._npexpr).nonzero()[0].tolist() == [1, 2, 5, 6]


@pytest.mark.parametrize("source, target", [
    (kx._npvar, kx._npexpr), (kx._npvar, object), (kx._npexpr, kx._npvar),
    (kx._npexpr, object), (object, kx._npvar), (object, kx._npexpr)])
def test_casts_share_the_objects(xs, source, target):
    a = np.array(xs + [None], dtype=source)
    before = sys.getrefcount(xs[0])
    b = a.astype(target)
    counts = [sys.getrefcount(xs[0])]
    identical = [b[i] is xs[i] for i in range(3)] + [b[3] is None]
    del b
    counts.append(sys.getrefcount(xs[0]))
    assert counts == [before + 1, before] and all(identical)


def test_constraint_dtype_has_no_casts(xs):
    with pytest.raises(TypeError):
        np.array(xs, dtype=kx._npvar).astype(kx._npconstraint)
    with pytest.raises(TypeError):
        np.array(xs, dtype=kx._npconstraint).astype(kx._npvar)


@pytest.mark.parametrize("target, source", [(kx._npexpr, kx._npvar), (kx._npvar, kx._npexpr),
                                            (kx._npvar, object), (object, kx._npvar)])
def test_assignment_into_filled_array_releases_old_elements(xs, target, source):
    old = [kx.expression() for _ in range(3)]
    dst = np.array(old, dtype=target)
    counts = [sys.getrefcount(e) for e in old]
    np.copyto(dst, np.array(xs, dtype=source), casting="unsafe")
    assert [sys.getrefcount(e) for e in old] == [c - 1 for c in counts]
    assert [dst[i] is xs[i] for i in range(3)] == [True] * 3
