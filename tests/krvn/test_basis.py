"""The current basis and the tableau through the C API: basis get/load round trips, pivot
order, FTRAN/BTRAN (dense and sparse) against a NumPy inverse of the basis matrix, the ratio
test and pivots."""
import ctypes as C

import numpy as np
import pytest

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)

SIGNATURES = {
    "KRVNchgbounds": (VOIDP, INT, PINT, CHARP, PDBL),
    "KRVNgetbasis": (VOIDP, PINT, PINT),
    "KRVNgetbasis_witharraysizes": (VOIDP, PINT, I64, PINT, I64),
    "KRVNloadbasis": (VOIDP, PINT, PINT),
    "KRVNloadbasis_witharraysizes": (VOIDP, PINT, I64, PINT, I64),
    "KRVNgetbasisval": (VOIDP, INT, INT, PINT, PINT),
    "KRVNgetpivotorder": (VOIDP, PINT),
    "KRVNftran": (VOIDP, PDBL),
    "KRVNbtran": (VOIDP, PDBL),
    "KRVNsparseftran_witharraysizes": (VOIDP, PDBL, I64, PINT, I64, PINT),
    "KRVNsparsebtran_witharraysizes": (VOIDP, PDBL, I64, PINT, I64, PINT),
    "KRVNgetpivots": (VOIDP, INT, PINT, PDBL, PDBL, PINT, INT),
    "KRVNpivot": (VOIDP, INT, INT),
    "KRVNgetpresolvemap": (VOIDP, PINT, PINT),
    "KRVNbasisstability": (VOIDP, INT, INT, INT, PDBL),
    "KRVNpresolverow": (VOIDP, C.c_char, INT, PINT, PDBL, DBL, INT, PINT, PINT, PDBL, PDBL,
                        PINT),
}

SIMPLEXITER = 1501
L, G, E, R = (ord(c) for c in "LGER")

# min -x0 - 2 x1 + x2 over three rows of four kinds of limits, 0 <= x <= 10.
OBJ = [-1.0, -2.0, 1.0]
ROWS = [(L, 4.0, {0: 1.0, 1: 2.0, 2: 1.0}), (G, 1.0, {0: 3.0, 1: 1.0, 2: -1.0}),
        (R, 6.0, {0: 1.0, 1: 1.0, 2: 2.0}), (E, 1.0, {0: 1.0, 2: 1.0})]
RANGES = [0.0, 0.0, 4.0, 0.0]


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)




def build(api, prob, obj=OBJ, rows=ROWS, ranges=RANGES, ub=10.0):
    n = len(obj)
    return api.load_lp(prob, obj, rows, [0.0] * n, [ub] * n, ranges)


def matrix(rows=ROWS, n=len(OBJ)):
    a = np.zeros((len(rows), n))
    for i, (_, _, coefs) in enumerate(rows):
        for j, v in coefs.items():
            a[i, j] = v
    return a


def basis(api, prob, m, n):
    rs, cs = (INT * m)(), (INT * n)()
    assert api.KRVNgetbasis(prob, rs, cs) == 0, api.error(prob)
    return list(rs), list(cs)


def basis_matrix(api, prob, a):
    """B from the pivot order the library reports: a_j for column j, e_i for row i."""
    m, n = a.shape
    order = (INT * m)()
    assert api.KRVNgetpivotorder(prob, order) == 0, api.error(prob)
    cols = [np.eye(m)[:, k] if k < m else a[:, k - m] for k in order]
    return np.column_stack(cols), list(order)


@pytest.fixture
def solved(api, new_problem):
    prob = build(api, new_problem())
    assert api.optimize(prob)[2] == 1
    return prob


def test_basis_has_one_basic_entry_per_row_and_matches_pivot_order(api, solved):
    rs, cs = basis(api, solved, 4, 3)
    b, order = basis_matrix(api, solved, matrix())
    basic = sorted([i for i in range(4) if rs[i] == 1] + [4 + j for j in range(3) if cs[j] == 1])
    assert sorted(order) == basic
    assert abs(np.linalg.det(b)) > 1e-9
    one = INT(-1)
    assert api.KRVNgetbasisval(solved, 2, 0, C.byref(one), None) == 0 and one.value == rs[2]


