"""addConstraint given several long arrays of compared element-wise results in one call, beside
plain arrays, lists and single constraints: every row and side is the one the coefficients and
constants written out here with NumPy give, the rows in argument order and each constraint
object linked to its own row; a call that fails in a later argument leaves the problem as it
was."""
import numpy as np
import pytest

import korvex as kx
from tests.problem.solve_answers import dense_rows, problem_xy, row_sides

INF = kx.infinity
N = 80                               # long enough for arrays to hold their rows in one block
C = np.linspace(-3.0, 5.0, N)        # right-hand sides
LO = np.linspace(-7.0, 1.0, N)       # range bounds
HI = LO + np.arange(N) % 4           # some ranges empty (equalities)
EYE = np.eye(N)


def families(x, y):
    """(constraints, dense coefficient rows over x then y, lower, upper) of each family; the
    sides are those of the comparison with the body's constant moved across."""
    free = C.copy()
    free[::7] = np.inf                              # rows bounded on neither side
    ranged = 3 * x + y - 2
    return {
        "equal with constant": (2 * x - y + 3 == 5, np.hstack([2 * EYE, -EYE]),
                                np.full(N, 2.0), np.full(N, 2.0)),
        "less with constant": (x - 4 * y - 1.5 <= free, np.hstack([EYE, -4 * EYE]),
                               np.full(N, -INF), np.where(np.isinf(free), INF, free + 1.5)),
        "greater, no constant": (y - x >= C, np.hstack([-EYE, EYE]), C, np.full(N, INF)),
        "ranges": (np.array([kx.constraint(body=ranged[k], lb=LO[k], ub=HI[k])
                             for k in range(N)], dtype=object),
                   np.hstack([3 * EYE, EYE]), LO + 2, HI + 2),
        "constant on the left": (C - x >= y + 1, np.hstack([-EYE, -EYE]), 1 - C,
                                 np.full(N, INF)),
        "plain list": ([x[k] + 2 * y[k] <= k for k in range(N)], np.hstack([EYE, 2 * EYE]),
                       np.full(N, -INF), np.arange(N, dtype=float)),
    }


def flat(cons):
    return list(np.asarray(cons, dtype=object).ravel()) if not isinstance(cons, list) else cons


def check_rows(p, parts, cons):
    """parts: (dense rows, lower, upper) in the order of the problem's rows."""
    want = np.vstack([r for r, _, _ in parts])
    assert p.attributes.rows == len(want)
    np.testing.assert_allclose(dense_rows(p, 2 * N), want, rtol=0, atol=1e-12)
    lo, hi = row_sides(p)
    np.testing.assert_allclose(lo, np.concatenate([l for _, l, _ in parts]), rtol=0, atol=1e-12)
    np.testing.assert_allclose(hi, np.concatenate([h for _, _, h in parts]), rtol=0, atol=1e-12)
    assert [c.index for c in cons] == list(range(len(want)))
    assert all(a is b for a, b in zip(p.getConstraint(), cons))


# Families handed over in one call, in this order.
CALLS = [
    ["equal with constant", "less with constant"],
    ["less with constant", "greater, no constant", "ranges", "constant on the left"],
    ["plain list", "equal with constant", "plain list", "ranges"],
    ["ranges", "plain list"],
    ["constant on the left"],
]


@pytest.mark.parametrize("names", CALLS, ids=[" + ".join(c) for c in CALLS])
def test_arguments_give_the_written_rows_in_order(names):
    p, x, y = problem_xy(N)
    # a family may come twice: the second time made afresh
    fams = [families(x, y)[name] for name in names]
    p.addConstraint(*(f[0] for f in fams))
    check_rows(p, [f[1:] for f in fams], [c for f in fams for c in flat(f[0])])


