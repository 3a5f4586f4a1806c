# Deprecated query methods of korvex.problem: control and attribute information, matrix,
# objective, quadratic, bound, type, name, entity and directive queries
# (row kinds: src/legacy/gen_legacy.py).

INCLUDES = ["legacy/output_lists.h"]

NO_REPLACEMENT = "will be removed in a future release."


def info(name, replaces, function, what):
    # Read with the interpreter held: the library only looks the name up.
    return Legacy(name, replaces, args=[LArg("name", "str")],
                  locals=[LLocal("id", "int", "-1"), LLocal("type", "int")],
                  pre=[f"frame::check(p, {function}(p->prob, name, &id, &type));"],
                  result=Tuple(Int("id"), Int("type")),
                  purpose=f"The id and the type code of the {what} of the given name (type: "
                          "0 not defined, 1 integer, 2 64-bit integer, 3 double, 4 string).",
                  returns="(id, type): two ints")


def range_query(name, replaces, params, purpose, impl=None, selector=None):
    return Handover(name, replaces, impl=impl, selector=selector, params=params,
                    purpose=purpose)


METHODS = [
    info("getattribinfo", "getAttribInfo", "KRVNgetattribinfo", "attribute"),
    info("getcontrolinfo", "getControlInfo", "KRVNgetcontrolinfo", "control"),
    Legacy("getcoef", "getCoef",
           args=[LArg("row", "Row", old="irow"), LArg("col", "Column", old="icol")],
           locals=[LLocal("value", "double", "0.0")], call="KRVNgetcoef(row, col, &value)",
           result=Float("value"), purpose="One coefficient of the constraint matrix.",
           returns="float"),
    Legacy("getobj", "getObj",
           args=[LArg("objcoef", "obj", old="obj"), LArg("first", "Column"),
                 LArg("last", "Column")],
           pre=["const int64_t n = legacy::range_or_raise(first, last, "
                "\"Empty range of columns requested\");",
                "if (o_objcoef == Py_None) {",
                "    legacy::raise_missing_args(\"objcoef\", nullptr);",
                "    throw_pending();",
                "}",
                "// The library checks the range (a call without an array) before the buffer "
                "is sized from it.",
                "frame::check(p, guarded_call_KRVNgetobj(p, nullptr, first, last));",
                "std::vector<double> values(static_cast<size_t>(n));"],
           call="KRVNgetobj(values.data(), first, last)",
           post=["legacy::write_list(p, n, values.data(), o_objcoef, "
                 "legacy::LegacyItemType::Double);"],
           purpose="Writes the objective coefficients of the columns first..last into the "
                   "list objcoef."),
    Legacy("getqobj", "getQObj",
           args=[LArg("objqcol1", "Column", old="icol"), LArg("objqcol2", "Column", old="jcol")],
           locals=[LLocal("value", "double", "0.0")],
           call="KRVNgetqobj(objqcol1, objqcol2, &value)", result=Float("value"),
           purpose="One quadratic objective coefficient.", returns="float"),
    Legacy("getqrowcoeff", "getQRowCoeff",
           args=[LArg("row", "Row", old="irow"), LArg("rowqcol1", "Column", old="icol"),
                 LArg("rowqcol2", "Column", old="jcol")],
           locals=[LLocal("value", "double", "0.0")],
           call="KRVNgetqrowcoeff(row, rowqcol1, rowqcol2, &value)", result=Float("value"),
           purpose="One quadratic coefficient of a row.", returns="float"),
    Legacy("getIndexFromName", "getIndex", args=[LArg("type", "int"), LArg("name", "str")],
           locals=[LLocal("index", "int", "-1")], call="KRVNgetindex(type, name, &index)",
           result=Int("index"),
           purpose="The index of the row (type 1) or column (type 2) of the given name.",
           returns="int, -1 when nothing has that name"),
    Legacy("getlasterror", None, message=NO_REPLACEMENT,
           pre=["char buffer[KRVN_LASTERROR_BYTES] = {};"],
           call="KRVNgetlasterror(buffer)", result=Str("buffer"),
           purpose="The text of the library's last error on this problem.", returns="str"),
    Legacy("getmessagestatus", "getMessageStatus", args=[LArg("msgcode", "int", old="errcode")],
           locals=[LLocal("status", "int", "0")],
           call="KRVNgetmessagestatus(msgcode, &status)", result=Int("status"),
           purpose="Whether the output of a message code is on (non-zero) or off (0).",
           returns="int"),
    range_query("getcols", "getCols", "start, rowind, rowcoef, maxcoefs, first, last",
                "Writes the column starts, row indices and coefficients of the columns "
                "first..last into the given lists; at most maxcoefs coefficients."),
    range_query("getrows", "getRows", "start, colind, colcoef, maxcoefs, first, last",
                "Writes the row starts, column indices and coefficients of the rows "
                "first..last into the given lists; at most maxcoefs coefficients."),
    range_query("getcoltype", "getColType", "coltype, first, last",
                "Writes the type letters of the columns first..last into coltype."),
    range_query("getrowtype", "getRowType", "rowtype, first, last",
                "Writes the type letters of the rows first..last into rowtype."),
    range_query("getlb", "getLB", "lb, first=None, last=None",
                "Writes the lower bounds of the columns first..last (by default all) into lb.",
                selector=0),
    range_query("getub", "getUB", "ub, first=None, last=None",
                "Writes the upper bounds of the columns first..last (by default all) into ub.",
                impl="getlb", selector=1),
    range_query("getrhs", "getRHS", "rhs, first, last",
                "Writes the right-hand sides of the rows first..last into rhs.", selector=0),
    range_query("getrhsrange", "getRHSRange", "rng, first, last",
                "Writes the ranges of the rows first..last into rng.", impl="getrhs",
                selector=1),
    range_query("getobjn", "getObjN", "objidx, objcoef, first, last",
                "Writes the coefficients of objective objidx for the columns first..last "
                "into objcoef."),
    Handover("getmqobj", "getMQObj", params="start, colind, objqcoef, maxcoefs, first, last",
             purpose="Writes the quadratic objective coefficients of the columns first..last "
                     "into the given lists.", returns="the number of coefficients, int"),
    Handover("getqrowqmatrix", "getQRowQMatrix",
             params="row, start, colind, rowqcoef, maxcoefs, first, last",
             purpose="Writes the quadratic coefficients of a row for the columns first..last "
                     "into the given lists.", returns="the number of coefficients, int"),
    range_query("getqrowqmatrixtriplets", "getQRowQMatrixTriplets",
                "row, rowqcol1=None, rowqcol2=None, rowqcoef=None",
                "Writes the quadratic coefficients of a row as triplets into the given lists."),
    range_query("getqrows", "getQRows", "rowind",
                "Writes the rows that have quadratic coefficients into rowind."),
    Handover("getnamelist", "getNameList", params="type, first=None, last=None",
             purpose="The names of the items first..last (by default all) of a name type.",
             returns="list of str"),
    range_query("getindicators", "getIndicators", "colind, complement, first, last",
                "Writes the indicator columns and complement flags of the rows first..last "
                "into the given lists (None for a row that is no indicator)."),
    range_query("getmipentities", "getMIPEntities",
                "coltype, colind, limit, settype, start, setcols, refval",
                "Writes the MIP entities and the special ordered sets into the given lists."),
    Handover("getpwlcons", "getPwlCons",
             params="colind, resultant, start, xval, yval, maxpoints, first, last",
             purpose="Writes the input and resultant columns, point starts and points of the "
                     "piecewise-linear constraints first..last into the given lists; at most "
                     "maxpoints points.", returns="the number of points, int"),
    Handover("getgencons", "getGenCons",
             params="contype, resultant, colstart, colind, maxcols, valstart, val, maxvals, "
                    "first, last",
             purpose="Writes the types, resultants, columns and values of the general "
                     "constraints first..last into the given lists.",
             returns="(columns, values): the two counts, ints"),
    range_query("getdirs", "getDirs", "indices, prios, branchdirs, uppseudo, downpseudo",
                "Writes the branching directives into the given lists."),
]

# The library function each method handed over calls first (busy errors name it).
BUSY = {"getlb": "KRVNgetintattrib", "getub": "KRVNgetintattrib", "getcoltype": "KRVNgetcoltype",
        "getrowtype": "KRVNgetrowtype", "getnamelist": "KRVNgetintattrib",
        "getcols": "KRVNgetcols64_witharraysizes", "getrows": "KRVNgetrows64_witharraysizes",
        "getobjn": "KRVNgetobjn", "getrhs": "KRVNgetrhs", "getrhsrange": "KRVNgetrhsrange",
        "getmqobj": "KRVNgetmqobj64_witharraysizes", "getqrowqmatrix": "KRVNgetqrowqmatrix",
        "getqrowqmatrixtriplets": "KRVNgetqrowqmatrixtriplets", "getqrows": "KRVNgetqrows",
        "getindicators": "KRVNgetindicators", "getmipentities": "KRVNgetmipentities64",
        "getpwlcons": "KRVNgetpwlcons64_witharraysizes",
        "getgencons": "KRVNgetgencons64_witharraysizes", "getdirs": "KRVNgetdirs"}
