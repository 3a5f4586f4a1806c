"""Several objectives (lexicographic levels, blends, tolerances, per-level attributes), convex
MIQP, the non-convex refusal and KRVNpostsolve, through the C API of libkrvn."""
import ctypes as C

import pytest

INT, I64, DBL, CHARP, VOIDP = C.c_int, C.c_int64, C.c_double, C.c_char_p, C.c_void_p
PINT, PI64, PDBL = C.POINTER(INT), C.POINTER(I64), C.POINTER(DBL)
MSG_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT, INT)

SIGNATURES = {
    "KRVNcreateprob": (C.POINTER(VOIDP),),
    "KRVNdestroyprob": (VOIDP,),
    "KRVNchgobjn": (VOIDP, INT, INT, PINT, PDBL),
    "KRVNdelobj": (VOIDP, INT),
    "KRVNchgmqobj64": (VOIDP, I64, PINT, PINT, PDBL),
    "KRVNsetobjintcontrol": (VOIDP, INT, INT, INT),
    "KRVNsetobjdblcontrol": (VOIDP, INT, INT, DBL),
    "KRVNlpoptimize": (VOIDP, CHARP),
    "KRVNmipoptimize": (VOIDP, CHARP),
    "KRVNpostsolve": (VOIDP,),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetduals": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
    "KRVNgetintattrib64": (VOIDP, INT, PI64),
    "KRVNgetobjintattrib64": (VOIDP, INT, INT, PI64),
    "KRVNgetobjdblattrib": (VOIDP, INT, INT, PDBL),
    "KRVNaddcbmessage": (VOIDP, MSG_CB, VOIDP, INT),
    "KRVNremovecbmessage": (VOIDP, MSG_CB, VOIDP),
    "KRVNinterrupt": (VOIDP, INT),
}

# Attribute and control ids.
LPSTATUS, MIPSTATUS, SOLSTATUS, SOLVESTATUS = 1010, 1011, 1053, 1394
PRESOLVESTATE, SOLVEDOBJS, OPTIMIZETYPE, MIPOBJVAL, OBJVAL = 1026, 1399, 1268, 2003, 2010
PRIORITY, WEIGHT, ABSTOL, RELTOL, LPITERLIMIT = 20001, 20002, 20003, 20004, 8012
REPAIRINDEFINITEQ = 8254
# Status codes.
OPTIMAL, FEASIBLE, INFEASIBLE = 1, 2, 3     # SolStatus
STOPPED, FAILED, COMPLETED = 1, 2, 3        # SolveStatus
LP_NONCONVEX, MIP_OPTIMAL = 8, 6


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def build(api, prob, rows, ub, sense=1, types=None):
    """Columns in [0, ub] without cost; rows as (type, rhs, {col: coef})."""
    n = len(ub)
    api.load_lp(prob, [0.0] * n, rows, [0.0] * n, ub, types=types)
    assert api.KRVNchgobjsense(prob, sense) == 0


def set_objective(api, prob, k, coef, priority=0, weight=1.0, abstol=0.0, reltol=0.0):
    """Objective k (None: a new one) with its settings."""
    if k is None:
        k = int_attr(api, prob, 1397)
    assert api.KRVNchgobjn(prob, k, len(coef), api.array(INT, range(len(coef))),
                           api.array(DBL, coef)) == 0
    assert api.KRVNsetobjintcontrol(prob, k, PRIORITY, priority) == 0
    for cid, v in ((WEIGHT, weight), (ABSTOL, abstol), (RELTOL, reltol)):
        assert api.KRVNsetobjdblcontrol(prob, k, cid, v) == 0


def int_attr(api, prob, aid, level=None):
    v = I64()
    if level is None:
        assert api.KRVNgetintattrib64(prob, aid, C.byref(v)) == 0
    else:
        assert api.KRVNgetobjintattrib64(prob, level, aid, C.byref(v)) == 0, api.error(prob)
    return v.value


