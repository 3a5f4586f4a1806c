"""Structural equality (isEqual, == with constraint building off), comparisons that build
constraints, and the aggregates Sum, Prod, Dot, And, Or."""
import warnings

import numpy as np
import pytest

import korvex as kx


@pytest.fixture
def operators_off():
    kx._setConstraintOperatorsEnabled(False)
    yield
    kx._setConstraintOperatorsEnabled(True)


@pytest.mark.parametrize("build, equal", [
    (lambda v: (v.x, v.x + 0), True),
    (lambda v: (v.x, 0 + v.x), True),
    (lambda v: (3 * v.x + 2 * v.y, 2 * v.y + 3 * v.x), True),
    (lambda v: (v.x, 1 * v.x), True),
    (lambda v: (2 * v.x, v.x + v.x), True),
    (lambda v: ((v.x + 1) * (v.y + 2), 2 + 2 * v.x + v.y + v.x * v.y), True),
    (lambda v: ((v.x + v.y) * (v.x - v.y), v.x ** 2 - v.y ** 2), True),
    (lambda v: (v.x * v.y, v.y * v.x), True),
    (lambda v: (v.x + 2 ** 40, v.x + 2.0 ** 40), True),
    (lambda v: (kx.Sum(3e9), 3000000000), True),
    (lambda v: (kx.Sum(1), True), True),
    (lambda v: (v.x, 2 ** 40), False),
    (lambda v: (v.x, 10 ** 400), False),
    (lambda v: (v.x, np.float32(1)), False),
    (lambda v: (v.x + float("nan"),) * 2, False),
    (lambda v: (v.x, v.y), False),
    (lambda v: (v.x * v.y, v.x * v.z), False),
    (lambda v: (kx.sin(v.x) + kx.cos(v.x), kx.cos(v.x) + kx.sin(v.x)), False),
    (lambda v: (kx.sin(v.x) + v.y, kx.sin(v.x) + v.y), True),
    (lambda v: (kx.sin(v.x), v.x), False),
    (lambda v: (v.x, None), False),
], ids=["x=x+0", "x=0+x", "commuted", "x=1x", "2x=x+x", "product", "squares", "xy=yx",
        "int-as-double", "3e9", "bool", "x!=2**40", "huge-int", "float32", "nan", "x!=y",
        "xy!=xz", "arg-order", "same-node", "node-vs-var", "none"])
def test_is_equal(v, build, equal):
    a, b = build(v)
    assert kx.isEqual(a, b) is equal
    assert kx.getConstraintOperatorsEnabled()


def test_equality_operators_when_switched_off(v, operators_off):
    assert (v.x == v.x) is True
    assert (v.x != v.y) is True
    assert (v.x + 1 == 1 + v.x) is True
    with pytest.raises(TypeError) as info:
        v.x <= v.y
    assert str(info.value) == "TypeError: '<=' not supported between instances of 'var' and " \
                              "'var'"
    with pytest.raises(TypeError, match="'>' not supported between instances of 'expression' "
                                        "and 'int'"):
        (v.x + 1) > 2


def bounds(c):
    return c.lb, c.ub


def body(c):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        return c.body


@pytest.mark.parametrize("build, text, lb, ub", [
    (lambda v: v.x + 2 * v.y <= 1, "x + 2 * y", -1e20, 1.0),
    (lambda v: v.x + 2 * v.y >= 1, "x + 2 * y", 1.0, 1e20),
    (lambda v: 2 * v.x == 3 + v.y, "2 * x - y", 3.0, 3.0),
    (lambda v: 1 <= v.x, "x", 1.0, 1e20),
    (lambda v: v.x <= v.x, "0.0", -1e20, 0.0),
    (lambda v: kx.sin(v.x) <= 3, "sin(x)", -1e20, 3.0),
    (lambda v: 3 <= kx.sin(v.x), "sin(x)", 3.0, 1e20),
    (lambda v: kx.sin(v.x) + 2 <= 5, "sin(x)", -1e20, 3.0),
], ids=["leq", "geq", "eq", "reflected", "x<=x", "node", "node-reflected", "sum-node"])
def test_comparison_moves_constant_into_bounds(v, build, text, lb, ub):
    c = build(v)
    assert type(c) is kx.constraint
    assert bounds(c) == (lb, ub)
    if text is not None:
        assert str(body(c)) == text


