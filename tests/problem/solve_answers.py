"""What a solve answers, read back for comparing two solves of the same model."""
import numpy as np


def answers(p, lp=True, slacks=False):
    """Objective and solution; for an LP also duals, reduced costs and basis (and slacks)."""
    got = {"objval": p.attributes.objval, "x": p.getSolution()}
    if lp:
        got.update(duals=p.getDuals(), redcosts=p.getRedCosts(), basis=p.getBasis())
        if slacks:
            got["slacks"] = p.getSlacks()
    return got


def assert_same_answers(got, want):
    """The same keys; the basis equal, the numbers within 1e-9."""
    assert got.keys() == want.keys()
    for k in got:
        if k == "basis":
            assert got[k] == want[k]
        else:
            assert np.allclose(got[k], want[k], rtol=0, atol=1e-9), k
