"""SLP settings and the augmented problem through the C API: SLP variable records, tolerance
sets, distribution factors, delta types, cascade limits and order, the explicit augmented
problem with attribute 12062, the SLP solution vectors and the validation functions."""
import ctypes as C
import re

import pytest

from tests.krvn.formula_tokens import add_pieces, col, num, op

INT, I64, DBL, VOIDP, CHARP = C.c_int, C.c_int64, C.c_double, C.c_void_p, C.c_char_p
PINT, PDBL = C.POINTER(INT), C.POINTER(DBL)
PLAIN_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP)
WHEN_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP, PINT)
MSG_CB = C.CFUNCTYPE(None, VOIDP, VOIDP, CHARP, INT, INT)


class AllType(C.Structure):
    _fields_ = [("value", DBL), ("tag", INT)]


SIGNATURES = {
    "KNLPaddcoefs": (VOIDP, INT, PINT, PINT, PDBL, PINT, INT, PINT, PDBL),
    "KNLPadduserfunction": (VOIDP, CHARP, INT, INT, INT, INT, VOIDP, VOIDP, PINT),
    "KRVNnlpchgformulastr": (VOIDP, INT, CHARP),
    "KRVNnlpsetinitval": (VOIDP, INT, PINT, PDBL),
    "KRVNsetintcontrol": (VOIDP, INT, INT),
    "KRVNsetdblcontrol": (VOIDP, INT, DBL),
    "KRVNgetsolution": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetslacks": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNgetduals": (VOIDP, PINT, PDBL, INT, INT),
    "KRVNaddcbmessage": (VOIDP, MSG_CB, VOIDP, INT),
    "KRVNdelrows": (VOIDP, INT, PINT),
    "KRVNdelcols": (VOIDP, INT, PINT),
    "KNLPaddvars": (VOIDP, INT, PINT, PINT, PINT, PINT, PINT, PDBL, PDBL),
    "KNLPloadvars": (VOIDP, INT, PINT, PINT, PINT, PINT, PINT, PDBL, PDBL),
    "KNLPgetvar": (VOIDP, INT, PINT, PDBL, PDBL, PDBL, PDBL, PDBL, PDBL, PINT, PINT, PINT, PINT,
                   PINT, PINT, PINT, PDBL),
    "KNLPchgvar": (VOIDP, INT, PINT, PDBL, PDBL, PDBL, PDBL, PDBL, PDBL, PINT, PINT, PINT, PINT),
    "KNLPaddtolsets": (VOIDP, INT, PDBL),
    "KNLPloadtolsets": (VOIDP, INT, PDBL),
    "KNLPchgtolset": (VOIDP, INT, PINT, PDBL),
    "KNLPgettolset": (VOIDP, INT, PINT, PDBL),
    "KNLPdeltolsets": (VOIDP, INT, PINT),
    "KNLPadddfs": (VOIDP, INT, PINT, PINT, PDBL),
    "KNLPloaddfs": (VOIDP, INT, PINT, PINT, PDBL),
    "KNLPchgdf": (VOIDP, INT, INT, PDBL),
    "KNLPgetdf": (VOIDP, INT, INT, PDBL),
    "KNLPchgdeltatype": (VOIDP, INT, PINT, PINT, PDBL),
    "KRVNslpchgdeltatype_witharraysizes": (VOIDP, INT, PINT, I64, PINT, I64, PDBL, I64),
    "KNLPchgcascadenlimit": (VOIDP, INT, INT),
    "KRVNslpchgcascadenlimit": (VOIDP, INT, INT),
    "KRVNslpsetinitstepbounds_witharraysizes": (VOIDP, INT, PINT, I64, PDBL, I64),
    "KRVNslpsetdetrow_witharraysizes": (VOIDP, INT, PINT, I64, PINT, I64),
    "KNLPgetcolinfo": (VOIDP, INT, INT, C.POINTER(AllType)),
    "KRVNslpgetrowinfo": (VOIDP, INT, INT, C.POINTER(AllType)),
    "KNLPgetslpsol": (VOIDP, PDBL, PDBL, PDBL, PDBL),
    "KRVNslpconstruct": (VOIDP,), "KNLPconstruct": (VOIDP,),
    "KRVNslpunconstruct": (VOIDP,), "KNLPunconstruct": (VOIDP,),
    "KRVNslpupdatelinearization": (VOIDP,), "KNLPupdatelinearization": (VOIDP,),
    "KRVNslpfixpenalties": (VOIDP, PINT), "KNLPfixpenalties": (VOIDP, PINT),
    "KRVNslpreinitialize": (VOIDP,),
    "KRVNslpcascade": (VOIDP,), "KNLPcascade": (VOIDP,),
    "KRVNslpcascadeorder": (VOIDP,), "KNLPcascadeorder": (VOIDP,),
    "KNLPpresolve": (VOIDP,), "KNLPscaling": (VOIDP,), "KNLPprintmemory": (VOIDP,), "KNLPpostsolve": (VOIDP,), "KRVNnlppostsolve": (VOIDP,),
    "KRVNaddcbslpconstruct": (VOIDP, PLAIN_CB, VOIDP, INT),
    "KNLPsetcbconstruct": (VOIDP, PLAIN_CB, VOIDP),
    "KRVNaddcbslppreupdatelinearization": (VOIDP, WHEN_CB, VOIDP, INT),
    "KRVNnlpvalidate": (VOIDP,), "KNLPvalidate": (VOIDP,),
    "KRVNnlpvalidaterow": (VOIDP, INT),
    "KRVNnlpvalidatekkt": (VOIDP, INT, INT, INT, DBL),
    "KNLPvalidatekkt": (VOIDP, INT, INT, INT, DBL),
    "KRVNaddsets": (VOIDP, INT, INT, CHARP, PINT, PINT, PDBL),
    "KRVNnlpvalidatevector_witharraysizes": (VOIDP, PDBL, I64, PDBL, PDBL, PDBL),
    "KNLPvalidatevector": (VOIDP, PDBL, PDBL, PDBL, PDBL),
}

