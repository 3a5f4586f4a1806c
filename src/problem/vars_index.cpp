// Variables over index sets: problem.addVariables and the deprecated korvex.vars. One variable
// per combination of the index arguments' elements (row-major: the last argument varies
// fastest), named prefix(e1,e2,...), returned in a dict keyed by the combination or, when every
// index argument is an integer k (range(k)), in a korvex.ndarray of those dimensions.
#include "model/operands.h"
#include "model/var.h"
#include "module/controls.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/module_functions.h"
#include "module/numpy_api.h"
#include "module/state.h"
#include "problem/add_common.h"
#include "problem/add_variables.h"
#include "problem/adders.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

#include <cstdio>
#include <string>
#include <vector>

namespace korvex {

namespace {

/// Name chunks go to the library once they reach this size.
constexpr size_t kNameChunkBytes = 1u << 20;
/// Index positions the library names by rule (KRVNaddindexednames).
constexpr Py_ssize_t kMaxIndexedDims = 32;

// Decides how load_elements gets the elements: by counting from 0, by position, or through an
// iterator. When all arguments are integers the result is an array, otherwise a dict.
enum IndexArgKind { kIndexInteger = 0, kIndexSequence = 1, kIndexIterable = 2 };

/// One index argument with its elements and their name texts.
struct IndexArg {
    IndexArgKind kind;
    // Number of elements, at least 1 once classify_index_arg has succeeded.
    Py_ssize_t size = 0;
    // Owned references in iteration order. Names and dict keys are both taken from here, so a set
    // is walked once and the two agree. Left empty when integer dimensions need no texts.
    std::vector<Ref> elements;
    // Parallel to the elements; filled when names are composed here and not by the library.
    std::vector<std::string> texts;
};

/// Names of new columns on their way to the library.
struct NameBatch {
    ProblemObject *prob;
    // Library index of the first new column; the name of entry n belongs to column first + n.
    int32_t first;
    // Names already handed over. Those from given up to count - 1 are still in the buffer, one
    // after another, each ended by a NUL.
    int32_t given = 0;
    int32_t count = 0;
    std::vector<char> buffer;

