"""The prologue of every deprecated method: the warning names the replacement, a warning
filtered into an error stops the call before its arguments are even looked at, and a problem
without its library handle refuses without warning."""
import warnings

import pytest

import korvex as kx

REMOVED = "will be removed in a future release."
# Each deprecated method and its replacement (None: the message of its own).
REPLACEMENTS = {
    "addcols": "addCols", "addgencons": "addGenCons", "addnames": "addNames",
    "addobj": "addObj", "addpwlcons": "addPwlCons", "addqmatrix": "addQMatrix",
    "addrows": "addRows", "addsetnames": REMOVED, "chgbounds": "chgBounds",
    "chgcoef": "chgCoef", "chgcoltype": "chgColType", "chgglblimit": "chgGlbLimit",
    "chgmcoef": "chgMCoef", "chgmqobj": "chgMQObj", "chgobj": "chgObj", "chgobjn": "chgObjN",
    "chgobjsense": "chgObjSense", "chgqobj": "chgQObj", "chgqrowcoeff": "chgQRowCoeff",
    "chgrhs": "chgRHS", "chgrhsrange": "chgRHSRange", "chgrowtype": "chgRowType",
    "delgencons": "delGenCons", "delindicators": "delIndicators", "delobj": "delObj",
    "delpwlcons": "delPwlCons", "delqmatrix": "delQMatrix", "fixmipentities": "fixMIPEntities",
    "loaddelayedrows": "loadDelayedRows", "loadmodelcuts": "loadModelCuts",
    "loadproblem": "use problem.loadLP and related functions instead.",
    "setindicators": "setIndicators",
    "copycontrols": "copyControls", "dumpcontrols": "dumpControls",
    "setdefaultcontrol": "setDefaultControl", "setdefaults": "setDefaults",
    "setlogfile": "setLogFile", "setmessagestatus": "setMessageStatus",
    "setprobname": "setProbName", "loadbranchdirs": "loadBranchDirs", "loaddirs": "loadDirs",
    "loadpresolvedirs": "loadPresolveDirs", "readdirs": "readDirs", "writedirs": "writeDirs",
}
# Solve calls, solution reads and queries.
REPLACEMENTS.update({
    "lpoptimize": "lpOptimize", "mipoptimize": "mipOptimize", "postsolve": "postSolve",
    "getlpsol": "getLpSol", "getpresolvesol": "getPresolveSol", "getlpsolval": REMOVED,
    "getmipsol": REMOVED, "getmipsolval": REMOVED,
    "getattribinfo": "getAttribInfo", "getcontrolinfo": "getControlInfo", "getcoef": "getCoef",
    "getobj": "getObj", "getqobj": "getQObj", "getqrowcoeff": "getQRowCoeff",
    "getIndexFromName": "getIndex", "getlasterror": REMOVED,
    "getmessagestatus": "getMessageStatus", "getcols": "getCols", "getrows": "getRows",
    "getcoltype": "getColType", "getrowtype": "getRowType", "getlb": "getLB", "getub": "getUB",
    "getrhs": "getRHS", "getrhsrange": "getRHSRange", "getobjn": "getObjN",
    "getmqobj": "getMQObj", "getqrowqmatrix": "getQRowQMatrix",
    "getqrowqmatrixtriplets": "getQRowQMatrixTriplets", "getqrows": "getQRows",
    "getnamelist": "getNameList", "getindicators": "getIndicators",
    "getmipentities": "getMIPEntities", "getdirs": "getDirs", "getpwlcons": "getPwlCons",
    "getgencons": "getGenCons",
    # the old nonlinear coefficient methods
    "addcoefs": "slpAddCoefs", "loadcoefs": "slpLoadCoefs", "chgccoef": "slpChgCoefStr",
    "slpchgcoef": "slpChgCoef", "chgnlcoef": "slpChgCoef", "getccoef": "slpGetCoefStr",
    "getcoefformula": "slpGetCoefFormula", "getcoefs": "slpGetCoefs",
    "nlpgetformula": "nlpGetFormula", "slpgetcoefformula": "slpGetCoefFormula",
})
# Calculations on a given solution, rays, bases, pivots and the presolve map.
REPLACEMENTS.update({
    "calcobjective": "calcObjective", "calcobjn": "calcObjN",
    "calcreducedcosts": "calcReducedCosts", "calcslacks": "calcSlacks",
    "calcsolinfo": "calcSolInfo", "getprimalray": "getPrimalRay", "getdualray": "getDualRay",
    "hasprimalray": "getPrimalRay", "hasdualray": "getDualRay", "getunbvec": "getUnbVec",
    "crossoverlpsol": "crossoverLpSol", "basisstability": "basisStability",
    "readbasis": "readBasis", "writebasis": "writeBasis", "bndsa": "bndSA",
    "estimaterowdualranges": "estimateRowDualRanges", "getbasis": "getBasis",
    "getpresolvebasis": "getPresolveBasis", "getbasisval": REMOVED, "btran": "BTran",
    "ftran": "FTran", "loadbasis": "loadBasis", "loadpresolvebasis": "loadPresolveBasis",
    "getpivotorder": "getPivotOrder", "getpivots": "getPivots",
    "getpresolvemap": "getPresolveMap", "presolverow": "presolveRow",
})


