# The callback kinds of korvex.problem: one row per kind, read by src/callbacks/methods.py (the
# add<Name>Callback / remove<Name>Callback methods) and by src/callbacks/gen_callbacks.py (the
# native entry points, their call bodies and the library switches).
#
# A current kind (0-39) is registered with KRVNaddcb<word> / KRVNremovecb<word>. Its row says:
#   params  the native parameters after (problem handle, user data), in the library's order:
#             Int(name) / Dbl(name) / Text(name)  passed to the callable as int, float, str|None
#             Length(name)                        received and not passed on
#             IntOut(name) / DblOut(name)         out-parameters the result writes
#             IntInOut(name) / DblInOut(name)     passed as their value on entry, written back
#             ThreadProb(name)                    a second temporary problem around that handle
#             Branch(name) / BranchOut(name)      a temporary branchobj / where one is handed back
#             Job(name)                           the job's data object (None for NULL)
#   result  what is done with the callable's result (see the rule classes below)
#   ret     what the entry point returns: "void", "stopflag", "result", "zero"
# The deprecated kinds (40-63, addcb<word>; 64-85, setcb<word>) share the registry; their entry
# points are in legacy_entry_points.cpp and their words are listed at the end.
#
# How to add a kind: the library first (KRVNaddcb<word> / KRVNremovecb<word> and the typedef
# KRVNcb_<word> in krvn.h, the calls from its engine), then one Kind row below: add<Name>Callback
# / remove<Name>Callback, the native entry point and the registry switch follow from it at the
# next build. The numbers 0-39 are all in use and the deprecated kinds start at 40
# (kFirstLegacyKind in registry.h, the ranges of kind_switch.h and legacy_entry_points.cpp):
# a 41st current kind moves that boundary first. A small real example: Kind(7,
# "Nodecutoff", "nodecutoff", [Int("node")]), one int passed on, result ignored; its entry
# point is tested in tests/callbacks/test_entry_points.py, the library's calls in
# tests/krvn/test_callbacks.py.


class Param:
    ctype = None
    passed = True

    def __init__(self, name):
        self.name = name


class Int(Param):
    ctype = "int"


class Dbl(Param):
    ctype = "double"


class Text(Param):
    ctype = "const char *"


class Length(Param):
    ctype = "int"
    passed = False


class IntOut(Param):
    ctype = "int *"
    passed = False


class DblOut(Param):
    ctype = "double *"
    passed = False


class IntInOut(Param):
    ctype = "int *"


class DblInOut(Param):
    ctype = "double *"


class ThreadProb(Param):
    ctype = "KRVNprob"


class Branch(Param):
    ctype = "KRVNbranchobject"


class BranchOut(Param):
    ctype = "KRVNbranchobject *"
    passed = False


class Job(Param):
    ctype = "void *"


# ---- Result rules ---------------------------------------------------------------------------

class NoneOnly:
    """None: nothing. Anything else: korvex.ModelWarning, value ignored."""


class IntResult:
    """An integer (32-bit) becomes the entry point's result; anything else fails."""

    def __init__(self, text):
        self.text = text


class IntOrNone:
    """None leaves the out-parameter; an integer is written to it; anything else fails.
    none_value: what None writes instead of leaving the target (None: leave it)."""

    def __init__(self, target, text, none_value=None):
        self.target, self.text, self.none_value = target, text, none_value


class Item:
    """One item of a tuple result: "int" or "number", written to `target` ("result": the
    entry point's result). required: None is refused with the item's text."""

    def __init__(self, target, kind, text, required=False):
        self.target, self.kind, self.text, self.required = target, kind, text, required


class TupleResult:
    """A tuple of len(items) items, handled in order, each written before the next is looked
    at. none_ok: a None result writes nothing (else it is refused with the size text)."""

    def __init__(self, items, size_text, none_ok=True):
        self.items, self.size_text, self.none_ok = items, size_text, none_ok


class BranchObjOrNone:
    """None: nothing; a korvex.branchobj hands its library object to the out-parameter."""

    def __init__(self, target):
        self.target = target


