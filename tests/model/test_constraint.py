"""Constraints outside a problem: construction, bounds and their compact storage, attributes,
copies, names, texts, truth value, and the independence of a constraint's body from the objects
it was built from."""
import gc
import re
import sys
import types
import warnings

import numpy as np
import pytest

import korvex as kx

INF = 1e20
ME, IE = kx.ModelError, kx.InterfaceError


def bounds(c):
    return c.lb, c.ub


def body(c):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        return c.body


# ---- Comparisons and the constructor --------------------------------------------------------

@pytest.mark.parametrize("build, expected, text", [
    (lambda v: v.x + 2 * v.y <= 1, (-INF, 1.0, 1), "x + 2 * y"),
    (lambda v: v.x + 2 * v.y >= 1, (1.0, INF, 2), "x + 2 * y"),
    (lambda v: 2 * v.x == 3 + v.y, (3.0, 3.0, 3), "2 * x - y"),
    (lambda v: 1 <= v.x, (1.0, INF, 2), "x"),
    (lambda v: v.x <= v.x, (-INF, 0.0, 1), "0.0"),
    (lambda v: kx.sin(v.x) <= 3, (-INF, 3.0, 1), "sin(x)"),
    (lambda v: 3 <= kx.sin(v.x), (3.0, INF, 2), "sin(x)"),
])
def test_comparison_builds_unlinked_constraint(v, build, expected, text):
    c = build(v)
    assert type(c) is kx.constraint
    assert (c.lb, c.ub, c.type) == expected
    assert str(c.getBody()) == text
    assert c.index is None
    assert re.fullmatch(r"R\d+", str(c)) and repr(c) == str(c)


@pytest.mark.parametrize("kwargs, expected", [
    (dict(lb=0, ub=1), (0.0, 1.0, 4)),
    (dict(ub=5), (-INF, 5.0, 1)),
    (dict(lb=-1e30, ub=1e30), (-INF, INF, 5)),
    (dict(lb=2, ub=1.9999995), (2.0, 1.9999995, 4)),
    (dict(rhs=3, type=1), (-INF, 3.0, 1)),
    (dict(rhs=3, type=2), (3.0, INF, 2)),
    (dict(rhs=3, type=3), (3.0, 3.0, 3)),
    (dict(rhs=10, rhsrange=-3, type=4), (7.0, 10.0, 4)),
    (dict(rhs=10, rhsrange=3, type=4), (7.0, 10.0, 4)),
    (dict(rhs=10, type=5), (-INF, INF, 5)),
    (dict(lb=1, ub=4, type=4), (1.0, 4.0, 4)),
    (dict(lb=np.float64(2), ub=np.array(3.0)), (2.0, 3.0, 4)),
])
def test_constructor_bounds(v, kwargs, expected):
    c = kx.constraint(body=v.x + v.y, **kwargs)
    assert (c.lb, c.ub, c.type) == expected


@pytest.mark.parametrize("kwargs, error, text", [
    (dict(constraint=True, ub=1), ME,
     "When the constraint argument is provided, no other arguments except the name may be "
     "provided"),
    (dict(constraint=True, type=1), ME, "When the constraint argument"),
    (dict(ub=1), ME, "Constraint body must be provided"),
    (dict(body="x", rhsrange=1), ME,
     "When rhsrange argument is provided, rhs argument must also be provided"),
    (dict(body=1, rhs=1, lb=0), ME, "Cannot provide both right-hand side and bounds arguments"),
    (dict(body=1, rhs=1), ME, "Constraint type must be provided"),
    (dict(body=1, rhs=1, type=4), ME, "Range constraints require the rhsrange argument"),
    (dict(body=1), ME, "Constraint right-hand side or bounds must be provided"),
    (dict(body=1, type=1, ub=2), ME, "Cannot provide both type and bounds arguments"),
    (dict(body=1, lb="a"), ME, "Invalid lower bound argument: expected a number"),
    (dict(body=1, ub=np.array([1.0])), ME, "Invalid upper bound argument: expected a number"),
    (dict(body=1, lb=2, ub=1.99), ME, "Constraint defined infeasible: lower bound > upper bound"),
    (dict(body=1, rhs="a", type=1), ME, "Invalid rhs argument: expected a number"),
    (dict(body=1, rhs=1, rhsrange=[1], type=4), ME,
     "Invalid rhsrange argument: expected a number"),
    (dict(body=1, rhs=1, type=7), ME, "Invalid type 7: expected korvex.leq, korvex.geq, "
                                      "korvex.eq"),
    (dict(body=1, ub=1, name=3), ME, "Constraint name must be a string"),
    (dict(body="x", ub=1), ME, "Invalid expression passed as body of constraint"),
    (dict(body=[1, 2], ub=1), ME, "Invalid expression passed as body of constraint"),
    (dict(constraint=3), ME, "Invalid constraint object passed to korvex.constraint"),
    (dict(body=1, ub=1, type="a"), TypeError, ""),
    (dict(body=1, ub=1, type=1, sense=1), TypeError, "'sense'"),
    (dict(body=np.array(2.0), ub=1), ME, "Invalid expression passed as body of constraint"),
])
def test_constructor_refusals(kwargs, error, text):
    with pytest.raises(error, match="^" + re.escape(text)):
        kx.constraint(**kwargs)


