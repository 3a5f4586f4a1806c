"""Nonlinear expressions: result kinds, in-place rules, text form, linear and quadratic
read-off, and the independence of a built node from the objects it was built from."""
import math
import sys
import types
import warnings

import numpy as np
import pytest

import korvex as kx


def test_node_type(v):
    node = kx.sin(v.x)
    assert type(node) is kx.nonlin
    assert kx.nonlin.__name__ == "nonlinear"
    with pytest.raises(TypeError):
        kx.nonlin()
    assert repr(node) == str(node) == "sin(x)"


@pytest.mark.parametrize("build, text", [
    (lambda v: v.x + kx.exp(v.y), "exp(y) + x"),
    (lambda v: (v.x + v.y) * kx.exp(v.z), "(x + y) * exp(z)"),
    (lambda v: v.x - (kx.exp(v.y) + v.z), "x - (exp(y) + z)"),
    (lambda v: kx.exp(v.x) - (kx.exp(v.y) - v.z), "exp(x) - (exp(y) - z)"),
    (lambda v: kx.exp(v.x) / (kx.exp(v.y) * kx.exp(v.z)), "exp(x) / (exp(y) * exp(z))"),
    (lambda v: kx.exp(v.x) / (kx.exp(v.y) / v.z), "exp(x) / (exp(y) / z)"),
    (lambda v: kx.exp(v.x) * kx.exp(v.y) / kx.exp(v.z), "exp(x) * exp(y) / exp(z)"),
    (lambda v: -(kx.exp(v.x) + v.y), "-(exp(x) + y)"),
    (lambda v: -kx.exp(v.x), "-exp(x)"),
    (lambda v: (-kx.exp(v.x)) ** 2, "(-exp(x)) ** 2"),
    (lambda v: -(kx.exp(v.x) ** 2), "-exp(x) ** 2"),
    (lambda v: (kx.exp(v.x) + 1) ** 2, "(exp(x) + 1) ** 2"),
    (lambda v: v.x ** kx.exp(v.y) ** 2, "x ** exp(y) ** 2"),
    # ** groups to the right: only a power on the left of a power needs parentheses
    (lambda v: (v.x ** kx.exp(v.y)) ** 2, "(x ** exp(y)) ** 2"),
    (lambda v: (v.x ** v.y) ** 2, "(x ** y) ** 2"),
    # y ** 2 of a variable is a quadratic term printed as a power
    (lambda v: v.x ** (v.y ** 2), "x ** y ** 2"),
    (lambda v: v.x ** (3 * v.y ** 2), "x ** (3 * y ** 2)"),
    (lambda v: v.x ** (v.y * v.z), "x ** (y * z)"),
    (lambda v: (2.5 * v.x) ** kx.exp(v.y), "(2.5 * x) ** exp(y)"),
    (lambda v: kx.max(v.x, v.y), "max(x, y)"),
    (lambda v: kx.exp(v.x) & kx.sin(v.y), "and(exp(x), sin(y))"),
    (lambda v: kx.exp(v.x) + (-1) * v.y, "exp(x) + -y"),
    (lambda v: kx.exp(v.x) + 2.5 * v.y, "exp(x) + 2.5 * y"),
    (lambda v: kx.exp(v.x) + 3 * v.y ** 2, "exp(x) + 3 * y ** 2"),
    (lambda v: kx.exp(v.x) + 3 * v.x * v.y, "exp(x) + 3 * x * y"),
    (lambda v: (-kx.exp(v.x)) * 2, "-exp(x) * 2"),
    (lambda v: abs(kx.exp(v.x)), "abs(exp(x))"),
])
def test_text(v, build, text):
    node = build(v)
    assert type(node) is kx.nonlin
    assert str(node) == repr(node) == text
    # Where the text is Python, Python reads it as the same tree: same value at a point.
    if not any(word in text for word in ("and(", "or(", "user(", "pwl(")):
        point = dict(x=1.3, y=0.7, z=0.4, w=1.1, u=0.9)
        names = dict(point, exp=math.exp, sin=math.sin, abs=abs, max=max)
        expected = build(types.SimpleNamespace(**point))
        if not isinstance(expected, float):  # max of numbers stays a node
            expected = kx.evaluate(expected, solution=[])
        assert eval(text, names) == pytest.approx(expected)


def test_text_depth_budget(v):
    node = v.x
    for _ in range(64):
        node = kx.sin(node)
    assert str(node) == "sin(" * 64 + "x" + ")" * 64
    for _ in range(2):  # whatever stands 65 levels down is cut off
        node = kx.sin(node)
        assert str(node) == "sin(" * 65 + "[MAX RECURS LEV]" + ")" * 65
    node = kx.sin(3)
    for _ in range(70):
        node = kx.exp(node + v.x)
    assert str(node).count("[MAX RECURS LEV]") == 1


