"""Objective values and bounds where a solve found no solution: before any solve, after an
infeasible or unbounded LP, an infeasible or unbounded MIP. The values are infinities by the
objective sense s (1 minimise, -1 maximise): s * inf where no point is better (no solution,
infeasible; an infeasible problem's bound too), -s * inf for an unbounded problem and for a
bound nothing established. Optimal solves give the hand-computed optimum everywhere."""
import warnings

import pytest

import korvex as kx

INF = kx.infinity
NOT_CHECKED = None


def fresh(p, s):
    x = p.addVariable(ub=4)
    p.setObjective(s * x, sense=s)
    return False  # no solve


def lp_infeasible(p, s):
    x = p.addVariable()
    p.addConstraint(x <= -1)
    p.setObjective(x, sense=s)
    return True


def lp_unbounded(p, s):
    x, y = p.addVariable(), p.addVariable(ub=2)
    p.addConstraint(x - y >= 0)
    p.setObjective(-s * x + y, sense=s)  # x grows without bound in the better direction
    return True


def lp_optimal(p, s):
    # min / max of s * (x + 2 y) over x + y >= 1, y <= 3, x <= 4: 1 at (1, 0) or 10 at (4, 3).
    x, y = p.addVariable(ub=4), p.addVariable(ub=3)
    p.addConstraint(x + y >= 1)
    p.setObjective(x + 2 * y, sense=s)
    return True


def mip_infeasible_relaxation(p, s):
    x, y = (p.addVariable(vartype=kx.integer, ub=1) for _ in range(2))
    p.addConstraint(x + y >= 3)
    p.setObjective(x + y, sense=s)
    return True


def mip_infeasible_integers(p, s):
    x = p.addVariable(vartype=kx.integer, ub=10)  # 2 x = 1 has only x = 0.5
    p.addConstraint(2 * x == 1)
    p.setObjective(x, sense=s)
    return True


def mip_unbounded(p, s):
    x = p.addVariable(vartype=kx.integer)
    p.setObjective(s * -x, sense=s)
    return True


def mip_optimal(p, s):
    # x integer in [0, 10] with x >= 1.5, objective 3 x: min 6 at x = 2, max 30 at x = 10.
    x = p.addVariable(vartype=kx.integer, ub=10)
    p.addConstraint(x >= 1.5)
    p.setObjective(3 * x, sense=s)
    return True


W, B = "worst", "best"  # s * inf and -s * inf
# builder: objval, lpobjval, mipobjval, bestbound; numbers are (minimum, maximum) optima.
STATES = {
    "no solve yet": (fresh, W, W, W, B),
    "infeasible LP": (lp_infeasible, W, W, W, W),
    "unbounded LP": (lp_unbounded, B, B, W, B),
    "optimal LP": (lp_optimal, (1, 10), (1, 10), W, (1, 10)),
    "MIP with an infeasible relaxation": (mip_infeasible_relaxation, W, W, W, W),
    "MIP infeasible by its integers": (mip_infeasible_integers, W, NOT_CHECKED, W, W),
    "unbounded MIP": (mip_unbounded, B, B, B, B),
    "optimal MIP": (mip_optimal, (6, 30), NOT_CHECKED, (6, 30), (6, 30)),
}


def expected(what, s):
    if what == W:
        return s * INF
    if what == B:
        return -s * INF
    return what[0] if s == kx.minimize else what[1]


@pytest.mark.parametrize("s", [kx.minimize, kx.maximize], ids=["minimise", "maximise"])
@pytest.mark.parametrize("build, objval, lpobjval, mipobjval, bestbound", STATES.values(),
                         ids=list(STATES))
def test_objective_attributes_tell_the_state(s, build, objval, lpobjval, mipobjval, bestbound):
    p = kx.problem()
    p.controls.outputlog = 0
    if build(p, s):
        p.optimize()
    a = p.attributes
    got = {"objval": a.objval, "lpobjval": a.lpobjval, "mipobjval": a.mipobjval,
           "bestbound": a.bestbound}
    want = {"objval": objval, "lpobjval": lpobjval, "mipobjval": mipobjval,
            "bestbound": bestbound}
    for name, what in want.items():
        if what is not NOT_CHECKED:
            assert got[name] == pytest.approx(expected(what, s)), name
            assert p.getAttrib(name) == got[name]
    # The deprecated getter reads the MIP value of a MIP and the LP value of an LP.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kx.DeprecationWarning)
        legacy = p.getObjVal()
    assert legacy == (got["mipobjval"] if p.attributes.mipents else got["lpobjval"])
