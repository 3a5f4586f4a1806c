"""korvex.Dot of NumPy arrays: the dispatch between scalar products, NumPy's product and the
dense kernels for arrays of variables, expressions and objects."""
import gc
import sys

import numpy as np
import pytest

import korvex as kx

NUMERIC = [np.int8, np.int16, np.int32, np.int64, np.float16, np.float32, np.float64]


def linear(e):
    """{variable index: coefficient} of an expression's linear part."""
    variables, coefs = e.extractLinear()
    return {x.index: c for x, c in zip(variables, coefs)}


def element(r):
    return r[()] if isinstance(r, np.ndarray) else r


# ---- dispatch ---------------------------------------------------------------------------

def test_first_item_is_returned_itself(v):
    out = np.empty(3, dtype=object)
    assert kx.Dot([v]) is v
    assert kx.Dot([v], out=out) is v and out.tolist() == [None] * 3
    with pytest.raises(kx.InterfaceError, match="Output argument must be a NumPy array"):
        kx.Dot([v], out=[0, 0, 0])


def test_scalar_products(xs, same):
    r = kx.Dot(np.array(2), np.array(3))
    assert type(r) is float and r == 6.0
    assert same(kx.Dot(np.array(2.0), np.array(xs[0], dtype=object)), 2.0 * xs[0])
    assert same(kx.Dot(np.array(xs[1], dtype=kx._npvar), np.array(xs[0], dtype=object)),
                xs[1] * xs[0])


@pytest.mark.parametrize("left, right, text", [
    (np.array(2.0), np.ones(3), "first one is a scalar"),
    (np.ones(3), np.array(2.0), "second one is a scalar"),
    ([1.0, 2.0, 3.0], "v", "can only occur between NumPy arrays and SciPy sparse"),
    ("v", (1.0, 2.0, 3.0), "can only occur between NumPy arrays and SciPy sparse"),
    (np.array([True, False, True]), "v", "must be between long, double"),
    (np.array([1, 2, 3], dtype=np.uint8), "v", "must be between long, double"),
    (np.array([1j, 2j, 3j]), "v", "must be between long, double"),
    ("c", "v", "must be between long, double"),
    (np.array([True, False, True]), np.ones(3), "must be between long, double"),
    (np.ones((3, 4)), "v", "matching sizes in the multiplying dimension"),
    (np.array(True), np.array(1.0), "must be between long, double"),
    (np.array(None, dtype=object), np.array(1.0), "empty"),
])
def test_refusals(v, xs, left, right, text):
    pick = {"v": v, "c": np.array(xs, dtype=kx._npconstraint)}
    left = pick.get(left, left) if isinstance(left, str) else left
    right = pick.get(right, right) if isinstance(right, str) else right
    with pytest.raises(kx.InterfaceError, match=text):
        kx.Dot(left, right)


@pytest.mark.parametrize("dtype", [np.float64, np.int8])
def test_numeric_arrays_use_numpy(dtype):
    a = np.array([1, 2], dtype=dtype)
    r = kx.Dot(a, np.array([3, 4], dtype=dtype))
    assert type(r) is np.ndarray and r.shape == () and r.dtype == dtype and r == 11
    m = kx.Dot(np.ones((2, 3)), np.ones((3, 2)))
    assert type(m) is np.ndarray and m.tolist() == [[3.0, 3.0], [3.0, 3.0]]


def test_chained_items(v, same):
    r = kx.Dot(np.ones((2, 3)), np.eye(3), v)
    assert same(r, [v.tolist()[0] + v.tolist()[1] + v.tolist()[2]] * 2)


# ---- dense kernels ----------------------------------------------------------------------

def test_vector_times_variables(xs):
    v2 = np.array(xs[:2], dtype=kx._npvar)
    r = kx.Dot(np.array([1.0, 2.0]), v2)
    assert type(r) is kx.ndarray and r.shape == ()
    assert linear(element(r)) == {0: 1.0, 1: 2.0}
    assert linear(element(kx.Dot(np.array([0.0, 0.0]), v2))) == {}
    same_var = np.array([xs[0], xs[0]], dtype=kx._npvar)
    assert linear(element(kx.Dot(np.array([1.0, -1.0]), same_var))) == {}