def test_constructor_positional_order_and_old_keyword(v):
    c = kx.constraint(None, v.x, 1, 2, 0, None, "c")
    assert (c.lb, c.ub, str(c)) == (1.0, 2.0, "c")
    with pytest.warns(kx.DeprecationWarning, match="^Deprecated in Korvex 9.5: function called "
                      "with old argument names"):
        c = kx.constraint(body=v.x, rhs=4, sense=2)
    assert bounds(c) == (4.0, INF)


def test_constructor_refuses_second_call_and_recovers_after_failure(v):
    c = kx.constraint.__new__(kx.constraint)
    with pytest.raises(ME, match="^Constraint right-hand side or bounds must be provided$"):
        kx.constraint.__init__(c, body=v.x)
    with pytest.raises(ME, match="^Invalid upper bound argument: expected a number$"):
        kx.constraint.__init__(c, body=v.x, ub="a")
    kx.constraint.__init__(c, body=v.x, ub=3)
    assert bounds(c) == (-INF, 3.0)
    with pytest.raises(IE, match="^Cannot re-initialize a constraint$"):
        c.__init__(body=v.x, ub=3)


def test_zero_dimensional_object_array_body(v):
    arr = np.empty((), dtype=object)
    arr[()] = v.x + v.y
    c = kx.constraint(body=arr, ub=1)
    assert str(c.getBody()) == "x + y"


@pytest.mark.parametrize("truth, expected", [(True, 0.0), (False, 1.0)])
def test_constant_constraints(truth, expected):
    word = "true" if truth else "false"
    with pytest.warns(kx.ModelWarning, match=f"^Creating always-{word} constraint$"):
        c = kx.constraint(truth, name="k")
    assert (c.lb, c.ub, c.getBody(), str(c)) == (expected, expected, 0.0, "k")
    with warnings.catch_warnings():
        warnings.simplefilter("error", kx.ModelWarning)
        with pytest.raises(kx.ModelWarning):
            kx.constraint(truth)


# ---- Bodies are the constraint's own --------------------------------------------------------

@pytest.mark.parametrize("make", [
    lambda c: c.copy(),
    lambda c: kx.constraint(constraint=c),
    lambda c: kx.constraint(c, name="other"),
])
def test_derived_constraint_has_own_body(v, make):
    c1 = kx.constraint(body=v.x * v.y + v.z, lb=-2, ub=5)
    c2 = make(c1)
    b = body(c1)
    b += v.x
    assert str(c2.getBody()) == "z + x * y"
    assert bounds(c2) == (-2.0, 5.0)
    assert str(body(c1)) == "x + z + x * y"


def test_constructor_keeps_own_copy_of_body(v):
    e = v.x + v.y
    node = kx.sin(v.x) * v.y
    c = kx.constraint(body=e, ub=1)
    d = kx.constraint(body=node, ub=1)
    e += v.z
    node *= 2
    assert str(c.getBody()) == "x + y"
    assert str(d.getBody()) == "sin(x) * y"
    assert kx.constraint(body=v.x, ub=1).getBody() is v.x


def test_get_body_returns_a_copy(v):
    c = v.x + v.y <= 4
    b = c.getBody()
    b += v.z
    assert str(c.getBody()) == "x + y"


