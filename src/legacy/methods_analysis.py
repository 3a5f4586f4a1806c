# Deprecated analysis methods of korvex.problem: calculations on a given solution, rays,
# crossover, bases and their files, FTRAN/BTRAN, pivots, bound sensitivity and the presolve map
# (row kinds: src/legacy/gen_legacy.py).

INCLUDES = ["legacy/analysis_steps.h"]

NO_REPLACEMENT = "will be removed in a future release."

METHODS = [
    Handover("calcobjective", "calcObjective", params="solution",
             purpose="The objective value of the given solution.", returns="float"),
    Handover("calcobjn", "calcObjN", params="objidx, solution=None",
             purpose="The value of objective objidx at the given solution (the current "
                     "solution when none is given).", returns="float"),
    Handover("calcreducedcosts", "calcReducedCosts", params="duals, solution, djs",
             purpose="Writes into djs the reduced costs of the given duals (and solution, for "
                     "quadratic objectives)."),
    Handover("calcslacks", "calcSlacks", params="solution, slacks",
             purpose="Writes into slacks the row slacks of the given solution."),
    Handover("calcsolinfo", "calcSolInfo", params="solution, duals, property",
             purpose="One property (infeasibility or objective measure) of the given primal "
                     "and dual solution.", returns="float"),
    Handover("getprimalray", "getPrimalRay", selector=0, params="ray",
             purpose="Writes a primal ray of an unbounded LP into ray; the list is left alone "
                     "when there is none."),
    Handover("getdualray", "getDualRay", impl="getprimalray", selector=1, params="dray",
             purpose="Writes a dual ray (a certificate of infeasibility) into dray; the list "
                     "is left alone when there is none."),
    Legacy("hasprimalray", "getPrimalRay", post=["return legacy::has_ray(p, false);"],
           purpose="Whether a primal ray is available.", returns="bool"),
    Legacy("hasdualray", "getDualRay", post=["return legacy::has_ray(p, true);"],
           purpose="Whether a dual ray is available.", returns="bool"),
    Legacy("getunbvec", "getUnbVec", post=["return legacy::unbounded_object(p);"],
           purpose="The constraint or variable at which the primal simplex found the problem "
                   "unbounded.", returns="constraint or var"),
    Legacy("crossoverlpsol", "crossoverLpSol", locals=[LLocal("status", "int", "0")],
           call="KRVNcrossoverlpsol(&status)", result=Int("status"),
           purpose="Crosses over from the loaded or last interior solution to a basic one.",
           returns="the crossover status (int)"),
    Legacy("basisstability", "basisStability",
           args=[LArg("type", "int"), LArg("norm", "int"), LArg("scaled", "int", old="ifscaled")],
           locals=[LLocal("value", "double", "0.0")],
           call="KRVNbasisstability(type, norm, scaled, &value)", result=Float("value"),
           purpose="A condition estimate of the current basis.", returns="float"),
    Legacy("readbasis", "readBasis",
           args=[LArg("filename", "str"), LArg("flags", "str", default='""')],
           call="KRVNreadbasis(filename, flags)", purpose="Loads a basis from a file."),
    Legacy("writebasis", "writeBasis",
           args=[LArg("filename", "str", default='""'), LArg("flags", "str", default='""')],
           call="KRVNwritebasis(filename, flags)", purpose="Writes the current basis to a file."),
    Handover("bndsa", "bndSA", params="colind, lblower=None, lbupper=None, ublower=None, "
                                      "ubupper=None",
             purpose="Writes the bound sensitivity ranges of the given columns into the four "
                     "lists (None: not wanted)."),
    Handover("estimaterowdualranges", "estimateRowDualRanges",
             params="rowind, iterlim, mindual, maxdual",
             purpose="Writes estimated ranges of the duals of the given rows into mindual and "
                     "maxdual."),
    Handover("getbasis", "getBasis", selector=0, params="rowstat, colstat",
             purpose="Writes the row and column basis statuses into the given lists (None: "
                     "not wanted)."),
    Handover("getpresolvebasis", "getPresolveBasis", impl="getbasis", selector=1,
             params="rowstat, colstat",
             purpose="Writes the basis statuses of the presolved problem into the given lists."),
    Handover("getbasisval", None, message=NO_REPLACEMENT, params="row, column",
             purpose="The basis status of one row and one column (None: not asked).",
             returns="(row status, column status): ints, 0 for a status not asked"),
    Handover("btran", "BTran", selector=0, params="vec",
             purpose="Replaces vec by its product with the inverse of the transposed basis."),
    Handover("ftran", "FTran", impl="btran", selector=1, params="vec",
             purpose="Replaces vec by its product with the inverse of the basis."),
    Handover("loadbasis", "loadBasis", selector=0, params="rowstat, colstat",
             purpose="Installs the given row and column statuses as the starting basis."),
    Handover("loadpresolvebasis", "loadPresolveBasis", impl="loadbasis", selector=1,
             params="rowstat, colstat",
             purpose="Installs a basis of the presolved problem."),
    Handover("getpivotorder", "getPivotOrder", params="pivotorder",
             purpose="Writes the basic variable of each basis position into pivotorder."),
    Handover("getpivots", "getPivots", params="enter, outlist, x, maxpivots",
             purpose="The candidates to leave the basis when enter enters, and the values "
                     "after the pivot.", returns="(objective value, candidate count)"),
    Handover("getpresolvemap", "getPresolveMap", params="rowmap, colmap",
             purpose="Writes the original index of each presolved row and column."),
    Handover("presolverow", "presolveRow",
             params="rowtype, origcolind, origrowcoef, origrhs, maxcoefs, colind, rowcoef",
             purpose="Translates a row of the original problem into the presolved problem.",
             returns="(right-hand side, status)"),
    Legacy("loadsecurevecs", "loadSecureVecs",
           args=[LArg("rowind", "Row[]", old="mrow", group="rows",
                      doc="the rows presolve must keep (None: none)"),
                 LArg("colind", "Column[]", old="mcol", group="cols",
                      doc="the columns presolve must keep (None: none)")],
           call="KRVNloadsecurevecs(N_rows, N_cols, rowind, colind)",
           purpose="Marks rows and columns that presolve must keep."),
]

# The library function each method handed over calls first (busy errors name it).
BUSY = {"getbasis": "KRVNgetintattrib64", "loadbasis": "KRVNgetintattrib64",
        "calcslacks": "KRVNgetintattrib64", "calcobjective": "KRVNgetintattrib64",
        "calcobjn": "KRVNgetintattrib64", "calcreducedcosts": "KRVNgetintattrib64",
        "calcsolinfo": "KRVNgetintattrib64", "getprimalray": "KRVNgetintattrib64",
        "getdualray": "KRVNgetintattrib64", "hasprimalray": "KRVNgetprimalray",
        "hasdualray": "KRVNgetdualray", "getunbvec": "KRVNgetunbvec", "bndsa": "KRVNbndsa",
        "estimaterowdualranges": "KRVNestimaterowdualranges",
        "getpresolvebasis": "KRVNgetintattrib64", "getbasisval": "KRVNgetbasisval",
        "btran": "KRVNgetintattrib64", "ftran": "KRVNgetintattrib64",
        "loadpresolvebasis": "KRVNgetintattrib64", "getpivotorder": "KRVNgetintattrib64",
        "getpivots": "KRVNgetintattrib64", "getpresolvemap": "KRVNgetintattrib64",
        "presolverow": "KRVNgetintattrib64"}