def test_matrix_rows_are_built_per_element(xs):
    r = kx.Dot(np.array([[1.0, 0.0], [2.0, 3.0]]), np.array(xs[:2], dtype=kx._npvar))
    assert r[0] is xs[0]
    assert linear(r[1]) == {0: 2.0, 1: 3.0}


@pytest.mark.parametrize("dtype", NUMERIC, ids=[t.__name__ for t in NUMERIC])
@pytest.mark.parametrize("holder", [kx._npvar, kx._npexpr, object])
@pytest.mark.parametrize("shapes", [((3, 4), (4,)), ((4,), (4, 5)), ((2, 3), (4, 3, 5)),
                                    ((4,), (4,)), ((2, 2, 3), (3, 2)), ((4, 3), (3,))])
def test_numeric_times_objects_matches_numpy(prob, same, dtype, holder, shapes):
    """Both orders against numpy.dot evaluated element by element on object arrays."""
    rng = np.random.default_rng(7)
    for numeric_left in (True, False):
        num_shape, obj_shape = shapes if numeric_left else shapes[::-1]
        numbers = rng.integers(-3, 4, size=num_shape).astype(dtype)
        count = int(np.prod(obj_shape))
        objects = np.array(list(prob.addVariables(count)), dtype=holder).reshape(obj_shape)
        pair = (numbers, objects) if numeric_left else (objects, numbers)
        assert same(kx.Dot(*pair), np.dot(*(a.astype(object) for a in pair)))


def test_half_precision_coefficients(prob):
    bits = [0x3C00, 0xC000, 0x0001, 0x7BFF, 0x7C00, 0xFC00, 0x7E00]
    h = np.array(bits, dtype=np.uint16).view(np.float16)
    xs = np.array(list(prob.addVariables(len(bits))), dtype=kx._npvar)
    coefs = list(linear(element(kx.Dot(h, xs))).values())
    assert coefs[:6] == [1.0, -2.0, 2.0 ** -24, 65504.0, float("inf"), float("-inf")]
    assert np.isnan(coefs[6])


def test_products_of_objects(xs, same):
    x, y, z = xs
    v = np.array([x, y], dtype=kx._npvar)
    assert same(kx.Dot(v, v), x * x + y * y)
    assert same(kx.Dot(np.array([2, 3], dtype=object), v), 2 * x + 3 * y)
    assert same(kx.Dot(np.array([x + 1, 3 + x + 2 * y], dtype=kx._npexpr),
                       np.array([z, 5 * z], dtype=object)),
                (x + 1) * z + (3 + x + 2 * y) * 5 * z)
    assert same(kx.Dot(np.array([z, 5 * z], dtype=object),
                       np.array([x + 1, 3 + x + 2 * y], dtype=kx._npexpr)),
                (x + 1) * z + (3 + x + 2 * y) * 5 * z)
    assert same(kx.Dot(np.array([x * y, x], dtype=object), np.array([1.0, x + 1], dtype=object)),
                x * y + x * x + x)


def test_products_with_unlinked_variables(quiet, same):
    a, b, c = kx.vars(3, name="u")
    left = np.array([a + 1, a + 2 * b], dtype=object)
    right = np.array([c, 3 * c], dtype=object)
    assert same(kx.Dot(left, right), (a + 1) * c + (a + 2 * b) * 3 * c)


def test_accumulator_never_is_an_operand(xs, same):
    x, y, _ = xs
    e = x + 1
    left = np.array([e, e], dtype=object)
    kx.Dot(left, np.array([1.0, 2.0]))
    kx.Dot(np.array([1.0, 2.0], dtype=object), left)
    assert same(e, x + 1)


