// The deprecated-method prologue (see prologue.h).
#include "legacy/prologue.h"

#include "api/solve/branchobj.h"
#include "module/errors.h"
#include "problem/problem_object.h"

namespace korvex::legacy {

bool check_deprecated_call(ProblemObject *prob, int major, int minor, const char *message)
{
    if (!prob || !prob->prob) {
        PyErr_SetString(ModelError, "Problem is not initialized");
        return false;
    }
    // Done before the test for unlinked objects, so a failure here ends the call in either mode.
    if (give_waiting_rows(prob, "KRVNaddrows64_first") != 0)
        return false;
    // Has to precede the warning, or problems with unlinked objects would get one on each call.
    if (has_unlinked_objects(prob))
        return true;
    return warn_deprecated(major, minor, message) == 0;
}

bool check_deprecated_call(BranchobjObject *bo, int major, int minor, const char *message)
{
    // A null object becomes a null problem and takes the same error path.
    return check_deprecated_call(bo ? bo->problem : nullptr, major, minor, message);
}

}  // namespace korvex::legacy
