"""Cost of arithmetic on object arrays of variables (the arrays addVariables returns): a chain
of operators whose intermediate results nothing else holds, the same chain with every
intermediate held by a name, sums along an axis and running sums with +=. Prints
microseconds per element or per term, best of three runs.

    PYTHONPATH=<build>/pkg python bench/bench_array_ops.py [n]
"""
import sys

from _timing import per_item  # first: it limits NumPy's threads before NumPy loads

import numpy as np  # noqa: E402

import korvex as kx  # noqa: E402


def held_chain(x, y):
    a = 2.0 * x
    b = a - y
    c = b + 1.0
    d = c * 3.0
    e = d / 2.0
    return a, b, c, d, e


def running_sum(x, w):
    total = np.zeros(x.shape[0], dtype=object).view(kx.ndarray)
    for k in range(x.shape[1]):
        total += w[:, k] * x[:, k]
    return total


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 200_000
    prob = kx.problem()
    x = prob.addVariables(n, name="x")
    y = prob.addVariables(n, name="y")
    terms = 100
    z = prob.addVariables(n // terms, terms, name="z")
    w = np.random.default_rng(1).random(z.shape)

    per_item("((2.0 * x - y) + 1.0) * 3.0 / 2.0, five operators", 5 * n,
             lambda: ((2.0 * x - y) + 1.0) * 3.0 / 2.0, unit="element op")
    per_item("the same with every intermediate held", 5 * n, lambda: held_chain(x, y),
             unit="element op")
    per_item(f"z.sum(axis=1), {terms} terms a sum", z.size, lambda: z.sum(axis=1), unit="term")
    per_item(f"total += w[:, k] * z[:, k], {terms} times", z.size, lambda: running_sum(z, w),
             unit="term")


if __name__ == "__main__":
    main()
