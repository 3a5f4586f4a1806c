// Evaluation of variables, linear and quadratic expressions and collections of them at a
// vector of column values. The definition is weak: a complete evaluator of the modelling
// objects (nonlinear nodes included) defined elsewhere takes its place.
#include "problem/evaluate.h"

#include "model/expression.h"
#include "model/linterm.h"
#include "model/maps.h"
#include "model/operands.h"
#include "model/quadterm.h"
#include "model/var.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"

namespace korvex {

namespace {

// Computes the numeric value of model objects at one vector of column values and rebuilds the
// containers they came in. evaluate_tuple packs its arguments into a Point, which is passed by
// reference through the recursion and borrows the problem and the vector. evaluate_one takes
// integers and strings as column references, then tries scalar_value, and finally recurses into
// lists, tuples, dicts and arrays. Column reads go through var_value or index_value, which check
// the bounds first.
struct Point {
    ProblemObject *prob;
    const double *values;
    // Number of readable entries in values; a column at or beyond it is refused.
    Py_ssize_t count;
};

// The outermost object has depth 0, so depth 32 is still evaluated and 33 is refused. This ends
// the recursion for a list that contains itself.
constexpr int kMaxDepth = 32;

int var_value(const Point &pt, PyObject *var, double *out)
{
    int32_t col = 0;
    if (conv_var2colidx(pt.prob, var, &col, nullptr) < 0)
        return -1;
    // A variable may resolve to a column that the supplied vector does not cover, so the index is
    // checked before the read.
    if (col < 0 || col >= pt.count) {
        PyErr_SetString(ModelError,
                        "Call to korvex.problem.getSolution() contains an out-of-range index");
        return -1;
    }
    *out = pt.values[col];
    return 0;
}

int index_value(const Point &pt, PyObject *obj, double *out)
{
    int32_t col = 0;
    if (PyUnicode_Check(obj)) {
        const char *name = PyUnicode_AsUTF8(obj);
        if (!name)
            return -1;
        if (guarded_call_KRVNgetindex(pt.prob, 2, name, &col) != 0) {
            raise_lib_error(reinterpret_cast<PyObject *>(pt.prob), nullptr);
            return -1;
        }
    }
    else {
        // An integer too large for long long also returns -1, with an exception pending that is
        // passed on.
        long long v = PyLong_AsLongLong(obj);
        if (v == -1 && PyErr_Occurred())
            return -1;
        // Values that do not fit become -1 and fail the check below. A plain cast could wrap
        // 4294967296 to column 0.
        col = v < 0 || v > INT32_MAX ? -1 : static_cast<int32_t>(v);
    }
    if (col < 0 || col >= pt.count) {
        PyErr_SetString(ModelError,
                        "Call to korvex.problem.getSolution() contains an out-of-range index");
        return -1;
    }
    *out = pt.values[col];
    return 0;
}

// The value of a scalar model object. 0, -1 with an error, or 1 when `obj` is no scalar.
int scalar_value(const Point &pt, PyObject *obj, double *out)
{
    // Types are compared exactly. The result 1 sets no exception and lets evaluate_one go on to
    // the container cases.
    PyTypeObject *t = Py_TYPE(obj);
    if (t == &var_type)
        return var_value(pt, obj, out);
    if (t == &linterm_type) {
        auto *term = reinterpret_cast<LintermObject *>(obj);
        double x = 0;
        if (var_value(pt, term->var, &x) < 0)
            return -1;
        *out = term->coef * x;
        return 0;
    }
    if (t == &quadterm_type) {
        auto *term = reinterpret_cast<QuadtermObject *>(obj);
        double x = 0, y = 0;
        if (var_value(pt, term->var1, &x) < 0 || var_value(pt, term->var2, &y) < 0)
            return -1;
        *out = term->coef * x * y;
        return 0;
    }
    if (t == &expression_type) {
        auto *e = as_expression(obj);
        // The linear and quadratic maps may each be null. For 1 + 2a + 3ab at a = 2 and b = 5 the
        // sum goes 1, 5, 35.
        double sum = e->constant;
        if (e->linear) {
            for (auto &term : *e->linear) {
                double x = 0;
                if (var_value(pt, reinterpret_cast<PyObject *>(term.first), &x) < 0)
                    return -1;
                sum += term.second * x;
            }
        }
        if (e->quadratic) {
            // Quadratic terms are nested by first and then second variable, so the first value is
            // read once per outer entry.
            for (auto &outer : *e->quadratic) {
                double x = 0;
                if (var_value(pt, reinterpret_cast<PyObject *>(outer.first), &x) < 0)
                    return -1;
                for (auto &inner : *outer.second) {
                    double y = 0;
                    if (var_value(pt, reinterpret_cast<PyObject *>(inner.first), &y) < 0)
                        return -1;
                    sum += inner.second * x * y;
                }
            }
        }
        *out = sum;
        return 0;
    }
    // Integers do not get here, because evaluate_one has already taken them as columns: in [0,
    // 0.5] the 0 yields the value of column 0, while 0.5 stays 0.5.
    if (is_number_operand(obj)) {
        PyObject *f = PyNumber_Float(obj);
        if (!f)
            return -1;
        *out = PyFloat_AS_DOUBLE(f);
        Py_DECREF(f);
        return 0;
    }
    return 1;
}

PyObject *evaluate_one(const Point &pt, PyObject *obj, int depth);

PyObject *evaluate_items(const Point &pt, PyObject *seq, int depth, bool tuple)
{
    PyObject *fast = PySequence_Fast(seq, "Cannot iterate over sequence");
    if (!fast)
        return nullptr;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    PyObject *out = tuple ? PyTuple_New(n) : PyList_New(n);
    for (Py_ssize_t i = 0; out && i < n; ++i) {
        PyObject *v = evaluate_one(pt, PySequence_Fast_GET_ITEM(fast, i), depth + 1);
        if (!v) {
            // Releases the partly filled container along with the values already stored; slots not
            // yet filled are null, which its deallocation accepts.
            Py_CLEAR(out);
            break;
        }
        // SET_ITEM takes over the reference to v, so there is no decref on this path.
        if (tuple)
            PyTuple_SET_ITEM(out, i, v);
        else
            PyList_SET_ITEM(out, i, v);
    }
    Py_DECREF(fast);
    return out;
}

PyObject *evaluate_one(const Point &pt, PyObject *obj, int depth)
{
    if (depth > kMaxDepth) {
        PyErr_SetString(ModelError, "Maximum recursion (inclusion) level reached");
        return nullptr;
    }
    double value = 0;
    // Integers and names are indices of columns.
    if (is_integer_object(obj) || PyUnicode_Check(obj)) {
        if (index_value(pt, obj, &value) < 0)
            return nullptr;
        return PyFloat_FromDouble(value);
    }
    // Three outcomes: 0 gives a number, a negative result has an exception set, and 1 falls
    // through to the containers.
    int rc = scalar_value(pt, obj, &value);
    if (rc == 0)
        return PyFloat_FromDouble(value);
    if (rc < 0)
        return nullptr;
    // Subclasses are accepted too, but come back as a plain list or tuple.
    if (PyList_Check(obj) || PyTuple_Check(obj))
        return evaluate_items(pt, obj, depth, PyTuple_Check(obj));
    if (PyDict_Check(obj)) {
        PyObject *out = PyDict_New();
        PyObject *key, *item;
        Py_ssize_t pos = 0;
        // Keys are carried over unevaluated; key and item are borrowed from the source dict. A
        // failure clears out, which ends the loop.
        while (out && PyDict_Next(obj, &pos, &key, &item)) {
            PyObject *v = evaluate_one(pt, item, depth + 1);
            if (!v || PyDict_SetItem(out, key, v) < 0)
                Py_CLEAR(out);
            // PyDict_SetItem takes its own reference, so v is released on success and failure
            // alike; it may be null here.
            Py_XDECREF(v);
        }
        return out;
    }
    // Arrays are recognised by their attributes, so numpy is imported only once a result has to be
    // built.
    if (PyObject_HasAttrString(obj, "tolist") && PyObject_HasAttrString(obj, "shape")) {
        // An array: evaluated element by element, returned as a float array of its shape.
        PyObject *items = PyObject_CallMethod(obj, "tolist", nullptr);
        // tolist gives nested lists of Python scalars, so an integer array such as [[0, 2]] is
        // read as column indices and yields the values of columns 0 and 2.
        PyObject *values = items ? evaluate_one(pt, items, depth + 1) : nullptr;
        Py_XDECREF(items);
        if (!values)
            return nullptr;
        PyObject *numpy = PyImport_ImportModule("numpy");
        PyObject *out = numpy ? PyObject_CallMethod(numpy, "array", "O", values) : nullptr;
        Py_XDECREF(numpy);
        Py_DECREF(values);
        return out;
    }
    PyErr_Format(ModelError, "Cannot evaluate object of type %s", Py_TYPE(obj)->tp_name);
    return nullptr;
}

}  // namespace

__attribute__((weak)) PyObject *evaluate_tuple(PyObject *args, ProblemObject *prob,
                                               const double *values, Py_ssize_t count, bool)
{
    Point pt{prob, values, count};
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    // A single argument is returned without a wrapping tuple, while an empty args gives an empty
    // tuple.
    if (n == 1)
        return evaluate_one(pt, PyTuple_GET_ITEM(args, 0), 0);
    return evaluate_items(pt, args, 0, true);
}

}  // namespace korvex
