// korvex.branchobj: creation, initialisation, release, the owning problem's list, the context
// manager, and the lending of the library's own branching objects to callbacks. The methods
// are in branchobj_methods.cpp (current) and legacy/branchobj_legacy.cpp (deprecated).
//
// korvex.poolcut: a name for one cut of the library's cut pool; made only by the module.
#include "api/solve/branchobj.h"
#include "api/solve/branchobj_internal.h"
#include "module/errors.h"
#include "module/state.h"
#include "module/static_type.h"
#include "problem/problem_object.h"

#include <cstddef>

namespace korvex {

namespace {

const char kCreationText[] =
    "Incorrect creation of branching object: must provide a problem and, optionally, a list "
    "of branches and a True/False flag. The flag must be True if the list of branches is "
    "provided";

// The cast checks nothing, so callers must already know that self is a branchobj or a subtype of
// it.
BranchobjObject *as_bo(PyObject *self)
{
    return reinterpret_cast<BranchobjObject *>(self);
}

// tp_alloc zero-fills the object, so handle, problem and the list links start out null.
// detach_branchobj depends on that when an object is released whose initialisation failed early or
// never ran.
PyObject *branchobj_new(PyTypeObject *type, PyObject *, PyObject *)
{
    PyObject *self = type->tp_alloc(type, 0);
    if (self)
        as_bo(self)->isoriginal = 1;
    return self;
}

int branchobj_init(PyObject *self, PyObject *args, PyObject *kwargs)
{
    BranchobjObject *bo = as_bo(self);
    PyObject *prob = nullptr, *branches = Py_None, *isoriginal = nullptr;
    static const char *const keywords[] = {"prob", "branches", "isoriginal", nullptr};
    // Any parsing failure, a missing prob or a prob of another type ends in the same creation
    // message. The error left by the parser is cleared first so that this one replaces it.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO", const_cast<char **>(keywords), &prob,
                                     &branches, &isoriginal) ||
        !prob || !PyObject_TypeCheck(prob, &problem_type)) {
        PyErr_Clear();
        return model_error_int(kCreationText);
    }
    auto *p = reinterpret_cast<ProblemObject *>(prob);
    if (!p->prob)
        return model_error_int("Problem is not initialized");
    // A second initialisation would link the object twice or lose its library object.
    if (bo->problem || bo->handle)
        return model_error_int("Branching object is already initialized");
    // Only a positional second argument is tested for the old form. For branchobj(p, False) the
    // parser has put False into branches; it is moved to isoriginal and branches goes back to
    // None, so no deprecation warning is given. branchobj(p, False, True) supplies the flag twice
    // and is refused.
    if (PyTuple_GET_SIZE(args) >= 2 && PyBool_Check(PyTuple_GET_ITEM(args, 1))) {
        // The old call form branchobj(prob, isoriginal).
        if (isoriginal) {
            PyErr_SetString(InterfaceError,
                            "Argument 'isoriginal' specified twice in korvex.branchobj");
            return -1;
        }
        isoriginal = PyTuple_GET_ITEM(args, 1);
        branches = Py_None;
    }
    else if (branches != Py_None &&
             warn_deprecated(9, 9,
                             "use branchobj.addBranches() instead of the 'branches' "
                             "argument") < 0) {
        return -1;
    }
    int flag = 1;
    if (isoriginal) {
        // Any Python object may serve as the flag. Its truth test can run user code and fail, and
        // -1 then means that an exception is already pending.
        const int truth = PyObject_IsTrue(isoriginal);
        if (truth < 0)
            return -1;
        flag = truth ? 1 : 0;
    }
    bo->isoriginal = flag;
    // From here the object holds a reference to the problem and sits in its list. If a later step
    // fails, it stays linked until detach_branchobj undoes both, at the latest on deallocation.
    link_branchobj(bo, p);
    if (!flag && branches != Py_None)
        return model_error_int(
            "Cannot define the branches of a branching object if the "
            "isoriginal flag is false");
    KRVNbranchobject handle = nullptr;
    if (give_waiting_rows(p, "KRVN_bo_create") != 0)
        return -1;
    if (KRVN_bo_create(&handle, p->prob, flag) != 0) {
        raise_lib_error(self, nullptr);
        return -1;
    }
    // The handle is stored before the branches are added, so that a failure there leaves it where
    // detach_branchobj will find and destroy it.
    bo->handle = handle;
    if (branches == Py_None)
        return 0;
    if (add_initial_branches(bo, branches) < 0) {
        raise_lib_error(self, nullptr);
        return -1;
    }
    return 0;
}

// Detaching comes first and does nothing more if the context manager or the problem has already
// detached the object.
void branchobj_dealloc(PyObject *self)
{
    BranchobjObject *bo = as_bo(self);
    detach_branchobj(bo);
    if (bo->weakreflist)
        PyObject_ClearWeakRefs(self);
    Py_CLEAR(bo->dict);
    Py_TYPE(self)->tp_free(self);
}

}  // namespace