class Kind:
    def __init__(self, number, name, word, params=(), result=None, ret="void"):
        self.number, self.name, self.word = number, name, word
        self.params = list(params)
        self.result = result or NoneOnly()
        self.ret = ret
        if ret not in {"void", "stopflag", "result", "zero"}:
            raise ValueError(f"unknown return rule {ret!r} of {name}")

    @property
    def context(self):
        return f"{self.word} callback"


def _int(word):
    return IntResult(f"Problem in '{word}' callback: must return an integer")


def _int_or_none(word, target, none_value=None):
    return IntOrNone(target, f"Problem in {word} callback: must return an integer or None",
                     none_value)


def _tuple(word, n, items, none_ok=True):
    return TupleResult(items, f"Callback '{word}' must return a tuple of {n} values", none_ok)


def _item_text(word, name, what):
    return f"Problem in {word} callback: return value '{name}' must be {what}"


_GAP_TARGETS = ["relgapnotifytarget", "absgapnotifytarget", "absgapnotifyobjtarget",
                "absgapnotifyboundtarget"]

KINDS = [
    Kind(0, "Lplog", "lplog", ret="stopflag"),
    Kind(1, "Miplog", "miplog", ret="stopflag"),
    Kind(2, "Cutlog", "cutlog", result=_int("cutlog"), ret="result"),
    Kind(3, "Barlog", "barlog", ret="stopflag"),
    Kind(4, "Optnode", "optnode", [IntOut("infeasible")],
         _int_or_none("optnode", "infeasible")),
    Kind(5, "Prenode", "prenode", [IntOut("infeasible")],
         _int_or_none("prenode", "infeasible")),
    Kind(6, "Infnode", "infnode"),
    Kind(7, "Nodecutoff", "nodecutoff", [Int("node")]),
    Kind(8, "Intsol", "intsol"),
    Kind(9, "PreIntsol", "preintsol", [Int("soltype"), IntOut("reject"), DblInOut("cutoff")],
         _tuple("preintsol", 2, [
             Item("reject", "int", _item_text("preintsol", "reject", "an integer")),
             Item("cutoff", "number", _item_text("preintsol", "cutoff", "a number"))])),
    Kind(10, "Message", "message", [Text("msg"), Length("len"), Int("msgtype")]),
    Kind(11, "MipThread", "mipthread", [ThreadProb("threadprob")]),
    Kind(12, "MipThreadDestroy", "destroymt"),
    Kind(13, "BarIteration", "bariteration", [IntOut("action")],
         _int_or_none("bariteration", "action")),
    Kind(14, "Presolve", "presolve"),
    Kind(15, "Newnode", "newnode", [Int("parentnode"), Int("newnode"), Int("branch")]),
    Kind(16, "ChangeBranchObject", "chgbranchobject",
         [Branch("obranch"), BranchOut("newobject")], BranchObjOrNone("newobject")),
    Kind(17, "GapNotify", "gapnotify", [DblOut(t) for t in _GAP_TARGETS],
         _tuple("gapnotify", 4, [Item(t, "number", _item_text("gapnotify", t, "a number"))
                                 for t in _GAP_TARGETS])),
    Kind(18, "UserSolNotify", "usersolnotify", [Text("solname"), Int("status")]),
    Kind(19, "NodeLPSolved", "nodelpsolved"),
    Kind(20, "ComputeRestart", "computerestart"),
    Kind(21, "BeforeObjective", "beforeobjective"),
    Kind(22, "AfterObjective", "afterobjective"),
    Kind(23, "CheckTime", "checktime", ret="stopflag"),
    Kind(24, "CutRound", "cutround", [Int("ifcuts"), IntOut("action")],
         _int_or_none("cutround", "action")),
    Kind(25, "SlpCascadeEnd", "slpcascadeend", ret="zero"),
    Kind(26, "SlpCascadeStart", "slpcascadestart", result=_int("slpcascadestart"),
         ret="result"),
    Kind(27, "SlpCascadeVar", "slpcascadevar", [Int("colindex")], _int("slpcascadevar"),
         "result"),
    Kind(28, "SlpCascadeVarFail", "slpcascadevarfail", [Int("colindex")],
         _int("slpcascadevarfail"), "result"),
    Kind(29, "SlpConstruct", "slpconstruct", result=_int("slpconstruct"), ret="result"),
    Kind(30, "SlpIntSol", "slpintsol", ret="zero"),
    Kind(31, "SlpIterEnd", "slpiterend", ret="stopflag"),
    Kind(32, "SlpIterStart", "slpiterstart", ret="stopflag"),
    Kind(33, "SlpIterVar", "slpitervar", [Int("colindex")], _int("slpitervar"), "result"),
    Kind(34, "SlpDrCol", "slpdrcol",
         [Int("colindex"), Int("drcolindex"), Dbl("drcolvalue"), DblOut("newvalue"),
          Dbl("vlb"), Dbl("vub")],
         _tuple("slpdrcol", 2, [
             Item("result", "int",
                  "Problem in 'slpdrcol' callback: return value 'result' must be an integer",
                  required=True),
             Item("newvalue", "number", _item_text("slpdrcol", "value", "a number"))],
             none_ok=False),
         "result"),
    Kind(35, "MsJobStart", "msjobstart", [Job("job_object"), Text("description"),
                                           IntOut("status")],
         _int_or_none("msjobstart", "status"), "stopflag"),
    Kind(36, "MsJobEnd", "msjobend", [Job("job_object"), Text("description"), IntOut("status")],
         _int_or_none("msjobend", "status"), "stopflag"),
    Kind(37, "MsWinner", "mswinner", [Job("job_object"), Text("description")],
         _int("mswinner"), "result"),
    Kind(38, "NlpCoefEvalError", "nlpcoefevalerror", [Int("rowindex"), Int("colindex")],
         _int("nlpcoefevalerror"), "result"),
    Kind(39, "SlpPreUpdateLinearization", "slppreupdatelinearization", [IntInOut("when")],
         _int_or_none("slppreupdatelinearization", "when", none_value=0), "stopflag"),
]

