"""The SLP on models with more nonlinear columns than a dense quasi-Newton matrix serves well,
where its subproblems take the exact Hessian of the Lagrangian: chained Rosenbrock (known
minimum), points projected onto circles through formula and user-function rows (the
projection computed by NumPy), a discretised control problem by its first-order conditions."""
import numpy as np
import pytest

import korvex as kx


def start(p, x, values):
    p.nlpSetInitVal([v.index for v in x], [float(v) for v in values])


def local_solution(p):
    assert p.optimize() == (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.FEASIBLE)
    assert p.attributes.knlp_nlpstatus == 1


@pytest.mark.parametrize("n", [60, 90])
def test_chained_rosenbrock(prob, n):
    # sum 100 (x[i+1] - x[i]^2)^2 + (1 - x[i])^2: minimum 0 at x = 1.
    x = [prob.addVariable(lb=-10, ub=10) for _ in range(n)]
    prob.setObjective(kx.Sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2
                             for i in range(n - 1)))
    start(prob, x, [-1.2 if i % 2 == 0 else 1.0 for i in range(n)])
    local_solution(prob)
    assert prob.attributes.objval == pytest.approx(0.0, abs=1e-8)
    assert prob.getSolution(x) == pytest.approx(np.ones(n), abs=1e-4)


def circle_targets(m):
    rng = np.random.default_rng(7)
    return rng.uniform(-2.0, 2.0, size=(m, 2)) + np.array([0.0, 0.1])


@pytest.mark.parametrize("sense", [kx.minimize, kx.maximize])
@pytest.mark.parametrize("row", ["formula", "quadratic", "user function"])
def test_projection_onto_circles(prob, row, sense):
    # min sum |(x_i, y_i) - t_i|^2 (or max of its negative) s.t. (x_i, y_i) on the unit circle:
    # t_i / |t_i|. The rows' multipliers (|t_i| - 1) carry the curvature of the circles.
    targets = circle_targets(30)
    x = [prob.addVariable(lb=-3, ub=3) for _ in targets]
    y = [prob.addVariable(lb=-3, ub=3) for _ in targets]
    for i in range(len(targets)):
        if row == "formula":
            prob.addConstraint(kx.sqrt(x[i] ** 2 + y[i] ** 2) == 1)
        elif row == "quadratic":
            prob.addConstraint(x[i] ** 2 + y[i] ** 2 == 1)
        elif i % 3 == 0:  # every third row through a user function, the others formulas
            prob.addConstraint(kx.user(lambda a, b: a * a + b * b, x[i], y[i]) == 1)
        else:
            prob.addConstraint(kx.sqrt(x[i] ** 2 + y[i] ** 2) == 1)
    distance = kx.Sum((x[i] - t[0]) ** 2 + (y[i] - t[1]) ** 2 for i, t in enumerate(targets))
    prob.setObjective(distance if sense == kx.minimize else -distance, sense=sense)
    start(prob, x + y, [1.0] * len(targets) + [0.5] * len(targets))
    local_solution(prob)
    want = targets / np.linalg.norm(targets, axis=1)[:, None]
    got = np.column_stack([prob.getSolution(x), prob.getSolution(y)])
    assert got == pytest.approx(want, abs=1e-4)
    least = np.sum((np.linalg.norm(targets, axis=1) - 1) ** 2)
    assert prob.attributes.objval == pytest.approx(least if sense == kx.minimize else -least,
                                                   rel=1e-6)


def test_projection_through_user_functions_on_many_columns(prob):
    # As above with every row a user function, on more columns than a dense quasi-Newton
    # matrix covers: their curvature comes from a diagonal of secants.
    targets = circle_targets(160)
    x = [prob.addVariable(lb=-3, ub=3) for _ in targets]
    y = [prob.addVariable(lb=-3, ub=3) for _ in targets]
    for i in range(len(targets)):
        prob.addConstraint(kx.user(lambda a, b: a * a + b * b, x[i], y[i]) == 1)
    prob.setObjective(kx.Sum((x[i] - t[0]) ** 2 + (y[i] - t[1]) ** 2
                             for i, t in enumerate(targets)))
    start(prob, x + y, [1.0] * len(targets) + [0.5] * len(targets))
    local_solution(prob)
    want = targets / np.linalg.norm(targets, axis=1)[:, None]
    got = np.column_stack([prob.getSolution(x), prob.getSolution(y)])
    assert got == pytest.approx(want, abs=1e-4)
    least = np.sum((np.linalg.norm(targets, axis=1) - 1) ** 2)
    assert prob.attributes.objval == pytest.approx(least, rel=1e-6)


def test_discretised_control(prob):
    # Explicit Euler on x' = u - x^3 over [0, 1] in 40 steps, x(0) = 1:
    # min h sum (x_k^2 + u_k^2) + 10 (x_N - 0.5)^2. The answer meets the first-order conditions
    # (NumPy: the dynamics hold, the objective's gradient lies in the span of the rows'
    # gradients; no bound is active) and has the value SciPy's SLSQP reaches from the same
    # start with exact derivatives (0.5006330152810133).
    steps, h = 40, 1.0 / 40
    x = [prob.addVariable(lb=-5, ub=5) for _ in range(steps + 1)]
    u = [prob.addVariable(lb=-5, ub=5) for _ in range(steps)]
    prob.addConstraint(x[0] == 1)
    for k in range(steps):
        prob.addConstraint(x[k + 1] == x[k] + h * (u[k] - x[k] ** 3))
    prob.setObjective(h * kx.Sum(x[k] ** 2 + u[k] ** 2 for k in range(steps))
                      + 10 * (x[steps] - 0.5) ** 2)
    start(prob, x + u, [1.0] * (steps + 1) + [0.0] * steps)
    local_solution(prob)
    v = np.array(prob.getSolution(x + u))
    xs, us = v[:steps + 1], v[steps + 1:]
    dynamics = np.concatenate([[xs[0] - 1], xs[1:] - xs[:-1] - h * (us - xs[:-1] ** 3)])
    assert np.max(np.abs(dynamics)) < 1e-6
    gradient = np.concatenate([2 * h * xs[:-1], [20 * (xs[-1] - 0.5)], 2 * h * us])
    jacobian = np.zeros((steps + 1, 2 * steps + 1))
    jacobian[0, 0] = 1
    for k in range(steps):
        jacobian[k + 1, k + 1] = 1
        jacobian[k + 1, k] = -1 + 3 * h * xs[k] ** 2
        jacobian[k + 1, steps + 1 + k] = -h
    assert np.max(np.abs(v)) < 4.9
    multipliers = np.linalg.lstsq(jacobian.T, gradient, rcond=None)[0]
    assert np.max(np.abs(jacobian.T @ multipliers - gradient)) < 1e-5
    assert prob.attributes.objval == pytest.approx(0.5006330152810133, rel=1e-6)
