// Steps of the old-style row and column additions shared with the old-style whole-problem
// load (rows_cols_impl.cpp).
#pragma once

#include <Python.h>

namespace korvex {

struct ProblemObject;

namespace legacy {

/// The `unlinked` argument of the old adders and loaders: None follows the problem's mode,
/// anything but a bool is refused, True needs a problem without linked objects, False one
/// without unlinked objects. These methods make linked objects only: a call that would work
/// in unlinked mode is refused with InterfaceError naming `method`. Returns false (linked).
bool resolve_unlinked_flag(ProblemObject *p, PyObject *arg, const char *method);

}  // namespace legacy
}  // namespace korvex
