# Solving methods of korvex.problem (rows for src/api/gen_methods.py).

_FLAGS = Arg("flags", "str", default='""',
             doc="letters choosing the solving method and options; none by default")

METHODS = [
    Method(
        "optimize", aliases=["solve"],
        doc=Doc(purpose="Solves the problem: a linear, mixed-integer or quadratic model with "
                        "the method the flags and controls choose.",
                topics="Solving",
                returns="(solvestatus, solstatus): a pair of korvex.enums.SolveStatus and "
                        "korvex.enums.SolStatus members",
                further="An exception raised by a callback during the solve is raised by "
                        "this method.",
                related="lpOptimize, mipOptimize, getSolution"),
        args=[_FLAGS],
        outs=[Local("solvestatus", "int"), Local("solstatus", "int")],
        call="KRVNoptimize(flags, &solvestatus, &solstatus)",
        result=Tuple(Enum("SolveStatus", "solvestatus"), Enum("SolStatus", "solstatus"))),
    Method(
        "lpOptimize",
        doc=Doc(purpose="Solves the linear relaxation of the problem.", topics="Solving",
                related="optimize, mipOptimize"),
        args=[_FLAGS], call="KRVNlpoptimize(flags)"),
    Method(
        "mipOptimize",
        doc=Doc(purpose="Solves the problem as a mixed-integer problem.", topics="Solving",
                related="optimize, lpOptimize"),
        args=[_FLAGS], call="KRVNmipoptimize(flags)"),
    Method(
        "postSolve",
        doc=Doc(purpose="Takes a presolved (interrupted) problem back to its original form.",
                topics="Solving", related="optimize"),
        call="KRVNpostsolve()"),
    Method(
        "interrupt",
        doc=Doc(purpose="Asks a running solve of the problem to stop.", topics="Solving",
                further="The default reason is korvex.enums.StopType.USER.",
                related="optimize"),
        args=[Arg("reason", "int", default="9", shown="korvex.enums.StopType.USER",
                  doc="the stop reason")],
        call="KRVNinterrupt(reason)", shared=True),
]
