"""Both phases of infeasibility repair on a table of random small models, against SciPy
(linprog and SLSQP over the elastic problem) for continuous columns and against enumeration
of the integer points for integer ones: the least total penalty, linear or quadratic, and the
best original objective with the penalty held within (1 + delta) times the least. And a
repair whose penalty problem a local solve finds no point of reports no point found, never
"infeasible", as long as nothing proves it."""
import itertools

import numpy as np
import pytest
from scipy.optimize import LinearConstraint, NonlinearConstraint, linprog, minimize

import korvex as kx

from tests.api.test_analysis_diagnose import Lp
from tests.api.test_repair_letters import elastic

TOL = 1e-5
REACH = 8  # enumeration: integer points up to this far outside the bounds


def random_model(seed, integer):
    """Three rows over two columns, infeasible as given (drawn again until it is), with an
    objective and per-item preferences of 0.5, 1 or 2."""
    rng = np.random.default_rng(seed)
    while True:
        A = rng.integers(-3, 4, (3, 2))
        if (A == 0).all(axis=1).any():
            continue
        lb = rng.integers(-2, 1, 2)
        lp = Lp(A=A, types="".join(rng.choice(list("LGE"), 3)), rhs=rng.integers(-4, 5, 3),
                lb=lb, ub=lb + rng.integers(1, 4, 2), obj=rng.integers(-3, 4, 2),
                integer=[0, 1] if integer else [])
        if not feasible(lp):
            prefs = [list(rng.choice([0.5, 1.0, 2.0], k)) for k in (3, 3, 2, 2)]
            return lp, prefs


def feasible(lp):
    """Whether the model as given has a point: by enumeration for integer columns, else by
    linprog."""
    if lp.integer:
        return points(lp, [0] * 3, [0] * 3, [0] * 2, [0] * 2, reach=0)[1].any()
    return lp.linprog().status != 2


def keep(prefs, flags):
    """The preferences that the flags letter leaves: 'r' rows only, 'b' bounds only."""
    le, ge, lbp, ubp = prefs
    rows, bounds = flags != "b", flags != "r"
    return ([v * rows for v in le], [v * rows for v in ge], [v * bounds for v in lbp],
            [v * bounds for v in ubp])


def penalties(lp, X, le, ge, lbp, ubp, quadratic):
    """Total penalty of each point (rows of X), and whether the items that may not be
    violated hold there."""
    power = 2 if quadratic else 1
    total, ok = np.zeros(len(X)), np.ones(len(X), dtype=bool)
    parts = []
    act = X @ lp.A.T
    for i in range(lp.A.shape[0]):
        lo, up = lp.limits(i)
        parts += [(act[:, i] - up, le[i]), (lo - act[:, i], ge[i])]
    for j in range(lp.A.shape[1]):
        parts += [(lp.lb[j] - X[:, j], lbp[j]), (X[:, j] - lp.ub[j], ubp[j])]
    for v, p in parts:
        v = np.maximum(np.nan_to_num(v, neginf=0.0), 0.0)
        if p > 0:
            total += v ** power / p
        else:
            ok &= v <= 1e-9
    return total, ok


def points(lp, le, ge, lbp, ubp, reach=REACH, quadratic=False):
    """The integer points of the bounds widened by `reach`, their penalties and whether the
    kept items hold."""
    axes = [np.arange(lp.lb[j] - reach, lp.ub[j] + reach + 1) for j in range(len(lp.lb))]
    X = np.array(list(itertools.product(*axes)), dtype=float)
    total, ok = penalties(lp, X, le, ge, lbp, ubp, quadratic)
    return X, ok, total