END, CON, COL, OP = 0, 1, 10, 31
POW, MUL, PLUS, MINUS = 2, 3, 5, 6
ROWFORMULA = -1000
COMPLETED, FEASIBLE = 3, 2
NLPSTATE, POSTSOLVE, ITERLIMIT, STEPBOUND, CASCADENLIMIT = 12062, 12301, 12302, 12504, 12304
CONSTRUCTED, PRESOLVED = 1, 0x20000000


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def arr(api, ctype, values):
    return api.array(ctype, values)


def circle_model(api, prob, start=(2.0, 0.5)):
    """max x + y s.t. x^2 + y^2 <= 2 (row 0), x, y in [-3, 3]: optimum (1, 1), value 2, row
    multiplier 1/2."""
    api.load_lp(prob, [1.0, 1.0], [(ord("L"), 2.0, {})], lb=[-3, -3], ub=[3, 3])
    api.KRVNchgobjsense(prob, -1)
    add_pieces(api, prob, [(0, ROWFORMULA, 1.0,
                            op(op(col(0), num(2), POW), op(col(1), num(2), POW), PLUS))])
    assert api.KRVNnlpsetinitval(prob, 2, api.array(INT, [0, 1]), api.array(DBL, start)) == 0


def colinfo(api, prob, kind, j):
    rec = AllType(0.0, 0)
    assert api.KNLPgetcolinfo(prob.nlp, kind, j, C.byref(rec)) == 0, api.error(prob)
    return C.cast(C.byref(rec), PINT)[0] if rec.tag == 1 else rec.value


def rowinfo(api, prob, kind, r):
    rec = AllType(0.0, 0)
    assert api.KRVNslpgetrowinfo(prob, kind, r, C.byref(rec)) == 0, api.error(prob)
    return C.cast(C.byref(rec), PINT)[0] if rec.tag == 1 else rec.value


def messages(api, prob):
    lines = []
    cb = MSG_CB(lambda p, d, msg, n, t: msg and lines.append(msg.decode()))
    assert api.KRVNaddcbmessage(prob, cb, None, 0) == 0
    return lines, cb


# ---- SLP variable records, tolerance sets, distribution factors ---------------------------

def test_variable_records(api, prob):
    circle_model(api, prob)
    assert api.KNLPaddtolsets(prob.nlp, 1, arr(api, DBL, [1e-5] * 9)) == 0
    assert api.KNLPaddvars(prob.nlp, 2, arr(api, INT, [0, 1]), arr(api, INT, [2, 0]),
                           arr(api, INT, [-1, -1]), arr(api, INT, [0, 0]),
                           arr(api, INT, [1, 0]), arr(api, DBL, [0.5, 0.25]),
                           arr(api, DBL, [0.1, 0.0])) == 0
    ints = [INT(-9) for _ in range(8)]
    dbls = [DBL(-9) for _ in range(8)]
    assert api.KNLPgetvar(prob.nlp, 0, C.byref(ints[0]), C.byref(dbls[0]), C.byref(dbls[1]),
                          C.byref(dbls[2]), C.byref(dbls[3]), C.byref(dbls[4]),
                          C.byref(dbls[5]), C.byref(ints[1]), C.byref(ints[2]),
                          C.byref(ints[3]), C.byref(ints[4]), C.byref(ints[5]),
                          C.byref(ints[6]), C.byref(ints[7]), C.byref(dbls[6])) == 0
    assert ints[0].value == -1 and dbls[0].value == 0.1 and dbls[4].value == 0.5
    assert ints[1].value == 1 and ints[4].value == 2 | 4  # has delta vector, initial value
    assert colinfo(api, prob, 3, 0) == 0.1
    assert colinfo(api, prob, 3, 1) == 1e3  # no own step bound: the control's
    # A duplicate column, a tolerance set that does not exist: nothing changes.
    assert api.KNLPaddvars(prob.nlp, 2, arr(api, INT, [1, 1]), None, None, None, None, None,
                           None) == 1
    assert api.KNLPaddvars(prob.nlp, 1, arr(api, INT, [1]), None, None, None,
                           arr(api, INT, [2]), None, None) == 1
    assert "tolerance set index 1 out of range" in api.error(prob)
    assert api.KNLPloadvars(prob.nlp, 0, None, None, None, None, None, None, None) == 0
    assert colinfo(api, prob, 3, 0) == 1e3


