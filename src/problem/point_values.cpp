// korvex.evaluate and the shape-preserving evaluation of nested containers: tuples, lists,
// dicts and NumPy arrays come back with the same shape, holding floats; in a problem's
// solution query integers and names inside the objects select columns.
#include "problem/point_values.h"

#include <Python.h>

#include "model/expression.h"
#include "model/nonlinear.h"
#include "model/operands.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/keyword_args.h"
#include "module/legacy_args.h"
#include "module/module_functions.h"
#include "module/numpy_api.h"
#include "problem/evaluate.h"
#include "problem/problem_object.h"

#include <algorithm>
#include <vector>

namespace korvex {

namespace {

// The items of a sequence for PySequence_Fast_*: a list is copied, because evaluating or
// converting an item may run Python code (a user function) that changes the list.
PyObject *sequence_snapshot(PyObject *seq, const char *message)
{
    // Both calls return a new reference, which the caller must own. A tuple needs no copy because
    // it cannot change while its items are evaluated.
    return PyList_Check(seq) ? PyList_AsTuple(seq) : PySequence_Fast(seq, message);
}

PyObject *depth_exceeded()
{
    PyErr_SetString(PyExc_RuntimeError, "Evaluation of expression exceeded recursion depth limit");
    return nullptr;
}

PyObject *out_of_range()
{
    PyErr_SetString(InterfaceError,
                    "Call to korvex.problem.getSolution() contains an out-of-range index");
    return nullptr;
}

/// Number of columns that indices of a solution query may name: the problem's column count
/// (of the nonlinear companion when it holds nonlinear content), never more than the values.
int solution_query_limit(const EvalContext &ctx, int32_t *limit)
{
    ProblemObject *p = ctx.problem;
    if (!p || !p->prob) {
        PyErr_SetString(ModelError, "Problem is not initialized");
        return -1;
    }
    int cols = 0;
    // The nonlinear companion is asked only when the problem has nonlinear content and the
    // companion exists; otherwise the count comes from the main problem.
    int rc = has_nonlinear_content(p) && p->knlp
                 ? guarded_call_KNLPgetintattrib(p, KRVN_ATTR_KNLP_ORIGINALCOLS, &cols)
                 : guarded_call_KRVNgetintattrib(p, KRVN_ATTR_ORIGINALCOLS, &cols);
    if (rc != 0) {
        raise_lib_error(reinterpret_cast<PyObject *>(p), nullptr);
        return -1;
    }
    *limit = std::min(cols, ctx.count);
    return 0;
}

// Returns the solution value of one column as a new float. The limit is fetched for each index, so
// an uninitialised problem is reported before the index is judged.
PyObject *value_at(const EvalContext &ctx, long long index)
{
    int32_t limit;
    if (solution_query_limit(ctx, &limit) < 0)
        return nullptr;
    // Negative indices do not count from the end as in Python: with a limit of 3, only 0, 1 and 2
    // are accepted.
    if (index < 0 || index >= limit || !ctx.values)
        return out_of_range();
    return PyFloat_FromDouble(ctx.values[index]);
}

PyObject *value_of_name(PyObject *obj, const EvalContext &ctx)
{
    // Owns the encoded copy, if one is made. name points into it, so it has to live until the
    // library lookup is done.
    Ref bytes;
    const char *name;
    if (PyBytes_Check(obj)) {
        name = PyBytes_AS_STRING(obj);
    }
    else {
        name = PyUnicode_AsUTF8(obj);
        // A string that has no UTF-8 form, such as one with a lone surrogate, gets a second
        // attempt as ASCII. The first error is cleared, so the caller sees the one from that
        // attempt.
        if (!name) {
            PyErr_Clear();
            bytes.reset(PyUnicode_AsASCIIString(obj));
            if (!bytes)
                return nullptr;
            name = PyBytes_AS_STRING(bytes.get());
        }
    }
    ProblemObject *p = ctx.problem;
    if (!p || !p->prob) {
        PyErr_SetString(ModelError, "Problem is not initialized");
        return nullptr;
    }
    // Starting at -1 means that an index the library leaves untouched is refused by value_at as
    // out of range.
    int index = -1;
    if (guarded_call_KRVNgetindex(p, 2, name, &index) != 0) {
        raise_lib_error(nullptr, nullptr);
        return nullptr;
    }
    return value_at(ctx, index);
}

// Judges the array by the scalar type of its dtype: plain object arrays and arrays of the module's
// own model types pass, while a float or integer array does not.
bool is_evaluable_array(PyArrayObject *array)
{
    PyTypeObject *scalar = PyArray_DESCR(array)->typeobj;
    return scalar == &PyObjectArrType_Type || scalar == &var_type || scalar == &linterm_type ||
           scalar == &quadterm_type || scalar == &expression_type || scalar == &nonlinear_type;
}

PyObject *eval_array(PyObject *obj, const EvalContext &ctx, int budget)
{
    // NumPy's C functions are reached through a table that has to be loaded first, so this
    // precedes the array calls below.
    if (import_numpy_api() < 0)
        return nullptr;
    PyArrayObject *in = reinterpret_cast<PyArrayObject *>(obj);
    if (!is_evaluable_array(in)) {
        PyErr_SetString(InterfaceError,
                        "korvex.evaluate() requires one or more Python objects;\n"
                        "NumPy arrays must have object dtype.");
        return nullptr;
    }
    // The result has the input's shape and is contiguous in C order. The iterator visits the input
    // in that same order whatever its strides, so the running index i matches the right element.
    Ref result(PyArray_SimpleNew(PyArray_NDIM(in), PyArray_DIMS(in), NPY_DOUBLE));
    if (!result)
        return nullptr;
    const npy_intp size = PyArray_SIZE(in);
    if (size == 0)
        return result.release();
    Ref iter(PyArray_IterNew(obj));
    if (!iter)
        return nullptr;
    auto *it = reinterpret_cast<PyArrayIterObject *>(iter.get());
    double *out =
        static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(result.get())));
    for (npy_intp i = 0; i < size; ++i) {
        Ref item(PyArray_GETITEM(in, static_cast<char *>(PyArray_ITER_DATA(it))));
        // Elements are evaluated as scalars, each straight into its slot, and not through
        // eval_structure. The query flag is therefore not passed on for them.
        if (!item || eval_scalar(item.get(), ctx, budget - 1, &out[i]) < 0)
            return nullptr;
        PyArray_ITER_NEXT(it);
    }
    return result.release();
}

