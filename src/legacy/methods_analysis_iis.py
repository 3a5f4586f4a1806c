# Deprecated IIS, infeasibility repair, solution-file, tuner-file, sensitivity and strong
# branching methods of korvex.problem (row kinds: src/legacy/gen_legacy.py).

INCLUDES = ["problem/problem_object.h"]

FILE_ARGS = [LArg("filename", "str"), LArg("flags", "str", default='""')]
LIST_PARAMS = "x=None, slack=None, duals=None, djs=None"


def file_method(name, replaces, function, purpose):
    return Legacy(name, replaces, args=FILE_ARGS, call=f"{function}(filename, flags)",
                  purpose=purpose)


METHODS = [
    Legacy("iisall", "IISAll", call="KRVNiisall()",
           purpose="Finds the irreducible infeasible subsystems of the infeasible problem, up "
                   "to the limit the controls set."),
    Legacy("iisclear", "clearIIS", call="KRVNiisclear()",
           purpose="Forgets the irreducible infeasible subsystems found so far."),
    Legacy("iisfirst", "firstIIS", args=[LArg("mode", "int", old="iismode")],
           locals=[LLocal("status", "int", "0")], call="KRVNiisfirst(mode, &status)",
           result=Int("status"),
           purpose="Starts the search for irreducible infeasible subsystems and finds the "
                   "first one.",
           returns="the search status: 0 found, 1 the problem is feasible, 2 no more IIS"),
    Legacy("iisnext", "nextIIS", locals=[LLocal("status", "int", "0")],
           call="KRVNiisnext(&status)", result=Int("status"),
           purpose="Finds the next irreducible infeasible subsystem.",
           returns="the search status: 0 found, 2 no more IIS"),
    Legacy("iisisolations", "IISIsolations", args=[LArg("iis", "int", old="num")],
           call="KRVNiisisolations(iis)",
           purpose="Marks the rows and bounds of one IIS that belong to no other IIS."),
    Legacy("iiswrite", "writeIIS",
           args=[LArg("iis", "int", old="num"), LArg("filename", "str", old="fn"),
                 LArg("filetype", "int", old="type"), LArg("flags", "str", old="typeflags")],
           call="KRVNiiswrite(iis, filename, filetype, flags)",
           purpose="Writes one IIS as a problem file (filetype 0) or as a table of its rows "
                   "and bounds."),
    Handover("iisstatus", "IISStatus", params="nrows, ncols, suminfeas, numinfeas",
             purpose="Writes the row and column counts, the sum and number of infeasibilities "
                     "of every IIS found into the given lists (entry 0 is the initial "
                     "problem).",
             returns="the number of IIS found, or None when none has been found"),
    Handover("getiisdata", "getIISData",
             params="iis, rowind=None, colind=None, contype=None, bndtype=None, duals=None, "
                    "djs=None, isolationrows=None, isolationcols=None",
             purpose="Writes the rows, columns, row and bound types, Farkas multipliers and "
                     "isolation flags of one IIS into the given lists."),
    Legacy("repairinfeas", "repairInfeas",
           args=[LArg("penalty", "char", old="pflags",
                      doc="'c' the sum of violation / preference, 'q' the sum of "
                          "violation^2 / preference"),
                 LArg("phase2", "char", old="oflags",
                      doc="'o' optimise the original objective after the repair, 'n' do not"),
                 LArg("flags", "char", old="gflags",
                      doc="'n' relax rows and bounds, 'r' rows only, 'b' bounds only"),
                 LArg("lepref", "dbl", old="lrp"),
                 LArg("gepref", "dbl", old="grp"), LArg("lbpref", "dbl", old="lbp"),
                 LArg("ubpref", "dbl", old="ubp"), LArg("delta", "dbl", old="delta")],
           locals=[LLocal("status", "int", "0")],
           call="KRVNrepairinfeas(&status, static_cast<char>(penalty), "
                "static_cast<char>(phase2), static_cast<char>(flags), lepref, gepref, lbpref, "
                "ubpref, delta)",
           result=Int("status"),
           purpose="Relaxes the problem so that it becomes feasible at the least penalty of the "
                   "violations, with one preference per kind of row and bound.",
           returns="the repair status as an int: 0 solved, 1 relaxed problem "
                   "infeasible, 2 unbounded, 3 second phase failed, 4 stopped"),
    Handover("repairweightedinfeas", "repairWeightedInfeas",
             params="lepref, gepref, lbpref, ubpref, phase2, delta, flags",
             purpose="Infeasibility repair with one preference per row and bound; None means "
                     "the rows or bounds of that kind are not relaxed. phase2 'o' optimises "
                     "the original objective after the repair, 'n' does not; flags '' or 'n' "
                     "relax rows and bounds, 'r' rows only, 'b' bounds only.",
             returns="the repair status as an int: 0 solved, 1 relaxed problem "
                     "infeasible, 2 unbounded, 3 second phase failed, 4 stopped"),
    Handover("repairweightedinfeasbounds", "repairWeightedInfeasBounds",
             params="lepref, gepref, lbpref, ubpref, lerelax, gerelax, lbrelax, ubrelax, "
                    "phase2, delta, flags",
             purpose="Infeasibility repair with preferences and a limit on each relaxation. "
                     "phase2 'o' optimises the original objective after the repair, 'n' does "
                     "not; flags '' or 'n' relax rows and bounds, 'r' rows only, 'b' bounds "
                     "only.",
             returns="the repair status as an int: 0 solved, 1 relaxed problem "
                     "infeasible, 2 unbounded, 3 second phase failed, 4 stopped"),
    Handover("getinfeas", "getInfeas", selector=0, params="x, slack, duals, djs",
             purpose="Writes the primal infeasible columns and rows and the dual infeasible "
                     "rows and columns of the current solution into the given lists."),
    Handover("getscaledinfeas", "getScaledInfeas", impl="getinfeas", selector=1,
             params="x, slack, duals, djs",
             purpose="As getinfeas, measured on the scaled problem."),
    Handover("loadlpsol", "loadLPSol", params=LIST_PARAMS,
             purpose="Loads a starting LP solution: values, slacks, duals and reduced costs, "
                     "each optional.",
             returns="the load status as an int"),
    Handover("loadmipsol", "loadMipSol", params="x",
             purpose="Loads a MIP solution, one value per column, as a start of the next MIP "
                     "solve.",
             returns="the load status as an int"),
    Handover("getlastbarsol", "getLastBarSol", impl="getlpsol", selector=2, params=LIST_PARAMS,
             purpose="Writes the last barrier solution into the given lists.",
             returns="the barrier solution status as an int"),
    file_method("readbinsol", "readBinSol", "KRVNreadbinsol",
                "Reads a solution written by writebinsol."),
    file_method("writebinsol", "writeBinSol", "KRVNwritebinsol",
                "Writes the current solution to a binary file."),
    file_method("readslxsol", "readSlxSol", "KRVNreadslxsol",
                "Reads column values by name from a text solution file."),
    Legacy("writeslxsol", "writeSlxSol", args=FILE_ARGS,
           pre=["frame::check(p, has_nonlinear_content(p)",
                "                     ? guarded_call_KNLPwriteslxsol(p, filename, flags)",
                "                     : guarded_call_KRVNwriteslxsol(p, filename, flags));"],
           purpose="Writes the column values by name to a text solution file."),
    file_method("writeprtsol", "writePrtSol", "KRVNwriteprtsol",
                "Writes a printable report of the solution."),
    file_method("writesol", "writeSol", "KRVNwritesol",
                "Writes the solution as comma-separated text."),
    Legacy("tuneprobsetfile", "tuneProbSetFile",
           args=[LArg("setfile", "str"), LArg("ifmip", "int", default="-1"),
                 LArg("sense", "int", default="0")],
           call="KRVNtuneprobsetfile(setfile, ifmip, sense)",
           post=["if (PyErr_Occurred())", "    throw_pending();"],
           purpose="Tunes the controls over the problems listed in a file (ifmip -1 lets the "
                   "optimizer decide between LP and MIP)."),
    Legacy("tunerreadmethod", "tunerReadMethod", args=[LArg("methodfile", "str")],
           call="KRVNtunerreadmethod(methodfile)",
           purpose="Reads the tuner's candidate settings from a file."),
    Legacy("tunerwritemethod", "tunerWriteMethod", args=[LArg("methodfile", "str")],
           call="KRVNtunerwritemethod(methodfile)",
           purpose="Writes the tuner's candidate settings to a file."),
    Handover("objsa", "objSA", selector=0, params="colind, lower, upper",
             purpose="Writes, for each given column, the lowest and highest objective "
                     "coefficient at which the current basis stays optimal."),
    Handover("rhssa", "rhsSA", impl="objsa", selector=1, params="rowind, lower, upper",
             purpose="Writes, for each given row, the lowest and highest right-hand side at "
                     "which the current basis stays optimal."),
    Handover("strongbranch", "strongBranch",
             params="colind, bndtype, bndval, iterlim, objval, status",
             purpose="Solves the LP once for each bound change from the optimal basis, with at "
                     "most iterlim iterations each, and writes the objective values and "
                     "statuses into the given lists; the problem is restored afterwards."),
]

# The library function each method handed over calls first (busy errors name it).
BUSY = {"getinfeas": "KRVNgetinfeas", "iisstatus": "KRVNiisstatus",
        "getiisdata": "KRVNgetiisdata", "repairweightedinfeas": "KRVNgetintattrib64",
        "repairweightedinfeasbounds": "KRVNgetintattrib64",
        "getscaledinfeas": "KRVNgetscaledinfeas", "loadlpsol": "KRVNgetintattrib64",
        "loadmipsol": "KRVNgetintattrib64", "getlastbarsol": "KRVNgetintattrib64",
        "objsa": "KRVNobjsa", "rhssa": "KRVNrhssa", "strongbranch": "KRVNstrongbranch"}
