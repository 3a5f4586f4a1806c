# Diagnosis methods of korvex.problem (rows for src/api/gen_methods.py): irreducible
# infeasible sets, infeasibility repair, sensitivity ranges, strong branching, basis
# transforms and the tuner.

_IIS = "IIS and infeasibility repair"
_SA = "Sensitivity and strong branching"
_TAB = "Tableau and presolve maps"
_TUNE = "Tuner"

_IIS_NUMBER = Arg("iis", "int", doc="the IIS number (0 is the initial infeasible subproblem)")


def _iis_call(name, function, purpose, related, args=()):
    call = f"{function}(" + ", ".join(a.name for a in args) + ")"
    return Method(name, doc=Doc(purpose=purpose, topics=_IIS, related=related),
                  args=list(args), call=call)


def _status_call(name, call, purpose, args, related, further=""):
    """A method whose result is the status code the library reports."""
    return Method(name, doc=Doc(purpose=purpose, topics=_IIS, further=further,
                                returns="status: the library's status code", related=related),
                  args=args, outs=[Local("status", "int")], call=call,
                  result=Int("status"))


def _prefs(names, what):
    return [Arg(n, "dblvec", required=True, doc=f"{what} of each {kind}")
            for n, kind in zip(names, ["row", "row", "column", "column"])]


_REPAIR_TEXT = ("Each violation of a row side or bound costs the violation divided by its "
                "preference; a preference of 0 keeps the item. The least-penalty point becomes "
                "the current solution. Status 0 relaxed problem solved, 1 relaxed problem "
                "infeasible, 2 relaxed problem unbounded, 3 second phase failed (the first "
                "phase's point is kept), 4 stopped by a limit or an interrupt (stopstatus "
                "says why) or no point found: a local solve of non-convex content found none "
                "without proving that there is none (stopstatus 0; the log says so).")
_REPAIR_FLAGS = "'n' relax rows and bounds, 'r' rows only, 'b' bounds only"
_PHASE2 = Arg("phase2", "char", doc="'o' optimise the original objective after the repair, "
                                    "'n' do not")
_DELTA = Arg("delta", "dbl", doc="the relative slack on the least penalty in the second phase")


def _sa(name, function, index, kind, outs, purpose, returns):
    return Method(
        name, doc=Doc(purpose=purpose, topics=_SA, returns=returns,
                      further="Needs an optimal basis of an LP.",
                      related="objSA, rhsSA, bndSA"),
        args=[Arg(index, kind, required=True, doc="the items to analyse")],
        outs=[Out(o, "dbl", f"{index}.size()") for o in outs],
        call=f"{function}(LEN({index}), VEC({index}), "
             + ", ".join(f"VEC({o})" for o in outs) + ")",
        result=Tuple(*[List(o) for o in outs]))


def _tran(name, function, purpose):
    return Method(
        name, doc=Doc(purpose=purpose, topics=_TAB, returns="vec: ROWS floats",
                      further="A shorter vec is padded with zeros, a longer one is cut to "
                              "its first ROWS values.",
                      related="BTran, FTran, sparseBTran, sparseFTran"),
        counts={"ROWS": "rows"},
        args=[Arg("vec", "dblvec", required=True, doc="the vector, one value per row")],
        pre=["vec.resize(static_cast<size_t>(ROWS), 0.0);"],
        call=f"{function}(VEC(vec))", result=List("vec"))


def _sparse_tran(name, function, purpose):
    return Method(
        name, doc=Doc(purpose=purpose, topics=_TAB, returns="(val, ind): the nonzero values "
                      "of the result and their rows",
                      further="Every index must be a row, 0 to ROWS - 1; rows not named are "
                              "zero.",
                      related="BTran, FTran, sparseBTran, sparseFTran"),
        counts={"ROWS": "rows"},
        args=[Arg("val", "dblvec", required=True, doc="the nonzero values"),
              Arg("ind", "intvec", required=True, doc="their rows")],
        lengths=[("Arguments 'val' and 'ind' must have the same length", ["val", "ind"])],
        outs=[Local("nz", "int32_t", "static_cast<int32_t>(ind.size())")],
        pre=["sparse::check_indices(ind, ROWS);",
             "std::vector<double> dense = sparse::scatter(val, ind, ROWS);",
             "ind.resize(dense.size(), 0);"],
        call=f"{function}(VEC(dense), VEC(ind), &nz)",
        post=["sparse::gather(dense, ind, nz, val);"],
        result=Tuple(List("val"), List("ind")))