def test_comparison_of_node_keeps_own_body(v):
    p = v.x * v.y * v.z
    c = p <= 3
    p *= 2
    assert str(c.getBody()) == "x * y * z"
    assert bounds(c) == (-INF, 3.0)


@pytest.mark.parametrize("compare", [
    lambda e: e <= 4, lambda e: e >= 4, lambda e: e == 4, lambda e: 4 >= e,
    lambda e: kx.constraint(body=e, ub=4).copy(),
], ids=["le", "ge", "eq", "reflected", "copy"])
@pytest.mark.parametrize("change, text", [
    (lambda e, v: e.__iadd__(v.z), "x + 2 * y + z"),
    (lambda e, v: e.__isub__(v.x), "2 * y"),
    (lambda e, v: e.__iadd__(v.z + 3 * v.x), "4 * x + 2 * y + z"),
    (lambda e, v: e.__imul__(3), "3 * x + 6 * y"),
    (lambda e, v: e.__itruediv__(2), "0.5 * x + y"),
    (lambda e, v: e.__iadd__(v.x * v.y), "x + 2 * y + x * y"),
], ids=["term", "cancel", "expression", "scale", "divide", "quadratic"])
def test_comparison_body_keeps_its_terms_when_the_expression_changes(v, compare, change, text):
    e = v.x + 2 * v.y
    c = compare(e)
    assert change(e, v) is e  # changed in place
    assert str(e) == text
    assert str(c.getBody()) == "x + 2 * y"


def test_expression_keeps_its_terms_when_the_body_changes(v):
    e = v.x + 2 * v.y - 1
    c, d = e <= 4, e >= 0
    b = body(c)
    b += v.z
    b *= 2
    assert str(e) == "-1 + x + 2 * y"
    assert (str(c.getBody()), str(d.getBody())) == ("2 * x + 4 * y + 2 * z", "x + 2 * y")
    assert (bounds(c), bounds(d)) == ((-INF, 5.0), (1.0, INF))


def test_bodies_outlive_their_expression():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x, y = kx.var(name="x"), kx.var(name="y")
    before = sys.getrefcount(x), sys.getrefcount(y)
    e = 3 * x - y
    cons = [e <= 1, e >= -1, e == 0]
    del e
    gc.collect()
    assert [str(c.getBody()) for c in cons] == ["3 * x - y"] * 3
    del cons
    gc.collect()
    assert (sys.getrefcount(x), sys.getrefcount(y)) == before


# ---- copy -----------------------------------------------------------------------------------

def test_copy_names_and_ids(v):
    c1 = kx.constraint(body=v.x, ub=2, name="c1")
    assert str(c1.copy()) == "c1_copy"
    anon = v.x <= 2
    copied = anon.copy()
    ids = [int(str(c)[1:]) for c in (anon, copied)]
    assert ids[1] > ids[0]


def test_copy_refusals_and_subclass():
    class Sub(kx.constraint):
        pass

    s = Sub(body=1.0, lb=0, ub=1)
    assert type(s.copy()) is Sub
    assert s.__class__ is kx.constraint
    with pytest.raises(ME, match="^Constraint is not initialized$"):
        kx.constraint.__new__(kx.constraint).copy()
    with pytest.raises(ME, match="^Invalid constraint object passed to korvex.constraint$"):
        kx.constraint(constraint=s)
    with pytest.raises(ME, match="^Constraint is not initialized$"):
        kx.constraint(constraint=kx.constraint.__new__(kx.constraint))


# ---- Attributes -----------------------------------------------------------------------------

