// Positive definiteness by a diagonal shift: a symmetric matrix H (lower triangle, compressed by
// column) is replaced by H + E with E diagonal and non-negative, E = 0 when H is safely
// positive definite. E comes from a modified sparse LDL' factorisation (Gill and Murray: a
// pivot too small or negative for the entries below it is enlarged), in a bandwidth-reducing
// order (reverse Cuthill-McKee) computed once for the pattern; its cost is that of the
// factorisation, linear in the nonzeros for banded and chained structures. A pattern whose
// factor would fill in too much is shifted by Gershgorin's bounds instead (linear, larger).
#pragma once

#include "solve/quadratic.h"

#include <vector>

namespace krvn {
namespace slp {

class Convexifier {
public:
    Convexifier() = default;
    // The ordering and the symbolic factorisation of `pattern` (n columns; every column that
    // holds an entry also holds its diagonal entry).
    explicit Convexifier(const LowerTriangle &pattern);

    // Adds the shift to the diagonal of `m` (same pattern as the constructor's) and returns
    // the largest shift (0: m was kept as it is).
    double apply(LowerTriangle &m) const;
    // Whether m is positive definite: its plain LDL' factorisation has every pivot above tol
    // times its diagonal entry (at least 1) (without the factorisation: Gershgorin's bounds).
    bool definite(const LowerTriangle &m, double tol = 1e-10) const;

private:
    double gershgorin(LowerTriangle &m) const;
    // The factorisation of m: modified (out: m with the shift added; returns the largest
    // shift), or plain (out null; returns 0 when every pivot is above tol, else 1).
    double factor(LowerTriangle *out, const LowerTriangle &m, double tol = 0.0) const;

    int n_ = 0;               // columns of the matrix
    int k_ = 0;               // columns with entries (the order's size)
    std::vector<int> order_;  // position -> column
    std::vector<int> pos_;    // column -> position (-1: no entries)
    bool factorised_ = false;
    // The permuted lower triangle: entry e of the pattern is (prow_[e], pcol_[e]) with
    // prow_ >= pcol_ in positions.
    std::vector<int> prow_, pcol_;
    std::vector<int> diag_;               // position -> entry index of its diagonal
    std::vector<std::vector<int>> acol_;  // position -> entries of its permuted column
    // Pattern of L (strictly lower): by column (rows ascending) and by row.
    std::vector<int> lstart_, lrow_;
    std::vector<int> rstart_, rcol_;
};

}  // namespace slp
}  // namespace krvn
