"""The mathematical module functions on numbers, modelling objects and NumPy arrays, and
max/min over any collection of terms."""
import math

import numpy as np
import pytest

import korvex as kx

ONE_ARGUMENT = ["sin", "cos", "tan", "asin", "acos", "atan", "exp", "log", "log10", "abs",
                "sqrt", "sign", "erf", "erfc"]


@pytest.mark.parametrize("name, arg, expected", [
    ("sin", 0, 0.0), ("cos", 0.5, math.cos(0.5)), ("tan", 1, math.tan(1)),
    ("asin", 0.5, math.asin(0.5)), ("acos", 0.5, math.acos(0.5)), ("atan", 2, math.atan(2)),
    ("exp", 1, math.e), ("log", math.e, 1.0), ("log10", 1000, math.log(1000) * 0.4342944819032518),
    ("abs", -3, 3.0), ("abs", -0.0, 0.0), ("sqrt", 4, 2.0), ("sign", -2.5, -1.0),
    ("sign", 7, 1.0), ("sign", 0, 0.0), ("sign", float("nan"), 0.0), ("erf", 0.5, math.erf(0.5)),
    ("erfc", 0.5, math.erfc(0.5)), ("sin", True, math.sin(1)), ("exp", np.float32(0.5),
                                                                  math.exp(np.float32(0.5))),
])
def test_numbers_give_floats(name, arg, expected):
    result = getattr(kx, name)(arg)
    assert type(result) is float and result == expected


@pytest.mark.parametrize("name, arg", [("log", -1), ("sqrt", -1), ("asin", 2), ("abs", math.nan)])
def test_out_of_domain_gives_nan_without_error(name, arg):
    assert math.isnan(getattr(kx, name)(arg))


def test_abs_clears_the_sign_bit():
    assert math.copysign(1.0, kx.abs(-0.0)) == 1.0


@pytest.mark.parametrize("name", ONE_ARGUMENT)
def test_operands_give_nodes(v, name):
    fn = getattr(kx, name)
    for arg, text in [(v.x, "x"), (2 * v.x, "2 * x"), (v.x * v.y, "x * y"),
                      (v.x + v.y, "x + y"), (kx.exp(v.z), "exp(z)")]:
        node = fn(arg)
        assert type(node) is kx.nonlin and str(node) == f"{name}({text})"


@pytest.mark.parametrize("arg, message", [
    ([1, 2], "Could not create a unary nonlinear expression: the argument must be a single "
             "expression"),
    ((1,), "Could not create a unary nonlinear expression: the argument must be a single "
           "expression"),
    ("a", "Invalid object in unary nonlinear expression"),
    (None, "Invalid object in unary nonlinear expression"),
    (np.uint8(3), "Invalid object in unary nonlinear expression"),
])
def test_refused_arguments(arg, message):
    with pytest.raises(kx.ModelError, match=message):
        kx.sin(arg)


@pytest.mark.parametrize("array, dtype, expected", [
    (np.zeros(2), np.float64, [1.0, 1.0]),
    (np.array([0, 1, 2]), np.float64, np.cos([0.0, 1.0, 2.0])),
    (np.array([0, 1], dtype=np.uint16), np.float64, np.cos([0.0, 1.0])),
    (np.array([True, False]), np.float64, np.cos([1.0, 0.0])),
    (np.array([0.0, 1.0], dtype=np.float32), np.float32, np.cos([0.0, 1.0]).astype(np.float32)),
    (np.zeros(2, dtype=np.float16), np.float16, [1.0, 1.0]),
    (np.zeros((2, 3)), np.float64, np.ones((2, 3))),
    (np.zeros((3, 2)).T, np.float64, np.ones((2, 3))),
    (np.array(0.0), np.float64, 1.0),
    (np.zeros(0, dtype=int), np.float64, np.zeros(0)),
])
def test_numeric_arrays(array, dtype, expected):
    before = array.copy()
    result = kx.cos(array)
    assert type(result) is np.ndarray and result.dtype == dtype
    assert result.shape == np.shape(expected)
    np.testing.assert_allclose(result, expected)
    np.testing.assert_array_equal(array, before)


