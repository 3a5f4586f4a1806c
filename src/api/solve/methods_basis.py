# Bases, solution files, solution vectors, rays, infeasibilities and the calculations on
# user vectors: methods of korvex.problem (rows for src/api/gen_methods.py).

ROWS, COLS = "rows", "cols"        # the current (possibly presolved) matrix
ORIGINALROWS, ORIGINALCOLS = "originalrows", "originalcols"   # the problem as loaded

_FILE_ARGS = [Arg("filename", "str", default='""',
                  doc="the file; an empty name uses the problem name"),
              Arg("flags", "str", default='""', doc="file options; none by default")]

# (method, library function, purpose, further text)
_FILES = [
    ("readSlxSol", "KRVNreadslxsol", "Reads a solution in text (slx) form into the problem.",
     "Values are matched by name; no flags. For a MIP the values become a start of the next "
     "solve, for an LP the current solution. A bad file (also one with a value of magnitude "
     "1e20 or more: no point lies at infinity) changes nothing."),
    ("readBasis", "KRVNreadbasis", "Reads a basis file and installs its basis as the "
     "starting basis of the next simplex solve.",
     "Flag 'n': the file names rows and columns instead of giving their indices. A bad file "
     "changes nothing."),
    ("readBinSol", "KRVNreadbinsol", "Reads a binary solution file into the problem.",
     "No flags. A bad file (also one with a value of magnitude 1e20 or more, or a NaN other "
     "than in the duals of a solution without them) changes nothing."),
    ("writeBasis", "KRVNwritebasis", "Writes the current basis to a basis file.",
     "Flag 'n' names rows and columns instead of giving their indices; readBasis installs "
     "the basis again."),
    ("writeSol", "KRVNwritesol", "Writes the current solution to a comma-separated "
     "(ASCII) solution file.", "Flag 'p' writes the primal values only."),
    ("writeBinSol", "KRVNwritebinsol", "Writes the current solution to a binary solution "
     "file.", "No flags; readBinSol reads it back exactly."),
    ("writePrtSol", "KRVNwriteprtsol", "Writes the current solution to a printable text "
     "file.", "No flags."),
    ("writeSlxSol", "KRVNwriteslxsol", "Writes the current solution in text (slx) form.",
     "Flag 'a' writes every column (zeros too), 'd' the duals of the rows as well; "
     "readSlxSol reads it back."),
]


def _file_method(name, function, purpose, further):
    return Method(name, doc=Doc(purpose=purpose, topics="Solution and basis files",
                                further=further,
                                related="readBasis, writeBasis, readSlxSol, writeSlxSol"),
                  args=_FILE_ARGS, call=f"{function}(filename, flags)")


def _solution4(name, function, counts, purpose, related):
    """A getter of the four solution vectors x, slack, duals and djs sized from counts,
    the (name, attribute) pairs of the column and the row count."""
    (cols, _), (rows, _) = counts
    return Method(
        name,
        doc=Doc(purpose=purpose, topics="Solution",
                returns="(x, slack, duals, djs): four lists of float", related=related),
        counts=dict(counts),
        outs=[Out("x", "dbl", cols), Out("slack", "dbl", rows), Out("duals", "dbl", rows),
              Out("djs", "dbl", cols)],
        call=f"{function}(VEC(x), VEC(slack), VEC(duals), VEC(djs))",
        result=Tuple(List("x"), List("slack"), List("duals"), List("djs")))


def _basis_loader(name, function, purpose):
    return Method(
        name,
        doc=Doc(purpose=purpose, topics="Basis",
                further="The status codes are those of getBasis: 0 at lower bound, 1 basic, "
                        "2 at upper bound, 3 superbasic (free and nonbasic).",
                related="getBasis, writeBasis, readBasis"),
        args=[Arg("rowstat", "intvec", required=True, doc="one status code per row"),
              Arg("colstat", "intvec", required=True, doc="one status code per column")],
        call=f"{function}(VEC(rowstat), VEC(colstat))")


