// The arithmetic operators of korvex.ndarray for arrays of modelling objects (+, -, *, /, unary
// - and the in-place +=, -=, *=, /=). NumPy's own route casts every float operand to a Python float
// and calls the element's operator through its object loop; these operators do the same calls in
// one pass over the operands, and when an operand array is a temporary that nothing else can reach
// (an intermediate result of the expression being evaluated), they store the results into
// that array and let an element that only the array holds be changed in place rather than
// copied; the in-place operators do the same in the array they change. Anything else (other
// element types, subclasses, keywords, 0-d results) goes to NumPy's operators unchanged.
#include "model/expression.h"
#include "model/operands.h"
#include "model/shared_rows.h"
#include "module/errors.h"
#include "numpy/numpy_init.h"
#include "numpy/numpy_internal.h"

#include <algorithm>
#include <dlfcn.h>
#include <execinfo.h>
#include <memory>

namespace korvex {

namespace {

PyTypeObject *korvex_ndarray = nullptr;  // the class whose operators these are

// The smallest temporary worth the check of its caller (which costs a few microseconds).
constexpr npy_intp kMinReused = 256;
// The smallest result whose expressions share one block of rows (the block's arrays and the
// block itself cost about what a few dozen term maps do).
constexpr npy_intp kMinShared = 64;

// ---------------------------------------------------------------------------------------------
// Is the operand a temporary of the interpreter?

// Whether the operator was called by the interpreter's evaluation loop through the number
// protocol alone: every native frame between this module and the loop belongs to the
// interpreter's library. Another extension in between (an object array's loop calling the
// operator of its elements, say) may hold the operand by a borrowed reference that it reads
// again later, so its reference count tells nothing.
bool called_by_interpreter()
{
    static void *python_base = nullptr;
    static void *own_base = nullptr;
    static void *eval = nullptr;
    static bool known = false;
    if (!known) {
        known = true;
        Dl_info info;
        if (dladdr(reinterpret_cast<void *>(&PyNumber_Add), &info))
            python_base = info.dli_fbase;
        if (dladdr(reinterpret_cast<void *>(&called_by_interpreter), &info))
            own_base = info.dli_fbase;
        eval = dlsym(RTLD_DEFAULT, "_PyEval_EvalFrameDefault");
    }
    if (!python_base || !own_base || !eval || python_base == own_base)
        return false;
    void *frames[16];
    const int count = backtrace(frames, 16);
    bool in_python = false;
    for (int i = 1; i < count; ++i) {
        Dl_info info;
        if (!dladdr(frames[i], &info))
            return false;
        if (info.dli_fbase == own_base && !in_python)
            continue;
        if (info.dli_fbase != python_base)
            return false;
        in_python = true;
        if (info.dli_saddr == eval)
            return true;
    }
    return false;
}

// Whether weak references to the object exist (through which it could be reached again).
bool weakly_referenced(PyObject *obj)
{
    const Py_ssize_t offset = Py_TYPE(obj)->tp_weaklistoffset;
    return offset > 0 && *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(obj) + offset);
}

// An array of the package's class that nothing but the operator's caller holds, whose memory
// is its own (or that of a base array only it holds, as NumPy's results of a subclass are
// views of a plain array), writeable, of `shape`, and large enough.
bool is_temporary(PyObject *obj, int ndim, const npy_intp *shape)
{
#if PY_VERSION_HEX >= 0x030E0000 || defined(Py_GIL_DISABLED)
    // From 3.14 the evaluation loop may hold operands without a reference of its own.
    (void)obj, (void)ndim, (void)shape;
    return false;
#else
    if (Py_TYPE(obj) != korvex_ndarray || Py_REFCNT(obj) != 1 || weakly_referenced(obj))
        return false;
    auto *a = reinterpret_cast<PyArrayObject *>(obj);
    if (PyArray_NDIM(a) != ndim || PyArray_SIZE(a) < kMinReused || !PyArray_ISWRITEABLE(a) ||
        PyArray_CHKFLAGS(a, NPY_ARRAY_WRITEBACKIFCOPY))
        return false;
    for (int k = 0; k < ndim; ++k)
        if (PyArray_DIM(a, k) != shape[k])
            return false;
    if (!PyArray_CHKFLAGS(a, NPY_ARRAY_OWNDATA)) {
        PyObject *base = PyArray_BASE(a);
        if (!base || Py_TYPE(base) != &PyArray_Type || Py_REFCNT(base) != 1 ||
            weakly_referenced(base))
            return false;
        auto *b = reinterpret_cast<PyArrayObject *>(base);
        if (!PyArray_CHKFLAGS(b, NPY_ARRAY_OWNDATA) || PyArray_DATA(b) != PyArray_DATA(a) ||
            PyArray_NBYTES(b) != PyArray_NBYTES(a))
            return false;
    }
    return called_by_interpreter();
#endif
}

// ---------------------------------------------------------------------------------------------
// Operands

enum OperandForm { kScalar, kObjects, kDoubles };

struct Operand {
    OperandForm form;
    PyObject *obj;  // borrowed
};

// The form of an operand these operators take, false for anything else: an object array of
// the package's class or a plain one, a plain or package array of native float64, an exact
// float or int, or a modelling object (every one of them what NumPy's object loop would be
// handed element by element).
bool classify(PyObject *obj, Operand *out)
{
    out->obj = obj;
    if (PyFloat_CheckExact(obj) || PyLong_CheckExact(obj) || is_modelling_object(obj)) {
        out->form = kScalar;
        return true;
    }
    if (Py_TYPE(obj) != korvex_ndarray && Py_TYPE(obj) != &PyArray_Type)
        return false;
    auto *a = reinterpret_cast<PyArrayObject *>(obj);
    if (PyArray_TYPE(a) == NPY_OBJECT) {
        out->form = kObjects;
        return true;
    }
    if (PyArray_TYPE(a) == NPY_DOUBLE && PyArray_ISNBO(PyArray_DESCR(a)->byteorder)) {
        out->form = kDoubles;
        return true;
    }
    return false;
}

// The broadcast shape of the array operands (NumPy's rule), false when they do not broadcast
// (NumPy then reports it) or the result would be 0-d (NumPy returns an element there).
bool broadcast_shape(const Operand *ops, int count, int *ndim, npy_intp *shape)
{
    *ndim = 0;
    for (int i = 0; i < count; ++i)
        if (ops[i].form != kScalar)
            *ndim = std::max(*ndim, PyArray_NDIM(reinterpret_cast<PyArrayObject *>(ops[i].obj)));
    if (*ndim == 0 || *ndim > NPY_MAXDIMS)
        return false;
    for (int k = 0; k < *ndim; ++k)
        shape[k] = 1;
    for (int i = 0; i < count; ++i) {
        if (ops[i].form == kScalar)
            continue;
        auto *a = reinterpret_cast<PyArrayObject *>(ops[i].obj);
        const int shift = *ndim - PyArray_NDIM(a);
        for (int k = 0; k < PyArray_NDIM(a); ++k) {
            const npy_intp d = PyArray_DIM(a, k);
            npy_intp &s = shape[shift + k];
            if (d == s || d == 1)
                continue;
            if (s != 1)
                return false;
            s = d;
        }
    }
    return true;
}

// Reads the element an operand gives at a position: the scalar itself, the object (None for an
// empty element, as NumPy's object loops read it) or a float made from the double.
class ElementReader {
public:
    explicit ElementReader(const Operand &op) : op_(op) {}
    PyObject *get(const char *item)
    {
        if (op_.form == kScalar)
            return op_.obj;
        if (op_.form == kObjects) {
            PyObject *obj = element_object(item);
            return obj ? obj : Py_None;
        }
        const double d = read_double(item);
        if (!value_ || d != last_) {  // NaN never equals and gets a fresh float
            value_.reset(PyFloat_FromDouble(d));
            last_ = d;
        }
        return value_.get();
    }

private:
    Operand op_;
    Ref value_;
    double last_ = 0.0;
};

PyObject *apply(ElementOp op, PyObject *x, PyObject *y)
{
    switch (op) {
    case ElementOp::Add: return PyNumber_Add(x, y);
    case ElementOp::Subtract: return PyNumber_Subtract(x, y);
    case ElementOp::Multiply: return PyNumber_Multiply(x, y);
    case ElementOp::Divide: return PyNumber_TrueDivide(x, y);
    case ElementOp::Negate: return PyNumber_Negative(x);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The pass over the operands

struct IterDeleter {
    void operator()(NpyIter *it) const noexcept { NpyIter_Deallocate(it); }
};

// Linear terms of an expression for the choice of the operand to change, -1 for one that is
// never chosen (a row of Sum, whose terms are not counted here).
long long terms_for_choice(ExpressionObject *e)
{
    if (e->rows && e->rows->from_sum)
        return -1;
    return static_cast<long long>(linear_term_count(e));
}

// Whether expression y has more linear terms than expression x (false for anything else).
bool more_terms(PyObject *y, PyObject *x)
{
    if (!is_expression(x) || !is_expression(y))
        return false;
    const long long tx = terms_for_choice(as_expression(x));
    const long long ty = tx < 0 ? -1 : terms_for_choice(as_expression(y));
    return tx >= 0 && ty > tx;
}

// Whether an element stands for a row of a shared block.
bool stands_for_row(PyObject *obj)
{
    return is_expression(obj) && as_expression(obj)->rows;
}

// Terms up to which the result of an element changed in place moves into the operation's
// block when the element stood for a row (and had to leave it): a chain of operations on the
// same elements would otherwise move every element into a new block at each step, where a
// term map, once made, changes in place.
constexpr size_t kMovedTerms = 2;

// op over the operands (one or two), into the operand `reuse` (-1: into a new array). With
// `both`, the other operand is a temporary too (of the result's shape): an element that only
// it holds may take the result where it has more terms than the element of the reused array,
// which then only loses its slot.
PyObject *run(ElementOp op, const Operand *ops, int count, int reuse, bool both = false)
{
    PyArrayObject *arrays[3];
    npy_uint32 flags[3];
    PyArray_Descr *dtypes[3] = {nullptr, nullptr, nullptr};
    int position[2] = {-1, -1};  // operand -> iterator operand
    int nop = 0;
    for (int i = 0; i < count; ++i) {
        if (ops[i].form == kScalar)
            continue;
        position[i] = nop;
        arrays[nop] = reinterpret_cast<PyArrayObject *>(ops[i].obj);
        flags[nop] = i == reuse ? NPY_ITER_READWRITE : NPY_ITER_READONLY;
        ++nop;
    }
    const bool allocate = reuse < 0;
    Ref object_descr;
    if (allocate) {
        object_descr.reset(reinterpret_cast<PyObject *>(PyArray_DescrFromType(NPY_OBJECT)));
        arrays[nop] = nullptr;
        flags[nop] = NPY_ITER_WRITEONLY | NPY_ITER_ALLOCATE | NPY_ITER_NO_SUBTYPE;
        dtypes[nop] = reinterpret_cast<PyArray_Descr *>(object_descr.get());
        ++nop;
    }
    std::unique_ptr<NpyIter, IterDeleter> it(NpyIter_MultiNew(
        nop, arrays, NPY_ITER_EXTERNAL_LOOP | NPY_ITER_REFS_OK | NPY_ITER_ZEROSIZE_OK,
        NPY_KEEPORDER, NPY_NO_CASTING, flags, dtypes));
    if (!it)
        return nullptr;
    const int out_index = allocate ? nop - 1 : position[reuse];
    Ref result(reinterpret_cast<PyObject *>(NpyIter_GetOperandArray(it.get())[out_index]));
    Py_INCREF(result.get());
    if (NpyIter_GetIterSize(it.get()) > 0) {
        NpyIter_IterNextFunc *next = NpyIter_GetIterNext(it.get(), nullptr);
        if (!next)
            return nullptr;
        char **data = NpyIter_GetDataPtrArray(it.get());
        npy_intp *strides = NpyIter_GetInnerStrideArray(it.get());
        npy_intp *size = NpyIter_GetInnerLoopSizePtr(it.get());
        ElementReader first(ops[0]);
        ElementReader second(count > 1 ? ops[1] : ops[0]);
        // The results' small linear parts go into one block of rows.
        const npy_intp elements = NpyIter_GetIterSize(it.get());
        std::unique_ptr<SharedRowWriter> writer;
        if (elements >= kMinShared)
            writer = std::make_unique<SharedRowWriter>(static_cast<size_t>(elements));
        do {
            const char *p0 = position[0] >= 0 ? data[position[0]] : nullptr;
            const char *p1 = count > 1 && position[1] >= 0 ? data[position[1]] : nullptr;
            char *out = data[out_index];
            const npy_intp s0 = position[0] >= 0 ? strides[position[0]] : 0;
            const npy_intp s1 = count > 1 && position[1] >= 0 ? strides[position[1]] : 0;
            const npy_intp so = strides[out_index];
            for (npy_intp k = 0; k < *size; ++k, p0 += s0, p1 += s1, out += so) {
                PyObject *x = first.get(p0);
                PyObject *y = count > 1 ? second.get(p1) : x;
                PyObject *r = nullptr;
                int rc = 0;
                bool was_row = false;  // the element changed in place stood for a row
                // An element held by the reused array alone is the slot's to change.
                if (reuse == 0 && Py_REFCNT(x) == 1) {
                    if (both && Py_REFCNT(y) == 1 && more_terms(y, x)) {
                        was_row = stands_for_row(y);
                        rc = consume_element(op, false, y, x, &r);
                    }
                    if (rc == 0) {
                        was_row = stands_for_row(x);
                        rc = consume_element(op, true, x, y, &r);
                    }
                }
                else if (reuse == 1 && Py_REFCNT(y) == 1) {
                    was_row = stands_for_row(y);
                    rc = consume_element(op, false, y, x, &r);
                }
                const bool changed = rc == 1;
                if (rc == 0 && writer && (op == ElementOp::Add || op == ElementOp::Subtract))
                    rc = variable_row_sum(*writer, x, y, op == ElementOp::Subtract, &r);
                if (rc < 0)
                    return nullptr;
                if (rc == 0 && !(r = count > 1 ? apply(op, x, y) : apply(op, x, x)))
                    return nullptr;
                replace_element(out, r);  // the slot holds r should the block not grow
                if (writer && is_expression(r)) {
                    ExpressionObject *e = as_expression(r);
                    if (!changed ||
                        (was_row && e->linear_map && e->linear_map->size() <= kMovedTerms))
                        writer->take(e);
                }
            }
        } while (next(it.get()));
    }
    it.reset();
    if (!allocate)
        return result.release();
    // NumPy's results of a subclass: a view of the plain array it made.
    return PyArray_View(reinterpret_cast<PyArrayObject *>(result.get()), nullptr, korvex_ndarray);
}

// NumPy's own operator for op, or its in-place form.
binaryfunc numpy_slot(ElementOp op, bool inplace = false)
{
    PyNumberMethods *n = PyArray_Type.tp_as_number;
    switch (op) {
    case ElementOp::Add: return inplace ? n->nb_inplace_add : n->nb_add;
    case ElementOp::Subtract: return inplace ? n->nb_inplace_subtract : n->nb_subtract;
    case ElementOp::Multiply: return inplace ? n->nb_inplace_multiply : n->nb_multiply;
    default: break;
    }
    return inplace ? n->nb_inplace_true_divide : n->nb_true_divide;
}

template <ElementOp Op>
PyObject *array_binary(PyObject *a, PyObject *b)
{
    Operand ops[2];
    int ndim = 0;
    npy_intp shape[NPY_MAXDIMS];
    if (!classify(a, &ops[0]) || !classify(b, &ops[1]) ||
        !(ops[0].form == kObjects || ops[1].form == kObjects) ||
        !broadcast_shape(ops, 2, &ndim, shape))
        return numpy_slot(Op)(a, b);
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // Products and quotients reuse an operand only next to a number.
        const bool sums = Op == ElementOp::Add || Op == ElementOp::Subtract;
        int reuse = -1;
        bool both = false;
        if (ops[0].form == kObjects && (sums || ops[1].form != kObjects) &&
            is_temporary(a, ndim, shape)) {
            reuse = 0;
            both = sums && ops[1].form == kObjects && is_temporary(b, ndim, shape);
        }
        else if (Op != ElementOp::Divide && ops[1].form == kObjects &&
                 (sums || ops[0].form != kObjects) && is_temporary(b, ndim, shape)) {
            reuse = 1;
        }
        return run(Op, ops, 2, reuse, both);
    });
}

// The bytes an array's elements span, [*low, *high).
void memory_span(PyArrayObject *a, const char **low, const char **high)
{
    const char *lo = PyArray_BYTES(a), *hi = PyArray_BYTES(a);
    for (int k = 0; k < PyArray_NDIM(a); ++k) {
        const npy_intp step = PyArray_STRIDE(a, k) * (PyArray_DIM(a, k) - 1);
        (step < 0 ? lo : hi) += step;
    }
    *low = lo;
    *high = hi + PyArray_ITEMSIZE(a);
}

// Whether two arrays may share memory (their spans meet).
bool may_overlap(PyArrayObject *a, PyArrayObject *b)
{
    if (PyArray_SIZE(a) == 0 || PyArray_SIZE(b) == 0)
        return false;
    const char *alo, *ahi, *blo, *bhi;
    memory_span(a, &alo, &ahi);
    memory_span(b, &blo, &bhi);
    return alo < bhi && blo < ahi;
}

richcmpfunc class_richcompare = nullptr;  // the class's own comparisons (its Python methods)

// A number or an array of native float64 of NumPy's or the package's class: an operand whose
// comparison runs no code but NumPy's and the module's.
bool plain_numbers(PyObject *obj)
{
    if (PyFloat_CheckExact(obj) || PyLong_CheckExact(obj))
        return true;
    if (Py_TYPE(obj) != korvex_ndarray && Py_TYPE(obj) != &PyArray_Type)
        return false;
    auto *a = reinterpret_cast<PyArrayObject *>(obj);
    return PyArray_TYPE(a) == NPY_DOUBLE && PyArray_ISNBO(PyArray_DESCR(a)->byteorder);
}

// The class's comparisons; while one of <=, >=, == of an object array that is an intermediate
// result with plain numbers runs, the array's elements are marked as the ones whose
// expressions may become the bodies of their constraints.
PyObject *array_richcompare(PyObject *self, PyObject *other, int op)
{
    auto *a = reinterpret_cast<PyArrayObject *>(self);
    if ((op != Py_LE && op != Py_GE && op != Py_EQ) || Py_TYPE(self) != korvex_ndarray ||
        PyArray_TYPE(a) != NPY_OBJECT || !plain_numbers(other) ||
        !is_temporary(self, PyArray_NDIM(a), PyArray_DIMS(a)))
        return class_richcompare(self, other, op);
    const TakenElements outer = taken_comparison_elements;
    memory_span(a, &taken_comparison_elements.low, &taken_comparison_elements.high);
    PyObject *result = class_richcompare(self, other, op);
    taken_comparison_elements = outer;
    return result;
}

// a op= b: the results go into a, as NumPy's in-place operators put them, and an element that
// only a's slot holds is changed rather than replaced. An operand that may share a's memory
// goes to NumPy, which copies it first.
template <ElementOp Op>
PyObject *array_inplace(PyObject *a, PyObject *b)
{
    Operand ops[2];
    int ndim = 0;
    npy_intp shape[NPY_MAXDIMS];
    auto *target = reinterpret_cast<PyArrayObject *>(a);
    bool taken = Py_TYPE(a) == korvex_ndarray && classify(a, &ops[0]) && ops[0].form == kObjects &&
                 classify(b, &ops[1]) && PyArray_ISWRITEABLE(target) &&
                 !PyArray_CHKFLAGS(target, NPY_ARRAY_WRITEBACKIFCOPY) &&
                 broadcast_shape(ops, 2, &ndim, shape) && ndim == PyArray_NDIM(target);
    for (int k = 0; taken && k < ndim; ++k)
        taken = shape[k] == PyArray_DIM(target, k);
    if (taken && ops[1].form != kScalar)
        taken = !may_overlap(target, reinterpret_cast<PyArrayObject *>(b));
    if (!taken)
        return numpy_slot(Op, true)(a, b);
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * { return run(Op, ops, 2, 0); });
}

