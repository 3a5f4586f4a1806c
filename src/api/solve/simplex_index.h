// The simplex numbering of the basis methods: one index space over the current matrix, rows
// 0 .. R-1, then the S spare rows, then the columns (column c is R + S + c).
#pragma once

#include <Python.h>

#include <cstdint>

namespace korvex {

struct ProblemObject;

/// Simplex index of `obj`: an integer 0 .. 2147483647 as it stands, a var as R + S + its
/// column, a constraint as its row. Objects are refused while `refuse_objects` is set (a
/// presolved problem or a callback's problem). Returns 0, or -1 with a Python error pending.
int conv_obj2simplexidx(ProblemObject *prob, PyObject *obj, int32_t *out, bool refuse_objects);

}  // namespace korvex
