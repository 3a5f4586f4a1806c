"""Time of an IIS search on an infeasible LP of 2,000 rows through the library's C API (ctypes),
and of a weighted infeasibility repair of the same LP (best of three runs each).

    PYTHONPATH=<build>/pkg python bench/bench_iis.py [rows]

The LP: random sparse rows a.x <= b with a, b > 0 over x >= 0 (feasible at 0), plus a chain
x[k+1] >= x[k] + 1 over 20 columns closed by x[19] <= 5, which no point satisfies.
"""
import ctypes as C
import importlib.util
import pathlib
import sys
import time

import numpy as np

INT, I64, DBL, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_void_p


def load_library():
    spec = importlib.util.find_spec("korvex")
    lib = C.CDLL(str(pathlib.Path(spec.origin).with_name("libkrvn.so")))
    lib.KRVNinit.argtypes = (C.c_char_p,)
    assert lib.KRVNinit(None) == 0
    return lib


def arr(ctype, values):
    return (ctype * max(len(values), 1))(*values)


def build(lib, rows, seed=1):
    rng = np.random.default_rng(seed)
    n, chain = rows, 20
    prob = VOIDP()
    assert lib.KRVNcreateprob(C.byref(prob)) == 0
    lib.KRVNsetintcontrol(prob, 8035, 0)  # no output
    m = rows - chain
    starts, cols, vals = [], [], []
    for _ in range(m):
        starts.append(len(cols))
        picked = rng.choice(n, size=5, replace=False)
        cols += picked.tolist()
        vals += rng.uniform(0.1, 1.0, size=5).tolist()
    types = [ord("L")] * m
    rhs = rng.uniform(50, 100, size=m).tolist()
    for k in range(chain - 1):  # x[k+1] - x[k] >= 1
        starts.append(len(cols))
        cols += [k + 1, k]
        vals += [1.0, -1.0]
        types.append(ord("G"))
        rhs.append(1.0)
    starts.append(len(cols))  # x[chain-1] <= 5
    cols.append(chain - 1)
    vals.append(1.0)
    types.append(ord("L"))
    rhs.append(5.0)
    assert lib.KRVNaddcols64(prob, n, 0, arr(DBL, [0.0] * n), arr(I64, [0] * n), None, None,
                             arr(DBL, [0.0] * n), arr(DBL, [1e20] * n)) == 0
    assert lib.KRVNaddrows64(prob, rows, len(cols), bytes(types), arr(DBL, rhs), None,
                             arr(I64, starts), arr(INT, cols), arr(DBL, vals)) == 0
    return prob


def best_of_three(label, run):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        run()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"{label:<52} {best:8.3f} s (best of 3)")


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    lib = load_library()
    lib.KRVNaddcols64.argtypes = (VOIDP, INT, I64, C.POINTER(DBL), C.POINTER(I64),
                                  C.POINTER(INT), C.POINTER(DBL), C.POINTER(DBL),
                                  C.POINTER(DBL))
    lib.KRVNaddrows64.argtypes = (VOIDP, INT, I64, C.c_char_p, C.POINTER(DBL), C.POINTER(DBL),
                                  C.POINTER(I64), C.POINTER(INT), C.POINTER(DBL))
    lib.KRVNiisfirst.argtypes = (VOIDP, INT, C.POINTER(INT))
    lib.KRVNrepairweightedinfeas.argtypes = (VOIDP, C.POINTER(INT), C.POINTER(DBL),
                                             C.POINTER(DBL), C.POINTER(DBL), C.POINTER(DBL),
                                             C.c_char, DBL, C.c_char_p)
    prob = build(lib, rows)
    status = INT(-1)

    def first():
        assert lib.KRVNiisfirst(prob, 1, C.byref(status)) == 0 and status.value == 0

    best_of_three(f"IIS (firstIIS mode 1) of a {rows}-row infeasible LP", first)
    ones = arr(DBL, [1.0] * rows)

    def repair():
        assert lib.KRVNrepairweightedinfeas(prob, C.byref(status), ones, ones, None, None,
                                            b"n", 0.0, b"") == 0 and status.value == 0

    best_of_three("repairWeightedInfeas of the same LP", repair)
    lib.KRVNdestroyprob(prob)
    lib.KRVNfree()


if __name__ == "__main__":
    main()
