// The rows of arrays of constraints: each array walked by its items, reading ahead.
//
// A large array's constraints, bodies and maps were made long before addConstraint reads them
// and are no longer in any cache: each row waits on a chain of loads (the constraint, its
// cells, its body, the body's map). Walking the array directly, the chains of the next rows
// are started a few rows ahead so that their loads overlap the work on the current one.
#include "model/constraint.h"
#include "model/expression.h"
#include "module/errors.h"
#include "module/numpy_api.h"
#include "problem/add_constraints.h"
#include "problem/containers.h"

namespace korvex {

namespace {

// How far ahead each link of the chain is requested: the constraint object, its cells, its
// body, the body's map.
constexpr Py_ssize_t kAheadObject = 16, kAheadCells = 12, kAheadBody = 8, kAheadMap = 4;

/// The body of a constraint that is unlinked (borrowed), or null.
inline PyObject *unlinked_body(PyObject *item)
{
    const ConstraintObject *c = as_constraint(item);
    return c->unlinked() ? c->cells()[0].object : nullptr;
}

inline bool is_constraint_object(PyObject *item)
{
    return Py_TYPE(item) == &constraint_type;
}

void read_ahead(PyObject *const *items, Py_ssize_t i, Py_ssize_t count)
{
    if (i + kAheadObject < count)
        __builtin_prefetch(items[i + kAheadObject]);
    if (i + kAheadCells < count) {
        PyObject *item = items[i + kAheadCells];
        if (is_constraint_object(item) && as_constraint(item)->unlinked())
            __builtin_prefetch(as_constraint(item)->link);
    }
    if (i + kAheadBody < count) {
        PyObject *item = items[i + kAheadBody];
        if (is_constraint_object(item))
            if (PyObject *body = unlinked_body(item))
                __builtin_prefetch(body);
    }
    if (i + kAheadMap < count) {
        PyObject *item = items[i + kAheadMap];
        PyObject *body = is_constraint_object(item) ? unlinked_body(item) : nullptr;
        if (body && is_expression(body)) {
            const ExpressionObject *e = as_expression(body);
            if (!e->rows && e->linear_map) {
                const char *map = reinterpret_cast<const char *>(e->linear_map);
                __builtin_prefetch(map);
                __builtin_prefetch(map + 64);
            }
        }
    }
}

int add_leaf(ProblemObject *, PyObject *leaf, void *data)
{
    return static_cast<ConstraintCall *>(data)->add(leaf, nullptr);
}

/// The constraints of a C-contiguous array of objects, in order. The array's data and size are
/// read again at every row: the library's messages may run Python code between rows.
int add_array_items(ConstraintCall &call, ProblemObject *prob, PyArrayObject *array, int depth)
{
    for (Py_ssize_t i = 0;; ++i) {
        if (!PyArray_ISCARRAY_RO(array) || i >= PyArray_SIZE(array))
            return 0;
        auto *const items = static_cast<PyObject *const *>(PyArray_DATA(array));
        const Py_ssize_t count = PyArray_SIZE(array);
        read_ahead(items, i, count);
        PyObject *item = items[i];
        if (!item) {
            PyErr_SetString(ModelError,
                            "Incorrect objects used in Sum, Dot, Prod, or aggregate functions");
            return -1;
        }
        Py_INCREF(item);
        const int rc =
            is_constraint_object(item)
                ? call.add(item, nullptr)
                : walk_nested_items(prob, item, walk_nested_recurse, add_leaf, &call, depth - 1);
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
        PyArrayObject *array = numpy_array_or_null(arg);
        const int rc =
            array && PyArray_TYPE(array) == NPY_OBJECT && PyArray_ISCARRAY_RO(array)
                ? add_array_items(call, prob, array, depth - 1)
                : walk_nested_items(prob, arg, walk_nested_recurse, add_leaf, &call, depth - 1);
        if (rc != 0)
            return -1;
    }
    return 0;
}

}  // namespace korvex
