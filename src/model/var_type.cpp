// korvex.var: the type object, the deprecated constructor, release, text, hash and the
// solution queries. Names and attributes are in var_attributes.cpp, the arithmetic in
// var_arith.cpp.
#include "model/operands.h"
#include "model/type_slots.h"
#include "model/var.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/problem_hold.h"
#include "module/state.h"
#include "module/static_type.h"

#include <climits>
#include <cstdint>

namespace korvex {

namespace {

// Must equal the constant of the same name in var_unlinked.cpp, whose setters code this value in
// the flags.
constexpr double kInfinity = 1e20;

// Sets up an unlinked variable in a fixed order: parse, check the domain, assign an id, then
// store. A refused argument therefore leaves the bounds and type untouched.
int var_init(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return entry_frame<int>(-1, [&]() -> int {
        VarObject *v = as_var(self);
        if (v->problem) {
            PyErr_SetString(InterfaceError, "Cannot re-initialize a variable");
            return -1;
        }
        // Fails when the warning is turned into an exception, and construction stops with it.
        if (warn_deprecated(9, 5, "create a linked variable by calling problem.addVariable()") < 0)
            return -1;
        static const char *keywords[] = {"name", "lb", "ub", "threshold", "vartype", nullptr};
        PyObject *name = nullptr;
        double lb = 0.0, ub = kInfinity, threshold = 1.0;
        long type = 0;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|Odddl", const_cast<char **>(keywords),
                                         &name, &lb, &ub, &threshold, &type))
            return -1;
        // Without this, a binary variable created with the default upper bound would be refused by
        // check_var_domain. An explicit 1e20 is treated the same way.
        if (type == kBinary && ub == kInfinity)
            ub = 1.0;
        if (type < 0) {
            PyErr_Format(ModelError,
                         "Invalid variable type %d: expected one of korvex.binary, "
                         "korvex.continuous, etc.",
                         static_cast<int>(type));
            return -1;
        }
        // Clamped before narrowing: where long has 64 bits, 4294967297 would otherwise wrap to 1
        // and pass as a valid type, while INT32_MAX is refused.
        if (check_var_domain(static_cast<int32_t>(type > INT32_MAX ? INT32_MAX : type), &lb, &ub,
                             threshold) < 0)
            return -1;
        // Must come before the setters, which use the id as their map key. An id of 0 means none
        // is assigned yet, so a second __init__ keeps the first id and overwrites the values
        // stored under it.
        if (var_id(v) == 0) {
            const uint64_t id = static_cast<uint64_t>(module_state.next_var_id++);
            v->index = static_cast<uint32_t>(id & 0xFFFFFFFFu);
            // The id is split into 32 low and 16 high bits: 4294967298 gives index 2 and id_high
            // 1.
            v->id_high = static_cast<uint16_t>((id >> 32) & 0xFFFFu);
        }
        set_unlinked_var_lb(v, lb);
        set_unlinked_var_ub(v, ub);
        set_unlinked_var_threshold(v, threshold);
        v->type_byte = static_cast<uint8_t>((v->type_byte & ~kVarTypeMask) | type);
        if (name && name != Py_None && set_var_name(v, name) < 0)
            return -1;
        return 0;
    });
}

// tp_alloc returns zeroed memory, which already describes an unlinked variable: null problem, id
// 0, and flag codes that read as lower bound 0 and upper bound 1e20. It can be read and released
// even if __init__ never runs.
PyObject *var_new(PyTypeObject *type, PyObject *, PyObject *)
{
    return type->tp_alloc(type, 0);
}

void var_dealloc(PyObject *self)
{
    VarObject *v = as_var(self);
    // Only an unlinked variable owns map entries. A linked one's index is a column, which must not
    // be used as a map key.
    if (!v->problem)
        release_unlinked_var_data(v);
    Py_TYPE(self)->tp_free(self);
}

PyObject *var_repr(PyObject *self)
{
    // Also serves as str, so both give the name or its substitute text.
    return entry_frame<PyObject *>(nullptr, [&] { return get_var_name(as_var(self)); });
}

// The hash is the column (or the low bits of the serial id), so variables of two problems at
// the same column collide; a dict lookup then compares them with ==, which builds a
// constraint unless the constraint operators are switched off (as evaluation does).
Py_hash_t var_hash(PyObject *self)
{
    // The index is unsigned, so with a 64-bit Py_hash_t the result is never -1, which CPython
    // reserves for errors.
    return static_cast<Py_hash_t>(as_var(self)->index);
}

