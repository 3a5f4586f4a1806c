// Helpers shared by the nonlinear node files: argument-sequence access, the node table row,
// and the ownership rules that keep nodes from sharing mutable parts.
#pragma once

#include <Python.h>

#include "model/nonlinear.h"
#include "model/operands.h"

namespace korvex {

/// The argument sequence of a node: a list or a tuple (or subclass), else null.
inline bool is_arg_sequence(PyObject *args)
{
    return args && (PyList_Check(args) || PyTuple_Check(args));
}
inline Py_ssize_t arg_count(PyObject *seq)
{
    return PyList_Check(seq) ? PyList_GET_SIZE(seq) : PyTuple_GET_SIZE(seq);
}
/// Borrowed item i of a list or tuple (i in range).
inline PyObject *arg_item(PyObject *seq, Py_ssize_t i)
{
    return PyList_Check(seq) ? PyList_GET_ITEM(seq, i) : PyTuple_GET_ITEM(seq, i);
}

/// Table row of a valid code, else null.
inline const NonlinearOpInfo *op_info(int32_t op)
{
    return op >= 0 && op < kNonlinearOpCount ? &nonlinear_op_table[op] : nullptr;
}

/// New node with the given code holding a new reference to args (no validation).
PyObject *new_node_with(NonlinearOp op, PyObject *args);

/// The operand as an item that a node may keep: an expression (the only mutable linear
/// operand) is copied, every other operand is shared.
PyObject *owned_operand(PyObject *obj);

/// True when `node` is `target` or holds it at any depth (iterative walk, no error).
bool node_contains(PyObject *node, PyObject *target);

/// The operand to store into `target` in place: a deep copy when it is or holds `target`
/// (so that no node ever refers to itself), else a new reference to it.
PyObject *acyclic_operand(PyObject *target, PyObject *obj);

/// The node's argument list for in-place changes: a tuple is replaced by a list with the same
/// items first. Borrowed, or null with an error.
PyObject *mutable_arg_list(NonlinearObject *node);

// Array support of the mathematical module functions.
using ElementFunction = PyObject *(*)(PyObject *element);
/// f applied to every element of a C-ordered copy of a NumPy array (integer and Boolean
/// arrays are copied as float64), or null with f's or the element store's error.
PyObject *apply_elementwise(PyObject *array, ElementFunction f);
/// The terms of max/min: *count and a new reference in *object (the single term, the call's
/// tuple, a tuple argument, or a list of the module's own). 0, or -1 with an error set.
int collect_nary_arguments(PyObject *args, Py_ssize_t *count, PyObject **object);

}  // namespace korvex
