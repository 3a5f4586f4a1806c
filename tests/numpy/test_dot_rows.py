"""Rows built from Dot(A, x) compared with a vector: the same rows, bounds and optimum as
row expressions built one by one, for every matrix layout Dot takes, checked against the matrix
that SciPy itself reads from the same arrays and against SciPy's solver."""
import warnings

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx

sp = pytest.importorskip("scipy.sparse")

N = 6  # columns


def awkward(dtype):
    """A 5 x 6 csr matrix holding everything a user's arrays may hold: duplicate entries
    (row 0, column 2 twice), unsorted indices (row 0, row 3), stored zeros (row 1), an empty
    row (row 2), entries cancelling to nothing (row 4: column 5 gets 2 and -2)."""
    data = np.array([3, 1, 2, 0, 4, 0, 5, -1, 2, 2, -2, 1], dtype=dtype)
    indices = np.array([4, 2, 2, 0, 1, 3, 5, 0, 3, 5, 5, 1], dtype=np.int32)
    indptr = np.array([0, 3, 6, 6, 9, 12], dtype=np.int32)
    m = sp.csr_matrix((data, indices, indptr), shape=(5, N))
    assert not m.has_canonical_format
    return m


LAYOUTS = {
    "csr": lambda m: m,
    "csc": lambda m: m.tocsc(),
    "coo-as-csr": lambda m: sp.coo_matrix((m.data, (np.repeat(np.arange(5), np.diff(m.indptr)),
                                                    m.indices)), shape=m.shape).tocsr(),
    "coo-as-csc": lambda m: m.tocoo().tocsc(),
    "csr-array": lambda m: sp.csr_array(m),
    "dense": lambda m: m.toarray(),
}
RHS = np.array([4.0, 1.0, 0.5, 3.5, 1.0])  # the empty row holds either way


def model(x_dtype=object):
    p = kx.problem()
    x = p.addVariables(N, lb=-2, ub=3, name="")
    return p, np.array(x.tolist(), dtype=x_dtype)


def rows_read_back(p):
    """The rows of the problem as a dense matrix, their types and right-hand sides."""
    start, index, coef = p.getRows()
    a = np.zeros((p.attributes.rows, N))
    for i in range(len(start) - 1):
        cols = index[start[i]:start[i + 1]]
        assert list(cols) == sorted(set(cols)), "each row lists a column once, in order"
        a[i, cols] = coef[start[i]:start[i + 1]]
    return a, p.getRowType(), p.getRHS()


def scipy_optimum(a, lo, hi):
    res = milp(-np.arange(1.0, N + 1), constraints=LinearConstraint(a, lo, hi),
               bounds=Bounds(-2, 3))
    assert res.status == 0
    return -res.fun


def loop_rows(p, x, a, op, shift, empty_as_number):
    """The same rows as row expressions built one at a time from a dense copy. The sparse
    products give an expression also for an empty row; the dense one gives a number there,
    whose comparison is a bool (added as an always-true row)."""
    cons = []
    for i in range(a.shape[0]):
        body = 0.0 if empty_as_number and not a[i].any() else kx.expression()
        for j in range(N):
            if a[i, j] != 0:
                body += a[i, j] * x[j]
        body += shift
        b = float(RHS[i])
        cons.append({"le": body <= b, "ge": body >= b, "eq": body == b}[op])
    p.addConstraint(cons)


