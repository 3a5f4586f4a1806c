"""Cost of Python callbacks during a long simplex solve, and what an empty node callback of
each kind does to the own branch-and-cut search.

    PYTHONPATH=<build>/pkg python bench/bench_callbacks.py [grid]
    PYTHONPATH=<build>/pkg python bench/bench_callbacks.py nodes

The LP: a min-cost flow on a grid of grid x grid nodes (default 150: 22,500 flow-balance rows,
89,400 arcs with capacity 15 and random costs, 10 % of the nodes supply or demand 10 units),
solved by the dual simplex method without presolve: about 50,000 iterations. It is solved
without callbacks, with an lplog callback that only counts its calls (the library fires it
every 100 iterations), with one that also reads an attribute, and with a checktime callback
(fired at least every 0.1 s). Each case runs three times in this process, the best CPU time
counts; the iteration count of every run must equal the run without callbacks (the same
HiGHS path), or the comparison is void and the script says so.

"nodes": a unicost set cover (100 rows, 200 binary columns, each row covered by about 5 % of
the columns and at least two; relative gap 1e-4, miptol 1e-6, feastol 1e-7, one thread) solved
without callbacks (HiGHS's MIP solver) and under an empty callback of each node kind (every
one sends the MIP to the own branch-and-cut search): nodes and CPU time of one run each. An
empty callback should leave the search as it is, whichever kind it is.
"""
import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import scipy.sparse as sp  # noqa: E402

import korvex as kx  # noqa: E402


def grid_flow(g, seed=5):
    rng = np.random.default_rng(seed)
    n = g * g
    tails, heads = [], []
    for r in range(g):
        for c in range(g):
            v = r * g + c
            if c + 1 < g:
                tails += [v, v + 1]
                heads += [v + 1, v]
            if r + 1 < g:
                tails += [v, v + g]
                heads += [v + g, v]
    tails, heads = np.array(tails), np.array(heads)
    m = len(tails)
    cost = rng.uniform(1, 10, m)
    balance = np.zeros(n)
    ends = rng.choice(n, n // 10, replace=False)
    balance[ends[: len(ends) // 2]] = 10
    balance[ends[len(ends) // 2:]] = -10
    arcs = np.arange(m)
    incidence = sp.csr_matrix(
        (np.r_[np.ones(m), -np.ones(m)], (np.r_[tails, heads], np.r_[arcs, arcs])), shape=(n, m))
    return incidence, balance, cost


def build(data):
    incidence, balance, cost = data
    p = kx.problem()
    x = p.addVariables(incidence.shape[1], ub=15)
    p.addConstraint(kx.Dot(incidence, x) == balance)
    p.setObjective(kx.Dot(cost, x))
    p.controls.outputlog = 0
    p.controls.presolve = 0
    p.controls.threads = 1
    return p


def count_only(prob, data):
    data[0] += 1


def read_attribute(prob, data):
    data[0] += 1
    data[1] = prob.attributes.simplexiter


def run(data, register):
    best, iters, calls = None, set(), 0
    for _ in range(3):
        p = build(data)
        counter = [0, 0]
        register(p, counter)
        start = time.process_time()
        p.optimize()
        elapsed = time.process_time() - start
        best = elapsed if best is None else min(best, elapsed)
        iters.add(int(p.attributes.simplexiter))
        calls = counter[0]
    return best, iters, calls


NODE_KINDS = ["Optnode", "Prenode", "Infnode", "Newnode", "Nodecutoff", "NodeLPSolved",
              "CutRound"]


def node_kinds():
    rng = np.random.default_rng(1)
    a = (rng.random((100, 200)) < 0.05).astype(float)
    for i in range(100):
        a[i, rng.choice(200, 2, replace=False)] = 1.0
    print("unicost set cover, 100 rows, 200 columns; one run each, one thread")
    print(f"{'case':<24} {'status':<10} {'objective':>10} {'nodes':>7} {'CPU s':>8}")
    for kind in [None] + NODE_KINDS:
        p = kx.problem()
        p.setOutputEnabled(False)
        x = p.addVariables(200, vartype=kx.binary)
        for row in a:
            p.addConstraint(kx.Sum(x[j] for j in np.flatnonzero(row)) >= 1)
        p.setObjective(kx.Sum(x))
        c = p.controls
        c.threads, c.miprelstop, c.mipabsstop, c.feastol, c.miptol = 1, 1e-4, 1e-6, 1e-7, 1e-6
        if kind:
            getattr(p, f"add{kind}Callback")(lambda prob, data, *args: None)
        start = time.process_time()
        status = p.optimize()
        elapsed = time.process_time() - start
        label = f"empty {kind.lower()}" if kind else "no callback (HiGHS)"
        print(f"{label:<24} {status[1].name:<10} {p.attributes.objval:10.4f} "
              f"{int(p.attributes.nodes):>7} {elapsed:8.2f}")


def main():
    if sys.argv[1:] == ["nodes"]:
        node_kinds()
        return
    g = int(sys.argv[1]) if len(sys.argv) > 1 else 150
    data = grid_flow(g)
    cases = [
        ("no callback", lambda p, c: None),
        ("lplog: count calls", lambda p, c: p.addLplogCallback(count_only, c)),
        ("lplog: count + read an attribute", lambda p, c: p.addLplogCallback(read_attribute, c)),
        ("checktime: count calls", lambda p, c: p.addCheckTimeCallback(count_only, c)),
    ]
    print(f"min-cost flow on a {g} x {g} grid: {data[0].shape[0]} rows, "
          f"{data[0].shape[1]} columns; best CPU time of 3 runs")
    base = base_iters = None
    print(f"{'case':<36} {'CPU s':>8} {'iterations':>11} {'calls':>7} {'vs none':>8}")
    for label, register in cases:
        seconds, iters, calls = run(data, register)
        if base is None:
            base, base_iters = seconds, iters
        # The comparison holds only on the same simplex path as the run without callbacks.
        same = "" if iters == base_iters and len(iters) == 1 else \
            "  (iteration counts differ from the run without callbacks: comparison void)"
        print(f"{label:<36} {seconds:8.3f} {min(iters):>11} {calls:>7} "
              f"{seconds / base:8.3f}{same}")


if __name__ == "__main__":
    main()
