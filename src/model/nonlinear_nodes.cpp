// Nonlinear nodes: the operator table, the node builders, the scaled deep copy and the
// ownership helpers of the in-place operations.
#include "model/expression.h"
#include "model/nonlinear_internal.h"
#include "module/errors.h"

#include <utility>
#include <vector>

namespace korvex {

namespace {

// Creates, joins, scales and copies the nodes of nonlinear trees, where a node is an operation
// code plus either one operand or a list or tuple of them. The builders check their operands and
// then pass the arguments to new_node_with, which checks nothing. Joining two operands gives a new
// node, while extend_nonlinear grows the left node in place and relies on acyclic_operand and
// mutable_arg_list to keep the tree free of cycles and its arguments in a list. Scaling works on a
// deep copy, so the source tree keeps its values. op_info indexes the operator table by code, so a
// row's position must equal its code.
constexpr OpNotation kInfix = OpNotation::Infix;
constexpr OpNotation kCall = OpNotation::Function;

}  // namespace

// code, name, arity (-1 any), notation, precedence, formula token
const NonlinearOpInfo nonlinear_op_table[kNonlinearOpCount] = {
    {NonlinearOp::Sum, "+", -1, kInfix, 2, kTokenOperator},
    {NonlinearOp::Minus, "-", 2, kInfix, 2, kTokenOperator},
    {NonlinearOp::Negate, "-", 1, kCall, 4, kTokenOperator},
    {NonlinearOp::Product, "*", -1, kInfix, 3, kTokenOperator},
    {NonlinearOp::Divide, "/", 2, kInfix, 3, kTokenOperator},
    {NonlinearOp::Power, "**", 2, kInfix, 5, kTokenOperator},
    {NonlinearOp::Exp, "exp", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Log, "log", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Log10, "log10", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Sin, "sin", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Cos, "cos", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Tan, "tan", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Asin, "asin", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Acos, "acos", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Atan, "atan", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Max, "max", -1, kCall, -1, kTokenFunction},
    {NonlinearOp::Min, "min", -1, kCall, -1, kTokenFunction},
    {NonlinearOp::Abs, "abs", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Sign, "sign", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Erf, "erf", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Erfc, "erfc", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Sqrt, "sqrt", 1, kCall, -1, kTokenFunction},
    {NonlinearOp::Pwl, "pwl", -1, kCall, -1, kTokenFunction},
    {NonlinearOp::ReservedSum, "sum", -1, kCall, -1, kTokenFunction},
    {NonlinearOp::ReservedProd, "prod", -1, kCall, -1, kTokenFunction},
    {NonlinearOp::And, "and", -1, kCall, -1, kTokenFunction},
    {NonlinearOp::Or, "or", -1, kCall, -1, kTokenFunction},
    {NonlinearOp::UserNoDerivatives, "user", -1, kCall, -1, kTokenUserFunction},
    {NonlinearOp::UserDerivatives, "user", -1, kCall, -1, kTokenUserFunction},
    {NonlinearOp::UserDerivativesOnDemand, "user", -1, kCall, -1, kTokenUserFunction},
};

PyObject *new_nonlinear_node()
{
    PyObject *node = nonlinear_type.tp_alloc(&nonlinear_type, 0);
    if (!node)
        return nullptr;
    as_nonlinear(node)->args = nullptr;
    // The code -1 marks a node that has no operation yet. Zeroed memory would leave 0, which
    // passes the range test of op_info.
    as_nonlinear(node)->op = -1;
    return node;
}

PyObject *new_node_with(NonlinearOp op, PyObject *args)
{
    PyObject *node = new_nonlinear_node();
    if (!node)
        return nullptr;
    as_nonlinear(node)->op = static_cast<int32_t>(op);
    // The node takes its own reference, so a caller still drops the one it holds. The sequence
    // itself is kept, not a copy of it.
    as_nonlinear(node)->args = new_ref(args);
    return node;
}

// Checks that the container fits the nary flag and that the items are valid operands of one
// problem, then stores args unchanged. An empty list or tuple passes, and the number of items is
// not compared with the arity in the table.
PyObject *make_nonlinear(bool nary, NonlinearOp op, PyObject *args)
{
    const bool sequence = PyTuple_Check(args) || PyList_Check(args);
    if (nary && !sequence) {
        PyErr_SetString(ModelError,
                        "Could not create an n-ary nonlinear expression: the "
                        "arguments must be in a list or tuple");
        return nullptr;
    }
    if (!nary && sequence) {
        PyErr_SetString(ModelError,
                        "Could not create a unary nonlinear expression: the "
                        "argument must be a single expression");
        return nullptr;
    }
    if (sequence) {
        const bool user = is_user_op(static_cast<int32_t>(op));
        PyObject *first = nullptr;
        const Py_ssize_t n = arg_count(args);
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *item = arg_item(args, i);
            // The callable of a user function is no operand, so it skips the operand and problem
            // checks and does not become the item that later ones are compared with.
            if (user && i == 0) {
                if (!PyCallable_Check(item)) {
                    PyErr_SetString(ModelError,
                                    "First argument in a user function expression "
                                    "must be a function");
                    return nullptr;
                }
                continue;
            }
            // Nested containers are refused before operand_kind is asked, so an array or list
            // cannot stand as a single item.
            if (is_ndarray(item) || PyList_Check(item) || PyTuple_Check(item) ||
                PySequence_Check(item) || operand_kind(item) == kInvalidOperand) {
                PyErr_SetString(ModelError, "Invalid object in n-ary nonlinear expression");
                return nullptr;
            }
            if (!first)
                first = item;
            else if (check_same_problem(first, item) < 0)
                return nullptr;
        }
    }
    else if (operand_kind(args) == kInvalidOperand) {
        PyErr_SetString(ModelError, "Invalid object in unary nonlinear expression");
        return nullptr;
    }
    return new_node_with(op, args);
}

