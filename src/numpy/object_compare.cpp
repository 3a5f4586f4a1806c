// The ufuncs less_equal_obj ... not_equal_obj: element-wise rich comparison of object arrays
// (also against float64 arrays) into object arrays, for all six comparison operators.
#include "model/expression.h"
#include "model/operands.h"
#include "module/errors.h"
#include "module/state.h"
#include "numpy/numpy_init.h"
#include "numpy/numpy_internal.h"

namespace korvex {

#ifdef Py_GIL_DISABLED
thread_local
#endif
    TakenElements taken_comparison_elements;

namespace {

// The operand of one element as a new reference: a float for a double element, the stored
// object (None for an empty element, as NumPy reads it) for an object element.
template <bool IsDouble>
PyObject *comparison_operand(const char *item)
{
    if (IsDouble)
        return PyFloat_FromDouble(read_double(item));
    PyObject *obj = element_object(item);
    if (!obj)
        obj = Py_None;
    Py_INCREF(obj);
    return obj;
}

// An expression compared with a number builds its constraint directly, as the comparison
// operators would (the number on the left compares by the reflected operator). Null with an
// error, or Py_NotImplemented (borrowed) when the pair takes the general comparison.
template <int Code, bool FirstDouble, bool SecondDouble>
PyObject *direct_comparison(const char *a, const char *b)
{
    constexpr int op = FirstDouble ? (Code == Py_LE ? Py_GE : Code == Py_GE ? Py_LE : Code) : Code;
    if (FirstDouble == SecondDouble || (op != Py_LE && op != Py_GE && op != Py_EQ) ||
        !module_state.constraint_operators_enabled)
        return Py_NotImplemented;
    const char *item = FirstDouble ? b : a;
    PyObject *e = element_object(item);
    if (!e || !is_expression(e))
        return Py_NotImplemented;
    const double r = read_double(FirstDouble ? a : b);
    const bool taken = Py_REFCNT(e) == 1 && taken_comparison_elements.holds(item);
    return entry_frame<PyObject *>(nullptr, [&] {
        return taken ? compare_taken_expression_with_number(e, r, op)
                     : compare_expression_with_number(e, r, op);
    });
}

template <int Code, bool FirstDouble, bool SecondDouble>
void objcmp_loop(char **args, npy_intp const *dimensions, npy_intp const *steps, void *)
{
    char *a = args[0], *b = args[1], *out = args[2];
    for (npy_intp i = 0; i < dimensions[0]; ++i, a += steps[0], b += steps[1], out += steps[2]) {
        PyObject *direct = direct_comparison<Code, FirstDouble, SecondDouble>(a, b);
        if (!direct)
            return;
        if (direct != Py_NotImplemented) {
            replace_element(out, direct);
            continue;
        }
        Ref x(comparison_operand<FirstDouble>(a));
        if (!x)
            return;
        Ref y(comparison_operand<SecondDouble>(b));
        if (!y)
            return;
        PyObject *result = PyObject_RichCompare(x.get(), y.get(), Code);
        if (!result)
            return;
        replace_element(out, result);
    }
}

template <int Code>
struct ComparisonLoops {
    static PyUFuncGenericFunction functions[3];
};
template <int Code>
PyUFuncGenericFunction ComparisonLoops<Code>::functions[3] = {objcmp_loop<Code, false, true>,
                                                              objcmp_loop<Code, true, false>,
                                                              objcmp_loop<Code, false, false>};

// (object, double), (double, object), (object, object), each to object.
char comparison_types[9] = {NPY_OBJECT, NPY_DOUBLE, NPY_OBJECT, NPY_DOUBLE, NPY_OBJECT,
                            NPY_OBJECT, NPY_OBJECT, NPY_OBJECT, NPY_OBJECT};
void *comparison_data[3] = {nullptr, nullptr, nullptr};

struct ComparisonUfunc {
    const char *name;
    PyUFuncGenericFunction *loops;
};

}  // namespace

int add_object_comparison_ufuncs(PyObject *module)
{
    const ComparisonUfunc ufuncs[6] = {
        {"less_equal_obj", ComparisonLoops<Py_LE>::functions},
        {"greater_equal_obj", ComparisonLoops<Py_GE>::functions},
        {"less_obj", ComparisonLoops<Py_LT>::functions},
        {"greater_obj", ComparisonLoops<Py_GT>::functions},
        {"equal_obj", ComparisonLoops<Py_EQ>::functions},
        {"not_equal_obj", ComparisonLoops<Py_NE>::functions},
    };
    for (const ComparisonUfunc &u : ufuncs) {
        PyObject *ufunc = PyUFunc_FromFuncAndData(u.loops, comparison_data, comparison_types, 3, 2,
                                                  1, PyUFunc_None, u.name, nullptr, 0);
        const int result = PyModule_AddObjectRef(module, u.name, ufunc);
        Py_XDECREF(ufunc);
        if (result != 0)
            return -1;
    }
    return 0;
}

}  // namespace korvex
