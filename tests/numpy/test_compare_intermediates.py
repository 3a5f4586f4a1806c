"""Comparisons of intermediate arrays of expressions with numbers: element by element, the
constraints (body terms, bounds, the rows they add) are those the scalar comparisons of the
same expressions build, and expressions that anything else still reaches (a name, a list, an
object array) keep their value through the comparison and after it."""
import numpy as np
import pytest

import korvex as kx
from tests.numpy.snapshots import snapshot

N, M = 16, 20          # 320 elements: large enough for an intermediate result to be reused


@pytest.fixture
def model():
    p = kx.problem()
    x = p.addVariables(N, M, name="x")
    y = p.addVariables(N, M, name="y")
    w = np.random.default_rng(5).choice([-2.0, -0.5, 0.0, 1.0, 3.5], size=(N, M))
    return p, x, y, w


def describe(c):
    """(body {column: coefficient}, body quadratic terms, lb, ub) of a constraint."""
    body = c.getBody()
    if isinstance(body, kx.expression):
        vs, cs = body.extractLinear()
        q1, q2, qc = body.extractQuadratic()
        quad = sorted((a.index, b.index, v) for a, b, v in zip(q1, q2, qc))
    else:
        vs, cs = ([body], [1.0]) if isinstance(body, kx.var) else ([], [])
        quad = []
    return {v.index: c for v, c in zip(vs, cs)}, quad, c.lb, c.ub


# (name, the comparison of arrays, the same comparison of the elements at (i, j))
CASES = [
    ("eq-zero", lambda x, y, w: (2.0 * x - y + 1.0) == 0,
     lambda x, y, w, i, j: (2.0 * x[i, j] - y[i, j] + 1.0) == 0),
    ("le-number", lambda x, y, w: (x + y - 3.0) <= 2.5,
     lambda x, y, w, i, j: (x[i, j] + y[i, j] - 3.0) <= 2.5),
    ("ge-array", lambda x, y, w: (x - 0.5 * y) >= w,
     lambda x, y, w, i, j: (x[i, j] - 0.5 * y[i, j]) >= w[i, j]),
    ("reflected-number", lambda x, y, w: 1.0 <= (x + y + 4.0),
     lambda x, y, w, i, j: 1.0 <= (x[i, j] + y[i, j] + 4.0)),
    ("reflected-array", lambda x, y, w: w >= (x - y) * 2.0,
     lambda x, y, w, i, j: w[i, j] >= (x[i, j] - y[i, j]) * 2.0),
    ("quadratic", lambda x, y, w: (x * y + x - 1.0) <= 1.0,
     lambda x, y, w, i, j: (x[i, j] * y[i, j] + x[i, j] - 1.0) <= 1.0),
    ("cancelled", lambda x, y, w: (x + 1.0 - x + y - y) >= 0.5,
     lambda x, y, w, i, j: (x[i, j] + 1.0 - x[i, j] + y[i, j] - y[i, j]) >= 0.5),
    ("differences", lambda x, y, w: ((x[:, 1:] - x[:, :-1]) / 0.5 - y[:, 1:]) == -1.0,
     lambda x, y, w, i, j: ((x[i, j + 1] - x[i, j]) / 0.5 - y[i, j + 1]) == -1.0),
]


@pytest.mark.parametrize("name, array_case, scalar_case", CASES, ids=[c[0] for c in CASES])
def test_constraints_equal_the_scalar_comparisons(model, name, array_case, scalar_case):
    p, x, y, w = model
    got = array_case(x, y, w)
    assert type(got) is kx.ndarray and got.dtype == object
    assert all(type(c) is kx.constraint for c in got.flat)
    rows, cols = got.shape
    want = [scalar_case(x, y, w, i, j) for i in range(rows) for j in range(cols)]
    assert [describe(c) for c in got.flat] == [describe(c) for c in want]
    if name in ("quadratic", "cancelled"):
        return
    p.addConstraint(got)
    start, index, coef = p.getRows()
    added = [{index[k]: coef[k] for k in range(start[r], start[r + 1])} for r in range(len(want))]
    assert added == [describe(c)[0] for c in want]


def test_arrays_reached_by_a_name_keep_their_expressions(model):
    p, x, y, w = model
    e = 2.0 * x - y + 1.0
    before = snapshot(e)
    cons = e == 0
    assert snapshot(e) == before
    want = [describe(c) for c in cons.flat]
    e[0, 0] += 5.0 * y[0, 1]
    e *= 3.0
    assert [describe(c) for c in cons.flat] == want


def test_expressions_held_elsewhere_keep_their_value(model):
    p, x, y, w = model
    held = list((2.0 * x - y + 1.0).flat)
    before = snapshot(held)
    cons = np.array(held, dtype=object).reshape(N, M).view(kx.ndarray) <= 4.0
    assert snapshot(held) == before
    held[3] += 2.0 * x[0, 0]
    assert describe(cons.flat[3]) == ({x[0, 3].index: 2.0, y[0, 3].index: -1.0}, [], -1e20, 3.0)


def test_an_object_array_holding_the_intermediate_keeps_it(model):
    p, x, y, w = model
    box = np.empty(1, dtype=object)
    box[0] = 2.0 * x - y + 1.0
    before = snapshot(box[0])
    cons = box[0] == 0
    assert snapshot(box[0]) == before
    assert describe(cons[0, 0]) == describe((2.0 * x[0, 0] - y[0, 0] + 1.0) == 0)


def test_an_operand_handling_the_comparison_itself_sees_the_array_unchanged(model):
    """An operand whose __array_ufunc__ keeps the intermediate array and compares it."""
    p, x, y, w = model
    kept = []

    class Bound:
        def __array_ufunc__(self, ufunc, method, *inputs, **kwargs):
            kept.append((inputs[0], snapshot(inputs[0])))
            return ufunc(inputs[0], 1.0)

    cons = (2.0 * x - y + 3.0) == Bound()
    array, before = kept[0]
    assert snapshot(array) == before
    assert describe(cons[0, 0]) == describe((2.0 * x[0, 0] - y[0, 0] + 3.0) == 1.0)


@pytest.mark.parametrize("op", ["le", "ge", "eq"])
def test_an_intermediate_broadcast_against_a_larger_array(model, op):
    # Each element of the intermediate meets every row of w: all those constraints keep its
    # constant (an element taken as the first one's body must not lose it for the others).
    p, x, y, w = model
    compare = {"le": lambda a, b: a <= b, "ge": lambda a, b: a >= b,
               "eq": lambda a, b: a == b}[op]
    got = compare(2.0 * x[0] - y[0] + 7.0, w)
    assert got.shape == (N, M)
    want = [compare(2.0 * x[0, j] - y[0, j] + 7.0, w[i, j]) for i in range(N) for j in range(M)]
    assert [describe(c) for c in got.flat] == [describe(c) for c in want]
    p.addConstraint(got)
    assert p.getRHS() == pytest.approx([w[i, j] - 7.0 for i in range(N) for j in range(M)])
