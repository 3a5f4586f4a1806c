"""addConstraint of many rows of one sparse product compared with a vector (the rows go to the
library as one batch read from the product's block): the same rows, bounds, links and optimum
as the rows built one by one, and the same refusals (truth: SciPy's dense copy of the matrix
and SciPy's solver)."""
import gc
import sys

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx

sp = pytest.importorskip("scipy.sparse")

M, N = 120, 40  # rows, columns: well past the size below which rows go one by one


def matrix(fmt="csr", seed=0):
    """A random M x N matrix with unsorted indices and stored zeros, but no empty row."""
    rng = np.random.default_rng(seed)
    a = sp.random(M, N, density=0.15, random_state=rng, format="csr")
    a.data = a.data * 4 - 1
    a = sp.csr_matrix(a + sp.eye(M, N, format="csr"))  # every row holds an entry
    a.data[::7] = 0.0                        # stored zeros stay in the arrays
    for i in range(0, M, 5):                 # reverse some rows' indices
        lo, hi = a.indptr[i], a.indptr[i + 1]
        a.indices[lo:hi] = a.indices[lo:hi][::-1].copy()
        a.data[lo:hi] = a.data[lo:hi][::-1].copy()
    return a if fmt == "csr" else a.tocsc()


def model():
    p = kx.problem()
    return p, p.addVariables(N, lb=-1, ub=2, name="")


def rows_read_back(p):
    start, index, coef = p.getRows()
    bounds = list(start) + [len(coef)] if len(start) == p.attributes.rows else list(start)
    a = np.zeros((p.attributes.rows, N))
    for i in range(p.attributes.rows):
        cols = index[bounds[i]:bounds[i + 1]]
        assert list(cols) == sorted(set(cols))
        a[i, cols] = coef[bounds[i]:bounds[i + 1]]
    return a


@pytest.mark.parametrize("fmt", ["csr", "csc"])
@pytest.mark.parametrize("sense", ["le", "ge", "eq"])
def test_rows_links_and_optimum(fmt, sense):
    p, x = model()
    a = matrix(fmt)
    b = np.linspace(1.0, 3.0, M) * (-1 if sense == "ge" else 1)
    d = kx.Dot(a, x)
    cons = {"le": d <= b, "ge": d >= b, "eq": d == b}[sense]
    p.addConstraint(cons)
    truth = a.toarray()
    assert rows_read_back(p).tolist() == truth.tolist()
    assert p.getRowType() == [{"le": "L", "ge": "G", "eq": "E"}[sense]] * M
    assert p.getRHS() == b.tolist()
    assert [c.index for c in cons] == list(range(M)) and p.getConstraint() == list(cons)
    if sense != "eq":
        lo, hi = (-np.inf, b) if sense == "le" else (b, np.inf)
        want = milp(-np.ones(N), constraints=LinearConstraint(truth, lo, hi),
                    bounds=Bounds(-1, 2)).fun
        p.setObjective(kx.Sum(x), sense=kx.maximize)
        p.optimize()
        assert p.attributes.objval == pytest.approx(-want)
        # slack = right-hand side - activity, for either sense
        assert cons[3].getSlack() == pytest.approx(b[3] - truth[3] @ p.getSolution())


@pytest.mark.parametrize("pick", [
    pytest.param(lambda c: c[10:100], id="a run of rows"),
    pytest.param(lambda c: c[::2], id="every other row"),
    pytest.param(lambda c: c[::-1].copy(), id="reversed"),
    pytest.param(lambda c: list(c[:70]) + list(c[80:]), id="two runs"),
])
def test_any_selection_of_the_rows(pick):
    p, x = model()
    a = matrix()
    b = np.arange(M, dtype=float)
    chosen = pick(kx.Dot(a, x) <= b)
    p.addConstraint(chosen)
    want_rows = list(pick(np.arange(M)))
    assert rows_read_back(p).tolist() == a.toarray()[want_rows].tolist()
    assert p.getRHS() == b[want_rows].tolist()
    assert [c.index for c in chosen] == list(range(len(chosen)))


@pytest.mark.parametrize("spoil", ["constant", "named", "other kind", "added before"])
def test_rows_that_cannot_go_as_one_batch_still_go(spoil):
    p, x = model()
    a = matrix()
    d = kx.Dot(a, x)
    truth = a.toarray()
    rhs = np.ones(M)
    if spoil == "constant":
        cons = d + 1.0 <= 2.0
        cons[5] = kx.constraint(body=d[5] + 1.0, ub=2.0)  # a body keeping its constant
        expected_rhs = np.ones(M)
    elif spoil == "named":
        cons = d <= rhs
        cons[7] = kx.constraint(body=d[7], ub=1.0, name="seventh")
        expected_rhs = rhs
    elif spoil == "other kind":
        cons = list(d <= rhs)
        cons[9] = x[0] + x[1] <= 1.0
        truth[9] = 0.0
        truth[9, :2] = 1.0
        expected_rhs = rhs
    else:
        cons = d <= rhs
        p.addConstraint(cons[0])
        cons = cons[1:]
        expected_rhs = rhs
    p.addConstraint(cons)
    assert rows_read_back(p).tolist() == truth.tolist()
    assert p.getRHS() == pytest.approx(list(expected_rhs))
    if spoil == "named":
        assert p.getConstraint()[7].name == "seventh"


def test_a_deleted_variable_is_refused_and_nothing_is_added():
    p, x = model()
    cons = kx.Dot(matrix(), x) <= 1.0
    p.delVariable(x[3])
    with pytest.raises(kx.ModelError):
        p.addConstraint(cons)
    assert p.attributes.rows == 0 and p.getConstraint() == []


def test_a_refused_batch_leaves_everything_as_it_was():
    p, x = model()
    a = matrix()
    a.data[3] = np.nan
    cons = kx.Dot(a, x) <= 1.0
    with pytest.raises((kx.SolverError, kx.ModelError, kx.InterfaceError)):
        p.addConstraint(cons)
    assert p.attributes.rows == 0 and p.getConstraint() == []
    good = kx.Dot(matrix(), x) <= 1.0
    p.addConstraint(good)
    assert rows_read_back(p).tolist() == matrix().toarray().tolist()


def test_references_are_balanced():
    p, x = model()
    a = matrix()
    v = x[0]
    gc.collect()
    before = sys.getrefcount(v)
    for _ in range(3):
        cons = kx.Dot(a, x) <= 1.0
        p.addConstraint(cons)
        del cons
    gc.collect()
    assert sys.getrefcount(v) == before
    assert p.attributes.rows == 3 * M
