"""Models that take seconds to solve, for the Ctrl-C tests (test_interrupt_signal.py), with the
data their answers are checked against. Each operation runs in a fresh interpreter, started by
`python -c RUN <operation>` from the clone's root; it prints one JSON line of what it saw."""
import threading

import numpy as np
import scipy.sparse as sp

import korvex as kx


def knapsack_data(n=300, m=3, seed=1):
    """min -profit.x over binaries under m knapsack rows at half their weight: many nodes."""
    rng = np.random.default_rng(seed)
    w = rng.integers(1, 100, (m, n)).astype(float)
    cap = np.floor(w.sum(axis=1) / 2)
    profit = np.round(w.sum(axis=0) / m + rng.integers(0, 40, n))
    return w, cap, profit


def knapsack(threads=None, n=300):
    w, cap, profit = knapsack_data(n)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = list(p.addVariables(w.shape[1], vartype=kx.binary))
    for row, c in zip(w, cap):
        p.addConstraint(kx.Sum(float(a) * v for a, v in zip(row, x)) <= float(c))
    p.setObjective(kx.Sum(-float(c) * v for c, v in zip(profit, x)))
    if threads:  # an optnode callback sends the MIP to the own branch-and-cut
        p.controls.threads = threads
        p.addOptnodeCallback(lambda prob, data: None)
    return p


def market_split_data(m=4, n=40, seed=3):
    """Binary rows w.x == half their sums: infeasible, which a search takes long to prove."""
    rng = np.random.default_rng(seed)
    w = rng.integers(0, 100, (m, n)).astype(float)
    return w, np.floor(w.sum(axis=1) / 2)


def market_split(m=4, n=40, seed=3):
    w, rhs = market_split_data(m, n, seed)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = list(p.addVariables(n, vartype=kx.binary))
    for row, r in zip(w, rhs):
        p.addConstraint(kx.Sum(float(a) * v for a, v in zip(row, x)) == float(r))
    return p


def large_lp_data(n=3000, density=0.01, seed=4):
    """min c.x s.t. A x <= b, 0 <= x <= 10 (A sparse, CSC): (A, b, c)."""
    rng = np.random.default_rng(seed)
    a = sp.random(n, n, density=density, random_state=seed + 1, format="csc")
    a.data = rng.uniform(-1, 1, a.nnz)
    rhs = rng.uniform(1, 10, n)
    return a, rhs, -rng.uniform(0, 1, n)


def large_lp(n=3000, density=0.01, seed=4):
    a, rhs, c = large_lp_data(n, density, seed)
    p = kx.problem()
    p.setOutputEnabled(False)
    p.loadLP("large", rowtype=["L"] * n, rhs=rhs, rng=None, objcoef=c, start=a.indptr,
             rowind=a.indices, rowcoef=a.data, lb=np.zeros(n), ub=np.full(n, 10.0))
    return p


SLP_BOUND = 3.0


def slp_objective(x):
    """sum sin(3 x_i + 1) x_(i+1) + 0.1 (x_i - 1)^2, cyclic."""
    x = np.asarray(x)
    return float(np.sum(np.sin(3 * x + 1) * np.roll(x, -1) + 0.1 * (x - 1) ** 2))


def nonlinear(n=400, vartype=kx.continuous):
    p = kx.problem()
    p.setOutputEnabled(False)
    x = list(p.addVariables(n, lb=-SLP_BOUND, ub=SLP_BOUND, vartype=vartype))
    p.setObjective(kx.Sum(kx.sin(3 * x[i] + 1) * x[(i + 1) % n] + 0.1 * (x[i] - 1) ** 2
                          for i in range(n)))
    for i in range(0, n - 1, 2):
        p.addConstraint(x[i] * x[i + 1] + x[i] ** 2 <= 2)
    return p


def write_large_lp_file(path, n=200000, m=50000, k=20, seed=1):
    """An LP file of about 14 MB (its reading takes well over a second)."""
    rng = np.random.default_rng(seed)
    with open(path, "w") as f:
        f.write("Minimize\n obj: " + " + ".join(f"{rng.integers(1, 9)} x{j}" for j in range(n))
                + "\nSubject To\n")
        for i in range(m):
            terms = " + ".join(f"{c} x{j}" for c, j in zip(rng.integers(1, 9, k),
                                                            rng.integers(0, n, k)))
            f.write(f" c{i}: {terms} >= {rng.integers(1, 50)}\n")
        f.write("End\n")


def operation(name, path):
    """The problem and the call of each long operation, and an event that is set once the
    operation has something to show (None: at once)."""
    if name in ("optimize", "mipOptimize", "tune"):
        p = knapsack()
        return p, getattr(p, name), None
    if name.startswith("own search"):
        p = knapsack(threads=int(name[-1]))
        return p, p.optimize, None
    if name == "lpOptimize":
        p = large_lp()
        return p, p.lpOptimize, None
    if name == "nlpOptimize":
        p = nonlinear()
        iterated = threading.Event()  # the SLP has a point once an iteration ended
        p.addSlpIterEndCallback(lambda prob, data: iterated.set())
        return p, p.nlpOptimize, iterated
    if name == "nonlinear MIP search":
        p = nonlinear(60, kx.integer)
        return p, p.optimize, None
    if name == "multistart":
        p = nonlinear(200)
        p.msAddPreset(0, 30)
        return p, p.optimize, None
    if name == "firstIIS":
        p = market_split()
        return p, lambda: p.firstIIS(1), None
    if name == "repairInfeas":
        p = market_split()
        return p, lambda: p.repairInfeas("c", "n", "n", 1, 1, 1, 1, 0), None
    if name == "readProb":
        p = knapsack()
        return p, lambda: p.readProb(path), None
    raise ValueError(name)


RUN = """
import json, os, signal, sys, threading, time
from tests.problem.interrupt_models import operation

p, call, ready = operation(sys.argv[1], sys.argv[2])


def press_ctrl_c():
    time.sleep(0.2)
    if ready is not None:
        ready.wait()
    os.kill(os.getpid(), signal.SIGINT)


timer = threading.Thread(target=press_ctrl_c)
seen = {}
try:
    timer.start()
    result = call()
    seen["outcome"] = "returned " + repr(result)
except KeyboardInterrupt:
    seen["outcome"] = "KeyboardInterrupt"
try:
    timer.join()
except KeyboardInterrupt:
    seen["outcome"] += ", then KeyboardInterrupt"
a = p.attributes
for name in ("stopstatus", "solvestatus", "solstatus", "mipstatus", "cols", "objval"):
    seen[name] = getattr(a, name)
try:
    seen["x"] = list(p.getSolution())
except Exception as e:
    seen["x"] = type(e).__name__
print(json.dumps(seen))
"""