@pytest.mark.parametrize("start, attr, value, expected", [
    ((-INF, 5), "type", 2, (5.0, INF)),
    ((-INF, 5), "type", 4, (-INF, 5.0)),
    ((-INF, 5), "type", 3, (5.0, 5.0)),
    ((-INF, 5), "type", 5, (-INF, INF)),
    ((-INF, INF), "type", 1, (-INF, 0.0)),
    ((2, 2), "type", 2, (2.0, INF)),
    ((2, INF), "rhsrange", 3, (2.0, 5.0)),
    ((2, INF), "rhsrange", -3, (2.0, 5.0)),
    ((-INF, 5), "rhsrange", 3, (2.0, 5.0)),
    ((-INF, 5), "rhsrange", -3, (2.0, 5.0)),
    ((4, 4), "rhsrange", 3, (1.0, 4.0)),
    ((4, 4), "rhsrange", -3, (4.0, 7.0)),
    ((1, 4), "rhsrange", 2, (2.0, 4.0)),
    ((-INF, INF), "rhsrange", 3, (-INF, INF)),
    ((-INF, 5), "rhs", 6, (-INF, 6.0)),
    ((2, INF), "rhs", 6, (6.0, INF)),
    ((4, 4), "rhs", 6, (6.0, 6.0)),
    ((1, 4), "rhs", 10, (7.0, 10.0)),
    ((-INF, INF), "rhs", 6, (-INF, INF)),
    ((-INF, 5), "lb", -1e30, (-INF, 5.0)),
    ((-INF, 5), "ub", 1e25, (-INF, INF)),
])
def test_unlinked_writes(v, start, attr, value, expected):
    c = kx.constraint(body=v.x, lb=start[0], ub=start[1])
    setattr(c, attr, value)
    assert bounds(c) == expected


@pytest.mark.parametrize("lb, ub, rhs, rng, ctype", [
    (-INF, 5, 5.0, INF, 1),
    (2, INF, 2.0, INF, 2),
    (4, 4, 4.0, 0.0, 3),
    (1, 4, 4.0, 3.0, 4),
    (-INF, INF, 0.0, INF, 5),
])
def test_unlinked_reads(v, lb, ub, rhs, rng, ctype):
    c = kx.constraint(body=v.x, lb=lb, ub=ub)
    assert (c.rhs, c.rhsrange, c.type, c.index) == (rhs, rng, ctype, None)


def test_bound_cells_are_reused(v):
    c = kx.constraint(body=v.x, lb=0, ub=1, name="n")
    for lb, ub in [(0.5, 1), (0, 1), (0.25, 0.75), (-3, 7), (1, 1), (float("-inf"), 2.5)]:
        c.lb, c.ub = lb, ub
        assert bounds(c) == (max(lb, -INF), ub) and str(c) == "n"
    c.ub = float("nan")
    assert np.isnan(c.ub) and c.lb == -INF and c.type == 1
    c.name = "m"
    assert str(c) == "m"


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("start", [
    dict(lb=0, ub=1), dict(lb=-INF, ub=2.5), dict(lb=3, ub=3), dict(lb=0.5, ub=1.5, name="s"),
])
def test_cells_through_sequences_of_writes(seed, start):
    # Bounds (the values kept without a cell and others), names and bodies written in random
    # order; every read, and then the row the constraint adds, follow a mirror of the writes.
    rng = np.random.default_rng(seed)
    p = kx.problem()
    p.controls.outputlog = 0
    x, y, z = (p.addVariable(name=n) for n in "xyz")
    bodies = [x, y, 2 * z + 1]
    c = kx.constraint(body=x, **start)
    mirror = dict(lb=float(start["lb"]), ub=float(start["ub"]), name=start.get("name"), body=0)
    values = dict(lb=[0.0, 1.0, -INF, 0.25, -7.5, 3.0], ub=[0.0, 1.0, INF, 0.5, -2.5, 3.0])
    for step in range(40):
        kind = rng.integers(4)
        if kind < 2:
            attr = "lb" if kind == 0 else "ub"
            mirror[attr] = values[attr][rng.integers(6)]
            setattr(c, attr, mirror[attr])
        elif kind == 2:
            mirror["name"] = f"n{seed}_{step}"
            c.name = mirror["name"]
        else:
            mirror["body"] = int(rng.integers(3))
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", kx.DeprecationWarning)
                c.body = bodies[mirror["body"]]
        assert bounds(c) == (mirror["lb"], mirror["ub"])
        if mirror["name"] is not None:
            assert str(c) == mirror["name"]
    assert str(body(c)) == str(bodies[mirror["body"]])
    if mirror["lb"] > mirror["ub"]:
        c.lb = mirror["lb"] = mirror["ub"]
    p.addConstraint(c)
    constant = 1.0 if mirror["body"] == 2 else 0.0
    shifted = tuple(b if abs(b) >= INF else b - constant for b in (mirror["lb"], mirror["ub"]))
    assert bounds(c) == shifted and c.index == 0
    if mirror["name"] is not None:
        assert str(c) == mirror["name"]