def _basis_getter(name, function, purpose, counts):
    """A basis getter sized by counts, the (name, attribute) pairs of the row and the column
    count."""
    (rows, _), (cols, _) = counts
    return Method(
        name,
        doc=Doc(purpose=purpose, topics="Basis",
                returns="(rowstat, colstat): two lists of int, the status of each row and "
                        "column",
                related="loadBasis, writeBasis"),
        counts=dict(counts),
        outs=[Out("rowstat", "int", rows), Out("colstat", "int", cols)],
        call=f"{function}(VEC(rowstat), VEC(colstat))",
        result=Tuple(List("rowstat"), List("colstat")))


def _infeas(name, function, purpose):
    counts = [Local(c, "int") for c in ("npv", "nps", "nds", "ndv")]
    outs = [Out("x", "int", "frame::reported_size(npv)"),
            Out("slack", "int", "frame::reported_size(nps)"),
            Out("duals", "int", "frame::reported_size(nds)"),
            Out("djs", "int", "frame::reported_size(ndv)")]
    call = f"{function}(&npv, &nps, &nds, &ndv, VEC(x), VEC(slack), VEC(duals), VEC(djs))"
    return Method(
        name,
        doc=Doc(purpose=purpose, topics="Infeasibility",
                returns="(x, slack, duals, djs): lists of int: the primal infeasible columns "
                        "and rows, then the dual infeasible rows and columns",
                related="getInfeas, getScaledInfeas, getPrimalRay, getDualRay"),
        outs=counts + outs, size_call=call, call=call,
        fills=[Fill("x", "npv"), Fill("slack", "nps"), Fill("duals", "nds"),
               Fill("djs", "ndv")],
        result=Tuple(List("x"), List("slack"), List("duals"), List("djs")))


def _ray(name, function, count, attribute, purpose):
    return Method(
        name,
        doc=Doc(purpose=purpose, topics="Infeasibility",
                returns=f"ray: a list of float, one per {'column' if count == 'COLS' else 'row'}"
                        " of the current matrix, or None when there is no ray",
                related="getPrimalRay, getDualRay, getUnbVec"),
        counts={count: attribute},
        outs=[Local("hasray", "int"), Out("ray", "dbl", count)],
        call=f"{function}(VEC(ray), &hasray)",
        post=["if (!hasray) return frame::none();"],
        result=List("ray"))


def _calc_value(name, call, purpose, returned, related, args, rows=False):
    """A calculation on user vectors with one float result. The column count (and the row
    count when rows is true) is read before the arguments, though nothing is sized by it:
    a problem whose counts cannot be read fails before its arguments are looked at."""
    return Method(name,
                  doc=Doc(purpose=purpose, topics="Calculations",
                          returns=f"{returned}: float", related=related),
                  counts={"ORIGINALCOLS": ORIGINALCOLS,
                          **({"ORIGINALROWS": ORIGINALROWS} if rows else {})},
                  args=args, outs=[Local("value", "double", "0.0")], call=call,
                  result=Float("value"))


_SOLUTION = Arg("solution", "dblvec", doc="one value per column; the current solution "
                                          "when None")

