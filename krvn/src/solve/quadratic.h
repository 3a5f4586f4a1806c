// Quadratic objective helpers: the Hessian in the backend's layout and a convexity test.
#pragma once

#include <vector>

namespace krvn {

// Lower triangle of a symmetric matrix, compressed by column, rows ascending, duplicates
// merged and zeros dropped. start has n+1 entries.
struct LowerTriangle {
    std::vector<int> start;
    std::vector<int> index;
    std::vector<double> value;
};

// Builds the lower triangle of Q from triplets naming entries of either triangle
// ((i, j) and (j, i) are the same entry; repeated triplets are summed).
LowerTriangle lower_triangle(int n, const std::vector<int> &col1, const std::vector<int> &col2,
                             const std::vector<double> &val);

enum class Definiteness { Positive, Negative, Indefinite, Unknown };

// Tells whether the symmetric matrix is positive or negative semidefinite (a zero matrix
// counts as positive). Unknown when it is too large to test densely.
Definiteness definiteness(int n, const LowerTriangle &q);

}  // namespace krvn
