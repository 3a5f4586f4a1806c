"""Helpers of the model file tests: a file read into a quiet problem, a problem solved to its
objective value."""
import pytest

import korvex as kx

GOOD = (kx.enums.SolStatus.OPTIMAL, kx.enums.SolStatus.FEASIBLE)


def read(path):
    p = kx.problem()
    p.setOutputEnabled(False)
    p.readProb(str(path))
    return p


def solved_value(p):
    assert p.optimize()[1] in GOOD
    return p.attributes.objval


def assert_writers_optimum(path, optimum):
    """A file another tool wrote solves to the optimum that tool found. The solvers stop within
    their tolerances (HiGHS's 3.999999 for 4, ours 3.999995)."""
    assert solved_value(read(path)) == pytest.approx(optimum, rel=1e-6, abs=1e-5)
