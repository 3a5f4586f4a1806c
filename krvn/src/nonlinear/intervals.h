// Interval arithmetic over formulas: an enclosure of every value a formula takes while each
// column ranges over an interval. Used to prove that rows cannot be met (infeasibility_proof.h).
//
// Enclosures are wide rather than tight: a function the arithmetic cannot bound (a user
// function, a piecewise-linear token, a power of a base that may be negative) gives the whole
// line. Points where a formula cannot be evaluated (the logarithm of a non-positive number and
// the like) are no values of it and are left out. Rounding is not directed: callers compare
// enclosures with a tolerance.
#pragma once

#include "nonlinear/formula.h"

#include <limits>
#include <vector>

namespace krvn {
namespace nl {

struct Interval {
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();

    static Interval point(double v) { return {v, v}; }
    bool bounded() const
    {
        return lo > -std::numeric_limits<double>::infinity() &&
               hi < std::numeric_limits<double>::infinity();
    }
};

Interval operator+(Interval a, Interval b);
Interval operator-(Interval a, Interval b);
Interval operator*(Interval a, Interval b);
// a * a, tighter than the product of two independent intervals.
Interval square(Interval a);

// The enclosure of formula `f` (validated RPN) over the column intervals `cols`. *opaque is set
// when the formula calls a user function (its value is then unbounded).
Interval enclose(const Formula &f, const std::vector<Interval> &cols, bool *opaque = nullptr);

}  // namespace nl
}  // namespace krvn
