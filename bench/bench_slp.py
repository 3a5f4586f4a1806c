"""SLP iterations and time against SciPy's SLSQP on the classic small nonlinear test problems.

    PYTHONPATH=<build>/pkg python bench/bench_slp.py

The problems are the table PROBLEMS of tests/krvn/test_slp_classic.py (Hock-Schittkowski 71,
35 and 112, Rosenbrock, three circles in the unit square), each solved from its start point by
the library's SLP (through the C API: KRVNnlpoptimize) and by scipy.optimize.minimize(method=
"SLSQP") on the same columns, rows and bounds (the objective column and its defining row
included). Each solve runs three times in this process, the best wall time counts. Printed: the
objective each method reaches, its iteration count (SLP iterations, attribute 12045; SLSQP's
nit) and the time.
"""
import ctypes as C
import importlib.util
import math
import os
import pathlib
import re
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
from scipy.optimize import minimize  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]
INT, DBL, VOIDP, CHARP = C.c_int, C.c_double, C.c_void_p, C.c_char_p


def load_table():
    loader = importlib.util.spec_from_file_location(
        "slp_classic", ROOT / "tests" / "krvn" / "test_slp_classic.py")
    module = importlib.util.module_from_spec(loader)
    loader.loader.exec_module(module)
    return module.PROBLEMS


def library():
    found = importlib.util.find_spec("korvex")
    lib = C.CDLL(str(pathlib.Path(found.origin).with_name("libkrvn.so")))
    sig = {
        "KRVNinit": (CHARP,), "KNLPinit": (), "KRVNcreateprob": (C.POINTER(VOIDP),),
        "KNLPcreateprob": (C.POINTER(VOIDP), C.POINTER(VOIDP)),
        "KNLPdestroyprob": (VOIDP,), "KRVNdestroyprob": (VOIDP,),
        "KRVNaddcols64": (VOIDP, INT, C.c_int64, C.POINTER(DBL), C.POINTER(C.c_int64),
                          C.POINTER(INT), C.POINTER(DBL), C.POINTER(DBL), C.POINTER(DBL)),
        "KRVNaddrows64": (VOIDP, INT, C.c_int64, CHARP, C.POINTER(DBL), C.POINTER(DBL),
                          C.POINTER(C.c_int64), C.POINTER(INT), C.POINTER(DBL)),
        "KRVNchgobjsense": (VOIDP, INT), "KRVNnlpchgformulastr": (VOIDP, INT, CHARP),
        "KRVNnlpsetinitval": (VOIDP, INT, C.POINTER(INT), C.POINTER(DBL)),
        "KRVNnlpoptimize": (VOIDP, CHARP), "KRVNgetintattrib": (VOIDP, INT, C.POINTER(INT)),
        "KRVNgetdblattrib": (VOIDP, INT, C.POINTER(DBL)), "KRVNsetintcontrol": (VOIDP, INT, INT),
    }
    for name, args in sig.items():
        getattr(lib, name).argtypes = args
    assert lib.KRVNinit(None) == 0 and lib.KNLPinit() == 0
    return lib


def arr(ctype, values):
    values = list(values)
    return (ctype * max(len(values), 1))(*values)


