"""The hand-over of the stored rows to the backend: a row store packed as built, and one with
gaps left by edits (rows moved by a new coefficient, shortened by a removed one, columns
deleted), solve to the same optimum, duals, reduced costs and basis as SciPy's solve of the same
matrix, and a MIP to the optimum found by enumeration."""
import ctypes as C
import itertools

import numpy as np
import pytest

scipy_optimize = pytest.importorskip("scipy.optimize")

INT, I64, DBL, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_void_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)

SIGNATURES = {
    "KRVNchgcoef": (VOIDP, INT, INT, DBL),
    "KRVNdelrows": (VOIDP, INT, PINT),
    "KRVNdelcols": (VOIDP, INT, PINT),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetduals": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetredcosts": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetbasis": (VOIDP, PINT, PINT),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
}

OPTIMAL, COMPLETED = 1, 3
OUTPUTLOG = 8035
AT_LOWER, BASIC, AT_UPPER = 0, 1, 2
UPPER = 10.0


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def random_lp(seed, nrows=12, ncols=10):
    """A dense mirror of a sparse LP: min c'x, A x <= b, 0 <= x <= UPPER (x = 0 feasible), with
    an empty row in the middle."""
    rng = np.random.default_rng(seed)
    a = rng.uniform(-1.0, 3.0, (nrows, ncols)) * (rng.random((nrows, ncols)) < 0.5)
    a[nrows // 2] = 0.0
    return a, rng.uniform(1.0, 10.0, nrows), rng.uniform(-3.0, 1.0, ncols)


def load(api, prob, a, b, c, upper=UPPER):
    rows = [(ord("L"), float(b[i]), {j: float(a[i, j]) for j in np.flatnonzero(a[i])})
            for i in range(a.shape[0])]
    n = len(c)
    api.load_lp(prob, [float(v) for v in c], rows, [0.0] * n, [float(upper)] * n)
    assert api.KRVNsetintcontrol(prob, OUTPUTLOG, 0) == 0


def grow_first_row(api, prob, a, b, c):
    """A new coefficient in the first row moves it to the end of the store."""
    j = int(np.flatnonzero(a[0] == 0)[0])
    assert api.KRVNchgcoef(prob, 0, j, 0.75) == 0
    a[0, j] = 0.75
    return a, b, c


def shorten_rows(api, prob, a, b, c):
    """Coefficients removed from two rows leave gaps behind them."""
    for i in (1, 3):
        j = int(np.flatnonzero(a[i])[0])
        assert api.KRVNchgcoef(prob, i, j, 0.0) == 0
        a[i, j] = 0.0
    return a, b, c


def delete_columns(api, prob, a, b, c):
    """Deleted columns shorten the rows in place."""
    gone = [2, 5]
    assert api.KRVNdelcols(prob, len(gone), (INT * 2)(*gone)) == 0
    keep = [j for j in range(len(c)) if j not in gone]
    return a[:, keep], b, c[keep]


def delete_rows(api, prob, a, b, c):
    """Deleted rows repack the store."""
    gone = [0, 4]
    assert api.KRVNdelrows(prob, len(gone), (INT * 2)(*gone)) == 0
    keep = [i for i in range(len(b)) if i not in gone]
    return a[keep], b[keep], c


def grow_and_delete(api, prob, a, b, c):
    a, b, c = grow_first_row(api, prob, a, b, c)
    a, b, c = shorten_rows(api, prob, a, b, c)
    return delete_columns(api, prob, a, b, c)


EDITS = {"as built": lambda api, prob, a, b, c: (a, b, c), "row moved": grow_first_row,
         "rows shortened": shorten_rows, "columns deleted": delete_columns,
         "rows deleted": delete_rows, "moved, shortened and columns deleted": grow_and_delete}


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("edit", EDITS.values(), ids=EDITS.keys())
def test_lp_answers_follow_the_stored_rows(api, new_problem, edit, seed):
    a, b, c = random_lp(seed)
    prob = new_problem()
    load(api, prob, a, b, c)
    a, b, c = edit(api, prob, a.copy(), b.copy(), c.copy())
    m, n = a.shape
    assert api.optimize(prob) == (0, COMPLETED, OPTIMAL)

    ref = scipy_optimize.linprog(c, A_ub=a, b_ub=b, bounds=[(0.0, UPPER)] * n, method="highs")
    assert ref.status == 0
    status, x = api.vector("KRVNgetsolution", prob, n)
    assert status == OPTIMAL
    assert x == pytest.approx(ref.x, abs=1e-7)
    _, duals = api.vector("KRVNgetduals", prob, m)
    assert duals == pytest.approx(ref.ineqlin.marginals, abs=1e-7)
    _, redcosts = api.vector("KRVNgetredcosts", prob, n)
    assert redcosts == pytest.approx(c - a.T @ np.array(duals), abs=1e-7)

    # A random LP is not degenerate: the basis follows from the point.
    rowstat, colstat = (INT * m)(), (INT * n)()
    assert api.KRVNgetbasis(prob, rowstat, colstat) == 0
    slack = b - a @ ref.x
    assert list(rowstat) == [BASIC if s > 1e-7 else AT_LOWER for s in slack]
    assert list(colstat) == [AT_LOWER if v < 1e-7 else AT_UPPER if v > UPPER - 1e-7 else BASIC
                             for v in ref.x]


@pytest.mark.parametrize("edit", [EDITS["as built"], grow_and_delete],
                         ids=["as built", "moved, shortened and columns deleted"])
def test_mip_optimum_over_the_stored_rows(api, new_problem, edit):
    box = 3
    a, b, c = random_lp(7, nrows=5, ncols=6)
    prob = new_problem()
    load(api, prob, a, b, c, upper=box)
    a, b, c = edit(api, prob, a.copy(), b.copy(), c.copy())
    n = len(c)
    assert api.KRVNchgcoltype(prob, n, api.array(INT, range(n)), b"I" * n) == 0
    assert api.optimize(prob) == (0, COMPLETED, OPTIMAL)

    best = min(float(c @ p) for p in map(np.array, itertools.product(range(box + 1), repeat=n))
               if np.all(a @ p <= b + 1e-9))
    _, x = api.vector("KRVNgetsolution", prob, n)
    x = np.array(x)
    assert np.all(a @ x <= b + 1e-6)
    assert float(c @ x) == pytest.approx(best, abs=1e-6)


@pytest.mark.parametrize("rowtype, rhs, solstatus", [(b"L", 1.0, OPTIMAL), (b"G", 1.0, 3)],
                         ids=["satisfied", "violated"])
def test_rows_without_coefficients(api, new_problem, rowtype, rhs, solstatus):
    # 0 <= 1 holds, 0 >= 1 does not; the matrix handed over has no entry at all.
    prob = new_problem()
    load(api, prob, np.zeros((2, 3)), np.array([rhs, rhs]), np.array([-1.0, 0.5, 1.0]))
    assert api.KRVNaddrows64(prob, 1, 0, rowtype, api.array(DBL, [rhs]), None,
                             api.array(I64, [0]), None, None) == 0
    rc, solve, sol = api.optimize(prob)
    assert (rc, solve, sol) == (0, COMPLETED, solstatus)
    if sol == OPTIMAL:
        assert api.vector("KRVNgetsolution", prob, 3)[1] == pytest.approx([UPPER, 0.0, 0.0])
