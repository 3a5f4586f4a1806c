# Deprecated problem-name, log-file and message methods of korvex.problem
# (row kinds: src/legacy/gen_legacy.py).

METHODS = [
    Legacy("setprobname", "setProbName", args=[LArg("probname", "str")],
           call="KRVNsetprobname(probname)", purpose="Sets the name of the problem."),
    Legacy("setlogfile", "setLogFile", args=[LArg("filename", "str")],
           call="KRVNsetlogfile(filename)", purpose="Directs the log to a file."),
]
