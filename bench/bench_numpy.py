"""Cost of the NumPy side of modelling: Dot of numeric and sparse matrices with arrays of
variables, and NumPy's operators on arrays of variables (prints microseconds per product term
or per element, best of three runs).

    PYTHONPATH=<build>/pkg python bench/bench_numpy.py [n]
"""
import sys

from _timing import per_item  # first: it limits NumPy's threads before NumPy loads

import numpy as np  # noqa: E402
import scipy.sparse as sp  # noqa: E402

import korvex as kx  # noqa: E402


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10**6
    prob = kx.problem()
    x = np.array(list(prob.addVariables(n)), dtype=kx._npvar)
    xo = x.astype(object)
    c = np.random.default_rng(1).random(n)
    rows = 1000
    a = sp.random(rows, n, density=10.0 / rows, format="csr", random_state=1)
    dense = np.random.default_rng(2).random((100, 1000))

    per_item("Dot(float64 vector, variable vector)", n, lambda: kx.Dot(c, x))
    per_item("Dot(float64 vector, object vector)", n, lambda: kx.Dot(c, xo))
    per_item("Dot(csr matrix, variable vector) per stored entry", a.nnz, lambda: kx.Dot(a, x))
    per_item("Dot(variable vector, csr matrix) per stored entry", a.nnz,
             lambda: kx.Dot(x[:rows], a))
    per_item("Dot(100 x 1000 matrix, variable vector)", dense.size,
             lambda: kx.Dot(dense, x[:1000]))
    per_item("2.0 * x + 1.0 (variable dtype)", n, lambda: 2.0 * x + 1.0)
    per_item("x <= 1.0 (variable dtype)", n, lambda: x <= 1.0)


if __name__ == "__main__":
    main()
