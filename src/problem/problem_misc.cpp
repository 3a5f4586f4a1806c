// The remaining object-layer methods of korvex.problem: its name, the output switch, reset,
// the with-block methods, copy, and the deprecated read and write.
#include "model/constraint.h"
#include "model/sos.h"
#include "model/var.h"
#include "module/controls.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/problem_name.h"
#include "problem/problem_object.h"
#include "problem/registry.h"
#include "problem/user_functions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvex {

namespace {

constexpr int kProbNameLength = 1158;

PyObject *lib_error(ProblemObject *p)
{
    raise_lib_error(reinterpret_cast<PyObject *>(p), nullptr);
    return nullptr;
}

// Deprecated file methods warn while the problem holds linked objects only.
int warn_if_linked(ProblemObject *p, const char *text)
{
    if (has_unlinked_objects(p))
        return 0;
    return warn_deprecated(9, 8, text);
}

PyObject *copy_list(ProblemObject *copy, PyObject *source, ObjectKind kind)
{
    const Py_ssize_t n = PyList_GET_SIZE(source);
    PyObject *list = PyList_New(n);
    if (!list)
        return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *obj = PyList_GET_ITEM(source, i);
        bool shared;
        if (kind == kColumnKind)
            shared = as_var(obj)->problem == nullptr;
        else if (kind == kRowKind)
            shared = !as_constraint(obj)->linked();
        else
            shared = reinterpret_cast<SOSObject *>(obj)->problem == nullptr;
        PyObject *item = nullptr;
        if (shared) {
            item = Py_NewRef(obj);
        }
        else {
            item = kind == kColumnKind ? var_type.tp_alloc(&var_type, 0)
                   : kind == kRowKind  ? constraint_type.tp_alloc(&constraint_type, 0)
                                       : sos_type.tp_alloc(&sos_type, 0);
            if (item)
                set_object_link(item, kind, copy, i);
        }
        if (!item) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i, item);
    }
    return list;
}

int copy_steps(ProblemObject *src, ProblemObject *copy)
{
    copy->pending_cell = new (std::nothrow) StashSlot(nullptr);
    if (!copy->pending_cell) {
        PyErr_NoMemory();
        return -1;
    }
    if (KRVNcreateprob(&copy->prob) != 0) {
        copy->prob = nullptr;
        return -1;
    }
    if (KNLPcreateprob(&copy->knlp, &copy->prob) != 0) {
        copy->knlp = nullptr;
        return -1;
    }
    if (apply_default_controls(copy) < 0)
        return -1;
    if (give_waiting_rows(src, "KRVNcopyprob") != 0 ||
        guarded_call_KRVNcopyprob(copy, src->prob, "") != 0)
        return -1;
    // The copy's own registrations come first: the nonlinear copy below keeps them where they
    // agree with the source's, so the copy never calls the source's entries.
    if (copy_user_functions(src, copy) < 0)
        return -1;
    if (src->knlp && guarded_call_KNLPcopyprob(copy, src->knlp, "") != 0)
        return -1;
    // The copy's own registrations of the source's callbacks, kind by kind.
    copy->callbacks = PyDict_New();
    if (!copy->callbacks || copy_callbacks(copy, src) != 0)
        return -1;
    if (guarded_call_KRVNcopycontrols(copy, src->prob) != 0)
        return -1;
    if (src->knlp && guarded_call_KNLPcopycontrols(copy, src->knlp) != 0)
        return -1;
    guarded_call_KRVNaddcbmessage_printonly(copy, solver_message_callback, copy, 1);
    copy->controls = new_control_object(copy, -1);
    copy->attributes = new_attribute_object(copy, -1);
    copy->objcontrols = new_objcontrol_object(copy);
    copy->objattribs = new_objattrib_object(copy);
    copy->ms_jobdata = PyList_New(0);
    if (!copy->controls || !copy->attributes || !copy->objcontrols || !copy->objattribs ||
        !copy->ms_jobdata)
        return -1;
    if (idmap_copy(&copy->unlinked_var_ids, src->unlinked_var_ids) < 0 ||
        idmap_copy(&copy->unlinked_con_ids, src->unlinked_con_ids) < 0 ||
        idmap_copy(&copy->unlinked_sos_ids, src->unlinked_sos_ids) < 0)
        return -1;
    copy->vars = copy_list(copy, src->vars, kColumnKind);
    copy->constraints = copy->vars ? copy_list(copy, src->constraints, kRowKind) : nullptr;
    copy->sets = copy->constraints ? copy_list(copy, src->sets, kSetKind) : nullptr;
    if (!copy->sets)
        return -1;
    copy->output_enabled = src->output_enabled;
    copy->cached_control_12013 = src->cached_control_12013;
    copy->nonlinear_count = src->nonlinear_count;
    copy->nonlinear_objective = src->nonlinear_objective;
    copy->transfer_column = src->transfer_column;
    copy->transfer_row = src->transfer_row;
    return 0;
}

}  // namespace

// The library's problem name. The buffer has room for the name, its terminator and the size
// the library asks for, whichever is larger.
PyObject *read_problem_name(ProblemObject *p)
{
    int length = 0;
    if (guarded_call_KRVNgetintattrib(p, kProbNameLength, &length) != 0)
        return lib_error(p);
    const size_t size =
        std::max<size_t>(static_cast<size_t>(std::max(length, 0)) + 1, KRVN_PROBNAME_BYTES);
    std::vector<char> buf(size, '\0');
    if (guarded_call_KRVNgetprobname(p, buf.data()) != 0)
        return lib_error(p);
    buf.back() = '\0';
    return library_text(buf.data());
}

PyObject *problem_str(PyObject *self)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(p) < 0)
        return nullptr;
    return read_problem_name(p);
}