@pytest.mark.parametrize("build, kind, text", [
    (lambda n, v: n + 0, kx.nonlin, "exp(x)"),
    (lambda n, v: n - 0, kx.nonlin, "exp(x)"),
    (lambda n, v: 0 + n, kx.nonlin, "exp(x)"),
    (lambda n, v: n * 1, kx.nonlin, "exp(x)"),
    (lambda n, v: 1 * n, kx.nonlin, "exp(x)"),
    (lambda n, v: n ** 1, kx.nonlin, "exp(x)"),
    (lambda n, v: n / 1, kx.nonlin, "exp(x)"),
    (lambda n, v: n * 0, float, "0.0"),
    (lambda n, v: 0 * n, float, "0.0"),
    (lambda n, v: 0 / n, float, "0.0"),
    (lambda n, v: n ** 0, float, "1.0"),
    (lambda n, v: 1 ** n, float, "1.0"),
    (lambda n, v: n * -1, kx.nonlin, "-exp(x)"),
    (lambda n, v: n / 2, kx.nonlin, "exp(x) / 2"),
    (lambda n, v: 2 / n, kx.nonlin, "2 / exp(x)"),
    (lambda n, v: n - kx.sin(v.y), kx.nonlin, "exp(x) - sin(y)"),
    (lambda n, v: 0 - n, kx.nonlin, "-exp(x)"),
    (lambda n, v: n * v.y, kx.nonlin, "exp(x) * y"),
    (lambda n, v: 3 * n, kx.nonlin, "exp(x) * 3"),
    (lambda n, v: n + v.y + 1, kx.nonlin, "exp(x) + 1 + y"),
    (lambda n, v: n ** v.y, kx.nonlin, "exp(x) ** y"),
])
def test_result_kinds(v, build, kind, text):
    n = kx.exp(v.x)
    result = build(n, v)
    assert type(result) is kind and str(result) == text
    assert result is not n and str(n) == "exp(x)"


@pytest.mark.parametrize("build, text", [
    (lambda v: kx.exp(v.x) * -1, "exp(x) * -2.0"),
    (lambda v: product(v, "x", "y", number=4.0), "exp(x) * exp(y) * 4.0 * 2.0"),
    (lambda v: kx.exp(v.x) * 4.0, "exp(x) * 8.0"),
    (lambda v: 4 * kx.exp(v.x), "exp(x) * 8.0"),
    (lambda v: kx.exp(v.x) + v.y, "(exp(x) + y) * 2.0"),
])
def test_scaled_copies(v, build, text):
    node = build(v)
    before = str(node)
    assert str(kx.Sum(2) * node) == text
    assert str(node) == before


def test_sum_arithmetic_leaves_operands(v):
    s1 = kx.sin(v.x) + v.x + 1
    s2 = kx.cos(v.y) + v.y
    assert str(s1) == "sin(x) + 1 + x" and str(s2) == "cos(y) + y"
    assert str(s1 + s2) == "sin(x) + cos(y) + 1 + x + y"
    assert str(s1 - s2) == "sin(x) + -cos(y) + 1 + x - y"
    assert (str(s1), str(s2)) == ("sin(x) + 1 + x", "cos(y) + y")


@pytest.mark.parametrize("op, operand", [
    ("__add__", lambda v: np.array([1.0, 2.0])),
    ("__sub__", lambda v: np.array([1.0, 2.0])),
    ("__mul__", lambda v: np.array([2.0, 3.0])),
    ("__truediv__", lambda v: np.array([2.0, 4.0])),
])
def test_vector_right_operand_goes_elementwise(v, op, operand):
    n = kx.exp(v.x)
    result = getattr(n, op)(operand(v))
    assert isinstance(result, np.ndarray) and result.shape == (2,)
    expected = {"__add__": ["exp(x) + 1.0", "exp(x) + 2.0"],
                "__sub__": ["exp(x) + -1.0", "exp(x) + -2.0"],
                "__mul__": ["exp(x) * 2.0", "exp(x) * 3.0"],
                "__truediv__": ["exp(x) * 0.5", "exp(x) * 0.25"]}[op]
    assert [str(item) for item in result] == expected


def test_vector_exponent_is_refused(v):
    n = kx.exp(v.x)
    with pytest.raises(kx.ModelError, match="Cannot obtain a power with a vector as an exponent"):
        n ** np.array([1.0, 2.0])
    with pytest.raises(kx.ModelError, match="Cannot obtain a power with a vector as an exponent"):
        n **= [1, 2]


def test_division_by_zero(v):
    n = kx.exp(v.x)
    for divisor in (0, 0.0, kx.Sum(0)):
        with pytest.raises(kx.ModelError, match="Division by zero"):
            n / divisor
        with pytest.raises(kx.ModelError, match="Division by zero"):
            n /= divisor


