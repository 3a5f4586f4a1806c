"""Cost per term of building large linear models with the operators and Sum (prints
microseconds per term, best of three runs; the target is at most 0.3 us per term for
n = 10**6).

    PYTHONPATH=<build>/pkg python bench/bench_expressions.py [n]
"""
import sys
import warnings

from _timing import per_item  # first: it limits NumPy's threads before NumPy loads

import korvex as kx  # noqa: E402


def per_term(label, n, build):
    per_item(label, n, build, unit="term")


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10**6
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x = [kx.var() for _ in range(n)]
    c = [float(i % 7 + 1) for i in range(n)]

    per_term("Sum(c[i] * x[i] for i in range(n))", n,
             lambda: kx.Sum(c[i] * x[i] for i in range(n)))
    per_term("Sum(list of c[i] * x[i])", n,
             lambda: kx.Sum([c[i] * x[i] for i in range(n)]))

    def inplace():
        e = kx.expression()
        for i in range(n):
            e += c[i] * x[i]
        return e

    per_term("e += c[i] * x[i]", n, inplace)

    per_term("constraints c*x[i] + c*x[i+1] <= 1 (2 terms each)", n,
             lambda: [c[i] * x[i] + c[i + 1] * x[i + 1] <= 1 for i in range(0, n - 1, 2)])
    per_term("constraints Sum of 10 terms == 1", n,
             lambda: [kx.Sum(c[j] * x[j] for j in range(i, i + 10)) == 1
                      for i in range(0, n - 9, 10)])
    per_term("constraints 4-term expressions >= 0", n,
             lambda: [x[i] + 2 * x[i + 1] - x[i + 2] + 3 * x[i + 3] >= 0
                      for i in range(0, n - 3, 4)])
    per_term("Sum(x)", n, lambda: kx.Sum(x))
    e = kx.Sum(c[i] * x[i] for i in range(n))
    per_term("e <= 1 on the large sum", n, lambda: e <= 1)
    per_term("e * 2 (scaled copy)", n, lambda: e * 2)

if __name__ == "__main__":
    main()
