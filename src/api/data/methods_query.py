# Matrix and bound queries, matrix changes, names and parameter information of korvex.problem
# (rows for src/api/gen_methods.py).

_ROWS, _COLS = {"ROWS": "rows"}, {"COLS": "cols"}


def _range_args(kind):
    """first/last of a range of rows or columns: the whole range by default."""
    count = "ROWS" if kind == "row" else "COLS"
    noun = "row" if kind == "row" else "column"
    return [Arg("first", kind, default="0", doc=f"the first {noun} of the range"),
            Arg("last", kind, default=f"{count} - 1", shown=f"{count}-1",
                doc=f"the last {noun} of the range")]


def _range_query(name, kind, out, ctype, function, purpose, returns, result, related):
    """A query of one value per row or column of the range first..last."""
    return Method(
        name, doc=Doc(purpose=purpose, topics="Problem data", returns=returns,
                      further="The range is inclusive; a var, constraint or name is accepted "
                              "as an index except on a presolved problem or in a callback.",
                      related=related),
        counts=_ROWS if kind == "row" else _COLS, args=_range_args(kind),
        outs=[Out(out, ctype, size="frame::range_size(first, last)")],
        call=f"{function}(VEC({out}), first, last)", result=result(out))


def _matrix_query(name, kind, other, purpose, related):
    """The nonzeros of the rows or columns first..last, by the two-call size protocol."""
    function = "KRVNgetrows64_witharraysizes" if kind == "row" else \
        "KRVNgetcols64_witharraysizes"
    return Method(
        name, doc=Doc(purpose=purpose, topics="Problem data",
                      returns=f"(start, {other}, coef): start offsets of each item (one more "
                              f"than items), then the index and coefficient of each nonzero",
                      related=related),
        counts={**_ROWS, **_COLS}, args=_range_args(kind),
        outs=[Local("ncoefs", "int64_t"), Local("filled", "int64_t"),
              Out("start", "int64", size="frame::range_size(first, last, 1)"),
              Out(other, "int", size="frame::reported_size(ncoefs)"),
              Out("coef", "dbl", size="frame::reported_size(ncoefs)")],
        size_call=f"{function}(nullptr, 0, nullptr, 0, nullptr, 0, 0, &ncoefs, first, last)",
        call=f"{function}(VEC(start), VEC({other}), VEC(coef), "
             f"static_cast<int64_t>({other}.size()), &filled, first, last)",
        fills=[Fill(other, "filled"), Fill("coef", "filled")],
        result=Tuple(List("start"), List(other), List("coef")))


def _change(name, purpose, args, function, count="LEN", related=""):
    """A change of parallel lists, all required and of equal length."""
    names = [a[0] for a in args]
    quoted = [f"'{n}'" for n in names]
    text = "Arguments " + ", ".join(quoted[:-1]) + " and " + quoted[-1] + \
        " must have the same length"
    first = names[0]
    n = f"LEN({first})" if count == "LEN" else f"static_cast<int64_t>({first}.size())"
    return Method(
        name, doc=Doc(purpose=purpose, topics="Problem data",
                      further="The lists are parallel: item k of each belongs together.",
                      related=related),
        args=[Arg(a, kind, required=True, doc=doc) for a, kind, doc in args],
        lengths=[(text, names)],
        call=f"{function}({n}, " + ", ".join(f"VEC({a})" for a in names) + ")")


def _param_info(name, what, function):
    return Method(
        name, doc=Doc(purpose=f"The id and type of the {what} of the given name.",
                      topics="Controls and attributes",
                      returns="(id, type): the id (-1 for a name the library does not know) "
                              "and a korvex.enums.ParameterType member",
                      further="The name is passed as it is, without case folding.",
                      related="getControl, getAttrib"),
        args=[Arg("name", "str", doc=f"the {what}'s name")],
        outs=[Local("id", "int", "-1"), Local("type", "int")],
        call=f"{function}(name, &id, &type)",
        result=Tuple(Int("id"), Enum("ParameterType", "type")))


