# Deprecated model-building methods of korvex.problem that hand their work to the old-style
# implementations in src/legacy/*_impl.cpp (row kinds: src/legacy/gen_legacy.py).

METHODS = [
    Handover("addobj", "addObj", params="colind, objcoef, priority=0, weight=1.0",
             purpose="Adds an objective to a multi-objective problem."),
    Handover("addqmatrix", "addQMatrix", params="row, rowqcol1, rowqcol2, rowqcoef",
             purpose="Adds quadratic terms to a row."),
    Handover("chgmcoef", "chgMCoef", params="rowind, colind, rowcoef",
             purpose="Changes several coefficients of the constraint matrix."),
]
