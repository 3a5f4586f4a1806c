// Deletion of rows, columns and sets with the renumbering of the surviving model objects, and
// the methods delVariable, delConstraint and delSOS.
#include "model/constraint.h"
#include "model/sos.h"
#include "model/var.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

#include <algorithm>
#include <vector>

namespace korvex {

namespace {

// Deletes columns, rows or sets from the library problem and then closes the gaps in the Python
// lists that mirror them. The method wrappers share delete_objects; delete_and_renumber turns the
// caller's selection into indices, and delete_indices validates them, calls the library and
// compacts the list. That order matters: a refused selection or a failed library call leaves the
// list untouched. The current index of an object is kept either in the object's own link or, when
// the problem has an id map for that kind, in the map. drop_deleted handles a bare list without
// calling the library.
PyObject *kind_list(ProblemObject *p, int kind)
{
    return kind == kColumnKind ? p->vars : kind == kRowKind ? p->constraints : p->sets;
}

// Returns the address of the problem's map pointer. A null pointer there means that objects of
// this kind carry their own links; otherwise the map gives the index for an object id.
IdIndexMap **kind_map(ProblemObject *p, int kind)
{
    return kind == kColumnKind ? &p->unlinked_var_ids
           : kind == kRowKind  ? &p->unlinked_con_ids
                               : &p->unlinked_sos_ids;
}

PyTypeObject *kind_type(int kind)
{
    return kind == kColumnKind ? &var_type : kind == kRowKind ? &constraint_type : &sos_type;
}

// One index of an object of the kind's own type, an integer, or a name.
int object_index(ProblemObject *p, PyObject *obj, int kind, int32_t *out)
{
    if (kind == kColumnKind)
        return conv_obj2colidx(p, obj, out, false);
    if (kind == kRowKind)
        return conv_obj2rowidx(p, obj, out, false);
    return conv_obj2setidx(p, obj, out, false);
}

/// ModelError "Index <i> is out of range: the problem has <n>"; -1.
int out_of_range(int32_t index, Py_ssize_t n)
{
    PyErr_Format(ModelError, "Index %d is out of range: the problem has %zd", index, n);
    return -1;
}

// Sorted copy of the indices; duplicates and indices outside [0, n) are refused.
int checked_sorted(const std::vector<int32_t> &indices, Py_ssize_t n, std::vector<int32_t> &sorted)
{
    // Sorting a copy leaves the caller's order alone and puts equal indices side by side, so
    // comparing neighbours finds duplicates: {4, 1, 4} becomes 1, 4, 4 and is refused at the third
    // entry.
    sorted = indices;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] < 0 || sorted[i] >= n)
            return out_of_range(sorted[i], n);
        if (i > 0 && sorted[i] == sorted[i - 1]) {
            PyErr_Format(ModelError, "Index %d is given more than once", sorted[i]);
            return -1;
        }
    }
    return 0;
}

// Any sequence or iterator of indices, objects or names, for a list of `n` objects. The walk
// stops at the first index out of range, and once more indices than objects were given (one
// of them is then given twice), so a huge range is never collected.
int index_array(ProblemObject *p, PyObject *obj, int kind, Py_ssize_t n, std::vector<int32_t> &out)
{
    // A Python set or dict is refused here, being neither a sequence nor an iterator.
    if (!PyList_Check(obj) && !PyTuple_Check(obj) && !PySequence_Check(obj) && !PyIter_Check(obj)) {
        PyErr_SetString(InterfaceError, "Invalid sequence of objects");
        return -1;
    }
    PyObject *iter = PyObject_GetIter(obj);
    if (!iter)
        return -1;
    PyObject *item;
    int rc = 0;
    // PyIter_Next returns null both at the end and on an error; the PyErr_Occurred test in the
    // return statement tells the two apart.
    while (rc == 0 && (item = PyIter_Next(iter))) {
        int32_t index = 0;
        rc = object_index(p, item, kind, &index);
        Py_DECREF(item);
        if (rc < 0)
            break;
        if (index < 0 || index >= n) {
            rc = out_of_range(index, n);
            break;
        }
        out.push_back(index);
        // By now the collected indices are known to lie in [0, n), so n + 1 of them must contain a
        // repeat. With n = 3, the input 0, 1, 2, 0 stops at its fourth item.
        if (static_cast<Py_ssize_t>(out.size()) > n) {
            std::vector<int32_t> sorted;
            rc = checked_sorted(out, n, sorted);  // reports the index given twice
        }
    }
    Py_DECREF(iter);
    return rc < 0 || PyErr_Occurred() ? -1 : 0;
}

