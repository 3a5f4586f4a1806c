"""The MIP cutoff (control mipabscutoff): only solutions better than it are wanted, on the plain
route (HiGHS's MIP solver), in the own search (entered through an empty optnode callback) and
in the nonlinear branch-and-bound; a search that finds none reports the problem infeasible
(a nonlinear one with non-convex nodes: no solution found). preintsol is given the cutoff in force:
mipabscutoff at first, then tightened by the incumbents. A point at the cutoff does not beat it on
any route; an infinite cutoff on the side of better objectives cuts off every point; with several
objectives the cutoff bounds the first level's. Truth: enumeration of the points, SciPy's milp."""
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


# ---------------------------------------------------------------------------------------------
# The nonlinear branch-and-bound. Integer x, y in [0, 5] under a nonlinear row, objective
# sign * (x + 1.1 y) + CONST; truth: every integer point of the box. Routes:
#   outer approximation: a convex quadratic row over integer columns (nodes solved as LPs);
#   convex, SLP nodes: the same with a semi-continuous column, which keeps the nodes on the SLP;
#   non-convex (bilinear row, formula row): node values are local ones and bound nothing.

def disc(p, x, y):
    p.addConstraint(x * x + y * y <= 7.5)


def disc_with_semicontinuous(p, x, y):
    disc(p, x, y)
    w = p.addVariable(vartype=kx.semicontinuous, ub=3, threshold=1)
    p.addConstraint(x + w <= 6)


def bilinear(p, x, y):
    p.addConstraint(x * y <= 2.5)


def formula(p, x, y):
    p.addConstraint(kx.exp(0.5 * x) + y * y <= 8)


NONLINEAR_ROUTES = {
    "outer approximation": (disc, lambda x, y: x * x + y * y <= 7.5),
    "convex, SLP nodes": (disc_with_semicontinuous, lambda x, y: x * x + y * y <= 7.5),
    "non-convex, bilinear row": (bilinear, lambda x, y: x * y <= 2.5),
    "non-convex, formula row": (formula, lambda x, y: np.exp(0.5 * x) + y * y <= 8),
}
CONVEX = {"outer approximation", "convex, SLP nodes"}


@pytest.mark.parametrize("route", NONLINEAR_ROUTES)
@pytest.mark.parametrize("sense", [kx.minimize, kx.maximize], ids=["min", "max"])
@pytest.mark.parametrize("where", [None, "short", "beyond"],
                         ids=["no cutoff", "short of the optimum", "beyond it"])
def test_nonlinear_search_honours_the_cutoff(route, sense, where):
    """A user solution at the origin (value CONST, worse than any cutoff set) comes first.
    No point that is not better than the cutoff becomes the incumbent or reaches intsol; the
    first candidate offered to preintsol comes with the control's cutoff (+-1e20 by the sense
    when unset); with the cutoff beyond the optimum there is no solution, and a convex search
    proves the problem infeasible."""
    build, feasible = NONLINEAR_ROUTES[route]
    s = 1 if sense == kx.maximize else -1  # s * value: higher is better
    values = [s * (i + 1.1 * j) + CONST
              for i, j in itertools.product(range(6), repeat=2) if feasible(i, j)]
    best = s * max(s * v for v in values)
    control = {None: -s * 1e20, "short": best - 0.5 * s, "beyond": best + 0.5 * s}[where]
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(ub=5, vartype=kx.integer)
    y = p.addVariable(ub=5, vartype=kx.integer)
    build(p, x, y)
    p.setObjective(s * (x + 1.1 * y) + CONST, sense=sense)
    if where is not None:
        p.controls.mipabscutoff = control
    p.addMipSol([0.0, 0.0], [x, y])
    seen, reported = [], []
    p.addPreIntsolCallback(lambda prob, data, soltype, cutoff: seen.append(cutoff))
    p.addIntsolCallback(lambda prob, data: reported.append(
        s * (prob.getCallbackSolution(x) + 1.1 * prob.getCallbackSolution(y)) + CONST))
    status = p.optimize()
    a = p.attributes
    if where == "beyond":
        assert reported == [] and seen == []
        assert a.mipsols == 0
        if route in CONVEX:
            assert status == (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)
            assert a.mipstatus == MIPStatus.INFEAS
        else:
            assert status == (SolveStatus.COMPLETED, SolStatus.NOTFOUND)
            assert a.mipstatus == MIPStatus.NO_SOL_FOUND
        return
    assert seen[0] == control
    assert reported and all(s * v > s * control for v in reported)
    if where is None:
        assert reported[0] == pytest.approx(CONST)  # the user solution
    value = s * (p.getSolution(x) + 1.1 * p.getSolution(y)) + CONST
    assert a.mipobjval == pytest.approx(value)
    assert s * value > s * control and s * value <= s * best + 1e-6
    if route in CONVEX:
        assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
        assert a.mipobjval == pytest.approx(best)


