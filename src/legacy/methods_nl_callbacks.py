# Deprecated callback methods of the nonlinear solver: setcb<word> (row kinds:
# src/legacy/gen_legacy.py). Each registers callback(problem, data, ...) with the nonlinear
# solver's single setter of its event; there is no removal method. The registry is in
# src/callbacks/registry.cpp, the native entry points in src/callbacks/legacy_nonlinear.cpp.

INCLUDES = []

_INT = "an int (None counts as 0, any other object as -1)"
_TRUTH = "its truth value"

# Kind, event word, current method name (add<Name>Callback) or None, the arguments the
# callable gets after (problem, data), and what its answer does.
NONLINEAR_KINDS = [
    (64, "cascadeend", "SlpCascadeEnd", "", ""),
    (65, "cascadestart", "SlpCascadeStart", "", _INT + "; non-zero skips cascading in this "
     "iteration"),
    (66, "cascadevar", "SlpCascadeVar", "colindex", _TRUTH + "; true ends cascading in this "
     "iteration"),
    (67, "cascadevarfail", "SlpCascadeVarFail", "colindex", _TRUTH + "; true ends cascading "
     "in this iteration"),
    (68, "coefevalerror", "NlpCoefEvalError", "rowindex, colindex", ""),
    (69, "construct", "SlpConstruct", "", _INT + ": 0 goes on, -1 recomputes the matrix "
     "values and -2 the row weights too (then it is called again), any other fails the "
     "construction"),
    (70, "destroy", None, "", ""),
    (71, "drcol", "SlpDrCol", "drcolindex, drcolvalue, vlb, vub", "None, or a number that "
     "becomes the column's fixed value"),
    (72, "iterend", "SlpIterEnd", "", _INT + "; non-zero stops the iterations"),
    (73, "iterstart", "SlpIterStart", "", _INT + "; non-zero stops the iterations"),
    (74, "itervar", "SlpIterVar", "colindex", "an int, the column's convergence status: "
     "negative not converged, 0 unchanged, 1 to 10 the solver's criteria, above 10 the "
     "user's"),
    (75, "msjobend", "MsJobEnd", "job_object, description", "None, or an int status: 0 "
     "evaluate the job, 1 disregard it, 2 stop the search"),
    (76, "msjobstart", "MsJobStart", "job_object, description", "None, or an int status: 0 "
     "solve the job, 1 skip it, 2 stop the search"),
    (77, "mswinner", "MsWinner", "job_object, description", ""),
    (78, "preupdatelinearization", "SlpPreUpdateLinearization", "when", _TRUTH + "; true "
     "asks for another call before the update"),
    (79, "slpend", None, "", _INT + "; non-zero makes the solve end with an error"),
    (80, "slpnode", None, "", ""),
    (81, "slpstart", None, "", _INT + "; non-zero prevents the solve"),
    (82, "message", None, "msg, msgtype", ""),
    (83, "intsol", "SlpIntSol", "", ""),
    (84, "optnode", None, "", _INT + "; non-zero declares the node infeasible"),
    (85, "prenode", None, "", _INT + "; non-zero declares the node infeasible"),
]


def _purpose(word, extras, answer):
    args = "problem, data" + (", " + extras if extras else "")
    text = (f"Sets callback({args}) for the nonlinear solver's {word} event; the priority "
            "is accepted and not used.")
    text += f" It answers {answer}." if answer else " Its answer is ignored."
    return text


METHODS = [
    Handover(f"setcb{_word}", f"add{_name}Callback" if _name else None, impl="addcb",
             selector=_kind,
             message=None if _name else "will be removed in a future release.",
             params="callback, data=None, priority=0",
             purpose=_purpose(_word, _extras, _answer))
    for _kind, _word, _name, _extras, _answer in NONLINEAR_KINDS
]

# The library function each method calls first (busy errors name it).
BUSY = {f"setcb{_word}": f"KNLPsetcb{_word}" for _kind, _word, *_ in NONLINEAR_KINDS}
