// Output lists of the old-style queries for every element kind a query returns: Column, Int,
// Double, PoolCut and LibObject go through conv_arr2obj; Int64, Char, ByteInt and Row are
// written here with the same steps (surplus items deleted from the end, existing ones
// replaced, missing ones appended; a null array or a slot holding None is left alone; a slot
// that is not a list is ModelError "Unexpected argument to conv_arr2obj").
#pragma once

#include <Python.h>

#include "legacy/legacy_frame.h"

#include <cstdint>
#include <vector>

namespace korvex::legacy {

/// Rewrites the list held in *slot with `count` elements of `array`; throws on failure.
///   Int64   -> int
///   Char    -> one-character str
///   ByteInt -> str of the byte read as a signed number ("-1")
///   Row     -> None for a negative index, the problem's constraint object when the index is
///              below the length of its constraint list, else the plain int
void write_list(ProblemObject *p, int64_t count, const void *array, PyObject *slot,
                LegacyItemType kind);

/// The same list steps with zero elements: a list the caller asked for is emptied.
void empty_list(PyObject *slot);

/// Throws the pending parse error when parsing failed.
inline void parse_or_throw(bool parsed)
{
    if (!parsed)
        throw_pending();
}

/// conv_obj2idx that throws.
int32_t index_arg(ProblemObject *p, PyObject *obj, LegacyItemType kind);

// A valid pointer to no elements, for an output list that must be written empty.
const void *no_elements();

// The array to write into `target`: null when the caller did not ask for the list, else the
// buffer's data (no_elements() for an empty buffer).
template <class T>
const void *asked(const std::vector<T> &buffer, PyObject *target)
{
    if (!target || target == Py_None)
        return nullptr;
    return buffer.empty() ? no_elements() : buffer.data();
}

/// last - first + 1 of an index range; `empty_text` as InterfaceError when that is 0 or less.
int64_t range_or_raise(int32_t first, int32_t last, const char *empty_text);

}  // namespace korvex::legacy
