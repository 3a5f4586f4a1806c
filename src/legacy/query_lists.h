// Steps of the old-style queries: index arguments, and output lists for every element kind they
// return (the caller's list is rewritten in place to hold exactly the returned items, by
// conv_arr2obj's rule, also for the kinds conv_arr2obj does not write itself: Row, Int64, Char,
// ByteInt). Every step throws the pending error on failure (inside entry_frame).
#pragma once

#include <Python.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "legacy/legacy_args.h"

namespace korvex::legacy {

/// One row, column or set index through conv_obj2idx.
int32_t index_arg(ProblemObject *p, PyObject *obj, LegacyItemType kind);

/// The index range first..last (inclusive) of two arguments converted as `kind`; returns its
/// length, which may be 0 or less, unless `empty_text` is given: then an empty or reversed
/// range raises InterfaceError with that text.
int64_t index_range(ProblemObject *p, PyObject *o_first, PyObject *o_last, LegacyItemType kind,
                    int32_t *first, int32_t *last, const char *empty_text = nullptr);

/// A non-null array of no elements: a list asked for whose data is empty is still rewritten.
const void *no_elements();

/// Rewrites the list `target` with `count` elements of `array`; a null array or a target that
/// is null or None does nothing. Row: None for a negative index, the constraint object when
/// the problem has one at that index, else an int. Char: a one-character str. ByteInt: the
/// byte's signed value in decimal digits. Throws the pending error.
void write_list(ProblemObject *p, int64_t count, const void *array, PyObject *target,
                LegacyItemType kind);

/// The array to write into the output `target`: null when the output is not wanted, else the
/// buffer, or no_elements() for an empty one.
template <class T>
const void *asked(const std::vector<T> &buffer, PyObject *target)
{
    if (!target || target == Py_None)
        return nullptr;
    return buffer.empty() ? no_elements() : buffer.data();
}

/// A buffer of `count` elements when the output `target` is wanted, else an empty one.
template <class T>
std::vector<T> buffer_for(PyObject *target, int64_t count, T fill = T())
{
    if (!target || target == Py_None || count <= 0)
        return {};
    return std::vector<T>(static_cast<size_t>(count), fill);
}

/// Empties every list among `targets` (a query without data; other objects are left alone).
void empty_lists(std::initializer_list<PyObject *> targets);

}  // namespace korvex::legacy
