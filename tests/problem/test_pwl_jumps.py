"""A piecewise-linear function at a jump (two breakpoints with the same abscissa) takes the
right segment's value there and the left segment's value just left of it: the solve, the
evaluator and the row activities agree on it, whether the function enters as a kx.pwl term or
as a piecewise-linear constraint, on every route a MILP model of the function takes (plain,
the own branch-and-cut on one and four threads, the nonlinear MIP search, several objectives).
The truth is the function written out below, with the jump's value taken from the right."""
import pytest

import korvex as kx

COMPLETED = kx.enums.SolveStatus.COMPLETED
OPTIMAL, FEASIBLE = kx.enums.SolStatus.OPTIMAL, kx.enums.SolStatus.FEASIBLE


def value(points, u):
    """The function through `points`: linear between breakpoints, the end segments extended
    (flat beyond a jump at an end), at a jump the value after it."""
    left = [i for i in range(len(points) - 1) if points[i][0] <= u]
    i = left[-1] if left else 0
    (x0, y0), (x1, y1) = points[i], points[i + 1]
    if x0 == x1:
        return y0 if u < x0 else y1
    return y0 + (y1 - y0) * (u - x0) / (x1 - x0)


# name: (breakpoints, the same function as kx.pwl intervals of x, the jump's abscissa)
FUNCTIONS = {
    "inner jump up": ([(0, 0), (1, 1), (1, 3), (2, 4)],
                      lambda x: {(0, 1): x, (1, 2): x + 2}, 1.0),
    "inner jump down": ([(0, 0), (1, 3), (1, 1), (2, 2)],
                        lambda x: {(0, 1): 3 * x, (1, 2): x}, 1.0),
    "jump at the first breakpoint": ([(1, 5), (1, 1), (2, 2)],
                                     lambda x: {(1, 1): 5, (1, 2): x}, 1.0),
    "jump at the last breakpoint": ([(0, 0), (1, 1), (1, 4)],
                                    lambda x: {(0, 1): x, (1, 1): 4}, 1.0),
    "jump at a negative abscissa": ([(-4, 2), (-2, 0), (-2, -3), (1, 0)],
                                    lambda x: {(-4, -2): -x - 2, (-2, 1): x - 1}, -2.0),
}


def with_nonlinear_row(p, x, y):
    """An integer column in a nonlinear row: the model goes to the nonlinear MIP search."""
    w = p.addVariable(lb=0, ub=3, vartype=kx.integer)
    p.addConstraint(kx.exp(w) + x <= 30)
    p.addConstraint(w >= 1)


ROUTES = {
    "plain": lambda p, x, y: None,
    "own search": lambda p, x, y: p.addOptnodeCallback(lambda prob, data: 0),
    "own search, 4 threads": lambda p, x, y: (p.addOptnodeCallback(lambda prob, data: 0),
                                              setattr(p.controls, "threads", 4)),
    "nonlinear search": with_nonlinear_row,
    "two objectives": lambda p, x, y: p.addObjective(x, priority=0, weight=1.0),
}


def solve(p, route):
    """Optimizes; True when the optimum is proven. The nonlinear search proves none over the
    sets that model the function (its nodes are local solves), the other routes do."""
    status = p.optimize()
    assert status[0] == COMPLETED
    assert status[1] in ((OPTIMAL, FEASIBLE) if route == "nonlinear search" else (OPTIMAL,))
    return status[1] == OPTIMAL


def evaluable(points, u):
    """The module's evaluator refuses points beyond a jump at an end breakpoint."""
    return (points[0][0] <= u or points[0][0] != points[1][0]) and \
        (u <= points[-1][0] or points[-1][0] != points[-2][0])


