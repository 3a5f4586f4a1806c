"""The letters of the repair methods as their docstrings give them (penalty 'c'/'q', phase2
'n'/'o', flags 'n'/'r'/'b' and "" for the weighted forms), each checked against the elastic
problem with explicit slack columns solved by SciPy."""
import numpy as np
import pytest
from scipy.optimize import LinearConstraint, linprog, minimize

import korvex

from tests.api.test_analysis_diagnose import Lp

# r0 x + y >= 5 with x in [0, 1], y in [0, 2]: either the row or the upper bounds give way.
# Row sides cost 1 per unit, bounds 1/4: relaxing the bounds is cheaper.
TIGHT = Lp(A=[[1, 1]], types="G", rhs=[5], lb=[0, 0], ub=[1, 2], obj=[1, -2])
ROWPREF, BOUNDPREF = 1.0, 4.0


def elastic(lp, le, ge, lbp, ubp, quadratic=False):
    """The elastic problem over (x, s): one slack s >= 0 per relaxable row side or bound, as
    (costs w = 1/preference, A_ub, b_ub, number of columns n)."""
    m, n = lp.A.shape
    slacks = ([("le", i) for i in range(m) if le[i] > 0 and lp.types[i] in "LE"]
              + [("ge", i) for i in range(m) if ge[i] > 0 and lp.types[i] in "GE"]
              + [("lb", j) for j in range(n) if lbp[j] > 0]
              + [("ub", j) for j in range(n) if ubp[j] > 0])
    pref = {"le": le, "ge": ge, "lb": lbp, "ub": ubp}
    w = np.array([1.0 / pref[k][i] for k, i in slacks])
    A_ub, b_ub = [], []

    def row(coefs, slack):
        r = np.concatenate([coefs, np.zeros(len(slacks))])
        if slack in slacks:
            r[n + slacks.index(slack)] = -1.0
        return r

    for i in range(m):
        lo, up = lp.limits(i)
        if up < np.inf:
            A_ub.append(row(lp.A[i], ("le", i))), b_ub.append(up)
        if lo > -np.inf:
            A_ub.append(row(-lp.A[i], ("ge", i))), b_ub.append(-lo)
    for j in range(n):
        unit = np.eye(n)[j]
        A_ub.append(row(-unit, ("lb", j))), b_ub.append(-lp.lb[j])
        A_ub.append(row(unit, ("ub", j))), b_ub.append(lp.ub[j])
    return w, np.array(A_ub), np.array(b_ub), n


def least_penalty(lp, le, ge, lbp, ubp, quadratic=False):
    """SciPy's least total penalty: linprog for the linear one, SLSQP for the squares."""
    w, A, b, n = elastic(lp, le, ge, lbp, ubp)
    k = len(w)
    if not quadratic:
        res = linprog(np.concatenate([np.zeros(n), w]), A_ub=A, b_ub=b,
                      bounds=[(None, None)] * n + [(0, None)] * k, method="highs")
        assert res.status == 0
        return res.fun
    res = minimize(lambda z: float(w @ z[n:] ** 2), np.ones(n + k),
                   jac=lambda z: np.concatenate([np.zeros(n), 2 * w * z[n:]]),
                   constraints=[LinearConstraint(A, -np.inf, b)],
                   bounds=[(None, None)] * n + [(0, None)] * k, method="SLSQP",
                   options={"ftol": 1e-12, "maxiter": 500})
    assert res.success
    return res.fun


def second_phase_objective(lp, le, ge, lbp, ubp, delta):
    """SciPy's least original objective with the linear penalty at most (1 + delta) times
    its minimum."""
    w, A, b, n = elastic(lp, le, ge, lbp, ubp)
    bound = (1 + delta) * least_penalty(lp, le, ge, lbp, ubp)
    A = np.vstack([A, np.concatenate([np.zeros(n), w])])
    res = linprog(np.concatenate([lp.obj, np.zeros(len(w))]), A_ub=A,
                  b_ub=np.append(b, bound + 1e-9),
                  bounds=[(None, None)] * n + [(0, None)] * len(w), method="highs")
    assert res.status == 0
    return res.fun