int library_delete(ProblemObject *p, int kind, const std::vector<int32_t> &indices)
{
    const int n = static_cast<int>(indices.size());
    if (kind == kRowKind)
        return guarded_call_KRVNdelrows(p, n, indices.data());
    if (kind == kColumnKind)
        return guarded_call_KRVNdelcols(p, n, indices.data());
    return guarded_call_KRVNdelsets(p, n, indices.data());
}

// Compacts the list after the library deleted the sorted indices.
int compact_list(ProblemObject *p, int kind, const std::vector<int32_t> &sorted)
{
    // Requires a non-empty, duplicate-free, ascending vector within the list's bounds, which
    // delete_indices ensures; front() on an empty vector would be undefined. Entries below the
    // first deleted index keep their place, so the walk starts there. Example: [a, b, c, d, e]
    // with {1, 3} becomes [a, c, e, None, None], and the last two slots are then cut off.
    PyObject *list = kind_list(p, kind);
    IdIndexMap **map = kind_map(p, kind);
    const bool linked = *map == nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(list);
    const ObjectKind k = static_cast<ObjectKind>(kind);
    Py_ssize_t write = sorted.front();
    size_t cursor = 0;
    for (Py_ssize_t j = sorted.front(); j < n; ++j) {
        PyObject *obj = PyList_GET_ITEM(list, j);
        if (cursor < sorted.size() && j == sorted[cursor]) {
            // The mark must come before the list's reference is dropped, since that may be the
            // last one.
            if (linked)
                mark_object_deleted(obj, k);
            // PyList_SET_ITEM does not release the old item, hence the explicit decref. None goes
            // in first so that code run by the object's destruction finds a valid entry in the
            // slot.
            PyList_SET_ITEM(list, j, Py_NewRef(Py_None));
            Py_DECREF(obj);
            ++cursor;
            continue;
        }
        // Survivors move by swapping two slots, so no reference count changes and the list still
        // owns each reference once.
        if (write != j) {
            PyObject *old = PyList_GET_ITEM(list, write);
            PyList_SET_ITEM(list, write, obj);
            PyList_SET_ITEM(list, j, old);  // None or an already moved reference
        }
        // write is the survivor's new index, matching the numbering in the library after the
        // deletion.
        if (linked)
            set_object_link(obj, k, p, write);
        ++write;
    }
    const Py_ssize_t k_deleted = static_cast<Py_ssize_t>(sorted.size());
    if (PyList_SetSlice(list, n - k_deleted, n, nullptr) < 0)
        return -1;
    if (!linked) {
        // Shift every remaining map entry down by the number of deleted indices below it.
        std::vector<uint64_t> erased;
        // Erasing inside this loop would invalidate its iterator, so the ids to remove are
        // collected first.
        for (auto &entry : (*map)->ids) {
            const int32_t index = entry.second;
            // The offset of the lower bound equals the number of deleted indices below this one.
            // With {1, 3} deleted, index 4 has offset 2 and becomes 2, index 2 becomes 1, and
            // index 3 is found itself, so its entry goes.
            auto it = std::lower_bound(sorted.begin(), sorted.end(), index);
            if (it != sorted.end() && *it == index)
                erased.push_back(entry.first);
            else
                entry.second = index - static_cast<int32_t>(it - sorted.begin());
        }
        for (uint64_t id : erased)
            (*map)->ids.erase(id);
    }
    return 0;
}

// Unlike checked_sorted, this tolerates bad input: duplicates are merged and out-of-range indices
// skipped.
int drop_deleted(PyObject *list, const std::vector<int32_t> &indices, ObjectKind kind)
{
    if (indices.empty())
        return 0;
    std::vector<int32_t> sorted(indices);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Holds the list while items are released, as their destruction can run other code.
    Py_INCREF(list);
    int rc = 0;
    // Going from the highest index down keeps the positions still to be removed valid.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        const Py_ssize_t j = *it;
        if (j < 0 || j >= PyList_GET_SIZE(list))
            continue;
        mark_object_deleted(PyList_GET_ITEM(list, j), kind);
        if (PyList_SetSlice(list, j, j + 1, nullptr) < 0) {
            rc = -1;
            break;
        }
    }
    if (rc == 0) {
        // Positions below the smallest deleted index did not shift. The clamp to 0 covers a
        // negative smallest index, which the loop above skipped.
        for (Py_ssize_t j = std::max<Py_ssize_t>(sorted.front(), 0); j < PyList_GET_SIZE(list);
             ++j) {
            PyObject *obj = PyList_GET_ITEM(list, j);
            // No problem is passed in, so the owner is read back from the object's existing link
            // and only the index changes.
            ProblemObject *owner = kind == kColumnKind ? as_var(obj)->problem
                                   : kind == kRowKind  ? as_constraint(obj)->problem()
                                                      : reinterpret_cast<SOSObject *>(obj)->problem;
            set_object_link(obj, kind, owner, j);
        }
    }
    Py_DECREF(list);
    return rc;
}

}  // namespace

