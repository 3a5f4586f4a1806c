# Deprecated model-building methods of korvex.problem: additions in the array form of the old
# API (row kinds: src/legacy/gen_legacy.py; the old-style implementations of the Handover rows
# are in src/legacy/*_impl.cpp).

METHODS = [
    Handover("addcols", "addCols",
             params="objcoef, start, rowind, rowcoef, lb, ub, names=None, types=None, "
                    "unlinked=None",
             purpose="Adds columns with their coefficients, bounds, names and types."),
    Legacy("addgencons", "addGenCons",
           args=[LArg("contype", "Int[]", old="type", group="cons"),
                 LArg("resultant", "Column[]", old="resultant", group="cons"),
                 LArg("colstart", "Int64[]", old="colstart", group="cons"),
                 LArg("colind", "Column[]", old="col", group="cols"),
                 LArg("valstart", "Int64[]", old="valstart", group="cons", default="None"),
                 LArg("val", "Double[]", old="val", group="vals", default="None")],
           call="KRVNaddgencons64(N_cons, n_cols < 0 ? 0 : n_cols, n_vals < 0 ? 0 : n_vals, "
                "contype, resultant, colstart, colind, valstart, val)",
           purpose="Adds general constraints (maximum, minimum, and, or, absolute value)."),
    Handover("addobj", "addObj", params="colind, objcoef, priority=0, weight=1.0",
             purpose="Adds an objective to a multi-objective problem."),
    Legacy("addpwlcons", "addPwlCons",
           args=[LArg("colind", "Column[]", old="col", group="cons"),
                 LArg("resultant", "Column[]", old="resultant", group="cons"),
                 LArg("start", "Int64[]", old="start", group="cons"),
                 LArg("xval", "Double[]", old="xval", group="points"),
                 LArg("yval", "Double[]", old="yval", group="points")],
           call="KRVNaddpwlcons64(N_cons, N64_points, colind, resultant, start, xval, yval)",
           purpose="Adds piecewise-linear constraints resultant = f(colind)."),
    Handover("addqmatrix", "addQMatrix", params="row, rowqcol1, rowqcol2, rowqcoef",
             purpose="Adds quadratic terms to a row."),
    Handover("addrows", "addRows",
             params="rowtype, rhs, start, colind, rowcoef, range=None, names=None, "
                    "unlinked=None",
             purpose="Adds rows with their coefficients and names."),
    Handover("loadproblem", None, message="use problem.loadLP and related functions instead.",
             params="probname, rowtype, rhs, rng, objcoef, start, collen, rowind, rowcoef, lb, "
                    "ub, objqcol1=None, objqcol2=None, objqcoef=None, qrowind=None, "
                    "nrowqcoefs=None, rowqcol1=None, rowqcol2=None, rowqcoef=None, "
                    "coltype=None, entind=None, limit=None, settype=None, setstart=None, "
                    "setind=None, refval=None, colnames=None, rownames=None, unlinked=None",
             purpose="Replaces the problem by one given as column-wise arrays."),
    Handover("addsetnames", None, message="will be removed in a future release.",
             params="names, first=0, last=None", purpose="Names a range of sets."),
    Handover("chgmcoef", "chgMCoef", params="rowind, colind, rowcoef",
             purpose="Changes several coefficients of the constraint matrix."),
]

# The library function each method handed over calls first (busy errors name it).
BUSY = {"addcols": "KRVNgetintattrib64", "addrows": "KRVNgetintattrib64", "addobj": "KRVNaddobj",
        "addqmatrix": "KRVNaddqmatrix64", "loadproblem": "KRVNloadlp64",
        "addsetnames": "KRVNgetintattrib", "chgmcoef": "KRVNchgmcoef"}
