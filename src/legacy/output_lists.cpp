// Output lists of the old-style queries (see output_lists.h).
#include "legacy/output_lists.h"

#include "legacy/legacy_frame.h"
#include "problem/problem_object.h"

namespace korvex::legacy {

namespace {

// Returns a new reference, or null: with an exception set when a constructor failed, without one
// for a kind that has no case here. write_list tells the two apart.
PyObject *make_item(ProblemObject *p, const void *array, Py_ssize_t i, LegacyItemType kind)
{
    switch (kind) {
    case LegacyItemType::Int64: return PyLong_FromLongLong(static_cast<const int64_t *>(array)[i]);
    case LegacyItemType::Char:
        return PyUnicode_FromStringAndSize(static_cast<const char *>(array) + i, 1);
    case LegacyItemType::ByteInt:
        return PyUnicode_FromFormat("%d", static_cast<int>(static_cast<const int8_t *>(array)[i]));
    case LegacyItemType::Row: {
        const int32_t row = static_cast<const int32_t *>(array)[i];
        if (row < 0)
            return Py_NewRef(Py_None);
        // PyList_GET_ITEM only lends its reference, so a new one is taken for the list that will
        // own it.
        if (p->constraints && row < PyList_GET_SIZE(p->constraints))
            return Py_NewRef(PyList_GET_ITEM(p->constraints, row));
        return PyLong_FromLong(row);
    }
    default: return nullptr;
    }
}

}  // namespace

void write_list(ProblemObject *p, int64_t count, const void *array, PyObject *slot,
                LegacyItemType kind)
{
    if (kind == LegacyItemType::Column || kind == LegacyItemType::Int ||
        kind == LegacyItemType::Double || kind == LegacyItemType::PoolCut ||
        kind == LegacyItemType::LibObject) {
        // slot is this function's own copy of the pointer, so a change made through &slot does not
        // reach the caller's variable.
        ok(conv_arr2obj(p, static_cast<Py_ssize_t>(count), array, &slot, kind));
        return;
    }
    if (!array || !slot || slot == Py_None)
        return;
    if (!PyList_Check(slot)) {
        PyErr_SetString(ModelError, "Unexpected argument to conv_arr2obj");
        throw_pending();
    }
    const Py_ssize_t old = PyList_GET_SIZE(slot);
    const auto n = static_cast<Py_ssize_t>(count);
    // Surplus items go first; after that `old` separates replacing from appending. With 5 old
    // items and 3 new ones, items 3 and 4 are deleted; with 2 old and 4 new, items 0 and 1 are
    // replaced and two appended.
    if (old > n && PyList_SetSlice(slot, n, old, nullptr) != 0)
        throw_pending();
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *item = make_item(p, array, i, kind);
        if (!item) {
            if (!PyErr_Occurred())
                PyErr_Format(InterfaceError, "Wrong item returned from API call, type %d",
                             static_cast<int>(kind));
            throw_pending();
        }
        const int rc = i < old ? PyList_SetItem(slot, i, item) : PyList_Append(slot, item);
        // PyList_SetItem takes over the reference even when it fails, PyList_Append does not, so
        // only an appended item is released here.
        if (i >= old)
            Py_DECREF(item);
        if (rc != 0)
            throw_pending();
    }
}

const void *no_elements()
{
    static const int64_t none = 0;
    return &none;
}

void empty_list(PyObject *slot)
{
    if (!slot || slot == Py_None)
        return;
    if (!PyList_Check(slot)) {
        PyErr_SetString(ModelError, "Unexpected argument to conv_arr2obj");
        throw_pending();
    }
    if (PyList_SetSlice(slot, 0, PyList_GET_SIZE(slot), nullptr) != 0)
        throw_pending();
}

int32_t index_arg(ProblemObject *p, PyObject *obj, LegacyItemType kind)
{
    int32_t index = 0;
    ok(conv_obj2idx(obj, p, &index, kind));
    return index;
}

int64_t range_or_raise(int32_t first, int32_t last, const char *empty_text)
{
    // Widened before the subtraction: 0 to 2147483647 gives 2147483648, which does not fit 32
    // bits. first 3 and last 2 give 0 and raise.
    const int64_t n = static_cast<int64_t>(last) - first + 1;
    if (n <= 0) {
        PyErr_SetString(InterfaceError, empty_text);
        throw_pending();
    }
    return n;
}

}  // namespace korvex::legacy
