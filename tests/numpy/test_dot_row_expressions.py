"""The expressions of Dot(A, x) for a sparse A and a vector of variables: compared straight
away and added, read, changed, copied, or left alive after the arrays they came from change,
they are the same rows as expressions built term by term (truth: SciPy's own dense copy)."""
import gc
import sys
import warnings

import numpy as np
import pytest

import korvex as kx
from tests.problem.solve_answers import dense_rows as problem_rows

sp = pytest.importorskip("scipy.sparse")

N = 5


def matrix(canonical):
    """A 4 x 5 csr matrix with a stored zero (row 0), an empty row (row 1), unsorted indices
    (row 2) and, unless canonical, a duplicate entry (row 3, column 4 twice)."""
    data = np.array([2.0, 0.0, -1.0, 4.0, 1.5, 3.0, 1.0, 2.0])
    indices = np.array([1, 3, 4, 2, 0, 0, 4, 4], dtype=np.int32)
    indptr = np.array([0, 2, 2, 5, 8], dtype=np.int32)
    if canonical:
        data, indices, indptr = data[:7], indices[:7], np.array([0, 2, 2, 5, 7], np.int32)
    return sp.csr_matrix((data, indices, indptr), shape=(4, N))


def terms(e):
    variables, coefs = e.extractLinear()
    return {x.index: c for x, c in zip(variables, coefs)}


def dense_rows(a):
    return [{j: float(a[i, j]) for j in range(a.shape[1]) if a[i, j] != 0}
            for i in range(a.shape[0])]


@pytest.fixture
def model():
    p = kx.problem()
    return p, p.addVariables(N, name="")


LAYOUTS = {"csr": lambda m: m, "csc": lambda m: m.tocsc(), "csr-array": sp.csr_array}


@pytest.mark.parametrize("canonical", [True, False])
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("op", ["le", "ge", "eq"])
def test_compared_and_added_rows_are_the_matrix(model, canonical, layout, op):
    p, x = model
    a = matrix(canonical)
    truth = a.toarray()
    b = np.arange(1.0, 5.0)
    d = kx.Dot(LAYOUTS[layout](a), x)
    cons = {"le": d <= b, "ge": d >= b, "eq": d == b}[op]
    p.addConstraint(cons)
    assert problem_rows(p, N).tolist() == truth.tolist()
    assert p.getRowType() == [{"le": "L", "ge": "G", "eq": "E"}[op]] * 4
    assert p.getRHS() == b.tolist()
    assert [terms(e) for e in d] == dense_rows(truth)


def test_rows_do_not_follow_later_changes_of_the_arrays(model):
    p, x = model
    a = matrix(True)
    truth = a.toarray()
    vec = np.array(x.tolist(), dtype=object)
    d = kx.Dot(a, vec)
    cons = d <= 1.0
    a.data[:] = 7.0
    vec[:] = vec[::-1].copy()
    gc.collect()
    assert [terms(e) for e in d] == dense_rows(truth)
    p.addConstraint(cons)
    assert problem_rows(p, N).tolist() == truth.tolist()


def test_a_changed_row_leaves_the_others_and_the_constraints_alone(model):
    p, x = model
    truth = matrix(True).toarray()
    d = kx.Dot(matrix(True), x)
    cons = d <= 0.0
    first = d[0]
    first += 10 * x[0]
    d[2] *= 2
    assert terms(d[0]) == {**dense_rows(truth)[0], 0: 10.0}
    assert terms(d[2]) == {j: 2 * c for j, c in dense_rows(truth)[2].items()}
    assert terms(d[3]) == dense_rows(truth)[3]
    assert [terms(c.getBody()) for c in cons] == dense_rows(truth)
    body = cons[3].getBody()
    body += x[1]
    assert terms(cons[3].getBody()) == dense_rows(truth)[3]
    p.addConstraint(cons)
    assert problem_rows(p, N).tolist() == truth.tolist()


def test_rows_in_arithmetic_and_text_match_term_by_term_rows(model):
    p, x = model
    truth = matrix(True).toarray()
    d = kx.Dot(matrix(True), x)
    built = []
    for i in range(truth.shape[0]):
        e = kx.expression()
        for j in np.nonzero(truth[i])[0]:
            e += truth[i, j] * x[j]
        built.append(e)
    assert [str(e) for e in d] == [str(e) for e in built]
    assert [terms(e - f) for e, f in zip(d, built)] == [{}] * 4
    assert [terms(2 * e + x[0]) for e in d] == [terms(2 * f + x[0]) for f in built]


def test_deleted_variable_is_refused_as_in_a_term_by_term_row(model):
    p, x = model
    d = kx.Dot(matrix(True), x)
    cons = d <= 1.0
    e = kx.expression()
    e += 3.0 * x[4]
    loop = e <= 1.0
    p.delVariable(x[4])
    with pytest.raises(kx.ModelError) as from_dot:
        p.addConstraint(cons[3])
    with pytest.raises(kx.ModelError) as from_loop:
        p.addConstraint(loop)
    assert str(from_dot.value) == str(from_loop.value)
    assert p.attributes.rows == 0
    p.addConstraint(cons[:2])  # rows 0 and 1 do not hold the deleted variable
    want = np.delete(matrix(True).toarray()[:2], 4, 1)
    assert problem_rows(p, N)[:, :4].tolist() == want.tolist()


def test_a_variable_twice_in_the_vector_adds_up(model):
    p, x = model
    vec = np.array([x[0], x[1], x[0], x[2], x[3]], dtype=object)
    d = kx.Dot(matrix(True), vec)
    # row 2: 1.5 x0 (column 0) + 4 x0 (column 2) - x3 (column 4)
    assert terms(d[2]) == {0: 5.5, 3: -1.0}
    p.addConstraint(d <= 1.0)
    assert problem_rows(p, N)[2].tolist() == [5.5, 0.0, 0.0, -1.0, 0.0]


def test_references_are_balanced_through_compare_and_add(model):
    p, x = model
    xs = x.tolist()

    def once():
        q = kx.problem()
        y = q.addVariables(N)
        q.addConstraint(kx.Dot(matrix(True), y) <= 1.0)
        d = kx.Dot(matrix(True), x)
        c = d >= 0.0
        c[0].getBody()
        d[1] += x[0]

    once()
    gc.collect()
    before = [sys.getrefcount(v) for v in xs]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(20):
            once()
    gc.collect()
    assert [sys.getrefcount(v) for v in xs] == before


@pytest.mark.parametrize("canonical", [True, False])
@pytest.mark.parametrize("layout", ["csr", "csc"])
def test_vector_on_the_left_gives_the_transposed_rows(model, canonical, layout):
    p, x = model
    a = matrix(canonical)
    truth = a.toarray()
    at = sp.csr_matrix(a.T) if layout == "csr" else sp.csc_matrix(a.T)
    d = kx.Dot(x, at)  # x^T A^T = (A x)^T
    assert [terms(e) for e in d] == dense_rows(truth)
    p.addConstraint(d >= -1.0)
    assert problem_rows(p, N).tolist() == truth.tolist()
    assert p.getRHS() == [-1.0] * 4
