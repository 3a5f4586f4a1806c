# Deprecated nonlinear-solver methods of korvex.problem: actions on the augmented problem and
# the SLP solve, row and column settings, SLP variable records, tolerance sets, distribution
# factors, the SLP solution and validation (row kinds: src/legacy/gen_legacy.py). Methods that
# parse their own arguments are Legacy rows; the others hand over to nl_slp_impl.cpp.
# Functions named KNLP* work on the problem's nonlinear companion, KRVN* on the problem.

INCLUDES = ["legacy/nl_slp_steps.h", "legacy/output_lists.h"]

REMOVED = "will be removed in a future release."


def _action(name, replaces, fn, purpose, message=None):
    return Legacy(name, replaces, call=f"{fn}()", message=message, purpose=purpose)


def _row(name="row", old="rowindex"):
    return LArg(name, "Row", old=old)


def _col(name="col", old="colindex"):
    return LArg(name, "Column", old=old)


METHODS = [
    # ---- Actions (any arguments are ignored) ----
    _action("cascade", "slpCascadeSol", "KNLPcascade",
            "Recomputes each column that has a determining row from that row."),
    _action("cascadeorder", "slpCascadeOrder", "KNLPcascadeorder",
            "Orders the columns that have a determining row for cascading."),
    _action("construct", "slpConstruct", "KNLPconstruct",
            "Builds the augmented (linearised) problem at the current point."),
    _action("presolve", None, "KNLPpresolve", "Runs the nonlinear presolve.", REMOVED),
    _action("printmemory", None, "KNLPprintmemory",
            "Writes the memory use of the nonlinear store.", REMOVED),
    _action("printevalinfo", "nlpPrintEvalInfo", "KNLPprintevalinfo",
            "Writes how many formula evaluations failed."),
    _action("reinitialize", "slpReInitialize", "KNLPreinitialize",
            "Resets the SLP iteration counters, step bounds and penalties."),
    _action("scaling", None, "KNLPscaling", "Computes the SLP scaling.", REMOVED),
    _action("setcurrentiv", "nlpCurrentIV", "KNLPsetcurrentiv",
            "Makes the current point the initial values of the next nonlinear solve."),
    _action("unconstruct", "slpUnConstruct", "KNLPunconstruct",
            "Removes the augmented problem."),
    _action("updatelinearization", "slpUpdateLinearization", "KNLPupdatelinearization",
            "Linearises the augmented problem again at the current point."),
    _action("validate", "nlpValidate", "KNLPvalidate",
            "Writes a validation report of the nonlinear rows at the current point."),
    Legacy("fixpenalties", "slpFixPenalties", call="KNLPfixpenalties(&status)",
           locals=[LLocal("status", "int")], result=Int("status"),
           purpose="Fixes the penalty error columns of the augmented problem at zero.",
           returns="int: 0 when every penalty error was zero, 1 when one was not"),
    Legacy("nlpoptimize", "nlpOptimize", args=[LArg("flags", "str", default='""')],
           call="KRVNnlpoptimize(flags)",
           purpose="Solves the nonlinear problem with the SLP solver."),

    # ---- Methods that parse their own arguments ----
    Legacy("chgcascadenlimit", "slpChgCascadeNLimit",
           args=[_col(old="icol"), LArg("limit", "int", old="cascadenlimit")],
           parse_error="Wrong arguments in chgcascadenlimit",
           call="KNLPchgcascadenlimit(col, limit)",
           purpose="Sets how many Newton steps cascading may take for a column."),
    Legacy("slpchgcoefstr", "slpChgCoefStr",
           args=[LArg("row", "obj"), LArg("col", "obj"), LArg("factor", "obj"),
                 LArg("formula", "str")],
           parse_error="Wrong arguments in slpchgcoefstr",
           pre=["double factor_value = 0.0;",
                "const double *factor = legacy::nl::optional_double(o_factor, &factor_value, "
                '"Wrong arguments in slpchgcoefstr");',
                "const int32_t row = legacy::index_arg(p, o_row, legacy::LegacyItemType::Row);",
                "const int32_t col = legacy::index_arg(p, o_col, "
                "legacy::LegacyItemType::Column);"],
           call="KRVNslpchgcoefstr(row, col, factor, formula)",
           purpose="Sets the coefficient at a row and a column to factor (None: kept) times "
                   "a formula given as text."),
    Legacy("chgdeltatype", "slpChgDeltaType",
           args=[LArg("varind", "Column[]", old="vars"), LArg("deltatypes", "Int[]"),
                 LArg("values", "Double[]")],
           parse_error="Wrong arguments in chgdeltatypes",
           call="KNLPchgdeltatype(N, varind, deltatypes, values)",
           purpose="Sets how the finite-difference step of columns is chosen: delta type 0 "
                   "default, 1 absolute, 2 relative, with its value."),
    Legacy("chgrowstatus", "slpChgRowStatus",
           args=[LArg("row", "obj", old="rowindex"), LArg("status", "obj")],
           parse_error="Incorrect call to chgrowstatus",
           pre=["int status_value = 0;",
                "const int *status = legacy::nl::optional_int(o_status, &status_value);",
                "const int32_t row = legacy::index_arg(p, o_row, legacy::LegacyItemType::Row);"],
           call="KNLPchgrowstatus(row, status)",
           purpose="Sets the nonlinear status bits of a row (None: 0)."),
    Legacy("chgrowwt", "slpChgRowWt",
           args=[LArg("row", "obj", old="rowindex"), LArg("weight", "obj", old="value")],
           parse_error="Incorrect call to chgrowwt",
           pre=["double weight_value = 0.0;",
                "const double *weight = legacy::nl::optional_double(o_weight, &weight_value, "
                '"Incorrect call to chgrowwt");',
                "const int32_t row = legacy::index_arg(p, o_row, legacy::LegacyItemType::Row);"],
           call="KNLPchgrowwt(row, weight)",
           purpose="Sets the penalty weight of a row's error columns (None: back to 1)."),
    Legacy("delcoefs", "slpDelCoefs",
           args=[LArg("rowind", "Row[]", old="rowindex"),
                 LArg("colind", "Column[]", old="colindex")],
           parse_error="Incorrect arguments to delcoefs",
           call="KNLPdelcoefs(N, rowind, colind)",
           purpose="Deletes the formula pieces at (row, column) pairs (column -1000: the row "
                   "formula)."),
    Legacy("deltolsets", None, message=REMOVED, args=[LArg("tolind", "Int[]", old="index")],
           parse_error="Incorrect arguments to deltolsets",
           call="KNLPdeltolsets(N, tolind)",
           purpose="Deletes tolerance sets; the later sets are numbered down."),
    Legacy("delvars", None, message=REMOVED, args=[LArg("colind", "Column[]", old="index")],
           parse_error="Incorrect arguments to delvars",
           call="KNLPdelvars(N, colind)",
           purpose="Removes the SLP variable records of columns (the columns stay)."),
    Legacy("evaluatecoef", "slpEvaluateCoef", args=[_row(), _col()],
           parse_error="Incorrect arguments to evaluatecoef",
           locals=[LLocal("value", "double", "0.0")],
           call="KNLPevaluatecoef(row, col, &value)", result=Float("value"),
           purpose="The value of the coefficient at a row and a column at the current point.",
           returns="float"),
    Legacy("getdf", None, message=REMOVED, args=[_col(), _row()],
           parse_error="Incorrect arguments in getdf",
           locals=[LLocal("value", "double", "0.0")],
           call="KNLPgetdf(col, row, &value)", result=Float("value"),
           purpose="The distribution factor of a column in a row.", returns="float"),
    Legacy("getrowstatus", "slpGetRowStatus", args=[_row()],
           parse_error="Incorrect arguments to getrowstatus",
           locals=[LLocal("status", "int")],
           call="KNLPgetrowstatus(row, &status)", result=Int("status"),
           purpose="The nonlinear status bits of a row.", returns="int"),
    Legacy("getrowwt", "slpGetRowWT", args=[_row()],
           parse_error="Incorrect arguments to getrowwt",
           locals=[LLocal("weight", "double", "0.0")],
           call="KNLPgetrowwt(row, &weight)", result=Float("weight"),
           purpose="The penalty weight of a row's error columns.", returns="float"),
    Legacy("nlpchgformula", "nlpChgFormula",
           args=[LArg("row", "Row"), LArg("parsed", "bool"), LArg("type", "Int[]"),
                 LArg("value", "Double[]")],
           pre=["legacy::nl::check_formula_end(n, type);"],
           call="KRVNnlpchgformula(row, parsed, type, value)",
           purpose="Sets the formula of a row from tokens that end with the End token; "
                   "parsed is true for reverse Polish order."),
    Legacy("nlpchgformulastr", "nlpChgFormulaStr",
           args=[LArg("row", "Row"), LArg("formula", "str")],
           call="KRVNnlpchgformulastr(row, formula)",
           purpose="Sets the formula of a row from a text."),
    Legacy("nlpgetformulastr", "nlpGetFormulaStr", args=[LArg("row", "Row")],
           post=["const std::string text = legacy::nl::formula_text(p, row);"],
           result=Str("text.c_str()"),
           purpose="The formula of a row as a text.", returns="str"),
    Legacy("nlpsetinitval", "nlpSetInitVal",
           args=[LArg("colind", "Column[]"), LArg("initial", "Double[]")],
           call="KRVNnlpsetinitval(N, colind, initial)",
           purpose="Sets the initial values of columns for the next nonlinear solve."),
    Legacy("validatekkt", "nlpValidateKKT",
           args=[LArg("mode", "int", old="calculationmode"),
                 LArg("respectbasis", "int", old="respectbasisstatus"),
                 LArg("updatemult", "int", old="updatemultipliers"),
                 LArg("violtarget", "dbl", old="kktviolationtarget")],
           parse_error="Wrong arguments in validatekkt",
           call="KNLPvalidatekkt(mode, respectbasis, updatemult, violtarget)",
           purpose="Checks the optimality (KKT) conditions at the current point."),
    Legacy("validaterow", "nlpValidateRow", args=[LArg("row", "Row")],
           parse_error="Wrong arguments in validaterow",
           call="KNLPvalidaterow(row)",
           purpose="Writes the validation report of one row at the current point."),
    Legacy("slpgetcoefstr", "slpGetCoefStr", args=[LArg("row", "Row"), LArg("col", "Column")],
           result=Object("legacy::nl::coefficient_text(p, row, col)"),
           purpose="The factor and the formula text of a coefficient.",
           returns="the tuple (factor, formula)"),

    # ---- Old-style implementations (nl_slp_impl.cpp) ----
    Handover("adddfs", None, impl="loaddfs", selector=1, message=REMOVED,
             params="colindex, rowindex, value",
             purpose="Adds distribution factors: the linearised coefficient of a column in a "
                     "row is multiplied by its factor."),
    Handover("loaddfs", None, impl="loaddfs", selector=0, message=REMOVED,
             params="colindex, rowindex, value",
             purpose="Replaces all distribution factors by the ones given."),
    Handover("addtolsets", None, impl="loadtolsets", selector=1, message=REMOVED,
             params="tol",
             purpose="Adds tolerance sets, 9 values each back to back (closure, absolute and "
                     "relative delta, coefficient, impact and slack tolerances)."),
    Handover("loadtolsets", None, impl="loadtolsets", selector=0, message=REMOVED,
             params="tol", purpose="Replaces all tolerance sets by the ones given."),
    Handover("addvars", None, impl="loadvars", selector=1, message=REMOVED,
             params="colindex, vartype, detrow, seqnum, tolindex, initvalue, stepbound",
             purpose="Makes columns SLP variables with the given records."),
    Handover("loadvars", None, impl="loadvars", selector=0, message=REMOVED,
             params="colindex, vartype, detrow, seqnum, tolindex, initvalue, stepbound",
             purpose="Replaces all SLP variable records by the ones given."),
    Handover("chgdf", None, message=REMOVED, params="col, row, value",
             purpose="Sets the distribution factor of a column in a row (None: back to 1).",
             returns="the value given, as float (0.0 for None)"),
    Handover("chgtolset", None, message=REMOVED, params="tolset, status, tols",
             purpose="Changes a tolerance set: its 9 values and the bit map of the active "
                     "ones (None: unchanged)."),
    Handover("chgvar", None, message=REMOVED,
             params="col=None, detrow=None, initstepbound=None, stepbound=None, penalty=None, "
                    "damp=None, initial=None, value=None, tolset=None, history=None, "
                    "converged=None, vartype=None",
             purpose="Changes the SLP variable record of a column; the items not given stay."),
    Handover("getcolinfo", "slpGetColInfo", impl="getcolinfo", selector=0,
             params="infotype, colindex",
             purpose="One item of the nonlinear solver's information about a column.",
             returns="int or float"),
    Handover("getrowinfo", "slpGetRowInfo", impl="getcolinfo", selector=1,
             params="infotype, rowindex",
             purpose="One item of the nonlinear solver's information about a row.",
             returns="int or float"),
    Handover("getslpsol", None, message=REMOVED,
             params="x=None, slack=None, duals=None, djs=None",
             purpose="Writes the last SLP solution into the lists given: values and reduced "
                     "costs per column, slacks and duals per row."),
    Handover("gettolset", None, message=REMOVED, params="tolset, tols",
             purpose="Reads a tolerance set: its 9 values go into the list given.",
             returns="int: the bit map of the active values"),
    Handover("getvar", None, message=REMOVED, params="col",
             purpose="The SLP variable record of a column.",
             returns="the tuple (detrow, initstepbound, stepbound, penalty, damp, initial, "
                     "value, tolset, history, converged, vartype, delta, penaltydelta, "
                     "updaterow, oldvalue)"),
    Handover("evaluateformula", "nlpEvaluateFormula", params="parsed, type, values",
             purpose="The value of a formula, given as tokens ending with the End token, at "
                     "the current point.", returns="float"),
    Handover("validatevector", "nlpValidateVector", params="solution",
             purpose="Measures the feasibility and the objective of a point given with one "
                     "value per column.",
             returns="the tuple (suminf, sumscaledinf, objval)"),
]

# The library function each method handed over calls first (busy errors name it).
BUSY = {"nlpgetformulastr": "KRVNnlpgetformulastr", "slpgetcoefstr": "KRVNslpgetcoefstr",
        "adddfs": "KNLPadddfs", "loaddfs": "KNLPloaddfs", "addtolsets": "KNLPaddtolsets",
        "loadtolsets": "KNLPloadtolsets", "addvars": "KNLPaddvars", "loadvars": "KNLPloadvars",
        "chgdf": "KNLPchgdf", "chgtolset": "KNLPchgtolset", "chgvar": "KNLPchgvar",
        "getcolinfo": "KNLPgetcolinfo", "getrowinfo": "KNLPgetrowinfo",
        "getslpsol": "KRVNgetintattrib64", "gettolset": "KNLPgettolset", "getvar": "KNLPgetvar",
        "evaluateformula": "KNLPevaluateformula", "validatevector": "KRVNgetintattrib64"}
