// Comparisons of modelling objects: with the constraint-operators switch on they build a
// constraint lb <= lhs - rhs <= ub with the body's constant moved into the bounds; with it off,
// == and != answer structural equality and the ordering comparisons are refused.
#include "model/constraint.h"
#include "model/expression.h"
#include "model/operands.h"
#include "model/pending.h"
#include "model/shared_rows.h"
#include "module/errors.h"
#include "module/state.h"

namespace korvex {

namespace {

constexpr double kInfinity = 1e20;

int reflected(int op)
{
    static const int table[6] = {Py_GT, Py_GE, Py_EQ, Py_NE, Py_LT, Py_LE};
    return op >= 0 && op <= 5 ? table[op] : op;
}

const char *symbol(int op)
{
    static const char *const symbols[6] = {"<", "<=", "==", "!=", ">", ">="};
    return op >= 0 && op <= 5 ? symbols[op] : "?";
}

// 1 when obj has the attribute, 0 when not, -1 when the lookup raised something else.
int has_attribute(PyObject *obj, const char *name)
{
    PyObject *value = PyObject_GetAttrString(obj, name);
    if (value) {
        Py_DECREF(value);
        return 1;
    }
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        return 0;
    }
    return -1;
}

// lhs - rhs for a linear expression lhs and a number rhs: a new expression that shares lhs's
// linear map (read-only for both; the first to change it takes a copy) instead of copying it.
// Null with an error, or with none set when lhs is not such an expression.
PyObject *shared_difference(PyObject *lhs, double rhs)
{
    if (!is_expression(lhs))
        return nullptr;
    ExpressionObject *e = as_expression(lhs);
    if (e->quadratic || e->unlinked_ids)
        return nullptr;
    PyObject *body = new_expression(e->constant);
    if (!body)
        return nullptr;
    as_expression(body)->constant += -1.0 * rhs;
    if (e->rows)
        expression_use_shared_row(body, e->rows, e->row);
    else if (e->linear_map)
        as_expression(body)->linear_map = linmap_share(e->linear_map);
    return body;
}

// lhs - rhs by the subtraction of the first kind found on either side.
PyObject *body_of(PyObject *lhs, PyObject *rhs)
{
    if (is_expression(lhs)) {
        double d = 0.0;
        const int number = number_or_not(rhs, &d);
        if (number < 0)
            return nullptr;
        if (number) {
            PyObject *body = shared_difference(lhs, d);
            if (body || PyErr_Occurred())
                return body;
        }
    }
    auto either = [&](PyTypeObject *t) { return Py_TYPE(lhs) == t || Py_TYPE(rhs) == t; };
    if (either(&expression_type))
        return expression_subtract(lhs, rhs);
    if (either(&var_type))
        return var_subtract(lhs, rhs);
    if (either(&linterm_type))
        return linterm_subtract(lhs, rhs);
    if (either(&quadterm_type))
        return quadterm_subtract(lhs, rhs);
    if (either(&nonlinear_type))
        return nonlinear_subtract(lhs, rhs);
    PyErr_SetString(ModelError, "Invalid constraint body");
    return nullptr;
}

// Moves the constant of the body into d. Returns the body to store (new reference) or null.
PyObject *detach_constant(Ref &body, double *d, int *op)
{
    PyObject *b = body.get();
    *d = 0.0;
    if (is_expression(b)) {
        *d = -as_expression(b)->constant;
        as_expression(b)->constant = 0.0;
        return body.release();
    }
    if (is_node_of(b, NonlinearOp::Minus) && PyTuple_Check(as_nonlinear(b)->args) &&
        PyTuple_GET_SIZE(as_nonlinear(b)->args) == 2) {
        PyObject *left = PyTuple_GET_ITEM(as_nonlinear(b)->args, 0);
        PyObject *right = PyTuple_GET_ITEM(as_nonlinear(b)->args, 1);
        const bool left_number = is_number_operand(left);
        if (!left_number && is_number_operand(right)) {
            *d = number_value(right);
            if (*d == -1.0 && PyErr_Occurred())
                return nullptr;
            // A copy: the operand may be the caller's own node, which in-place operators
            // change later.
            return copy_scaled_operand(left, 1.0);
        }
        if (left_number) {
            *d = number_value(left);
            if (*d == -1.0 && PyErr_Occurred())
                return nullptr;
            if (*op == Py_LE)
                *op = Py_GE;
            else if (*op == Py_GE)
                *op = Py_LE;
            return copy_scaled_operand(right, 1.0);
        }
        return body.release();
    }
    if (is_node_of(b, NonlinearOp::Sum) && PyList_Check(as_nonlinear(b)->args)) {
        PyObject *list = as_nonlinear(b)->args;
        const Py_ssize_t n = PyList_GET_SIZE(list);
        if (n >= 2 && is_number_operand(PyList_GET_ITEM(list, n - 1))) {
            const double last = number_value(PyList_GET_ITEM(list, n - 1));
            if (last == -1.0 && PyErr_Occurred())
                return nullptr;
            if (PyList_SetSlice(list, n - 1, n, nullptr) < 0)
                return nullptr;
            *d = -last;
        }
        return body.release();
    }
    switch (operand_kind(b)) {
    case kNumberOperand:
    case kVarOperand:
    case kLintermOperand:
    case kQuadtermOperand:
    case kNonlinearOperand: return body.release();
    default: break;
    }
    PyErr_SetString(ModelError, "Invalid constraint body");
    return nullptr;
}

// The constraint lb <= body <= ub of a body lhs - rhs whose constant moves into the bounds;
// `first` is a variable of the body (null: none).
PyObject *constraint_of_body(Ref &body, VarObject *first, int op)
{
    Ref con(constraint_type.tp_alloc(&constraint_type, 0));
    if (!con)
        return nullptr;
    const double d = -as_expression(body.get())->constant;
    as_expression(body.get())->constant = 0.0;
    const double lb = op == Py_LE ? -kInfinity : d;
    const double ub = op == Py_GE ? kInfinity : d;
    // The body has the variables of lhs: its first one tells the link kind.
    const int link_kind = first ? (first->problem ? 2 : 1) : 0;
    if (set_constraint_parts_with_kind(con.get(), lb, ub, body.get(), nullptr, link_kind) < 0)
        return nullptr;
    return con.release();
}

}  // namespace

