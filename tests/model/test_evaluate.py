"""korvex.evaluate: values of every operand kind at a list, array or dict point, the shape of
the result, the nesting limit, the errors, and problem.getSolution's evaluation after a
solve."""
import math
import warnings

import numpy as np
import pytest

import korvex as kx


@pytest.fixture(scope="module")
def model():
    kx.setOutputEnabled(False)
    p = kx.problem()
    x, y, z = (p.addVariable(name=n, lb=-10, ub=10) for n in "xyz")
    yield p, x, y, z
    kx.setOutputEnabled(True)


@pytest.fixture
def unlinked():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        return kx.var(name="u"), kx.var(name="w")


POINT = [1.5, -2.0, 0.25]  # x, y, z


@pytest.mark.parametrize("build, value", [
    (lambda x, y, z: x + 2 * y, 1.5 - 4.0),
    (lambda x, y, z: 3 * x, 4.5),
    (lambda x, y, z: x * y, -3.0),
    (lambda x, y, z: x ** 2 + 2 * x * y - z + 7, 2.25 - 6.0 - 0.25 + 7),
    (lambda x, y, z: kx.sin(x) * kx.exp(z), math.sin(1.5) * math.exp(0.25)),
    (lambda x, y, z: kx.log(x) + kx.log10(z) + kx.sqrt(z),
     math.log(1.5) + math.log10(0.25) + 0.5),
    (lambda x, y, z: kx.abs(y) + kx.sign(y) + kx.erf(z) + kx.erfc(z), 2.0 - 1.0 + 1.0),
    (lambda x, y, z: kx.cos(x) + kx.tan(z) + kx.atan(y),
     math.cos(1.5) + math.tan(0.25) + math.atan(-2)),
    (lambda x, y, z: kx.asin(z) + kx.acos(z), math.pi / 2),
    (lambda x, y, z: kx.max(x, y, z) - kx.min(x, y, z), 3.5),
    (lambda x, y, z: x / y - z ** x + -kx.exp(x), -0.75 - 0.25 ** 1.5 - math.exp(1.5)),
    (lambda x, y, z: x ** (y + 2) - (y + 2), 1.0),  # power and minus by 0.0 are fine
])
def test_values(model, build, value):
    p, x, y, z = model
    expr = build(x, y, z)
    got = kx.evaluate(expr, solution=POINT)
    assert type(got) is float
    assert got == pytest.approx(value)
    assert kx.evaluate(expr, solution=np.array(POINT), problem=p) == got


def test_done_when_examples(model):
    p, x, y, z = model
    assert kx.evaluate(x + 2 * y, solution=[1, 2, 0]) == 5.0
    assert kx.evaluate(kx.pwl({(0, 1): 2 * x, (1, 2): x + 1}), solution=[0.5, 0, 0]) == 1.0


@pytest.mark.parametrize("values, expected", [
    ((0.5, 1.0), (1.0, 1.0)),
    ((4e-6, 1.0), (0.0, 1.0)),   # at most miptol counts as false
    ((0.5, 0.5), (1.0, 0.0)),
    ((0.9999999, 0.0), (0.0, 1.0)),  # above 1 - miptol counts as true
])
def test_logical_thresholds(model, values, expected):
    p, x, y, z = model
    got = kx.evaluate(kx.And(x, y), kx.Or(x, y), solution=[*values, 0])
    assert got == expected


def test_shapes(model):
    p, x, y, z = model
    point = [1.0, 2.0, 3.0]
    assert kx.evaluate(x, y, solution=point) == (1.0, 2.0)
    assert kx.evaluate((x, [y, (z, 4)], {"a": x * y, 7: [z]}), solution=point) == \
        (1.0, [2.0, (3.0, 4.0)], {"a": 2.0, 7: [3.0]})
    arr = np.array([[x, x + y], [kx.sin(z), 2]], dtype=object)
    got = kx.evaluate(arr, solution=point)
    assert isinstance(got, np.ndarray) and got.dtype == np.float64 and got.shape == (2, 2)
    assert got.tolist() == [[1.0, 3.0], [math.sin(3.0), 2.0]]
    assert kx.evaluate(range(2), solution=point) == [0.0, 1.0]
    with pytest.raises(kx.InterfaceError, match="NumPy arrays must have object dtype"):
        kx.evaluate(np.array([1.0, 2.0]), solution=point)


def test_dict_point(model, unlinked):
    p, x, y, z = model
    assert kx.evaluate(x + y, solution={x: 1, y: 2}) == 3.0
    assert kx.evaluate(x + y, solution={0: 1, 1: 2}, problem=p) == 3.0
    assert kx.evaluate(x + y, solution={0: 1, y: 2}) == 3.0
    u, w = unlinked
    assert kx.evaluate(u * w + u, solution={u: 2, w: 4}) == 10.0
    with pytest.raises(kx.ModelError, match="Variable has no value"):
        kx.evaluate(x + z, solution={x: 1})
    # Lookups compare variables; comparisons build constraints again afterwards.
    assert kx.getConstraintOperatorsEnabled()
    assert isinstance(x <= 1, kx.constraint)


