// Steps of the methods that change the structure of a problem (rows, columns and sets added or
// deleted, the whole problem loaded, read or restored) that keep the object registry in step.
// Used by the generated bodies of api/data/methods_struct.py; each step throws the Python
// error it raised.
#pragma once

#include <Python.h>

#include "problem/problem_object.h"
#include "problem/registry.h"

#include <cstdint>
#include <vector>

namespace korvex::data {

/// InterfaceError "Cannot call problem.<method> on problems with unlinked objects" for a
/// problem that took unlinked objects.
void refuse_unlinked(ProblemObject *p, const char *method);
/// InterfaceError "Cannot call problem.<method> inside a callback" on a callback's problem:
/// it shares its owner's object lists, which must not follow the worker's numbering.
void refuse_in_callback(ProblemObject *p, const char *method);

/// Before a deletion: refuses the row or column that carries a nonlinear objective.
void refuse_objective_transfer(ProblemObject *p, ObjectKind kind,
                               const std::vector<int32_t> &indices);
/// After the library deleted `indices`: marks their objects deleted, renumbers the rest and
/// moves the objective transfer row and column to their new numbers.
void drop_deleted(ProblemObject *p, ObjectKind kind, const std::vector<int32_t> &indices);

/// After a successful restore: the lists are rebuilt (linked mode), or compared with the
/// library's counts and a ModelWarning given when they differ (unlinked mode).
void after_restore(ProblemObject *p);

/// The last index of name type `type` (1 to 7) when `last` is not given; InterfaceError
/// "Unexpected value for argument 'type': <type>" for any other type.
int32_t last_name_index(ProblemObject *p, int32_t type);

/// A count passed to the library as a 32-bit integer; InterfaceError when it does not fit.
int32_t count32(int64_t n, const char *what);

}  // namespace korvex::data
