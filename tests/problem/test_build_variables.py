import itertools
import warnings

import numpy as np
import pytest

import korvex

EXISTING = "Cannot use problem.addVariable to add existing variables to the problem"


def unlinked(**kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return korvex.var(**kwargs)


@pytest.mark.parametrize("kwargs, lb, ub, vartype", [
    ({}, 0.0, 1e20, korvex.continuous),
    ({"vartype": korvex.binary}, 0.0, 1.0, korvex.binary),
    ({"vartype": korvex.binary, "lb": 1}, 1.0, 1.0, korvex.binary),
    ({"vartype": korvex.integer, "lb": -2.5, "ub": 3.5}, -2.0, 3.0, korvex.integer),
    ({"lb": -5, "ub": 7}, -5.0, 7.0, korvex.continuous),
])
def test_add_variable_bounds_and_type(prob, kwargs, lb, ub, vartype):
    x = prob.addVariable(**kwargs)
    assert (x.lb, x.ub, x.vartype) == (lb, ub, vartype)
    assert x.index == 0 and prob.getVariable() == [x]


def test_add_variable_names(prob):
    a = prob.addVariable(name="a")
    b = prob.addVariable()
    assert (a.name, b.index) == ("a", 1)
    assert b.name  # the library's default name


@pytest.mark.parametrize("kwargs, message", [
    ({"vartype": -1}, "Invalid variable type -1: expected one of korvex.binary, "
                      "korvex.continuous, etc."),
    ({"name": 3}, "Variable name must be a string"),
    ({"vartype": korvex.binary, "lb": 2}, None),
])
def test_add_variable_refusals_leave_no_column(prob, kwargs, message):
    with pytest.raises(korvex.ModelError, match=None if message is None else f"^{message}$"):
        prob.addVariable(**kwargs)
    assert prob.getVariable() == [] and prob.attributes.cols == 0


def test_add_variable_refuses_existing_variable_as_name(prob):
    x = prob.addVariable()
    with pytest.raises(korvex.ModelError, match=f"^{EXISTING}$"):
        prob.addVariable(name=[x])
    with pytest.raises(korvex.ModelError, match=f"^{EXISTING}$"):
        prob.addVariable(x)
    assert prob.attributes.cols == 1


def test_failed_name_leaves_no_column(prob):
    prob.addVariable(name="first")
    with pytest.raises(korvex.SolverError):
        prob.addVariable(name="n" * 5000)
    assert len(prob.getVariable()) == prob.attributes.cols == 1


def test_unlinked_variables_in_order(prob):
    u, w, z = unlinked(name="u"), unlinked(), unlinked(vartype=korvex.binary, lb=1)
    assert prob.addVariable(u, [w, z]) is None
    assert prob.getVariable() == [u, w, z]
    assert prob.attributes.cols == 3
    assert z.lb == 1.0 and z.ub == 1.0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(korvex.InterfaceError, match="^Variable already added to problem$"):
            prob.addVariable(u)
    assert len(prob.getVariable()) == prob.attributes.cols == 3


def test_unlinked_batch_failure_leaves_problem_as_before(prob):
    u, w = unlinked(), unlinked()
    with pytest.raises(korvex.InterfaceError,
                       match="^Incorrect objects added as variables to problem$"):
        prob.addVariable([u, w, 5])
    assert prob.getVariable() == [] and prob.attributes.cols == 0
    prob.addVariable(u, w)  # both can still be added, without a sharing warning
    assert prob.getVariable() == [u, w]


def test_unlinked_variable_refused_by_linked_problem(prob):
    prob.addVariable()
    with pytest.raises(korvex.ModelError, match=f"^{EXISTING}$"):
        prob.addVariable(unlinked())


def test_deleted_variable_cannot_be_reused(prob):
    other = korvex.problem()
    x = other.addVariable()
    other.delVariable(x)
    with pytest.raises(korvex.ModelError, match="^Deleted variables cannot be re-used$"):
        prob.addVariable(x)


def test_add_variables_integer_dimensions(prob):
    a = prob.addVariables(2, 3)
    assert isinstance(a, korvex.ndarray) and a.shape == (2, 3)
    assert [v.index for v in a.flat] == list(range(6))
    assert a[1, 2].name == "x(1,2)" and a[0, 0].name == "x(0,0)"


@pytest.mark.parametrize("dims, prefix", [((3,), "x"), ((2, 3, 2), "é"), ((1, 12), "flow")])
def test_integer_dimension_names_in_the_problem(prob, dims, prefix):
    """The names of variables over integer dimensions, read from the problem, are those of
    every index tuple in row-major order; renaming and deleting keep the others."""
    prob.addVariable(name="first")
    a = prob.addVariables(*dims, name=prefix)
    want = ["first"] + [prefix + "(" + ",".join(map(str, t)) + ")"
                        for t in itertools.product(*map(range, dims))]
    n = len(want)
    assert prob.getNameList(2, 0, n - 1) == want
    assert [v.name for v in a.flat] == want[1:]
    assert prob.getIndex(2, want[-1]) == n - 1
    a.flat[0].name = "renamed"
    prob.delVariable(a.flat[1])
    assert prob.getNameList(2, 0, n - 2) == ["first", "renamed"] + want[3:]


def test_single_names_between_blocks_of_indexed_names(prob):
    """Single named variables and renames after blocks of indexed names, and a block after
    them: every name reads back as written, found by its name, also after a deletion."""
    a = prob.addVariables(2, 2, name="a")
    prob.addVariable(name="d")
    prob.getVariable()[1].name = "renamed"
    b = prob.addVariables(3, name="b")
    prob.addVariable(name="e")
    want = ["a(0,0)", "renamed", "a(1,0)", "a(1,1)", "d", "b(0)", "b(1)", "b(2)", "e"]
    assert prob.getNameList(2, 0, 8) == want
    assert [prob.getIndex(2, name) for name in want] == list(range(9))
    prob.delVariable(a[1, 0])
    del want[2]
    assert prob.getNameList(2, 0, 7) == want and b[1].name == "b(1)"


@pytest.mark.parametrize("args, kwargs, keys, names", [
    (([0, 1], ["a", "b"]), {}, [(0, "a"), (0, "b"), (1, "a"), (1, "b")],
     ["x(0,a)", "x(0,b)", "x(1,a)", "x(1,b)"]),
    ((["a", "b"],), {"name": "y"}, ["a", "b"], ["y(a)", "y(b)"]),
    ((3, ["a"]), {}, [(0, "a"), (1, "a"), (2, "a")], ["x(0,a)", "x(1,a)", "x(2,a)"]),
    (({1.5, 2.5},), {"name": "w"}, None, None),
])
def test_add_variables_dict(prob, args, kwargs, keys, names):
    d = prob.addVariables(*args, **kwargs)
    assert isinstance(d, dict)
    if keys is not None:
        assert list(d) == keys
        assert [v.name for v in d.values()] == names
    assert [v.index for v in d.values()] == list(range(len(d)))


def test_add_variables_options(prob):
    a = prob.addVariables(2, name="", vartype=korvex.integer, lb=-1, ub=4)
    assert [(v.lb, v.ub, v.vartype) for v in a] == [(-1.0, 4.0, korvex.integer)] * 2
    assert not a[0].name.startswith("x(")
    single = prob.addVariables()
    assert isinstance(single, korvex.var) and single.index == 2


def test_add_variables_blocks_of_every_type_in_turn(prob):
    """Blocks of each type after one another (continuous ones between the others): every
    column keeps its own block's type, bounds and limit, read back from the problem."""
    blocks = [  # kwargs, then the type letter, bounds and limit each column should have
        ({}, "C", 0.0, 1e20, None),
        ({"vartype": korvex.integer, "lb": -3, "ub": 8}, "I", -3.0, 8.0, None),
        ({"lb": -2, "ub": 5}, "C", -2.0, 5.0, None),
        ({"vartype": korvex.binary}, "B", 0.0, 1.0, None),
        ({"lb": -korvex.infinity}, "C", -1e20, 1e20, None),
        ({"vartype": korvex.semicontinuous, "ub": 9, "threshold": 2}, "S", 0.0, 9.0, 2.0),
        ({"vartype": korvex.semiinteger, "ub": 7, "threshold": 3}, "R", 0.0, 7.0, 3.0),
        ({"vartype": korvex.partiallyinteger, "ub": 6, "threshold": 4}, "P", 0.0, 6.0, 4.0),
        ({}, "C", 0.0, 1e20, None),
    ]
    expected = []
    for n, (kwargs, letter, lb, ub, limit) in enumerate(blocks):
        made = prob.addVariables(2, n + 1, **kwargs)
        assert made.shape == (2, n + 1)
        expected += [(letter, lb, ub, limit)] * made.size
    ncols = prob.attributes.cols
    assert ncols == len(expected)
    got = list(zip(prob.getColType(), prob.getLB(), prob.getUB()))
    assert got == [e[:3] for e in expected]
    coltype, colind, limits = prob.getMIPEntities()[:3]
    entities = {j: (t, lim) for t, j, lim in zip(coltype, colind, limits)}
    for j, (letter, _, _, limit) in enumerate(expected):
        if letter in "SRP":
            assert entities[j] == (letter, limit)


@pytest.mark.parametrize("args, message", [
    ((["a", "b", "a"],), "Duplicate item in argument 1: each argument must contain unique "
                         "elements"),
    ((2, [1, 1]), "Duplicate item in argument 2: each argument must contain unique elements"),
    ((0,), r"Invalid index: integer argument must be positive \(it is equivalent to "
           r"range\(k\)\)"),
    (([],), "Invalid index: empty dimension in creation of variables"),
    (((x for x in "ab"),), "Invalid index: arguments must be lists, sets, iterable objects, "
                           "or integer numbers"),
])
def test_add_variables_refusals(prob, args, message):
    with pytest.raises(korvex.ModelError, match=f"^{message}$"):
        prob.addVariables(*args)
    assert prob.attributes.cols == 0 and prob.getVariable() == []


def test_add_variables_name_must_be_text(prob):
    with pytest.raises(korvex.ModelError, match="^Variable name must be a string$"):
        prob.addVariables(2, name=5)


def test_module_vars_makes_unlinked_variables():
    with pytest.warns(korvex.DeprecationWarning, match="create linked variables"):
        v = korvex.vars(3, name="v")
    assert isinstance(v, korvex.ndarray) and v.shape == (3,)
    assert [x.name for x in v] == ["v(0)", "v(1)", "v(2)"]
    p = korvex.problem()
    p.addVariable(v)
    assert p.getVariable() == list(v)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        single = korvex.vars(lb=2)
    assert isinstance(single, korvex.var) and single.lb == 2.0
    assert isinstance(np.asarray(v), np.ndarray)


def test_add_variables_failure_takes_columns_back(prob):
    prob.addVariable()
    with pytest.raises(korvex.SolverError):
        prob.addVariables(3, name="n" * 5000)
    assert len(prob.getVariable()) == prob.attributes.cols == 1