@pytest.mark.parametrize("fn", ["KRVNftran", "KRVNbtran"])
def test_dense_factor_solves_agree_with_numpy(api, solved, fn):
    b, _ = basis_matrix(api, solved, matrix())
    rhs = np.array([1.0, -2.0, 0.5, 3.0])
    vec = api.array(DBL, rhs)
    assert getattr(api, fn)(solved, vec) == 0, api.error(solved)
    want = np.linalg.solve(b if fn == "KRVNftran" else b.T, rhs)
    np.testing.assert_allclose(list(vec), want, atol=1e-9)


@pytest.mark.parametrize("fn", ["KRVNsparseftran_witharraysizes",
                                "KRVNsparsebtran_witharraysizes"])
def test_sparse_factor_solves_agree_with_numpy(api, solved, fn):
    b, _ = basis_matrix(api, solved, matrix())
    rhs = np.array([0.0, 0.0, 2.0, 0.0])
    dense, ind, nz = api.array(DBL, rhs), api.array(INT, [2, 0, 0, 0]), INT(1)
    assert getattr(api, fn)(solved, dense, 4, ind, 4, C.byref(nz)) == 0, api.error(solved)
    want = np.linalg.solve(b if "ftran" in fn else b.T, rhs)
    np.testing.assert_allclose(list(dense), want, atol=1e-9)
    nonzero = [i for i in range(4) if abs(want[i]) > 1e-12]
    assert list(ind)[:nz.value] == nonzero
    # a non-zero index outside the rows is refused and leaves the vector alone
    dense, nz = api.array(DBL, rhs), INT(1)
    assert getattr(api, fn)(solved, dense, 4, api.array(INT, [4]), 1, C.byref(nz)) == 1
    assert list(dense) == list(rhs)


def test_loaded_optimal_basis_resolves_without_iterations(api, new_problem, solved):
    rs, cs = basis(api, solved, 4, 3)
    objval = api.dbl_attr(solved, 2001)
    copy = build(api, new_problem())
    assert api.KRVNloadbasis(copy, api.array(INT, rs), api.array(INT, cs)) == 0, api.error(copy)
    assert basis(api, copy, 4, 3) == (rs, cs)
    assert api.optimize(copy)[2] == 1
    assert api.int_attr(copy, SIMPLEXITER) == 0
    assert api.dbl_attr(copy, 2001) == pytest.approx(objval)


def test_basis_refusals(api, new_problem):
    prob = build(api, new_problem())
    rs, cs = (INT * 4)(), (INT * 3)()
    assert api.KRVNgetbasis(prob, rs, cs) == 2
    assert "no basis available" in api.error(prob)
    assert api.KRVNftran(prob, api.array(DBL, [1, 0, 0, 0])) == 2
    # a bad code, and too many basic entries, are refused and change nothing
    assert api.KRVNloadbasis(prob, api.array(INT, [1, 1, 1, 1]), api.array(INT, [0, 0, 7])) == 1
    assert "colstat[2] = 7" in api.error(prob)
    assert api.KRVNloadbasis(prob, api.array(INT, [1, 1, 1, 1]), api.array(INT, [1, 0, 0])) == 1
    assert "5 basic entries" in api.error(prob)
    assert api.KRVNgetbasis(prob, rs, cs) == 2
    assert api.KRVNgetbasis_witharraysizes(prob, rs, 4, None, 3) == 1


