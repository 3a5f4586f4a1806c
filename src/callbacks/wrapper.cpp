// The temporary problem of a callback: made around the handle the library passed, sharing the
// owning problem's object lists, owning copies of its views, id maps and registry, detached
// as soon as the callable returned.
#include "callbacks/wrapper.h"

#include "module/controls.h"
#include "module/errors.h"
#include "problem/registry.h"

namespace korvex {

namespace {

// A view of the owner's kind bound to the temporary problem, with a copy of the owner view's
// dict and the same objective index.
PyObject *copy_view(PyObject *owner_view, ProblemObject *problem, bool is_control)
{
    int32_t objidx = -1;
    PyObject *dict = nullptr;
    if (owner_view && (PyObject_TypeCheck(owner_view, &control_type) ||
                       PyObject_TypeCheck(owner_view, &attribute_type))) {
        auto *v = reinterpret_cast<ControlObject *>(owner_view);
        objidx = v->objidx;
        dict = v->dict ? PyDict_Copy(v->dict) : nullptr;
        if (!dict)
            return nullptr;
    }
    PyObject *view =
        is_control ? new_control_object(problem, objidx) : new_attribute_object(problem, objidx);
    if (view && dict)
        Py_SETREF(reinterpret_cast<ControlObject *>(view)->dict, Py_NewRef(dict));
    Py_XDECREF(dict);
    return view;
}

int build(ProblemObject *t, ProblemObject *owner, KRVNprob prob, KNLPprob knlp)
{
    t->prob = prob;
    t->knlp = knlp;
    t->parent = owner;
    Py_INCREF(reinterpret_cast<PyObject *>(owner));
    t->vars = Py_XNewRef(owner->vars);
    t->constraints = Py_XNewRef(owner->constraints);
    t->sets = Py_XNewRef(owner->sets);
    t->controls = copy_view(owner->controls, t, true);
    t->attributes = copy_view(owner->attributes, t, false);
    if (!t->controls || !t->attributes)
        return -1;
    t->objcontrols = new_objcontrol_object(t);
    t->objattribs = new_objattrib_object(t);
    if (!t->objcontrols || !t->objattribs)
        return -1;
    if (idmap_copy(&t->unlinked_var_ids, owner->unlinked_var_ids) < 0 ||
        idmap_copy(&t->unlinked_con_ids, owner->unlinked_con_ids) < 0 ||
        idmap_copy(&t->unlinked_sos_ids, owner->unlinked_sos_ids) < 0)
        return -1;
    t->callbacks = owner->callbacks ? PyDict_Copy(owner->callbacks) : PyDict_New();
    if (!t->callbacks)
        return -1;
    t->cached_control_12013 = owner->cached_control_12013;
    t->nonlinear_count = 0;
    t->nonlinear_objective = 0;
    t->transfer_column = t->transfer_row = -1;
    t->output_enabled = 1;
    return 0;
}

void clear_view(PyObject **field)
{
    if (*field) {
        detach_view(*field);
        Py_CLEAR(*field);
    }
}

}  // namespace

int make_callback_wrapper(PyObject **slot, ProblemObject *owner, KRVNprob prob, KNLPprob knlp)
{
    destroy_callback_wrapper(slot);
    // Made as problem() makes a problem: the module reference and the list of live problems.
    PyObject *obj = problem_type.tp_new(&problem_type, nullptr, nullptr);
    if (obj) {
        *slot = obj;
        if (build(reinterpret_cast<ProblemObject *>(obj), owner, prob, knlp) == 0)
            return 0;
    }
    destroy_callback_wrapper(slot);
    PyErr_Clear();
    PyErr_SetString(InterfaceError, "Cannot create problem wrapper for callback");
    return -1;
}

namespace {

void detach_and_release(PyObject **slot)
{
    auto *t = reinterpret_cast<ProblemObject *>(*slot);
    // Branching objects made during the call are detached (those still holding a library
    // object destroy it).
    release_branch_objects(t);
    idmap_free(&t->unlinked_var_ids);
    idmap_free(&t->unlinked_con_ids);
    idmap_free(&t->unlinked_sos_ids);
    // The views are cut loose now: a reference the callable kept answers that it is not
    // initialized instead of reading through handles that are gone.
    clear_view(&t->controls);
    clear_view(&t->attributes);
    if (t->objcontrols)
        detach_view(t->objcontrols);
    if (t->objattribs)
        detach_view(t->objattribs);
    Py_CLEAR(t->vars);
    Py_CLEAR(t->constraints);
    Py_CLEAR(t->sets);
    Py_CLEAR(t->callbacks);
    t->prob = nullptr;
    t->knlp = nullptr;
    PyObject *parent = reinterpret_cast<PyObject *>(t->parent);
    t->parent = nullptr;
    Py_XDECREF(parent);
    Py_CLEAR(*slot);
}

}  // namespace

void destroy_callback_wrapper(PyObject **slot) noexcept
{
    if (*slot)
        waits_if_ended([slot] { detach_and_release(slot); });
}

}  // namespace korvex
