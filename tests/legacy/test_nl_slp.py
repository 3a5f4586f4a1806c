"""The old nonlinear-solver methods: the SLP solve and the actions on the augmented problem, row
and column settings (read back through the camelCase twins), SLP variable records, tolerance
sets, distribution factors, the SLP solution, formula evaluation and validation; every own
refusal text, and a formula without its length that must close with End."""

import pytest

import korvex as kx

IE = kx.InterfaceError

X_TIMES_Y = ([10, 10, 31, 0], [0.0, 1.0, 3.0, 0.0])


pytestmark = pytest.mark.usefixtures("no_deprecation_warnings")


@pytest.fixture
def p(prob):
    """max x + y  s.t.  disc: x^2 + y^2 + sin(0 x) <= 2 (a nonlinear row), lin: x - y <= 1,
    x, y in [-3, 3]: the optimum is x = y = 1, objective 2."""
    x = prob.addVariable(name="x", lb=-3, ub=3)
    y = prob.addVariable(name="y", lb=-3, ub=3)
    prob.addConstraint(x * x + y * y + kx.sin(0 * x) <= 2, name="disc")
    prob.addConstraint(x - y <= 1, name="lin")
    prob.setObjective(x + y, sense=kx.maximize)
    return prob


# ---- Solve and actions -------------------------------------------------------------------------

@pytest.mark.parametrize("flags", [(), ("",)])
def test_nlpoptimize_solves(p, flags):
    assert p.nlpoptimize(*flags) is None
    assert p.getSolution() == pytest.approx([1.0, 1.0], abs=1e-4)
    assert p.attributes.objval == pytest.approx(2.0, abs=1e-6)


def test_nlpoptimize_refuses_a_non_text_flag(p):
    with pytest.raises(TypeError):
        p.nlpoptimize(1)
    assert p.attributes.knlp_iter == 0


ACTIONS = ["cascade", "cascadeorder", "construct", "presolve", "printmemory", "printevalinfo",
           "reinitialize", "scaling", "setcurrentiv", "unconstruct", "updatelinearization",
           "validate", "fixpenalties"]


def outcome(call):
    try:
        return ("result", call())
    except kx.SolverError as e:
        return ("error", str(e))


def disc_problem():
    q = kx.problem()
    q.setOutputEnabled(False)
    x = q.addVariable(name="x", lb=-3, ub=3)
    y = q.addVariable(name="y", lb=-3, ub=3)
    q.addConstraint(x * x + y * y + kx.sin(0 * x) <= 2, name="disc")
    q.addConstraint(x - y <= 1, name="lin")
    q.setObjective(x + y, sense=kx.maximize)
    q.nlpoptimize()
    return q


@pytest.mark.parametrize("name", ACTIONS)
def test_actions_refuse_stray_arguments_and_change_nothing(name):
    """The same action on two copies of a solved model: stray arguments are refused before
    anything is done, and the action then ends as on the other copy, with the same
    solution."""
    plain, stray = disc_problem(), disc_problem()
    for call in (lambda: getattr(stray, name)(1), lambda: getattr(stray, name)(extra=2)):
        with pytest.raises(TypeError, match=rf"^problem\.{name}\(\) takes no "):
            call()
    assert outcome(getattr(stray, name)) == outcome(getattr(plain, name))
    assert stray.getSolution() == plain.getSolution()


def test_setcurrentiv_makes_the_solution_the_initial_values(p):
    p.nlpoptimize()
    sol = p.getSolution()
    p.setcurrentiv()
    assert [p.slpGetColInfo(2, j) for j in range(2)] == pytest.approx(sol)


@pytest.mark.parametrize("start, expected", [
    ((1.0, 1.0), 0),   # on the disc's boundary: no penalty error
    ((2.0, 0.5), 1),   # 4 + 0.25 > 2: the disc is violated
])
def test_fixpenalties_returns_the_status(p, start, expected):
    p.nlpSetInitVal([0, 1], list(start))
    p.construct()
    status = p.fixpenalties()
    assert isinstance(status, int) and status == expected


