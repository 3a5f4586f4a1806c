// The view types `korvex.control` and `korvex.attribute`: attribute access on a view reads
// (and for controls writes) the library value of that name. The module-level control object
// is a control view without a problem: it shows the library defaults and records the user's
// defaults for new problems.
#include "module/controls.h"
#include "module/errors.h"
#include "module/state.h"
#include "module/static_type.h"
#include "problem/problem_object.h"

namespace korvex {

namespace {

// This accepts subclasses as well, since control_type is created with Py_TPFLAGS_BASETYPE. Code
// that needs to tell controls from attributes must go through here and not compare Py_TYPE with
// control_type.
bool is_control_view(PyObject *self)
{
    return PyObject_TypeCheck(self, &control_type);
}

/// ModelError/InterfaceError when the view cannot reach a live library problem.
int require_live_problem(ControlObject *v)
{
    // The flag has to be tested before the pointer. detach_view also sets problem to null, and a
    // null problem otherwise marks the module-level object, so without this test a view of a
    // problem that has gone would start reading and writing the defaults for new problems.
    if (v->detached) {
        PyErr_SetString(InterfaceError, "Object is not initialized");
        return -1;
    }
    return v->problem != nullptr ? require_problem_handle(v->problem) : 0;
}

PyObject *view_getattr(PyObject *self, PyObject *name)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *v = reinterpret_cast<ControlObject *>(self);
        bool is_control = is_control_view(self);
        if (!PyUnicode_Check(name)) {
            return PyObject_GenericGetAttr(self, name);  // the interpreter's own TypeError
        }
        // The two names below are answered before the live check, so they still work on a detached
        // view: the view holds its own reference to dict, and the type does not depend on the
        // problem.
        if (PyUnicode_CompareWithASCIIString(name, "__dict__") == 0) {
            // A copy: the dict behind a problem's view is the module-wide name table.
            return PyDict_Copy(v->dict);
        }
        if (PyUnicode_CompareWithASCIIString(name, "__class__") == 0) {
            return Py_NewRef(reinterpret_cast<PyObject *>(Py_TYPE(self)));
        }
        if (require_live_problem(v) != 0) {
            return nullptr;
        }
        // objidx goes along unchanged. A negative one selects the problem-wide value, and zero or
        // more selects that objective or solve.
        if (v->problem != nullptr) {
            return get_value_by_key(v->problem, name, is_control, v->objidx);
        }
        // The module-level object: the user's default first, then the library default.
        PyObject *entry = nullptr;
        // lookup_control_key returns 0 for a missing name too and then leaves entry null, so a
        // non-zero result here is a real error and not "not found".
        if (lookup_control_key(module_state.module_defaults, name, &entry) != 0) {
            return nullptr;
        }
        // The second lookup is skipped when the view's dict is the defaults dict itself, because
        // the first one has already searched it.
        if (entry == nullptr && v->dict != module_state.module_defaults &&
            lookup_control_key(v->dict, name, &entry) != 0) {
            return nullptr;
        }
        if (entry == nullptr) {
            PyErr_Format(InterfaceError, "Incorrect %s name", is_control ? "control" : "attribute");
            return nullptr;
        }
        // entry is borrowed from one of the two dicts, while a getattr slot has to return a
        // reference of its own.
        return Py_NewRef(entry);
    });
}

int control_setattr(PyObject *self, PyObject *name, PyObject *value)
{
    return entry_frame<int>(-1, [&]() -> int {
        auto *v = reinterpret_cast<ControlObject *>(self);
        // Python calls this same slot for `del view.name`, with a null value.
        if (value == nullptr) {
            PyErr_SetString(ModelError, "Controls cannot be deleted");
            return -1;
        }
        if (!PyUnicode_Check(name)) {
            return PyObject_GenericSetAttr(self, name, value);  // the interpreter's TypeError
        }
        if (require_live_problem(v) != 0) {
            return -1;
        }
        PyObject *entry = nullptr;
        // The name is checked against the control name table even for the module-level object. Its
        // defaults dict holds just what was stored so far, so it could not tell a new valid name
        // from a misspelt one.
        if (lookup_control_key(module_state.control_name_table, name, &entry) != 0) {
            return -1;
        }
        if (entry == nullptr) {
            PyErr_SetString(InterfaceError, "Incorrect control name");
            return -1;
        }
        int32_t id;
        int type;
        if (entry_id_type(entry, &id, &type) != 0) {
            return -1;
        }
        // check_control_value looks at the kind of the value and not at its range, so a number the
        // library would refuse can still be stored here.
        if (v->problem == nullptr) {
            // A default for every new problem; the library is not called.
            if (check_control_value(type, value) != 0) {
                return -1;
            }
            return store_control_name(module_state.module_defaults, name, value);
        }
        // A non-zero result is either -1 with a Python exception already set or the library's own
        // return code. Both pass through raise_lib_error before the slot reports failure.
        if (set_control_by_id(v->problem, id, type, value, v->objidx) != 0) {
            raise_lib_error(reinterpret_cast<PyObject *>(v->problem), nullptr);
            return -1;
        }
        return 0;
    });
}

