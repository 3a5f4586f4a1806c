"""Variables outside a problem: the deprecated constructor, attributes and their stored
values, names, hashing, and the refusals of the attribute protocol."""
import sys
import warnings

import pytest

import korvex as kx


@pytest.fixture
def make():
    def build(*args, **kwargs):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", kx.DeprecationWarning)
            return kx.var(*args, **kwargs)
    return build


def attrs(v):
    return v.lb, v.ub, v.threshold, v.vartype


def test_constructor_defaults_and_warning():
    with pytest.warns(kx.DeprecationWarning, match="create a linked variable") as record:
        v = kx.var()
    assert len(record) == 1
    assert attrs(v) == (0.0, 1e20, 1.0, kx.continuous)
    assert v.index is None
    assert v.name == str(v) == repr(v) and v.name.startswith("C")


def test_serial_names_follow_creation(make):
    a, b = make(), make()
    assert int(b.name[1:]) == int(a.name[1:]) + 1


@pytest.mark.parametrize("kwargs, expected", [
    (dict(vartype=kx.binary), (0.0, 1.0)),
    (dict(vartype=kx.integer, lb=0.5, ub=3.7), (1.0, 3.0)),
    (dict(vartype=kx.integer, lb=5, ub=3), (5.0, 3.0)),
    (dict(lb=-3e20), (-1e20, 1e20)),
    (dict(lb=2.5, ub=7), (2.5, 7.0)),
    (dict(lb=1, ub=1), (1.0, 1.0)),
    (dict(lb=-1e20, ub=0), (-1e20, 0.0)),
    (dict(ub=3e20), (0.0, 1e20)),
], ids=["binary", "integer-rounded", "integer-crossed", "lb-below-inf", "stored", "ones",
        "coded", "ub-above-inf"])
def test_constructor_bounds(make, kwargs, expected):
    v = make(**kwargs)
    assert (v.lb, v.ub) == expected


@pytest.mark.parametrize("kwargs, text", [
    (dict(vartype=kx.binary, lb=-1), "Invalid variable domain: binary variables must have a "
                                     "lower bound between 0 and 1"),
    (dict(vartype=kx.binary, ub=2), "Invalid variable domain: binary variables must have an "
                                    "upper bound between 0 and 1"),
    (dict(vartype=kx.semicontinuous, lb=0, ub=10, threshold=20),
     "Incorrect semi-continuous, semi-integer, or partially integer variable; check that its "
     "threshold is between its lower and upper bounds"),
    (dict(vartype=6), "Invalid variable type 6: expected one of korvex.binary, "
                      "korvex.continuous, etc."),
    (dict(vartype=-1), "Invalid variable type -1: expected one of korvex.binary, "
                       "korvex.continuous, etc."),
    (dict(name=5), "Variable name must be a string"),
], ids=["binary-lb", "binary-ub", "semicontinuous", "type-6", "type-negative", "name"])
def test_constructor_refusals(make, kwargs, text):
    with pytest.raises(kx.ModelError) as info:
        make(**kwargs)
    assert str(info.value) == text


def test_reinitialising_keeps_id(make):
    v = make(name="a", lb=2)
    name_id = v.name
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        v.__init__(lb=3)
    assert v.name == name_id and v.lb == 3.0


@pytest.mark.parametrize("start, attr, value, expected", [
    (dict(vartype=kx.binary), "lb", -2, dict(vartype=kx.integer, lb=-2.0)),
    (dict(vartype=kx.integer), "ub", 0.5, dict(ub=0.0)),
    (dict(vartype=kx.integer), "lb", 0.5, dict(lb=1.0)),
    (dict(lb=3, ub=7), "vartype", kx.binary, dict(lb=0.0, ub=1.0, vartype=kx.binary)),
    (dict(lb=0.5, ub=7.5), "vartype", kx.integer, dict(lb=1.0, ub=7.0)),
    (dict(), "lb", 2.5, dict(lb=2.5)),
    (dict(lb=2.5), "lb", 0, dict(lb=0.0)),
    (dict(), "ub", 7, dict(ub=7.0)),
    (dict(ub=7), "ub", 1, dict(ub=1.0)),
    (dict(), "lb", float("-inf"), dict(lb=-1e20)),
    (dict(), "threshold", 5, dict(threshold=5.0)),
    (dict(threshold=5), "threshold", -1e20, dict(threshold=-1e20)),
    (dict(), "threshold", 50, dict(threshold=50.0, ub=1e20)),
    (dict(), "name", "n1", dict(name="n1")),
], ids=["binary-to-integer", "integer-ub-floor", "integer-lb-ceil", "to-binary", "to-integer",
        "lb-stored", "lb-coded-again", "ub-stored", "ub-coded-again", "lb-minus-inf",
        "threshold", "threshold-removed", "threshold-unchecked", "name"])
def test_attribute_writes(make, start, attr, value, expected):
    v = make(**start)
    setattr(v, attr, value)
    for key, want in expected.items():
        assert getattr(v, key) == want


