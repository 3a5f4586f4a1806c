"""Arrays of linear expressions made by element-wise operators on arrays large enough that their
rows share one block: every element reads, prints, compares, changes and goes into a problem as
the expression the same formula gives with coefficient arrays in NumPy (each variable a unit
vector, the constant a last column), and as the scalar operators give element by element."""
import gc
import sys

import numpy as np
import pytest

import korvex as kx
from tests.problem.solve_answers import dense_rows

SHAPE = (8, 10)                 # 80 elements: past the size whose rows share a block
SIZE = SHAPE[0] * SHAPE[1]
M = 2 * 1.414
NCOLS = 3 * SIZE + 1            # x, y, z, then d


def unit_arrays():
    """x, y, z, d as coefficient arrays: the last axis holds a coefficient per column and the
    constant last."""
    eye = np.eye(NCOLS + 1)
    x, y, z = (eye[k * SIZE:(k + 1) * SIZE].reshape(*SHAPE, NCOLS + 1) for k in range(3))
    return x, y, z, eye[3 * SIZE]


def constant(c):
    """A float array as coefficient arrays: the constant column alone."""
    unit = np.zeros(NCOLS + 1)
    unit[-1] = 1.0
    return np.asarray(c, dtype=float)[..., None] * unit


at = np.arange(SHAPE[0]) / 7.0
wave = np.linspace(-2.0, 3.0, SHAPE[1])

# Formulas over (x, y, z, d, constant): the same code runs on korvex arrays and on NumPy's
# coefficient arrays (every number added goes through `constant`).
FORMULAS = {
    "big-M": lambda x, y, z, d, c: x - d - M * (c(1) - z),
    "broadcast position": lambda x, y, z, d, c: y - c(at[:, None]) + z[:, 0:1] + c(wave),
    "negated quotient": lambda x, y, z, d, c: -(x + y) / 4 + 2 * z - c(0.5),
    "cancelled term": lambda x, y, z, d, c: x - y + y + 3 * z,
    "scaled cancellation": lambda x, y, z, d, c: 3 * (x - y) - 3 * x + d,
    "row of variables": lambda x, y, z, d, c: x - y[0] + z[:, 3:4] - d,
    "reversed operands": lambda x, y, z, d, c: c(1.5) - (c(2.5) - x) * 4 - (y - z),
    "nine terms": lambda x, y, z, d, c: (x + y + z + d + x[0] + y[1] + z[2] + x[3]
                                         + y[4, ::-1] - c(1)),
}


@pytest.fixture
def model():
    p = kx.problem()
    x = p.addVariables(*SHAPE, name="x")
    y = p.addVariables(*SHAPE, name="y")
    z = p.addVariables(*SHAPE, name="z")
    d = p.addVariable(name="d")
    return p, x, y, z, d


def truth(name):
    """(rows, constants): the formula's coefficients per element, from NumPy."""
    x, y, z, d = unit_arrays()
    out = np.broadcast_to(FORMULAS[name](x, y, z, d, constant), SHAPE + (NCOLS + 1,))
    flat = out.reshape(SIZE, NCOLS + 1)
    return flat[:, :-1], flat[:, -1]


def built(model, name):
    p, x, y, z, d = model
    return FORMULAS[name](x, y, z, d, lambda c: c)


def row_of(e):
    """The expression's linear part as a dense row (no variable named twice, no zero)."""
    variables, coefs = e.extractLinear()
    assert len({v.index for v in variables}) == len(variables) and 0.0 not in coefs
    r = np.zeros(NCOLS)
    r[[v.index for v in variables]] = coefs
    return r


def close(got, want):
    np.testing.assert_allclose(np.asarray(got, dtype=float), np.asarray(want, dtype=float),
                               rtol=1e-13, atol=0)


def body_constant(e):
    """The expression's constant, read through the constraint it makes (e >= 0 has lb = -c)."""
    return -(e >= 0).lb


@pytest.mark.parametrize("name", FORMULAS)
def test_elements_are_the_formula(model, name):
    rows, constants = truth(name)
    e = built(model, name)
    assert e.shape == SHAPE
    close([row_of(v) for v in e.flat], rows)
    close([body_constant(v) for v in e.flat], constants)