PyObject *branchobj_enter(PyObject *self, PyObject *)
{
    return Py_NewRef(self);
}

// Frees the library object at the end of the with block, even if other references to the Python
// object remain. Returning None lets an exception raised in the block carry on.
PyObject *branchobj_exit(PyObject *self, PyObject *)
{
    detach_branchobj(as_bo(self));
    return new_none_ref();
}

// Puts the object at the head of the problem's list: with A, B in the list, linking C gives C, A,
// B. The object must not be linked already, since its links and problem are overwritten. The list
// holds no reference to its members, while each member holds one to the problem.
void link_branchobj(BranchobjObject *bo, ProblemObject *problem)
{
    bo->prev = nullptr;
    bo->next = problem->branchobjs;
    if (bo->next)
        bo->next->prev = bo;
    problem->branchobjs = bo;
    bo->problem = problem;
    Py_INCREF(reinterpret_cast<PyObject *>(problem));
}

// Can be called repeatedly: the first call leaves handle, problem and links null, so the next
// finds nothing to do. The Python object itself lives on, merely without a library object.
void detach_branchobj(BranchobjObject *bo) noexcept
{
    if (bo->handle) {
        // A lent handle is the library's own: it is only forgotten.
        if (!bo->lent && module_state.start_count > 0)
            KRVN_bo_destroy(bo->handle);
        bo->handle = nullptr;
    }
    bo->lent = 0;
    ProblemObject *problem = bo->problem;
    if (!problem)
        return;
    // Without a predecessor the object should be the head, and the list then starts at its
    // successor. The comparison keeps the head unchanged if it is some other object.
    if (bo->prev)
        bo->prev->next = bo->next;
    else if (problem->branchobjs == bo)
        problem->branchobjs = bo->next;
    if (bo->next)
        bo->next->prev = bo->prev;
    bo->prev = bo->next = nullptr;
    bo->problem = nullptr;
    // This comes last because it may drop the final reference to the problem, whose list head is
    // still used above.
    Py_DECREF(reinterpret_cast<PyObject *>(problem));
}

// Returns a new reference, or null if the allocation fails. Setting lent makes detach_branchobj
// forget the handle instead of destroying it, and linking lets release_branch_objects reach the
// wrapper like any other object.
PyObject *wrap_branchobj(ProblemObject *problem, KRVNbranchobject handle)
{
    PyObject *obj = branchobj_type.tp_alloc(&branchobj_type, 0);
    if (!obj)
        return nullptr;
    BranchobjObject *bo = as_bo(obj);
    bo->isoriginal = 1;
    link_branchobj(bo, problem);
    bo->handle = handle;
    bo->lent = 1;
    return obj;
}

void release_branchobj(PyObject **slot) noexcept
{
    // User code may have kept its own reference to the wrapper. Such a survivor ends up with
    // neither handle nor problem, so it can no longer reach the library's object.
    PyObject *obj = *slot;
    if (!obj)
        return;
    if (PyObject_TypeCheck(obj, &branchobj_type)) {
        BranchobjObject *bo = as_bo(obj);
        // The library owns its object again: forget the handle, then leave the list.
        bo->handle = nullptr;
        detach_branchobj(bo);
    }
    *slot = nullptr;
    release_reference(obj);
}

// Each detach moves the list head on, which ends the loop. It also gives back one reference to p,
// and the loop reads p again afterwards, so the caller must keep p alive throughout.
void release_branch_objects(ProblemObject *p)
{
    while (BranchobjObject *bo = p->branchobjs)
        detach_branchobj(bo);
}

namespace {

PyTypeObject make_branchobj_type()
{
    PyTypeObject t = make_static_type(
        "korvex.branchobj", sizeof(BranchobjObject), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
        "branchobj(prob, branches=None, isoriginal=True)\n--\n\n"
        "A user branching object: numbered branches, each a set of column bounds, rows and "
        "pool cuts, with a priority and a preferred branch.\n\n"
        "Synopsis:\n  b = korvex.branchobj(prob, branches=None, isoriginal=True)\n");
    t.tp_new = branchobj_new;
    t.tp_init = branchobj_init;
    t.tp_dealloc = branchobj_dealloc;
    // The two offsets give instances a dictionary for free attributes and support for weak
    // references; branchobj_dealloc has to clear both fields itself.
    t.tp_dictoffset = offsetof(BranchobjObject, dict);
    t.tp_weaklistoffset = offsetof(BranchobjObject, weakreflist);
    t.tp_methods = branchobj_method_table();
    return t;
}

}  // namespace

PyTypeObject branchobj_type = make_branchobj_type();

// The flag against instantiation makes a call of the type from Python fail, while subclassing
// stays allowed.
PyTypeObject poolcut_type = make_static_type(
    "korvex.poolcut", sizeof(PoolcutObject),
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    "A cut of the optimizer's cut pool. poolcut objects are created by the optimizer within "
    "callbacks and serve Python callback functions to store and pass pool cuts.");

}  // namespace korvex
