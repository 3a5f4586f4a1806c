"""The nonlinear store of libkrvn through its C API: formula pieces on both handles, token
validation, formula text, evaluation with user functions, row and column data, and interplay
with deletion."""
import ctypes as C
import math
import threading

import pytest

INT, DBL = C.c_int, C.c_double
SIGNATURES = {
    "KNLPgetlasterror": "xIc", "KRVNaddnames": "picii",
    "KRVNdelrows": "piI", "KRVNdelcols": "piI", "KRVNgetnamelist": "piciIii",
    "KNLPaddcoefs": "xiIIDIiID", "KNLPloadcoefs": "xiIIDIiID", "KNLPchgcoef": "xiiDiID",
    "KNLPchgccoef": "xiiDc", "KNLPgetccoef": "xiiDci", "KNLPgetcoefformula": "xiiDiiIID",
    "KNLPgetcoefs": "xIII", "KNLPdelcoefs": "xiII", "KNLPevaluatecoef": "xiiD",
    "KNLPevaluateformula": "xiIDD", "KNLPadduserfunction": "xciiiixxI",
    "KNLPsetfunctionerror": "x",
    "KRVNnlpgetformula": "piiiIID", "KRVNnlpgetformula_witharraysizes": "piiiIIlDl",
    "KRVNnlpgetformulastr": "piciI", "KRVNnlpchgformula": "piiID",
    "KRVNnlpchgformula_witharraysizes": "piiIlDl", "KRVNnlpchgformulastr": "pic",
    "KRVNnlpaddformulas_witharraysizes": "piIlIliIlDl",
    "KRVNnlpgetformularows_witharraysizes": "pIIl", "KRVNnlpdelformulas_witharraysizes": "piIl",
    "KRVNslpaddcoefs_witharraysizes": "piIlIlDlIliIlDl", "KRVNslpgetcoefs": "pIII",
    "KRVNslpgetcoefformula": "piiDiiIID", "KRVNslpgetcoefstr": "piiDciI",
    "KRVNslpchgcoefstr": "piiDc", "KRVNslpdelcoefs_witharraysizes": "piIlIl",
    "KRVNslpevaluatecoef": "piiD", "KRVNnlpevaluateformula_witharraysizes": "piIlDlD",
    "KNLPchgrowstatus": "xiI", "KNLPgetrowstatus": "xiI", "KRVNslpchgrowwt": "piD",
    "KRVNslpgetrowwt": "piD", "KRVNnlpsetinitval": "piID", "KRVNisprobinuse": "pI",
    "KNLPchgvar": "xiIDDDDDDIIII", "KNLPdelvars": "xiI", "KNLPgetcolinfo": "xiix",
    "KRVNslpgetrowinfo": "piix", "KRVNaddqmatrix64": "pilIID", "KRVNchgcoef": "piid",
    "KRVNnlpcalcslacks_witharraysizes": "pDlDl", "KNLPdestroyprob": "x", "KRVNinterrupt": "pi",
    "KRVNcopyprob": "ppc", "KNLPcopyprob": "xxc", "KRVNloadlp": "pciicDDDIIIDDD",
}

END, CON, COL, UFN, FN, LB, MARK, DELIM, OP = 0, 1, 10, 11, 12, 21, 22, 23, 31
UMINUS, POW, MUL, DIV, PLUS, MINUS = 1, 2, 3, 4, 5, 6
E = (END, 0.0)
USERFUNC = C.CFUNCTYPE(DBL, C.POINTER(DBL), C.c_void_p)
USERFUNC_DERIV = C.CFUNCTYPE(INT, C.POINTER(DBL), C.POINTER(DBL), C.POINTER(DBL), C.POINTER(DBL),
                             C.c_void_p)


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


def arr(ctype, values):
    return None if values is None else (ctype * max(len(values), 1))(*values)


def add_pieces(api, prob, pieces, fn="KNLPaddcoefs"):
    """pieces: (row, col, factor, [(type, value), ...]); returns the result code."""
    start, types, values = [0], [], []
    for piece in pieces:
        types += [t for t, _ in piece[3]]
        values += [v for _, v in piece[3]]
        start.append(len(types))
    return getattr(api, fn)(prob.nlp, len(pieces), arr(INT, [p[0] for p in pieces]),
                            arr(INT, [p[1] for p in pieces]),
                            arr(DBL, [p[2] for p in pieces]), arr(INT, start), 1,
                            arr(INT, types), arr(DBL, values))


def row_formula(api, prob, row, parsed=1):
    n = INT()
    assert api.KRVNnlpgetformula(prob, row, parsed, 0, C.byref(n), None, None) == 0, \
        api.error(prob)
    t, v = (INT * max(n.value, 1))(), (DBL * max(n.value, 1))()
    assert api.KRVNnlpgetformula(prob, row, parsed, n.value, C.byref(n), t, v) == 0
    return list(zip(t[:n.value], v[:n.value]))


def set_row_formula(api, prob, row, tokens, parsed=1):
    return api.KRVNnlpchgformula(prob, row, parsed, arr(INT, [t for t, _ in tokens]),
                                 arr(DBL, [v for _, v in tokens]))


def formula_text(api, prob, row):
    n = INT()
    assert api.KRVNnlpgetformulastr(prob, row, None, 0, C.byref(n)) == 0, api.error(prob)
    buf = C.create_string_buffer(n.value + 1)
    assert api.KRVNnlpgetformulastr(prob, row, buf, n.value + 1, C.byref(n)) == 0
    return buf.value.decode()


def evaluate(api, prob, tokens, parsed=1):
    out = DBL()
    rc = api.KNLPevaluateformula(prob.nlp, parsed, arr(INT, [t for t, _ in tokens]),
                                 arr(DBL, [v for _, v in tokens]), C.byref(out))
    return rc, out.value


