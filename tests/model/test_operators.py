"""Result kinds and texts of the operators of var, linterm, quadterm and expression, their
neutral-number folds, in-place rules and refusals."""

import numpy as np
import pytest

import korvex as kx

LINTERM, QUADTERM, EXPR, NODE = kx.linterm, kx.quadterm, kx.expression, kx.nonlin


def e_const(c):
    """An expression holding only a constant (no term maps)."""
    e = kx.expression()
    e += c
    return e


# (id, build, result type, text)
CASES = [
    # var
    ("x+0", lambda v: v.x + 0, kx.var, "x"),
    ("0+x", lambda v: 0 + v.x, EXPR, "x"),
    ("x+x", lambda v: v.x + v.x, LINTERM, "2 * x"),
    ("x+y", lambda v: v.x + v.y, EXPR, "x + y"),
    ("y+x prints in var order", lambda v: v.y + v.x, EXPR, "x + y"),
    ("x+2", lambda v: v.x + 2, EXPR, "2 + x"),
    ("x-0", lambda v: v.x - 0, kx.var, "x"),
    ("0-x", lambda v: 0 - v.x, EXPR, "-x"),
    ("3-x", lambda v: 3 - v.x, EXPR, "3 - x"),
    ("x-3", lambda v: v.x - 3, EXPR, "-3 + x"),
    ("x-x", lambda v: v.x - v.x, float, "0.0"),
    ("x-y", lambda v: v.x - v.y, EXPR, "x - y"),
    ("0*x", lambda v: 0 * v.x, float, "0.0"),
    ("1*x", lambda v: 1 * v.x, kx.var, "x"),
    ("3*x", lambda v: 3 * v.x, LINTERM, "3 * x"),
    ("x*2.5", lambda v: v.x * 2.5, LINTERM, "2.5 * x"),
    ("y*x", lambda v: v.y * v.x, QUADTERM, "x * y"),
    ("x*x", lambda v: v.x * v.x, QUADTERM, "x ** 2"),
    ("x/4", lambda v: v.x / 4, LINTERM, "0.25 * x"),
    ("x/1", lambda v: v.x / 1, kx.var, "x"),
    ("x/x", lambda v: v.x / v.x, float, "1.0"),
    ("0/x", lambda v: 0 / v.x, float, "0.0"),
    ("2/x", lambda v: 2 / v.x, NODE, "2 / x"),
    ("x/(2x)", lambda v: v.x / (2 * v.x), NODE, None),
    ("x/const-expr", lambda v: v.x / e_const(2), LINTERM, "0.5 * x"),
    ("x**0", lambda v: v.x ** 0, float, "1.0"),
    ("x**1", lambda v: v.x ** 1, kx.var, "x"),
    ("x**2", lambda v: v.x ** 2, QUADTERM, "x ** 2"),
    ("x**3", lambda v: v.x ** 3, NODE, "x ** 3"),
    ("1**x", lambda v: 1 ** v.x, float, "1.0"),
    ("2**x", lambda v: 2 ** v.x, NODE, "2 ** x"),
    ("-x", lambda v: -v.x, LINTERM, "-x"),
    # linterm
    ("3x+(-3x)", lambda v: 3 * v.x + (-3 * v.x), float, "0.0"),
    ("3x+2x", lambda v: 3 * v.x + 2 * v.x, LINTERM, "5 * x"),
    ("3x+2y", lambda v: 3 * v.x + 2 * v.y, EXPR, "3 * x + 2 * y"),
    ("2x+x", lambda v: 2 * v.x + v.x, LINTERM, "3 * x"),
    ("x-2x", lambda v: v.x - 2 * v.x, LINTERM, "-x"),
    ("2x-x", lambda v: 2 * v.x - v.x, LINTERM, "x"),
    ("2x+0", lambda v: 2 * v.x + 0, LINTERM, "2 * x"),
    ("0-2x", lambda v: 0 - 2 * v.x, LINTERM, "-2 * x"),
    ("5+2x", lambda v: 5 + 2 * v.x, EXPR, "5 + 2 * x"),
    ("2x*3", lambda v: 2 * v.x * 3, LINTERM, "6 * x"),
    ("2x*0", lambda v: 2 * v.x * 0, float, "0.0"),
    ("2x*3y", lambda v: 2 * v.x * (3 * v.y), QUADTERM, "6 * x * y"),
    ("2x/4", lambda v: 2 * v.x / 4, LINTERM, "0.5 * x"),
    ("2x/x", lambda v: 2 * v.x / v.x, float, "2.0"),
    ("2x/4x", lambda v: 2 * v.x / (4 * v.x), float, "0.5"),
    ("2x/y", lambda v: 2 * v.x / v.y, NODE, None),
    ("(2x)**2", lambda v: (2 * v.x) ** 2, QUADTERM, "4 * x ** 2"),
    ("(2x)**3", lambda v: (2 * v.x) ** 3, NODE, None),
    ("(2x)**0", lambda v: (2 * v.x) ** 0, float, "1.0"),
    ("-(2x)", lambda v: -(2 * v.x), LINTERM, "-2 * x"),
    # quadterm
    ("3*x*x", lambda v: 3 * v.x * v.x, QUADTERM, "3 * x ** 2"),
    ("-x*y", lambda v: -v.x * v.y, QUADTERM, "-x * y"),
    ("xy+xy", lambda v: v.x * v.y + v.x * v.y, QUADTERM, "2 * x * y"),
    ("xy-xy", lambda v: v.x * v.y - v.x * v.y, QUADTERM, "0 * x * y"),
    ("xy+0", lambda v: v.x * v.y + 0, QUADTERM, "x * y"),
    ("xy+5", lambda v: v.x * v.y + 5, EXPR, "5 + x * y"),
    ("xy+x", lambda v: v.x * v.y + v.x, EXPR, "x + x * y"),
    ("xy+xz", lambda v: v.x * v.y + v.x * v.z, EXPR, "x * y + x * z"),
    ("xy*2", lambda v: v.x * v.y * 2, QUADTERM, "2 * x * y"),
    ("xy*0", lambda v: v.x * v.y * 0, QUADTERM, "0 * x * y"),
    ("xy*z", lambda v: v.x * v.y * v.z, NODE, None),
    ("xy/x", lambda v: v.x * v.y / v.x, LINTERM, "y"),
    ("6xy/(2y)", lambda v: 6 * v.x * v.y / (2 * v.y), LINTERM, "3 * x"),
    ("xy/(xy)", lambda v: v.x * v.y / (v.x * v.y), float, "1.0"),
    ("xy/(xz)", lambda v: v.x * v.y / (v.x * v.z), NODE, "y / z"),
    ("(xy)**1", lambda v: (v.x * v.y) ** 1, QUADTERM, "x * y"),
    ("(xy)**2", lambda v: (v.x * v.y) ** 2, NODE, None),
    ("(xy)**0", lambda v: (v.x * v.y) ** 0, float, "1.0"),
    # expression
    ("(x+1)*(y+2)", lambda v: (v.x + 1) * (v.y + 2), EXPR, "2 + 2 * x + y + x * y"),
    ("(x+1)**2", lambda v: (v.x + 1) ** 2, EXPR, "1 + 2 * x + x ** 2"),
    ("(x-y)**2", lambda v: (v.x - v.y) ** 2, EXPR, "x ** 2 - 2 * x * y + y ** 2"),
    ("(xy+1)**2", lambda v: (v.x * v.y + 1) ** 2, NODE, None),
    ("E+0", lambda v: (v.x + v.y) + 0, EXPR, "x + y"),
    ("E*1", lambda v: (v.x + v.y) * 1, EXPR, "x + y"),
    ("E*0", lambda v: (v.x + v.y) * 0, EXPR, "0"),
    ("E/2", lambda v: (v.x + v.y) / 2, EXPR, "0.5 * x + 0.5 * y"),
    ("E**0 empty", lambda v: kx.expression() ** 0, float, "1.0"),
    ("1/E", lambda v: 1 / (v.x + 1), NODE, None),
    ("-E", lambda v: -(v.x - 2 * v.y + 1), EXPR, "-1 - x + 2 * y"),
    ("E-E", lambda v: (v.x + v.y) - (v.x + 1), EXPR, "-1 + y"),
    ("const2*x", lambda v: e_const(2) * v.x, LINTERM, "2 * x"),
    ("const1*x", lambda v: e_const(1) * v.x, kx.var, "x"),
    ("const0*x", lambda v: e_const(0) * v.x, float, "0.0"),
    ("x*(y+1)", lambda v: v.x * (v.y + 1), EXPR, "x + x * y"),
    ("(xy+1)*x", lambda v: (v.x * v.y + 1) * v.x, NODE, None),
    ("abs(E)", lambda v: abs(v.x + 1), NODE, "abs(1 + x)"),
    ("E & x", lambda v: (v.x + 1) & v.x, NODE, None),
    ("x | y", lambda v: v.x | v.y, NODE, None),
    ("nan const", lambda v: v.x + float("nan"), EXPR, "nan + x"),
    ("nan coef", lambda v: v.x * float("nan") + v.y, EXPR, "nan * x + y"),
]


