import warnings

import numpy as np
import pytest

import korvex


@pytest.fixture
def solved(small_lp):
    p, x, y, c1, c2 = small_lp
    p.optimize()
    return small_lp


def test_status_pair_and_values(small_lp):
    p, x, y, c1, c2 = small_lp
    solve, sol = p.optimize()
    assert isinstance(solve, korvex.enums.SolveStatus)
    assert isinstance(sol, korvex.enums.SolStatus)
    assert sol == korvex.enums.SolStatus.OPTIMAL
    assert p.getSolution(x) == pytest.approx(4.0)
    assert p.getSlacks(c2) == pytest.approx(2.0)
    assert abs(p.getDuals(c1)) == pytest.approx(3.0)


@pytest.mark.parametrize("make, expected", [
    (lambda x, y: x, 4.0),
    (lambda x, y: [x, y], [4.0, 0.0]),
    (lambda x, y: (x, [y]), (4.0, [0.0])),
    (lambda x, y: {"a": x, 7: y}, {"a": 4.0, 7: 0.0}),
    (lambda x, y: 3 * x + 2 * y + 1, 13.0),
    (lambda x, y: x * x + 2 * x * y, 16.0),
    (lambda x, y: "x", 4.0),
    (lambda x, y: [1, "x"], [0.0, 4.0]),
])
def test_solution_keeps_the_shape(solved, make, expected):
    p, x, y, c1, c2 = solved
    assert_same_shape(p.getSolution(make(x, y)), expected)


def assert_same_shape(got, expected):
    """Compares nested lists, tuples and dicts element by element, types included."""
    assert type(got) is type(expected)
    if isinstance(expected, dict):
        assert got.keys() == expected.keys()
        for key in expected:
            assert_same_shape(got[key], expected[key])
    elif isinstance(expected, (list, tuple)):
        assert len(got) == len(expected)
        for g, e in zip(got, expected):
            assert_same_shape(g, e)
    else:
        assert got == pytest.approx(expected)


def test_solution_of_arrays_and_several_arguments(solved):
    p, x, y, c1, c2 = solved
    values = p.getSolution(np.array([[x, y], [y, x]], dtype=object))
    assert values.shape == (2, 2) and values.tolist() == [[4.0, 0.0], [0.0, 4.0]]
    assert p.getSolution(x, y) == (4.0, 0.0)
    assert p.getSolution() == [4.0, 0.0]


@pytest.mark.parametrize("flatten, expected", [
    (True, [4.0, 0.0, 4.0]),
    (False, {"a": [4.0, 0.0], "b": 4.0}),
    (1, {"a": [4.0, 0.0], "b": 4.0}),
])
def test_solution_flatten(solved, flatten, expected):
    p, x, y, c1, c2 = solved
    assert p.getSolution({"a": [x, y], "b": x}, flatten=flatten) == expected


@pytest.mark.parametrize("args, expected", [
    ((), [3.0, 0.0]),
    (("c1",), [3.0]),
    ((0,), 3.0),
    ((["c1"], [[1]]), [3.0, 0.0]),
    (([{"k": 1, "j": 0}],), [0.0, 3.0]),
])
def test_duals_in_the_shape_of_the_argument(solved, args, expected):
    p, x, y, c1, c2 = solved
    got = p.getDuals(*args)
    assert np.abs(got) == pytest.approx(np.array(expected))
    assert isinstance(got, float) == isinstance(expected, float)


def test_duals_of_objects(solved):
    p, x, y, c1, c2 = solved
    assert abs(p.getDuals(c1)) == pytest.approx(3.0)
    assert [abs(v) for v in p.getDuals([c1, c2])] == pytest.approx([3.0, 0.0])
    assert [abs(v) for v in p.getDuals([[c1], [c2]])] == pytest.approx([3.0, 0.0])
    assert p.getSlacks() == pytest.approx([0.0, 2.0])
    assert len(p.getRedCosts()) == 2 and isinstance(p.getRedCosts(y), float)


@pytest.mark.parametrize("method, arg, message", [
    ("getRedCosts", "con", "Incorrect argument: need index, name or variable object"),
    ("getDuals", "var", "Incorrect argument: need index, name or constraint object"),
    ("getDuals", {"a": 0}, "Incorrect argument: need index, name or constraint object"),
    ("getDuals", -1, "Index out of range"),
    ("getDuals", 2, "Index out of range"),
    ("getSlacks", ["nosuchrow"], "Index out of range"),
    ("getRedCosts", 2.5, "Incorrect argument: need index, name or variable object"),
])
def test_result_refusals(solved, method, arg, message):
    p, x, y, c1, c2 = solved
    arg = {"con": c1, "var": x}.get(arg, arg) if isinstance(arg, str) else arg
    with pytest.raises(korvex.ModelError, match=message):
        getattr(p, method)(arg)


def test_deleted_objects_are_refused(solved):
    p, x, y, c1, c2 = solved
    p.delConstraint(c2)
    p.optimize()
    with pytest.raises(korvex.ModelError, match="Constraint has been deleted from the problem"):
        p.getDuals(c2)


@pytest.mark.parametrize("method, message", [
    ("getSolution", "Solution is not available"),
    ("getDuals", "Dual values are not available"),
    ("getSlacks", "Slack values are not available"),
    ("getRedCosts", "Reduced costs are not available"),
])
def test_nothing_available_before_a_solve(small_lp, method, message):
    p = small_lp[0]
    with pytest.raises(korvex.ModelError, match=message):
        getattr(p, method)()


@pytest.mark.parametrize("method, modern", [
    ("getDual", "getDuals"), ("getSlack", "getSlacks"), ("getRCost", "getRedCosts"),
])
def test_deprecated_vector_getters(solved, method, modern):
    p = solved[0]
    with pytest.warns(korvex.DeprecationWarning, match=f"use problem.{modern} instead"):
        assert getattr(p, method)() == getattr(p, modern)()


def test_deprecated_status_getters(small_lp):
    p = small_lp[0]
    with pytest.warns(korvex.DeprecationWarning):
        assert p.getProbStatusString() == "lp_unstarted"
    p.optimize()
    with pytest.warns(korvex.DeprecationWarning, match="use problem.attributes.objval instead"):
        assert p.getObjVal() == pytest.approx(12.0)
    with pytest.warns(korvex.DeprecationWarning):
        assert p.getProbStatus() == 1
        assert p.getProbStatusString() == "lp_optimal"


def test_deprecated_warning_as_error_ends_the_call(solved):
    p = solved[0]
    with warnings.catch_warnings():
        warnings.simplefilter("error", korvex.DeprecationWarning)
        with pytest.raises(korvex.DeprecationWarning):
            p.getDual()


def test_callback_forms_outside_a_callback(solved):
    p = solved[0]
    with pytest.raises((korvex.ModelError, korvex.SolverError)):
        p.getCallbackSolution()
