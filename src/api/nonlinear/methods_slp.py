# Per-row and per-column settings of the SLP solve and the augmented problem of korvex.problem
# (rows for src/api/gen_methods.py).
#
# The SLP solve linearises the nonlinear rows at the current point into an augmented problem
# (with penalty error columns and step bounds); these methods set what it uses per row and per
# column, read the solver's information about a row or a column, and build, refresh and remove
# the augmented problem outside a solve. Codes (status bits, delta types, information types) are
# the library's.

INCLUDES = ["api/nonlinear/nonlinear_steps.h"]

_SLP = "Nonlinear solving"
_ROW = Arg("row", "row", doc="the row: an index, a constraint or a row name")
_COL = Arg("col", "col", doc="the column: an index, a variable or a column name")
_COLIND = Arg("colind", "colvec", required=True,
              doc="the columns: indices, variables or column names")
_AUGMENTED = ("slpConstruct, slpUnConstruct, slpUpdateLinearization, slpReInitialize, "
              "slpFixPenalties")


def _info(name, fn, what, index):
    return Method(
        name,
        doc=Doc(purpose=f"One item of the nonlinear solver's information about a {what}.",
                topics=_SLP,
                returns="info: int or float as the item is, None when the solver has no "
                        "value",
                further=("Types: 1 current value, 2 initial value, 3 step bound, 4 delta "
                         "type, 5 delta value, 6 determining row (-1 none), 7 cascade limit."
                         if what == "column" else
                         "Types: 1 activity, 2 slack, 3 penalty weight, 4 status bits, 5 "
                         "whether the row has nonlinear content, 6 penalty error value."),
                related="slpGetColInfo, slpGetRowInfo"),
        args=[Arg("type", "int", doc="the information item"), index],
        outs=[Local("info", "KRVNalltype", "{}")],
        call=f"{fn}(type, {index.name}, &info)",
        result=Object("nonlinear::alltype_value(info)"))


def _action(name, fn, purpose, further=""):
    return Method(name, doc=Doc(purpose=purpose, topics=_SLP, further=further,
                                related=_AUGMENTED),
                  call=f"{fn}()")


METHODS = [
    Method(
        "slpSetDetRow",
        doc=Doc(purpose="Sets the determining row of columns: the row from which the solver "
                        "recomputes the column's value when cascading.",
                topics=_SLP, further="A row of -1 removes the determining row.",
                related="slpCascadeSol, slpCascadeOrder"),
        args=[_COLIND, Arg("rowind", "rowvec", required=True,
                           doc="the determining row of each column")],
        lengths=[("Arguments 'colind' and 'rowind' must have the same length",
                  ["colind", "rowind"])],
        call="KRVNslpsetdetrow_witharraysizes(LEN(colind), VEC(colind), VEC(rowind))"),
    Method(
        "slpChgRowStatus",
        doc=Doc(purpose="Sets the nonlinear status bits of a row.", topics=_SLP,
                related="slpGetRowStatus"),
        args=[_ROW, Arg("status", "int", doc="the status bit map")],
        call="KRVNslpchgrowstatus(row, &status)"),
    Method(
        "slpGetRowStatus",
        doc=Doc(purpose="The nonlinear status bits of a row.", topics=_SLP,
                returns="status: int", related="slpChgRowStatus"),
        args=[_ROW],
        outs=[Local("status", "int")],
        call="KRVNslpgetrowstatus(row, &status)",
        result=Int("status")),
    Method(
        "slpChgRowWt",
        doc=Doc(purpose="Sets the initial penalty weight of a row's error columns.",
                topics=_SLP, further="The weight must not be negative.",
                related="slpGetRowWT"),
        args=[_ROW, Arg("weight", "dbl", doc="the weight")],
        call="KRVNslpchgrowwt(row, &weight)"),
    Method(
        "slpGetRowWT",
        doc=Doc(purpose="The initial penalty weight of a row's error columns.", topics=_SLP,
                returns="weight: float", related="slpChgRowWt"),
        args=[_ROW],
        outs=[Local("weight", "double")],
        call="KRVNslpgetrowwt(row, &weight)",
        result=Float("weight")),
    Method(
        "slpChgDeltaType",
        doc=Doc(purpose="Sets how the finite-difference step of columns is chosen.",
                topics=_SLP,
                further="Delta types: 0 the solver's default, 1 an absolute step (the value), "
                        "2 a relative step (the value times the size of the column's value).",
                related="slpGetColInfo"),
        args=[Arg("varind", "colvec", required=True,
                  doc="the columns: indices, variables or column names"),
              Arg("deltatypes", "intvec", required=True, doc="a delta type per column"),
              Arg("values", "dblvec", required=True, doc="a delta value per column")],
        lengths=[("Arguments 'varind', 'deltatypes' and 'values' must have the same length",
                  ["varind", "deltatypes", "values"])],
        call="KRVNslpchgdeltatype_witharraysizes(LEN(varind), VEC(varind), VEC(deltatypes), "
             "VEC(values))"),
    Method(
        "slpChgCascadeNLimit",
        doc=Doc(purpose="Sets how many Newton steps cascading may take for a column.",
                topics=_SLP, related="slpCascadeSol"),
        args=[_COL, Arg("limit", "int", doc="the number of steps")],
        call="KRVNslpchgcascadenlimit(col, limit)"),
    Method(
        "slpSetInitStepBounds",
        doc=Doc(purpose="Sets the initial step bounds of columns.", topics=_SLP,
                further="A step bound of 0 leaves the column without step bound.",
                related="slpGetColInfo"),
        args=[_COLIND, Arg("initial", "dblvec", required=True,
                           doc="an initial step bound per column")],
        lengths=[("Arguments 'colind' and 'initial' must have the same length",
                  ["colind", "initial"])],
        call="KRVNslpsetinitstepbounds_witharraysizes(LEN(colind), VEC(colind), "
             "VEC(initial))"),
    _info("slpGetColInfo", "KRVNslpgetcolinfo", "column", _COL),
    _info("slpGetRowInfo", "KRVNslpgetrowinfo", "row", _ROW),
    _action("slpConstruct", "KRVNslpconstruct",
            "Builds the augmented (linearised) problem at the current point.",
            "The attribute of the nonlinear solve state shows it as constructed."),
    _action("slpUnConstruct", "KRVNslpunconstruct",
            "Removes the augmented problem; nothing happens when there is none."),
    _action("slpReInitialize", "KRVNslpreinitialize",
            "Resets the SLP iteration counters, step bounds and penalties."),
    _action("slpUpdateLinearization", "KRVNslpupdatelinearization",
            "Linearises the augmented problem again at the current point.",
            "Needs the augmented problem (slpConstruct)."),
    _action("slpCascadeSol", "KRVNslpcascade",
            "Recomputes each column that has a determining row from that row at the current "
            "point."),
    _action("slpCascadeOrder", "KRVNslpcascadeorder",
            "Orders the columns that have a determining row so that each is cascaded after "
            "the columns its row uses."),
    Method(
        "slpFixPenalties",
        doc=Doc(purpose="Fixes the penalty error columns of the augmented problem at zero.",
                topics=_SLP,
                returns="status: int, 0 when every penalty error was zero, 1 when one was not",
                further="Needs the augmented problem (slpConstruct).",
                related=_AUGMENTED),
        outs=[Local("status", "int")],
        call="KRVNslpfixpenalties(&status)",
        result=Int("status")),
]
