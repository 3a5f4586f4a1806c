"""addConstraint given several arrays of constraints (and lists and single constraints beside
them) in one call: the rows are those the coefficient matrices give, in argument order, each
constraint object linked to its own row; a call with an item that cannot be added adds
nothing."""
import numpy as np
import pytest

import korvex as kx
from tests.problem.solve_answers import dense_rows, problem_xy, row_sides

INF = kx.infinity
N = 6
A = np.arange(1.0, N + 1)         # coefficients of x in the first family
B = np.linspace(-2.0, 3.0, N)     # right-hand sides


def families(x, y):
    """Three families of rows as (constraints, dense coefficient rows over x then y, lower,
    upper), the coefficients written out here by hand."""
    eye = np.eye(N)
    zero = np.zeros((N, N))
    first = (A * x + y <= B, np.hstack([np.diag(A), eye]), np.full(N, -INF), B)
    second = (x - 2 * y >= 1, np.hstack([eye, -2 * eye]), np.ones(N), np.full(N, INF))
    shifted = np.hstack([zero, eye])
    shifted[:, 0] += 1.0
    third = (y + x[0] + 3 == 0, shifted, np.full(N, -3.0), np.full(N, -3.0))
    return first, second, third


EVERY, EVEN = slice(None), slice(None, None, 2)

# How the three families are handed over: a function of the three constraint arrays giving the
# positional arguments, and the rows that result: (family, the family's rows taken) in turn.
LAYOUTS = {
    "three arrays": (lambda a, b, c: (a, b, c), [(0, EVERY), (1, EVERY), (2, EVERY)]),
    "array, list, array": (lambda a, b, c: (a, list(b), c),
                           [(0, EVERY), (1, EVERY), (2, EVERY)]),
    "single constraints between arrays": (lambda a, b, c: (a, *b, c),
                                          [(0, EVERY), (1, EVERY), (2, EVERY)]),
    "two-dimensional array and a strided view": (
        lambda a, b, c: (np.stack([a, b]), c[::2]), [(0, EVERY), (1, EVERY), (2, EVEN)]),
    "one array of arrays' elements": (
        lambda a, b, c: (np.concatenate([c, a]),), [(2, EVERY), (0, EVERY)]),
}


@pytest.mark.parametrize("layout", list(LAYOUTS))
def test_several_arrays_in_one_call_give_the_written_rows(layout):
    p, x, y = problem_xy(N)
    fams = families(x, y)
    make_args, order = LAYOUTS[layout]
    args = make_args(*(f[0] for f in fams))
    p.addConstraint(*args)
    rows, lo, hi, cons = [], [], [], []
    for k, taken in order:
        fam = fams[k]
        rows.append(fam[1][taken])
        lo.append(fam[2][taken])
        hi.append(fam[3][taken])
        cons.extend(list(fam[0])[taken])
    want = np.vstack(rows)
    assert p.attributes.rows == len(want)
    np.testing.assert_allclose(dense_rows(p, 2 * N), want, rtol=0, atol=1e-12)
    got_lo, got_hi = row_sides(p)
    np.testing.assert_allclose(got_lo, np.concatenate(lo), rtol=0, atol=1e-12)
    np.testing.assert_allclose(got_hi, np.concatenate(hi), rtol=0, atol=1e-12)
    # every object the caller holds is linked to its own row, in argument order
    assert [c.index for c in cons] == list(range(len(want)))
    assert all(a is b for a, b in zip(p.getConstraint(), cons))


