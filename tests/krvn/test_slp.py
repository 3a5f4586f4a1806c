"""The SLP solve of libkrvn through its C API: small nonlinear models with known optima (row
formulas, quadratic rows, coefficient formulas, user functions), infeasibility, the stop
request, the iteration limit and user-function failures."""
import ctypes as C
import math

import pytest

from tests.krvn.formula_tokens import add_pieces, col, num, op

INT, I64, DBL, VOIDP, CHARP = C.c_int, C.c_int64, C.c_double, C.c_void_p, C.c_char_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
MSG_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT, INT)
USERFUNC = C.CFUNCTYPE(DBL, PDBL, VOIDP)
USERFUNC_DERIV = C.CFUNCTYPE(INT, PDBL, PDBL, PDBL, PDBL, VOIDP)
SIGNATURES = {
    "KRVNchgmqobj64": (VOIDP, I64, PINT, PINT, PDBL),
    "KRVNaddobj": (VOIDP, INT, PINT, PDBL, INT, DBL),
    "KRVNaddqmatrix64": (VOIDP, INT, I64, PINT, PINT, PDBL),
    "KNLPaddcoefs": (VOIDP, INT, PINT, PINT, PDBL, PINT, INT, PINT, PDBL),
    "KNLPadduserfunction": (VOIDP, CHARP, INT, INT, INT, INT, VOIDP, VOIDP, PINT),
    "KNLPsetfunctionerror": (VOIDP,),
    "KRVNnlpsetinitval": (VOIDP, INT, PINT, PDBL),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
    "KRVNsetdblcontrol": (VOIDP, INT, DBL),
    "KRVNlpoptimize": (VOIDP, CHARP),
    "KRVNmipoptimize": (VOIDP, CHARP),
    "KRVNnlpoptimize": (VOIDP, CHARP),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetduals": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetslacks": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNaddcbmessage": (VOIDP, MSG_CB, VOIDP, INT),
    "KRVNinterrupt": (VOIDP, INT),
}

END, CON, COL, UFN, FN, MARK, OP = 0, 1, 10, 11, 12, 22, 31
POW, MUL, PLUS, MINUS = 2, 3, 5, 6
SIN = 27
ROWFORMULA = -1000
STOPPED, FAILED, COMPLETED = 1, 2, 3                    # SolveStatus
NOTFOUND, OPTIMAL, FEASIBLE, INFEASIBLE = 0, 1, 2, 3    # SolStatus
SOLVESTATUS, SOLSTATUS, STOPSTATUS, OPTIMIZETYPE = 1394, 1053, 1250, 1268
NLPSTATUS, NLPITER, NLPOBJVAL, OBJVAL = 12044, 12045, 12179, 2010
ITERLIMIT, STEPBOUND = 12302, 12504


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def build(api, prob, obj, rows, lb, ub, sense=1):
    """Columns with objective `obj` and bounds; rows as (type, rhs, {col: coef})."""
    api.load_lp(prob, obj, rows, lb, ub)
    api.KRVNchgobjsense(prob, sense)


def square_dist(j, v):
    """(x_j - v)^2 in RPN."""
    return op(op(col(j), num(v), MINUS), num(2), POW)


def solution(api, prob, n):
    return api.vector("KRVNgetsolution", prob, n)


def nlp_attrs(api, prob):
    return (api.int_attr(prob, SOLVESTATUS), api.int_attr(prob, SOLSTATUS),
            api.int_attr(prob, NLPSTATUS))


def distance_model(api, prob):
    """min (x-1)^2 + (y-2)^2 s.t. x + y <= 2, the objective carried by the free column t of
    the equality -t + formula = 0; optimum (0.5, 1.5) with objective 0.5."""
    build(api, prob, [0.0, 0.0, 1.0],
          [(ord("L"), 2.0, {0: 1.0, 1: 1.0}), (ord("E"), 0.0, {2: -1.0})],
          lb=[-10, -10, -1e20], ub=[10, 10, 1e20])
    add_pieces(api, prob, [(1, ROWFORMULA, 1.0, op(square_dist(0, 1), square_dist(1, 2), PLUS))])