// Evaluates each item through eval_structure, which calls back here for nested containers with a
// budget one smaller. The result is a tuple or a list as as_tuple says, in the order of the input.
PyObject *eval_items(PyObject *seq, const EvalContext &ctx, bool query, int budget, bool as_tuple)
{
    Ref fast(sequence_snapshot(seq, "Cannot evaluate type of sequence"));
    if (!fast)
        return nullptr;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    Ref result(as_tuple ? PyTuple_New(n) : PyList_New(n));
    if (!result)
        return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *value =
            eval_structure(PySequence_Fast_GET_ITEM(fast.get(), i), ctx, query, budget - 1);
        // Leaving early is fine with slots still unset: Ref releases the container, and its
        // deallocation accepts null items.
        if (!value)
            return nullptr;
        // The SET_ITEM macros take over the reference to value, so it must not be released here.
        if (as_tuple)
            PyTuple_SET_ITEM(result.get(), i, value);
        else
            PyList_SET_ITEM(result.get(), i, value);
    }
    return result.release();
}

// Only the values are evaluated; the keys are carried over unchanged, even when they are model
// objects.
PyObject *eval_dict(PyObject *dict, const EvalContext &ctx, bool query, int budget)
{
    // Own the items first: evaluating may run Python code that changes the dict.
    Ref items(PyDict_Items(dict));
    if (!items)
        return nullptr;
    Ref result(PyDict_New());
    if (!result)
        return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
        PyObject *pair = PyList_GET_ITEM(items.get(), i);
        Ref value(eval_structure(PyTuple_GET_ITEM(pair, 1), ctx, query, budget - 1));
        // PyDict_SetItem takes a reference of its own, unlike the tuple and list macros, which is
        // why value is held in a Ref.
        if (!value || PyDict_SetItem(result.get(), PyTuple_GET_ITEM(pair, 0), value.get()) < 0)
            return nullptr;
    }
    return result.release();
}

