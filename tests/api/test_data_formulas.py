"""Row formulas (nlp*Formula*) and coefficient formulas (slp*Coef*) of problem: token lists and
texts round-trip, the formulas mean what they say (evaluated and solved against NumPy/SciPy and
the same model built with operators), and every refusal carries its text."""
import math

import numpy as np
import pytest

import korvex as kx

IE = kx.InterfaceError

# Reverse Polish tokens over columns x = 0, y = 1 (type codes: 0 End, 1 Constant, 10 Column,
# 12 Function, 22 argument marker, 31 Operator; operators 2 ^, 3 *, 5 +, 6 binary -).
X_TIMES_Y = ([10, 10, 31, 0], [0.0, 1.0, 3.0, 0.0])
EXP_X = ([22, 10, 12, 0], [0.0, 0.0, 16.0, 0.0])
X_SQUARED_MINUS_Y = ([10, 1, 31, 10, 31, 0], [0.0, 2.0, 2.0, 1.0, 6.0, 0.0])
Y_ALONE = ([10, 0], [1.0, 0.0])

POINT = [1.5, 0.25, 0.0]  # x, y, z


def concat(*formulas):
    """Token formulas back to back, with their starts (and one past the end)."""
    start, types, values = [0], [], []
    for t, v in formulas:
        types += t
        values += v
        start.append(len(types))
    return start, types, values


@pytest.fixture
def p():
    """x, y in [0, 3], z free, and three rows without linear terms."""
    prob = kx.problem()
    prob.setOutputEnabled(False)
    x = prob.addVariable(name="x", lb=0, ub=3)
    prob.addVariable(name="y", lb=0, ub=3)
    prob.addVariable(name="z", lb=-10)
    for name in ("r0", "r1", "r2"):
        prob.addConstraint(kx.constraint(body=0 * x, ub=100, name=name))
    return prob


def body_at(p, row, point=POINT):
    return kx.evaluate(p.getConstraint(row).getBody(), solution=point, problem=p)


# ---- Row formulas ------------------------------------------------------------------------------

def test_add_formulas_round_trip_and_mean_what_they_say(p):
    start, types, values = concat(X_TIMES_Y, EXP_X)
    p.nlpAddFormulas([p.getConstraint(0), "r2"], start, 1, types, values)
    assert p.nlpGetFormulaRows() == [0, 2]
    assert p.nlpGetFormula(0, 1) == X_TIMES_Y
    assert p.nlpGetFormula("r2", 1) == EXP_X
    assert p.nlpGetFormula(1, 1) == ([], []) and p.nlpGetFormulaStr(1) == ""
    assert p.nlpGetFormulaStr(0) == "x * y" and p.nlpGetFormulaStr(2) == "exp(x)"
    x, y, _ = POINT
    assert body_at(p, 0) == pytest.approx(x * y)
    assert body_at(p, 2) == pytest.approx(math.exp(x))
    # The rows and the objects stay as they were.
    assert p.attributes.rows == 3 and [c.name for c in p.getConstraint()] == ["r0", "r1", "r2"]


@pytest.mark.parametrize("formula", [X_TIMES_Y, EXP_X, X_SQUARED_MINUS_Y])
def test_tokens_round_trip_through_both_forms(p, formula):
    p.nlpChgFormula(1, 1, *formula)
    assert p.nlpGetFormula(1, 1) == formula
    # Given back as read, in either form, the formula stays the same.
    p.nlpChgFormula(1, 1, *p.nlpGetFormula(1, 1))
    assert p.nlpGetFormula(1, 1) == formula
    infix = p.nlpGetFormula(1, 0)
    assert infix[0][-1] == 0 and infix != formula
    p.nlpChgFormula(1, 0, *infix)
    assert p.nlpGetFormula(1, 1) == formula


