// korvex.var: a decision variable, linked to a column of a problem, unlinked with a serial id
// (deprecated), or deleted (problem pointer kDeletedProblem).
#pragma once

#include <Python.h>

#include <cstdint>

namespace korvex {

struct ProblemObject;

/// Problem pointer of a deleted var, constraint or sos.
inline ProblemObject *const kDeletedProblem = reinterpret_cast<ProblemObject *>(0xDEAD);

struct VarObject {
    PyObject_HEAD
    ProblemObject *problem;  // borrowed; null unlinked; kDeletedProblem deleted
    uint32_t index;          // column, or the low 32 bits of the serial id
    uint16_t id_high;        // bits 32..47 of the serial id; 0 when linked
    uint8_t flags;           // stored-bound codes, threshold and name bits (unlinked)
    uint8_t type_byte;       // VarType of an unlinked variable, bit 3 once added to a problem
};

extern PyTypeObject var_type;

// Flag bits of VarObject::flags (unlinked variables).
constexpr uint8_t kVarLbCodeMask = 0x03;
constexpr uint8_t kVarUbCodeMask = 0x0C;
constexpr uint8_t kVarHasThreshold = 0x10;
constexpr uint8_t kVarHasName = 0x20;
// Bits of VarObject::type_byte.
constexpr uint8_t kVarTypeMask = 0x07;
constexpr uint8_t kVarAddedToProblem = 0x08;

enum VarType : int32_t {
    kContinuous = 0,
    kBinary = 1,
    kInteger = 2,
    kSemicontinuous = 3,
    kSemiinteger = 4,
    kPartiallyinteger = 5,
};

inline bool is_var(PyObject *obj)
{
    return Py_TYPE(obj) == &var_type;
}
inline VarObject *as_var(PyObject *obj)
{
    return reinterpret_cast<VarObject *>(obj);
}
inline bool var_is_deleted(const VarObject *v)
{
    return v->problem == kDeletedProblem;
}

/// 48-bit id of an unlinked variable, (id-high << 32) | index; the key of the unlinked maps,
/// of an expression's unlinked-id set and of a problem's IdIndexMap.
inline uint64_t var_id(const VarObject *v)
{
    return (uint64_t{v->id_high} << 32) | v->index;
}

/// -1, 0, +1: id-high first, then index (unsigned). Column order for linked variables,
/// creation order for unlinked ones. Not an identity test: a linked column k and an unlinked
/// id k compare equal, and so do deleted variables.
inline int var_order(const VarObject *a, const VarObject *b)
{
    const uint64_t x = var_id(a), y = var_id(b);
    return (x > y) - (x < y);
}

/// New str: "(deleted variable)", the library name of a linked column, or the stored name /
/// "C<id>" of an unlinked variable. Null with an error on failure.
PyObject *get_var_name(VarObject *v);
/// Library name of a column (type 2), row (1) or set (3) through KRVNgetnamesafe; null on a
/// failed call (the caller reports it with raise_lib_error).
PyObject *get_library_name(ProblemObject *prob, int type, int index);
/// Sets the name (a str). 0 or -1 with an error.
int set_var_name(VarObject *v, PyObject *name);
/// Validates a variable's domain (ModelError) and rounds binary/integer bounds in place.
int check_var_domain(int32_t type, double *lb, double *ub, double threshold);
/// Library column type letter to VarType ('B' 1, 'I' 2, 'S' 3, 'R' 4, 'P' 5, else 0).
int32_t conv_coltype2vartype(char letter);
/// Attribute getters: new float/int or null with an error.
PyObject *get_var_lb(VarObject *v);
PyObject *get_var_ub(VarObject *v);
PyObject *get_var_threshold(VarObject *v);
PyObject *get_var_vartype(VarObject *v);
/// Linked variable of a modifiable problem: stores the column and returns 0; otherwise
/// InterfaceError "Variable properties are not available ..." and -1.
int check_var_properties_available(VarObject *v, int *col);
/// Sets dict[key] = value and releases value (also on failure); -1 at once for a null value.
int dict_set_item_steal(PyObject *dict, const char *key, PyObject *value);

// Unlinked-variable storage (compact bound codes plus module-wide maps keyed by var_id).
double get_unlinked_var_lb(const VarObject *v);
double get_unlinked_var_ub(const VarObject *v);
double get_unlinked_var_threshold(const VarObject *v);
/// Setters may throw std::bad_alloc; the variable then keeps its previous value.
void set_unlinked_var_lb(VarObject *v, double x);
void set_unlinked_var_ub(VarObject *v, double x);
void set_unlinked_var_threshold(VarObject *v, double x);
/// Removes every stored entry of an unlinked variable (deallocation).
void release_unlinked_var_data(VarObject *v) noexcept;

// Attribute slots of korvex.var (var_attributes.cpp).
PyObject *var_getattro(PyObject *self, PyObject *attr);
int var_setattro(PyObject *self, PyObject *attr, PyObject *value);

// Number protocol of korvex.var (new reference or null with an error).
PyObject *var_add(PyObject *a, PyObject *b);
PyObject *var_subtract(PyObject *a, PyObject *b);
PyObject *var_multiply(PyObject *a, PyObject *b);
PyObject *var_true_divide(PyObject *a, PyObject *b);
PyObject *var_power(PyObject *a, PyObject *b, PyObject *m);
PyObject *var_negative(PyObject *a);

}  // namespace korvex
