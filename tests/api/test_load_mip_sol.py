"""Loading a MIP solution: checked at once against the problem (bounds, rows, integrality),
the answer a status, and the old form with its texts."""
import warnings

import pytest

import korvex as kx


@pytest.fixture
def mip():
    """max 5a + 4b + 3c  s.t.  2a + 3b + c <= 5,  4a + b + 2c <= 11,  3a + 4b + 2c <= 8,
    a, b, c integer in [0, 10]: the optimum is a = 2, b = 0, c = 1 (objective 13)."""
    p = kx.problem(sense=kx.maximize)
    p.setOutputEnabled(False)
    x = [p.addVariable(ub=10, vartype=kx.integer) for _ in range(3)]
    a, b, c = x
    p.addConstraint(2 * a + 3 * b + c <= 5)
    p.addConstraint(4 * a + b + 2 * c <= 11)
    p.addConstraint(3 * a + 4 * b + 2 * c <= 8)
    p.setObjective(5 * a + 4 * b + 3 * c)
    return p, x


@pytest.mark.parametrize("values, status", [
    ([1, 1, 0], 0),      # feasible
    ([2, 0, 1], 0),      # feasible, the optimum
    ([3, 0, 0], 1),      # 3a + 4b + 2c = 9 > 8
    ([0.5, 0, 0], 1),    # not integral
    ([-1, 0, 0], 1),     # below a bound
])
def test_a_loaded_solution_is_checked_at_once(mip, values, status):
    p, _ = mip
    assert p.loadMipSol(values) == status


def test_a_solution_no_better_than_the_incumbent_answers_2(mip):
    p, x = mip
    p.optimize()
    assert p.attributes.objval == pytest.approx(13)
    assert p.loadMipSol([1, 1, 0]) == 2      # objective 9 < 13


def test_an_accepted_solution_starts_the_next_solve_which_still_finds_the_optimum(mip):
    p, x = mip
    assert p.loadMipSol([1, 1, 0]) == 0
    p.optimize()
    assert p.attributes.objval == pytest.approx(13)
    assert p.getSolution(x) == pytest.approx([2, 0, 1])


def test_wrong_length_and_missing_solution(mip):
    p, _ = mip
    with pytest.raises(kx.SolverError):
        p.loadMipSol([1, 1])
    with pytest.raises(TypeError):
        p.loadMipSol()


def test_the_old_form(mip):
    p, _ = mip
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        assert p.loadmipsol([1, 1, 0]) == 0
        assert p.loadmipsol(dsol=[3, 0, 0]) == 1
        with pytest.raises(kx.InterfaceError, match="^Must provide argument dsol$"):
            p.loadmipsol(None)
        with pytest.raises(kx.InterfaceError,
                           match="^Mismatched lengths in arguments: expected 3, found 2$"):
            p.loadmipsol([1, 1])