@pytest.mark.parametrize("solve", ["KRVNoptimize", "KRVNlpoptimize", "KRVNnlpoptimize"])
def test_formula_objective(api, prob, solve):
    # A formula is not examined for convexity: the SLP's point is reported as a local solution
    # (FEASIBLE, nonlinear status 1), although here it is the optimum.
    distance_model(api, prob)
    lines = []
    cb = MSG_CB(lambda p, data, msg, n, mtype: lines.append(msg))
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    args = (b"", None, None) if solve == "KRVNoptimize" else (b"",)
    assert getattr(api, solve)(prob, *args) == 0, api.error(prob)
    assert nlp_attrs(api, prob) == (COMPLETED, FEASIBLE, 1)
    status, x = solution(api, prob, 3)
    assert status == FEASIBLE and x == pytest.approx([0.5, 1.5, 0.5], abs=1e-5)
    assert api.dbl_attr(prob, OBJVAL) == pytest.approx(0.5, abs=1e-6)
    assert api.dbl_attr(prob, NLPOBJVAL) == api.dbl_attr(prob, OBJVAL)
    assert api.int_attr(prob, OPTIMIZETYPE) == 2
    iterations = api.int_attr(prob, NLPITER)
    assert 0 < iterations <= 1000
    # Duals of the last linearisation: d objective / d rhs of x + y <= 2 is -(3 - 2) = -1.
    status, duals = api.vector("KRVNgetduals", prob, 2)
    assert status == FEASIBLE and duals[0] == pytest.approx(-1.0, abs=1e-4)
    status, slacks = api.vector("KRVNgetslacks", prob, 2)
    assert slacks == pytest.approx([0.0, 0.0], abs=1e-5)
    slp_lines = [m for m in lines if m and m.startswith(b"SLP iteration")]
    assert len(slp_lines) >= iterations


@pytest.mark.parametrize("form, status, nlpstatus", [
    # A convex quadratic row on its convex side: the local solution is the optimum.
    ("quadratic row", OPTIMAL, 2),
    # The same row through formulas, which are not examined: a local solution.
    ("formula", FEASIBLE, 1),
])
def test_nonlinear_constraint(api, prob, form, status, nlpstatus):
    # max x + y s.t. x^2 + y^2 <= 1: optimum (1/sqrt 2, 1/sqrt 2), objective sqrt 2.
    build(api, prob, [1.0, 1.0], [(ord("L"), 1.0, {})], lb=[-10, -10], ub=[10, 10], sense=-1)
    if form == "quadratic row":
        assert api.KRVNaddqmatrix64(prob, 0, 2, api.array(INT, [0, 1]), api.array(INT, [0, 1]),
                                    api.array(DBL, [1.0, 1.0])) == 0
    else:
        add_pieces(api, prob, [(0, ROWFORMULA, 1.0, op(col(0), num(2), POW)),
                               (0, ROWFORMULA, 1.0, op(col(1), num(2), POW))])
    assert api.optimize(prob) == (0, COMPLETED, status)
    assert api.int_attr(prob, NLPSTATUS) == nlpstatus
    h = 1 / math.sqrt(2)
    assert solution(api, prob, 2) == (status, pytest.approx([h, h], abs=1e-5))
    assert api.dbl_attr(prob, OBJVAL) == pytest.approx(math.sqrt(2), abs=1e-6)
    # d objective / d rhs = sqrt 2 / (2 sqrt rhs)
    assert api.vector("KRVNgetduals", prob, 1)[1][0] == pytest.approx(h, abs=1e-3)


def test_coefficient_formula(api, prob):
    # min x + y s.t. x * y >= 4 (y's coefficient is the formula x), x, y in [0.1, 10]: (2, 2).
    build(api, prob, [1.0, 1.0], [(ord("G"), 4.0, {})], lb=[0.1, 0.1], ub=[10, 10])
    add_pieces(api, prob, [(0, 1, 1.0, col(0))])
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    assert solution(api, prob, 2) == (FEASIBLE, pytest.approx([2.0, 2.0], abs=1e-4))
    assert api.dbl_attr(prob, OBJVAL) == pytest.approx(4.0, abs=1e-6)


def register(api, prob, fn, kind=2, nargs=2):
    index = INT()
    assert api.KNLPadduserfunction(prob.nlp, b"f", kind, nargs, 1, 0, C.cast(fn, VOIDP), None,
                                   C.byref(index)) == 0, api.error(prob)
    return index.value


def user_call(index, *cols):
    """f(cols...) in RPN: marker, arguments last to first, the function token."""
    tokens = [(MARK, 0.0)]
    for j in reversed(cols):
        tokens += col(j)
    return tokens + [(UFN, float(index))]


def user_model(api, prob, fn, kind=2):
    """min f(x, y) over x, y in [-5, 5] through the objective column t."""
    build(api, prob, [0.0, 0.0, 1.0], [(ord("E"), 0.0, {2: -1.0})],
          lb=[-5, -5, -1e20], ub=[5, 5, 1e20])
    add_pieces(api, prob, [(0, ROWFORMULA, 1.0, user_call(register(api, prob, fn, kind), 0, 1))])