# ---------------------------------------------------------------------------------------------
# One verdict on every route: the linear routes above and the nonlinear branch-and-bound,
# entered through a formula row that every point of the models below meets.

ALL_ROUTES = {**ROUTES, "nonlinear": {"formula": True}}


def route_setup(p, route, columns):
    if ALL_ROUTES[route].get("formula"):
        p.addConstraint(kx.exp(columns[0] / 100) <= 10)
    else:
        set_route(p, route)


def no_solution_status(route):
    """What a search that finds no point better than the cutoff reports: the linear searches
    prove there is none; the nonlinear one (a formula row, not known convex) found none."""
    if route == "nonlinear":
        return (SolveStatus.COMPLETED, SolStatus.NOTFOUND)
    return (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)


def logged(p):
    lines = []
    p.setOutputEnabled(True)
    p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append(msg or ""))
    return lines


def says_nothing_beats_the_cutoff(lines):
    return any("no solution better than the cutoff" in line for line in lines)

# Three integer columns with costs that are not binary fractions: the objective's sum at the
# optimum carries rounding error, which decides no verdict.
COSTS, WEIGHTS, CAPACITY = (0.1, 0.3, 0.05), (0.3, 0.7, 0.1), 2.2


@pytest.mark.parametrize("route", ALL_ROUTES)
@pytest.mark.parametrize("sense", [kx.minimize, kx.maximize], ids=["min", "max"])
@pytest.mark.parametrize("offset, found", [(0.0, False), (1e-6, True), (-1e-6, False)],
                         ids=["at the optimum", "just short of it", "just beyond it"])
def test_a_cutoff_at_the_optimum_is_not_beaten(route, sense, offset, found):
    s = 1 if sense == kx.maximize else -1

    def value(z):
        return s * sum(c * v for c, v in zip(COSTS, z)) + 0.1

    points = [z for z in itertools.product(range(6), repeat=3)
              if sum(w * v for w, v in zip(WEIGHTS, z)) <= CAPACITY + 1e-9]
    best = s * max(s * value(z) for z in points)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(3, vartype=kx.integer, ub=5)
    p.addConstraint(kx.Sum(w * xj for w, xj in zip(WEIGHTS, x)) <= CAPACITY)
    p.setObjective(kx.Sum(s * c * xj for c, xj in zip(COSTS, x)) + 0.1, sense=sense)
    route_setup(p, route, x)
    p.controls.mipabscutoff = best - s * offset
    lines = logged(p)
    reported = []
    p.addIntsolCallback(lambda prob, data: reported.append(prob.getCallbackSolution(x)))
    status = p.optimize()
    if found:
        assert status[1] in (SolStatus.OPTIMAL, SolStatus.FEASIBLE)
        assert value(p.getSolution(x)) == pytest.approx(best, abs=1e-9)
        assert not says_nothing_beats_the_cutoff(lines)
    else:
        assert status == no_solution_status(route)
        assert p.attributes.mipsols == 0 and reported == []
        assert says_nothing_beats_the_cutoff(lines)


@pytest.mark.parametrize("route", ALL_ROUTES)
@pytest.mark.parametrize("sense, cutoff, cuts_all", [
    (kx.minimize, -1e20, True),            # nothing lies below -infinity
    (kx.minimize, -np.inf, True),
    (kx.minimize, -1e21, True),
    (kx.minimize, 1e20, False),            # no cutoff
    (kx.minimize, np.inf, False),
    (kx.maximize, np.inf, True),           # nothing lies above +infinity
    (kx.maximize, 1e21, True),
    (kx.maximize, 1e20, False),            # the default: no cutoff in either sense
    (kx.maximize, -1e20, False),
    (kx.maximize, -np.inf, False),
])
def test_an_infinite_cutoff(route, sense, cutoff, cuts_all):
    """max / min of +-(5a + 4b), a + b <= 1: optimum 5 (by hand) unless every point is cut
    off."""
    p = kx.problem()
    p.setOutputEnabled(False)
    a, b = p.addVariable(vartype=kx.binary), p.addVariable(vartype=kx.binary)
    p.addConstraint(a + b <= 1)
    s = 1 if sense == kx.maximize else -1
    p.setObjective(s * (5 * a + 4 * b), sense=sense)
    route_setup(p, route, [a, b])
    p.controls.mipabscutoff = cutoff
    lines = logged(p)
    status = p.optimize()
    if cuts_all:
        assert status == no_solution_status(route)
        assert p.attributes.mipsols == 0
        assert says_nothing_beats_the_cutoff(lines)
    else:
        assert status[1] in (SolStatus.OPTIMAL, SolStatus.FEASIBLE)
        assert p.attributes.objval == pytest.approx(5 * s)


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("sense", [kx.minimize, kx.maximize], ids=["min", "max"])
@pytest.mark.parametrize("cutoff", [None, 1.5, 2.5, 4, 10])
def test_the_cutoff_bounds_the_first_objective_level(route, sense, cutoff):
    """x integer in [0, 4]; the first level pulls x up (objective s*x, absolute tolerance 2),
    the second down (-s*x). The cutoff (s * cutoff) bounds the first level's objective, on
    that level and on the one after. Truth: enumeration of x."""
    s = 1 if sense == kx.maximize else -1
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(ub=4, vartype=kx.integer)
    p.setObjective(s * x, sense=sense, priority=2, abstol=2)
    p.addObjective(-s * x, priority=1)
    route_setup(p, route, [x])
    if cutoff is not None:
        p.controls.mipabscutoff = s * cutoff
    beating = [v for v in range(5) if cutoff is None or v > cutoff]
    status = p.optimize()
    if not beating:
        assert status == (SolveStatus.COMPLETED, SolStatus.INFEASIBLE)
        assert p.attributes.mipsols == 0
        return
    held = [v for v in beating if v >= max(beating) - 2]
    assert status == (SolveStatus.COMPLETED, SolStatus.OPTIMAL)
    assert p.getSolution(x) == pytest.approx(min(held))


