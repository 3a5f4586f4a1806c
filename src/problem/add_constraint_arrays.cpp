// The rows of arrays of constraints: each array walked by its items, the parts of the next
// rows read ahead (problem/read_ahead.h).
#include "model/constraint.h"
#include "model/expression.h"
#include "module/errors.h"
#include "module/numpy_api.h"
#include "problem/add_constraints.h"
#include "problem/containers.h"
#include "problem/read_ahead.h"

namespace korvex {

namespace {

/// The constraints of a C-contiguous array of objects, in order. The array's data and size are
/// read again at every row: the library's messages may run Python code between rows.
int add_array_items(ConstraintCall &call, ProblemObject *prob, PyArrayObject *array, int depth)
{
    for (Py_ssize_t i = 0;; ++i) {
        if (!PyArray_ISCARRAY_RO(array) || i >= PyArray_SIZE(array))
            return 0;
        auto *const items = static_cast<PyObject *const *>(PyArray_DATA(array));
        const Py_ssize_t count = PyArray_SIZE(array);
        read_rows_ahead(items, i, count);
        PyObject *item = items[i];
        if (!item) {
            PyErr_SetString(ModelError,
                            "Incorrect objects used in Sum, Dot, Prod, or aggregate functions");
            return -1;
        }
        const bool constraint = Py_TYPE(item) == &constraint_type;
        if (!constraint)
            call.stop_reusing_block_columns();  // Python code may run from here on
        Py_INCREF(item);
        const int rc = constraint ? call.add(item, nullptr)
                                  : walk_nested_items(prob, item, walk_nested_recurse,
                                                      add_constraint_leaf, &call, depth - 1);
        Py_DECREF(item);
        if (rc != 0)
            return -1;
    }
}

}  // namespace

int add_constraint_arguments(ConstraintCall &call, ProblemObject *prob, PyObject *args, int depth)
{
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(args); ++k) {
        PyObject *arg = PyTuple_GET_ITEM(args, k);
        // Items of an argument lie two levels down, as in the walks below.
        const int block = call.add_shared_block(arg, depth - 2);
        if (block < 0)
            return -1;
        if (block > 0)
            continue;
        PyArrayObject *array = numpy_array_or_null(arg);
        const int rc = array && PyArray_TYPE(array) == NPY_OBJECT && PyArray_ISCARRAY_RO(array)
                           ? add_array_items(call, prob, array, depth - 1)
                           : walk_nested_items(prob, arg, walk_nested_recurse, add_constraint_leaf,
                                               &call, depth - 1);
        if (rc != 0)
            return -1;
    }
    return 0;
}

}  // namespace korvex
