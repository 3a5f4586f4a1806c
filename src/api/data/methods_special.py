# Methods of korvex.problem for what the library holds beside the matrix: MIP entities and
# branching directives, indicator, piecewise-linear and general constraints, quadratic
# coefficients and further objectives (rows for src/api/gen_methods.py).

INCLUDES = ["api/data/objective_transfer.h"]

_FIRST_COL = Arg("first", "col", default="0", doc="first column of the range")
_LAST_COL = Arg("last", "col", default="COLS - 1", shown="COLS-1",
                doc="last column of the range")
_FIRST_ROW = Arg("first", "row", default="0", doc="first row of the range")
_LAST_ROW = Arg("last", "row", default="ROWS - 1", shown="ROWS-1", doc="last row of the range")


def _range(count, shown):
    """first/last as plain constraint numbers (no objects, no names)."""
    return [Arg("first", "int", default="0", doc="first constraint of the range"),
            Arg("last", "int", default=f"{count} - 1", shown=shown,
                doc="last constraint of the range")]


def _dirs_args():
    return [Arg("colind", "colvec", required=True,
                doc="columns (or -1 for the first set) the directives are for"),
            Arg("priority", "intvec", doc="priorities; a lower value is branched on first"),
            Arg("dir", "charvec", doc="preferred directions: 'U' up, 'D' down, 'N' none"),
            Arg("uppseudo", "dblvec", doc="up pseudo costs"),
            Arg("downpseudo", "dblvec", doc="down pseudo costs")]


_DIRS_LENGTH = ("Arguments 'colind', 'priority', 'dir', 'uppseudo' and 'downpseudo' must have "
                "the same length", ["colind", "priority", "dir", "uppseudo", "downpseudo"])


def _load_dirs(name, function, purpose):
    return Method(
        name,
        doc=Doc(purpose=purpose, topics="MIP entities and directives",
                further="Arrays left out (or None) give priority 0, no preferred direction "
                        "and pseudo costs 0. A directive replaces an earlier one of the same "
                        "entity. Branch-and-bound branches on the unsatisfied entity with the "
                        "lowest priority value first (entities without a directive come after "
                        "those with one) and explores the preferred child first; a MIP with "
                        "directives is searched by the library's own branch-and-bound.",
                related="getDirs, loadBranchDirs, readDirs, writeDirs"),
        args=_dirs_args(), lengths=[_DIRS_LENGTH],
        call=f"{function}(LEN(colind), VEC(colind), VEC(priority), VEC(dir), VEC(uppseudo), "
             "VEC(downpseudo))")


def _row_list(name, function, purpose, further):
    return Method(
        name,
        doc=Doc(purpose=purpose, topics="MIP entities and directives", further=further,
                related="loadModelCuts, loadDelayedRows"),
        args=[Arg("rowind", "rowvec", required=True, doc="rows")],
        call=f"{function}(LEN(rowind), VEC(rowind))")


def _dirs_file(name, function, purpose):
    return Method(
        name,
        doc=Doc(purpose=purpose, topics="MIP entities and directives",
                further="Without a file name the problem's name with the extension .dir is "
                        "used; a name without an extension gets .dir. One item per line: "
                        "PR <entity> <priority>, UP <entity>, DN <entity>, PU <entity> "
                        "<value>, PD <entity> <value>, the entity a column name or "
                        "SET:<set name>.",
                related="loadDirs, getDirs"),
        args=[Arg("filename", "str", default="nullptr", shown="None", doc="the file")],
        call=f"{function}(frame::given(o_filename) ? filename : nullptr)")


