# Row formulas and coefficient formulas of korvex.problem (rows for src/api/gen_methods.py).
#
# A row formula adds f(x) to the activity of its row; a coefficient formula at (row, col) adds
# factor * f(x) * x[col]. Tokens are pairs of a type code and a value, closed by an End token;
# `parsed` 1 means reverse Polish order, 0 infix. The library validates the tokens.
#
# The getters use the two-call size protocol: the first call reports the size, the second
# fills buffers of that size, and a second count above it (the formula grew in between) is an
# error, never a silently cut result.

_FORMULAS = "Nonlinear formulas"
_ROW = Arg("row", "row", doc="the row: an index, a constraint or a row name")
_COL = Arg("col", "col", doc="the column: an index, a variable or a column name")
_PARSED = Arg("parsed", "int", doc="1 for tokens in reverse Polish order, 0 for infix tokens")
_TYPE = Arg("type", "intvec", required=True, doc="the token type codes")
_VALUE = Arg("value", "dblvec", required=True, doc="the token values, one per type code")
_ROWIND = Arg("rowind", "rowvec", required=True, doc="the rows")
_COLIND = Arg("colind", "colvec", required=True, doc="the columns, one per row")
_START = Arg("formulastart", "intvec", required=True,
             doc="where each formula starts in type and value, and one entry past the last")
_TOKENS_FURTHER = ("Token type codes: 0 End (closes each formula), 1 Constant, 10 Column, "
                   "11 UserFunction, 12 Function, 21 left bracket, 22 right bracket or (in "
                   "reverse Polish order) argument marker, 23 argument delimiter, 31 Operator.")


def _batch_formulas(name, fn, purpose, further):
    return Method(
        name,
        doc=Doc(purpose=purpose, topics=_FORMULAS, further=further + " " + _TOKENS_FURTHER,
                related="nlpChgFormula, nlpGetFormula, nlpDelFormulas, nlpGetFormulaRows"),
        args=[_ROWIND, _START, _PARSED, _TYPE, _VALUE],
        call=f"{fn}(LEN(rowind), VEC(rowind), VEC(formulastart), parsed, VEC(type), "
             "VEC(value))")


def _batch_coefs(name, fn, purpose, further, last):
    return Method(
        name,
        doc=Doc(purpose=purpose, topics=_FORMULAS, further=further + " " + _TOKENS_FURTHER,
                related="slpChgCoef, slpGetCoefFormula, slpGetCoefs, slpDelCoefs"),
        args=[_ROWIND, _COLIND,
              Arg("factor", "dblvec", required=True, doc="the constant factor of each formula"),
              _START, _PARSED, _TYPE, Arg(last, "dblvec", required=True, doc=_VALUE.doc)],
        lengths=[("Arguments 'rowind', 'colind' and 'factor' must have the same length",
                  ["rowind", "colind", "factor"])],
        call=f"{fn}(LEN(rowind), VEC(rowind), VEC(colind), VEC(factor), VEC(formulastart), "
             f"parsed, VEC(type), VEC({last}))")


