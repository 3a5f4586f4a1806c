"""The MIP cutoff (control mipabscutoff): only solutions better than it are wanted, on the plain
route (HiGHS's MIP solver) and in the own search (entered through an empty optnode callback);
a search that finds none reports the problem infeasible. preintsol is given the cutoff in force:
mipabscutoff at first, then tightened by the incumbents. Truth: enumeration of the points."""
import itertools

import numpy as np
import pytest

import korvex as kx
from korvex.enums import MIPStatus, SolStatus, SolveStatus

CONST = 2.25  # an objective constant off the integer steps of the costs


def knapsack(sense):
    """A 10-item two-row knapsack, objective sign * c.x + CONST (sign +1 when maximising, -1
    when minimising, so either way the best point is a full knapsack), its columns, objective
    function, and its feasible points with their values by enumeration, best first."""
    rng = np.random.default_rng(3)
    n = 10
    c = rng.integers(5, 40, n)
    a = rng.integers(3, 30, (2, n))
    b = a.sum(axis=1) // 2
    sign = 1 if sense == kx.maximize else -1
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(n, vartype=kx.binary)
    for row, cap in zip(a, b):
        p.addConstraint(kx.Sum(int(v) * xj for v, xj in zip(row, x)) <= int(cap))
    p.setObjective(kx.Sum(sign * int(v) * xj for v, xj in zip(c, x)) + CONST, sense=sense)
    points = sorted(((sign * int(c @ z) + CONST, tuple(z))
                     for z in map(np.array, itertools.product((0, 1), repeat=n))
                     if np.all(a @ z <= b)), reverse=sense == kx.maximize)
    return p, x, lambda z: sign * float(c @ np.asarray(z)) + CONST, points


ROUTES = {
    "plain": {},
    "own search": {"optnode": True},
    "own search, 4 threads": {"optnode": True, "threads": 4},
}


def set_route(p, route):
    if ROUTES[route].get("optnode"):
        p.addOptnodeCallback(lambda prob, data: 0)
    p.controls.threads = ROUTES[route].get("threads", 1)


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("sense", [kx.minimize, kx.maximize], ids=["min", "max"])
@pytest.mark.parametrize("beyond", [False, True], ids=["short of the optimum", "beyond it"])
def test_only_solutions_better_than_the_cutoff_are_reported(route, sense, beyond):
    """Neither the result nor intsol shows a point not better than the cutoff (HiGHS finds
    the empty knapsack, of value CONST, first)."""
    p, x, objective, points = knapsack(sense)
    best = points[0][0]
    s = 1 if sense == kx.maximize else -1  # s * value: higher is better
    cutoff = best + 0.5 * s if beyond else best - 0.5 * s
    p.controls.mipabscutoff = cutoff
    set_route(p, route)
    reported = []
    p.addIntsolCallback(
        lambda prob, data: reported.append(objective(np.round(prob.getCallbackSolution(x)))))
    if beyond:
        assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)
        assert p.attributes.mipstatus == MIPStatus.INFEAS
        assert p.attributes.mipsols == 0
        assert reported == []
    else:
        assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
        assert p.attributes.mipstatus == MIPStatus.OPTIMAL
        assert p.attributes.objval == pytest.approx(best)
        assert objective(np.round(p.getSolution(x))) == pytest.approx(best)
        assert reported and all(s * v > s * cutoff for v in reported)


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("sense, const, cutoff, optimal", [
    (kx.maximize, 0.0, 5.5, False),   # max 5a + 4b, a + b <= 1: 5 is not above 5.5
    (kx.maximize, 0.0, 4.5, True),
    (kx.maximize, 3.0, 7.5, True),    # the constant counts: 8 is above 7.5
    (kx.maximize, 3.0, 8.5, False),
    (kx.minimize, 3.0, -1.5, True),   # min 3 - 5a - 4b: -2 is below -1.5
    (kx.minimize, 3.0, -2.5, False),
])
def test_the_cutoff_of_a_two_binary_model(route, sense, const, cutoff, optimal):
    p = kx.problem()
    p.setOutputEnabled(False)
    a, b = p.addVariable(vartype=kx.binary), p.addVariable(vartype=kx.binary)
    p.addConstraint(a + b <= 1)
    sign = 1 if sense == kx.maximize else -1
    p.setObjective(sign * (5 * a + 4 * b) + const, sense=sense)
    p.controls.mipabscutoff = cutoff
    set_route(p, route)
    if optimal:
        assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
        assert p.attributes.objval == pytest.approx(sign * 5 + const)
    else:
        assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)
        assert p.attributes.mipsols == 0


@pytest.mark.parametrize("sense", [kx.minimize, kx.maximize], ids=["min", "max"])
@pytest.mark.parametrize("margin", [None, 60.0], ids=["no cutoff", "cutoff short of the optimum"])
def test_preintsol_is_given_the_cutoff_in_force(sense, margin):
    """A user solution short of the optimum (better than the cutoff) comes first, with the
    control's cutoff (+-1e20 by the sense when unset); every candidate after it (all accepted,
    one thread) comes with a cutoff no looser than the control and every candidate before."""
    p, x, objective, points = knapsack(sense)
    best = points[0][0]
    s = 1 if sense == kx.maximize else -1  # s * value: higher is better
    control = -s * 1e20 if margin is None else best - s * margin
    if margin is not None:
        p.controls.mipabscutoff = control
    # the user solution: the point halfway down from the optimum to the cutoff (or to the
    # empty knapsack)
    floor = control if margin is not None else CONST
    start_value, start = min(points, key=lambda vz: abs(vz[0] - (best + floor) / 2))
    assert s * floor < s * start_value < s * best
    p.addMipSol([float(v) for v in start], x)
    p.controls.threads = 1
    seen = []
    p.addPreIntsolCallback(lambda prob, data, soltype, cutoff: seen.append(
        (soltype, cutoff, objective(np.round(prob.getCallbackSolution(x))))))
    p.addOptnodeCallback(lambda prob, data: 0)
    assert p.optimize() == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(best)
    assert seen[0] == (2, control, pytest.approx(start_value))
    assert len(seen) >= 2
    held = control
    for _, cutoff, value in seen:
        assert s * cutoff >= s * held - 1e-9
        assert s * value > s * cutoff  # each candidate is better than the cutoff it came with
        held = max(held, value) if s == 1 else min(held, value)
