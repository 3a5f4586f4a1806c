// Test-only hooks of _korvex_frametest for the converters, the control and attribute name
// tables and the views: they call the native functions directly, on model objects and problem
// records that the hooks build field by field, before the problem methods exist.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "api/frame/method_frame.h"
#include "api/solve/branchobj.h"
#include "api/solve/sparse_vectors.h"
#include "krvn.h"
#include "model/constraint.h"
#include "model/sos.h"
#include "model/var.h"
#include "module/controls.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/state.h"
#include "problem/id_index_map.h"
#include "problem/problem_object.h"

#include <cstring>
#include <string>
#include <vector>

using namespace korvex;

namespace {

// Gives back the same object as a borrowed pointer. Subclasses pass the check; for anything else a
// TypeError is already set when null comes back, so a caller can return nullptr at once.
ProblemObject *as_problem(PyObject *obj)
{
    if (!PyObject_TypeCheck(obj, &problem_type)) {
        PyErr_SetString(PyExc_TypeError, "expected a problem of the test hooks");
        return nullptr;
    }
    return reinterpret_cast<ProblemObject *>(obj);
}

/// None: null; the str "deleted": the deleted marker; otherwise a problem of the hooks.
bool as_owner(PyObject *obj, void **owner)
{
    if (obj == Py_None) {
        *owner = nullptr;
        return true;
    }
    // Another str does not match here, goes on to as_problem and is refused with its TypeError.
    if (PyUnicode_Check(obj) && PyUnicode_CompareWithASCIIString(obj, "deleted") == 0) {
        *owner = kDeletedProblem;
        return true;
    }
    *owner = as_problem(obj);
    // A null owner at this point means as_problem has set an error, while the null for None left
    // above as a success. Callers therefore have to test the bool and not the pointer.
    return *owner != nullptr;
}

// ---- single values ---------------------------------------------------------------------------

PyObject *hook_scalar(PyObject *, PyObject *args)
{
    const char *kind;
    PyObject *obj;
    if (!PyArg_ParseTuple(args, "sO", &kind, &obj)) {
        return nullptr;
    }
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        std::string k = kind;
        if (k == "int") {
            // The start values here and below are marks: a converter that returned 0 without
            // writing its output would show up in the test as 12345, 122 (the code of 'z'), -7.0
            // or "untouched".
            int32_t v = 12345;
            return conv_obj2int(obj, &v) == 0 ? PyLong_FromLong(v) : nullptr;
        }
        if (k == "char") {
            char v = 'z';
            return conv_obj2char(obj, &v) == 0 ? PyLong_FromLong(v) : nullptr;
        }
        if (k == "dbl") {
            double v = -7.0;
            return conv_obj2dbl(obj, &v) == 0 ? PyFloat_FromDouble(v) : nullptr;
        }
        if (k == "str") {
            std::string v = "untouched";
            // Bytes with an explicit length let the test compare the exact stored content,
            // embedded NULs included, with no decoding on the way back.
            return conv_str2string(obj, &v) == 0
                       ? PyBytes_FromStringAndSize(v.data(), static_cast<Py_ssize_t>(v.size()))
                       : nullptr;
        }
        // Every kind not matched above ends here. This converter hands back the value itself
        // instead of a status and an output argument.
        return PyLong_FromLong(conv_obj2int32(obj));
    });
}

/// Raises `exc` (None: nothing) and returns (take_error_text(), error still pending).
PyObject *hook_error_text(PyObject *, PyObject *exc)
{
    if (exc != Py_None) {
        PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exc)), exc);
    }
    std::string text = take_error_text();
    // The order matters: the flag has to be read after take_error_text has run and before
    // PyErr_Clear, otherwise it would not tell whether the text function consumed the error. The
    // clearing then lets the hook return normally in both cases.
    bool pending = PyErr_Occurred() != nullptr;
    PyErr_Clear();
    return Py_BuildValue("(s#O)", text.data(), static_cast<Py_ssize_t>(text.size()),
                         pending ? Py_True : Py_False);
}

