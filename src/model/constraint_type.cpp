// korvex.constraint: the type object, the constructor, copy, getBody, the truth value, the text
// form and release. Storage is in constraint_slots.cpp, attributes in constraint_attrs.cpp.
#include "model/constraint.h"
#include "model/constraint_body.h"
#include "model/operands.h"
#include "module/errors.h"
#include "module/legacy_args.h"
#include "module/problem_hold.h"
#include "module/static_type.h"

#include <cmath>

namespace korvex {

namespace {

// Turns the constructor arguments into one lb/ub pair and a private body, and supplies the type
// object's slots for creation, copying, truth value, text and release. Construction parses, checks
// which arguments may go together, converts the numbers, copies the body or takes over a source
// constraint, and writes to self in the last step, so a rejected argument leaves self without
// parts. The link state steers the rest: a constraint linked to a problem can be neither copied
// nor used as a source, and its body is read back from the library instead of from the object.
constexpr double kInfinity = 1e20;

// An explicit None counts the same as an omitted argument, so lb=None leaves the lower bound
// infinite.
bool given(PyObject *obj)
{
    return obj && obj != Py_None;
}

/// A number argument: anything with a float value except a NumPy array of one or more
/// dimensions. 1 number (in *x), 0 not a number (no error pending), -1 never.
int bound_value(PyObject *obj, double *x)
{
    if (is_ndarray(obj)) {
        // A failed ndim lookup or conversion ends as n == -1, which is refused like a real
        // dimension count above 0. The error is cleared because the caller reports with its own
        // text.
        PyObject *ndim = PyObject_GetAttrString(obj, "ndim");
        long n = ndim ? PyLong_AsLong(ndim) : -1;
        Py_XDECREF(ndim);
        PyErr_Clear();
        if (n != 0)
            return 0;
    }
    *x = PyFloat_AsDouble(obj);
    // PyFloat_AsDouble returns -1.0 both for the number -1 and for a failure, so the pending error
    // decides: a bound of -1.0 is accepted, a string is not.
    if (*x == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    return 1;
}

// Turns the "not a number" answer into a ModelError with the given text, and from 1/0 to the 0/-1
// convention used by the constructor steps.
int convert_number(PyObject *obj, double *x, const char *text)
{
    if (!bound_value(obj, x))
        return model_error_int(text);
    return 0;
}

/// The single element of a zero-dimensional NumPy array of object references, else the
/// object itself (new reference).
PyObject *unwrap_scalar_array(PyObject *obj)
{
    if (!is_ndarray(obj))
        return new_ref(obj);
    Ref ndim(PyObject_GetAttrString(obj, "ndim"));
    if (!ndim)
        return nullptr;
    long n = PyLong_AsLong(ndim.get());
    if (n == -1 && PyErr_Occurred())
        return nullptr;
    if (n != 0)
        return new_ref(obj);
    Ref dtype(PyObject_GetAttrString(obj, "dtype"));
    if (!dtype)
        return nullptr;
    Ref hasobject(PyObject_GetAttrString(dtype.get(), "hasobject"));
    if (!hasobject)
        return nullptr;
    // A zero-dimensional array of plain numbers is passed on as it is; just the object case is
    // opened, since there the element may be a modelling object.
    int holds_objects = PyObject_IsTrue(hasobject.get());
    if (holds_objects < 0)
        return nullptr;
    if (!holds_objects)
        return new_ref(obj);
    // Indexing with the empty tuple, a[()] in Python, is how NumPy hands out the element of an
    // array without dimensions.
    Ref key(PyTuple_New(0));
    if (!key)
        return nullptr;
    return PyObject_GetItem(obj, key.get());
}

// The pointers are not released here, so they must not outlive the call's args and kwargs. Null
// means omitted, and type 0 means no type was given.
struct ConstructorArgs {
    PyObject *constraint = nullptr, *body = nullptr, *lb = nullptr, *ub = nullptr;
    PyObject *rhs = nullptr, *name = nullptr, *rhsrange = nullptr;
    int type = 0;
};

// The order of the tests matters: a source constraint is settled first, and once rhs together with
// bounds is refused, the later tests can treat the two forms as exclusive. With a body, rhs=5
// needs a type, while lb=1 alone is enough.
int validate_combination(const ConstructorArgs &a)
{
    const bool has_bounds = given(a.lb) || given(a.ub);
    if (given(a.constraint)) {
        if (given(a.body) || given(a.rhs) || given(a.rhsrange) || has_bounds || a.type != 0)
            return model_error_int(
                "When the constraint argument is provided, no other "
                "arguments except the name may be provided");
        return 0;
    }
    if (!given(a.body))
        return model_error_int("Constraint body must be provided");
    if (given(a.rhsrange) && !given(a.rhs))
        return model_error_int(
            "When rhsrange argument is provided, rhs argument must also be "
            "provided");
    if (given(a.rhs) && has_bounds)
        return model_error_int("Cannot provide both right-hand side and bounds arguments");
    if (given(a.rhs) && a.type == 0)
        return model_error_int("Constraint type must be provided");
    if (given(a.rhs) && a.type == kRange && !given(a.rhsrange))
        return model_error_int("Range constraints require the rhsrange argument");
    if (!given(a.rhs) && !has_bounds)
        return model_error_int("Constraint right-hand side or bounds must be provided");
    // The range type is tolerated next to lb and ub, because a pair of bounds already describes a
    // range.
    if (has_bounds && a.type != 0 && a.type != kRange)
        return model_error_int("Cannot provide both type and bounds arguments");
    return 0;
}

// Starts from an unbounded row and narrows it. A side that is not given stays at -1e20 or 1e20,
// which is also the outcome for the source form until take_source overwrites both.
int convert_bounds(const ConstructorArgs &a, double *lb, double *ub)
{
    *lb = -kInfinity;
    *ub = kInfinity;
    if (given(a.lb) &&
        convert_number(a.lb, lb, "Invalid lower bound argument: expected a number") < 0)
        return -1;
    if (given(a.ub) &&
        convert_number(a.ub, ub, "Invalid upper bound argument: expected a number") < 0)
        return -1;
    // The margin lets rounding through: lb=5.0000005 with ub=5 is accepted, lb=5.1 with ub=5 is
    // not.
    if (*lb > *ub + 1e-6)
        return model_error_int("Constraint defined infeasible: lower bound > upper bound");
    if (!given(a.rhs))
        return 0;
    double rhs = 0, range = 0;
    if (convert_number(a.rhs, &rhs, "Invalid rhs argument: expected a number") < 0)
        return -1;
    if (given(a.rhsrange) &&
        convert_number(a.rhsrange, &range, "Invalid rhsrange argument: expected a number") < 0)
        return -1;
    // Type 0 cannot arrive here, since validate_combination refuses an rhs without a type. For
    // rhs=10 and rhsrange=-4 the range case gives lb=6 and ub=10.
    switch (a.type) {
    case kLeq: *ub = rhs; break;
    case kGeq: *lb = rhs; break;
    case kEq: *lb = *ub = rhs; break;
    case kRange:  // the range's sign is ignored
        *lb = rhs - std::fabs(range);
        *ub = rhs;
        break;
    case kNonbinding: break;
    default:
        PyErr_Format(ModelError, "Invalid type %d: expected korvex.leq, korvex.geq, korvex.eq",
                     a.type);
        return -1;
    }
    return 0;
}

/// Body, bounds and link kind of the source given as constraint argument. The body is a
/// copy, so that later in-place changes of either constraint's body leave the other alone.
int take_source(PyObject *arg, Ref *body, double *lb, double *ub)
{
    // The type must match exactly, so an instance of a Python subclass is refused. A bool is
    // accepted and becomes a constant constraint.
    if (Py_TYPE(arg) != &constraint_type && !PyBool_Check(arg))
        return model_error_int("Invalid constraint object passed to korvex.constraint");
    // Holds either the new constant constraint or an extra reference to arg, so both cases are
    // released the same way on each return.
    Ref source;
    if (PyBool_Check(arg)) {
        source.reset(make_constant_constraint(arg == Py_True));
        if (!source)
            return -1;
    }
    else {
        source.reset(new_ref(arg));
    }
    PyObject *src = source.get();
    if (check_constraint_state(src) < 0)
        return -1;
    if (as_constraint(src)->linked())
        return model_error_int(
            "Cannot create a constraint from an existing constraint that "
            "has already been added to a problem");
    // A source without a body leaves *body null, and the new constraint then gets none either.
    if (PyObject *b = as_constraint(src)->body()) {
        body->reset(copy_scaled_operand(b, 1.0));
        if (!*body)
            return -1;
    }
    *lb = get_constraint_lb(src);
    *ub = get_constraint_ub(src);
    return 0;
}

int constraint_init(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return entry_frame<int>(-1, [&]() -> int {
        // Python code can call __init__ again on a finished object; refusing that keeps the parts
        // from being replaced under a constraint that may be in use.
        if (as_constraint(self)->initialized()) {
            PyErr_SetString(InterfaceError, "Cannot re-initialize a constraint");
            return -1;
        }
        // Both keyword lists, the format string and the addresses below must keep one common
        // order. The lists differ in the fifth name, where "sense" is the older spelling of "type"
        // and the value is read as a C int.
        static const char *const keywords[] = {"constraint", "body", "lb",       "ub",   "type",
                                               "rhs",        "name", "rhsrange", nullptr};
        static const char *const old_keywords[] = {
            "constraint", "body", "lb", "ub", "sense", "rhs", "name", "rhsrange", nullptr};
        ConstructorArgs a;
        if (!legacy::parse_args_with_old_names(args, kwargs, "|OOOOiOOO", keywords, old_keywords,
                                               &a.constraint, &a.body, &a.lb, &a.ub, &a.type,
                                               &a.rhs, &a.name, &a.rhsrange))
            return -1;
        if (validate_combination(a) < 0)
            return -1;
        double lb = 0, ub = 0;
        if (convert_bounds(a, &lb, &ub) < 0)
            return -1;
        if (given(a.name) && !PyUnicode_Check(a.name))
            return model_error_int("Constraint name must be a string");
        Ref body;
        if (given(a.body)) {
            // element owns what may be a fresh reference from the array, so it has to live until
            // the body has been copied from it.
            Ref element(unwrap_scalar_array(a.body));
            if (!element)
                return -1;
            if (get_operand_kind(element.get()) == kInvalidOperand) {
                // The error left by the kind check is dropped in favour of one that names the
                // constraint body.
                PyErr_Clear();
                return model_error_int("Invalid expression passed as body of constraint");
            }
            // The constraint keeps its own body: the caller's expression or node may change
            // in place afterwards.
            body.reset(copy_scaled_operand(element.get(), 1.0));
            if (!body)
                return -1;
        }
        // Runs after convert_bounds on purpose: it replaces the unbounded defaults with the
        // source's own bounds.
        if (given(a.constraint) && take_source(a.constraint, &body, &lb, &ub) < 0)
            return -1;
        return set_constraint_parts(self, lb, ub, body.get(), given(a.name) ? a.name : nullptr);
    });
}

// tp_alloc returns zeroed memory, the state that constraint_init takes for an object not yet
// initialized.
PyObject *constraint_new(PyTypeObject *type, PyObject *, PyObject *)
{
    return type->tp_alloc(type, 0);
}

// The cells are reached through self, so they go before its memory does.
void constraint_dealloc(PyObject *self)
{
    release_constraint_cells(self);
    Py_TYPE(self)->tp_free(self);
}

PyObject *constraint_repr(PyObject *self)
{
    return entry_frame<PyObject *>(nullptr, [&] { return constraint_name(self); });
}

// The answer is 1 whatever the constraint holds. When Python is set to raise warnings as errors,
// the warning fails and -1 passes that exception on.
int constraint_bool(PyObject *)
{
    return entry_frame<int>(-1, [&] {
        return warn_deprecated(9, 6, "compare Korvex objects with korvex.is_equal()") < 0 ? -1 : 1;
    });
}

PyObject *copy_constraint(PyObject *self)
{
    ConstraintObject *c = as_constraint(self);
    if (check_constraint_state(self) < 0)
        return nullptr;
    if (c->linked())
        return model_error(
            "Constraint cannot be copied because it has been added to a "
            "problem");
    PyObject *body = c->body();
    if (!body)
        return model_error("Constraint cannot be copied because it has no body");
    Ref body_copy(copy_scaled_operand(body, 1.0));
    if (!body_copy)
        return nullptr;
    Ref name;
    // A cell index of 0 means no name, and the copy then stays unnamed; a constraint "c1" gives
    // "c1_copy".
    if (c->name_cell()) {
        name.reset(PyUnicode_FromFormat("%S_copy", c->cells()[c->name_cell()].object));
        if (!name)
            return nullptr;
    }
    PyTypeObject *type = Py_TYPE(self);
    // Allocates with the object's own type, so a subclass instance copies to the same subclass,
    // but its __init__ does not run: the parts are written directly below, including the link
    // kind, which the constructor does not pass.
    Ref copy(type->tp_alloc(type, 0));
    if (!copy)
        return nullptr;
    if (set_constraint_parts_with_kind(copy.get(), get_constraint_lb(self), get_constraint_ub(self),
                                       body_copy.get(), name.get(), c->link_kind()) < 0)
        return nullptr;
    return copy.release();
}

PyObject *constraint_copy(PyObject *self, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&] { return copy_constraint(self); });
}

PyObject *constraint_getBody(PyObject *self, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        ConstraintObject *c = as_constraint(self);
        if (check_constraint_state(self) < 0)
            return nullptr;
        // The caller gets a copy it may change freely, or None when no body was set.
        if (c->unlinked()) {
            PyObject *body = c->body();
            return body ? copy_scaled_operand(body, 1.0) : new_none_ref();
        }
        // read back from the library
        return read_with_owner_held(self, "korvex.constraint.getBody",
                                    [&] { return constraint_get_body(self, nullptr); });
    });
}