int delete_indices(ProblemObject *prob, std::vector<int32_t> indices, int kind)
{
    if (kind < 0 || kind > 2)
        return model_error_int("Cannot delete object: must be variable, constraint, or SOS");
    if (indices.empty())
        return 0;
    std::vector<int32_t> sorted;
    // Validation must precede the library call, because a deletion there is not rolled back here.
    if (checked_sorted(indices, PyList_GET_SIZE(kind_list(prob, kind)), sorted) < 0)
        return -1;
    // A nonzero library result is returned unchanged, so callers must test for != 0 rather than <
    // 0.
    int rc = library_delete(prob, kind, indices);
    if (rc != 0)
        return rc;
    return compact_list(prob, kind, sorted);
}

int delete_and_renumber(ProblemObject *prob, int64_t first, int64_t last, PyObject *index, int kind)
{
    if (kind < 0 || kind > 2)
        return model_error_int("Cannot delete object: must be variable, constraint, or SOS");
    // An explicit None counts as an omitted index.
    if (index == Py_None)
        index = nullptr;
    std::vector<int32_t> indices;
    if (index && (first >= 0 || last >= 0))
        return model_error_int(
            "Parameters 'first' and 'last' cannot be specified if 'index' is "
            "also specified");
    // A negative first or last means not given, so here the selection has to come from index.
    if (first < 0 && last < 0) {
        if (!index)
            return model_error_int("At least one parameter must be specified");
        if (is_integer_object(index)) {
            // -1 is both a legal result and the error signal, so the pending exception decides. A
            // genuine -1 goes on and is refused by the range check in delete_indices.
            long long v = PyLong_AsLongLong(index);
            if (v == -1 && PyErr_Occurred())
                return -1;
            // Checked before the cast, which could otherwise wrap a large value into a valid
            // index.
            if (v < INT32_MIN || v > INT32_MAX) {
                PyErr_Format(ModelError, "Index %lld is out of range", v);
                return -1;
            }
            indices.push_back(static_cast<int32_t>(v));
        }
        else if (Py_TYPE(index) == kind_type(kind)) {
            // A single object of the matching type is resolved directly, as index_array would try
            // to iterate over it.
            int32_t i = 0;
            if (object_index(prob, index, kind, &i) < 0)
                return -1;
            indices.push_back(i);
        }
        else if (index_array(prob, index, kind, PyList_GET_SIZE(kind_list(prob, kind)), indices) <
                 0) {
            return -1;
        }
    }
    else if (first < 0 || last < 0) {
        return model_error_int(
            "Parameters 'first' and 'last' must be both nonnegative when "
            "specified");
    }
    else {
        // Checking both ends against the list size first also bounds the loop that expands the
        // range.
        const Py_ssize_t n = PyList_GET_SIZE(kind_list(prob, kind));
        if (first >= n || last >= n)
            return model_error_int("Parameters 'first' or 'last' are out of range");
        if (first > last)
            return model_error_int("Parameter 'first' must be less than, or equal to, 'last'");
        // Both ends are included: first = 2 and last = 4 select 2, 3 and 4.
        for (int64_t i = first; i <= last; ++i)
            indices.push_back(static_cast<int32_t>(i));
    }
    return delete_indices(prob, std::move(indices), kind);
}

int drop_deleted_rows(PyObject *list, const std::vector<int32_t> &indices)
{
    return drop_deleted(list, indices, kRowKind);
}

int drop_deleted_cols(PyObject *list, const std::vector<int32_t> &indices)
{
    return drop_deleted(list, indices, kColumnKind);
}

int drop_deleted_sets(PyObject *list, const std::vector<int32_t> &indices)
{
    return drop_deleted(list, indices, kSetKind);
}

namespace {

PyObject *delete_objects(PyObject *self, PyObject *args, PyObject *kwargs, int kind)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    PyObject *index = nullptr;
    // -1 marks a bound the caller did not give, matching the negative test in delete_and_renumber.
    int first = -1, last = -1;
    if (!parse_object_selection(p, args, kwargs, &index, &first, &last))
        return nullptr;
    int rc = entry_frame<int>(-1, [&] { return delete_and_renumber(p, first, last, index, kind); });
    if (rc != 0) {
        raise_lib_error(self, nullptr);
        return nullptr;
    }
    return new_none_ref();
}

}  // namespace

PyObject *problem_delVariable(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return delete_objects(self, args, kwargs, kColumnKind);
}

PyObject *problem_delConstraint(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return delete_objects(self, args, kwargs, kRowKind);
}

PyObject *problem_delSOS(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return delete_objects(self, args, kwargs, kSetKind);
}

}  // namespace korvex
