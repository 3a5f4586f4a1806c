"""The arithmetic operators of arrays of modelling objects (korvex.ndarray): chains of +, -, *,
/ and unary - over arrays, broadcasts, numbers and modelling objects give, element by element,
what the scalar operators give on the same elements, with NumPy's result shape and type; and
an intermediate result that the chain reuses for its own result is never one that anything
else still reaches (a name, a list, another array, a view, an object array holding it)."""
import operator

import numpy as np
import pytest

import korvex as kx
from tests.numpy.snapshots import snapshot

N, M = 16, 20          # 320 elements: large enough for an intermediate result to be reused


def elements(a, shape):
    """The elements of a (an array, a number or a modelling object) broadcast to shape, as a
    flat list of Python objects."""
    return list(np.broadcast_to(np.asarray(a, dtype=object), shape).flat)


@pytest.fixture
def model():
    p = kx.problem()
    x = p.addVariables(N, M, name="x")
    y = p.addVariables(N, M, name="y")
    z = p.addVariable(name="z")
    w = np.random.default_rng(11).choice([-2.0, -0.5, 0.25, 1.0, 3.0], size=(N, M))
    return p, x, y, z, w


# Each case: (name, the chain on arrays, the same chain on one element's operands).
CHAINS = [
    ("scale-shift", lambda x, y, z, w: ((2.0 * x + 1.0) - y) * 3.0 / 2.0,
     lambda x, y, z, w: ((2.0 * x + 1.0) - y) * 3.0 / 2.0),
    ("right-side", lambda x, y, z, w: y - (1.0 - (x * 2.0 - 4.0)),
     lambda x, y, z, w: y - (1.0 - (x * 2.0 - 4.0))),
    ("weights", lambda x, y, z, w: (w * x - y) / 4.0 - 0.5 * (x + w * y) + 2,
     lambda x, y, z, w: (w * x - y) / 4.0 - 0.5 * (x + w * y) + 2),
    ("negation", lambda x, y, z, w: -(-(x + y) * 2.0) - z,
     lambda x, y, z, w: -(-(x + y) * 2.0) - z),
    ("sums", lambda x, y, z, w: (x + y) + (x - y) - (y + z) + (2.0 * x - 1.0),
     lambda x, y, z, w: (x + y) + (x - y) - (y + z) + (2.0 * x - 1.0)),
    ("variable-scalar", lambda x, y, z, w: z - (x + 1) + z * 2.0 - 3 * (y - z),
     lambda x, y, z, w: z - (x + 1) + z * 2.0 - 3 * (y - z)),
    ("rows", lambda x, y, z, w: (x[:, 1:] - x[:, :-1]) / 0.1 - 0.5 * (y[:, 1:] + w[0, 1:]),
     None),
    ("broadcast", lambda x, y, z, w: (2.0 * x[:, :1] + 1.0) + y - w[:1] * x,
     None),
    ("underflow", lambda x, y, z, w: ((x * 1e-200 + y) * 1e-200) * 1e200,
     lambda x, y, z, w: ((x * 1e-200 + y) * 1e-200) * 1e200),
    # Two intermediates, the right one with more terms.
    ("longer-right", lambda x, y, z, w: (x - y) / 0.5 - 0.25 * (w * x - 2 * y + z + 3.0 + x),
     lambda x, y, z, w: (x - y) / 0.5 - 0.25 * (w * x - 2 * y + z + 3.0 + x)),
    ("longer-right-cancels", lambda x, y, z, w: (2.0 * x - y + 1.0) + ((y - 2.0 * x) * 1.0 +
                                                                     3.0 * z - 4.0),
     lambda x, y, z, w: (2.0 * x - y + 1.0) + ((y - 2.0 * x) * 1.0 + 3.0 * z - 4.0)),
    ("longer-right-sum", lambda x, y, z, w: (x + 1.0) + (y - z + w * x - 0.5),
     lambda x, y, z, w: (x + 1.0) + (y - z + w * x - 0.5)),
]

ROWS = {
    "rows": lambda x, y, z, w, i, j: (x[i, j + 1] - x[i, j]) / 0.1 - 0.5 * (y[i, j + 1] +
                                                                           w[0, j + 1]),
    "broadcast": lambda x, y, z, w, i, j: (2.0 * x[i, 0] + 1.0) + y[i, j] - w[0, j] * x[i, j],
}


