// Converters that need the model objects: var, constraint and sos objects (or their names, or
// plain integers) to column, row and set indices of a problem, the vectors of such indices,
// the pool-cut vectors, and the test whether objects and names may be used at all.
#include "api/solve/branchobj.h"
#include "model/constraint.h"
#include "model/sos.h"
#include "model/var.h"
#include "module/convert.h"
#include "module/convert_frame.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/id_index_map.h"
#include "problem/problem_object.h"

#include <cstring>

namespace korvex {

using detail::build_list;
using detail::convert_iterable;

// ---- What the converters read of the model objects ------------------------------------

namespace {

// Deletion is recorded as a sentinel in the link field, the same field that otherwise names the
// owning problem. It must be ruled out before link is compared with a problem.
bool constraint_is_deleted(PyObject *con)
{
    return reinterpret_cast<ConstraintObject *>(con)->link == kDeletedProblem;
}
/// 0 none, 1 a body of unlinked variables (serial id), 2 or 3 a body of linked variables.
int constraint_link_kind(const ConstraintObject *c)
{
    // The kind sits in bits 6 and 7, so a bound_codes value of 0x80 gives 2 whatever the lower six
    // bits hold.
    return (c->bound_codes >> 6) & 3;
}
/// Nonzero while the constraint keeps its own body, bounds and name (not yet added).
int constraint_cell_count(const ConstraintObject *c)
{
    // The count sits in bits 3 to 5: a slot_info of 0x18 gives 3, and the bits on either side are
    // masked away.
    return (c->slot_info >> 3) & 7;
}
// The id is split over two fields: id_high 1 and index 5 give 4294967301. The same index field
// holds the row number once the constraint is linked, so the link kind must be known before either
// reading is used.
uint64_t constraint_serial_id(const ConstraintObject *c)
{
    return (uint64_t{c->id_high} << 32) | c->index;
}
bool sos_is_deleted(const SOSObject *s)
{
    return s->problem == kDeletedProblem;
}

/// The one object rule per kind; everything object-specific sits in these three functions
/// and the kind table below.
using ObjectRule = int (*)(ProblemObject *, PyObject *, int32_t *);

// The null context leaves the place out of the error messages, as this path does not know which
// argument the variable came from.
int var_rule(ProblemObject *prob, PyObject *obj, int32_t *out)
{
    return conv_var2colidx(prob, obj, out, nullptr);
}

int con_rule(ProblemObject *prob, PyObject *obj, int32_t *out)
{
    if (constraint_is_deleted(obj)) {
        PyErr_SetString(ModelError, "Constraint has been deleted from the problem");
        return -1;
    }
    return conv_con2rowidx(prob, obj, out);
}

// One entry per kind of index, which lets conv_obj2idx serve all three. The noun is put into the
// error messages, the type selects which objects are accepted, and the rule turns such an object
// into its index.
struct IndexKind {
    const char *noun;
    PyTypeObject *type;
    ObjectRule rule;
    int name_kind;  // KRVNgetindex: 1 rows, 2 columns, 3 sets
};

const IndexKind kColumns = {"variable", &var_type, var_rule, 2};
const IndexKind kRows = {"constraint", &constraint_type, con_rule, 1};
const IndexKind kSets = {"SOS", &sos_type, conv_sos2setidx, 3};

/// This problem, or the owner of this callback problem.
bool owned_by(ProblemObject *prob, const void *owner)
{
    // A callback problem has a parent, and the model objects a user holds name that parent as
    // their owner, so either match is accepted.
    return owner == prob || (prob->parent != nullptr && owner == prob->parent);
}

// Turns an integer, a model object or a name into an index, tried in that order. Integers are
// accepted even when refuse_objects is set, because they need no lookup. Returns 0 with the index
// in out, or -1 with a Python error set; out is written here only on success.
int conv_obj2idx(const IndexKind &kind, ProblemObject *prob, PyObject *obj, int32_t *out,
                 bool refuse_objects)
{
    if (is_integer_object(obj)) {
        long long v = PyLong_AsLongLong(obj);
        // -1 is both a legal value and the error result of PyLong_AsLongLong, so only a pending
        // exception tells them apart.
        if (v == -1 && PyErr_Occurred()) {
            return -1;
        }
        // -1 goes to the library unchanged; the library checks indices against its counts.
        if (v < -1 || v > 2147483647LL) {
            PyErr_Format(InterfaceError, "Invalid %s index", kind.noun);
            return -1;
        }
        *out = static_cast<int32_t>(v);
        return 0;
    }
    // The type must match exactly, so an instance of a subclass is turned away as if it were of a
    // foreign type.
    bool is_object = Py_TYPE(obj) == kind.type;
    if (!is_object && !PyUnicode_Check(obj)) {
        PyErr_Format(InterfaceError, "Value is not a %s or %s index", kind.noun, kind.noun);
        return -1;
    }
    // This follows the type test, so a value of a wrong type gets the message about its type even
    // while objects and names are refused.
    if (refuse_objects) {
        PyErr_Format(InterfaceError,
                     "Cannot pass %s%s%s when problem is presolved or in a callback: use "
                     "indices instead",
                     kind.noun, " ", is_object ? "objects" : "names");
        return -1;
    }
    if (is_object) {
        return kind.rule(prob, obj, out);
    }
    std::string name;
    if (conv_str2string(obj, &name) != 0) {
        return -1;
    }
    // An unknown name is recognised by an index of -1 after a successful call. Starting from -1
    // also covers a call that leaves the index untouched.
    int index = -1;
    if (guarded_call(KRVNgetindex, "KRVNgetindex", prob, kind.name_kind, name.c_str(), &index) !=
        0) {
        raise_lib_error(reinterpret_cast<PyObject *>(prob), nullptr);
        return -1;
    }
    if (index == -1) {
        PyErr_Format(InterfaceError, "Unknown %s: %s", kind.noun, name.c_str());
        return -1;
    }
    *out = index;
    return 0;
}

}  // namespace

// Resolves a variable in one of two ways: a linked one carries its owner and its column number, an
// unlinked one only an id that is looked up in this problem's map. The optional context is woven
// into each message, so "rhs" gives "Variable in rhs is not initialized" and null gives "Variable
// is not initialized".
int conv_var2colidx(ProblemObject *prob, PyObject *var, int32_t *out, const char *context)
{
    const char *in = context != nullptr ? " in " : "";
    const char *ctx = context != nullptr ? context : "";
    auto *v = reinterpret_cast<VarObject *>(var);
    if (var_is_deleted(v)) {
        PyErr_Format(ModelError, "Variable%s%s has been deleted from the problem", in, ctx);
        return -1;
    }
    // An owner marks the linked case, where index is the column number itself and no map is
    // consulted.
    if (v->problem != nullptr) {
        if (!owned_by(prob, v->problem)) {
            PyErr_Format(ModelError, "Variable%s%s is from a different problem", in, ctx);
            return -1;
        }
        *out = static_cast<int32_t>(v->index);
        return 0;
    }
    // Without an owner the id decides: 0 means the variable was not set up, and an id absent from
    // the map means that this problem did not take the variable. On success id_index_find supplies
    // the column through out.
    uint64_t id = var_id(v);
    if (id == 0) {
        PyErr_Format(ModelError, "Variable%s%s is not initialized", in, ctx);
        return -1;
    }
    if (!id_index_find(prob->unlinked_var_ids, id, out)) {
        PyErr_Format(ModelError, "Variable%s%s does not belong to this problem", in, ctx);
        return -1;
    }
    return 0;
}

// The link kind decides how the row is found: kind 1 goes through the serial id, kinds 2 and 3
// through the link and the stored row number. The deletion test precedes both, since the sentinel
// would otherwise be reported as a different problem.
int conv_con2rowidx(ProblemObject *prob, PyObject *con, int32_t *out)
{
    auto *c = reinterpret_cast<ConstraintObject *>(con);
    int link_kind = constraint_link_kind(c);
    bool holds_cells = constraint_cell_count(c) != 0;
    // A deleted constraint answers as such whichever way it arrives.
    if (constraint_is_deleted(con)) {
        PyErr_SetString(ModelError, "Constraint has been deleted from the problem");
        return -1;
    }
    // There is no body to follow here. The cell count separates a constraint that holds content of
    // its own from one that was not initialized at all.
    if (link_kind == 0) {
        PyErr_SetString(ModelError, holds_cells ? "Constraint does not belong to any problem"
                                                : "Constraint is not initialized");
        return -1;
    }
    // Membership is settled by the id map alone, so the cells are not consulted in this branch.
    if (link_kind == 1) {
        uint64_t id = constraint_serial_id(c);
        if (id == 0) {
            PyErr_SetString(ModelError, "Constraint is not initialized");
            return -1;
        }
        if (!id_index_find(prob->unlinked_con_ids, id, out)) {
            PyErr_SetString(ModelError, "Constraint does not belong to this problem");
            return -1;
        }
        return 0;
    }
    // A constraint of linked variables that still holds its cells has not been added as a row, so
    // its index must not be read as a row number.
    if (holds_cells) {
        PyErr_SetString(ModelError, "Constraint does not belong to any problem");
        return -1;
    }
    if (!owned_by(prob, c->link)) {
        PyErr_SetString(ModelError, "Constraint is from a different problem");
        return -1;
    }
    *out = static_cast<int32_t>(c->index);
    return 0;
}

// The index field has two meanings: with an owner it holds the set number in its low 32 bits,
// without one it is the id to look up in the map, where 0 stands for an uninitialized set.
int conv_sos2setidx(ProblemObject *prob, PyObject *sos, int32_t *out)
{
    auto *s = reinterpret_cast<SOSObject *>(sos);
    if (sos_is_deleted(s)) {
        PyErr_SetString(ModelError, "SOS has been deleted from the problem");
        return -1;
    }
    if (s->problem != nullptr) {
        if (!owned_by(prob, s->problem)) {
            PyErr_SetString(ModelError, "SOS is from a different problem");
            return -1;
        }
        *out = static_cast<int32_t>(s->index & 0xFFFFFFFF);
        return 0;
    }
    if (s->index == 0) {
        PyErr_SetString(ModelError, "SOS is not initialized");
        return -1;
    }
    if (!id_index_find(prob->unlinked_sos_ids, static_cast<uint64_t>(s->index), out)) {
        PyErr_SetString(ModelError, "SOS does not belong to this problem");
        return -1;
    }
    return 0;
}

int conv_obj2colidx(ProblemObject *prob, PyObject *obj, int32_t *out, bool refuse_objects)
{
    return conv_obj2idx(kColumns, prob, obj, out, refuse_objects);
}

int conv_obj2rowidx(ProblemObject *prob, PyObject *obj, int32_t *out, bool refuse_objects)
{
    return conv_obj2idx(kRows, prob, obj, out, refuse_objects);
}

int conv_obj2setidx(ProblemObject *prob, PyObject *obj, int32_t *out, bool refuse_objects)
{
    return conv_obj2idx(kSets, prob, obj, out, refuse_objects);
}

// Has three results: 1 when the problem may be changed, 0 when it may not, and -1 with a
// ModelError when it has no handle. A result of 0 sets no Python error, so the caller must raise
// its own, as require_modifiable_problem does.
int problem_is_modifiable(ProblemObject *prob)
{
    // Tested before the handle, so a callback problem gives 0 rather than the error about
    // initialization.
    if (prob->parent != nullptr) {
        return 0;
    }
    if (prob->prob == nullptr) {
        PyErr_SetString(ModelError, "Problem is not initialized");
        return -1;
    }
    int inuse = 0;
    // A failed query counts as not modifiable, as does one that reports the problem in use; the
    // library's error is not raised.
    if (KRVNisprobinuse(prob->prob, &inuse) != 0 || inuse) {
        return 0;
    }
    int state = 0;
    if (KRVNgetintattrib(prob->prob, KRVN_ATTR_PRESOLVESTATE, &state) != 0) {
        return 0;
    }
    // Either bit is enough to refuse: a finished presolve that is still in force, or one that is
    // running.
    return (state & (KRVN_PRESOLVESTATE_PRESOLVED | KRVN_PRESOLVESTATE_RUNNING)) ? 0 : 1;
}

// Reduces the three results to 0 or -1, and a Python error is set in both failing cases. The error
// raised for a missing handle is kept rather than replaced by the message about presolve.
int require_modifiable_problem(ProblemObject *prob, const char *what)
{
    const int modifiable = problem_is_modifiable(prob);
    if (modifiable < 0) {
        return -1;
    }
    if (!modifiable) {
        PyErr_Format(InterfaceError,
                     "%s properties are not available when problem is presolved or in a callback",
                     what);
        return -1;
    }
    return 0;
}

// ---- Vectors of indices and cuts -----------------------------------------------------------

namespace {

// A NumPy array of integers -1..2147483647 in one step: they go to the library unchanged, as
// integer elements do in conv_obj2idx, and the library checks them against its counts.
bool index_array2vec(PyObject *iterable, std::vector<int32_t> &out)
{
    return integer_array2vec(iterable, out, -1, 2147483647LL);
}

}  // namespace

int conv_iter2colvec(ProblemObject *prob, const char *argname, std::vector<int32_t> &out,
                     PyObject *iterable, bool refuse_objects)
{
    // An integer array skips the conversion of single items and with it the refuse_objects test,
    // which agrees with conv_obj2idx accepting integers in either case. Other input is converted
    // item by item.
    if (index_array2vec(iterable, out))
        return 0;
    return convert_iterable(argname, out, iterable, [&](PyObject *item, int32_t &v) {
        return conv_obj2colidx(prob, item, &v, refuse_objects);
    });
}

int conv_iter2rowvec(ProblemObject *prob, const char *argname, std::vector<int32_t> &out,
                     PyObject *iterable, bool refuse_objects)
{
    if (index_array2vec(iterable, out))
        return 0;
    return convert_iterable(argname, out, iterable, [&](PyObject *item, int32_t &v) {
        return conv_obj2rowidx(prob, item, &v, refuse_objects);
    });
}

int conv_iter2setvec(ProblemObject *prob, std::vector<int32_t> &out, PyObject *iterable,
                     bool refuse_objects)
{
    if (index_array2vec(iterable, out))
        return 0;
    // The argument name is fixed here, while the row and column versions take it from the caller.
    return convert_iterable("setind", out, iterable, [&](PyObject *item, int32_t &v) {
        return conv_obj2setidx(prob, item, &v, refuse_objects);
    });
}

int conv_iter2cutvec(const char *argname, std::vector<KRVNcut> &out, PyObject *iterable)
{
    return convert_iterable(argname, out, iterable, [](PyObject *item, KRVNcut &v) {
        // Only the exact type is accepted, because the cast below reads the cut straight from the
        // object's memory layout.
        if (Py_TYPE(item) != &poolcut_type) {
            PyErr_SetString(InterfaceError, "Value is not a poolcut object");
            return -1;
        }
        v = reinterpret_cast<PoolcutObject *>(item)->cut;
        return 0;
    });
}

void conv_cutvec2list(PyObject **slot, const std::vector<KRVNcut> &v)
{
    build_list(slot, v, [](KRVNcut cut) {
        PyObject *obj = poolcut_type.tp_alloc(&poolcut_type, 0);
        // The handle is stored only if the allocation succeeded; otherwise null is handed back to
        // build_list.
        if (obj != nullptr) {
            reinterpret_cast<PoolcutObject *>(obj)->cut = cut;
        }
        return obj;
    });
}

}  // namespace korvex