// Assignment and deletion arrive here alike, and both are refused without looking at the name or
// at the problem's state.
int attribute_setattr(PyObject *, PyObject *, PyObject *)
{
    PyErr_SetString(ModelError, "A problem's attribute cannot be set");
    return -1;
}

PyObject *view_repr(PyObject *self)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *v = reinterpret_cast<ControlObject *>(self);
        if (require_live_problem(v) != 0) {
            return nullptr;
        }
        // Without a problem there are no library values to read, so the text is that of the view's
        // own dict.
        if (v->problem == nullptr) {
            return PyUnicode_FromFormat("%S", v->dict);
        }
        // Null keys ask for the whole table, so printing a view reads each value from the library,
        // and one failed read makes the whole repr fail.
        PyObject *values = get_values(v->problem, nullptr, is_control_view(self), v->objidx);
        if (values == nullptr) {
            return nullptr;
        }
        PyObject *text = PyUnicode_FromFormat("%S", values);
        Py_DECREF(values);
        return text;
    });
}

// The problem pointer is borrowed, so just the dict reference is released here. A Py_DECREF on the
// problem would take away a reference this view never took.
void view_dealloc(PyObject *self)
{
    auto *v = reinterpret_cast<ControlObject *>(self);
    Py_CLEAR(v->dict);
    Py_TYPE(self)->tp_free(self);
}

// Takes over the caller's reference to dict, also when allocation fails. A null dict means the
// caller's own creation step failed with its exception set, and it is passed on. The problem is
// stored without a reference, so it has to call detach_view on its views before it goes away.
PyObject *new_view(PyTypeObject *type, ProblemObject *problem, PyObject *dict, int32_t objidx)
{
    if (dict == nullptr) {
        return nullptr;
    }
    PyObject *obj = type->tp_alloc(type, 0);
    if (obj == nullptr) {
        Py_DECREF(dict);
        return nullptr;
    }
    auto *v = reinterpret_cast<ControlObject *>(obj);
    v->problem = problem;
    v->dict = dict;
    v->objidx = objidx;
    v->detached = 0;
    return obj;
}

}  // namespace

PyTypeObject control_type = make_static_type(
    "korvex.control", sizeof(ControlObject), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    "Controls of a problem (problem.controls), of one objective (an element of "
    "problem.objcontrols), or the module-level default controls (korvex._getcontrols()).\n"
    "Read and set a control as an attribute, by its name in lower or upper case: "
    "p.controls.miprelstop = 1e-7.");

PyTypeObject attribute_type = make_static_type(
    "korvex.attribute", sizeof(AttributeObject), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    "Attributes of a problem (problem.attributes) or of one multi-objective solve (an element "
    "of problem.objattribs). Read an attribute by its name: p.attributes.cols.");

PyObject *new_control_object(ProblemObject *problem, int32_t objidx)
{
    // Views of a problem share the module-wide name table, and the module-level object gets a
    // fresh dict of its own. Py_NewRef needs a non-null table, so the name tables have to exist
    // before a problem's view is made.
    PyObject *dict = problem != nullptr ? Py_NewRef(module_state.control_name_table) : PyDict_New();
    return new_view(&control_type, problem, dict, objidx);
}

PyObject *new_attribute_object(ProblemObject *problem, int32_t objidx)
{
    return new_view(&attribute_type, problem, Py_NewRef(module_state.attribute_name_table), objidx);
}

int ready_control_types()
{
    // The slots have to be filled before PyType_Ready, which derives the Python-level methods from
    // them and lets empty ones inherit from the base type. The two types differ in tp_setattro
    // alone.
    for (PyTypeObject *t : {&control_type, &attribute_type}) {
        t->tp_dealloc = view_dealloc;
        t->tp_repr = view_repr;
        t->tp_getattro = view_getattr;
    }
    control_type.tp_setattro = control_setattr;
    attribute_type.tp_setattro = attribute_setattr;
    return (PyType_Ready(&control_type) < 0 || PyType_Ready(&attribute_type) < 0) ? -1 : 0;
}

}  // namespace korvex