# ---- Row settings ---------------------------------------------------------------------------

@pytest.mark.parametrize("weight, expected", [(2, 2.0), (0.5, 0.5), (None, 1.0)])
def test_chgrowwt(p, weight, expected):
    p.slpChgRowWt(0, 7.0)
    assert p.chgrowwt("disc", weight) is None
    got = p.getrowwt(rowindex=0)
    assert got == p.slpGetRowWT(0) == expected and isinstance(got, float)


@pytest.mark.parametrize("status, expected", [(3, 3), (None, 0), (0x800, 0x800)])
def test_chgrowstatus(p, status, expected):
    p.slpChgRowStatus(1, 9)
    p.chgrowstatus(p.getConstraint(1), status)
    assert p.getrowstatus(1) == p.slpGetRowStatus(1) == expected


def test_wrongly_typed_scalars_change_nothing(p):
    p.slpChgRowWt(0, 7.0)
    p.slpChgRowStatus(0, 5)
    with pytest.raises(IE, match="^Incorrect call to chgrowwt$"):
        p.chgrowwt(0, "2")
    with pytest.raises(TypeError):
        p.chgrowstatus(0, "2")
    assert (p.slpGetRowWT(0), p.slpGetRowStatus(0)) == (7.0, 5)


# ---- Formulas -------------------------------------------------------------------------------

@pytest.mark.parametrize("parsed", [True, 1, "yes"])
def test_nlpchgformula_sets_the_formula(p, parsed):
    p.nlpchgformula("lin", parsed, *X_TIMES_Y)
    assert p.nlpGetFormula(1, 1) == X_TIMES_Y
    p.nlpSetInitVal([0, 1], [1.5, 2.0])
    # activity of lin: x - y + x * y
    assert p.slpGetRowInfo(1, 1) == pytest.approx(1.5 - 2.0 + 3.0)


@pytest.mark.parametrize("tokens", [([10, 10, 31], [0.0, 1.0, 3.0]), ([], []),
                                    ([10, 0, 10], [0.0, 0.0, 1.0])])
def test_a_formula_without_final_end_is_refused(p, tokens):
    with pytest.raises(IE, match="^Formula must end with an end token$"):
        p.nlpchgformula(1, True, *tokens)
    with pytest.raises(IE, match="^Formula must end with an end token$"):
        p.evaluateformula(1, *tokens)
    assert p.nlpGetFormula(1, 1) == ([], [])


def test_token_lengths_must_match(p):
    with pytest.raises(IE, match="^Mismatched lengths in arguments: expected 2, found 1$"):
        p.nlpchgformula(1, True, [10, 0], [0.0])


def test_formula_text_round_trip(p):
    p.nlpchgformulastr(1, "x * y + sin(x)")
    text = p.nlpgetformulastr("lin")
    assert text == p.nlpGetFormulaStr(1) == "x * y + sin(x)"


def test_coefficient_text_and_value(p):
    p.slpchgcoefstr("lin", "x", 2, "y")
    got = p.slpgetcoefstr(1, 0)
    assert got == (2.0, "y") and isinstance(got[0], float)
    p.nlpsetinitval(["x", "y"], [0.5, 1.75])
    assert p.evaluatecoef(rowindex=1, colindex=0) == pytest.approx(2 * 1.75)
    with pytest.raises(IE, match="^Wrong arguments in slpchgcoefstr$"):
        p.slpchgcoefstr(1, 0, "2", "y")


@pytest.mark.parametrize("point", [(0.5, 1.75), (-1.0, 2.5)])
def test_evaluateformula_at_the_initial_values(p, point):
    p.nlpsetinitval([0, 1], list(point))
    assert [p.slpGetColInfo(2, j) for j in range(2)] == list(point)
    assert p.evaluateformula(1, *X_TIMES_Y) == pytest.approx(point[0] * point[1])
    # the old keyword value for values
    assert p.evaluateformula(parsed=1, type=X_TIMES_Y[0], value=X_TIMES_Y[1]) == \
        pytest.approx(point[0] * point[1])