@pytest.mark.parametrize("action, error, text", [
    (lambda c: setattr(c, "type", 9), ME,
     "Invalid row type 9: expected one of korvex.leq, korvex.geq, korvex.eq, etc."),
    (lambda c: setattr(c, "type", 1.5), TypeError, ""),
    (lambda c: setattr(c, "lb", "a"), TypeError, ""),
    (lambda c: setattr(c, "rhs", None), TypeError, ""),
    (lambda c: setattr(c, "name", 3), ME, "Constraint name must be a string"),
    (lambda c: setattr(c, "index", 3), IE, "Constraint index cannot be modified"),
    (lambda c: delattr(c, "name"), IE, "Cannot delete the name attribute"),
    (lambda c: delattr(c, "other"), IE, "Cannot delete the other attribute"),
    (lambda c: setattr(c, "other", 1), AttributeError, ""),
    (lambda c: c.__array_interface__, AttributeError, ""),
    (lambda c: c.getSlack(), IE, "For unlinked constraints, call problem.getSlacks(constraint)"),
    (lambda c: c.getDual(), IE, "For unlinked constraints, call problem.getDuals(constraint)"),
])
def test_attribute_refusals(v, action, error, text):
    c = kx.constraint(body=v.x, lb=0, ub=2)
    with pytest.raises(error, match="^" + re.escape(text)):
        action(c)
    assert bounds(c) == (0.0, 2.0)


@pytest.mark.parametrize("action", [
    lambda c: c.lb, lambda c: c.name, lambda c: c.__class__, lambda c: c.index, str,
    lambda c: c.getBody(), lambda c: setattr(c, "lb", 1), lambda c: setattr(c, "name", "a"),
])
def test_uninitialized_constraint(action):
    c = kx.constraint.__new__(kx.constraint)
    with pytest.raises(ME, match="^Constraint is not initialized$"):
        action(c)


def test_body_attribute_is_deprecated(v):
    c = v.x + v.y <= 1
    for _ in range(2):
        with pytest.warns(kx.DeprecationWarning, match="^Deprecated in Korvex 9.5: access the "
                          r"constraint body with constraint.getBody\(\)$"):
            assert str(c.body) == "x + y"
    with pytest.warns(kx.DeprecationWarning):
        d = c.__dict__
    assert set(d) == {"name", "index", "body", "lb", "ub", "type", "rhs", "rhsrange"}
    assert (d["lb"], d["ub"], d["type"], d["index"]) == (-INF, 1.0, 1, None)
    c.body = v.z
    assert body(c) is v.z
    with warnings.catch_warnings():
        warnings.simplefilter("error", kx.DeprecationWarning)
        with pytest.raises(kx.DeprecationWarning):
            c.body


def test_truth_value_and_hash(v):
    c = v.x <= 1
    with pytest.warns(kx.DeprecationWarning, match="^Deprecated in Korvex 9.6: compare Korvex "
                      r"objects with korvex.is_equal\(\)$"):
        assert bool(c) is True
    with warnings.catch_warnings():
        warnings.simplefilter("error", kx.DeprecationWarning)
        with pytest.raises(kx.DeprecationWarning):
            bool(c)
    d = v.x <= 1
    assert len({c, d, c}) == 2 and hash(c) == hash(c)


# ---- Reference ownership --------------------------------------------------------------------

def test_no_reference_growth():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x = kx.var(name="x")
        e = x + kx.var(name="y")
        name = "".join(["n", "m"])
        before = sys.getrefcount(x), sys.getrefcount(e), sys.getrefcount(name)
        for i in range(20000):
            c = kx.constraint(body=e, lb=0.5, ub=i + 2.5, name=name)
            c.lb, c.ub, c.name = 0.25, 0, "d"
            c.name = name
            d = c.copy()
            kx.constraint(constraint=d)
            c.body = e
            c.body
            c.__dict__
            (x <= i).rhsrange = 2
            kx.constraint(True)
            try:
                kx.constraint(body=e, lb=3, ub=1)
            except ME:
                pass
        del c, d
    gc.collect()
    assert (sys.getrefcount(x), sys.getrefcount(e), sys.getrefcount(name)) == before


# ---- Constraints in a problem ---------------------------------------------------------------

