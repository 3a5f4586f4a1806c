// The mathematical module functions sin ... erfc, abs, sqrt, sign: a number gives a float, a
// modelling operand a new node, a NumPy array a new array with the function applied to every
// element. Integer and Boolean arrays give float64 arrays.
#include "model/nonlinear_internal.h"
#include "module/errors.h"
#include "module/module_functions.h"

#include <cmath>

namespace korvex {

namespace {

// NaN fails both comparisons and so gives 0.0, as do 0.0 and -0.0.
double sign_of(double x)
{
    return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
}

// One row per function: the name forms value_name and fn_name, the code picks the NonlinearOp
// enumerator, and expr must be written in terms of x. The list is expanded twice below, so a new
// row yields both the numeric function and the module function.
#define KORVEX_MATH_FUNCTIONS(X)                      \
    X(sin, Sin, std::sin(x))                          \
    X(cos, Cos, std::cos(x))                          \
    X(tan, Tan, std::tan(x))                          \
    X(asin, Asin, std::asin(x))                       \
    X(acos, Acos, std::acos(x))                       \
    X(atan, Atan, std::atan(x))                       \
    X(exp, Exp, std::exp(x))                          \
    X(log, Log, std::log(x))                          \
    X(log10, Log10, std::log(x) * 0.4342944819032518) \
    X(abs, Abs, std::fabs(x))                         \
    X(sqrt, Sqrt, std::sqrt(x))                       \
    X(sign, Sign, sign_of(x))                         \
    X(erf, Erf, std::erf(x))                          \
    X(erfc, Erfc, std::erfc(x))

// A named function is generated for each row because apply_function takes it as a template
// argument.
#define KORVEX_VALUE_FUNCTION(name, code, expr) \
    double value_##name(double x)               \
    {                                           \
        return expr;                            \
    }
KORVEX_MATH_FUNCTIONS(KORVEX_VALUE_FUNCTION)
#undef KORVEX_VALUE_FUNCTION

template <NonlinearOp Op, double (*Value)(double)>
PyObject *apply_function(PyObject *arg);

// Callback for apply_elementwise. It goes back through apply_function, so in an object array each
// element is dispatched by its own type: a number becomes a float, a modelling operand a node.
template <NonlinearOp Op, double (*Value)(double)>
PyObject *apply_to_element(PyObject *element)
{
    return apply_function<Op, Value>(element);
}

template <NonlinearOp Op, double (*Value)(double)>
PyObject *apply_function(PyObject *arg)
{
    if (is_ndarray(arg))
        return apply_elementwise(arg, apply_to_element<Op, Value>);
    if (is_number_operand(arg)) {
        const double x = number_value(arg);
        // -1.0 is also a valid input, so only a pending Python error marks a failed conversion;
        // abs(-1) passes this test and gives 1.0.
        if (x == -1.0 && PyErr_Occurred())
            return nullptr;
        // No domain check is made: sqrt(-1) gives NaN here, where Python's math.sqrt raises.
        return PyFloat_FromDouble(Value(x));
    }
    return make_nonlinear(false, Op, arg);
}

}  // namespace

// The body runs inside entry_frame because the routines below it may let C++ exceptions propagate,
// and those must not reach the interpreter.
#define KORVEX_MODULE_FUNCTION(name, code, expr)                                            \
    PyObject *fn_##name(PyObject *, PyObject *arg)                                          \
    {                                                                                       \
        return entry_frame<PyObject *>(                                                     \
            nullptr, [&] { return apply_function<NonlinearOp::code, value_##name>(arg); }); \
    }
KORVEX_MATH_FUNCTIONS(KORVEX_MODULE_FUNCTION)
#undef KORVEX_MODULE_FUNCTION

namespace {

// max and min: one term gives the term itself, several an n-ary node over them.
PyObject *extremum(PyObject *args, NonlinearOp op, const char *name)
{
    Py_ssize_t count = 0;
    PyObject *terms = nullptr;
    if (collect_nary_arguments(args, &count, &terms) < 0) {
        // A MemoryError is passed on unchanged; other errors are replaced by one that names the
        // function called.
        if (!PyErr_ExceptionMatches(PyExc_MemoryError)) {
            PyErr_Clear();
            PyErr_Format(ModelError, "Incorrect argument for korvex.%s function", name);
        }
        return nullptr;
    }
    // Takes over the reference from collect_nary_arguments. It may be null: max([]) yields count 0
    // and no object, while max() yields count 0 and the empty tuple.
    Ref owned(terms);
    if (count == 0) {
        PyErr_Format(ModelError, "The function korvex.%s must have at least one argument", name);
        return nullptr;
    }
    // No node is built here: max(x) and max([x]) both return x itself.
    if (count == 1)
        return owned.release();
    return make_nonlinear(true, op, owned.get());
}

}  // namespace

// args must be the tuple of positional arguments, since collect_nary_arguments reads its size with
// an unchecked macro.
PyObject *fn_max(PyObject *, PyObject *args)
{
    return entry_frame<PyObject *>(nullptr,
                                   [&] { return extremum(args, NonlinearOp::Max, "max"); });
}

PyObject *fn_min(PyObject *, PyObject *args)
{
    return entry_frame<PyObject *>(nullptr,
                                   [&] { return extremum(args, NonlinearOp::Min, "min"); });
}

}  // namespace korvex