def test_delcoefs(p):
    p.slpChgCoefStr(1, 0, 1.0, "y")
    with pytest.raises(IE, match="^Mismatched lengths in arguments: expected 2, found 1$"):
        p.delcoefs([1, 0], [0])
    assert p.slpGetCoefs() == ([1], [0])
    p.delcoefs(rowindex=[1], colindex=[0])
    assert p.slpGetCoefs() == ([], [])


# ---- SLP variable records and information ------------------------------------------------------

def test_chgvar_sets_the_given_items(p):
    p.chgvar(col="y", initial=0.25)
    assert p.slpGetColInfo(2, 1) == 0.25
    p.chgvar(colindex=0, initvalue=-0.5, detrow=p.getConstraint(1))
    assert p.slpGetColInfo(2, 0) == -0.5
    assert p.slpGetColInfo(6, 0) == 1


@pytest.mark.parametrize("kwargs", [{"initial": 1.0}, {"col": 0, "tolset": 1.5},
                                    {"col": 0, "penalty": "1"}, {"col": 0, "bogus": 1}],
                         ids=["no column", "float tolset", "text penalty", "unknown keyword"])
def test_chgvar_refusals(p, kwargs):
    p.chgvar(col=0, initial=2.0)
    with pytest.raises(IE, match="^Incorrect arguments to chgvar$"):
        p.chgvar(**kwargs)
    assert p.slpGetColInfo(2, 0) == 2.0


def test_chgvar_takes_a_bool_as_integer(p):
    """A bool passes the module's integer test and reaches the solver (which sets tolerance set
    1, or refuses an item it does not take with its own text)."""
    p.addtolsets([1e-4] * 9)
    p.chgvar(col=0, tolset=True)
    assert p.getvar(0)[7] == 1


@pytest.mark.parametrize("selector, index, info, expected", [
    ("getcolinfo", "x", 2, 0.75), ("getcolinfo", 1, 6, -1),
    ("getrowinfo", "lin", 2, 1 - (0.75 - 0.5)), ("getrowinfo", 0, 4, 0),
])
def test_information_items(p, selector, index, info, expected):
    p.nlpSetInitVal([0, 1], [0.75, 0.5])
    got = getattr(p, selector)(info, index)
    assert got == pytest.approx(expected) and type(got) is type(expected)


def test_rowinfo_takes_a_constraint_and_colinfo_a_variable(p):
    p.nlpSetInitVal([0, 1], [0.75, 0.5])
    assert p.getrowinfo(1, p.getConstraint(1)) == pytest.approx(0.25)
    assert p.getcolinfo(1, p.getVariable(1)) == pytest.approx(0.5)
    with pytest.raises(IE, match="^Incorrect argument to getrowinfo$"):
        p.getrowinfo(1.0, 0)


def test_getvar_record(p):
    p.chgvar(col=0, initial=0.5)
    record = p.getvar(0)
    assert len(record) == 15
    assert [type(v) for v in record] == [int] + [float] * 6 + [int] * 7 + [float]
    assert record[5] == 0.5


# ---- Tolerance sets, distribution factors -----------------------------------------------------

@pytest.mark.parametrize("name", ["loadtolsets", "addtolsets"])
@pytest.mark.parametrize("tol", [[1e-3] * 17, None, [1e-3] * 10, ["x"] * 9])
def test_tolerance_sets_need_nine_values_each(p, name, tol):
    with pytest.raises(IE, match='^The "tol" argument should have a multiple of 9 elements$'):
        getattr(p, name)(tol)


@pytest.mark.parametrize("tols", [[1e-3] * 8, [1e-3] * 10, None])
def test_chgtolset_needs_nine_values(p, tols):
    with pytest.raises(IE, match=r"^Wrong number of elements in tols \(should be 9\)$"):
        p.chgtolset(1, None, tols)


