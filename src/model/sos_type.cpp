// korvex.sos: a special ordered set, linked to a set of a problem, unlinked (deprecated
// constructor, holding its own name, type, indices and weights) or deleted.
#include "model/operands.h"
#include "model/sos.h"
#include "model/var.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/problem_hold.h"
#include "module/state.h"
#include "module/static_type.h"

#include <cstring>
#include <string>

namespace korvex {

namespace {

SOSObject *as_sos(PyObject *obj)
{
    return reinterpret_cast<SOSObject *>(obj);
}
// The deleted marker is a non-null pointer to no real problem, so this test has to come before any
// code that takes a non-null problem as linked and passes it on.
bool sos_is_deleted(const SOSObject *s)
{
    return s->problem == kDeletedProblem;
}

// Returns null with ModelError set, so a caller can return the result directly as its own failure.
PyObject *not_initialized()
{
    PyErr_SetString(ModelError, "SOS is not initialized");
    return nullptr;
}

}  // namespace

// Gives a new reference in all three states: a fixed text when deleted, the library's name when
// linked, the stored object when unlinked. The stored object may be None, since the constructor
// accepts None as a name.
PyObject *get_sos_name(PyObject *self)
{
    SOSObject *s = as_sos(self);
    if (sos_is_deleted(s))
        return PyUnicode_FromString("(deleted SOS)");
    if (s->problem) {
        // No other thread renumbers the sets while the mark is held.
        ProblemHold hold(s->problem, "korvex.sos.name");
        if (!hold)
            return nullptr;
        int32_t index = 0;
        if (conv_sos2setidx(s->problem, self, &index) < 0)
            return nullptr;
        PyObject *name = get_library_name(s->problem, 3, index);
        if (!name)
            raise_lib_error(reinterpret_cast<PyObject *>(s->problem), nullptr);
        return name;
    }
    // Allocation leaves the field null, so a null name means that the constructor has not run or
    // failed before storing one.
    if (!s->name)
        return not_initialized();
    return new_ref(s->name);
}

// Unlike the constructor, this refuses None. A linked set's name goes to the library and the
// object's own name field stays untouched; an unlinked set's name is stored in the object.
int set_sos_name(PyObject *self, PyObject *name)
{
    SOSObject *s = as_sos(self);
    if (sos_is_deleted(s)) {
        PyErr_SetString(ModelError, "SOS has been deleted from the problem");
        return -1;
    }
    if (!PyUnicode_Check(name)) {
        PyErr_SetString(ModelError, "SOS name must be a string");
        return -1;
    }
    if (s->problem) {
        if (require_modifiable_problem(s->problem, "SOS") < 0)
            return -1;
        Py_ssize_t size = 0;
        const char *text = conv_name2utf8(name, &size);
        if (!text)
            return -1;
        // The field has 64 bits because it also holds serial ids; for a linked set the low 32 bits
        // are the set index.
        const int index = static_cast<int>(s->index & 0xFFFFFFFF);
        int rc = guarded_call_KRVNaddnames(s->problem, 3, text, index, index);
        if (rc != 0)
            raise_lib_error(reinterpret_cast<PyObject *>(s->problem), nullptr);
        // A nonzero library result is returned as it is, with the exception already set, so
        // callers must test for nonzero and not just for -1.
        return rc;
    }
    // The new reference is taken before the old one is dropped, so assigning the name the set
    // already holds cannot free it.
    Py_INCREF(name);
    Py_XSETREF(s->name, name);
    return 0;
}

namespace {

int sos_init(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return entry_frame<int>(-1, [&]() -> int {
        SOSObject *s = as_sos(self);
        // A linked or deleted set has a non-null problem, and an unlinked one that has received a
        // nonzero id fails the second test, so calling __init__ again cannot replace the lists of
        // a set in use.
        if (s->problem || s->index != 0) {
            PyErr_SetString(InterfaceError, "Cannot re-initialize a SOS");
            return -1;
        }
        // Warnings can be turned into exceptions. Stopping here leaves the index as it was, with
        // no serial id used up.
        if (warn_deprecated(9, 5, "create a linked SOS by calling problem.addSOS()") < 0)
            return -1;
        // The id is taken before the arguments are checked, so a failed constructor still uses
        // one: if id 7 fails, the next set gets 8.
        const int64_t id = module_state.next_sos_id++;
        s->index = id;
        s->type = 1;
        Py_CLEAR(s->indices);
        Py_CLEAR(s->weights);
        static const char *keywords[] = {"indices", "weights", "type", "name", nullptr};
        PyObject *indices = nullptr, *weights = nullptr, *type = nullptr, *name = nullptr;
        // The parsed objects are borrowed from the call's arguments, so whatever is kept below
        // needs its own reference.
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|OO", const_cast<char **>(keywords),
                                         &indices, &weights, &type, &name))
            return -1;
        if (!name) {
            PyObject *made = PyUnicode_FromFormat("sos%lld", static_cast<long long>(id));
            if (!made)
                return -1;
            Py_XSETREF(s->name, made);
        }
        else if (name == Py_None || PyUnicode_Check(name)) {
            Py_INCREF(name);
            Py_XSETREF(s->name, name);
        }
        else {
            PyErr_SetString(ModelError, "SOS name must be a string");
            return -1;
        }
        long t = 1;
        if (type) {
            // A value that is no integer gives -1 with an exception set. Clearing it lets -1 fall
            // into the range check, so type="a" and type=3 both end in the same ModelError.
            t = PyLong_AsLong(type);
            if (t == -1 && PyErr_Occurred())
                PyErr_Clear();
            if (t != 1 && t != 2) {
                PyErr_SetString(ModelError, "SOS type must be 1 or 2");
                return -1;
            }
        }
        if (!PyList_Check(weights)) {
            PyErr_SetString(ModelError, "SOS weights must be passed as a list");
            return -1;
        }
        if (!PyList_Check(indices)) {
            PyErr_SetString(ModelError, "SOS indices must be passed as a list");
            return -1;
        }
        s->type = static_cast<int32_t>(t);
        // The caller's list objects themselves are kept, so later changes to them show in this
        // set; copy() is what makes separate lists.
        s->indices = new_ref(indices);
        s->weights = new_ref(weights);
        return 0;
    });
}