_MIP = [
    Method(
        "fixMIPEntities",
        doc=Doc(purpose="Fixes the MIP entities at their values in the last MIP solution.",
                topics="MIP entities and directives",
                further="options 0 fixes every entity at its nearest admissible value (and "
                        "the columns of piecewise-linear and general constraints at their "
                        "values), so that an LP solve of what is left gives duals; options 1 "
                        "fixes only the discrete decisions and keeps piecewise-linear and "
                        "general constraints and partially integer columns free.",
                related="mipOptimize, lpOptimize"),
        args=[Arg("options", "int", doc="0 or 1, see below")],
        call="KRVNfixmipentities(options)"),
    _row_list("loadModelCuts", "KRVNloadmodelcuts_witharraysizes",
              "Marks rows as model cuts.",
              "Model cuts are rows that the solution must satisfy but that the search may "
              "leave out of relaxations until they are violated."),
    _row_list("loadDelayedRows", "KRVNloaddelayedrows_witharraysizes",
              "Marks rows as delayed rows.",
              "Delayed rows are checked on candidate solutions only."),
    _load_dirs("loadDirs", "KRVNloaddirs_witharraysizes",
               "Loads branching directives: priorities, preferred directions and pseudo "
               "costs of MIP entities."),
    _load_dirs("loadPresolveDirs", "KRVNloadpresolvedirs_witharraysizes",
               "Loads branching directives for the presolved problem."),
    Method(
        "loadBranchDirs",
        doc=Doc(purpose="Loads preferred branching directions of MIP entities.",
                topics="MIP entities and directives",
                further="dir holds 0 (down branch first) or 1 (up branch first) per entity; "
                        "without dir every listed entity gets the up direction.",
                related="loadDirs, getDirs"),
        args=[Arg("colind", "colvec", required=True, doc="columns (or -1 for the first set)"),
              Arg("dir", "intvec", doc="directions, 0 down or 1 up")],
        lengths=[("Arguments 'colind' and 'dir' must have the same length",
                  ["colind", "dir"])],
        call="KRVNloadbranchdirs_witharraysizes(LEN(colind), VEC(colind), VEC(dir))"),
    _dirs_file("readDirs", "KRVNreaddirs", "Reads branching directives from a file."),
    _dirs_file("writeDirs", "KRVNwritedirs", "Writes the branching directives to a file."),
    Method(
        "getDirs",
        doc=Doc(purpose="The branching directives of the problem.",
                topics="MIP entities and directives",
                returns="(colind, priority, dir, uppseudo, downpseudo): the entities (sets "
                        "as -1-k), priorities, directions ('U', 'D', 'N') and pseudo costs, in "
                        "load order",
                related="loadDirs, readDirs"),
        outs=[Local("ndir", "int"), Out("colind", "int", "frame::reported_size(ndir)"),
              Out("priority", "int", "frame::reported_size(ndir)"),
              Out("dir", "char", "frame::reported_size(ndir)"),
              Out("uppseudo", "dbl", "frame::reported_size(ndir)"),
              Out("downpseudo", "dbl", "frame::reported_size(ndir)")],
        size_call="KRVNgetdirs_witharraysizes(&ndir, VEC(colind), VEC(priority), VEC(dir), "
                  "VEC(uppseudo), VEC(downpseudo))",
        call="KRVNgetdirs_witharraysizes(&ndir, VEC(colind), VEC(priority), VEC(dir), "
             "VEC(uppseudo), VEC(downpseudo))",
        fills=[Fill(v, "ndir") for v in ("colind", "priority", "dir", "uppseudo",
                                         "downpseudo")],
        result=Tuple(List("colind"), List("priority"), CharList("dir"), List("uppseudo"),
                     List("downpseudo"))),
    Method(
        "getMIPEntities",
        doc=Doc(purpose="The MIP entities of the problem: columns of integer type and "
                        "special ordered sets.",
                topics="MIP entities and directives",
                returns="(coltype, colind, limit, settype, start, setcols, refval): type, "
                        "column and limit of every entity column; type and member start of "
                        "every set (one more start than sets); column and reference value of "
                        "every set member",
                related="getColType, addSets"),
        counts={"MIPENTS": "mipents", "SETS": "sets", "SETMEMBERS": "setmembers"},
        outs=[Local("nentities", "int"), Local("nsets", "int"),
              Out("coltype", "char", "static_cast<size_t>(MIPENTS)"),
              Out("colind", "int", "static_cast<size_t>(MIPENTS)"),
              Out("limit", "dbl", "static_cast<size_t>(MIPENTS)"),
              Out("settype", "char", "static_cast<size_t>(SETS)"),
              Out("start", "int64", "static_cast<size_t>(SETS + 1)"),
              Out("setcols", "int", "static_cast<size_t>(SETMEMBERS)"),
              Out("refval", "dbl", "static_cast<size_t>(SETMEMBERS)")],
        call="KRVNgetmipentities64_witharraysizes(&nentities, &nsets, VEC(coltype), "
             "VEC(colind), VEC(limit), VEC(settype), VEC(start), VEC(setcols), VEC(refval))",
        result=Tuple(CharList("coltype"), List("colind"), List("limit"), CharList("settype"),
                     List("start"), List("setcols"), List("refval"))),
]

