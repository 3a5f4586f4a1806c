// The aggregates Sum, Prod, Dot, And and Or: fold separate arguments or one collection
// (tuple, list, NumPy array, other sequence, iterator, dict values) with a step function.
// Sum extends its own expression in place once the accumulator is one, testing the kind seen
// most often first.
#include "model/expression.h"
#include "model/operands.h"
#include "model/pending.h"
#include "model/shared_rows.h"
#include "module/errors.h"
#include "module/module_functions.h"
#include "module/numpy_api.h"
#include "module/state.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace korvex {

namespace {

// NumPy element type numbers read by the aggregates.
constexpr long kNpyBool = 0;
constexpr long kNpyInt = 5;
constexpr long kNpyDouble = 12;
constexpr long kNpyObject = 17;

// Per-call state of Sum: hit counts per position and the order in which kinds are tested.
struct SumDispatchCache {
    int32_t hits[5] = {0, 0, 0, 0, 0};
    int32_t kinds[5] = {kLintermOperand, kVarOperand, kQuadtermOperand, kExpressionOperand,
                        kNumberOperand};
    bool active = false;
};

// A step takes the accumulator and the item (borrowed) and the output argument of Dot (null
// except for the last item); it returns a new reference.
struct Step {
    virtual PyObject *operator()(PyObject *acc, PyObject *item, PyObject *out) = 0;
    /// Completes work the step deferred on acc; false with an error.
    virtual bool finish(PyObject *) { return true; }
    /// The number of items about to be folded, when known beforehand.
    virtual void expect(Py_ssize_t) {}
    virtual ~Step() = default;
};

struct PlainSum : Step {
    PyObject *operator()(PyObject *acc, PyObject *item, PyObject *) override
    {
        return accumulate_sum(acc, item);
    }
};

bool kind_matches(int32_t kind, PyObject *item)
{
    switch (kind) {
    case kNumberOperand: return is_number_operand(item);
    case kVarOperand: return is_var(item);
    case kLintermOperand: return is_linterm(item);
    case kQuadtermOperand: return is_quadterm(item);
    case kExpressionOperand: return is_expression(item);
    default: return false;
    }
}

// Linear terms added by Sum are collected in small batches before they enter the hash map:
// the map lookups of a batch then overlap in memory instead of each waiting for its own cache
// miss between two items of the caller's generator. The batch is checked term by term (deleted
// variables, same problem) when a term arrives, so errors name the item that caused them.
class TermBatch {
public:
    ~TermBatch() { release(); }

    // 0, or -1 with an error (deleted variable, another problem).
    int add(ExpressionObject *e, VarObject *v, double c)
    {
        if (c == 0.0)
            return 0;
        if (var_is_deleted(v)) {
            PyErr_SetString(ModelError, "Deleted variable in expression");
            return -1;
        }
        if (!anchor_ && choose_anchor(e, v) < 0)
            return -1;
        if (check_same_problem_vars(anchor_, v) < 0)
            return -1;
        Py_INCREF(reinterpret_cast<PyObject *>(v));
        terms_[count_++] = {v, c};
        if (count_ == kSize)
            flush(e);
        return 0;
    }

    // Moves the batch into e's linear map. May throw std::bad_alloc (the batch is released).
    void flush(ExpressionObject *e)
    {
        if (!count_)
            return;
        try {
            if (!linmap_own(&e->linear()))
                throw std::bad_alloc();
            std::size_t room = e->linear()->size() + static_cast<std::size_t>(count_);
            // A first batch made only of terms: the rest of the items are likely terms too, so
            // the map gets room for all of them at once instead of growing through every
            // doubling (each of which rehashes the whole table).
            if (count_ == kSize && expected_ > room)
                room = expected_;
            expected_ = 0;
            ensure_capacity(e->linear(), room);
            for (int i = 0; i < count_; ++i)
                linmap_add(e->linear(), terms_[i].v, terms_[i].c);
        }
        catch (...) {
            release();
            throw;
        }
        release();
    }

private:
    static constexpr int kSize = static_cast<int>(kSumTermBatch);
    struct Term {
        VarObject *v;
        double c;
    };

    int choose_anchor(ExpressionObject *e, VarObject *v)
    {
        VarObject *anchor = v;
        if (e->linear() && !e->linear()->empty())
            anchor = e->linear()->begin()->first;
        else if (e->quadratic && !e->quadratic->empty())
            anchor = e->quadratic->begin()->first;
        if (var_is_deleted(anchor)) {
            PyErr_SetString(ModelError, "Deleted variable in expression");
            return -1;
        }
        anchor_ = anchor;
        Py_INCREF(reinterpret_cast<PyObject *>(anchor_));
        return 0;
    }

