// Affine expressions over the columns of a model and the ranges of their values, with column
// ranges tightened by the model's linear rows (used by the exact MILP models, formula_milp.h).
#pragma once

#include "store/model.h"

#include <vector>

namespace krvn {

// sum of value * x_index + constant.
struct Affine {
    SparseVec terms;  // sorted by column, no zeros
    double constant = 0.0;
    bool is_constant() const { return terms.empty(); }
};

Affine constant_of(double c);
Affine column_of(int j);
// fa * a + fb * b (terms that cancel up to rounding are dropped).
Affine combine(const Affine &a, double fa, const Affine &b, double fb);
Affine scaled(const Affine &a, double f);
double value_at(const Affine &a, const std::vector<double> &x);

struct Range {
    double lo, up;  // +-kInfinity when unbounded
};

// Every value column j can take (its bounds; a binary within [0, 1], a semi-continuous
// column also at 0).
Range column_range(const Model &m, int j);
// f * r, infinite ends kept infinite.
Range scaled(Range r, double f);

// Ranges of the columns: their bounds tightened by the model's linear rows (so valid at every
// feasible point), and recorded ranges of columns added since. Other columns added to the
// model later have their bounds.
class Ranges {
public:
    explicit Ranges(const Model &m);
    Range column(int j) const
    {
        const size_t k = static_cast<size_t>(j);
        return k < lo_.size() ? Range{lo_[k], up_[k]} : column_range(m_, j);
    }
    Range of(const Affine &a) const;
    // The range of column j, added to the model since (in place of its bounds).
    void record(int j, Range r);

private:
    bool tighten(int r);
    const Model &m_;
    std::vector<double> lo_, up_;
};

}  // namespace krvn