@pytest.mark.parametrize("text, value", [
    ("x * y", lambda x, y: x * y),
    ("sin(x) + 2 * y", lambda x, y: math.sin(x) + 2 * y),
    ("exp(x) / (1 + y ^ 2)", lambda x, y: math.exp(x) / (1 + y ** 2)),
    ("x - (y - 1)", lambda x, y: x - (y - 1)),
    ("-x ^ 2", lambda x, y: -x ** 2),
    ("2 ^ 3 ^ x", lambda x, y: 2 ** 3 ** x),
    ("max(x, y, 2) + abs(x - y)", lambda x, y: max(x, y, 2) + abs(x - y)),
    ("pwl(x, 0, 0, 1, 2, 3, 3)", lambda x, y: np.interp(x, [0, 1, 3], [0, 2, 3])),
])
def test_text_round_trip(p, text, value):
    p.nlpChgFormulaStr("r1", text)
    assert p.nlpGetFormulaStr("r1") == text
    tokens = p.nlpGetFormula(1, 1)
    p.nlpChgFormulaStr(1, p.nlpGetFormulaStr(1))
    assert p.nlpGetFormula(1, 1) == tokens
    for point in ([1.5, 0.25, 0], [0.5, 2.0, 0]):
        assert body_at(p, 1, point) == pytest.approx(value(*point[:2]))


def test_text_names_columns_by_name(p):
    p.addVariable(name="w(0,1)")
    p.nlpChgFormulaStr(0, '"w(0,1)" * y - 3.5')
    assert p.nlpGetFormulaStr(0) == '"w(0,1)" * y - 3.5'
    assert p.nlpGetFormula(0, 1) == ([10, 10, 31, 1, 31, 0], [3.0, 1.0, 3.0, 3.5, 6.0, 0.0])
    p.addVariable(name="café")
    p.slpChgCoefStr(0, "café", 1.0, '"café" ^ 2')
    assert p.slpGetCoefStr(0, 4) == (1.0, '"café" ^ 2')
    p.nlpChgFormulaStr(0, "ln(x) + x ** 2")  # synonyms print in their own spelling
    assert p.nlpGetFormulaStr(0) == "ln(x) + x ^ 2"


def test_change_delete_and_load(p):
    p.nlpChgFormula(0, 1, *X_TIMES_Y)
    p.nlpChgFormulaStr(1, "exp(x)")
    assert p.nlpGetFormulaRows() == [0, 1]
    p.nlpChgFormula(0, 1, [0], [0.0])  # End alone removes the formula
    assert p.nlpGetFormulaRows() == [1]
    p.nlpChgFormulaStr(1, "")
    assert p.nlpGetFormulaRows() == []
    p.nlpChgFormulaStr(0, "x * y")
    p.nlpChgFormulaStr(2, "y")
    assert p.nlpDelFormulas([]) is None
    p.nlpDelFormulas(range(2))  # a listed row without formula is fine
    assert p.nlpGetFormulaRows() == [2]
    # Loading replaces every row formula.
    start, types, values = concat(X_SQUARED_MINUS_Y)
    p.nlpLoadFormulas([1], start, 1, types, values)
    assert p.nlpGetFormulaRows() == [1]
    assert p.nlpGetFormula(1, 1) == X_SQUARED_MINUS_Y


def test_failed_add_changes_nothing(p):
    p.nlpChgFormula(1, 1, *EXP_X)
    start, types, values = concat(X_TIMES_Y, X_TIMES_Y)
    with pytest.raises(kx.SolverError, match="row 1 already has a formula"):
        p.nlpAddFormulas([0, 1], start, 1, types, values)
    assert p.nlpGetFormulaRows() == [1] and p.nlpGetFormula(1, 1) == EXP_X


# ---- Coefficient formulas ------------------------------------------------------------------

def test_add_coefs_round_trip_and_mean_what_they_say(p):
    start, types, values = concat(EXP_X, Y_ALONE)
    p.slpAddCoefs(["r1", 0], ["y", 2], [2.0, -0.5], start, 1, types, values)
    assert p.slpGetCoefs() == ([0, 1], [2, 1])  # sorted by row, then column
    assert p.slpGetCoefFormula(1, 1, 1) == (2.0, *EXP_X)
    assert p.slpGetCoefFormula(0, "z", 1) == (-0.5, *Y_ALONE)
    assert p.slpGetCoefStr(1, 1) == (2.0, "exp(x)")
    assert p.slpGetCoefFormula(2, 0, 1) == (0.0, [], [])
    x, y, z = 1.5, 0.25, 4.0
    assert body_at(p, 1, [x, y, z]) == pytest.approx(2.0 * math.exp(x) * y)
    assert body_at(p, 0, [x, y, z]) == pytest.approx(-0.5 * y * z)
    assert p.nlpGetFormulaRows() == []


