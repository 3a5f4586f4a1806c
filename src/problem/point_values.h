// Values of modelling objects at a point: korvex.evaluate and the solution query of
// problem.getSolution. The point is a vector indexed by column or a dict keyed by variables or
// columns; containers (tuples, lists, dicts, NumPy arrays) keep their shape in the result.
//
// Every routine returning PyObject * gives a new reference, or null with a Python error set;
// int routines return 0, or -1 with an error set.
#pragma once

#include <Python.h>

#include <cstdint>

namespace korvex {

struct ProblemObject;

/// Where the values come from.
struct EvalContext {
    ProblemObject *problem = nullptr;  // maps variables to columns; may be null
    const double *values = nullptr;    // array mode: the point, indexed by column
    int32_t count = 0;                 // entries of `values`
    PyObject *dict = nullptr;          // dict mode: variable or column -> value (borrowed)
    bool array_mode = true;
};

/// Nesting allowed below each object handed to evaluate_tuple.
constexpr int kEvalBudget = 64;

/// Each member through eval_structure; one member gives its result itself, several a tuple.
PyObject *evaluate_tuple(PyObject *objects, const EvalContext &ctx, bool solution_query);
/// Shape-preserving evaluation of one object.
PyObject *eval_structure(PyObject *obj, const EvalContext &ctx, bool solution_query, int budget);
/// Value of one operand.
int eval_scalar(PyObject *obj, const EvalContext &ctx, int budget, double *out);
/// Value of a nonlinear node.
int eval_nonlinear_node(PyObject *node, const EvalContext &ctx, int budget, double *out);
/// Value of a variable; its column (or -1 with an error).
int eval_var_value(PyObject *var, const EvalContext &ctx, double *out);
int32_t eval_var_column(PyObject *var, const EvalContext &ctx);

/// Value of a piecewise-linear function at x from its breakpoint items x1, y1, x2, y2, ...
/// (borrowed objects, which must be numbers). Left of the first and right of the last
/// breakpoint the end segments are extended; at a breakpoint or a jump the segment to the
/// right gives the value. `operand` names the argument in messages.
int pwl_value(PyObject *operand, double x, PyObject *const *points, Py_ssize_t npoints,
              double *out);

// problem.getSolution's evaluation is `evaluate_tuple` of problem/evaluate.h (defined in
// point_values.cpp): solution-query mode, where integers and names inside the objects select
// columns and an index at or beyond min(column count, count) is refused.

}  // namespace korvex
