"""The old nonlinear coefficient and formula methods: formula pieces given in the old array form
build a model that solves like the camelCase build (and SciPy), single coefficients change from
text or tokens, reads agree with the camelCase twins, and every refusal leaves the formulas as
they were."""
import numpy as np
import pytest

import korvex as kx

IE = kx.InterfaceError

# Reverse Polish tokens over x = 0, y = 1 (0 End, 1 Constant, 10 Column, 12 Function,
# 22 argument marker, 31 Operator with 2 ^, 3 *, 5 +, 6 binary -).
X_TIMES_Y = ([10, 10, 31, 0], [0.0, 1.0, 3.0, 0.0])
Y_ALONE = ([10, 0], [1.0, 0.0])
X_SQUARED_MINUS_Y = ([10, 1, 31, 10, 31, 0], [0.0, 2.0, 2.0, 1.0, 6.0, 0.0])
# (x - 2)^2 + (y - 1)^2 + 0.5 sin(x)
OBJECTIVE = ([10, 1, 31, 1, 31, 10, 1, 31, 1, 31, 31, 1, 22, 10, 12, 31, 31, 0],
             [0, 2, 6, 2, 2, 1, 1, 6, 2, 2, 5, 0.5, 0, 0, 27, 3, 5, 0])


@pytest.fixture
def p(prob):
    """x, y in [0, 3] and rows r0, r1 without linear terms."""
    x = prob.addVariable(name="x", lb=0, ub=3)
    prob.addVariable(name="y", lb=0, ub=3)
    for name in ("r0", "r1"):
        prob.addConstraint(kx.constraint(body=0 * x, ub=100, name=name))
    return prob


def pieces(p):
    """Every formula piece as text: row formulas and coefficients."""
    rows, cols = p.slpGetCoefs()
    return ([p.nlpGetFormulaStr(r) for r in p.nlpGetFormulaRows()],
            [(r, c, p.slpGetCoefStr(r, c)) for r, c in zip(rows, cols)])


def add_pieces_old(q, x):
    # A negative column makes a row formula piece; x * y is the coefficient y of x.
    q.addcoefs(["epigraph", "product"], [-1, x], [1.0, 1.0],
               [0, len(OBJECTIVE[0]), len(OBJECTIVE[0]) + 2], 1,
               OBJECTIVE[0] + Y_ALONE[0], OBJECTIVE[1] + Y_ALONE[1])


def add_pieces_new(q, x):
    q.nlpAddFormulas(["epigraph"], [0, len(OBJECTIVE[0])], 1, *OBJECTIVE)
    q.slpAddCoefs(["product"], [x], [1.0], [0, 2], 1, *Y_ALONE)


def epigraph_model(add_pieces, quiet):
    """min t s.t. t >= (x - 2)^2 + (y - 1)^2 + 0.5 sin(x) and x * y <= 1, x, y in [0, 3]."""
    q = kx.problem()
    q.setOutputEnabled(False)
    x, y = (q.addVariable(name=name, lb=0, ub=3) for name in "xy")
    t = q.addVariable(name="t", lb=-1e6)
    q.addConstraint(-t <= 0, name="epigraph")
    q.addConstraint(kx.constraint(body=0 * x, ub=1, name="product"))
    q.setObjective(t)
    quiet(lambda: add_pieces(q, x))
    return q, x, y


def test_old_coefficient_methods_solve_like_the_camelcase_build(quiet):
    optimize = pytest.importorskip("scipy.optimize")
    res = optimize.minimize(
        lambda v: (v[0] - 2) ** 2 + (v[1] - 1) ** 2 + 0.5 * np.sin(v[0]), [0.0, 0.0],
        method="SLSQP", bounds=[(0, 3), (0, 3)],
        constraints=[{"type": "ineq", "fun": lambda v: 1 - v[0] * v[1]}],
        options={"ftol": 1e-12})
    old, ox, oy = epigraph_model(add_pieces_old, quiet)
    new, nx, ny = epigraph_model(add_pieces_new, quiet)
    assert pieces(old) == pieces(new)
    for q in (old, new):
        assert q.optimize()[0] == kx.enums.SolveStatus.COMPLETED
    assert old.getSolution([ox, oy]) == pytest.approx(list(res.x), abs=1e-4)
    assert old.getSolution([ox, oy]) == pytest.approx(new.getSolution([nx, ny]), abs=1e-7)
    assert old.attributes.objval == pytest.approx(new.attributes.objval, abs=1e-9)


def test_addcoefs_and_loadcoefs(p, warns_once, deprecated):
    warns_once(lambda: p.addcoefs([0], ["x"], [2.0], [0, 4], 1, *X_TIMES_Y),
               deprecated("9.8", "use problem.slpAddCoefs instead."))
    assert p.slpGetCoefStr(0, 0) == (2.0, "x * y")
    warns_once(lambda: p.loadcoefs(rowindex=["r1"], colindex=[1], factor=[3.0], fstart=[0, 2],
                                   parsed=1, type=Y_ALONE[0], value=Y_ALONE[1]),
               deprecated("9.8", "use problem.slpLoadCoefs instead."))
    # Loading replaces every piece.
    assert pieces(p) == ([], [(1, 1, (3.0, "y"))])


