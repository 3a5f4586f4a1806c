# Deprecated set-up methods of korvex.problem: problem name, log file, message status, controls
# (row kinds: src/legacy/gen_legacy.py).

INCLUDES = ["legacy/setup_steps.h"]

METHODS = [
    Legacy("copycontrols", "copyControls", args=[LArg("src", "obj")],
           pre=["KRVNprob source = legacy::control_source(o_src);"],
           call="KRVNcopycontrols(source)",
           purpose="Copies the controls of another problem into this one."),
    Legacy("dumpcontrols", "dumpControls", call="KRVNdumpcontrols()",
           purpose="Writes the controls that differ from their defaults to the log."),
    Legacy("setdefaultcontrol", "setDefaultControl",
           args=[LArg("control", "obj", old="ipar")],
           pre=["const int id = legacy::control_id_by_name(o_control);"],
           call="KRVNsetdefaultcontrol(id)",
           purpose="Sets one control, given by its name in lower or upper case, to its "
                   "default value."),
    Legacy("setdefaults", "setDefaults", call="KRVNsetdefaults()",
           purpose="Sets every control to its default value."),
    Legacy("setlogfile", "setLogFile", args=[LArg("filename", "str")],
           call="KRVNsetlogfile(filename)", purpose="Directs the log to a file."),
    Legacy("setmessagestatus", "setMessageStatus",
           args=[LArg("msgcode", "int", old="errcode"), LArg("status", "int", old="status")],
           call="KRVNsetmessagestatus(msgcode, status)",
           purpose="Turns the output of one message code off (status 0) or on."),
    Legacy("setprobname", "setProbName", args=[LArg("probname", "str")],
           call="KRVNsetprobname(probname)", purpose="Sets the name of the problem."),
]