    void release()
    {
        for (int i = 0; i < count_; ++i)
            Py_DECREF(reinterpret_cast<PyObject *>(terms_[i].v));
        count_ = 0;
    }

public:
    void expect(Py_ssize_t items) { expected_ = items > 0 ? static_cast<std::size_t>(items) : 0; }

    void drop_anchor()
    {
        if (anchor_) {
            Py_DECREF(reinterpret_cast<PyObject *>(anchor_));
            anchor_ = nullptr;
        }
    }

private:
    Term terms_[kSize];
    int count_ = 0;
    VarObject *anchor_ = nullptr;  // a variable of the sum, held while the batch is in use
    std::size_t expected_ = 0;     // items of the whole sum, for the first flush
};

struct CachedSum : Step {
    SumDispatchCache cache;
    TermBatch batch;

    ~CachedSum() override { batch.drop_anchor(); }

    void expect(Py_ssize_t items) override { batch.expect(items); }

    PyObject *operator()(PyObject *acc, PyObject *item, PyObject *) override
    {
        if (!cache.active) {
            if (!is_expression(acc))
                return accumulate_sum(acc, item);
            cache.active = true;
        }
        for (int i = 0; i < 5; ++i) {
            if (!kind_matches(cache.kinds[i], item))
                continue;
            if (add_into(acc, item, cache.kinds[i]) < 0)
                return nullptr;
            promote(i);
            return new_ref(acc);
        }
        cache.active = false;
        if (!finish(acc))
            return nullptr;
        return accumulate_sum(acc, item);
    }

    bool finish(PyObject *acc) override
    {
        if (is_expression(acc))
            batch.flush(as_expression(acc));
        batch.drop_anchor();
        return true;
    }

    int add_into(PyObject *acc, PyObject *item, int32_t kind)
    {
        ExpressionObject *e = as_expression(acc);
        switch (kind) {
        case kNumberOperand: {
            const double d = number_value(item);
            if (d == -1.0 && PyErr_Occurred())
                return -1;
            e->constant += d;
            return 0;
        }
        case kVarOperand: return batch.add(e, as_var(item), 1.0);
        case kLintermOperand:
            return batch.add(e, as_var(as_linterm(item)->var), as_linterm(item)->coef);
        default: break;
        }
        finish(acc);
        if (kind == kQuadtermOperand) {
            QuadtermObject *t = as_quadterm(item);
            return expression_add_quadratic_term(e, as_var(t->var1), as_var(t->var2), t->coef);
        }
        PyObject *r = expression_inplace_add(acc, item);
        Py_XDECREF(r);  // acc itself
        return r ? 0 : -1;
    }

    // Moves the kind just hit ahead of every kind with fewer hits.
    void promote(int i)
    {
        const int32_t n = ++cache.hits[i];
        int j = i - 1;
        while (j >= 0 && cache.hits[j] < n)
            --j;
        const int t = j + 1;
        if (t < i) {
            std::swap(cache.hits[t], cache.hits[i]);
            std::swap(cache.kinds[t], cache.kinds[i]);
        }
    }
};

struct ProductStep : Step {
    PyObject *operator()(PyObject *acc, PyObject *item, PyObject *) override
    {
        return accumulate_product(acc, item);
    }
};

struct DotStep : Step {
    PyObject *operator()(PyObject *acc, PyObject *item, PyObject *out) override
    {
        return dot_arrays(acc, item, out);
    }
};

struct LogicalStep : Step {
    NonlinearOp op;
    explicit LogicalStep(NonlinearOp code) : op(code) {}
    PyObject *operator()(PyObject *acc, PyObject *item, PyObject *) override
    {
        if (acc == Py_None)
            return copy_scaled_operand(item, 1.0);
        if (is_array_like(acc) || is_array_like(item) ||
            (!is_modelling_object(acc) && !is_modelling_object(item)))
            return op == NonlinearOp::And ? PyNumber_InPlaceAnd(acc, item)
                                          : PyNumber_InPlaceOr(acc, item);
        return extend_nonlinear(op, acc, item);
    }
};

// The fold: acc starts as None; None items are skipped.
class Fold {
public:
    Fold(Step &step, PyObject *out) : step_(step), out_(out), acc_(new_ref(Py_None)) {}

    bool feed(PyObject *item, bool last)
    {
        if (item == Py_None)
            return true;
        PyObject *next = step_(acc_.get(), item, last ? out_ : nullptr);
        if (!next)
            return false;
        acc_.reset(next);
        return true;
    }