/// Rewrites the error `exc` as the argument (pos None) or element message.
PyObject *hook_rewrite(PyObject *, PyObject *args)
{
    PyObject *exc, *pos;
    const char *arg;
    if (!PyArg_ParseTuple(args, "OsO", &exc, &arg, &pos)) {
        return nullptr;
    }
    // The rewriters work on the pending error, so the given exception is raised first. The hook
    // has no success value: it returns null on every path, and the test catches the exception that
    // is pending by then.
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exc)), exc);
    if (pos == Py_None) {
        rewrite_argument_error(arg);
    }
    else {
        rewrite_element_error(PyLong_AsSsize_t(pos), arg);
    }
    return nullptr;
}

// Returns (alive, slot) for a weak reference. The slot starts as Ellipsis, so the test can tell a
// slot that deref_weakref wrote from one it left alone. In the result format N gives the reference
// in slot away to the tuple, while O adds one for the bool.
PyObject *hook_deref(PyObject *, PyObject *ref)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        PyObject *slot = Py_NewRef(Py_Ellipsis);
        bool alive = deref_weakref(ref, &slot);
        return Py_BuildValue("(ON)", alive ? Py_True : Py_False, slot);
    });
}

// ---- vectors and lists -----------------------------------------------------------------------

/// Converts with the vector converter of `kind` and returns the vector as a list.
PyObject *hook_vec(PyObject *, PyObject *args)
{
    const char *kind, *argname;
    PyObject *iterable;
    if (!PyArg_ParseTuple(args, "ssO", &kind, &argname, &iterable)) {
        return nullptr;
    }
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        std::string k = kind;
        // Stays null unless both the conversion and the list building run, so a failed converter
        // makes the hook return null. Each branch starts from an empty vector.
        PyObject *out = nullptr;
        if (k == "char") {
            std::vector<char> v;
            if (conv_iter2charvec(argname, v, iterable) == 0) {
                conv_charvec2list(&out, v);
            }
        }
        else if (k == "int") {
            std::vector<int32_t> v;
            if (conv_iter2intvec(argname, v, iterable) == 0) {
                conv_intvec2list(&out, v);
            }
        }
        else if (k == "int64") {
            std::vector<int64_t> v;
            if (conv_iter2int64vec(argname, v, iterable) == 0) {
                conv_int64vec2list(&out, v);
            }
        }
        else if (k == "dbl") {
            std::vector<double> v;
            if (conv_iter2dblvec(argname, v, iterable) == 0) {
                conv_dblvec2list(&out, v);
            }
        }
        else {
            // Cuts are the fallback for every other kind. Their handles are turned into plain
            // integers, so the test compares pointer values and nothing here follows them.
            std::vector<KRVNcut> v;
            if (conv_iter2cutvec(argname, v, iterable) == 0) {
                std::vector<int64_t> handles;
                for (KRVNcut c : v) {
                    handles.push_back(reinterpret_cast<intptr_t>(c));
                }
                conv_int64vec2list(&out, handles);
            }
        }
        return out;
    });
}

// Returns (buffer, count) after the conversion. The buffer starts with one 'x' and the count at
// -1, so the test sees what happens to earlier content and whether the count was written. The y#
// format carries the length, which keeps NUL bytes within the buffer.
PyObject *hook_namebuf(PyObject *, PyObject *iterable)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        std::vector<char> buf{'x'};
        int32_t count = -1;
        conv_iter2namebuf(buf, iterable, &count);
        return Py_BuildValue("(y#i)", buf.data(), static_cast<Py_ssize_t>(buf.size()), count);
    });
}