PyObject *make_unary_nonlinear(NonlinearOp op, PyObject *operand)
{
    // Null is returned here without setting an error, so the exception has to come from
    // get_operand_kind. make_nonlinear calls operand_kind instead and sets its own message.
    if (get_operand_kind(operand) == kInvalidOperand)
        return nullptr;
    if (find_operand_variable(operand, nullptr) < 0)
        return nullptr;
    return make_nonlinear(false, op, operand);
}

PyObject *make_binary_nonlinear(NonlinearOp op, PyObject *left, PyObject *right)
{
    if (get_operand_kind(left) == kInvalidOperand || get_operand_kind(right) == kInvalidOperand)
        return nullptr;
    if (check_same_problem(left, right) < 0)
        return nullptr;
    Ref args;
    // These operations allow reordering, so a number on the left moves to the second place: 2 * x
    // is stored as [x, 2]. The list form lets later in-place additions grow the node without a
    // conversion. copy_scaled_nonlinear finds the number there because it looks at the first two
    // items.
    if (op == NonlinearOp::Sum || op == NonlinearOp::Product || op == NonlinearOp::And ||
        op == NonlinearOp::Or) {
        if (is_number_operand(left))
            std::swap(left, right);
        args.reset(PyList_New(2));
        if (!args)
            return nullptr;
        // PyList_SET_ITEM steals a reference, hence the new one for each operand.
        PyList_SET_ITEM(args.get(), 0, new_ref(left));
        PyList_SET_ITEM(args.get(), 1, new_ref(right));
    }
    else {
        // For the other codes the order carries meaning, as in a difference or quotient, so the
        // operands stay as given.
        args.reset(PyTuple_Pack(2, left, right));
        if (!args)
            return nullptr;
    }
    return new_node_with(op, args.get());
}

namespace {

// Appends the items of `part` (a node with code op) or `part` itself to list.
int append_part(PyObject *list, NonlinearOp op, PyObject *part)
{
    // Opens one level of a node with the same code, so joining (a and b) with c gives [a, b, c]
    // rather than a nested node. The items are shared, not copied.
    if (is_node_of(part, op) && is_arg_sequence(as_nonlinear(part)->args)) {
        PyObject *items = as_nonlinear(part)->args;
        const Py_ssize_t n = arg_count(items);
        for (Py_ssize_t i = 0; i < n; ++i)
            if (PyList_Append(list, arg_item(items, i)) < 0)
                return -1;
        return 0;
    }
    return PyList_Append(list, part);
}

}  // namespace

PyObject *combine_nonlinear(NonlinearOp op, PyObject *left, PyObject *right)
{
    if (get_operand_kind(left) == kInvalidOperand || get_operand_kind(right) == kInvalidOperand)
        return nullptr;
    if (check_same_problem(left, right) < 0)
        return nullptr;
    Ref list(PyList_New(0));
    if (!list || append_part(list.get(), op, left) < 0 || append_part(list.get(), op, right) < 0)
        return nullptr;
    // Both operands keep their own argument lists; the flattened items live in the new list.
    return new_node_with(op, list.get());
}

