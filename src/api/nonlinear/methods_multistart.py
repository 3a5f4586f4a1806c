# Multistart methods of korvex.problem (rows for src/api/gen_methods.py; the bodies are in
# multistart_impl.cpp). A solve of a problem with jobs solves each job on a copy of the problem
# and installs the best job's solution.

_MS = "Multistart"
_RELATED = "msAddJob, msAddPreset, msAddCustomPreset, msClear, addMsJobStartCallback"
_DESCRIPTION = Arg("description", "str", default="None",
                   doc="the job's description, handed to the job callbacks (None: job<k>)")
_COLIND = Arg("colind", "colvec", doc="columns given an initial value")
_INITIAL = Arg("initial", "dblvec",
               doc="their initial values (without colind: columns 0, 1, ...; without initial "
                   "the columns get random values within their bounds)")
_CONTROL = Arg("control", "object", default="None", type="dict | None",
               doc="control settings of the job's problem, {name: value} for integer and "
                   "double controls")
_DATA = Arg("data", "object", default="None",
            doc="any object; the job callbacks get this very object as job_object")
_PRESET = Arg("preset", "int",
              doc="0 random initial values for all columns, 1 for the columns of nonlinear "
                  "terms, 2 Latin-hypercube points, 3 variations of the step bound, penalty "
                  "and LP method, 4 presets 1 and 3 together")
_MAXJOBS = Arg("maxjobs", "int", doc="the number of jobs to add (at most 35 for presets 3 "
                                     "and 4)")
_FURTHER = ("The problem keeps the data object until msClear. When jobs are present, a solve "
            "runs every job on a copy of the problem (on up to `threads` threads side by side "
            "when the problem has no user functions), calling the MsJobStart and MsJobEnd "
            "callbacks around each job; the job with the best objective (the earlier of equal "
            "ones) wins, its solution becomes the problem's and the MsWinner callbacks are "
            "called.")

METHODS = [
    Manual("msAddJob", "problem_msAddJob", "kw",
           Doc(purpose="Adds a multistart job: initial values and control settings for a "
                       "solve of a copy of the problem.",
               topics=_MS, further=_FURTHER, related=_RELATED),
           params=[_DESCRIPTION, _COLIND, _INITIAL, _CONTROL, _DATA]),
    Manual("msAddPreset", "problem_msAddPreset", "kw",
           Doc(purpose="Adds up to maxjobs multistart jobs made by one of the library's "
                       "presets.",
               topics=_MS,
               further="Random values are uniform within the column's bounds ([-100, 100] "
                       "on an infinite side), drawn from the seed of the randomseed control. "
                       "All the jobs share the data object. " + _FURTHER,
               related=_RELATED),
           params=[_PRESET, _MAXJOBS, _DESCRIPTION, _DATA]),
    Manual("msAddCustomPreset", "problem_msAddCustomPreset", "kw",
           Doc(purpose="Adds up to maxjobs multistart jobs made by a preset on top of the "
                       "given initial values and control settings.",
               topics=_MS,
               further="Columns given a value keep it in every job (the random presets vary "
                       "the others); the preset's control variations replace given settings "
                       "of the same controls. " + _FURTHER,
               related=_RELATED),
           params=[_PRESET, _MAXJOBS, _DESCRIPTION, _COLIND, _INITIAL, _CONTROL, _DATA]),
    Manual("msClear", "problem_msClear", "noargs",
           Doc(purpose="Removes every multistart job; later solves solve the problem itself.",
               topics=_MS, related=_RELATED),
           params=""),
]

# The library function each hand-written method calls first (busy errors name it).
BUSY = {"msAddJob": "KRVNmsaddjob_witharraysizes", "msAddPreset": "KRVNmsaddpreset",
        "msAddCustomPreset": "KRVNmsaddcustompreset_witharraysizes", "msClear": "KRVNmsclear"}