REPLACEMENTS.update({
    # IIS, repair, solution files, tuner files, sensitivity and strong branching
    "iisall": "IISAll", "iisclear": "clearIIS", "iisfirst": "firstIIS", "iisnext": "nextIIS",
    "iisisolations": "IISIsolations", "iiswrite": "writeIIS", "iisstatus": "IISStatus",
    "getiisdata": "getIISData", "repairinfeas": "repairInfeas",
    "repairweightedinfeas": "repairWeightedInfeas",
    "repairweightedinfeasbounds": "repairWeightedInfeasBounds", "getinfeas": "getInfeas",
    "getscaledinfeas": "getScaledInfeas", "loadlpsol": "loadLPSol",
    "getlastbarsol": "getLastBarSol", "readbinsol": "readBinSol", "writebinsol": "writeBinSol",
    "readslxsol": "readSlxSol", "writeslxsol": "writeSlxSol", "writeprtsol": "writePrtSol",
    "writesol": "writeSol", "tuneprobsetfile": "tuneProbSetFile",
    "tunerreadmethod": "tunerReadMethod", "tunerwritemethod": "tunerWriteMethod",
    "objsa": "objSA", "rhssa": "rhsSA", "strongbranch": "strongBranch",
    "loadsecurevecs": "loadSecureVecs",
})

