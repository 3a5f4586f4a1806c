// korvex.var: record, states, names, attributes, the deprecated constructor, hashing and the
// solution queries. The arithmetic is in var_arith.cpp.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/expression.h"
#include "model/operands.h"
#include "model/type_slots.h"
#include "model/unlinked_maps.h"
#include "model/var.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/state.h"
#include "module/static_type.h"

namespace korvex {

namespace {

constexpr double kInfinity = 1e20;
constexpr const char *kDeletedText = "Variable has been deleted from the problem";
constexpr const char *kPropertiesText =
    "%s properties are not available when problem is presolved or in a callback";

PyObject *deleted_error()
{
    PyErr_SetString(ModelError, kDeletedText);
    return nullptr;
}

// 1 modifiable, 0 not (InterfaceError set), -1 error.
int require_modifiable(VarObject *v)
{
    int modifiable = problem_is_modifiable(v->problem);
    if (modifiable < 0)
        return -1;
    if (!modifiable) {
        PyErr_Format(InterfaceError, kPropertiesText, "Variable");
        return 0;
    }
    return 1;
}

PyObject *lib_failure(VarObject *v)
{
    raise_lib_error(reinterpret_cast<PyObject *>(v->problem), nullptr);
    return nullptr;
}

PyObject *get_linked_var_name(VarObject *v)
{
    return get_library_name(v->problem, 2, static_cast<int>(v->index));
}

double round_up(double x) { return std::ceil(x); }
double round_down(double x) { return std::floor(x); }

}  // namespace

PyObject *get_library_name(ProblemObject *prob, int type, int index)
{
    // The size the library reports includes the terminating NUL; the buffer is one byte
    // larger still, so the text is always terminated. A library that keeps asking for more
    // is not followed forever.
    std::vector<char> buf(512 + 1, '\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        int needed = 0;
        const int size = static_cast<int>(buf.size() - 1);
        if (guarded_call_KRVNgetnamesafe(prob, type, index, buf.data(), size, &needed) != 0)
            return nullptr;
        if (needed <= size)
            break;
        buf.assign(static_cast<size_t>(needed) + 1, '\0');
    }
    buf[buf.size() - 1] = '\0';
    return PyUnicode_FromString(buf.data());
}

int32_t conv_coltype2vartype(char letter)
{
    switch (letter) {
    case 'B': return kBinary;
    case 'I': return kInteger;
    case 'S': return kSemicontinuous;
    case 'R': return kSemiinteger;
    case 'P': return kPartiallyinteger;
    default: return kContinuous;
    }
}

int check_var_properties_available(VarObject *v, int *col)
{
    if (!v->problem || var_is_deleted(v)) {
        PyErr_Format(InterfaceError, kPropertiesText, "Variable");
        return -1;
    }
    if (require_modifiable(v) <= 0)
        return -1;
    *col = static_cast<int>(v->index);
    return 0;
}

int dict_set_item_steal(PyObject *dict, const char *key, PyObject *value)
{
    if (!value)
        return -1;
    int rc = PyDict_SetItemString(dict, key, value);
    Py_DECREF(value);
    return rc < 0 ? -1 : 0;
}

PyObject *get_var_name(VarObject *v)
{
    if (var_is_deleted(v))
        return PyUnicode_FromString("(deleted variable)");
    if (v->problem) {
        PyObject *name = get_linked_var_name(v);
        if (!name)
            raise_lib_error(reinterpret_cast<PyObject *>(v->problem), nullptr);
        return name;
    }
    if ((v->flags & kVarHasName) && module_state.unlinked_names) {
        auto found = module_state.unlinked_names->names.find(var_id(v));
        if (found != module_state.unlinked_names->names.end())
            return new_ref(found->second);
    }
    return PyUnicode_FromFormat("C%llu", static_cast<unsigned long long>(var_id(v)));
}

int set_var_name(VarObject *v, PyObject *name)
{
    if (var_is_deleted(v)) {
        PyErr_SetString(ModelError, kDeletedText);
        return -1;
    }
    if (!PyUnicode_Check(name)) {
        PyErr_SetString(ModelError, "Variable name must be a string");
        return -1;
    }
    if (v->problem) {
        if (require_modifiable(v) <= 0)
            return -1;
        const char *text = PyUnicode_AsUTF8(name);
        if (!text)
            return -1;
        const int col = static_cast<int>(v->index);
        if (guarded_call_KRVNaddnames(v->problem, 2, text, col, col) != 0) {
            lib_failure(v);
            return -1;
        }
        return 0;
    }
    auto &names = module_state.unlinked_names->names;
    auto found = names.find(var_id(v));
    if (found != names.end()) {
        PyObject *old = found->second;
        Py_INCREF(name);
        found.value() = name;
        Py_XDECREF(old);
    } else {
        names.emplace(var_id(v), name);  // may throw: nothing taken yet
        Py_INCREF(name);
    }
    v->flags |= kVarHasName;
    return 0;
}

int check_var_domain(int32_t type, double *lb, double *ub, double threshold)
{
    if (type >= 6) {
        PyErr_Format(ModelError,
                     "Invalid variable type %d: expected one of korvex.binary, "
                     "korvex.continuous, etc.",
                     static_cast<int>(type));
        return -1;
    }
    if (type == kBinary) {
        if (*lb < 0 || *lb > 1) {
            PyErr_SetString(ModelError, "Invalid variable domain: binary variables must have "
                                        "a lower bound between 0 and 1");
            return -1;
        }
        if (*ub < 0 || *ub > 1) {
            PyErr_SetString(ModelError, "Invalid variable domain: binary variables must have "
                                        "an upper bound between 0 and 1");
            return -1;
        }
    }
    if (type == kSemicontinuous || type == kSemiinteger || type == kPartiallyinteger) {
        if (*lb > threshold || threshold > *ub) {
            PyErr_SetString(ModelError,
                            "Incorrect semi-continuous, semi-integer, or partially integer "
                            "variable; check that its threshold is between its lower and upper "
                            "bounds");
            return -1;
        }
    }
    if ((type == kBinary || type == kInteger) && *lb <= *ub) {
        *lb = round_up(*lb);
        *ub = round_down(*ub);
    }
    return 0;
}

namespace {

// Reads one double of a linked column through getter(prob, value, first, last).
PyObject *linked_double(VarObject *v, int (*getter)(KRVNprob, double *, int, int),
                        const char *name)
{
    if (require_modifiable(v) <= 0)
        return nullptr;
    double value = 0;
    const int col = static_cast<int>(v->index);
    if (guarded_call_pii(getter, name, v->problem, &value, col, col) != 0)
        return lib_failure(v);
    return PyFloat_FromDouble(value);
}

}  // namespace

PyObject *get_var_lb(VarObject *v)
{
    if (var_is_deleted(v))
        return deleted_error();
    if (v->problem)
        return linked_double(v, KRVNgetlb, "KRVNgetlb");
    return PyFloat_FromDouble(get_unlinked_var_lb(v));
}

PyObject *get_var_ub(VarObject *v)
{
    if (var_is_deleted(v))
        return deleted_error();
    if (v->problem)
        return linked_double(v, KRVNgetub, "KRVNgetub");
    return PyFloat_FromDouble(get_unlinked_var_ub(v));
}

PyObject *get_var_threshold(VarObject *v)
{
    if (var_is_deleted(v))
        return deleted_error();
    if (v->problem) {
        PyErr_SetString(InterfaceError, "Threshold cannot be queried");
        return nullptr;
    }
    return PyFloat_FromDouble(get_unlinked_var_threshold(v));
}

PyObject *get_var_vartype(VarObject *v)
{
    if (var_is_deleted(v))
        return deleted_error();
    if (v->problem) {
        if (require_modifiable(v) <= 0)
            return nullptr;
        char letter = 'C';
        const int col = static_cast<int>(v->index);
        if (guarded_call_pii(KRVNgetcoltype, "KRVNgetcoltype", v->problem, &letter, col, col) !=
            0)
            return lib_failure(v);
        return PyLong_FromLong(conv_coltype2vartype(letter));
    }
    return PyLong_FromLong(v->type_byte & kVarTypeMask);
}

namespace {

PyObject *var_index(VarObject *v)
{
    if (var_is_deleted(v))
        return PyLong_FromLong(-1);
    if (v->problem)
        return PyLong_FromUnsignedLong(v->index);
    return new_none_ref();
}

PyObject *var_snapshot_dict(VarObject *v)
{
    Ref dict(PyDict_New());
    if (!dict)
        return nullptr;
    if (var_is_deleted(v)) {
        if (dict_set_item_steal(dict.get(), "index", PyLong_FromLong(-1)) < 0)
            return nullptr;
        return dict.release();
    }
    if (dict_set_item_steal(dict.get(), "name", get_var_name(v)) < 0 ||
        dict_set_item_steal(dict.get(), "index", var_index(v)) < 0)
        return nullptr;
    if (v->problem) {
        int modifiable = problem_is_modifiable(v->problem);
        if (modifiable < 0)
            return nullptr;
        if (!modifiable)
            return dict.release();
    }
    if (dict_set_item_steal(dict.get(), "lb", get_var_lb(v)) < 0 ||
        dict_set_item_steal(dict.get(), "ub", get_var_ub(v)) < 0)
        return nullptr;
    if (!v->problem &&
        dict_set_item_steal(dict.get(), "threshold", get_var_threshold(v)) < 0)
        return nullptr;
    if (dict_set_item_steal(dict.get(), "vartype", get_var_vartype(v)) < 0)
        return nullptr;
    return dict.release();
}

PyObject *var_getattro(PyObject *self, PyObject *attr)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        VarObject *v = as_var(self);
        const char *name = PyUnicode_AsUTF8(attr);
        if (!name)
            return nullptr;
        if (!strcmp(name, "__class__"))
            return new_ref(reinterpret_cast<PyObject *>(&var_type));
        if (!strcmp(name, "lb"))
            return get_var_lb(v);
        if (!strcmp(name, "ub"))
            return get_var_ub(v);
        if (!strcmp(name, "threshold"))
            return get_var_threshold(v);
        if (!strcmp(name, "vartype"))
            return get_var_vartype(v);
        if (!strcmp(name, "name"))
            return get_var_name(v);
        if (!strcmp(name, "index"))
            return var_index(v);
        if (!strcmp(name, "__dict__"))
            return var_snapshot_dict(v);
        return PyObject_GenericGetAttr(self, attr);
    });
}