def pairs(api, fn, handle):
    n = INT()
    assert getattr(api, fn)(handle, C.byref(n), None, None) == 0
    r, c = (INT * max(n.value, 1))(), (INT * max(n.value, 1))()
    assert getattr(api, fn)(handle, C.byref(n), r, c) == 0
    return list(zip(r[:n.value], c[:n.value]))


X, Y, Z = [2.0, 0.5, 3.0]  # values of columns x, y, z (initial values)


@pytest.fixture
def model(api, prob):
    """Columns x, y, z (named) with initial values X, Y, Z; three free rows."""
    assert api.KRVNaddcols64(prob, 3, 0, None, None, None, None, arr(DBL, [-10] * 3), None) == 0
    assert api.KRVNaddnames(prob, 2, b"x\0y\0z\0", 0, 2) == 0
    assert api.KRVNaddrows64(prob, 3, 0, b"NNN", arr(DBL, [0] * 3), None, None, None,
                             None) == 0
    assert api.KRVNnlpsetinitval(prob, 3, arr(INT, [0, 1, 2]), arr(DBL, [X, Y, Z])) == 0
    return prob


def call(code, *args):
    """Function call in RPN: marker, arguments last to first, function token."""
    out = [(MARK, 0.0)]
    for a in reversed(args):
        out += a
    return out + [(FN, float(code))]


x, y, z = [(COL, 0.0)], [(COL, 1.0)], [(COL, 2.0)]


def c(v):
    return [(CON, float(v))]


def op(a, b, code):
    return a + b + [(OP, float(code))]


ROUND_TRIPS = [
    # (RPN without End, value at (X, Y, Z), formula text)
    (c(2.5), 2.5, "2.5"),
    (c(-2), -2.0, "(-2)"),
    (x, X, "x"),
    (op(x, y, PLUS), X + Y, "x + y"),
    (op(x, y, MINUS), X - Y, "x - y"),
    (op(x, y, MUL), X * Y, "x * y"),
    (op(x, y, DIV), X / Y, "x / y"),
    (op(x, y, POW), X ** Y, "x ^ y"),
    (x + [(OP, UMINUS)], -X, "-x"),
    (op(x, op(y, z, MINUS), MINUS), X - (Y - Z), "x - (y - z)"),
    (op(op(x, y, MINUS), z, MINUS), X - Y - Z, "x - y - z"),
    (op(op(x, y, POW), z, POW), (X ** Y) ** Z, "(x ^ y) ^ z"),
    (op(x, op(y, z, POW), POW), X ** (Y ** Z), "x ^ y ^ z"),
    (op(x, y, POW) + [(OP, UMINUS)], -(X ** Y), "-x ^ y"),
    (op(x + [(OP, UMINUS)], y, POW), None, "(-x) ^ y"),  # (-2) ^ 0.5: no value
    (op(x, y, PLUS) + [(OP, UMINUS)], -(X + Y), "-(x + y)"),
    (op(op(x, y, PLUS), z, MUL), (X + Y) * Z, "(x + y) * z"),
    (op(x, c(-3), MUL), X * -3, "x * (-3)"),
    (c(2) + [(OP, UMINUS)], -2.0, "-(2)"),
    (op(c(2) + [(OP, UMINUS)], y, POW), None, "(-(2)) ^ y"),
    (call(14, x), math.log10(X), "log10(x)"),
    (call(15, x), math.log(X), "ln(x)"),
    (call(16, x), math.exp(X), "exp(x)"),
    (call(17, c(-1.5)), 1.5, "abs((-1.5))"),
    (call(18, x), math.sqrt(X), "sqrt(x)"),
    (call(27, x), math.sin(X), "sin(x)"),
    (call(28, x), math.cos(X), "cos(x)"),
    (call(29, x), math.tan(X), "tan(x)"),
    (call(30, y), math.asin(Y), "asin(y)"),
    (call(31, y), math.acos(Y), "acos(y)"),
    (call(32, x), math.atan(X), "atan(x)"),
    (call(33, x, y, z), min(X, Y, Z), "min(x, y, z)"),
    (call(34, x, y, z), max(X, Y, Z), "max(x, y, z)"),
    (call(36, x, y, z), X + Y + Z, "sum(x, y, z)"),
    (call(37, x, y, z), X * Y * Z, "prod(x, y, z)"),
    (call(46, y), 1.0, "sign(y)"),
    (call(49, y), math.erf(Y), "erf(y)"),
    (call(50, y), math.erfc(Y), "erfc(y)"),
    (call(35, x, c(0), c(0), c(1), c(2), c(3), c(2)), 2.0, "pwl(x, 0, 0, 1, 2, 3, 2)"),
    (call(35, y, c(0), c(0), c(1), c(2)), 1.0, "pwl(y, 0, 0, 1, 2)"),
    (call(35, x, c(0), c(0), c(1), c(1)), X, "pwl(x, 0, 0, 1, 1)"),  # end segment extended
    (call(35, x, *map(c, (0, 0, 2, 1, 2, 5, 3, 5))), 5.0,  # a jump at x: the right value
     "pwl(x, 0, 0, 2, 1, 2, 5, 3, 5)"),
    (op(call(27, op(x, y, MUL)), op(c(2), z, MUL), PLUS), math.sin(X * Y) + 2 * Z,
     "sin(x * y) + 2 * z"),
]


