"""Node throughput and time of the library's own branch-and-bound against HiGHS's MIP solver.

    PYTHONPATH=<build>/pkg python bench/bench_branch_cut.py [count] [columns] [rows]

Generated MIPs (max c.x, A x <= b, x integer in [0, 3], A random with 70 % density; default
10 models of 24 columns and 8 rows) are solved three ways through the C API of libkrvn:
  highs    no node callback: the MIP goes to HiGHS's MIP solver;
  ours     a branching directive on one column sends it to our own search (no Python call);
  ours+cb  our search with a Python nodelpsolved callback that reads the node solution;
  cb 4thr  the same with four worker threads (control threads = 4).
Each case runs on a fresh problem; the table gives wall time, nodes, nodes per second and
whether the optimum agrees with the HiGHS run (it must).
"""
import ctypes as C
import importlib.util
import pathlib
import sys
import time

import numpy as np

INT, I64, DBL, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_void_p
PLAIN_CB = C.CFUNCTYPE(None, VOIDP, VOIDP)


def load_library():
    spec = importlib.util.find_spec("korvex")
    lib = C.CDLL(str(pathlib.Path(spec.origin).with_name("libkrvn.so")))
    lib.KRVNinit.argtypes = (C.c_char_p,)
    assert lib.KRVNinit(None) == 0
    sig = {
        "KRVNcreateprob": (C.POINTER(VOIDP),), "KRVNdestroyprob": (VOIDP,),
        "KRVNaddcols64": (VOIDP, INT, I64, C.POINTER(DBL), C.POINTER(I64), C.POINTER(INT),
                          C.POINTER(DBL), C.POINTER(DBL), C.POINTER(DBL)),
        "KRVNaddrows64": (VOIDP, INT, I64, C.c_char_p, C.POINTER(DBL), C.POINTER(DBL),
                          C.POINTER(I64), C.POINTER(INT), C.POINTER(DBL)),
        "KRVNchgcoltype": (VOIDP, INT, C.POINTER(INT), C.c_char_p),
        "KRVNchgobjsense": (VOIDP, INT),
        "KRVNoptimize": (VOIDP, C.c_char_p, C.POINTER(INT), C.POINTER(INT)),
        "KRVNgetdblattrib": (VOIDP, INT, C.POINTER(DBL)),
        "KRVNgetintattrib": (VOIDP, INT, C.POINTER(INT)),
        "KRVNloaddirs": (VOIDP, INT, C.POINTER(INT), C.POINTER(INT), C.c_char_p,
                         C.POINTER(DBL), C.POINTER(DBL)),
        "KRVNaddcbnodelpsolved": (VOIDP, PLAIN_CB, VOIDP, INT),
        "KRVNgetcallbacksolution": (VOIDP, C.POINTER(INT), C.POINTER(DBL), INT, INT),
        "KRVNsetintcontrol": (VOIDP, INT, INT),
    }
    for name, args in sig.items():
        getattr(lib, name).argtypes = args
    return lib


def generated_mip(seed, n, m):
    rng = np.random.default_rng(seed)
    c = rng.integers(5, 30, n).astype(float)
    a = rng.integers(1, 12, (m, n)).astype(float) * (rng.random((m, n)) < 0.7)
    b = np.floor(a.sum(axis=1) * rng.uniform(0.25, 0.45, m))
    return c, a, b


def arr(ctype, values):
    return (ctype * max(len(values), 1))(*values)


def build(lib, c, a, b):
    prob = VOIDP()
    assert lib.KRVNcreateprob(C.byref(prob)) == 0
    n, m = len(c), len(b)
    assert lib.KRVNaddcols64(prob, n, 0, arr(DBL, c), arr(I64, [0] * n), None, None,
                             arr(DBL, [0.0] * n), arr(DBL, [3.0] * n)) == 0
    starts, cols, vals = [], [], []
    for i in range(m):
        starts.append(len(cols))
        nz = np.flatnonzero(a[i])
        cols += nz.tolist()
        vals += a[i, nz].tolist()
    assert lib.KRVNaddrows64(prob, m, len(cols), b"L" * m, arr(DBL, b), None, arr(I64, starts),
                             arr(INT, cols), arr(DBL, vals)) == 0
    assert lib.KRVNchgcoltype(prob, n, arr(INT, range(n)), b"I" * n) == 0
    assert lib.KRVNchgobjsense(prob, -1) == 0
    return prob


def run(lib, c, a, b, case):
    prob = build(lib, c, a, b)
    keep = None
    if case != "highs":
        assert lib.KRVNloaddirs(prob, 1, arr(INT, [0]), arr(INT, [0]), b"N", None, None) == 0
    if case == "cb 4thr":
        assert lib.KRVNsetintcontrol(prob, 8020, 4) == 0
    if case in ("ours+cb", "cb 4thr"):
        n = len(c)
        buf, status = (DBL * n)(), INT()

        def look(p, _d):
            lib.KRVNgetcallbacksolution(p, C.byref(status), buf, 0, n - 1)

        keep = PLAIN_CB(look)
        assert lib.KRVNaddcbnodelpsolved(prob, keep, None, 0) == 0
    s1, s2 = INT(), INT()
    start = time.perf_counter()
    assert lib.KRVNoptimize(prob, b"", C.byref(s1), C.byref(s2)) == 0
    elapsed = time.perf_counter() - start
    obj, nodes = DBL(), INT()
    lib.KRVNgetdblattrib(prob, 2003, C.byref(obj))
    lib.KRVNgetintattrib(prob, 1503, C.byref(nodes))
    lib.KRVNdestroyprob(prob)
    del keep
    return elapsed, nodes.value, obj.value


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 24
    m = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    lib = load_library()
    cases = ("highs", "ours", "ours+cb", "cb 4thr")
    totals = {k: [0.0, 0] for k in cases}
    print(f"{count} generated MIPs, {n} integer columns, {m} rows")
    print(f"{'model':>5} {'case':<8} {'time s':>8} {'nodes':>7} {'nodes/s':>9}  objective")
    for seed in range(count):
        c, a, b = generated_mip(1000 + seed, n, m)
        ref = None
        for case in cases:
            t, nodes, obj = run(lib, c, a, b, case)
            ref = obj if ref is None else ref
            totals[case][0] += t
            totals[case][1] += nodes
            agree = "" if abs(obj - ref) <= 1e-6 * max(1, abs(ref)) else "  DIFFERS"
            print(f"{seed:>5} {case:<8} {t:8.3f} {nodes:7d} {nodes / max(t, 1e-9):9.0f}  "
                  f"{obj:.6g}{agree}")
    print("totals")
    for case in cases:
        t, nodes = totals[case]
        print(f"      {case:<8} {t:8.3f} {nodes:7d} {nodes / max(t, 1e-9):9.0f}")
    lib.KRVNfree()


if __name__ == "__main__":
    main()
