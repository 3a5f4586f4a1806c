"""The nonlinear solve and validation methods of problem (nlpOptimize, nlpValidate*,
nlpCalcSlacks, nlpSetInitVal, nlpCurrentIV, nlpEvaluateFormula, ...): answers checked against
hand-computed optima and NumPy evaluations of the same functions, and every argument refusal
with its text."""
import math
import re

import numpy as np
import pytest

import korvex as kx

IE = kx.InterfaceError

# Reverse Polish tokens over columns x = 0, y = 1 (0 End, 1 Constant, 10 Column, 12 Function,
# 22 argument marker, 31 Operator; operators 2 ^, 3 *, 4 /, 5 +, 6 binary -; functions 16 exp,
# 27 sin).
FORMULAS = [
    (([10, 10, 31, 0], [0, 1, 3, 0]), lambda x, y: x * y),
    (([22, 10, 12, 10, 31, 0], [0, 0, 27, 1, 5, 0]), lambda x, y: math.sin(x) + y),
    (([10, 10, 31, 0], [0, 1, 4, 0]), lambda x, y: x / y),
    (([22, 10, 12, 1, 10, 31, 31, 0], [0, 0, 16, 2, 1, 2, 6, 0]),
     lambda x, y: math.exp(x) - 2 ** y),
]


@pytest.fixture
def circle(p):
    """max x + y  s.t.  x^2 + y^2 <= 4 (as exp(log(..)) so that it is a formula row),
    x - y <= 1,  x, y in [-10, 10]: the optimum is x = y = sqrt 2."""
    x = p.addVariable(lb=-10, ub=10, name="x")
    y = p.addVariable(lb=-10, ub=10, name="y")
    p.addConstraint(x * x + y * y <= 4, name="disc")
    p.addConstraint(x - y <= 1, name="lin")
    p.addConstraint(kx.sin(x) + y >= -3, name="wave")
    p.setObjective(x + y, sense=kx.maximize)
    return p, x, y


def slacks_by_hand(x, y):
    return [4 - (x * x + y * y), 1 - (x - y), -3 - (math.sin(x) + y)]


@pytest.mark.parametrize("flags", [(), (None,), ("",)], ids=["absent", "None", "empty"])
def test_nlp_optimize_finds_the_optimum(circle, flags):
    p, x, y = circle
    assert p.nlpOptimize(*flags) is None
    # a local solver calls a local optimum of a non-convex model feasible
    assert p.attributes.solvestatus == kx.enums.SolveStatus.COMPLETED
    assert p.attributes.solstatus in (kx.enums.SolStatus.OPTIMAL, kx.enums.SolStatus.FEASIBLE)
    assert p.attributes.objval == pytest.approx(2 * math.sqrt(2), abs=1e-5)
    assert p.getSolution() == pytest.approx([math.sqrt(2)] * 2, abs=1e-4)


@pytest.mark.parametrize("point", [[0.0, 0.0], [1.0, 1.0], [-2.5, 0.5], [1.5, -3.0]])
def test_calc_slacks_at_a_point(circle, point):
    p = circle[0]
    assert p.nlpCalcSlacks(point) == pytest.approx(slacks_by_hand(*point), abs=1e-9)


def test_calc_slacks_length_follows_the_solver(circle):
    p = circle[0]
    rows = p.attributes.rows
    longer = p.nlpCalcSlacks([1.0, 1.0, 99.0, 99.0])
    assert len(longer) == rows
    assert longer == pytest.approx(slacks_by_hand(1.0, 1.0))
    with pytest.raises(kx.SolverError):
        p.nlpCalcSlacks([1.0])


@pytest.mark.parametrize("tokens, f", FORMULAS, ids=["x*y", "sin(x)+y", "x/y", "exp(x)-2^y"])
def test_evaluate_formula_at_initial_values(circle, tokens, f):
    p, x, y = circle
    p.nlpSetInitVal([x, "y"], [0.75, 1.25])
    assert p.nlpEvaluateFormula(1, *tokens) == pytest.approx(f(0.75, 1.25), rel=1e-12)


@pytest.mark.parametrize("tokens, f", FORMULAS[:2], ids=["x*y", "sin(x)+y"])
def test_evaluate_formula_at_the_solution(circle, tokens, f):
    p = circle[0]
    p.nlpSetInitVal([0, 1], [5.0, -5.0])
    p.nlpOptimize()
    sol = p.getSolution()
    assert p.nlpEvaluateFormula(1, *tokens) == pytest.approx(f(*sol), rel=1e-9)


