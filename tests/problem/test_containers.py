import numpy as np
import pytest

import korvex


@pytest.fixture
def px(prob):
    return prob, prob.addVariable(name="x")


def names(objs):
    return [c.name for c in objs]


def test_parallel_lists_name_each_position(px):
    p, x = px
    assert names(p.addConstraint([x <= i for i in range(3)], name=["a", "b", "c"])) == \
        ["a", "b", "c"]
    p.addConstraint((x <= i for i in range(2)), name="g")
    assert names(p.getConstraint()[3:]) == ["g(0)", "g(1)"]


def test_dicts_iterate_the_first_dicts_keys(px):
    p, x = px
    out = p.addConstraint({"k": x <= 1, "j": x <= 2}, name={"j": "jj", "k": "kk"})
    assert list(out) == ["k", "j"] and out["k"].name == "kk" and out["j"].name == "jj"


def test_arrays_are_named_by_their_multi_index(px):
    p, x = px
    a = np.empty((2, 2), dtype=object)
    for i in range(2):
        for j in range(2):
            a[i, j] = x <= i + j
    out = p.addConstraint(a, name="arr")
    assert [c.name for c in out.flat] == ["arr(0,0)", "arr(0,1)", "arr(1,0)", "arr(1,1)"]


def test_a_scalar_beside_a_single_name(px):
    p, x = px
    assert p.addConstraint(x <= 5, name="single").name == "single"


@pytest.mark.parametrize("make, message", [
    (lambda x: ([x <= 1, x <= 2], ["a"]), "Arguments have different shapes"),
    (lambda x: ({"k": x <= 1}, ["a"]),
     "Dictionary arguments are not compatible with other argument types"),
    (lambda x: ({"k": x <= 1, "j": x <= 2}, {"k": "a", "z": "b"}),
     "No entry in dictionary arg for key j"),
    (lambda x: ({"k": x <= 1}, {"k": "a", "z": "b"}), "Arguments have different shapes"),
    (lambda x: ((x <= i for i in range(2)), ["g", "h", "i"]), "Arguments have different shapes"),
])
def test_lockstep_refusals_leave_the_problem_as_it_was(px, make, message):
    p, x = px
    cons, name = make(x)
    with pytest.raises(korvex.InterfaceError, match=message):
        p.addConstraint(cons, name=name)
    assert p.getConstraint() == [] and p.attributes.rows == 0


@pytest.mark.parametrize("index, expected", [
    ([1, [2, (3,)]], [1, 2, 3]),
    ({"a": 1, "b": 2}, [1, 2]),
    (np.array([[0, 1]], dtype=np.intc), [0, 1]),
    (np.array([[2], [0]], dtype=object), [2, 0]),
    (np.array([[[1]], [[3]]], dtype=np.intc), [1, 3]),
])
def test_nested_walk_order(prob, index, expected):
    xs = [prob.addVariable() for _ in range(4)]
    assert prob.getVariable(index=index) == [xs[i] for i in expected]


def test_a_set_is_a_single_leaf(prob):
    prob.addVariable()
    with pytest.raises(korvex.ModelError, match="must contain only integers"):
        prob.getVariable(index=[{0}])


def unaligned(values, dtype):
    """A view of the values one byte into a buffer, so that no element is aligned."""
    data = np.array(values, dtype=dtype)
    view = np.frombuffer(bytearray(b"\0" + data.tobytes()), dtype=dtype, offset=1)
    assert not view.flags.aligned
    return view


def byteswapped(values, dtype):
    return np.array(values, dtype=np.dtype(dtype).newbyteorder())


@pytest.mark.parametrize("layout", [unaligned, byteswapped])
def test_array_elements_are_read_whatever_their_alignment_and_byte_order(prob, layout):
    xs = prob.addVariables(4)
    assert prob.getVariable(layout([3, 1, 2], np.int32)) == [xs[3], xs[1], xs[2]]
    prob.addObjective(layout([2.5], np.float64))
    prob.optimize()
    assert prob.attributes.objval == 2.5
