// Dense dot products where at least one side holds variables, expressions or other objects:
// numpy.dot's shape rule, one NumPy iterator pass, one accumulator per output element.
#include "model/expression.h"
#include "model/nonlinear.h"
#include "model/operands.h"
#include "module/errors.h"
#include "numpy/dot_internal.h"
#include "numpy/dot_steps.h"

#include <new>
#include <vector>

namespace korvex {

namespace {

// Owner of a NumPy iterator.
class IterHolder {
public:
    // A null iterator is allowed, so the result of a failed NpyIter_New can be stored first and
    // tested through get().
    explicit IterHolder(NpyIter *iter = nullptr) : iter_(iter) {}
    // Two holders of one iterator would deallocate it twice.
    IterHolder(const IterHolder &) = delete;
    IterHolder &operator=(const IterHolder &) = delete;
    ~IterHolder()
    {
        if (iter_)
            NpyIter_Deallocate(iter_);
    }
    NpyIter *get() const { return iter_; }

private:
    NpyIter *iter_;
};

// Calls body(data, strides, size) for every inner loop of an iterator with an external loop;
// false (with an error set) when body fails or the iterator cannot be walked.
template <class Body>
bool for_each_inner_loop(NpyIter *iter, Body &&body)
{
    NpyIter_IterNextFunc *next = NpyIter_GetIterNext(iter, nullptr);
    if (!next)
        return false;
    // These arrays belong to the iterator, which updates them in place as it advances, so they are
    // fetched once and the size is read again on each turn.
    char **data = NpyIter_GetDataPtrArray(iter);
    npy_intp *strides = NpyIter_GetInnerStrideArray(iter);
    npy_intp *size = NpyIter_GetInnerLoopSizePtr(iter);
    // The body runs before the first advance, so the iterator must have at least one element; both
    // callers rule out empty iterations first.
    do {
        if (!body(data, strides, *size))
            return false;
    } while (next(iter));
    return true;
}

// The accumulator of the vector path: an expression whose linear map has room for `terms`.
PyObject *new_linear_accumulator(npy_intp terms)
{
    Ref acc(new_expression());
    if (acc) {
        // The reference is to the expression's own field, so the new map belongs to the expression
        // as soon as it is assigned.
        LinearTermMap *&map = as_expression(acc.get())->linear();
        map = linmap_new();
        try {
            if (map)
                ensure_capacity(map, static_cast<std::size_t>(terms));
        }
        catch (const std::bad_alloc &) {
            // The test below relies on map being null after this, so that a failed reservation
            // ends in the same error as a failed linmap_new.
            linmap_free(&map);
        }
        if (map)
            return acc.release();
    }
    PyErr_SetString(ModelError, "Out of memory when creating expression");
    return nullptr;
}

// Numeric coefficient times object element. On the vector path of the variable kernels the
// single output element already holds a linear expression sized for all products.
template <class T, bool NumericLeft>
bool scaled_loop(char **ptrs, const npy_intp *strides, npy_intp n)
{
    // The pointers are copied because the originals belong to the iterator. When the inner loop
    // runs along the multiplying dimension, strides[2] is 0 and every product lands in one output
    // slot; along another dimension, o moves from slot to slot.
    char *a = ptrs[0], *b = ptrs[1], *o = ptrs[2];
    for (npy_intp i = 0; i < n; ++i, a += strides[0], b += strides[1], o += strides[2]) {
        const double c = read_coefficient<T>(NumericLeft ? a : b);
        PyObject *x = operand_element(NumericLeft ? b : a);
        if (!x || !scaled_step(o, x, c))
            return false;
    }
    return true;
}

// Both sides hold objects here. The left element is passed first, and a null element ends the walk
// before the other operand is read or the slot is touched.
bool product_loop(char **ptrs, const npy_intp *strides, npy_intp n)
{
    char *a = ptrs[0], *b = ptrs[1], *o = ptrs[2];
    for (npy_intp i = 0; i < n; ++i, a += strides[0], b += strides[1], o += strides[2]) {
        PyObject *x = operand_element(a);
        if (!x)
            return false;
        PyObject *y = operand_element(b);
        if (!y || !product_step(o, x, y))
            return false;
    }
    return true;
}

using InnerLoop = bool (*)(char **ptrs, const npy_intp *strides, npy_intp n);

// The result elements are object pointers, so numeric dtypes cannot hold them; the variable dtype
// is refused as well.
bool is_object_output_type(PyArray_Descr *descr)
{
    PyTypeObject *t = descr->typeobj;
    return t == &PyObjectArrType_Type || t == &expression_type || t == &nonlinear_type;
}

// Empties every element of the output (releasing what it held); when no product reaches the
// elements (a multiplying dimension of length 0), each gets an empty expression instead.
bool clear_output(PyArrayObject *array, bool empty_sums)
{
    // NumPy refuses to build an iterator over an empty array without NPY_ITER_ZEROSIZE_OK, and the
    // loop helper needs at least one element.
    if (PyArray_SIZE(array) == 0)
        return true;
    IterHolder iter(NpyIter_New(array,
                                NPY_ITER_WRITEONLY | NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP,
                                NPY_KEEPORDER, NPY_NO_CASTING, nullptr));
    if (!iter.get())
        return false;
    return for_each_inner_loop(iter.get(), [&](char **data, const npy_intp *stride, npy_intp size) {
        char *p = data[0];
        for (npy_intp i = 0; i < size; ++i, p += stride[0]) {
            PyObject *fill = nullptr;
            // Each slot needs an expression of its own, which replace_element takes over. Shapes
            // (2, 0) and (0, 3) give a 2 by 3 result with six separate empty expressions.
            if (empty_sums && !(fill = new_expression()))
                return false;
            replace_element(p, fill);
        }
        return true;
    });
}

// Needs at least one dimension on each side; dot_step has dealt with 0-d arrays. The iterator's
// axes are A's free axes, the multiplying dimension, then B's free axes, and the output lacks the
// middle one.
PyObject *run_dense(PyArrayObject *A, PyArrayObject *B, PyArrayObject *out, InnerLoop loop,
                    bool variable_group)
{
    if (out && !is_object_output_type(PyArray_DESCR(out))) {
        PyErr_SetString(InterfaceError,
                        "Output argument set with wrong type: must be float/int for products of "
                        "floats/ints and expression/nonlin for products of "
                        "variables/expressions/nonlinear");
        return nullptr;
    }
    const int na = PyArray_NDIM(A), nb = PyArray_NDIM(B);
    // As in numpy.dot, the last axis of A meets the second-to-last of B, or the only axis of a
    // vector: for B of shape (4, 3, 5) that is axis 1, of length 3.
    const int b_axis = nb >= 2 ? nb - 2 : 0;
    const npy_intp inner = PyArray_DIM(A, na - 1);
    if (PyArray_DIM(B, b_axis) != inner) {
        PyErr_SetString(InterfaceError,
                        "Dot product must occur between NumPy vectors with "
                        "matching sizes in the multiplying dimension");
        return nullptr;
    }
    // The shared dimension counts once: (2, 3) and (3, 4) iterate over 2, 3 and 4, three axes in
    // all.
    const int ndim = na + nb - 1;
    int fixed[3 * 32];
    std::vector<int> heap;
    int *axes = fixed;
    // The fixed array holds three tables of up to 32 axes; 33 axes need 99 entries and move to the
    // heap.
    if (3 * ndim > static_cast<int>(sizeof fixed / sizeof fixed[0])) {
        heap.resize(static_cast<size_t>(3 * ndim));
        axes = heap.data();
    }
    int *ax_a = axes, *ax_b = axes + ndim, *ax_o = axes + 2 * ndim;
    for (int i = 0; i < na - 1; ++i) {
        ax_a[i] = i;
        // -1 tells the iterator that the operand lacks this axis, so the same elements of B are
        // visited again for each position of A.
        ax_b[i] = -1;
        ax_o[i] = i;
    }
    ax_a[na - 1] = na - 1;
    ax_b[na - 1] = b_axis;
    // Without this axis in the output, all products along it meet in the same element, which makes
    // it the sum.
    ax_o[na - 1] = -1;
    for (int j = na; j < ndim; ++j) {
        ax_a[j] = -1;
        ax_b[j] = j - na;
        // The output skips the multiplying dimension, so its axes lag by one: with na = 2,
        // iterator axis 2 is output axis 1.
        ax_o[j] = j - 1;
    }
    // The loop numbered B's axes without leaving out b_axis, so the last entry is corrected. For B
    // of shape (4, 3, 5) the entries 0, 1 become 0, 2. For a vector this writes the 0 already
    // there.
    ax_b[ndim - 1] = nb - 1;

    PyArray_Descr *out_descr = out ? PyArray_DESCR(out) : PyArray_DescrFromType(NPY_OBJECT);
    if (!out_descr)
        return nullptr;
    // PyArray_DescrFromType returns a new reference but PyArray_DESCR a borrowed one; the
    // increment lets descr_owner release either in the same way.
    if (out)
        Py_INCREF(out_descr);
    Ref descr_owner(reinterpret_cast<PyObject *>(out_descr));
    PyArrayObject *ops[3] = {A, B, out};
    npy_uint32 op_flags[3] = {NPY_ITER_READONLY, NPY_ITER_READONLY,
                              NPY_ITER_READWRITE | (out ? 0u : NPY_ITER_ALLOCATE)};
    PyArray_Descr *dtypes[3] = {PyArray_DESCR(A), PyArray_DESCR(B), out_descr};
    int *op_axes[3] = {ax_a, ax_b, ax_o};
    // NPY_ITER_REDUCE_OK permits the output's missing axis, and NPY_ITER_ZEROSIZE_OK lets empty
    // operands reach the filling step. Each operand keeps its own dtype, so no elements are
    // converted.
    IterHolder iter(NpyIter_AdvancedNew(
        3, ops,
        NPY_ITER_EXTERNAL_LOOP | NPY_ITER_REFS_OK | NPY_ITER_ZEROSIZE_OK | NPY_ITER_REDUCE_OK |
            NPY_ITER_GROWINNER | NPY_ITER_COPY_IF_OVERLAP,
        NPY_ANYORDER, NPY_UNSAFE_CASTING, op_flags, dtypes, ndim, op_axes, nullptr, 0));
    if (!iter.get())
        return nullptr;
    PyArrayObject *result = NpyIter_GetOperandArray(iter.get())[2];
    // The iterator's array list only lends the pointer; this reference keeps an allocated result
    // valid independently of the iterator.
    Ref result_ref(new_ref(reinterpret_cast<PyObject *>(result)));

    // Products are added to what a slot holds, so old contents must go first. This must follow the
    // iterator's creation: if out overlaps an operand, result is by now a separate temporary, and
    // clearing it leaves the operand's elements intact.
    if (!clear_output(result, inner == 0))
        return nullptr;
    if (NpyIter_GetIterSize(iter.get()) != 0) {
        if (NpyIter_Reset(iter.get(), nullptr) != NPY_SUCCEED)
            return nullptr;
        // Two vectors have a single output element that collects every product, so its map can be
        // sized once: 1000 coefficients reserve room for 1000 terms instead of growing step by
        // step.
        if (variable_group && na == 1 && nb == 1) {
            PyObject *acc = new_linear_accumulator(inner);
            if (!acc)
                return nullptr;
            // replace_element takes over the reference to acc, so no Ref holds it here.
            replace_element(PyArray_DATA(result), acc);
        }
        if (!for_each_inner_loop(iter.get(), loop))
            return nullptr;
    }
    // An output overlapping an operand was replaced by a temporary that the iterator writes
    // back into it when it is deallocated (before the caller sees the result).
    if (out)
        return new_ref(reinterpret_cast<PyObject *>(out));
    PyObject *ndarray = get_package_ndarray();
    if (!ndarray)
        return nullptr;
    // The view changes the Python type but shares the data and keeps result alive as its base. Two
    // vectors give a 0-d array.
    return PyArray_View(result, nullptr, reinterpret_cast<PyTypeObject *>(ndarray));
}

// Variable affects only how run_dense prepares the accumulator; the inner loop is the same either
// way.
template <class T, bool NumericLeft, bool Variable>
PyObject *scaled_kernel(PyArrayObject *a, PyArrayObject *b, PyArrayObject *out)
{
    return run_dense(a, b, out, scaled_loop<T, NumericLeft>, Variable);
}

// The flag stays false because a product of two objects need not be linear, so a presized linear
// map would not suit it.
PyObject *product_kernel(PyArrayObject *a, PyArrayObject *b, PyArrayObject *out)
{
    return run_dense(a, b, out, product_loop, false);
}

// Turns the run-time kind into a compile-time element type: kDotInt32 yields the int32_t kernel. A
// kind that is not numeric would fall to the double case, so callers test it first.
template <bool NumericLeft, bool Variable>
DenseKernel numeric_kernel(unsigned kind)
{
    return with_numeric_type(kind, [](auto element) -> DenseKernel {
        return scaled_kernel<decltype(element), NumericLeft, Variable>;
    });
}

}  // namespace

// Float64 with variables picks scaled_kernel<double, true, true>, objects with int32 picks
// <int32_t, false, false>, and two object sides share product_kernel. A kind of 0 must be refused
// beforehand, since it would be treated as an object side.
DenseKernel select_dense_kernel(unsigned left_kind, unsigned right_kind)
{
    const bool left_numeric = is_numeric_kind(left_kind);
    const bool right_numeric = is_numeric_kind(right_kind);
    if (left_numeric && right_numeric)
        return nullptr;
    if (left_numeric)
        return right_kind == kDotVar ? numeric_kernel<true, true>(left_kind)
                                     : numeric_kernel<true, false>(left_kind);
    if (right_numeric)
        return left_kind == kDotVar ? numeric_kernel<false, true>(right_kind)
                                    : numeric_kernel<false, false>(right_kind);
    return product_kernel;
}

}  // namespace korvex
