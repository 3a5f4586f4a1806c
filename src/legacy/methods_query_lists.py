# Deprecated query methods of korvex.problem that write into lists the caller passes: column and
# row ranges, MIP entities and sets, directives, piecewise-linear and general constraints (row
# kinds: src/legacy/gen_legacy.py; the implementations are range_queries_impl.cpp,
# entity_queries_impl.cpp and special_cons_impl.cpp).

METHODS = [
    Handover("getcols", "getCols", params="start, rowind, rowcoef, maxcoefs, first, last",
             purpose="Reads the coefficients of the columns first to last: start receives the "
                     "offsets of each column, rowind the rows and rowcoef the coefficients (at "
                     "most maxcoefs of them)."),
    Handover("getcoltype", "getColType", params="coltype, first, last",
             purpose="Reads the types of the columns first to last as one-character strings."),
    Handover("getlb", "getLB", impl="getlb", selector=0, params="lb, first=None, last=None",
             purpose="Reads the lower bounds of the columns first to last (all by default)."),
    Handover("getub", "getUB", impl="getlb", selector=1, params="ub, first=None, last=None",
             purpose="Reads the upper bounds of the columns first to last (all by default)."),
    Handover("getindicators", "getIndicators", params="colind, complement, first, last",
             purpose="Reads the indicator columns (None for an ordinary row) and complement "
                     "flags of the rows first to last."),
    Handover("getmipentities", "getMIPEntities",
             params="coltype, colind, limit, settype, start, setcols, refval",
             purpose="Reads the MIP entities (types, column numbers, limits) and the special "
                     "ordered sets (types, starts, member variables, reference values)."),
    Handover("getdirs", "getDirs", params="indices, prios, branchdirs, uppseudo, downpseudo",
             purpose="Reads the branching directives: columns (None for a set), priorities, "
                     "directions and pseudo costs."),
    Handover("getpwlcons", "getPwlCons",
             params="colind, resultant, start, xval, yval, maxpoints, first, last",
             purpose="Reads the piecewise-linear constraints first to last; returns the number "
                     "of their points.", returns="the point count"),
    Handover("getgencons", "getGenCons",
             params="contype, resultant, colstart, colind, maxcols, valstart, val, maxvals, "
                    "first, last",
             purpose="Reads the general constraints first to last; returns the numbers of their "
                     "columns and values.", returns="the tuple (column count, value count)"),
]
