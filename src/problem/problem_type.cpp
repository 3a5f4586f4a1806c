// korvex.problem: the type object, creation, initialisation with the declaration arguments,
// deallocation and the list of live problems. Teardown is in problem_teardown.cpp, the
// methods in the files named for their topic; the method table is generated from the method
// tables (src/**/methods.py) into api/problem_method_table.cpp.
#include <Python.h>

#include "model/constraint.h"
#include "model/expression.h"
#include "model/linterm.h"
#include "model/nonlinear.h"
#include "model/quadterm.h"
#include "model/sos.h"
#include "model/var.h"
#include "module/controls.h"
#include "module/convert.h"
#include "module/environment.h"
#include "module/guarded_call.h"
#include "module/problem_hold.h"
#include "module/state.h"
#include "module/static_type.h"
#include "module/thread_state.h"
#include "problem/adders.h"
#include "problem/containers.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

#include <cstddef>
#include <new>
#include <structmember.h>

namespace korvex {

// Carries a korvex.problem from allocation to release. problem_new fills an empty record and puts
// it on the live list; problem_init then starts the environment, builds the lists, views and
// library handles, applies defaults and sense, and adds the positional arguments in order, each
// classified by its first leaf. When a step fails, problem_init tears the half-built problem down
// before the error is raised. problem_dealloc runs the finaliser, tears down, unlinks the record
// and frees it. The message callback registered during initialisation prints a line when both the
// problem's and the module's output flags are set.
PyTypeObject problem_type = make_static_type(
    "korvex.problem", sizeof(ProblemObject), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    "An optimization problem: problem(*declarations, name=None, sense=korvex.minimize).\n\n"
    "Positional arguments are added to the new problem: variables, constraints, special "
    "ordered sets and objective expressions (in any nesting of sequences); a string names "
    "the problem.");

/// The type's str slot: the problem's name (problem_misc.cpp).
PyObject *problem_str(PyObject *self);

namespace {

constexpr int kKeepNamesControl = 8035;
constexpr int kNlpSolverSelection = 12415;
constexpr int kNlpObjectiveSense = 12146;

// ---- Creation and the list of live problems -----------------------------------------------

void push_live(ProblemObject *p)
{
    // Inserts at the head without taking a reference: the list borrows its problems, so a record
    // has to be unlinked before its memory goes.
    p->live_prev = nullptr;
    p->live_next = module_state.live_problems;
    if (p->live_next)
        p->live_next->live_prev = p;
    module_state.live_problems = p;
}

void unlink_live(ProblemObject *p)
{
    // A record without a predecessor is either the head or not on the list at all; the comparison
    // with the head tells them apart, so unlinking twice does no damage to the list.
    if (p->live_prev)
        p->live_prev->live_next = p->live_next;
    else if (module_state.live_problems == p)
        module_state.live_problems = p->live_next;
    if (p->live_next)
        p->live_next->live_prev = p->live_prev;
    p->live_prev = p->live_next = nullptr;
}

PyObject *problem_new(PyTypeObject *type, PyObject *, PyObject *)
{
    auto *p = reinterpret_cast<ProblemObject *>(type->tp_alloc(type, 0));
    if (!p)
        return nullptr;
    // tp_alloc hands out zeroed memory, so just the fields whose idle value is not zero or null
    // are set here.
    p->cached_control_12013 = -1;
    p->transfer_column = -1;
    p->transfer_row = -1;
    p->output_enabled = 1;
    p->module_ref = module_state.module;
    Py_XINCREF(p->module_ref);
    // The problem is on the live list before __init__ has run, so code that walks the list can
    // meet a record whose prob is still null.
    push_live(p);
    return reinterpret_cast<PyObject *>(p);
}

void problem_dealloc(PyObject *self)
{
    // A destroy callback that kept the problem revives it: it is not deallocated then.
    if (PyObject_CallFinalizerFromDealloc(self) < 0)
        return;
    auto *p = reinterpret_cast<ProblemObject *>(self);
    // A deallocator may run while an exception is pending: keep it, and never leave one.
    StashSlot pending = nullptr;
    stash_pending_error(&pending);
    // Weak references go before the teardown, so none of them can reach the problem while it is
    // being taken apart.
    if (p->weakreflist)
        PyObject_ClearWeakRefs(self);
    // Also right for a problem that was never initialised or is already torn down: its null
    // handles make the destroy calls drop out.
    teardown_problem(p);
    // Not the object itself: the hook would take a reference to it and deallocate it again.
    if (PyErr_Occurred())
        write_unraisable(nullptr);
    // The teardown has put None in the views it released; these clears drop those references along
    // with the instance dict.
    Py_CLEAR(p->dict);
    Py_CLEAR(p->controls);
    Py_CLEAR(p->attributes);
    Py_CLEAR(p->objcontrols);
    Py_CLEAR(p->objattribs);
    Py_CLEAR(p->callbacks);
    // Has to come before tp_free, or the neighbours on the live list would point into freed
    // memory.
    unlink_live(p);
    // The module reference is moved to a local because the record holding it is freed first; the
    // module itself is released after that.
    PyObject *module = p->module_ref;
    p->module_ref = nullptr;
    Py_TYPE(self)->tp_free(self);
    Py_XDECREF(module);
    restore_stashed_error(&pending);
}

// ---- Declaration arguments ----------------------------------------------------------------

enum DeclarationKind : int {
    kDeclVariable = 0,
    kDeclConstraint = 1,
    kDeclSet = 2,
    kDeclExpression = 3,
    kDeclText = 4,
    kDeclOther = -1,
};

struct DeclarationRecord {
    int kind = kDeclOther;
    PyObject *leaf = nullptr;  // owned
};

// Variables and expressions are matched by exact type, constraints and sets also by subclass. Text
// that arrives here as a leaf gets a kind of its own, but add_declaration has no adder for it and
// answers with the ModelError.
int declaration_kind(PyObject *leaf)
{
    PyTypeObject *t = Py_TYPE(leaf);
    if (t == &var_type)
        return kDeclVariable;
    if (PyObject_TypeCheck(leaf, &constraint_type))
        return kDeclConstraint;
    if (PyObject_TypeCheck(leaf, &sos_type))
        return kDeclSet;
    if (t == &expression_type || t == &linterm_type || t == &quadterm_type || t == &nonlinear_type)
        return kDeclExpression;
    if (PyUnicode_Check(leaf) || PyBytes_Check(leaf))
        return kDeclText;
    return kDeclOther;
}

// Stores the class of the first leaf and stops the walk there.
int classify_declaration_item(ProblemObject *, PyObject *leaf, void *data)
{
    auto *record = static_cast<DeclarationRecord *>(data);
    record->kind = declaration_kind(leaf);
    // The record takes its own reference, since the leaf may come from an iterator that does not
    // keep it alive.
    Py_INCREF(leaf);
    Py_XSETREF(record->leaf, leaf);
    // This -1 is a stop signal with no exception set. add_declaration tells it from a real failure
    // by the leaf in the record.
    return -1;
}

// Adds one non-text declaration argument. 0 or -1.
int add_declaration(ProblemObject *p, PyObject *item)
{
    DeclarationRecord record;
    int rc = walk_nested_items(p, item, walk_nested_recurse, classify_declaration_item, &record,
                               kMaxNestingDepth);
    if (rc == 0) {
        // An empty container: nothing to add.
        Py_XDECREF(record.leaf);
        return 0;
    }
    if (!record.leaf) {
        return -1;  // the walk failed with its own error
    }
    PyObject *leaf = record.leaf;
    // The arguments for the adder depend on whether the walk used something up. An iterator over
    // x, y, z becomes the pair (x, iterator), with y and z still to come; the list [x, y, z] can
    // be walked again and is passed whole.
    PyObject *call_args = nullptr;
    int result = -1;
    // The walk consumed the first element of an iterator: hand it over in front of the rest.
    if (PyIter_Check(item))
        call_args = PyTuple_Pack(2, leaf, item);
    else
        call_args = PyTuple_Pack(1, item);
    if (!call_args) {
        Py_DECREF(leaf);
        return -1;
    }
    // The first leaf decides for the whole argument: one adder gets all of it and has to deal with
    // any leaf of another kind further on.
    int kind = record.kind;
    if (kind == kDeclVariable) {
        if (check_unlinked_var_addable(leaf) < 0)
            goto done;
        // The serial id is looked up among the variables already added. If x was added by an
        // earlier argument, a later x is therefore handed to problem_addObjective instead of being
        // added a second time.
        if (idmap_contains(p->unlinked_var_ids, var_id(as_var(leaf))))
            kind = kDeclExpression;  // a variable of the problem: an objective
    }
    {
        PyObject *added = nullptr;
        PyObject *self = reinterpret_cast<PyObject *>(p);
        switch (kind) {
        case kDeclVariable: added = add_unlinked_variables(p, call_args); break;
        case kDeclConstraint: added = problem_addConstraint(self, call_args, nullptr); break;
        case kDeclSet: added = add_unlinked_sets(p, call_args, nullptr); break;
        case kDeclExpression: added = problem_addObjective(self, call_args, nullptr); break;
        default:
            PyErr_SetString(ModelError,
                            "Erroneous problem declaration; argument contained object that was "
                            "not a variable, constraint, or expression");
            break;
        }
        // A null result means the adder failed, and result keeps its -1. On success the returned
        // object is not needed and is dropped.
        if (added) {
            Py_DECREF(added);
            result = 0;
        }
    }
done:
    Py_DECREF(call_args);
    Py_DECREF(leaf);
    return result;
}

int add_declarations(ProblemObject *p, PyObject *args, bool named)
{
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *item = PyTuple_GET_ITEM(args, i);
        if (PyUnicode_Check(item) || PyBytes_Check(item)) {
            // named starts as true when the name keyword was given, so problem("a", name="b") is
            // refused at "a", and problem("a", "b") at "b".
            if (named) {
                PyErr_SetString(ModelError, "More than one string passed in problem declaration");
                return -1;
            }
            Py_ssize_t size = 0;
            const char *text = conv_name2utf8(item, &size);
            if (!text)
                return -1;
            // A library failure here returns -1 without raising; problem_init turns it into an
            // exception at the end.
            if (guarded_call_KRVNsetprobname(p, text) != 0)
                return -1;
            named = true;
            continue;
        }
        // Arguments added before the failing one are not taken back here, because problem_init
        // tears the whole problem down.
        if (add_declaration(p, item) < 0)
            return -1;
    }
    return 0;
}

// ---- Initialisation -----------------------------------------------------------------------

int create_library_problem(ProblemObject *p, const char *name)
{
    // On failure the handle is forced to null so that the teardown does not try to destroy it. If
    // just the companion fails below, prob stays set and the teardown releases it.
    if (KRVNcreateprob(&p->prob) != 0) {
        p->prob = nullptr;
        return -1;
    }
    if (KNLPcreateprob(&p->knlp, &p->prob) != 0) {
        p->knlp = nullptr;
        return -1;
    }
    if (guarded_call_KNLPsetintcontrol(p, kNlpSolverSelection, 0) != 0)
        return -1;
    // Load the empty problem under its name without the library's name checks.
    int keep = 0;
    if (guarded_call_KRVNgetintcontrol(p, kKeepNamesControl, &keep) != 0 ||
        guarded_call_KRVNsetintcontrol(p, kKeepNamesControl, 0) != 0)
        return -1;
    if (guarded_call_KRVNloadlp(p, name, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr) != 0)
        return -1;
    // The saved value comes back once the load is done. An earlier failure leaves the control at
    // 0, but that problem is then torn down.
    if (guarded_call_KRVNsetintcontrol(p, kKeepNamesControl, keep) != 0)
        return -1;
    // The printer reads nothing of the problem: registered as such, it lets a solve lend the
    // matrix to the solver for its run.
    if (guarded_call_KRVNaddcbmessage_printonly(p, solver_message_callback, p, 1) != 0)
        return -1;
    return 0;
}

int set_objective_sense(ProblemObject *p, int sense)
{
    // The sense is kept in two places, the library problem and a double control of the companion,
    // and both must agree: -1 is stored as -1.0 in the latter.
    if (guarded_call_KRVNchgobjsense(p, sense) != 0)
        return -1;
    if (guarded_call_KNLPsetdblcontrol(p, kNlpObjectiveSense, sense) != 0)
        return -1;
    return 0;
}

int init_steps(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    const char *name = nullptr;
    int sense = 1;
    static const char *const keywords[] = {"name", "sense", nullptr};
    if (kwargs) {
        // Parsing against an empty tuple keeps the positional arguments out of the format; they
        // are left for add_declarations. The $ makes name and sense keyword-only, and name points
        // into the caller's string, which kwargs keeps alive.
        PyObject *empty = PyTuple_New(0);
        if (!empty)
            return -1;
        int ok = PyArg_ParseTupleAndKeywords(empty, kwargs, "|$si", const_cast<char **>(keywords),
                                             &name, &sense);
        Py_DECREF(empty);
        if (!ok)
            return -1;
    }
    if (sense != 1 && sense != -1) {
        PyErr_SetString(ModelError, "Invalid optimization sense");
        return -1;
    }
    // The environment has to be up before the first library call, which comes in
    // create_library_problem.
    if (start_environment(nullptr, 0) < 0)
        return -1;
    // A failed allocation has to become a MemoryError rather than a C++ exception. The teardown
    // deletes the cell and nulls the field, so a repeated initialisation does not leak an old one.
    p->pending_cell = new (std::nothrow) StashSlot(nullptr);
    if (!p->pending_cell) {
        PyErr_NoMemory();
        return -1;
    }
    // Py_XSETREF also drops what an earlier life of the object left here, as when a torn-down
    // problem is initialised again.
    Py_XSETREF(p->vars, PyList_New(0));
    Py_XSETREF(p->constraints, PyList_New(0));
    Py_XSETREF(p->sets, PyList_New(0));
    if (!p->vars || !p->constraints || !p->sets)
        return -1;
    Py_XSETREF(p->controls, new_control_object(p, -1));
    Py_XSETREF(p->attributes, new_attribute_object(p, -1));
    Py_XSETREF(p->objcontrols, new_objcontrol_object(p));
    Py_XSETREF(p->objattribs, new_objattrib_object(p));
    if (!p->controls || !p->attributes || !p->objcontrols || !p->objattribs)
        return -1;
    Py_XSETREF(p->ms_jobdata, PyList_New(0));
    Py_XSETREF(p->callbacks, PyDict_New());
    if (!p->ms_jobdata || !p->callbacks)
        return -1;
    // A problem initialised again may still hold counts and indices of its former library problem;
    // they go back to their idle values before the new one is created.
    p->knlp = nullptr;
    p->cached_control_12013 = -1;
    p->transfer_column = p->transfer_row = -1;
    p->nonlinear_count = p->nonlinear_objective = 0;
    p->userfuncs = nullptr;
    if (create_library_problem(p, name ? name : "noname") < 0)
        return -1;
    if (apply_default_controls(p) < 0)
        return -1;
    if (set_objective_sense(p, sense) < 0)
        return -1;
    // Declarations come last because the adders need a loaded problem with its controls and sense
    // in place. An empty name="" still counts as named, since the pointer is tested and not the
    // text.
    return add_declarations(p, args, name != nullptr);
}

// ---- Members ------------------------------------------------------------------------------

PyMemberDef problem_members[] = {
    {"controls", T_OBJECT, offsetof(ProblemObject, controls), READONLY,
     "The controls of the problem."},
    {"attributes", T_OBJECT, offsetof(ProblemObject, attributes), READONLY,
     "The attributes of the problem."},
    {"objcontrols", T_OBJECT, offsetof(ProblemObject, objcontrols), READONLY,
     "The controls of each objective."},
    {"objattribs", T_OBJECT, offsetof(ProblemObject, objattribs), READONLY,
     "The attributes of each objective."},
    {nullptr, 0, 0, 0, nullptr},
};

// The constructor of the static object below fills the slots while the file's statics are
// initialised. problem_type is defined earlier in the same file and so already exists; the type
// must not be readied before this has run.
struct TypeSetup {
    TypeSetup()
    {
        problem_type.tp_new = problem_new;
        problem_type.tp_init = problem_init;
        problem_type.tp_dealloc = problem_dealloc;
        problem_type.tp_finalize = finalize_problem;
        problem_type.tp_dictoffset = offsetof(ProblemObject, dict);
        problem_type.tp_weaklistoffset = offsetof(ProblemObject, weakreflist);
        problem_type.tp_members = problem_members;
        problem_type.tp_methods = problem_methods;
        problem_type.tp_str = problem_str;
    }
} type_setup;

}  // namespace