    PyObject *result()
    {
        if (!step_.finish(acc_.get()))
            return nullptr;
        return acc_.release();
    }

private:
    Step &step_;
    PyObject *out_;
    Ref acc_;
};

long dtype_number(PyObject *dtype_holder)
{
    Ref num(PyObject_GetAttrString(dtype_holder, "num"));
    if (!num)
        return -1;
    return PyLong_AsLong(num.get());
}

// The stored objects of a non-empty array of objects, read in C order straight from the
// array's memory by NumPy's iterator (an empty element reads as None, as `flat` gives it).
// False when the array is not one it reads (nothing folded, no error set) or after an error.
bool fold_object_elements(Fold &fold, PyObject *array)
{
    if (import_numpy_api() < 0 || !PyArray_Check(array))
        return false;
    auto *a = reinterpret_cast<PyArrayObject *>(array);
    const npy_intp n = PyArray_SIZE(a);
    if (n == 0 || !PyDataType_REFCHK(PyArray_DESCR(a)) ||
        PyArray_ITEMSIZE(a) != static_cast<npy_intp>(sizeof(PyObject *)))
        return false;
    NpyIter *it =
        NpyIter_New(a, NPY_ITER_READONLY | NPY_ITER_REFS_OK, NPY_CORDER, NPY_NO_CASTING, nullptr);
    if (!it)
        return false;
    NpyIter_IterNextFunc *next = NpyIter_GetIterNext(it, nullptr);
    if (!next) {
        NpyIter_Deallocate(it);
        return false;
    }
    char **data = NpyIter_GetDataPtrArray(it);
    bool ok = true;
    npy_intp i = 0;
    do {
        PyObject *obj;
        std::memcpy(&obj, data[0], sizeof obj);
        Ref item(new_ref(obj ? obj : Py_None));
        ok = fold.feed(item.get(), ++i == n);
    } while (ok && next(it));
    NpyIter_Deallocate(it);
    return ok;
}

// Walks the elements of an array: stored objects of object arrays and of the module's
// variable and expression arrays, floats of double, int32 and bool arrays.
bool fold_array(Fold &fold, PyObject *array)
{
    Ref dtype(PyObject_GetAttrString(array, "dtype"));
    if (!dtype)
        return false;
    const long num = dtype_number(dtype.get());
    if (num == -1 && PyErr_Occurred())
        return false;
    bool objects = num == kNpyObject;
    for (int i = 0; i < 2 && !objects; ++i) {
        PyObject *descr = reinterpret_cast<PyObject *>(module_state.np_descr[i]);
        if (descr) {
            const long own = dtype_number(descr);
            if (own == -1 && PyErr_Occurred())
                return false;
            objects = own == num;
        }
    }
    const bool numeric = num == kNpyDouble || num == kNpyInt || num == kNpyBool;
    if (!objects && !numeric) {
        PyErr_SetString(ModelError,
                        "Incorrect objects used in Sum, Dot, Prod, or aggregate functions");
        return false;
    }
    if (objects && fold_object_elements(fold, array))
        return !PyErr_Occurred();
    if (PyErr_Occurred())
        return false;
    Ref flat(PyObject_GetAttrString(array, "flat"));
    if (!flat)
        return false;
    Ref count(PyObject_GetAttrString(array, "size"));
    if (!count)
        return false;
    const Py_ssize_t n = PyLong_AsSsize_t(count.get());
    if (n < 0)
        return false;
    Ref iter(PyObject_GetIter(flat.get()));
    if (!iter)
        return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref element(PyIter_Next(iter.get()));
        if (!element) {
            if (!PyErr_Occurred())
                PyErr_SetString(ModelError, "Invalid sequence of objects");
            return false;
        }
        if (numeric) {
            const double value = PyFloat_AsDouble(element.get());
            if (value == -1.0 && PyErr_Occurred())
                return false;
            element.reset(PyFloat_FromDouble(value));
            if (!element)
                return false;
        }
        if (!fold.feed(element.get(), i == n - 1))
            return false;
    }
    return true;
}

bool fold_fast_sequence(Fold &fold, PyObject *seq)
{
    // The size is read again for every item: a step may run Python code that changes a list.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq); ++i) {
        Ref item(new_ref(PySequence_Fast_GET_ITEM(seq, i)));
        if (!fold.feed(item.get(), i == PySequence_Fast_GET_SIZE(seq) - 1))
            return false;
    }
    return true;
}

