// Products of SciPy csr/csc matrices with 1-D arrays of modelling objects, read directly from
// the matrix's indptr, indices and data arrays, with one accumulator per output element.
#include "model/expression.h"
#include "model/operands.h"
#include "model/shared_rows.h"
#include "module/errors.h"
#include "numpy/dot_internal.h"
#include "numpy/dot_steps.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <vector>

namespace korvex {

namespace {

// Width-based integer classes: NumPy's int and long/longlong of 32 or 64 bits.
bool is_int32_type(int t)
{
    return t == NPY_INT || (t == NPY_LONG && sizeof(long) == 4);
}
bool is_int64_type(int t)
{
    return t == NPY_LONGLONG || (t == NPY_LONG && sizeof(long) == 8);
}

enum class SparseData { Int32, Int64, Float32, Float64, None };

SparseData sparse_data_kind(int t)
{
    if (is_int32_type(t))
        return SparseData::Int32;
    if (is_int64_type(t))
        return SparseData::Int64;
    if (t == NPY_FLOAT)
        return SparseData::Float32;
    if (t == NPY_DOUBLE)
        return SparseData::Float64;
    return SparseData::None;
}

// A 1-D view of a NumPy array: element k at data + k * stride (any stride sign).
struct Strided {
    char *data = nullptr;
    npy_intp stride = 0;
    npy_intp size = 0;
    char *at(npy_intp k) const { return data + k * stride; }
};

Strided strided(PyArrayObject *array)
{
    return {static_cast<char *>(PyArray_DATA(array)), PyArray_STRIDE(array, 0),
            PyArray_DIM(array, 0)};
}

int32_t read_index(const Strided &s, npy_intp k)
{
    int32_t v;
    std::memcpy(&v, s.at(k), sizeof v);
    return v;
}

int attribute_error(const char *name)
{
    PyErr_Format(InterfaceError,
                 "Invalid sparse matrix in dot product: missing or incorrect %s attribute", name);
    return -1;
}

// A matrix attribute that must be a 1-D NumPy array; null with the attribute's message.
PyArrayObject *array_attribute(PyObject *matrix, const char *name, Ref &hold)
{
    hold.reset(PyObject_GetAttrString(matrix, name));
    if (!hold || !PyArray_Check(hold.get()) ||
        PyArray_NDIM(reinterpret_cast<PyArrayObject *>(hold.get())) != 1) {
        PyErr_Clear();
        attribute_error(name);
        return nullptr;
    }
    return reinterpret_cast<PyArrayObject *>(hold.get());
}

// The pointers must be a non-decreasing walk through the stored entries.
bool consistent_pointers(const Strided &ptr, const Strided &ind, const Strided &val)
{
    if (ind.size != val.size || read_index(ptr, 0) < 0 || read_index(ptr, ptr.size - 1) > ind.size)
        return false;
    for (npy_intp i = 0; i + 1 < ptr.size; ++i)
        if (read_index(ptr, i) > read_index(ptr, i + 1))
            return false;
    return true;
}

int out_of_range(int32_t c)
{
    PyErr_Format(InterfaceError,
                 "Invalid sparse matrix in dot product: index out of range in indices array: %d",
                 c);
    return -1;
}

// The element of the vector at position k, as an operand.
PyObject *vector_item(const Strided &vec, npy_intp k)
{
    return operand_element(vec.at(k));
}

// The direct path for one output element: variables enter the accumulator's linear map in
// place, as accumulate_scaled_item would add them, with the map made once with room for all
// the stored entries of the element. It serves while every variable met belongs to the
// problem of the first one; anything else (another operand type, a deleted variable, a
// variable of another problem) leaves the rest of the element to accumulate_scaled_item,
// which may then replace the accumulator.
class RowAccumulator {
public:
    RowAccumulator(ExpressionObject *acc, int32_t entries) : acc_(acc), entries_(entries) {}