def test_division_of_a_number_by_a_constant_expression():
    assert 3 / kx.Sum(1) == 3


def product(v, *names, number=None):
    """A Product node over exp(name) built in place, with an optional trailing number."""
    node = kx.exp(getattr(v, names[0]))
    for name in names[1:]:
        node *= kx.exp(getattr(v, name))
    if number is not None:
        node *= number
    return node


@pytest.mark.parametrize("left, right, text", [
    (lambda v: product(v, "x", number=2.0), lambda v: 0.5, "exp(x)"),
    (lambda v: product(v, "x", "y"), lambda v: product(v, "z", "w"),
     "exp(x) * exp(y) * exp(z) * exp(w) * 1.0"),
    (lambda v: product(v, "x", number=2.0), lambda v: product(v, "z", number=0.5),
     "exp(x) * exp(z)"),
    (lambda v: product(v, "x", "y", number=3.0), lambda v: 1 / 2, "exp(x) * exp(y) * 1.5"),
    (lambda v: product(v, "x", number=2.0), lambda v: v.y, "exp(x) * y * 2.0"),
    (lambda v: product(v, "x", "y"), lambda v: 3, "exp(x) * exp(y) * 3"),
])
def test_inplace_multiply_changes_the_product(v, left, right, text):
    node = left(v)
    before = id(node)
    node *= right(v)
    assert id(node) == before and str(node) == text


def test_inplace_divide_by_a_number_scales_the_product(v):
    node = product(v, "x", "y", number=3.0)
    same = node
    node /= 2
    assert node is same and str(node) == "exp(x) * exp(y) * 1.5"


@pytest.mark.parametrize("factor", [
    lambda v: 0,
    lambda v: product(v, "z", "w", number=0),
])
def test_zero_factor_leaves_the_product_unchanged(v, factor):
    node = product(v, "x", number=2.0)
    original = node
    node *= factor(v)
    assert node == 0.0 and type(node) is float
    assert str(original) == "exp(x) * 2.0"


def test_other_inplace_rules(v):
    n = kx.exp(v.x)
    n -= kx.sin(v.y)
    assert str(n) == "exp(x) + -sin(y)"
    s = kx.sin(v.x) + v.y
    same = s
    s += v.w
    assert s is same and str(s) == "sin(x) + y + w"
    p = kx.exp(v.x) ** v.z
    same = p
    p **= v.y
    assert p is same and str(p) == "exp(x) ** (y * z)"
    d = v.w / kx.exp(v.x)
    same = d
    d /= v.y
    assert d is same and str(d) == "w / (exp(x) * y)"
    assert str(n) == "exp(x) + -sin(y)"


def test_sum_node_owns_its_linear_part(v):
    e = v.x + v.y
    s = kx.sin(v.z) + e
    s += v.w
    assert str(s) == "sin(z) + x + y + w"
    assert str(e) == "x + y"
    s = e + kx.sin(v.z)
    s -= v.x
    assert str(e) == "x + y"
    total = kx.Sum(kx.sin(v.z), e, v.w)
    assert str(total) == "sin(z) + x + y + w" and str(e) == "x + y"
    s = kx.sin(v.z) + v.u
    total = kx.Sum(0, s, v.w)
    assert str(total) == "sin(z) + w + u" and str(s) == "sin(z) + u"
    t = kx.cos(v.z) + e
    s = kx.sin(v.z) + v.u
    s += t
    s += v.w
    assert str(e) == "x + y" and str(t) == "cos(z) + x + y"


def test_divisor_and_exponent_of_others_stay_unchanged(v):
    m = product(v, "x", "y")
    q = v.w / m
    q /= v.u
    assert str(q) == "w / (exp(x) * u * exp(y))"
    assert str(m) == "exp(x) * exp(y)"
    e = product(v, "y", "z", number=2.0)
    p = kx.exp(v.x) ** e
    p **= v.u
    assert str(p) == "exp(x) ** (exp(y) * exp(z) * u * 2.0)"
    assert str(e) == "exp(y) * exp(z) * 2.0"


def test_max_keeps_a_copy_of_the_callers_list(v):
    terms = [v.x, v.y]
    node = kx.max(terms)
    terms.append(v.z)
    terms[0] = v.w
    assert str(node) == "max(x, y)"