@pytest.mark.parametrize("dtype", [np.float64, np.int32])
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("op", ["le", "ge", "eq"])
def test_dot_rows_equal_the_loop_rows(layout, dtype, op):
    matrix = LAYOUTS[layout](awkward(dtype))
    truth = awkward(dtype).toarray().astype(float)  # SciPy sums duplicates
    p, x = model()
    d = kx.Dot(matrix, x) + 0.5
    cons = {"le": d <= RHS, "ge": d >= RHS, "eq": d == RHS}[op]
    assert type(cons) is kx.ndarray and cons.shape == (5,)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.ModelWarning)
        p.addConstraint(cons)
    q, y = model()
    dense = layout == "dense"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.ModelWarning)  # the always-true row of the dense case
        loop_rows(q, y, truth, op, 0.5, dense)

    a, types, rhs = rows_read_back(p)
    assert a.tolist() == truth.tolist()
    assert p.getRows() == q.getRows()
    assert (types, rhs) == rows_read_back(q)[1:]
    want_types = [{"le": "L", "ge": "G", "eq": "E"}[op]] * 5
    want_rhs = (RHS - 0.5).tolist()
    if dense:
        want_types[2], want_rhs[2] = "E", 0.0
    assert (types, rhs) == (want_types, want_rhs)

    if op != "eq":  # the equality rows have no solution in the box
        lo = RHS - 0.5 if op == "ge" else np.full(5, -np.inf)
        hi = RHS - 0.5 if op == "le" else np.full(5, np.inf)
        want = scipy_optimum(truth, lo, hi)
        for r, v in ((p, x), (q, y)):
            r.setObjective(kx.Dot(np.arange(1.0, N + 1), v).item(), sense=kx.maximize)
            r.controls.outputlog = 0
            r.optimize()
            assert r.attributes.objval == pytest.approx(want, abs=1e-7)


def test_the_dot_result_is_left_as_it_was():
    """The constraints get bodies of their own: the expressions of the Dot result keep their
    constants and terms, and changing them later leaves the constraints alone."""
    p, x = model()
    d = kx.Dot(awkward(np.float64), x) + 1
    before = [str(e) for e in d]
    cons = d <= RHS
    assert [str(e) for e in d] == before
    assert all(c.getBody() is not e for c, e in zip(cons, d))
    bodies = [str(c.getBody()) for c in cons]
    assert [c.ub for c in cons] == (RHS - 1).tolist()
    d[0] += x[1]
    assert [str(c.getBody()) for c in cons] == bodies
    p.addConstraint(cons)
    assert rows_read_back(p)[0].tolist() == awkward(np.float64).toarray().tolist()


@pytest.mark.parametrize("change", [
    pytest.param(lambda d, x: d.__setitem__(0, d[0].__iadd__(x[1])), id="add-term"),
    pytest.param(lambda d, x: d.__setitem__(3, d[3].__isub__(d[3])), id="cancel"),
    pytest.param(lambda d, x: d.__imul__(2), id="scale-all"),
    pytest.param(lambda d, x: d.__setitem__(1, d[1].__itruediv__(4)), id="divide"),
    pytest.param(lambda d, x: None, id="dropped"),
])
def test_rows_are_the_matrix_whatever_happens_to_the_dot_result(change):
    """Constraints compared from a Dot result keep its terms: changing the result's
    expressions in place, or dropping the result, before the constraints are added leaves
    their rows equal to the matrix SciPy reads."""
    p, x = model()
    d = kx.Dot(awkward(np.float64), x)
    upper, lower = d <= RHS, d >= -RHS
    change(d, x)
    del d
    p.addConstraint(upper, lower)
    truth = awkward(np.float64).toarray()
    a, types, rhs = rows_read_back(p)
    assert a.tolist() == np.vstack([truth, truth]).tolist()
    assert types == ["L"] * 5 + ["G"] * 5 and rhs == RHS.tolist() + (-RHS).tolist()


@pytest.mark.parametrize("flip", [False, True], ids=["array-left", "number-left"])
def test_expression_dtype_and_reflected_comparisons(same, flip):
    """Arrays of the expression dtype and numbers on the left build the same constraints as
    the comparison of one expression with one number."""
    p, x = model()
    d = kx.Dot(awkward(np.float64), x)
    e = d.astype(kx._npexpr)
    got = kx.greater_equal_obj(RHS, d) if flip else (e <= RHS)
    want = [ei <= bi for ei, bi in zip(d, RHS.tolist())]
    assert all(kx.isEqual(g.getBody(), w.getBody()) and (g.lb, g.ub) == (w.lb, w.ub)
               for g, w in zip(got, want))


