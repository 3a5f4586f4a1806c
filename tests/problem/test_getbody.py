"""constraint.getBody: a linked row's body rebuilt from the library (linear, quadratic and
nonlinear parts) equals what was added; an unlinked constraint gives a copy of its body."""
import warnings

import pytest

import korvex


@pytest.fixture
def xyz(prob):
    return prob, [prob.addVariable(name=n) for n in "xyz"]


ROUND_TRIPS = {
    "linear": lambda x, y, z: x + 2 * y,
    "linear one term": lambda x, y, z: 3 * z,
    "quadratic": lambda x, y, z: 3 * x * y + x ** 2,
    "quadratic and linear": lambda x, y, z: 2 * x * y - z ** 2 + 4 * z - y,
    "row formula": lambda x, y, z: korvex.sin(x),
    # the linear part is read first and the formula added to it
    "linear and row formula": lambda x, y, z: 2 * y + korvex.sin(x),
    "two formulas and linear": lambda x, y, z: korvex.exp(x) + korvex.cos(y) + 2 * z,
    "divide": lambda x, y, z: x / y,
    "power": lambda x, y, z: korvex.sqrt(x) ** y,
    "coefficient formula": lambda x, y, z: x * korvex.sin(y),
    "user-free max": lambda x, y, z: korvex.max(x, y, z),
}


@pytest.mark.parametrize("name", sorted(ROUND_TRIPS))
def test_round_trip(xyz, name):
    p, (x, y, z) = xyz
    body = ROUND_TRIPS[name](x, y, z)
    con = p.addConstraint(body <= 10)
    back = con.getBody()
    assert korvex.isEqual(back, body), f"{back!r} != {body!r}"
    point = [0.5, 1.5, 2.0]
    assert korvex.evaluate(back, solution=point) == pytest.approx(
        korvex.evaluate(body, solution=point))


def test_linear_parts_read_back_as_expressions(xyz):
    p, (x, y, z) = xyz
    back = p.addConstraint(x + 2 * y + 7 <= 5).getBody()
    assert type(back) is korvex.expression
    assert korvex.evaluate(back, solution=[0.0, 0.0, 0.0]) == 0.0  # the constant is in the rhs
    back = p.addConstraint(3 * x * y + x ** 2 <= 1).getBody()
    assert korvex.evaluate(back, solution=[2.0, 5.0, 0.0]) == 34.0


def test_operands_in_order(xyz):
    p, (x, y, z) = xyz
    # linear and quadratic part first, then the nonlinear part, whatever the order written
    assert repr(p.addConstraint(korvex.sin(x) + 2 * y <= 1).getBody()) == "2 * y + sin(x)"
    assert repr(p.addConstraint(korvex.sin(x) + x * y <= 1).getBody()) == "x * y + sin(x)"
    assert repr(p.addConstraint(x / y <= 1).getBody()) == "x / y"
    assert repr(p.addConstraint(korvex.sqrt(x) ** y <= 1).getBody()) == "sqrt(x) ** y"


@pytest.mark.parametrize("build", [
    lambda x, y, z: korvex.exp(x) - korvex.cos(y),
    lambda x, y, z: x - korvex.sin(y) ** z,
    lambda x, y, z: 2 * x * korvex.sin(y) + x * korvex.cos(z) - 4 * z,
    lambda x, y, z: korvex.Prod([x, 2.0]) + korvex.sin(x),
])
def test_same_values(xyz, build):
    """Differences and several formulas on one column come back as sums of the library's
    pieces: the same function, written differently."""
    p, (x, y, z) = xyz
    body = build(x, y, z)
    back = p.addConstraint(body <= 10).getBody()
    for point in ([0.5, 1.5, 2.0], [1.25, -0.5, 3.0]):
        assert korvex.evaluate(back, solution=point) == pytest.approx(
            korvex.evaluate(body, solution=point))


def test_constant_body(xyz):
    p, (x, y, z) = xyz
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvex.ModelWarning)
        p.addConstraint(x - x <= 1)
        con = p.addConstraint(korvex.constraint(body=2.0, ub=3))
    for c in (p.getConstraint(0), con):
        back = c.getBody()
        assert type(back) is float and back == 0.0


def test_deleted_and_unlinked(xyz):
    p, (x, y, z) = xyz
    body = x + y
    free = body <= 3
    copy = free.getBody()
    assert korvex.isEqual(copy, body) and copy is not body
    copy += z
    assert korvex.isEqual(free.getBody(), body)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvex.DeprecationWarning)
        assert korvex.constraint(body=x, ub=3).getBody() is x
    con = p.addConstraint(free)
    p.delConstraint(con)
    with pytest.raises(korvex.ModelError, match="Constraint has been deleted from the problem"):
        con.getBody()


def test_coefficient_without_formula(xyz, library_handle):
    """A coefficient whose formula is empty is the constant 1: the term is factor * column."""
    import ctypes
    p, (x, y, z) = xyz
    lib, handle = library_handle(p)
    con = p.addConstraint(x + y <= 3)
    assert p.attributes.rows == 1   # rows reach the library at the next read of the problem
    end_only = (ctypes.c_int * 1)(0), (ctypes.c_double * 1)(0.0)
    factor = ctypes.c_double(3.0)
    assert lib.KRVNslpchgcoef(handle, 0, 2, ctypes.byref(factor), 1, *end_only) == 0
    assert korvex.isEqual(con.getBody(), x + y + 3 * z)


def test_pwl_read_back_with_a_variable_breakpoint(xyz, library_handle):
    """The library takes any argument list for a pwl function; one that reads back with a
    variable among its breakpoints cannot be evaluated, and says so."""
    import ctypes
    p, (x, y, z) = xyz
    lib, handle = library_handle(p)
    con = p.addConstraint(x <= 3)
    assert p.attributes.rows == 1   # rows reach the library at the next read of the problem
    # pwl(x, 0, y, 1, 1) in reverse Polish form: marker, arguments last to first, function.
    tokens = [(22, 0), (1, 1), (1, 1), (10, 1), (1, 0), (10, 0), (12, 35), (0, 0)]
    types = (ctypes.c_int * len(tokens))(*[t for t, _ in tokens])
    values = (ctypes.c_double * len(tokens))(*[v for _, v in tokens])
    assert lib.KRVNnlpchgformula(handle, 0, 1, types, values) == 0
    body = con.getBody()
    assert repr(body) == "x + pwl(x, 0.0, y, 1.0, 1.0)"
    with pytest.raises(korvex.InterfaceError, match="breakpoint that is not a number"):
        korvex.evaluate(body, solution=[0.5, 0.0, 0.0])
