"""What a problem holds and a solve answers, read back for comparing two builds or solves of
the same model."""
import numpy as np

import korvex as kx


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


def dense_rows(p, ncols, sorted_columns=False):
    """The problem's rows as a dense array; with sorted_columns, each row's columns are also
    checked to come in increasing order without repeats."""
    start, index, coef = p.getRows()
    d = np.zeros((p.attributes.rows, ncols))
    for i in range(len(start) - 1):
        cols = index[start[i]:start[i + 1]]
        if sorted_columns:
            assert list(cols) == sorted(set(cols))
        d[i, cols] = coef[start[i]:start[i + 1]]
    return d


def row_sides(p):
    """The problem's rows' lower and upper sides, read from their types, right-hand sides and
    ranges (an unbounded side as korvex.infinity)."""
    inf = kx.infinity
    lo, hi = [], []
    for t, r, g in zip(p.getRowType(), p.getRHS(), p.getRHSRange()):
        lo.append({"E": r, "L": -inf, "G": r, "R": r - g, "N": -inf}[t])
        hi.append({"E": r, "L": r, "G": inf, "R": r, "N": inf}[t])
    return np.array(lo), np.array(hi)


def problem_xy(n):
    """A problem with two blocks of n named variables, x and y."""
    p = kx.problem()
    return p, p.addVariables(n, name="x"), p.addVariables(n, name="y")