@pytest.mark.parametrize("build, kind, text", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_result_kind_and_text(v, build, kind, text):
    result = build(v)
    assert type(result) is kind
    if text is not None:
        assert str(result) == text


@pytest.mark.parametrize("build, error, text", [
    (lambda v: v.x / 0, kx.ModelError, "Division of variable by zero"),
    (lambda v: 2 * v.x / 0, kx.ModelError, "Division by zero"),
    (lambda v: v.x * v.y / 0, kx.ModelError, "Division by zero of a bilinear term"),
    (lambda v: (v.x + 1) / 0, kx.ModelError, "Division by zero"),
    (lambda v: 2 * v.x / (v.x * v.y * 0), kx.ModelError, "Division by zero of a linear term"),
    (lambda v: v.x ** [1, 2], kx.ModelError,
     "Cannot obtain a power with a vector as an exponent"),
    (lambda v: (v.x + 1) ** np.array([1.0]), kx.ModelError,
     "Cannot obtain a power with a vector as an exponent"),
    (lambda v: v.x + "s", kx.ModelError, "Invalid operand in expression"),
    (lambda v: v.x * None, kx.ModelError, "Invalid operand in expression"),
    (lambda v: (v.x + 1) + [1, 2], kx.ModelError, "Invalid operand in expression"),
], ids=["x/0", "2x/0", "xy/0", "E/0", "2x/(0xy)", "x**list", "E**array", "x+str", "x*None", "E+list"])
def test_refusals(v, build, error, text):
    with pytest.raises(error) as info:
        build(v)
    if text is not None:
        assert str(info.value) == text


def test_operands_are_not_changed(v):
    e = v.x + 2 * v.y
    before = str(e)
    for result in (e + v.z, e - 1, e * 3, e / 2, e * (v.x + 1), -e, e ** 2):
        assert result is not e
    assert str(e) == before


@pytest.mark.parametrize("op", ["+=", "-=", "*=", "/=", "**="])
@pytest.mark.parametrize("make", [lambda v: v.x, lambda v: 2 * v.x, lambda v: v.x * v.y],
                         ids=["var", "linterm", "quadterm"])
def test_inplace_never_changes_small_kinds(v, make, op):
    a = make(v)
    keep, text = a, str(a)
    namespace = {"a": a, "b": v.z if op != "**=" else 3}
    exec(f"a {op} b", namespace)
    assert namespace["a"] is not keep
    assert str(keep) == text


@pytest.mark.parametrize("op, b", [("+=", 0), ("-=", 0), ("*=", 1), ("/=", 1), ("**=", 1)])
@pytest.mark.parametrize("make", [lambda v: v.x, lambda v: 2 * v.x, lambda v: v.x * v.y],
                         ids=["var", "linterm", "quadterm"])
def test_inplace_neutral_gives_object_itself(v, make, op, b):
    a = make(v)
    namespace = {"a": a, "b": b}
    exec(f"a {op} b", namespace)
    assert namespace["a"] is a


def test_inplace_division_by_zero_and_power_zero(v):
    a = v.x
    with pytest.raises(kx.ModelError, match="^Division by zero$"):
        a /= 0
    with pytest.raises(kx.ModelError, match="^Division by zero$"):
        a /= e_const(0)
    a **= 0
    assert a == 1.0 and type(a) is float


def test_expression_inplace_changes_identity_kept(v):
    e = v.x + 1
    keep = e
    e += v.y
    e -= 2
    e *= 2
    e /= 4
    assert e is keep
    assert str(e) == "-0.5 + 0.5 * x + 0.5 * y"
    e **= 1
    assert e is keep
    e += v.x * v.y
    e += (v.z + 1)
    assert e is keep
    assert str(e) == "0.5 + 0.5 * x + 0.5 * y + z + x * y"


@pytest.mark.parametrize("op, text", [("+=", "2 + 2 * x + 2 * x * y"), ("-=", "0")])
def test_expression_inplace_with_itself(v, op, text):
    e = v.x + v.x * v.y + 1
    keep = e
    namespace = {"e": e}
    exec(f"e {op} e", namespace)
    assert namespace["e"] is keep
    assert str(keep) == text


def test_subclass_on_the_left_is_refused(v):
    class Sub(kx.expression):
        pass

    s = Sub()
    with pytest.raises(kx.ModelError):
        s += v.x
    with pytest.raises(kx.ModelError):
        s += 1


def test_expression_inplace_multiply_by_zero_keeps_object(v):
    e = v.x + 1
    keep = e
    e *= 0
    assert e == 0.0 and type(e) is float
    assert str(keep) == "1 + x"


def test_expression_inplace_with_node_gives_node(v):
    e = v.x + 1
    keep = e
    e += kx.sin(v.y)
    assert type(e) is NODE
    assert str(keep) == "1 + x"


def test_array_operand_handed_to_numpy(v):
    arr = np.array([1.0, 2.0])
    for result in (v.x + arr, v.x - arr, v.x * arr, v.x / arr, (v.x + 1) + arr, 2 * v.x * arr,
                   v.x * v.y * arr):
        assert isinstance(result, np.ndarray) and result.shape == (2,)
    diff = v.x - arr
    assert [str(item) for item in diff] == ["-1 + x", "-2 + x"]
    quotient = v.x / np.array([2.0, 4.0])
    assert [str(item) for item in quotient] == ["0.5 * x", "0.25 * x"]


def test_quadterm_orders_variables(v):
    t = v.z * v.x
    assert t.extractQuadratic()[0][0] is v.x
    assert t.extractQuadratic()[1][0] is v.z


def test_extraction(v):
    e = 3 * v.y + 2 * v.x + v.x * v.y - 4 + v.z ** 2
    assert e.extractLinear() == ([v.x, v.y], [2.0, 3.0])
    firsts, seconds, coefs = e.extractQuadratic()
    assert firsts == [v.x, v.z] and seconds == [v.y, v.z] and coefs == [1.0, 1.0]
    assert v.x.extractLinear() == ([v.x], [1.0])
    assert v.x.extractQuadratic() == ([], [], [])
    assert (2 * v.x).extractLinear() == ([v.x], [2.0])
    assert (2 * v.x).extractQuadratic() == ([], [], [])
    assert (2 * v.x * v.y).extractLinear() == ([], [])
    assert (2 * v.x * v.y).extractQuadratic() == ([v.x], [v.y], [2.0])
    empty = kx.expression()
    assert str(empty) == "0"
    assert empty.extractLinear() == ([], []) and empty.extractQuadratic() == ([], [], [])


def test_unhashable_terms_and_expressions(v):
    for obj in (2 * v.x, v.x * v.y, v.x + 1):
        with pytest.raises(TypeError):
            hash(obj)


def test_subclass_instances_are_not_operands(v):
    class Sub(kx.expression):
        pass

    with pytest.raises(kx.ModelError):
        v.x + Sub()


def test_types_cannot_be_created(v):
    for cls in (kx.linterm, kx.quadterm):
        with pytest.raises(TypeError):
            cls()
