"""Small problems of the old-callback tests, with answers known independently."""
import numpy as np

import korvex as kx


def small_lp():
    """max x + 2y s.t. x + y <= 5, x <= 10, y <= 4: optimum x = 1, y = 4 (objective 9)."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(ub=10)
    y = p.addVariable(ub=4)
    p.addConstraint(x + y <= 5)
    p.setObjective(x + 2 * y, sense=kx.maximize)
    return p, [1.0, 4.0]


def dense_lp(n=40, seed=1):
    """max c.x s.t. A x <= b, 0 <= x <= 10 with positive random data: large enough for the
    barrier to iterate."""
    rng = np.random.default_rng(seed)
    a = rng.uniform(0, 1, (n, n))
    b = rng.uniform(n / 4, n / 2, n)
    c = rng.uniform(1, 2, n)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(n, ub=10)
    p.addConstraint(kx.Dot(a, x) <= b)
    p.setObjective(kx.Dot(c, x), sense=kx.maximize)
    return p


def knapsack(seed=3, n=30):
    """A 0-1 knapsack and its optimum by dynamic programming over the capacity."""
    rng = np.random.default_rng(seed)
    w = rng.integers(5, 40, n)
    v = rng.integers(5, 40, n)
    cap = int(w.sum() // 3)
    best = np.zeros(cap + 1)
    for wi, vi in zip(w, v):
        best[wi:] = np.maximum(best[wi:], best[:-wi] + vi) if wi <= cap else best[wi:]
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(n, vartype=kx.binary)
    p.addConstraint(kx.Dot(w, x) <= cap)
    p.setObjective(kx.Dot(v, x), sense=kx.maximize)
    return p, x, float(best[cap])