@pytest.fixture
def lp():
    p = kx.problem()
    p.controls.outputlog = 0
    x, y = p.addVariable(name="x", ub=10), p.addVariable(name="y", ub=10)
    return types.SimpleNamespace(p=p, x=x, y=y)


@pytest.mark.parametrize("build, expected", [
    (lambda m: m.x + 2 * m.y <= 5, (-INF, 5.0, 1, 5.0)),
    (lambda m: m.x + 2 * m.y >= 5, (5.0, INF, 2, 5.0)),
    (lambda m: m.x == 5 - m.y, (5.0, 5.0, 3, 5.0)),
    (lambda m: kx.constraint(body=m.x + m.y, lb=1, ub=4), (1.0, 4.0, 4, 4.0)),
])
def test_linked_reads(lp, build, expected):
    c = build(lp)
    assert str(c) == "R0"
    lp.p.addConstraint(c)
    assert (c.lb, c.ub, c.type, c.rhs) == expected
    assert c.index == 0 and str(c) == repr(c) != "R0"
    if c.type == 4:
        assert c.rhsrange == 3.0
    d = c.__dict__
    assert (d["lb"], d["ub"], d["type"], d["index"]) == (*expected[:3], 0)


@pytest.mark.parametrize("attr, value, expected", [
    ("rhs", 7, (-INF, 7.0, 1)),
    ("type", 3, (5.0, 5.0, 3)),
    ("type", 2, (5.0, INF, 2)),
    ("name", "row", (-INF, 5.0, 1)),
])
def test_linked_writes_change_the_row(lp, attr, value, expected):
    c = lp.x + lp.y <= 5
    lp.p.addConstraint(c)
    setattr(c, attr, value)
    assert (c.lb, c.ub, c.type) == expected
    if attr == "name":
        assert str(c) == "row"


@pytest.mark.parametrize("action, error, text", [
    (lambda c: setattr(c, "lb", 0), ME,
     "Constraint bounds cannot be modified once it has been added to a problem"),
    (lambda c: setattr(c, "ub", 0), ME,
     "Constraint bounds cannot be modified once it has been added to a problem"),
    (lambda c: setattr(c, "type", 6), ME,
     "Invalid row type 6: expected one of korvex.leq, korvex.geq, korvex.eq, etc."),
    (lambda c: c.body, ME,
     "Constraint body is not available for linked constraints: use constraint.getBody"),
    (lambda c: setattr(c, "body", 1), ME,
     "Constraint body cannot be modified once it has been added to a problem"),
    (lambda c: c.copy(), ME, "Constraint cannot be copied because it has been added to a problem"),
    (lambda c: kx.constraint(constraint=c), ME,
     "Cannot create a constraint from an existing constraint that has already been added to a "
     "problem"),
    (lambda c: c.getSlack(), ME, "Solution not available"),
    (lambda c: c.getDual(), ME, "Duals not available"),
])
def test_linked_refusals(lp, action, error, text):
    c = lp.x + lp.y <= 5
    lp.p.addConstraint(c)
    with pytest.raises(error, match="^" + re.escape(text) + "$"):
        action(c)
    assert (c.lb, c.ub, c.type) == (-INF, 5.0, 1)


def test_linked_slack_dual_and_deletion(lp):
    c, d = lp.x + 2 * lp.y <= 5, lp.x - lp.y >= -1
    lp.p.addConstraint(c, d)
    lp.p.setObjective(lp.x + lp.y, sense=kx.maximize)
    lp.p.optimize()
    assert (c.getSlack(), c.getDual()) == pytest.approx((0.0, 1.0))
    lp.p.delConstraint(d)
    assert (repr(d), d.index, d.__dict__) == ("(deleted constraint)", -1, {"index": -1})
    for action in (lambda: d.lb, lambda: d.getSlack(), lambda: setattr(d, "rhs", 1),
                   lambda: d.copy(), lambda: setattr(d, "name", "a")):
        with pytest.raises(ME, match="^Constraint has been deleted from the problem$"):
            action()
    with pytest.raises(IE, match="^Constraint index cannot be modified$"):
        d.index = 1
    assert c.index == 0
    del lp.p
    gc.collect()
    assert (str(c), c.index) == ("(deleted constraint)", -1)