@pytest.mark.parametrize("rpn, value, text", ROUND_TRIPS, ids=[t for _, _, t in ROUND_TRIPS])
def test_formula_round_trips(api, model, rpn, value, text):
    tokens = rpn + [E]
    assert add_pieces(api, model, [(0, -1000, 1.0, tokens)]) == 0, api.error(model)
    assert row_formula(api, model, 0) == tokens
    assert formula_text(api, model, 0) == text
    # Infix tokens and text both convert back to the same RPN.
    infix = row_formula(api, model, 0, parsed=0)
    assert infix[-1] == E
    assert set_row_formula(api, model, 1, infix, parsed=0) == 0, api.error(model)
    assert row_formula(api, model, 1) == tokens
    assert api.KRVNnlpchgformulastr(model, 2, text.encode()) == 0, api.error(model)
    assert row_formula(api, model, 2) == tokens
    if value is not None:
        rc, got = evaluate(api, model, tokens)
        assert rc == 0, api.error(model)
        assert got == pytest.approx(value, rel=1e-14)
        out = DBL()
        assert api.KNLPevaluatecoef(model.nlp, 0, -1, C.byref(out)) == 0
        assert out.value == pytest.approx(value, rel=1e-14)


def test_text_input_forms(api, model):
    # Synonyms and spacing of the text syntax, quoted names, and names set later.
    assert api.KRVNaddnames(model, 2, b"x(0,1)\0", 2, 2) == 0
    cases = [("x**2", op(x, c(2), POW)), ("log(x)", call(15, x)),
             ('"x(0,1)" - -y', op(z, y + [(OP, UMINUS)], MINUS)),
             ("2^-x", op(c(2), x + [(OP, UMINUS)], POW)), ("(-0.25)", c(-0.25)),
             ("-2^2", op(c(2), c(2), POW) + [(OP, UMINUS)])]
    for text, rpn in cases:
        assert api.KRVNnlpchgformulastr(model, 0, text.encode()) == 0, api.error(model)
        assert row_formula(api, model, 0) == rpn + [E], text
    assert formula_text(api, model, 0) == "-2 ^ 2"
    assert set_row_formula(api, model, 0, z + [E]) == 0
    assert formula_text(api, model, 0) == '"x(0,1)"'
    for bad, word in [("sin(x", "position 5"), ("x +", "position 3"), ("foo(x)", "foo"),
                      ("nosuch", "nosuch"), ("x $ y", "'$'"), ("sin(x, y)", "1 argument")]:
        assert api.KRVNnlpchgformulastr(model, 0, bad.encode()) == 1, bad
        assert word in api.error(model), (bad, api.error(model))
    assert row_formula(api, model, 0) == z + [E]  # unchanged by the failures
    assert api.KRVNnlpchgformulastr(model, 0, b"") == 0  # the empty text removes it
    assert row_formula(api, model, 0) == []


def test_infix_tokens(api, model):
    L, R, D = (LB, 0.0), (MARK, 0.0), (DELIM, 0.0)
    cases = [(call(34, x, y, z), [(FN, 34.0), L] + x + [D] + y + [D] + z + [R, E]),
             (op(op(x, y, PLUS), z, MUL), [L] + x + [(OP, PLUS)] + y + [R, (OP, MUL)] + z + [E]),
             (op(x, y, MINUS) + [(OP, UMINUS)], [(OP, UMINUS), L] + x + [(OP, MINUS)] + y + [R, E])]
    for rpn, infix in cases:
        assert set_row_formula(api, model, 0, rpn + [E]) == 0
        assert row_formula(api, model, 0, parsed=0) == infix
    for bad in ([L] + x + [E], x + [R, E], x + [(OP, UMINUS)] + y + [E],
                [(OP, MINUS)] + x + [E], [(FN, 27.0)] + x + [E], [(FN, 27.0), L] + x + [D, R, E]):
        assert set_row_formula(api, model, 0, bad, parsed=0) == 1, bad
    assert row_formula(api, model, 0) == op(x, y, MINUS) + [(OP, UMINUS), E]


def test_pieces_combine_and_list(api, model):
    sin_x = call(27, x) + [E]
    assert add_pieces(api, model, [(0, -1000, 1.0, sin_x), (1, 2, 3.0, y + [E]),
                                   (1, -1, 1.0, sin_x), (1, -1000, -1.0, call(28, y) + [E]),
                                   (2, -1000, 4.0, [E]), (1, 2, 1.0, [E])]) == 0
    # A single row-formula piece reads back verbatim (the module's getBody relies on it).
    assert row_formula(api, model, 0) == sin_x
    assert row_formula(api, model, 1) == call(27, x) + call(28, y) + [(CON, -1.0), (OP, MUL),
                                                                       (OP, PLUS), E]
    assert formula_text(api, model, 1) == "sin(x) + cos(y) * (-1)"
    assert row_formula(api, model, 2) == [(CON, 4.0), E]  # an empty formula is F = 1
    # Coefficient (1, z): 3*y + 1 combined, factor 1.
    f, n = DBL(), INT()
    t, v = (INT * 8)(), (DBL * 8)()
    assert api.KRVNslpgetcoefformula(model, 1, 2, C.byref(f), 1, 8, C.byref(n), t, v) == 0
    assert (f.value, list(zip(t[:n.value], v[:n.value]))) == \
        (1.0, y + [(CON, 3.0), (OP, MUL), (CON, 1.0), (OP, PLUS), E])
    # A capacity below the count writes that many and reports the full count.
    t2 = (INT * 3)(99, 99, 99)
    assert api.KRVNslpgetcoefformula(model, 1, 2, None, 1, 2, C.byref(n), t2, None) == 0
    assert (n.value, list(t2)) == (6, [COL, CON, 99])
    assert pairs(api, "KRVNslpgetcoefs", model) == [(1, 2)]
    assert pairs(api, "KNLPgetcoefs", model.nlp) == [(0, -1000), (1, -1000), (1, 2),
                                                     (2, -1000)]
    assert (api.int_attr(model, 12016), api.int_attr(model, 12026)) == (3, 2)
    rows = (INT * 3)()
    assert api.KRVNnlpgetformularows_witharraysizes(model, C.byref(n), rows, 3) == 0
    assert list(rows) == [0, 1, 2]
    # Evaluation: factor x F, without the column; no formula at a position is an error.
    out = DBL()
    assert api.KNLPevaluatecoef(model.nlp, 1, 2, C.byref(out)) == 0
    assert out.value == pytest.approx(3 * Y + 1)
    assert api.KNLPevaluatecoef(model.nlp, 0, 1, C.byref(out)) == 1
    assert "no formula" in api.error(model)
    # KNLPdelcoefs: a missing position is fine; the user-level delete refuses it.
    assert api.KNLPdelcoefs(model.nlp, 2, arr(INT, [1, 0]), arr(INT, [-1000, 1])) == 0
    assert row_formula(api, model, 1) == []
    assert api.KRVNslpdelcoefs_witharraysizes(model, 1, arr(INT, [0]), 1, arr(INT, [1]), 1) == 1
    assert api.KRVNslpdelcoefs_witharraysizes(model, 1, arr(INT, [1]), 1, arr(INT, [2]), 1) == 0
    assert pairs(api, "KNLPgetcoefs", model.nlp) == [(0, -1000), (2, -1000)]


