// Attribute values of a problem pair, computed on every read from the model store and the
// results of the last solve.
#pragma once

#include "controls/catalogue.h"

#include <cstdint>
#include <string>

namespace krvn {

struct Problem;

// Value of an integer (Int or Int64) attribute.
int64_t read_int_attribute(const Problem &p, const AttribDef &a);
// Value of a double attribute.
double read_double_attribute(const Problem &p, const AttribDef &a);
// Value of a string attribute.
std::string read_string_attribute(const Problem &p, const AttribDef &a);

// The same for multi-objective solve `solveidx` (validated by the caller): attributes recorded
// per solve give the recorded value, all others the current one.
int64_t read_int_attribute(const Problem &p, const AttribDef &a, int solveidx);
double read_double_attribute(const Problem &p, const AttribDef &a, int solveidx);

// Number of multi-objective solves with recorded results (attribute solvedobjs).
int solved_objectives(const Problem &p);

}  // namespace krvn
