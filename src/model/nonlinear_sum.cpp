// Sums with a nonlinear part: add_scaled_operand, the one routine that adds a multiple of any
// operand to any other, and the Sum node's linear part.
//
// A Sum node owns its linear part: whatever expression becomes an item of a Sum list is a
// copy, so that merging later terms into the part in place never reaches an object held by
// anyone else.
#include "model/expression.h"
#include "model/linterm.h"
#include "model/nonlinear_internal.h"
#include "model/quadterm.h"
#include "module/errors.h"

namespace korvex {

namespace {

bool is_linear_kind(PyObject *obj)
{
    const OperandKind kind = operand_kind(obj);
    return kind != kInvalidOperand && kind != kNonlinearOperand;
}

bool is_exact_zero(PyObject *obj)
{
    if (!is_number_operand(obj))
        return false;
    const double d = number_value(obj);
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return d == 0.0;
}

// x * item as a new object (the item itself, or an owned copy, when x is 1).
PyObject *scaled_item(PyObject *item, double x)
{
    if (x == 1.0)
        return owned_operand(item);
    Ref factor(PyFloat_FromDouble(x));
    return factor ? multiply_operands(factor.get(), item) : nullptr;
}

int append_steal(PyObject *list, PyObject *item)
{
    if (!item)
        return -1;
    const int rc = PyList_Append(list, item);
    Py_DECREF(item);
    return rc;
}

// Index of the linear part of a Sum node's arguments (-1: none), or -2 with an error.
Py_ssize_t linear_index(PyObject *node)
{
    Py_ssize_t index = -1;
    if (find_linear_argument(as_nonlinear(node)->args, &index) < 0)
        return -2;
    return index;
}

PyObject *add_scaled(PyObject *p, PyObject *q, double x, bool p_owned);

// Neither operand is a node.
PyObject *add_linear_operands(PyObject *p, PyObject *q, double x, OperandKind kp, OperandKind kq)
{
    if (kp == kExpressionOperand || kq == kExpressionOperand) {
        if (p == q) {
            // e + x e: the terms are read from a copy while e changes
            Ref copy(copy_scaled_operand(q, 1.0));
            return copy ? expression_inplace_add_scaled(p, copy.get(), x) : nullptr;
        }
        return expression_inplace_add_scaled(p, q, x);
    }
    if (kp == kQuadtermOperand || kq == kQuadtermOperand)
        return quadterm_sum(p, q, x);
    if (kp == kLintermOperand || kq == kLintermOperand)
        return linterm_sum(p, q, x);
    if (kp == kVarOperand) {
        Ref term(make_linterm(1.0, p));
        return term ? linterm_sum(term.get(), q, x) : nullptr;
    }
    if (kq == kVarOperand) {
        Ref term(make_linterm(x, q));
        return term ? linterm_sum(term.get(), p, 1.0) : nullptr;
    }
    const double a = number_value(p);
    if (a == -1.0 && PyErr_Occurred())
        return nullptr;
    const double b = number_value(q);
    if (b == -1.0 && PyErr_Occurred())
        return nullptr;
    return PyFloat_FromDouble(a + b * x);
}

// Neither operand is a Sum node: the new Sum [p, x q].
PyObject *new_sum(PyObject *p, PyObject *q, double x, bool p_owned)
{
    Ref left(p_owned ? new_ref(p) : owned_operand(p));
    if (!left)
        return nullptr;
    Ref right;
    if (x == 1.0)
        right.reset(owned_operand(q));
    else if (x == -1.0)
        right.reset(negate_operand(q));
    else
        right.reset(scaled_item(q, x));
    if (!right)
        return nullptr;
    return make_binary_nonlinear(NonlinearOp::Sum, left.get(), right.get());
}

// q is a Sum node, p is not: a new Sum node (p and q unchanged).
PyObject *sum_onto_sum(PyObject *p, PyObject *q, double x, bool p_owned)
{
    const Py_ssize_t iq = linear_index(q);
    if (iq == -2)
        return nullptr;
    PyObject *items = as_nonlinear(q)->args;
    const Py_ssize_t n = arg_count(items);
    Ref list(PyList_New(0));
    if (!list)
        return nullptr;
    const bool p_node = is_nonlinear(p);
    if (p_node && PyList_Append(list.get(), p) < 0)
        return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i)
        if (i != iq && append_steal(list.get(), scaled_item(arg_item(items, i), x)) < 0)
            return nullptr;
    if (p_node) {
        if (iq >= 0 && append_steal(list.get(), copy_scaled_operand(arg_item(items, iq), x)) < 0)
            return nullptr;
    }
    else {
        Ref merged;
        if (iq >= 0) {
            Ref base(p_owned ? new_ref(p) : copy_scaled_operand(p, 1.0));
            if (!base)
                return nullptr;
            merged.reset(expression_inplace_add_scaled(base.get(), arg_item(items, iq), x));
        }
        else {
            merged.reset(p_owned ? new_ref(p) : owned_operand(p));
        }
        if (!merged)
            return nullptr;
        if (!is_exact_zero(merged.get()) && PyList_Append(list.get(), merged.get()) < 0)
            return nullptr;
    }
    return new_node_with(NonlinearOp::Sum, list.get());
}

// p and q are Sum nodes: q's terms are merged into p (p changed, q unchanged).
PyObject *sum_into_sum(PyObject *p, PyObject *q, double x)
{
    // A q that holds p is copied first, and q's items are read before p's list changes
    // (q may be p itself).
    Ref source(q == p ? new_ref(q) : acyclic_operand(p, q));
    if (!source)
        return nullptr;
    Ref q_items(PySequence_List(as_nonlinear(source.get())->args));
    if (!q_items)
        return nullptr;
    const Py_ssize_t ip = linear_index(p);
    const Py_ssize_t iq = ip == -2 ? -2 : linear_index(source.get());
    if (iq == -2)
        return nullptr;
    PyObject *p_items = as_nonlinear(p)->args;
    Ref p_part(ip >= 0 ? new_ref(arg_item(p_items, ip)) : nullptr);
    PyObject *q_part = iq >= 0 ? PyList_GET_ITEM(q_items.get(), iq) : nullptr;

    Ref additions(PyList_New(0));
    if (!additions)
        return nullptr;
    const Py_ssize_t m = PyList_GET_SIZE(q_items.get());
    for (Py_ssize_t i = 0; i < m; ++i)
        if (i != iq &&
            append_steal(additions.get(), scaled_item(PyList_GET_ITEM(q_items.get(), i), x)) < 0)
            return nullptr;
    if (p_part && q_part) {
        if (append_steal(additions.get(), add_scaled(p_part.get(), q_part, x, true)) < 0)
            return nullptr;
    }
    else if (p_part) {
        if (PyList_Append(additions.get(), p_part.get()) < 0)
            return nullptr;
    }
    else if (q_part) {
        if (append_steal(additions.get(), copy_scaled_operand(q_part, x)) < 0)
            return nullptr;
    }
    PyObject *list = mutable_arg_list(as_nonlinear(p));
    if (!list)
        return nullptr;
    if (ip >= 0 && PyList_SetSlice(list, ip, ip + 1, nullptr) < 0)
        return nullptr;
    const Py_ssize_t end = PyList_GET_SIZE(list);
    if (PyList_SetSlice(list, end, end, additions.get()) < 0)
        return nullptr;
    return new_ref(p);
}

// p is a Sum node, q is not: q is merged into p (p changed).
PyObject *operand_into_sum(PyObject *p, PyObject *q, double x)
{
    const Py_ssize_t ip = linear_index(p);
    if (ip == -2)
        return nullptr;
    Ref p_part(ip >= 0 ? new_ref(arg_item(as_nonlinear(p)->args, ip)) : nullptr);
    Ref appended, part;
    if (!is_nonlinear(q) && p_part) {
        part.reset(add_scaled(p_part.get(), q, x, true));
        if (!part)
            return nullptr;
    }
    else {
        Ref operand(acyclic_operand(p, q));
        if (!operand)
            return nullptr;
        appended.reset(scaled_item(operand.get(), x));
        if (!appended)
            return nullptr;
        part = std::move(p_part);
    }
    PyObject *list = mutable_arg_list(as_nonlinear(p));
    if (!list)
        return nullptr;
    if (ip >= 0 && PyList_SetSlice(list, ip, ip + 1, nullptr) < 0)
        return nullptr;
    if (appended && PyList_Append(list, appended.get()) < 0)
        return nullptr;
    if (part && !is_exact_zero(part.get()) && PyList_Append(list, part.get()) < 0)
        return nullptr;
    return new_ref(p);
}

// p + x q. p_owned: p is an object of the caller's own making (a copy), which may be kept
// as an item of a new Sum node without copying.
PyObject *add_scaled(PyObject *p, PyObject *q, double x, bool p_owned)
{
    if (x == 0.0)
        return new_ref(p);
    if (p == Py_None)
        return copy_scaled_operand(q, x);
    if (check_same_problem(p, q) < 0)
        return nullptr;
    if (is_expression(p) && (is_var(q) || is_linterm(q))) {
        ExpressionObject *e = as_expression(p);
        VarObject *v = is_var(q) ? as_var(q) : as_var(as_linterm(q)->var);
        const double c = is_var(q) ? x : x * as_linterm(q)->coef;
        LinearTermMap *map = linmap_own(&e->linear());
        if (!map || linmap_add(map, v, c) < 0) {
            PyErr_SetString(ModelError, "Error creating expression");
            return nullptr;
        }
        return new_ref(p);
    }
    const OperandKind kp = get_operand_kind(p);
    if (kp == kInvalidOperand)
        return nullptr;
    const OperandKind kq = get_operand_kind(q);
    if (kq == kInvalidOperand)
        return nullptr;
    // A zero on one side gives (a copy of) the other side, never a mutable operand itself.
    if (kp == kNumberOperand) {
        double d = 0;
        if (number_or_not(p, &d) < 0)
            return nullptr;
        if (d == 0.0)
            return copy_scaled_operand(q, x);
    }
    if (kq == kNumberOperand) {
        double d = 0;
        if (number_or_not(q, &d) < 0)
            return nullptr;
        if (d == 0.0)
            return copy_scaled_operand(p, 1.0);
    }
    if (kp != kNonlinearOperand && kq != kNonlinearOperand)
        return add_linear_operands(p, q, x, kp, kq);
    const bool p_sum = is_node_of(p, NonlinearOp::Sum) && is_arg_sequence(as_nonlinear(p)->args);
    const bool q_sum = is_node_of(q, NonlinearOp::Sum) && is_arg_sequence(as_nonlinear(q)->args);
    if (!p_sum && !q_sum)
        return new_sum(p, q, x, p_owned);
    if (!p_sum)
        return sum_onto_sum(p, q, x, p_owned);
    if (q_sum)
        return sum_into_sum(p, q, x);
    return operand_into_sum(p, q, x);
}

}  // namespace

int find_linear_argument(PyObject *list, Py_ssize_t *index)
{
    *index = -1;
    if (!is_arg_sequence(list))
        return -1;
    const Py_ssize_t n = arg_count(list);
    for (Py_ssize_t i = n - 1; i >= 0 && i >= n - 3; --i) {
        if (is_linear_kind(arg_item(list, i))) {
            *index = i;
            return 0;
        }
    }
    return 0;
}

PyObject *add_scaled_operand(PyObject *p, PyObject *q, double x)
{
    return add_scaled(p, q, x, false);
}

PyObject *add_scaled_to_copy(PyObject *p, PyObject *q, double x)
{
    Ref copy(copy_scaled_operand(p, 1.0));
    if (!copy)
        return nullptr;
    PyObject *result = add_scaled(copy.get(), q, x, true);
    raise_lib_error(nullptr, result);
    return result;
}

}  // namespace korvex