def test_current_point_becomes_the_initial_values(circle):
    p = circle[0]
    p.nlpOptimize()
    sol = p.getSolution()
    p.nlpCurrentIV()
    assert [p.slpGetColInfo(2, j) for j in range(2)] == pytest.approx(sol)


def test_validate_vector_against_numpy(circle):
    p = circle[0]
    point = np.array([2.0, 1.5])
    suminf, scaled, obj = p.nlpValidateVector(list(point))
    viol = [max(0.0, -s) for s in slacks_by_hand(*point)[:2]] + [0.0]
    assert suminf == pytest.approx(sum(viol))
    assert obj == pytest.approx(point.sum())
    assert 0 <= scaled <= suminf


class ClaimsMore(list):
    """A list whose __len__ claims 10**12 items."""

    def __len__(self):
        return 10**12


def test_validate_vector_reads_the_items_not_the_claimed_length(circle):
    p = circle[0]
    suminf, scaled, obj = p.nlpValidateVector(ClaimsMore([2.0, 1.5]))
    assert suminf == pytest.approx(sum(max(0.0, -s) for s in slacks_by_hand(2.0, 1.5)[:2]))
    assert obj == pytest.approx(3.5)


def messages(p):
    """The lines the problem writes from now on."""
    lines = []
    p.addMessageCallback(lambda prob, data, msg, msgtype: lines.append(msg))
    return lines


def row_reports(lines):
    """{row: (value, slack, violation)} of the validation lines "row i: value v, slack s, ..."."""
    found = {}
    for line in lines:
        if m := re.match(r"row (\d+): value (\S+), slack (\S+), violation (\S+),", line):
            found[int(m[1])] = tuple(float(v) for v in m.groups()[1:])
    return found


def kkt_verdict(lines):
    m = re.match(r"KKT validation: largest relative error (\S+)( \(conditions hold\))?$",
                 lines[-1])
    assert m, lines
    return float(m[1]), bool(m[2])


ROOT2 = math.sqrt(2)


def test_validation_report_of_the_nonlinear_rows(circle):
    """Rows 0 (x^2 + y^2) and 2 (sin x + y) are the nonlinear ones: their values and slacks at
    the solution by hand, no violation; the linear row 1 is not reported."""
    p = circle[0]
    p.nlpOptimize()
    point = p.getSolution()
    lines = messages(p)
    p.nlpValidate()
    rows = row_reports(lines)
    assert sorted(rows) == [0, 2]
    values = [point[0] ** 2 + point[1] ** 2, None, math.sin(point[0]) + point[1]]
    for i in (0, 2):
        value, slack, violation = rows[i]
        assert value == pytest.approx(values[i], rel=1e-8)
        assert slack == pytest.approx(slacks_by_hand(*point)[i], abs=1e-5)
        assert violation == pytest.approx(max(0.0, -slacks_by_hand(*point)[0]) if i == 0
                                          else 0.0, abs=1e-8)


@pytest.mark.parametrize("row, index", [("disc", 0), ("wave", 2), (2, 2)])
def test_validation_report_of_one_row(circle, row, index):
    p = circle[0]
    p.nlpSetInitVal([0, 1], [0.5, -1.0])
    p.nlpOptimize()
    point = p.getSolution()
    lines = messages(p)
    p.nlpValidateRow(row)
    assert list(row_reports(lines)) == [index] and len(lines) == 1
    by_hand = [point[0] ** 2 + point[1] ** 2, None, math.sin(point[0]) + point[1]][index]
    assert row_reports(lines)[index][0] == pytest.approx(by_hand, rel=1e-8)


@pytest.mark.parametrize("mode", [0, 1, 2])
@pytest.mark.parametrize("respectbasis", [0, 1, 2])
def test_kkt_conditions_hold_at_the_optimum(circle, mode, respectbasis):
    """At x = y = sqrt 2 the objective's gradient (1, 1) is the disc row's gradient
    (2 sqrt 2, 2 sqrt 2) times 1/(2 sqrt 2): the disc's multiplier, in size; the other rows
    carry none."""
    p = circle[0]
    p.nlpOptimize()
    lines = messages(p)
    p.nlpValidateKKT(mode, respectbasis, 0, 1e-6)
    error, holds = kkt_verdict(lines)
    assert holds and error < 1e-6
    if mode == 0:   # mode 0 lists every column and row
        multipliers = {int(m[1]): float(m[2]) for line in lines
                       if (m := re.match(r"row (\d+): activity \S+, multiplier (\S+),", line))}
        assert abs(multipliers[0]) == pytest.approx(1 / (2 * ROOT2), rel=1e-4)
        assert multipliers[1] == pytest.approx(0.0, abs=1e-8)
        assert multipliers[2] == pytest.approx(0.0, abs=1e-8)