@pytest.mark.parametrize("formula", [X_TIMES_Y, EXP_X, X_SQUARED_MINUS_Y])
def test_coef_tokens_round_trip(p, formula):
    p.slpChgCoef(0, 2, 3, 1, *formula)  # an int factor is taken as a float
    factor, types, values = p.slpGetCoefFormula(0, 2, 1)
    assert (factor, types, values) == (3.0, *formula) and isinstance(factor, float)
    p.slpChgCoef(0, 2, factor, 1, types, values)
    assert p.slpGetCoefFormula(0, 2, 1) == (3.0, *formula)
    _, infix_t, infix_v = p.slpGetCoefFormula(0, 2, 0)
    p.slpChgCoef(0, 2, 1.5, 0, infix_t, infix_v)
    assert p.slpGetCoefFormula(0, 2, 1) == (1.5, *formula)


def test_coef_text_round_trip(p):
    p.slpChgCoefStr("r2", "x", -2.5, "sin(y) + 2 * y")
    assert p.slpGetCoefStr(2, 0) == (-2.5, "sin(y) + 2 * y")
    x, y = 0.75, 1.25
    assert body_at(p, 2, [x, y, 0]) == pytest.approx(-2.5 * (math.sin(y) + 2 * y) * x)
    factor, text = p.slpGetCoefStr(2, 0)
    p.slpChgCoefStr(2, 0, factor, text)
    assert p.slpGetCoefStr(2, 0) == (-2.5, "sin(y) + 2 * y")


def test_delete_and_load_coefs(p):
    p.slpChgCoefStr(0, 0, 1.0, "y")
    p.slpChgCoefStr(1, 1, 1.0, "x")
    p.slpChgCoefStr(1, 2, 1.0, "x")
    p.nlpChgFormulaStr(2, "x * y")
    p.slpDelCoefs([1], ["y"])
    assert p.slpGetCoefs() == ([0, 1], [0, 2])
    with pytest.raises(kx.SolverError, match=r"no formula at \(row 1, column 1\)"):
        p.slpDelCoefs([0, 1], [0, 1])
    assert p.slpGetCoefs() == ([0, 1], [0, 2])  # the failed call removed nothing
    start, types, values = concat(X_TIMES_Y)
    p.slpLoadCoefs([2], [2], [4.0], start, 1, types, coef=values)
    assert p.slpGetCoefs() == ([2], [2])
    assert p.slpGetCoefFormula(2, 2, 1) == (4.0, *X_TIMES_Y)
    assert p.nlpGetFormulaRows() == [2]  # row formulas stay
    p.slpDelCoefs([2], [2])
    assert p.slpGetCoefs() == ([], [])


def test_failed_add_coefs_changes_nothing(p):
    p.slpChgCoef(0, 0, 1.0, 1, *Y_ALONE)
    start, types, values = concat(Y_ALONE, Y_ALONE)
    with pytest.raises(kx.SolverError):
        p.slpAddCoefs([1, 0], [0, 0], [1.0, 1.0], start, 1, types, values)
    assert p.slpGetCoefs() == ([0], [0])


# ---- A model built with these methods solves --------------------------------------------

# min (x - 2)^2 + (y - 1)^2 + 0.5 sin(x)  s.t.  x * y <= 1,  0 <= x, y <= 3.
def objective(v):
    return (v[0] - 2) ** 2 + (v[1] - 1) ** 2 + 0.5 * np.sin(v[0])


def scipy_answer():
    optimize = pytest.importorskip("scipy.optimize")
    res = optimize.minimize(objective, [0.0, 0.0], method="SLSQP", bounds=[(0, 3), (0, 3)],
                            constraints=[{"type": "ineq", "fun": lambda v: 1 - v[0] * v[1]}],
                            options={"ftol": 1e-12})
    assert res.success
    return res.x, res.fun


