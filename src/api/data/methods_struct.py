# Methods of korvex.problem that change the structure of the problem (rows, columns and sets
# added or deleted, column types) or replace or store it as a whole (loaders, problem files,
# save files), with names given by range (rows for src/api/gen_methods.py).
#
# Every method that adds or deletes keeps the var, constraint and sos lists in step with the
# library (api/data/structure_steps.h): new objects are made before the library call and kept
# only when it succeeded; deleted objects are marked deleted and the rest renumbered after it;
# a loader, a read or a restore rebuilds the lists after the library replaced the problem, and
# a failed call leaves them as they were.

INCLUDES = ["api/data/structure_steps.h"]


def _given_size(*names):
    """C++ expression: the length of the first of `names` that was given, else 0."""
    sizes = ", ".join(f"{n}_given ? static_cast<int64_t>({n}.size()) : -1" for n in names)
    return f"frame::group_size({{{sizes}}})"


def _count(what, *names):
    """A 32-bit count: the length of the first given array of a group."""
    return Local(what, "int32_t", f'data::count32({_given_size(*names)}, "{what}")')


def _structural(name):
    """Refusals of a method that adds or deletes rows, columns or sets."""
    return [f'data::refuse_unlinked(p, "{name}");', f'data::refuse_in_callback(p, "{name}");']


def _replacing(name):
    """Refusal of a method that replaces the problem: a callback's problem shares its owner's
    object lists."""
    return [f'data::refuse_in_callback(p, "{name}");']


_LEN = {
    "rows": "Arguments 'rowtype', 'rhs' and 'rng' must have the same length",
    "cols": "Arguments 'objcoef', 'lb' and 'ub' must have the same length",
    "objq": "Arguments 'objqcol1', 'objqcol2' and 'objqcoef' must have the same length",
    "qrows": "Arguments 'qrowind' and 'nrowqcoefs' must have the same length",
    "ents": "Arguments 'coltype', 'entind' and 'limit' must have the same length",
}

_RESYNC = ["resync_model_objects(p);"]

# ---- Loaders ----------------------------------------------------------------------------

_BASE = [
    Arg("probname", "str", default='""', doc="the problem name; the empty name by default"),
    Arg("rowtype", "charvec", doc="row types: 'L', 'G', 'E', 'R' or 'N'"),
    Arg("rhs", "dblvec", doc="right-hand sides"),
    Arg("rng", "dblvec", doc="ranges of the range rows"),
    Arg("objcoef", "dblvec", doc="objective coefficients of the columns"),
    Arg("start", "int64vec", doc="offsets of the columns in rowind and rowcoef"),
    Arg("collen", "intvec", doc="numbers of nonzeros of the columns (optional)"),
    Arg("rowind", "rowvec", doc="row indices of the nonzeros, column by column"),
    Arg("rowcoef", "dblvec", doc="values of the nonzeros"),
    Arg("lb", "dblvec", doc="lower bounds of the columns (0 by default)"),
    Arg("ub", "dblvec", doc="upper bounds of the columns (infinite by default)"),
]
_OBJQ = [
    Arg("objqcol1", "colvec", doc="first columns of the quadratic objective entries"),
    Arg("objqcol2", "colvec", doc="second columns of the quadratic objective entries"),
    Arg("objqcoef", "dblvec", doc="quadratic objective coefficients (Hessian entries)"),
]
_QROWS = [
    Arg("qrowind", "rowvec", doc="rows that have quadratic coefficients"),
    Arg("nrowqcoefs", "int64vec", doc="number of quadratic entries of each of these rows"),
    Arg("rowqcol1", "colvec", doc="first columns of the quadratic row entries"),
    Arg("rowqcol2", "colvec", doc="second columns of the quadratic row entries"),
    Arg("rowqcoef", "dblvec", doc="quadratic row coefficients (upper triangle)"),
]
_ENTS = [
    Arg("coltype", "charvec", doc="types of the MIP entities: 'B', 'I', 'S', 'R' or 'P'"),
    Arg("entind", "colvec", doc="columns of the MIP entities"),
    Arg("limit", "dblvec", doc="limits of the semi-continuous and partial-integer entities"),
]
_SETS = [
    Arg("settype", "charvec", doc="types of the special ordered sets: '1' or '2'"),
    Arg("setstart", "int64vec", doc="offsets of the sets in setind and refval"),
    Arg("setind", "colvec", doc="columns of the set members"),
    Arg("refval", "dblvec", doc="reference values of the set members"),
]

_BASE_CALL = ("probname, ncols, nrows, VEC(rowtype), VEC(rhs), VEC(rng), VEC(objcoef), "
              "VEC(start), VEC(collen), VEC(rowind), VEC(rowcoef), VEC(lb), VEC(ub)")