@pytest.mark.parametrize("iterations", [1, 2])
def test_kkt_conditions_fail_away_from_the_optimum(circle, iterations):
    """One or two iterations from (-2, 0.3), within the trust region's first radii, stop short
    of the only KKT point (sqrt 2, sqrt 2), at 4.3 from the start."""
    p, x, y = circle
    p.nlpSetInitVal([x, y], [-2.0, 0.3])
    p.controls.knlp_iterlimit = iterations
    p.nlpOptimize()
    assert p.attributes.solvestatus == kx.enums.SolveStatus.STOPPED
    lines = messages(p)
    p.nlpValidateKKT(2, 0, 0, 1e-6)
    error, holds = kkt_verdict(lines)
    assert not holds and error > 1e-6


def test_no_evaluation_error_inside_the_domain(p):
    """max x  s.t.  log x <= 0.5 from x = 1: every evaluation inside the domain, none failed."""
    x = p.addVariable(lb=0.1, ub=2, name="x")
    p.addConstraint(kx.log(x) <= 0.5, name="lg")
    p.setObjective(x, sense=kx.maximize)
    p.nlpSetInitVal([x], [1.0])
    p.nlpOptimize()
    assert p.getSolution()[0] == pytest.approx(math.exp(0.5), rel=1e-6)
    lines = messages(p)
    p.nlpPrintEvalInfo()
    assert lines[-1] == "0 evaluation errors in all"


def test_postsolve_keeps_the_problem_and_its_solution(circle):
    p = circle[0]
    p.nlpOptimize()
    before = (p.attributes.rows, p.attributes.cols, p.getSolution())
    p.nlpPostsolveProb()
    assert (p.attributes.rows, p.attributes.cols, p.getSolution()) == before
    assert before[2][:2] == pytest.approx([ROOT2, ROOT2], abs=1e-5)


# ---- Refusals ----------------------------------------------------------------------------

CALLS = {
    "nlpOptimize": lambda p, **k: p.nlpOptimize(**k),
    "nlpValidateRow": lambda p, **k: p.nlpValidateRow(**{"row": 0, **k}),
    "nlpValidateKKT": lambda p, **k: p.nlpValidateKKT(
        **{"mode": 0, "respectbasis": 0, "updatemult": 0, "violtarget": 1e-6, **k}),
    "nlpValidateVector": lambda p, **k: p.nlpValidateVector(**{"solution": [0, 0], **k}),
    "nlpCalcSlacks": lambda p, **k: p.nlpCalcSlacks(**{"solution": [0, 0], **k}),
    "nlpSetInitVal": lambda p, **k: p.nlpSetInitVal(**{"colind": [0], "initial": [1.0], **k}),
    "nlpEvaluateFormula": lambda p, **k: p.nlpEvaluateFormula(
        **{"parsed": 1, "type": FORMULAS[0][0][0], "values": FORMULAS[0][0][1], **k}),
}


@pytest.mark.parametrize("method, change, text", [
    ("nlpOptimize", {"flags": 1}, "Error in argument 'flags': Value is not a string"),
    ("nlpValidateKKT", {"mode": 1.0}, "Error in argument 'mode': Value is not an integer"),
    ("nlpValidateKKT", {"updatemult": None},
     "Error in argument 'updatemult': Value is not an integer"),
    ("nlpValidateKKT", {"violtarget": "x"},
     "Error in argument 'violtarget': Value is not a number"),
    ("nlpValidateRow", {"row": "nosuch"},
     "Error in argument 'row': Unknown constraint: nosuch"),
    ("nlpValidateVector", {"solution": None}, "Argument 'solution' must be iterable"),
    ("nlpCalcSlacks", {"solution": 3.0}, "Argument 'solution' must be iterable"),
    ("nlpSetInitVal", {"initial": [1.0, 2.0, 3.0], "colind": [0, 1]},
     "Arguments 'colind' and 'initial' must have the same length"),
    ("nlpEvaluateFormula", {"type": None}, "Argument 'type' must be iterable"),
    ("nlpEvaluateFormula", {"parsed": "1"}, "Error in argument 'parsed': Value is not an integer"),
])
def test_refusals(circle, method, change, text):
    p = circle[0]
    with pytest.raises(IE) as info:
        CALLS[method](p, **change)
    assert str(info.value) == text


