// Sum over a NumPy array of variables (a row, a column, a diagonal of a variable array, the
// whole array): the expression keeps the variables as a one-row block instead of a term map,
// so a constraint or an objective made from it hands the row to the library without hashing
// every term, and its map is built only if somebody reads or changes its linear part.
#include "model/expression.h"
#include "model/shared_rows.h"
#include "module/numpy_api.h"
#include "module/state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace korvex {

namespace {

// Shorter sums gain nothing from a block.
constexpr npy_intp kMinSharedSum = 8;
// Elements read ahead of the one being checked.
constexpr npy_intp kPrefetchAhead = 8;

// One mark per column, set while an array is checked for a variable given twice and cleared
// again before the check returns (the interpreter lock keeps it to one caller at a time).
std::vector<uint8_t> &column_marks()
{
    static std::vector<uint8_t> marks;
    return marks;
}

// An array of objects: NumPy's object type or the module's own variable and expression types.
bool holds_objects(PyArrayObject *a)
{
    const int num = PyArray_DESCR(a)->type_num;
    if (num == NPY_OBJECT)
        return true;
    for (int i = 0; i < 2; ++i)
        if (module_state.np_descr[i] && module_state.np_descr[i]->type_num == num)
            return true;
    return false;
}

// The variables of the array in C order into `vars` (one reference each): false, with
// nothing kept, when an element is not a live variable of the same problem as the others or
// when a column comes twice.
bool collect_variables(PyArrayObject *a, std::vector<VarObject *> &vars)
{
    NpyIter *it = NpyIter_New(a, NPY_ITER_READONLY | NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP,
                              NPY_CORDER, NPY_NO_CASTING, nullptr);
    if (!it) {
        PyErr_Clear();
        return false;
    }
    NpyIter_IterNextFunc *next = NpyIter_GetIterNext(it, nullptr);
    if (!next) {
        NpyIter_Deallocate(it);
        PyErr_Clear();
        return false;
    }
    char **data = NpyIter_GetDataPtrArray(it);
    const npy_intp *stride = NpyIter_GetInnerStrideArray(it);
    const npy_intp *size = NpyIter_GetInnerLoopSizePtr(it);
    std::vector<uint8_t> &marks = column_marks();
    const ProblemObject *problem = nullptr;
    bool ok = true;
    do {
        const char *p = data[0];
        const npy_intp inner = *size, step = stride[0];
        for (npy_intp k = 0; k < inner && ok; ++k, p += step) {
            // The variables of a column or a diagonal lie far apart in memory: ask for the
            // object a few elements ahead while this one is checked.
            if (k + kPrefetchAhead < inner) {
                PyObject *ahead;
                std::memcpy(&ahead, p + kPrefetchAhead * step, sizeof ahead);
                __builtin_prefetch(ahead, 1);
            }
            PyObject *obj;
            std::memcpy(&obj, p, sizeof obj);
            if (!obj || !is_var(obj)) {
                ok = false;
                break;
            }
            VarObject *v = as_var(obj);
            if (!v->problem || var_is_deleted(v) || (problem && v->problem != problem)) {
                ok = false;
                break;
            }
            problem = v->problem;
            if (v->index >= marks.size())
                marks.resize(std::max<size_t>(size_t{v->index} + 1, 2 * marks.size()), 0);
            if (marks[v->index]) {
                ok = false;
                break;
            }
            marks[v->index] = 1;
            Py_INCREF(obj);
            vars.push_back(v);
        }
    } while (ok && next(it));
    NpyIter_Deallocate(it);
    for (VarObject *v : vars)
        marks[v->index] = 0;
    if (!ok) {
        for (VarObject *v : vars)
            Py_DECREF(reinterpret_cast<PyObject *>(v));
        vars.clear();
    }
    return ok;
}

}  // namespace

PyObject *sum_of_variable_array(PyObject *array)
{
    PyArrayObject *a = numpy_array_or_null(array);
    if (!a)
        return nullptr;
    const npy_intp n = PyArray_SIZE(a);
    if (n < kMinSharedSum || !holds_objects(a) ||
        PyArray_ITEMSIZE(a) != static_cast<npy_intp>(sizeof(PyObject *)))
        return nullptr;
    std::unique_ptr<SharedRows, ReleaseRows> block(shared_rows_hold(new SharedRows()));
    block->from_sum = true;
    block->vars.reserve(static_cast<size_t>(n));
    if (!collect_variables(a, block->vars))
        return nullptr;
    block->starts = {0, static_cast<int64_t>(n)};
    block->positions.resize(static_cast<size_t>(n));
    for (npy_intp k = 0; k < n; ++k)
        block->positions[static_cast<size_t>(k)] = static_cast<int32_t>(k);
    block->coefs.assign(static_cast<size_t>(n), 1.0);
    PyObject *e = new_expression();
    if (e)
        expression_use_shared_row(e, block.get(), 0);
    return e;  // the block is now held by the expression alone
}

LinearTermMap *sum_row_map(const SharedRows *rows)
{
    // Sum's fold: the first two variables make a two-term expression in a new map, then the
    // others arrive in batches; the first full batch grows the table for every item at once,
    // every batch makes room for itself before its terms go in.
    const std::vector<VarObject *> &vars = rows->vars;
    const size_t n = vars.size();
    LinearTermMap *map = linmap_new();
    if (!map)
        throw std::bad_alloc();
    try {
        if (linmap_set(map, vars[0], 1.0) < 0 || linmap_set(map, vars[1], 1.0) < 0)
            throw std::bad_alloc();
        bool first = true;
        for (size_t i = 2; i < n;) {
            const size_t count = std::min(kSumTermBatch, n - i);
            size_t room = map->size() + count;
            if (first && count == kSumTermBatch && n > room)
                room = n;
            first = false;
            ensure_capacity(map, room);
            for (const size_t end = i + count; i < end; ++i)
                linmap_add(map, vars[i], 1.0);
        }
    }
    catch (...) {
        linmap_free(&map);
        throw;
    }
    return map;
}

}  // namespace korvex
