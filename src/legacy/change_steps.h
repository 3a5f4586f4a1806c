// Checks and steps of the deprecated model-change methods that go beyond one library call
// (used by the rows of src/legacy/methods_change.py). Each throws the Python error it raises.
#pragma once

#include <Python.h>

#include <cstdint>

namespace korvex {

struct ProblemObject;

namespace legacy {

/// InterfaceError "Invalid name range: %d-%d" unless 0 <= first <= last.
void check_name_range(int first, int last);
/// ModelError for objective `objidx` above 0 of a problem with a nonlinear objective.
void check_multiobjective(ProblemObject *p, int objidx);
/// Sense 1 or -1: the nonlinear solver's sense control when the problem has nonlinear content,
/// else the optimizer's objective sense.
void change_objective_sense(ProblemObject *p, int sense);
/// The row count of delindicators (a failed read raises the library's error); a problem
/// without rows is refused.
int rows_for_delindicators(ProblemObject *p);
/// The range error of delindicators unless 0 <= first <= last < rows.
void check_row_range(int first, int last, int rows);
}  // namespace legacy
}  // namespace korvex
