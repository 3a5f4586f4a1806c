# Deprecated cut-pool methods of korvex.problem and addmipsol
# (row kinds: src/legacy/gen_legacy.py).

INCLUDES = ["api/solve/branchobj.h"]

_CUT_MATRIX = "rowtype, rhs, start, colind, cutcoef"

METHODS = [
    Handover("addcuts", "addCuts", impl="storecuts", selector=1,
             params="cuttype, " + _CUT_MATRIX,
             purpose="Adds cuts to the current node of a branch-and-bound search."),
    Handover("storecuts", "storeCuts", selector=0,
             params="nodups, cuttype, rowtype, rhs, start, cutind, colind, cutcoef",
             purpose="Stores cuts in the cut pool; the list cutind receives one poolcut per "
                     "cut."),
    Handover("loadcuts", "loadCuts", params="cuttype, interp, cutind",
             purpose="Applies pool cuts (every matching one when cutind is None) to the current "
                     "node."),
    Legacy("delcuts", "delCuts",
           args=[LArg("basis", "int", old="ibasis"), LArg("cuttype", "int", old="itype"),
                 LArg("interp", "int", old="interp"), LArg("delta", "dbl", old="delta"),
                 LArg("cutind", "PoolCut[]", old="cutind")],
           call="KRVNdelcuts(basis, cuttype, interp, delta, N, cutind)",
           purpose="Removes cuts from the current node (every matching one when cutind is "
                   "None)."),
    Legacy("delcpcuts", "delCPCuts",
           args=[LArg("cuttype", "int", old="itype"), LArg("interp", "int", old="interp"),
                 LArg("cutind", "PoolCut[]", old="cutind")],
           call="KRVNdelcpcuts(cuttype, interp, N, cutind)",
           purpose="Deletes cuts from the cut pool (every matching one when cutind is None)."),
    Handover("getcpcutlist", "getCPCutList",
             params="cuttype, interp, delta, maxcuts, cutind, viol",
             purpose="Writes at most maxcuts violated pool cuts and their violations into the "
                     "lists cutind and viol.", returns="the number of such cuts, int"),
    Handover("getcpcuts", "getCPCuts",
             params="rowind, maxcoefs, cuttype, rowtype, start, colind, cutcoef, rhs",
             purpose="Writes the data of the given pool cuts into the lists; at most maxcoefs "
                     "coefficients."),
    Handover("getcutlist", "getCutList", params="cuttype, interp, maxcuts, cutind",
             purpose="Writes at most maxcuts cuts of the current node into the list cutind.",
             returns="the number of cuts, int"),
    Legacy("getcutmap", "getCutMap",
           args=[LArg("cutind", "PoolCut[]", old="cuts", required=True),
                 LArg("cutmap", "obj", old="cutmap")],
           pre=["std::vector<int32_t> cutmap_out(static_cast<size_t>(n));"],
           call="KRVNgetcutmap(N, cutind, cutmap_out.data())",
           outs=[LOut("cutmap", "Int", "n")],
           purpose="Writes the row of each given cut in the current node (-1 when not loaded) "
                   "into the list cutmap."),
    Legacy("getcutslack", "getCutSlack", args=[LArg("cutind", "obj", old="cut")],
           locals=[LLocal("slack", "double", "0.0")],
           pre=["if (!PyObject_TypeCheck(o_cutind, &poolcut_type)) {",
                "    PyErr_SetString(InterfaceError, "
                "\"getcutslack must be provided a single cut as the only argument\");",
                "    throw_pending();",
                "}"],
           call="KRVNgetcutslack(reinterpret_cast<PoolcutObject *>(o_cutind)->cut, &slack)",
           result=Float("slack"),
           purpose="The slack of a pool cut at the current node's solution.", returns="float"),
    Handover("addmipsol", "addMipSol", params="solval, colind=None, name=None",
             purpose="Gives a MIP start solution, complete (colind None) or partial."),
]

# The library function each method handed over calls first (busy errors name it).
BUSY = {"addmipsol": "KRVNgetintattrib64", "addcuts": "KRVNaddcuts64",
        "storecuts": "KRVNstorecuts64", "loadcuts": "KRVNloadcuts",
        "getcpcutlist": "KRVNgetcpcutlist_witharraysizes",
        "getcpcuts": "KRVNgetcpcuts64_witharraysizes",
        "getcutlist": "KRVNgetcutlist_witharraysizes"}