def dbl_attr(api, prob, aid, level=None):
    v = DBL()
    if level is None:
        assert api.KRVNgetdblattrib(prob, aid, C.byref(v)) == 0
    else:
        assert api.KRVNgetobjdblattrib(prob, level, aid, C.byref(v)) == 0, api.error(prob)
    return v.value


def solution(api, prob, n):
    status, x = INT(), (DBL * n)()
    assert api.KRVNgetsolution(prob, C.byref(status), x, 0, n - 1) == 0
    return status.value, list(x)


def optimize(api, prob):
    solvestatus, solstatus = INT(), INT()
    assert api.KRVNoptimize(prob, b"", C.byref(solvestatus), C.byref(solstatus)) == 0, \
        api.error(prob)
    return solvestatus.value, solstatus.value


# ---- lexicographic levels ------------------------------------------------------------------

# x, y in [0, 4], x + y <= 5, maximised: objective 0 = x, objective 1 = y.
BOX = [(ord("L"), 5.0, {0: 1.0, 1: 1.0})]


@pytest.mark.parametrize("types, settings0, settings1, expected", [
    # x first, then y in what is left; the other order
    (None, {"priority": 2}, {"priority": 1}, [4, 1]),
    (None, {"priority": 1}, {"priority": 2}, [1, 4]),
    # tolerances let the first level give way: x >= 4 - 1, x >= 4 - 0.3 * 4
    (None, {"priority": 2, "abstol": 1.0}, {"priority": 1}, [3, 2]),
    (None, {"priority": 2, "reltol": 0.3}, {"priority": 1}, [2.8, 2.2]),
    (b"II", {"priority": 2, "reltol": 0.3}, {"priority": 1}, [3, 2]),
    # the larger of the two tolerances holds
    (None, {"priority": 2, "abstol": 0.5, "reltol": 0.5}, {"priority": 1}, [2, 3]),
    # equal priorities: one weighted sum; a negative weight turns an objective round
    (None, {"weight": 1.0}, {"weight": 2.0}, [1, 4]),
    (None, {"weight": 2.0}, {"weight": 1.0}, [4, 1]),
    (b"II", {"weight": 1.0}, {"weight": 2.0}, [1, 4]),
    (None, {"weight": 1.0}, {"weight": -1.0}, [4, 0]),
    (None, {"priority": 1}, {"priority": 2, "weight": -1.0}, [4, 0]),
])
def test_levels_priorities_weights_tolerances(api, prob, types, settings0, settings1,
                                              expected):
    build(api, prob, BOX, [4.0, 4.0], sense=-1, types=types)
    set_objective(api, prob, 0, [1.0, 0.0], **settings0)
    set_objective(api, prob, None, [0.0, 1.0], **settings1)
    assert optimize(api, prob) == (COMPLETED, OPTIMAL)
    assert solution(api, prob, 2) == (OPTIMAL, pytest.approx(expected, abs=1e-7))
    # the objective value is that of objective 0
    assert dbl_attr(api, prob, OBJVAL) == pytest.approx(expected[0], abs=1e-7)
    levels = 1 if settings0.get("priority") == settings1.get("priority") else 2
    assert int_attr(api, prob, SOLVEDOBJS) == levels


# Three objectives over four columns; levels 3 > 1 (objectives 0 and 2 blended by weight).
RICH_ROWS = [(ord("L"), 10.0, {0: 1.0, 1: 1.0, 2: 1.0, 3: 1.0}),
             (ord("L"), 8.0, {0: 2.0, 1: 1.0, 3: 1.0}),
             (ord("G"), 2.0, {1: 1.0, 2: 1.0}),
             (ord("L"), 3.0, {0: 1.0, 2: -1.0})]
RICH_UB = [6.0, 5.0, 7.0, 4.0]
RICH_OBJECTIVES = [  # coefficients, priority, weight, abstol
    ([3.0, 1.0, 0.0, 2.0], 1, 1.0, 0.0),
    ([1.0, 2.0, 1.0, 1.0], 3, 1.0, 0.5),
    ([0.0, -1.0, 2.0, 1.0], 1, 0.5, 0.0),
]


