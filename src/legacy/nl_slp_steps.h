// Steps of the deprecated nonlinear-solver methods that their table (methods_nl_slp.py) names in
// hooks: optional scalars the library takes by address, the End check of a token formula given
// without its length, and the two-call text reads. Each throws the Python error on failure.
#pragma once

#include <Python.h>

#include "problem/problem_object.h"

#include <cstdint>
#include <string>

namespace korvex::legacy::nl {

/// None: no value (null). An integer or a float (or subclass): its value as a double in *value.
/// Any other object: InterfaceError `wrong`.
const double *optional_double(PyObject *obj, double *value, const char *wrong);

/// None: no value (null). Anything else through the interpreter's int conversion, whose error
/// (TypeError, OverflowError, or a value outside 32 bits) ends the call.
const int *optional_int(PyObject *obj, int *value);

/// The tokens of one formula that travels without its length must be given and close with the
/// End token at their last position, else InterfaceError "Formula must end with an end token":
/// the library reads up to the first End and must never read past the array.
void check_formula_end(int64_t count, const int32_t *type);

/// A row's formula as text (two-call protocol; a formula that grew between the calls is an
/// error, never a cut text).
std::string formula_text(ProblemObject *p, int32_t row);

/// The (factor, text) of the coefficient at (row, col), as a new tuple.
PyObject *coefficient_text(ProblemObject *p, int32_t row, int32_t col);

}  // namespace korvex::legacy::nl