def test_non_variables_in_variable_arrays(xs, same):
    odd = np.array([xs[0], 5], dtype=kx._npvar)
    assert same(kx.Dot(np.array([1.0, 2.0]), odd), xs[0] + 10)
    assert same(kx.Dot(odd, np.array([[1.0], [2.0]])), [xs[0] + 10])


@pytest.mark.parametrize("make", [lambda: np.empty(2, dtype=kx._npvar),
                                  lambda: np.array([None, None], dtype=object)],
                         ids=["empty", "none"])
def test_missing_elements_are_refused(make):
    with pytest.raises(kx.InterfaceError, match="empty"):
        kx.Dot(np.ones(2), make())
    with pytest.raises(kx.InterfaceError, match="empty"):
        kx.Dot(make(), make())


def test_empty_multiplying_dimension_gives_zero_expressions(prob):
    none = np.array([], dtype=kx._npvar)
    r = kx.Dot(np.zeros(0), none)
    assert r.shape == () and type(r[()]) is kx.expression and kx.isEqual(r[()], 0)
    rows = kx.Dot(np.zeros((2, 0)), none)
    assert rows.shape == (2,) and all(kx.isEqual(e, 0) for e in rows)


def test_output_argument(v, xs):
    a = np.ones((2, 3))
    with pytest.raises(kx.InterfaceError, match="Output argument set with wrong type"):
        kx.Dot(a, v, out=np.empty(2))
    with pytest.raises(ValueError):
        kx.Dot(a, v, out=np.empty(3, dtype=object))
    old = [kx.expression(), kx.expression()]
    counts = [sys.getrefcount(e) for e in old]
    out = np.array(old, dtype=kx._npexpr)
    r = kx.Dot(a, v, out=out)
    assert r is out and type(r) is np.ndarray
    assert [sys.getrefcount(e) for e in old] == counts
    assert all(linear(e) == {0: 1.0, 1: 1.0, 2: 1.0} for e in out)


def test_failing_product_releases_new_result(xs):
    bad = np.array([xs[0], "text"], dtype=object)

    def fail(n):
        for _ in range(n):
            try:
                kx.Dot(np.array([2.0, 3.0]), bad)
            except kx.ModelError:
                pass
            else:
                raise AssertionError("no error")

    fail(1)
    gc.collect()
    before = sys.getrefcount(xs[0])
    fail(20)
    gc.collect()
    after = sys.getrefcount(xs[0])
    assert after == before


def test_output_overlapping_an_operand(xs, same):
    o = np.array(xs, dtype=object)
    a = np.array([[0.0, 1.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 1.0]])
    expected = kx.Dot(a, o)
    assert kx.Dot(a, o, out=o) is o and same(o, expected)


@pytest.mark.parametrize("build", [
    lambda x, y: (np.array([1.0, 2.0]), np.array([x[0], y[1]], dtype=kx._npvar)),
    lambda x, y: (np.array([[1.0, 2.0]]), np.array([[x[0]], [y[1]]], dtype=object)),
    lambda x, y: (np.array([x[0] + 1, x[1] + 1], dtype=object),
                  np.array([x[0], y[1]], dtype=object)),
    lambda x, y: (np.array([x[0], y[1]], dtype=object),
                  np.array([x[0] + 1, x[1] + 1], dtype=object)),
], ids=["vector", "matrix", "products", "products-swapped"])
def test_variables_of_two_problems_are_refused(prob, xs, build):
    other = kx.problem()
    with pytest.raises(kx.ModelError, match="different problems"):
        kx.Dot(*build(xs, list(other.addVariables(2))))


def test_deleted_variables_are_refused(prob, xs):
    gone = xs[2]
    prob.delVariable(gone)
    with pytest.raises(kx.ModelError, match="[Dd]eleted"):
        kx.Dot(np.array([1.0, 2.0]), np.array([xs[0], gone], dtype=kx._npvar))
    with pytest.raises(kx.ModelError, match="[Dd]eleted"):
        kx.Dot(np.array([xs[0], gone], dtype=object), np.array([xs[1] + 1, xs[0] + 1]))