@pytest.fixture
def other_prob(api):
    handle = VOIDP()
    assert api.KRVNcreateprob(C.byref(handle)) == 0
    yield handle
    api.KRVNdestroyprob(handle)


def test_levels_match_solving_them_one_by_one(api, prob, other_prob):
    build(api, prob, RICH_ROWS, RICH_UB, sense=-1)
    for k, (coef, priority, weight, abstol) in enumerate(RICH_OBJECTIVES):
        set_objective(api, prob, 0 if k == 0 else None, coef, priority, weight, abstol)
    assert optimize(api, prob) == (COMPLETED, OPTIMAL)
    assert int_attr(api, prob, SOLVEDOBJS) == 2
    _, x = solution(api, prob, 4)

    # By hand: level 3 alone, then the blend of 0 and 2 with level 3 held within its abstol.
    build(api, other_prob, RICH_ROWS, RICH_UB, sense=-1)
    top = RICH_OBJECTIVES[1][0]
    assert api.KRVNchgobj(other_prob, 4, api.array(INT, range(4)), api.array(DBL, top)) == 0
    optimize(api, other_prob)
    best_top = dbl_attr(api, other_prob, OBJVAL)
    assert api.KRVNaddrows64(other_prob, 1, 4, b"G", api.array(DBL, [best_top - 0.5]), None,
                             api.array(I64, [0]), api.array(INT, range(4)),
                             api.array(DBL, top)) == 0
    blend = [RICH_OBJECTIVES[0][0][j] + 0.5 * RICH_OBJECTIVES[2][0][j] for j in range(4)]
    assert api.KRVNchgobj(other_prob, 4, api.array(INT, range(4)), api.array(DBL, blend)) == 0
    optimize(api, other_prob)
    best_blend = dbl_attr(api, other_prob, OBJVAL)

    assert dbl_attr(api, prob, OBJVAL, level=0) == pytest.approx(best_top)
    assert dbl_attr(api, prob, OBJVAL, level=1) == pytest.approx(best_blend)
    assert sum(c * v for c, v in zip(top, x)) >= best_top - 0.5 - 1e-7
    assert sum(c * v for c, v in zip(blend, x)) == pytest.approx(best_blend)
    assert dbl_attr(api, prob, OBJVAL) == pytest.approx(
        sum(c * v for c, v in zip(RICH_OBJECTIVES[0][0], x)))


def test_per_level_attributes(api, prob):
    build(api, prob, BOX, [4.0, 4.0], sense=-1, types=b"II")
    set_objective(api, prob, 0, [1.0, 0.0], priority=2, abstol=1.0)
    set_objective(api, prob, None, [0.0, 3.0], priority=1)
    assert api.KRVNmipoptimize(prob, b"") == 0
    assert int_attr(api, prob, SOLVEDOBJS) == 2
    for level, value in enumerate([4.0, 6.0]):
        assert [int_attr(api, prob, a, level) for a in (SOLVESTATUS, SOLSTATUS, MIPSTATUS,
                                                        OPTIMIZETYPE)] == \
            [COMPLETED, OPTIMAL, MIP_OPTIMAL, 1]
        assert dbl_attr(api, prob, MIPOBJVAL, level) == pytest.approx(value)
        assert dbl_attr(api, prob, OBJVAL, level) == pytest.approx(value)
    # attributes that no level records read their current value
    assert int_attr(api, prob, 1397, 1) == 2
    for bad in (-1, 2):
        assert api.KRVNgetobjintattrib64(prob, bad, SOLSTATUS, C.byref(I64())) == 1
        assert api.KRVNgetobjdblattrib(prob, bad, OBJVAL, C.byref(DBL())) == 1

    # a single objective again: one record, that of the solve itself
    assert api.KRVNdelobj(prob, 1) == 0
    assert optimize(api, prob) == (COMPLETED, OPTIMAL)
    assert int_attr(api, prob, SOLVEDOBJS) == 1
    assert dbl_attr(api, prob, OBJVAL, 0) == dbl_attr(api, prob, OBJVAL) == 4.0
    assert api.KRVNgetobjdblattrib(prob, 1, OBJVAL, C.byref(DBL())) == 1