// Folds args (one collection or the arguments themselves); new reference, None when nothing
// was folded, or null with an error.
PyObject *aggregate_items(PyObject *args, PyObject *out, Step &step, Step &single_step)
{
    PyObject *coll = PyTuple_GET_SIZE(args) == 1 ? PyTuple_GET_ITEM(args, 0) : args;
    Fold fold(step, out);
    bool ok = true;
    if (PyTuple_Check(coll) || PyList_Check(coll)) {
        step.expect(PySequence_Fast_GET_SIZE(coll));
        ok = fold_fast_sequence(fold, coll);
    }
    else if (is_ndarray(coll)) {
        // Only a hint: without NumPy's C API the fold still walks the array.
        if (import_numpy_api() == 0)
            step.expect(PyArray_SIZE(reinterpret_cast<PyArrayObject *>(coll)));
        else
            PyErr_Clear();
        ok = fold_array(fold, coll);
    }
    else if (PySequence_Check(coll)) {
        const Py_ssize_t n = PySequence_Size(coll);
        if (n < 0) {
            if (!PyErr_Occurred())
                PyErr_SetString(ModelError, "Invalid sequence of objects");
            return nullptr;
        }
        Ref seq(PySequence_Fast(coll, "Cannot iterate over sequence"));
        if (!seq)
            return nullptr;
        ok = fold_fast_sequence(fold, seq.get());
    }
    else if (PyIter_Check(coll)) {
        Ref item(PyIter_Next(coll));
        while (ok && item) {
            Ref next(PyIter_Next(coll));
            if (!next && PyErr_Occurred())
                return nullptr;
            ok = fold.feed(item.get(), !next);
            item = std::move(next);
        }
        if (PyErr_Occurred())
            return nullptr;
    }
    else if (PyDict_Check(coll)) {
        const Py_ssize_t n = PyDict_Size(coll);
        Py_ssize_t pos = 0, seen = 0;
        PyObject *key, *value;
        Ref dict(new_ref(coll));
        while (ok && PyDict_Next(coll, &pos, &key, &value)) {
            Ref held(new_ref(value));
            ok = fold.feed(held.get(), ++seen == n);
        }
    }
    else {
        if (operand_kind(coll) == kInvalidOperand) {
            PyErr_SetString(ModelError, "Invalid object in Sum or Prod operators");
            return nullptr;
        }
        Ref none(new_ref(Py_None));
        return single_step(none.get(), coll, out);
    }
    if (!ok)
        return nullptr;
    return fold.result();
}

}  // namespace

PyObject *fn_Sum(PyObject *, PyObject *args)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        if (PyTuple_GET_SIZE(args) == 1 && is_ndarray(PyTuple_GET_ITEM(args, 0))) {
            if (PyObject *row = sum_of_variable_array(PyTuple_GET_ITEM(args, 0)))
                return row;
            if (PyErr_Occurred())  // the expression could not be made
                return nullptr;
        }
        CachedSum step;
        PlainSum plain;
        Ref r(aggregate_items(args, nullptr, step, plain));
        if (!r)
            return nullptr;
        if (r.get() == Py_None)
            return new_expression(0.0);
        if (is_number_operand(r.get())) {
            const double d = number_value(r.get());
            if (d == -1.0 && PyErr_Occurred())
                return nullptr;
            return new_expression(d);
        }
        return r.release();
    });
}

PyObject *fn_Prod(PyObject *, PyObject *args)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        ProductStep step;
        Ref r(aggregate_items(args, nullptr, step, step));
        if (!r)
            return nullptr;
        // The empty product is 1.
        if (r.get() == Py_None)
            return PyFloat_FromDouble(1.0);
        return r.release();
    });
}

PyObject *fn_Dot(PyObject *, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *keywords[] = {"out", nullptr};
        PyObject *out = nullptr;
        Ref empty(PyTuple_New(0));
        if (!empty || !PyArg_ParseTupleAndKeywords(empty.get(), kwargs, "|O",
                                                   const_cast<char **>(keywords), &out))
            return nullptr;
        DotStep step;
        Ref r(aggregate_items(args, out, step, step));
        if (!r)
            return nullptr;
        if (r.get() == Py_None)
            return PyFloat_FromDouble(0.0);
        return r.release();
    });
}

PyObject *fn_And(PyObject *, PyObject *args)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        LogicalStep step(NonlinearOp::And);
        Ref r(aggregate_items(args, nullptr, step, step));
        if (!r)
            return nullptr;
        if (r.get() == Py_None)
            Py_RETURN_TRUE;
        return r.release();
    });
}

PyObject *fn_Or(PyObject *, PyObject *args)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        LogicalStep step(NonlinearOp::Or);
        Ref r(aggregate_items(args, nullptr, step, step));
        if (!r)
            return nullptr;
        // The empty disjunction is false.
        if (r.get() == Py_None)
            Py_RETURN_FALSE;
        return r.release();
    });
}

}  // namespace korvex
