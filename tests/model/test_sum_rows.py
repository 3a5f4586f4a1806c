"""Sum over a NumPy array of a problem's variables (rows, columns, diagonals, whole arrays):
the sum is the same expression as the one Sum builds from the same variables in a list, in
constraints, objectives, arithmetic, text and evaluation (truth: NumPy's own counts and the
list-built sum, including the order in which evaluation adds the terms)."""
import gc
import sys

import numpy as np
import pytest

import korvex as kx

N = 10


@pytest.fixture
def grid():
    p = kx.problem()
    return p, p.addVariables(N, N, name="")


def counts(view):
    """How often each column occurs in a view of the grid, counted by NumPy."""
    truth = np.zeros(N * N)
    for x in np.asarray(view, dtype=object).ravel():
        truth[x.index] += 1.0
    return truth


def row_read_back(p, i):
    start, index, coef = p.getRows()
    a = np.zeros(N * N)
    a[index[start[i]:start[i + 1]]] = coef[start[i]:start[i + 1]]
    return a


VIEWS = {
    "row": lambda x: x[3, :],
    "column": lambda x: x[:, 7],
    "diagonal": lambda x: x.diagonal(2),
    "anti-diagonal": lambda x: np.fliplr(x).diagonal(-1),
    "whole": lambda x: x,
    "reversed-strided": lambda x: x[::-1, ::3],
    "variable-dtype": lambda x: x[2:5].astype(kx._npvar),
}


@pytest.mark.parametrize("view", VIEWS)
@pytest.mark.parametrize("sense", ["le", "eq"])
def test_constraint_and_objective_rows(grid, view, sense):
    p, x = grid
    items = VIEWS[view](x)
    s = kx.Sum(items)
    p.addConstraint(s <= 2 if sense == "le" else s == 2)
    p.setObjective(kx.Sum(items), sense=kx.maximize)
    truth = counts(items)
    assert row_read_back(p, 0).tolist() == truth.tolist()
    assert p.getRHS() == [2.0] and p.getRowType() == [{"le": "L", "eq": "E"}[sense]]
    assert list(p.getObj()) == truth.tolist()
    p.optimize()
    # Each variable is in [0, inf): the row caps the objective at 2 whatever the view.
    assert p.attributes.objval == pytest.approx(2.0)


@pytest.mark.parametrize("n", [8, 63, 64, 65, 66, 67, 130, 129 * 7])
def test_same_expression_as_the_list_built_sum(n):
    """Text, terms and evaluation agree with Sum over a list of the same variables; the
    evaluation point makes the result depend on the order in which the terms are added."""
    p = kx.problem()
    x = p.addVariables(n, name="")
    order = np.random.default_rng(n).permutation(n)
    items = x[order]
    from_array, from_list = kx.Sum(items), kx.Sum(list(items))
    point = [(1e16, -1e16, 1.0 + k)[k % 3] for k in range(n)]
    assert kx.evaluate(from_array, solution=point) == kx.evaluate(from_list, solution=point)
    assert str(from_array) == str(from_list)
    assert from_array.extractLinear() == from_list.extractLinear()


def test_arithmetic_after_the_comparison_leaves_the_constraint_alone(grid):
    p, x = grid
    s = kx.Sum(x[0])
    c = s <= 1
    s += 3 * x[1, 0]
    t = 2 * kx.Sum(x[:, 0]) - x[0, 0]
    p.addConstraint(c, s >= 0, t == 4)
    row0 = counts(x[0])
    row1 = row0.copy()
    row1[x[1, 0].index] += 3
    row2 = 2 * counts(x[:, 0])
    row2[x[0, 0].index] -= 1
    for i, truth in enumerate([row0, row1, row2]):
        assert row_read_back(p, i).tolist() == truth.tolist()
    assert str(c.getBody()) == str(kx.Sum(list(x[0])))


@pytest.mark.parametrize("spoil", ["repeat", "none", "number", "expression", "unlinked"])
def test_arrays_that_are_not_distinct_variables_sum_as_before(grid, spoil):
    p, x = grid
    items = np.array(list(x[0]), dtype=object)
    if spoil == "repeat":
        items[5] = items[2]
    elif spoil == "none":
        items[4] = None
    elif spoil == "number":
        items[4] = 2.5
    elif spoil == "expression":
        items[4] = x[1, 1] + 1
    else:
        with pytest.warns(kx.DeprecationWarning):
            items = np.array([kx.var(name=f"u{k}") for k in range(N)], dtype=object)
    assert str(kx.Sum(items)) == str(kx.Sum(list(items)))


def test_refusals_match_the_list_built_sum(grid):
    p, x = grid
    q = kx.problem()
    other = q.addVariables(N, name="")
    mixed = np.concatenate([x[0], other[:1]])
    with pytest.raises(kx.ModelError) as from_array:
        kx.Sum(mixed)
    with pytest.raises(kx.ModelError) as from_list:
        kx.Sum(list(mixed))
    assert str(from_array.value) == str(from_list.value)
    p.delVariable(x[0, 3])
    with pytest.raises(kx.ModelError, match="Deleted variable in expression"):
        kx.Sum(x[0])


def test_a_variable_deleted_after_the_sum(grid):
    """A sum made before one of its variables was deleted is refused as a list-built one is
    (which of the two deletion messages comes depends on the variable the check meets first),
    and nothing is added."""
    p, x = grid
    from_array, from_list = kx.Sum(x[0]), kx.Sum(list(x[0]))
    p.delVariable(x[0, 3])
    for s in (from_array, from_list):
        with pytest.raises(kx.ModelError, match="[Dd]eleted"):
            p.addConstraint(s <= 1)
    assert p.attributes.rows == 0 and p.getConstraint() == []


def test_references_are_balanced(grid):
    p, x = grid
    v = x[4, 4]
    gc.collect()
    before = sys.getrefcount(v)
    for _ in range(3):
        s = kx.Sum(x[4])
        c = s == 1
        p.addConstraint(c)
        del s, c
    kx.Sum(x[4]).extractLinear()
    gc.collect()
    assert sys.getrefcount(v) == before
