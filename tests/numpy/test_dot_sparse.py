"""korvex.Dot of SciPy csr/csc matrices with 1-D arrays of variables."""
import gc
import sys

import numpy as np
import pytest

import korvex as kx

sp = pytest.importorskip("scipy.sparse")

DENSE = np.array([[1.0, 0.0], [0.0, 3.0], [2.0, -1.0]])  # 3 x 2


def linear(e):
    variables, coefs = e.extractLinear()
    return {x.index: c for x, c in zip(variables, coefs)}


@pytest.fixture(params=["csr_matrix", "csc_matrix", "csr_array", "csc_array"])
def make(request):
    return getattr(sp, request.param)


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int32, np.int64])
def test_vector_times_matrix_and_back(make, v, dtype):
    m = make(DENSE.astype(dtype))
    left = kx.Dot(v, m)  # column sums
    assert type(left) is kx.ndarray and left.dtype == object and left.shape == (2,)
    assert [linear(e) for e in left] == [{0: 1.0, 2: 2.0}, {1: 3.0, 2: -1.0}]
    right = kx.Dot(make(DENSE.T.astype(dtype)), v)  # row sums of the 2 x 3 transpose
    assert [linear(e) for e in right] == [{0: 1.0, 2: 2.0}, {1: 3.0, 2: -1.0}]


def test_empty_rows_and_stored_zeros(xs):
    m = sp.csr_matrix((np.array([0.0, 5.0]), np.array([0, 1]), np.array([0, 2, 2])),
                      shape=(2, 3))
    r = kx.Dot(m, np.array(xs, dtype=object))
    assert [type(e) for e in r] == [kx.expression] * 2
    assert [linear(e) for e in r] == [{1: 5.0}, {}]
    empty = kx.Dot(sp.csr_matrix((2, 3)), np.array(xs, dtype=kx._npvar))
    assert [linear(e) for e in empty] == [{}, {}]


def test_duplicate_entries_add_up(xs):
    v = np.array(xs, dtype=kx._npvar)
    m = sp.csr_matrix((np.array([2.0, 3.0, 1.5, -1.5]), np.array([1, 1, 2, 2]),
                       np.array([0, 4])), shape=(1, 3))
    assert linear(kx.Dot(m, v)[0]) == {1: 5.0}


def test_expressions_in_the_vector(xs, same):
    x, y, z = xs
    e = np.array([x + 1, y * z, 4 * x], dtype=object)
    r = kx.Dot(sp.csr_matrix(DENSE.T), e)
    assert same(r, [(x + 1) + 8 * x, 3 * y * z - 4 * x])
    node = kx.Dot(sp.csr_matrix(np.array([[2.0]])), np.array([kx.sin(x)], dtype=object))[0]
    assert type(node) is kx.nonlin


@pytest.mark.parametrize("build, text", [
    (lambda v: (np.ones((3, 2), dtype=object), sp.csr_matrix(DENSE.T)), "1D array, but it is 2D"),
    (lambda v: (np.ones(3), sp.csr_matrix(DENSE)), "array of objects"),
    (lambda v: (v, sp.coo_matrix(DENSE)), "csc or csr format, but found coo"),
    (lambda v: (v, sp.csr_matrix(DENSE.astype(complex))), "dtype float32, float64, int32 or "
                                                          "int64, but found complex128"),
    (lambda v: (np.concatenate([v, v[:1]]), sp.csr_matrix(np.ones((3, 5)))),
     r"array of shape \(4,\) is not compatible with matrix of shape \(3, 5\)"),
    (lambda v: (np.array(1.0), sp.csr_matrix(DENSE)), "first one is a scalar"),
    (lambda v: (sp.csr_matrix(DENSE), np.array(1.0)), "second one is a scalar"),
    (lambda v: (sp.csr_matrix(DENSE), sp.csr_matrix(DENSE.T), "out"), "Cannot specify output"),
])
def test_refusals(v, build, text):
    args = build(v)
    kwargs = {"out": np.empty(2, dtype=object)} if isinstance(args[-1], str) else {}
    with pytest.raises(kx.InterfaceError, match=text):
        kx.Dot(*args[:2], **kwargs)


