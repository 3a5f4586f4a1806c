"""Operations that run for about a second, for the test that a Ctrl-C stops only the call it
came in (test_interrupt_signal.py), with the data their answers are checked against.

`python -c RUN_TWICE <operation>` (from the clone's root) runs the operation once undisturbed,
timing it; then, for each share of that time, on a fresh problem: a SIGINT that share into the
call, and at once (as a caller that caught the KeyboardInterrupt would) the same call again.
It prints one JSON line: the undisturbed answer and, per share, how the first call ended and
what the second one answered."""
import numpy as np

import korvex as kx
from tests.problem.interrupt_models import knapsack, large_lp, market_split

SHARES = (0.05, 0.15, 0.4)  # when the signal comes, as shares of the undisturbed call's time


def separable_data(n, integer=False, seed=2):
    """min sum exp(a_i x_i) - c_i x_i s.t. w.x <= cap, 0 <= x <= 3: (a, c, w, cap). Integer
    weights for the integer model (its optimum is found by a table over the capacity)."""
    rng = np.random.default_rng(seed)
    a = rng.uniform(0.5, 1.5, n)
    c = rng.uniform(1, 6, n)
    if integer:
        w = rng.integers(1, 10, n).astype(float)
        return a, c, w, float(np.floor(w.sum()))
    w = rng.uniform(1, 10, n)
    return a, c, w, float(w.sum() / 3)


def separable(n, integer=False):
    a, c, w, cap = separable_data(n, integer)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariables(n, lb=0, ub=3, vartype=kx.integer if integer else kx.continuous)
    p.setObjective(kx.Sum(kx.exp(float(a[i]) * x[i]) - float(c[i]) * x[i] for i in range(n)))
    p.addConstraint(kx.Sum(float(w[i]) * x[i] for i in range(n)) <= cap)
    return p


def ellipsoid_data(n=20, seed=1):
    """max c.x over integers in [0, 3] s.t. a.x <= b and (x - m)' E (x - m) <= r2 with
    E = I/2 + B'B / 2n: a convex model with quadratic rows only (solved over an outer
    approximation)."""
    rng = np.random.default_rng(seed)
    c = rng.uniform(1, 10, n)
    a = rng.uniform(1, 10, n)
    m = rng.uniform(0, 3, n)
    B = rng.normal(0, 1, (n, n))
    E = 0.5 * np.eye(n) + B.T @ B / (2 * n)
    return c, a, 0.4 * 3 * a.sum(), m, E, 1.2 * n


def ellipsoid():
    c, a, b, m, E, r2 = ellipsoid_data()
    n = len(c)
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=0, ub=3, vartype=kx.integer) for _ in range(n)]
    p.addConstraint(kx.Sum(float(a[j]) * x[j] for j in range(n)) <= float(b))
    p.addConstraint(kx.Sum(float(E[i, j]) * (x[i] - float(m[i])) * (x[j] - float(m[j]))
                           for i in range(n) for j in range(n)) <= float(r2))
    p.setObjective(kx.Sum(float(c[j]) * x[j] for j in range(n)), sense=kx.maximize)
    p.controls.miprelstop = 0  # the optimum itself, which the answer is compared with
    return p


def with_presets(p, starts=10):
    p.msAddPreset(0, starts)
    return p


def solution(p):
    try:
        return list(p.getSolution())
    except kx.ModelError:  # none found
        return None


def solved(p):
    a = p.attributes
    return {"stopstatus": a.stopstatus, "objval": a.objval, "x": solution(p)}


def iis_sets(p):
    niis = p.IISStatus()[0]
    return {"stopstatus": p.attributes.stopstatus,
            "iis": [sorted(p.getIISData(k)[0]) for k in range(1, niis + 1)]}


def repaired(p):
    return {"stopstatus": p.attributes.stopstatus, "x": solution(p)}


SPLIT = (3, 20)  # market split rows and columns

# operation -> (the problem, the call, what the call answered)
CASES = {
    "optimize": (lambda: knapsack(n=100), lambda p: p.optimize(), solved),
    "lpOptimize": (lambda: large_lp(1500), lambda p: p.lpOptimize(), solved),
    "own search, threads 1": (lambda: knapsack(1, n=100), lambda p: p.optimize(), solved),
    "nlpOptimize": (lambda: separable(40000), lambda p: p.nlpOptimize(), solved),
    "nonlinear MIP search": (lambda: separable(14, integer=True), lambda p: p.optimize(),
                             solved),
    "outer approximation": (ellipsoid, lambda p: p.optimize(), solved),
    "multistart": (lambda: with_presets(separable(2000)), lambda p: p.optimize(), solved),
    "tune": (lambda: knapsack(n=60), lambda p: p.tune(), solved),
    "firstIIS": (lambda: market_split(*SPLIT), lambda p: p.firstIIS(1), iis_sets),
    "IISAll": (lambda: market_split(*SPLIT), lambda p: p.IISAll(), iis_sets),
    "repairInfeas": (lambda: market_split(*SPLIT),
                     lambda p: p.repairInfeas("c", "n", "n", 1, 1, 1, 1, 0), repaired),
}

RUN_TWICE = """
import json, os, signal, sys, threading, time
from tests.problem.interrupt_next_call import CASES, SHARES

build, call, answer = CASES[sys.argv[1]]


def press_ctrl_c(delay):
    time.sleep(delay)
    os.kill(os.getpid(), signal.SIGINT)


p = build()
start = time.perf_counter()
call(p)
took = time.perf_counter() - start
seen = {"undisturbed": answer(p), "runs": []}
for share in SHARES:
    p = build()
    timer = threading.Thread(target=press_ctrl_c, args=(share * took,))
    run = {"share": share}
    try:
        timer.start()
        call(p)
        run["first"] = "returned"
    except KeyboardInterrupt:
        run["first"] = "KeyboardInterrupt"
    try:
        timer.join()
        if run["first"] == "returned":
            time.sleep(0.1)  # the signal came after the call: its KeyboardInterrupt comes here
    except KeyboardInterrupt:
        run["first"] += ", then KeyboardInterrupt"
    run["first stopstatus"] = p.attributes.stopstatus
    try:
        call(p)
        run["second"] = "returned"
    except KeyboardInterrupt:
        run["second"] = "KeyboardInterrupt"
    run["answer"] = answer(p)
    seen["runs"].append(run)
print(json.dumps(seen))
"""