def truth(lp, prefs, quadratic, sense, delta):
    """(least penalty, best objective within (1 + delta) times it), None when no point meets
    the kept items."""
    c = sense * lp.obj
    if lp.integer:
        X, ok, total = points(lp, *prefs, quadratic=quadratic)
        if not ok.any():
            return None
        least = total[ok].min()
        within = ok & (total <= (1 + delta) * least + 1e-9)
        assert not (X[within] == lp.lb - REACH).any() and not (X[within] == lp.ub + REACH).any()
        return least, sense * (X[within] @ c).min()
    w, A, b, n = elastic(lp, *prefs)
    k = len(w)
    if not quadratic:
        res = linprog(np.concatenate([np.zeros(n), w]), A_ub=A,
                      b_ub=b, bounds=[(None, None)] * n + [(0, None)] * k, method="highs")
        if res.status == 2:
            return None
        least = res.fun
        two = linprog(np.concatenate([c, np.zeros(k)]),
                      A_ub=np.vstack([A, np.concatenate([np.zeros(n), w])]),
                      b_ub=np.append(b, (1 + delta) * least + 1e-9),
                      bounds=[(None, None)] * n + [(0, None)] * k, method="highs")
        assert two.status == 0
        return least, sense * two.fun
    if linprog(np.zeros(n + k), A_ub=A, b_ub=b, bounds=[(None, None)] * n + [(0, None)] * k,
               method="highs").status == 2:
        return None
    one = minimize(lambda z: w @ z[n:] ** 2, np.ones(n + k),
                   jac=lambda z: np.concatenate([np.zeros(n), 2 * w * z[n:]]),
                   constraints=[LinearConstraint(A, -np.inf, b)],
                   bounds=[(None, None)] * n + [(0, None)] * k, method="SLSQP",
                   options={"ftol": 1e-12, "maxiter": 1000})
    assert one.success
    least = one.fun
    if delta == 0:
        # The squares are strictly convex in the violations: the least penalty has one set of
        # violations, and the best objective is an LP's over it.
        two = linprog(np.concatenate([c, np.zeros(k)]), A_ub=A, b_ub=b,
                      bounds=[(None, None)] * n + [(0, v + 1e-7) for v in one.x[n:]],
                      method="highs")
        assert two.status == 0
        return least, sense * two.fun
    cons = [LinearConstraint(A, -np.inf, b),
            NonlinearConstraint(lambda z: w @ z[n:] ** 2, -np.inf, (1 + delta) * least + 1e-9,
                                jac=lambda z: np.concatenate([np.zeros(n), 2 * w * z[n:]]))]
    best = None
    for start in (np.ones(n + k), np.zeros(n + k), np.full(n + k, 3.0)):
        res = minimize(lambda z: c @ z[:n], start, jac=lambda z: np.concatenate([c, np.zeros(k)]),
                       constraints=cons, bounds=[(None, None)] * n + [(0, None)] * k,
                       method="SLSQP", options={"ftol": 1e-12, "maxiter": 1000})
        if res.success and (best is None or res.fun < best):
            best = res.fun
    assert best is not None
    return least, sense * best


# (seed, integer columns, penalty, phase2, flags, delta, sense)
CASES = [
    (seed, integer, penalty, phase2, flags, delta, sense)
    for seed, (integer, penalty, phase2, flags, delta, sense) in enumerate([
        (False, "c", "n", "n", 0.0, 1), (False, "q", "n", "n", 0.0, 1),
        (False, "c", "o", "n", 0.0, 1), (False, "c", "o", "r", 0.5, -1),
        (False, "c", "o", "b", 1.0, 1), (False, "q", "o", "n", 0.0, -1),
        (False, "q", "o", "n", 0.5, 1), (False, "q", "o", "r", 1.0, -1),
        (False, "q", "o", "b", 0.25, 1), (False, "q", "o", "n", 2.0, 1),
        (True, "c", "o", "n", 0.5, 1), (True, "c", "o", "r", 0.0, -1),
        (True, "q", "n", "n", 0.0, 1), (True, "q", "o", "n", 0.0, 1),
        (True, "q", "o", "n", 1.0, -1), (True, "q", "o", "r", 0.5, 1),
        (True, "q", "o", "b", 1.0, 1), (True, "c", "o", "b", 1.0, -1),
    ])
]


