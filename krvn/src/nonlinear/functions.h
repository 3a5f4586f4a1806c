// The built-in functions and the power operator of formulas: values and first partials, as the
// evaluation and the derivatives use them.
#pragma once

#include <cstddef>
#include <string>

namespace krvn {
namespace nl {

// Value of built-in function `code` at its arguments a[0..n). Domain errors (log of a
// non-positive number, ...) throw code 6 naming `what`.
double function_value(int code, const double *a, size_t n, const std::string &what);

// Partial derivatives of function `code` at its arguments a[0..n) with value r, into d[0..n).
// Where a function has no derivative (abs at 0, a pwl corner, a tie of min/max) one side's
// slope is taken; sign has slope 0 everywhere it is continuous.
void function_partials(int code, const double *a, size_t n, double r, double *d);

// b ^ e; zero to a negative power and a negative number to a non-integer power throw code 6.
double power(double b, double e, const std::string &what);

}  // namespace nl
}  // namespace krvn