def test_tolerance_sets(api, prob):
    circle_model(api, prob)
    sets = [[k + 0.1 * i for i in range(9)] for k in (1, 2, 3)]
    assert api.KNLPaddtolsets(prob.nlp, 3, arr(api, DBL, sum(sets, []))) == 0
    status, tols = INT(), (DBL * 9)()
    assert api.KNLPgettolset(prob.nlp, 2, C.byref(status), tols) == 0
    assert list(tols) == pytest.approx(sets[1]) and status.value == 511
    assert api.KNLPchgtolset(prob.nlp, 2, C.byref(INT(6)), None) == 0
    assert api.KNLPgettolset(prob.nlp, 2, C.byref(status), tols) == 0
    assert status.value == 6 and list(tols) == pytest.approx(sets[1])
    assert api.KNLPaddvars(prob.nlp, 2, arr(api, INT, [0, 1]), None, None, None,
                           arr(api, INT, [1, 3]), None, None) == 0
    # Deleting set 1 renumbers set 3 to 2; the column that used set 1 has none.
    assert api.KNLPdeltolsets(prob.nlp, 1, arr(api, INT, [1])) == 0
    assert api.KNLPgettolset(prob.nlp, 2, C.byref(status), tols) == 0
    assert list(tols) == pytest.approx(sets[2])
    tol = INT()
    assert api.KNLPgetvar(prob.nlp, 1, *([None] * 7), C.byref(tol), *([None] * 7)) == 0
    assert tol.value == 2
    assert api.KNLPgetvar(prob.nlp, 0, *([None] * 7), C.byref(tol), *([None] * 7)) == 0
    assert tol.value == 0
    assert api.KNLPgettolset(prob.nlp, 3, None, tols) == 1
    assert api.KNLPdeltolsets(prob.nlp, 2, arr(api, INT, [1, 1])) == 1
    assert api.KNLPaddtolsets(prob.nlp, 1, arr(api, DBL, [-1.0] + [0.0] * 8)) == 1


def test_distribution_factors_follow_deletions(api, prob):
    api.load_lp(prob, [0.0] * 3, [(ord("N"), 0.0, {})] * 3, lb=[0] * 3, ub=[1] * 3)
    assert api.KNLPadddfs(prob.nlp, 3, arr(api, INT, [0, 1, 2]), arr(api, INT, [0, 1, 2]),
                          arr(api, DBL, [0.5, 2.0, 3.0])) == 0
    assert api.KNLPchgdf(prob.nlp, 1, 1, None) == 0  # back to 1
    value = DBL()
    got = []
    for j in range(3):
        assert api.KNLPgetdf(prob.nlp, j, j, C.byref(value)) == 0
        got.append(value.value)
    assert got == [0.5, 1.0, 3.0]
    assert api.KRVNdelrows(prob, 1, arr(api, INT, [0])) == 0  # row 0 goes with its factor
    assert api.KRVNdelcols(prob, 1, arr(api, INT, [0])) == 0
    assert api.KNLPgetdf(prob.nlp, 1, 1, C.byref(value)) == 0 and value.value == 3.0
    assert api.KNLPgetdf(prob.nlp, 0, 0, C.byref(value)) == 0 and value.value == 1.0
    assert api.KNLPadddfs(prob.nlp, 1, arr(api, INT, [5]), arr(api, INT, [0]),
                          arr(api, DBL, [1.0])) == 1
    assert api.KNLPloaddfs(prob.nlp, 0, None, None, None) == 0
    assert api.KNLPgetdf(prob.nlp, 1, 1, C.byref(value)) == 0 and value.value == 1.0


@pytest.mark.parametrize("types, values, delta", [
    ([1], [0.01], 0.01),       # absolute
    ([2], [0.01], 0.02),       # relative to max(1, |x|) at x = 2
    ([0], [0.0], 2e-6),        # the control's, relative
])
def test_delta_types(api, prob, types, values, delta):
    circle_model(api, prob)
    assert api.KRVNslpchgdeltatype_witharraysizes(prob, 1, arr(api, INT, [0]), 1,
                                                  arr(api, INT, types), 1,
                                                  arr(api, DBL, values), 1) == 0
    assert colinfo(api, prob, 4, 0) == types[0]
    assert colinfo(api, prob, 5, 0) == pytest.approx(delta)