def bowl(v):
    return (v[0] - 3) ** 2 + (v[1] + 1) ** 2 + 2


def test_user_functions(api, prob, lib):
    calls = []

    def value(v, _data):
        calls.append(1)
        return bowl(v)

    fn = USERFUNC(value)
    user_model(api, prob, fn)
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    assert solution(api, prob, 3) == (FEASIBLE, pytest.approx([3, -1, 2], abs=1e-4))
    assert calls


def test_user_function_with_derivatives(api, prob):
    def deriv(v, deltas, result, derivs, _data):
        result[0] = bowl(v)
        if deltas:
            derivs[0], derivs[1] = 2 * (v[0] - 3), 2 * (v[1] + 1)
        return 0

    fn = USERFUNC_DERIV(deriv)
    user_model(api, prob, fn, kind=5)
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    assert solution(api, prob, 3) == (FEASIBLE, pytest.approx([3, -1, 2], abs=1e-4))


@pytest.mark.parametrize("rows, nlpstatus", [
    # x^2 + y^2 <= 1 cannot meet x + y >= 3: locally infeasible.
    ([(ord("L"), 1.0, {}), (ord("G"), 3.0, {0: 1.0, 1: 1.0})], 3),
    # The linear rows alone are infeasible.
    ([(ord("L"), 1.0, {}), (ord("G"), 3.0, {0: 1.0, 1: 1.0}),
      (ord("L"), 1.0, {0: 1.0, 1: 1.0})], 4),
])
def test_infeasible(api, prob, rows, nlpstatus):
    build(api, prob, [1.0, 1.0], rows, lb=[-10, -10], ub=[10, 10])
    assert api.KRVNaddqmatrix64(prob, 0, 2, api.array(INT, [0, 1]), api.array(INT, [0, 1]),
                                api.array(DBL, [1.0, 1.0])) == 0
    assert api.optimize(prob) == (0, COMPLETED, INFEASIBLE)
    assert nlp_attrs(api, prob) == (COMPLETED, INFEASIBLE, nlpstatus)
    assert solution(api, prob, 2)[0] not in (OPTIMAL, FEASIBLE)


def test_local_infeasibility_is_not_proven(api, prob):
    # The model of test_infeasible with x^2 + y^2 through formulas, which are not examined for
    # convexity: the SLP ends locally infeasible without claiming that no solution exists.
    build(api, prob, [1.0, 1.0], [(ord("L"), 1.0, {}), (ord("G"), 3.0, {0: 1.0, 1: 1.0})],
          lb=[-10, -10], ub=[10, 10])
    add_pieces(api, prob, [(0, ROWFORMULA, 1.0, op(col(0), num(2), POW)),
                           (0, ROWFORMULA, 1.0, op(col(1), num(2), POW))])
    assert api.optimize(prob) == (0, COMPLETED, NOTFOUND)
    assert nlp_attrs(api, prob) == (COMPLETED, NOTFOUND, 3)


def test_stop_request_ends_user_function_calls(api, prob):
    state = {"calls": 0, "after": 0}

    def value(v, _data):
        if state["calls"] == 5:
            assert api.KRVNinterrupt(prob, 9) == 0
        elif state["calls"] > 5:
            state["after"] += 1
        state["calls"] += 1
        return bowl(v)

    fn = USERFUNC(value)
    user_model(api, prob, fn)
    assert api.optimize(prob)[:2] == (0, STOPPED)
    assert state == {"calls": 6, "after": 0}
    assert api.int_attr(prob, STOPSTATUS) == 9 and api.int_attr(prob, NLPSTATUS) == 6
    # The request is cleared by the next solve.
    state["calls"] = 100
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)


def test_iteration_limit(api, prob):
    distance_model(api, prob)
    assert api.KRVNsetintcontrol(prob, ITERLIMIT, 2) == 0
    rc, solvestatus, solstatus = api.optimize(prob)
    assert (rc, solvestatus) == (0, STOPPED) and solstatus in (NOTFOUND, FEASIBLE)
    assert api.int_attr(prob, STOPSTATUS) == 4
    assert (api.int_attr(prob, NLPITER), api.int_attr(prob, NLPSTATUS)) == (2, 6)