PyObject *array_negative(PyObject *a)
{
    Operand op;
    int ndim = 0;
    npy_intp shape[NPY_MAXDIMS];
    if (!classify(a, &op) || op.form != kObjects || !broadcast_shape(&op, 1, &ndim, shape))
        return PyArray_Type.tp_as_number->nb_negative(a);
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        return run(ElementOp::Negate, &op, 1, is_temporary(a, ndim, shape) ? 0 : -1);
    });
}

}  // namespace

int install_array_operators()
{
    PyObject *module = PyImport_ImportModule("korvex._ndarray");
    if (!module)
        return -1;
    PyObject *cls = PyObject_GetAttrString(module, "ndarray");
    Py_DECREF(module);
    if (!cls)
        return -1;
    if (!PyType_Check(cls) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(cls), &PyArray_Type) ||
        !(reinterpret_cast<PyTypeObject *>(cls)->tp_flags & Py_TPFLAGS_HEAPTYPE)) {
        Py_DECREF(cls);
        PyErr_SetString(PyExc_ImportError, "korvex.ndarray is not a subclass of numpy.ndarray");
        return -1;
    }
    // Kept for the life of the process, as the class is.
    korvex_ndarray = reinterpret_cast<PyTypeObject *>(cls);
    PyNumberMethods *n = korvex_ndarray->tp_as_number;
    n->nb_add = array_binary<ElementOp::Add>;
    n->nb_subtract = array_binary<ElementOp::Subtract>;
    n->nb_multiply = array_binary<ElementOp::Multiply>;
    n->nb_true_divide = array_binary<ElementOp::Divide>;
    n->nb_negative = array_negative;
    n->nb_inplace_add = array_inplace<ElementOp::Add>;
    n->nb_inplace_subtract = array_inplace<ElementOp::Subtract>;
    n->nb_inplace_multiply = array_inplace<ElementOp::Multiply>;
    n->nb_inplace_true_divide = array_inplace<ElementOp::Divide>;
    if ((class_richcompare = korvex_ndarray->tp_richcompare))
        korvex_ndarray->tp_richcompare = array_richcompare;
    PyType_Modified(korvex_ndarray);
    return install_array_sum(korvex_ndarray);
}

}  // namespace korvex
