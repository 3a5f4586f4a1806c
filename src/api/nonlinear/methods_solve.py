# Nonlinear solve, validation and initial values of korvex.problem (rows for
# src/api/gen_methods.py).
#
# The successive linear programming (SLP) solve and what goes around it: postsolve, validation
# of the current point or of a given vector, slacks at a given point, the evaluation-error
# report, initial values and the evaluation of a formula that is not stored. Every method is
# one library call; the codes of the flags and of the validation modes are the library's.

INCLUDES = ["api/nonlinear/nonlinear_steps.h"]

_SOLVE = "Nonlinear solving"
_ROW = Arg("row", "row", doc="the row: an index, a constraint or a row name")
_SOLUTION = Arg("solution", "dblvec", required=True,
                doc="a value for each column, in column order")

METHODS = [
    Method(
        "nlpOptimize",
        doc=Doc(purpose="Solves the nonlinear problem with the successive linear programming "
                        "solver.",
                topics=_SOLVE,
                further="Returns nothing: the outcome is in the attributes solvestatus, "
                        "solstatus and objval. An exception raised by a callback during the "
                        "solve is raised by this method.",
                related="optimize, nlpValidate, getSolution"),
        args=[Arg("flags", "str", default='""',
                  doc="letters choosing solve options; none by default")],
        call="KRVNnlpoptimize(flags)"),
    Method(
        "nlpPostsolveProb",
        doc=Doc(purpose="Takes a nonlinear problem that the solver presolved back to its "
                        "original form, with the solution mapped back.",
                topics=_SOLVE, related="nlpOptimize"),
        call="KRVNnlppostsolve()"),
    Method(
        "nlpValidate",
        doc=Doc(purpose="Writes a validation report of every nonlinear row at the current "
                        "point: value, slack, linearisation error and evaluation errors.",
                topics=_SOLVE, further="The report goes to the problem's output.",
                related="nlpValidateRow, nlpValidateKKT, nlpValidateVector"),
        call="KRVNnlpvalidate()"),
    Method(
        "nlpValidateRow",
        doc=Doc(purpose="Writes the validation report of one row at the current point.",
                topics=_SOLVE, related="nlpValidate"),
        args=[_ROW],
        call="KRVNnlpvalidaterow(row)"),
    Method(
        "nlpValidateKKT",
        doc=Doc(purpose="Checks the optimality (KKT) conditions at the current point with the "
                        "multipliers of the last linear subproblem.",
                topics=_SOLVE,
                further="mode 0 recomputes the reduced costs from the duals, 1 minimises the "
                        "violations by adjusting the duals, 2 does both; respectbasis 0 "
                        "judges active rows and bounds by their slack at the point, 1 by "
                        "their basis status in the last subproblem (a basic row has no "
                        "multiplier), 2 both; "
                        "updatemult 1 stores the recomputed multipliers.",
                related="nlpValidate, nlpValidateVector"),
        args=[Arg("mode", "int", doc="the calculation mode"),
              Arg("respectbasis", "int", doc="how active rows and bounds are recognised"),
              Arg("updatemult", "int", doc="1 to store the recomputed multipliers, else 0"),
              Arg("violtarget", "dbl", doc="the violation that is reported")],
        call="KRVNnlpvalidatekkt(mode, respectbasis, updatemult, violtarget)"),
    Method(
        "nlpValidateVector",
        doc=Doc(purpose="Measures the feasibility and the objective of a given point.",
                topics=_SOLVE,
                returns="suminf, sumscaledinf, objval: the sum of the bound and row "
                        "violations, the sum of the row violations scaled by the rows' "
                        "gradients, and the objective value (nonlinear parts included)",
                related="nlpCalcSlacks, nlpValidate"),
        args=[_SOLUTION],
        outs=[Local("suminf", "double"), Local("sumscaledinf", "double"),
              Local("objval", "double")],
        call="KRVNnlpvalidatevector_witharraysizes(VEC(solution), &suminf, &sumscaledinf, "
             "&objval)",
        result=Tuple(Float("suminf"), Float("sumscaledinf"), Float("objval"))),
    Method(
        "nlpCalcSlacks",
        doc=Doc(purpose="The slack of every row at a given point, nonlinear parts included.",
                topics=_SOLVE,
                returns="slack: list of float, right-hand side minus activity, one per row",
                further="A point with more values than columns is accepted and its extra "
                        "values are ignored; one with fewer is refused.",
                related="nlpValidateVector"),
        counts={"SLACKROWS": "slackrows"},
        args=[_SOLUTION],
        outs=[Out("slack", "dbl", size="nonlinear::slack_count(SLACKROWS)")],
        call="KRVNnlpcalcslacks_witharraysizes(VEC(solution), VEC(slack))",
        result=List("slack")),
    Method(
        "nlpPrintEvalInfo",
        doc=Doc(purpose="Writes how many evaluations of each formula failed in the last "
                        "solve.",
                topics=_SOLVE, related="nlpValidate, addNlpCoefEvalErrorCallback"),
        call="KRVNnlpprintevalinfo()"),
    Method(
        "nlpCurrentIV",
        doc=Doc(purpose="Makes the current point the initial values of the next nonlinear "
                        "solve.",
                topics=_SOLVE, related="nlpSetInitVal"),
        call="KRVNnlpsetcurrentiv()"),
    Method(
        "nlpSetInitVal",
        doc=Doc(purpose="Sets the initial values of columns for the next nonlinear solve.",
                topics=_SOLVE, related="nlpCurrentIV, nlpOptimize"),
        args=[Arg("colind", "colvec", required=True,
                  doc="the columns: indices, variables or column names"),
              Arg("initial", "dblvec", required=True, doc="an initial value per column")],
        lengths=[("Arguments 'colind' and 'initial' must have the same length",
                  ["colind", "initial"])],
        call="KRVNnlpsetinitval_witharraysizes(LEN(colind), VEC(colind), VEC(initial))"),
    Method(
        "nlpEvaluateFormula",
        doc=Doc(purpose="The value of a formula, given as tokens, at the current point; the "
                        "formula is not stored.",
                topics=_SOLVE,
                returns="value: float",
                further="The current point is the last solution, else the initial values, "
                        "else zero moved into the bounds. The tokens end with the End token "
                        "(type 0).",
                related="slpEvaluateCoef, nlpChgFormula"),
        args=[Arg("parsed", "int", doc="1 for tokens in reverse Polish order, 0 for infix"),
              Arg("type", "intvec", required=True, doc="the token type codes"),
              Arg("values", "dblvec", required=True, doc="the token values")],
        outs=[Local("value", "double")],
        call="KRVNnlpevaluateformula_witharraysizes(parsed, VEC(type), VEC(values), &value)",
        result=Float("value")),
]
