# Deprecated multistart methods of korvex.problem (row kinds: src/legacy/gen_legacy.py; the
# old-style implementations are in multistart_impl.cpp).

METHODS = [
    Handover("msaddjob", "msAddJob", impl="msaddjob", selector=0,
             params="description, ivcols, ivvalues, control, job_object",
             purpose="Adds a multistart job: initial values for the columns ivcols (None for "
                     "both: no initial values), a dict of control settings and a job object "
                     "the job callbacks get back."),
    Handover("msaddcustompreset", "msAddCustomPreset", impl="msaddjob", selector=1,
             params="description, preset, count, ivcols, ivvalues, control, job_object",
             purpose="Adds up to count multistart jobs made by a preset on top of the given "
                     "initial values and control settings."),
    Handover("msaddpreset", "msAddPreset",
             params="description, preset, maxjobs, data",
             purpose="Adds up to maxjobs multistart jobs made by one of the library's presets, "
                     "all with the same data object."),
    Legacy("msclear", "msClear", call="KNLPmsclear()",
           purpose="Removes every multistart job from the library's pool."),
]

# The library function each method handed over calls first (busy errors name it).
BUSY = {"msaddjob": "KNLPmsaddjob", "msaddcustompreset": "KNLPmsaddcustompreset",
        "msaddpreset": "KNLPmsaddpreset"}
