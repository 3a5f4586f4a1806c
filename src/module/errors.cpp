// Exception classes, raise_lib_error, the entry frame's exception translation, stash slots.
#include "module/errors.h"

#include "module/guarded_call.h"
#include "module/handle_owners.h"
#include "module/state.h"

#include <cstring>
#include <exception>
#include <new>

namespace nanobind::detail {
// nanobind's default translation of standard C++ exceptions into Python exceptions.
void default_exception_translator(const std::exception_ptr &, void *);
}  // namespace nanobind::detail

namespace korvex {

PyObject *ModelError = nullptr;
PyObject *InterfaceError = nullptr;
PyObject *SolverError = nullptr;
PyObject *ModelWarning = nullptr;
PyObject *DeprecationWarning = nullptr;

namespace {

// Error texts: the library writes at most 512 bytes of a 513-byte zeroed buffer.
constexpr int kErrorTextBytes = 513;

const char kEnvironmentDefault[] = "Unidentified error associated with the global environment";
const char kProblemDefault[] = "Unidentified error associated with optimization problem";
const char kBranchobjDefault[] = "Unidentified error associated with a branching object";

void raise_text(PyObject *cls, const char *text, const char *fallback)
{
    PyObject *message = library_text(text[0] ? text : fallback);
    if (!message)
        return;
    PyErr_SetObject(cls, message);
    Py_DECREF(message);
}

void raise_environment_error()
{
    int code = 0;
    char text[kErrorTextBytes] = {};
    KRVN_ge_getlasterror(&code, text, kErrorTextBytes - 1, nullptr);
    text[kErrorTextBytes - 1] = '\0';
    raise_text(InterfaceError, text, kEnvironmentDefault);
}

void raise_problem_error(ProblemObject *prob)
{
    int code = 0;
    char text[kErrorTextBytes] = {};
    // A torn-down problem has no handles left to ask.
    if (problem_handle(prob))
        guarded_call_KRVNgetlasterror(prob, text);
    if (!text[0] && companion_handle(prob))
        guarded_call_KNLPgetlasterror(prob, &code, text);
    text[kErrorTextBytes - 1] = '\0';
    raise_text(SolverError, text, kProblemDefault);
}

void raise_branchobj_error(BranchobjObject *bo)
{
    if (!branchobj_handle(bo)) {
        // Stored or destroyed: the owning problem reports the error.
        raise_lib_error(reinterpret_cast<PyObject *>(branchobj_owner(bo)), nullptr);
        return;
    }
    int code = 0, len = 0;
    char text[kErrorTextBytes] = {};
    guarded_call_KRVN_bo_getlasterror(bo, &code, text, kErrorTextBytes - 1, &len);
    text[kErrorTextBytes - 1] = '\0';
    raise_text(SolverError, text, kBranchobjDefault);
}

// NumPy's signed integer scalar types taken as integers: byte, short, intc, long, longlong.
PyObject *numpy_integer_types[5] = {};

}  // namespace

PyObject *library_text(const char *text)
{
    return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)),
                                "backslashreplace");
}

void raise_lib_error(PyObject *context, PyObject *result)
{
    if (result || PyErr_Occurred())
        return;
    if (ProblemObject *prob = as_problem(context))
        raise_problem_error(prob);
    else if (BranchobjObject *bo = as_branchobj(context))
        raise_branchobj_error(bo);
    else
        raise_environment_error();  // no context, the module object, anything else
}

int warn_deprecated(int major, int minor, const char *text)
{
    return warn_format(DeprecationWarning, 1, "Deprecated in Korvex %d.%d: %s", major, minor, text);
}

void stash_pending_error(StashSlot *slot) noexcept
{
    drop_stashed_error(slot);
    if (PyErr_Occurred())
        *slot = new (std::nothrow) nanobind::python_error();
}

// Both take the error out of the slot before anything is released: releasing an exception
// can run arbitrary code (its traceback's frames hold objects), which may reach the same slot
// again, for example the problem that owns it being torn down once more.
void restore_stashed_error(StashSlot *slot) noexcept
{
    nanobind::python_error *error = *slot;
    *slot = nullptr;
    if (!error)
        return;
    if (PyErr_Occurred())  // the release of the error it replaces may run Python code
        waits_if_ended(PyErr_Clear);
    error->restore();
    delete error;  // holds nothing after restore()
}

void drop_stashed_error(StashSlot *slot) noexcept
{
    nanobind::python_error *error = *slot;
    *slot = nullptr;
    if (error)  // the exception's release may run Python code (its traceback's frames)
        waits_if_ended([error] { delete error; });
}

int init_integer_scalar_types()
{
    static const char *const names[5] = {"byte", "short", "intc", "long", "longlong"};
    PyObject *numpy = PyImport_ImportModule("numpy");
    if (!numpy)
        return -1;
    int rc = 0;
    for (int i = 0; i < 5 && rc == 0; ++i) {
        Py_XSETREF(numpy_integer_types[i], PyObject_GetAttrString(numpy, names[i]));
        if (!numpy_integer_types[i])
            rc = -1;
    }
    Py_DECREF(numpy);
    return rc;
}

void release_integer_scalar_types()
{
    for (PyObject *&type : numpy_integer_types)
        Py_CLEAR(type);
}

bool is_integer_object(PyObject *obj)
{
    if (PyLong_Check(obj))
        return true;
    PyObject *type = reinterpret_cast<PyObject *>(Py_TYPE(obj));
    for (PyObject *t : numpy_integer_types)
        if (t && t == type)
            return true;
    return false;
}

void throw_pending()
{
    throw nanobind::python_error();
}

namespace {

PyObject *builtin_exception_class(nanobind::exception_type type)
{
    using nanobind::exception_type;
    switch (type) {
    case exception_type::stop_iteration: return PyExc_StopIteration;
    case exception_type::index_error: return PyExc_IndexError;
    case exception_type::key_error: return PyExc_KeyError;
    case exception_type::value_error: return PyExc_ValueError;
    case exception_type::type_error: return PyExc_TypeError;
    case exception_type::buffer_error: return PyExc_BufferError;
    case exception_type::import_error: return PyExc_ImportError;
    case exception_type::attribute_error: return PyExc_AttributeError;
    case exception_type::next_overload: return PyExc_TypeError;
    default: return PyExc_RuntimeError;
    }
}

}  // namespace

void translate_current_exception() noexcept
{
    try {
        throw;
    }
    catch (nanobind::python_error &e) {
        e.restore();
    }
    catch (nanobind::builtin_exception &e) {
        PyErr_SetString(builtin_exception_class(e.type()), e.what());
    }
    catch (...) {
        try {
            nanobind::detail::default_exception_translator(std::current_exception(), nullptr);
        }
        catch (...) {
            PyErr_SetString(PyExc_RuntimeError, "Unknown exception in Korvex module");
        }
    }
}

}  // namespace korvex
