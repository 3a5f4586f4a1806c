"""Cost per term of building large linear expressions (prints microseconds per term).

    PYTHONPATH=<build>/pkg python bench/bench_expressions.py [n]
"""
import sys
import time
import warnings

import korvex as kx


def per_term(label, n, build):
    start = time.perf_counter()
    result = build()
    elapsed = time.perf_counter() - start
    print(f"{label:<44} {elapsed / n * 1e6:8.3f} us/term")
    return result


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

    def chained():
        e = 0
        for i in range(0, n - 1, 2):
            e += c[i] * x[i] + c[i + 1] * x[i + 1]
        return e

    per_term("e += c[i] * x[i] + c[j] * x[j]", n, chained)
    per_term("Sum(x)", n, lambda: kx.Sum(x))
    e = kx.Sum(c[i] * x[i] for i in range(n))
    per_term("constraint e <= 1 (copy of e)", n, lambda: e <= 1 if _has_constraints() else e - 1)
    per_term("e * 2 (scaled copy)", n, lambda: e * 2)


def _has_constraints():
    try:
        x = kx.var()
        x <= 1
        return True
    except Exception:
        return False


if __name__ == "__main__":
    main()