@pytest.mark.parametrize("types, values", [([3], [0.1]), ([1], [0.0]), ([1], [-1.0])])
def test_delta_types_refused(api, prob, types, values):
    circle_model(api, prob)
    assert api.KNLPchgdeltatype(prob.nlp, 1, arr(api, INT, [0]), arr(api, INT, types),
                                arr(api, DBL, values)) == 1
    assert colinfo(api, prob, 4, 0) == 0


def test_cascade_limits(api, prob):
    circle_model(api, prob)
    assert colinfo(api, prob, 7, 1) == 5
    assert api.KRVNsetintcontrol(prob, CASCADENLIMIT, 3) == 0
    assert api.KNLPchgcascadenlimit(prob.nlp, 0, 7) == 0
    assert [colinfo(api, prob, 7, j) for j in (0, 1)] == [7, 3]
    assert api.KRVNslpchgcascadenlimit(prob, 0, -1) == 1
    assert api.KRVNslpchgcascadenlimit(prob, 2, 1) == 1


def test_initial_step_bounds(api, prob):
    circle_model(api, prob)
    assert api.KRVNslpsetinitstepbounds_witharraysizes(prob, 1, arr(api, INT, [1]), 1,
                                                       arr(api, DBL, [0.05]), 1) == 0
    assert colinfo(api, prob, 3, 1) == 0.05
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    assert api.vector("KRVNgetsolution", prob, 2)[1] == pytest.approx([1, 1], abs=1e-5)
    assert api.KRVNslpsetinitstepbounds_witharraysizes(prob, 1, arr(api, INT, [1]), 1,
                                                       arr(api, DBL, [-1.0]), 1) == 1


def step_bounds(api, prob, j):
    """(initial step bound, current step bound) of column j as the variable record gives them."""
    init, current = DBL(-9), DBL(-9)
    assert api.KNLPgetvar(prob.nlp, j, None, C.byref(init), C.byref(current),
                          *([None] * 12)) == 0, api.error(prob)
    return init.value, current.value


def chg_step_bounds(api, prob, j, init=None, current=None):
    given = [None if v is None else C.byref(DBL(v)) for v in (init, current)]
    return api.KNLPchgvar(prob.nlp, j, None, *given, *([None] * 8))


def test_initial_and_current_step_bounds_are_kept_apart(api, prob):
    circle_model(api, prob)
    assert chg_step_bounds(api, prob, 0, init=0.5, current=0.25) == 0
    assert step_bounds(api, prob, 0) == (0.5, 0.25)
    assert colinfo(api, prob, 3, 0) == 0.25
    # Changing one leaves the other.
    assert chg_step_bounds(api, prob, 0, init=0.75) == 0
    assert step_bounds(api, prob, 0) == (0.75, 0.25)
    assert chg_step_bounds(api, prob, 0, current=0.125) == 0
    assert step_bounds(api, prob, 0) == (0.75, 0.125)
    # Column 1 has no record: both are the control's.
    assert step_bounds(api, prob, 1) == (1e3, 1e3)
    # A refused value changes nothing.
    assert chg_step_bounds(api, prob, 0, init=0.3, current=-1.0) == 1
    assert step_bounds(api, prob, 0) == (0.75, 0.125)
    # Reinitializing puts the current step bounds back to the initial ones.
    assert api.KRVNslpreinitialize(prob) == 0
    assert step_bounds(api, prob, 0) == (0.75, 0.75)


@pytest.mark.parametrize("current", [0.0, 0.01, 5.0])
def test_a_current_step_bound_still_reaches_the_optimum(api, prob, current):
    # 0 means no step bound on the column; the optimum of the circle model is (1, 1).
    circle_model(api, prob)
    assert chg_step_bounds(api, prob, 1, current=current) == 0
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    assert api.vector("KRVNgetsolution", prob, 2)[1] == pytest.approx([1, 1], abs=1e-5)


# ---- cascading ------------------------------------------------------------------------------

def chain(api, prob):
    """Columns a, b, c, x: row 0: b - 2a = 0 determines b, row 1: c - b - x^2 = 0 determines c
    (needs b first), row 2 (N) reads c. a = 1.5, x = 2 initially."""
    api.load_lp(prob, [0.0, 0.0, 1.0, 0.0],
                [(ord("E"), 0.0, {0: -2.0, 1: 1.0}), (ord("E"), 0.0, {1: -1.0, 2: 1.0}),
                 (ord("N"), 0.0, {2: 1.0})], lb=[0, 0, 0, 0], ub=[10, 100, 100, 5])
    add_pieces(api, prob, [(1, ROWFORMULA, -1.0, op(col(3), num(2), POW))])
    assert api.KRVNnlpsetinitval(prob, 2, api.array(INT, [0, 3]), api.array(DBL, [1.5, 2.0])) == 0


