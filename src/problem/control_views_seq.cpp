// The sequence views `korvex.objcontrol` and `korvex.objattrib`: element i is the control view
// of objective i (or the attribute view of multi-objective solve i), made on first use and
// kept. Also the detachment of every view kind from a problem that goes away.
#include "module/controls.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/static_type.h"
#include "problem/problem_object.h"

namespace korvex {

namespace {

constexpr int kObjectivesAttr = 1397;  // number of objectives
constexpr int kSolvedObjsAttr = 1399;  // multi-objective solves with results

// Comparing the exact type is enough here, because objcontrol_type lacks Py_TPFLAGS_BASETYPE and
// so cannot be subclassed from Python.
bool is_objcontrol(PyObject *self)
{
    return Py_TYPE(self) == &objcontrol_type;
}

/// The number of objectives (objcontrol) or of solved objectives (objattrib), or -1 with an
/// exception set.
Py_ssize_t view_count(PyObject *self)
{
    auto *v = reinterpret_cast<ObjviewsObject *>(self);
    // A null problem has a single meaning for these views, namely detached, so no separate flag is
    // tested as it is for control views.
    if (v->problem == nullptr) {
        PyErr_SetString(InterfaceError, "Object is not initialized");
        return -1;
    }
    if (require_problem_handle(v->problem) != 0) {
        return -1;
    }
    int count = 0;
    int rc = is_objcontrol(self) ? KRVNgetintattrib(v->problem->prob, kObjectivesAttr, &count)
                                 : guarded_call(KRVNgetintattrib, "KRVNgetintattrib", v->problem,
                                                kSolvedObjsAttr, &count);
    if (rc != 0) {
        raise_lib_error(reinterpret_cast<PyObject *>(v->problem), nullptr);
        return -1;
    }
    return count;
}

Py_ssize_t objviews_length(PyObject *self)
{
    return entry_frame<Py_ssize_t>(-1, [&] { return view_count(self); });
}

// The count is read again on each access, so the index is checked against the present number of
// objectives or solves and not against the size of the cache.
PyObject *objviews_subscript(PyObject *self, PyObject *key)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *v = reinterpret_cast<ObjviewsObject *>(self);
        Py_ssize_t count = view_count(self);
        if (count < 0) {
            return nullptr;
        }
        // -1 stands for "not a usable index" and is what a key that is not an int keeps. Such a
        // key therefore ends in the same IndexError as a number out of range.
        long long idx = -1;
        if (PyLong_Check(key)) {
            int overflow = 0;
            idx = PyLong_AsLongLongAndOverflow(key, &overflow);
            if (idx == -1 && PyErr_Occurred()) {
                return nullptr;
            }
            // An int beyond 64 bits sets overflow without raising, so it is turned into the
            // invalid index here.
            if (overflow != 0) {
                idx = -1;
            }
        }
        // Negative indices do not count from the end: with three objectives, 0 to 2 are valid and
        // -1 raises IndexError.
        if (idx < 0 || idx >= count) {
            PyErr_SetString(PyExc_IndexError, "Invalid objective index");
            return nullptr;
        }
        if (v->cache == nullptr && (v->cache = PyList_New(0)) == nullptr) {
            return nullptr;
        }
        // The cache only grows, so the same index always gives the same view object.
        for (Py_ssize_t i = PyList_GET_SIZE(v->cache); i < count; ++i) {
            // The loop fills the cache up to count and not just up to idx, so that list position
            // and objective index stay equal. With 2 cached views and a count of 5, asking for
            // index 3 makes views 2, 3 and 4 and returns the one at 3.
            int32_t objidx = static_cast<int32_t>(i);
            PyObject *view = is_objcontrol(self) ? new_control_object(v->problem, objidx)
                                                 : new_attribute_object(v->problem, objidx);
            // Views appended before a failure stay in the cache, and the next access carries on
            // from there.
            if (view == nullptr || PyList_Append(v->cache, view) != 0) {
                Py_XDECREF(view);
                return nullptr;
            }
            // PyList_Append took its own reference, so the one from creation is given up.
            Py_DECREF(view);
        }
        return Py_NewRef(PyList_GET_ITEM(v->cache, idx));
    });
}