# The old callback methods: addcb<word>/removecb<word> name the current add/remove methods.
_CALLBACK_KINDS = {
    "bariteration": "BarIteration", "barlog": "Barlog",
    "chgbranchobject": "ChangeBranchObject", "cutlog": "Cutlog", "cutround": "CutRound",
    "destroymt": "MipThreadDestroy", "gapnotify": "GapNotify", "miplog": "Miplog",
    "infnode": "Infnode", "intsol": "Intsol", "lplog": "Lplog", "message": "Message",
    "mipthread": "MipThread", "newnode": "Newnode", "nodecutoff": "Nodecutoff",
    "nodelpsolved": "NodeLPSolved", "optnode": "Optnode", "preintsol": "PreIntsol",
    "prenode": "Prenode", "usersolnotify": "UserSolNotify", "checktime": "CheckTime",
    "beforeobjective": "BeforeObjective", "afterobjective": "AfterObjective",
    "presolve": "Presolve",
}
REPLACEMENTS.update({f"addcb{w}": f"add{n}Callback" for w, n in _CALLBACK_KINDS.items()})
REPLACEMENTS.update({f"removecb{w}": f"remove{n}Callback" for w, n in _CALLBACK_KINDS.items()})
REPLACEMENTS.update({"copycallbacks": REMOVED, "strongbranchcb": "strongBranchCB"})
# The cut pool and MIP starts.
REPLACEMENTS.update({
    "addcuts": "addCuts", "storecuts": "storeCuts", "loadcuts": "loadCuts",
    "delcuts": "delCuts", "delcpcuts": "delCPCuts", "getcpcutlist": "getCPCutList",
    "getcpcuts": "getCPCuts", "getcutlist": "getCutList", "getcutmap": "getCutMap",
    "getcutslack": "getCutSlack", "addmipsol": "addMipSol", "loadmipsol": "loadMipSol",
})
# The lower-case methods of korvex.branchobj (version 9.9, replacements on the branchobj).
BRANCHOBJ_REPLACEMENTS = {
    "addbounds": "addBounds", "addbranches": "addBranches", "addrows": "addRows",
    "getbounds": "getBounds", "getbranches": "getBranches", "getid": "getID",
    "getlasterror": REMOVED, "getrows": "getRows", "setpreferredbranch": "setPreferredBranch",
    "setpriority": "setPriority", "addcuts": "addCuts",
}
# The old multistart methods.
REPLACEMENTS.update({
    "msaddjob": "msAddJob", "msaddcustompreset": "msAddCustomPreset",
    "msaddpreset": "msAddPreset", "msclear": "msClear",
})
# The old nonlinear-solver methods: actions, settings, SLP records and validation.
REPLACEMENTS.update({
    "cascade": "slpCascadeSol", "cascadeorder": "slpCascadeOrder", "construct": "slpConstruct",
    "presolve": REMOVED, "printmemory": REMOVED, "printevalinfo": "nlpPrintEvalInfo",
    "reinitialize": "slpReInitialize", "scaling": REMOVED, "setcurrentiv": "nlpCurrentIV",
    "unconstruct": "slpUnConstruct", "updatelinearization": "slpUpdateLinearization",
    "validate": "nlpValidate", "fixpenalties": "slpFixPenalties", "nlpoptimize": "nlpOptimize",
    "chgcascadenlimit": "slpChgCascadeNLimit", "slpchgcoefstr": "slpChgCoefStr",
    "chgdeltatype": "slpChgDeltaType", "chgrowstatus": "slpChgRowStatus",
    "chgrowwt": "slpChgRowWt", "delcoefs": "slpDelCoefs", "deltolsets": REMOVED,
    "delvars": REMOVED, "evaluatecoef": "slpEvaluateCoef", "getdf": REMOVED,
    "getrowstatus": "slpGetRowStatus", "getrowwt": "slpGetRowWT",
    "nlpchgformula": "nlpChgFormula", "nlpchgformulastr": "nlpChgFormulaStr",
    "nlpgetformulastr": "nlpGetFormulaStr", "nlpsetinitval": "nlpSetInitVal",
    "slpgetcoefstr": "slpGetCoefStr",
    "adddfs": REMOVED, "loaddfs": REMOVED, "addtolsets": REMOVED, "loadtolsets": REMOVED,
    "addvars": REMOVED, "loadvars": REMOVED, "chgdf": REMOVED, "chgtolset": REMOVED,
    "chgvar": REMOVED, "getcolinfo": "slpGetColInfo", "getrowinfo": "slpGetRowInfo",
    "getslpsol": REMOVED, "gettolset": REMOVED, "getvar": REMOVED,
    "evaluateformula": "nlpEvaluateFormula", "validatekkt": "nlpValidateKKT",
    "validaterow": "nlpValidateRow", "validatevector": "nlpValidateVector",
})
# The nonlinear solver's setcb<word> name the current add method, or have none.
_NONLINEAR_KINDS = {
    "cascadeend": "SlpCascadeEnd", "cascadestart": "SlpCascadeStart",
    "cascadevar": "SlpCascadeVar", "cascadevarfail": "SlpCascadeVarFail",
    "coefevalerror": "NlpCoefEvalError", "construct": "SlpConstruct", "destroy": None,
    "drcol": "SlpDrCol", "iterend": "SlpIterEnd", "iterstart": "SlpIterStart",
    "itervar": "SlpIterVar", "msjobend": "MsJobEnd", "msjobstart": "MsJobStart",
    "mswinner": "MsWinner", "preupdatelinearization": "SlpPreUpdateLinearization",
    "slpend": None, "slpnode": None, "slpstart": None, "message": None,
    "intsol": "SlpIntSol", "optnode": None, "prenode": None,
}
REPLACEMENTS.update({f"setcb{w}": f"add{n}Callback" if n else REMOVED
                     for w, n in _NONLINEAR_KINDS.items()})


