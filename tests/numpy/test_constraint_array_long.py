"""addConstraint given arrays of a hundred thousand rows and more, which reach the library in
several parts: the rows are those the coefficients written with NumPy give, in order, each
constraint object on its own row; an item that cannot be added, however deep in the call,
leaves the problem as it was (rows, names, the constraint list, the objects free to add)."""
import numpy as np
import pytest

import korvex as kx
from tests.problem.solve_answers import problem_xy, row_sides

INF = kx.infinity
N = 40_000                         # rows of one family: three families span several parts


def csr_of(p):
    start, index, coef = p.getRows()
    return np.asarray(start), np.asarray(index), np.asarray(coef)


def families(x, y):
    """Three families over x (columns 0..N-1) and y (N..2N-1) as (constraints, coefficient of
    x_k, coefficient of y_k, lower, upper), the numbers written out here with NumPy."""
    k = np.arange(N, dtype=float)
    a, b, c = 1.0 + k % 7, -(2.0 + k % 5), k / 3
    return [
        (a * x + b * y <= c, a, b, np.full(N, -INF), c),
        (x - 2 * y >= k, np.ones(N), np.full(N, -2.0), k, np.full(N, INF)),
        (3 * y + x + 1 == k, np.ones(N), np.full(N, 3.0), k - 1, k - 1),
    ]


def written_rows(fams):
    """The compressed rows, lower and upper bounds of the families in turn: row k of a family
    holds x_k then y_k."""
    cols = np.arange(N)
    index = np.concatenate([np.column_stack([cols, N + cols]).ravel() for _ in fams])
    coef = np.concatenate([np.column_stack([f[1], f[2]]).ravel() for f in fams])
    start = 2 * np.arange(len(fams) * N + 1)
    return start, index, coef, np.concatenate([f[3] for f in fams]), \
        np.concatenate([f[4] for f in fams])


def snapshot(p):
    """What a failed call must leave alone, read back from the problem."""
    rows = p.attributes.rows
    names = p.getNameList(1, 0, rows - 1) if rows else []
    return (rows, [a.tolist() for a in csr_of(p)], list(p.getRowType()), list(p.getRHS()),
            names, [id(c) for c in p.getConstraint()])


# How the families are handed over: the positional arguments made of the three arrays.
LAYOUTS = {
    "three arrays": lambda a, b, c: (a, b, c),
    "one stacked array": lambda a, b, c: (np.stack([a, b, c]),),
    "array, list, generator": lambda a, b, c: (a, list(b), (r for r in c)),
}


@pytest.mark.parametrize("layout", list(LAYOUTS))
def test_long_arrays_give_the_written_rows(layout):
    p, x, y = problem_xy(N)
    fams = families(x, y)
    p.addConstraint(*LAYOUTS[layout](*(f[0] for f in fams)))
    start, index, coef, lo, hi = written_rows(fams)
    got = csr_of(p)
    np.testing.assert_array_equal(got[0], start)
    np.testing.assert_array_equal(got[1], index)
    np.testing.assert_array_equal(got[2], coef)
    got_lo, got_hi = row_sides(p)
    np.testing.assert_array_equal(got_lo, lo)
    np.testing.assert_array_equal(got_hi, hi)
    cons = [c for f in fams for c in f[0]]
    assert [c.index for c in cons] == list(range(3 * N))
    assert all(a is b for a, b in zip(p.getConstraint(), cons))


def test_long_named_array_names_every_row():
    p, x, y = problem_xy(N)
    fam = families(x, y)[1]
    p.addConstraint(fam[0], name="c")
    assert p.getNameList(1, 0, N - 1) == [f"c({k})" for k in range(N)]
    start, index, coef, lo, _ = written_rows([fam])
    np.testing.assert_array_equal(csr_of(p)[1], index)
    np.testing.assert_array_equal(csr_of(p)[2], coef)
    np.testing.assert_array_equal(row_sides(p)[0], lo)


def test_long_arrays_of_unlinked_variables_find_their_rows():
    """Constraints of variables made apart from the problem are found by the problem's row
    lookups after several parts: each object's index, and right-hand sides changed through
    the objects land on their rows."""
    p = kx.problem()
    with pytest.warns(kx.DeprecationWarning):
        v = [kx.var(lb=-INF) for _ in range(3)]
    p.addVariable(*v)
    cons = [v[k % 3] + 2 * v[(k + 1) % 3] <= k for k in range(3 * N)]
    p.addConstraint(cons)
    assert p.attributes.rows == 3 * N
    picked = list(range(0, 3 * N, 997))
    assert [p.getIndex(cons[k]) for k in picked] == picked
    p.chgRHS([cons[k] for k in picked], [-1.0 - k for k in picked])
    want = np.arange(3 * N, dtype=float)
    want[picked] = -1.0 - want[picked]
    np.testing.assert_array_equal(p.getRHS(0, 3 * N - 1), want)


# Items that cannot be added, made of (x, y, a row of the problem, a variable of another
# problem, the arrays of the call).
BAD_ITEMS = {
    "not a constraint": lambda x, y, held, other, arrays: 3.0,
    "a variable of another problem": lambda x, y, held, other, arrays: other <= 1,
    "a row of this problem": lambda x, y, held, other, arrays: held,
    "a constraint earlier in the call": lambda x, y, held, other, arrays: arrays[0][7],
}
PART = 32_768
# Where the bad item goes (family, position): deep in the last part, and just past a part.
PLACES = [(2, N - 3), (1, 2 * PART + 1 - N)]


@pytest.mark.parametrize("named", [False, True])
@pytest.mark.parametrize("place", PLACES)
@pytest.mark.parametrize("bad", list(BAD_ITEMS))
def test_a_bad_item_deep_in_a_long_call_changes_nothing(bad, place, named):
    p, x, y = problem_xy(N)
    held = x[0] + y[0] >= 4
    p.addConstraint(held, name="held")
    p.addConstraint([x[k] <= k for k in range(3)])
    other_problem = kx.problem()
    other = other_problem.addVariable()
    before = snapshot(p)
    fams = families(x, y)
    arrays = [f[0].copy() for f in fams]
    fam, pos = place
    arrays[fam][pos] = BAD_ITEMS[bad](x, y, held, other, arrays)
    with pytest.raises(kx.ModelError):
        if named:
            p.addConstraint(np.concatenate(arrays), name="r")
        else:
            p.addConstraint(*arrays)
    assert snapshot(p) == before
    # the objects of the failed call are free: the good ones all go in, on the rows they give
    p.addConstraint(*(f[0] for f in fams))
    start, index, coef, lo, hi = written_rows(fams)
    got = csr_of(p)
    entries = before[1][0][-1]
    assert p.attributes.rows == 4 + 3 * N
    np.testing.assert_array_equal(got[0][4:] - entries, start)
    np.testing.assert_array_equal(got[1][entries:], index)
    np.testing.assert_array_equal(got[2][entries:], coef)
    got_lo, got_hi = row_sides(p)
    np.testing.assert_array_equal(got_lo[4:], lo)
    np.testing.assert_array_equal(got_hi[4:], hi)
    assert [c.index for f in fams for c in f[0]] == list(range(4, 4 + 3 * N))
    assert p.getNameList(1, 0, 0) == ["held"]