def test_tolerance_sets_round_trip(p):
    sets = [[1e-3 * (k + 1) + i * 1e-5 for i in range(9)] for k in range(2)]
    p.loadtolsets(sets[0] + sets[1])
    out = [0.0] * 12
    assert p.gettolset(2, out) == 0x1FF
    assert out == sets[1]
    p.chgtolset(1, 0b11, [0.5] * 9)
    out = []
    assert p.gettolset(tolset=1, tols=out) == 0b11 and out == [0.5] * 9
    with pytest.raises(kx.ModelError, match="^Unexpected argument to conv_arr2obj$"):
        p.gettolset(1, (0.0,) * 9)


@pytest.mark.parametrize("value, expected", [(None, 0.0), (2, 2.0), (0.25, 0.25)])
def test_chgdf_returns_the_value_given(p, value, expected):
    got = p.chgdf(0, 0, value)
    assert got == expected and isinstance(got, float)
    assert p.getdf(0, 0) == (1.0 if value is None else expected)
    assert p.getdf(colindex=0, rowindex=0) == p.getdf(col=0, row=0)


def test_chgdf_refuses_a_text(p):
    with pytest.raises(IE, match="^Wrong arguments in chgdf$"):
        p.chgdf(0, 0, "2")


# ---- Validation and the SLP solution ----------------------------------------------------------

@pytest.mark.parametrize("solution", [[1.0], [1.0, 1.0, 1.0], None, 3])
def test_validatevector_needs_one_value_per_column(p, solution):
    with pytest.raises(IE, match="^Wrong vector size in validatevector$"):
        p.validatevector(solution)


def test_validatevector_keeps_an_element_error(p):
    with pytest.raises(Exception) as info:
        p.validatevector([1.0, "x"])
    assert "Wrong vector size" not in str(info.value)


def test_validatevector_measures_the_point(p):
    got = p.validatevector(vector=[2.0, 0.5])
    assert len(got) == 3 and all(isinstance(v, float) for v in got)
    # disc is violated by 4 + 0.25 - 2, lin by 1.5 - 1
    assert got[0] == pytest.approx(2.25 + 0.5)
    assert got[2] == pytest.approx(2.5)


@pytest.mark.parametrize("call, text", [
    (lambda p: p.validatekkt(0, 0, 0, "x"), "Wrong arguments in validatekkt"),
    (lambda p: p.validaterow(), "Wrong arguments in validaterow"),
    (lambda p: p.validatevector(), "Wrong arguments in validatevector"),
    (lambda p: p.chgcascadenlimit(0), "Wrong arguments in chgcascadenlimit"),
    (lambda p: p.chgdeltatype([0]), "Wrong arguments in chgdeltatypes"),
    (lambda p: p.chgrowstatus(0), "Incorrect call to chgrowstatus"),
    (lambda p: p.chgrowwt(), "Incorrect call to chgrowwt"),
    (lambda p: p.delcoefs([0]), "Incorrect arguments to delcoefs"),
    (lambda p: p.deltolsets(), "Incorrect arguments to deltolsets"),
    (lambda p: p.delvars(), "Incorrect arguments to delvars"),
    (lambda p: p.getdf(0), "Incorrect arguments in getdf"),
    (lambda p: p.adddfs([0], [0]), "Wrong arguments in adddfs"),
    (lambda p: p.loaddfs([0], [0]), "Wrong arguments in loaddfs"),
    (lambda p: p.addtolsets(), "Wrong arguments in addtolsets"),
    (lambda p: p.loadvars([0]), "Wrong arguments in loadvars"),
    (lambda p: p.addvars([0]), "Wrong arguments in addvars"),
    (lambda p: p.gettolset(1), "Incorrect arguments in gettolset"),
    (lambda p: p.getvar(), "Incorrect arguments in getvar"),
    (lambda p: p.getcolinfo(1), "Incorrect argument to getcolinfo"),
    (lambda p: p.slpchgcoefstr(0, 0, 1.0, 5), "Wrong arguments in slpchgcoefstr"),
])
def test_own_parse_failure_texts(p, call, text):
    with pytest.raises(IE) as info:
        call(p)
    assert str(info.value) == text