@pytest.mark.parametrize("update, text", [
    (lambda s: s + s * 2, "sin(x) + (sin(x) + y) * 2 + y"),
    (lambda s: s.__iadd__(s * 2), "sin(x) + (sin(x) + y) * 2 + y"),
    (lambda s: s.__iadd__(s), "sin(x) + sin(x) + 2 * y"),
    (lambda s: s.__iadd__(kx.cos(s)), "sin(x) + cos(sin(x) + y) + y"),
    (lambda s: s.__ior__(kx.cos(s)), "or(sin(x) + y, cos(sin(x) + y))"),
])
def test_node_never_holds_itself(v, update, text):
    s = kx.sin(v.x) + v.y
    assert str(update(s)) == text


def test_node_never_holds_itself_in_products_and_sets(v):
    p = product(v, "x", number=2.0)
    p *= p
    assert str(p) == "exp(x) * exp(x) * 4.0"
    a = kx.Or(v.x, v.y)
    a |= a
    assert str(a) == "or(x, y, x, y)"
    a = kx.Or(v.x, v.y)
    a |= kx.sin(a)
    assert str(a) == "or(x, y, sin(or(x, y)))"
    d = v.w / product(v, "x", "y")
    d /= d
    assert str(d) == "w / (exp(x) * w / (exp(x) * exp(y)) * exp(y))"


@pytest.mark.parametrize("build, linear", [
    (lambda v: v.x ** 5 - 7 * v.x, ([("x", -7.0)])),
    (lambda v: 3 * (v.x + kx.exp(v.y)) / 2, [("x", 1.5)]),
    (lambda v: kx.log(kx.exp(v.y)), []),
    (lambda v: kx.exp(v.x) * v.y, []),
    (lambda v: kx.exp(v.x) + 2 * v.x + v.y ** 2 + 5, [("x", 2.0)]),
    (lambda v: -(kx.exp(v.z) + v.x), [("x", -1.0)]),
    (lambda v: (kx.exp(v.z) + v.x) / 4, [("x", 0.25)]),
    (lambda v: (kx.exp(v.z) + v.x) * 2 + (kx.sin(v.z) + v.x), [("x", 3.0)]),
    (lambda v: (kx.exp(v.z) + v.x) * 2 - (kx.sin(v.z) + 2 * v.x), []),
    (lambda v: kx.max(v.x, v.y) - (kx.exp(v.z) + v.y + 3 * v.x), [("x", -3.0), ("y", -1.0)]),
])
def test_extract_linear(v, build, linear):
    variables, coefficients = build(v).extractLinear()
    assert [str(var) for var in variables] == [name for name, _ in linear]
    assert all(var is getattr(v, str(var)) for var in variables)
    assert coefficients == [c for _, c in linear]


@pytest.mark.parametrize("build, quadratic", [
    (lambda v: kx.exp(v.x) + 2 * v.x + v.y ** 2 + 5, [("y", "y", 1.0)]),
    (lambda v: kx.exp(v.z) + 3 * v.x * v.y, [("x", "y", 3.0)]),
    (lambda v: (kx.exp(v.z) + v.x * v.y + v.x ** 2) * -2, [("x", "x", -2.0), ("x", "y", -2.0)]),
    (lambda v: v.x ** 5 - 7 * v.x, []),
])
def test_extract_quadratic(v, build, quadratic):
    first, second, coefficients = build(v).extractQuadratic()
    assert list(zip(map(str, first), map(str, second), coefficients)) == quadratic


@pytest.mark.parametrize("depth, linear", [(10, [1.0]), (61, [-1.0]), (70, [])])
def test_extraction_depth_budget(v, depth, linear):
    node = kx.exp(v.z) + v.x
    for _ in range(depth):
        node = -node
    assert node.extractLinear()[1] == linear


def test_truth_value_of_logical_nodes_warns(v):
    with pytest.warns(kx.ModelWarning, match="Converting logical nonlinear expression to Boolean"):
        assert bool(kx.Or(v.x, v.y)) is True
    with warnings.catch_warnings():
        warnings.simplefilter("error", kx.ModelWarning)
        assert bool(kx.sin(v.x)) is True
        with pytest.raises(kx.ModelWarning):
            bool(kx.exp(v.x) & v.y)


def test_reference_counts_stay_level(v):
    x, y, z = v.x, v.y, v.z
    before = [sys.getrefcount(obj) for obj in (x, y, z)]
    for _ in range(5000):
        s = kx.sin(x) + y
        s += x
        s -= kx.cos(s)
        p = kx.exp(x) * kx.exp(y)
        p *= 2.0
        p *= p
        d = z / p
        d /= y
        d **= s
        m = kx.max([x, y, s]) - kx.min(x, 2)
        t = (s + m) * (d - 1) / (p + 3) + abs(m)
        str(t)
        t.extractLinear()
        t.extractQuadratic()
        kx.sin(np.array([x, y, t], dtype=object))
        q = t | m
        q |= q
        q.extractLinear()
        str(q)
    del s, p, d, m, t, q
    assert [sys.getrefcount(obj) for obj in (x, y, z)] == before