@pytest.mark.parametrize("seq", [[0, 0], [1, 2], [2, 1]])
def test_cascade_at_the_current_point_follows_the_order(api, prob, seq):
    chain(api, prob)
    # Determining rows given in the "wrong" order: c's row needs b, so b goes first whatever
    # the sequence numbers say about columns that do not depend on each other.
    assert api.KNLPaddvars(prob.nlp, 2, arr(api, INT, [2, 1]), None, arr(api, INT, [1, 0]),
                           arr(api, INT, seq), None, None, None) == 0
    assert api.KRVNslpcascadeorder(prob) == 0
    assert api.KRVNslpcascade(prob) == 0
    assert colinfo(api, prob, 2, 1) == pytest.approx(3.0)      # b = 2a
    assert colinfo(api, prob, 2, 2) == pytest.approx(7.0)      # c = b + x^2


def test_cascade_order_refuses_a_cycle(api, prob):
    api.load_lp(prob, [0.0, 0.0], [(ord("E"), 1.0, {0: 1.0, 1: 1.0}),
                                   (ord("E"), 0.0, {0: 1.0, 1: -1.0})], lb=[0, 0], ub=[5, 5])
    assert api.KRVNslpsetdetrow_witharraysizes(prob, 2, arr(api, INT, [0, 1]), 2,
                                               arr(api, INT, [0, 1]), 2) == 0
    assert api.KNLPcascadeorder(prob.nlp) == 1
    assert "cycle" in api.error(prob)


@pytest.mark.parametrize("limit, expected", [(0, 0.0), (1, 3.0)])
def test_cascade_limit_zero_leaves_the_column(api, prob, limit, expected):
    chain(api, prob)
    assert api.KRVNslpsetdetrow_witharraysizes(prob, 1, arr(api, INT, [1]), 1,
                                               arr(api, INT, [0]), 1) == 0
    assert api.KRVNslpchgcascadenlimit(prob, 1, limit) == 0
    assert api.KNLPcascade(prob.nlp) == 0
    assert colinfo(api, prob, 2, 1) == pytest.approx(expected)


# ---- the augmented problem -----------------------------------------------------------------

def test_construct_update_fix_unconstruct(api, prob):
    circle_model(api, prob, start=(2.0, 0.5))   # row 0 violated by 4.25 - 2 at the start
    assert api.int_attr(prob, NLPSTATE) == 0
    status = INT(-1)
    assert api.KRVNslpfixpenalties(prob, C.byref(status)) == 2
    assert api.KRVNslpupdatelinearization(prob) == 2
    assert "not constructed" in api.error(prob)
    assert api.KRVNslpconstruct(prob) == 0
    assert api.int_attr(prob, NLPSTATE) & CONSTRUCTED
    assert rowinfo(api, prob, 6, 0) == pytest.approx(2.25)
    assert api.KRVNslpfixpenalties(prob, C.byref(status)) == 0 and status.value == 1
    assert api.KNLPupdatelinearization(prob.nlp) == 0
    assert api.KNLPunconstruct(prob.nlp) == 0
    assert api.int_attr(prob, NLPSTATE) == 0
    assert rowinfo(api, prob, 6, 0) == 0.0
    assert api.KRVNslpunconstruct(prob) == 0  # no-op
    # At a feasible point the penalties are zero.
    assert api.KRVNnlpsetinitval(prob, 2, api.array(INT, [0, 1]), api.array(DBL, [1, 0.5])) == 0
    assert api.KNLPconstruct(prob.nlp) == 0
    assert api.KNLPfixpenalties(prob.nlp, C.byref(status)) == 0 and status.value == 0


def test_a_change_of_the_problem_unconstructs(api, prob):
    circle_model(api, prob)
    assert api.KRVNslpconstruct(prob) == 0
    assert api.KRVNchgobj(prob, 1, api.array(INT, [0]), api.array(DBL, [2.0])) == 0
    assert api.int_attr(prob, NLPSTATE) & CONSTRUCTED == 0


@pytest.mark.parametrize("answers, rc, calls", [([0], 0, 1), ([-1, 0], 0, 2), ([-2, -1, 0], 0, 3),
                                               ([5], 2, 1)])
def test_slpconstruct_callback_answers(api, prob, answers, rc, calls):
    circle_model(api, prob)
    seen = []
    cb = PLAIN_CB(lambda p, d: seen.append(p) or answers[len(seen) - 1])
    assert api.KRVNaddcbslpconstruct(prob, cb, None, 0) == 0
    assert api.KRVNslpconstruct(prob) == rc
    assert len(seen) == calls and seen[0] == prob.prob.value
    assert bool(api.int_attr(prob, NLPSTATE) & CONSTRUCTED) == (rc == 0)


def test_companion_construct_callback(api, prob):
    circle_model(api, prob)
    seen = []
    cb = PLAIN_CB(lambda k, d: seen.append(k) or 0)
    assert api.KNLPsetcbconstruct(prob.nlp, cb, None) == 0
    assert api.KNLPconstruct(prob.nlp) == 0
    assert seen == [prob.nlp.value]