def test_basis_arrays_are_held_to_their_sizes(api, solved):
    rs, cs = basis(api, solved, 4, 3)
    # an output array smaller than the rows gets only as many entries as it holds
    out, guard = (INT * 6)(*[-7] * 6), [-7] * 4
    assert api.KRVNgetbasis_witharraysizes(solved, out, 2, None, 0) == 0, api.error(solved)
    assert list(out) == rs[:2] + guard
    # short input arrays are refused before anything is read, and the basis stays
    good_rows, good_cols = api.array(INT, rs), api.array(INT, cs)
    assert api.KRVNloadbasis_witharraysizes(solved, good_rows, 3, good_cols, 3) == 1
    assert "size of 'rowstat' (3) is smaller than required (4)" in api.error(solved)
    assert api.KRVNloadbasis_witharraysizes(solved, good_rows, 4, good_cols, 2) == 1
    assert "size of 'colstat' (2) is smaller than required (3)" in api.error(solved)
    assert api.KRVNloadbasis_witharraysizes(solved, good_rows, 4, None, 0) == 1
    assert basis(api, solved, 4, 3) == (rs, cs)


def test_ratio_test_and_pivot_move_the_named_variables(api, new_problem):
    # Slack basis of: max x0 + x1 s.t. x0 + 2 x1 <= 4, 3 x0 + x1 <= 6 (min -x0 - x1).
    rows = [(L, 4.0, {0: 1.0, 1: 2.0}), (L, 6.0, {0: 3.0, 1: 1.0})]
    prob = build(api, new_problem(), obj=[-1.0, -1.0], rows=rows, ranges=[0.0, 0.0], ub=1e20)
    # the slack basis: both rows basic, both columns at their lower bound 0
    assert api.KRVNloadbasis(prob, api.array(INT, [1, 1]), api.array(INT, [0, 0])) == 0
    npiv = INT(-1)
    assert api.KRVNgetpivots(prob, 2, None, None, None, C.byref(npiv), 0) == 0, api.error(prob)
    assert npiv.value == 1
    out, x, objval = (INT * 1)(), (DBL * 4)(), DBL()
    assert api.KRVNgetpivots(prob, 2, out, x, C.byref(objval), C.byref(npiv), 1) == 0
    # x0 enters: rows limit it at 4 and 2; row 1 leaves, x0 = 2
    assert list(out) == [1]
    np.testing.assert_allclose(list(x), [2.0, 0.0, 2.0, 0.0], atol=1e-9)  # slacks, then x
    assert objval.value == pytest.approx(-2.0)
    assert api.KRVNpivot(prob, 1, 0) == 1  # row 1 is basic: not an entering variable
    assert "is basic" in api.error(prob)
    assert api.KRVNpivot(prob, 2, 3) == 1  # x1 is nonbasic: it cannot leave
    assert api.KRVNpivot(prob, 2, 1) == 0, api.error(prob)
    # row 1 leaves at its rhs: its slack is nonbasic at 0
    assert basis(api, prob, 2, 2) == ([1, 0], [1, 0])
    # the solve from the pivoted basis needs only the remaining pivot
    assert api.optimize(prob)[2] == 1
    assert api.int_attr(prob, SIMPLEXITER) <= 1


def test_presolve_map_is_the_identity(api, solved):
    rows, cols = (INT * 4)(), (INT * 3)()
    assert api.KRVNgetpresolvemap(solved, rows, cols) == 0
    assert list(rows) == [0, 1, 2, 3] and list(cols) == [0, 1, 2]


@pytest.mark.parametrize("norm, order", [(0, np.inf), (1, 1), (2, 2)])
def test_basis_stability_agrees_with_numpy(api, solved, norm, order):
    b, _ = basis_matrix(api, solved, matrix())
    inv = np.linalg.inv(b)
    value = DBL()
    assert api.KRVNbasisstability(solved, 0, norm, 0, C.byref(value)) == 0, api.error(solved)
    want = np.linalg.norm(b, order) * np.linalg.norm(inv, order)
    assert value.value == pytest.approx(want, rel=1e-6)
    assert api.KRVNbasisstability(solved, 1, norm, 0, C.byref(value)) == 0
    assert value.value == pytest.approx(np.abs(inv).max())
    assert api.KRVNbasisstability(solved, 2, norm, 0, C.byref(value)) == 0
    assert value.value == pytest.approx(np.abs(b).max())
    assert api.KRVNbasisstability(solved, 3, norm, 0, C.byref(value)) == 1