    // Names must be added in column order, as a name's place in the sequence is all that ties it
    // to its column.
    int add(const std::string &name)
    {
        buffer.insert(buffer.end(), name.begin(), name.end());
        buffer.push_back('\0');
        ++count;
        return buffer.size() >= kNameChunkBytes ? flush() : 0;
    }
    int flush()
    {
        // With nothing waiting the call does nothing, so a last flush right after an automatic one
        // does no harm.
        if (count == given)
            return 0;
        // The range is inclusive: with first 10, given 0 and count 3 the names go to columns 10 ..
        // 12, and the next batch starts at 13. The buffer is emptied only after the library
        // accepted it.
        if (guarded_call_KRVNaddnames(prob, 2, buffer.data(), first + given, first + count - 1) !=
            0)
            return raise_problem_error(prob);
        given = count;
        buffer.clear();
        return 0;
    }
};

bool has_iter_attribute(PyObject *obj)
{
    int rc = PyObject_HasAttrString(obj, "__iter__");
    return rc == 1;
}

// Sets the argument's kind and size, or returns -1 with an error. An object with both a length and
// __iter__, such as a list, set or dict, is walked by iterator; one lacking either must be a
// sequence or an integer. A generator has no length and is refused, since the size must be known
// before variables are made.
int classify_index_arg(PyObject *obj, int position, IndexArg &arg)
{
    Py_ssize_t len = PyObject_Length(obj);
    // Having no length is normal for an integer, so that error is dropped and the object is tested
    // further.
    if (len < 0)
        PyErr_Clear();
    if (len < 0 || !has_iter_attribute(obj)) {
        if (PySequence_Check(obj)) {
            arg.kind = kIndexSequence;
            len = PySequence_Size(obj);
            if (len < 0)
                return -1;
        }
        else if (PyLong_Check(obj) || is_integer_object(obj)) {
            arg.kind = kIndexInteger;
            long long k = PyLong_AsLongLong(obj);
            if (k == -1 && PyErr_Occurred())
                return -1;
            // k stands for 0 .. k - 1, so 0 or a negative number would give an empty dimension.
            if (k < 1) {
                PyErr_SetString(ModelError,
                                "Invalid index: integer argument must be positive "
                                "(it is equivalent to range(k))");
                return -1;
            }
            arg.size = static_cast<Py_ssize_t>(k);
            // Returns before the duplicate test, as the numbers of a range are distinct.
            return 0;
        }
        else {
            PyErr_SetString(ModelError,
                            "Invalid index: arguments must be lists, sets, iterable "
                            "objects, or integer numbers");
            return -1;
        }
    }
    else {
        arg.kind = kIndexIterable;
    }
    arg.size = len;
    // Elements become dict keys, so equal ones would overwrite each other's variable. A set has
    // none by nature; anything else is copied into one and the sizes compared: [1, 2, 1] has
    // length 3 but 2 distinct elements. 1 and 1.0 are equal too, and an unhashable element fails
    // in the copy.
    if (!PyAnySet_Check(obj)) {
        Ref distinct(PySet_New(obj));
        if (!distinct)
            return -1;
        if (PySet_GET_SIZE(distinct.get()) != len) {
            PyErr_Format(ModelError,
                         "Duplicate item in argument %d: each argument must contain unique "
                         "elements",
                         position + 1);
            return -1;
        }
    }
    // Refusing empty dimensions also keeps the running total at 1 or more, which the caller
    // divides by.
    if (len == 0) {
        PyErr_SetString(ModelError, "Invalid index: empty dimension in creation of variables");
        return -1;
    }
    return 0;
}

// Integers are tested before other numbers because %g keeps six significant digits: 1234567 would
// turn into 1.23457e+06. A bool is a Python int, so True becomes "1". An integer that does not fit
// a C long fails with the conversion's error.
int element_text(PyObject *element, std::string *out)
{
    char buf[64];
    if (PyLong_Check(element) || is_integer_object(element)) {
        long v = PyLong_AsLong(element);
        if (v == -1 && PyErr_Occurred())
            return -1;
        std::snprintf(buf, sizeof buf, "%ld", v);
        *out = buf;
        return 0;
    }
    if (is_number_operand(element)) {
        double v = number_value(element);
        if (v == -1.0 && PyErr_Occurred())
            return -1;
        std::snprintf(buf, sizeof buf, "%g", v);
        *out = buf;
        return 0;
    }
    // A text that cannot be a name (a NUL, a lone surrogate) is refused with its own error.
    if (PyUnicode_Check(element) || PyBytes_Check(element))
        return name_bytes(element, out);
    // Other objects, such as tuples, are named by their str(). An error raised there is replaced
    // by a ModelError.
    Ref text(PyObject_Str(element));
    if (!text) {
        PyErr_Clear();
        PyErr_SetString(ModelError, "Element of index tuple cannot be represented");
        return -1;
    }
    return name_bytes(text.get(), out);
}

/// Elements (and, with names, their texts) of every position of an argument.
int load_elements(PyObject *obj, IndexArg &arg, bool with_names)
{
    arg.elements.reserve(static_cast<size_t>(arg.size));
    if (arg.kind == kIndexIterable) {
        Ref it(PyObject_GetIter(obj));
        if (!it)
            return -1;
        // Takes exactly the number of items the length promised, since the total was computed from
        // it.
        for (Py_ssize_t i = 0; i < arg.size; ++i) {
            Ref item(PyIter_Next(it.get()));
            if (!item) {
                // The iterator ended early without an error of its own, for instance because the
                // object's length overstated its items.
                if (!PyErr_Occurred())
                    PyErr_SetString(ModelError, "No object available from iterator");
                return -1;
            }
            arg.elements.push_back(std::move(item));
        }
    }
    else {
        for (Py_ssize_t i = 0; i < arg.size; ++i) {
            // An integer argument k gives the elements 0 .. k - 1, matching range(k).
            Ref item(arg.kind == kIndexInteger ? PyLong_FromSsize_t(i)
                                               : PySequence_GetItem(obj, i));
            if (!item)
                return -1;
            arg.elements.push_back(std::move(item));
        }
    }
    if (with_names) {
        arg.texts.resize(static_cast<size_t>(arg.size));
        for (Py_ssize_t i = 0; i < arg.size; ++i)
            if (element_text(arg.elements[static_cast<size_t>(i)].get(),
                             &arg.texts[static_cast<size_t>(i)]) != 0)
                return -1;
    }
    return 0;
}

/// New unlinked variables with consecutive serial ids (korvex.vars without a problem).
int make_unlinked_vars(std::vector<PyObject *> &out, Py_ssize_t total, int32_t vartype, double lb,
                       double ub, double threshold)
{
    // Binary bounds are narrowed to 0 .. 1: the default upper bound 1e20 becomes 1 and a lower
    // bound of -5 becomes 0, while 0.3 stays.
    if (vartype == kBinary) {
        lb = lb > 0.0 ? lb : 0.0;
        ub = ub < 1.0 ? ub : 1.0;
    }
    // With the room reserved, adding an object below cannot fail and lose it.
    out.reserve(static_cast<size_t>(total));
    for (Py_ssize_t i = 0; i < total; ++i) {
        PyObject *obj = var_type.tp_alloc(&var_type, 0);
        if (!obj)
            return -1;
        // Stored before it is filled in, so that the caller's NewVars releases it whatever happens
        // next.
        out.push_back(obj);
        VarObject *v = as_var(obj);
        const auto id = static_cast<uint64_t>(module_state.next_var_id++);
        // The low 32 bits of the id go to index and the next 16 to id_high.
        v->index = static_cast<uint32_t>(id & 0xFFFFFFFFu);
        v->id_high = static_cast<uint16_t>((id >> 32) & 0xFFFFu);
        v->type_byte = static_cast<uint8_t>(vartype & kVarTypeMask);
        set_unlinked_var_lb(v, lb);
        set_unlinked_var_ub(v, ub);
        // A threshold of -1e20 is not stored on the variable.
        if (threshold != -1e20)
            set_unlinked_var_threshold(v, threshold);
    }
    return 0;
}

// Owns the new variables until the result is complete. Every early return of
// create_indexed_variables runs the destructor, which takes added columns back out of the problem
// unless the work was committed, and releases the references in all cases.
struct NewVars {
    std::vector<PyObject *> objects;
    // Set once the columns have been added; null means there is nothing to undo in a problem.
    ProblemObject *prob = nullptr;
    int32_t first = 0;
    bool committed = false;