def message(name):
    text = REPLACEMENTS[name]
    return text if " " in text else f"use problem.{text} instead."


def test_the_registered_deprecated_methods_are_these():
    # getIndexFromName is the one deprecated method whose name is not lower case.
    lower = {n for n in dir(kx.problem)
             if (n.islower() or n == "getIndexFromName") and not n.startswith("_")}
    assert set(REPLACEMENTS) <= lower
    docs = {n for n in lower
            if "deprecated and will be removed" in (getattr(kx.problem, n).__doc__ or "")}
    assert docs == set(REPLACEMENTS)


@pytest.mark.parametrize("owner, name", [("problem", n) for n in sorted(REPLACEMENTS)]
                         + [("branchobj", n) for n in sorted(BRANCHOBJ_REPLACEMENTS)])
def test_warning_as_error_stops_before_parsing(prob, owner, name):
    obj, expected = ((prob, f"Deprecated in Korvex 9.8: {message(name)}") if owner == "problem"
                     else (kx.branchobj(prob), f"Deprecated in Korvex 9.9: {bo_message(name)}"))
    with warnings.catch_warnings():
        warnings.simplefilter("error", kx.DeprecationWarning)
        with pytest.raises(kx.DeprecationWarning) as caught:
            # Arguments that no method takes: the prologue comes first.
            getattr(obj, name)(object(), nonsense=object())
    assert str(caught.value) == expected


@pytest.mark.parametrize("name", sorted(REPLACEMENTS))
def test_docstring_opens_with_the_deprecation(name):
    doc = getattr(kx.problem, name).__doc__
    assert doc.startswith("Purpose:\n  This subroutine is deprecated and will be removed in a "
                          "future release.")
    if " " not in REPLACEMENTS[name]:
        assert f"Use\n  problem.{REPLACEMENTS[name]} instead." in doc


def test_methods_without_arguments_refuse_what_they_are_given(prob, tmp_path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        fresh = kx.problem()
        prob.controls.maxnode = 5
        with pytest.raises(TypeError, match=r"^problem\.setdefaults\(\) takes no "):
            prob.setdefaults(1, 2, x=3)
        assert prob.controls.maxnode == 5  # refused before anything was reset
        prob.setdefaults()
        assert prob.controls.maxnode == fresh.controls.maxnode
        with pytest.raises(TypeError, match=r"^problem\.dumpcontrols\(\) takes no "):
            prob.dumpcontrols("ignored", flag=True)


def test_every_method_refuses_a_torn_down_problem(run_python):
    code = ("import warnings, korvex as kx\n"
            "p = kx.problem(); p.setOutputEnabled(False); kx.free()\n"
            "warnings.simplefilter('error')\n"
            f"names = {sorted(REPLACEMENTS)!r}\n"
            "texts = []\n"
            "for n in names:\n"
            "    try:\n        getattr(p, n)()\n"
            "    except kx.ModelError as e:\n        texts.append(str(e))\n"
            "print(len(names) == len(texts), sorted(set(texts)))\n")
    out = run_python("-c", code)
    assert out.stdout.strip() == "True ['Problem is not initialized']", out.stderr


def bo_message(name):
    text = BRANCHOBJ_REPLACEMENTS[name]
    return text if " " in text else f"use branchobj.{text} instead."


def test_the_registered_deprecated_branchobj_methods_are_these():
    lower = {n for n in dir(kx.branchobj) if n.islower() and not n.startswith("_")}
    assert lower - {"store", "validate"} == set(BRANCHOBJ_REPLACEMENTS)
    for name in BRANCHOBJ_REPLACEMENTS:
        doc = getattr(kx.branchobj, name).__doc__
        assert doc.startswith("Purpose:\n  This subroutine is deprecated and will be removed "
                              "in a future release."), name


@pytest.mark.parametrize("name", sorted(BRANCHOBJ_REPLACEMENTS))
def test_branchobj_method_of_a_detached_object_refuses_without_warning(prob, name):
    with kx.branchobj(prob) as bo:
        pass
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(kx.ModelError, match="^Problem is not initialized$"):
            getattr(bo, name)()
