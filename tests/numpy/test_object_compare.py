"""The ufuncs less_equal_obj ... not_equal_obj: element-wise rich comparison into object
arrays."""
import numpy as np
import pytest

import korvex as kx

UFUNCS = {"less_equal_obj": "<=", "greater_equal_obj": ">=", "less_obj": "<",
          "greater_obj": ">", "equal_obj": "==", "not_equal_obj": "!="}


@pytest.mark.parametrize("name, symbol", UFUNCS.items())
@pytest.mark.parametrize("left, right", [
    (np.array([1, 2, 3], dtype=object), np.array([2.0, 2.0, 2.0])),
    (np.array([1.0, 2.0, 3.0]), np.array([2, 2, 2], dtype=object)),
    (np.array([1, 2, 3], dtype=object), np.array([3, 2, 1], dtype=object)),
], ids=["object-double", "double-object", "object-object"])
def test_numbers_compare_to_bools(name, symbol, left, right):
    ufunc = getattr(kx, name)
    assert isinstance(ufunc, np.ufunc) and (ufunc.nin, ufunc.nout) == (2, 1)
    result = ufunc(left, right)
    assert result.dtype == object
    assert result.tolist() == [eval(f"a {symbol} b") for a, b in zip(left, right)]


@pytest.mark.parametrize("name", ["less_equal_obj", "greater_equal_obj", "equal_obj"])
def test_variables_give_constraints(o, name):
    result = getattr(kx, name)(o, np.array([1.0, 2.0, 3.0]))
    assert result.dtype == object
    assert all(isinstance(c, kx.constraint) for c in result)
    assert [c.ub if name != "greater_equal_obj" else c.lb for c in result] == [1.0, 2.0, 3.0]


def test_double_on_the_left_is_the_left_operand(o):
    result = kx.less_equal_obj(np.array([1.0, 2.0, 3.0]), o)
    assert [c.lb for c in result] == [1.0, 2.0, 3.0]  # 1.0 <= x


@pytest.mark.parametrize("name", ["less_obj", "greater_obj", "not_equal_obj"])
def test_strict_comparisons_of_variables_are_refused(o, name):
    with pytest.raises(kx.ModelError, match="cannot enforce"):
        getattr(kx, name)(o, 1.0)


def test_failing_element_stops_the_loop():
    class Refuses:
        def __lt__(self, other):
            raise ValueError("refused")

    out = np.array(["old"] * 4, dtype=object)
    with pytest.raises(ValueError, match="refused"):
        kx.less_obj(np.array([1, 2, Refuses(), 3], dtype=object), 2.0, out=out)
    assert out.tolist() == [True, False, "old", "old"]