PyMethodDef constraint_methods[] = {
    {"copy", constraint_copy, METH_NOARGS, "A copy of a constraint that is not in a problem."},
    {"getBody", constraint_getBody, METH_NOARGS, "The constraint's body."},
    {"getSlack", constraint_getSlack, METH_NOARGS, "The row's slack in the solution."},
    {"getDual", constraint_getDual, METH_NOARGS, "The row's dual value in the solution."},
    {nullptr, nullptr, 0, nullptr},
};

// Value initialization leaves the other number slots null, so the type itself defines no
// arithmetic.
PyNumberMethods constraint_number = [] {
    PyNumberMethods n = {};
    n.nb_bool = constraint_bool;
    return n;
}();

}  // namespace

// Python code may subclass the type, though take_source does not accept such instances as a
// source. str() and repr() share one function.
PyTypeObject constraint_type = [] {
    PyTypeObject t = make_static_type(
        "korvex.constraint", sizeof(ConstraintObject), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
        "A constraint lb <= body <= ub.\n\n"
        "Attributes: lb, ub, rhs, rhsrange, type, name, index (None for a constraint not in a "
        "problem).\n\n"
        "korvex.constraint(constraint=None, body=None, lb=None, ub=None, type=0, rhs=None, "
        "name=None, rhsrange=None)");
    t.tp_dealloc = constraint_dealloc;
    t.tp_repr = constraint_repr;
    t.tp_str = constraint_repr;
    t.tp_as_number = &constraint_number;
    t.tp_getattro = constraint_getattro;
    t.tp_setattro = constraint_setattro;
    t.tp_init = constraint_init;
    t.tp_new = constraint_new;
    t.tp_methods = constraint_methods;
    return t;
}();

}  // namespace korvex
