// The NumPy data types of arrays of variables, expressions and constraints: each element is
// one pointer to a Python object, owned by the array (one reference per non-empty element).
#include "model/constraint.h"
#include "model/expression.h"
#include "model/var.h"
#include "module/allocator.h"
#include "module/errors.h"
#include "numpy/numpy_internal.h"

namespace korvex {

namespace {

// NumPy's flag set of its object dtype: refcounted pointer items, pickled as lists, zeroed on
// allocation, needing the Python API, read through getitem.
constexpr char kObjectItemFlags = NPY_ITEM_REFCOUNT | NPY_LIST_PICKLE | NPY_ITEM_IS_POINTER |
                                  NPY_NEEDS_INIT | NPY_NEEDS_PYAPI | NPY_USE_GETITEM;

// An empty element reads as None, as in NumPy's own object arrays.
PyObject *objdtype_getitem(void *item, void *)
{
    PyObject *obj = element_object(item);
    if (!obj)
        obj = Py_None;
    Py_INCREF(obj);
    return obj;
}

int objdtype_setitem(PyObject *obj, void *item, void *)
{
    Py_XINCREF(obj);
    replace_element(item, obj);
    return 0;
}

// Items are pointers, so `swap` is ignored, as in NumPy's own object dtype: swapping their bytes
// would corrupt them.
void objdtype_copyswapn(void *dst, npy_intp dstride, void *src, npy_intp sstride, npy_intp n, int,
                        void *)
{
    if (!src)
        return;
    char *d = static_cast<char *>(dst);
    const char *s = static_cast<const char *>(src);
    for (npy_intp i = 0; i < n; ++i, d += dstride, s += sstride) {
        PyObject *obj = element_object(s);
        Py_XINCREF(obj);
        replace_element(d, obj);
    }
}

void objdtype_copyswap(void *dst, void *src, int swap, void *arr)
{
    objdtype_copyswapn(dst, 0, src, 0, 1, swap, arr);
}

npy_bool always_true(void *, void *)
{
    return NPY_TRUE;
}

// Only a genuine expression is read as one. Other objects stored by the arithmetic loops count
// as non-zero, except floats, which answer with their value; an empty (or None) element is
// zero.
npy_bool expression_nonzero(void *item, void *)
{
    PyObject *obj = element_object(item);
    if (!obj || obj == Py_None)
        return NPY_FALSE;
    if (is_expression(obj)) {
        const ExpressionObject *e = as_expression(obj);
        return (e->constant != 0.0 || e->linear() || e->quadratic) ? NPY_TRUE : NPY_FALSE;
    }
    if (PyFloat_CheckExact(obj))
        return PyFloat_AS_DOUBLE(obj) != 0.0 ? NPY_TRUE : NPY_FALSE;
    return NPY_TRUE;
}

// Casts among the variable, expression and object dtypes copy the pointers. NumPy hands the
// cast initialised destinations (zeroed for a new array or buffer, as these dtypes need
// initialisation), so what a destination element held is released, as in NumPy's own casts
// to object: assigning into an existing array must not leak its previous elements.
void objdtype_cast(void *src, void *dst, npy_intp n, void *, void *)
{
    const char *s = static_cast<const char *>(src);
    char *d = static_cast<char *>(dst);
    for (npy_intp i = 0; i < n; ++i) {
        PyObject *obj = element_object(s + i * sizeof(PyObject *));
        Py_XINCREF(obj);
        replace_element(d + i * sizeof(PyObject *), obj);
    }
}

// NumPy 1.25/1.26 keep the clear and zero-fill loop getters of a dtype class in their slot
// table; a legacy pointer dtype takes them from the void dtype.
struct DTypeMetaHead {
    PyHeapTypeObject super;
    PyArray_Descr *singleton;
    int type_num;
    PyTypeObject *scalar_type;
    npy_uint64 flags;
    void *dt_slots;
};

void copy_void_clear_slots(PyArray_Descr *descr)
{
    PyArray_Descr *void_descr = PyArray_DescrFromType(NPY_VOID);
    if (!void_descr)
        return;
    auto *target = reinterpret_cast<DTypeMetaHead *>(Py_TYPE(descr));
    auto *source = reinterpret_cast<DTypeMetaHead *>(Py_TYPE(void_descr));
    void **to = static_cast<void **>(target->dt_slots);
    void **from = static_cast<void **>(source->dt_slots);
    to[8] = from[8];
    to[9] = from[9];
    Py_DECREF(void_descr);
}

struct DtypeTraits {
    char type;
    PyTypeObject *scalar_type;
    npy_bool (*nonzero)(void *, void *);
    const char *field;
    ObjectDtype slot;
};

int register_object_dtype(const DtypeTraits &traits, PyArray_Descr **place)
{
    const unsigned feature = PyArray_GetNDArrayCFeatureVersion();
    const bool numpy2 = feature >= 18;
    PyArray_DescrProto stack_proto;
    PyArray_DescrProto *proto = &stack_proto;
    PyObject *old_proto = nullptr;  // the descriptor serving as prototype before NumPy 2
    if (numpy2) {
        std::memset(&stack_proto, 0, sizeof stack_proto);
        Py_SET_TYPE(reinterpret_cast<PyObject *>(&stack_proto), &PyArrayDescr_Type);
        Py_SET_REFCNT(reinterpret_cast<PyObject *>(&stack_proto), 1);
    }
    else {
        PyArray_Descr *object_descr = PyArray_DescrFromType(NPY_OBJECT);
        if (!object_descr)
            return -1;
        old_proto = reinterpret_cast<PyObject *>(PyArray_DescrNew(object_descr));
        Py_DECREF(object_descr);
        if (!old_proto)
            return -1;
        proto = reinterpret_cast<PyArray_DescrProto *>(old_proto);
    }

    PyArray_ArrFuncs *funcs = nullptr;
    PyObject *fields = nullptr;
    PyObject *names = nullptr;
    // From NumPy 2 the registration copies what it needs; before, the descriptor keeps them.
    auto release_parts = [&]() {
        if (numpy2) {
            module_allocator.free(reinterpret_cast<void **>(&funcs));
            Py_XDECREF(fields);
            Py_XDECREF(names);
        }
        Py_XDECREF(old_proto);
    };
    if (module_allocator.alloc(sizeof(PyArray_ArrFuncs), reinterpret_cast<void **>(&funcs)) < 0) {
        release_parts();
        return -1;
    }
    std::memset(funcs, 0, sizeof(PyArray_ArrFuncs));
    PyArray_InitArrFuncs(funcs);
    funcs->getitem = objdtype_getitem;
    funcs->setitem = objdtype_setitem;
    funcs->copyswapn = objdtype_copyswapn;
    funcs->copyswap = objdtype_copyswap;
    funcs->nonzero = traits.nonzero;

    fields = PyDict_New();
    PyArray_Descr *object_descr = PyArray_DescrFromType(NPY_OBJECT);
    PyObject *entry = object_descr ? Py_BuildValue("(Oi)", object_descr, 0) : nullptr;
    Py_XDECREF(object_descr);
    const int stored = fields && entry ? PyDict_SetItemString(fields, traits.field, entry) : -1;
    Py_XDECREF(entry);
    if (stored < 0 || !(names = Py_BuildValue("(s)", traits.field))) {
        release_parts();
        return -1;
    }
    proto->flags = kObjectItemFlags;
    proto->type = traits.type;
    proto->typeobj = traits.scalar_type;
    proto->elsize = 8;
    proto->alignment = 8;
    proto->f = funcs;
    proto->fields = fields;
    proto->names = names;

    const int type_num = PyArray_RegisterDataType(proto);
    if (type_num < 0) {
        release_parts();
        return -1;
    }
    if (type_num <= 20) {
        PyErr_Format(InterfaceError, "Unexpected dtype returned from PyArray_RegisterDataType: %d",
                     type_num);
        release_parts();
        return -1;
    }
    PyArray_Descr *descr = PyArray_DescrFromType(type_num);
    if (!descr) {
        release_parts();
        return -1;
    }
    if (feature == 17)
        copy_void_clear_slots(descr);
    *place = descr;
    // Before NumPy 2 the prototype itself is the registered descriptor, which NumPy keeps
    // without a reference of its own: this function's reference stays with it for good.
    old_proto = nullptr;
    release_parts();
    return 0;
}

}  // namespace

PyObject *operand_element(const void *item)
{
    PyObject *obj = element_object(item);
    if (!obj || obj == Py_None) {
        PyErr_SetString(InterfaceError, "Array of modelling objects has an empty (None) element");
        return nullptr;
    }
    return obj;
}

int register_object_dtypes()
{
    const DtypeTraits table[3] = {
        {'c', &constraint_type, always_true, "constraint", kConstraintDtype},
        {'v', &var_type, always_true, "variable", kVarDtype},
        {'e', &expression_type, expression_nonzero, "expression", kExprDtype},
    };
    for (const DtypeTraits &traits : table)
        if (register_object_dtype(traits, &module_state.np_descr[traits.slot]) < 0)
            return -1;

    PyArray_Descr *object_descr = PyArray_DescrFromType(NPY_OBJECT);
    if (!object_descr)
        return -1;
    PyArray_Descr *members[3] = {module_state.np_descr[kVarDtype],
                                 module_state.np_descr[kExprDtype], object_descr};
    int result = 0;
    for (int i = 0; i < 3 && result == 0; ++i)
        for (int j = 0; j < 3 && result == 0; ++j) {
            if (i == j)
                continue;
            const int target = members[j]->type_num;
            if (PyArray_RegisterCastFunc(members[i], target, objdtype_cast) < 0 ||
                PyArray_RegisterCanCast(members[i], target, NPY_NOSCALAR) < 0)
                result = -1;
        }
    Py_DECREF(object_descr);
    return result;
}

}  // namespace korvex