def test_text_getters_and_setters(api, model):
    assert api.KRVNslpchgcoefstr(model, 0, 1, None, b"exp(z) / 2") == 0, api.error(model)
    f = DBL()
    buf, n = C.create_string_buffer(64), INT()
    assert api.KRVNslpgetcoefstr(model, 0, 1, C.byref(f), buf, 64, C.byref(n)) == 0
    assert (f.value, buf.value, n.value) == (1.0, b"exp(z) / 2", 10)
    # Factor kept by a NULL factor; the deprecated getter reports truncation.
    assert api.KNLPchgccoef(model.nlp, 0, 1, None, b"z") == 0
    assert api.KNLPgetccoef(model.nlp, 0, 1, C.byref(f), buf, 64) == 0
    assert (f.value, buf.value) == (1.0, b"z")
    assert api.KNLPchgccoef(model.nlp, 0, 1, arr(DBL, [2.5]), None) == 0
    assert api.KNLPgetccoef(model.nlp, 0, 1, C.byref(f), buf, 64) == 0
    assert (f.value, buf.value) == (2.5, b"")
    assert api.KNLPchgccoef(model.nlp, 0, 1, None, b"sin(x) * cos(y)") == 0
    assert api.KNLPgetccoef(model.nlp, 0, 1, C.byref(f), buf, 4) == 1
    assert (f.value, buf.value) == (2.5, b"sin")
    assert api.KNLPchgccoef(model.nlp, 0, 1, None, None) == 1
    assert api.KNLPgetccoef(model.nlp, 0, 9, C.byref(f), buf, 64) < 0


def bad_pieces():
    ok = call(27, x) + [E]
    return [
        ("unknown token type", [(0, -1000, 1.0, [(24, 0.0), E])], "unknown token type 24"),
        ("missing End", [(0, -1000, 1.0, x)], "not terminated"),
        ("End before the end", [(0, -1000, 1.0, x + [E] + y + [E])], "End token before"),
        ("bad function code", [(0, -1000, 1.0, [(MARK, 0), (COL, 0), (FN, 13), E])],
         "unknown function code 13"),
        ("column out of range", [(0, -1000, 1.0, [(COL, 3.0), E])], "column 3"),
        ("negative column token", [(0, -1000, 1.0, [(COL, -1.0), E])], "column -1"),
        ("fractional column", [(0, -1000, 1.0, [(COL, 0.5), E])], "column 0.5"),
        ("unknown operator", [(0, -1000, 1.0, x + y + [(OP, 7), E])], "operator code 7"),
        ("missing operand", [(0, -1000, 1.0, x + [(OP, PLUS), E])], "missing an operand"),
        ("two values left", [(0, -1000, 1.0, x + y + [E])], "leaves 2 values"),
        ("unary function with 2 arguments", [(0, -1000, 1.0, call(27, x, y) + [E])],
         "takes 1 argument"),
        ("function without marker", [(0, -1000, 1.0, x + [(FN, 27), E])], "argument marker"),
        ("marker without function", [(0, -1000, 1.0, [(MARK, 0)] + x + [E])], "marker"),
        ("infix token in RPN", [(0, -1000, 1.0, [(LB, 0)] + x + [E])], "only valid in infix"),
        ("unregistered user function", [(0, -1000, 1.0, [(MARK, 0)] + x + [(UFN, 1), E])],
         "not registered"),
        ("NaN constant", [(0, -1000, 1.0, [(CON, math.nan), E])], "not a finite"),
        ("pwl with even arguments", [(0, -1000, 1.0, call(35, x, c(0)) + [E])], "pwl"),
        ("row out of range", [(3, -1000, 1.0, ok)], "row index 3"),
        ("coefficient column out of range", [(0, 3, 1.0, ok)], "column index 3"),
        ("NaN factor", [(0, 1, math.nan, ok)], "factor"),
        ("second formula bad", [(0, -1000, 1.0, ok), (1, 0, 1.0, [(COL, 9), E])],
         "formula 1, token 0"),
    ]


@pytest.mark.parametrize("pieces, word", [b[1:] for b in bad_pieces()],
                         ids=[b[0] for b in bad_pieces()])
