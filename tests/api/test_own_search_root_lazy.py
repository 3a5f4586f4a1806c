"""Lazy rows against the solutions and the bound of the own search's root harvest (HiGHS's MIP
solver run on the root, which closes these set-covering models there): every solution it finds
goes through preintsol like any other candidate, and its bound, valid for the model without the
lazy rows, must not end the search while the lazy rows reject what it found.

The lazy rows, enforced at preintsol (the candidate rejected, the violated row added as a cut):
  floor   c.x >= z* + 1, z* the optimum without it: every optimal point of the model breaks it,
          so HiGHS's root solutions at z* are all rejected and its bound z* closes nothing;
  nogood  sum of x_j over the support of an optimal point <= its size - 1.
The truth is SciPy's milp on the model with the lazy row as an ordinary row."""
import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx

COMPLETED, OPTIMAL = kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL
HEURISTIC = 1  # preintsol's soltype of a heuristic's candidate


def set_cover(seed, m=60, n=150):
    """min c.x, A x >= 1, x binary; at least two columns cover each row. More than 100 binary
    columns: the search runs its root harvest at the root."""
    rng = np.random.default_rng(seed)
    a = (rng.random((m, n)) < 0.05).astype(float)
    for i in np.flatnonzero(a.sum(axis=1) < 2):
        a[i, rng.choice(n, 2, replace=False)] = 1.0
    return rng.integers(1, 40, n).astype(float), a


def scipy_solve(c, rows, lo, hi):
    res = milp(c, constraints=LinearConstraint(rows, lo, hi),
               bounds=Bounds(np.zeros(len(c)), np.ones(len(c))),
               integrality=np.ones(len(c), int), options={"mip_rel_gap": 1e-9})
    assert res.status == 0, res.message
    return res.fun, np.round(res.x)


def lazy_row(rule, c, a):
    """The lazy row (coefficients, lower bound, upper bound) of the rule."""
    z, x = scipy_solve(c, a, np.ones(len(a)), np.full(len(a), np.inf))
    if rule == "floor":
        return c, z + 1, np.inf
    support = x > 0.5
    return support.astype(float), -np.inf, support.sum() - 1


def add_row(prob, kind, coef, lo, hi):
    cols = [int(j) for j in np.flatnonzero(coef)]
    vals = [float(coef[j]) for j in cols]
    sense, rhs = ("G", float(lo)) if np.isfinite(lo) else ("L", float(hi))
    if kind == "addCuts":
        prob.addCuts([1], [sense], [rhs], [0, len(cols)], cols, vals)
    else:
        prob.addManagedCuts(1, [sense], [rhs], [0, len(cols)], cols, vals)


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("kind", ["addCuts", "managed"])
@pytest.mark.parametrize("rule, seed", [("floor", 1), ("floor", 2), ("nogood", 1), ("nogood", 2), ("nogood", 4), ("nogood", 5)])
def test_root_harvest_solutions_obey_the_lazy_rows(rule, seed, kind, threads):
    c, a = set_cover(seed)
    coef, lo, hi = lazy_row(rule, c, a)
    truth, _ = scipy_solve(c, np.vstack([a, coef]), np.append(np.ones(len(a)), lo),
                           np.append(np.full(len(a), np.inf), hi))
    p = kx.problem()
    p.setOutputEnabled(False)
    p.controls.threads = threads
    x = [p.addVariable(vartype=kx.binary) for _ in c]
    for row in a:
        p.addConstraint(kx.Sum(x[j] for j in np.flatnonzero(row)) >= 1)
    p.setObjective(kx.Sum(float(cj) * xj for cj, xj in zip(c, x)))
    rejected = []

    def preintsol(prob, data, soltype, cutoff):
        act = float(coef @ np.asarray(prob.getCallbackSolution(x), float))
        if lo - 1e-6 <= act <= hi + 1e-6:
            return None
        add_row(prob, kind, coef, lo, hi)
        rejected.append(soltype)
        return (1, None)
    p.addPreIntsolCallback(preintsol)
    p.addOptnodeCallback(lambda prob, data: None)
    assert p.optimize() == (COMPLETED, OPTIMAL)
    sol = np.asarray(p.getSolution(x), float)
    assert np.all(np.abs(sol - np.round(sol)) <= 1e-6)
    assert np.all(a @ sol >= 1 - 1e-6)
    assert lo - 1e-6 <= coef @ sol <= hi + 1e-6
    attr = p.attributes
    assert attr.objval == pytest.approx(truth, abs=1e-6)
    assert c @ sol == pytest.approx(attr.objval, abs=1e-6)
    assert attr.bestbound <= truth + 1e-6
    if rule == "floor":
        # Every optimal point of the model without the row breaks it: the harvest's went to
        # preintsol and were turned down there.
        assert HEURISTIC in rejected
