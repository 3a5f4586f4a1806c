# Set-up and control methods of korvex.problem (rows for src/api/gen_methods.py): the problem's
# name and log file, its controls as a whole, the status of library messages, the objective
# sense and the limits of MIP entities. Hand-written bodies: api/data/setup_impl.cpp.

_SETUP = "Problem setup"
_CONTROLS = "Controls"


METHODS = [
    Method(
        "setProbName",
        doc=Doc(purpose="Sets the name of the problem.", topics=_SETUP,
                further="The name is at most 1024 bytes long (UTF-8); it names the files "
                        "written for the problem.",
                related="getProbName, writeProb"),
        args=[Arg("probname", "str", doc="the new name")],
        call="KRVNsetprobname(probname)"),
    Method(
        "setLogFile",
        doc=Doc(purpose="Sends the problem's messages to a log file as well.", topics=_SETUP,
                further="Messages are appended to the file. An empty name closes the log "
                        "file.",
                related="setOutputEnabled, setMessageStatus"),
        args=[Arg("filename", "str", doc="the log file's name, or an empty string")],
        call="KRVNsetlogfile(filename)"),
    Manual("setDefaultControl", "problem_setDefaultControl", "kw",
           Doc(purpose="Sets one control of the problem back to its default value.",
               topics=_CONTROLS,
               further="The module's own defaults (korvex.setDefaultControl) are not used "
                       "here: the control gets the library's default.",
               related="setDefaults, setControl, getControl"),
           params=[Arg("control", "object", type="int | str",
                       doc="the control's id or name")]),
    Method(
        "setDefaults",
        doc=Doc(purpose="Sets every control of the problem back to its default value.",
                topics=_CONTROLS,
                further="The objective sense stays as it is.",
                related="setDefaultControl, setControl"),
        call="KRVNsetdefaults()"),
    Method(
        "dumpControls",
        doc=Doc(purpose="Writes the controls whose values differ from their defaults to the "
                        "problem's messages.",
                topics=_CONTROLS, related="setControl, setLogFile"),
        call="KRVNdumpcontrols()"),
    Method(
        "setMessageStatus",
        doc=Doc(purpose="Turns one library message of the problem off or on.", topics=_SETUP,
                related="getMessageStatus, setLogFile"),
        args=[Arg("msgcode", "int", doc="the message's number (positive)"),
              Arg("status", "int", doc="0 to suppress the message, any other value to show it")],
        call="KRVNsetmessagestatus(msgcode, status)"),
    Method(
        "getMessageStatus",
        doc=Doc(purpose="Whether one library message of the problem is shown.", topics=_SETUP,
                returns="status: int, 0 when the message is suppressed, 1 when it is shown",
                related="setMessageStatus"),
        args=[Arg("msgcode", "int", doc="the message's number (positive)")],
        outs=[Local("status", "int")],
        call="KRVNgetmessagestatus(msgcode, &status)",
        result=Int("status")),
    Method(
        "chgObjSense",
        doc=Doc(purpose="Changes the sense of the objective.", topics=_SETUP,
                further="1 (korvex.minimize) minimises, -1 (korvex.maximize) maximises; the "
                        "nonlinear solver follows the same sense.",
                related="setObjective, getObjVal"),
        args=[Arg("objsense", "int", doc="1 to minimise, -1 to maximise")],
        call="KRVNchgobjsense(objsense)"),
    Method(
        "chgGlbLimit",
        doc=Doc(purpose="Changes the limits of semi-continuous and partial-integer columns.",
                topics=_SETUP,
                further="A semi-continuous column is 0 or between its limit and its upper "
                        "bound; a partial-integer column is integral below its limit.",
                related="chgColType, chgBounds"),
        args=[Arg("colind", "colvec", required=True, doc="the columns"),
              Arg("limit", "dblvec", required=True, doc="their new limits")],
        lengths=[("Arguments 'colind' and 'limit' must have the same length",
                  ["colind", "limit"])],
        call="KRVNchgglblimit_witharraysizes(LEN(colind), VEC(colind), VEC(limit))"),
    Manual("copyControls", "problem_copyControls", "kw",
           Doc(purpose="Copies the control values of another problem to this problem.",
               topics=_CONTROLS,
               further="The optimizer's controls are copied; the nonlinear solver's controls "
                       "(knlp_*) keep their values.",
               related="setControl, setDefaults"),
           params=[Arg("src", "object", type="problem",
                       doc="the problem whose controls are copied")]),
]

# The library function each hand-written method calls first (busy errors name it).
BUSY = {"setDefaultControl": "KRVNgetcontrolinfo", "copyControls": "KRVNcopycontrols"}