METHODS = [_file_method(*row) for row in _FILES] + [
    _basis_loader("loadBasis", "KRVNloadbasis_witharraysizes",
                  "Loads a basis for the problem as loaded; the next simplex solve starts "
                  "from it."),
    _basis_loader("loadPresolveBasis", "KRVNloadpresolvebasis_witharraysizes",
                  "Loads a basis of the presolved problem; the next simplex solve of the "
                  "presolved problem starts from it."),
    _basis_getter("getBasis", "KRVNgetbasis_witharraysizes",
                  "Returns the current basis: one status code per row and per column.",
                  (("ORIGINALROWS", ORIGINALROWS), ("ORIGINALCOLS", ORIGINALCOLS))),
    _basis_getter("getPresolveBasis", "KRVNgetpresolvebasis_witharraysizes",
                  "Returns the basis of the presolved problem: one status code per row and "
                  "per column.", (("ROWS", ROWS), ("COLS", COLS))),
    Method(
        "loadLPSol",
        doc=Doc(purpose="Loads an LP solution (any of its four vectors) as the starting "
                        "point of the next solve.",
                topics="Solution",
                returns="status: int, 0 when the solution was loaded, 1 when nothing was "
                        "given",
                further="It becomes the current LP solution and the warm start of the next "
                        "LP solve; slacks missing are computed from x, reduced costs from the "
                        "duals.",
                related="crossoverLpSol, getLpSol"),
        args=[Arg("x", "dblvec", doc="one value per column"),
              Arg("slack", "dblvec", doc="one slack per row"),
              Arg("duals", "dblvec", doc="one dual value per row"),
              Arg("djs", "dblvec", doc="one reduced cost per column")],
        outs=[Local("status", "int")],
        call="KRVNloadlpsol_witharraysizes(VEC(x), VEC(slack), VEC(duals), VEC(djs), "
             "&status)",
        result=Int("status")),
    Method(
        "loadMipSol",
        doc=Doc(purpose="Loads a MIP solution: one value per column, checked at once against "
                        "the problem.",
                topics="Solution",
                returns="status: int, 0 when the solution was accepted, 1 when it is "
                        "infeasible, 2 when it is not better than the incumbent",
                further="An accepted solution becomes a start of the next MIP solve.",
                related="addMipSol, loadLPSol"),
        args=[Arg("x", "dblvec", required=True, doc="one value per column")],
        outs=[Local("status", "int")],
        call="KRVNloadmipsol_witharraysizes(VEC(x), &status)",
        result=Int("status")),
    Method(
        "crossoverLpSol",
        doc=Doc(purpose="Crosses over from the loaded or last interior solution to a basic "
                        "solution.",
                topics="Solution",
                returns="status: int, 0 when a basic solution (and basis) was found, 1 when "
                        "there was no solution to start from, 2 when crossover failed",
                related="loadLPSol, getLastBarSol"),
        outs=[Local("status", "int")],
        call="KRVNcrossoverlpsol(&status)", result=Int("status")),
    Method(
        "getLastBarSol",
        doc=Doc(purpose="Returns the last solution the barrier method found, before "
                        "crossover.",
                topics="Solution",
                returns="(x, slack, duals, djs, status): four lists of float and the "
                        "barrier status as int",
                related="crossoverLpSol, getLpSol"),
        counts={"ORIGINALCOLS": ORIGINALCOLS, "ORIGINALROWS": ORIGINALROWS},
        outs=[Local("status", "int"), Out("x", "dbl", "ORIGINALCOLS"),
              Out("slack", "dbl", "ORIGINALROWS"), Out("duals", "dbl", "ORIGINALROWS"),
              Out("djs", "dbl", "ORIGINALCOLS")],
        call="KRVNgetlastbarsol_witharraysizes(VEC(x), VEC(slack), VEC(duals), VEC(djs), "
             "&status)",
        result=Tuple(List("x"), List("slack"), List("duals"), List("djs"), Int("status"))),
    _solution4("getLpSol", "KRVNgetlpsol_witharraysizes",
               (("ORIGINALCOLS", ORIGINALCOLS), ("ORIGINALROWS", ORIGINALROWS)),
               "Returns the LP solution of the problem as loaded.",
               "getPresolveSol, getSolution"),
    _solution4("getPresolveSol", "KRVNgetpresolvesol_witharraysizes",
               (("COLS", COLS), ("ROWS", ROWS)),
               "Returns the solution of the presolved problem.", "getLpSol, postSolveSol"),
    _infeas("getInfeas", "KRVNgetinfeas_witharraysizes",
            "Returns the primal and dual infeasible rows and columns of the current "
            "solution."),
    _infeas("getScaledInfeas", "KRVNgetscaledinfeas_witharraysizes",
            "Returns the primal and dual infeasible rows and columns of the scaled problem."),
    Method(
        "getUnbVec",
        doc=Doc(purpose="Returns the vector whose entering showed the problem unbounded.",
                topics="Infeasibility",
                returns="seq: int, its index in the simplex numbering (rows, spare rows, then "
                        "columns), or -1",
                related="getPrimalRay"),
        outs=[Local("seq", "int")], call="KRVNgetunbvec(&seq)", result=Int("seq")),
    _ray("getPrimalRay", "KRVNgetprimalray_witharraysizes", "COLS", COLS,
         "Returns a primal unbounded direction of an unbounded problem."),
    _ray("getDualRay", "KRVNgetdualray_witharraysizes", "ROWS", ROWS,
         "Returns a dual ray (a Farkas certificate) of an infeasible problem."),
    # Written by hand (presolve_row_impl.cpp): the row's columns are those of the problem as
    # loaded, so objects and names are accepted even while the problem is presolved.
    Manual(
        "presolveRow", "problem_presolveRow", "kw",
        doc=Doc(purpose="Translates a row of the problem as loaded into the columns of the "
                        "presolved problem.",
                topics="Presolve",
                returns="(colind, rowcoef, rhs, status): the presolved columns and "
                        "coefficients, the right-hand side and the status (0 when the row "
                        "could be translated)",
                related="presolveSol, postSolveSol"),
        params=[Arg("rowtype", "char", doc="the row type, 'L', 'G' or 'E'"),
                Arg("origcolind", "colvec", required=True, doc="the columns of the row"),
                Arg("origrowcoef", "dblvec", required=True, doc="their coefficients"),
                Arg("origrhs", "dbl", doc="the right-hand side")]),
    Method(
        "loadSecureVecs",
        doc=Doc(purpose="Marks rows and columns that presolve must keep in the presolved "
                        "problem.",
                topics="Presolve",
                further="Each call replaces the rows and columns marked before; a list not "
                        "given marks none. The marks are kept by save and renumbered when "
                        "rows or columns are deleted.",
                related="presolveRow, getPresolveMap"),
        args=[Arg("rowind", "rowvec", doc="the rows to keep; none when None"),
              Arg("colind", "colvec", doc="the columns to keep; none when None")],
        call="KRVNloadsecurevecs_witharraysizes(LEN(rowind), LEN(colind), VEC(rowind), "
             "VEC(colind))"),
    Method(
        "presolveSol",
        doc=Doc(purpose="Translates a solution of the problem as loaded into the presolved "
                        "problem.",
                topics="Presolve", returns="prex: list of float, one per presolved column",
                related="postSolveSol"),
        counts={"INPUTCOLS": "inputcols", "COLS": COLS},
        args=[Arg("origx", "dblvec", required=True, doc="one value per original column")],
        outs=[Out("prex", "dbl", "COLS")],
        call="KRVNpresolvesol_witharraysizes(VEC(origx), VEC(prex))", result=List("prex")),
    Method(
        "postSolveSol",
        doc=Doc(purpose="Translates a solution of the presolved problem back to the problem "
                        "as loaded.",
                topics="Presolve", returns="origx: list of float, one per original column",
                related="presolveSol"),
        counts={"COLS": COLS, "INPUTCOLS": "inputcols"},
        args=[Arg("prex", "dblvec", required=True, doc="one value per presolved column")],
        outs=[Out("origx", "dbl", "INPUTCOLS")],
        call="KRVNpostsolvesol_witharraysizes(VEC(prex), VEC(origx))", result=List("origx")),
    Method(
        "calcSlacks",
        doc=Doc(purpose="Computes the row slacks of a given solution.", topics="Calculations",
                returns="slacks: list of float, one per row (right-hand side minus activity)",
                related="calcObjective, calcReducedCosts"),
        counts={"ORIGINALCOLS": ORIGINALCOLS, "ORIGINALROWS": ORIGINALROWS},
        args=[Arg("solution", "dblvec", required=True, doc="one value per column")],
        outs=[Out("slacks", "dbl", "ORIGINALROWS")],
        call="KRVNcalcslacks_witharraysizes(VEC(solution), VEC(slacks))",
        result=List("slacks")),
    Method(
        "calcReducedCosts",
        doc=Doc(purpose="Computes the reduced costs of given duals (and solution, for a "
                        "quadratic objective).",
                topics="Calculations", returns="djs: list of float, one per column",
                related="calcSlacks"),
        counts={"ORIGINALROWS": ORIGINALROWS, "ORIGINALCOLS": ORIGINALCOLS},
        args=[Arg("duals", "dblvec", required=True, doc="one dual value per row"), _SOLUTION],
        outs=[Out("djs", "dbl", "ORIGINALCOLS")],
        call="KRVNcalcreducedcosts_witharraysizes(VEC(duals), VEC(solution), VEC(djs))",
        result=List("djs")),
    _calc_value("calcObjective", "KRVNcalcobjective_witharraysizes(VEC(solution), &value)",
                "Computes the objective value of a given solution.", "objval", "calcObjN",
                [Arg("solution", "dblvec", required=True, doc="one value per column")]),
    _calc_value("calcObjN", "KRVNcalcobjn_witharraysizes(objidx, VEC(solution), &value)",
                "Computes the value of one objective of a given solution.", "objval",
                "calcObjective", [Arg("objidx", "int", doc="the objective"), _SOLUTION]),
    _calc_value("calcSolInfo",
                "KRVNcalcsolinfo_witharraysizes(VEC(solution), VEC(duals), property, &value)",
                "Computes a property (a korvex.enums.SolInfo member) of a given solution and "
                "duals, such as its largest infeasibility.", "value", "calcSlacks",
                [Arg("property", "int", doc="the property"), _SOLUTION,
                 Arg("duals", "dblvec", doc="one dual value per row; the current duals when "
                                            "None")], rows=True),
]


