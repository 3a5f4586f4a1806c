// Steps of the deprecated model-change methods (see change_steps.h).
#include "legacy/change_steps.h"

#include "legacy/legacy_frame.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"

namespace korvex::legacy {

namespace {

/// The nonlinear solver's objective sense (1.0 minimise, -1.0 maximise).
constexpr int kNonlinearSenseControl = 12146;

}  // namespace

// Guards and small steps that report failure by setting a Python error and throwing, so callers
// have no status to test. The range is inclusive: 3-3 is valid and names one item, 3-2 is refused.
void check_name_range(int first, int last)
{
    if (first < 0 || last < 0 || last < first) {
        PyErr_Format(InterfaceError, "Invalid name range: %d-%d", first, last);
        throw_pending();
    }
}

void check_multiobjective(ProblemObject *p, int objidx)
{
    // Objective 0 passes even when the problem has a nonlinear objective.
    if (objidx > 0 && p->nonlinear_objective) {
        PyErr_SetString(ModelError,
                        "Quadratic and nonlinear objectives are not supported in "
                        "multi-objective problems");
        throw_pending();
    }
}

void change_objective_sense(ProblemObject *p, int sense)
{
    // The nonlinear control holds a double, hence the cast of the sense.
    if (has_nonlinear_content(p))
        frame::check(p, guarded_call_KNLPsetdblcontrol(p, kNonlinearSenseControl,
                                                       static_cast<double>(sense)));
    else
        frame::check(p, guarded_call_KRVNchgobjsense(p, sense));
}

int rows_for_delindicators(ProblemObject *p)
{
    const int rows = frame::read_int_attrib(p, KRVN_ATTR_ROWS);
    // Without rows every range would fail check_row_range, so this test comes first to give the
    // more specific message.
    if (rows == 0) {
        PyErr_SetString(InterfaceError, "No rows in problem, cannot use delindicators()");
        throw_pending();
    }
    return rows;
}

void check_row_range(int first, int last, int rows)
{
    // last is inclusive: with 5 rows, 0 to 4 is accepted and 2 to 5 is refused.
    if (first < 0 || last >= rows || first > last) {
        PyErr_Format(InterfaceError,
                     "Arguments %s and %s must be such that %s <= %s and must be within the "
                     "range of rows",
                     "first", "last", "first", "last");
        throw_pending();
    }
}

}  // namespace korvex::legacy
