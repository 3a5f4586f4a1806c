# The cut pool and the node's cuts: methods of korvex.problem (rows for src/api/gen_methods.py).
# They are meant for the callbacks of a branch-and-bound search, on the callback's problem; the
# library refuses what it does not allow outside them.

COLS, INPUTCOLS = "cols", "inputcols"

_RELATED = "addCuts, storeCuts, loadCuts, delCuts, delCPCuts, getCPCutList, getCutList"
_FILTER = [Arg("cuttype", "int", default="0", doc="the cut type to match (with interp)"),
           Arg("interp", "int", default="-1",
               doc="how cuttype matches: -1 every cut, 1 equal types, 2 types sharing a bit, "
                   "3 types holding all bits of cuttype")]
_DELTA = Arg("delta", "dbl", default="-1e20", shown="-1e20",
             doc="threshold of the slack or violation; -1e20 lets every cut through")
_CUTIND = Arg("cutind", "cutvec", doc="poolcut objects; every matching cut when None")


def _cut_matrix(colind_kind, colind_doc):
    return [Arg("rowtype", "charvec", required=True, doc="'L', 'G' or 'E' for each cut"),
            Arg("rhs", "dblvec", required=True, doc="right-hand side of each cut"),
            Arg("start", "int64vec", required=True,
                doc="offset of each cut's first coefficient, and one more for the end"),
            Arg("colind", colind_kind, required=True, doc=colind_doc),
            Arg("cutcoef", "dblvec", required=True, doc="the coefficients")]


_MATRIX_CALL = "VEC(rowtype), VEC(rhs), VEC(start), VEC(colind), VEC(cutcoef)"