// Picks the evaluation by type, and the order of the tests matters: strings, tuples and arrays are
// sequences too, so they must be told apart before the general sequence branch turns what is left
// into a list.
PyObject *eval_structure_body(PyObject *obj, const EvalContext &ctx, bool query, int budget)
{
    const bool is_text = PyUnicode_Check(obj) || PyBytes_Check(obj);
    const bool array = is_ndarray(obj);
    if (!PyList_Check(obj) && !PyTuple_Check(obj) && !PyDict_Check(obj) && !array &&
        !PySequence_Check(obj) && operand_kind(obj) == kInvalidOperand) {
        PyErr_SetString(PyExc_RuntimeError, "Cannot evaluate object");
        return nullptr;
    }
    // The budget drops by one with each level of nesting, so a list that contains itself ends in
    // this error and not in a stack overflow.
    if (budget <= 0)
        return depth_exceeded();
    if (PyTuple_Check(obj))
        return eval_items(obj, ctx, query, budget, true);
    if (PyDict_Check(obj))
        return eval_dict(obj, ctx, query, budget);
    // Arrays have to be caught before the sequence test below, which would return a nested list of
    // them.
    if (array)
        return eval_array(obj, ctx, budget);
    if (PyList_Check(obj) || (PySequence_Check(obj) && !is_text))
        return eval_items(obj, ctx, query, budget, false);
    // In a solution query an integer names a column. Otherwise it falls through to eval_scalar and
    // counts as a number.
    if (query && is_integer_object(obj)) {
        long long index = PyLong_AsLongLong(obj);
        // -1 can be a real index value, so the pending error decides. An integer too large for
        // long long cannot name a column and is reported as out of range, like any other bad
        // index; other errors are passed on.
        if (index == -1 && PyErr_Occurred()) {
            if (!PyErr_ExceptionMatches(PyExc_OverflowError))
                return nullptr;
            PyErr_Clear();
            return out_of_range();
        }
        return value_at(ctx, index);
    }
    if (is_text) {
        if (!query) {
            PyErr_SetString(InterfaceError,
                            "Call to korvex.evaluate cannot contain strings as arguments");
            return nullptr;
        }
        return value_of_name(obj, ctx);
    }
    // What remains is a single operand, evaluated with the budget of the current level because no
    // container was entered.
    double value;
    if (eval_scalar(obj, ctx, budget, &value) < 0)
        return nullptr;
    return PyFloat_FromDouble(value);
}

}  // namespace

// The recursive entry point: items of nested containers come back through here, so the library
// error check runs at each level and not just at the top.
PyObject *eval_structure(PyObject *obj, const EvalContext &ctx, bool solution_query, int budget)
{
    PyObject *result = eval_structure_body(obj, ctx, solution_query, budget);
    raise_lib_error(reinterpret_cast<PyObject *>(ctx.problem), result);
    return result;
}

// A single object gives its bare result, several give a tuple in the same order: one variable
// yields a float, two yield a pair. Each object starts with the full budget.
PyObject *evaluate_tuple(PyObject *objects, const EvalContext &ctx, bool solution_query)
{
    const Py_ssize_t n = PyTuple_GET_SIZE(objects);
    if (n == 0) {
        PyErr_SetString(InterfaceError, "korvex.evaluate() requires one or more Python objects");
        return nullptr;
    }
    if (n == 1)
        return eval_structure(PyTuple_GET_ITEM(objects, 0), ctx, solution_query, kEvalBudget);
    Ref result(PyTuple_New(n));
    if (!result)
        return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *value =
            eval_structure(PyTuple_GET_ITEM(objects, i), ctx, solution_query, kEvalBudget);
        if (!value)
            return nullptr;
        PyTuple_SET_ITEM(result.get(), i, value);
    }
    return result.release();
}

// Wraps a plain array of values in a context. The array is only pointed to, so it must stay valid
// during the call.
PyObject *evaluate_tuple(PyObject *objects, ProblemObject *prob, const double *values,
                         Py_ssize_t count, bool solution_query)
{
    EvalContext ctx;
    ctx.problem = prob;
    ctx.values = values;
    // A negative count becomes 0 and one beyond INT32_MAX is cut to it, so the narrowing cast
    // cannot wrap around.
    ctx.count =
        static_cast<int32_t>(std::min<Py_ssize_t>(std::max<Py_ssize_t>(count, 0), INT32_MAX));
    return evaluate_tuple(objects, ctx, solution_query);
}

