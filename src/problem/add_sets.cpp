// problem.addSOS: a special ordered set of type 1 or 2 over variables with weights, or sos
// objects created without a problem (deprecated modelling style).
#include "model/operands.h"
#include "model/sos.h"
#include "model/var.h"
#include "module/controls.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/add_common.h"
#include "problem/adders.h"
#include "problem/containers.h"
#include "problem/id_index_map.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

#include <string>
#include <vector>

namespace korvex {

namespace {

// The check accepts subclasses of the SOS type too, so a derived class takes the same paths as the
// base type.
bool is_sos(PyObject *obj)
{
    return PyObject_TypeCheck(obj, &sos_type);
}

// Storing the type and returning nonzero ends the walk at the first leaf; add_linked_sos uses the
// result only to choose an error message.
int first_leaf_type(ProblemObject *, PyObject *leaf, void *data)
{
    *static_cast<PyTypeObject **>(data) = Py_TYPE(leaf);
    return 1;
}

/// First element of an argument for the dispatch of addSOS (new reference or null; null
/// without an error when there is none). *kind receives the argument's NestedKind.
PyObject *first_element_probe(PyObject *arg, NestedKind *kind)
{
    *kind = classify_nested(arg);
    switch (*kind) {
    case kNestedTuple:
    case kNestedList:
        return PySequence_Fast_GET_SIZE(arg) > 0 ? new_ref(PySequence_Fast_ITEMS(arg)[0]) : nullptr;
    // Only an array with an object dtype can hold variables or SOS objects, so numeric or empty
    // arrays give null. Indexing through flat reaches the first element whatever the number of
    // dimensions.
    case kNestedArray: {
        Ref dtype(PyObject_GetAttrString(arg, "dtype"));
        Ref hasobject(dtype ? PyObject_GetAttrString(dtype.get(), "hasobject") : nullptr);
        Ref size(PyObject_GetAttrString(arg, "size"));
        if (!hasobject || !size) {
            // A failed probe is not an error of addSOS: the exception is dropped and the dispatch
            // decides without a first element.
            PyErr_Clear();
            return nullptr;
        }
        if (!PyObject_IsTrue(hasobject.get()) || PyLong_AsSsize_t(size.get()) <= 0)
            return nullptr;
        Ref flat(PyObject_GetAttrString(arg, "flat"));
        Ref zero(PyLong_FromLong(0));
        PyObject *first = flat && zero ? PyObject_GetItem(flat.get(), zero.get()) : nullptr;
        if (!first)
            PyErr_Clear();
        return first;
    }
    case kNestedSequence: {
        Ref fast(PySequence_Fast(arg, "Cannot iterate over sequence"));
        if (!fast) {
            PyErr_Clear();
            return nullptr;
        }
        // The element needs its own reference because the temporary list or tuple held by fast is
        // released on return.
        return PySequence_Fast_GET_SIZE(fast.get()) > 0
                   ? new_ref(PySequence_Fast_ITEMS(fast.get())[0])
                   : nullptr;
    }
    // For a dict the probe looks at the first value in insertion order, not at the key.
    case kNestedDict: {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        return PyDict_Next(arg, &pos, &key, &value) ? new_ref(value) : nullptr;
    }
    // Reading from an iterator would consume an element that the later walk still has to see, so
    // none is fetched.
    case kNestedIterator: return nullptr;
    default: return new_ref(arg);
    }
}

bool is_empty_list(PyObject *obj)
{
    return PyList_Check(obj) && PyList_GET_SIZE(obj) == 0;
}

// Chooses between creating a new set and adding existing SOS objects. What the problem already
// holds decides first; the arguments count only when it holds neither kind. On such a problem
// addSOS([x, y], [1, 2]) with variables is linked and addSOS([s1, s2]) with sets is unlinked.
bool takes_linked_sos_path(ProblemObject *prob, PyObject *args, PyObject *kwargs)
{
    if (has_unlinked_objects(prob))
        return false;
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (has_linked_objects(prob) || (kwargs && PyDict_GET_SIZE(kwargs) > 0) || nargs == 0)
        return true;
    PyObject *arg0 = PyTuple_GET_ITEM(args, 0);
    NestedKind kind;
    Ref first(first_element_probe(arg0, &kind));
    if (first && is_var(first.get()))
        return true;
    // Two empty lists have no first element to inspect; they are read as the indices and weights
    // of an empty new set.
    if (nargs >= 2 && is_empty_list(arg0) && is_empty_list(PyTuple_GET_ITEM(args, 1)))
        return true;
    if (first && is_sos(first.get()))
        return false;
    // A lone scalar goes to the linked path, which rejects it with a message about the indices;
    // other containers go to the unlinked walk.
    return kind == kNestedScalar;
}

// Creates one set from parallel lists. Arguments are checked and converted before the library is
// called, so a bad index, weight or name leaves the model untouched.
PyObject *add_linked_sos(ProblemObject *prob, PyObject *args, PyObject *kwargs)
{
    static const char *kwlist[] = {"indices", "weights", "type", "name", nullptr};
    PyObject *indices, *weights, *type = Py_None, *name = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OO", const_cast<char **>(kwlist), &indices,
                                     &weights, &type, &name))
        return nullptr;
    // The walk runs only to find out whether the caller passed existing SOS objects, which earn a
    // clearer message. Any error it raises is cleared and replaced.
    if (!PyList_Check(indices)) {
        PyTypeObject *leaf_type = nullptr;
        walk_nested_items(prob, indices, walk_nested_recurse, first_leaf_type, &leaf_type,
                          kMaxNestingDepth);
        PyErr_Clear();
        PyErr_SetString(ModelError,
                        leaf_type && PyType_IsSubtype(leaf_type, &sos_type)
                            ? "Cannot use problem.addSOS to add existing SOS to the problem"
                            : "SOS indices must be a list of variables");
        return nullptr;
    }
    if (!PyList_Check(weights)) {
        PyErr_SetString(ModelError, "SOS weights must be a list of numbers");
        return nullptr;
    }
    char letter = '1';
    if (type != Py_None) {
        // A value too large for a long comes back as -1 with overflow set and no exception, and a
        // non-integer is given 0, so both fail the test for 1 or 2 below.
        int overflow = 0;
        long t = PyLong_Check(type) ? PyLong_AsLongAndOverflow(type, &overflow) : 0;
        if (t != 1 && t != 2) {
            PyErr_Clear();
            PyErr_SetString(ModelError, "SOS type must be 1 or 2");
            return nullptr;
        }
        letter = t == 2 ? '2' : '1';
    }
    std::string text;
    if (name != Py_None) {
        if (!PyUnicode_Check(name)) {
            PyErr_SetString(ModelError, "SOS name must be a string");
            return nullptr;
        }
        if (name_bytes(name, &text) != 0)
            return nullptr;
    }
    // Snapshots of both lists: converting a weight may run Python code (a number type's
    // __float__) that changes the caller's lists.
    Ref index_items(PyList_AsTuple(indices));
    Ref weight_items(index_items ? PyList_AsTuple(weights) : nullptr);
    if (!weight_items)
        return nullptr;
    const Py_ssize_t n = PyTuple_GET_SIZE(index_items.get());
    // The lengths are compared on the snapshots, so the loop below can index both tuples with the
    // same i.
    if (n != PyTuple_GET_SIZE(weight_items.get())) {
        PyErr_SetString(ModelError, "Number of SOS indices and weights do not match");
        return nullptr;
    }
    SOSManager manager(prob);
    int32_t s;
    // Read before the set is added, the count equals the index the new set will get; naming and
    // undo both rely on it.
    if (read_int_attrib(prob, kAttrSets, &s) != 0)
        return nullptr;
    std::vector<int32_t> cols(static_cast<size_t>(n));
    std::vector<double> refs(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *item = PyTuple_GET_ITEM(index_items.get(), i);
        int32_t col;
        if (is_var(item)) {
            if (conv_var2colidx(prob, item, &col, "SOS") != 0)
                return nullptr;
        }
        else if (PyLong_Check(item)) {
            long v = PyLong_AsLong(item);
            // -1 is also a legal return value, so only a pending exception marks a failed
            // conversion.
            if (v == -1 && PyErr_Occurred())
                return nullptr;
            // An index outside 32 bits becomes -1 instead of being cut down to another column:
            // 4294967296 would otherwise turn into 0. Negative values are not rejected here and go
            // to the library call.
            col = static_cast<int32_t>(v < INT32_MIN || v > INT32_MAX ? -1 : v);
        }
        else {
            PyErr_SetString(ModelError, "SOS indices must be variables or integer indices");
            return nullptr;
        }
        PyObject *w = PyTuple_GET_ITEM(weight_items.get(), i);
        if (!PyFloat_Check(w) && !PyLong_Check(w)) {
            PyErr_SetString(ModelError, "SOS weights must be numbers");
            return nullptr;
        }
        double ref = PyFloat_AsDouble(w);
        if (ref == -1.0 && PyErr_Occurred())
            return nullptr;
        cols[static_cast<size_t>(i)] = col;
        refs[static_cast<size_t>(i)] = ref;
    }
    // The position is taken before append_new, so the new entry can be found again at base once
    // everything has succeeded.
    const Py_ssize_t base = PyList_GET_SIZE(prob->sets);
    manager.append_new(1);
    // With a single set, its members begin at offset 0 of cols and refs and run to n.
    const int32_t start = 0;
    if (guarded_call_KRVNaddsets(prob, 1, static_cast<int>(n), &letter, &start, cols.data(),
                                 refs.data()) != 0) {
        raise_problem_error(prob);
        return nullptr;
    }
    if (name != Py_None && guarded_call_KRVNaddnames(prob, 3, text.c_str(), s, s) != 0) {
        // The exception is raised before the undo, so that it describes the naming failure. The
        // set already exists in the library at this point and has to be removed explicitly.
        raise_problem_error(prob);
        undo_sets(prob, s, 1);
        return nullptr;
    }
    // Commit comes only after both the set and its name are accepted; every earlier return leaves
    // the manager uncommitted.
    manager.commit();
    return new_ref(PyList_GET_ITEM(prob->sets, base));
}

