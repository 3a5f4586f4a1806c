// The library's name of a problem as a Python str.
#pragma once

#include <Python.h>

#include "problem/problem_object.h"

namespace korvex {

/// The problem's name, read into a buffer sized from its length attribute; null with the
/// library's error raised on failure.
PyObject *read_problem_name(ProblemObject *p);

}  // namespace korvex