namespace {

/// The doubles of a list or array point; `expected` >= 0 is the required length.
int point_values(ProblemObject *prob, PyObject *obj, Py_ssize_t expected, std::vector<double> &out)
{
    // n goes in as the required length, or -1 for any length, and serves afterwards as the number
    // of doubles to copy.
    int64_t n = expected;
    legacy::LegacyArray values;
    if (legacy::conv_obj2arr(prob, &n, obj, values.slot(), legacy::LegacyItemType::Double) != 0)
        return -1;
    // A null data pointer gives an empty range, so out ends up empty. The copy lets the caller
    // keep the values after the converted array is released.
    out.assign(values.as<double>(), values.as<double>() + (values.as<double>() ? n : 0));
    return 0;
}

// Checks the arguments, finds the point to evaluate at, then evaluates args there. The point comes
// from the problem's own solution, a dictionary, or a list or array.
PyObject *evaluate(PyObject *args, PyObject *kwargs)
{
    PyObject *problem = Py_None, *solution = Py_None;
    static const char *const keywords[] = {"problem", "solution", nullptr};
    parse_keywords_only(kwargs, "|$OO", keywords, &problem, &solution);
    if (PyTuple_GET_SIZE(args) == 0) {
        PyErr_SetString(InterfaceError, "korvex.evaluate() requires one or more Python objects");
        return nullptr;
    }
    // With neither argument there is no point to evaluate at. This check also guarantees that the
    // branch below without a solution has a problem to ask.
    if (problem == Py_None && solution == Py_None) {
        PyErr_SetString(InterfaceError,
                        "korvex.evaluate() requires at least one of the two arguments "
                        "\"solution\" and \"problem\".\n"
                        "See the documentation of korvex.evaluate for details.");
        return nullptr;
    }
    EvalContext ctx;
    // Stays -1 without a problem, which later means that the length of a given solution is not
    // checked.
    int n = -1;
    if (problem != Py_None) {
        // Subclasses of the problem type are accepted. -1 means the check itself raised, and that
        // error is passed on.
        int is_problem = PyObject_IsInstance(problem, reinterpret_cast<PyObject *>(&problem_type));
        if (is_problem < 0)
            return nullptr;
        if (!is_problem) {
            PyErr_SetString(InterfaceError,
                            "Argument \"problem\" must be an korvex.problem object");
            return nullptr;
        }
        ctx.problem = reinterpret_cast<ProblemObject *>(problem);
        if (!ctx.problem->prob) {
            PyErr_SetString(ModelError, "Problem is not initialized");
            return nullptr;
        }
        if (guarded_call_KRVNgetintattrib(ctx.problem, KRVN_ATTR_INPUTCOLS, &n) != 0) {
            raise_lib_error(problem, nullptr);
            return nullptr;
        }
    }
    std::vector<double> values;
    if (solution == Py_None) {
        // A problem without columns gives an empty vector, and the call below then gets a null
        // pointer with a last column of -1.
        values.assign(static_cast<size_t>(std::max(n, 0)), 0.0);
        int status = 0;
        if (guarded_call_KRVNgetsolution(ctx.problem, &status,
                                         values.empty() ? nullptr : values.data(), 0, n - 1) != 0) {
            raise_lib_error(problem, nullptr);
            return nullptr;
        }
        // The call can succeed without delivering a solution, so the status decides whether the
        // values may be used.
        if (status != 1 && status != 2) {
            PyErr_SetString(ModelError, "Solution is not available");
            return nullptr;
        }
    }
    else if (PyDict_Check(solution)) {
        // In dictionary mode values and count are not set. The context borrows the dictionary,
        // which the caller's keyword arguments keep alive.
        ctx.array_mode = false;
        ctx.dict = solution;
    }
    else if (PyList_Check(solution) || is_ndarray(solution)) {
        // With a problem the point must have one value for each of its n columns; without one, any
        // length is taken.
        if (point_values(ctx.problem, solution, ctx.problem ? n : -1, values) < 0)
            return nullptr;
    }
    else {
        PyErr_SetString(InterfaceError,
                        "Argument \"solution\" must be a dictionary, a list, or a "
                        "one-dimensional NumPy array.\n"
                        "See the documentation for korvex.evaluate");
        return nullptr;
    }
    if (ctx.array_mode) {
        // The context counts in 32 bits, so a longer point is refused here and not cut short.
        if (values.size() > static_cast<size_t>(INT32_MAX)) {
            PyErr_SetString(InterfaceError, "Solution has too many values");
            return nullptr;
        }
        // The context points into the local vector, which must not be resized from here on and
        // outlives the evaluation below.
        ctx.values = values.data();
        ctx.count = static_cast<int32_t>(values.size());
    }
    // Passing false makes this a plain evaluation and not a solution query: integers count as
    // numbers and strings are refused.
    PyObject *result = evaluate_tuple(args, ctx, false);
    raise_lib_error(problem == Py_None ? nullptr : problem, result);
    return result;
}

}  // namespace

PyObject *fn_evaluate(PyObject *, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&] { return evaluate(args, kwargs); });
}

}  // namespace korvex
