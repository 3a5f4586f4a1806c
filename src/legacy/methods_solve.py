# Deprecated solve and solution-read methods of korvex.problem
# (row kinds: src/legacy/gen_legacy.py).

INCLUDES = []

NO_REPLACEMENT = "will be removed in a future release."
# After a solve a callback may have left an exception that the library call did not report.
RAISE_PENDING = ["if (PyErr_Occurred())", "    throw_pending();"]
SOLUTION_PARAMS = "x=None, slack=None, duals=None, djs=None"

METHODS = [
    Legacy("lpoptimize", "lpOptimize", args=[LArg("flags", "str", default='""')],
           call="KRVNlpoptimize(flags)", post=RAISE_PENDING,
           purpose="Solves the problem as a linear program (integrality is ignored). flags: "
                   "'p' primal simplex, 'd' dual simplex, 'b' barrier, 'n' network."),
    Legacy("mipoptimize", "mipOptimize", args=[LArg("flags", "str", default='""')],
           call="KRVNmipoptimize(flags)", post=RAISE_PENDING,
           purpose="Solves the problem as a mixed-integer program."),
    Legacy("postsolve", "postSolve", call="KRVNpostsolve()",
           purpose="Returns an interrupted solve's problem to its original form."),
    Handover("getlpsol", "getLpSol", selector=0, params=SOLUTION_PARAMS,
             purpose="Writes the LP solution into the given lists: values, slacks, duals and "
                     "reduced costs. None or an omitted list is not filled."),
    Handover("getpresolvesol", "getPresolveSol", impl="getlpsol", selector=1,
             params=SOLUTION_PARAMS,
             purpose="Writes the solution of the presolved problem into the given lists."),
    Handover("getlpsolval", None, message=NO_REPLACEMENT, params="col, row",
             purpose="One column's value and reduced cost and one row's slack and dual; None "
                     "for what is not asked.",
             returns="(x, slack, dual, dj): floats, -1e20 for a value not asked"),
    Handover("getmipsol", None, message=NO_REPLACEMENT, params="x=None, slack=None",
             purpose="Writes the MIP solution's values and slacks into the given lists."),
    Handover("getmipsolval", None, message=NO_REPLACEMENT, params="col, row",
             purpose="One column's value and one row's slack of the MIP solution.",
             returns="(x, slack): floats, -1e20 for a value not asked"),
]

# The library function each method handed over calls first (busy errors name it).
BUSY = {"getlpsol": "KRVNgetintattrib64", "getmipsol": "KRVNgetintattrib64",
        "getpresolvesol": "KRVNgetintattrib64", "getlpsolval": "KRVNgetintattrib",
        "getmipsolval": "KRVNgetintattrib"}