/// State of one unlinked batch: what a failure must take back.
struct UnlinkedSetBatch {
    // The sets of the batch take the indices from first to first + added - 1. With first 4 and
    // added 2, a rollback deletes sets 5 and 4.
    int32_t first = 0;
    int32_t added = 0;
    // This can be shorter than added, because an id is entered only after the library, the name
    // and the list have all accepted the set.
    std::vector<uint64_t> ids;
};

// Leaf step of the walk: 0 continues, -1 stops with an exception set. Each set goes to the library
// at once, so when a later leaf fails the earlier ones are already in the model and
// add_unlinked_sets must remove them.
int add_unlinked_sos(ProblemObject *prob, PyObject *leaf, void *data)
{
    auto *batch = static_cast<UnlinkedSetBatch *>(data);
    if (!is_sos(leaf)) {
        PyErr_SetString(ModelError, "Object added is not a SOS");
        return -1;
    }
    auto *s = reinterpret_cast<SOSObject *>(leaf);
    // The deleted marker is itself non-null, so it must be tested before the general check, which
    // would report the set as linked.
    if (s->problem == kDeletedProblem) {
        PyErr_SetString(ModelError, "Deleted SOS cannot be re-used");
        return -1;
    }
    if (s->problem) {
        PyErr_SetString(ModelError, "Linked SOS cannot be added to another problem");
        return -1;
    }
    // While a set is unlinked its index field holds an id used as the map key, not a position in
    // the model; 0 means none was assigned.
    const auto id = static_cast<uint64_t>(s->index);
    if (id == 0) {
        PyErr_SetString(ModelError, "SOS is not initialized");
        return -1;
    }
    // Ids are entered as each leaf finishes, so this also catches the same set given twice in one
    // call.
    if (idmap_contains(prob->unlinked_sos_ids, id)) {
        PyErr_SetString(ModelError, "SOS already added to problem");
        return -1;
    }
    if (!s->indices || !s->weights) {
        PyErr_SetString(ModelError, "SOS indices must be passed as a list");
        return -1;
    }
    // A snapshot (never the list itself): converting a weight may run Python code that
    // changes the set's lists.
    Ref indices(PySequence_Tuple(s->indices));
    if (!indices) {
        PyErr_Clear();
        PyErr_SetString(ModelError, "SOS indices must be passed as a list");
        return -1;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(indices.get());
    std::vector<int32_t> cols(static_cast<size_t>(n));
    std::vector<double> refs(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *item = PySequence_Fast_ITEMS(indices.get())[i];
        int32_t col;
        if (is_var(item)) {
            if (conv_var2colidx(prob, item, &col, "SOS") != 0)
                return -1;
        }
        else if (PyLong_Check(item)) {
            long v = PyLong_AsLong(item);
            // Unlike the linked path, negative indices are refused here as well, and an overflow
            // exception is replaced by the same message.
            if ((v == -1 && PyErr_Occurred()) || v < 0 || v > INT32_MAX) {
                PyErr_Clear();
                PyErr_Format(ModelError, "Invalid variable index %S", item);
                return -1;
            }
            col = static_cast<int32_t>(v);
        }
        else {
            PyErr_SetString(ModelError, "SOS indices must be passed as a list");
            return -1;
        }
        // Weights are fetched one at a time with their own reference. If there are fewer weights
        // than indices, say 2 for 3, the fetch at i = 2 fails and the message names None as the
        // weight.
        Ref w(PySequence_GetItem(s->weights, i));
        double ref = w ? PyFloat_AsDouble(w.get()) : -1.0;
        if (!w || (ref == -1.0 && PyErr_Occurred())) {
            PyErr_Clear();
            PyErr_Format(ModelError, "Invalid weight %S", w ? w.get() : Py_None);
            return -1;
        }
        cols[static_cast<size_t>(i)] = col;
        refs[static_cast<size_t>(i)] = ref;
    }
    const char letter = s->type == 2 ? '2' : '1';
    const int64_t start = 0;
    if (guarded_call_KRVNaddsets64(prob, 1, n, &letter, &start, cols.data(), refs.data()) != 0)
        return raise_problem_error(prob);
    // Counted as soon as the library has the set, before any step that can still fail, so the
    // caller's rollback includes it.
    ++batch->added;
    int32_t count;
    if (read_int_attrib(prob, kAttrSetCount, &count) != 0)
        return -1;
    // The count is read after the add, so its last index is taken as that of the new set.
    const int32_t index = count - 1;
    if (s->name && s->name != Py_None) {
        std::string text;
        if (name_bytes(s->name, &text) != 0)
            return -1;
        if (guarded_call_KRVNaddnames(prob, 3, text.c_str(), index, index) != 0)
            return raise_problem_error(prob);
    }
    // The caller's own object is stored in the list, rather than a new one as on the linked path.
    if (PyList_Append(prob->sets, leaf) != 0)
        return -1;
    // The map is created on first use and stays with the problem even if this batch is taken back.
    if (!prob->unlinked_sos_ids) {
        prob->unlinked_sos_ids = idmap_new();
        if (!prob->unlinked_sos_ids) {
            PyErr_SetString(ModelError, "Could not amend SOS map");
            return -1;
        }
    }
    prob->unlinked_sos_ids->ids[id] = index;
    batch->ids.push_back(id);
    return 0;
}

}  // namespace

