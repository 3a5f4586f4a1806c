// Steps of the nonlinear solve methods of korvex.problem that the method tables name in their
// hooks and results (api/nonlinear/methods_*.py).
#pragma once

#include <Python.h>

#include "krvn.h"

#include <cstddef>
#include <cstdint>

namespace korvex::nonlinear {

/// The number of slacks the library reports for a point, as a buffer size; a negative count
/// (a library fault) is a SolverError, never a huge allocation.
size_t slack_count(int64_t count);

/// The library's tagged value as a Python object: tag 0 None, 1 int (signed), 2 float; any
/// other tag InterfaceError "Unknown KRVNalltype value". A new reference, or throws.
PyObject *alltype_value(const KRVNalltype &info);

}  // namespace korvex::nonlinear