PyObject *problem_name(PyObject *self, PyObject *)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(p) < 0)
        return nullptr;
    if (!has_unlinked_objects(p) && warn_deprecated(9, 8, "use problem.getProbName instead") < 0)
        return nullptr;
    return read_problem_name(p);
}

PyObject *problem_getOutputEnabled(PyObject *self, PyObject *)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(p) < 0)
        return nullptr;
    return PyBool_FromLong(p->output_enabled);
}

PyObject *problem_setOutputEnabled(PyObject *self, PyObject *value)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(p) < 0)
        return nullptr;
    if (!is_integer_object(value)) {
        PyErr_SetString(ModelError,
                        "Incorrect argument in setOutputEnabled: should be True or False");
        return nullptr;
    }
    int truth = PyObject_IsTrue(value);
    if (truth < 0)
        return nullptr;
    p->output_enabled = truth ? 1 : 0;
    return new_none_ref();
}

// A problem the library is using (a solve runs, or the caller is inside one of the problem's
// callbacks or user functions) cannot end its library problem: the running operation still
// uses it, its callbacks and its user functions. Nor can a problem with another of its methods
// running below this one on this thread (this one holds the problem once). Sets ModelError
// and returns true then.
bool refuse_teardown_in_use(ProblemObject *p, const char *method)
{
    if (p->parent)
        return false;
    int in_use = 0;
    const bool running =
        p->hold_depth > 1 || (p->prob && KRVNisprobinuse(p->prob, &in_use) == 0 && in_use);
    if (!running)
        return false;
    PyErr_Format(ModelError, "Cannot call problem.%s while the problem is in use by the solver",
                 method);
    return true;
}

// A callback's problem shares its owner's object lists and only borrows the library handle:
// it can neither replace its library problem nor read a new one into it.
static bool refuse_in_callback(ProblemObject *p, const char *method)
{
    if (!p->parent)
        return false;
    PyErr_Format(InterfaceError, "Cannot call problem.%s inside a callback", method);
    return true;
}

PyObject *problem_reset(PyObject *self, PyObject *)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(p) < 0 || refuse_in_callback(p, "reset") ||
        refuse_teardown_in_use(p, "reset"))
        return nullptr;
    teardown_problem(p);
    PyObject *empty = PyTuple_New(0);
    if (!empty)
        return nullptr;
    int rc = problem_init(self, empty, nullptr);
    Py_DECREF(empty);
    if (rc < 0)
        return nullptr;
    return new_none_ref();
}

PyObject *problem_enter(PyObject *self, PyObject *)
{
    return Py_NewRef(self);
}

PyObject *problem_exit(PyObject *self, PyObject *)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (refuse_teardown_in_use(p, "__exit__"))
        return nullptr;
    teardown_problem(p);
    return new_none_ref();
}

PyObject *problem_copy(PyObject *self, PyObject *)
{
    auto *src = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(src) < 0)
        return nullptr;
    PyObject *empty = PyTuple_New(0);
    if (!empty)
        return nullptr;
    PyObject *obj = problem_type.tp_new(&problem_type, empty, nullptr);
    Py_DECREF(empty);
    if (!obj)
        return nullptr;
    auto *copy = reinterpret_cast<ProblemObject *>(obj);
    int rc = entry_frame<int>(-1, [&] { return copy_steps(src, copy); });
    if (rc < 0) {
        // The half-built copy is torn down by its deallocation.
        StashSlot failure = nullptr;
        stash_pending_error(&failure);
        Py_DECREF(obj);
        restore_stashed_error(&failure);
        raise_lib_error(self, nullptr);
        return nullptr;
    }
    return obj;
}

PyObject *problem_read(PyObject *self, PyObject *args, PyObject *kwargs)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(p) < 0 || refuse_in_callback(p, "read"))
        return nullptr;
    if (warn_if_linked(p, "use problem.readProb instead") < 0)
        return nullptr;
    const char *filename = nullptr, *options = "";
    PyObject *unlinked = Py_None;
    static const char *const keywords[] = {"filename", "options", "unlinked", nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|sO", const_cast<char **>(keywords), &filename,
                                     &options, &unlinked))
        return nullptr;
    bool mode = has_unlinked_objects(p);
    if (unlinked != Py_None) {
        if (!PyBool_Check(unlinked)) {
            PyErr_SetString(ModelError, "The unlinked argument must be a Boolean value");
            return nullptr;
        }
        mode = unlinked == Py_True;
        if (mode && warn_deprecated(9, 5, "unlinked variables and constraints are deprecated") < 0)
            return nullptr;
    }
    // The file is read first: a failed read leaves the problem and its objects as they were.
    if (guarded_call_KRVNreadprob(p, filename, options) != 0)
        return lib_error(p);
    if (reset_model_objects(p, false) < 0 || rebuild_model_objects(p, mode) < 0)
        return lib_error(p);
    return new_none_ref();
}

PyObject *problem_write(PyObject *self, PyObject *args, PyObject *kwargs)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (require_problem_handle(p) < 0)
        return nullptr;
    if (warn_if_linked(p, "use problem.writeProb instead") < 0)
        return nullptr;
    const char *filename = nullptr, *flags = "";
    static const char *const keywords[] = {"filename", "flags", nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|s", const_cast<char **>(keywords), &filename,
                                     &flags))
        return nullptr;
    int rc;
    if (has_nonlinear_content(p) || std::strchr(flags, 'g'))
        rc = guarded_call_KNLPwriteprob(p, filename, flags);
    else
        rc = guarded_call_KRVNwriteprob(p, filename, flags);
    if (rc != 0)
        return lib_error(p);
    return new_none_ref();
}

}  // namespace korvex
