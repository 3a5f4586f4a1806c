// Small helpers shared by the adders of korvex.problem.
#pragma once

#include <Python.h>

#include "module/errors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

struct ProblemObject;

// Library counts and attributes (attribute ids) read by the adders and the methods of a problem.
constexpr int kAttrRows = 1001;
constexpr int kAttrSets = 1004;
constexpr int kAttrCols = 1018;
constexpr int kAttrSpareRows = 1019;
constexpr int kAttrQuadObjSize = 1030;
constexpr int kAttrOriginalRows = 1124;
constexpr int kAttrSetCount = 1194;
constexpr int kAttrOriginalCols = 1214;
constexpr int kAttrObjectives = 1397;
constexpr int kAttrObjSense = 2008;

/// Reads an integer attribute; -1 with the library error raised on failure.
int read_int_attrib(ProblemObject *prob, int id, int32_t *out);
/// Reads a double attribute; -1 with the library error raised on failure.
int read_dbl_attrib(ProblemObject *prob, int id, double *out);

/// Raises the library's error of `prob` (unless a Python error is pending); returns -1.
int raise_problem_error(ProblemObject *prob);

/// Text of a name (str as UTF-8, bytes as they are). -1 with an error for anything else and
/// for a name the library would store changed (see conv_name2utf8).
int name_bytes(PyObject *name, std::string *out);

/// Column type letter of a VarType ('C' for unknown values).
char vartype_letter(int32_t vartype);

/// Deletes rows/columns/sets of the library on a failure path, keeping the pending error.
/// Returns the library code (the library's complaint is dropped).
int undo_rows(ProblemObject *prob, int32_t first, int32_t count);
int undo_cols(ProblemObject *prob, int32_t first, int32_t count);
int undo_sets(ProblemObject *prob, int32_t first, int32_t count);

/// Runs one warning "RuntimeWarning <text>", keeping the pending error.
void warn_revert_failure(const char *text);

/// Indices first .. first + n - 1.
std::vector<int32_t> index_range(int32_t first, int32_t n);

}  // namespace korvex