def test_invalid_formulas_change_nothing(api, model, pieces, word):
    before = [(1, 1, 2.0, y + [E])]
    assert add_pieces(api, model, before) == 0
    assert add_pieces(api, model, pieces) == 1
    assert word in api.error(model), api.error(model)
    code, buf = INT(), C.create_string_buffer(512)
    assert api.KNLPgetlasterror(model.nlp, C.byref(code), buf) == 0
    assert code.value == 1 and buf.value.decode().startswith("KNLPaddcoefs: ")
    assert pairs(api, "KNLPgetcoefs", model.nlp) == [(1, 1)]
    assert add_pieces(api, model, pieces, fn="KNLPloadcoefs") == 1
    assert pairs(api, "KNLPgetcoefs", model.nlp) == [(1, 1)]


def test_array_sizes_and_starts(api, model):
    def rows_formulas(n, rows, start, types, values, nt=None, nv=None):
        return api.KRVNnlpaddformulas_witharraysizes(
            model, n, arr(INT, rows), len(rows), arr(INT, start), len(start), 1,
            arr(INT, types), len(types) if nt is None else nt, arr(DBL, values),
            len(values) if nv is None else nv)

    # A declared size below the count the starts imply, and starts that go backwards.
    assert rows_formulas(1, [0], [0, 2], [COL, END], [0, 0], nt=1) == 1
    assert "size of 'type' (1) is smaller than required (2)" in api.error(model)
    assert rows_formulas(2, [0, 1], [0, 2, 1], [COL, END], [0, 0]) == 1
    assert "formula starts" in api.error(model)
    assert rows_formulas(1, [0], [0], [COL, END], [0, 0]) == 1  # n + 1 starts needed
    assert rows_formulas(2, [0, 0], [0, 2, 4], [COL, END] * 2, [0, 0, 1, 0]) == 1
    assert "listed twice" in api.error(model)
    assert rows_formulas(1, [0], [0, 2], [COL, END], [1, 0]) == 0
    assert rows_formulas(1, [0], [0, 2], [COL, END], [1, 0]) == 1  # row 0 has one already
    assert "already has a formula" in api.error(model)
    # Sized single formulas are never read past their declared end, even when End follows.
    types, values = arr(INT, [COL, END]), arr(DBL, [0, 0])
    assert api.KRVNnlpchgformula_witharraysizes(model, 1, 1, types, 1, values, 1) == 1
    assert "not terminated" in api.error(model)
    out = DBL()
    assert api.KRVNnlpevaluateformula_witharraysizes(model, 1, types, 2, values, 1,
                                                     C.byref(out)) == 1
    assert api.KRVNnlpevaluateformula_witharraysizes(model, 1, types, 2, values, 2,
                                                     C.byref(out)) == 0
    assert out.value == X
    # Coefficients: existing positions and negative columns refused by the user-level add.
    def add_coefs(rows, cols):
        n = len(rows)
        return api.KRVNslpaddcoefs_witharraysizes(
            model, n, arr(INT, rows), n, arr(INT, cols), n, None, 0,
            arr(INT, range(0, 2 * n + 1, 2)), n + 1, 1, arr(INT, [CON, END] * n), 2 * n,
            arr(DBL, [2, 0] * n), 2 * n)

    assert add_coefs([0], [1]) == 0
    assert add_coefs([0], [1]) == 1 and "already has a formula" in api.error(model)
    assert add_coefs([1], [-1000]) == 1 and "negative" in api.error(model)
    assert add_coefs([1, 1], [2, 2]) == 1 and "listed twice" in api.error(model)
    assert pairs(api, "KRVNslpgetcoefs", model) == [(0, 1)]


def test_getters_follow_the_size_protocol(api, model):
    assert add_pieces(api, model, [(0, -1000, 1.0, op(x, y, PLUS) + [E])]) == 0
    n = INT()
    t, v = (INT * 2)(), (DBL * 2)()
    assert api.KRVNnlpgetformula_witharraysizes(model, 0, 1, 4, C.byref(n), t, 2, v, 1) == 0
    assert (n.value, list(t), list(v)) == (4, [COL, COL], [0.0, 0.0])
    assert api.KRVNnlpgetformula_witharraysizes(model, 0, 1, -1, C.byref(n), None, 0, None,
                                                0) == 1
    assert api.KRVNnlpgetformula_witharraysizes(model, 0, 2, 0, C.byref(n), None, 0, None,
                                                0) == 1
    assert api.KRVNnlpgetformula(model, 5, 1, 0, C.byref(n), None, None) == 1
    assert "row index 5" in api.error(model)
    assert api.KRVNnlpgetformula(model, 1, 1, 0, C.byref(n), None, None) == 0
    assert n.value == 0  # a row without formula


@pytest.fixture
def userfunc(api, model):
    """Registers f(a, b) = a * 10 + b, recording the calling threads; set fail=True to make
    it report a failure through KNLPsetfunctionerror."""
    state = {"threads": [], "fail": False}

    def f(values, _data):
        state["threads"].append(threading.get_ident())
        if state["fail"]:
            api.KNLPsetfunctionerror(model.nlp)
            return 0.0
        return values[0] * 10 + values[1]

    state["fn"] = USERFUNC(f)
    name = C.create_string_buffer(b"tens")
    index = INT()
    assert api.KNLPadduserfunction(model.nlp, name, 2, 2, 1, 0, C.cast(state["fn"], C.c_void_p),
                                   None, C.byref(index)) == 0, api.error(model)
    name.value = b"XXXX"  # the library keeps its own copy of the name
    state["index"] = index.value
    return state


