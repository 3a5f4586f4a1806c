"""A node whose callbacks change it at every call (here a row that holds everywhere) runs out of
rounds (50 solves of one node). A point becomes a solution only once the node callbacks have
seen it and left it in place, on every route: the point reached after the last round is shown
to optnode before it is taken, and a point the last call's rows exclude is never taken.

Four binaries, maximise x0 + 2 x1 + 3 x2 + 4 x3; the lazy row x2 + x3 <= 1 is known to optnode
alone, which adds it from its K-th call on at points that violate it. The answer is the best of
the 16 points that satisfy it (enumerated)."""
import itertools

import pytest

import korvex as kx

COSTS = [1, 2, 3, 4]


def best_by_enumeration():
    return max(sum(c * v for c, v in zip(COSTS, pt))
               for pt in itertools.product((0, 1), repeat=4) if pt[2] + pt[3] <= 1)


def solve(route, first_lazy_call):
    p = kx.problem()
    p.setOutputEnabled(False)
    p.controls.threads = 4 if route == "own search, 4 threads" else 1
    x = [p.addVariable(vartype=kx.binary) for _ in COSTS]
    if route == "nonlinear search":
        p.addConstraint(kx.exp(0.01 * x[3]) <= 10)   # holds at every point
    p.setObjective(kx.Sum(c * v for c, v in zip(COSTS, x)), sense=kx.maximize)
    calls = [0]

    def optnode(prob, data):
        calls[0] += 1
        v = prob.getCallbackSolution(x)
        rows = [([0], 1.0)]                          # x0 <= 1: a change that excludes nothing
        if calls[0] >= first_lazy_call and v[2] + v[3] > 1 + 1e-6:
            rows.append(([2, 3], 1.0))
        start, cols = [0], []
        for c, _ in rows:
            cols += c
            start.append(len(cols))
        prob.addCuts([1] * len(rows), ["L"] * len(rows), [r for _, r in rows], start, cols,
                     [1.0] * len(cols))

    p.addOptnodeCallback(optnode)
    p.optimize()
    return p.getSolution(x), p.attributes.objval


# The own search shows the root's point after its 50 rounds to optnode once more (call 51);
# the nonlinear search takes the point its 50th call saw, unless that call's rows exclude it.
@pytest.mark.parametrize("route, first_lazy_call", [
    ("own search, 1 thread", 1), ("own search, 1 thread", 51),
    ("own search, 4 threads", 1), ("own search, 4 threads", 51),
    ("nonlinear search", 1), ("nonlinear search", 50),
])
def test_no_point_is_taken_past_the_rows_of_the_last_round(route, first_lazy_call):
    sol, objval = solve(route, first_lazy_call)
    assert sol[2] + sol[3] <= 1 + 1e-6
    assert objval == pytest.approx(best_by_enumeration(), abs=1e-6)