/// Builds the list of `kind` from bytes ("char", "code", "names") or from ints ("cut").
PyObject *hook_tolist(PyObject *, PyObject *args)
{
    const char *kind;
    PyObject *data;
    if (!PyArg_ParseTuple(args, "sO", &kind, &data)) {
        return nullptr;
    }
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        std::string k = kind;
        PyObject *out = nullptr;
        // The reverse of the cut branch of hook_vec: integers become handle values, which the hook
        // itself never dereferences, so a test may pass made-up numbers as far as this code is
        // concerned.
        if (k == "cut") {
            std::vector<int64_t> handles;
            if (conv_iter2int64vec("handles", handles, data) != 0) {
                return nullptr;
            }
            std::vector<KRVNcut> cuts;
            for (int64_t h : handles) {
                cuts.push_back(reinterpret_cast<KRVNcut>(static_cast<intptr_t>(h)));
            }
            conv_cutvec2list(&out, cuts);
            return out;
        }
        char *bytes;
        Py_ssize_t len;
        // Passing a length pointer allows NUL bytes inside the data; without it Python would
        // refuse them. An argument that is not bytes raises TypeError here.
        if (PyBytes_AsStringAndSize(data, &bytes, &len) != 0) {
            return nullptr;
        }
        // The pointer belongs to the bytes object, which is immutable, so the converters get a
        // copy.
        std::vector<char> v(bytes, bytes + len);
        if (k == "char") {
            conv_charvec2list(&out, v);
        }
        else if (k == "code") {
            conv_charvec2codelist(&out, v);
        }
        else {
            conv_namebuf2list(&out, v);
        }
        return out;
    });
}

// Runs one of the two permutations on an index and a value vector and returns both. The count is
// an argument of its own and is not derived from the vectors, so a test can choose it
// independently of their lengths. Any kind other than "scatter" means gather.
PyObject *hook_permute(PyObject *, PyObject *args)
{
    const char *kind;
    PyObject *index_obj, *value_obj;
    int count;
    if (!PyArg_ParseTuple(args, "sOOi", &kind, &index_obj, &value_obj, &count)) {
        return nullptr;
    }
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        std::vector<int32_t> index;
        std::vector<double> value;
        if (conv_iter2intvec("index", index, index_obj) != 0 ||
            conv_iter2dblvec("value", value, value_obj) != 0) {
            return nullptr;
        }
        int rc = std::strcmp(kind, "scatter") == 0 ? permute_scatter(index, value, count)
                                                   : permute_gather(index, value, count);
        if (rc != 0) {
            return nullptr;
        }
        // Both vectors are read back after the call because the permutation leaves its result in
        // them.
        PyObject *ilist, *vlist;
        conv_intvec2list(&ilist, index);
        conv_dblvec2list(&vlist, value);
        return Py_BuildValue("(NN)", ilist, vlist);
    });
}

// The sparse vectors of the basis transforms: ("scatter", val, ind, rows) -> the dense vector
// after the index check; ("gather", dense, ind, nz) -> (val, ind).
PyObject *hook_sparse(PyObject *, PyObject *args)
{
    const char *kind;
    PyObject *first_obj, *index_obj;
    long long count;
    if (!PyArg_ParseTuple(args, "sOOL", &kind, &first_obj, &index_obj, &count)) {
        return nullptr;
    }
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        std::vector<double> values;
        std::vector<int32_t> index;
        if (conv_iter2dblvec("values", values, first_obj) != 0 ||
            conv_iter2intvec("index", index, index_obj) != 0) {
            return nullptr;
        }
        PyObject *vlist, *ilist;
        if (std::strcmp(kind, "scatter") == 0) {
            // The check has to come first: scatter is given the same indices and count, and an
            // index is a position in the dense vector it fills.
            sparse::check_indices(index, count);
            conv_dblvec2list(&vlist, sparse::scatter(values, index, count));
            return vlist;
        }
        std::vector<double> val;
        // Here index is overwritten as well as val, so the list built from it below holds the
        // positions gather found and not the ones passed in. The count is narrowed to 32 bits for
        // this call only.
        sparse::gather(values, index, static_cast<int32_t>(count), val);
        conv_dblvec2list(&vlist, val);
        conv_intvec2list(&ilist, index);
        return Py_BuildValue("(NN)", vlist, ilist);
    });
}

