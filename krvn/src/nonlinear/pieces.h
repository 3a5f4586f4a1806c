// Formula pieces of the nonlinear store: reading caller batches, combining the pieces of one
// position for the readers, listing, replacing and deleting.
//
// A position is (row, col): col >= 0 a coefficient (f * F(x) * x_col), col < 0 the row formula
// (f * F(x)). Several pieces per position add up.
#pragma once

#include "core/problem.h"
#include "nonlinear/formula.h"

#include <cstdint>
#include <vector>

namespace krvn {
namespace nl {

constexpr int kRowFormulaColumn = -1000;  // how listings report the row formula

// Formula context of a problem (columns, names, user functions).
FormulaContext formula_context(const Problem &p);

// A batch of formulas given as n formulas over start offsets (n + 1 entries; the last one the
// token count), validated and converted to RPN. `ntoken` is the size of the token arrays.
std::vector<Formula> read_batch(const Problem &p, int n, const int *start, int parsed,
                                const int *type, const double *value, int64_t ntoken);

// The single formula of a sizeless call: up to its first End token, within `ntoken` tokens.
Formula read_single(const Problem &p, int parsed, const int *type, const double *value,
                    int64_t ntoken);

// Checks a row index, and a column index unless negative (the row formula).
void check_position(const Model &m, int row, int col);

bool has_pieces(const NonlinearStore &s, int row, int col);
// Removes every piece at the position (col < 0: every row-formula piece of the row).
void erase_pieces(NonlinearStore &s, int row, int col);
// The same for n positions in one pass (cols NULL: the row formulas of the rows).
void erase_pieces(NonlinearStore &s, int n, const int *rows, const int *cols);

// The pieces at a position as one formula. With `factor` non-null: one piece gives its factor
// and formula verbatim; otherwise the factors are folded in (factor 1). Several pieces give
// F1 [f1 *] F2 [f2 *] + ... with factor 1. An empty formula (F = 1) becomes the constant factor.
// Returns an empty list (no End token; factor 0) when the position has no pieces.
Formula combined(const NonlinearStore &s, int row, int col, double *factor);

// Distinct positions, sorted by (row, col); row formulas as (row, kRowFormulaColumn) when
// `with_rows`, coefficients only otherwise.
std::vector<std::pair<int, int>> positions(const NonlinearStore &s, bool with_rows);

// Rows that have a row formula, ascending.
std::vector<int> formula_rows(const NonlinearStore &s);

// Token output of the getters: writes at most `capacity` tokens (and at most the size of each
// array, either of which may be NULL) in RPN (parsed 1) or infix (0); the full count goes to
// *count (0 for an empty list: no formula).
void write_tokens(const Formula &rpn, int parsed, int capacity, int *count, int *type,
                  int64_t ntype, double *value, int64_t nvalue);

// Text output: at most capacity - 1 bytes + NUL; the full length to *length. True if truncated.
bool write_text(const std::string &text, char *buf, int capacity, int *length);

}  // namespace nl
}  // namespace krvn