def test_done_when_constraint(v):
    c = v.x + 2 * v.y <= 1
    assert (c.lb, c.ub, c.type) == (-1e20, 1.0, 1)


def test_comparison_of_minus_node_keeps_own_body(v):
    p = v.x * v.y * v.z
    c = p <= 3
    p *= 2
    assert str(body(c)) == str(v.x * v.y * v.z)


@pytest.mark.parametrize("build", [lambda v: v.x < 1, lambda v: v.x > 1, lambda v: v.x != 1])
def test_strict_comparisons_refused(v, build):
    with pytest.raises(kx.ModelError, match=r"^Invalid constraint: cannot enforce f\(x\) != 0, "
                                            r"f\(x\) > 0, or f\(x\) < 0$"):
        build(v)


def test_comparison_with_array_handed_to_numpy(v):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        result = v.x <= np.array([1.0, 2.0])
    assert isinstance(result, np.ndarray) and result.shape == (2,)


@pytest.mark.parametrize("build, kind, text", [
    (lambda v: kx.Sum(), kx.expression, "0"),
    (lambda v: kx.Sum([]), kx.expression, "0"),
    (lambda v: kx.Sum(5), kx.expression, "5"),
    (lambda v: kx.Sum(v.x), kx.var, "x"),
    (lambda v: kx.Sum([v.x]), kx.var, "x"),
    (lambda v: kx.Sum(v.x, v.y, v.z), kx.expression, "x + y + z"),
    (lambda v: kx.Sum([v.x, None, v.y]), kx.expression, "x + y"),
    (lambda v: kx.Sum((v.x, 2, v.x * v.y, 3 * v.z, v.y + 1)), kx.expression,
     "3 + x + y + 3 * z + x * y"),
    (lambda v: kx.Sum({"a": v.x, "b": v.y}), kx.expression, "x + y"),
    (lambda v: kx.Sum(iter([v.x, v.y])), kx.expression, "x + y"),
    (lambda v: kx.Sum(np.array([v.x, v.y], dtype=object)), kx.expression, "x + y"),
    (lambda v: kx.Sum(np.array([1.0, 2.0])), kx.expression, "3"),
    (lambda v: kx.Sum(np.array([1, 2], dtype=np.int32)), kx.expression, "3"),
    (lambda v: kx.Sum(np.array([])), kx.expression, "0"),
    (lambda v: kx.Sum(np.zeros((0, 3))), kx.expression, "0"),
    (lambda v: kx.Sum(v.x, kx.sin(v.y)), kx.nonlin, None),
    (lambda v: kx.Sum(2 * v.x for _ in range(10000)), kx.linterm, "20000 * x"),
    (lambda v: kx.Sum(v.y + 2 * v.x for _ in range(1000)), kx.expression, "2000 * x + 1000 * y"),
    (lambda v: kx.Prod(), float, "1.0"),
    (lambda v: kx.Prod(v.x, v.y), kx.quadterm, "x * y"),
    (lambda v: kx.Prod(v.x, 1), kx.var, "x"),
    (lambda v: kx.Prod(2, v.x + 1), kx.expression, "2 + 2 * x"),
    (lambda v: kx.Prod([v.x + 1, 3]), kx.expression, "3 + 3 * x"),
    (lambda v: kx.Dot(), float, "0.0"),
    (lambda v: kx.And(), bool, "True"),
    (lambda v: kx.Or(), bool, "False"),
    (lambda v: kx.And(True, False), bool, "False"),
    (lambda v: kx.Or(False, True), bool, "True"),
    (lambda v: kx.And(v.x, v.y, v.z), kx.nonlin, "and(x, y, z)"),
    (lambda v: kx.Or(v.x, v.y), kx.nonlin, "or(x, y)"),
], ids=["sum-empty", "sum-empty-list", "sum-number", "sum-var", "sum-var-list", "sum-args",
        "sum-skips-none", "sum-mixed", "sum-dict", "sum-iterator", "sum-object-array",
        "sum-float-array", "sum-int32-array", "sum-empty-array", "sum-empty-2d", "sum-node",
        "sum-generator", "sum-generator-expr", "prod-empty", "prod-vars", "prod-one", "prod-number-expr",
        "prod-list", "dot-empty", "and-empty", "or-empty", "and-bools", "or-bools",
        "and-vars", "or-vars"])
