"""Matrix products over arrays of variables: `w @ x`, `A @ x` and `x @ Q @ x` against
korvex.Sum / korvex.Dot of the same data and, when installed, gurobipy's matrix variables
(model building only). Every case runs in its own process; CPU time, minimum of three rounds,
and the ratio to the korvex.Sum / korvex.Dot form.

    PYTHONPATH=<build>/pkg python bench/bench_matmul.py [n]
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _timing  # noqa: E402,F401  (limits NumPy's threads before NumPy loads)

# (case, product, size of the operand): the product is built from w (n), A (10 x n), Q (m x m)
CASES = [
    ("w @ x", "matmul", "n"), ("Sum(w * x)", "sum", "n"), ("Dot(w, x)", "dot", "n"),
    ("A @ x", "matmul_A", "n"), ("Dot(A, x)", "dot_A", "n"),
    ("x @ Q @ x", "matmul_Q", "m"), ("Dot(Dot(x, Q), x)", "dot_Q", "m"),
    ("gurobipy w @ x", "grb_w", "n"), ("gurobipy A @ x", "grb_A", "n"),
    ("gurobipy x @ Q @ x", "grb_Q", "m"),
]


def run_case(kind, n):
    import time

    import numpy as np

    rng = np.random.default_rng(1)
    size = n if kind[-1] != "Q" else max(2, int(n ** 0.5))
    w = rng.random(size)
    a = rng.random((10, size))
    q = rng.random((size, size)) if kind[-1] == "Q" else None
    if kind.startswith("grb"):
        import gurobipy as gp

        m = gp.Model()
        m.Params.OutputFlag = 0
        x = m.addMVar(size)
        m.update()
        build = {"grb_w": lambda: w @ x, "grb_A": lambda: a @ x, "grb_Q": lambda: x @ q @ x}[kind]
    else:
        import korvex as kx

        kx.setOutputEnabled(False)
        prob = kx.problem()
        x = prob.addVariables(size)
        build = {"matmul": lambda: w @ x, "sum": lambda: kx.Sum(w * x),
                 "dot": lambda: kx.Dot(w, x), "matmul_A": lambda: a @ x,
                 "dot_A": lambda: kx.Dot(a, x), "matmul_Q": lambda: x @ q @ x,
                 "dot_Q": lambda: kx.Dot(kx.Dot(x, q), x)}[kind]
    start = time.process_time()
    build()
    return time.process_time() - start


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--case":
        print(run_case(sys.argv[2], int(sys.argv[3])))
        return
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 40000
    times = {}
    for label, kind, _ in CASES:
        best = None
        for _ in range(3):
            out = subprocess.run([sys.executable, __file__, "--case", kind, str(n)],
                                 capture_output=True, text=True)
            if out.returncode != 0:
                best = None
                break
            t = float(out.stdout.strip().splitlines()[-1])
            best = t if best is None else min(best, t)
        times[kind] = best
    refs = {"matmul": "sum", "sum": "sum", "dot": "sum", "matmul_A": "dot_A", "dot_A": "dot_A",
            "matmul_Q": "dot_Q", "dot_Q": "dot_Q", "grb_w": "sum", "grb_A": "dot_A",
            "grb_Q": "dot_Q"}
    print(f"n = {n} (x @ Q @ x: m = {max(2, int(n ** 0.5))})")
    print(f"{'case':<22} {'CPU s':>10} {'ratio':>8}")
    for label, kind, _ in CASES:
        t, ref = times[kind], times[refs[kind]]
        if t is None:
            print(f"{label:<22} {'not run':>10}")
            continue
        ratio = f"{t / ref:.2f}x" if ref else "-"
        print(f"{label:<22} {t:10.4f} {ratio:>8}")


if __name__ == "__main__":
    main()