PyObject *extend_nonlinear(NonlinearOp op, PyObject *left, PyObject *right)
{
    if (get_operand_kind(left) == kInvalidOperand || get_operand_kind(right) == kInvalidOperand)
        return nullptr;
    // With no matching node to grow, the result is a new object and left stays unchanged, so
    // callers must use the returned reference.
    if (!is_node_of(left, op) || !is_arg_sequence(as_nonlinear(left)->args))
        return combine_nonlinear(op, left, right);
    if (check_same_problem(left, right) < 0)
        return nullptr;
    // The right operand's items are read before the left list grows (they may be the same
    // list), and an operand holding the left node is copied so that no node holds itself.
    Ref operand(acyclic_operand(left, right));
    if (!operand)
        return nullptr;
    // The additions are gathered completely before left is touched, so a failure up to here leaves
    // its arguments as they were.
    Ref additions(PyList_New(0));
    if (!additions || append_part(additions.get(), op, operand.get()) < 0)
        return nullptr;
    PyObject *list = mutable_arg_list(as_nonlinear(left));
    if (!list)
        return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(list);
    // The empty slice at the end inserts all additions in one step. Extending [a, b] by its own
    // node gives four items, the last two taken from a copy.
    if (PyList_SetSlice(list, n, n, additions.get()) < 0)
        return nullptr;
    return new_ref(left);
}

PyObject *next_nonlinear_argument(PyObject *node, Py_ssize_t *index)
{
    // The index is advanced before use, so a walk starts with -1. The item is borrowed, and null
    // without an error marks the end; a node with a single argument outside a sequence ends at
    // once.
    ++*index;
    PyObject *args = as_nonlinear(node)->args;
    if (!is_arg_sequence(args) || *index >= arg_count(args))
        return nullptr;
    return arg_item(args, *index);
}

namespace {

// Replaces item i of a sequence this code has just created (sole owner).
void put_fresh_item(PyObject *seq, Py_ssize_t i, PyObject *value)
{
    PyObject **slot = PyList_Check(seq) ? &reinterpret_cast<PyListObject *>(seq)->ob_item[i]
                                        : &reinterpret_cast<PyTupleObject *>(seq)->ob_item[i];
    PyObject *old = *slot;
    *slot = value;
    // The old item is released after the slot holds the new one, so code run by its destruction
    // cannot meet a dead pointer there.
    Py_XDECREF(old);
}

// Replaces the current error (unless it is a MemoryError) with a ModelError text.
void replace_copy_error(const char *text)
{
    // An exception must be pending when this is called. A MemoryError is kept because the text
    // about an invalid object would hide the real cause.
    if (PyErr_ExceptionMatches(PyExc_MemoryError))
        return;
    PyErr_Clear();
    PyErr_SetString(ModelError, text);
}

// Deep copy of a node with the same code (numbers, variables and callables shared).
PyObject *copy_node(NonlinearObject *node)
{
    PyObject *args = node->args;
    Ref copy_args;
    if (!args) {
        // a node without arguments stays without
    }
    else if (is_arg_sequence(args)) {
        const Py_ssize_t n = arg_count(args);
        // The copy keeps the container type, so a tuple stays a tuple and a list can still grow in
        // place.
        const bool list = PyList_Check(args);
        copy_args.reset(list ? PyList_New(n) : PyTuple_New(n));
        if (!copy_args)
            return nullptr;
        const bool user = is_user_op(node->op);
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *item = arg_item(args, i);
            // The callable in the first place of a user function cannot go through the operand
            // copy and is shared.
            PyObject *copy = (user && i == 0) ? new_ref(item) : copy_scaled_operand(item, 1.0);
            if (!copy) {
                replace_copy_error(
                    "Invalid object being copied from argument list/tuple in a "
                    "nonlinear expression");
                // The unfilled slots are still null, which lists and tuples accept when they are
                // destroyed.
                return nullptr;
            }
            if (list)
                PyList_SET_ITEM(copy_args.get(), i, copy);
            else
                PyTuple_SET_ITEM(copy_args.get(), i, copy);
        }
    }
    else {
        copy_args.reset(copy_scaled_operand(args, 1.0));
        if (!copy_args) {
            replace_copy_error(
                "Invalid object being copied from single argument in a nonlinear expression");
            return nullptr;
        }
    }
    PyObject *copy = new_nonlinear_node();
    if (!copy)
        return nullptr;
    as_nonlinear(copy)->op = node->op;
    // Ownership of the arguments passes from the Ref to the node. Allocating the node last means
    // the Ref still frees them if that fails.
    as_nonlinear(copy)->args = copy_args.release();
    return copy;
}

PyObject *product_with_factor(PyObject *operand, double factor)
{
    Ref f(PyFloat_FromDouble(factor));
    if (!f)
        return nullptr;
    // The factor is given first, but make_binary_nonlinear moves it behind the operand, so the
    // result is [operand, factor].
    return make_binary_nonlinear(NonlinearOp::Product, f.get(), operand);
}

}  // namespace

