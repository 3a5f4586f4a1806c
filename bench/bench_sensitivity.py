"""Cost of the library's analysis on a large LP: sensitivity ranges of every column and row,
a basis solve, and strong branching, after one solve (prints seconds per call). Drives libkrvn
through its C API, so it needs only the built library.

    PYTHONPATH=<build>/pkg python bench/bench_sensitivity.py [rows]

On the shared 8-core build machine (2026-12-12), 10,000 rows and 5,000 columns: the solve
63 s, the ranges of every column (objsa) 4.0 s, which rhssa and bndsa then reuse (0.001 s),
one FTRAN 0.34 s (it factorises the basis), 10 strong-branching re-solves of at most 1,000
iterations 29 s.
"""
import ctypes as C
import importlib.util
import pathlib
import sys
import time

import numpy as np
import scipy.sparse as sp

INT, I64, DBL, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_void_p


def timed(lib, prob, label, fn):
    """Times one call; a failed call stops the run, so no time of a failure is reported."""
    start = time.perf_counter()
    rc = fn()
    elapsed = time.perf_counter() - start
    if rc != 0:
        text = C.create_string_buffer(512)
        lib.KRVNgetlasterror(prob, text)
        sys.exit(f"{label}: failed ({rc}): {text.value.decode()}")
    print(f"{label}: {elapsed:.3f} s")


def main():
    m = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    n = m // 2
    lib = C.CDLL(str(pathlib.Path(importlib.util.find_spec("korvex").origin)
                     .with_name("libkrvn.so")))
    assert lib.KRVNinit(None) == 0
    prob = VOIDP()
    assert lib.KRVNcreateprob(C.byref(prob)) == 0
    rng = np.random.default_rng(1)
    a = sp.random(m, n, density=5.0 / n, format="csc", random_state=1) + sp.eye(m, n, format="csc")
    x0 = rng.random(n)
    rhs = a @ x0 + rng.random(m)
    obj = -rng.random(n)

    def ptr(values, ctype):
        return np.ascontiguousarray(values, dtype=ctype).ctypes.data_as(C.POINTER(ctype))

    # columns with their matrix entries, then 'L' rows filled by the columns
    lib.KRVNaddrows64.argtypes = (VOIDP, INT, I64, C.c_char_p, C.POINTER(DBL), C.POINTER(DBL),
                                  C.POINTER(I64), C.POINTER(INT), C.POINTER(DBL))
    assert lib.KRVNaddrows64(prob, m, 0, b"L" * m, ptr(rhs, DBL), None, ptr(np.zeros(m), I64),
                             None, None) == 0
    lib.KRVNaddcols64.argtypes = (VOIDP, INT, I64, C.POINTER(DBL), C.POINTER(I64),
                                  C.POINTER(INT), C.POINTER(DBL), C.POINTER(DBL), C.POINTER(DBL))
    assert lib.KRVNaddcols64(prob, n, a.nnz, ptr(obj, DBL), ptr(a.indptr[:-1], I64),
                             ptr(a.indices, INT), ptr(a.data, DBL), ptr(np.zeros(n), DBL),
                             ptr(np.full(n, 10.0), DBL)) == 0
    s1, s2 = INT(), INT()
    timed(lib, prob, f"solve ({m} rows, {n} columns)",
          lambda: lib.KRVNoptimize(prob, b"", C.byref(s1), C.byref(s2)))
    if s2.value != 1:  # the analysis below needs an optimal basis
        sys.exit(f"the LP was not solved to optimality (solution status {s2.value})")
    cols, rows = np.arange(n, dtype=INT), np.arange(m, dtype=INT)
    out = [np.zeros(max(m, n)) for _ in range(4)]
    timed(lib, prob, "objsa, every column",
          lambda: lib.KRVNobjsa(prob, n, ptr(cols, INT), ptr(out[0], DBL), ptr(out[1], DBL)))
    timed(lib, prob, "rhssa, every row",
          lambda: lib.KRVNrhssa(prob, m, ptr(rows, INT), ptr(out[0], DBL), ptr(out[1], DBL)))
    timed(lib, prob, "bndsa, every column", lambda: lib.KRVNbndsa(prob, n, ptr(cols, INT), *(
        ptr(o, DBL) for o in out)))
    vec = np.ones(m)
    timed(lib, prob, "ftran", lambda: lib.KRVNftran(prob, ptr(vec, DBL)))
    k = 10
    timed(lib, prob, f"strong branching, {k} bound changes",
          lambda: lib.KRVNstrongbranch(prob, k, ptr(cols[:k], INT), b"U" * k,
                                       ptr(np.zeros(k), DBL), 1000, ptr(out[0], DBL),
                                       ptr(np.zeros(k, dtype=INT), INT)))
    lib.KRVNdestroyprob(prob)
    lib.KRVNfree()


if __name__ == "__main__":
    main()