def test_rows_of_unlinked_variables(quiet):
    """Constraints over variables made outside a problem are added after the variables, with
    the same rows as the loop's."""
    xs = [kx.var(lb=-2, ub=3) for _ in range(N)]
    v = np.array(xs, dtype=object)
    cons = kx.Dot(awkward(np.float64), v) <= RHS
    p = kx.problem()
    p.addVariable(*xs)
    p.addConstraint(cons)
    assert rows_read_back(p)[0].tolist() == awkward(np.float64).toarray().tolist()


def test_operators_switched_off_give_bools(operators_off):
    p, x = model()
    d = kx.Dot(awkward(np.float64), x)
    assert (d == RHS).tolist() == [False] * 5


@pytest.mark.parametrize("arrange", [
    pytest.param(lambda c: c, id="array"),
    pytest.param(lambda c: list(c), id="list"),
    pytest.param(lambda c: c.reshape(2, 5).T, id="transposed-2d"),
    pytest.param(lambda c: c[::-1], id="reversed-view"),
    pytest.param(lambda c: [c[:4], list(c[4:])], id="nested"),
])
def test_every_row_holds_its_own_constraint(arrange):
    """Whatever the layout of the argument, each constraint's row holds its own terms and
    right-hand side."""
    p, x = model()
    a = sp.random(10, N, density=0.5, format="csr", random_state=np.random.default_rng(3))
    rhs = np.arange(10.0)
    cons = kx.Dot(a, x) <= rhs
    p.addConstraint(arrange(cons))
    rows = [c.index for c in cons]
    assert sorted(rows) == list(range(10))
    a_rows, types, got_rhs = rows_read_back(p)
    assert a_rows[rows].tolist() == a.toarray().tolist()
    assert np.array(got_rhs)[rows].tolist() == rhs.tolist() and types == ["L"] * 10


def test_rows_of_two_products_interleaved_in_one_call():
    """Constraints of two products over different variables, taken in turn in one array: each
    row holds its own product's columns."""
    p = kx.problem()
    x = p.addVariables(N, lb=-2, ub=3, name="")
    y = p.addVariables(N, lb=-2, ub=3, name="")
    a = sp.random(4, N, density=0.6, format="csr", random_state=np.random.default_rng(4))
    b = sp.random(4, N, density=0.6, format="csr", random_state=np.random.default_rng(5))
    cons = np.empty(8, dtype=object)
    cons[0::2] = kx.Dot(a, x) <= 1
    cons[1::2] = kx.Dot(b, y) <= 2
    p.addConstraint(cons)
    start, index, coef = p.getRows()
    got = np.zeros((8, 2 * N))
    for i in range(8):
        got[i, index[start[i]:start[i + 1]]] = coef[start[i]:start[i + 1]]
    want = np.zeros((8, 2 * N))
    want[0::2, :N] = a.toarray()
    want[1::2, N:] = b.toarray()
    assert got.tolist() == want.tolist()
    assert p.getRHS() == [1.0, 2.0] * 4


@pytest.mark.parametrize("spoil", ["deleted", "other-problem"])
def test_a_bad_variable_in_a_later_product_adds_nothing(spoil):
    """A deleted variable or one of another problem in the second product of one call fails the
    call with the variable's own error and adds no row of either product."""
    p, x = model()
    good = kx.Dot(awkward(np.float64), x) <= RHS
    if spoil == "deleted":
        y = p.addVariables(N)
        bad = kx.Dot(awkward(np.float64), y) <= RHS
        p.delVariable(y[2])
        text = "Variable in linear part of constraint has been deleted from the problem"
    else:
        other = kx.problem()
        bad = kx.Dot(awkward(np.float64), other.addVariables(N)) <= RHS
        text = "Variable in linear part of constraint is from a different problem"
    with pytest.raises(kx.ModelError, match=text):
        p.addConstraint(np.concatenate([good, bad]))
    assert p.attributes.rows == 0
