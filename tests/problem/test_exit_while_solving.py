"""The interpreter ends while a daemon thread solves over and over: the process exits with
status 0 and writes nothing to stderr, every time. The daemon thread is inside the library, in
a callback or coming back from a solve when the main thread leaves; each route is run twenty
times in fresh interpreters: the plain MIP route, the own branch-and-cut (an optnode callback
sends the MIP there) with one and four threads, and the nonlinear SLP.

The truth is the process's own exit status and error stream; which solve the thread was in is
left to chance, so the models solve in milliseconds and a run ends in the middle of the loop.

A callback that never returns (Python code that loops, or a loop of short sleeps) holds its
operation past the exit handler's wait: the interpreter then ends the thread, and the process
still exits with the main thread's status (sys.exit(3)) and an empty error stream. One case per
kind of operation: the own branch-and-cut (optnode) with one and four threads, the SLP
(slpiterend, and a user function of the model), an IIS search (checktime), a multistart
(msjobstart) and the nonlinear search over an outer approximation (optnode). The wait is
shortened through KORVEX_EXIT_WAIT."""
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import korvex

ROOT = pathlib.Path(__file__).resolve().parents[2]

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


def package_env(**extra):
    env = dict(os.environ, **extra)
    package_parent = str(pathlib.Path(next(iter(korvex.__path__))).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join([package_parent, str(ROOT), env.get("PYTHONPATH", "")])
    return env


def run_all(args_list, env):
    """(exit status, stdout, stderr) of one interpreter per argument list, AT_ONCE at a time."""
    results = []
    for start in range(0, len(args_list), AT_ONCE):
        procs = [subprocess.Popen([sys.executable, "-c", *args], env=env, cwd=ROOT,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                 for args in args_list[start:start + AT_ONCE]]
        for proc in procs:
            out, err = proc.communicate(timeout=300)
            results.append((proc.returncode, out, err))
    return results


def run_many(route):
    return run_all([[SCRIPT, route]] * RUNS, package_env())


@pytest.mark.parametrize("route", ["plain", "own1", "own4", "slp"])
def test_the_process_exits_cleanly_while_a_daemon_thread_solves(route):
    results = run_many(route)
    failed = [(code, err[-400:]) for code, out, err in results
              if (code, out, err) != (0, "leaving\n", "")]
    assert not failed, f"{len(failed)} of {RUNS} runs: {failed[:3]}"


# The operations, each with a callback that fires early in it; the callback never returns.
CALLBACK_SCRIPT = textwrap.dedent("""
    import sys, threading, time
    import numpy as np
    import korvex as kx
    from tests.problem.interrupt_models import knapsack, market_split, nonlinear

    kind, body = sys.argv[1:3]
    started = threading.Event()


    def never_returns(prob, data, *rest):
        started.set()
        if body == "python":
            while True:
                pass
        while True:
            time.sleep(0.001)


    def convex_integer_quadratic(n=8):
        # max c.x over integers in [0, 3]: a knapsack row and a ball row (every node convex).
        rng = np.random.default_rng(0)
        a, c, centre = rng.uniform(1, 10, n), rng.uniform(1, 10, n), rng.uniform(0, 3, n)
        p = kx.problem()
        p.setOutputEnabled(False)
        x = [p.addVariable(lb=0, ub=3, vartype=kx.integer) for _ in range(n)]
        p.addConstraint(kx.Sum(float(a[j]) * x[j] for j in range(n)) <= 1.2 * a.sum())
        p.addConstraint(kx.Sum((x[j] - float(centre[j])) ** 2 for j in range(n)) <= 1.2 * n)
        p.setObjective(kx.Sum(float(c[j]) * x[j] for j in range(n)), sense=kx.maximize)
        return p


    if kind.startswith("own"):
        p = knapsack(threads=int(kind[-1]))
        p.addOptnodeCallback(never_returns)
        call = p.optimize
    elif kind == "slp":
        p = nonlinear(100)
        p.addSlpIterEndCallback(never_returns)
        call = p.optimize
    elif kind == "iis":
        p = market_split()
        p.addCheckTimeCallback(never_returns)
        call = lambda: p.firstIIS(1)
    elif kind == "user function":
        p = nonlinear(10)
        p.addConstraint(kx.user(lambda v: never_returns(None, None), p.getVariable(0)) <= 1)
        call = p.optimize
    elif kind == "multistart":
        p = nonlinear(100)
        p.msAddPreset(0, 8)
        p.addMsJobStartCallback(never_returns)
        call = p.optimize
    else:
        p = convex_integer_quadratic()
        p.addOptnodeCallback(never_returns)
        call = p.optimize

    threading.Thread(target=call, daemon=True).start()
    started.wait()
    print("leaving", flush=True)
    sys.exit(3)
""")

KINDS = ["own1", "own4", "slp", "user function", "iis", "multistart", "outer approximation"]
BODIES = ["python", "sleeps"]
CASES = [(kind, body) for kind in KINDS for body in BODIES]


@pytest.fixture(scope="module")
def callback_exits():
    """Every case at once (the exit wait is shortened to half a second)."""
    results = run_all([[CALLBACK_SCRIPT, kind, body] for kind, body in CASES],
                      package_env(KORVEX_EXIT_WAIT="0.5"))
    return dict(zip(CASES, results))


@pytest.mark.parametrize("kind, body", CASES)
def test_the_process_exits_with_its_status_while_a_callback_never_returns(callback_exits, kind,
                                                                          body):
    code, out, err = callback_exits[kind, body]
    assert (code, out, err[-2000:]) == (3, "leaving\n", "")


# A daemon thread whose operation runs a Python step that gives the interpreter up and takes it
# back again and again (a blocking unraisable hook, a __del__) when the main thread leaves:
# the interpreter's finalisation ends the thread inside the step. The steps come in frames that
# may not throw (a destructor, the steps after the library call returned).
STEP_SCRIPT = textwrap.dedent("""
    import sys, threading, time, warnings
    import korvex as kx
    from tests.problem.interrupt_models import knapsack, nonlinear

    step = sys.argv[1]
    entered = threading.Event()


    def hold_forever(*args):
        entered.set()
        while True:
            time.sleep(0.001)


    class Held(float):
        def __del__(self):
            hold_forever()


    def failing(v):
        raise ValueError("user function failed")


    if step == "unraisable write after the call":
        # The user function's error masks the library's own, which is written as unraisable.
        sys.unraisablehook = hold_forever
        p = nonlinear(10)
        p.addConstraint(kx.user(failing, p.getVariable(0)) >= 5)
    elif step.startswith("release of a callback's result"):
        warnings.simplefilter("ignore")
        p = knapsack(n=60)
        p.controls.threads = 1 if step.endswith("1 thread") else 4
        p.addOptnodeCallback(lambda prob, data: Held(1.0))
    else:  # the release of a user function's value
        p = nonlinear(10)
        p.addConstraint(kx.user(lambda v: Held(v), p.getVariable(0)) <= 5)

    threading.Thread(target=p.optimize, daemon=True).start()
    entered.wait()
    print("leaving", flush=True)
    sys.exit(3)
""")

STEPS = ["unraisable write after the call", "release of a callback's result, 1 thread",
         "release of a callback's result, 4 threads", "release of a user function's value"]


@pytest.fixture(scope="module")
def step_exits():
    results = run_all([[STEP_SCRIPT, step] for step in STEPS],
                      package_env(KORVEX_EXIT_WAIT="0.5"))
    return dict(zip(STEPS, results))


@pytest.mark.parametrize("step", STEPS)
def test_the_process_exits_with_its_status_while_a_python_step_gives_up_the_interpreter(
        step_exits, step):
    code, out, err = step_exits[step]
    assert (code, out, err[-2000:]) == (3, "leaving\n", "")