def test_user_function_is_stored_and_called(api, model, userfunc):
    k = userfunc["index"]
    assert k == 1 and api.int_attr(model, 12007) == 1
    need, buf = INT(), C.create_string_buffer(16)
    assert api.KRVNgetnamelist(model, 7, buf, 16, C.byref(need), 0, 0) == 0
    assert buf.value == b"tens"
    tens = [(MARK, 0.0)] + y + x + [(UFN, float(k))]  # tens(x, y)
    rc, value = evaluate(api, model, tens + [E])
    assert (rc, value) == (0, X * 10 + Y)
    assert userfunc["threads"] == [threading.get_ident()]
    # Stored in a row and read back, as text too; evaluated from a second Python thread.
    assert add_pieces(api, model, [(0, -1000, 2.0, op(tens, c(1), PLUS) + [E])]) == 0
    assert formula_text(api, model, 0) == "(tens(x, y) + 1) * 2"
    results = []
    worker = threading.Thread(
        target=lambda: results.append(api.KNLPevaluatecoef(model.nlp, 0, -1000,
                                                           C.byref(out))))
    out = DBL()
    worker.start()
    worker.join()
    assert results == [0] and out.value == 2 * (X * 10 + Y + 1)
    assert userfunc["threads"][-1] == worker.ident
    # The wrong argument count and an unknown index are refused when a formula is given.
    assert evaluate(api, model, [(MARK, 0.0)] + x + [(UFN, float(k)), E])[0] == 1
    assert "takes 2 arguments, not 1" in api.error(model)
    assert evaluate(api, model, [(MARK, 0.0)] + x + y + [(UFN, 2.0), E])[0] == 1


def test_user_functions_end_with_their_companion(api, lib, model, userfunc):
    # A new companion starts without user functions: index 1 is then its own function.
    assert api.KNLPdestroyprob(model.nlp) == 0
    create = lib["KNLPcreateprob"]
    create.argtypes = (C.POINTER(C.c_void_p), C.POINTER(C.c_void_p))
    assert create(C.byref(model.nlp), C.byref(model.prob)) == 0
    assert api.int_attr(model, 12007) == 0
    call_first = [(MARK, 0.0)] + y + x + [(UFN, 1.0), E]
    assert evaluate(api, model, call_first)[0] == 1
    halves = USERFUNC(lambda v, d: v[0] / 2 + v[1])
    index = INT()
    assert api.KNLPadduserfunction(model.nlp, b"halves", 2, 2, 1, 0, C.cast(halves, C.c_void_p),
                                   None, C.byref(index)) == 0
    assert index.value == 1
    assert api.KRVNnlpsetinitval(model, 2, arr(INT, [0, 1]), arr(DBL, [X, Y])) == 0
    assert evaluate(api, model, call_first) == (0, X / 2 + Y)
    assert userfunc["threads"] == []


@pytest.fixture
def other(lib, prob):
    """A second problem pair."""
    pair = type(prob)(lib)
    yield pair
    pair.destroy(lib)


def register(api, prob, name, fn, kind=2, nargs=2):
    index = INT()
    assert api.KNLPadduserfunction(prob.nlp, name, kind, nargs, 1, 0, C.cast(fn, C.c_void_p),
                                   None, C.byref(index)) == 0, api.error(prob)
    return index.value


def copy_with_tens_row(api, src, dst, register_own=lambda: None):
    """Row 0 of src = tens(x, y); copies src into dst, calling register_own between the optimizer
    and the nonlinear copy (where the module registers the copy's own user functions)."""
    assert add_pieces(api, src, [(0, -1000, 1.0, [(MARK, 0.0)] + y + x + [(UFN, 1.0), E])]) == 0
    assert api.KRVNcopyprob(dst, src, b"") == 0
    register_own()
    assert api.KNLPcopyprob(dst.nlp, src.nlp, None) == 0, api.error(dst)
    assert api.int_attr(dst, 12007) == 1


def row_value(api, prob, row):
    out = DBL()
    rc = api.KNLPevaluatecoef(prob.nlp, row, -1000, C.byref(out))
    return rc, out.value


OWN = [
    # (what the copy registers before the nonlinear copy, whether it is kept)
    ((b"tens", 2, 2), True),
    (None, False),
    ((b"other", 2, 2), False),
    ((b"tens", 2, 1), False),
    ((b"tens", 5, 2), False),
]


@pytest.mark.parametrize("own, kept", OWN,
                         ids=["same", "none", "other-name", "other-nargs", "other-kind"])
def test_copies_call_only_their_own_user_functions(api, model, userfunc, other, own, kept):
    calls = []
    value_fn = USERFUNC(lambda v, d: calls.append(1) or v[0] + 100 * v[1])
    deriv_fn = USERFUNC_DERIV(lambda v, dl, r, dv, d: calls.append(1) or 1)
    copy_with_tens_row(api, model, other, lambda: own and register(
        api, other, own[0], value_fn if own[1] == 2 else deriv_fn, own[1], own[2]))
    rc, value = row_value(api, other, 0)
    if kept:
        assert (rc, value) == (0, X + 100 * Y) and calls == [1]
    else:
        assert rc == 1 and "user function 1 (tens) is not available" in api.error(other)
        assert calls == []
    assert userfunc["threads"] == []  # the source's function is never called for the copy
    assert row_value(api, model, 0) == (0, X * 10 + Y)


def test_recreated_companion_has_no_user_functions_to_copy_into(api, lib, model, userfunc,
                                                               other):
    # The old companion's registration goes with it: a later copy with the same names finds
    # nothing to keep.
    calls = []
    old = USERFUNC(lambda v, d: calls.append(1) or 0.0)

    def replace_companion():
        register(api, other, b"tens", old)
        assert api.KNLPdestroyprob(other.nlp) == 0
        create = lib["KNLPcreateprob"]
        create.argtypes = (C.POINTER(C.c_void_p), C.POINTER(C.c_void_p))
        assert create(C.byref(other.nlp), C.byref(other.prob)) == 0

    copy_with_tens_row(api, model, other, replace_companion)
    assert row_value(api, other, 0)[0] == 1
    assert "is not available" in api.error(other)
    assert calls == [] and userfunc["threads"] == []