_SPECIAL = [
    Method(
        "setIndicators",
        doc=Doc(purpose="Makes rows indicator constraints.",
                topics="Indicator, piecewise-linear and general constraints",
                further="complement 1: the row must hold when the indicator column is 1; -1: "
                        "when it is 0; 0 removes the row's indicator. The indicator column "
                        "must be binary.",
                related="getIndicators, delIndicators, addIndicator"),
        args=[Arg("rowind", "rowvec", required=True, doc="rows"),
              Arg("colind", "colvec", required=True, doc="indicator columns"),
              Arg("complement", "intvec", required=True, doc="1, -1 or 0 per row")],
        lengths=[("Arguments 'rowind', 'colind' and 'complement' must have the same length",
                  ["rowind", "colind", "complement"])],
        call="KRVNsetindicators_witharraysizes(LEN(rowind), VEC(rowind), VEC(colind), "
             "VEC(complement))"),
    Method(
        "getIndicators",
        doc=Doc(purpose="The indicators of a range of rows.",
                topics="Indicator, piecewise-linear and general constraints",
                returns="(colind, complement): indicator column and complement flag per row "
                        "(-1 and 0 for a row without an indicator)",
                related="setIndicators, delIndicators"),
        counts={"ROWS": "rows"}, args=[_FIRST_ROW, _LAST_ROW],
        outs=[Out("colind", "int", "frame::range_size(first, last)"),
              Out("complement", "int", "frame::range_size(first, last)")],
        call="KRVNgetindicators_witharraysizes(VEC(colind), VEC(complement), first, last)",
        result=Tuple(List("colind"), List("complement"))),
    Method(
        "delIndicators",
        doc=Doc(purpose="Removes the indicators of a range of rows; the rows stay as "
                        "ordinary rows.",
                topics="Indicator, piecewise-linear and general constraints",
                related="setIndicators, getIndicators"),
        counts={"ROWS": "rows"}, args=[_FIRST_ROW, _LAST_ROW],
        call="KRVNdelindicators(first, last)"),
    Method(
        "addPwlCons",
        doc=Doc(purpose="Adds piecewise-linear constraints resultant = f(col), f given by "
                        "breakpoints.",
                topics="Indicator, piecewise-linear and general constraints",
                further="Constraint k uses the breakpoints start[k] up to the start of the "
                        "next constraint; x values must not decrease (two equal x values make "
                        "a jump). Beyond the first and the last breakpoint f continues along "
                        "its end segments.",
                related="getPwlCons, delPwlCons, addGenCons"),
        args=[Arg("colind", "colvec", required=True, doc="input column per constraint"),
              Arg("resultant", "colvec", required=True, doc="resultant column per constraint"),
              Arg("start", "int64vec", required=True,
                  doc="offset of each constraint's breakpoints"),
              Arg("xval", "dblvec", required=True, doc="x values of the breakpoints"),
              Arg("yval", "dblvec", required=True, doc="y values of the breakpoints")],
        lengths=[("Arguments 'colind', 'resultant' and 'start' must have the same length",
                  ["colind", "resultant", "start"]),
                 ("Arguments 'xval' and 'yval' must have the same length", ["xval", "yval"])],
        call="KRVNaddpwlcons64_witharraysizes(LEN(colind), static_cast<int64_t>(xval.size()), "
             "VEC(colind), VEC(resultant), VEC(start), VEC(xval), VEC(yval))"),
    Method(
        "getPwlCons",
        doc=Doc(purpose="The piecewise-linear constraints of a range.",
                topics="Indicator, piecewise-linear and general constraints",
                returns="(colind, resultant, start, xval, yval): input and resultant columns, "
                        "breakpoint offsets (one more than constraints) and breakpoints",
                related="addPwlCons, delPwlCons"),
        counts={"PWLCONS": "pwlcons"}, args=_range("PWLCONS", "PWLCONS-1"),
        outs=[Local("npoints", "int64_t"),
              Out("colind", "int", "frame::range_size(first, last)"),
              Out("resultant", "int", "frame::range_size(first, last)"),
              Out("start", "int64", "frame::range_size(first, last, 1)"),
              Out("xval", "dbl", "frame::reported_size(npoints)"),
              Out("yval", "dbl", "frame::reported_size(npoints)")],
        size_call="KRVNgetpwlcons64_witharraysizes(VEC(colind), VEC(resultant), VEC(start), "
                  "VEC(xval), VEC(yval), 0, &npoints, first, last)",
        call="KRVNgetpwlcons64_witharraysizes(VEC(colind), VEC(resultant), VEC(start), "
             "VEC(xval), VEC(yval), npoints, &npoints, first, last)",
        fills=[Fill("xval", "npoints"), Fill("yval", "npoints")],
        result=Tuple(List("colind"), List("resultant"), List("start"), List("xval"),
                     List("yval"))),
    Method(
        "delPwlCons",
        doc=Doc(purpose="Deletes piecewise-linear constraints; the others are renumbered.",
                topics="Indicator, piecewise-linear and general constraints",
                related="addPwlCons, getPwlCons"),
        args=[Arg("pwlind", "intvec", required=True, doc="constraint numbers")],
        call="KRVNdelpwlcons_witharraysizes(LEN(pwlind), VEC(pwlind))"),
    Method(
        "addGenCons",
        doc=Doc(purpose="Adds general constraints resultant = f(columns, constants) of the "
                        "kinds maximum, minimum, and, or and absolute value.",
                topics="Indicator, piecewise-linear and general constraints",
                further="contype holds korvex.enums.GenConsType values: MAX and MIN over the "
                        "columns and constants, AND and OR over binary columns, ABS of one "
                        "column. Constraint k uses colind from colstart[k] and val from "
                        "valstart[k] up to the next constraint's start.",
                related="getGenCons, delGenCons, addPwlCons"),
        args=[Arg("contype", "intvec", required=True, doc="type per constraint"),
              Arg("resultant", "colvec", required=True, doc="resultant column per constraint"),
              Arg("colstart", "int64vec", required=True,
                  doc="offset of each constraint's columns"),
              Arg("colind", "colvec", required=True, doc="input columns"),
              Arg("valstart", "int64vec", required=True,
                  doc="offset of each constraint's constants"),
              Arg("val", "dblvec", required=True, doc="constants")],
        lengths=[("Arguments 'contype', 'resultant', 'colstart' and 'valstart' must have the "
                  "same length", ["contype", "resultant", "colstart", "valstart"])],
        call="KRVNaddgencons64_witharraysizes(LEN(contype), "
             "static_cast<int64_t>(colind.size()), static_cast<int64_t>(val.size()), "
             "VEC(contype), VEC(resultant), VEC(colstart), VEC(colind), VEC(valstart), "
             "VEC(val))"),
    Method(
        "getGenCons",
        doc=Doc(purpose="The general constraints of a range.",
                topics="Indicator, piecewise-linear and general constraints",
                returns="(contype, resultant, colstart, colind, valstart, val): types "
                        "(korvex.enums.GenConsType members), resultant columns, column "
                        "offsets, input columns, constant offsets and constants",
                related="addGenCons, delGenCons"),
        counts={"GENCONS": "gencons"}, args=_range("GENCONS", "GENCONS-1"),
        outs=[Local("ncols", "int64_t"), Local("nvals", "int64_t"),
              Out("contype", "int", "frame::range_size(first, last)"),
              Out("resultant", "int", "frame::range_size(first, last)"),
              Out("colstart", "int64", "frame::range_size(first, last, 1)"),
              Out("colind", "int", "frame::reported_size(ncols)"),
              Out("valstart", "int64", "frame::range_size(first, last, 1)"),
              Out("val", "dbl", "frame::reported_size(nvals)")],
        size_call="KRVNgetgencons64_witharraysizes(VEC(contype), VEC(resultant), "
                  "VEC(colstart), VEC(colind), 0, &ncols, VEC(valstart), VEC(val), 0, &nvals, "
                  "first, last)",
        call="KRVNgetgencons64_witharraysizes(VEC(contype), VEC(resultant), VEC(colstart), "
             "VEC(colind), ncols, &ncols, VEC(valstart), VEC(val), nvals, &nvals, first, last)",
        fills=[Fill("colind", "ncols"), Fill("val", "nvals")],
        result=Tuple(GenConsTypes("contype"), List("resultant"), List("colstart"),
                     List("colind"), List("valstart"), List("val"))),
    Method(
        "delGenCons",
        doc=Doc(purpose="Deletes general constraints; the others are renumbered.",
                topics="Indicator, piecewise-linear and general constraints",
                related="addGenCons, getGenCons"),
        args=[Arg("conind", "intvec", required=True, doc="constraint numbers")],
        call="KRVNdelgencons_witharraysizes(LEN(conind), VEC(conind))"),
]

