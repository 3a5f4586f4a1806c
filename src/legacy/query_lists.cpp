// Steps of the old-style queries (see query_lists.h).
#include "legacy/query_lists.h"

#include "legacy/legacy_frame.h"
#include "module/errors.h"
#include "problem/problem_object.h"

namespace korvex::legacy {

namespace {

// Returns a new reference for write_list to place in its list. Null means failure, with or without
// a Python error set.
PyObject *make_item(ProblemObject *p, const void *array, Py_ssize_t i, LegacyItemType kind)
{
    switch (kind) {
    case LegacyItemType::Row: {
        const int32_t row = static_cast<const int32_t *>(array)[i];
        if (row < 0)
            return Py_NewRef(Py_None);
        // PyList_GET_ITEM does no bounds check, so the index is tested first; a row at or past the
        // end of the list comes back as a plain int.
        if (p->constraints && row < PyList_GET_SIZE(p->constraints))
            return Py_NewRef(PyList_GET_ITEM(p->constraints, row));
        return PyLong_FromLong(row);
    }
    case LegacyItemType::Int64:
        return PyLong_FromLongLong(static_cast<const int64_t *>(array)[i]);
    case LegacyItemType::Char:
        return PyUnicode_FromStringAndSize(static_cast<const char *>(array) + i, 1);
    case LegacyItemType::ByteInt:
        // The result is a str, not an int: a byte holding -1 gives "-1".
        return PyUnicode_FromFormat("%d", static_cast<int>(static_cast<const int8_t *>(array)[i]));
    default:
        // No Python error is set for an unhandled kind; write_list detects that and raises
        // InterfaceError with the kind's number.
        return nullptr;
    }
}

}  // namespace

int32_t index_arg(ProblemObject *p, PyObject *obj, LegacyItemType kind)
{
    int32_t index = 0;
    ok(conv_obj2idx(obj, p, &index, kind));
    return index;
}

int64_t index_range(ProblemObject *p, PyObject *o_first, PyObject *o_last, LegacyItemType kind,
                    int32_t *first, int32_t *last, const char *empty_text)
{
    *first = index_arg(p, o_first, kind);
    *last = index_arg(p, o_last, kind);
    // Widened to 64 bits before subtracting, so extreme indices cannot overflow. Both ends count:
    // 2..5 gives 4, and 5..2 gives -2.
    const int64_t n = int64_t(*last) - *first + 1;
    if (n <= 0 && empty_text) {
        PyErr_SetString(InterfaceError, empty_text);
        throw_pending();
    }
    return n;
}

void empty_lists(std::initializer_list<PyObject *> targets)
{
    // Assigning null to the full slice deletes the items while the caller keeps the same list
    // object.
    for (PyObject *target : targets)
        if (target && PyList_Check(target) &&
            PyList_SetSlice(target, 0, PyList_GET_SIZE(target), nullptr) != 0)
            throw_pending();
}

const void *no_elements()
{
    // Static, so the address stays valid after the return.
    static const int64_t none = 0;
    return &none;
}

void write_list(ProblemObject *p, int64_t count, const void *array, PyObject *target,
                LegacyItemType kind)
{
    if (kind == LegacyItemType::Int || kind == LegacyItemType::Double ||
        kind == LegacyItemType::Column) {
        ok(conv_arr2obj(p, static_cast<Py_ssize_t>(count), array, &target, kind));
        return;
    }
    if (!array || !target || target == Py_None)
        return;
    if (!PyList_Check(target)) {
        PyErr_SetString(ModelError, "Unexpected argument to conv_arr2obj");
        throw_pending();
    }
    // The items are built in a separate list, so a failed conversion leaves the caller's list as
    // it was.
    PyObject *items = PyList_New(count);
    if (!items)
        throw_pending();
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject *item = make_item(p, array, i, kind);
        if (!item) {
            Py_DECREF(items);
            if (!PyErr_Occurred())
                PyErr_Format(InterfaceError, "Wrong item returned from API call, type %d",
                             static_cast<int>(kind));
            throw_pending();
        }
        // The list takes over the reference from make_item, so the item is not released here.
        PyList_SET_ITEM(items, i, item);
    }
    // The caller's list object is kept; its items become exactly the new ones.
    const int rc = PyList_SetSlice(target, 0, PyList_GET_SIZE(target), items);
    // The slice assignment holds its own references, so the temporary list is released whether it
    // succeeded or not.
    Py_DECREF(items);
    if (rc != 0)
        throw_pending();
}

}  // namespace korvex::legacy