@pytest.mark.parametrize("route", ["own search", "own search, 4 threads", "nonlinear"])
@pytest.mark.parametrize("sense", [kx.minimize, kx.maximize], ids=["min", "max"])
@pytest.mark.parametrize("where", ["short", "beyond", "infinitely beyond"])
def test_a_cutoff_preintsol_sets_holds_for_its_candidate(route, sense, where):
    """The first candidate, the empty knapsack given as a user solution (value CONST), is
    accepted by preintsol, which sets a cutoff half a unit short of the optimum, beyond it, or
    at the infinity of better objectives: that candidate does not beat it, nor does any point
    after it that intsol or the result shows."""
    p, x, objective, points = knapsack(sense)
    best = points[0][0]
    s = 1 if sense == kx.maximize else -1
    written = {"short": best - 0.5 * s, "beyond": best + 0.5 * s,
               "infinitely beyond": s * np.inf}[where]
    beyond = where != "short"
    route_setup(p, route, x)
    p.addMipSol([0.0] * len(x), x)
    seen, reported = [], []

    def preintsol(prob, data, soltype, cutoff):
        seen.append(soltype)
        return (0, written) if len(seen) == 1 else None

    p.addPreIntsolCallback(preintsol)
    p.addIntsolCallback(
        lambda prob, data: reported.append(objective(np.round(prob.getCallbackSolution(x)))))
    status = p.optimize()
    assert seen[0] == 2
    assert all(s * v > s * written for v in reported)
    if beyond:
        assert status == no_solution_status(route)
        assert p.attributes.mipsols == 0 and reported == []
    else:
        assert status[1] in (SolStatus.OPTIMAL, SolStatus.FEASIBLE)
        assert objective(np.round(p.getSolution(x))) == pytest.approx(best)


@pytest.mark.parametrize("beyond", [False, True], ids=["short of the optimum", "beyond it"])
def test_the_cutoff_prunes_the_nonlinear_search(beyond):
    """A 30-item knapsack with a formula row that every point meets: node values of the
    nonlinear search are local ones, yet a cutoff prunes them as an incumbent of its value
    would, so that the search ends well within a node limit that it cannot end in otherwise
    (it did not: the limit stopped it without a solution). Truth: SciPy's milp."""
    from scipy.optimize import Bounds, LinearConstraint, milp
    rng = np.random.default_rng(7)
    n = 30
    w, v = rng.integers(20, 100, n), rng.integers(20, 100, n)
    cap = int(w.sum() // 2)
    best = round(-milp(-v, constraints=LinearConstraint(w[None, :], -np.inf, cap),
                       integrality=np.ones(n), bounds=Bounds(0, 1)).fun)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(n, vartype=kx.binary)
    p.addConstraint(kx.Sum(int(wi) * xi for wi, xi in zip(w, x)) <= cap)
    p.addConstraint(kx.exp(x[0] / 100) <= 10)
    p.setObjective(kx.Sum(int(vi) * xi for vi, xi in zip(v, x)), sense=kx.maximize)
    p.controls.maxnode = 5000
    p.controls.mipabscutoff = best + 1 if beyond else best - 1
    status = p.optimize()
    assert status[0] == SolveStatus.COMPLETED
    if beyond:
        assert status[1] == SolStatus.NOTFOUND and p.attributes.mipsols == 0
    else:
        assert p.attributes.objval == pytest.approx(best)
        assert float(v @ np.round(p.getSolution(x))) == pytest.approx(best)