@pytest.mark.parametrize("name", FORMULAS)
def test_elements_equal_the_scalar_operators(model, name):
    """Text and terms (in their order) of every element against the same formula computed
    element by element with the scalar operators."""
    p, x, y, z, d = model
    e = built(model, name)
    shaped = [np.broadcast_to(np.asarray(a, dtype=object), SHAPE) for a in (x, y, z)]
    for idx in np.ndindex(*SHAPE):
        # One element at a time: 0-d slices keep every operand a scalar object.
        ex, ey, ez = (a[idx] for a in shaped)
        scalar = FORMULAS[name](_Elem(ex, shaped[0], idx), _Elem(ey, shaped[1], idx),
                                _Elem(ez, shaped[2], idx), d, lambda c: _const(c, idx))
        assert str(e[idx]) == str(scalar)
        assert e[idx].extractLinear() == scalar.extractLinear()


def _const(c, idx):
    return float(np.broadcast_to(np.asarray(c, dtype=float), SHAPE)[idx])


class _Elem:
    """One element of a variable array standing in for the array in a formula: indexing it
    picks the element the indexed array broadcasts to at `idx`."""

    def __init__(self, element, array, idx):
        self.element, self.array, self.idx = element, array, idx

    def __getitem__(self, key):
        picked = np.asarray(self.array[key], dtype=object)
        return np.broadcast_to(picked, SHAPE)[self.idx]

    def _v(self, other):
        return other.element if isinstance(other, _Elem) else other

    def __add__(self, o):
        return self.element + self._v(o)

    def __radd__(self, o):
        return o + self.element

    def __sub__(self, o):
        return self.element - self._v(o)

    def __rsub__(self, o):
        return o - self.element

    def __mul__(self, o):
        return self.element * o

    def __rmul__(self, o):
        return o * self.element


@pytest.mark.parametrize("op", ["le", "ge", "eq"])
@pytest.mark.parametrize("name", ["big-M", "broadcast position", "nine terms",
                                  "cancelled term"])
def test_compared_arrays_go_into_a_problem_as_the_formula(model, name, op):
    p, *_ = model
    rows, constants = truth(name)
    rhs = np.linspace(-1.0, 1.0, SIZE).reshape(SHAPE)
    e = built(model, name)
    cons = {"le": e <= rhs, "ge": e >= rhs, "eq": e == rhs}[op]
    p.addConstraint(cons)
    close(dense_rows(p, NCOLS), rows)
    close(p.getRHS(), rhs.ravel() - constants)
    assert p.getRowType() == [{"le": "L", "ge": "G", "eq": "E"}[op]] * SIZE


def test_named_intermediate_arrays_keep_their_values(model):
    """Arrays held by name while later operators read them: each keeps the formula's value."""
    p, x, y, z, d = model
    a = x - d
    b = 1 - z
    c = M * b
    big = a - c
    cons = big == 0
    for arr, want in ((a, "x - d"), (b, "1 - z"), (c, "M * (1 - z)"), (big, "big-M")):
        ux, uy, uz, ud = unit_arrays()
        formula = FORMULAS["big-M"] if want == "big-M" else {
            "x - d": lambda: ux - ud, "1 - z": lambda: constant(1.0) - uz,
            "M * (1 - z)": lambda: M * (constant(1.0) - uz)}[want]
        value = (formula(ux, uy, uz, ud, constant) if want == "big-M" else formula())
        flat = np.broadcast_to(value, SHAPE + (NCOLS + 1,)).reshape(SIZE, NCOLS + 1)
        close([row_of(v) for v in arr.flat], flat[:, :-1])
        close([body_constant(v) for v in arr.flat], flat[:, -1])
    p.addConstraint(cons)
    rows, constants = truth("big-M")
    close(dense_rows(p, NCOLS), rows)
    close(p.getRHS(), -constants)


def test_elements_change_alone_and_survive_their_array(model):
    p, x, y, z, d = model
    rows, constants = truth("big-M")
    e = built(model, "big-M")
    first, last = e[0, 0], e[-1, -1]
    first += 5 * y[0, 0]            # an in-place change of one element
    want = rows[0].copy()
    want[y[0, 0].index] = 5.0
    close(row_of(first), want)
    close(row_of(e[0, 1]), rows[1])
    del e
    gc.collect()
    close(row_of(last), rows[-1])
    close(body_constant(last), constants[-1])
    assert str(last) == str(x[-1, -1] - d - M * (1 - z[-1, -1]))


def test_constraint_bodies_are_read_changed_and_read_again(model):
    p, x, y, z, d = model
    rows, constants = truth("broadcast position")
    cons = built(model, "broadcast position") == 0
    c = cons[2, 3]
    k = 2 * SHAPE[1] + 3
    body = c.getBody()
    close(row_of(body), rows[k])
    close(c.rhs, -constants[k])
    c.body = body + 4 * d
    want = rows[k].copy()
    want[d.index] += 4.0
    close(row_of(c.getBody()), want)
    close(row_of(body), rows[k])    # the body read first is not changed
    del cons
    gc.collect()
    p.addConstraint(c)
    close(dense_rows(p, NCOLS), [want])