@pytest.mark.parametrize("call, text", [
    (lambda p: p.validatekkt(3, 0, 0, 1e-6), "mode 3"),
    (lambda p: p.validatekkt(0, 3, 0, 1e-6), "respectbasis 3"),
    (lambda p: p.validatekkt(0, 0, 2, 1e-6), "updatemult 2"),
    (lambda p: p.validaterow(2), "row index 2"),
    (lambda p: p.validaterow(-1), "row index -1"),
])
def test_validation_refusals_come_from_the_solver(p, call, text):
    with pytest.raises(kx.SolverError) as info:
        call(p)
    assert text in str(info.value)


def test_validation_after_a_solve(p, capfd):
    p.nlpoptimize()
    p.setOutputEnabled(True)
    capfd.readouterr()
    assert p.validatekkt(0, 0, 0, 1e-6) is None
    # x = y = 1 is the optimum, so the optimality conditions hold there.
    assert "(conditions hold)" in capfd.readouterr().out
    assert p.validatekkt(calculationmode=1, respectbasisstatus=0, updatemultipliers=0,
                         kktviolationtarget=1e-6) is None
    assert p.validaterow("disc") is None
    assert p.validate() is None


def test_getslpsol_fills_the_lists_given(p):
    p.nlpoptimize()
    x, djs = [9.0] * 5, []
    p.getslpsol(x=x, djs=djs)
    assert x == pytest.approx(p.getSolution())
    assert len(djs) == 2
    slack = [0.0]
    p.getslpsol(slack=slack)
    assert slack == pytest.approx(p.getSlacks())


def test_an_old_program_runs_unchanged(prob):
    """addvars, addtolsets, adddfs, setcbiterend and getslpsol on a small non-convex model."""
    x = prob.addVariable(name="x", lb=0.1, ub=4)
    y = prob.addVariable(name="y", lb=0.1, ub=4)
    prob.addConstraint(x * y >= 2, name="hyp")
    prob.setObjective(x + 2 * y)
    prob.addtolsets([1e-6] * 9)
    prob.addvars([0, 1], [4, 4], [-1, -1], [0, 0], [1, 1], [3.0, 3.0], [1.0, 1.0])
    prob.adddfs([0], [0], [1.0])
    iterations = []
    prob.setcbiterend(lambda problem, data: iterations.append(1) or 0)
    prob.nlpoptimize()
    sol = [0.0, 0.0]
    prob.getslpsol(sol)
    # min x + 2y on xy >= 2: x = 2, y = 1
    assert sol == pytest.approx([2.0, 1.0], abs=1e-4)
    assert len(iterations) == prob.attributes.knlp_iter >= 1


@pytest.mark.parametrize("call", [
    lambda p: p.chgdeltatype(None, None, None), lambda p: p.chgdeltatype([0], None, [1.0]),
    lambda p: p.adddfs([0], None, [1.0]), lambda p: p.loaddfs(None, None, None),
    lambda p: p.loadvars(None, None, None, None, None, None, None),
    lambda p: p.delcoefs(None, None), lambda p: p.delvars(None), lambda p: p.deltolsets(None),
    lambda p: p.nlpsetinitval(None, None), lambda p: p.nlpsetinitval([0], None),
], ids=["chgdeltatype-none", "chgdeltatype-types", "adddfs", "loaddfs", "loadvars",
        "delcoefs", "delvars", "deltolsets", "nlpsetinitval-none", "nlpsetinitval-values"])
def test_required_arrays_given_as_none_are_refused(p, call):
    """None arrays reach the solver as absent arrays (a count of -1 when all are None): it
    refuses them with its own text and changes nothing."""
    p.nlpSetInitVal([0, 1], [0.5, 0.25])
    with pytest.raises(kx.SolverError):
        call(p)
    assert [p.slpGetColInfo(2, j) for j in range(2)] == [0.5, 0.25]
    assert [p.slpGetColInfo(4, j) for j in range(2)] == [0, 0]