def test_updatelinearization_raises_the_preupdate_loop(api, prob):
    circle_model(api, prob)
    whens = []

    def again(p, d, when):
        whens.append(when[0])
        when[0] = 0 if when[0] == 2 else when[0]
        return 0

    cb = WHEN_CB(again)
    assert api.KRVNaddcbslppreupdatelinearization(prob, cb, None, 0) == 0
    assert api.KRVNslpconstruct(prob) == 0
    assert api.KRVNslpupdatelinearization(prob) == 0
    assert whens == [1, 2, -1]


@pytest.mark.parametrize("postsolve, state", [(0, CONSTRUCTED), (1, 0)])
def test_solve_leaves_the_augmented_problem_unless_postsolved(api, prob, postsolve, state):
    circle_model(api, prob)
    assert api.KRVNsetintcontrol(prob, POSTSOLVE, postsolve) == 0
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    assert api.int_attr(prob, NLPSTATE) == state


def test_nonlinear_presolve_state(api, prob):
    circle_model(api, prob)
    assert api.KNLPpresolve(prob.nlp) == 0
    assert api.int_attr(prob, NLPSTATE) == PRESOLVED
    assert api.KRVNnlppostsolve(prob) == 0
    assert api.int_attr(prob, NLPSTATE) == 0
    assert api.KNLPpresolve(prob.nlp) == 0 and api.KNLPpostsolve(prob.nlp) == 0
    assert api.int_attr(prob, NLPSTATE) == 0


# ---- solution vectors and validation -------------------------------------------------------

def test_slp_solution_vectors(api, prob):
    circle_model(api, prob)
    x, slack, dual, dj = (DBL * 2)(), (DBL * 1)(), (DBL * 1)(), (DBL * 2)()
    assert api.KNLPgetslpsol(prob.nlp, x, slack, dual, dj) == 2
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    assert api.KNLPgetslpsol(prob.nlp, x, slack, dual, None) == 0
    assert list(x) == pytest.approx([1, 1], abs=1e-6)
    assert list(x) == pytest.approx(api.vector("KRVNgetsolution", prob, 2)[1])
    assert slack[0] == pytest.approx(0, abs=1e-6)
    # max x + y: the multiplier of x^2 + y^2 <= 2 is 1/2 (gradient (1,1) = y (2x, 2y)).
    assert dual[0] == pytest.approx(0.5, abs=1e-5)
    assert api.KNLPgetslpsol(prob.nlp, None, None, None, None) == 0


def test_validate_vector(api, prob):
    circle_model(api, prob)
    suminf, scaled, obj = DBL(), DBL(), DBL()
    # (2, 0.5) violates x^2 + y^2 <= 2 by 2.25; the row's gradient there is (4, 1).
    assert api.KRVNnlpvalidatevector_witharraysizes(prob, arr(api, DBL, [2.0, 0.5]), 2,
                                                    C.byref(suminf), C.byref(scaled),
                                                    C.byref(obj)) == 0
    assert (suminf.value, scaled.value, obj.value) == pytest.approx((2.25, 2.25 / 4, 2.5))
    # A bound violation counts too: x = 4 > 3.
    assert api.KNLPvalidatevector(prob.nlp, arr(api, DBL, [4.0, 0.0]), C.byref(suminf), None,
                                  None) == 0
    assert suminf.value == pytest.approx(1.0 + 14.0)
    assert api.KRVNnlpvalidatevector_witharraysizes(prob, arr(api, DBL, [1.0]), 1, None, None,
                                                    None) == 1


def test_validate_rows_and_kkt(api, prob):
    circle_model(api, prob)
    lines, cb = messages(api, prob)
    assert api.KRVNnlpvalidatekkt(prob, 0, 0, 0, 1e-6) == 2  # no SLP solve yet
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    lines.clear()
    assert api.KRVNnlpvalidate(prob) == 0
    row = [l for l in lines if l.startswith("row 0:")]
    assert row and row[0].endswith(", 0 evaluation errors")
    assert float(re.search(r"violation (\S+),", row[0]).group(1)) < 1e-8
    lines.clear()
    assert api.KRVNnlpvalidatekkt(prob, 2, 0, 0, 1e-6) == 0
    assert lines[-1].startswith("KKT validation: largest relative error")
    assert "conditions hold" in lines[-1]
    lines.clear()
    assert api.KNLPvalidatekkt(prob.nlp, 0, 0, 0, 1e-6) == 0
    assert sum(l.startswith("column ") for l in lines) == 2
    assert api.KRVNnlpvalidatekkt(prob, 3, 0, 0, 1e-6) == 1
    assert api.KRVNnlpvalidaterow(prob, 1) == 1


def test_kkt_validation_sees_a_non_stationary_point(api, prob):
    # Stopped after one iteration the point is not a KKT point of the problem.
    circle_model(api, prob, start=(-2.0, 0.3))
    lines, cb = messages(api, prob)
    assert api.KRVNsetintcontrol(prob, ITERLIMIT, 1) == 0
    api.optimize(prob)
    lines.clear()
    assert api.KRVNnlpvalidatekkt(prob, 2, 0, 0, 1e-6) == 0
    assert "conditions hold" not in lines[-1]


