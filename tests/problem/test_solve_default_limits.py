"""Solves of models whose column limits and row ranges all keep their default (0) beside rows
and columns whose type reads that default: a range row of width 0, a partial-integer or
semi-continuous column at limit 0, and models with no such row or column at all. The optima
are worked out by hand."""
import pytest

import korvex as kx


def partial_integer_at_zero(p):
    # integer on [-3, 0], continuous above: the least x >= -2.5 is -2
    x = p.addVariable(vartype=kx.partiallyinteger, lb=-3, ub=7.5, threshold=0)
    p.addConstraint(x >= -2.5)
    p.setObjective(x)
    return [x], [-2.0]


def semicontinuous_at_zero(p):
    # {0} u [0, 4]: the whole interval
    x = p.addVariable(vartype=kx.semicontinuous, ub=4, threshold=0)
    y = p.addVariable(ub=3)
    p.addConstraint(x + y <= 6)
    p.setObjective(-2 * x - y)
    return [x, y], [4.0, 2.0]


def range_row_of_width_zero(p):
    # x + y >= 1 turned into a range row of width 0: x + y == 1
    x, y = p.addVariable(ub=5), p.addVariable(ub=5)
    c = x + y >= 1
    p.addConstraint(c)
    p.chgRowType([c], ["R"])
    p.setObjective(x + 3 * y, sense=kx.maximize)
    return [x, y], [0.0, 1.0]


def given_range_beside_equalities(p):
    # 2 <= x + y <= 5 and x - y == 1, maximise x: x = 3, y = 2
    x, y = p.addVariable(ub=10), p.addVariable(ub=10)
    p.addConstraint(kx.constraint(body=x + y, lb=2, ub=5), x - y == 1)
    p.setObjective(x, sense=kx.maximize)
    return [x, y], [3.0, 2.0]


def plain_rows_and_integers(p):
    # no range, no limit: x + 2y <= 7, x - y >= -1 with integers, maximise x + y: (3, 2) or
    # (5, 1) give 5; x <= 4 leaves (4, 1) and (3, 2) at 5, so y is fixed by y >= 2
    x = p.addVariable(vartype=kx.integer, ub=4)
    y = p.addVariable(vartype=kx.integer, lb=2, ub=10)
    p.addConstraint(x + 2 * y <= 7, x - y >= -1)
    p.setObjective(x + y, sense=kx.maximize)
    return [x, y], [3.0, 2.0]


MODELS = [partial_integer_at_zero, semicontinuous_at_zero, range_row_of_width_zero,
          given_range_beside_equalities, plain_rows_and_integers]


@pytest.mark.parametrize("make", MODELS, ids=lambda f: f.__name__)
def test_default_limits_and_ranges_are_read_where_the_type_needs_them(make):
    p = kx.problem()
    p.controls.outputlog = 0
    cols, want = make(p)
    p.optimize()
    assert p.getSolution(cols) == pytest.approx(want, abs=1e-4)
    # a second solve of the same model (the solve's own arrays made again) agrees
    p.optimize()
    assert p.getSolution(cols) == pytest.approx(want, abs=1e-4)
