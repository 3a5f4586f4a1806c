// Native record of korvex.problem. The record is shared by the whole module: the guarded
// calls read its handles, the views borrow it, the environment walks the list of live problems.
#pragma once

#include <Python.h>

#include "krvn.h"
#include "module/errors.h"
#include "module/handle_owners.h"

#include <cstdint>

namespace korvex {

struct BranchobjObject;
class ConstraintCall;
struct IdIndexMap;
struct RowBatch;
struct UserFunctionRegistry;

struct ProblemObject {
    PyObject_HEAD
    PyObject *dict;  // instance dict
    PyObject *weakreflist;
    KRVNprob prob;            // optimizer problem; null before init / after teardown
    KNLPprob knlp;            // nonlinear companion; may be null
    ProblemObject *parent;    // set only on a callback's temporary problem
    StashSlot *pending_cell;  // heap slot for an exception raised in a callback
    PyObject *vars;           // lists of var, constraint and sos objects
    PyObject *constraints;
    PyObject *sets;
    PyObject *controls;    // views (korvex.control, attribute, objcontrol,
    PyObject *attributes;  //  objattrib)
    PyObject *objcontrols;
    PyObject *objattribs;
    IdIndexMap *unlinked_var_ids;  // serial id of an unlinked object -> index
    IdIndexMap *unlinked_con_ids;
    IdIndexMap *unlinked_sos_ids;
    PyObject *callbacks;           // callback registry
    PyObject *ms_jobdata;          // multistart job data
    int32_t cached_control_12013;  // last known value of integer control 12013, or -1
    int32_t nonlinear_count;       // nonlinear coefficient batches given to the companion
    int32_t nonlinear_objective;   // 1 while the transfer row/column carry the objective
    int32_t transfer_column;       // objective transfer column and row, -1 when none
    int32_t transfer_row;
    uint8_t output_enabled;
    int32_t hold_depth;           // in-use mark of a running method (problem_hold.h):
    unsigned long hold_thread;    //  nesting depth and the holding thread
    BranchobjObject *branchobjs;  // head of the problem's branching objects
    ConstraintCall *open_add;     // innermost add call still open (add_constraints.h),
    int32_t add_step;             //  and >0 while it makes its own library calls
    RowBatch *pending_rows;       // rows of finished addConstraint calls not yet given
    Py_ssize_t pending_entry;     //  to the library (add_constraints.h): their first
    int32_t pending_first;        //  list entry and row, how many; pending_known is 1
    int32_t pending_count;        //  while pending_first is the library's row count
    uint8_t pending_known;        //  plus pending_count
    UserFunctionRegistry *userfuncs;
    PyObject *module_ref;      // the module, kept alive while the problem exists
    ProblemObject *live_prev;  // links of module_state.live_problems
    ProblemObject *live_next;
};

extern PyTypeObject problem_type;
/// The methods of korvex.problem (api/problem_method_table.cpp).
extern PyMethodDef problem_methods[];

/// Registers every callback entry of `source` on `destination`, kind by kind in ascending
/// order (callbacks/registry.cpp). 0, or 1 with a Python error set.
int copy_callbacks(ProblemObject *destination, ProblemObject *source);
/// Empties the problem's callback registry without any library call (the library problem is
/// already gone) (callbacks/registry.cpp).
void clear_callback_registry(ProblemObject *problem);

inline bool is_problem(PyObject *obj)
{
    return PyObject_TypeCheck(obj, &problem_type);
}

/// Releases the library side of a problem; the Python object stays alive and later library
/// use reports "Problem is not initialized". A callback's temporary problem only forgets the
/// handles it borrowed.
void teardown_problem(ProblemObject *prob);

/// The finaliser of korvex.problem: a problem with a destroy callback (setcbdestroy) is torn
/// down here, before its weak references are cleared, so that the callback gets a problem it
/// can still read. Any other problem is left to the deallocator.
void finalize_problem(PyObject *self);

/// After a library call on `prob`: makes an exception stored by a callback the pending error
/// (reporting a masked library error text as unraisable). Nothing for a temporary problem.
void reraise_callback_exception(ProblemObject *prob, int result);

/// The library's message callback registered for every problem (data: the ProblemObject).
void solver_message_callback(KRVNprob prob, void *data, const char *msg, int len, int msgtype);

/// Releases every branching object of the problem (library handle destroyed, links cut).
void release_branch_objects(ProblemObject *prob);

/// Applies the module's default controls to a new problem. 0 or -1 with an exception set.
int apply_default_controls(ProblemObject *prob);

/// The problem's `__init__` (also used by problem.reset). 0 or -1 with an exception set.
int problem_init(PyObject *self, PyObject *args, PyObject *kwargs);

/// The variable, constraint or set list holds linked objects (its id map is absent).
bool has_linked_objects(const ProblemObject *prob);
/// Unlinked objects were added to the problem (some id map exists).
bool has_unlinked_objects(const ProblemObject *prob);
/// Nonlinear rows or a nonlinear objective are held by the companion problem.
inline bool has_nonlinear_content(const ProblemObject *prob)
{
    return prob->nonlinear_count != 0 || prob->nonlinear_objective != 0;
}
/// InterfaceError "<what> properties are not available when problem is presolved or in a
/// callback" (-1) for a callback's problem, a problem in use and a presolved one; else 0.
int check_problem_properties_available(ProblemObject *prob, const char *what);
/// Sets *flag to 1 when the problem has MIP entities, sets, general or piecewise-linear
/// constraints. Library code (the first failing read).
int is_mixed_integer_problem(ProblemObject *prob, int *flag);
/// ModelError for a deleted, linked or uninitialised variable; a DeprecationWarning for one
/// that was added to a problem before. 0 or -1.
int check_unlinked_var_addable(PyObject *var);

/// Parks the pending exception raised in a callback of `prob` (the owning problem) until the
/// library call returns. True when parked; false when nothing was pending or the exception
/// went to the unraisable hook (no cell, or one already parked).
bool relay_callback_exception(ProblemObject *prob, const char *callback_name);

/// Takes the companion's augmented problem down before the objective changes. Library code;
/// a failure has been raised.
int undo_nonlinear_construction(ProblemObject *prob);

/// Gives the rows waiting in `home` to the library; 0, or -1 with an exception set (the rows
/// and their constraints are then taken back). Forgets the known row count either way.
int flush_pending_rows(ProblemObject *home);

/// Drops the waiting rows of a problem whose library side goes away.
void discard_pending_rows(ProblemObject *prob) noexcept;

/// True while a callback has parked an exception on the problem.
inline bool has_callback_exception(const ProblemObject *prob)
{
    return prob && !prob->parent && prob->pending_cell && *prob->pending_cell;
}

}  // namespace korvex
