// Products, quotients, powers, differences and negation with a nonlinear result, and their
// in-place forms. In-place forms change only the node they are applied to: a sub-node that
// the node shares with others (a divisor, an exponent) is replaced, never changed.
#include "model/expression.h"
#include "model/nonlinear_internal.h"
#include "module/errors.h"

namespace korvex {

namespace {

// Callers return null at once when this is false and rely on get_operand_kind for the error. b is
// not examined when a already fails.
bool both_operands(PyObject *a, PyObject *b)
{
    return get_operand_kind(a) != kInvalidOperand && get_operand_kind(b) != kInvalidOperand;
}

// 1 when obj is the number `value`, 0 when not, -1 on a conversion error.
int is_number_equal(PyObject *obj, double value)
{
    double d = 0;
    // A conversion error (-1) and "not a number" (0) pass straight through. Callers therefore test
    // for nonzero first and then split -1 from 1.
    const int rc = number_or_not(obj, &d);
    return rc <= 0 ? rc : (d == value ? 1 : 0);
}

PyObject *division_by_zero()
{
    PyErr_SetString(ModelError, "Division by zero");
    return nullptr;
}

// A new Product node whose items are those of `product` with `factor` inserted before the
// last one (so that a trailing number stays last).
PyObject *product_with_inserted(PyObject *product, PyObject *factor)
{
    // Works on a copy of the items, so other holders of the product do not see the change. For
    // items [y, 2.0] and factor z the insert position is 1, giving [y, z, 2.0]; an empty list
    // takes the factor at 0.
    PyObject *items = as_nonlinear(product)->args;
    Ref list(PySequence_List(items));
    if (!list)
        return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(list.get());
    if (PyList_Insert(list.get(), n > 0 ? n - 1 : 0, factor) < 0)
        return nullptr;
    return new_node_with(NonlinearOp::Product, list.get());
}

// a is a Divide or Power node: its second argument becomes (second times b), as a new object;
// the node gets a new argument tuple. Returns a new reference to a.
PyObject *scale_second_argument(PyObject *a, PyObject *b)
{
    // Serves both in-place forms: (x / y) /= z becomes x / (y * z), and (x ** y) **= z becomes x
    // ** (y * z). The node changes only once the new pair exists, so a failure on the way leaves
    // it as it was.
    NonlinearObject *node = as_nonlinear(a);
    PyObject *args = node->args;
    if (!is_arg_sequence(args) || arg_count(args) != 2) {
        PyErr_Format(ModelError, "Invalid object in operation: <%S>", a);
        return nullptr;
    }
    // Both are borrowed from the old argument sequence, which has to stay alive until the new pair
    // holds its own references.
    PyObject *first = arg_item(args, 0);
    PyObject *second = arg_item(args, 1);
    Ref operand(acyclic_operand(a, b));
    if (!operand)
        return nullptr;
    // A second argument that is already a product gets one more item in a new flat node; for
    // anything else multiply_operands builds the product.
    const bool product =
        is_node_of(second, NonlinearOp::Product) && is_arg_sequence(as_nonlinear(second)->args);
    Ref scaled(product ? product_with_inserted(second, operand.get())
                       : multiply_operands(second, operand.get()));
    if (!scaled)
        return nullptr;
    PyObject *pair = PyTuple_Pack(2, first, scaled.get());
    if (!pair)
        return nullptr;
    // The new tuple is in place before the old one is released, because releasing it can run
    // destructors that must not find a dangling args pointer.
    PyObject *old = node->args;
    node->args = pair;
    Py_DECREF(old);
    return new_ref(a);
}

}  // namespace

// The operand is searched for a deleted variable before the node is made; a negative result means
// an error.
PyObject *nonlinear_negative(PyObject *a)
{
    if (get_operand_kind(a) == kInvalidOperand || find_operand_variable(a, nullptr) < 0)
        return nullptr;
    return make_nonlinear(false, NonlinearOp::Negate, a);
}

PyObject *nonlinear_add(PyObject *a, PyObject *b)
{
    // Leaves a unchanged and extends a copy; the in-place forms below call add_scaled_operand on a
    // itself.
    return add_scaled_to_copy(a, b, 1.0);
}

PyObject *nonlinear_inplace_add(PyObject *a, PyObject *b)
{
    return add_scaled_operand(a, b, 1.0);
}

PyObject *nonlinear_inplace_subtract(PyObject *a, PyObject *b)
{
    return add_scaled_operand(a, b, -1.0);
}

PyObject *nonlinear_subtract(PyObject *a, PyObject *b)
{
    if (!both_operands(a, b))
        return nullptr;
    int rc = is_number_equal(a, 0.0);
    // 0 - b is reduced to the negation of b, so no Minus node with a zero in front is made.
    if (rc)
        return rc < 0 ? nullptr : negate_operand(b);
    rc = is_number_equal(b, 0.0);
    if (rc)
        return rc < 0 ? nullptr : copy_scaled_operand(a, 1.0);
    // Only a Sum is extended, through a copy with b scaled by -1; any other left operand becomes
    // the first argument of a two-argument Minus node.
    if (!is_node_of(a, NonlinearOp::Sum))
        return make_binary_nonlinear(NonlinearOp::Minus, a, b);
    return add_scaled_to_copy(a, b, -1.0);
}

PyObject *nonlinear_multiply(PyObject *a, PyObject *b)
{
    if (!both_operands(a, b))
        return nullptr;
    double da = 0, db = 0;
    const int na = number_or_not(a, &da);
    const int nb = number_or_not(b, &db);
    if (na < 0 || nb < 0)
        return nullptr;
    // A zero factor gives a plain float, so the result need not be a node. The factors 1 and -1
    // are handled next, giving a copy or a Negate node instead of a Product with a trivial number.
    if ((na && da == 0.0) || (nb && db == 0.0))
        return PyFloat_FromDouble(0.0);
    if (na && da == 1.0)
        return copy_scaled_operand(b, 1.0);
    if (nb && db == 1.0)
        return copy_scaled_operand(a, 1.0);
    if (na && da == -1.0)
        return make_unary_nonlinear(NonlinearOp::Negate, b);
    if (nb && db == -1.0)
        return make_unary_nonlinear(NonlinearOp::Negate, a);
    // The builder moves a number to the end of the item list. nonlinear_inplace_multiply depends
    // on this order, as it looks for the numeric factor only in the last item.
    return make_binary_nonlinear(NonlinearOp::Product, a, b);
}

PyObject *nonlinear_inplace_multiply(PyObject *a, PyObject *b)
{
    // None stands for a start value not yet set, as in a NumPy in-place loop, and acts like the
    // factor 1. It is tested first because the checks below expect an operand.
    if (a == Py_None)
        return copy_scaled_operand(b, 1.0);
    int rc = is_number_equal(a, 1.0);
    if (rc)
        return rc < 0 ? nullptr : copy_scaled_operand(b, 1.0);
    if (!both_operands(a, b))
        return nullptr;
    // Any other a cannot absorb a factor, so a new object is returned and a stays unchanged.
    if (!is_node_of(a, NonlinearOp::Product))
        return nonlinear_multiply(a, b);

    NonlinearObject *node = as_nonlinear(a);
    PyObject *args = node->args;
    const Py_ssize_t n = is_arg_sequence(args) ? arg_count(args) : 0;
    PyObject *last = n > 0 ? arg_item(args, n - 1) : nullptr;
    double last_value = 1.0, b_value = 1.0;
    int last_number = last ? number_or_not(last, &last_value) : 0;
    if (last_number < 0)
        return nullptr;

    if (is_node_of(b, NonlinearOp::Product)) {
        // Everything is decided before the list changes: a zero factor leaves a as it was.
        Ref source(acyclic_operand(a, b));
        if (!source)
            return nullptr;
        // b's items are copied into a fresh list, so merging the factors below does not alter b.
        Ref items(is_arg_sequence(as_nonlinear(source.get())->args)
                      ? PySequence_List(as_nonlinear(source.get())->args)
                      : PyList_New(0));
        if (!items)
            return nullptr;
        const Py_ssize_t m = PyList_GET_SIZE(items.get());
        // The trailing numbers of both products merge into one. With a = [x, 2.0] and b = [y,
        // 3.0], f is 6.0 and the items become [y, 6.0]. With b = [y, 0.5], f is 1.0 and the number
        // is dropped, leaving [y].
        double f = last_number ? last_value : 1.0;
        int b_number = 0;
        if (m > 0) {
            b_number = number_or_not(PyList_GET_ITEM(items.get(), m - 1), &b_value);
            if (b_number < 0)
                return nullptr;
            if (b_number)
                f *= b_value;
        }
        if (f == 0.0)
            return PyFloat_FromDouble(0.0);
        Ref factor(PyFloat_FromDouble(f));
        if (!factor)
            return nullptr;
        // PyList_SetItem takes over the reference it is given, hence the release(); PyList_Append
        // adds its own, so there factor keeps ownership.
        if (b_number) {
            if (f == 1.0) {
                if (PyList_SetSlice(items.get(), m - 1, m, nullptr) < 0)
                    return nullptr;
            }
            else if (PyList_SetItem(items.get(), m - 1, factor.release()) < 0) {
                return nullptr;
            }
        }
        else if (PyList_Append(items.get(), factor.get()) < 0) {
            return nullptr;
        }
        PyObject *list = mutable_arg_list(node);
        if (!list)
            return nullptr;
        Py_ssize_t end = PyList_GET_SIZE(list);
        // When a ends in a number, the slice covers it, as it is already part of f; otherwise the
        // slice is empty and the items are appended. [x, 2.0] with [y, 6.0] becomes [x, y, 6.0].
        Py_ssize_t start = last_number ? end - 1 : end;
        if (PyList_SetSlice(list, start, end, items.get()) < 0)
            return nullptr;
        return new_ref(a);
    }

    int b_number = number_or_not(b, &b_value);
    if (b_number < 0)
        return nullptr;
    // Two numbers fold into one: [x, 4.0] times 0.5 gives [x, 2.0], and times 0.25 gives [x],
    // since a factor of 1 is removed. A product that is zero, also by underflow, returns 0.0 and
    // leaves the list alone.
    if (b_number && last_number) {
        const double f = last_value * b_value;
        if (f == 0.0)
            return PyFloat_FromDouble(0.0);
        PyObject *list = mutable_arg_list(node);
        if (!list)
            return nullptr;
        const Py_ssize_t end = PyList_GET_SIZE(list);
        if (f == 1.0) {
            if (PyList_SetSlice(list, end - 1, end, nullptr) < 0)
                return nullptr;
        }
        else {
            // PyList_SetItem consumes the reference to value even when it fails, so nothing is
            // released here.
            PyObject *value = PyFloat_FromDouble(f);
            if (!value || PyList_SetItem(list, end - 1, value) < 0)
                return nullptr;
        }
        return new_ref(a);
    }
    // The list gets the result of acyclic_operand, not b directly: for a *= a, storing b would
    // make the node an item of its own list.
    Ref operand(acyclic_operand(a, b));
    if (!operand)
        return nullptr;
    PyObject *list = mutable_arg_list(node);
    if (!list)
        return nullptr;
    if (!last_number) {
        if (PyList_Append(list, operand.get()) < 0)
            return nullptr;
        return new_ref(a);
    }
    // A number stays last: the operand takes its place and the number moves behind it.
    const Py_ssize_t end = PyList_GET_SIZE(list);
    // With [x, 2.0] and y, end is 2 and y goes in at index 1, giving [x, y, 2.0].
    if (PyList_Insert(list, end - 1, operand.get()) < 0)
        return nullptr;
    return new_ref(a);
}

PyObject *nonlinear_true_divide(PyObject *a, PyObject *b)
{
    if (!both_operands(a, b))
        return nullptr;
    double d = 0;
    int rc = constant_or_not(a, &d);
    if (rc < 0)
        return nullptr;
    if (rc && d == 0.0)
        return PyFloat_FromDouble(0.0);
    // d and rc are reused for the divisor; the numerator's value is no longer needed at this
    // point.
    rc = constant_or_not(b, &d);
    if (rc < 0)
        return nullptr;
    if (rc && d == 0.0)
        return division_by_zero();
    if (rc && d == 1.0)
        return copy_scaled_operand(a, 1.0);
    return make_binary_nonlinear(NonlinearOp::Divide, a, b);
}

PyObject *nonlinear_inplace_true_divide(PyObject *a, PyObject *b)
{
    if (!both_operands(a, b))
        return nullptr;
    double d = 0;
    const int rc = constant_or_not(b, &d);
    if (rc < 0)
        return nullptr;
    // A constant divisor becomes a factor, so it can merge with a trailing number: [x, 3.0]
    // divided by 2 is multiplied by 0.5 and gives [x, 1.5].
    if (rc) {
        if (d == 0.0)
            return division_by_zero();
        // Returns a itself, whereas nonlinear_true_divide returns a copy.
        if (d == 1.0)
            return new_ref(a);
        Ref inverse(PyFloat_FromDouble(1.0 / d));
        return inverse ? nonlinear_inplace_multiply(a, inverse.get()) : nullptr;
    }
    if (!is_node_of(a, NonlinearOp::Divide))
        return nonlinear_true_divide(a, b);
    return scale_second_argument(a, b);
}

// The third argument of Python's pow is accepted but not used.
PyObject *nonlinear_power(PyObject *a, PyObject *b, PyObject *)
{
    if (!both_operands(a, b))
        return nullptr;
    // A base of 1 gives 1.0 whatever the exponent, even when the exponent is a node.
    int rc = is_number_equal(a, 1.0);
    if (rc)
        return rc < 0 ? nullptr : PyFloat_FromDouble(1.0);
    double d = 0;
    rc = number_or_not(b, &d);
    if (rc < 0)
        return nullptr;
    if (rc && d == 0.0)
        return PyFloat_FromDouble(1.0);
    if (rc && d == 1.0)
        return copy_scaled_operand(a, 1.0);
    return make_binary_nonlinear(NonlinearOp::Power, a, b);
}

PyObject *nonlinear_inplace_power(PyObject *a, PyObject *b, PyObject *m)
{
    if (!both_operands(a, b))
        return nullptr;
    double d = 0;
    const int rc = number_or_not(b, &d);
    if (rc < 0)
        return nullptr;
    if (rc && d == 0.0)
        return PyFloat_FromDouble(1.0);
    if (rc && d == 1.0)
        return new_ref(a);
    // A base of 1 needs no test of its own here: it is not a Power node, so nonlinear_power
    // handles it.
    if (!is_node_of(a, NonlinearOp::Power))
        return nonlinear_power(a, b, m);
    return scale_second_argument(a, b);
}

}  // namespace korvex