// The size a two-call getter keeps after its second call: (count, capacity) -> size.
PyObject *hook_filled_size(PyObject *, PyObject *args)
{
    long long count;
    Py_ssize_t capacity;
    if (!PyArg_ParseTuple(args, "Ln", &count, &capacity)) {
        return nullptr;
    }
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // The capacity is parsed as signed and cast, so it should not be negative: -1 would arrive
        // as the largest size_t. The count keeps its sign.
        return PyLong_FromSize_t(frame::filled_size(count, static_cast<size_t>(capacity)));
    });
}

// ---- model objects and indices ---------------------------------------------------------------

PyObject *hook_make_var(PyObject *, PyObject *args)
{
    PyObject *owner_obj;
    unsigned int index;
    unsigned short id_high;
    void *owner;
    if (!PyArg_ParseTuple(args, "OIH", &owner_obj, &index, &id_high) ||
        !as_owner(owner_obj, &owner)) {
        return nullptr;
    }
    // Calling tp_alloc directly skips the constructor, so a test can build states that normal
    // creation might not allow, such as a variable with no owner or a deleted one.
    PyObject *obj = var_type.tp_alloc(&var_type, 0);
    if (obj != nullptr) {
        auto *v = reinterpret_cast<VarObject *>(obj);
        // The owner may be null or the deleted marker, so it is stored as a bare pointer and no
        // reference is taken.
        v->problem = static_cast<ProblemObject *>(owner);
        v->index = index;
        v->id_high = id_high;
    }
    return obj;
}

// Builds a constraint in the same way as hook_make_var builds a variable, with two more numbers
// that are packed into bit fields.
PyObject *hook_make_constraint(PyObject *, PyObject *args)
{
    PyObject *owner_obj;
    unsigned int index;
    unsigned short id_high;
    int link_kind, cells;
    void *owner;
    if (!PyArg_ParseTuple(args, "OIHii", &owner_obj, &index, &id_high, &link_kind, &cells) ||
        !as_owner(owner_obj, &owner)) {
        return nullptr;
    }
    PyObject *obj = constraint_type.tp_alloc(&constraint_type, 0);
    if (obj != nullptr) {
        auto *c = reinterpret_cast<ConstraintObject *>(obj);
        // Only the fields the converters read; the cells pointer is never followed by them.
        c->link = owner;
        c->index = index;
        c->id_high = id_high;
        // The link kind sits in the top two bits: 2 becomes 128, while 4 would become 256 and be
        // cut to 0 by the cast, so only 0 to 3 are usable.
        c->bound_codes = static_cast<uint8_t>(link_kind << 6);
        // The cell count starts at bit 3: 3 cells become 24. The largest count that fits is 31,
        // stored as 248; 32 would be cut to 0.
        c->slot_info = static_cast<uint8_t>(cells << 3);
    }
    return obj;
}

PyObject *hook_make_sos(PyObject *, PyObject *args)
{
    PyObject *owner_obj;
    long long index;
    void *owner;
    if (!PyArg_ParseTuple(args, "OL", &owner_obj, &index) || !as_owner(owner_obj, &owner)) {
        return nullptr;
    }
    PyObject *obj = sos_type.tp_alloc(&sos_type, 0);
    if (obj != nullptr) {
        auto *s = reinterpret_cast<SOSObject *>(obj);
        s->problem = static_cast<ProblemObject *>(owner);
        s->index = index;
    }
    return obj;
}