def test_user_function_failure_ends_the_solve(api, prob):
    state = {"calls": 0, "after": 0}

    def value(v, _data):
        state["calls"] += 1
        if state["calls"] > 4:
            state["after"] += state["calls"] > 5
            api.KNLPsetfunctionerror(prob.nlp)
            return 0.0
        return bowl(v)

    fn = USERFUNC(value)
    user_model(api, prob, fn)
    assert api.optimize(prob) == (2, FAILED, NOTFOUND)
    assert api.error(prob) == "KRVNoptimize: user function evaluation failed"
    assert state["after"] == 0 and api.int_attr(prob, NLPSTATUS) == 0
    assert solution(api, prob, 3)[0] == NOTFOUND


@pytest.mark.parametrize("flags, x", [(b"", 3.0), (b"l", 2.6)])
def test_integer_column(api, prob, flags, x):
    # min (x - 2.6)^2 over integer x in [0, 10]: x = 3 (2.6 when integrality is ignored).
    build(api, prob, [0.0, 1.0], [(ord("E"), 0.0, {1: -1.0})], lb=[0, -1e20], ub=[10, 1e20])
    assert api.KRVNchgcoltype(prob, 1, api.array(INT, [0]), b"I") == 0
    add_pieces(api, prob, [(0, ROWFORMULA, 1.0, square_dist(0, 2.6))])
    assert api.optimize(prob, flags) == (0, COMPLETED, FEASIBLE)
    assert solution(api, prob, 2) == (FEASIBLE, pytest.approx([x, (x - 2.6) ** 2], abs=1e-5))


@pytest.mark.parametrize("start, x", [(1.0, -math.pi / 2), (1.9, 2.0)])
def test_initial_values_choose_the_local_optimum(api, prob, start, x):
    # min sin(x) over [-2, 2] within small steps: from 1 down to -pi/2, from 1.9 up to the bound.
    build(api, prob, [0.0, 1.0], [(ord("E"), 0.0, {1: -1.0})], lb=[-2, -1e20], ub=[2, 1e20])
    add_pieces(api, prob, [(0, ROWFORMULA, 1.0, [(MARK, 0.0)] + col(0) + [(FN, SIN)])])
    assert api.KRVNnlpsetinitval(prob, 1, api.array(INT, [0]), api.array(DBL, [start])) == 0
    assert api.KRVNsetdblcontrol(prob, STEPBOUND, 0.25) == 0
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    assert solution(api, prob, 2) == (FEASIBLE, pytest.approx([x, math.sin(x)], abs=1e-4))


def test_nonconvex_objective_is_linearised(api, prob):
    # min -x^2 over [-1, 2] from x = 0.5 (with a formula row, so the SLP solves it): x = 2.
    build(api, prob, [0.0], [(ord("N"), 0.0, {})], lb=[-1], ub=[2])
    assert api.KRVNchgmqobj64(prob, 1, api.array(INT, [0]), api.array(INT, [0]),
                              api.array(DBL, [-2.0])) == 0
    add_pieces(api, prob, [(0, ROWFORMULA, 1.0, [(MARK, 0.0)] + col(0) + [(FN, SIN)])])
    assert api.KRVNnlpsetinitval(prob, 1, api.array(INT, [0]), api.array(DBL, [0.5])) == 0
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    assert solution(api, prob, 1) == (FEASIBLE, pytest.approx([2.0]))
    assert api.dbl_attr(prob, OBJVAL) == pytest.approx(-4.0)


def test_further_objectives_are_refused(api, prob):
    distance_model(api, prob)
    assert api.KRVNaddobj(prob, 1, api.array(INT, [0]), api.array(DBL, [1.0]), 0, 1.0) == 0
    assert api.optimize(prob)[0] == 5
    assert api.error(prob) == \
        "KRVNoptimize: nonlinear content cannot be combined with further objectives"


def test_evaluation_errors_reject_steps(api, prob):
    # min x^2 - ln(x) over [-10, 10] from x = 3: steps into x <= 0 cannot be evaluated and are
    # rejected; optimum x = 1/sqrt 2.
    build(api, prob, [0.0, 1.0], [(ord("E"), 0.0, {1: -1.0})], lb=[-10, -1e20], ub=[10, 1e20])
    ln_x = [(MARK, 0.0)] + col(0) + [(FN, 15.0)]
    add_pieces(api, prob, [(0, ROWFORMULA, 1.0, op(op(col(0), num(2), POW), ln_x, MINUS))])
    assert api.KRVNnlpsetinitval(prob, 1, api.array(INT, [0]), api.array(DBL, [3.0])) == 0
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    h = 1 / math.sqrt(2)
    assert solution(api, prob, 2) == (FEASIBLE, pytest.approx([h, 0.5 - math.log(h)], abs=1e-5))
