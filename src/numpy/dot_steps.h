// Accumulation of products into the one accumulator object of a dot-product output element.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>

namespace korvex {

/// acc + coef * item: an expression acc gains a variable's coefficient in place; other
/// combinations go through add_scaled_operand. New reference to the new accumulator, or null
/// with an error. A zero coefficient gives acc itself. The operators' rules hold on the fast
/// paths too: deleted variables and variables of another problem are refused.
PyObject *accumulate_scaled_item(PyObject *acc, PyObject *item, double coef);
/// acc + a * b: a linear expression times a variable or linear term goes straight into an
/// expression acc's quadratic map; everything else through multiply_operands.
PyObject *add_product_to_expression(PyObject *acc, PyObject *a, PyObject *b);
/// An IEEE 754 half-precision value, exactly, as a float.
float half_to_float(uint16_t bits);

/// Half-precision elements as they are stored (distinct from int16 for the readers below).
struct Half {
    uint16_t bits;
};

/// An element of a numeric array, converted to double.
template <class T>
inline double read_coefficient(const char *item)
{
    T value;
    std::memcpy(&value, item, sizeof value);
    return static_cast<double>(value);
}
template <>
inline double read_coefficient<Half>(const char *item)
{
    uint16_t bits;
    std::memcpy(&bits, item, sizeof bits);
    return static_cast<double>(half_to_float(bits));
}

/// The first product of an element of two object operands (never one of them when mutable).
PyObject *first_product(PyObject *a, PyObject *b);

/// One product c * x into the output element `out` (its first product: a copy of x scaled by
/// c, never x itself). false with an error on failure (the element keeps its previous
/// accumulator).
bool scaled_step(char *out, PyObject *x, double c);
/// One product a * b into the output element `out`.
bool product_step(char *out, PyObject *a, PyObject *b);

}  // namespace korvex