// Walks the whole argument tuple, so sets may be given singly or nested in containers, and treats
// the call as all or nothing: one bad leaf removes the sets added before it.
PyObject *add_unlinked_sets(ProblemObject *prob, PyObject *args, PyObject *kwargs)
{
    if (has_linked_objects(prob)) {
        PyErr_SetString(ModelError,
                        "Cannot use problem.addSOS to add an existing SOS to the problem");
        return nullptr;
    }
    static const char *kwlist[] = {nullptr};
    // Parsing an empty tuple against an empty keyword list makes any keyword raise the usual
    // error, while the positional arguments are left to the walk.
    Ref empty(PyTuple_New(0));
    if (!empty ||
        !PyArg_ParseTupleAndKeywords(empty.get(), kwargs, "", const_cast<char **>(kwlist)))
        return nullptr;
    UnlinkedSetBatch batch;
    if (read_int_attrib(prob, kAttrSets, &batch.first) != 0)
        return nullptr;
    const Py_ssize_t old_len = PyList_GET_SIZE(prob->sets);
    if (walk_nested_items(prob, args, walk_nested_recurse, add_unlinked_sos, &batch,
                          kMaxNestingDepth) == 0)
        return new_none_ref();

    // Take back every set of this call, the last one first, with its list entry.
    StashSlot pending = nullptr;
    // The original exception is set aside because the cleanup calls below may raise errors of
    // their own; it is put back at the end.
    stash_pending_error(&pending);
    bool failed = false;
    // Deleting from the highest index down keeps the remaining indices valid, since removing a set
    // does not move those below it. A failed deletion is noted and the loop goes on.
    for (int32_t k = batch.added - 1; k >= 0; --k) {
        const int32_t index = batch.first + k;
        if (guarded_call_KRVNdelsets(prob, 1, &index) != 0)
            failed = true;
    }
    // The list may have grown by less than batch.added, because a failure can fall between the
    // library call and the append, so the excess is measured.
    const Py_ssize_t extra = PyList_GET_SIZE(prob->sets) - old_len;
    if (extra > 0 && truncate_list(prob->sets, extra) != 0)
        failed = true;
    PyErr_Clear();
    if (prob->unlinked_sos_ids)
        for (uint64_t id : batch.ids)
            prob->unlinked_sos_ids->ids.erase(id);
    if (failed)
        warn_revert_failure("Failed to revert new sets");
    restore_stashed_error(&pending);
    return nullptr;
}

PyObject *problem_addSOS(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *prob = reinterpret_cast<ProblemObject *>(self);
        // The handle is checked before the dispatch, since both paths go on to call the library
        // with this problem.
        if (require_problem_handle(prob) < 0)
            return nullptr;
        if (takes_linked_sos_path(prob, args, kwargs))
            return add_linked_sos(prob, args, kwargs);
        return add_unlinked_sets(prob, args, kwargs);
    });
}

}  // namespace korvex