def solve_library(lib, model):
    prob, nlp = VOIDP(), VOIDP()
    assert lib.KRVNcreateprob(C.byref(prob)) == 0
    assert lib.KNLPcreateprob(C.byref(nlp), C.byref(prob)) == 0
    cols, rows = model["cols"], model["rows"]
    n = len(cols)
    lib.KRVNsetintcontrol(prob, 8035, 0)  # no log lines
    assert lib.KRVNaddcols64(prob, n, 0, arr(DBL, [c[3] for c in cols]), arr(C.c_int64, [0] * n),
                             None, None, arr(DBL, [c[0] for c in cols]),
                             arr(DBL, [c[1] for c in cols])) == 0
    starts, idx, val = [], [], []
    for r in rows:
        starts.append(len(idx))
        idx += list(r[2])
        val += [float(v) for v in r[2].values()]
    assert lib.KRVNaddrows64(prob, len(rows), len(idx), bytes(ord(r[0]) for r in rows),
                             arr(DBL, [float(r[1]) for r in rows]), None, arr(C.c_int64, starts),
                             arr(INT, idx), arr(DBL, val)) == 0
    lib.KRVNchgobjsense(prob, model["sense"])
    for i, r in enumerate(rows):
        if r[3]:
            assert lib.KRVNnlpchgformulastr(prob, i, r[3].encode()) == 0
    assert lib.KRVNnlpsetinitval(prob, n, arr(INT, range(n)), arr(DBL, [c[2] for c in cols])) == 0
    start = time.perf_counter()
    assert lib.KRVNnlpoptimize(prob, b"") == 0
    elapsed = time.perf_counter() - start
    it, obj = INT(), DBL()
    lib.KRVNgetintattrib(prob, 12045, C.byref(it))
    lib.KRVNgetdblattrib(prob, 2010, C.byref(obj))
    lib.KNLPdestroyprob(nlp)
    lib.KRVNdestroyprob(prob)
    return obj.value, it.value, elapsed


def python_formula(text):
    """The formula text as a Python expression over x (C7 -> x[6], ^ -> **)."""
    text = re.sub(r"\bC(\d+)\b", lambda m: f"x[{int(m.group(1)) - 1}]", text)
    return eval("lambda x: " + text.replace("^", "**"), {"ln": math.log, "exp": math.exp,
                                                          "sqrt": math.sqrt, "sin": math.sin,
                                                          "cos": math.cos})


def solve_slsqp(model):
    cols, rows, sense = model["cols"], model["rows"], model["sense"]
    c = np.array([col[3] for col in cols], dtype=float)
    bounds = [(None if lo <= -1e20 else lo, None if hi >= 1e20 else hi) for lo, hi, *_ in cols]
    cons = []
    for r in rows:
        lin = dict(r[2])
        f = python_formula(r[3]) if r[3] else (lambda x: 0.0)

        def activity(x, lin=lin, f=f):
            return sum(v * x[j] for j, v in lin.items()) + f(x)

        rhs = float(r[1])
        if r[0] == "E":
            cons.append({"type": "eq", "fun": lambda x, a=activity, b=rhs: a(x) - b})
        elif r[0] == "G":
            cons.append({"type": "ineq", "fun": lambda x, a=activity, b=rhs: a(x) - b})
        else:
            cons.append({"type": "ineq", "fun": lambda x, a=activity, b=rhs: b - a(x)})
    x0 = np.array([col[2] for col in cols], dtype=float)
    start = time.perf_counter()
    res = minimize(lambda x: sense * (c @ x), x0, jac=lambda x: sense * c, method="SLSQP",
                   bounds=bounds, constraints=cons, options={"ftol": 1e-10, "maxiter": 1000})
    elapsed = time.perf_counter() - start
    return float(c @ res.x), res.nit, elapsed, res.success


def best_of_three(run):
    results = [run() for _ in range(3)]
    best = min(results, key=lambda r: r[2])
    return best


def main():
    problems = load_table()
    lib = library()
    print(f"{'problem':<12}{'known':>14} | {'SLP objective':>16}{'iters':>7}{'ms':>9} | "
          f"{'SLSQP objective':>16}{'iters':>7}{'ms':>9}")
    for name, model in sorted(problems.items()):
        ours = best_of_three(lambda: solve_library(lib, model))
        theirs = best_of_three(lambda: solve_slsqp(model))
        flag = "" if theirs[3] else " (SLSQP failed)"
        print(f"{name:<12}{model['optimum'][0]:>14.8g} | {ours[0]:>16.10g}{ours[1]:>7}"
              f"{ours[2] * 1e3:>9.2f} | {theirs[0]:>16.10g}{theirs[1]:>7}{theirs[2] * 1e3:>9.2f}"
              f"{flag}")


if __name__ == "__main__":
    main()
