# Deprecated callback methods of korvex.problem: addcb<word> and removecb<word> for the old
# optimizer kinds, copycallbacks and strongbranchcb (row kinds: src/legacy/gen_legacy.py).
# The registry and the native entry points are in src/callbacks/.

INCLUDES = []

# Kind, event word, name of the current methods (add<Name>Callback / remove<Name>Callback).
KINDS = [
    (40, "bariteration", "BarIteration"), (41, "barlog", "Barlog"),
    (42, "chgbranchobject", "ChangeBranchObject"), (43, "cutlog", "Cutlog"),
    (44, "cutround", "CutRound"), (45, "destroymt", "MipThreadDestroy"),
    (46, "gapnotify", "GapNotify"), (47, "miplog", "Miplog"), (48, "infnode", "Infnode"),
    (49, "intsol", "Intsol"), (50, "lplog", "Lplog"), (51, "message", "Message"),
    (52, "mipthread", "MipThread"), (53, "newnode", "Newnode"),
    (54, "nodecutoff", "Nodecutoff"), (55, "nodelpsolved", "NodeLPSolved"),
    (56, "optnode", "Optnode"), (57, "preintsol", "PreIntsol"), (58, "prenode", "Prenode"),
    (59, "usersolnotify", "UserSolNotify"), (60, "checktime", "CheckTime"),
    (61, "beforeobjective", "BeforeObjective"), (62, "afterobjective", "AfterObjective"),
    (63, "presolve", "Presolve"),
]

METHODS = []
for _kind, _word, _name in KINDS:
    METHODS.append(Handover(
        f"addcb{_word}", f"add{_name}Callback", impl="addcb", selector=_kind,
        params="callback, data=None, priority=0",
        purpose=f"Registers a function that the optimizer calls for its {_word} event with "
                "the problem and data; several registrations are called in decreasing "
                "priority."))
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
                     "index) after the re-solve of each bound change; writes the objective "
                     "values and statuses into the given lists."),
]