PyObject *copy_scaled_nonlinear(PyObject *node, double factor)
{
    // Callers may hand over any operand; only nodes are copied here.
    if (!is_nonlinear(node))
        return copy_scaled_operand(node, factor);
    if (find_operand_variable(node, nullptr) < 0)
        return nullptr;
    NonlinearObject *n = as_nonlinear(node);
    // A negation absorbs the factor: -(e) times 3 becomes e scaled by -3, and times -1 becomes a
    // plain copy of e. Factor 1 is left out so that an unscaled copy keeps its Negate node.
    if (n->op == static_cast<int32_t>(NonlinearOp::Negate) && factor != 1.0 && n->args &&
        !is_arg_sequence(n->args))
        return copy_scaled_operand(n->args, -factor);
    Ref copy(copy_node(n));
    if (!copy)
        return nullptr;
    if (factor == 1.0)
        return copy.release();
    // Only a product can take the factor into its own items; other nodes are wrapped in a new
    // product.
    if (n->op != static_cast<int32_t>(NonlinearOp::Product) ||
        !is_arg_sequence(as_nonlinear(copy.get())->args))
        return product_with_factor(copy.get(), factor);
    PyObject *items = as_nonlinear(copy.get())->args;
    const Py_ssize_t count = arg_count(items);
    // An empty product counts as 1, so the scaled result is the factor itself.
    if (count == 0)
        return PyFloat_FromDouble(factor);
    PyObject *first = arg_item(items, 0);
    if (count == 1) {
        // The one-item product is dropped and its item joined to the factor directly. The new node
        // takes its own reference to the item before the copy is released.
        if (!is_number_operand(first))
            return product_with_factor(first, factor);
        const double v = number_value(first);
        // -1.0 is also a legitimate value, so the pending exception decides whether the conversion
        // failed.
        if (v == -1.0 && PyErr_Occurred())
            return nullptr;
        return PyFloat_FromDouble(v * factor);
    }
    // The early returns above guarantee two items here. Scaling [x, 4, y] by 0.5 gives [x, 2.0,
    // y], but in [x, y, 4] the number is not looked at and the product is wrapped as [[x, y, 4],
    // 0.5].
    for (Py_ssize_t i = 0; i < 2; ++i) {
        PyObject *item = arg_item(items, i);
        if (!is_number_operand(item))
            continue;
        const double v = number_value(item);
        if (v == -1.0 && PyErr_Occurred())
            return nullptr;
        PyObject *scaled = PyFloat_FromDouble(v * factor);
        if (!scaled)
            return nullptr;
        // Writing into the slot is allowed even for a tuple, because copy_node has just made this
        // sequence and the source node does not share it.
        put_fresh_item(items, i, scaled);
        return copy.release();
    }
    return product_with_factor(copy.get(), factor);
}

PyObject *owned_operand(PyObject *obj)
{
    // Just the operand itself is tested: a nonlinear node is shared together with any expressions
    // inside it.
    if (is_expression(obj))
        return copy_scaled_operand(obj, 1.0);
    return new_ref(obj);
}

bool node_contains(PyObject *node, PyObject *target)
{
    if (node == target)
        return true;
    if (!is_nonlinear(node))
        return false;
    // An explicit stack keeps deep trees from using up the call stack. There is no record of
    // visited nodes, so a shared subtree is walked once per reference, and the walk ends because
    // nodes do not contain themselves.
    std::vector<PyObject *> pending{node};
    while (!pending.empty()) {
        PyObject *current = pending.back();
        pending.pop_back();
        PyObject *args = as_nonlinear(current)->args;
        if (!args)
            continue;
        if (!is_arg_sequence(args)) {
            if (args == target)
                return true;
            if (is_nonlinear(args))
                pending.push_back(args);
            continue;
        }
        const Py_ssize_t n = arg_count(args);
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *item = arg_item(args, i);
            if (item == target)
                return true;
            if (is_nonlinear(item))
                pending.push_back(item);
        }
    }
    return false;
}

PyObject *acyclic_operand(PyObject *target, PyObject *obj)
{
    // Adding exp(t) to t itself stores exp of a copy of t, so t gains its earlier state as an item
    // and no cycle arises.
    if (is_nonlinear(target) && node_contains(obj, target))
        return copy_scaled_operand(obj, 1.0);
    return new_ref(obj);
}

PyObject *mutable_arg_list(NonlinearObject *node)
{
    if (node->args && PyList_Check(node->args))
        return node->args;
    // PySequence_List needs an iterable, so a node holding a single operand must be ruled out by
    // the caller, as extend_nonlinear does with is_arg_sequence.
    PyObject *list = node->args ? PySequence_List(node->args) : PyList_New(0);
    if (!list)
        return nullptr;
    PyObject *old = node->args;
    // The node points to the new list before the old tuple is released. The list holds its own
    // references, so the items outlive the tuple.
    node->args = list;
    Py_XDECREF(old);
    return list;
}

}  // namespace korvex