def test_presolve_row_merges_columns_and_drops_zeros(api, solved):
    ncoefs, status, rhs = INT(-1), INT(-1), DBL()
    cols, coefs = api.array(INT, [2, 0, 2, 1]), api.array(DBL, [1.5, 2.0, 0.5, 0.0])
    assert api.KRVNpresolverow(solved, b"L", 4, cols, coefs, 3.0, 0, C.byref(ncoefs), None,
                               None, None, None) == 0, api.error(solved)
    assert ncoefs.value == 2
    outc, outv = (INT * 2)(), (DBL * 2)()
    assert api.KRVNpresolverow(solved, b"L", 4, cols, coefs, 3.0, 2, C.byref(ncoefs), outc,
                               outv, C.byref(rhs), C.byref(status)) == 0
    assert (list(outc), list(outv), rhs.value, status.value) == ([0, 2], [2.0, 2.0], 3.0, 0)
    assert api.KRVNpresolverow(solved, b"L", 1, api.array(INT, [3]), coefs, 3.0, 0, C.byref(ncoefs),
                               None, None, None, None) == 1
    assert api.KRVNpresolverow(solved, b"X", 4, cols, coefs, 3.0, 0, C.byref(ncoefs), None,
                               None, None, None) == 1
    assert "row type 'X' is not 'L', 'G' or 'E'" in api.error(solved)



@pytest.mark.parametrize("rows, ub, want", [
    # two rows stop x0 at 2 together: both are leaving candidates
    ([(L, 2.0, {0: 1.0, 1: 1.0}), (L, 2.0, {0: 1.0})], 10.0, [0, 1]),
    # x0's own upper bound 1 comes first: a bound flip, x0 itself is named
    ([(L, 2.0, {0: 1.0, 1: 1.0}), (L, 3.0, {0: 1.0})], 1.0, [2]),
])
def test_ratio_test_ties_and_bound_flips(api, new_problem, rows, ub, want):
    prob = api.load_lp(new_problem(), [-1.0, -1.0], rows, [0.0, 0.0], [ub, ub])
    assert api.KRVNloadbasis(prob, api.array(INT, [1, 1]), api.array(INT, [0, 0])) == 0
    out, npiv = (INT * 2)(), INT(-1)
    assert api.KRVNgetpivots(prob, 2, out, None, None, C.byref(npiv), 2) == 0, api.error(prob)
    assert list(out)[:npiv.value] == want


def test_row_statuses_read_on_the_slack(api, new_problem):
    # min x0 - 2 x1 s.t. x0 + x1 <= 4, 1 <= x0 <= 3 as an 'R' row, x1 >= 0 as a 'G' row:
    # x0 = 1 holds the 'R' row at its lower end rhs - range, x1 = 3 the 'L' row at its rhs
    rows = [(L, 4.0, {0: 1.0, 1: 1.0}), (R, 3.0, {0: 1.0}), (G, 0.0, {1: 1.0})]
    data = ([1.0, -2.0], rows, [0.0, 0.0], [10.0, 10.0], [0.0, 2.0, 0.0])
    prob = api.load_lp(new_problem(), *data)
    assert api.optimize(prob)[2] == 1
    rs, cs = basis(api, prob, 3, 2)
    assert rs == [0, 2, 1] and cs == [1, 1]
    one = INT(-1)
    assert api.KRVNgetbasisval(prob, 1, 0, C.byref(one), None) == 0 and one.value == 2
    # loaded back, the same basis re-solves without iterations
    copy = api.load_lp(new_problem(), *data)
    assert api.KRVNloadbasis(copy, api.array(INT, rs), api.array(INT, cs)) == 0
    assert api.optimize(copy)[2] == 1 and api.int_attr(copy, SIMPLEXITER) == 0
