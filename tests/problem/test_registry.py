import itertools

import numpy as np
import pytest

import korvex


def nested(levels, leaf=0):
    for _ in range(levels):
        leaf = [leaf]
    return leaf


def indices(objs):
    return [o.index for o in objs]


def assert_in_sync(p):
    assert len(p.getVariable()) == p.attributes.cols
    assert len(p.getConstraint()) == p.attributes.rows
    assert len(p.getSOS()) == p.attributes.sets
    for kind in (p.getVariable(), p.getConstraint()):
        assert indices(kind) == list(range(len(kind)))


@pytest.mark.parametrize("kwargs, expected", [
    ({}, [0, 1, 2, 3, 4, 5, 6]),
    ({"index": [[0, 1], [2]]}, [0, 1, 2]),
    ({"index": {"a": 4, "b": 1}}, [4, 1]),
    ({"index": (i for i in [6, 5])}, [6, 5]),
    ({"index": np.array([[3], [2]], dtype=np.int32)}, [3, 2]),
    ({"index": [np.int64(1)]}, [1]),
    ({"first": 2, "last": 4}, [2, 3, 4]),
    ({"first": 2, "last": 1}, []),
    ({"first": 5, "last": 1}, []),
    ({"index": nested(32)}, [0]),
])
def test_get_variable_shapes(seven, kwargs, expected):
    p, xs = seven
    assert indices(p.getVariable(**kwargs)) == expected


def test_get_variable_single_index_returns_the_object(seven):
    p, xs = seven
    assert p.getVariable(3) is xs[3]
    with pytest.raises(IndexError):
        p.getVariable(7)


@pytest.mark.parametrize("kwargs, error, message", [
    ({"index": 1, "first": 0}, korvex.ModelError,
     "Parameters 'first' and 'last' cannot be specified if 'index' is also specified"),
    ({"first": 2}, korvex.ModelError,
     "Parameters 'first' and 'last' must be both nonnegative when specified"),
    ({"first": 0, "last": 7}, korvex.ModelError, "Parameters 'first' and 'last' are out of range"),
    ({"index": [0, "x1"]}, korvex.ModelError, "Error in index list\\(s\\): must contain only integers"),
    ({"index": [1.0]}, korvex.ModelError, "Error in index list\\(s\\): must contain only integers"),
    ({"index": np.array([1, 2], dtype=np.int64)}, korvex.ModelError,
     "Incorrect objects used in Sum, Dot, Prod, or aggregate functions"),
    ({"index": nested(33)}, korvex.ModelError, "Maximum recursion \\(inclusion\\) level reached"),
    ({"index": [9]}, IndexError, None),
])
def test_get_variable_refusals(seven, kwargs, error, message):
    p, _ = seven
    with pytest.raises(error, match=message):
        p.getVariable(**kwargs)


def test_walk_passes_numbers_of_double_and_bool_arrays(seven):
    p, _ = seven
    # A double or bool array gives Python floats and bools, which are not indices.
    with pytest.raises(korvex.ModelError, match="must contain only integers"):
        p.getVariable(index=np.array([1.0]))
    assert indices(p.getVariable(index=np.array([True]))) == [1]


def test_delete_renumbers_the_survivors(seven, assert_deleted):
    p, xs = seven
    assert p.delVariable(index=[5, 2]) is None
    survivors = p.getVariable()
    assert survivors == [xs[0], xs[1], xs[3], xs[4], xs[6]]
    assert indices(survivors) == [0, 1, 2, 3, 4]
    assert_deleted(xs[2])
    assert_deleted(xs[5])
    assert_in_sync(p)


@pytest.mark.parametrize("kwargs, left", [
    ({"index": 6}, 6),
    ({"index": ["x3"]}, 6),
    ({"first": 0, "last": 6}, 0),
    ({"first": 1, "last": 1}, 6),
    ({"index": []}, 7),
    ({"index": ("x0", 1)}, 5),
])
def test_delete_selections(seven, kwargs, left):
    p, _ = seven
    p.delVariable(**kwargs)
    assert p.attributes.cols == left
    assert_in_sync(p)