    ~NewVars()
    {
        if (prob && !committed && !objects.empty()) {
            // Take the columns and their objects back.
            StashSlot pending = nullptr;
            // The error that caused the rollback is put aside, as the calls below may set or clear
            // errors, and is restored at the end.
            stash_pending_error(&pending);
            const auto n = static_cast<int32_t>(objects.size());
            undo_cols(prob, first, n);
            if (truncate_list(prob->vars, n) != 0) {
                PyErr_Clear();
                warn_revert_failure("Failed to revert new variables");
            }
            else {
                // Objects are marked deleted only after they left the problem's list; otherwise
                // the list would hold deleted entries.
                for (PyObject *o : objects)
                    mark_object_deleted(o, kColumnKind);
            }
            restore_stashed_error(&pending);
        }
        // The dict or array holds references of its own, so these are dropped on success as well.
        for (PyObject *o : objects)
            Py_DECREF(o);
    }
};

/// Result array of the package's ndarray class with the given dimensions, filled in order.
PyObject *make_result_array(PyObject *ndarray_class, const std::vector<IndexArg> &args,
                            const std::vector<PyObject *> &objects)
{
    Ref shape(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
    if (!shape)
        return nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        PyObject *d = PyLong_FromSsize_t(args[i].size);
        if (!d)
            return nullptr;
        PyTuple_SET_ITEM(shape.get(), static_cast<Py_ssize_t>(i), d);
    }
    // Calls the class as ndarray(shape, dtype=object).
    Ref kwargs(Py_BuildValue("{sO}", "dtype", reinterpret_cast<PyObject *>(&PyBaseObject_Type)));
    Ref callargs(PyTuple_Pack(1, shape.get()));
    if (!kwargs || !callargs)
        return nullptr;
    Ref array(PyObject_Call(ndarray_class, callargs.get(), kwargs.get()));
    if (!array)
        return nullptr;
    // The array macros below need NumPy's function table, so it is loaded before the first of
    // them.
    if (import_numpy_api() < 0)
        return nullptr;
    // A new array of objects is C-contiguous and holds a reference to None in every element:
    // the variables go straight into its elements, in order.
    if (!PyArray_Check(array.get()) ||
        PyArray_TYPE(reinterpret_cast<PyArrayObject *>(array.get())) != NPY_OBJECT ||
        !PyArray_IS_C_CONTIGUOUS(reinterpret_cast<PyArrayObject *>(array.get())) ||
        PyArray_SIZE(reinterpret_cast<PyArrayObject *>(array.get())) !=
            static_cast<npy_intp>(objects.size())) {
        // The class is called from Python and could return something else; writing through the raw
        // data pointer is allowed only when type, layout and size all match.
        PyErr_SetString(ModelError, "Could not create variables");
        return nullptr;
    }
    auto **slots =
        static_cast<PyObject **>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(array.get())));
    // Variables and C-ordered elements both let the last dimension vary fastest: with shape (2,
    // 3), object 4 lands in element [1, 1]. The None held there is released.
    for (size_t i = 0; i < objects.size(); ++i)
        Py_XSETREF(slots[i], Py_NewRef(objects[i]));
    return array.release();
}

