"""The interpreter ends while a daemon thread solves over and over: the process exits with
status 0 and writes nothing to stderr, every time. The daemon thread is inside the library, in
a callback or coming back from a solve when the main thread leaves; each route is run twenty
times in fresh interpreters: the plain MIP route, the own branch-and-cut (an optnode callback
sends the MIP there) with one and four threads, and the nonlinear SLP.

The truth is the process's own exit status and error stream; which solve the thread was in is
left to chance, so the models solve in milliseconds and a run ends in the middle of the loop."""
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import korvex

RUNS = 20
AT_ONCE = 4  # interpreters started together

# The models: a 300-column knapsack (the plain route), 60 columns under five knapsack rows
# (the own search, with an optnode callback), 100 variables under bilinear rows (the SLP).
SCRIPT = textwrap.dedent("""
    import sys, threading, time
    import numpy as np
    import korvex as kx

    route = sys.argv[1]
    rng = np.random.default_rng(1)
    p = kx.problem()
    p.setOutputEnabled(False)
    if route == "slp":
        n = 100
        x = list(p.addVariables(n, lb=-3, ub=3))
        p.setObjective(kx.Sum(kx.sin(3 * x[i] + 1) * x[(i + 1) % n] + 0.1 * (x[i] - 1) ** 2
                              for i in range(n)))
        for i in range(0, n - 1, 2):
            p.addConstraint(x[i] * x[i + 1] + x[i] ** 2 <= 2)
    else:
        n, m = (300, 1) if route == "plain" else (60, 5)
        x = list(p.addVariables(n, vartype=kx.integer, lb=0, ub=1))
        w = rng.integers(1, 100, (m, n)).astype(float)
        for i in range(m):
            p.addConstraint(kx.Sum(float(w[i, j]) * x[j] for j in range(n))
                            <= float(np.floor(w[i].sum() / 2)))
        profit = np.round(w.sum(axis=0) / m + rng.integers(0, 40, n))
        p.setObjective(kx.Sum(-float(profit[j]) * x[j] for j in range(n)))
        if route != "plain":
            p.controls.threads = int(route[-1])
            p.addOptnodeCallback(lambda prob, data: None)

    solved = threading.Event()

    def solve_forever():
        while True:
            p.optimize()
            solved.set()

    threading.Thread(target=solve_forever, daemon=True).start()
    solved.wait()
    time.sleep(0.3)
    print("leaving", flush=True)
""")


def run_many(route):
    """(exit status, stdout, stderr) of RUNS interpreters, AT_ONCE at a time."""
    env = dict(os.environ)
    package_parent = str(pathlib.Path(next(iter(korvex.__path__))).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join([package_parent, env.get("PYTHONPATH", "")])
    results = []
    for start in range(0, RUNS, AT_ONCE):
        procs = [subprocess.Popen([sys.executable, "-c", SCRIPT, route], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                 for _ in range(start, min(RUNS, start + AT_ONCE))]
        for proc in procs:
            out, err = proc.communicate(timeout=300)
            results.append((proc.returncode, out, err))
    return results


@pytest.mark.parametrize("route", ["plain", "own1", "own4", "slp"])
def test_the_process_exits_cleanly_while_a_daemon_thread_solves(route):
    results = run_many(route)
    failed = [(code, err[-400:]) for code, out, err in results
              if (code, out, err) != (0, "leaving\n", "")]
    assert not failed, f"{len(failed)} of {RUNS} runs: {failed[:3]}"