def penalty_at(lp, x, le, ge, lbp, ubp, quadratic=False):
    """Total penalty of the point x (violations beyond 1e-9 count)."""
    power = 2 if quadratic else 1
    parts = []
    act = lp.A @ x
    for i in range(lp.A.shape[0]):
        lo, up = lp.limits(i)
        parts += [(act[i] - up, le[i]), (lo - act[i], ge[i])]
    for j in range(lp.A.shape[1]):
        parts += [(lp.lb[j] - x[j], lbp[j]), (x[j] - lp.ub[j], ubp[j])]
    total = 0.0
    for v, p in parts:
        if v > 1e-9:
            assert p > 0, "a kept item is violated"
            total += v ** power / p
    return total


def preferences(flags):
    """The per-item preferences that a flags letter leaves relaxable."""
    rows = ROWPREF if flags in ("", "n", "r") else 0.0
    bounds = BOUNDPREF if flags in ("", "n", "b") else 0.0
    return [rows], [rows], [bounds] * 2, [bounds] * 2


@pytest.mark.parametrize("penalty, phase2, flags", [
    ("c", "n", "n"), ("c", "n", "r"), ("c", "n", "b"),
    ("q", "n", "n"), ("q", "n", "r"), ("q", "n", "b"),
    ("c", "o", "n"), ("c", "o", "r"),
])
def test_repair_infeas_letters(penalty, phase2, flags):
    p = TIGHT.build()[0]
    status = p.repairInfeas(penalty, phase2, flags, ROWPREF, ROWPREF, BOUNDPREF, BOUNDPREF,
                            0.25)
    assert status == 0
    x = np.array(p.getSolution())
    prefs = preferences(flags)
    quadratic = penalty == "q"
    got = penalty_at(TIGHT, x, *prefs, quadratic=quadratic)
    least = least_penalty(TIGHT, *prefs, quadratic=quadratic)
    if phase2 == "n":
        assert got == pytest.approx(least, abs=1e-6)
    else:
        # the original objective at its least within 1.25 times the least penalty
        assert got <= 1.25 * least + 1e-6
        assert TIGHT.obj @ x == pytest.approx(
            second_phase_objective(TIGHT, *prefs, 0.25), abs=1e-6)


@pytest.mark.parametrize("flags", ["", "n", "r", "b"])
def test_weighted_repair_flags(flags):
    p = TIGHT.build()[0]
    le, ge, lbp, ubp = [ROWPREF], [ROWPREF], [BOUNDPREF] * 2, [BOUNDPREF] * 2
    assert p.repairWeightedInfeas(le, ge, lbp, ubp, "n", 0.0, flags) == 0
    x = np.array(p.getSolution())
    prefs = preferences(flags)
    assert penalty_at(TIGHT, x, *prefs) == pytest.approx(least_penalty(TIGHT, *prefs),
                                                         abs=1e-6)
    q = TIGHT.build()[0]
    caps = [[np.inf], [np.inf], [np.inf] * 2, [np.inf] * 2]
    assert q.repairWeightedInfeasBounds(le, ge, lbp, ubp, *caps, "n", 0.0, flags) == 0
    x = np.array(q.getSolution())
    assert penalty_at(TIGHT, x, *prefs) == pytest.approx(least_penalty(TIGHT, *prefs),
                                                         abs=1e-6)


@pytest.mark.parametrize("call, text", [
    (lambda p: p.repairInfeas("s", "n", "n", 1, 1, 1, 1, 0), "penalty 's' is not 'c' or 'q'"),
    (lambda p: p.repairInfeas("c", "n", "c", 1, 1, 1, 1, 0), "flags 'c' is not 'n', 'r' or 'b'"),
    (lambda p: p.repairInfeas("c", "x", "n", 1, 1, 1, 1, 0), "phase2 'x' is not 'n' or 'o'"),
    (lambda p: p.repairWeightedInfeas([1], [1], [1, 1], [1, 1], "n", 0, "rb"),
     "flags 'r' and 'b' exclude each other"),
])
def test_letters_outside_the_documented_ones_are_refused(call, text):
    with pytest.raises(korvex.SolverError, match=text):
        call(TIGHT.build()[0])


@pytest.mark.parametrize("method", ["repairInfeas", "repairinfeas", "repairWeightedInfeas",
                                    "repairweightedinfeas", "repairWeightedInfeasBounds",
                                    "repairweightedinfeasbounds"])
def test_docstrings_name_the_letters_the_library_takes(method):
    doc = getattr(korvex.problem(), method).__doc__
    assert "'r' rows only, 'b' bounds only" in doc
    assert "'o'" in doc and "'s'" not in doc
    if method.lower() == "repairinfeas":
        assert "'c' the sum of violation / preference, 'q'" in doc