def test_delete_by_object(seven, assert_deleted):
    p, xs = seven
    p.delVariable(xs[0])
    assert indices(p.getVariable()) == list(range(6)) and p.getVariable()[0] is xs[1]
    assert_deleted(xs[0])
    with pytest.raises(korvex.ModelError, match="Variable has been deleted from the problem"):
        p.delVariable(xs[0])


@pytest.mark.parametrize("kwargs, message", [
    ({}, "At least one parameter must be specified"),
    ({"first": 2}, "Parameters 'first' and 'last' must be both nonnegative when specified"),
    ({"index": 1, "first": 0}, "Parameters 'first' and 'last' cannot be specified if 'index' is "
                               "also specified"),
    ({"first": 3, "last": 1}, "Parameter 'first' must be less than, or equal to, 'last'"),
    ({"first": 3, "last": 7}, "Parameters 'first' or 'last' are out of range"),
    ({"index": [1, 1]}, "Index 1 is given more than once"),
    ({"index": [2, 5, 2]}, "Index 2 is given more than once"),
    ({"index": [7]}, "Index 7 is out of range"),
    ({"index": [0, -1]}, "Index -1 is out of range"),
])
def test_delete_refusals_leave_everything_as_it_was(seven, kwargs, message):
    p, xs = seven
    with pytest.raises(korvex.ModelError, match=message):
        p.delVariable(**kwargs)
    assert p.getVariable() == xs and p.attributes.cols == 7
    assert_in_sync(p)


def three_of_each(p):
    """Three variables, constraints and sets; the lists by deletion method."""
    xs = p.addVariables(3)
    cs = [p.addConstraint(x <= 1) for x in xs]
    ss = [p.addSOS([xs[0], xs[k]], [1, 2]) for k in (1, 2, 1)]
    return {"delVariable": list(xs), "delConstraint": cs, "delSOS": ss}


@pytest.mark.parametrize("method", ["delVariable", "delConstraint", "delSOS"])
@pytest.mark.parametrize("index, message", [
    (lambda: range(2**62), "Index 3 is out of range: the problem has 3"),
    (itertools.count, "Index 3 is out of range: the problem has 3"),
    (lambda: itertools.cycle([2, 1]), "Index 1 is given more than once"),
    (lambda: (k % 2 for k in itertools.count()), "Index 0 is given more than once"),
])
def test_delete_stops_at_the_first_bad_index(seven, method, index, message):
    """Indices are checked while they are read: an endless or huge selection is refused at the
    first index out of range, or once more indices than objects were given."""
    p, _ = seven
    p.delVariable(first=0, last=6)
    objects = three_of_each(p)
    with pytest.raises(korvex.ModelError, match=f"^{message}$"):
        getattr(p, method)(index())
    assert {m: getattr(p, "get" + m[3:])() for m in objects} == objects
    assert_in_sync(p)


def test_delete_refuses_other_sequences(seven):
    p, _ = seven
    with pytest.raises(korvex.InterfaceError, match="Invalid sequence of objects"):
        p.delVariable(index=1.5)


def test_constraints_follow_row_deletions(seven, assert_deleted):
    p, xs = seven
    cons = p.addConstraint([xs[i] <= i for i in range(4)])
    p.delConstraint(index=[0, 2])
    assert p.getConstraint() == [cons[1], cons[3]]
    assert indices(p.getConstraint()) == [0, 1]
    assert_deleted(cons[0])
    assert_in_sync(p)
    p.delConstraint(first=0, last=1)
    assert p.getConstraint() == []
    assert_in_sync(p)


def test_failed_add_leaves_the_lists_as_they_were(seven):
    p, xs = seven
    q = korvex.problem()
    y = q.addVariable()
    with pytest.raises(korvex.ModelError):
        p.addConstraint(xs[0] + y <= 1)
    assert_in_sync(p)
    assert p.attributes.rows == 0
