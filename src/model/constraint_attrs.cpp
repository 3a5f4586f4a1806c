// Attributes of korvex.constraint (lb, ub, rhs, rhsrange, type, name, index, the deprecated
// body, __dict__) and the solution queries getSlack and getDual. Unlinked constraints answer
// from their own cells; linked ones read and write their row in the optimizer library.
#include "model/constraint.h"
#include "model/operands.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/problem_hold.h"

#include <cmath>
#include <cstring>
#include <string>

namespace korvex {

namespace {

// Bounds at or beyond this magnitude mean "no bound". The same value must be used by the unlinked
// storage, since the readers and write_type hand it to set_constraint_lb and set_constraint_ub,
// which recognise it as infinite.
constexpr double kInfinity = 1e20;

// Meaningful for a linked constraint only: for an unlinked one the same pointer field addresses
// its cells.
PyObject *problem_object(ConstraintObject *c)
{
    return reinterpret_cast<PyObject *>(c->problem());
}

// Ends a linked read or write after a failed library call.
template <class R>
R lib_failure(ConstraintObject *c, R fail)
{
    // Raises the Python error for the owning problem; the caller just returns `fail`. Where the
    // failure value is a null pointer the callers spell out R, because a bare nullptr would be
    // deduced as its own type.
    raise_lib_error(problem_object(c), nullptr);
    return fail;
}

/// Library letter of a row type code, 0 for a code outside 1..5.
char row_letter(long code)
{
    // The order must follow ConstraintType, because the code minus one is the index: kGeq is 2 and
    // picks letters[1], 'G'.
    static const char letters[] = {'L', 'G', 'E', 'R', 'N'};
    return code >= 1 && code <= 5 ? letters[code - 1] : 0;
}

// Inverse of row_letter. 0 is free to mean "unknown letter" because the row types start at 1.
int row_code(char letter)
{
    switch (letter) {
    case 'L': return kLeq;
    case 'G': return kGeq;
    case 'E': return kEq;
    case 'R': return kRange;
    case 'N': return kNonbinding;
    default: return 0;
    }
}

// Shared by the linked and unlinked paths of write_type, so both refuse a bad code with the same
// ModelError. Returns -1 so that the caller can return the call itself.
int invalid_row_type(long code)
{
    PyErr_Format(ModelError,
                 "Invalid row type %d: expected one of korvex.leq, korvex.geq, korvex.eq, etc.",
                 static_cast<int>(code));
    return -1;
}

// The row's type code from the library; 0 with SolverError for an unknown letter, -1 with a
// library failure.
int linked_row_type(ConstraintObject *c, int32_t row, char *letter)
{
    // The first and last row are the same, so the library writes exactly one letter and a single
    // char is enough room.
    if (guarded_call_KRVNgetrowtype(c->problem(), letter, row, row) != 0)
        return lib_failure(c, -1);
    int code = row_code(*letter);
    // An unknown letter ends as -1, just like a library failure, so callers need only test for a
    // negative result.
    if (!code) {
        PyErr_Format(SolverError, "Unexpected row type %c from KRVNgetrowtype", *letter);
        return -1;
    }
    return code;
}

// lb (lower true) or ub of a linked row.
PyObject *linked_bound(ConstraintObject *c, bool lower)
{
    // The library keeps a right-hand side and a range instead of two bounds, so both bounds are
    // derived from the row letter. An 'R' row with rhs 10 and range 4 reads as lb 6 and ub 10.
    int32_t row = 0;
    if (get_linked_constraint_row(reinterpret_cast<PyObject *>(c), &row) < 0)
        return nullptr;
    char letter = 0;
    if (linked_row_type(c, row, &letter) < 0)
        return nullptr;
    double rhs = 0;
    if (guarded_call_KRVNgetrhs(c->problem(), &rhs, row, row) != 0)
        return lib_failure<PyObject *>(c, nullptr);
    double value = 0;
    if (lower) {
        // Only 'R' needs the second library call. 'L' and 'N' rows have no lower side and take the
        // default.
        switch (letter) {
        case 'E':
        case 'G': value = rhs; break;
        case 'R': {
            double range = 0;
            if (guarded_call_KRVNgetrhsrange(c->problem(), &range, row, row) != 0)
                return lib_failure<PyObject *>(c, nullptr);
            value = rhs - range;
            break;
        }
        default: value = -kInfinity; break;
        }
    }
    else {
        // For 'L', 'E' and 'R' the right-hand side is itself the upper bound, so the range is not
        // needed here.
        value = letter == 'G' || letter == 'N' ? kInfinity : rhs;
    }
    return PyFloat_FromDouble(value);
}

// Reads one double of the constraint's row through any getter that takes a first and last row;
// read_rhs and read_rhsrange differ only in the getter they pass.
PyObject *linked_value(ConstraintObject *c, int (*getter)(ProblemObject *, double *, int, int))
{
    int32_t row = 0;
    if (get_linked_constraint_row(reinterpret_cast<PyObject *>(c), &row) < 0)
        return nullptr;
    double value = 0;
    if (getter(c->problem(), &value, row, row) != 0)
        return lib_failure<PyObject *>(c, nullptr);
    return PyFloat_FromDouble(value);
}

// Used once a constraint is known to be unusable: the check is called for the error it sets, and
// its result is dropped.
PyObject *state_failure(PyObject *self)
{
    check_constraint_state(self);
    return nullptr;
}

// ---- Readers -------------------------------------------------------------------------------

PyObject *read_lb(PyObject *self)
{
    // Pattern of the readers for lb, ub, rhs, rhsrange and type: refuse a deleted or uninitialised
    // constraint, answer an unlinked one from its cells, and ask the library for a linked one. The
    // state test has to come first, because the link pointer is usable only after it.
    ConstraintObject *c = as_constraint(self);
    if (check_constraint_state(self) < 0)
        return nullptr;
    if (c->unlinked())
        return PyFloat_FromDouble(get_constraint_lb(self));
    return linked_bound(c, true);
}

PyObject *read_ub(PyObject *self)
{
    ConstraintObject *c = as_constraint(self);
    if (check_constraint_state(self) < 0)
        return nullptr;
    if (c->unlinked())
        return PyFloat_FromDouble(get_constraint_ub(self));
    return linked_bound(c, false);
}

PyObject *read_rhs(PyObject *self)
{
    ConstraintObject *c = as_constraint(self);
    if (check_constraint_state(self) < 0)
        return nullptr;
    if (c->unlinked())
        return PyFloat_FromDouble(get_constraint_rhs(self));
    return linked_value(c, guarded_call_KRVNgetrhs);
}

PyObject *read_rhsrange(PyObject *self)
{
    ConstraintObject *c = as_constraint(self);
    if (check_constraint_state(self) < 0)
        return nullptr;
    if (c->unlinked()) {
        // A missing side counts as 1e20, so a constraint without bounds would give 2e20; the cap
        // keeps the answer at 1e20. Bounds 2 and 5 give 3.
        double range = get_constraint_ub(self) - get_constraint_lb(self);
        return PyFloat_FromDouble(range > kInfinity ? kInfinity : range);
    }
    return linked_value(c, guarded_call_KRVNgetrhsrange);
}

PyObject *read_type(PyObject *self)
{
    ConstraintObject *c = as_constraint(self);
    if (check_constraint_state(self) < 0)
        return nullptr;
    if (c->unlinked())
        return PyLong_FromLong(get_constraint_type_code(self));
    // The letter is needed only to derive the code; linked_row_type has already set the error when
    // the code is negative.
    int32_t row = 0;
    if (get_linked_constraint_row(self, &row) < 0)
        return nullptr;
    char letter = 0;
    int code = linked_row_type(c, row, &letter);
    return code < 0 ? nullptr : PyLong_FromLong(code);
}

// Does not fail for a deleted constraint: it answers -1, and an unlinked one answers None because
// it has no row yet. constraint_getattro has already turned away uninitialised constraints.
PyObject *read_index(PyObject *self)
{
    ConstraintObject *c = as_constraint(self);
    if (c->deleted())
        return PyLong_FromLong(-1);
    if (c->unlinked())
        return new_none_ref();
    return PyLong_FromUnsignedLong(c->index);
}

PyObject *read_body(PyObject *self)
{
    ConstraintObject *c = as_constraint(self);
    if (check_constraint_state(self) < 0)
        return nullptr;
    // Tested before the deprecation warning, so a linked constraint gives only the error. A linked
    // constraint holds no body: link_constraint released it.
    if (c->linked()) {
        PyErr_SetString(ModelError,
                        "Constraint body is not available for linked constraints: "
                        "use constraint.getBody");
        return nullptr;
    }
    // A negative result means the warning ended as a Python exception, which must be passed on
    // instead of the body.
    if (warn_deprecated(9, 5, "access the constraint body with constraint.getBody()") < 0)
        return nullptr;
    PyObject *body = c->body();
    return body ? new_ref(body) : new_none_ref();
}

// Builds a fresh dictionary from the other readers, so its values follow the same rules as the
// single attributes. How much it holds depends on the state: a deleted constraint stops after the
// first step, and the body appears only for an unlinked constraint that has one.
PyObject *read_dict(PyObject *self)
{
    ConstraintObject *c = as_constraint(self);
    Ref dict(name_index_dict(
        c->deleted(), [&] { return constraint_name(self); }, [&] { return read_index(self); }));
    if (!dict || c->deleted())
        return dict.release();
    if (c->unlinked() && c->body() && dict_set_item_steal(dict.get(), "body", read_body(self)) < 0)
        return nullptr;
    if (c->linked()) {
        // The bounds, type and right-hand side of a linked constraint go through
        // get_linked_constraint_row, which refuses an unmodifiable problem. Stopping here returns
        // the shorter dictionary instead of failing the whole read.
        int modifiable = problem_is_modifiable(c->problem());
        if (modifiable < 0)
            return nullptr;
        if (!modifiable)
            return dict.release();
    }
    // The chain stops at the first failure; `dict` then drops the partly filled dictionary on
    // return.
    if (dict_set_item_steal(dict.get(), "lb", read_lb(self)) < 0 ||
        dict_set_item_steal(dict.get(), "ub", read_ub(self)) < 0 ||
        dict_set_item_steal(dict.get(), "type", read_type(self)) < 0 ||
        dict_set_item_steal(dict.get(), "rhs", read_rhs(self)) < 0 ||
        dict_set_item_steal(dict.get(), "rhsrange", read_rhsrange(self)) < 0)
        return nullptr;
    return dict.release();
}

// ---- Writers -------------------------------------------------------------------------------

int to_double(PyObject *value, double *x)
{
    *x = PyFloat_AsDouble(value);
    // -1.0 is also a valid number, so the error indicator decides whether the conversion failed.
    return *x == -1.0 && PyErr_Occurred() ? -1 : 0;
}

// Leaves the state test to the setters, which accept unlinked constraints only. The value is
// converted first, so a value that is not a number is reported before a deleted or linked
// constraint is.
int write_bound(PyObject *self, PyObject *value, bool lower)
{
    double x = 0;
    if (to_double(value, &x) < 0)
        return -1;
    return lower ? set_constraint_lb(self, x) : set_constraint_ub(self, x);
}

// Linked writes of rhs, rhsrange and type: one library call on the constraint's row.
int write_linked_double(ConstraintObject *c, PyObject *value,
                        int (*change)(ProblemObject *, int, const int *, const double *))
{
    // The value is converted before the row is looked up, because a user-defined __float__ can run
    // Python code; the row is then read just before the library call that uses it.
    double x = 0;
    if (to_double(value, &x) < 0)
        return -1;
    int32_t row = 0;
    if (get_linked_constraint_row(reinterpret_cast<PyObject *>(c), &row) < 0)
        return -1;
    if (change(c->problem(), 1, &row, &x) != 0)
        return lib_failure(c, -1);
    return 0;
}

// The right-hand side is not stored for an unlinked constraint, so writing it moves whichever
// bound plays that part for the current type. A linked constraint passes the value to the library
// unchanged.
int write_rhs(PyObject *self, PyObject *value)
{
    ConstraintObject *c = as_constraint(self);
    if (check_constraint_state(self) < 0)
        return -1;
    if (c->linked())
        return write_linked_double(c, value, guarded_call_KRVNchgrhs);
    double x = 0;
    if (to_double(value, &x) < 0)
        return -1;
    // The type is derived from the bounds and is read once here, so the case stays chosen even
    // though the first store of an equality briefly makes the bounds differ.
    switch (get_constraint_type_code(self)) {
    case kLeq: return set_constraint_ub(self, x);
    case kGeq: return set_constraint_lb(self, x);
    case kEq:
        if (set_constraint_lb(self, x) < 0)
            return -1;
        return set_constraint_ub(self, x);
    case kRange: {
        // The width must be taken before the upper bound changes. The range keeps its width and
        // shifts: 2..5 with a new right-hand side of 10 becomes 7..10.
        const double width = get_constraint_ub(self) - get_constraint_lb(self);
        if (set_constraint_ub(self, x) < 0)
            return -1;
        return set_constraint_lb(self, x - width);
    }
    // With both sides infinite there is no bound to move; the value is converted, then ignored,
    // and the write succeeds.
    case kNonbinding: break;
    }
    return 0;
}

// Changes the distance between the bounds of an unlinked constraint by moving one of them; a
// linked constraint passes the signed value on to the library.
int write_rhsrange(PyObject *self, PyObject *value)
{
    ConstraintObject *c = as_constraint(self);
    if (check_constraint_state(self) < 0)
        return -1;
    if (c->linked())
        return write_linked_double(c, value, guarded_call_KRVNchgrhsrange);
    double x = 0;
    if (to_double(value, &x) < 0)
        return -1;
    // A one-sided constraint gains its missing side at the range's distance from the finite
    // side, whatever the range's sign; equalities and ranges keep their signed rule, where the
    // sign chooses which side moves.
    switch (get_constraint_type_code(self)) {
    // The upper bound stays: ub 10 with a range of 4 or of -4 gives 6..10.
    case kLeq: return set_constraint_lb(self, get_constraint_ub(self) - std::fabs(x));
    case kGeq: return set_constraint_ub(self, get_constraint_lb(self) + std::fabs(x));
    case kEq:
    case kRange:
        // A non-negative range keeps the upper bound and a negative one keeps the lower. An
        // equality at 10 becomes 7..10 for 3 and 10..13 for -3; subtracting the negative x is what
        // raises the upper bound.
        if (x >= 0)
            return set_constraint_lb(self, get_constraint_ub(self) - x);
        return set_constraint_ub(self, get_constraint_lb(self) - x);
    case kNonbinding: break;
    }
    return 0;
}

// A linked row has its type changed in the library by letter. An unlinked constraint has no stored
// type, so its bounds are rewritten until get_constraint_type_code derives the wanted one.
int write_type(PyObject *self, PyObject *value)
{
    ConstraintObject *c = as_constraint(self);
    if (check_constraint_state(self) < 0)
        return -1;
    int code = 0;
    if (!PyArg_Parse(value, "i", &code))
        return -1;
    if (c->linked()) {
        // The code is checked before the row is looked up, so a bad code gives its own error
        // whatever state the problem is in.
        const char letter = row_letter(code);
        if (!letter)
            return invalid_row_type(code);
        int32_t row = 0;
        if (get_linked_constraint_row(self, &row) < 0)
            return -1;
        if (guarded_call_KRVNchgrowtype(c->problem(), 1, &row, &letter) != 0)
            return lib_failure(c, -1);
        return 0;
    }
    const ConstraintType current = get_constraint_type_code(self);
    // Returning early matters for a range: asking for kRange again keeps both bounds, while the
    // switch below would drop the lower one.
    if (code == current)
        return 0;
    // The old right-hand side becomes the finite side of the new type. For a range that is its
    // upper bound, so 2..5 changed to kGeq becomes a lower bound of 5.
    const double r = current == kNonbinding ? 0.0 : get_constraint_rhs(self);
    double lb = 0, ub = 0;
    switch (code) {
    case kLeq:
    case kRange:  // an unlinked range needs both bounds: it becomes a <= constraint
        lb = -kInfinity;
        ub = r;
        break;
    case kGeq:
        lb = r;
        ub = kInfinity;
        break;
    case kEq: lb = ub = r; break;
    case kNonbinding:
        lb = -kInfinity;
        ub = kInfinity;
        break;
    default: return invalid_row_type(code);
    }
    // Both bounds are written whatever the old type was, so no side of it survives the change.
    if (set_constraint_lb(self, lb) < 0)
        return -1;
    return set_constraint_ub(self, ub);
}

int write_body(PyObject *self, PyObject *value)
{
    ConstraintObject *c = as_constraint(self);
    if (check_constraint_state(self) < 0)
        return -1;
    if (c->linked()) {
        PyErr_SetString(ModelError,
                        "Constraint body cannot be modified once it has been added to a "
                        "problem");
        return -1;
    }
    // The new reference is taken before the old one is released, so assigning the body it already
    // has cannot free it in between. The macro stores the new pointer before the release, which
    // may run Python code.
    Py_INCREF(value);
    Py_XSETREF(c->cells()[0].object, value);
    return 0;
}

// Names that NumPy looks up on objects it is handed. None of them is in kAttributes, so
// constraint_getattro can skip the table search and go straight to the generic lookup.
bool is_array_probe(const char *name)
{
    static const char *const names[] = {"__array_interface__", "__array_priority__",
                                        "__array__",           "__array_struct__",
                                        "__array_prepare__",   "__array_wrap__"};
    for (const char *n : names) {
        if (!strcmp(name, n))
            return true;
    }
    return false;
}

using Reader = PyObject *(*)(PyObject *);
using Writer = int (*)(PyObject *, PyObject *);

// One special attribute with its handlers. A null `write` sends an assignment to Python's generic
// attribute code instead.
struct AttributeEntry {
    const char *name;
    const char *what;  // the name a busy refusal of a read gives
    Reader read;
    Writer write;
};

// Adapters that give write_bound the two-argument signature the table needs.
int write_lb(PyObject *self, PyObject *value)
{
    return write_bound(self, value, true);
}
int write_ub(PyObject *self, PyObject *value)
{
    return write_bound(self, value, false);
}
// The row number is set by link_constraint and mark_constraint_deleted, so assigning it is refused
// in each state.
int write_index(PyObject *, PyObject *)
{
    PyErr_SetString(InterfaceError, "Constraint index cannot be modified");
    return -1;
}

// Searched from the top by exact name for reads and writes alike. A new attribute needs an entry
// here, and its reader may count on an initialised constraint, while its writer must test the
// state itself.
const AttributeEntry kAttributes[] = {
    {"lb", "korvex.constraint.lb", read_lb, write_lb},
    {"ub", "korvex.constraint.ub", read_ub, write_ub},
    {"name", "korvex.constraint.name", constraint_name, set_constraint_name},
    {"body", "korvex.constraint.body", read_body, write_body},
    {"type", "korvex.constraint.type", read_type, write_type},
    {"rhs", "korvex.constraint.rhs", read_rhs, write_rhs},
    {"rhsrange", "korvex.constraint.rhsrange", read_rhsrange, write_rhsrange},
    {"index", "korvex.constraint.index", read_index, write_index},
    {"__dict__", "korvex.constraint.__dict__", read_dict, nullptr},
};

// A null result is not an error: names outside the table, such as the methods, go on to Python's
// generic lookup.
const AttributeEntry *find_attribute(const char *name)
{
    for (const AttributeEntry &entry : kAttributes) {
        if (!strcmp(entry.name, name))
            return &entry;
    }
    return nullptr;
}

// getSlack / getDual: one value of the row in the current solution, read with the
// interpreter held.
PyObject *row_result(PyObject *self, int (*reader)(KRVNprob, int *, double *, int, int),
                     const char *method, const char *what)
{
    ConstraintObject *c = as_constraint(self);
    if (check_constraint_state(self) < 0)
        return nullptr;
    // Only a linked constraint knows its row. The message points to the problem method of the
    // given name, for example problem.getSlacks(constraint).
    if (c->unlinked()) {
        PyErr_Format(InterfaceError, "For unlinked constraints, call problem.%s(constraint)",
                     method);
        return nullptr;
    }
    int32_t row = 0;
    if (get_linked_constraint_row(self, &row) < 0)
        return nullptr;
    int status = 0;
    double value = 0;
    // Must precede the read below, which asks the library for the row's value; a nonzero result
    // ends the query.
    if (give_waiting_rows(c->problem(), method) != 0)
        return nullptr;
    if (reader(problem_handle(c->problem()), &status, &value, row, row) != 0)
        return lib_failure<PyObject *>(c, nullptr);
    // The library call can succeed without a usable value, so its status is tested separately;
    // only 1 and 2 let `value` through, and otherwise the zero it started with is not mistaken for
    // a result.
    if (status != 1 && status != 2) {
        PyErr_Format(ModelError, "%s not available", what);
        return nullptr;
    }
    return PyFloat_FromDouble(value);
}

}  // namespace

PyObject *constraint_getattro(PyObject *self, PyObject *attr)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // Comes before the name is looked at, so an uninitialised constraint refuses each
        // attribute, even __class__. The readers rely on this.
        if (!as_constraint(self)->initialized())
            return state_failure(self);
        const char *name = PyUnicode_AsUTF8(attr);
        if (!name)
            return nullptr;
        if (!strcmp(name, "__class__"))
            return new_ref(reinterpret_cast<PyObject *>(&constraint_type));
        if (!is_array_probe(name)) {
            // Table entries are read with the owning problem held, under the entry's full name;
            // names that miss the table fall through to the generic lookup below.
            if (const AttributeEntry *entry = find_attribute(name))
                return read_with_owner_held(self, entry->what, [&] { return entry->read(self); });
        }
        return PyObject_GenericGetAttr(self, attr);
    });
}