/// Enters serial id -> index in the problem's map of unlinked objects of `kind`.
PyObject *hook_add_unlinked(PyObject *, PyObject *args)
{
    PyObject *pobj;
    const char *kind;
    unsigned long long id;
    int index;
    if (!PyArg_ParseTuple(args, "OsKi", &pobj, &kind, &id, &index)) {
        return nullptr;
    }
    ProblemObject *p = as_problem(pobj);
    if (p == nullptr) {
        return nullptr;
    }
    // Only the first letter counts: 'v' for variables, 'c' for constraints, and anything else
    // selects the map of sets. The address of the field is taken so that the map can be created in
    // place.
    IdIndexMap **map = kind[0] == 'v'   ? &p->unlinked_var_ids
                       : kind[0] == 'c' ? &p->unlinked_con_ids
                                        : &p->unlinked_sos_ids;
    // The maps are made on first use, so a null pointer stands for a problem with no entries of
    // that kind. Entering an id again replaces its index.
    if (*map == nullptr) {
        *map = new IdIndexMap();
    }
    (*map)->ids[id] = index;
    Py_RETURN_NONE;
}

// Makes one problem the parent of another, or removes the parent when given None. The check of the
// parent calls as_problem only for its error; the pointer is stored without taking a reference.
PyObject *hook_set_parent(PyObject *, PyObject *args)
{
    PyObject *pobj, *parent;
    if (!PyArg_ParseTuple(args, "OO", &pobj, &parent)) {
        return nullptr;
    }
    ProblemObject *p = as_problem(pobj);
    if (p == nullptr || (parent != Py_None && as_problem(parent) == nullptr)) {
        return nullptr;
    }
    p->parent = parent == Py_None ? nullptr : reinterpret_cast<ProblemObject *>(parent);
    Py_RETURN_NONE;
}

// Converts one object to a column ('c'), row ('r') or set (any other letter) index. The output
// starts at -12345, so a converter that reports success without writing it is noticed. The p
// format accepts any object for refuse and passes on its truth value as 0 or 1.
PyObject *hook_obj2idx(PyObject *, PyObject *args)
{
    const char *kind;
    PyObject *pobj, *obj;
    int refuse;
    if (!PyArg_ParseTuple(args, "sOOp", &kind, &pobj, &obj, &refuse)) {
        return nullptr;
    }
    ProblemObject *p = as_problem(pobj);
    if (p == nullptr) {
        return nullptr;
    }
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        int32_t out = -12345;
        int rc = kind[0] == 'c'   ? conv_obj2colidx(p, obj, &out, refuse)
                 : kind[0] == 'r' ? conv_obj2rowidx(p, obj, &out, refuse)
                                  : conv_obj2setidx(p, obj, &out, refuse);
        return rc == 0 ? PyLong_FromLong(out) : nullptr;
    });
}

// Calls the variable converter directly, without the dispatch on kind of hook_obj2idx. The z
// format lets None through as a null context.
PyObject *hook_var2colidx(PyObject *, PyObject *args)
{
    PyObject *pobj, *var;
    const char *context;
    if (!PyArg_ParseTuple(args, "OOz", &pobj, &var, &context)) {
        return nullptr;
    }
    ProblemObject *p = as_problem(pobj);
    if (p == nullptr) {
        return nullptr;
    }
    int32_t out = -12345;
    return conv_var2colidx(p, var, &out, context) == 0 ? PyLong_FromLong(out) : nullptr;
}

// The O! format raises TypeError for anything that is not a constraint, so the converter is
// reached only with objects of constraint_type or a subclass.
PyObject *hook_con2rowidx(PyObject *, PyObject *args)
{
    PyObject *pobj, *con;
    if (!PyArg_ParseTuple(args, "OO!", &pobj, &constraint_type, &con)) {
        return nullptr;
    }
    ProblemObject *p = as_problem(pobj);
    if (p == nullptr) {
        return nullptr;
    }
    int32_t out = -12345;
    return conv_con2rowidx(p, con, &out) == 0 ? PyLong_FromLong(out) : nullptr;
}

