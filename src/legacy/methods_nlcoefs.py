# Deprecated nonlinear coefficient methods of korvex.problem: formula pieces in the array form of
# the old API, one coefficient from text or tokens, and reads of coefficients and row formulas
# (row kinds: src/legacy/gen_legacy.py; the implementations are in nlcoefs_impl.cpp).

COEFS = "rowindex, colindex, factor, fstart, parsed, type, value"

METHODS = [
    Handover("addcoefs", "slpAddCoefs", impl="loadcoefs", selector=1, params=COEFS,
             purpose="Adds formula pieces: coefficients factor * formula at (row, column) "
                     "pairs, or row formula pieces for a negative column; the formulas lie back "
                     "to back in type and value, fstart gives where each begins."),
    Handover("loadcoefs", "slpLoadCoefs", impl="loadcoefs", selector=0, params=COEFS,
             purpose="Replaces all formula pieces of the problem by the ones given, in the "
                     "form of addcoefs."),
    Handover("chgccoef", "slpChgCoefStr", params="row, col, factor, formula",
             purpose="Sets the coefficient at a row and a column to factor times a formula "
                     "given as text (None: the plain factor)."),
    Handover("slpchgcoef", "slpChgCoef", params="row, col, factor, parsed, type, value",
             purpose="Sets the coefficient at a row and a column to factor times a formula "
                     "given as tokens."),
    Handover("chgnlcoef", "slpChgCoef", params="row, col, factor, parsed, type, value",
             purpose="Sets the formula piece at a row and a column from tokens; parsed is True "
                     "for reverse Polish order, False for infix."),
    Handover("getccoef", "slpGetCoefStr", params="row, col, maxbytes",
             purpose="Reads the factor and the formula text of a coefficient (at most "
                     "maxbytes - 1 bytes of text).", returns="the tuple (factor, formula)"),
    Handover("getcoefformula", "slpGetCoefFormula", params="row, col, parsed, maxtypes",
             purpose="Reads the factor and the formula tokens of a coefficient (at most "
                     "maxtypes tokens).",
             returns="the tuple (factor, token count, type list, value list)"),
    Handover("getcoefs", "slpGetCoefs", params="rowind=None, colind=None",
             purpose="Lists the positions that hold formula pieces as row and column numbers "
                     "(row formulas have column -1000)."),
    Handover("nlpgetformula", "nlpGetFormula", params="row, parsed, type=None, value=None",
             purpose="Reads the formula of a row as tokens; lists given are filled (their "
                     "length bounds the tokens read), omitted ones are made.",
             returns="the tuple (token count, type list, value list)"),
    Handover("slpgetcoefformula", "slpGetCoefFormula",
             params="row, col, parsed, type=None, value=None",
             purpose="Reads the factor and the formula tokens of a coefficient; lists given "
                     "are filled, omitted ones are made.",
             returns="the tuple (factor, token count, type list, value list)"),
]

# The library function each method handed over calls first (busy errors name it).
BUSY = {"addcoefs": "KNLPaddcoefs", "loadcoefs": "KNLPloadcoefs", "chgccoef": "KNLPchgccoef",
        "slpchgcoef": "KRVNslpchgcoef", "chgnlcoef": "KNLPchgcoef", "getccoef": "KNLPgetccoef",
        "getcoefformula": "KNLPgetcoefformula", "getcoefs": "KNLPgetcoefs",
        "nlpgetformula": "KRVNnlpgetformula", "slpgetcoefformula": "KRVNslpgetcoefformula"}
