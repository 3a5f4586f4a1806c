"""The tuner on every kind of model that optimize solves (quadratic rows, piecewise-linear and
general constraints, formulas, nonlinear content with integer columns): each candidate is an
ordinary solve, and the best result's objective is the one a plain optimize finds, which is
checked against a hand-computed optimum."""
import math

import pytest

import korvex as kx

COMPLETED = kx.enums.SolveStatus.COMPLETED


def quadratic_row(p):
    # max x + y s.t. x^2 + y^2 <= 2: optimum 2 at (1, 1)
    x, y = p.addVariable(lb=-5, ub=5), p.addVariable(lb=-5, ub=5)
    p.addConstraint(x * x + y * y <= 2)
    p.setObjective(x + y, sense=kx.maximize)
    return 2.0


def pwl_constraint(p):
    # y == pwl(x) through (0, 0), (1, 2), (2, 3), x in [-2, 5] (end segments continued):
    # y - 0.5 x grows on every segment (slopes 2 and 1 above 0.5), so the optimum is at
    # x = 5: 6 - 2.5 = 3.5
    x = p.addVariable(lb=-2, ub=5)
    y = p.addVariable(lb=-100, ub=100)
    p.addConstraint(y == kx.pwl({(0, 1): 2 * x, (1, 2): x + 1}))
    p.setObjective(y - 0.5 * x, sense=kx.maximize)
    return 3.5


def general_constraint(p):
    # min y + x0 - 2 x1 with y = max(x0, x1, 1), x0, x1 in [0, 3]: x0 = 0, and for x1 <= 1
    # the objective is 1 - 2 x1 (-1 at x1 = 1), beyond it -x1 (-3 at x1 = 3): optimum -3
    x0, x1 = p.addVariable(lb=0, ub=3), p.addVariable(lb=0, ub=3)
    y = p.addVariable(lb=-10, ub=10)
    p.addConstraint(y == kx.max(x0, x1, 1))
    p.setObjective(y + x0 - 2 * x1)
    return -3.0


def formula(p):
    # max z - y s.t. max(|x - 1|, y) + sin(z) <= 2 with x = 2.5: y = 0 and z = asin(0.5)
    x = p.addVariable(lb=2.5, ub=2.5)
    y = p.addVariable(lb=0, ub=2)
    z = p.addVariable(lb=0, ub=1.5)
    p.addConstraint(kx.max(kx.abs(x - 1), y) + kx.sin(z) <= 2.0)
    p.setObjective(z - y, sense=kx.maximize)
    return math.asin(0.5)


def integer_quadratic_row(p):
    # x, y integer in [0, 5], x^2 + y^2 <= 7.5, max x + 1.1 y: the points are (1, 2), (2, 1),
    # (0, 2), ...; the best is (1, 2) with 3.2
    x = p.addVariable(lb=0, ub=5, vartype=kx.integer)
    y = p.addVariable(lb=0, ub=5, vartype=kx.integer)
    p.addConstraint(x * x + y * y <= 7.5)
    p.setObjective(x + 1.1 * y, sense=kx.maximize)
    return 3.2


MODELS = [quadratic_row, pwl_constraint, general_constraint, formula, integer_quadratic_row]


def build(model):
    p = kx.problem()
    p.setOutputEnabled(False)
    return p, model(p)


@pytest.mark.parametrize("model", MODELS, ids=[m.__name__ for m in MODELS])
def test_tuned_model_keeps_the_plain_optimum(model, tmp_path):
    plain, truth = build(model)
    assert plain.optimize()[0] == COMPLETED
    assert plain.attributes.objval == pytest.approx(truth, abs=1e-5)
    p, _ = build(model)
    # a short candidate list: the two presolve settings
    method = tmp_path / "m.tmf"
    method.write_text("presolve = 0, 1\n")
    p.tunerReadMethod(str(method))
    assert p.tune() is None
    assert p.attributes.objval == pytest.approx(plain.attributes.objval, abs=1e-5)
    assert p.attributes.stopstatus == 0
    # the tuned settings solve it again to the same optimum
    assert p.optimize()[0] == COMPLETED
    assert p.attributes.objval == pytest.approx(truth, abs=1e-5)


def test_tuner_log_lists_each_candidate_without_solve_lines(tmp_path):
    p, _ = build(pwl_constraint)
    lines = []
    p.setOutputEnabled(True)
    p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append(msg))
    method = tmp_path / "m.tmf"
    method.write_text("presolve = 0, 1\n")
    p.tunerReadMethod(str(method))
    p.tune()
    tuner = [line for line in lines if line and line.startswith("tuner:")]
    assert len(tuner) == 1 + 3 + 1  # start, current settings and two candidates, the end
    assert all(line.startswith("tuner:") for line in lines if line)


@pytest.mark.parametrize("model", [quadratic_row, pwl_constraint, general_constraint],
                         ids=["quadratic_row", "pwl_constraint", "general_constraint"])
def test_problem_set_files_of_every_kind_are_tuned(model, tmp_path):
    source, truth = build(model)
    source.writeProb(str(tmp_path / "one.mps"))
    # the file holds the model: read back, it solves to the same optimum
    back = kx.problem()
    back.setOutputEnabled(False)
    back.readProb(str(tmp_path / "one.mps"))
    assert back.optimize()[0] == COMPLETED
    assert back.attributes.objval == pytest.approx(truth, abs=1e-5)
    setfile = tmp_path / "set.txt"
    setfile.write_text("one.mps\n")
    (tmp_path / "m.tmf").write_text("presolve = 0, 1\n")
    p = kx.problem()
    lines = []
    p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append(msg))
    p.tunerReadMethod(str(tmp_path / "m.tmf"))
    p.tuneProbSetFile(str(setfile))
    # every candidate solved it (status class 0: optimal)
    candidates = [line for line in lines if line and line.startswith("tuner: candidate")]
    assert len(candidates) == 3
    assert all("status class 0" in line for line in candidates)
    assert p.attributes.stopstatus == 0