@pytest.mark.parametrize("name, chain, scalar", CHAINS, ids=[c[0] for c in CHAINS])
def test_chains_equal_the_scalar_operators(model, name, chain, scalar):
    p, x, y, z, w = model
    held = [snapshot(a) for a in (x, y, w)]
    got = chain(x, y, z, w)
    assert type(got) is kx.ndarray and got.dtype == object
    if scalar is not None:
        assert got.shape == (N, M)
        want = [scalar(a, b, z, c) for a, b, c in zip(x.flat, y.flat, w.flat)]
    else:
        assert got.shape == ((N, M - 1) if name == "rows" else (N, M))
        rows = ROWS[name]
        want = [rows(x, y, z, w, i, j) for i in range(got.shape[0]) for j in range(got.shape[1])]
    assert snapshot(got) == snapshot(want)
    assert [snapshot(a) for a in (x, y, w)] == held


# Ways of reaching an array (made by make()) while an operator is applied to the operand that
# `operand` gives: (what to compare before and after, the operand).
HOLDERS = [
    ("name", lambda t: (t, lambda: t)),
    ("list", lambda t: ([t], lambda: [t][0])),
    ("copy", lambda t: (t, lambda: t.copy())),
    ("view", lambda t: (t, lambda: t[2:])),
    ("transpose", lambda t: (t, lambda: t.T)),
]


@pytest.mark.parametrize("op", [lambda a: a + 1.0, lambda a: 1.0 - a, lambda a: a * 2.0,
                                lambda a: 2.0 * a, lambda a: a / 4.0, lambda a: -a],
                         ids=["add", "rsub", "mul", "rmul", "div", "neg"])
@pytest.mark.parametrize("hold", HOLDERS, ids=[h[0] for h in HOLDERS])
def test_operands_reached_elsewhere_keep_their_value(model, op, hold):
    p, x, y, z, w = model
    keep, operand = hold[1](2.0 * x - y + 1.0)
    before = snapshot(keep)
    want = snapshot([op(e) for e in operand().flat])
    result = op(operand())
    assert snapshot(keep) == before
    assert snapshot(result) == want


def test_arrays_inside_an_object_array_keep_their_value(model):
    """NumPy's object loop hands each element (here an array it alone holds) to the operator
    by a borrowed reference: the element array must not become the result."""
    p, x, y, z, w = model
    holder = np.empty(2, dtype=object)
    holder[0] = 2.0 * x + 1.0
    holder[1] = x - y
    before = [snapshot(h) for h in holder]
    result = holder + 1.0
    assert [snapshot(h) for h in holder] == before
    assert snapshot(result[0]) == snapshot([e + 1.0 for e in holder[0].flat])
    result = -holder
    assert [snapshot(h) for h in holder] == before


def raised(f):
    try:
        f()
    except Exception as e:      # noqa: BLE001 - the type is what is compared
        return type(e)
    return None


def test_errors_are_the_scalar_operators(model):
    p, x, y, z, w = model
    e = 2.0 * x[0, 0] + 1.0
    empty = np.full((N, M), None, dtype=object).view(kx.ndarray)
    for array_op, scalar_op in [(lambda: (2.0 * x + 1.0) / 0.0, lambda: e / 0.0),
                                (lambda: (2.0 * x + 1.0) + empty, lambda: e + None),
                                (lambda: empty - 1.0, lambda: None - 1.0),
                                (lambda: -empty, lambda: -None)]:
        want = raised(scalar_op)
        assert want is not None and raised(array_op) is want


@pytest.mark.parametrize("make, other", [
    (lambda x: np.full(x.shape, 1.5, dtype=object).view(kx.ndarray), 2),
    (lambda x: np.arange(x.size, dtype=float).reshape(x.shape).astype(object).view(kx.ndarray), 0.5),
], ids=["floats", "numbers"])
def test_object_arrays_of_numbers_stay_numbers(model, make, other):
    p, x, y, z, w = model
    a = make(x)
    for got, want in [(a + other, [e + other for e in a.flat]),
                      (other - a, [other - e for e in a.flat]),
                      (a * other, [e * other for e in a.flat]),
                      (a / other, [e / other for e in a.flat])]:
        assert list(got.flat) == want
        assert [type(g) for g in got.flat] == [type(v) for v in want]


def test_shapes_and_types_follow_numpy(model):
    p, x, y, z, w = model
    plain = np.asarray(x).view(np.ndarray)
    for got, shape in [(plain + 1.0 * y, (N, M)), (x[0] + y, (N, M)), (x[:, :1] - y[0], (N, M)),
                       (w - x, (N, M)), (-(x[0] + 1.0), (M,))]:
        assert type(got) is kx.ndarray and got.shape == shape and got.dtype == object


INPLACE = [("add", operator.iadd, operator.add), ("sub", operator.isub, operator.sub),
           ("mul", operator.imul, operator.mul), ("div", operator.itruediv, operator.truediv)]


def inplace_others(x, y, z, w):
    return {"scalar": 0.5, "int": 3, "floats": w, "row": w[0], "variable": z, "vars": y,
            "exprs": 2.0 * y - 1.0, "plain-floats": np.asarray(w).view(np.ndarray)}