def built_with_methods(text):
    """Objective through a row t >= f(x, y) with a row formula; x * y as a coefficient formula."""
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(name="x", lb=0, ub=3)
    y = p.addVariable(name="y", lb=0, ub=3)
    t = p.addVariable(name="t", lb=-1e6)
    p.addConstraint(-t <= 0, name="epigraph")
    p.addConstraint(kx.constraint(body=0 * x, ub=1, name="product"))
    p.setObjective(t)
    if text:
        p.nlpChgFormulaStr("epigraph", "(x - 2) ^ 2 + (y - 1) ^ 2 + 0.5 * sin(x)")
        p.slpChgCoefStr("product", "x", 1.0, "y")
    else:
        # (x - 2)^2 + (y - 1)^2 + 0.5 sin(x) in reverse Polish order
        tokens = ([10, 1, 31, 1, 31, 10, 1, 31, 1, 31, 31, 1, 22, 10, 12, 31, 31, 0],
                  [0, 2, 6, 2, 2, 1, 1, 6, 2, 2, 5, 0.5, 0, 0, 27, 3, 5, 0])
        start = [0, len(tokens[0])]
        p.nlpAddFormulas(["epigraph"], start, 1, *tokens)
        p.slpAddCoefs(["product"], [x], [1.0], [0, 2], 1, *Y_ALONE)
    return p, x, y


def built_with_operators():
    p = kx.problem()
    p.setOutputEnabled(False)
    x = p.addVariable(name="x", lb=0, ub=3)
    y = p.addVariable(name="y", lb=0, ub=3)
    p.addConstraint(x * y <= 1)
    p.setObjective((x - 2) ** 2 + (y - 1) ** 2 + 0.5 * kx.sin(x))
    return p, x, y


@pytest.mark.parametrize("text", [False, True], ids=["tokens", "text"])
def test_model_built_with_formula_methods_solves(text):
    want_x, want_obj = scipy_answer()
    p, x, y = built_with_methods(text)
    status = p.optimize()
    assert status[0] == kx.enums.SolveStatus.COMPLETED
    got = p.getSolution([x, y])
    assert got == pytest.approx(list(want_x), abs=1e-4)
    assert p.attributes.objval == pytest.approx(want_obj, abs=1e-6)

    q, qx, qy = built_with_operators()
    q.optimize()
    assert q.getSolution([qx, qy]) == pytest.approx(got, abs=1e-5)
    assert q.attributes.objval == pytest.approx(p.attributes.objval, abs=1e-7)

    # The coefficient x * y at the solution is the factor times y there.
    assert p.slpEvaluateCoef("product", x) == pytest.approx(got[1], abs=1e-9)


# ---- Refusals ----------------------------------------------------------------------------

def not_iterable(name):
    return f"Argument '{name}' must be iterable"


CALLS = {
    "nlpAddFormulas": lambda p, **k: p.nlpAddFormulas(
        **{"rowind": [0], "formulastart": [0, 4], "parsed": 1, "type": X_TIMES_Y[0],
           "value": X_TIMES_Y[1], **k}),
    "nlpChgFormula": lambda p, **k: p.nlpChgFormula(
        **{"row": 0, "parsed": 1, "type": X_TIMES_Y[0], "value": X_TIMES_Y[1], **k}),
    "nlpChgFormulaStr": lambda p, **k: p.nlpChgFormulaStr(**{"row": 0, "formula": "x", **k}),
    "nlpGetFormula": lambda p, **k: p.nlpGetFormula(**{"row": 0, "parsed": 1, **k}),
    "nlpDelFormulas": lambda p, **k: p.nlpDelFormulas(**{"rowind": [0], **k}),
    "slpAddCoefs": lambda p, **k: p.slpAddCoefs(
        **{"rowind": [0], "colind": [0], "factor": [1.0], "formulastart": [0, 2],
           "parsed": 1, "type": Y_ALONE[0], "value": Y_ALONE[1], **k}),
    "slpLoadCoefs": lambda p, **k: p.slpLoadCoefs(
        **{"rowind": [0], "colind": [0], "factor": [1.0], "formulastart": [0, 2],
           "parsed": 1, "type": Y_ALONE[0], "coef": Y_ALONE[1], **k}),
    "slpChgCoef": lambda p, **k: p.slpChgCoef(
        **{"row": 0, "col": 0, "factor": 1.0, "parsed": 1, "type": Y_ALONE[0],
           "value": Y_ALONE[1], **k}),
    "slpChgCoefStr": lambda p, **k: p.slpChgCoefStr(
        **{"row": 0, "col": 0, "factor": 1.0, "formula": "y", **k}),
    "slpGetCoefFormula": lambda p, **k: p.slpGetCoefFormula(
        **{"row": 0, "col": 0, "parsed": 1, **k}),
    "slpDelCoefs": lambda p, **k: p.slpDelCoefs(**{"rowind": [0], "colind": [0], **k}),
}