# Deprecated optimizer kinds 40-63 (addcb<word>, KRVNaddcb<word>) and nonlinear-solver kinds
# 64-85 (setcb<word>, KNLPsetcb<word>), in kind order.
LEGACY_WORDS = ["bariteration", "barlog", "chgbranchobject", "cutlog", "cutround", "destroymt",
                "gapnotify", "miplog", "infnode", "intsol", "lplog", "message", "mipthread",
                "newnode", "nodecutoff", "nodelpsolved", "optnode", "preintsol", "prenode",
                "usersolnotify", "checktime", "beforeobjective", "afterobjective", "presolve"]
NONLINEAR_LEGACY_WORDS = ["cascadeend", "cascadestart", "cascadevar", "cascadevarfail",
                          "coefevalerror", "construct", "destroy", "drcol", "iterend",
                          "iterstart", "itervar", "msjobend", "msjobstart", "mswinner",
                          "preupdatelinearization", "slpend", "slpnode", "slpstart", "message",
                          "intsol", "optnode", "prenode"]
FIRST_LEGACY_KIND = 40
FIRST_NONLINEAR_LEGACY_KIND = 64


def check():
    if [k.number for k in KINDS] != list(range(40)):
        raise ValueError("the current kinds must be 0..39 in order")
    if len(LEGACY_WORDS) != 24 or len(NONLINEAR_LEGACY_WORDS) != 22:
        raise ValueError("24 deprecated optimizer and 22 nonlinear-solver kinds expected")
    for k in KINDS:
        names = [p.name for p in k.params]
        targets = []
        r = k.result
        if isinstance(r, (IntOrNone, BranchObjOrNone)):
            targets = [r.target]
        elif isinstance(r, TupleResult):
            targets = [i.target for i in r.items if i.target != "result"]
        for t in targets:
            if t not in names:
                raise ValueError(f"{k.name}: result target {t} is not a parameter")
        if isinstance(r, IntResult) or (isinstance(r, TupleResult) and any(
                i.target == "result" for i in r.items)):
            if k.ret != "result":
                raise ValueError(f"{k.name}: an integer result needs the result return rule")


check()
