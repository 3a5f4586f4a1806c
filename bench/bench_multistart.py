"""Wall time of a multistart search with 1, 2 and 4 threads (best of three runs each): a
Rastrigin-like function of n variables, min sum(x_j^2 - 10 cos(2 pi x_j)) over [-5.12, 5.12],
with 16 random starts (preset 0), through the Python API.

    PYTHONPATH=<build>/pkg python bench/bench_multistart.py [n]
"""
import math
import sys
import time

import korvex as kx


def build(n, threads):
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=-5.12, ub=5.12) for _ in range(n)]
    p.setObjective(kx.Sum(xj ** 2 - 10 * kx.cos(2 * math.pi * xj) for xj in x))
    p.controls.knlp_stepbound = 0.3
    p.controls.threads = threads
    p.msAddPreset(0, 16)
    return p


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 6
    for threads in (1, 2, 4):
        best, objective = None, None
        for _ in range(3):
            p = build(n, threads)
            start = time.perf_counter()
            p.optimize()
            elapsed = time.perf_counter() - start
            objective = p.attributes.objval
            best = elapsed if best is None else min(best, elapsed)
        print(f"multistart, {n} variables, 16 jobs, {threads} thread(s): {best * 1e3:9.1f} ms "
              f"(best of 3), objective {objective:.6f}")


if __name__ == "__main__":
    main()