def test_int64_indices_are_refused(v):
    m = sp.csr_matrix(DENSE)
    m.indices = m.indices.astype(np.int64)
    m.indptr = m.indptr.astype(np.int64)
    n = np.dtype(np.int64).num
    with pytest.raises(kx.InterfaceError, match=f"int32 indices are supported, but found dtypes "
                                                f"{n} and {n}"):
        kx.Dot(v, m)


@pytest.mark.parametrize("index", [2, -1])
def test_index_out_of_range(v, index):
    m = sp.csr_matrix((np.array([1.0]), np.array([index], dtype=np.int32),
                       np.array([0, 1], dtype=np.int32)), shape=(1, 2))
    m.indices[0] = index  # scipy checks at construction; set it afterwards
    with pytest.raises(kx.InterfaceError, match=f"index out of range in indices array: {index}"):
        kx.Dot(m, v[:2])


@pytest.mark.parametrize("indptr", [[0, 5, 5], [0, 2, 1], [-1, 1, 2], [0, 1, 1 << 30],
                                    [0, 1]])
def test_inconsistent_pointers_are_refused(v, indptr):
    m = sp.csr_matrix((np.array([1.0, 2.0]), np.array([0, 1]), np.array([0, 1, 2])),
                      shape=(2, 3))
    m.indptr = np.array(indptr, dtype=np.int32)  # scipy checks only at construction
    with pytest.raises(kx.InterfaceError, match="Invalid sparse matrix in dot product"):
        kx.Dot(m, v)


def test_output_argument(v):
    m = sp.csr_matrix(DENSE.T)
    old = [kx.expression(), kx.expression()]
    out = np.array(old, dtype=object)
    r = kx.Dot(m, v, out=out)
    assert r is out and [linear(e) for e in out] == [{0: 1.0, 2: 2.0}, {1: 3.0, 2: -1.0}]
    with pytest.raises(kx.InterfaceError, match=r"must be an array of dimension \(2,\)"):
        kx.Dot(m, v, out=np.empty((2, 1), dtype=object))
    with pytest.raises(kx.InterfaceError, match="must be an array of objects"):
        kx.Dot(m, v, out=np.empty(2))


def test_missing_vector_element_is_refused(xs):
    v = np.array([xs[0], None, xs[2]], dtype=object)
    with pytest.raises(kx.InterfaceError, match="empty"):
        kx.Dot(sp.csr_matrix(DENSE.T), v)
    # a missing element that meets no stored entry is never read
    m = sp.csr_matrix(np.array([[1.0, 0.0, 1.0]]))
    assert linear(kx.Dot(m, v)[0]) == {0: 1.0, 2: 1.0}


def test_two_sparse_matrices_multiply():
    r = kx.Dot(sp.csr_matrix(DENSE), sp.csr_matrix(DENSE.T))
    assert np.allclose(r.toarray(), DENSE @ DENSE.T)


def test_references_are_balanced(xs):
    v = np.array(xs, dtype=kx._npvar)
    m = sp.csc_matrix(DENSE)
    kx.Dot(v, m)
    gc.collect()
    before = sys.getrefcount(xs[0])
    for _ in range(50):
        kx.Dot(v, m)
    gc.collect()
    after = sys.getrefcount(xs[0])
    assert after == before


@pytest.mark.parametrize("fmt", ["csr", "csc"])
@pytest.mark.parametrize("left", [False, True])
def test_output_overlapping_the_vector(xs, same, fmt, left):
    a = sp.csr_matrix(np.array([[0.0, 1.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 1.0]])).asformat(fmt)
    o = np.array(xs, dtype=object)
    pair = (o[::-1], a) if left else (a, o[::-1])
    expected = kx.Dot(*pair)
    assert kx.Dot(*pair, out=o) is o and same(o, expected)


def test_variables_of_two_problems_are_refused(xs):
    other = kx.problem()
    v = np.array([xs[0], other.addVariable()], dtype=object)
    for fmt in ("csr", "csc"):
        with pytest.raises(kx.ModelError, match="different problems"):
            kx.Dot(sp.csr_matrix(np.ones((1, 2))).asformat(fmt), v)
