"""Ctrl-C (SIGINT, sent 0.2 s into an operation that runs for seconds; to an SLP once it has a
point) stops every long operation as problem.interrupt does: the method raises KeyboardInterrupt, the stop status reads the user's
reason, and what the operation had found stays readable (the incumbent of a stopped MIP search
satisfies the model's rows, checked with NumPy; a stopped SLP's point keeps its bounds and its
objective, evaluated with NumPy). A file read that Ctrl-C stops leaves the problem as it was.
Each operation runs in a fresh interpreter (interrupt_models.py). The signal belongs to the call
it came in: the same call made at once afterwards runs to its end (interrupt_next_call.py)."""
import json
import os
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, linprog, milp

import korvex as kx
from korvex.enums import MIPStatus, SolStatus, SolveStatus, StopType
from tests.problem.interrupt_models import (RUN, SLP_BOUND, knapsack_data, large_lp_data,
                                            market_split_data, slp_objective,
                                            write_large_lp_file)
from tests.problem.interrupt_next_call import (RUN_TWICE, SPLIT, ellipsoid_data,
                                               separable_data)

ROOT = pathlib.Path(__file__).resolve().parents[2]


def in_fresh_interpreter(script, *args):
    env = dict(os.environ)
    package_parent = str(pathlib.Path(next(iter(kx.__path__))).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join([package_parent, env.get("PYTHONPATH", "")])
    out = subprocess.run([sys.executable, "-c", script, *args], capture_output=True,
                         text=True, timeout=300, cwd=ROOT, env=env)
    assert out.returncode == 0, out.stderr[-2000:]
    return json.loads(out.stdout)


def interrupted(operation, path=""):
    seen = in_fresh_interpreter(RUN, operation, path)
    assert seen["outcome"] == "KeyboardInterrupt"
    return seen


def assert_knapsack_incumbent(seen):
    """The stopped search's incumbent: binary, within the knapsack rows, at its objective."""
    w, cap, profit = knapsack_data()
    assert seen["solvestatus"] == SolveStatus.STOPPED
    assert seen["mipstatus"] == MIPStatus.SOLUTION
    assert seen["solstatus"] == SolStatus.FEASIBLE
    x = np.array(seen["x"])
    assert np.allclose(x, np.round(x), atol=1e-6) and x.min() >= -1e-9 and x.max() <= 1 + 1e-9
    assert np.all(w @ x <= cap + 1e-6)
    assert seen["objval"] == pytest.approx(-profit @ x, rel=1e-9)


def assert_slp_point(seen):
    """The stopped SLP's point when it reports one (it reports none when stopped at an
    iterate that breaks a row, as problem.interrupt at that moment leaves it)."""
    if seen["solstatus"] == SolStatus.NOTFOUND:
        assert seen["x"] == "ModelError"
        return
    assert seen["solstatus"] == SolStatus.FEASIBLE
    x = np.array(seen["x"][:400])
    assert np.all(np.abs(x) <= SLP_BOUND + 1e-9)
    assert seen["objval"] == pytest.approx(slp_objective(x), rel=1e-6, abs=1e-6)


def nothing_more(seen):
    pass


SEARCHES = ["optimize", "mipOptimize", "own search, threads 1", "own search, threads 4", "tune"]
OTHERS = [("lpOptimize", nothing_more), ("nlpOptimize", assert_slp_point),
          ("nonlinear MIP search", nothing_more), ("multistart", nothing_more),
          ("firstIIS", nothing_more), ("repairInfeas", nothing_more)]


@pytest.mark.parametrize("operation, check",
                         [(s, assert_knapsack_incumbent) for s in SEARCHES] + OTHERS,
                         ids=SEARCHES + [o for o, _ in OTHERS])
def test_ctrl_c_stops_the_operation_as_interrupt_does(operation, check):
    seen = interrupted(operation)
    assert seen["stopstatus"] == StopType.USER
    check(seen)


def test_ctrl_c_stops_a_file_read_and_leaves_the_problem_as_it_was(tmp_path):
    path = tmp_path / "large.lp"
    write_large_lp_file(path)
    seen = interrupted("readProb", str(path))
    w, _, _ = knapsack_data()
    assert seen["cols"] == w.shape[1]  # the knapsack model it held before the read


# ---- the call after a Ctrl-C -----------------------------------------------------------------
# The signal belongs to the call it came in: the same call made again at once runs to its end
# undisturbed, to the answer an independent solver (or a table, or a closed form) gives.

def knapsack_optimum(n):
    w, cap, profit = knapsack_data(n)
    return milp(-profit, constraints=LinearConstraint(w, -np.inf, cap),
                integrality=np.ones(n), bounds=Bounds(0, 1)).fun


def lp_optimum(n):
    a, rhs, c = large_lp_data(n)
    return linprog(c, A_ub=a, b_ub=rhs, bounds=(0, 10), method="highs").fun


def separable_optimum(n):
    """Its stationarity conditions: x_i(l) = clip(ln((c_i - l w_i) / a_i) / a_i, 0, 3) with
    the row's multiplier l >= 0 found by bisection on w.x(l) = cap."""
    a, c, w, cap = separable_data(n)

    def x_at(mult):
        return np.clip(np.log(np.maximum((c - mult * w) / a, 1e-300)) / a, 0, 3)

    low, high = 0.0, float(np.max(c / w))
    if w @ x_at(low) > cap:
        for _ in range(200):
            mid = (low + high) / 2
            low, high = (mid, high) if w @ x_at(mid) > cap else (low, mid)
        low = high
    x = x_at(low)
    return float(np.sum(np.exp(a * x) - c * x))


def separable_integer_optimum(n):
    """A table over the capacity used, one column at a time (integer weights)."""
    a, c, w, cap = separable_data(n, integer=True)
    best = np.zeros(int(cap) + 1)  # best[u]: least objective of the columns so far within u
    for ai, ci, wi in zip(a, c, w.astype(int)):
        step = np.full_like(best, np.inf)
        for k in range(4):
            shifted = np.full_like(best, np.inf)
            shifted[k * wi:] = best[:len(best) - k * wi] + np.exp(ai * k) - ci * k
            step = np.minimum(step, shifted)
        best = step
    return float(best[-1])


ELLIPSOID_OPTIMUM = 185.088443  # SCIP's optimum of this model


def split_rows_feasible(rows):
    w, rhs = market_split_data(*SPLIT)
    rows = list(rows)
    if not rows:
        return True
    return milp(np.zeros(w.shape[1]), constraints=LinearConstraint(w[rows], rhs[rows], rhs[rows]),
                integrality=np.ones(w.shape[1]), bounds=Bounds(0, 1)).status == 0


def least_split_violation():
    """min sum |w.x - rhs| over binaries, with a column for each side of each row."""
    w, rhs = market_split_data(*SPLIT)
    m, n = w.shape
    a = np.hstack([w, np.eye(m), -np.eye(m)])
    return milp(np.r_[np.zeros(n), np.ones(2 * m)], constraints=LinearConstraint(a, rhs, rhs),
                integrality=np.r_[np.ones(n), np.zeros(2 * m)],
                bounds=Bounds(0, np.r_[np.ones(n), np.full(2 * m, np.inf)])).fun


def optimum(truth, rel):
    def check(answer):
        assert answer["objval"] == pytest.approx(truth(), rel=rel)
    return check


def assert_ellipsoid_optimum(answer):
    c, a, b, m, E, r2 = ellipsoid_data()
    x = np.array(answer["x"])
    assert np.allclose(x, np.round(x), atol=1e-6) and a @ x <= b + 1e-6
    assert (x - m) @ E @ (x - m) <= r2 + 1e-6
    assert answer["objval"] == pytest.approx(c @ x, rel=1e-9)
    assert answer["objval"] == pytest.approx(ELLIPSOID_OPTIMUM, rel=1e-8)


def assert_irreducible_sets(count):
    def check(answer):
        assert len(answer["iis"]) == count
        for rows in answer["iis"]:
            assert not split_rows_feasible(rows)
            assert all(split_rows_feasible(set(rows) - {i}) for i in rows)
    return check


def assert_least_violation(answer):
    w, rhs = market_split_data(*SPLIT)
    x = np.array(answer["x"][:w.shape[1]])
    assert np.abs(w @ x - rhs).sum() == pytest.approx(least_split_violation(), abs=1e-6)


NEXT_CALLS = {
    "optimize": optimum(lambda: knapsack_optimum(100), 1e-9),
    "lpOptimize": optimum(lambda: lp_optimum(1500), 1e-7),
    "own search, threads 1": optimum(lambda: knapsack_optimum(100), 1e-9),
    "nlpOptimize": optimum(lambda: separable_optimum(40000), 1e-6),
    "nonlinear MIP search": optimum(lambda: separable_integer_optimum(14), 1e-6),
    "outer approximation": assert_ellipsoid_optimum,
    "multistart": optimum(lambda: separable_optimum(2000), 1e-6),
    "tune": optimum(lambda: knapsack_optimum(60), 1e-9),
    "firstIIS": assert_irreducible_sets(1),
    "IISAll": assert_irreducible_sets(1),
    "repairInfeas": assert_least_violation,
}


@pytest.mark.slow
@pytest.mark.parametrize("operation", list(NEXT_CALLS))
def test_ctrl_c_leaves_the_next_call_undisturbed(operation):
    seen = in_fresh_interpreter(RUN_TWICE, operation)
    check = NEXT_CALLS[operation]
    assert seen["undisturbed"]["stopstatus"] == StopType.NONE
    check(seen["undisturbed"])
    for run in seen["runs"]:
        assert "KeyboardInterrupt" in run["first"], run["share"]
        assert run["second"] == "returned", run["share"]
        assert run["answer"]["stopstatus"] == StopType.NONE, run["share"]
        check(run["answer"])
    # the signals came in the first calls (not all after them)
    assert any(run["first stopstatus"] == StopType.USER for run in seen["runs"])


# Ctrl-C while the main thread runs the user's Python code for an operation: the code gets
# KeyboardInterrupt as Python code does (a loop in Python, a loop of sleeps), which ends the
# operation as a callback's exception does; a long operation that the code starts is stopped
# by it and raises KeyboardInterrupt itself. The code would otherwise run for a minute; what
# it saw is recorded, and whether it ran out its minute.
IN_PYTHON = textwrap.dedent("""
    import json, os, signal, sys, threading, time
    import korvex as kx
    from tests.problem.interrupt_models import knapsack, market_split, nonlinear

    case = sys.argv[1]
    started = threading.Event()
    seen = {}


    def runs_a_minute(*args):
        started.set()
        try:
            t = time.time()
            while time.time() - t < 60:
                if case.endswith("sleeps"):
                    time.sleep(0.001)
            seen["code"] = "ran its minute"
        except KeyboardInterrupt:
            seen["code"] = "KeyboardInterrupt"
            raise


    def starts_another(prob, data):
        started.set()
        inner = knapsack()
        try:
            inner.optimize()
            seen["code"] = "inner call returned"
        except KeyboardInterrupt:
            seen["code"] = "KeyboardInterrupt"
            raise


    if case.startswith("optnode"):
        p = knapsack(n=60)
        p.controls.threads = 1
        p.addOptnodeCallback(runs_a_minute)
        call = p.optimize
    elif case == "user function":
        p = nonlinear(10)
        p.addConstraint(kx.user(lambda v: runs_a_minute() or v, p.getVariable(0)) <= 5)
        call = p.optimize
    elif case == "checktime of an IIS search":
        p = market_split()
        p.addCheckTimeCallback(runs_a_minute)
        call = lambda: p.firstIIS(1)
    else:  # a callback that starts a long operation of another problem
        p = knapsack(n=60)
        p.controls.threads = 1
        p.addOptnodeCallback(starts_another)
        call = p.optimize


    def press_ctrl_c():
        started.wait()
        time.sleep(0.2)
        os.kill(os.getpid(), signal.SIGINT)


    threading.Thread(target=press_ctrl_c, daemon=True).start()
    try:
        call()
        seen["outcome"] = "returned"
    except KeyboardInterrupt:
        seen["outcome"] = "KeyboardInterrupt"
    print(json.dumps(seen))
""")

IN_PYTHON_CASES = ["optnode", "optnode, sleeps", "user function", "checktime of an IIS search",
                   "a long operation started by a callback"]


@pytest.fixture(scope="module")
def interrupted_in_python():
    env = dict(os.environ)
    package_parent = str(pathlib.Path(next(iter(kx.__path__))).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join([package_parent, env.get("PYTHONPATH", "")])
    procs = {case: subprocess.Popen([sys.executable, "-c", IN_PYTHON, case], cwd=ROOT, env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
             for case in IN_PYTHON_CASES}
    return {case: proc.communicate(timeout=300) for case, proc in procs.items()}


@pytest.mark.parametrize("case", IN_PYTHON_CASES)
def test_ctrl_c_reaches_the_python_code_a_call_runs(interrupted_in_python, case):
    out, err = interrupted_in_python[case]
    assert out, err[-2000:]
    assert json.loads(out) == {"code": "KeyboardInterrupt", "outcome": "KeyboardInterrupt"}