// Converts an attribute value to a double; false with the conversion's error.
bool value_to_double(PyObject *value, double *out)
{
    double x = PyFloat_AsDouble(value);
    if (x == -1.0 && PyErr_Occurred())
        return false;
    *out = x;
    return true;
}

int set_linked_bound(VarObject *v, char which, double x)
{
    if (require_modifiable(v) <= 0)
        return -1;
    const int col = static_cast<int>(v->index);
    int rc = guarded_call_KRVNchgbounds(v->problem, 1, &col, &which, &x);
    if (rc != 0)
        lib_failure(v);
    return rc;
}

int set_unlinked_bound(VarObject *v, bool lower, double x)
{
    const int32_t type = v->type_byte & kVarTypeMask;
    if (type == kBinary && (x < 0 || x > 1))
        v->type_byte = static_cast<uint8_t>((v->type_byte & ~kVarTypeMask) | kInteger);
    const int32_t now = v->type_byte & kVarTypeMask;
    if (now == kBinary || now == kInteger)
        x = lower ? round_up(x) : round_down(x);
    if (lower)
        set_unlinked_var_lb(v, x);
    else
        set_unlinked_var_ub(v, x);
    return 0;
}

int set_vartype(VarObject *v, PyObject *value)
{
    long type = PyLong_AsLong(value);
    if (type == -1 && PyErr_Occurred())
        return -1;
    if (type < 0 || type > 5) {
        PyErr_SetString(ModelError, "Invalid variable type: should be one of korvex.binary, "
                                    "korvex.continuous, etc.");
        return -1;
    }
    if (v->problem) {
        int col = 0;
        if (check_var_properties_available(v, &col) < 0)
            return -1;
        static const char letters[6] = {'C', 'B', 'I', 'S', 'R', 'P'};
        char letter = letters[type];
        int rc = guarded_call_ipp(KRVNchgcoltype, "KRVNchgcoltype", v->problem, 1, &col,
                                  &letter);
        if (rc != 0)
            lib_failure(v);
        return rc;
    }
    const int32_t old = v->type_byte & kVarTypeMask;
    if (type == kBinary && old != kBinary) {
        set_unlinked_var_lb(v, 0.0);
        set_unlinked_var_ub(v, 1.0);
    } else if (type == kInteger && old != kInteger) {
        set_unlinked_var_lb(v, round_up(get_unlinked_var_lb(v)));
        set_unlinked_var_ub(v, round_down(get_unlinked_var_ub(v)));
    }
    v->type_byte = static_cast<uint8_t>((v->type_byte & ~kVarTypeMask) | type);
    return 0;
}