def test_kkt_target_may_be_an_int(circle):
    p = circle[0]
    p.nlpOptimize()
    lines = messages(p)
    assert p.nlpValidateKKT(0, 0, 0, 0) is None
    assert kkt_verdict(lines)[0] < 1e-6


def test_failed_initial_values_change_nothing(circle):
    p, x, y = circle
    p.nlpSetInitVal([x, y], [0.5, 0.5])
    with pytest.raises(IE):
        p.nlpSetInitVal([x, "nosuch"], [3.0, 3.0])
    with pytest.raises(kx.SolverError):
        p.nlpSetInitVal([0, 7], [3.0, 3.0])
    assert [p.slpGetColInfo(2, j) for j in range(2)] == [0.5, 0.5]


@pytest.mark.parametrize("method", sorted(CALLS) + ["nlpValidate", "nlpPostsolveProb",
                                                     "nlpPrintEvalInfo", "nlpCurrentIV"])
def test_released_problem(method):
    p = kx.problem()
    p.__exit__(None, None, None)
    with pytest.raises(kx.ModelError, match="^Problem is not initialized$"):
        CALLS[method](p) if method in CALLS else getattr(p, method)()


# ---- Steering a solve ----------------------------------------------------------------------

@pytest.fixture
def disc(p):
    """max x + y  s.t.  x^2 + y^2 + sin(0 x) <= 2 from (0.1, 0.2): optimum x = y = 1."""
    x = p.addVariable(lb=-3, ub=3, name="x")
    y = p.addVariable(lb=-3, ub=3, name="y")
    p.addConstraint(x * x + y * y + kx.sin(0 * x) <= 2, name="disc")
    p.setObjective(x + y, sense=kx.maximize)
    p.nlpSetInitVal([x, y], [0.1, 0.2])
    return p, x, y


def test_iteration_callbacks_trace_the_solve(disc):
    p = disc[0]
    events = []
    p.addSlpIterStartCallback(lambda prob, data: events.append("start"))
    p.addSlpIterVarCallback(lambda prob, data, col: events.append(col) or 0)
    p.addSlpIterEndCallback(lambda prob, data: events.append("end"))
    p.nlpOptimize()
    iterations = events.count("start")
    assert iterations == events.count("end") >= 2
    assert events[:4] == ["start", 0, 1, "end"]
    assert p.getSolution() == pytest.approx([1.0, 1.0], abs=1e-5)


def test_forced_convergence_ends_the_solve_early(disc):
    p = disc[0]
    p.nlpOptimize()
    full = p.attributes.knlp_iter
    # the same solve again from the same start, every column converged on the user's criteria
    p.nlpSetInitVal([0, 1], [0.1, 0.2])
    p.addSlpIterVarCallback(lambda prob, data, col: 11)
    p.nlpOptimize()
    assert p.attributes.knlp_iter < full


def test_a_stop_from_iterend_stops_the_solve(disc):
    p = disc[0]
    calls = []

    def stop_after_two(prob, data):
        calls.append(1)
        if len(calls) == 2:
            prob.interrupt()
    p.addSlpIterEndCallback(stop_after_two)
    p.nlpOptimize()
    assert len(calls) == 2
    assert p.attributes.solvestatus == kx.enums.SolveStatus.STOPPED


def test_objective_change_after_an_explicit_augmented_problem(disc):
    p, x, y = disc
    p.slpConstruct()
    assert p.attributes.knlp_status & 1
    p.slpUpdateLinearization()
    p.setObjective(x - y, sense=kx.maximize)
    p.nlpOptimize()
    # max x - y on the disc: x = 1, y = -1
    assert p.getSolution()[:2] == pytest.approx([1.0, -1.0], abs=1e-5)


def test_validation_of_the_solution(disc):
    p = disc[0]
    p.nlpOptimize()
    sol = p.getSolution()[:2]
    suminf, scaled, obj = p.nlpValidateVector(sol + p.getSolution()[2:])
    assert suminf == pytest.approx(0.0, abs=1e-6) and scaled == pytest.approx(0.0, abs=1e-6)
    assert obj == pytest.approx(sum(sol))
    lines = messages(p)
    p.nlpValidate()
    # x^2 + y^2 + sin(0 x) = 2 at x = y = 1
    assert row_reports(lines)[0][0] == pytest.approx(2.0, rel=1e-8)
    p.nlpValidateKKT(2, 1, 0, 1e-6)
    assert kkt_verdict(lines)[1]