@pytest.mark.parametrize("seed, integer, penalty, phase2, flags, delta, sense", CASES)
def test_repair_phases_of_random_models(seed, integer, penalty, phase2, flags, delta, sense):
    lp, prefs = random_model(seed, integer)
    prefs = keep(prefs, flags)
    quadratic = penalty == "q"
    p = lp.build()[0]
    p.chgObjSense(sense)
    if quadratic or seed % 2:  # one preference per kind (the weighted forms are linear)
        rows, bounds = prefs[0][0], prefs[2][0]
        prefs = keep(([rows] * 3, [rows] * 3, [bounds] * 2, [bounds] * 2), flags)
        status = p.repairInfeas(penalty, phase2, flags, *(kind[0] for kind in prefs), delta)
    else:
        status = p.repairWeightedInfeas(*prefs, phase2, delta, flags)
    want = truth(lp, prefs, quadratic, sense, delta if phase2 == "o" else 0.0)
    if want is None:
        assert status == 1
        return
    assert status == 0
    least, best = want
    x = np.array(p.getSolution())
    got, ok = penalties(lp, x[None, :], *prefs, quadratic)
    assert ok[0]
    if integer:
        assert x == pytest.approx(np.round(x), abs=1e-6)
    if phase2 == "n":
        assert got[0] == pytest.approx(least, abs=TOL)
    else:
        assert got[0] <= (1 + delta) * least + TOL
        assert lp.obj @ x == pytest.approx(best, abs=TOL)


# x in [0, 10], rows x >= 4 and x <= 2, minimise x, rows relaxable at preference 1. Phase one,
# by hand: violations (1, 1) at x = 3 (penalty 2 either way: 1 + 1 linear, 1^2 + 1^2 squared).
# Phase two within (1 + delta) * 2, x = 4 - v1 and v2 = max(0, x - 2): linear, v1 + v2 <= 2
# holds all over [2, 4] and v1 + v2 <= 4 lets x fall to 0 (v1 = 4); squared, at delta 0 x stays
# 3, and v1^2 + (2 - v1)^2 <= 2 (1 + delta) gives v1 = 1 + sqrt(delta), x = 3 - sqrt(delta).
# A second objective of 0 * x changes nothing.
@pytest.mark.parametrize("objectives", [1, 2])
@pytest.mark.parametrize("penalty, delta, x", [("c", 0.0, 2.0), ("c", 1.0, 0.0), ("q", 0.0, 3.0),
                                               ("q", 0.5, 3 - np.sqrt(0.5)), ("q", 1.0, 2.0)])
def test_second_phase_by_hand(penalty, delta, x, objectives):
    p = kx.problem()
    p.setOutputEnabled(False)
    v = p.addVariable(lb=0, ub=10)
    p.addConstraint([v >= 4, v <= 2])
    p.setObjective(v)
    if objectives == 2:
        p.addObjective(0 * v, priority=0, weight=1.0)
    assert p.repairInfeas(penalty, "o", "r", 1, 1, 1, 1, delta) == 0
    assert p.getSolution()[0] == pytest.approx(x, abs=TOL)


def sine_model(rhs):
    """x integer in 0..10, sin(x) >= rhs, x <= 6."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=0, ub=10, vartype=kx.integer)
    p.addConstraint([kx.sin(x) >= rhs, x <= 6])
    return p


REPAIRS = {
    "weighted": lambda p: p.repairWeightedInfeas([1, 1], [0, 0], [0], [0], "n", 0, ""),
    "bounded": lambda p: p.repairWeightedInfeasBounds([1, 1], [0, 0], [0], [0], [5, 5], [0, 0],
                                                      [0], [0], "n", 0, ""),
    "uniform_two_phases": lambda p: p.repairInfeas("c", "o", "r", 1, 0, 1, 1, 0.5),
}


@pytest.mark.parametrize("form", REPAIRS)
def test_local_no_point_is_not_infeasible(form):
    """Only x <= 6 may give way: x = 8 (sin 8 = 0.989) is a point of the relaxed problem, which
    a local solve need not find; it is never reported infeasible. sin(x) >= 2, which bound
    propagation proves impossible, is."""
    xs = np.arange(0, 11)
    assert (np.sin(xs) >= 0.95).any() and not (np.sin(xs) >= 2).any()
    p = sine_model(0.95)
    status = REPAIRS[form](p)
    assert status in (0, 4)
    if status == 0:
        x = p.getSolution()[0]
        assert np.sin(x) >= 0.95 - 1e-6
    else:
        assert p.attributes.stopstatus == 0
        with pytest.raises(kx.ModelError, match="not available"):
            p.getSolution()
    assert REPAIRS[form](sine_model(2)) == 1