def test_user_functions_survive_a_load(api, model, userfunc):
    assert api.KRVNloadlp(model, b"", 0, 0, *[None] * 10) == 0
    assert api.int_attr(model, 12007) == 1
    tens = [(MARK, 0.0)] + c(2) + c(1) + [(UFN, float(userfunc["index"])), E]
    assert evaluate(api, model, tens) == (0, 12.0)


def test_user_function_failure(api, model, userfunc):
    userfunc["fail"] = True
    tens = [(MARK, 0.0)] + y + x + [(UFN, float(userfunc["index"])), E]
    rc, _ = evaluate(api, model, tens)
    assert rc == 6
    assert "user function evaluation failed (tens)" in api.error(model)
    userfunc["fail"] = False
    assert evaluate(api, model, tens) == (0, X * 10 + Y)
    # A stop request made inside the evaluation: no further user function is called.
    calls = len(userfunc["threads"])
    stopper = USERFUNC(lambda v, d: api.KRVNinterrupt(model, 9) or v[0])
    index = INT()
    assert api.KNLPadduserfunction(model.nlp, b"stop", 2, 1, 1, 0, C.cast(stopper, C.c_void_p),
                                   None, C.byref(index)) == 0
    stop_then_tens = op([(MARK, 0.0)] + x + [(UFN, float(index.value))], tens[:-1], PLUS)
    assert evaluate(api, model, stop_then_tens + [E])[0] == 2
    assert "stopped before a user function call" in api.error(model)
    assert len(userfunc["threads"]) == calls
    assert evaluate(api, model, tens) == (0, X * 10 + Y)  # a new evaluation runs again
    # Outside an evaluation there is nothing to mark.
    assert api.KNLPsetfunctionerror(model.nlp) == 2


def test_evaluation_keeps_the_problem_open_to_its_user_functions(api, model):
    # While a user function runs, the pair is busy: its own calls are served, another thread's
    # calls answer 1056 at once instead of waiting, and changes from inside are refused.
    entered, release, seen = threading.Event(), threading.Event(), {}

    def f(values, _data):
        n, inuse = INT(), INT()
        seen["inside"] = api.KNLPgetcoefs(model.nlp, C.byref(n), None, None)
        seen["change"] = add_pieces(api, model, [(0, -1000, 1.0, x + [E])])
        api.KRVNisprobinuse(model, C.byref(inuse))
        seen["inuse"] = inuse.value
        entered.set()
        release.wait(10)
        return values[0] + 1

    fn, index = USERFUNC(f), INT()
    assert api.KNLPadduserfunction(model.nlp, b"slow", 2, 1, 1, 0, C.cast(fn, C.c_void_p), None,
                                   C.byref(index)) == 0
    result = []
    worker = threading.Thread(target=lambda: result.append(
        evaluate(api, model, [(MARK, 0.0)] + x + [(UFN, float(index.value)), E])))
    worker.start()
    assert entered.wait(10)
    n = INT()
    assert api.KNLPgetcoefs(model.nlp, C.byref(n), None, None) == 1056
    release.set()
    worker.join()
    assert result == [(0, X + 1)]
    assert seen == {"inside": 0, "change": 2, "inuse": 1}
    assert api.KNLPgetcoefs(model.nlp, C.byref(n), None, None) == 0 and n.value == 0


@pytest.mark.parametrize("args, word", [
    ((b"f", 3, 1, 1, 0), "function type 3"), ((b"f", 2, 0, 1, 0), "argument count 0"),
    ((b"f", 2, 1, 2, 0), "return count 2"), ((b"f", 2, 1, 1, 1), "options 1"),
    ((None, 2, 1, 1, 0), "name is NULL"),
])
def test_user_function_registration_refusals(api, model, args, word):
    keep = USERFUNC(lambda v, d: 0.0)
    index = INT()
    assert api.KNLPadduserfunction(model.nlp, *args, C.cast(keep, C.c_void_p), None,
                                   C.byref(index)) == 1
    assert word in api.error(model)
    assert api.KNLPadduserfunction(model.nlp, b"f", 2, 1, 1, 0, None, None, C.byref(index)) == 1
    assert api.int_attr(model, 12007) == 0


def test_evaluation_errors(api, model):
    for rpn, word in [(call(15, op(x, x, MINUS)), "logarithm"), (op(x, c(0), DIV), "division"),
                      (call(18, c(-1)), "square root"), (op(c(-2), y, POW), "non-integer"),
                      (op(c(0), c(-1), POW), "zero to a negative"),
                      (call(16, c(1000)), "not a finite"),
                      (call(35, x, c(1), c(0), c(0), c(1)), "ascending")]:
        assert evaluate(api, model, rpn + [E])[0] == 6, word
        assert word in api.error(model)


def test_deletion_interplay(api, model):
    # Row 1: x * z (coefficient formula on z); row 2: a row formula in z.
    assert add_pieces(api, model, [(1, 2, 1.0, x + [E]), (2, -1000, 1.0, call(27, z) + [E])]) == 0
    for col in (0, 2):
        assert api.KRVNdelcols(model, 1, arr(INT, [col])) == 1
        assert "formula" in api.error(model)
    assert api.int_attr(model, 1214) == 3
    assert api.KRVNdelcols(model, 1, arr(INT, [1])) == 0  # y is free: z becomes column 1
    assert row_formula(api, model, 2) == call(27, [(COL, 1.0)]) + [E]
    assert pairs(api, "KNLPgetcoefs", model.nlp) == [(1, 1), (2, -1000)]
    # Deleting a row drops its formulas; later rows move down with theirs.
    assert api.KRVNdelrows(model, 1, arr(INT, [1])) == 0
    assert pairs(api, "KNLPgetcoefs", model.nlp) == [(1, -1000)]
    assert api.KRVNdelcols(model, 1, arr(INT, [0])) == 0  # x no longer used
    assert row_formula(api, model, 1) == call(27, [(COL, 0.0)]) + [E]


