"""Reference counts stay balanced when arrays of modelling objects are built, copied, cast,
combined by ufuncs and multiplied by Dot, also when an operation fails part way."""
import gc
import sys

import numpy as np
import pytest

import korvex as kx

sp = pytest.importorskip("scipy.sparse")


def _assign(xs, target, source):
    d = np.array(xs, dtype=target)
    d[:] = np.array(xs[::-1], dtype=source)


def _failing_divide(v):
    try:
        v / np.array([1.0, 0.0, 2.0])
    except Exception:
        pass


OPERATIONS = {
    "build": lambda xs, v, o: np.array(xs, dtype=kx._npvar),
    "copy": lambda xs, v, o: v.copy(),
    "astype-expr": lambda xs, v, o: v.astype(kx._npexpr),
    "astype-var": lambda xs, v, o: o.astype(kx._npvar),
    "assign": lambda xs, v, o: _assign(xs, kx._npexpr, kx._npvar),
    "assign-object": lambda xs, v, o: _assign(xs, kx._npvar, object),
    "setitem": lambda xs, v, o: np.empty(3, dtype=kx._npvar).__setitem__(0, xs[0]),
    "compare": lambda xs, v, o: v <= 2.0,
    "add": lambda xs, v, o: v + np.array([1.0, 1.0, 2.0]),
    "multiply": lambda xs, v, o: v * v,
    "negative": lambda xs, v, o: -v,
    "power": lambda xs, v, o: v ** 3,
    "failing-divide": lambda xs, v, o: _failing_divide(v),
    "less_equal_obj": lambda xs, v, o: kx.less_equal_obj(o, 2.0),
    "dot-vector": lambda xs, v, o: kx.Dot(np.array([1.0, 2.0, 3.0]), v),
    "dot-matrix": lambda xs, v, o: kx.Dot(np.ones((4, 3)), v),
    "dot-products": lambda xs, v, o: kx.Dot(o, v),
    "dot-out": lambda xs, v, o: kx.Dot(np.ones((2, 3)), v, out=np.empty(2, dtype=object)),
    "dot-sparse": lambda xs, v, o: kx.Dot(sp.csr_matrix(np.ones((2, 3))), v),
    "dot-sparse-csc": lambda xs, v, o: kx.Dot(v, sp.csc_matrix(np.ones((3, 2)))),
    "sin": lambda xs, v, o: kx.sin(v),
}


@pytest.mark.parametrize("name", OPERATIONS)
def test_repeated_operation_keeps_counts(xs, v, o, name):
    op = OPERATIONS[name]
    op(xs, v, o)
    gc.collect()
    before = [sys.getrefcount(x) for x in xs]
    for _ in range(30):
        op(xs, v, o)
    gc.collect()
    after = [sys.getrefcount(x) for x in xs]
    assert after == before