def test_aggregates(v, build, kind, text):
    result = build(v)
    assert type(result) is kind
    if text is not None:
        assert str(result) == text


def test_aggregates_leave_operands_unchanged(v):
    e = v.x + v.y
    s = kx.Sum(e, v.z, e)
    assert str(s) == "2 * x + 2 * y + z" and str(e) == "x + y"
    p = kx.Prod(3, e)
    assert str(p) == "3 * x + 3 * y" and str(e) == "x + y"
    a = v.x & v.y
    kx.And(a, v.z)
    assert str(a) == "and(x, y)"


def coefficients(e):
    """The linear part of an expression as {variable name: coefficient}."""
    variables, coefs = e.extractLinear()
    return {x.name: c for x, c in zip(variables, coefs)}


@pytest.mark.parametrize("view", [
    pytest.param(lambda a: a, id="contiguous"),
    pytest.param(lambda a: a[:, 2], id="column"),
    pytest.param(lambda a: a.T, id="transposed"),
    pytest.param(lambda a: a[::-1, ::2], id="reversed-strided"),
    pytest.param(lambda a: np.fliplr(a).diagonal(1), id="anti-diagonal"),
    pytest.param(lambda a: a.astype(kx._npvar), id="variable-dtype"),
])
@pytest.mark.parametrize("shape", [(3, 4), (12, 9)], ids=["small", "past-one-batch"])
def test_sum_of_object_array_views(view, shape):
    """Sum over any view of an array of variables (repeated ones included) gives each variable
    the number of times it occurs in the view, counted by NumPy itself."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        pool = [kx.var(name=f"v{k}") for k in range(7)]
    a = np.empty(shape, dtype=object)
    for k in range(a.size):
        a.flat[k] = pool[(k * 5) % 7]
    items = view(a)
    want = {}
    for x in np.asarray(items, dtype=object).ravel():
        want[x.name] = want.get(x.name, 0.0) + 1.0
    assert coefficients(kx.Sum(items)) == want


def test_sum_of_object_array_skips_empty_elements(v):
    a = np.empty(70, dtype=object)  # None everywhere
    a[::3] = v.x
    a[1] = 2 * v.y
    s = kx.Sum(a)
    assert coefficients(s) == {"x": 24.0, "y": 2.0}
    assert str(kx.Sum(np.empty((0, 2), dtype=object))) == "0"


@pytest.mark.parametrize("make", [list, tuple, lambda xs: np.array(xs, dtype=object)],
                         ids=["list", "tuple", "array"])
def test_long_sum_with_repeats_and_other_items(v, make):
    """A long sum whose first items are variables and whose later items are of other kinds:
    every term counted once per occurrence, constants and quadratic terms kept."""
    items = [v.x, v.y] * 40 + [3.0, v.x * v.y, 2 * v.z, v.y + 1] + [v.z] * 100
    s = kx.Sum(make(items))
    assert coefficients(s) == {"x": 40.0, "y": 41.0, "z": 102.0}
    assert str(s).startswith("4 + 40 * x + 41 * y + 102 * z") and "x * y" in str(s)


@pytest.mark.parametrize("build, error, text", [
    (lambda v: kx.Sum(np.array([1, 2], dtype=np.int64)), kx.ModelError,
     "Incorrect objects used in Sum, Dot, Prod, or aggregate functions"),
    (lambda v: kx.Sum(object()), kx.ModelError, "Invalid object in Sum or Prod operators"),
    (lambda v: kx.Sum([v.x, object()]), kx.ModelError, None),
], ids=["int64-array", "single-object", "bad-item"])
def test_aggregate_refusals(v, build, error, text):
    with pytest.raises(error) as info:
        build(v)
    if text is not None:
        assert str(info.value) == text


def test_sum_propagates_iterator_error(v):
    def items():
        yield v.x
        raise ValueError("boom")

    with pytest.raises(ValueError, match="boom"):
        kx.Sum(items())
