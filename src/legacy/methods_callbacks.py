# Deprecated callback methods of korvex.problem: addcb<word> and removecb<word> for the old
# optimizer kinds, copycallbacks and strongbranchcb (row kinds: src/legacy/gen_legacy.py).
# The registry and the native entry points are in src/callbacks/.

INCLUDES = []

_INT = ("an int (None counts as 0, any other object as -1)")
_STOP = _INT + "; non-zero stops the solve"

# Kind, event word, name of the current methods (add<Name>Callback / remove<Name>Callback),
# the arguments the callable gets after (problem, data), and what its answer does.
KINDS = [
    (40, "bariteration", "BarIteration", "", _INT + " for the barrier: 1 stop and cross "
     "over, 2 stop"),
    (41, "barlog", "Barlog", "", _STOP),
    (42, "chgbranchobject", "ChangeBranchObject", "branch (the library's candidate "
     "branchobj or None)", "None, the candidate, or a new branchobj to branch on"),
    (43, "cutlog", "Cutlog", "", _STOP),
    (44, "cutround", "CutRound", "ifkorvexcuts", "None or an int: 1 skip the cut round, "
     "2 force it"),
    (45, "destroymt", "MipThreadDestroy", "", ""),
    (46, "gapnotify", "GapNotify", "", "a tuple of four numbers or None: the new relative "
     "gap, absolute gap, objective and bound targets (None keeps one)"),
    (47, "miplog", "Miplog", "", _STOP),
    (48, "infnode", "Infnode", "", ""),
    (49, "intsol", "Intsol", "", ""),
    (50, "lplog", "Lplog", "", _STOP),
    (51, "message", "Message", "msg, msgtype", ""),
    (52, "mipthread", "MipThread", "threadprob (a problem around the worker's copy)", ""),
    (53, "newnode", "Newnode", "parentnode, newnode, branch", ""),
    (54, "nodecutoff", "Nodecutoff", "node", ""),
    (55, "nodelpsolved", "NodeLPSolved", "", ""),
    (56, "optnode", "Optnode", "", _INT + "; non-zero declares the node infeasible"),
    (57, "preintsol", "PreIntsol", "soltype, cutoff", "None or a tuple (reject, cutoff), "
     "each None or a number; a failure rejects the solution"),
    (58, "prenode", "Prenode", "", _INT + "; non-zero prunes the node"),
    (59, "usersolnotify", "UserSolNotify", "solname, status", ""),
    (60, "checktime", "CheckTime", "", _STOP),
    (61, "beforeobjective", "BeforeObjective", "", ""),
    (62, "afterobjective", "AfterObjective", "", ""),
    (63, "presolve", "Presolve", "", ""),
]


def _purpose(word, extras, answer):
    args = "problem, data" + (", " + extras if extras else "")
    text = (f"Registers callback({args}) for the optimizer's {word} event; several "
            "registrations run in decreasing priority.")
    text += f" It answers {answer}." if answer else " Its answer is ignored."
    return text


METHODS = []
for _kind, _word, _name, _extras, _answer in KINDS:
    METHODS.append(Handover(
        f"addcb{_word}", f"add{_name}Callback", impl="addcb", selector=_kind,
        params="callback, data=None, priority=0", purpose=_purpose(_word, _extras, _answer)))
    METHODS.append(Handover(
        f"removecb{_word}", f"remove{_name}Callback", impl="removecb", selector=_kind,
        params="callback=None, data=None",
        purpose=f"Removes the {_word} registrations of the given function and data; None "
                "or an omitted argument matches any, so no argument removes them all."))

METHODS += [
    Handover("copycallbacks", None, params="src",
             message="will be removed in a future release.",
             purpose="Registers every callback of another problem again on this one, kind by "
                     "kind in registration order."),
    Handover("strongbranchcb", "strongBranchCB",
             params="colind, bndtype, bndval, iterlim, objval, status, callback, data",
             purpose="Strong branching as strongbranch, calling callback(problem, data, "
                     "index) after the re-solve of each bound change (None or 0 goes on, "
                     "another int stops); writes the objective values and statuses into the "
                     "given lists."),
]

# The library function each method calls first (busy errors name it).
BUSY = {**{f"addcb{_word}": f"KRVNaddcb{_word}" for _, _word, *_ in KINDS},
        **{f"removecb{_word}": f"KRVNremovecb{_word}" for _, _word, *_ in KINDS},
        # the first registration of the source problem decides; its commonest kind
        "copycallbacks": "KRVNaddcblplog",
        "strongbranchcb": "KRVNstrongbranchcb"}