def test_nan_bound_round_trips(make):
    v = make()
    v.lb = float("nan")
    assert v.lb != v.lb


@pytest.mark.parametrize("attr, value, error, text", [
    ("index", 3, kx.InterfaceError, "Variable index cannot be modified"),
    ("vartype", 7, kx.ModelError,
     "Invalid variable type: should be one of korvex.binary, korvex.continuous, etc."),
    ("name", 3, kx.ModelError, "Variable name must be a string"),
    ("lb", "a", TypeError, None),
])
def test_attribute_write_refusals(make, attr, value, error, text):
    v = make()
    with pytest.raises(error) as info:
        setattr(v, attr, value)
    if text:
        assert str(info.value) == text


@pytest.mark.parametrize("attr", ["lb", "name", "anything"])
def test_attribute_delete_refused(make, attr):
    v = make()
    with pytest.raises(kx.InterfaceError, match=f"^Cannot delete the {attr} attribute$"):
        delattr(v, attr)


def test_snapshot_dict_and_class(make):
    v = make(name="d", lb=1, ub=4, threshold=2, vartype=kx.semicontinuous)
    assert v.__dict__ == dict(name="d", index=None, lb=1.0, ub=4.0, threshold=2.0,
                              vartype=kx.semicontinuous)
    assert v.__class__ is kx.var

    class Sub(kx.var):
        pass

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        s = Sub()
    assert s.__class__ is kx.var


def test_hash_is_index_field(make):
    v = make()
    assert hash(v) == int(v.name[1:])


def test_solution_queries_refused_when_unlinked(make):
    v = make()
    with pytest.raises(kx.InterfaceError, match=r"call problem.getSolution\(var\)"):
        v.getSolution()
    with pytest.raises(kx.InterfaceError, match=r"call problem.getRedCosts\(var\)"):
        v.getRedCost()


def test_name_reference_released_with_variable(make):
    name = "".join(["name", "-held"])
    base = sys.getrefcount(name)
    v = make(name=name)
    assert sys.getrefcount(name) == base + 1
    v.name = "other"
    assert sys.getrefcount(name) == base
    v.name = name
    del v
    assert sys.getrefcount(name) == base


def test_stored_values_do_not_leak_to_new_variables(make):
    # A new variable may reuse a freed object's memory; its values come from its own id.
    for _ in range(3):
        v = make(lb=2.5, ub=7.5, threshold=3, name="gone")
        del v
    w = make()
    assert attrs(w) == (0.0, 1e20, 1.0, kx.continuous)
    assert w.name.startswith("C")


@pytest.fixture
def linked():
    kx.setOutputEnabled(False)
    p = kx.problem()
    yield p, p.addVariable(name="x", lb=1, ub=5), p.addVariable(name="y", vartype=kx.integer)
    kx.setOutputEnabled(True)


def test_linked_attributes(linked):
    p, x, y = linked
    assert (x.lb, x.ub, x.vartype, x.index, y.index, hash(y)) == (1.0, 5.0, 0, 0, 1, 1)
    assert x.__dict__ == dict(name="x", index=0, lb=1.0, ub=5.0, vartype=kx.continuous)
    x.lb, x.ub, x.name, y.vartype = 2, 3, "xx", kx.binary
    assert (x.lb, x.ub, str(x), y.vartype) == (2.0, 3.0, "xx", kx.binary)
    with pytest.raises(kx.InterfaceError, match="^Threshold cannot be queried$"):
        x.threshold
    with pytest.raises(kx.ModelError, match="^Solution not available$"):
        x.getSolution()
    assert str((x + 1) * (y + 2)) == "2 + 2 * xx + y + xx * y"


def test_variables_of_two_problems_or_unlinked_do_not_mix(linked, make):
    _, x, _ = linked
    other = kx.problem()
    z = other.addVariable(name="z")
    for build in (lambda: x + z, lambda: x * z, lambda: (x + 1) * (z + 1), lambda: x <= z):
        with pytest.raises(kx.ModelError, match="^Variables from different problems in "
                                                "expression$"):
            build()
    with pytest.raises(kx.ModelError, match="^Linked variables and unlinked variables cannot be "
                                            "combined in expression$"):
        x + make()


def test_deleted_variable():
    p = kx.problem()
    x = p.addVariable(name="x")
    e = 2 * x + 1
    del p
    assert (str(x), x.index, x.__dict__) == ("(deleted variable)", -1, {"index": -1})
    with pytest.raises(kx.ModelError, match="^Variable has been deleted from the problem$"):
        x.lb
    with pytest.raises(kx.ModelError, match="^Variable has been deleted from the problem$"):
        x.name = "a"
    for build in (lambda: x + 1, lambda: -x, lambda: e * 2, lambda: e + 1):
        with pytest.raises(kx.ModelError, match="^Deleted variable in expression$"):
            build()