@pytest.mark.parametrize("method, change, text", [
    ("nlpChgFormula", {"parsed": 1.0}, "Error in argument 'parsed': Value is not an integer"),
    ("nlpChgFormula", {"parsed": 2**31}, "Error in argument 'parsed': int too big to convert"),
    ("nlpGetFormula", {"parsed": -2**31}, "Error in argument 'parsed': int too big to convert"),
    ("nlpGetFormula", {"parsed": np.uint8(1)},
     "Error in argument 'parsed': Value is not an integer"),
    ("nlpAddFormulas", {"parsed": None}, "Error in argument 'parsed': Value is not an integer"),
    ("nlpChgFormulaStr", {"formula": b"x"},
     "Error in argument 'formula': Value is not a string"),
    ("nlpChgFormulaStr", {"formula": None},
     "Error in argument 'formula': Value is not a string"),
    ("nlpChgFormulaStr", {"row": None},
     "Error in argument 'row': Value is not a constraint or constraint index"),
    ("nlpChgFormulaStr", {"row": "nosuch"}, "Error in argument 'row': Unknown constraint: nosuch"),
    ("slpChgCoefStr", {"col": 1.5}, "Error in argument 'col': Value is not a variable or "
                                    "variable index"),
    ("nlpAddFormulas", {"rowind": 0}, not_iterable("rowind")),
    ("nlpChgFormula", {"value": None}, not_iterable("value")),
    ("nlpDelFormulas", {"rowind": [0, "nosuch"]},
     "Error in element 1 of argument 'rowind': Unknown constraint: nosuch"),
    # the first failing argument in keyword order is the one reported
    ("nlpAddFormulas", {"rowind": 0, "formulastart": 0}, not_iterable("rowind")),
    ("nlpAddFormulas", {"formulastart": 0, "type": 0}, not_iterable("formulastart")),
    ("slpAddCoefs", {"factor": None}, not_iterable("factor")),
    ("slpAddCoefs", {"factor": []},
     "Arguments 'rowind', 'colind' and 'factor' must have the same length"),
    ("slpLoadCoefs", {"colind": [0, 1]},
     "Arguments 'rowind', 'colind' and 'factor' must have the same length"),
    ("slpAddCoefs", {"colind": None, "factor": None}, not_iterable("colind")),
    ("slpAddCoefs", {"factor": None, "formulastart": None}, not_iterable("factor")),
    ("slpLoadCoefs", {"coef": 5}, not_iterable("coef")),
    ("slpChgCoef", {"factor": None}, "Error in argument 'factor': Value is not a number"),
    ("slpChgCoefStr", {"factor": None}, "Error in argument 'factor': Value is not a number"),
    ("slpDelCoefs", {"rowind": [0, 1]},
     "Arguments 'rowind' and 'colind' must have the same length"),
])
def test_refusals(p, method, change, text):
    before = (p.nlpGetFormulaRows(), p.slpGetCoefs())
    with pytest.raises(IE) as info:
        CALLS[method](p, **change)
    assert str(info.value) == text
    assert (p.nlpGetFormulaRows(), p.slpGetCoefs()) == before


