"""The bundled example (the main job) solves to the true optimum."""

import itertools
import pathlib

import numpy as np
import pytest

import korvex as kx
from korvex import example


def brute_force_optimum():
    """Enumerates the set-ups and the overtime package, solving each LP with SciPy."""
    linprog = pytest.importorskip("scipy.optimize").linprog
    products = example.PRODUCTS
    best = -np.inf
    for setups in itertools.product((0, 1), repeat=len(products)):
        for package in (None, 0, 1):
            cost = [-example.PROFIT[i] for i in products] + [c for _, c in example.OVERTIME]
            a_ub = [
                [example.WOOD[i] for i in products] + [0.0, 0.0],
                [example.LABOUR[i] for i in products] + [-h for h, _ in example.OVERTIME],
            ]
            b_ub = [example.WOOD_AVAILABLE, example.LABOUR_AVAILABLE]
            bounds = [(0, 100 * s) for s in setups] + [
                (0, 1 if package == k else 0) for k in range(len(example.OVERTIME))
            ]
            res = linprog(cost, A_ub=a_ub, b_ub=b_ub, bounds=bounds)
            if res.status == 0:
                fixed = sum(example.SETUP_COST[i] * s for i, s in zip(products, setups))
                best = max(best, -res.fun - fixed)
    return best


def test_example_reaches_the_true_optimum():
    p, make, setup, overtime = example.build()
    kx.setOutputEnabled(False)
    try:
        status = p.optimize()
    finally:
        kx.setOutputEnabled(True)
    assert status == (kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL)
    assert p.attributes.objval == pytest.approx(brute_force_optimum(), abs=1e-6)
    # the indicators hold: no production without its set-up
    for i in example.PRODUCTS:
        if p.getSolution(setup[i]) < 0.5:
            assert p.getSolution(make[i]) == pytest.approx(0.0, abs=1e-9)
    # the set: at most one overtime package in use
    assert sum(p.getSolution(o) > 1e-9 for o in overtime) <= 1


def test_main_job_prints_status_objective_and_solution(run_python):
    # Run from the clone's root, whose sources must not shadow the package.
    done = run_python("-m", "korvex")
    assert done.returncode == 0, done.stderr
    out = done.stdout
    assert "status: COMPLETED OPTIMAL" in out
    assert "objective: 4933.3333" in out
    assert "make_tables" in out


@pytest.mark.parametrize("args, returncode, stream, text", [
    pytest.param(["--help"], 0, "stdout", "usage: python -m korvex [-h] [model]", id="help"),
    pytest.param(["-h"], 0, "stdout", "usage: python -m korvex [-h] [model]", id="h"),
    pytest.param(["--solve-fast"], 2, "stderr", "unrecognized arguments: --solve-fast",
                 id="unknown-option"),
])
def test_main_job_options(run_python, args, returncode, stream, text):
    """Options are options, never taken for the name of a model file."""
    done = run_python("-m", "korvex", *args)
    assert (done.returncode, "FileNotFoundError" in done.stderr) == (returncode, False)
    assert text in getattr(done, stream)


def test_main_job_runs_a_model_script_with_its_arguments(run_python, tmp_path):
    script = tmp_path / "model.py"
    script.write_text("import sys\n"
                      "import korvex as kx\n"
                      "p = kx.problem()\n"
                      "p.setOutputEnabled(False)\n"
                      "x = p.addVariable(ub=float(sys.argv[1]))\n"
                      "p.setObjective(x, sense=kx.maximize)\n"
                      "p.optimize()\n"
                      "print('objective', p.attributes.objval, sys.argv[2:])\n")
    done = run_python("-m", "korvex", str(script), "2.5", "--help")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1] == "objective 2.5 ['--help']"


@pytest.mark.parametrize("where", ["relative", "absolute"])
def test_main_job_reports_a_missing_script_as_python_does(run_python, tmp_path, where):
    """One line as Python prints it for a missing script (with the script's absolute path) and
    status 2; no traceback."""
    root = pathlib.Path(__file__).resolve().parents[1]
    name = "nosuch_model.py" if where == "relative" else str(tmp_path / "nosuch_model.py")
    done = run_python("-m", "korvex", name, "1")
    path = root / name if where == "relative" else tmp_path / "nosuch_model.py"
    assert not path.exists()
    assert done.returncode == 2
    assert done.stdout == ""
    assert done.stderr == (f"python -m korvex: can't open file '{path}': [Errno 2] "
                           "No such file or directory\n")
    # the same line and status as Python's own for the script, after the program's name
    own = run_python(name, "1")
    assert own.returncode == done.returncode
    assert own.stderr.split(": ", 1)[1] == done.stderr.split(": ", 1)[1]