def test_row_status_weight_and_initial_values(api, model):
    st, wt = INT(), DBL()
    assert api.KNLPchgrowstatus(model.nlp, 2, arr(INT, [0x800])) == 0
    assert api.KRVNslpchgrowwt(model, 2, arr(DBL, [0.0])) == 0
    assert api.KRVNslpchgrowwt(model, 1, arr(DBL, [-1.0])) == 1
    assert api.KRVNaddrows64(model, 1, 0, b"N", arr(DBL, [0]), None, None, None, None) == 0
    assert api.KRVNdelrows(model, 1, arr(INT, [0])) == 0
    got = []
    for r in range(3):
        assert api.KNLPgetrowstatus(model.nlp, r, C.byref(st)) == 0
        assert api.KRVNslpgetrowwt(model, r, C.byref(wt)) == 0
        got.append((st.value, wt.value))
    assert got == [(0, 1.0), (0x800, 0.0), (0, 1.0)]
    assert api.KRVNslpchgrowwt(model, 1, None) == 0
    assert api.KRVNslpgetrowwt(model, 1, C.byref(wt)) == 0 and wt.value == 1.0
    assert api.KNLPgetrowstatus(model.nlp, 3, C.byref(st)) == 1
    # Initial values are the evaluation point; refused input changes nothing.
    assert api.KRVNnlpsetinitval(model, 2, arr(INT, [0, 3]), arr(DBL, [5, 5])) == 1
    assert api.KRVNnlpsetinitval(model, 1, arr(INT, [0]), arr(DBL, [math.nan])) == 1
    assert evaluate(api, model, x + [E]) == (0, X)
    assert api.KRVNnlpsetinitval(model, 1, arr(INT, [0]), arr(DBL, [-4])) == 0
    assert evaluate(api, model, x + [E]) == (0, -4.0)


class AllType(C.Structure):
    _fields_ = [("value", C.c_double), ("tag", INT)]  # the union read through its double


def info(api, fn, handle, kind, index):
    out = AllType()
    rc = getattr(api, fn)(handle, kind, index, C.byref(out))
    if rc != 0:
        return rc
    return C.cast(C.byref(out), C.POINTER(INT))[0] if out.tag == 1 else out.value


def test_slp_variable_records_and_information(api, model):
    # The objective transfer of the module: determining row set, then cleared with the record.
    def chgvar(col, detrow=None, initial=None, stepbound=None, penalty=None):
        # (col, detrow, initstepbound, stepbound, penalty, damp, initial, value, 4 ints)
        return api.KNLPchgvar(model.nlp, col, detrow, None, stepbound, penalty, None, initial,
                              None, None, None, None, None)

    assert chgvar(2, detrow=arr(INT, [1])) == 0
    assert chgvar(1, initial=arr(DBL, [7.0])) == 0
    assert [info(api, "KNLPgetcolinfo", model.nlp, 6, c) for c in range(3)] == [-1, -1, 1]
    assert info(api, "KNLPgetcolinfo", model.nlp, 2, 1) == 7.0
    assert chgvar(2, detrow=arr(INT, [3])) == 1
    assert chgvar(2, stepbound=arr(DBL, [1.5])) == 0
    assert info(api, "KNLPgetcolinfo", model.nlp, 3, 2) == 1.5
    assert chgvar(2, penalty=arr(DBL, [1.0])) == 0
    assert chgvar(2, penalty=arr(DBL, [-1.0])) == 1
    assert "step-bound penalty -1 is not a finite value >= 0" in api.error(model)
    assert api.KNLPdelvars(model.nlp, 2, arr(INT, [2, 1])) == 0
    assert info(api, "KNLPgetcolinfo", model.nlp, 6, 2) == -1
    assert info(api, "KNLPgetcolinfo", model.nlp, 2, 1) == 0.0  # no initial value: 0
    assert info(api, "KNLPgetcolinfo", model.nlp, 9, 0) == 1
    assert "Invalid column information type 9" in api.error(model)
    # Row 0: 2x + y^2 + 2*0.5*x*z + sin(y) + 3*exp(z)*x, all at the current point.
    assert api.KRVNnlpsetinitval(model, 2, arr(INT, [1, 2]), arr(DBL, [Y, Z])) == 0
    assert api.KRVNchgcoef(model, 0, 0, 2.0) == 0
    assert api.KRVNaddqmatrix64(model, 0, 2, arr(INT, [1, 0]), arr(INT, [1, 2]),
                                arr(DBL, [1.0, 0.5])) == 0
    assert add_pieces(api, model, [(0, -1000, 1.0, call(27, y) + [E]),
                                   (0, 0, 3.0, call(16, z) + [E])]) == 0
    activity = 2 * X + Y * Y + X * Z + math.sin(Y) + 3 * math.exp(Z) * X
    assert info(api, "KRVNslpgetrowinfo", model, 1, 0) == pytest.approx(activity)
    assert info(api, "KRVNslpgetrowinfo", model, 2, 0) == pytest.approx(-activity)
    assert [info(api, "KRVNslpgetrowinfo", model, 5, r) for r in (0, 1)] == [1, 0]
    slack = (DBL * 3)()
    assert api.KRVNnlpcalcslacks_witharraysizes(model, arr(DBL, [1, 0, 0]), 3, slack, 3) == 0
    assert list(slack) == [-5.0, 0.0, 0.0]  # 2*1 + 3*exp(0)*1 at x = (1, 0, 0)
    assert api.KRVNnlpcalcslacks_witharraysizes(model, arr(DBL, [1, 0]), 2, slack, 3) == 1
    assert info(api, "KRVNslpgetrowinfo", model, 3, 0) == 1.0
