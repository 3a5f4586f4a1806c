"""Deprecated solve calls and solution reads: each warns once with its text (and the old-usage
or old-names warning where it has one), fills the caller's lists in place with the values of
an LP and a MIP whose optima are known by hand and by SciPy / enumeration, and a refused call
leaves the lists as they were."""
import itertools
import warnings

import numpy as np
import pytest
from scipy.optimize import linprog

import korvex as kx

IE = kx.InterfaceError
REMOVED = "will be removed in a future release."
OLD_SOLUTION = "use problem.getSolution and related functions instead"


def quiet(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return call()


@pytest.fixture
def lp(prob):
    """min -x - y, x in [0, 3], y >= 0, c1: x + 2y <= 4, c2: x + y >= 1.
    Optimum x = 3, y = 0.5; c1 binds with dual -0.5, c2 is loose (slack 1 - 3.5);
    reduced costs -1 + 0.5 = -0.5 for x and -1 + 2 * 0.5 = 0 for y."""
    x = prob.addVariable(name="x", lb=0, ub=3)
    y = prob.addVariable(name="y")
    prob.addConstraint(x + 2 * y <= 4, name="c1")
    prob.addConstraint(x + y >= 1, name="c2")
    prob.setObjective(-x - y)
    return prob


LP_X, LP_SLACK, LP_DUALS, LP_DJS = [3.0, 0.5], [0.0, -2.5], [-0.5, 0.0], [-0.5, 0.0]


@pytest.fixture
def solved_lp(lp):
    quiet(lp.lpoptimize)
    return lp


@pytest.fixture
def mip(prob):
    """max 3x + 4y, x in 0..3 and y in 0..10 integers, 2x + 3y <= 12.5."""
    x = prob.addVariable(name="x", lb=0, ub=3, vartype=kx.integer)
    y = prob.addVariable(name="y", lb=0, ub=10, vartype=kx.integer)
    prob.addConstraint(2 * x + 3 * y <= 12.5, name="c")
    prob.setObjective(3 * x + 4 * y, sense=kx.maximize)
    quiet(prob.mipoptimize)
    return prob


def mip_optimum():
    best = max((3 * x + 4 * y, x, y) for x, y in itertools.product(range(4), range(11))
               if 2 * x + 3 * y <= 12.5)
    return [float(best[1]), float(best[2])]


def test_lp_optimum_agrees_with_scipy(solved_lp):
    ref = linprog([-1, -1], A_ub=[[1, 2], [-1, -1]], b_ub=[4, -1], bounds=[(0, 3), (0, None)])
    x = []
    quiet(lambda: solved_lp.getlpsol(x))
    assert x == pytest.approx(ref.x)
    assert x == pytest.approx(LP_X)


@pytest.mark.parametrize("name, replaces", [("lpoptimize", "lpOptimize"),
                                            ("mipoptimize", "mipOptimize")])
@pytest.mark.parametrize("flags", [(), ("p",), ("",)])
def test_optimize_warns_once_and_returns_none(lp, warns_once, deprecated, name, replaces,
                                              flags):
    result = warns_once(lambda: getattr(lp, name)(*flags),
                        deprecated("9.8", f"use problem.{replaces} instead."))
    assert result is None
    assert lp.getSolution() == pytest.approx(LP_X)


def test_lpoptimize_flags_must_be_a_string(lp):
    with pytest.raises(TypeError):
        quiet(lambda: lp.lpoptimize(None))


def test_postsolve_warns_and_refuses_arguments(solved_lp, warns_once, deprecated):
    for call in (lambda: solved_lp.postsolve(1), lambda: solved_lp.postsolve(key=2)):
        with pytest.raises(TypeError, match=r"^problem\.postsolve\(\) takes no "):
            quiet(call)
    assert warns_once(solved_lp.postsolve,
                      deprecated("9.8", "use problem.postSolve instead.")) is None


def test_getlpsol_fills_the_callers_lists_in_place(solved_lp, warns_once, deprecated):
    x, slack, duals, djs = [], [7, 7, 7, 7, 7], ["a"], [None, None]
    ids = list(map(id, (x, slack, duals, djs)))
    assert warns_once(lambda: solved_lp.getlpsol(x, slack, duals, djs),
                      deprecated("9.8", "use problem.getLpSol instead.")) is None
    assert list(map(id, (x, slack, duals, djs))) == ids
    assert x == pytest.approx(LP_X) and slack == pytest.approx(LP_SLACK)
    assert duals == pytest.approx(LP_DUALS) and djs == pytest.approx(LP_DJS)
    # The camelCase twins read the same solution.
    assert x == solved_lp.getSolution() and slack == solved_lp.getSlacks()
    assert duals == solved_lp.getDuals() and djs == solved_lp.getRedCosts()


def test_getlpsol_old_names_add_their_warning(solved_lp, warns_once, deprecated, old_names):
    duals, djs = [], []
    warns_once(lambda: solved_lp.getlpsol(dual=duals, dj=djs),
               deprecated("9.8", "use problem.getLpSol instead."), old_names)
    assert duals == pytest.approx(LP_DUALS) and djs == pytest.approx(LP_DJS)


def test_getlpsol_none_and_omitted_lists_are_not_filled(solved_lp):
    slack = []
    quiet(lambda: solved_lp.getlpsol(None, slack))
    assert slack == pytest.approx(LP_SLACK)


def test_getlpsol_into_a_tuple_fails_after_the_read(solved_lp):
    x = (1, 2)
    with pytest.raises(kx.ModelError, match="^Unexpected argument to conv_arr2obj$"):
        quiet(lambda: solved_lp.getlpsol(x))


def test_getlpsol_without_solution_leaves_the_lists(lp):
    x, slack = [1.0], [2.0]
    with pytest.raises(kx.SolverError):
        quiet(lambda: lp.getlpsol(x, slack))
    assert x == [1.0] and slack == [2.0]


def test_getpresolvesol_is_sized_by_the_problem_held(solved_lp, warns_once, deprecated):
    x, slack = [], []
    warns_once(lambda: solved_lp.getpresolvesol(x, slack),
               deprecated("9.8", "use problem.getPresolveSol instead."))
    assert x == pytest.approx(LP_X) and slack == pytest.approx(LP_SLACK)


def test_warning_as_error_stops_getlpsol_before_the_read(solved_lp):
    x = [5.0]
    with warnings.catch_warnings():
        warnings.simplefilter("error", kx.DeprecationWarning)
        with pytest.raises(kx.DeprecationWarning):
            solved_lp.getlpsol(x)
    assert x == [5.0]


@pytest.mark.parametrize("args, expected", [
    ((0, 0), (LP_X[0], LP_SLACK[0], LP_DUALS[0], LP_DJS[0])),
    ((1, 1), (LP_X[1], LP_SLACK[1], LP_DUALS[1], LP_DJS[1])),
    # A value that was not asked for is -1e20: x and dj belong to the column, slack and
    # dual to the row.
    ((None, 0), (-1e20, LP_SLACK[0], LP_DUALS[0], -1e20)),
    ((1, None), (LP_X[1], -1e20, -1e20, LP_DJS[1])),
    (("y", "c1"), (LP_X[1], LP_SLACK[0], LP_DUALS[0], LP_DJS[1])),
])
def test_getlpsolval(solved_lp, warns_once, deprecated, args, expected):
    result = warns_once(lambda: solved_lp.getlpsolval(*args), deprecated("9.8", REMOVED),
                        deprecated("9.5", OLD_SOLUTION))
    assert isinstance(result, tuple) and result == pytest.approx(expected)


def test_getlpsolval_accepts_objects_and_old_names(solved_lp, warns_once, deprecated,
                                                   old_names):
    x, y = solved_lp.getVariable()
    c1, _ = solved_lp.getConstraint()
    assert quiet(lambda: solved_lp.getlpsolval(y, c1))[0] == pytest.approx(LP_X[1])
    result = warns_once(lambda: solved_lp.getlpsolval(column=x, row=None),
                        deprecated("9.8", REMOVED), deprecated("9.5", OLD_SOLUTION), old_names)
    assert result[0] == pytest.approx(LP_X[0])


@pytest.mark.parametrize("name", ["getlpsolval", "getmipsolval"])
@pytest.mark.parametrize("col, row", [(2, 0), (0, 2), (-1, 0), (0, 7), ("nope", 0),
                                      (0, "x")])
def test_solval_refuses_bad_indices(solved_lp, name, col, row):
    if isinstance(row, str):
        row = solved_lp.getVariable(0)  # a variable is not a row
    with pytest.raises(IE, match="^Invalid row or column index$"):
        quiet(lambda: getattr(solved_lp, name)(col, row))


def test_solval_needs_both_arguments(solved_lp):
    with pytest.raises(TypeError):
        quiet(lambda: solved_lp.getlpsolval(0))


def test_getmipsol_matches_enumeration(mip, warns_once, deprecated):
    x, slack = [0.0] * 9, []
    warns_once(lambda: mip.getmipsol(x, slack), deprecated("9.8", REMOVED),
               deprecated("9.5", OLD_SOLUTION))
    assert x == pytest.approx(mip_optimum())
    assert slack == pytest.approx([12.5 - (2 * x[0] + 3 * x[1])])
    assert x == mip.getSolution()


def test_getmipsol_has_no_old_names(mip):
    with pytest.raises(TypeError):
        quiet(lambda: mip.getmipsol(dsol=[]))


def test_getmipsolval(mip, warns_once, deprecated):
    best = mip_optimum()
    result = warns_once(lambda: mip.getmipsolval(1, 0), deprecated("9.8", REMOVED),
                        deprecated("9.5", OLD_SOLUTION))
    assert result == pytest.approx((best[1], 12.5 - 2 * best[0] - 3 * best[1]))
    assert quiet(lambda: mip.getmipsolval(None, 0))[0] == -1e20
    assert quiet(lambda: mip.getmipsolval(0, None)) == pytest.approx((best[0], -1e20))


def test_getmipsol_without_mip_solution_fails_and_keeps_lists(solved_lp):
    x = ["keep"]
    with pytest.raises(kx.SolverError):
        quiet(lambda: solved_lp.getmipsol(x))
    assert x == ["keep"]