PyObject *objviews_repr(PyObject *self)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *v = reinterpret_cast<ObjviewsObject *>(self);
        Py_ssize_t count = view_count(self);
        if (count < 0) {
            return nullptr;
        }
        PyObject *list = PyList_New(count);
        if (list == nullptr) {
            return nullptr;
        }
        // Values are read straight from the library, so printing neither needs nor fills the view
        // cache.
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject *values =
                get_values(v->problem, nullptr, is_objcontrol(self), static_cast<int32_t>(i));
            if (values == nullptr) {
                // The slots not yet filled are null, which the list's deallocation copes with.
                Py_DECREF(list);
                return nullptr;
            }
            // PyList_SET_ITEM takes over the reference to values, so there is no Py_DECREF after
            // it.
            PyList_SET_ITEM(list, i, values);
        }
        PyObject *text = PyObject_Repr(list);
        Py_DECREF(list);
        return text;
    });
}

void objviews_dealloc(PyObject *self)
{
    auto *v = reinterpret_cast<ObjviewsObject *>(self);
    v->problem = nullptr;
    Py_CLEAR(v->cache);
    Py_TYPE(self)->tp_free(self);
}

// The null third slot is item assignment, so `p.objcontrols[0] = x` raises TypeError. Controls are
// set on the element view instead.
PyMappingMethods objviews_as_mapping = {objviews_length, objviews_subscript, nullptr};

// The problem is stored as a borrowed pointer, which keeps the view from holding its problem
// alive. detach_view has to clear it before the problem goes away.
PyObject *new_objviews(PyTypeObject *type, ProblemObject *problem)
{
    PyObject *obj = type->tp_alloc(type, 0);
    if (obj != nullptr) {
        auto *v = reinterpret_cast<ObjviewsObject *>(obj);
        v->problem = problem;
        v->cache = nullptr;
    }
    return obj;
}

}  // namespace

PyTypeObject objcontrol_type = make_static_type(
    "korvex.objcontrol", sizeof(ObjviewsObject), Py_TPFLAGS_DEFAULT,
    "The per-objective controls of a problem: problem.objcontrols[i] is the control view of "
    "objective i.");

PyTypeObject objattrib_type = make_static_type(
    "korvex.objattrib", sizeof(ObjviewsObject), Py_TPFLAGS_DEFAULT,
    "The per-solve attributes of a problem: problem.objattribs[i] is the attribute view of "
    "multi-objective solve i.");

PyObject *new_objcontrol_object(ProblemObject *problem)
{
    return new_objviews(&objcontrol_type, problem);
}

PyObject *new_objattrib_object(ProblemObject *problem)
{
    return new_objviews(&objattrib_type, problem);
}

// Accepts null, so a caller need not check whether a view was ever made. Objects of other types
// are left untouched.
void detach_view(PyObject *view)
{
    if (view == nullptr) {
        return;
    }
    if (PyObject_TypeCheck(view, &control_type) || PyObject_TypeCheck(view, &attribute_type)) {
        auto *v = reinterpret_cast<ControlObject *>(view);
        v->problem = nullptr;
        // With problem null and this flag unset, the view would pass for the module-level control
        // object, so both fields have to change together.
        v->detached = 1;
    }
    else if (Py_TYPE(view) == &objcontrol_type || Py_TYPE(view) == &objattrib_type) {
        auto *v = reinterpret_cast<ObjviewsObject *>(view);
        v->problem = nullptr;
        if (v->cache != nullptr) {
            // User code may hold the element views on their own, so dropping the list would not be
            // enough: each one has its own problem pointer to clear. The recursion goes one level
            // deep, as the cache holds control or attribute views.
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(v->cache); ++i) {
                detach_view(PyList_GET_ITEM(v->cache, i));
            }
        }
    }
}

int ready_control_types();

int ready_view_types()
{
    // The element types come first. They have to be ready before objviews_subscript can allocate a
    // view, and a failure here leaves its exception for the caller.
    if (ready_control_types() != 0) {
        return -1;
    }
    for (PyTypeObject *t : {&objcontrol_type, &objattrib_type}) {
        t->tp_dealloc = objviews_dealloc;
        t->tp_repr = objviews_repr;
        t->tp_as_mapping = &objviews_as_mapping;
        if (PyType_Ready(t) < 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace korvex