def _tuner_file(name, function, purpose):
    return Method(name, doc=Doc(purpose=purpose, topics=_TUNE,
                                further="The name 'stdout' prints the method instead.",
                                related="tune, tunerReadMethod, tunerWriteMethod"),
                  args=[Arg("methodfile", "str", required=True, doc="the method file")],
                  call=f"{function}(methodfile)")


INCLUDES = ["api/solve/sparse_vectors.h"]

METHODS = [
    # ---- irreducible infeasible sets -----------------------------------------------------
    _iis_call("clearIIS", "KRVNiisclear", "Forgets the IIS found so far.",
              "firstIIS, IISAll"),
    _status_call("firstIIS", "KRVNiisfirst(mode, &status)",
                 "Starts a search for irreducible infeasible sets and finds the first.",
                 [Arg("mode", "int", doc="0 stops at the initial infeasible subproblem, "
                                         "1 finds the first IIS")],
                 "nextIIS, IISAll, IISStatus",
                 further="Status 0 found, 1 none (the problem is feasible), 2 failed or "
                         "stopped (stopstatus says why). The iisops control chooses the "
                         "items: 1 bounds, 2 rows, 16 the integrality of columns. The set "
                         "of a MIP is irreducible for the MIP itself; integer bounds stay in "
                         "force there."),
    _status_call("nextIIS", "KRVNiisnext(&status)", "Finds the next IIS of the search.", [],
                 "firstIIS, IISAll", further="Status 0 found, 1 no more, 2 failed."),
    _iis_call("IISAll", "KRVNiisall", "Finds every IIS, up to the maxiis control.",
              "firstIIS, IISStatus, getIISData"),
    _iis_call("printIIS", "KRVNiisprint", "Prints the rows and bounds of one IIS.",
              "getIISData, writeIIS", [_IIS_NUMBER]),
    _iis_call("IISIsolations", "KRVNiisisolations",
              "Finds which items of one IIS are in no other IIS (its isolations).",
              "getIISData", [_IIS_NUMBER]),
    Method(
        "writeIIS",
        doc=Doc(purpose="Writes one IIS to a file.", topics=_IIS,
                further="filetype 0 writes a problem file (flags 'lp' or 'mps'), 1 a "
                        "comma-separated listing.",
                related="getIISData, printIIS"),
        args=[_IIS_NUMBER, Arg("filetype", "int", doc="0 problem file, 1 listing"),
              Arg("filename", "str", default='""', shown="None",
                  doc="the file name; by default the problem's name"),
              Arg("flags", "str", default='"lp"', shown="None", doc="the problem format")],
        call="KRVNiiswrite(iis, frame::given(o_filename) ? filename : nullptr, filetype, "
             "flags)"),
    Method(
        "IISStatus",
        doc=Doc(purpose="Statistics of the IIS found so far.", topics=_IIS,
                returns="(niis, nrows, ncols, suminfeas, numinfeas): the number of sets (-1 "
                        "before a search) and per set, index 0 being the initial infeasible "
                        "subproblem, its rows, bounds, sum and number of infeasibilities",
                related="getIISData, IISAll"),
        outs=[Local("niis", "int"),
              Out("nrows", "int", "frame::reported_size(static_cast<int32_t>(niis + 1))"),
              Out("ncols", "int", "nrows.size()"), Out("suminfeas", "dbl", "nrows.size()"),
              Out("numinfeas", "int", "nrows.size()")],
        size_call="KRVNiisstatus_witharraysizes(&niis, VEC(nrows), VEC(ncols), VEC(suminfeas), "
                  "VEC(numinfeas))",
        call="KRVNiisstatus_witharraysizes(&niis, VEC(nrows), VEC(ncols), VEC(suminfeas), "
             "VEC(numinfeas))",
        result=Tuple(Int("niis"), List("nrows"), List("ncols"), List("suminfeas"),
                     List("numinfeas"))),
    Method(
        "getIISData",
        doc=Doc(purpose="The rows and bounds of one IIS.", topics=_IIS,
                returns="(rowind, colind, contype, bndtype, duals, djs, isolationrows, "
                        "isolationcols): rows and their senses, columns and their bound "
                        "kinds ('L' lower, 'U' upper, 'I' the column's integrality), the "
                        "multipliers proving infeasibility, and isolation marks (-1 unknown, "
                        "0 not isolated, 1 isolated)",
                related="IISStatus, IISIsolations"),
        args=[_IIS_NUMBER],
        outs=[Local("nrow", "int"), Local("nbnd", "int"),
              Out("rowind", "int", "frame::reported_size(nrow)"),
              Out("colind", "int", "frame::reported_size(nbnd)"),
              Out("contype", "char", "rowind.size()"), Out("bndtype", "char", "colind.size()"),
              Out("duals", "dbl", "rowind.size()"), Out("djs", "dbl", "colind.size()"),
              Out("isorows", "char", "rowind.size()"), Out("isocols", "char", "colind.size()")],
        size_call="KRVNgetiisdata_witharraysizes(iis, &nrow, &nbnd, VEC(rowind), VEC(colind), "
                  "VEC(contype), VEC(bndtype), VEC(duals), VEC(djs), "
                  "reinterpret_cast<signed char *>(PTR(isorows)), 0, "
                  "reinterpret_cast<signed char *>(PTR(isocols)), 0)",
        call="KRVNgetiisdata_witharraysizes(iis, &nrow, &nbnd, VEC(rowind), VEC(colind), "
             "VEC(contype), VEC(bndtype), VEC(duals), VEC(djs), "
             "reinterpret_cast<signed char *>(PTR(isorows)), "
             "static_cast<int64_t>(isorows.size()), "
             "reinterpret_cast<signed char *>(PTR(isocols)), "
             "static_cast<int64_t>(isocols.size()))",
        fills=[Fill(v, c) for v, c in (("rowind", "nrow"), ("contype", "nrow"),
                                       ("duals", "nrow"), ("isorows", "nrow"),
                                       ("colind", "nbnd"), ("bndtype", "nbnd"),
                                       ("djs", "nbnd"), ("isocols", "nbnd"))],
        post=["const std::vector<int32_t> isolationrows = sparse::signed_bytes(isorows);",
              "const std::vector<int32_t> isolationcols = sparse::signed_bytes(isocols);"],
        result=Tuple(List("rowind"), List("colind"), CharList("contype"), CharList("bndtype"),
                     List("duals"), List("djs"), List("isolationrows"),
                     List("isolationcols"))),

    # ---- infeasibility repair ------------------------------------------------------------
    _status_call(
        "repairWeightedInfeas",
        "KRVNrepairweightedinfeas_witharraysizes(&status, VEC(lepref), VEC(gepref), "
        "VEC(lbpref), VEC(ubpref), phase2, delta, flags)",
        "Relaxes rows and bounds, weighted by preferences, until the problem is feasible.",
        _prefs(["lepref", "gepref", "lbpref", "ubpref"], "the preference (0: keep)")
        + [_PHASE2, _DELTA, Arg("flags", "str", required=True,
                                doc=f"'' or {_REPAIR_FLAGS}")],
        "repairWeightedInfeasBounds, repairInfeas", further=_REPAIR_TEXT),
    _status_call(
        "repairWeightedInfeasBounds",
        "KRVNrepairweightedinfeasbounds_witharraysizes(&status, VEC(lepref), VEC(gepref), "
        "VEC(lbpref), VEC(ubpref), VEC(lerelax), VEC(gerelax), VEC(lbrelax), VEC(ubrelax), "
        "phase2, delta, flags)",
        "Relaxes rows and bounds, weighted by preferences and capped, until the problem is "
        "feasible.",
        _prefs(["lepref", "gepref", "lbpref", "ubpref"], "the preference (0: keep)")
        + _prefs(["lerelax", "gerelax", "lbrelax", "ubrelax"], "the largest relaxation")
        + [_PHASE2, _DELTA, Arg("flags", "str", required=True,
                                doc=f"'' or {_REPAIR_FLAGS}")],
        "repairWeightedInfeas, repairInfeas", further=_REPAIR_TEXT),
    _status_call(
        "repairInfeas",
        "KRVNrepairinfeas(&status, penalty, phase2, flags, lepref, gepref, lbpref, ubpref, "
        "delta)",
        "Relaxes rows and bounds, one preference per kind, until the problem is feasible.",
        [Arg("penalty", "char", doc="'c' the sum of violation / preference, 'q' the sum of "
                                    "violation^2 / preference"),
         _PHASE2, Arg("flags", "char", doc=_REPAIR_FLAGS),
         Arg("lepref", "dbl", doc="preference of the <= sides"),
         Arg("gepref", "dbl", doc="preference of the >= sides"),
         Arg("lbpref", "dbl", doc="preference of lower bounds"),
         Arg("ubpref", "dbl", doc="preference of upper bounds"), _DELTA],
        "repairWeightedInfeas", further=_REPAIR_TEXT),

    # ---- sensitivity and strong branching ------------------------------------------------
    _sa("objSA", "KRVNobjsa_witharraysizes", "colind", "colvec", ["lower", "upper"],
        "Ranges of objective coefficients that keep the basis optimal.",
        "(lower, upper): the range of each coefficient"),
    _sa("rhsSA", "KRVNrhssa_witharraysizes", "rowind", "rowvec", ["lower", "upper"],
        "Ranges of right-hand sides that keep the basis feasible.",
        "(lower, upper): the range of each right-hand side"),
    _sa("bndSA", "KRVNbndsa_witharraysizes", "colind", "colvec",
        ["lblower", "lbupper", "ublower", "ubupper"],
        "Ranges of column bounds that keep the basis optimal.",
        "(lblower, lbupper, ublower, ubupper): the ranges of each lower and upper bound"),
    Method(
        "estimateRowDualRanges",
        doc=Doc(purpose="Estimates the range of each row's dual value.", topics=_SA,
                returns="(mindual, maxdual): the estimated ranges",
                related="rhsSA"),
        args=[Arg("rowind", "rowvec", required=True, doc="the rows"),
              Arg("iterlim", "int", doc="simplex iterations per row")],
        outs=[Out("mindual", "dbl", "rowind.size()"), Out("maxdual", "dbl", "rowind.size()")],
        call="KRVNestimaterowdualranges_witharraysizes(LEN(rowind), VEC(rowind), iterlim, "
             "VEC(mindual), VEC(maxdual))",
        result=Tuple(List("mindual"), List("maxdual"))),
    Method(
        "basisStability",
        doc=Doc(purpose="A stability measure of the current basis.", topics=_SA,
                returns="value: the measure", related="objSA"),
        args=[Arg("type", "int", doc="the measure"), Arg("norm", "int", doc="the norm"),
              Arg("scaled", "int", doc="1 on the scaled matrix, 0 unscaled")],
        outs=[Local("value", "double", "0.0")],
        call="KRVNbasisstability(type, norm, scaled, &value)", result=Float("value")),
    Method(
        "strongBranch",
        doc=Doc(purpose="Re-solves the LP after each of a list of bound changes, each one "
                        "alone and for a limited number of dual simplex iterations.",
                topics=_SA,
                returns="(objval, status): the objective and LP status after each change",
                further="The problem keeps its bounds and basis.",
                related="objSA, bndSA"),
        args=[Arg("colind", "colvec", required=True, doc="the columns"),
              Arg("bndtype", "charvec", required=True, doc="'U', 'L' or 'B' per change"),
              Arg("bndval", "dblvec", required=True, doc="the new bounds"),
              Arg("iterlim", "int", doc="dual simplex iterations per change")],
        lengths=[("Arguments 'colind', 'bndtype' and 'bndval' must have the same length",
                  ["colind", "bndtype", "bndval"])],
        outs=[Out("objval", "dbl", "colind.size()"), Out("status", "int", "colind.size()")],
        call="KRVNstrongbranch_witharraysizes(LEN(colind), VEC(colind), VEC(bndtype), "
             "VEC(bndval), iterlim, VEC(objval), VEC(status))",
        result=Tuple(List("objval"), List("status"))),
    # Written by hand (src/callbacks/strong_branch_cb.cpp): the callable goes to the library
    # with the entry point that calls it.
    Manual(
        "strongBranchCB", "problem_strongBranchCB", "kw",
        Doc(purpose="Strong branching as strongBranch, calling a function after the re-solve "
                    "of each bound change.",
            topics=_SA,
            returns="(objval, status): the objective and LP status after each change",
            further="callback(problem, data, index) gets a problem for the re-solved LP, "
                    "the data and the index of the bound change; it returns None or an int, "
                    "and a non-zero int stops after that change (the changes not done report "
                    "objective 0 and status 7, unsolved). An exception it raises is raised "
                    "by strongBranchCB.",
            related="strongBranch"),
        params=[Arg("colind", "colvec", required=True, doc="the columns"),
                Arg("bndtype", "charvec", required=True, doc="'U', 'L' or 'B' per change"),
                Arg("bndval", "dblvec", required=True, doc="the new bounds"),
                Arg("iterlim", "int", doc="dual simplex iterations per change"),
                Arg("callback", "object", doc="the function called after each re-solve"),
                Arg("data", "object", doc="any object, passed to the callback")]),

    # ---- basis transforms and presolve maps ----------------------------------------------
    Manual("pivot", "problem_pivot", "kw",
           Doc(purpose="Makes one simplex pivot on the current basis.", topics=_TAB,
               further="Indices are in the simplex numbering: rows, spare rows, then columns "
                       "(a var stands for its column, a constraint for its row).",
               related="getPivotOrder, getPivots"),
           params=[Arg("enter", "int", type="int | var | constraint",
                       doc="the nonbasic variable that enters the basis"),
                   Arg("leave", "int", type="int | var | constraint",
                       doc="the basic variable that leaves it")]),
    Manual("getPivots", "problem_getPivots", "kw",
           Doc(purpose="The ratio test of a pivot: the basic variables that could leave the basis "
                       "if the given variable entered it, the point and objective value after it.",
               topics=_TAB,
               returns="(outlist, x, objval): the leaving candidates in the simplex numbering "
                       "(ints), the values of rows, spare rows and columns (ROWS + SPAREROWS + "
                       "COLS floats) and the objective value",
               further="Indices are in the simplex numbering: rows, spare rows, then columns "
                       "(a var stands for its column, a constraint for its row).",
               related="pivot, getPivotOrder"),
           params=[Arg("enter", "int", type="int | var | constraint",
                       doc="the nonbasic variable that would enter the basis")]),
    Method(
        "getPivotOrder",
        doc=Doc(purpose="The basic variables in the order of the basis rows.", topics=_TAB,
                returns="pivotorder: ROWS indices in the simplex numbering (rows, spare "
                        "rows, then columns)",
                related="getPivots"),
        counts={"ROWS": "rows"},
        outs=[Out("pivotorder", "int", "static_cast<size_t>(ROWS)")],
        call="KRVNgetpivotorder_witharraysizes(VEC(pivotorder))", result=List("pivotorder")),
    Method(
        "getPresolveMap",
        doc=Doc(purpose="The rows and columns of the problem as loaded that the presolved "
                        "rows and columns stand for.", topics=_TAB,
                returns="(rowmap, colmap): the original index of each row and column, -1 "
                        "where there is none",
                related="postSolve"),
        counts={"ROWS": "rows", "COLS": "cols"},
        outs=[Out("rowmap", "int", "static_cast<size_t>(ROWS)"),
              Out("colmap", "int", "static_cast<size_t>(COLS)")],
        call="KRVNgetpresolvemap_witharraysizes(VEC(rowmap), VEC(colmap))",
        result=Tuple(List("rowmap"), List("colmap"))),
    _tran("BTran", "KRVNbtran_witharraysizes",
          "Multiplies a row vector by the inverse of the basis from the right."),
    _tran("FTran", "KRVNftran_witharraysizes",
          "Multiplies a column vector by the inverse of the basis from the left."),
    _sparse_tran("sparseBTran", "KRVNsparsebtran_witharraysizes",
                 "BTran of a sparse vector."),
    _sparse_tran("sparseFTran", "KRVNsparseftran_witharraysizes",
                 "FTran of a sparse vector."),

    # ---- tuner ---------------------------------------------------------------------------
    Method(
        "tune",
        doc=Doc(purpose="Solves the problem many times with different control settings and "
                        "keeps the best.", topics=_TUNE,
                related="tuneProbSetFile, tunerWriteMethod"),
        args=[Arg("flags", "str", default='""', shown="None",
                  doc="letters of the solving method")],
        call="KRVNtune(flags)"),
    Method(
        "tuneProbSetFile",
        doc=Doc(purpose="Tunes the controls over a set of problems listed in a file.",
                topics=_TUNE, related="tune"),
        args=[Arg("setfile", "str", required=True, doc="the file listing the problems"),
              Arg("ifmip", "int", default="-1",
                  doc="-1 let the tuner decide between LP and MIP, 0 LP, 1 MIP"),
              Arg("sense", "int", default="0",
                  doc="0 each problem's own sense, 1 minimise, -1 maximise")],
        call="KRVNtuneprobsetfile(setfile, ifmip, sense)"),
    _tuner_file("tunerWriteMethod", "KRVNtunerwritemethod",
                "Writes the tuner's method (the settings it tries) to a file."),
    _tuner_file("tunerReadMethod", "KRVNtunerreadmethod",
                "Reads the tuner's method (the settings it tries) from a file."),
]

# The library function each hand-written method calls first (busy errors name it).
BUSY = {"strongBranchCB": "KRVNstrongbranchcb_witharraysizes", "pivot": "KRVNpivot",
        "getPivots": "KRVNgetintattrib64"}
