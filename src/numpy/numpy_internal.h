// Shared parts of the NumPy integration: element access of the object data types, the
// registration steps that start-up runs, and the dot-product building blocks.
#pragma once

#include "module/numpy_api.h"
#include "module/state.h"

#include <cstdint>
#include <cstring>

namespace korvex {

// Indices of module_state.np_descr.
enum ObjectDtype : int { kVarDtype = 0, kExprDtype = 1, kConstraintDtype = 2 };

inline int object_dtype_num(ObjectDtype which)
{
    PyArray_Descr *descr = module_state.np_descr[which];
    return descr ? descr->type_num : -1;
}

/// The object pointer stored in an element (borrowed, null when empty). Elements need not be
/// aligned in views, so they are copied out.
inline PyObject *element_object(const void *item)
{
    PyObject *obj;
    std::memcpy(&obj, item, sizeof obj);
    return obj;
}

/// The double stored in a float64 element (copied out: elements need not be aligned).
inline double read_double(const void *item)
{
    double d;
    std::memcpy(&d, item, sizeof d);
    return d;
}

/// Puts obj into an element (taking over the caller's reference) and then releases what the
/// element held.
inline void replace_element(void *item, PyObject *obj)
{
    PyObject *old = element_object(item);
    std::memcpy(item, &obj, sizeof obj);
    Py_XDECREF(old);
}

/// The object of an operand element (borrowed), or null with InterfaceError when the element
/// is empty or None (how NumPy fills new arrays of these dtypes): a missing operand must not
/// pass for the neutral None of the modelling operators.
PyObject *operand_element(const void *item);

/// The bytes [low, high) of the elements of an object array that a comparison of korvex.ndarray
/// is running on while nothing else can reach that array (an intermediate result of the
/// interpreter): an expression element that only the array holds may become the body of its
/// constraint instead of lending its terms to a new body. Empty otherwise.
struct TakenElements {
    const char *low = nullptr;
    const char *high = nullptr;
    bool holds(const char *item) const { return item >= low && item < high; }
};
extern TakenElements taken_comparison_elements;

/// Registration steps of start-up.
int register_object_dtypes();
int register_ufunc_loops(PyObject *numpy);

}  // namespace korvex