def test_references_return_when_everything_is_gone(model):
    p, x, y, z, d = model
    before = [sys.getrefcount(v) for v in (x[0, 0], z[3, 4], d)]
    e = built(model, "big-M")
    cons = e - 1 >= 0
    kept = e[1, 1] * 2
    body = cons[5, 5].getBody()
    del e, cons, kept, body
    gc.collect()
    assert [sys.getrefcount(v) for v in (x[0, 0], z[3, 4], d)] == before


# Pairs whose scalar result is not an expression for some elements: a variable plus or minus
# a zero is the variable, a variable less itself the number 0, a variable plus itself a term.
MIXED = {
    "plus zeros": lambda x, y, a: x + a,
    "zeros plus": lambda x, y, a: a + x,
    "minus zeros": lambda x, y, a: x - a,
    "zeros minus": lambda x, y, a: a - x,
    "less itself here and there": lambda x, y, a: x - np.where(a == 0, x, y),
    "plus itself here and there": lambda x, y, a: x + np.where(a == 0, x, y),
    "int scalar": lambda x, y, a: 0 + x - 1,
    "tiny, then infinite": lambda x, y, a: (x - y) * 1e-320 * 1e-10 * np.inf + x,
    "halved twice": lambda x, y, a: -(x - y) / 2 / 2 - a,
    "emptied, then added": lambda x, y, a: (x - y) * 1e-320 * 1e-10 + (x - y) - 1,
    "added to emptied": lambda x, y, a: (x - y) + (x - y) * 1e-320 * 1e-10 + a,
    "emptied, then divided by": lambda x, y, a: (x - 1) / ((y - 2) * 1e-320 * 1e-10 + 2),
    "scaled by the array": lambda x, y, a: (1 - x) * np.where(a == 0, 1e-320, a) * 1e-10,
    "minus NaNs": lambda x, y, a: x - np.where(a == 0, np.nan, a),
    "NaNs minus": lambda x, y, a: np.where(a == 0, -np.nan, a) - x,
}


@pytest.mark.parametrize("name", MIXED)
def test_element_kinds_are_those_of_the_scalar_operators(model, name):
    p, x, y, z, d = model
    a = np.where(np.arange(SIZE).reshape(SHAPE) % 3 == 0, 0.0, np.arange(SIZE).reshape(SHAPE))
    e = MIXED[name](x, y, a)
    xo, yo = np.asarray(x, dtype=object), np.asarray(y, dtype=object)
    for idx in np.ndindex(*SHAPE):
        want = MIXED[name](xo[idx], yo[idx], a[idx])
        assert type(e[idx]) is type(want)
        assert str(e[idx]) == str(want)
        if isinstance(want, kx.var):
            assert e[idx] is want


@pytest.mark.parametrize("change", ["*=", "/=", "-=", "+="])
def test_rows_lent_to_constraints_do_not_follow_their_array(model, change):
    """Constraints compared from an array of expressions that stays alive read the same rows;
    changing the array in place afterwards leaves the constraints as they were compared."""
    p, x, y, z, d = model
    rows, constants = truth("reversed operands")
    t = built(model, "reversed operands")
    cons = t >= 1.0
    if change == "*=":
        t *= 3.0
    elif change == "/=":
        t /= -2.0
    elif change == "-=":
        t -= x
    else:
        t += 2.0 * z
    gc.collect()
    close([row_of(c.getBody()) for c in cons.flat], rows)
    close([c.lb for c in cons.flat], 1.0 - constants)
    p.addConstraint(cons)
    close(dense_rows(p, NCOLS), rows)


def test_emptied_elements_read_then_used_are_the_scalar_ones(model):
    """Coefficients scaled to zero leave an expression without terms but with its (empty) linear
    part: read, then used as a divisor, each element acts as the scalar operators' one."""
    p, x, y, z, d = model
    emptied = (y - 2) * 1e-320 * 1e-10 + 2
    texts = [str(e) for e in emptied.flat]
    yo = np.asarray(y, dtype=object)
    scalar = [(v - 2) * 1e-320 * 1e-10 + 2 for v in yo.flat]
    assert texts == [str(e) for e in scalar]
    for e, s, v in zip(emptied.flat, scalar, np.asarray(x, dtype=object).flat):
        got, want = v / e, v / s
        assert type(got) is type(want) and str(got) == str(want)