// Keywords, index arguments and elements are checked and loaded first, while nothing has been
// created. Then the variables are made, named and put into the result. A null prob gives unlinked
// variables.
PyObject *create_indexed_variables(PyObject *indices, PyObject *kwargs, ProblemObject *prob)
{
    PyObject *ndarray_class = get_package_ndarray();
    if (!ndarray_class)
        return nullptr;
    static const char *kwlist[] = {"name", "lb", "ub", "threshold", "vartype", nullptr};
    PyObject *name = nullptr;
    double lb = 0.0, ub = 1e20, threshold = 1.0;
    long vartype = 0;
    // The positional arguments are index sets, so the keywords are parsed against an empty tuple.
    Ref empty(PyTuple_New(0));
    if (!empty ||
        !PyArg_ParseTupleAndKeywords(empty.get(), kwargs, "|$Odddl", const_cast<char **>(kwlist),
                                     &name, &lb, &ub, &threshold, &vartype))
        return nullptr;
    // A value outside 32 bits becomes -1, because the cast could wrap it into a valid-looking
    // type: 4294967297 would turn into 1.
    if (vartype < INT32_MIN || vartype > INT32_MAX)
        vartype = -1;
    if (prepare_var_domain(static_cast<int32_t>(vartype), &lb, &ub, threshold) != 0)
        return nullptr;
    // Without a name argument variables are called x(...); None or an empty string turns names
    // off.
    std::string prefix = "x";
    bool with_names = true;
    if (name) {
        if (name == Py_None) {
            with_names = false;
        }
        else if (PyUnicode_Check(name)) {
            if (name_bytes(name, &prefix) != 0)
                return nullptr;
            with_names = !prefix.empty();
        }
        else {
            PyErr_SetString(ModelError, "Variable name must be a string");
            return nullptr;
        }
    }

    const Py_ssize_t nargs = PyTuple_GET_SIZE(indices);
    std::vector<IndexArg> args(static_cast<size_t>(nargs));
    Py_ssize_t total = 1;
    bool all_integer = true;
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        IndexArg &arg = args[static_cast<size_t>(i)];
        if (classify_index_arg(PyTuple_GET_ITEM(indices, i), static_cast<int>(i), arg) != 0)
            return nullptr;
        // The division is tested before the product is formed, so the product cannot overflow.
        // Column numbers are 32-bit: two dimensions of 50000 would give 2500000000 variables,
        // above 2147483647, and are refused.
        if (arg.size > PY_SSIZE_T_MAX / total || total * arg.size > INT32_MAX) {
            PyErr_SetString(ModelError,
                            "No memory to create variables. Consider restricting "
                            "one or more index sets/lists/ranges in the index "
                            "argument");
            return nullptr;
        }
        total *= arg.size;
        all_integer = all_integer && arg.kind == kIndexInteger;
    }
    // Integer dimensions of a problem's variables name them by rule: the library makes the
    // names prefix(i,j,...) only when something reads them.
    const bool indexed_names = with_names && prob && all_integer && nargs <= kMaxIndexedDims &&
                               prefix.find('\0') == std::string::npos;
    // Integer dimensions need their elements only for the texts of names given here.
    const bool need_elements = !all_integer || (with_names && !indexed_names);
    // Iterators and str() may run Python code that fails; done here, there are no columns to take
    // back yet.
    for (Py_ssize_t i = 0; need_elements && i < nargs; ++i)
        if (load_elements(PyTuple_GET_ITEM(indices, i), args[static_cast<size_t>(i)],
                          with_names && !indexed_names) != 0)
            return nullptr;

    NewVars made;
    if (prob) {
        // The current column count is the index the first new column will get, so it must be read
        // before the columns are added. With 10 columns present, 6 new ones take 10 .. 15.
        if (read_int_attrib(prob, kAttrOriginalCols, &made.first) != 0)
            return nullptr;
        if (add_linked_columns(prob, made.objects, static_cast<int32_t>(total),
                               static_cast<int32_t>(vartype), lb, ub, threshold) != 0)
            return nullptr;
        // Set after add_linked_columns succeeded, so a failure in it does not make the destructor
        // undo columns.
        made.prob = prob;
    }
    else if (make_unlinked_vars(made.objects, total, static_cast<int32_t>(vartype), lb, ub,
                                threshold) != 0) {
        return nullptr;
    }

    if (indexed_names) {
        std::vector<int> dims;
        for (const IndexArg &arg : args)
            dims.push_back(static_cast<int>(arg.size));
        // Passes the dimensions and the inclusive column range; a failure returns through the
        // destructor, which removes the new columns.
        if (guarded_call_KRVNaddindexednames(prob, 2, prefix.c_str(), static_cast<int>(nargs),
                                             dims.data(), made.first,
                                             made.first + static_cast<int32_t>(total) - 1) != 0) {
            raise_problem_error(prob);
            return nullptr;
        }
        with_names = false;  // named already
    }
    Ref result(all_integer ? nullptr : PyDict_New());
    if (!all_integer && !result)
        return nullptr;
    NameBatch names{prob, made.first, 0, 0, {}};
    // Current position in each argument, advanced in step with z: for sizes 2 and 3, z = 4 goes
    // with (1, 1).
    std::vector<Py_ssize_t> pos(static_cast<size_t>(nargs), 0);
    std::string text;
    for (Py_ssize_t z = 0; z < total; ++z) {
        PyObject *var = made.objects[static_cast<size_t>(z)];
        if (with_names) {
            // Prefix "x" with the texts "a" and "1" gives x(a,1).
            text = prefix;
            for (size_t a = 0; a < args.size(); ++a) {
                text += a == 0 ? '(' : ',';
                text += args[a].texts[static_cast<size_t>(pos[a])];
            }
            text += ')';
            // Names of linked variables are collected for the library in batches; an unlinked
            // variable keeps its name itself.
            if (prob) {
                if (names.add(text) != 0)
                    return nullptr;
            }
            else {
                Ref str(
                    PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
                if (!str || set_var_name(as_var(var), str.get()) != 0)
                    return nullptr;
            }
        }
        if (!all_integer) {
            Ref key;
            // With a single argument the key is the element itself, not a tuple of one: d['a'],
            // not d[('a',)].
            if (nargs == 1) {
                key.reset(new_ref(args[0].elements[static_cast<size_t>(pos[0])].get()));
            }
            else {
                key.reset(PyTuple_New(nargs));
                if (!key)
                    return nullptr;
                for (Py_ssize_t a = 0; a < nargs; ++a) {
                    PyObject *e = args[static_cast<size_t>(a)]
                                      .elements[static_cast<size_t>(pos[static_cast<size_t>(a)])]
                                      .get();
                    // The tuple takes over the reference it is given, so each element needs a new
                    // one.
                    PyTuple_SET_ITEM(key.get(), a, new_ref(e));
                }
            }
            if (PyDict_SetItem(result.get(), key.get(), var) != 0)
                return nullptr;
        }
        // Next combination: the last argument varies fastest.
        for (Py_ssize_t a = nargs - 1; a >= 0; --a) {
            auto &p = pos[static_cast<size_t>(a)];
            // Works like an odometer: with sizes 2 and 3, (0, 2) wraps its last place to 0 and
            // carries on to (1, 0). After the last combination all places are back at 0 and the
            // loop over z ends.
            if (++p < args[static_cast<size_t>(a)].size)
                break;
            p = 0;
        }
    }
    // Hands over the names that never filled a whole chunk.
    if (prob && with_names && names.flush() != 0)
        return nullptr;
    if (all_integer) {
        result.reset(make_result_array(ndarray_class, args, made.objects));
        if (!result) {
            // Running out of memory is reported as a ModelError with advice; other errors pass
            // unchanged.
            if (PyErr_ExceptionMatches(PyExc_MemoryError)) {
                PyErr_Clear();
                PyErr_SetString(ModelError,
                                "Could not create variables. Consider restricting "
                                "one or more index sets/lists/ranges in the index "
                                "argument");
            }
            return nullptr;
        }
    }
    // Nothing can fail after this point; from here the destructor leaves the columns in the
    // problem.
    made.committed = true;
    return result.release();
}

}  // namespace

PyObject *problem_addVariables(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *prob = reinterpret_cast<ProblemObject *>(self);
        if (require_problem_handle(prob) < 0)
            return nullptr;
        // Without index arguments one of the two other ways of adding is chosen; index sets always
        // lead to new linked variables.
        if (PyTuple_GET_SIZE(args) == 0) {
            if (takes_unlinked_path(prob, args, kwargs))
                return add_unlinked_variables(prob, args);
            return create_linked_variable(prob, args, kwargs);
        }
        return create_indexed_variables(args, kwargs, prob);
    });
}

PyObject *fn_vars(PyObject *, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // Without arguments to index over, the call is the same as calling the variable type, and
        // no deprecation warning is given.
        if (PyTuple_GET_SIZE(args) == 0)
            return PyObject_Call(reinterpret_cast<PyObject *>(&var_type), args, kwargs);
        // A nonzero result ends the call before any variable is made.
        if (warn_deprecated(9, 5, "create linked variables by calling problem.addVariables()"))
            return nullptr;
        return create_indexed_variables(args, kwargs, nullptr);
    });
}

}  // namespace korvex