// The vector counterpart of hook_obj2idx, with the same letters for kind. The set converter takes
// no argument name, so argname has no effect there, though it must still be passed.
PyObject *hook_idxvec(PyObject *, PyObject *args)
{
    const char *kind, *argname;
    PyObject *pobj, *iterable;
    int refuse;
    if (!PyArg_ParseTuple(args, "sOsOp", &kind, &pobj, &argname, &iterable, &refuse)) {
        return nullptr;
    }
    ProblemObject *p = as_problem(pobj);
    if (p == nullptr) {
        return nullptr;
    }
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        std::vector<int32_t> v;
        int rc = kind[0] == 'c'   ? conv_iter2colvec(p, argname, v, iterable, refuse)
                 : kind[0] == 'r' ? conv_iter2rowvec(p, argname, v, iterable, refuse)
                                  : conv_iter2setvec(p, v, iterable, refuse);
        PyObject *out = nullptr;
        if (rc == 0) {
            conv_intvec2list(&out, v);
        }
        return out;
    });
}

/// Adds empty columns named `names` to the problem through the library.
PyObject *hook_add_named_columns(PyObject *, PyObject *args)
{
    PyObject *pobj, *names;
    if (!PyArg_ParseTuple(args, "OO", &pobj, &names)) {
        return nullptr;
    }
    ProblemObject *p = as_problem(pobj);
    if (p == nullptr) {
        return nullptr;
    }
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        std::vector<char> buf;
        int32_t n = 0;
        conv_iter2namebuf(buf, names, &n);
        // Column starts need one entry more than there are columns. All of them are zero because
        // no column has entries: three names give four zeros.
        std::vector<int> start(static_cast<size_t>(n) + 1, 0);
        std::vector<double> obj(static_cast<size_t>(n), 0.0);
        // The columns have to exist before they can be named, and the || skips the naming when
        // adding fails. The name range 0 to n - 1 is absolute, so the hook expects a problem that
        // has no columns yet.
        if (KRVNaddcols(p->prob, n, 0, obj.data(), start.data(), nullptr, nullptr, nullptr,
                        nullptr) != 0 ||
            KRVNaddnames(p->prob, 2, buf.data(), 0, n - 1) != 0) {
            raise_lib_error(pobj, nullptr);
            return nullptr;
        }
        Py_RETURN_NONE;
    });
}

// The answer has three states: a negative value is an error and becomes null, while 0 and 1 become
// False and True.
PyObject *hook_modifiable(PyObject *, PyObject *pobj)
{
    ProblemObject *p = as_problem(pobj);
    if (p == nullptr) {
        return nullptr;
    }
    int m = problem_is_modifiable(p);
    return m < 0 ? nullptr : PyBool_FromLong(m);
}

// ---- name tables and views -------------------------------------------------------------------

