// Reading the parts of constraints ahead of the row being added or linked: each row waits on a
// chain of loads (the constraint, its cells, its body, the body's map, the map's variables),
// none of them in the caches once a large array was made; the chains of the next rows are
// started a few rows ahead, one link further the nearer the row, so that their loads overlap
// the work on the current one.
#pragma once

#include <Python.h>

#include "model/constraint.h"
#include "model/expression.h"

namespace korvex {

namespace read_ahead_detail {

/// The body of an unlinked constraint (borrowed), or null for anything else.
inline PyObject *body_of(PyObject *item)
{
    return item && Py_TYPE(item) == &constraint_type ? as_constraint(item)->body() : nullptr;
}

/// The linear map of an expression body whose terms are in a map, or null.
inline const LinearTermMap *map_of(PyObject *body)
{
    if (!body || !is_expression(body))
        return nullptr;
    const ExpressionObject *e = as_expression(body);
    return e->rows ? nullptr : e->linear_map;
}

}  // namespace read_ahead_detail

/// Starts the loads of the rows after row i of items[0..count): the constraint 16 rows ahead,
/// its cells 12, its body 8, the body's map 4 and the map's variables 2 rows ahead. Items may
/// be anything (non-constraints are skipped).
inline void read_rows_ahead(PyObject *const *items, Py_ssize_t i, Py_ssize_t count)
{
    using namespace read_ahead_detail;
    if (i + 16 < count && items[i + 16])
        __builtin_prefetch(items[i + 16]);
    if (i + 12 < count) {
        PyObject *item = items[i + 12];
        if (item && Py_TYPE(item) == &constraint_type && as_constraint(item)->unlinked())
            __builtin_prefetch(as_constraint(item)->link);
    }
    if (i + 8 < count)
        if (PyObject *body = body_of(items[i + 8]))
            __builtin_prefetch(body);
    if (i + 4 < count)
        if (const LinearTermMap *map = map_of(body_of(items[i + 4]))) {
            __builtin_prefetch(map);
            __builtin_prefetch(reinterpret_cast<const char *>(map) + 64);
        }
    if (i + 2 < count)
        if (const LinearTermMap *map = map_of(body_of(items[i + 2])))
            if (map->size() <= LinearTermMap::kFlatMax)
                for (const auto &term : *map)
                    __builtin_prefetch(term.first);
}

}  // namespace korvex