@pytest.mark.parametrize("fstart, text", [
    ([0, 4], "^Mismatched lengths in arguments: expected 3, found 2$"),
    ([0, 4, 9], "^Formula starts must increase and stay within the token arrays$"),
    ([0, 0, 6], "^Formula starts must increase and stay within the token arrays$"),
    ([0, 3, 6], "^Formula must end with an end token$"),
])
def test_batch_refusals_change_nothing(p, fstart, text, quiet):
    quiet(lambda: p.addcoefs([0], [0], [1.0], [0, 2], 1, *Y_ALONE))
    before = pieces(p)
    types, values = X_TIMES_Y[0] + Y_ALONE[0], X_TIMES_Y[1] + Y_ALONE[1]
    with pytest.raises(IE, match=text):
        quiet(lambda: p.loadcoefs([0, 1], [0, 1], [1.0, 1.0], fstart, 1, types, values))
    assert pieces(p) == before


def test_chgccoef_warns_twice_and_takes_text_or_bytes(p, warns_once, deprecated, old_names,
                                                      quiet):
    warns_once(lambda: p.chgccoef("r0", "x", 2.5, "x * y"),
               deprecated("9.8", "use problem.slpChgCoefStr instead."),
               deprecated("9.5", "use problem.slpchgcoefstr instead"))
    assert p.slpGetCoefStr(0, 0) == (2.5, "x * y")
    warns_once(lambda: p.chgccoef(rowindex=1, colindex=1, factor=1, formula=b"exp(x)"),
               deprecated("9.8", "use problem.slpChgCoefStr instead."),
               deprecated("9.5", "use problem.slpchgcoefstr instead"), old_names)
    assert p.slpGetCoefStr(1, 1) == (1.0, "exp(x)")
    # No formula: the coefficient is the plain factor.
    quiet(lambda: p.chgccoef(1, 1, 4.0, None))
    assert p.slpGetCoefFormula(1, 1, 1)[0] == 4.0
    before = pieces(p)
    for args in [(0, 0, "2", "x"), (0, 0, 1.0), (0, 0, None, None)]:
        with pytest.raises((IE, kx.SolverError)):
            quiet(lambda: p.chgccoef(*args))
    assert pieces(p) == before


@pytest.mark.parametrize("method, extra", [
    ("slpchgcoef", ()),
    ("chgnlcoef", ("Deprecated in Korvex 9.5: use problem.slpchgcoef instead",)),
])
def test_token_changes(p, warns_once, deprecated, method, extra, quiet):
    call = getattr(p, method)
    warns_once(lambda: call(0, "y", 1.5, True, *X_SQUARED_MINUS_Y),
               deprecated("9.8", "use problem.slpChgCoef instead."), *extra)
    assert p.slpGetCoefFormula(0, 1, 1) == (1.5, *map(list, X_SQUARED_MINUS_Y))
    # Infix tokens read back are taken as infix.
    infix = p.slpGetCoefFormula(0, 1, 0)[1:]
    quiet(lambda: call(1, 0, None, False, *infix))
    assert p.slpGetCoefStr(1, 0)[1] == "x ^ 2 - y"
    before = pieces(p)
    wrong = f"^Wrong arguments in {method}$"
    for args, text in [((0, 1, "f", True) + X_TIMES_Y, wrong),
                       ((0, 1, 1.0, True, [10, 10, 31], [0.0, 1.0, 3.0]),
                        "^Formula must end with an end token$"),
                       ((0, 1, 1.0, True, [10, 0], [0.0]),
                        "^Mismatched lengths in arguments: expected 2, found 1$")]:
        with pytest.raises(IE, match=text):
            quiet(lambda: call(*args))
    assert pieces(p) == before


def test_chgnlcoef_needs_a_bool(p, quiet):
    with pytest.raises(IE, match="^Wrong arguments in chgnlcoef$"):
        quiet(lambda: p.chgnlcoef(0, 0, 1.0, 1, *X_TIMES_Y))
    quiet(lambda: p.chgnlcoef(rowindex=0, colindex=0, factor=None, parsed=True,
                              type=X_TIMES_Y[0], value=X_TIMES_Y[1]))
    assert p.slpGetCoefStr(0, 0) == (1.0, "x * y")


def test_getccoef(p, warns_once, deprecated, old_names, quiet):
    p.slpChgCoefStr(0, 1, 2.0, "exp(x) + y")
    got = warns_once(lambda: p.getccoef("r0", "y", 100),
                     deprecated("9.8", "use problem.slpGetCoefStr instead."),
                     deprecated("9.5", "use problem.slpgetcoefstr instead"))
    assert got == p.slpGetCoefStr(0, 1) == (2.0, "exp(x) + y")
    # The text is cut to the buffer: at most maxbytes - 1 bytes.
    assert quiet(lambda: p.getccoef(rowindex=0, colindex=1, flen=4)) == (2.0, "exp")
    assert quiet(lambda: p.getccoef(0, 1, 1)) == (2.0, "")
    assert quiet(lambda: p.getccoef(0, 1, 10000)) == (2.0, "exp(x) + y")
    for size in (0, 10001):
        with pytest.raises(IE, match="^Incorrect argument to getccoef or excessive formula "
                                     "length requested$"):
            quiet(lambda: p.getccoef(0, 1, size))
    with pytest.raises(kx.SolverError):
        quiet(lambda: p.getccoef(5, 1, 10))