# Products of variables are quadratic and quotients nonlinear: those pairs are not cases.
INPLACE_CASES = [pytest.param(op[0], op[1], op[2], kind, id=f"{kind}-{op[0]}")
                 for kind in ["scalar", "int", "floats", "row", "variable", "vars", "exprs",
                              "plain-floats"] for op in INPLACE
                 if not (op[0] in ("mul", "div") and kind in ("variable", "vars", "exprs"))]


@pytest.mark.parametrize("name, inplace, scalar, kind", INPLACE_CASES)
def test_inplace_operators_equal_the_scalar_operators(model, name, inplace, scalar, kind):
    p, x, y, z, w = model
    other = inplace_others(x, y, z, w)[kind]
    t = 2.0 * x - y + 1.0
    held = t.copy()[:3]                       # three elements also held elsewhere
    held_before = snapshot(held)
    want = snapshot([scalar(e, o) for e, o in zip(t.flat, elements(other, t.shape))])
    result = inplace(t, other)
    assert result is t and type(t) is kx.ndarray
    assert snapshot(t) == want
    assert snapshot(held) == held_before


@pytest.mark.parametrize("make", [lambda t: t[::-1], lambda t: t, lambda t: t[0],
                                  lambda t: t[:, ::-1]],
                         ids=["reversed", "itself", "first-row", "mirrored-columns"])
def test_inplace_operand_sharing_the_memory_is_read_before_written(model, make):
    p, x, y, z, w = model
    t = 2.0 * x - y + 1.0
    old = np.array(list(t.flat), dtype=object).reshape(t.shape)
    other = make(t)
    want = snapshot([a + b for a, b in zip(old.flat, elements(make(old), old.shape))])
    t += other
    assert snapshot(t) == want


def test_inplace_into_a_read_only_array_is_numpys_error(model):
    p, x, y, z, w = model
    t = np.broadcast_to(2.0 * x[0] + 1.0, (N, M)).view(kx.ndarray)
    with pytest.raises(ValueError):
        t += 1.0


def test_running_sum_of_columns(model):
    p, x, y, z, w = model
    total = np.zeros(N, dtype=object).view(kx.ndarray)
    for k in range(M):
        total += w[:, k] * x[:, k]
    for i, (_, terms) in enumerate(snapshot(total)):
        assert terms == {x[i, k].index: w[i, k] for k in range(M)}


def message(f):
    try:
        f()
    except kx.ModelError as e:
        return str(e)
    return None


@pytest.mark.parametrize("op", [lambda a, b: a + b, lambda a, b: b - a, lambda a, b: a - 1.0,
                                lambda a, b: a * 2.0, lambda a, b: -a],
                         ids=["add", "rsub", "sub-number", "mul", "neg"])
def test_intermediates_with_a_deleted_variable_fail_as_the_scalar_operators(model, op):
    p, x, y, z, w = model

    def intermediate():
        t = 2.0 * x + 1.0
        p.delVariable(x[0, 0])
        return t

    got = message(lambda: op(intermediate(), y))
    p2 = kx.problem()
    x2 = p2.addVariables(N, M)
    e2 = 2.0 * x2[0, 0] + 1.0
    p2.delVariable(x2[0, 0])
    want = message(lambda: op(e2, y[0, 0]))
    assert want is not None and got == want


@pytest.mark.parametrize("deleted", ["in-both", "in-longer"])
@pytest.mark.parametrize("sign", [1.0, -1.0], ids=["add", "sub"])
def test_two_intermediates_with_a_deleted_variable_fail_as_the_scalar_operators(model, sign,
                                                                               deleted):
    """Both operands intermediates, the right one with more terms."""
    p, x, y, z, w = model

    def chain(x, y, gone, prob):
        def after_deleting(t):
            prob.delVariable(gone)
            return t

        if sign > 0:
            return (x + 1.0) + after_deleting(y + 2.0 * x - 3.0)
        return (x + 1.0) - after_deleting(y + 2.0 * x - 3.0)

    got = message(lambda: chain(x, y, (x if deleted == "in-both" else y)[0, 0], p))
    p2 = kx.problem()
    x2, y2 = p2.addVariable(), p2.addVariable()
    want = message(lambda: chain(x2, y2, x2 if deleted == "in-both" else y2, p2))
    assert want is not None and got == want


def test_intermediates_of_another_problem_fail_as_the_scalar_operators(model):
    p, x, y, z, w = model
    q = kx.problem()
    v = q.addVariables(N, M)
    want = message(lambda: (2.0 * x[0, 0] + 1.0) + v[0, 0])
    got = message(lambda: (2.0 * x + 1.0) + v)
    assert want is not None and got == want
