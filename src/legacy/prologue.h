// The first step of every deprecated (lower-case) method: the problem must have its library
// handle, then korvex.DeprecationWarning names the replacement, unless the problem holds
// unlinked objects (that mode warns on its own when it is entered).
#pragma once

#include <Python.h>

namespace korvex {

struct ProblemObject;
struct BranchobjObject;

namespace legacy {

/// Version of the deprecated problem and branchobj methods.
constexpr int kProblemMajor = 9, kProblemMinor = 8;
constexpr int kBranchobjMajor = 9, kBranchobjMinor = 9;

/// True to go on; false with ModelError "Problem is not initialized" or the warning turned
/// into an exception by the warning filters. Calls no library function.
bool check_deprecated_call(ProblemObject *prob, int major, int minor, const char *message);
/// The same for a branching object's method: its owning problem is checked (a detached
/// branching object answers "Problem is not initialized").
bool check_deprecated_call(BranchobjObject *bo, int major, int minor, const char *message);

}  // namespace legacy
}  // namespace korvex