METHODS = [
    # Queries
    _range_query("getObj", "col", "objcoef", "dbl", "KRVNgetobj_witharraysizes",
                 "Objective coefficients of a range of columns.",
                 "objcoef: list of float", List, "chgObj"),
    _range_query("getLB", "col", "lb", "dbl", "KRVNgetlb_witharraysizes",
                 "Lower bounds of a range of columns.", "lb: list of float", List,
                 "getUB, chgBounds"),
    _range_query("getUB", "col", "ub", "dbl", "KRVNgetub_witharraysizes",
                 "Upper bounds of a range of columns.", "ub: list of float", List,
                 "getLB, chgBounds"),
    _range_query("getColType", "col", "coltype", "char", "KRVNgetcoltype_witharraysizes",
                 "Types of a range of columns: C continuous, I integer, B binary, "
                 "S semi-continuous, R semi-continuous integer, P partial integer.",
                 "coltype: list of one-character str", CharList, "chgColType"),
    _range_query("getRHS", "row", "rhs", "dbl", "KRVNgetrhs_witharraysizes",
                 "Right-hand sides of a range of rows.", "rhs: list of float", List,
                 "chgRHS, getRHSRange"),
    _range_query("getRHSRange", "row", "rng", "dbl", "KRVNgetrhsrange_witharraysizes",
                 "Ranges of a range of rows (range rows only; other rows give 0 or "
                 "infinity as the library holds them).", "rng: list of float", List,
                 "chgRHSRange, getRHS"),
    _range_query("getRowType", "row", "rowtype", "char", "KRVNgetrowtype_witharraysizes",
                 "Types of a range of rows: N free, L at most, E equal, G at least, "
                 "R range.", "rowtype: list of one-character str", CharList, "chgRowType"),
    _range_query("getRowFlags", "row", "flags", "int", "KRVNgetrowflags_witharraysizes",
                 "Flag words of a range of rows.", "flags: list of int", List,
                 "clearRowFlags"),
    _matrix_query("getCols", "col", "rowind", "The nonzeros of a range of columns.",
                  "getRows, getCoef"),
    _matrix_query("getRows", "row", "colind", "The nonzeros of a range of rows.",
                  "getCols, getCoef"),
    Method(
        "getCoef",
        doc=Doc(purpose="One coefficient of the matrix.", topics="Problem data",
                returns="coef: float, 0 where the matrix holds no nonzero",
                related="chgCoef, getRows, getCols"),
        args=[Arg("row", "row", doc="the row"), Arg("col", "col", doc="the column")],
        outs=[Local("coef", "double")], call="KRVNgetcoef(row, col, &coef)",
        result=Float("coef")),
    Method(
        "clearRowFlags",
        doc=Doc(purpose="Clears the given bits of the flag words of a range of rows.",
                topics="Problem data", further="flags holds one word per row of the range.",
                related="getRowFlags"),
        counts=_ROWS,
        args=[Arg("flags", "intvec", required=True, doc="the bits to clear, one word per row")]
        + _range_args("row"),
        call="KRVNclearrowflags_witharraysizes(VEC(flags), first, last)"),
    Method(
        "scale",
        doc=Doc(purpose="Rescales the matrix by powers of two given per row and per column.",
                topics="Problem data", related="getScale"),
        args=[Arg("rowscale", "intvec", required=True, doc="the exponent of each row"),
              Arg("colscale", "intvec", required=True, doc="the exponent of each column")],
        call="KRVNscale_witharraysizes(VEC(rowscale), VEC(colscale))"),
    Method(
        "getScale",
        doc=Doc(purpose="The scaling exponents of the rows and columns.",
                topics="Problem data",
                returns="(rowscale, colscale): two lists of int", related="scale"),
        counts={**_ROWS, **_COLS},
        outs=[Out("rowscale", "int", size="static_cast<size_t>(ROWS)"),
              Out("colscale", "int", size="static_cast<size_t>(COLS)")],
        call="KRVNgetscale_witharraysizes(VEC(rowscale), VEC(colscale))",
        result=Tuple(List("rowscale"), List("colscale"))),
    # Changes
    _change("chgObj", "Changes objective coefficients; column -1 is the objective's constant.",
            [("colind", "colvec", "the columns"), ("objcoef", "dblvec", "their coefficients")],
            "KRVNchgobj_witharraysizes", related="getObj"),
    Method(
        "chgCoef",
        doc=Doc(purpose="Changes one coefficient of the matrix (0 removes it).",
                topics="Problem data", related="chgMCoef, getCoef"),
        args=[Arg("row", "row", doc="the row"), Arg("col", "col", doc="the column"),
              Arg("coef", "dbl", doc="the new coefficient")],
        call="KRVNchgcoef(row, col, coef)"),
    _change("chgMCoef", "Changes several coefficients of the matrix.",
            [("rowind", "rowvec", "the rows"), ("colind", "colvec", "the columns"),
             ("rowcoef", "dblvec", "the new coefficients")],
            "KRVNchgmcoef64_witharraysizes", count="64", related="chgCoef, getCoef"),
    _change("chgRHS", "Changes right-hand sides.",
            [("rowind", "rowvec", "the rows"), ("rhs", "dblvec", "their right-hand sides")],
            "KRVNchgrhs_witharraysizes", related="getRHS"),
    _change("chgRHSRange", "Changes the ranges of rows (the rows become range rows).",
            [("rowind", "rowvec", "the rows"), ("rng", "dblvec", "their ranges")],
            "KRVNchgrhsrange_witharraysizes", related="getRHSRange"),
    _change("chgRowType", "Changes row types: N free, L at most, E equal, G at least, "
                          "R range.",
            [("rowind", "rowvec", "the rows"), ("rowtype", "charvec", "their types")],
            "KRVNchgrowtype_witharraysizes", related="getRowType"),
    _change("chgBounds", "Changes column bounds: type U upper, L lower, B both.",
            [("colind", "colvec", "the columns (one may appear twice)"),
             ("bndtype", "charvec", "the bound types"), ("bndval", "dblvec", "the values")],
            "KRVNchgbounds_witharraysizes", related="getLB, getUB"),
    # Names and parameter information
    _param_info("getControlInfo", "control", "KRVNgetcontrolinfo"),
    _param_info("getAttribInfo", "attribute", "KRVNgetattribinfo"),
    Manual("getProbName", "problem_getProbName", "noargs",
           Doc(purpose="The name of the problem.", topics="Names",
               returns="name: str", related="setProbName"), params=""),
    Manual("getIndex", "problem_getIndex", "kw",
           Doc(purpose="The index of a row, column, set or other item given its name.",
               topics="Names",
               returns="index: int, -1 when no item of that type has the name",
               further="Name types (korvex.enums.Namespaces): 1 rows, 2 columns, 3 sets, "
                       "4 piecewise-linear constraints, 5 general constraints, 6 objectives, "
                       "7 user functions, 8 internal functions. A var, constraint or sos "
                       "alone gives its own index (deprecated: use its index attribute).",
               related="getNameList"),
           params=[Arg("type", "int", type="int | var | constraint | sos",
                       doc="the name type, or an object"),
                   Arg("name", "str", default="None", doc="the name")]),
    Manual("getNameList", "problem_getNameList", "kw",
           Doc(purpose="The names of a range of items of one type.", topics="Names",
               returns="names: list of str",
               further="Name types: 1 rows, 2 columns, 3 sets, 4 piecewise-linear "
                       "constraints, 5 general constraints, 6 objectives, 7 user functions.",
               related="getIndex, addNames"),
           params=[Arg("type", "int", doc="the name type"),
                   Arg("first", "int", default="0", doc="the first index"),
                   Arg("last", "int", default="None", shown="COUNT-1",
                       doc="the last index; by default the last item of the type")]),
]

# The library function each hand-written method calls first (busy errors name it).
BUSY = {"getProbName": "KRVNgetintattrib", "getIndex": "KRVNgetindex",
        "getNameList": "KRVNgetintattrib"}