@pytest.mark.parametrize("call, error, text", [
    (lambda m, u: kx.evaluate(), kx.InterfaceError, "requires one or more Python objects"),
    (lambda m, u: kx.evaluate(m[1]), kx.InterfaceError, "at least one of the two arguments"),
    (lambda m, u: kx.evaluate(m[1], problem=3), kx.InterfaceError, "must be an korvex.problem"),
    (lambda m, u: kx.evaluate(m[1], solution=(1, 2, 3)), kx.InterfaceError,
     "must be a dictionary, a list"),
    (lambda m, u: kx.evaluate(m[1], "x", solution=[1, 2, 3]), kx.InterfaceError,
     "cannot contain strings"),
    (lambda m, u: kx.evaluate(u[0], solution=[1]), kx.InterfaceError,
     'Argument "problem" is necessary'),
    (lambda m, u: kx.evaluate(u[0], solution=[1, 2, 3], problem=m[0]), kx.ModelError,
     "does not belong to this problem"),
    (lambda m, u: kx.evaluate({1, 2}, solution=[1]), RuntimeError, "Cannot evaluate object"),
    (lambda m, u: kx.evaluate(m[3], solution=[1, 2]), kx.ModelError,
     "Variable cannot be identified"),
    (lambda m, u: kx.evaluate(m[1], solution=[1, 2], problem=m[0]), kx.InterfaceError,
     "Mismatched lengths in arguments: expected 3, found 2"),
    (lambda m, u: kx.evaluate(m[1], solution=["a", 1, 2]), TypeError, "must be real number"),
    (lambda m, u: kx.evaluate(m[1] / (m[2] + 2), solution=[1, -2, 0]), ZeroDivisionError,
     "Division by zero in evaluation of expression containing fraction"),
    (lambda m, u: kx.evaluate(m[1], problem=kx.problem()), kx.ModelError,
     "Solution is not available"),
    (lambda m, u: kx.evaluate(m[1], solution={0: 1}, problem=kx.problem()), kx.ModelError,
     "Variable has no value"),
])
def test_errors(model, unlinked, call, error, text):
    with pytest.raises(error, match=text):
        call(model, unlinked)


def test_variables_of_other_problems(model):
    p, x, y, z = model
    other = kx.problem()
    gone = other.addVariable()
    other.delVariable(gone)
    with pytest.raises(kx.ModelError, match="^Variable in korvex.evaluate has been deleted"):
        kx.evaluate(gone, solution=[1.0])
    with pytest.raises(kx.ModelError, match="^Variable in korvex.evaluate is from a different"):
        kx.evaluate(x, solution=[], problem=other)


def test_nesting_limit(model):
    p, x, y, z = model
    node = x
    for _ in range(63):
        node = kx.sin(node)
    assert kx.evaluate(node, solution=[1.0, 0, 0]) == pytest.approx(
        _nested_sin(1.0, 63))
    for deeper in (kx.sin(node), [node]):
        with pytest.raises(RuntimeError, match="exceeded recursion depth limit"):
            kx.evaluate(deeper, solution=[1.0, 0, 0])


def _nested_sin(v, n):
    for _ in range(n):
        v = math.sin(v)
    return v


@pytest.mark.parametrize("at, value", [
    (0.5, 1.0), (-1.0, -2.0), (1.0, 2.0), (0.0, 0.0), (2.0, 3.0), (4.0, 5.0),
])
def test_pwl_values(model, at, value):
    p, x, y, z = model
    f = kx.pwl({(0, 1): 2 * x, (1, 2): x + 1})  # breakpoints (0,0) (1,2) (2,3)
    assert kx.evaluate(f, solution=[at, 0, 0]) == value


def at(f, v):
    return kx.evaluate(f, solution=[v, 0, 0])


def test_pwl_jumps_and_ends(model):
    p, x, y, z = model
    f = kx.pwl({(1, 2): 4 * x, (2, 4): 2, (4, 5): -1})
    # At a jump the segment to the right gives the value; past the end the last one extends.
    assert [at(f, v) for v in (1.5, 2.0, 3.0, 4.0, 5.0, 6.0)] == [6.0, 2.0, 2.0, -1.0, -1.0, -1.0]
    g = kx.pwl({(1, 1): 5, (1, 2): x})
    assert at(g, 1.0) == 1.0
    with pytest.raises(kx.InterfaceError, match="discontinuity at first breakpoint"):
        at(g, 0.0)
    h = kx.pwl({(0, 1): x, (1, 1): 5})
    assert at(h, 1.0) == 5.0
    with pytest.raises(kx.InterfaceError, match="discontinuity at last breakpoint"):
        at(h, 2.0)


def test_user_function(model):
    p, x, y, z = model
    calls = []

    def f(a, b):
        calls.append((a, b))
        return (a * b, b, a)

    assert kx.evaluate(kx.user(f, x, y + 1), solution=[2, 3, 0]) == 8.0
    assert calls == [(2.0, 4.0)]

    def bad(a):
        raise KeyError("inside")

    with pytest.raises(KeyError, match="inside"):
        kx.evaluate(x + kx.user(bad, x), solution=[1, 2, 3])


def test_solution_query(model):
    p, x, y, z = model
    p.addConstraint(x + y + z <= 6)
    p.addConstraint(x - y == 1)
    p.setObjective(x + 2 * y + 3 * z, sense=kx.maximize)
    p.optimize()
    sol = p.getSolution()
    assert sol == pytest.approx([-1.5, -2.5, 10.0])  # the unique optimum
    assert kx.evaluate(x + y, problem=p) == pytest.approx(sol[0] + sol[1])
    got = p.getSolution(x, [y, (z, 0)], {"s": kx.sin(x) + x * y}, "z", 2)
    assert got[0] == sol[0]
    assert got[1] == [sol[1], (sol[2], sol[0])]
    assert got[2]["s"] == pytest.approx(math.sin(sol[0]) + sol[0] * sol[1])
    assert got[3:] == (sol[2], sol[2])
    assert p.getSolution(np.array([x, y], dtype=object)).tolist() == sol[:2]
    for index in (3, -1, 2 ** 70):
        with pytest.raises(kx.InterfaceError, match="out-of-range index"):
            p.getSolution(index)
    with pytest.raises(kx.InterfaceError, match="out-of-range index"):
        p.getSolution("nosuchname")