@pytest.mark.parametrize("method", sorted(CALLS))
def test_every_method_takes_its_arguments(p, method):
    """The reference calls above are accepted (so each refusal tests one argument)."""
    if method in ("nlpDelFormulas", "slpDelCoefs"):
        p.nlpChgFormula(0, 1, *X_TIMES_Y)
        p.slpChgCoef(0, 0, 1.0, 1, *Y_ALONE)
    CALLS[method](p)


@pytest.mark.parametrize("parsed", [True, np.int32(1), np.int64(1)])
def test_parsed_accepts_integer_objects(p, parsed):
    p.nlpChgFormula(0, parsed, *X_TIMES_Y)
    assert p.nlpGetFormula(0, parsed) == X_TIMES_Y


def test_keywords_are_required_and_named(p):
    with pytest.raises(TypeError):
        p.slpLoadCoefs([0], [0], [1.0], [0, 2], 1, Y_ALONE[0], value=Y_ALONE[1])
    with pytest.raises(TypeError):
        p.nlpChgFormula(0, 1, X_TIMES_Y[0])
    with pytest.raises(TypeError):
        p.nlpGetFormulaRows(0)


@pytest.mark.parametrize("call, text", [
    (lambda p: p.nlpChgFormula(7, 1, *X_TIMES_Y), "row index 7 out of range"),
    (lambda p: p.nlpGetFormulaStr(-1), "row index -1 out of range"),
    (lambda p: p.nlpChgFormula(0, 1, [10, 10, 0], [0, 1, 0]), "leaves 2 values instead of 1"),
    (lambda p: p.nlpChgFormula(0, 2, *X_TIMES_Y), "parsed must be 0 or 1, not 2"),
    (lambda p: p.nlpChgFormulaStr(0, "x +"), "position 3"),
    (lambda p: p.nlpChgFormulaStr(0, "nosuch * 2"), "nosuch"),
    (lambda p: p.slpChgCoef(0, 9, 1.0, 1, *Y_ALONE), "column index 9 out of range"),
    (lambda p: p.slpEvaluateCoef(0, 0), r"no formula at \(row 0, column 0\)"),
    # mismatched token arrays pass the module; the library refuses them
    (lambda p: p.nlpAddFormulas([0], [0, 4], 1, X_TIMES_Y[0], X_TIMES_Y[1][:3]),
     r"size of 'value' \(3\) is smaller than required \(4\)"),
])
def test_library_refusals(p, call, text):
    with pytest.raises(kx.SolverError, match=text):
        call(p)
    assert p.nlpGetFormulaRows() == [] and p.slpGetCoefs() == ([], [])


def test_released_problem():
    p = kx.problem()
    p.__exit__(None, None, None)
    for call in (lambda: p.nlpGetFormulaRows(), lambda: p.slpGetCoefs(),
                 lambda: p.nlpChgFormulaStr(None, b"bad"), lambda: p.slpDelCoefs(5)):
        with pytest.raises(kx.ModelError, match="^Problem is not initialized$"):
            call()


def test_empty_problem_lists(p):
    assert p.nlpGetFormulaRows() == []
    assert p.slpGetCoefs() == ([], [])


REFUSED = "Cannot pass {} when problem is presolved or in a callback: use indices instead"


@pytest.mark.parametrize("call, text", [
    (lambda p, xs: p.nlpChgFormulaStr(p.getConstraint(0), "x0"),
     "Error in argument 'row': " + REFUSED.format("constraint objects")),
    (lambda p, xs: p.nlpDelFormulas([0, p.getConstraint(1)]),
     "Error in element 1 of argument 'rowind': " + REFUSED.format("constraint objects")),
    (lambda p, xs: p.slpChgCoefStr(0, xs[0], 1, "x1"),
     "Error in argument 'col': " + REFUSED.format("variable objects")),
    (lambda p, xs: p.slpGetCoefStr("c0", 0),
     "Error in argument 'row': " + REFUSED.format("constraint names")),
])
def test_presolved_problem_takes_indices_only(presolved, call, text):
    p, xs = presolved
    with pytest.raises(IE) as info:
        call(p, xs)
    assert str(info.value) == text
    p.nlpChgFormulaStr(0, "x0 * x1")
    assert p.nlpGetFormulaStr(0) == "x0 * x1"