_OBJQ_CALL = "nobjq, VEC(objqcol1), VEC(objqcol2), VEC(objqcoef)"
_QROWS_CALL = ("nqrows, VEC(qrowind), VEC(nrowqcoefs), VEC(rowqcol1), VEC(rowqcol2), "
               "VEC(rowqcoef)")
_MIP_CALL = ("nentities, nsets, VEC(coltype), VEC(entind), VEC(limit), VEC(settype), "
             "VEC(setstart), VEC(setind), VEC(refval)")

_GROUPS = {
    "objq": (_OBJQ, _OBJQ_CALL,
             [Local("nobjq", "int64_t", _given_size("objqcol1", "objqcol2", "objqcoef"))],
             [(_LEN["objq"], ["objqcol1", "objqcol2", "objqcoef"])]),
    "qrows": (_QROWS, _QROWS_CALL, [_count("nqrows", "qrowind", "nrowqcoefs")],
              [(_LEN["qrows"], ["qrowind", "nrowqcoefs"])]),
    "mip": (_ENTS + _SETS, _MIP_CALL,
            [_count("nentities", "coltype", "entind", "limit"), _count("nsets", "settype")],
            [(_LEN["ents"], ["coltype", "entind", "limit"])]),
}

_LOADER_FURTHER = (
    "Every argument is optional. The row count is the length of the first of rowtype, rhs "
    "and rng that is given, the column count that of objcoef, lb and ub; each group's other "
    "arrays must have the same length. The new problem replaces the old one as a whole: "
    "every var, constraint and sos object of the old problem is marked deleted and new "
    "objects are made for the new columns, rows and sets. When the library refuses the data "
    "the old problem and its objects stay as they were.")


def _loader(name, function, what, groups):
    args = list(_BASE)
    call = _BASE_CALL
    outs = [_count("nrows", "rowtype", "rhs", "rng"), _count("ncols", "objcoef", "lb", "ub")]
    lengths = [(_LEN["rows"], ["rowtype", "rhs", "rng"]),
               (_LEN["cols"], ["objcoef", "lb", "ub"])]
    for g in groups:
        g_args, g_call, g_outs, g_lengths = _GROUPS[g]
        args += g_args
        call += ", " + g_call
        outs += g_outs
        lengths += g_lengths
    return Method(
        name,
        doc=Doc(purpose=f"Loads {what} given by columns into the problem, replacing it.",
                topics="Problem input",
                further=_LOADER_FURTHER,
                related="loadLP, loadQP, loadQCQP, loadMIP, loadMIQP, loadMIQCQP, readProb"),
        checks=_replacing(name), args=args, outs=outs, lengths=lengths,
        call=f"{function}({call})", post=_RESYNC)


_LOADERS = [
    _loader("loadLP", "KRVNloadlp64_witharraysizes", "a linear problem", []),
    _loader("loadQP", "KRVNloadqp64_witharraysizes", "a problem with a quadratic objective",
            ["objq"]),
    _loader("loadMIQP", "KRVNloadmiqp64_witharraysizes",
            "a mixed-integer problem with a quadratic objective", ["objq", "mip"]),
    _loader("loadMIP", "KRVNloadmip64_witharraysizes", "a mixed-integer linear problem",
            ["mip"]),
    _loader("loadQCQP", "KRVNloadqcqp64_witharraysizes",
            "a problem with a quadratic objective and quadratic rows", ["objq", "qrows"]),
    _loader("loadMIQCQP", "KRVNloadmiqcqp64_witharraysizes",
            "a mixed-integer problem with a quadratic objective and quadratic rows",
            ["objq", "qrows", "mip"]),
]

# ---- Rows, columns and sets ---------------------------------------------------------------

_STRUCT_RELATED = "addRows, addCols, addSets, delRows, delCols, delSets, getConstraint"