_Q = "Quadratic data"
_QROW = Arg("row", "row", doc="the row (-1: the objective)")
_QCOL1 = Arg("rowqcol1", "col", doc="first column")
_QCOL2 = Arg("rowqcol2", "col", doc="second column")
_OCOL1 = Arg("objqcol1", "col", doc="first column")
_OCOL2 = Arg("objqcol2", "col", doc="second column")
_ROW_CONVENTION = ("A row's coefficients are those of its quadratic expression x'Qx taken "
                   "over the upper triangle: (i, j, a) with i != j is the term a*xi*xj.")
_OBJ_CONVENTION = ("Objective coefficients are entries of the Hessian: the objective is "
                   "c'x + 1/2 x'Qx, (i, i, q) the term q/2*xi^2 and (i, j, q) with i != j the "
                   "term q*xi*xj; Q is kept symmetric.")

_QUADRATIC = [
    Method(
        "addQMatrix",
        doc=Doc(purpose="Adds quadratic coefficients to a row.", topics=_Q,
                further=_ROW_CONVENTION + " Coefficients add to those the row has.",
                related="delQMatrix, chgQRowCoeff, getQRowQMatrixTriplets"),
        args=[Arg("row", "row", doc="the row"),
              Arg("rowqcol1", "colvec", required=True, doc="first columns"),
              Arg("rowqcol2", "colvec", required=True, doc="second columns"),
              Arg("rowqcoef", "dblvec", required=True, doc="coefficients")],
        lengths=[("Arguments 'rowqcol1', 'rowqcol2' and 'rowqcoef' must have the same length",
                  ["rowqcol1", "rowqcol2", "rowqcoef"])],
        call="KRVNaddqmatrix64_witharraysizes(row, static_cast<int64_t>(rowqcol1.size()), "
             "VEC(rowqcol1), VEC(rowqcol2), VEC(rowqcoef))"),
    Method(
        "delQMatrix",
        doc=Doc(purpose="Removes every quadratic coefficient of a row (-1: of the objective).",
                topics=_Q, related="addQMatrix"),
        args=[_QROW], call="KRVNdelqmatrix(row)"),
    Method(
        "chgQRowCoeff",
        doc=Doc(purpose="Sets one quadratic coefficient of a row.", topics=_Q,
                further=_ROW_CONVENTION, related="getQRowCoeff, addQMatrix"),
        args=[Arg("row", "row", doc="the row"), _QCOL1, _QCOL2,
              Arg("rowqcoef", "dbl", doc="the coefficient")],
        call="KRVNchgqrowcoeff(row, rowqcol1, rowqcol2, rowqcoef)"),
    Method(
        "getQRowCoeff",
        doc=Doc(purpose="One quadratic coefficient of a row.", topics=_Q,
                returns="coef: the coefficient", further=_ROW_CONVENTION,
                related="chgQRowCoeff"),
        args=[Arg("row", "row", doc="the row"), _QCOL1, _QCOL2],
        outs=[Local("coef", "double", "0.0")],
        call="KRVNgetqrowcoeff(row, rowqcol1, rowqcol2, &coef)", result=Float("coef")),
    Method(
        "getQRowQMatrix",
        doc=Doc(purpose="The quadratic coefficients of a row over a range of columns, by "
                        "column.",
                topics=_Q,
                returns="(start, colind, rowqcoef): offsets per column of the range (one "
                        "more than columns), second columns and coefficients",
                further=_ROW_CONVENTION, related="getQRowQMatrixTriplets"),
        counts={"COLS": "cols"}, args=[Arg("row", "row", doc="the row"), _FIRST_COL, _LAST_COL],
        outs=[Local("ncoefs", "int"),
              Out("start", "int", "frame::range_size(first, last, 1)"),
              Out("colind", "int", "frame::reported_size(ncoefs)"),
              Out("rowqcoef", "dbl", "frame::reported_size(ncoefs)")],
        size_call="KRVNgetqrowqmatrix_witharraysizes(row, VEC(start), VEC(colind), "
                  "VEC(rowqcoef), 0, &ncoefs, first, last)",
        call="KRVNgetqrowqmatrix_witharraysizes(row, VEC(start), VEC(colind), VEC(rowqcoef), "
             "ncoefs, &ncoefs, first, last)",
        fills=[Fill("colind", "ncoefs"), Fill("rowqcoef", "ncoefs")],
        result=Tuple(List("start"), List("colind"), List("rowqcoef"))),
    Method(
        "getQRowQMatrixTriplets",
        doc=Doc(purpose="The quadratic coefficients of a row as triplets.", topics=_Q,
                returns="(rowqcol1, rowqcol2, rowqcoef): first columns, second columns and "
                        "coefficients",
                further=_ROW_CONVENTION, related="getQRowQMatrix, addQMatrix"),
        args=[Arg("row", "row", doc="the row")],
        outs=[Local("ntriplets", "int"),
              Out("rowqcol1", "int", "frame::reported_size(ntriplets)"),
              Out("rowqcol2", "int", "frame::reported_size(ntriplets)"),
              Out("rowqcoef", "dbl", "frame::reported_size(ntriplets)")],
        size_call="KRVNgetqrowqmatrixtriplets_witharraysizes(row, &ntriplets, VEC(rowqcol1), "
                  "VEC(rowqcol2), VEC(rowqcoef))",
        call="KRVNgetqrowqmatrixtriplets_witharraysizes(row, &ntriplets, VEC(rowqcol1), "
             "VEC(rowqcol2), VEC(rowqcoef))",
        fills=[Fill(v, "ntriplets") for v in ("rowqcol1", "rowqcol2", "rowqcoef")],
        result=Tuple(List("rowqcol1"), List("rowqcol2"), List("rowqcoef"))),
    Method(
        "getQRows",
        doc=Doc(purpose="The rows that have quadratic coefficients.", topics=_Q,
                returns="rowind: the rows, in increasing order", related="addQMatrix"),
        counts={"QCONSTRAINTS": "qconstraints"},
        outs=[Local("nrows", "int"),
              Out("rowind", "int", "static_cast<size_t>(QCONSTRAINTS)")],
        call="KRVNgetqrows_witharraysizes(&nrows, VEC(rowind))",
        fills=[Fill("rowind", "nrows")], result=List("rowind")),
    Method(
        "chgQObj",
        doc=Doc(purpose="Sets one quadratic coefficient of the objective.", topics=_Q,
                further=_OBJ_CONVENTION, related="getQObj, chgMQObj"),
        args=[_OCOL1, _OCOL2, Arg("objqcoef", "dbl", doc="the coefficient")],
        call="KRVNchgqobj(objqcol1, objqcol2, objqcoef)"),
    Method(
        "chgMQObj",
        doc=Doc(purpose="Sets several quadratic coefficients of the objective.", topics=_Q,
                further=_OBJ_CONVENTION, related="chgQObj, getMQObj"),
        args=[Arg("objqcol1", "colvec", required=True, doc="first columns"),
              Arg("objqcol2", "colvec", required=True, doc="second columns"),
              Arg("objqcoef", "dblvec", required=True, doc="coefficients")],
        lengths=[("Arguments 'objqcol1', 'objqcol2' and 'objqcoef' must have the same length",
                  ["objqcol1", "objqcol2", "objqcoef"])],
        call="KRVNchgmqobj64_witharraysizes(static_cast<int64_t>(objqcol1.size()), "
             "VEC(objqcol1), VEC(objqcol2), VEC(objqcoef))"),
    Method(
        "getQObj",
        doc=Doc(purpose="One quadratic coefficient of the objective.", topics=_Q,
                returns="coef: the coefficient", further=_OBJ_CONVENTION,
                related="chgQObj, getMQObj"),
        args=[_OCOL1, _OCOL2], outs=[Local("coef", "double", "0.0")],
        call="KRVNgetqobj(objqcol1, objqcol2, &coef)", result=Float("coef")),
    Method(
        "getMQObj",
        doc=Doc(purpose="The quadratic coefficients of the objective over a range of "
                        "columns, by column.",
                topics=_Q,
                returns="(start, colind, objqcoef): offsets per column of the range (one "
                        "more than columns), second columns and coefficients",
                further=_OBJ_CONVENTION, related="getQObj, chgMQObj"),
        counts={"COLS": "cols"}, args=[_FIRST_COL, _LAST_COL],
        outs=[Local("ncoefs", "int64_t"),
              Out("start", "int64", "frame::range_size(first, last, 1)"),
              Out("colind", "int", "frame::reported_size(ncoefs)"),
              Out("objqcoef", "dbl", "frame::reported_size(ncoefs)")],
        size_call="KRVNgetmqobj64_witharraysizes(VEC(start), VEC(colind), VEC(objqcoef), 0, "
                  "&ncoefs, first, last)",
        call="KRVNgetmqobj64_witharraysizes(VEC(start), VEC(colind), VEC(objqcoef), ncoefs, "
             "&ncoefs, first, last)",
        fills=[Fill("colind", "ncoefs"), Fill("objqcoef", "ncoefs")],
        result=Tuple(List("start"), List("colind"), List("objqcoef"))),
]