METHODS = [
    # ---- Row formulas ----
    _batch_formulas(
        "nlpAddFormulas", "KRVNnlpaddformulas_witharraysizes",
        "Adds nonlinear formulas to rows that have none.",
        "A row that already has a formula, or is listed twice, makes the call fail with no "
        "change."),
    _batch_formulas(
        "nlpLoadFormulas", "KRVNnlploadformulas_witharraysizes",
        "Replaces all the row formulas of the problem by the given ones.",
        "Rows not listed lose their formulas; coefficient formulas stay."),
    Method(
        "nlpChgFormula",
        doc=Doc(purpose="Sets (or replaces) the nonlinear formula of a row from tokens.",
                topics=_FORMULAS,
                further="A formula of the End token alone removes the row's formula. "
                        + _TOKENS_FURTHER,
                related="nlpChgFormulaStr, nlpGetFormula"),
        args=[_ROW, _PARSED, _TYPE, _VALUE],
        call="KRVNnlpchgformula_witharraysizes(row, parsed, VEC(type), VEC(value))"),
    Method(
        "nlpChgFormulaStr",
        doc=Doc(purpose="Sets (or replaces) the nonlinear formula of a row from a text.",
                topics=_FORMULAS,
                further="The text is infix with + - * / ^, parentheses, functions such as "
                        "sin, exp, log, sqrt, min, max, and columns by name (quoted with "
                        "double quotes when not a plain identifier). An empty text removes "
                        "the formula.",
                related="nlpChgFormula, nlpGetFormulaStr"),
        args=[_ROW, Arg("formula", "str", doc="the formula text")],
        call="KRVNnlpchgformulastr(row, formula)"),
    Method(
        "nlpGetFormula",
        doc=Doc(purpose="The nonlinear formula of a row as tokens.", topics=_FORMULAS,
                returns="type, value: a list of int token types and a list of float token "
                        "values, empty for a row without formula",
                further="The tokens end with the End token, so they can be given back to "
                        "nlpChgFormula. " + _TOKENS_FURTHER,
                related="nlpGetFormulaStr, nlpChgFormula"),
        args=[_ROW, _PARSED],
        outs=[Local("count", "int"),
              Out("type", "int", size="frame::reported_size(count)"),
              Out("value", "dbl", size="frame::reported_size(count)")],
        size_call="KRVNnlpgetformula_witharraysizes(row, parsed, 0, &count, VEC(type), "
                  "VEC(value))",
        call="KRVNnlpgetformula_witharraysizes(row, parsed, LEN(type), &count, VEC(type), "
             "VEC(value))",
        fills=[Fill("type", "count"), Fill("value", "count")],
        result=Tuple(List("type"), List("value"))),
    Method(
        "nlpGetFormulaStr",
        doc=Doc(purpose="The nonlinear formula of a row as a text.", topics=_FORMULAS,
                returns="formula: str, empty for a row without formula",
                further="The text reads back through nlpChgFormulaStr to the same formula.",
                related="nlpGetFormula, nlpChgFormulaStr"),
        args=[_ROW],
        outs=[Local("length", "int"),
              Out("text", "char", size="frame::reported_size(length) + 1")],
        size_call="KRVNnlpgetformulastr(row, nullptr, 0, &length)",
        call="KRVNnlpgetformulastr(row, PTR(text), LEN(text), &length)",
        post=["frame::filled_size(length, text.size() - 1);"],
        result=Str("text.data()")),
    Method(
        "nlpGetFormulaRows",
        doc=Doc(purpose="The rows that carry a nonlinear formula.", topics=_FORMULAS,
                returns="rowind: list of int row indices, ascending",
                related="nlpGetFormula, slpGetCoefs"),
        outs=[Local("count", "int"),
              Out("rowind", "int", size="frame::reported_size(count)")],
        size_call="KRVNnlpgetformularows_witharraysizes(&count, VEC(rowind))",
        call="KRVNnlpgetformularows_witharraysizes(&count, VEC(rowind))",
        fills=[Fill("rowind", "count")],
        result=List("rowind")),
    Method(
        "nlpDelFormulas",
        doc=Doc(purpose="Removes the nonlinear formulas of rows; the rows themselves stay.",
                topics=_FORMULAS, further="A listed row without formula is left as it is.",
                related="nlpAddFormulas, nlpGetFormulaRows"),
        args=[_ROWIND],
        call="KRVNnlpdelformulas_witharraysizes(LEN(rowind), VEC(rowind))"),

    # ---- Coefficient formulas ----
    _batch_coefs(
        "slpAddCoefs", "KRVNslpaddcoefs_witharraysizes",
        "Adds nonlinear coefficients: at (rowind[i], colind[i]) the factor times a formula.",
        "A position that already has a nonlinear coefficient, or is listed twice, makes the "
        "call fail with no change.", "value"),
    _batch_coefs(
        "slpLoadCoefs", "KRVNslploadcoefs_witharraysizes",
        "Replaces all the nonlinear coefficients of the problem by the given ones.",
        "Row formulas stay. The token values are given as coef.", "coef"),
    Method(
        "slpChgCoef",
        doc=Doc(purpose="Sets (or replaces) the nonlinear coefficient at a row and a column "
                        "from tokens.",
                topics=_FORMULAS, further=_TOKENS_FURTHER,
                related="slpChgCoefStr, slpGetCoefFormula"),
        args=[_ROW, _COL, Arg("factor", "dbl", doc="the constant factor of the formula"),
              _PARSED, _TYPE, _VALUE],
        call="KRVNslpchgcoef_witharraysizes(row, col, &factor, parsed, VEC(type), VEC(value))"),
    Method(
        "slpChgCoefStr",
        doc=Doc(purpose="Sets (or replaces) the nonlinear coefficient at a row and a column "
                        "from a text.",
                topics=_FORMULAS, further="The text follows the syntax of nlpChgFormulaStr.",
                related="slpChgCoef, slpGetCoefStr"),
        args=[_ROW, _COL, Arg("factor", "dbl", doc="the constant factor of the formula"),
              Arg("formula", "str", doc="the formula text")],
        call="KRVNslpchgcoefstr(row, col, &factor, formula)"),
    Method(
        "slpGetCoefFormula",
        doc=Doc(purpose="The nonlinear coefficient at a row and a column as a factor and "
                        "tokens.",
                topics=_FORMULAS,
                returns="factor, type, value: the factor as a float (0.0 when there is no "
                        "coefficient), a list of int token types and a list of float token "
                        "values",
                further="The tokens end with the End token, so they can be given back to "
                        "slpChgCoef. " + _TOKENS_FURTHER,
                related="slpGetCoefStr, slpChgCoef, slpGetCoefs"),
        args=[_ROW, _COL, _PARSED],
        outs=[Local("factor", "double"), Local("count", "int"),
              Out("type", "int", size="frame::reported_size(count)"),
              Out("value", "dbl", size="frame::reported_size(count)")],
        size_call="KRVNslpgetcoefformula_witharraysizes(row, col, nullptr, parsed, 0, &count, "
                  "VEC(type), VEC(value))",
        call="KRVNslpgetcoefformula_witharraysizes(row, col, &factor, parsed, LEN(type), "
             "&count, VEC(type), VEC(value))",
        fills=[Fill("type", "count"), Fill("value", "count")],
        result=Tuple(Float("factor"), List("type"), List("value"))),
    Method(
        "slpGetCoefStr",
        doc=Doc(purpose="The nonlinear coefficient at a row and a column as a factor and a "
                        "text.",
                topics=_FORMULAS,
                returns="factor, formula: the factor as a float and the formula as a str",
                related="slpGetCoefFormula, slpChgCoefStr"),
        args=[_ROW, _COL],
        outs=[Local("factor", "double"), Local("length", "int"),
              Out("text", "char", size="frame::reported_size(length) + 1")],
        size_call="KRVNslpgetcoefstr(row, col, nullptr, nullptr, 0, &length)",
        call="KRVNslpgetcoefstr(row, col, &factor, PTR(text), LEN(text), &length)",
        post=["frame::filled_size(length, text.size() - 1);"],
        result=Tuple(Float("factor"), Str("text.data()"))),
    Method(
        "slpGetCoefs",
        doc=Doc(purpose="The positions of the nonlinear coefficients.", topics=_FORMULAS,
                returns="rowind, colind: two lists of int, sorted by row and then column",
                related="slpGetCoefFormula, nlpGetFormulaRows"),
        outs=[Local("count", "int"),
              Out("rowind", "int", size="frame::reported_size(count)"),
              Out("colind", "int", size="frame::reported_size(count)")],
        size_call="KRVNslpgetcoefs_witharraysizes(&count, VEC(rowind), VEC(colind))",
        call="KRVNslpgetcoefs_witharraysizes(&count, VEC(rowind), VEC(colind))",
        fills=[Fill("rowind", "count"), Fill("colind", "count")],
        result=Tuple(List("rowind"), List("colind"))),
    Method(
        "slpDelCoefs",
        doc=Doc(purpose="Removes nonlinear coefficients.", topics=_FORMULAS,
                further="Every listed position must hold a nonlinear coefficient; otherwise "
                        "the call fails with no change.",
                related="slpAddCoefs, slpGetCoefs"),
        args=[_ROWIND, _COLIND],
        lengths=[("Arguments 'rowind' and 'colind' must have the same length",
                  ["rowind", "colind"])],
        call="KRVNslpdelcoefs_witharraysizes(LEN(rowind), VEC(rowind), VEC(colind))"),
    Method(
        "slpEvaluateCoef",
        doc=Doc(purpose="The value of the nonlinear coefficient at a row and a column at the "
                        "current point.",
                topics=_FORMULAS,
                returns="value: float, the factor times the formula's value",
                further="The current point is the last solution, else the initial values, "
                        "else zero moved into the bounds.",
                related="slpGetCoefFormula"),
        args=[_ROW, _COL],
        outs=[Local("value", "double")],
        call="KRVNslpevaluatecoef(row, col, &value)",
        result=Float("value")),
]