def test_infeasible_first_level_ends_the_solve(api, prob):
    build(api, prob, BOX + [(ord("G"), 6.0, {0: 1.0, 1: 1.0})], [4.0, 4.0], sense=-1)
    set_objective(api, prob, 0, [1.0, 0.0], priority=2)
    set_objective(api, prob, None, [0.0, 1.0], priority=1)
    assert optimize(api, prob) == (COMPLETED, INFEASIBLE)
    assert int_attr(api, prob, SOLVEDOBJS) == 1
    assert int_attr(api, prob, SOLSTATUS, 0) == INFEASIBLE


@pytest.mark.parametrize("types, presolvestate", [(None, 1), (b"II", 3)])
def test_stop_after_a_level_keeps_its_point(api, prob, types, presolvestate):
    build(api, prob, BOX, [4.0, 4.0], sense=-1, types=types)
    set_objective(api, prob, 0, [1.0, 0.0], priority=2, abstol=1.0)
    set_objective(api, prob, None, [0.0, 1.0], priority=1)
    lines = []

    def on_message(p, data, msg, n, mtype):
        lines.append(msg)
        if msg and msg.startswith(b"objective level 1 "):
            api.KRVNinterrupt(prob, 9)

    cb = MSG_CB(on_message)
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    assert optimize(api, prob) == (STOPPED, FEASIBLE)
    assert int_attr(api, prob, SOLVEDOBJS) == 1
    assert int_attr(api, prob, SOLSTATUS, 0) == OPTIMAL
    status, x = solution(api, prob, 2)
    assert status == FEASIBLE and x[0] == pytest.approx(4)
    assert not any(line and line.startswith(b"objective level 2") for line in lines)
    # a stopped MIP is left presolved
    assert int_attr(api, prob, PRESOLVESTATE) == presolvestate


def test_level_stopped_without_a_point_keeps_the_previous_one(api, prob):
    # One dual simplex iteration: enough for the first level (x = 4), not for the second.
    build(api, prob, BOX + [(ord("G"), 1.0, {0: 1.0, 1: 1.0})], [4.0, 4.0], sense=-1)
    set_objective(api, prob, 0, [1.0, 0.0], priority=2, abstol=2.0)
    set_objective(api, prob, None, [0.0, 1.0], priority=1)
    assert api.KRVNsetintcontrol(prob, LPITERLIMIT, 1) == 0
    assert api.KRVNoptimize(prob, b"d", None, None) == 0
    assert int_attr(api, prob, SOLVEDOBJS) == 2
    assert [int_attr(api, prob, SOLSTATUS, k) for k in (0, 1)] == [OPTIMAL, 0]
    assert (int_attr(api, prob, SOLVESTATUS), int_attr(api, prob, SOLSTATUS)) == \
        (STOPPED, FEASIBLE)
    status, x = solution(api, prob, 2)
    assert status == FEASIBLE and x[0] == pytest.approx(4) and 1 <= x[0] + x[1] <= 5
    assert dbl_attr(api, prob, OBJVAL) == pytest.approx(4)
    duals_status = INT()  # the stopped level's duals belong to no point
    assert api.KRVNgetduals(prob, C.byref(duals_status), None, 0, 1) == 0
    assert duals_status.value == 0


# ---- quadratic objectives with entities ----------------------------------------------------