def kkt_error(lines):
    return float(re.search(r"largest relative error (\S+)", lines[-1]).group(1))


@pytest.mark.parametrize("nlp_handle", [False, True])
@pytest.mark.parametrize("respectbasis, error", [(0, 1.0), (1, 0.0), (2, 1.0)])
def test_kkt_validation_respects_the_subproblem_basis(api, prob, nlp_handle, respectbasis,
                                                      error):
    """One step from (0, 0) inside a step bound of 0.5 ends at (0.5, 0.5), both columns at
    their step bounds in the subproblem. By hand: the row x^2 + y^2 = 0.5 < 2 is inactive
    (multiplier 0), so each column's reduced cost is the objective's gradient 1 (-1 in the
    minimising sense). Judged by the slack the columns lie inside [-3, 3]: relative error 1.
    Judged by the subproblem's basis they are active at their upper step bounds, where a push
    upwards is right: error 0. Both judgements together: the larger, 1."""
    circle_model(api, prob, start=(0.0, 0.0))
    lines, cb = messages(api, prob)
    assert api.KRVNsetintcontrol(prob, ITERLIMIT, 1) == 0
    assert api.KRVNsetdblcontrol(prob, STEPBOUND, 0.5) == 0
    api.optimize(prob)
    assert api.vector("KRVNgetsolution", prob, 2)[1] == pytest.approx([0.5, 0.5], abs=1e-9)
    lines.clear()
    call = (lambda *a: api.KNLPvalidatekkt(prob.nlp, *a)) if nlp_handle else (
        lambda *a: api.KRVNnlpvalidatekkt(prob, *a))
    assert call(0, respectbasis, 0, 1e-6) == 0, api.error(prob)
    assert kkt_error(lines) == pytest.approx(error, abs=1e-9)
    cols = [l for l in lines if l.startswith("column ")]
    assert len(cols) == 2 and all(l.endswith(f"KKT error {error:g}") for l in cols)
    assert any(l.startswith("row 0: ") and l.endswith("KKT error 0") for l in lines)


@pytest.mark.parametrize("respectbasis", [0, 1, 2])
def test_kkt_conditions_hold_at_the_optimum_either_way(api, prob, respectbasis):
    """At the optimum (1, 1) of the disc the row is active, nonbasic in the last subproblem,
    with multiplier 1/2: every judgement finds the conditions met."""
    circle_model(api, prob)
    lines, cb = messages(api, prob)
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    lines.clear()
    assert api.KRVNnlpvalidatekkt(prob, 2, respectbasis, 0, 1e-6) == 0, api.error(prob)
    assert "conditions hold" in lines[-1]
    assert kkt_error(lines) < 1e-5


def test_kkt_validation_without_a_subproblem_basis(api, prob):
    """A set keeps the subproblems MIPs, which leave no basis: the slack still judges, the
    basis cannot."""
    circle_model(api, prob)
    assert api.KRVNaddsets(prob, 1, 2, b"1", arr(api, INT, [0, 2]), arr(api, INT, [0, 1]),
                           arr(api, DBL, [1.0, 2.0])) == 0
    lines, cb = messages(api, prob)
    api.optimize(prob)
    assert api.KRVNnlpvalidatekkt(prob, 2, 0, 0, 1e-6) == 0, api.error(prob)
    for respectbasis in (1, 2):
        assert api.KRVNnlpvalidatekkt(prob, 2, respectbasis, 0, 1e-6) != 0
        assert "left no basis" in api.error(prob)


USERFUNC = C.CFUNCTYPE(DBL, PDBL, VOIDP)


@pytest.mark.parametrize("types, values, step", [
    ([1], [0.125], lambda a: 0.125),                 # absolute
    ([2], [0.01], lambda a: 0.01 * max(1, abs(a))),  # relative
    ([0], [0.0], lambda a: 1e-6 * max(1, abs(a))),   # the control knlp_delta, relative
])
def test_delta_types_set_the_finite_difference_steps(api, prob, types, values, step):
    # min f(x) = (x - 1)^2 through a value-only user function: its derivatives are central
    # differences with the column's step.
    calls = []

    def value(v, _data):
        calls.append(v[0])
        return (v[0] - 1) ** 2

    fn = USERFUNC(value)
    api.load_lp(prob, [0.0, 1.0], [(ord("E"), 0.0, {1: -1.0})], lb=[-5, -1e20], ub=[5, 1e20])
    index = INT()
    assert api.KNLPadduserfunction(prob.nlp, b"f", 2, 1, 1, 0, C.cast(fn, VOIDP), None,
                                   C.byref(index)) == 0
    assert api.KRVNnlpchgformulastr(prob, 0, b"f(C1)") == 0, api.error(prob)
    assert api.KRVNnlpsetinitval(prob, 1, api.array(INT, [0]), api.array(DBL, [3.0])) == 0
    assert api.KNLPchgdeltatype(prob.nlp, 1, arr(api, INT, [0]), arr(api, INT, types),
                                arr(api, DBL, values)) == 0
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    assert api.vector("KRVNgetsolution", prob, 1)[1][0] == pytest.approx(1.0, abs=1e-4)
    # Somewhere a value a was differenced as f(a + h), f(a - h) with the column's step h.
    pairs = [(calls[k], calls[k + 1]) for k in range(len(calls) - 1)]
    assert any(abs(u - w) == pytest.approx(2 * step((u + w) / 2), rel=1e-6) for u, w in pairs
               if u > w)


