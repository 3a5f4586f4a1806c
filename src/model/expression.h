// korvex.expression: a constant plus linear and quadratic terms, and its arithmetic.
// Also brings in the linterm and quadterm records.
#pragma once

#include <Python.h>

#include "model/linterm.h"
#include "model/maps.h"
#include "model/quadterm.h"
#include "model/var.h"

#include <cstddef>

namespace korvex {

struct SharedRows;
struct ExpressionObject;
/// Builds the linear map of an expression that stands for a row of shared rows and lets go
/// of the rows. May throw std::bad_alloc (the expression is then unchanged).
void materialize_linear(ExpressionObject *e);

struct ExpressionObject {
    PyObject_HEAD
    double constant;
    LinearTermMap *linear_map;    // may be null (never created) or empty
    QuadraticTermMap *quadratic;  // first variable -> (second variable -> coefficient)
    VarIdSet *unlinked_ids;       // ids of the unlinked variables of the quadratic part
    // A product of a sparse matrix and variables leaves each row's linear part in one block
    // shared by all the rows (model/shared_rows.h) until somebody reads or changes it: the
    // linear map is then built from the block (linear_map stays null while `rows` is set).
    SharedRows *rows;
    int64_t row;

    /// The linear map, built first when the expression still stands for a shared row.
    LinearTermMap *&linear()
    {
        if (rows)
            materialize_linear(this);
        return linear_map;
    }
    LinearTermMap *linear() const { return const_cast<ExpressionObject *>(this)->linear(); }
};

extern PyTypeObject expression_type;

inline bool is_expression(PyObject *obj)
{
    return Py_TYPE(obj) == &expression_type;
}
inline ExpressionObject *as_expression(PyObject *obj)
{
    return reinterpret_cast<ExpressionObject *>(obj);
}
/// An expression with neither a linear nor a quadratic map (both absent).
inline bool is_pure_constant_expression(PyObject *obj)
{
    const ExpressionObject *e = is_expression(obj) ? as_expression(obj) : nullptr;
    return e && !e->linear_map && !e->rows && !e->quadratic;
}

/// New empty expression (constant 0, no maps), or null with MemoryError.
PyObject *new_expression(double constant = 0.0);

// Term primitives: 0 or -1 with a ModelError.
int expression_add_linear_term(ExpressionObject *e, VarObject *v, double c);
int expression_set_linear_term(ExpressionObject *e, VarObject *v, double c);
int expression_add_quadratic_term(ExpressionObject *e, VarObject *u, VarObject *w, double c);
int expression_put_quadratic_term(ExpressionObject *e, VarObject *u, VarObject *w, double c);

/// Records an unlinked variable of the quadratic part in the unlinked-id set (created when
/// absent). Nothing for a linked variable. May throw std::bad_alloc.
void expression_record_unlinked(ExpressionObject *e, VarObject *v);

/// factor times any operand as a new expression (a nonlinear operand gives a scaled node copy).
PyObject *make_scaled_expression(PyObject *op, double factor);
/// factor times an expression (make_scaled_expression) whose linear map has room for `extra`
/// more terms, for a copy that is about to take them.
PyObject *scaled_expression_with_room(PyObject *e, double factor, std::size_t extra);

/// (variables, coefficients) sorted in var_order; a null map gives two empty lists.
PyObject *linear_terms_to_lists(const LinearTermMap *map);
/// (first variables, second variables, coefficients) sorted by the pair.
PyObject *quadratic_terms_to_lists(const QuadraticTermMap *map);

// Arithmetic (new reference or null with an error).
PyObject *expression_add(PyObject *a, PyObject *b);
PyObject *expression_subtract(PyObject *a, PyObject *b);
PyObject *expression_add_scaled(PyObject *p, PyObject *q, double x);
PyObject *expression_multiply(PyObject *a, PyObject *b);
PyObject *expression_true_divide(PyObject *a, PyObject *b);
PyObject *expression_power(PyObject *a, PyObject *b, PyObject *m);
PyObject *expression_negative(PyObject *a);
/// c times an operand; *kind is the operand's OperandKind or -1 (filled in).
PyObject *multiply_by_constant(double c, PyObject *op, int *kind);
/// p += x * q: changes p in place when p is an expression (and returns p), else a new object.
PyObject *expression_inplace_add_scaled(PyObject *p, PyObject *q, double x);
PyObject *expression_inplace_add(PyObject *a, PyObject *b);
PyObject *expression_inplace_subtract(PyObject *a, PyObject *b);
PyObject *expression_inplace_multiply(PyObject *a, PyObject *b);
PyObject *expression_inplace_true_divide(PyObject *a, PyObject *b);
PyObject *expression_inplace_power(PyObject *a, PyObject *b, PyObject *m);
/// Scales an expression in place: 0 gives the float 0.0 (e unchanged), 1 gives e.
PyObject *expression_scale_inplace(PyObject *e, double x);

/// Element operations that consume_element knows.
enum class ElementOp { Add, Subtract, Multiply, Divide, Negate };
/// `own` op `other` (own_left) or `other` op `own`, computed by changing `own` in place, for an
/// expression whose only reference is the slot that the result replaces (the caller has
/// checked that). 1 with *result = own (a new reference); -1 with the error of the copying
/// operator; 0 when the operands are not a case handled here (nothing changed, no error).
/// For Negate, `other` is ignored (pass own).
int consume_element(ElementOp op, bool own_left, PyObject *own, PyObject *other, PyObject **result);

// Shared by the five modelling types.
PyObject *operand_absolute(PyObject *a);
PyObject *operand_and(PyObject *a, PyObject *b);
PyObject *operand_or(PyObject *a, PyObject *b);
PyObject *operand_inplace_and(PyObject *a, PyObject *b);
PyObject *operand_inplace_or(PyObject *a, PyObject *b);

}  // namespace korvex