int problem_init(PyObject *self, PyObject *args, PyObject *kwargs)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    ProblemHold hold(self, "__init__");
    if (!hold)
        return -1;
    // The teardown nulls prob, which is what lets a torn-down problem pass this test and be
    // initialised again.
    if (p->prob) {
        // A second initialisation leaves the live problem untouched.
        PyErr_SetString(ModelError, "Problem is already initialized");
        return -1;
    }
    int rc = entry_frame<int>(-1, [&] { return init_steps(p, args, kwargs); });
    if (rc == 0)
        return 0;
    // The original failure is set aside during the teardown and put back afterwards. Some steps
    // return -1 for a library code with no exception set, so raise_lib_error comes last to report
    // those; it gets no problem, as the handles are gone by then.
    StashSlot failure = nullptr;
    stash_pending_error(&failure);
    teardown_problem(p);
    restore_stashed_error(&failure);
    raise_lib_error(nullptr, nullptr);
    return -1;
}

int apply_default_controls(ProblemObject *p)
{
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t pos = 0;
    if (!module_state.module_defaults)
        return 0;
    // PyDict_Next lends key and value and needs the dict to keep its size, so nothing called in
    // the loop may add or remove defaults.
    while (PyDict_Next(module_state.module_defaults, &pos, &key, &value)) {
        const char *name = PyUnicode_AsUTF8(key);
        if (!name)
            return -1;
        PyObject *entry = nullptr;
        if (lookup_control_name(module_state.control_name_table, name, &entry) < 0)
            return -1;
        // A name missing from the table leaves entry null and is reported here, when a problem is
        // created.
        if (!entry || !PyTuple_Check(entry)) {
            PyErr_SetString(InterfaceError, "Incorrect control name in initialization");
            return -1;
        }
        int32_t id = 0;
        int type = 0;
        if (entry_id_type(entry, &id, &type) < 0)
            return -1;
        int rc = set_control_by_id(p, id, type, value, -1);
        if (rc != 0) {
            raise_lib_error(reinterpret_cast<PyObject *>(p), nullptr);
            return -1;
        }
    }
    return 0;
}

void solver_message_callback(KRVNprob, void *data, const char *msg, int, int msgtype)
{
    auto *p = static_cast<ProblemObject *>(data);
    // Tested before the GIL is taken, so a silenced problem costs the solver no wait; it also
    // skips the flush below.
    if (!p || !p->output_enabled)
        return;
    if (msgtype < 1) {
        flush_python_stdout();
        return;
    }
    // The library may call from a thread that does not hold the GIL, and both the module flag and
    // the printing need it.
    PyGILState_STATE gil = ensure_interpreter();
    if (module_state.output_enabled && msg) {
        // Printing must not disturb an exception that is pending on this thread. sys.stdout
        // may be any object: an error of its write() (such as a call on this problem, refused
        // while the solver holds its matrix) is dropped with the line.
        StashSlot pending = nullptr;
        stash_pending_error(&pending);
        // The message is passed as an argument and not as the format, so a percent sign in a line
        // such as "gap 5%" is printed as it stands.
        waits_if_ended([msg] { PySys_FormatStdout("%s\n", msg); });
        PyErr_Clear();
        restore_stashed_error(&pending);
    }
    PyGILState_Release(gil);
}

}  // namespace korvex