    /// 1 when added, 0 when the caller must take the general path, -1 with an error.
    int add(PyObject *item, double coef)
    {
        if (!direct_ || !is_var(item) || var_is_deleted(as_var(item)) ||
            (first_ && first_->problem != as_var(item)->problem)) {
            direct_ = false;
            return 0;
        }
        VarObject *v = as_var(item);
        try {
            if (!acc_->linear()) {
                acc_->linear() =
                    linmap_new_sized(static_cast<std::size_t>(entries_), kSliceLoadFactor);
                if (!acc_->linear())
                    return out_of_memory();
            }
            linmap_add(acc_->linear(), v, coef);
        }
        catch (const std::bad_alloc &) {
            return out_of_memory();
        }
        if (!first_)
            first_ = v;
        return 1;
    }

private:
    // Maps of whole slices are sized once and rarely grow later: a fuller table halves their
    // memory and the work of copying and freeing them.
    static constexpr float kSliceLoadFactor = 0.9f;

    static int out_of_memory()
    {
        PyErr_SetString(ModelError, "Out of memory when creating expression");
        return -1;
    }

    ExpressionObject *acc_;
    int32_t entries_;
    VarObject *first_ = nullptr;
    bool direct_ = true;
};

// Rows of a product whose vector holds distinct variables of one problem, not deleted, with
// no vector position twice in an output element: one block holds every output element's row,
// and each output element is an expression standing for its row of it. The slices of the
// matrix are the rows of the block, or (scatter) its columns, turned into rows in the order the
// element-by-element path would add them. The block comes held once, for the caller; null (no
// error set) when the product does not qualify and the element-by-element path must make it;
// throws std::bad_alloc.
template <class T>
SharedRows *shared_product_rows(const Strided &ptr, const Strided &ind, const Strided &val,
                                const Strided &vec, npy_intp rows, npy_intp n, bool scatter)
{
    if (n == 0 || rows == 0)
        return nullptr;
    // Released (with the references to its variables) on every way out but the last.
    std::unique_ptr<SharedRows, ReleaseRows> block(shared_rows_hold(new SharedRows()));
    block->vars.reserve(static_cast<size_t>(n));
    ProblemObject *problem = nullptr;
    uint32_t top = 0;
    for (npy_intp k = 0; k < n; ++k) {
        PyObject *item = element_object(vec.at(k));
        if (!item || !is_var(item) || !as_var(item)->problem || var_is_deleted(as_var(item)) ||
            (problem && as_var(item)->problem != problem))
            return nullptr;
        problem = as_var(item)->problem;
        top = std::max(top, as_var(item)->index);
        Py_INCREF(item);
        block->vars.push_back(as_var(item));
    }
    // Distinct variable objects: two entries of the vector with the same column are left to
    // the general path.
    {
        std::vector<bool> seen(static_cast<size_t>(top) + 1, false);
        for (VarObject *v : block->vars) {
            if (seen[v->index])
                return nullptr;
            seen[v->index] = true;
        }
    }
    if (scatter) {
        // Slice i (a vector position) holds entries of output elements ind[j].
        std::vector<int64_t> &starts = block->starts;
        starts.assign(static_cast<size_t>(rows) + 1, 0);
        for (npy_intp i = 0; i < n; ++i) {
            const int32_t end = read_index(ptr, i + 1);
            for (int32_t j = read_index(ptr, i); j < end; ++j) {
                const int32_t c = read_index(ind, j);
                if (c < 0 || c >= rows)
                    return nullptr;
                ++starts[static_cast<size_t>(c) + 1];
            }
        }
        for (npy_intp c = 0; c < rows; ++c)
            starts[static_cast<size_t>(c) + 1] += starts[static_cast<size_t>(c)];
        const auto total = static_cast<size_t>(starts.back());
        block->positions.resize(total);
        block->coefs.resize(total);
        std::vector<int64_t> fill(starts.begin(), starts.end() - 1);
        std::vector<npy_intp> last_slice(static_cast<size_t>(rows), -1);
        for (npy_intp i = 0; i < n; ++i) {
            const int32_t end = read_index(ptr, i + 1);
            for (int32_t j = read_index(ptr, i); j < end; ++j) {
                const auto c = static_cast<size_t>(read_index(ind, j));
                if (last_slice[c] == i)
                    return nullptr;
                last_slice[c] = i;
                const auto k = static_cast<size_t>(fill[c]++);
                block->positions[k] = static_cast<int32_t>(i);
                block->coefs[k] = read_coefficient<T>(val.at(j));
            }
        }
        return block.release();
    }
    const int64_t first = read_index(ptr, 0);
    const int64_t entries = read_index(ptr, rows) - first;
    block->starts.reserve(static_cast<size_t>(rows) + 1);
    block->positions.reserve(static_cast<size_t>(entries));
    block->coefs.reserve(static_cast<size_t>(entries));
    std::vector<npy_intp> last_row(static_cast<size_t>(n), -1);
    block->starts.push_back(0);
    for (npy_intp i = 0; i < rows; ++i) {
        const int32_t end = read_index(ptr, i + 1);
        for (int32_t j = read_index(ptr, i); j < end; ++j) {
            const int32_t c = read_index(ind, j);
            if (c < 0 || c >= n || last_row[static_cast<size_t>(c)] == i)
                return nullptr;
            last_row[static_cast<size_t>(c)] = i;
            block->positions.push_back(c);
            block->coefs.push_back(read_coefficient<T>(val.at(j)));
        }
        block->starts.push_back(static_cast<int64_t>(block->positions.size()));
    }
    return block.release();
}

template <class T, SparseData Kind>
int sparse_kernel(PyObject *matrix, PyArrayObject *vector, bool scatter, PyArrayObject *output)
{
    Ref hold_ptr, hold_ind, hold_data;
    PyArrayObject *indptr = array_attribute(matrix, "indptr", hold_ptr);
    if (!indptr)
        return -1;
    PyArrayObject *indices = array_attribute(matrix, "indices", hold_ind);
    if (!indices)
        return -1;
    const int tp = PyArray_TYPE(indptr), ti = PyArray_TYPE(indices);
    if (tp != ti || !is_int32_type(tp)) {
        PyErr_Format(InterfaceError,
                     "Only sparse matrices with int32 indices are supported, but found dtypes %d "
                     "and %d",
                     tp, ti);
        return -1;
    }
    PyArrayObject *data = array_attribute(matrix, "data", hold_data);
    if (!data)
        return -1;
    if (sparse_data_kind(PyArray_TYPE(data)) != Kind)
        return attribute_error("data");
    const Strided ptr = strided(indptr), ind = strided(indices), val = strided(data);
    const Strided vec = strided(vector), out = strided(output);
    const npy_intp p = ptr.size, n = vec.size, m = out.size;
    const npy_intp slices = scatter ? n : m;  // compressed-axis length
    const npy_intp bound = scatter ? m : n;   // range of the stored indices
    if (p != slices + 1) {
        PyErr_Format(InterfaceError,
                     "Invalid sparse matrix in dot product: expected indptr array to have length "
                     "%d but it was %d",
                     static_cast<int>(slices + 1), static_cast<int>(p));
        return -1;
    }
    if (!consistent_pointers(ptr, ind, val)) {
        interface_error(
            "Invalid sparse matrix in dot product: inconsistent indptr, indices "
            "and data arrays");
        return -1;
    }

    // Calls add(c, coefficient) for each non-zero stored entry of slice i (c: its index).
    auto each_entry = [&](npy_intp i, auto &&add) -> int {
        const int32_t end = read_index(ptr, i + 1);
        for (int32_t j = read_index(ptr, i); j < end; ++j) {
            const int32_t c = read_index(ind, j);
            if (c < 0 || c >= bound)
                return out_of_range(c);
            const double coef = read_coefficient<T>(val.at(j));
            if (coef != 0.0 && add(c, coef) < 0)
                return -1;
        }
        return 0;
    };
    SharedRows *shared = nullptr;
    try {
        shared = shared_product_rows<T>(ptr, ind, val, vec, m, n, scatter);
    }
    catch (const std::bad_alloc &) {
        shared = nullptr;  // the element-by-element path reports what it cannot allocate
    }
    if (shared) {
        // Held by this call until every row has its expression.
        int rc = 0;
        for (npy_intp i = 0; i < m && rc == 0; ++i) {
            PyObject *e = new_expression();
            if (!e) {
                rc = -1;
                break;
            }
            if (shared_row_first_variable(shared, i))
                expression_use_shared_row(e, shared, i);
            replace_element(out.at(i), e);
        }
        shared_rows_release(shared);
        return rc;
    }
    if (scatter) {
        // Stored entries per output element (indices out of range fail in the pass below).
        std::vector<int32_t> counts(static_cast<size_t>(m), 0);
        for (npy_intp j = 0; j < ind.size; ++j) {
            const int32_t c = read_index(ind, j);
            if (c >= 0 && c < m)
                ++counts[static_cast<size_t>(c)];
        }
        std::vector<RowAccumulator> rows;
        rows.reserve(static_cast<size_t>(m));
        for (npy_intp c = 0; c < m; ++c) {
            PyObject *e = new_expression();
            if (!e)
                return -1;
            replace_element(out.at(c), e);
            rows.emplace_back(as_expression(e), counts[static_cast<size_t>(c)]);
        }
        for (npy_intp i = 0; i < n; ++i) {
            const int rc = each_entry(i, [&](int32_t c, double coef) {
                PyObject *x = vector_item(vec, i);
                if (!x)
                    return -1;
                const int direct = rows[static_cast<size_t>(c)].add(x, coef);
                if (direct != 0)
                    return direct > 0 ? 0 : -1;
                return scaled_step(out.at(c), x, coef) ? 0 : -1;
            });
            if (rc < 0)
                return -1;
        }
        return 0;
    }
    for (npy_intp i = 0; i < m; ++i) {
        Ref acc(new_expression());
        if (!acc)
            return -1;
        RowAccumulator row(as_expression(acc.get()), read_index(ptr, i + 1) - read_index(ptr, i));
        const int rc = each_entry(i, [&](int32_t c, double coef) {
            PyObject *x = vector_item(vec, c);
            if (!x)
                return -1;
            const int direct = row.add(x, coef);
            if (direct != 0)
                return direct > 0 ? 0 : -1;
            PyObject *next = accumulate_scaled_item(acc.get(), x, coef);
            if (!next)
                return -1;
            acc.reset(next);
            return 0;
        });
        if (rc < 0)
            return -1;
        replace_element(out.at(i), acc.release());
    }
    return 0;
}

// Whether the elements of two 1-D arrays lie in overlapping memory.
bool overlaps(const Strided &a, const Strided &b)
{
    if (a.size == 0 || b.size == 0)
        return false;
    auto range = [](const Strided &s, const char **lo, const char **hi) {
        const char *first = s.data, *last = s.at(s.size - 1);
        *lo = first < last ? first : last;
        *hi = (first < last ? last : first) + sizeof(PyObject *);
    };
    const char *alo, *ahi, *blo, *bhi;
    range(a, &alo, &ahi);
    range(b, &blo, &bhi);
    return alo < bhi && blo < ahi;
}

// shape attribute as two 32-bit dimensions; false (no error set) when unusable.
bool read_shape(PyObject *shape, int32_t *rows, int32_t *cols)
{
    if (!shape || !PyTuple_Check(shape) || PyTuple_GET_SIZE(shape) != 2)
        return false;
    int32_t dims[2];
    for (int i = 0; i < 2; ++i) {
        PyObject *d = PyTuple_GET_ITEM(shape, i);
        if (!PyLong_Check(d))
            return false;
        const long long v = PyLong_AsLongLong(d);
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        if (v < 0 || v > INT32_MAX)
            return false;
        dims[i] = static_cast<int32_t>(v);
    }
    *rows = dims[0];
    *cols = dims[1];
    return true;
}

}  // namespace

PyObject *dot_sparse(PyObject *left, PyObject *right, PyObject *out)
{
    const bool array_left = PyArray_Check(left);
    PyArrayObject *vector = reinterpret_cast<PyArrayObject *>(array_left ? left : right);
    PyObject *matrix = array_left ? right : left;
    if (PyArray_NDIM(vector) != 1) {
        PyErr_Format(InterfaceError,
                     "Dot product with a sparse matrix requires the other argument to be a 1D "
                     "array, but it is %dD",
                     PyArray_NDIM(vector));
        return nullptr;
    }
    if (!PyDataType_REFCHK(PyArray_DESCR(vector)))
        return interface_error(
            "Dot product with a sparse matrix requires the other argument "
            "to be an array of objects");
    Ref dtype(PyObject_GetAttrString(matrix, "dtype"));
    if (!dtype || !PyArray_DescrCheck(dtype.get())) {
        PyErr_Clear();
        return interface_error(
            "Invalid sparse matrix in dot product: missing or incorrect dtype attribute");
    }
    Ref format(PyObject_GetAttrString(matrix, "format"));
    if (!format || !PyUnicode_Check(format.get())) {
        PyErr_Clear();
        return interface_error(
            "Invalid sparse matrix in dot product: missing or incorrect format attribute");
    }
    Ref shape(PyObject_GetAttrString(matrix, "shape"));
    int32_t rows = 0, cols = 0;
    if (!read_shape(shape.get(), &rows, &cols)) {
        PyErr_Clear();
        return interface_error(
            "Invalid sparse matrix in dot product: missing or incorrect shape attribute");
    }
    const SparseData kind =
        sparse_data_kind(reinterpret_cast<PyArray_Descr *>(dtype.get())->type_num);
    if (kind == SparseData::None) {
        PyErr_Format(InterfaceError,
                     "Dot product only supports sparse matrices with dtype float32, float64, "
                     "int32 or int64, but found %S",
                     dtype.get());
        return nullptr;
    }
    const npy_intp length = PyArray_DIM(vector, 0);
    if (length != (array_left ? rows : cols)) {
        PyErr_Format(InterfaceError,
                     "Incompatible objects in dot product: array of shape (%d,) is not "
                     "compatible with matrix of shape (%d, %d)",
                     static_cast<int>(length), rows, cols);
        return nullptr;
    }
    const char *text = PyUnicode_AsUTF8(format.get());
    if (!text)
        return nullptr;
    const bool csc = std::strcmp(text, "csc") == 0;
    if (!csc && std::strcmp(text, "csr") != 0) {
        PyErr_Format(InterfaceError,
                     "Dot product only supports sparse matrices in csc or csr format, but found "
                     "%s",
                     text);
        return nullptr;
    }
    const npy_intp m = array_left ? cols : rows;
    Ref result;
    if (out) {
        PyArrayObject *given = reinterpret_cast<PyArrayObject *>(out);
        if (!PyDataType_REFCHK(PyArray_DESCR(given)))
            return interface_error("Invalid output argument: must be an array of objects");
        if (PyArray_NDIM(given) != 1 || PyArray_DIM(given, 0) != m) {
            PyErr_Format(InterfaceError,
                         "Invalid output argument: must be an array of dimension (%d,)",
                         static_cast<int>(m));
            return nullptr;
        }
        if (PyArray_FailUnlessWriteable(given, "output array") < 0)
            return nullptr;
        result.reset(new_ref(out));
    }
    else {
        PyObject *ndarray = get_package_ndarray();
        if (!ndarray)
            return nullptr;
        npy_intp dims[1] = {m};
        result.reset(PyArray_New(reinterpret_cast<PyTypeObject *>(ndarray), 1, dims, NPY_OBJECT,
                                 nullptr, nullptr, 0, 0, nullptr));
        if (!result)
            return nullptr;
        // Every element starts empty (whatever NumPy filled in is released).
        PyArrayObject *array = reinterpret_cast<PyArrayObject *>(result.get());
        for (npy_intp i = 0; i < m; ++i)
            replace_element(PyArray_GETPTR1(array, i), nullptr);
    }
    PyArrayObject *output = reinterpret_cast<PyArrayObject *>(result.get());
    // The kernels replace output elements while they still read the vector: an output that
    // shares memory with the vector gets a private copy of the vector.
    Ref vector_copy;
    if (out && overlaps(strided(output), strided(vector))) {
        vector_copy.reset(PyArray_NewCopy(vector, NPY_ANYORDER));
        if (!vector_copy)
            return nullptr;
        vector = reinterpret_cast<PyArrayObject *>(vector_copy.get());
    }
    const bool scatter = array_left != csc;
    using Kernel = int (*)(PyObject *, PyArrayObject *, bool, PyArrayObject *);
    Kernel kernel = kind == SparseData::Int32     ? sparse_kernel<int32_t, SparseData::Int32>
                    : kind == SparseData::Int64   ? sparse_kernel<int64_t, SparseData::Int64>
                    : kind == SparseData::Float32 ? sparse_kernel<float, SparseData::Float32>
                                                  : sparse_kernel<double, SparseData::Float64>;
    const int status = kernel(matrix, vector, scatter, output);
    if (status != 0)
        return nullptr;
    return result.release();
}

}  // namespace korvex