_ROWS_AND_COLS = [
    Method(
        "addRows",
        doc=Doc(purpose="Adds rows to the problem.", topics="Problem modification",
                further="The new rows get constraint objects numbered after the existing "
                        "ones. Without start, colind and rowcoef the rows are empty.",
                related=_STRUCT_RELATED),
        checks=_structural("addRows"),
        args=[Arg("rowtype", "charvec", required=True,
                  doc="row types: 'L', 'G', 'E', 'R' or 'N'"),
              Arg("rhs", "dblvec", required=True, doc="right-hand sides"),
              Arg("rng", "dblvec", doc="ranges of the range rows"),
              Arg("start", "int64vec", doc="offsets of the rows in colind and rowcoef"),
              Arg("colind", "colvec", doc="columns of the nonzeros, row by row"),
              Arg("rowcoef", "dblvec", doc="values of the nonzeros")],
        lengths=[(_LEN["rows"], ["rowtype", "rhs", "rng"]),
                 ("Arguments 'colind' and 'rowcoef' must have the same length",
                  ["colind", "rowcoef"])],
        outs=[_count("nrows", "rowtype"),
              Local("ncoefs", "int64_t", _given_size("colind", "rowcoef"))],
        pre=["ConstraintManager objects(p);", "objects.append_new(nrows);"],
        call="KRVNaddrows64_witharraysizes(nrows, ncoefs, VEC(rowtype), VEC(rhs), VEC(rng), "
             "VEC(start), VEC(colind), VEC(rowcoef))",
        post=["objects.commit();"]),
    Method(
        "addCols",
        doc=Doc(purpose="Adds columns to the problem.", topics="Problem modification",
                further="The number of columns is the length of the first of objcoef, lb and "
                        "ub that is given (none: no column). The new columns get var objects "
                        "numbered after the existing ones.",
                related=_STRUCT_RELATED),
        checks=_structural("addCols"),
        args=[Arg("objcoef", "dblvec", doc="objective coefficients"),
              Arg("start", "int64vec", doc="offsets of the columns in rowind and rowcoef"),
              Arg("rowind", "rowvec", doc="rows of the nonzeros, column by column"),
              Arg("rowcoef", "dblvec", doc="values of the nonzeros"),
              Arg("lb", "dblvec", doc="lower bounds (0 by default)"),
              Arg("ub", "dblvec", doc="upper bounds (infinite by default)")],
        lengths=[(_LEN["cols"], ["objcoef", "lb", "ub"]),
                 ("Arguments 'rowind' and 'rowcoef' must have the same length",
                  ["rowind", "rowcoef"])],
        outs=[_count("ncols", "objcoef", "lb", "ub"),
              Local("ncoefs", "int64_t", _given_size("rowind", "rowcoef"))],
        pre=["VarManager objects(p);", "objects.append_new(ncols);"],
        call="KRVNaddcols64_witharraysizes(ncols, ncoefs, VEC(objcoef), VEC(start), "
             "VEC(rowind), VEC(rowcoef), VEC(lb), VEC(ub))",
        post=["objects.commit();"]),
    Method(
        "addSets",
        doc=Doc(purpose="Adds special ordered sets to the problem.",
                topics="Problem modification",
                further="The new sets get sos objects numbered after the existing ones.",
                related=_STRUCT_RELATED),
        checks=_structural("addSets"),
        args=[Arg("settype", "charvec", required=True, doc="set types: '1' or '2'"),
              Arg("start", "int64vec", required=True,
                  doc="offsets of the sets in colind and refval"),
              Arg("colind", "colvec", required=True, doc="columns of the set members"),
              Arg("refval", "dblvec", required=True, doc="reference values of the members")],
        lengths=[("Arguments 'colind' and 'refval' must have the same length",
                  ["colind", "refval"])],
        outs=[_count("nsets", "settype"),
              Local("nelems", "int64_t", "static_cast<int64_t>(colind.size())")],
        pre=["SOSManager objects(p);", "objects.append_new(nsets);"],
        call="KRVNaddsets64_witharraysizes(nsets, nelems, VEC(settype), VEC(start), "
             "VEC(colind), VEC(refval))",
        post=["objects.commit();"]),
]


def _deleter(name, function, kind, arg, what, objects):
    return Method(
        name,
        doc=Doc(purpose=f"Deletes {what} from the problem.", topics="Problem modification",
                further=f"The {objects} objects of the deleted {what} answer that they were "
                        f"deleted; the others are renumbered to their new positions. "
                        f"Duplicate indices and indices out of range are refused.",
                related=_STRUCT_RELATED),
        checks=_structural(name),
        args=[arg],
        pre=[f"data::refuse_objective_transfer(p, {kind}, {arg.name});"],
        call=f"{function}(LEN({arg.name}), VEC({arg.name}))",
        post=[f"data::drop_deleted(p, {kind}, {arg.name});"])


_DELETERS = [
    _deleter("delRows", "KRVNdelrows_witharraysizes", "kRowKind",
             Arg("rowind", "rowvec", required=True, doc="the rows to delete"), "rows",
             "constraint"),
    _deleter("delCols", "KRVNdelcols_witharraysizes", "kColumnKind",
             Arg("colind", "colvec", required=True, doc="the columns to delete"), "columns",
             "var"),
    _deleter("delSets", "KRVNdelsets_witharraysizes", "kSetKind",
             Arg("setind", "setvec", required=True, doc="the sets to delete"),
             "special ordered sets", "sos"),
]