int constraint_setattro(PyObject *self, PyObject *attr, PyObject *value)
{
    return entry_frame<int>(-1, [&]() -> int {
        const char *name = settable_attribute_name(attr, value);
        if (!name)
            return -1;
        // Built for the hold, which takes only a pointer to the text; the string therefore has to
        // outlive `hold`, which it does by being declared first.
        const std::string what = std::string("korvex.constraint.") + name;
        // Stays in scope until the writer has returned, so the check of the row and the library
        // call that uses it happen under one hold.
        ProblemHold hold(owning_problem(self), what.c_str());
        if (!hold)
            return -1;
        const AttributeEntry *entry = find_attribute(name);
        // There is no state test here, unlike in constraint_getattro: the writers that touch the
        // constraint make their own.
        if (entry && entry->write)
            return entry->write(self, value);
        return PyObject_GenericSetAttr(self, attr, value);
    });
}

// The row must be linked and a solution present; row_result does both tests and uses the last two
// strings only for its error messages.
PyObject *constraint_getSlack(PyObject *self, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&] {
        return read_with_owner_held(self, "korvex.constraint.getSlack", [&] {
            return row_result(self, KRVNgetslacks, "getSlacks", "Solution");
        });
    });
}

// Same path as constraint_getSlack, with the library's dual reader and its own wording for a
// missing result.
PyObject *constraint_getDual(PyObject *self, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&] {
        return read_with_owner_held(self, "korvex.constraint.getDual", [&] {
            return row_result(self, KRVNgetduals, "getDuals", "Duals");
        });
    });
}

}  // namespace korvex