def test_single_constraints_and_a_block_with_a_foreign_element():
    p, x, y = problem_xy(N)
    fams = families(x, y)
    eq, less = fams["equal with constant"], fams["less with constant"]
    mixed = np.asarray(less[0]).copy()
    mixed[N // 2] = x[N // 2] + y[0] <= 9           # not a row of the block
    mixed_rows, mixed_hi = less[1].copy(), less[3].copy()
    mixed_rows[N // 2] = 0
    mixed_rows[N // 2, [N // 2, N]] = 1
    mixed_hi[N // 2] = 9
    single = x[1] - y[2] >= -4
    single_row = np.zeros((1, 2 * N))
    single_row[0, [1, N + 2]] = [1, -1]
    p.addConstraint(eq[0], single, mixed)
    check_rows(p, [eq[1:], (single_row, [-4.0], [INF]), (mixed_rows, less[2], mixed_hi)],
               flat(eq[0]) + [single] + flat(mixed))


def test_named_call_of_a_block_array():
    p, x, y = problem_xy(N)
    fam = families(x, y)["equal with constant"]
    p.addConstraint(fam[0], name="eq")
    check_rows(p, [fam[1:]], flat(fam[0]))
    assert p.getConstraint(3).name == "eq(3)"


def test_two_dimensional_block_array():
    p, x, y = problem_xy(N)
    fam = families(x, y)["greater, no constant"]
    tail = families(x, y)["greater, no constant"][0][1::3]    # a strided view
    p.addConstraint(np.asarray(fam[0]).reshape(8, N // 8), tail)
    take = np.arange(1, N, 3)
    check_rows(p, [fam[1:], (fam[1][take], fam[2][take], fam[3][take])],
               flat(fam[0]) + flat(tail))


def failing_later_argument(x, y, held):
    """Each call: the family of its first argument and the arguments after it, the last of
    which cannot be added."""
    q = kx.problem()
    w = q.addVariables(N, name="w")
    fams = families(x, y)
    bad_item = np.asarray(fams["less with constant"][0]).copy()
    bad_item[N - 1] = held                               # already a row of this problem
    return {
        "row already added": ("equal with constant", [fams["ranges"][0], bad_item]),
        "single already added": ("greater, no constant", [held]),
        "variables of another problem": ("equal with constant", [w[0] + w[1] >= 1]),
        "not a constraint": ("ranges", [fams["less with constant"][0], [x[0] + 1]]),
    }


FAILING_CALLS = ["row already added", "single already added", "variables of another problem",
                 "not a constraint"]


@pytest.mark.parametrize("case", FAILING_CALLS)
def test_failure_in_a_later_argument_leaves_the_problem_unchanged(case):
    p, x, y = problem_xy(N)
    held = x[0] + y[1] >= 4
    p.addConstraint(held)
    family, rest = failing_later_argument(x, y, held)[case]
    args = [families(x, y)[family][0], *rest]
    with pytest.raises((kx.ModelError, kx.InterfaceError)):
        p.addConstraint(*args)
    held_row = np.zeros((1, 2 * N))
    held_row[0, [0, N + 1]] = 1
    check_rows(p, [(held_row, [4.0], [INF])], [held])
    # the constraints of the failed call are free again and go where they belong
    first = args[0]
    p.addConstraint(first)
    check_rows(p, [(held_row, [4.0], [INF]), families(x, y)[family][1:]],
               [held] + flat(first))


BIG = 40000                          # more rows than one hand-over takes
SWAP = 35000                         # an element beyond the first hand-over


@pytest.mark.parametrize("swap", [False, True], ids=["all rows of the block", "one row not"])
def test_rows_beyond_one_chunk(swap):
    """More rows than one hand-over takes, after a few converted row by row; the element of a
    later part that is no row of the block goes row by row, with the rest of the array."""
    n = BIG
    p, x, y = problem_xy(n)
    head = [x[k] + y[k] == k for k in range(3)]
    big = x - 2 * y + 1 >= np.arange(n)
    if swap:
        big[SWAP] = 3 * y[SWAP] + x[SWAP] >= 5
    p.addConstraint(head, big)
    assert p.attributes.rows == n + 3
    start, index, coef = p.getRows()
    np.testing.assert_array_equal(start, np.arange(0, 2 * (n + 3) + 1, 2))
    k = np.r_[0:3, 0:n]
    np.testing.assert_array_equal(np.reshape(index, (-1, 2)), np.column_stack([k, n + k]))
    want_coef = np.r_[[[1, 1]] * 3, [[1, -2]] * n]
    want_lo = np.r_[0:3, np.arange(n) - 1.0]
    if swap:
        want_coef[3 + SWAP] = [1, 3]
        want_lo[3 + SWAP] = 5
    np.testing.assert_array_equal(np.reshape(coef, (-1, 2)), want_coef)
    lo, hi = row_sides(p)
    np.testing.assert_array_equal(lo, want_lo)
    np.testing.assert_array_equal(hi, np.r_[0:3, np.full(n, INF)])
    assert [c.index for c in big[::4999]] == list(range(3, n + 3, 4999))
    assert big[n - 1].index == n + 2 and head[2].index == 2


def test_failure_beyond_one_chunk_leaves_the_problem_unchanged():
    n = BIG
    p, x, y = problem_xy(n)
    held = x[0] - y[0] <= 1
    p.addConstraint(held)
    big = x - 2 * y + 1 >= 0
    big[SWAP] = held
    with pytest.raises(kx.ModelError):
        p.addConstraint(x[:5] + y[:5] == 1, big)
    assert p.attributes.rows == 1
    assert p.getConstraint() == [held]
    start, index, coef = p.getRows()
    assert (list(start), list(index), list(coef)) == ([0, 2], [0, n], [1, -1])
    # the constraints of the failed call are free again
    big[SWAP] = x[SWAP] >= 2
    p.addConstraint(big)
    assert p.attributes.rows == n + 1
    assert big[0].index == 1 and big[n - 1].index == n