int var_setattro(PyObject *self, PyObject *attr, PyObject *value)
{
    return entry_frame<int>(-1, [&]() -> int {
        VarObject *v = as_var(self);
        const char *name = PyUnicode_AsUTF8(attr);
        if (!name)
            return -1;
        if (!value) {
            PyErr_Format(InterfaceError, "Cannot delete the %s attribute", name);
            return -1;
        }
        const bool lb = !strcmp(name, "lb"), ub = !strcmp(name, "ub");
        const bool threshold = !strcmp(name, "threshold");
        if (lb || ub || threshold || !strcmp(name, "vartype") || !strcmp(name, "name")) {
            if (var_is_deleted(v)) {
                PyErr_SetString(ModelError, kDeletedText);
                return -1;
            }
        }
        if (lb || ub) {
            double x = 0;
            if (!value_to_double(value, &x))
                return -1;
            if (v->problem)
                return set_linked_bound(v, lb ? 'L' : 'U', x);
            return set_unlinked_bound(v, lb, x);
        }
        if (threshold) {
            double x = 0;
            if (!value_to_double(value, &x))
                return -1;
            if (v->problem) {
                if (require_modifiable(v) <= 0)
                    return -1;
                const int col = static_cast<int>(v->index);
                int rc = guarded_call_ipp(KRVNchgglblimit, "KRVNchgglblimit", v->problem, 1,
                                          &col, &x);
                if (rc != 0)
                    lib_failure(v);
                return rc;
            }
            set_unlinked_var_threshold(v, x);
            return 0;
        }
        if (!strcmp(name, "vartype"))
            return set_vartype(v, value);
        if (!strcmp(name, "name"))
            return set_var_name(v, value);
        if (!strcmp(name, "index")) {
            PyErr_SetString(InterfaceError, "Variable index cannot be modified");
            return -1;
        }
        return PyObject_GenericSetAttr(self, attr, value);
    });
}

