// The registry of model objects: id maps, markers, the managers of new objects, lookups and
// the methods getVariable, getConstraint and getSOS.
#include "problem/registry.h"

#include "model/constraint.h"
#include "model/sos.h"
#include "model/var.h"
#include "module/controls.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/containers.h"
#include "problem/problem_object.h"

#include <new>

namespace korvex {

// ---- Id maps ----------------------------------------------------------------------------

IdIndexMap *idmap_new() noexcept
{
    // Returns null without setting a Python error when memory runs out, so a caller that reports
    // the failure has to raise MemoryError itself.
    return new (std::nothrow) IdIndexMap();
}

bool idmap_contains(const IdIndexMap *map, uint64_t id)
{
    // A null map counts as empty: the answer is false, not an error.
    return map && map->ids.count(id) != 0;
}

int idmap_copy(IdIndexMap **out, const IdIndexMap *map)
{
    // With a null source *out keeps whatever it held before, so a caller that reads it afterwards
    // must have initialised it.
    if (!map)
        return 0;
    IdIndexMap *copy = new (std::nothrow) IdIndexMap();
    if (!copy) {
        PyErr_NoMemory();
        return -1;
    }
    // Copying the ids allocates and may throw; the exception is turned into a Python error here
    // because callers expect a return code. *out is written only after the copy is complete, so it
    // never points to a half-filled map.
    try {
        copy->ids = map->ids;
    }
    catch (const std::bad_alloc &) {
        delete copy;
        PyErr_NoMemory();
        return -1;
    }
    *out = copy;
    return 0;
}

void idmap_free(IdIndexMap **field) noexcept
{
    // Deleting null does nothing, and the field is nulled afterwards, so freeing the same field
    // twice is harmless.
    delete *field;
    *field = nullptr;
}

// ---- Markers ----------------------------------------------------------------------------

void mark_object_deleted(PyObject *obj, ObjectKind kind) noexcept
{
    // Overwrites the problem pointer without touching any reference count. The object itself lives
    // on as long as user code holds it, and the marker is what tells later calls that its row,
    // column or set is gone.
    switch (kind) {
    case kColumnKind: {
        VarObject *v = as_var(obj);
        v->problem = kDeletedProblem;
        v->index = 0;
        v->id_high = 0;
        break;
    }
    case kRowKind: mark_constraint_deleted(obj); break;
    case kSetKind: {
        auto *s = reinterpret_cast<SOSObject *>(obj);
        s->problem = kDeletedProblem;
        s->index = 0;
        break;
    }
    }
}

void set_object_link(PyObject *obj, ObjectKind kind, ProblemObject *prob, int64_t index) noexcept
{
    switch (kind) {
    case kColumnKind: {
        VarObject *v = as_var(obj);
        v->problem = prob;
        // Variables and constraints keep the index in 32 bits, while a set stores the full 64-bit
        // value. The high part is zeroed too, so that nothing of an earlier id survives next to
        // the new index.
        v->index = static_cast<uint32_t>(index);
        v->id_high = 0;
        break;
    }
    case kRowKind: {
        ConstraintObject *c = as_constraint(obj);
        // The link field of a constraint has two uses: the problem once linked, its own cells
        // while unlinked. It may be overwritten directly only if it holds no cells, that is when
        // the constraint is linked, blank or marked deleted; otherwise link_constraint has to make
        // the transition.
        if (c->linked() || !c->link || c->deleted()) {
            c->link = prob;
            c->index = static_cast<uint32_t>(index);
            c->id_high = 0;
            // Keeps the low six bits, clears bit 6 and sets bit 7: 0x45 becomes 0x85, and the 0 of
            // a fresh object becomes 0x80.
            c->bound_codes = static_cast<uint8_t>((c->bound_codes & 0x3F) | 0x80);
            c->slot_info = 0;
        }
        else {
            link_constraint(obj, prob, static_cast<uint32_t>(index));
        }
        break;
    }
    case kSetKind: {
        auto *s = reinterpret_cast<SOSObject *>(obj);
        s->problem = prob;
        s->index = index;
        break;
    }
    }
}

PyObject *new_linked_object(ObjectKind kind, ProblemObject *prob, int64_t index)
{
    PyTypeObject *type = kind == kColumnKind ? &var_type
                         : kind == kRowKind  ? &constraint_type
                                             : &sos_type;
    // Allocates directly, without running the type's constructor. The memory comes zero-filled, so
    // a new constraint has a null link and takes the direct branch of set_object_link.
    PyObject *obj = type->tp_alloc(type, 0);
    if (!obj)
        throw_pending();
    set_object_link(obj, kind, prob, index);
    return obj;
}

// ---- Managers ---------------------------------------------------------------------------

ModelObjManager::ModelObjManager(ProblemObject *problem, PyObject *list)
    : problem_(problem), list_(list), first_(list ? PyList_GET_SIZE(list) : 0)
{
}

ModelObjManager::~ModelObjManager()
{
    // Cuts off everything beyond first_. With 10 objects at construction and 3 appended, a failed
    // library call leaves n = 13 and the last 3 go; after commit() first_ is 13 as well and
    // nothing is removed. A manager without a list has nothing to undo.
    if (!list_)
        return;
    const Py_ssize_t n = PyList_GET_SIZE(list_);
    if (n <= first_)
        return;
    // This often runs while the error that caused the rollback is still set. It is put aside
    // because the list calls below may set or clear errors of their own, and restored at the end
    // so that the user sees the original cause.
    StashSlot pending = nullptr;
    stash_pending_error(&pending);
    if (waits_if_ended([&] { return truncate_list(list_, n - first_); }) < 0) {
        // A destructor cannot report failure to its caller, so the problem becomes a warning; if
        // warnings are configured to raise, that exception is written out as unraisable.
        PyErr_Clear();
        if (warn_format(PyExc_RuntimeWarning, 0, "Failed to revert new model objects") < 0)
            write_unraisable(list_);
    }
    restore_stashed_error(&pending);
}

void ModelObjManager::append_new(Py_ssize_t count)
{
    for (Py_ssize_t i = 0; i < count; ++i) {
        // The object of the next new index: the list's length before the append.
        PyObject *obj = create(problem_, PyList_GET_SIZE(list_));
        // The list takes its own reference, so the one from create() is released whether or not
        // the append succeeded. Objects appended before a failure stay in the list until the
        // destructor cuts them off.
        int rc = PyList_Append(list_, obj);
        Py_DECREF(obj);
        if (rc < 0)
            throw_pending();
    }
}

void ModelObjManager::commit()
{
    // Moves the rollback mark to the current end, so a further append_new on the same manager can
    // be undone separately. first_new_index() changes with it: read it before committing if the
    // start of the added block is needed.
    first_ = PyList_GET_SIZE(list_);
}

VarManager::VarManager(ProblemObject *problem) : ModelObjManager(problem, problem->vars) {}
PyObject *VarManager::create(ProblemObject *problem, Py_ssize_t index)
{
    return new_linked_object(kColumnKind, problem, index);
}

ConstraintManager::ConstraintManager(ProblemObject *problem)
    : ModelObjManager(problem, problem->constraints)
{
}
PyObject *ConstraintManager::create(ProblemObject *problem, Py_ssize_t index)
{
    return new_linked_object(kRowKind, problem, index);
}

SOSManager::SOSManager(ProblemObject *problem) : ModelObjManager(problem, problem->sets) {}
PyObject *SOSManager::create(ProblemObject *problem, Py_ssize_t index)
{
    return new_linked_object(kSetKind, problem, index);
}

int truncate_list(PyObject *list, Py_ssize_t count)
{
    const Py_ssize_t n = PyList_GET_SIZE(list);
    // A count of zero or less is a successful no-op, and a count above the length empties the
    // list.
    if (count <= 0)
        return 0;
    if (count > n)
        count = n;
    if (PyList_SetSlice(list, n - count, n, nullptr) == 0)
        return 0;
    // If the deletion in one step fails, its error is dropped and the items are removed singly
    // from the end. For n = 5 and count = 2 the slices are [4,5) and then [3,4). If one of these
    // fails, the items already removed stay removed.
    PyErr_Clear();
    for (Py_ssize_t i = 0; i < count; ++i)
        if (PyList_SetSlice(list, n - i - 1, n - i, nullptr) < 0)
            return -1;
    return 0;
}

// ---- Lookups ----------------------------------------------------------------------------

int get_last_index(ProblemObject *prob, int32_t *out, int kind)
{
    // Indexed by kind without a range check, so callers must pass 0 to 6. The last entry belongs
    // to the nonlinear library and is asked for through its own call below.
    static const int attributes[] = {1001, 1018, 1004, 1325, 1327, 1397, 12007};
    int value = 0;
    int rc = kind == 6 ? guarded_call_KNLPgetintattrib(prob, attributes[kind], &value)
                       : guarded_call_KRVNgetintattrib(prob, attributes[kind], &value);
    if (rc != 0) {
        raise_lib_error(reinterpret_cast<PyObject *>(prob), nullptr);
        return rc;
    }
    *out = value - 1;
    // An empty category has count 0 and yields -1, which is a valid answer here and not an error
    // code.
    return 0;
}

PyObject *get_object_index(ProblemObject *prob, PyObject *obj)
{
    PyTypeObject *t = Py_TYPE(obj);
    // Compares exact types, so instances of subclasses are refused too.
    if (t != &var_type && t != &constraint_type && t != &sos_type) {
        PyErr_SetString(ModelError,
                        "Incorrect object(s) passed: need variable, constraint, or SOS");
        return nullptr;
    }
    if (has_linked_objects(prob)) {
        const char *noun = t == &var_type ? "var" : t == &constraint_type ? "constraint" : "sos";
        char text[64];
        PyOS_snprintf(text, sizeof text, "use %s.index instead", noun);
        // A negative result means the warning was turned into an exception, which then has to be
        // passed on.
        if (warn_deprecated(9, 8, text) < 0)
            return nullptr;
    }
    int32_t index = 0;
    int rc;
    if (t == &var_type) {
        rc = conv_var2colidx(prob, obj, &index, nullptr);
    }
    else if (t == &constraint_type) {
        // Tested before the conversion because a deleted constraint carries the marker instead of
        // a usable problem pointer.
        if (as_constraint(obj)->deleted()) {
            PyErr_SetString(ModelError, "Constraint has been deleted from the problem");
            return nullptr;
        }
        rc = conv_con2rowidx(prob, obj, &index);
    }
    else {
        rc = conv_sos2setidx(prob, obj, &index);
    }
    if (rc != 0)
        return nullptr;
    return PyLong_FromLong(index);
}

// ---- getVariable, getConstraint, getSOS ---------------------------------------------------

namespace {

// State handed through the walker's untyped data pointer: the list to pick from is borrowed, the
// result belongs to get_model_objects until it is returned.
struct IndexPick {
    PyObject *list;
    PyObject *result;
};

int pick_by_index(ProblemObject *, PyObject *leaf, void *data)
{
    auto *pick = static_cast<IndexPick *>(data);
    // Python's bool is a subclass of int, so True is accepted here as index 1.
    if (!PyLong_Check(leaf) && !is_integer_object(leaf)) {
        PyErr_SetString(ModelError, "Error in index list(s): must contain only integers");
        return -1;
    }
    // -1 is both a legal value and the error return, hence the second test. A genuine -1 is then
    // refused by PyList_GetItem, which does not count from the end.
    Py_ssize_t i = PyNumber_AsSsize_t(leaf, PyExc_IndexError);
    if (i == -1 && PyErr_Occurred())
        return -1;
    PyObject *obj = PyList_GetItem(pick->list, i);  // IndexError outside the list
    if (!obj)
        return -1;
    return PyList_Append(pick->result, obj);
}

PyObject *get_model_objects(PyObject *self, PyObject *args, PyObject *kwargs, ObjectKind kind)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    PyObject *index = nullptr;
    int first = -1, last = -1;
    if (!parse_object_selection(p, args, kwargs, &index, &first, &last))
        return nullptr;
    PyObject *list = kind == kColumnKind ? p->vars : kind == kRowKind ? p->constraints : p->sets;
    if (index == Py_None)
        index = nullptr;
    // Negative values mean "not given", so the defaults of -1 do not conflict with an index.
    if (index && (first >= 0 || last >= 0)) {
        PyErr_SetString(ModelError,
                        "Parameters 'first' and 'last' cannot be specified if "
                        "'index' is also specified");
        return nullptr;
    }
    // A single integer gives the object itself and not a list of one. PyList_GetItem lends its
    // reference, so a new one is made for the caller.
    if (index && is_integer_object(index)) {
        Py_ssize_t i = PyNumber_AsSsize_t(index, PyExc_IndexError);
        if (i == -1 && PyErr_Occurred())
            return nullptr;
        PyObject *obj = PyList_GetItem(list, i);
        return obj ? Py_NewRef(obj) : nullptr;
    }
    if (index) {
        IndexPick pick{list, PyList_New(0)};
        if (!pick.result)
            return nullptr;
        // Nested containers are flattened into one list in the order of the walk; an index that
        // occurs twice puts the same object in twice.
        if (walk_nested_items(p, index, walk_nested_recurse, pick_by_index, &pick,
                              kMaxNestingDepth) != 0) {
            Py_DECREF(pick.result);
            return nullptr;
        }
        return pick.result;
    }
    const Py_ssize_t n = PyList_GET_SIZE(list);
    Py_ssize_t lo = first, hi = last;
    // With neither bound the whole list is taken. For an empty list this sets hi to -1, which the
    // lo > hi test below turns into an empty result.
    if (first < 0 && last < 0) {
        lo = 0;
        hi = n - 1;
    }
    else if (first < 0 || last < 0) {
        PyErr_SetString(ModelError,
                        "Parameters 'first' and 'last' must be both nonnegative when specified");
        return nullptr;
    }
    else if (first >= n || last >= n) {
        // The range check comes before the test for an empty range: with 10 objects, first=5 and
        // last=2 give an empty list, but first=12 and last=2 are an error.
        PyErr_SetString(ModelError, "Parameters 'first' and 'last' are out of range");
        return nullptr;
    }
    if (lo > hi)
        return PyList_New(0);  // an empty range, however far first lies beyond last
    // last is inclusive while the slice end is exclusive: first=2 and last=4 become the slice
    // [2,5) with three objects.
    return PyList_GetSlice(list, lo, hi + 1);
}

}  // namespace

PyObject *problem_getVariable(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return get_model_objects(self, args, kwargs, kColumnKind);
}

PyObject *problem_getConstraint(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return get_model_objects(self, args, kwargs, kRowKind);
}

PyObject *problem_getSOS(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return get_model_objects(self, args, kwargs, kSetKind);
}

bool parse_object_selection(ProblemObject *prob, PyObject *args, PyObject *kwargs, PyObject **index,
                            int *first, int *last)
{
    if (require_problem_handle(prob) < 0)
        return false;
    static const char *const keywords[] = {"index", "first", "last", nullptr};
    // Arguments that are not passed leave their outputs untouched, so the caller must preset them
    // to null, -1 and -1. The index comes back as a borrowed reference.
    return PyArg_ParseTupleAndKeywords(args, kwargs, "|Oii", const_cast<char **>(keywords), index,
                                       first, last) != 0;
}

}  // namespace korvex
