"""Helpers of the model file tests: a file read into a quiet problem, a problem solved to its
objective value."""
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