@pytest.mark.parametrize("dtype", [float, int])
def test_array_subclass_is_kept(dtype):
    class Tagged(np.ndarray):
        pass

    result = kx.exp(np.zeros(3, dtype=dtype).view(Tagged))
    assert type(result) is Tagged and result.dtype == np.float64
    np.testing.assert_array_equal(result, np.ones(3))


def test_object_arrays_give_nodes(v):
    array = np.array([[v.x, 2.0], [v.y + 1, kx.exp(v.z)]], dtype=object)
    result = kx.sin(array)
    assert result.dtype == object and result.shape == (2, 2)
    assert [str(item) for item in result.ravel()] == ["sin(x)", str(math.sin(2.0)),
                                                        "sin(1 + y)", "sin(exp(z))"]
    assert str(array[0, 0]) == "x"


def test_failing_element_fails_the_call():
    with pytest.raises(kx.ModelError, match="Invalid object in unary nonlinear expression"):
        kx.exp(np.array([1.0, "a"], dtype=object))


@pytest.mark.parametrize("fn", [kx.max, kx.min])
@pytest.mark.parametrize("args, text", [
    (lambda v: (v.x, v.y), "{}(x, y)"),
    (lambda v: ([v.x, v.y, v.z],), "{}(x, y, z)"),
    (lambda v: ((v.x, 2),), "{}(x, 2)"),
    (lambda v: (np.array([v.x, v.y], dtype=object),), "{}(x, y)"),
    (lambda v: (np.array([1.0, 2.5]),), "{}(1.0, 2.5)"),
    (lambda v: (range(1, 3),), "{}(1, 2)"),
    (lambda v: (v.x + 1, kx.exp(v.y), 3 * v.z),
     "{}(1 + x, exp(y), 3 * z)"),
])
def test_max_min_nodes(v, fn, args, text):
    node = fn(*args(v))
    assert type(node) is kx.nonlin and str(node) == text.format(fn.__name__)


@pytest.mark.parametrize("fn", [kx.max, kx.min])
def test_max_min_single_term(v, fn):
    assert fn(v.x) is v.x
    assert fn([v.x]) is v.x
    assert fn((v.y,)) is v.y
    assert fn(3) == 3
    assert fn(np.array([[1.5]])) == 1.5
    big = fn(np.array([2 ** 40], dtype=np.longlong))
    assert type(big) is int and big == 2 ** 40
    assert fn(np.array([v.z], dtype=object)) is v.z


@pytest.mark.parametrize("fn, name", [(kx.max, "max"), (kx.min, "min")])
@pytest.mark.parametrize("args, message", [
    ((), "The function korvex.{} must have at least one argument"),
    (([],), "The function korvex.{} must have at least one argument"),
    ((np.zeros(0),), "The function korvex.{} must have at least one argument"),
    ((np.zeros((2, 2)),), "Incorrect argument for korvex.{} function"),
    ((np.array([2], dtype=np.intc),), "Incorrect argument for korvex.{} function"),
    ((np.array([True]),), "Incorrect argument for korvex.{} function"),
    (("a",), "Incorrect argument for korvex.{} function"),
    ((None,), "Incorrect argument for korvex.{} function"),
])
def test_max_min_refusals(fn, name, args, message):
    with pytest.raises(kx.ModelError, match=message.format(name)):
        fn(*args)


@pytest.mark.parametrize("args", [
    lambda v: (v.x, [v.y]),
    lambda v: ([v.x, "a"],),
    lambda v: ([v.x, np.zeros(2)],),
])
def test_max_items_must_be_single_operands(v, args):
    with pytest.raises(kx.ModelError, match="Invalid object in n-ary nonlinear expression"):
        kx.max(*args(v))