_O = "Multiple objectives"
_OBJ_LENGTH = ("Arguments 'colind' and 'objcoef' must have the same length",
               ["colind", "objcoef"])

_OBJECTIVES = [
    Method(
        "addObj",
        doc=Doc(purpose="Appends a linear objective.", topics=_O,
                further="Objectives are optimized in decreasing priority; objectives of "
                        "equal priority form one weighted sum (weight -1 flips an objective's "
                        "sense). Column -1 sets the objective's constant to minus the "
                        "coefficient. The main objective must be linear.",
                related="chgObjN, delObj, getObjN"),
        args=[Arg("colind", "colvec", required=True, doc="columns"),
              Arg("objcoef", "dblvec", required=True, doc="coefficients"),
              Arg("priority", "int", default="0", doc="the objective's priority"),
              Arg("weight", "dbl", default="1.0", doc="the objective's weight")],
        validate=["refuse_further_objective(p);"], lengths=[_OBJ_LENGTH],
        call="KRVNaddobj_witharraysizes(LEN(colind), VEC(colind), VEC(objcoef), priority, "
             "weight)"),
    Method(
        "chgObjN",
        doc=Doc(purpose="Changes coefficients of objective objidx.", topics=_O,
                further="Objective 0 is the main objective. Column -1 sets the constant to "
                        "minus the coefficient.",
                related="addObj, getObjN"),
        args=[Arg("objidx", "int", doc="the objective"),
              Arg("colind", "colvec", required=True, doc="columns"),
              Arg("objcoef", "dblvec", required=True, doc="coefficients")],
        validate=["if (objidx > 0) refuse_further_objective(p);",
                  "if (objidx == 0) refuse_transfer_cost(p, colind);"],
        lengths=[_OBJ_LENGTH],
        call="KRVNchgobjn_witharraysizes(objidx, LEN(colind), VEC(colind), VEC(objcoef))"),
    Method(
        "delObj",
        doc=Doc(purpose="Deletes objective objidx; the later objectives move down.",
                topics=_O,
                further="Deleting objective 0 when it is the only one sets it to zero; a "
                        "nonlinear main objective is removed with it.",
                related="addObj"),
        args=[Arg("objidx", "int", doc="the objective")],
        call="KRVNdelobj(objidx)",
        post=["if (objidx == 0) drop_objective_transfer(p);"]),
    Method(
        "getObjN",
        doc=Doc(purpose="The coefficients of objective objidx over a range of columns.",
                topics=_O, returns="objcoef: one coefficient per column of the range",
                related="chgObjN, addObj"),
        counts={"COLS": "cols"},
        args=[Arg("objidx", "int", doc="the objective"), _FIRST_COL, _LAST_COL],
        outs=[Out("objcoef", "dbl", "frame::range_size(first, last)")],
        call="KRVNgetobjn_witharraysizes(objidx, VEC(objcoef), first, last)",
        result=List("objcoef")),
]

METHODS = _MIP + _SPECIAL + _QUADRATIC + _OBJECTIVES