def build(points, pieces, entry, route, sense):
    """min or max y over y = f(x), x fixed later; returns (problem, x, y, f or None)."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(lb=-10, ub=10, name="x")
    y = p.addVariable(lb=-10, ub=10, name="y")
    f = None
    if entry == "kx.pwl":
        f = kx.pwl(pieces(x))
        p.addConstraint(y == f)
    else:
        xs, ys = zip(*points)
        p.addPwlCons([x], [y], [0], list(map(float, xs)), list(map(float, ys)))
    ROUTES[route](p, x, y)
    p.setObjective(y, sense=sense)
    return p, x, y, f


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("entry", ["kx.pwl", "addPwlCons"])
@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("offset", [0.0, -1e-3, 1e-3], ids=["at", "left", "right"])
@pytest.mark.parametrize("sense", [kx.minimize, kx.maximize], ids=["min", "max"])
def test_value_at_and_beside_a_jump(route, entry, function, offset, sense):
    """x fixed by a row at the jump or just beside it: y is the function's value there."""
    points, pieces, jump = FUNCTIONS[function]
    p, x, y, f = build(points, pieces, entry, route, sense)
    u = jump + offset
    p.addConstraint(x == u)
    solve(p, route)
    expected = value(points, u)
    assert p.getSolution(x) == pytest.approx(u, abs=1e-9)
    assert p.getSolution(y) == pytest.approx(expected, abs=1e-5)
    if f is not None and evaluable(points, u):
        assert kx.evaluate(f, problem=p) == pytest.approx(expected, abs=1e-5)
        assert p.getSlacks()[0] == pytest.approx(0.0, abs=1e-5)


# (function, x's bounds, sense, x at the optimum): the optimum is at the jump, reached from
# the side the bounds leave open; the left segment's value there is better and not the
# function's.
APPROACHES = [
    ("inner jump up", (1, 2), kx.minimize, 1.0),
    ("inner jump up", (0.5, 1), kx.minimize, 0.5),
    ("inner jump down", (1, 2), kx.maximize, 2.0),
    ("inner jump down", (1, 1.5), kx.maximize, 1.5),
    ("jump at the first breakpoint", (1, 3), kx.maximize, 3.0),
    ("jump at the first breakpoint", (1, 1.5), kx.maximize, 1.5),
    ("jump at the last breakpoint", (1, 2), kx.minimize, 1.0),
    ("jump at a negative abscissa", (-2, 0), kx.maximize, 0.0),
    ("jump at a negative abscissa", (-2, -1), kx.maximize, -1.0),
]


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("entry", ["kx.pwl", "addPwlCons"])
@pytest.mark.parametrize("function, bounds, sense, at", APPROACHES)
def test_optimum_next_to_a_jump(route, entry, function, bounds, sense, at):
    points, pieces, _ = FUNCTIONS[function]
    p, x, y, f = build(points, pieces, entry, route, sense)
    p.addConstraint(x >= bounds[0])
    p.addConstraint(x <= bounds[1])
    proven = solve(p, route)
    # Truth: the function's values at x's bounds and the breakpoints between them.
    candidates = [u for u in (bounds[0], bounds[1], *(px for px, _ in points))
                  if bounds[0] <= u <= bounds[1]]
    best = (min if sense == kx.minimize else max)(value(points, u) for u in candidates)
    assert value(points, at) == best
    # Whatever point a local search ends at, its y is the function's value there.
    assert value(points, p.getSolution(x)) == pytest.approx(p.getSolution(y), abs=1e-5)
    if f is not None:
        assert kx.evaluate(f, problem=p) == pytest.approx(p.getSolution(y), abs=1e-5)
    if proven:
        assert p.getSolution(y) == pytest.approx(best, abs=1e-5)


# Jumps at an end breakpoint far from 0, x held there by a row: the row's tolerance must not
# give u a reach beyond the end (a ray of a tiny bound once made the plain route's model
# infeasible).
FAR = [
    [(-5000, -5), (-5000, 3), (1000, 5), (2000, 1), (3000, 1)],
    [(-3000, 3), (-2000, 0), (-1000, 1), (5000, 5), (5000, 1)],
]


@pytest.mark.parametrize("route", ["plain", "own search"])
@pytest.mark.parametrize("sense", [kx.minimize, kx.maximize], ids=["min", "max"])
@pytest.mark.parametrize("points", FAR, ids=["first", "last"])
def test_far_end_jump_held_by_a_row(points, sense, route):
    p = kx.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(lb=-6000, ub=6000), p.addVariable(lb=-100, ub=100)
    xs, ys = zip(*points)
    p.addPwlCons([x], [y], [0], list(map(float, xs)), list(map(float, ys)))
    ROUTES[route](p, x, y)
    at = points[0][0] if points[0][0] == points[1][0] else points[-1][0]
    p.addConstraint(x == at)
    p.setObjective(y, sense=sense)
    solve(p, route)
    assert p.getSolution(y) == pytest.approx(value(points, at), abs=1e-5)