@pytest.mark.parametrize("bad_at", [0, N // 2, N - 1])
def test_a_call_with_an_item_that_fails_adds_nothing(bad_at):
    p, x, y = problem_xy(N)
    held = x[0] + y[0] >= 4
    p.addConstraint(held)
    first, second, _ = families(x, y)
    items = list(second[0])
    items[bad_at] = held                        # already a row of this problem
    with pytest.raises(kx.ModelError):
        p.addConstraint(first[0], np.array(items, dtype=object))
    assert p.attributes.rows == 1
    assert len(p.getConstraint()) == 1
    # the constraints of the failed call are still free to add, and go where they belong
    p.addConstraint(first[0], second[0])
    assert p.attributes.rows == 1 + 2 * N
    want = np.vstack([[np.r_[1.0, np.zeros(N - 1), 1.0, np.zeros(N - 1)]], first[1], second[1]])
    np.testing.assert_allclose(dense_rows(p, 2 * N), want, rtol=0, atol=1e-12)
    assert [c.index for c in second[0]] == list(range(1 + N, 1 + 2 * N))


@pytest.mark.parametrize("order", ["C", "F"])
def test_large_arrays_of_mixed_constraints_give_their_rows(order):
    """Arrays long enough for rows to be read well ahead of the one being added: contiguous and
    transposed arrays, bodies of one variable, of many terms, held by the caller, ranges and
    named constraints, against coefficient rows written out with NumPy."""
    shape = (4, 5, 6)
    n = int(np.prod(shape))
    p = kx.problem()
    x = p.addVariables(*shape, name="x")
    y = p.addVariables(*shape, name="y")
    rhs = np.arange(n, dtype=float).reshape(shape)
    first = 2 * x - y <= rhs
    second = np.asarray(x + 1 >= 0, order=order).transpose(2, 0, 1)
    kept = [x.flat[k] + 3 * y.flat[k] for k in range(n)]   # bodies the caller still holds
    third = np.empty(n, dtype=object)
    for k in range(n):
        third[k] = (kx.constraint(body=kept[k], lb=-1, ub=k, name=f"r{k}") if k % 3 == 0
                    else y.flat[k] == k if k % 3 == 1 else kept[k] >= -k)
    p.addConstraint(first, second, third)

    eye = np.eye(n)
    want = [np.hstack([2 * eye, -eye])]
    lo, hi = [np.full(n, -INF)], [rhs.ravel()]
    # a view's rows come in the order of its elements in memory
    perm = np.asarray(np.arange(n).reshape(shape), order=order).transpose(2, 0, 1).ravel("K")
    want.append(np.hstack([eye[perm], 0 * eye]))
    lo.append(np.full(n, -1.0))
    hi.append(np.full(n, INF))
    rows3 = np.zeros((n, 2 * n))
    lo3, hi3 = np.zeros(n), np.zeros(n)
    for k in range(n):
        if k % 3 == 1:
            rows3[k, n + k] = 1
            lo3[k] = hi3[k] = k
        else:
            rows3[k, k], rows3[k, n + k] = 1, 3
            lo3[k], hi3[k] = (-1, k) if k % 3 == 0 else (-k, INF)
    want.append(rows3)
    lo.append(lo3)
    hi.append(hi3)
    np.testing.assert_array_equal(dense_rows(p, 2 * n), np.vstack(want))
    got_lo, got_hi = row_sides(p)
    np.testing.assert_array_equal(got_lo, np.concatenate(lo))
    np.testing.assert_array_equal(got_hi, np.concatenate(hi))
    cons = list(first.ravel()) + list(second.ravel("K")) + list(third)
    assert [c.index for c in cons] == list(range(3 * n))
    assert [c.name for c in third[::3]] == [f"r{k}" for k in range(0, n, 3)]
    # the held bodies keep their terms after their constraints took their rows
    for k in range(0, n, 5):
        assert kept[k].extractLinear() == ([x.flat[k], y.flat[k]], [1.0, 3.0])


def test_arrays_holding_other_items_beside_constraints():
    """An array of objects whose items are constraints, lists and generators of constraints and
    rows of a matrix product: the rows in item order; an item that is no constraint at all
    fails the call, which then adds nothing."""
    p, x, y = problem_xy(N)
    a = np.arange(1.0, N * N + 1).reshape(N, N)
    product = kx.Dot(a, x) <= B                 # rows of one sparse product
    items = [product[0], product[1], [y[0] >= 1, (y[1] == 2,)],
             (c for c in [x[2] + y[2] <= 3]), product[2], product[3:]]
    arr = np.empty(len(items), dtype=object)
    for k, item in enumerate(items):
        arr[k] = item
    bad = np.array([x[0] <= 1, None, x[1] <= 2], dtype=object)
    with pytest.raises(kx.ModelError):
        p.addConstraint(bad)
    assert p.attributes.rows == 0
    p.addConstraint(arr)
    rows = np.zeros((N + 3, 2 * N))
    rows[:2, :N] = a[:2]
    rows[2, N], rows[3, N + 1] = 1, 1
    rows[4, 2], rows[4, N + 2] = 1, 1
    rows[5:, :N] = a[2:]
    np.testing.assert_array_equal(dense_rows(p, 2 * N), rows)
    lo, hi = row_sides(p)
    np.testing.assert_array_equal(lo, np.r_[-INF, -INF, 1, 2, -INF, np.full(N - 2, -INF)])
    np.testing.assert_array_equal(hi, np.r_[B[:2], INF, 2, 3, B[2:]])