def test_getcoefformula(p, warns_once, deprecated, old_names, quiet):
    p.slpChgCoef(1, 0, 3.0, 1, *X_SQUARED_MINUS_Y)
    got = warns_once(lambda: p.getcoefformula(1, "x", 1, 100),
                     deprecated("9.8", "use problem.slpGetCoefFormula instead."))
    factor, types, values = p.slpGetCoefFormula(1, 0, 1)
    assert got == (factor, len(types), types, values) == (3.0, 6, *map(list, X_SQUARED_MINUS_Y))
    # A buffer smaller than the formula gives its first tokens and the full count.
    got = warns_once(lambda: p.getcoefformula(rowindex=1, colindex=0, parsed=1, bufsize=2),
                     deprecated("9.8", "use problem.slpGetCoefFormula instead."), old_names)
    assert got == (3.0, 6, types[:2], values[:2])
    for size in (0, 10001):
        with pytest.raises(IE, match="^Incorrect argument to getcoefformula or excessive "
                                     "buffersize$"):
            quiet(lambda: p.getcoefformula(1, 0, 1, size))


def test_getcoefs(p, warns_once, deprecated, quiet):
    p.slpChgCoefStr(1, 0, 1.0, "y")
    p.slpChgCoefStr(0, 1, 1.0, "x")
    p.nlpChgFormulaStr(1, "x * y")
    rows, cols = ["stale"] * 5, []
    assert warns_once(lambda: p.getcoefs(rows, cols),
                      deprecated("9.8", "use problem.slpGetCoefs instead.")) is None
    # Plain numbers, sorted; the row formula of row 1 has the column -1000.
    assert (rows, cols) == ([0, 1, 1], [1, -1000, 0])
    only = [1]
    quiet(lambda: p.getcoefs(None, only))
    assert only == [1, -1000, 0]
    quiet(lambda: p.getcoefs(colindex=only))
    assert only == [1, -1000, 0]
    with pytest.raises(IE, match="^Wrong arguments in getcoefs$"):
        quiet(lambda: p.getcoefs(rows, cols, 3))


def test_nlpgetformula(p, warns_once, deprecated, quiet):
    p.nlpChgFormula(1, 1, *X_SQUARED_MINUS_Y)
    got = warns_once(lambda: p.nlpgetformula("r1", 1),
                     deprecated("9.8", "use problem.nlpGetFormula instead."))
    assert got == (6, *map(list, p.nlpGetFormula(1, 1)))
    assert quiet(lambda: p.nlpgetformula(1, 1, None, None)) == (6, None, None)
    # Lists given are filled in place; their length bounds the tokens read.
    types, values = [0] * 6, [0.0] * 6
    got = quiet(lambda: p.nlpgetformula(1, True, types, values))
    assert got[1] is types and got[2] is values
    assert (types, values) == tuple(map(list, X_SQUARED_MINUS_Y))
    types, values = [0] * 3, [0.0] * 8
    assert quiet(lambda: p.nlpgetformula(1, 1, types, value=None))[0] == 6
    assert types == X_SQUARED_MINUS_Y[0][:3]
    # An omitted list is made even when the other is given as None or as a list.
    assert quiet(lambda: p.nlpgetformula(1, 1, value=None)) == (6, X_SQUARED_MINUS_Y[0], None)
    values = [0.0] * 2
    count, made, given = quiet(lambda: p.nlpgetformula(1, 1, value=values))
    assert (count, made, given) == (6, X_SQUARED_MINUS_Y[0][:2], X_SQUARED_MINUS_Y[1][:2])
    with pytest.raises(kx.ModelError, match="^Unexpected argument to conv_arr2obj$"):
        quiet(lambda: p.nlpgetformula(1, 1, (0,) * 6))
    with pytest.raises(IE, match="^Value is not an integer$"):
        quiet(lambda: p.nlpgetformula(1, 1, ["a"]))


def test_slpgetcoefformula(p, warns_once, deprecated, quiet):
    p.slpChgCoef(0, 1, 2.0, 1, *X_TIMES_Y)
    got = warns_once(lambda: p.slpgetcoefformula(0, "y", 1),
                     deprecated("9.8", "use problem.slpGetCoefFormula instead."))
    factor, types, values = p.slpGetCoefFormula(0, 1, 1)
    assert got == (factor, 4, types, values) == (2.0, 4, *map(list, X_TIMES_Y))
    assert quiet(lambda: p.slpgetcoefformula(0, 1, 1, None, None)) == (2.0, 4, None, None)
    values = [9.0] * 4
    got = quiet(lambda: p.slpgetcoefformula(0, 1, 1, value=values))
    assert got == (2.0, 4, list(X_TIMES_Y[0]), list(X_TIMES_Y[1])) and got[3] is values
