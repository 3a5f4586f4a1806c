// The type object of korvex.nonlinear (exported as nonlin): release, truth value, text, the
// number protocol and the extraction methods.
#include "model/expression.h"
#include "model/nonlinear_internal.h"
#include "model/type_slots.h"
#include "module/errors.h"
#include "module/static_type.h"

namespace korvex {

namespace {

// Connects the operations on nonlinear nodes to one static Python type. Operators enter through
// the slots of nonlinear_number, where the framed_ templates wrap the routines; add, subtract,
// multiply and divide first pass with_vectors, which diverts array-like right operands, and powers
// pass power_slot, which refuses them. nonlinear_type keeps pointers to the number table and the
// method table, so both must live as long as the type. On release a node drops its reference to
// args before its own memory goes back through tp_free.
void nonlinear_dealloc(PyObject *self)
{
    Py_CLEAR(as_nonlinear(self)->args);
    Py_TYPE(self)->tp_free(self);
}

int nonlinear_bool(PyObject *self)
{
    // Python's "and" and "or" keywords ask for the truth value of their left operand, so a logical
    // node landing here earns a warning. A warning filter may turn that into an exception, hence
    // the -1 path.
    if (is_node_of(self, NonlinearOp::And) || is_node_of(self, NonlinearOp::Or)) {
        if (warn_format(ModelWarning, 1, "Converting logical nonlinear expression to Boolean") < 0)
            return -1;
    }
    // A node counts as true whatever its operands are; the expression is not evaluated.
    return 1;
}

// A sequence or array on the right is handed to the interpreter, which then works element
// by element.
template <ArrayOp Op, PyObject *(*F)(PyObject *, PyObject *)>
PyObject *with_vectors(PyObject *a, PyObject *b)
{
    // The test covers the right operand alone. The in-place slots pass the same ArrayOp values as
    // the plain ones.
    if (is_array_like(b))
        return hand_to_array(Op, a, b);
    return F(a, b);
}

template <PyObject *(*F)(PyObject *, PyObject *, PyObject *)>
PyObject *power_slot(PyObject *a, PyObject *b, PyObject *m)
{
    if (is_array_like(b)) {
        PyErr_SetString(ModelError, "Cannot obtain a power with a vector as an exponent");
        return nullptr;
    }
    return F(a, b, m);
}

// Starting from a zeroed table leaves the slots not named here null, so operators such as // and %
// get no implementation from this type.
PyNumberMethods nonlinear_number = [] {
    PyNumberMethods n = {};
    n.nb_add = framed_binary<with_vectors<ArrayOp::Add, nonlinear_add>>;
    n.nb_subtract = framed_binary<with_vectors<ArrayOp::Subtract, nonlinear_subtract>>;
    n.nb_multiply = framed_binary<with_vectors<ArrayOp::Multiply, nonlinear_multiply>>;
    n.nb_true_divide = framed_binary<with_vectors<ArrayOp::Divide, nonlinear_true_divide>>;
    n.nb_power = framed_ternary<power_slot<nonlinear_power>>;
    n.nb_negative = framed_unary<nonlinear_negative>;
    n.nb_absolute = framed_unary<operand_absolute>;
    // Entered without a framed_ wrapper: this slot returns an int, not an object.
    n.nb_bool = nonlinear_bool;
    n.nb_and = framed_binary<operand_and>;
    n.nb_or = framed_binary<operand_or>;
    n.nb_inplace_add = framed_binary<with_vectors<ArrayOp::Add, nonlinear_inplace_add>>;
    n.nb_inplace_subtract =
        framed_binary<with_vectors<ArrayOp::Subtract, nonlinear_inplace_subtract>>;
    n.nb_inplace_multiply =
        framed_binary<with_vectors<ArrayOp::Multiply, nonlinear_inplace_multiply>>;
    n.nb_inplace_true_divide =
        framed_binary<with_vectors<ArrayOp::Divide, nonlinear_inplace_true_divide>>;
    n.nb_inplace_power = framed_ternary<power_slot<nonlinear_inplace_power>>;
    n.nb_inplace_and = framed_binary<operand_inplace_and>;
    n.nb_inplace_or = framed_binary<operand_inplace_or>;
    return n;
}();

PyMethodDef nonlinear_methods[] = {
    {"extractLinear", nonlinear_extract_linear, METH_NOARGS,
     "The linear terms that can be read off directly, as ([variables], [coefficients]).\n\n"
     "Only the most obvious linear information is found: terms of sums, differences and "
     "negations, scaled by constant factors and divisors; anything inside another function "
     "(log(exp(y)), for example) contributes nothing."},
    {"extractQuadratic", nonlinear_extract_quadratic, METH_NOARGS,
     "The quadratic terms that can be read off directly, as ([first variables], "
     "[second variables], [coefficients])."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject nonlinear_type = [] {
    // Instantiation from Python is disallowed, so nodes come from the C++ routines, though the
    // type may still be subclassed. The garbage collector flag is not among the flags, and
    // nonlinear_dealloc accordingly untracks nothing.
    PyTypeObject t = make_static_type(
        "korvex.nonlinear", sizeof(NonlinearObject),
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
        "Internal class for functions that are neither quadratic nor linear nor constant; "
        "users cannot create objects of it.");
    t.tp_dealloc = nonlinear_dealloc;
    t.tp_repr = framed_unary<nonlinear_repr>;
    t.tp_str = framed_unary<nonlinear_repr>;
    t.tp_richcompare = operand_richcompare;
    t.tp_as_number = &nonlinear_number;
    t.tp_methods = nonlinear_methods;
    return t;
}();

}  // namespace korvex