METHODS = [
    Method(
        "addManagedCuts",
        doc=Doc(purpose="Adds cuts that the optimizer applies whenever they are violated.",
                topics="Cuts",
                further="globalvalid non-zero: the cuts hold for the whole search and later "
                        "solves; 0: for the current subtree only (inside node callbacks).",
                related=_RELATED),
        counts={"INPUTCOLS": INPUTCOLS}, refuse=False,
        args=[Arg("globalvalid", "int", doc="whether the cuts are valid globally")]
        + _cut_matrix("colvec", "the columns of the coefficients (objects and names "
                                "accepted)"),
        lengths=[("Arguments 'rowtype' and 'rhs' must have the same length", ["rowtype", "rhs"])],
        call=f"KRVNaddmanagedcuts64_witharraysizes(globalvalid, LEN(rowtype), {_MATRIX_CALL})"),
    Method(
        "addCuts",
        doc=Doc(purpose="Adds cuts to the current node of a branch-and-bound search (valid in "
                        "its subtree); the node's relaxation is solved again.",
                topics="Cuts", related=_RELATED),
        counts={"COLS": COLS},
        args=[Arg("cuttype", "intvec", required=True, doc="user type of each cut")]
        + _cut_matrix("colvec", "the columns of the coefficients"),
        lengths=[("Arguments 'cuttype', 'rowtype' and 'rhs' must have the same length",
                  ["cuttype", "rowtype", "rhs"])],
        call=f"KRVNaddcuts64_witharraysizes(LEN(cuttype), VEC(cuttype), {_MATRIX_CALL})"),
    Method(
        "delCuts",
        doc=Doc(purpose="Removes cuts from the current node (not from the cut pool).",
                topics="Cuts",
                further="Only cuts whose absolute slack exceeds delta go, and with basis "
                        "non-zero only those whose slack is basic.",
                related=_RELATED),
        args=[Arg("basis", "int", doc="non-zero: keep the cuts whose slack is nonbasic")]
        + _FILTER + [_DELTA, _CUTIND],
        call="KRVNdelcuts_witharraysizes(basis, cuttype, interp, delta, "
             "cutind_given ? LEN(cutind) : -1, VEC(cutind))"),
    Method(
        "delCPCuts",
        doc=Doc(purpose="Deletes cuts from the cut pool; their poolcut objects then name no "
                        "cut.", topics="Cuts", related=_RELATED),
        args=_FILTER + [_CUTIND],
        call="KRVNdelcpcuts_witharraysizes(cuttype, interp, cutind_given ? LEN(cutind) : -1, "
             "VEC(cutind))"),
    Method(
        "getCutList",
        doc=Doc(purpose="The cuts in the current node's problem.", topics="Cuts",
                returns="cuts: a list of poolcut", related=_RELATED),
        args=_FILTER,
        outs=[Local("ncuts", "int"), Out("cuts", "cut", "frame::reported_size(ncuts)")],
        size_call="KRVNgetcutlist_witharraysizes(cuttype, interp, &ncuts, 0, VEC(cuts))",
        call="KRVNgetcutlist_witharraysizes(cuttype, interp, &ncuts, LEN(cuts), VEC(cuts))",
        fills=[Fill("cuts", "ncuts")], result=List("cuts")),
    Method(
        "getCPCutList",
        doc=Doc(purpose="The pool cuts violated by at least delta at the current node's "
                        "solution (at the last solution outside a search).", topics="Cuts",
                returns="(cuts, viol): a list of poolcut and a list of float, the signed "
                        "violation of each",
                related=_RELATED),
        args=_FILTER + [_DELTA],
        outs=[Local("ncuts", "int"), Out("cuts", "cut", "frame::reported_size(ncuts)"),
              Out("viol", "dbl", "frame::reported_size(ncuts)")],
        size_call="KRVNgetcpcutlist_witharraysizes(cuttype, interp, delta, &ncuts, 0, "
                  "VEC(cuts), VEC(viol))",
        call="KRVNgetcpcutlist_witharraysizes(cuttype, interp, delta, &ncuts, LEN(cuts), "
             "VEC(cuts), VEC(viol))",
        fills=[Fill("cuts", "ncuts"), Fill("viol", "ncuts")],
        result=Tuple(List("cuts"), List("viol"))),
    Method(
        "getCPCuts",
        doc=Doc(purpose="The types, rows and coefficients of the given pool cuts.",
                topics="Cuts",
                returns="(cuttype, rowtype, start, colind, cutcoef, rhs): lists; start has one "
                        "entry per cut and one more for the end",
                related=_RELATED),
        counts={"COLS": COLS},
        args=[Arg("rowind", "cutvec", required=True, doc="poolcut objects")],
        pre=["std::vector<int64_t> start(rowind.size() + 1);"],
        outs=[Out("ctype", "int", "rowind.size()"), Out("rtype", "char", "rowind.size()"),
              Out("colind", "int", "frame::reported_size(start.back())"),
              Out("cutcoef", "dbl", "frame::reported_size(start.back())"),
              Out("rhs", "dbl", "rowind.size()")],
        size_call="KRVNgetcpcuts64_witharraysizes(VEC(rowind), LEN(rowind), 0, VEC(ctype), "
                  "VEC(rtype), VEC(start), VEC(colind), VEC(cutcoef), VEC(rhs))",
        call="KRVNgetcpcuts64_witharraysizes(VEC(rowind), LEN(rowind), "
             "static_cast<int64_t>(colind.size()), VEC(ctype), VEC(rtype), VEC(start), "
             "VEC(colind), VEC(cutcoef), VEC(rhs))",
        result=Tuple(List("ctype"), CharList("rtype"), List("start"), List("colind"),
                     List("cutcoef"), List("rhs"))),
    Method(
        "loadCuts",
        doc=Doc(purpose="Applies pool cuts to the current node.", topics="Cuts",
                related=_RELATED),
        args=[Arg("cutind", "cutvec", required=True, doc="poolcut objects")] + _FILTER,
        call="KRVNloadcuts_witharraysizes(cuttype, interp, LEN(cutind), VEC(cutind))"),
    Method(
        "storeCuts",
        doc=Doc(purpose="Stores cuts in the cut pool without applying them.", topics="Cuts",
                returns="cuts: a list of poolcut, one per cut given; a poolcut naming no cut "
                        "for a cut that was not stored (a duplicate)",
                further="nodups 0 stores every cut, 1 drops duplicates of cuts of the same "
                        "type, 2 duplicates of any cut.",
                related=_RELATED),
        counts={"COLS": COLS},
        args=[Arg("nodups", "int", doc="0, 1 or 2: which duplicates are dropped"),
              Arg("cuttype", "intvec", required=True, doc="user type of each cut")]
        + _cut_matrix("intvec", "the column indices of the coefficients (plain integers)"),
        lengths=[("Arguments 'cuttype', 'rowtype' and 'rhs' must have the same length",
                  ["cuttype", "rowtype", "rhs"])],
        outs=[Out("cuts", "cut", "cuttype.size()")],
        call="KRVNstorecuts64_witharraysizes(LEN(cuttype), nodups, VEC(cuttype), VEC(rowtype), "
             "VEC(rhs), VEC(start), VEC(cuts), VEC(colind), VEC(cutcoef))",
        result=List("cuts")),
    Method(
        "getCutSlack",
        doc=Doc(purpose="The slack (right-hand side minus activity) of a pool cut at the "
                        "current node's solution, or at the last solution.", topics="Cuts",
                returns="slack: float", related=_RELATED),
        args=[Arg("cutind", "cut", doc="a poolcut object")],
        outs=[Local("slack", "double", "0.0")],
        call="KRVNgetcutslack(cutind, &slack)", result=Float("slack")),
    Method(
        "getCutMap",
        doc=Doc(purpose="The row of each given cut in the current node's problem.",
                topics="Cuts", returns="rows: a list of int, -1 for a cut that is not loaded",
                related=_RELATED),
        args=[Arg("cutind", "cutvec", required=True, doc="poolcut objects")],
        outs=[Out("cutmap", "int", "cutind.size()")],
        call="KRVNgetcutmap_witharraysizes(LEN(cutind), VEC(cutind), VEC(cutmap))",
        result=List("cutmap")),
    Method(
        "addMipSol",
        doc=Doc(purpose="Gives a solution, complete or partial, as a start of the next "
                        "mixed-integer solve (inside a MIP callback: of the running one).",
                topics="Solution",
                further="Without colind, solval holds one value per column. The optimizer "
                        "fixes the integer values given, completes the rest, offers the result "
                        "to the preintsol callbacks and reports it to the usersolnotify "
                        "callbacks under its name.",
                related="loadMipSol, getSolution"),
        refuse=False,
        args=[Arg("solval", "dblvec", required=True, doc="the values"),
              Arg("colind", "colvec", doc="the columns of the values; all columns when None"),
              Arg("name", "str", default='""', shown='""',
                  doc="the solution's name in the usersolnotify callbacks")],
        lengths=[("Arguments 'solval' and 'colind' must have the same length",
                  ["solval", "colind"])],
        call="KRVNaddmipsol_witharraysizes(LEN(solval), VEC(solval), VEC(colind), name)"),
    Method(
        "triggerRestart",
        doc=Doc(purpose="Asks a running mixed-integer search to restart.", topics="Solving",
                returns="status: int, 0 accepted, 1 denied",
                related="addComputeRestartCallback"),
        outs=[Local("status", "int")], call="KRVNtriggerrestart(&status)",
        result=Int("status")),
]