def test_scaling_and_memory_report(api, prob):
    circle_model(api, prob)
    lines, cb = messages(api, prob)
    assert api.KNLPscaling(prob.nlp) == 0
    assert "no scaling" in lines[-1]
    lines.clear()
    assert api.KNLPprintmemory(prob.nlp) == 0
    # One row formula: C1 2 ^ C2 2 ^ + End, 8 tokens.
    assert lines[0].startswith("formula pieces: 1 (8 tokens)")
    assert lines[-1].startswith("nonlinear store:")


@pytest.mark.parametrize("fix, nlpstatus", [(False, 1), (True, 3)])
def test_fixed_penalties_hold_in_the_next_solve(api, prob, fix, nlpstatus):
    # From (3, 3) with step bound 0.1 the linearisation of x^2 + y^2 <= 2 cannot be met within
    # the step bounds: only the error columns make the first subproblem feasible.
    circle_model(api, prob, start=(3.0, 3.0))
    assert api.KRVNsetdblcontrol(prob, STEPBOUND, 0.1) == 0
    assert api.KRVNslpconstruct(prob) == 0
    if fix:
        status = INT()
        assert api.KRVNslpfixpenalties(prob, C.byref(status)) == 0 and status.value == 1
    assert api.optimize(prob)[0] == 0
    assert api.int_attr(prob, 12044) == nlpstatus
    if not fix:
        assert api.vector("KRVNgetsolution", prob, 2)[1] == pytest.approx([1, 1], abs=1e-5)


def rosenbrock(api, prob):
    api.load_lp(prob, [0.0, 0.0, 1.0], [(ord("E"), 0.0, {2: -1.0})], lb=[-5, -5, -1e20],
                ub=[5, 5, 1e20])
    assert api.KRVNnlpchgformulastr(prob, 0, b"(1 - C1)^2 + 100 * (C2 - C1^2)^2") == 0
    assert api.KRVNnlpsetinitval(prob, 2, api.array(INT, [0, 1]),
                                 api.array(DBL, [-1.2, 1.0])) == 0


@pytest.mark.parametrize("status, early", [(511, True), (6, True), (0, False), (1, False)])
def test_tolerance_sets_decide_column_convergence(api, prob, status, early):
    # A wide absolute/relative delta tolerance (entries 1 and 2) makes every step a converged
    # one; with those entries inactive the default tolerances apply.
    rosenbrock(api, prob)
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    full = api.int_attr(prob, 12045)
    assert api.KNLPaddtolsets(prob.nlp, 1, arr(api, DBL, [100.0] * 9)) == 0
    assert api.KNLPchgtolset(prob.nlp, 1, C.byref(INT(status)), None) == 0
    assert api.KNLPaddvars(prob.nlp, 3, arr(api, INT, [0, 1, 2]), None, None, None,
                           arr(api, INT, [1, 1, 1]), None, None) == 0
    assert api.optimize(prob) == (0, COMPLETED, FEASIBLE)
    x = api.vector("KRVNgetsolution", prob, 2)[1]
    if early:
        assert api.int_attr(prob, 12045) < full
        assert x != pytest.approx([1, 1], abs=1e-3)
    else:
        assert api.int_attr(prob, 12045) == full
        assert x == pytest.approx([1, 1], abs=1e-4)


def test_penalty_errors_after_a_solve(api, prob):
    # x^2 + y^2 <= 1 and x + y >= 3 cannot both hold: the solve ends locally infeasible and
    # the augmented problem it leaves shows the row's remaining error.
    api.load_lp(prob, [0.0, 0.0], [(ord("L"), 1.0, {}), (ord("G"), 3.0, {0: 1.0, 1: 1.0})],
                lb=[-3, -3], ub=[3, 3])
    assert api.KRVNnlpchgformulastr(prob, 0, b"C1^2 + C2^2") == 0
    api.optimize(prob)
    assert api.int_attr(prob, 12044) == 3
    assert api.int_attr(prob, NLPSTATE) & CONSTRUCTED
    x = (DBL * 2)()
    assert api.KNLPgetslpsol(prob.nlp, x, None, None, None) == 0  # the point it ended at
    assert rowinfo(api, prob, 6, 0) == pytest.approx(max(0.0, x[0] ** 2 + x[1] ** 2 - 1),
                                                      abs=1e-9)
    assert rowinfo(api, prob, 6, 0) > 0.1
