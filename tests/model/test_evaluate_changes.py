"""Evaluation while Python code run by it (a user function, a value's __float__) changes the
list being evaluated or the list of point values: the evaluation works on what the lists held
when it started."""
import gc

import pytest

import korvex as kx


@pytest.fixture
def xs():
    p = kx.problem()
    p.setOutputEnabled(False)
    return p, [p.addVariable(name=f"x{i}") for i in range(3)]


def clearing(target):
    """A user function that empties `target` and returns its argument."""
    def f(a):
        target.clear()
        gc.collect()
        return a
    return f


class ClearsPoint:
    """A point value whose conversion empties the point list."""
    point = []

    def __float__(self):
        ClearsPoint.point.clear()
        gc.collect()
        return 2.0


@pytest.mark.parametrize("nested", [False, True])
def test_list_emptied_by_a_user_function(xs, nested):
    p, (x, y, z) = xs
    items = []
    first = kx.user(clearing(items), x) + 2.5 * y
    rest = [y * 3.5 + 1, z + 7.5]
    items += [[first, rest[0]], rest[1]] if nested else [first, *rest]
    values = kx.evaluate(items, solution=[1.0, 2.0, 3.0])
    assert values == ([[6.0, 8.0], 10.5] if nested else [6.0, 8.0, 10.5])
    assert items == []


def test_solution_query_list_emptied_by_a_user_function(xs):
    p, (x, y, z) = xs
    p.setObjective(x + y + z)
    p.optimize()
    items = []
    items += [kx.user(clearing(items), x) + 1.5, y * 2.5 + 1, z + 7.5]
    assert p.getSolution(items) == [1.5, 1.0, 7.5]


def test_point_emptied_while_read(xs):
    p, (x, y, z) = xs
    point = [ClearsPoint(), ClearsPoint(), 3.0]
    ClearsPoint.point = point
    assert kx.evaluate(x + y * z, solution=point) == 8.0
    assert point == []