# (x - 2.6)^2 + (y - 1.3)^2 over x + y <= 3: integer optimum (2, 1) at 0.45, relaxation
# (2.15, 0.85) at 0.405. Maximising the negated objective has the same optima.
@pytest.mark.parametrize("sense", [1, -1])
def test_convex_miqp(api, prob, sense):
    build(api, prob, [(ord("L"), 3.0, {0: 1.0, 1: 1.0})], [10.0, 10.0], sense=sense,
          types=b"II")
    assert api.KRVNchgobj(prob, 3, api.array(INT, [-1, 0, 1]),
                          api.array(DBL, [-8.45 * sense, -5.2 * sense, -2.6 * sense])) == 0
    assert api.KRVNchgmqobj64(prob, 2, api.array(INT, [0, 1]), api.array(INT, [0, 1]),
                              api.array(DBL, [2.0 * sense, 2.0 * sense])) == 0
    assert optimize(api, prob) == (COMPLETED, OPTIMAL)
    assert solution(api, prob, 2) == (OPTIMAL, pytest.approx([2, 1], abs=1e-6))
    assert dbl_attr(api, prob, OBJVAL) == pytest.approx(0.45 * sense, abs=1e-6)
    assert int_attr(api, prob, MIPSTATUS) == MIP_OPTIMAL
    assert api.KRVNlpoptimize(prob, b"") == 0
    assert solution(api, prob, 2) == (OPTIMAL, pytest.approx([2.15, 0.85], abs=1e-5))
    assert dbl_attr(api, prob, OBJVAL) == pytest.approx(0.405 * sense, abs=1e-6)


@pytest.mark.parametrize("sense, qdiag, types, text", [
    (1, [2.0, -2.0], b"II", "the quadratic objective is not convex"),
    (1, [2.0, -2.0], b"CC", "the quadratic objective is not convex"),
    (-1, [2.0, 0.0], b"IC", "the quadratic objective is not concave (maximisation)"),
])
def test_nonconvex_objective_is_refused(api, prob, sense, qdiag, types, text):
    # Refused when the caller asks for it (otherwise the SLP solves it locally).
    build(api, prob, [(ord("L"), 3.0, {0: 1.0, 1: 1.0})], [10.0, 10.0], sense=sense,
          types=types)
    assert api.KRVNsetintcontrol(prob, REPAIRINDEFINITEQ, 1) == 0
    assert api.KRVNchgmqobj64(prob, 2, api.array(INT, [0, 1]), api.array(INT, [0, 1]),
                              api.array(DBL, qdiag)) == 0
    solvestatus, solstatus = INT(), INT()
    assert api.KRVNoptimize(prob, b"", C.byref(solvestatus), C.byref(solstatus)) == 5
    assert api.error(prob) == "KRVNoptimize: " + text
    assert (solvestatus.value, solstatus.value) == (FAILED, 0)
    assert (int_attr(api, prob, SOLVESTATUS), int_attr(api, prob, LPSTATUS)) == \
        (FAILED, LP_NONCONVEX)
    assert solution(api, prob, 2)[0] == 0


# ---- postsolve -----------------------------------------------------------------------------

def test_postsolve_leaves_the_presolved_state(api, prob):
    # max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6, integers; stopped at once by an interrupt
    build(api, prob, [(ord("L"), 24.0, {0: 6.0, 1: 4.0}), (ord("L"), 6.0, {0: 1.0, 1: 2.0})],
          [1e20, 1e20], sense=-1, types=b"II")
    assert api.KRVNchgobj(prob, 2, api.array(INT, [0, 1]), api.array(DBL, [5.0, 4.0])) == 0
    assert api.KRVNpostsolve(prob) == 0                      # nothing solved yet: no effect
    assert int_attr(api, prob, PRESOLVESTATE) == 1

    cb = MSG_CB(lambda p, data, msg, n, mtype: api.KRVNinterrupt(prob, 9))
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    assert optimize(api, prob)[0] == STOPPED
    assert int_attr(api, prob, PRESOLVESTATE) == 3
    solved = solution(api, prob, 2)
    assert api.KRVNpostsolve(prob) == 0
    assert int_attr(api, prob, PRESOLVESTATE) == 1
    assert int_attr(api, prob, SOLVESTATUS) == STOPPED and solution(api, prob, 2) == solved

    # after an optimal solve there is nothing to leave; the solution stays
    assert api.KRVNremovecbmessage(prob, cb, None) == 0
    assert optimize(api, prob) == (COMPLETED, OPTIMAL)
    assert api.KRVNpostsolve(prob) == 0
    assert int_attr(api, prob, PRESOLVESTATE) == 1
    assert solution(api, prob, 2) == (OPTIMAL, pytest.approx([4, 0]))