PyObject *build_constraint_from_comparison(PyObject *lhs, PyObject *rhs, int op)
{
    Ref constant_lhs;
    if (is_number_operand(lhs) && is_number_operand(rhs)) {
        double value = number_value(lhs);
        if (value == -1.0 && PyErr_Occurred())
            return nullptr;
        constant_lhs.reset(new_expression(value));
        if (!constant_lhs)
            return nullptr;
        lhs = constant_lhs.get();
    }
    if (is_ndarray(lhs) && is_ndarray(rhs)) {
        PyErr_SetString(InterfaceError, "Ill-defined constraint array");
        return nullptr;
    }
    if (check_same_problem(lhs, rhs) < 0)
        return nullptr;
    Ref body(body_of(lhs, rhs));
    if (!body)
        return nullptr;
    Ref con(constraint_type.tp_alloc(&constraint_type, 0));
    if (!con)
        return nullptr;
    double d = 0.0;
    Ref stored(detach_constant(body, &d, &op));
    if (!stored)
        return nullptr;
    if (op > 5) {
        PyErr_SetString(ModelError, "Invalid constraint: unrecognized comparison operator");
        return nullptr;
    }
    double lb = 0, ub = 0;
    switch (op) {
    case Py_LE:
        lb = -kInfinity;
        ub = d;
        break;
    case Py_EQ: lb = ub = d; break;
    case Py_GE:
        lb = d;
        ub = kInfinity;
        break;
    default:
        PyErr_SetString(ModelError,
                        "Invalid constraint: cannot enforce f(x) != 0, f(x) > 0, "
                        "or f(x) < 0");
        return nullptr;
    }
    if (set_constraint_parts(con.get(), lb, ub, stored.get(), nullptr) < 0)
        return nullptr;
    return con.release();
}

PyObject *compare_expression_with_number(PyObject *lhs, double rhs, int op)
{
    // build_constraint_from_comparison(lhs, float(rhs), op) without the float and the
    // dispatch: the body is lhs - rhs, whose constant then moves into the bounds.
    VarObject *first = nullptr;
    if (find_operand_variable(lhs, &first) < 0)
        return nullptr;
    Ref body(shared_difference(lhs, rhs));
    if (!body) {
        if (PyErr_Occurred())
            return nullptr;
        body.reset(make_scaled_expression(lhs, 1.0));
        if (!body)
            return nullptr;
        as_expression(body.get())->constant += -1.0 * rhs;
    }
    return constraint_of_body(body, first, op);
}

PyObject *compare_taken_expression_with_number(PyObject *lhs, double rhs, int op)
{
    ExpressionObject *e = as_expression(lhs);
    if (e->quadratic || e->unlinked_ids)
        return compare_expression_with_number(lhs, rhs, op);
    VarObject *first = nullptr;
    if (find_operand_variable(lhs, &first) < 0)
        return nullptr;
    // lhs - rhs is lhs itself with the constant moved.
    e->constant += -1.0 * rhs;
    Py_INCREF(lhs);
    Ref body(lhs);
    return constraint_of_body(body, first, op);
}

PyObject *compare_without_constraints(PyObject *lhs, PyObject *rhs, int op)
{
    if (op == Py_EQ || op == Py_NE) {
        int rhs_array = has_attribute(rhs, "__array__");
        if (rhs_array < 0)
            return nullptr;
        if (rhs_array) {
            int lhs_array = has_attribute(lhs, "__array__");
            if (lhs_array < 0)
                return nullptr;
            if (!lhs_array)
                return PyObject_RichCompare(rhs, lhs, op);
        }
        int equal = compare_structure(lhs, rhs);
        if (equal < 0)
            return nullptr;
        return PyBool_FromLong((op == Py_EQ) == (equal == 1));
    }
    Ref lname(PyObject_GetAttrString(reinterpret_cast<PyObject *>(Py_TYPE(lhs)), "__name__"));
    Ref rname(PyObject_GetAttrString(reinterpret_cast<PyObject *>(Py_TYPE(rhs)), "__name__"));
    if (!lname || !rname)
        return nullptr;
    PyErr_Format(PyExc_TypeError,
                 "TypeError: '%s' not supported between instances of '%S' and "
                 "'%S'",
                 symbol(op), lname.get(), rname.get());
    return nullptr;
}

PyObject *richcompare_operands(PyObject *lhs, PyObject *rhs, int op)
{
    if (is_ndarray(rhs) && !is_ndarray(lhs))
        return PyObject_RichCompare(rhs, lhs, reflected(op));
    if (module_state.constraint_operators_enabled)
        return build_constraint_from_comparison(lhs, rhs, op);
    return compare_without_constraints(lhs, rhs, op);
}

PyObject *operand_richcompare(PyObject *lhs, PyObject *rhs, int op)
{
    return entry_frame<PyObject *>(nullptr, [&] { return richcompare_operands(lhs, rhs, op); });
}

}  // namespace korvex
