// Steps shared by the linear/quadratic conversion and the formula writer.
#pragma once

#include <Python.h>

#include "problem/formula.h"

namespace korvex {

/// Linear and quadratic part of a non-nonlinear operand, times `factor`, appended to `out`.
int conv_term2rowdata(ProblemObject *prob, PyObject *term, double factor, RowData &out,
                      bool objective);

/// Writes one top-level formula of `node` into out.tokens (End included) and records its
/// column and factor. 0 or -1.
int append_formula(ProblemObject *prob, PyObject *node, RowData &out);

/// Sorts the linear entries by column and the triplets by column pair, merging repeats.
void normalise_row_lists(RowData &out);

}  // namespace korvex