def _callback_presolve(name, function, what, count, index):
    """Inside a callback: a range of values of the presolved problem, or None when the library
    has none for the event."""
    kind, size = ("col", "COLS") if index == "column" else ("row", "ROWS")
    return Method(
        name,
        doc=Doc(purpose=f"Inside a callback: the {what} of the presolved problem for the "
                        "event being reported.",
                topics="Callbacks",
                returns=f"values: list of float, one per {index} first..last, or None when "
                        "the library has none for this event",
                further="Inside a callback the indices are plain integers in the presolved "
                        "numbering.",
                related="getCallbackSolution, getPresolveSol"),
        counts={size: count},
        args=[Arg("first", kind, default="0", doc=f"first {index} of the range"),
              Arg("last", kind, default=f"{size} - 1",
                  doc=f"last {index} of the range; the last {index} when None")],
        outs=[Local("available", "int"),
              Out("values", "dbl", "frame::range_size(first, last)")],
        call=f"{function}(&available, VEC(values), first, last)",
        post=["if (!available)", "    return frame::none();"],
        result=List("values"))


METHODS += [
    _callback_presolve("getCallbackPresolveSolution",
                       "KRVNgetcallbackpresolvesolution_witharraysizes", "primal values",
                       COLS, "column"),
    _callback_presolve("getCallbackPresolveSlacks",
                       "KRVNgetcallbackpresolveslacks_witharraysizes", "slacks", ROWS, "row"),
    _callback_presolve("getCallbackPresolveDuals",
                       "KRVNgetcallbackpresolveduals_witharraysizes", "dual values", ROWS,
                       "row"),
    _callback_presolve("getCallbackPresolveRedCosts",
                       "KRVNgetcallbackpresolveredcosts_witharraysizes", "reduced costs",
                       COLS, "column"),
]

# The library function each hand-written method calls first (busy errors name it).
BUSY = {"presolveRow": "KRVNpresolverow_witharraysizes"}