PyObject *hook_build_tables(PyObject *, PyObject *arg)
{
    // The tables live in the module state and are shared by all tests, so a second call leaves the
    // filled tables alone and ignores its argument.
    if (PyDict_Size(module_state.attribute_name_table) > 0) {
        Py_RETURN_NONE;
    }
    int rc = build_name_tables(PyObject_IsTrue(arg));
    if (rc != 0) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

/// A build whose dict store fails half-way: the defaults dict of the module control object is
/// swapped for a list for the duration. Returns the build's result; the error stays pending.
PyObject *hook_build_tables_failing(PyObject *, PyObject *)
{
    auto *controls = reinterpret_cast<ControlObject *>(module_state.module_controls);
    // This pointer keeps the reference to the real dict while the list stands in for it, so the
    // dict must not be released here.
    PyObject *defaults = controls->dict;
    controls->dict = PyList_New(0);
    int rc = build_name_tables(1);
    // The dict goes back before the result is looked at, so later tests find the control object
    // intact on both outcomes. The macro also drops the temporary list.
    Py_SETREF(controls->dict, defaults);
    // A build that succeeds in spite of the swap returns 0 instead of raising, which the test can
    // tell from the expected exception.
    return rc != 0 ? nullptr : PyLong_FromLong(rc);
}

/// (control table, attribute table, module control object) of the hooks' own module state.
PyObject *hook_tables(PyObject *, PyObject *)
{
    // The O format adds references and copies nothing, so the test looks at the live tables and
    // sees later changes to them.
    return Py_BuildValue("(OOO)", module_state.control_name_table,
                         module_state.attribute_name_table, module_state.module_controls);
}

/// Gives a problem of the hooks its four views, as problem initialisation does.
PyObject *hook_attach_views(PyObject *, PyObject *pobj)
{
    ProblemObject *p = as_problem(pobj);
    if (p == nullptr) {
        return nullptr;
    }
    p->controls = new_control_object(p, -1);
    p->attributes = new_attribute_object(p, -1);
    p->objcontrols = new_objcontrol_object(p);
    p->objattribs = new_objattrib_object(p);
    // All four are checked together. Those that were created stay in the problem's fields, where
    // hook_release_views can still find them.
    if (!p->controls || !p->attributes || !p->objcontrols || !p->objattribs) {
        return nullptr;
    }
    // The problem keeps its own references and the tuple gets new ones, so a test can hold a view
    // after hook_release_views has run.
    return Py_BuildValue("(OOOO)", p->controls, p->attributes, p->objcontrols, p->objattribs);
}

/// What the problem does when it goes away: detach and release its views.
PyObject *hook_release_views(PyObject *, PyObject *pobj)
{
    ProblemObject *p = as_problem(pobj);
    if (p == nullptr) {
        return nullptr;
    }
    for (PyObject **view : {&p->controls, &p->attributes, &p->objcontrols, &p->objattribs}) {
        // Detaching has to come before the release: a view still held by the test survives
        // Py_CLEAR, and once the field is null there is no pointer left to detach it by.
        detach_view(*view);
        Py_CLEAR(*view);
    }
    Py_RETURN_NONE;
}

/// Calls the problem method `name` with the problem given as the first positional argument.
PyObject *call_method(PyCFunctionWithKeywords method, PyObject *args, PyObject *kwds)
{
    // PyTuple_GET_ITEM below checks no bounds, so an empty tuple has to be refused here.
    if (PyTuple_GET_SIZE(args) < 1) {
        PyErr_SetString(PyExc_TypeError, "expected a problem");
        return nullptr;
    }
    // The method expects its problem as self, so the arguments are split: (p, "NAME", 5) becomes
    // self p and the tuple ("NAME", 5). The slice is a new tuple and is released after the call,
    // whether or not it succeeded; kwds is passed on unchanged.
    PyObject *rest = PyTuple_GetSlice(args, 1, PyTuple_GET_SIZE(args));
    if (rest == nullptr) {
        return nullptr;
    }
    PyObject *r = method(PyTuple_GET_ITEM(args, 0), rest, kwds);
    Py_DECREF(rest);
    return r;
}

// This wrapper and the next two differ only in the method they forward to, and results and
// exceptions pass through unchanged.
PyObject *hook_getControl(PyObject *, PyObject *args, PyObject *kwds)
{
    return call_method(problem_getControl, args, kwds);
}

PyObject *hook_setControl(PyObject *, PyObject *args, PyObject *kwds)
{
    return call_method(problem_setControl, args, kwds);
}

PyObject *hook_getAttrib(PyObject *, PyObject *args, PyObject *kwds)
{
    return call_method(problem_getAttrib, args, kwds);
}

// Reads the field in the problem record directly, without going through getControl, so a test can
// compare the stored copy with what the control calls report.
PyObject *hook_cached_12013(PyObject *, PyObject *pobj)
{
    ProblemObject *p = as_problem(pobj);
    return p ? PyLong_FromLong(p->cached_control_12013) : nullptr;
}

// A keyword function has a third parameter that PyCFunction lacks. The step through void (*)()
// keeps compilers from warning about the mismatched cast; the METH_KEYWORDS flag in the table is
// what makes Python call it with all three.
#define KW(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

}  // namespace