PyObject *sos_copy(PyObject *self, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        SOSObject *s = as_sos(self);
        // The deleted marker is non-null too, so a deleted set is also refused here.
        if (s->problem) {
            PyErr_SetString(ModelError,
                            "SOS cannot be copied because it has been added to a problem");
            return nullptr;
        }
        // A set whose constructor never ran or failed has no lists (or no name).
        if (!s->indices || !s->weights || !s->name)
            return not_initialized();
        // The copy is a plain korvex.sos even when self is an instance of a subclass. Its fields
        // start null, so an early return can drop a half-filled copy and sos_dealloc skips what
        // was never set.
        Ref copy(sos_type.tp_alloc(&sos_type, 0));
        if (!copy)
            return nullptr;
        SOSObject *c = as_sos(copy.get());
        c->index = module_state.next_sos_id++;
        c->type = s->type;
        // Each list is copied over its own length.
        c->indices = PySequence_List(s->indices);
        c->weights = PySequence_List(s->weights);
        // The number is the source's id, not the copy's: a set with id 4 named "sos4" gives
        // "sos4_copy_sos4".
        c->name =
            PyUnicode_FromFormat("sos%lld_copy_%S", static_cast<long long>(s->index), s->name);
        if (!c->indices || !c->weights || !c->name)
            return nullptr;
        return copy.release();
    });
}

// The serial id of an unlinked set is not shown to Python: the result is None there, -1 for a
// deleted set and the set index for a linked one.
PyObject *sos_index(SOSObject *s)
{
    if (sos_is_deleted(s))
        return PyLong_FromLong(-1);
    if (s->problem)
        return PyLong_FromUnsignedLong(static_cast<uint32_t>(s->index & 0xFFFFFFFF));
    return new_none_ref();
}

PyObject *sos_getattro(PyObject *self, PyObject *attr)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        SOSObject *s = as_sos(self);
        const char *name = PyUnicode_AsUTF8(attr);
        if (!name)
            return nullptr;
        if (!strcmp(name, "name"))
            return get_sos_name(self);
        if (!strcmp(name, "index"))
            return sos_index(s);
        if (!strcmp(name, "__dict__"))
            return name_index_dict(
                sos_is_deleted(s), [&] { return get_sos_name(self); },
                [&] { return sos_index(s); });
        return PyObject_GenericGetAttr(self, attr);
    });
}

int sos_setattro(PyObject *self, PyObject *attr, PyObject *value)
{
    return entry_frame<int>(-1, [&]() -> int {
        const char *name = settable_attribute_name(attr, value);
        if (!name)
            return -1;
        // Declared before the hold, so the text outlives the hold that was given a pointer to it.
        const std::string what = std::string("korvex.sos.") + name;
        ProblemHold hold(owning_problem(self), what.c_str());
        if (!hold)
            return -1;
        if (!strcmp(name, "name"))
            return set_sos_name(self, value);
        if (!strcmp(name, "index")) {
            PyErr_SetString(InterfaceError, "SOS index cannot be modified");
            return -1;
        }
        return PyObject_GenericSetAttr(self, attr, value);
    });
}

PyObject *sos_str(PyObject *self)
{
    return entry_frame<PyObject *>(nullptr, [&] { return get_sos_name(self); });
}

// The arguments are left to sos_init. The zeroed memory matters: a null problem and index 0 are
// what sos_init accepts as a fresh object.
PyObject *sos_new(PyTypeObject *type, PyObject *, PyObject *)
{
    return type->tp_alloc(type, 0);
}

// The problem pointer is borrowed, so it is not released here.
void sos_dealloc(PyObject *self)
{
    SOSObject *s = as_sos(self);
    Py_CLEAR(s->indices);
    Py_CLEAR(s->weights);
    Py_CLEAR(s->name);
    Py_TYPE(self)->tp_free(self);
}

PyMethodDef sos_methods[] = {
    {"copy", sos_copy, METH_NOARGS, "A new set outside any problem with copies of the lists."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject sos_type = [] {
    PyTypeObject t = make_static_type(
        "korvex.sos", sizeof(SOSObject), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
        "A special ordered set.\n\nAttributes: name, index (read-only; None for a set not in a "
        "problem).\n\nkorvex.sos(indices, weights, type=1, name=None) creates a set outside "
        "any problem (deprecated: use problem.addSOS).");
    t.tp_dealloc = sos_dealloc;
    t.tp_str = sos_str;
    t.tp_getattro = sos_getattro;
    t.tp_setattro = sos_setattro;
    t.tp_init = sos_init;
    t.tp_new = sos_new;
    t.tp_methods = sos_methods;
    return t;
}();

}  // namespace korvex
