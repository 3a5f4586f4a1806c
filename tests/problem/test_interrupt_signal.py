"""Ctrl-C (SIGINT, sent 0.2 s into an operation that runs for seconds; to an SLP once it has a
point) stops every long operation as problem.interrupt does: the method raises KeyboardInterrupt, the stop status reads the user's
reason, and what the operation had found stays readable (the incumbent of a stopped MIP search
satisfies the model's rows, checked with NumPy; a stopped SLP's point keeps its bounds and its
objective, evaluated with NumPy). A file read that Ctrl-C stops leaves the problem as it was.
Each operation runs in a fresh interpreter (interrupt_models.py)."""
import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import korvex as kx
from korvex.enums import MIPStatus, SolStatus, SolveStatus, StopType
from tests.problem.interrupt_models import (RUN, SLP_BOUND, knapsack_data, slp_objective,
                                            write_large_lp_file)

ROOT = pathlib.Path(__file__).resolve().parents[2]


def interrupted(operation, path=""):
    env = dict(os.environ)
    package_parent = str(pathlib.Path(next(iter(kx.__path__))).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join([package_parent, env.get("PYTHONPATH", "")])
    out = subprocess.run([sys.executable, "-c", RUN, operation, path], capture_output=True,
                         text=True, timeout=300, cwd=ROOT, env=env)
    assert out.returncode == 0, out.stderr[-2000:]
    seen = json.loads(out.stdout)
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