// The flags must match each signature: METH_O passes the object itself, METH_VARARGS a tuple, and
// METH_NOARGS null. The table has static storage because the function objects keep pointers to its
// entries.
PyMethodDef convert_hook_methods[] = {
    {"conv_scalar", hook_scalar, METH_VARARGS, nullptr},
    {"conv_error_text", hook_error_text, METH_O, nullptr},
    {"conv_rewrite", hook_rewrite, METH_VARARGS, nullptr},
    {"conv_deref", hook_deref, METH_O, nullptr},
    {"conv_vec", hook_vec, METH_VARARGS, nullptr},
    {"conv_namebuf", hook_namebuf, METH_O, nullptr},
    {"conv_tolist", hook_tolist, METH_VARARGS, nullptr},
    {"conv_permute", hook_permute, METH_VARARGS, nullptr},
    {"sparse", hook_sparse, METH_VARARGS, nullptr},
    {"filled_size", hook_filled_size, METH_VARARGS, nullptr},
    {"make_var", hook_make_var, METH_VARARGS, nullptr},
    {"make_constraint", hook_make_constraint, METH_VARARGS, nullptr},
    {"make_sos", hook_make_sos, METH_VARARGS, nullptr},
    {"add_unlinked", hook_add_unlinked, METH_VARARGS, nullptr},
    {"set_parent", hook_set_parent, METH_VARARGS, nullptr},
    {"conv_obj2idx", hook_obj2idx, METH_VARARGS, nullptr},
    {"conv_var2colidx", hook_var2colidx, METH_VARARGS, nullptr},
    {"conv_con2rowidx", hook_con2rowidx, METH_VARARGS, nullptr},
    {"conv_idxvec", hook_idxvec, METH_VARARGS, nullptr},
    {"add_named_columns", hook_add_named_columns, METH_VARARGS, nullptr},
    {"modifiable", hook_modifiable, METH_O, nullptr},
    {"build_tables", hook_build_tables, METH_O, nullptr},
    {"build_tables_failing", hook_build_tables_failing, METH_NOARGS, nullptr},
    {"tables", hook_tables, METH_NOARGS, nullptr},
    {"attach_views", hook_attach_views, METH_O, nullptr},
    {"release_views", hook_release_views, METH_O, nullptr},
    {"getControl", KW(hook_getControl), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"setControl", KW(hook_setControl), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"getAttrib", KW(hook_getAttrib), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"cached_12013", hook_cached_12013, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

/// Readies what the hooks use in this extension's own copy of the module state and adds the
/// hooks to `module`. 0 or -1.
int convert_hooks_init(PyObject *module)
{
    // The types have to be ready before a make hook calls tp_alloc, since PyType_Ready fills in
    // the slots a type inherits.
    for (PyTypeObject *t : {&var_type, &constraint_type, &sos_type, &poolcut_type}) {
        if (PyType_Ready(t) < 0) {
            return -1;
        }
    }
    // The view types must be ready before new_control_object below creates an instance.
    if (ready_view_types() < 0) {
        return -1;
    }
    // The name tables start empty, and hook_build_tables relies on that to tell whether they have
    // been built.
    module_state.control_name_table = PyDict_New();
    module_state.attribute_name_table = PyDict_New();
    module_state.module_defaults = PyDict_New();
    // The null problem makes this the control object of the module and not a view of one problem.
    // hook_build_tables_failing later swaps its dict.
    module_state.module_controls = new_control_object(nullptr, -1);
    if (!module_state.control_name_table || !module_state.attribute_name_table ||
        !module_state.module_defaults || !module_state.module_controls) {
        return -1;
    }
    return PyModule_AddFunctions(module, convert_hook_methods);
}
