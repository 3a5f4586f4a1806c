// Adding and replacing batches of formula pieces (shared by the companion functions and the
// optimizer-handle functions).
#pragma once

#include "core/problem.h"
#include "nonlinear/formula.h"

#include <cstdint>
#include <vector>

namespace krvn {
namespace nl {

// What a batch may hold and what it replaces.
enum class Scope {
    Any,           // coefficients and row-formula pieces (negative column)
    Coefficients,  // columns >= 0 only
    RowFormulas,   // no columns: one row formula per row
};

// Raw arguments of a batch. Every array holds at least the count the call implies; `cols` is
// NULL for row formulas, `factor` NULL means 1.
struct BatchArgs {
    int n = 0;
    const int *rows = nullptr;
    const int *cols = nullptr;
    const double *factor = nullptr;
    const int *start = nullptr;  // n + 1 offsets
    int parsed = 1;
    const int *type = nullptr;
    const double *value = nullptr;
    int64_t ntoken = 0;  // tokens the arrays hold (start[n] for the sizeless forms)
};

// Validates and stores a batch. `replace`: the pieces of `scope` are replaced by the batch (all
// pieces for Scope::Any). `unique`: positions that exist already or repeat in the batch are
// refused (the user-level add functions); otherwise pieces accumulate.
void store_batch(Problem &p, const BatchArgs &a, Scope scope, bool replace, bool unique);

// Replaces the pieces at one position by a single piece (col < 0: the row formula). factor NULL
// keeps the current factor (1 for a new position or one made of several pieces).
void replace_position(Problem &p, int row, int col, const double *factor, Formula f);

}  // namespace nl
}  // namespace krvn