// getSolution / getRedCost: one value of a linked column, read with the interpreter held.
PyObject *linked_result(VarObject *v, int (*reader)(KRVNprob, int *, double *, int, int),
                        const char *method, const char *what)
{
    // Tested before check_var_properties_available, which would report a deleted or unlinked
    // variable with its general message.
    if (var_is_deleted(v)) {
        PyErr_SetString(ModelError, "Variable has been deleted from the problem");
        return nullptr;
    }
    if (!v->problem) {
        PyErr_Format(InterfaceError, "For unlinked variables, call problem.%s(var)", method);
        return nullptr;
    }
    int col = 0;
    if (check_var_properties_available(v, &col) < 0)
        return nullptr;
    int status = 0;
    double value = 0;
    // Comes after the state check and before the read; a nonzero result gives up the query.
    if (give_waiting_rows(v->problem, method) != 0)
        return nullptr;
    if (reader(problem_handle(v->problem), &status, &value, col, col) != 0) {
        raise_lib_error(reinterpret_cast<PyObject *>(v->problem), nullptr);
        return nullptr;
    }
    // The call can succeed without having a value to give. Only statuses 1 and 2 let the value
    // through; any other becomes an error, not a 0.
    if (status != 1 && status != 2) {
        PyErr_Format(ModelError, "%s not available", what);
        return nullptr;
    }
    return PyFloat_FromDouble(value);
}

PyObject *var_getSolution(PyObject *self, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&] {
        return read_with_owner_held(self, "korvex.var.getSolution", [&] {
            // The method name is that of the problem's method, because the error for unlinked
            // variables tells the user to call it.
            return linked_result(as_var(self), KRVNgetsolution, "getSolution", "Solution");
        });
    });
}

PyObject *var_getRedCost(PyObject *self, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&] {
        return read_with_owner_held(self, "korvex.var.getRedCost", [&] {
            return linked_result(as_var(self), KRVNgetredcosts, "getRedCosts", "Reduced costs");
        });
    });
}

PyObject *var_extractLinear(PyObject *self, PyObject *)
{
    // Builds a tuple of two one-element lists, ([self], [1.0]): a variable is a linear expression
    // with a single term.
    PyObject *result = Py_BuildValue("([O][d])", self, 1.0);
    raise_lib_error(nullptr, result);
    return result;
}

PyMethodDef var_methods[] = {
    {"extractLinear", var_extractLinear, METH_NOARGS,
     "The linear part as ([variables], [coefficients])."},
    {"extractQuadratic", extract_empty_quadratic, METH_NOARGS,
     "The quadratic part as ([first variables], [second variables], [coefficients])."},
    {"getSolution", var_getSolution, METH_NOARGS, "The variable's value in the solution."},
    {"getRedCost", var_getRedCost, METH_NOARGS, "The variable's reduced cost."},
    {nullptr, nullptr, 0, nullptr},
};

PyNumberMethods var_number = make_number_methods<var_add, var_subtract, var_multiply,
                                                 var_true_divide, var_power, var_negative>();

}  // namespace

// A variable has no quadratic terms, so the three lists are empty. It ignores its arguments, so it
// fits any type without quadratic terms.
PyObject *extract_empty_quadratic(PyObject *, PyObject *)
{
    PyObject *result = Py_BuildValue("([][][])");
    raise_lib_error(nullptr, result);
    return result;
}

// Filled in by a lambda that runs once during static initialization. The slots point to static
// tables, which have to live as long as the type.
PyTypeObject var_type = [] {
    PyTypeObject t = make_static_type(
        "korvex.var", sizeof(VarObject), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
        "A decision variable.\n\n"
        "Attributes: name, vartype, lb, ub, threshold, index (read-only; None for a variable "
        "not in a problem).\n\n"
        "korvex.var(name=None, lb=0, ub=korvex.infinity, threshold=1, "
        "vartype=korvex.continuous) creates a variable outside any problem (deprecated: use "
        "problem.addVariable).");
    t.tp_dealloc = var_dealloc;
    t.tp_repr = var_repr;
    t.tp_str = var_repr;
    // Needed because the type defines its own comparison: CPython then inherits no hash, and
    // variables could not be dict keys.
    t.tp_hash = var_hash;
    t.tp_getattro = var_getattro;
    t.tp_setattro = var_setattro;
    t.tp_richcompare = operand_richcompare;
    t.tp_init = var_init;
    t.tp_new = var_new;
    t.tp_as_number = &var_number;
    t.tp_methods = var_methods;
    return t;
}();

}  // namespace korvex
