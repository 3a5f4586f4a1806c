"""Element operations that store their result in the slot their operand came from (in-place
operators, out= the operand, reductions): the result equals the loop of scalar operators on
the same elements, and an element or array that anybody else still holds keeps its value."""
import operator

import numpy as np
import pytest

import korvex as kx
from tests.numpy.snapshots import snapshot

SHAPE = (4, 5)


@pytest.fixture(params=["object", "typed"])
def model(request):
    """(problem, x, y) with x and y arrays of variables: object arrays, or arrays of the
    module's variable dtype (whose arithmetic runs through the module's own ufunc loops)."""
    p = kx.problem()
    x, y = p.addVariables(*SHAPE, name="x"), p.addVariables(*SHAPE, name="y")
    if request.param == "typed":
        x, y = x.astype(kx._npvar), y.astype(kx._npvar)
    return p, x, y


def fresh(x, y, k=0):
    """An array of expressions that only the array holds (each made by one operator), of the
    expression dtype when x is of the variable dtype."""
    t = 2.0 * x - y + float(k)
    return t.astype(kx._npexpr) if x.dtype == kx._npvar else t


def others(x, y):
    rng = np.random.default_rng(3)
    return {
        "scalar": 1.5,
        "negative-scalar": -0.25,
        "zero": 0.0,
        "floats": rng.choice([-1.5, -1.0, -0.5, 0.5, 1.0, 2.0, 1e-300], size=SHAPE),
        "row": rng.integers(1, 4, size=SHAPE[1]).astype(float),
        "vars": y,
        "var-row": y[0],
        "exprs": fresh(y, y, 1),
    }


OPS = [("add", operator.iadd, operator.add), ("sub", operator.isub, operator.sub),
       ("mul", operator.imul, operator.mul), ("div", operator.itruediv, operator.truediv)]
NUMBER_ONLY = {"mul", "div"}


# A product of two arrays of variables is quadratic and a quotient nonlinear (no in-place path),
# and a division by zero has no result: those pairs are not cases.
INPLACE_CASES = [pytest.param(op[0], op[1], op[2], kind, id=f"{kind}-{op[0]}")
                 for kind in others(np.zeros(SHAPE), np.zeros(SHAPE)) for op in OPS
                 if not (op[0] in NUMBER_ONLY and kind in ("vars", "var-row", "exprs"))
                 and not (op[0] == "div" and kind == "zero")]


@pytest.mark.parametrize("name, inplace, scalar, kind", INPLACE_CASES)
def test_inplace_operators_equal_the_scalar_loop(model, name, inplace, scalar, kind):
    p, x, y = model
    other = others(x, y)[kind]
    t = fresh(x, y)
    before = list(t.flat)
    wide = np.broadcast_to(np.asarray(other, dtype=object), SHAPE)
    want = snapshot([scalar(e, o) for e, o in zip(before, wide.flat)])
    held_values = snapshot(before)
    del before                      # the elements are t's alone again
    t = inplace(t, other)
    assert snapshot(t) == want
    del held_values


@pytest.mark.parametrize("name, inplace, scalar", OPS, ids=[o[0] for o in OPS])
def test_elements_held_elsewhere_keep_their_value(model, name, inplace, scalar):
    p, x, y = model
    t = fresh(x, y)
    copy = t.copy()                 # the same objects in a second array
    held = t[1, 2]                  # and one of them held by itself
    held_before = snapshot([held])
    copy_before = snapshot(copy)
    t = inplace(t, 2.0)
    assert snapshot([held]) == held_before
    assert snapshot(copy) == copy_before
    assert snapshot(t) == snapshot([scalar(e, 2.0) for e in copy.flat])


def test_negative_into_its_operand(model):
    p, x, y = model
    t = fresh(x, y, 3)
    want = snapshot([-e for e in t.flat])
    np.negative(t, out=t)
    assert snapshot(t) == want


def test_view_into_a_held_array_changes_only_the_slots_it_writes(model):
    p, x, y = model
    t = fresh(x, y)
    elements = list(t.flat)
    want = snapshot([e + 1.0 if k % SHAPE[1] in (1, 2) else e for k, e in enumerate(elements)])
    del elements
    v = t[:, 1:3]
    v += 1.0
    assert snapshot(t) == want


@pytest.mark.parametrize("axis", [0, 1, None])
@pytest.mark.parametrize("hold", [False, True], ids=["alone", "held"])
def test_reductions_equal_the_scalar_sums(model, axis, hold):
    p, x, y = model
    t = fresh(x, y, 1)
    elements = np.array(list(t.flat), dtype=object).reshape(SHAPE)
    if axis is None:
        want = snapshot([sum(elements.flat[1:], elements.flat[0])])
    else:
        lines = np.moveaxis(elements, axis, 0)
        want = snapshot([sum(lines[1:, k], lines[0, k]) for k in range(lines.shape[1])])
    before = snapshot(t)
    if not hold:
        del elements
    got = np.add.reduce(t, axis=axis)
    assert snapshot(np.atleast_1d(got)) == want
    assert snapshot(t) == before


def test_reduction_coefficients_match_numpy(model):
    p, x, y = model
    rng = np.random.default_rng(5)
    w = rng.integers(-2, 3, size=SHAPE).astype(float)
    got = (w * x + 1.0).sum(axis=0)
    for j, (text, terms) in enumerate(snapshot(got)):
        assert text.startswith(f"{SHAPE[0]} ")
        assert terms == {x[i, j].index: w[i, j] for i in range(SHAPE[0]) if w[i, j] != 0}


def test_same_array_on_both_sides(model):
    p, x, y = model
    t = fresh(x, y)
    want = snapshot([e + e for e in t.flat])
    np.add(t, t, out=t)
    assert snapshot(t) == want


def test_reused_expression_keeps_its_constraint(model):
    """A constraint made from an expression reads its terms: changing the expression in place
    afterwards must not change the constraint."""
    p, x, y = model
    t = fresh(x, y)
    rows = t <= 4.0
    want = [(str(r.lhs) if hasattr(r, "lhs") else str(r)) for r in rows.flat]
    t += x
    t *= 3.0
    assert [(str(r.lhs) if hasattr(r, "lhs") else str(r)) for r in rows.flat] == want


def test_products_that_underflow_drop_their_terms(model):
    p, x, y = model
    t = x * 1e-200 + y
    elements = list(t.flat)
    want = snapshot([e * 1e-200 for e in elements])
    del elements
    t *= 1e-200
    assert snapshot(t) == want
    assert all(list(terms) == [v.index] for (_, terms), v in zip(snapshot(t), y.flat))