int var_init(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return entry_frame<int>(-1, [&]() -> int {
        VarObject *v = as_var(self);
        if (v->problem) {
            PyErr_SetString(InterfaceError, "Cannot re-initialize a variable");
            return -1;
        }
        if (warn_deprecated(9, 5, "create a linked variable by calling problem.addVariable()") <
            0)
            return -1;
        static const char *keywords[] = {"name", "lb", "ub", "threshold", "vartype", nullptr};
        PyObject *name = nullptr;
        double lb = 0.0, ub = kInfinity, threshold = 1.0;
        long type = 0;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|Odddl", const_cast<char **>(keywords),
                                         &name, &lb, &ub, &threshold, &type))
            return -1;
        if (type == kBinary && ub == kInfinity)
            ub = 1.0;
        if (type < 0) {
            PyErr_Format(ModelError,
                         "Invalid variable type %d: expected one of korvex.binary, "
                         "korvex.continuous, etc.",
                         static_cast<int>(type));
            return -1;
        }
        if (check_var_domain(static_cast<int32_t>(type > INT32_MAX ? INT32_MAX : type), &lb, &ub,
                             threshold) < 0)
            return -1;
        if (var_id(v) == 0) {
            const uint64_t id = static_cast<uint64_t>(module_state.next_var_id++);
            v->index = static_cast<uint32_t>(id & 0xFFFFFFFFu);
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

PyObject *var_new(PyTypeObject *type, PyObject *, PyObject *) { return type->tp_alloc(type, 0); }

void var_dealloc(PyObject *self)
{
    VarObject *v = as_var(self);
    if (!v->problem)
        release_unlinked_var_data(v);
    Py_TYPE(self)->tp_free(self);
}

PyObject *var_repr(PyObject *self)
{
    return entry_frame<PyObject *>(nullptr, [&] { return get_var_name(as_var(self)); });
}

Py_hash_t var_hash(PyObject *self) { return static_cast<Py_hash_t>(as_var(self)->index); }

// getSolution / getRedCost: one value of a linked column, read with the interpreter held.
PyObject *linked_result(VarObject *v, int (*reader)(KRVNprob, int *, double *, int, int),
                        const char *method, const char *what)
{
    if (var_is_deleted(v))
        return deleted_error();
    if (!v->problem) {
        PyErr_Format(InterfaceError, "For unlinked variables, call problem.%s(var)", method);
        return nullptr;
    }
    if (require_modifiable(v) <= 0)
        return nullptr;
    int status = 0;
    double value = 0;
    const int col = static_cast<int>(v->index);
    if (reader(v->problem->prob, &status, &value, col, col) != 0)
        return lib_failure(v);
    if (status != 1 && status != 2) {
        PyErr_Format(ModelError, "%s not available", what);
        return nullptr;
    }
    return PyFloat_FromDouble(value);
}

PyObject *var_getSolution(PyObject *self, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&] {
        return linked_result(as_var(self), KRVNgetsolution, "getSolution", "Solution");
    });
}

PyObject *var_getRedCost(PyObject *self, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&] {
        return linked_result(as_var(self), KRVNgetredcosts, "getRedCosts", "Reduced costs");
    });
}

PyObject *var_extractLinear(PyObject *self, PyObject *)
{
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

PyObject *extract_empty_quadratic(PyObject *, PyObject *)
{
    PyObject *result = Py_BuildValue("([][][])");
    raise_lib_error(nullptr, result);
    return result;
}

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
