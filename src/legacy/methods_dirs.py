# Deprecated branching-directive methods of korvex.problem: directives given as arrays, and
# directive files (row kinds: src/legacy/gen_legacy.py).


def directive_args():
    """Columns (required) and the four optional arrays of one count."""
    return [LArg("colind", "Column[]", old="mcols", required=True),
            LArg("priority", "Int[]", old="mpri", default="None"),
            LArg("dir", "Char[]", old="qbr", default="None"),
            LArg("uppseudo", "Double[]", old="dupc", default="None"),
            LArg("downpseudo", "Double[]", old="ddpc", default="None")]


METHODS = [
    Legacy("loadbranchdirs", "loadBranchDirs",
           args=[LArg("colind", "Column[]", old="mcols", required=True),
                 LArg("dir", "Int[]", old="mbranch", default="None")],
           call="KRVNloadbranchdirs(N, colind, dir)",
           purpose="Sets the branching directions of columns."),
    Legacy("loaddirs", "loadDirs", args=directive_args(),
           call="KRVNloaddirs(N, colind, priority, dir, uppseudo, downpseudo)",
           purpose="Loads branching directives: priorities, directions and pseudo costs."),
    Legacy("loadpresolvedirs", "loadPresolveDirs", args=directive_args(),
           call="KRVNloadpresolvedirs(N, colind, priority, dir, uppseudo, downpseudo)",
           purpose="Loads branching directives for the presolved problem."),
    Legacy("readdirs", "readDirs", args=[LArg("filename", "str")],
           call="KRVNreaddirs(filename)", purpose="Reads branching directives from a file."),
    Legacy("writedirs", "writeDirs", args=[LArg("filename", "str")],
           call="KRVNwritedirs(filename)", purpose="Writes the branching directives to a file."),
]
