"""A program written against the lower-case API builds the same problem as its camelCase twin:
both are solved and compared, and the old program warns once per call."""
import warnings

import numpy as np
import pytest

import korvex as kx

rng = np.random.default_rng(7)
NCOLS, NROWS = 6, 4
A = np.round(rng.uniform(0.5, 3.0, (NROWS, NCOLS)), 2)
B = np.round(rng.uniform(5.0, 12.0, NROWS), 2)
C = -np.round(rng.uniform(1.0, 4.0, NCOLS), 2)


def column_wise():
    start, rowind, coef = [0], [], []
    for j in range(NCOLS):
        rowind += list(range(NROWS))
        coef += list(A[:, j])
        start.append(len(rowind))
    return start, rowind, coef


def old_style(p):
    """The old program; returns the number of deprecated calls it made."""
    start, rowind, coef = column_wise()
    p.addrows(["L"] * NROWS, list(B), [0] * (NROWS + 1), [], [])
    p.addcols(list(C), start, rowind, coef, [0.0] * NCOLS, [10.0] * NCOLS,
              names=[f"x{j}" for j in range(NCOLS)])
    p.chgmcoef([0] * NCOLS, [f"x{j}" for j in range(NCOLS)], list(2 * A[0]))
    p.chgbounds(["x0", "x1"], ["U", "L"], [2.0, 0.5])
    p.chgobj(mindex=["x5"], obj=[-6.0])
    p.chgcoltype(["x2"], ["I"])
    return 6


def camel_case(p):
    start, rowind, coef = column_wise()
    p.addRows(["L"] * NROWS, list(B))
    p.addCols(list(C), start, rowind, coef, [0.0] * NCOLS, [10.0] * NCOLS)
    p.addNames(2, [f"x{j}" for j in range(NCOLS)], 0, NCOLS - 1)
    p.chgMCoef([0] * NCOLS, list(range(NCOLS)), list(2 * A[0]))
    p.chgBounds([0, 1], ["U", "L"], [2.0, 0.5])
    p.chgObj([5], [-6.0])
    p.chgColType([2], ["I"])


def test_old_program_solves_like_its_twin(prob):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        calls = old_style(prob)
    texts = [str(w.message) for w in caught if issubclass(w.category, kx.DeprecationWarning)]
    assert len(texts) == calls + 1  # one call used old keyword names
    assert sum("old argument names" in t for t in texts) == 1
    twin = kx.problem()
    twin.setOutputEnabled(False)
    camel_case(twin)
    for p in (prob, twin):
        p.mipOptimize()
    assert prob.attributes.objval == pytest.approx(twin.attributes.objval)
    assert prob.attributes.objval < -1  # a problem whose answer is not the origin
    assert prob.getSolution() == pytest.approx(twin.getSolution())
    assert prob.getNameList(2, 0, NCOLS - 1) == twin.getNameList(2, 0, NCOLS - 1)
    assert [v.index for v in prob.getVariable()] == list(range(NCOLS))
    assert [c.index for c in prob.getConstraint()] == list(range(NROWS))
