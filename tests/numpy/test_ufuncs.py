"""NumPy's operators on arrays of variables and expressions: element-wise arithmetic and
comparisons, with float64 arrays and with each other, for the module's dtypes and for the
object arrays that problem.addVariables and korvex.vars return."""
import operator

import numpy as np
import pytest

import korvex as kx

ARITH = [
    ("add", lambda a, b: a + b), ("radd", lambda a, b: b + a),
    ("sub", lambda a, b: a - b), ("rsub", lambda a, b: b - a),
    ("mul", lambda a, b: a * b), ("rmul", lambda a, b: b * a),
    ("div", lambda a, b: a / b), ("rdiv", lambda a, b: b / a),
    ("pow", lambda a, b: a ** b), ("rpow", lambda a, b: b ** a),
    ("and", lambda a, b: a & b), ("or", lambda a, b: a | b),
]


@pytest.fixture(params=["npvar", "npexpr", "object", "vars"])
def arrays(request, xs, quiet):
    """(array of modelling objects, the list of its elements)."""
    if request.param == "vars":
        items = list(kx.vars(3, name="y"))
        return np.asarray(items, dtype=object), items
    if request.param == "npexpr":
        items = [x + 1 for x in xs]
        return np.array(items, dtype=kx._npexpr), items
    return np.array(xs, dtype=kx._npvar if request.param == "npvar" else object), xs


@pytest.mark.parametrize("name, op", ARITH, ids=[a[0] for a in ARITH])
@pytest.mark.parametrize("other", [np.array([1.5, 2.0, 3.0]), 2.0], ids=["array", "scalar"])
def test_arithmetic_with_numbers(arrays, same, name, op, other):
    a, items = arrays
    result = op(a, other)
    numbers = np.broadcast_to(other, (3,))
    assert same(result, [op(x, float(c)) for x, c in zip(items, numbers)])
    if a.dtype in (kx._npvar, kx._npexpr):
        assert result.dtype == kx._npexpr


@pytest.mark.parametrize("name, op", ARITH, ids=[a[0] for a in ARITH])
def test_arithmetic_between_arrays(arrays, same, name, op):
    a, items = arrays
    w = np.array(items[::-1], dtype=kx._npexpr)
    assert same(op(a, w), [op(x, y) for x, y in zip(items, items[::-1])])


@pytest.mark.parametrize("op, scalar", [(operator.neg, operator.neg),
                                        (np.negative, operator.neg),
                                        (np.square, lambda x: x ** 2)],
                         ids=["neg", "negative", "square"])
def test_unary(arrays, same, op, scalar):
    a, items = arrays
    assert same(op(a), [scalar(x) for x in items])


def test_divide_and_true_divide_agree(v, same):
    assert same(np.divide(v, 4.0), np.true_divide(v, 4.0))
    assert same(np.divide(4.0, v), np.true_divide(4.0, v))


@pytest.fixture(params=[0.0, 1.0], ids=["npvar", "npexpr"])
def typed(request, xs):
    """(array of a module dtype, its elements' constant). Object arrays compare through
    NumPy's bool loops; the *_obj ufuncs serve them."""
    if request.param == 0.0:
        return np.array(xs, dtype=kx._npvar), 0.0
    return np.array([x + request.param for x in xs], dtype=kx._npexpr), request.param


@pytest.mark.parametrize("op, reverse, bounds", [
    (operator.le, False, (-1e20, 2.0)), (operator.ge, False, (2.0, 1e20)),
    (operator.eq, False, (2.0, 2.0)), (operator.le, True, (2.0, 1e20)),
    (operator.ge, True, (-1e20, 2.0)), (operator.eq, True, (2.0, 2.0))])
def test_comparisons_build_constraints(typed, op, reverse, bounds):
    a, constant = typed
    result = op(2.0, a) if reverse else op(a, 2.0)
    assert result.dtype == object and result.shape == (3,)
    assert all(isinstance(c, kx.constraint) for c in result)
    lb, ub = bounds  # the constant moves to the bounds
    expected = (lb - constant if lb > -1e20 else lb, ub - constant if ub < 1e20 else ub)
    assert {(c.lb, c.ub) for c in result} == {expected}


def test_comparison_between_arrays(v, xs):
    result = v <= np.array(xs[::-1], dtype=kx._npvar)
    assert all(isinstance(c, kx.constraint) for c in result)


@pytest.mark.parametrize("op", [operator.lt, operator.gt, operator.ne])
def test_strict_comparisons_have_no_loop(v, op):
    with pytest.raises(TypeError, match="not supported for the input types"):
        op(v, 2.0)


def test_comparisons_with_constraint_operators_off(v, operators_off):
    assert (v == 2.0).tolist() == [False, False, False]
    assert (v == v).tolist() == [True, True, True]
    with pytest.raises(TypeError):
        v <= 2.0


def test_failing_element_stops_the_loop(xs):
    a = np.array(xs + [xs[0], xs[1]], dtype=kx._npvar)
    out = np.array(["old"] * 5, dtype=kx._npexpr)
    with pytest.raises(Exception, match="[Dd]ivision by zero|zero"):
        np.divide(a, np.array([2.0, 2.0, 4.0, 0.0, 1.0]), out=out)
    assert [type(e) for e in out[:3]] == [kx.linterm] * 3
    assert out[3] == "old" and out[4] == "old"


@pytest.mark.parametrize("make", [lambda: np.empty(3, dtype=kx._npvar),
                                  lambda: np.array([None] * 3, dtype=kx._npexpr)],
                         ids=["empty", "none"])
@pytest.mark.parametrize("op", [lambda a: a + 1.0, lambda a: 1.0 * a, lambda a: a <= 1,
                                lambda a: -a])
def test_missing_elements_are_refused(make, op):
    with pytest.raises(kx.InterfaceError, match="empty"):
        op(make())


def test_math_functions_apply_element_wise(v, same):
    for fn in (kx.sin, kx.exp, kx.sqrt):
        result = fn(v)
        assert result.shape == (3,)
        assert same(result, [fn(x) for x in v])
    assert same(kx.sin(v + 1.0), [kx.sin(x + 1.0) for x in v])