_COLTYPE = Method(
    "chgColType",
    doc=Doc(purpose="Changes the types of columns.", topics="Problem modification",
            further="Types: 'C' continuous, 'B' binary, 'I' integer, 'S' semi-continuous, "
                    "'R' semi-continuous integer, 'P' partial integer.",
            related="getColType, chgBounds"),
    args=[Arg("colind", "colvec", required=True, doc="the columns"),
          Arg("coltype", "charvec", required=True, doc="their new types")],
    lengths=[("Arguments 'colind' and 'coltype' must have the same length",
              ["colind", "coltype"])],
    call="KRVNchgcoltype_witharraysizes(LEN(colind), VEC(colind), VEC(coltype))")

# ---- Files and names ----------------------------------------------------------------------

_FILES = [
    Method(
        "readProb",
        doc=Doc(purpose="Reads a problem file (MPS or LP format) into the problem, replacing "
                        "it.",
                topics="Problem input",
                further="Flags: 'm' reads MPS, 'l' reads LP; otherwise the extension decides "
                        "(a name without one tries .mps, then .lp). The objects of the old "
                        "problem are marked deleted and new ones made for the problem read; a "
                        "failed read leaves the old problem and its objects as they were.",
                related="writeProb, loadLP, restore"),
        checks=_replacing("readProb"),
        args=[Arg("filename", "str", doc="the file to read"),
              Arg("flags", "str", default='""', doc="reading options; none by default")],
        call="KRVNreadprob(filename, flags)", post=_RESYNC),
    Method(
        "writeProb",
        doc=Doc(purpose="Writes the problem to a file in MPS or LP format.",
                topics="Problem output",
                further="Flags: 'm' writes MPS, 'l' writes LP, 'x' writes numbers in "
                        "hexadecimal (exact). An empty file name uses the problem name. The "
                        "file holds the names, the quadratic and the nonlinear data, so "
                        "readProb restores the problem from it.",
                related="readProb, saveAs"),
        args=[Arg("filename", "str", default='""', doc="the file to write"),
              Arg("flags", "str", default='""', doc="writing options; none by default")],
        call="KRVNwriteprob(filename, flags)"),
    Method(
        "save", aliases=["saveAs"],
        doc=Doc(purpose="Saves the problem with its controls and directives to a save file.",
                topics="Problem output",
                further="The file also holds what a later solve uses: the MIP starts not yet "
                        "solved, the cut pool (stored and managed cuts), and the solution and "
                        "basis of the last solve while they still describe the problem. An "
                        "empty file name saves to <problem name>.sav; a name without an "
                        "extension gets .sav. restore reads the file back exactly.",
                related="restore, writeProb"),
        args=[Arg("filename", "str", default='""', doc="the save file")],
        call="KRVNsaveas(filename)"),
    Method(
        "restore",
        doc=Doc(purpose="Restores the problem, its controls and directives from a save file.",
                topics="Problem input",
                further="Reads <probname>.sav (an empty name: the problem's own name), with "
                        "its MIP starts, cut pool (as new poolcut objects), solution and basis "
                        "(the warm start of the next solve). The "
                        "objects of the old problem are marked deleted and new ones made for "
                        "the restored problem; a failed restore leaves the problem and its "
                        "objects as they were.",
                related="save, saveAs, readProb"),
        checks=_replacing("restore"),
        args=[Arg("probname", "str", default='""', doc="the problem name of the save file"),
              Arg("flags", "str", default='""', doc="restoring options; none by default")],
        call="KRVNrestore(probname, flags)", post=["data::after_restore(p);"]),
    Method(
        "addNames",
        doc=Doc(purpose="Names a range of rows, columns or other entities.",
                topics="Names",
                further="Types: 1 rows, 2 columns, 3 sets, 4 piecewise-linear constraints, "
                        "5 general constraints, 6 objectives, 7 user functions. Without last "
                        "the range ends at the last entity of the type. The number of names "
                        "must equal the size of the range.",
                related="getNameList, getIndex"),
        args=[Arg("type", "int", doc="the name type"),
              Arg("names", "names", required=True, doc="the names"),
              Arg("first", "int", default="0", doc="the first entity to name"),
              Arg("last", "int", default="frame::given(o_last) ? 0 : "
                                         "data::last_name_index(p, type)",
                  shown="None", doc="the last entity to name; the type's last by default")],
        call="KRVNaddnames_witharraysizes(type, NAMES(names), "
             "static_cast<int64_t>(names.size()), COUNT(names), first, last)"),
]

METHODS = _LOADERS + _ROWS_AND_COLS + _DELETERS + [_COLTYPE] + _FILES
