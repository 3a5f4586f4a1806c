// Library-wide settings and queries, module switches and defaults: the current module API.
#include "module/module_functions.h"

#include "krvn.h"
#include "module/controls.h"
#include "module/convert.h"
#include "module/enums.h"
#include "module/environment.h"
#include "module/errors.h"
#include "module/state.h"

#include <nanobind/nanobind.h>

#include <cstdint>

namespace korvex {

namespace {

// Buffers of the text getters that take no size: version <= 16, banner <= 512 characters.
constexpr int kVersionBytes = 17;
// One byte more than the longest text, for the terminating NUL: 512 + 1 here, 16 + 1 above.
constexpr int kBannerBytes = 513;

/// An environment-level library call made with the interpreter held: a failure raises the
/// environment's last error; a Python error left by a message handler also fails the call.
bool env_call_ok(int rc)
{
    if (rc != 0) {
        raise_lib_error(nullptr, nullptr);
        return false;
    }
    // A zero return code is not enough: returning a result while an exception is pending would
    // make the interpreter raise SystemError.
    return !PyErr_Occurred();
}

/// Integer argument of the library-wide setters: an integer object within
/// -2147483647..2147483647, else the error rewritten as "Error in argument '<name>': ...".
bool int_argument(PyObject *obj, const char *name, int *out)
{
    if (!is_integer_object(obj)) {
        PyErr_SetString(InterfaceError, "Value is not an integer");
    }
    else {
        // -1 is both a valid value and the failure result, so the pending exception tells them
        // apart.
        long long value = PyLong_AsLongLong(obj);
        if (!(value == -1 && PyErr_Occurred())) {
            // The range is symmetric: -2147483648 fits an int but is refused, just like
            // 2147483648.
            if (value >= -2147483647LL && value <= 2147483647LL) {
                *out = static_cast<int>(value);
                return true;
            }
            PyErr_SetString(PyExc_OverflowError, "int too big to convert");
        }
    }
    // All three failures (wrong type, beyond long long, beyond the range) arrive here with an
    // exception set; *out is left unchanged.
    rewrite_argument_error(name);
    return false;
}

// Returns a borrowed reference, kept alive by args or kwargs, so callers must not release it. The
// format must describe exactly one object, because only one output pointer is passed.
PyObject *parse_one(PyObject *args, PyObject *kwargs, const char *format, const char *keyword)
{
    const char *kwlist[] = {keyword, nullptr};
    PyObject *obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char **>(kwlist), &obj))
        return nullptr;
    return obj;
}

/// setArchConsistency, setDebugMode, setComputeAllowed.
PyObject *set_int_setting(PyObject *args, PyObject *kwargs, const char *format, const char *keyword,
                          int (*setter)(int))
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // Started before the arguments are parsed, so a start-up failure is reported ahead of a
        // bad argument.
        if (start_environment(nullptr, 0) != 0)
            return nullptr;
        PyObject *obj = parse_one(args, kwargs, format, keyword);
        int value = 0;
        // The order matters: int_argument must not see the null that a failed parse returns.
        if (!obj || !int_argument(obj, keyword, &value))
            return nullptr;
        if (!env_call_ok(setter(value)))
            return nullptr;
        Py_RETURN_NONE;
    });
}

// The caller supplies the storage and the surrounding entry_frame; the result is a new Python int,
// or null with the error set.
PyObject *get_int_setting(int (*getter)(int *), int *value)
{
    if (start_environment(nullptr, 0) != 0)
        return nullptr;
    if (!env_call_ok(getter(value)))
        return nullptr;
    return PyLong_FromLong(*value);
}

PyObject *set_switch(PyObject *arg, uint8_t *flag, const char *message)
{
    // Takes the truth value of whatever object is given: 2 stores 1, an empty list stores 0. The
    // flag is written only after the test succeeds, so a failure keeps the old setting.
    int truth = PyObject_IsTrue(arg);
    if (truth < 0) {
        // Replaces the exception raised by the object's own truth test.
        PyErr_SetString(ModelError, message);
        return nullptr;
    }
    *flag = static_cast<uint8_t>(truth);
    Py_RETURN_NONE;
}

}  // namespace

PyObject *fn_setCheckedMode(PyObject *, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        if (start_environment(nullptr, 0) != 0)
            return nullptr;
        PyObject *obj = parse_one(args, kwargs, "O:setCheckedMode", "checkedmode");
        if (!obj)
            return nullptr;
        long long value = 0;
        if (!is_integer_object(obj)) {
            PyErr_SetString(InterfaceError, "Value is not a bool");
        }
        else {
            value = PyLong_AsLongLong(obj);  // only zero or non-zero matters
        }
        // One check covers both branches: the wrong type, and an integer too large for long long,
        // whose conversion returns -1 with OverflowError set. Without it that -1 would count as
        // non-zero and switch the mode on.
        if (PyErr_Occurred()) {
            rewrite_argument_error("checkedmode");
            return nullptr;
        }
        // The library receives only 0 or 1: 5 and -3 both become 1.
        if (!env_call_ok(KRVNsetcheckedmode(value != 0 ? 1 : 0)))
            return nullptr;
        Py_RETURN_NONE;
    });
}

PyObject *fn_getCheckedMode(PyObject *, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        if (start_environment(nullptr, 0) != 0)
            return nullptr;
        int checked = 0;
        if (!env_call_ok(KRVNgetcheckedmode(&checked)))
            return nullptr;
        return PyBool_FromLong(checked != 0);
    });
}

PyObject *fn_getBanner(PyObject *, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        if (start_environment(nullptr, 0) != 0)
            return nullptr;
        char banner[kBannerBytes] = {};
        if (!env_call_ok(KRVNgetbanner(banner)))
            return nullptr;
        // Guarantees that the string scan below ends inside the array, even if the text fills it.
        banner[kBannerBytes - 1] = '\0';
        return PyUnicode_FromString(banner);
    });
}

PyObject *fn_getVersion(PyObject *, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // Unlike fn_getBanner, neither version query calls start_environment first.
        char version[kVersionBytes] = {};
        if (!env_call_ok(KRVNgetversion(version)))
            return nullptr;
        version[kVersionBytes - 1] = '\0';
        return PyUnicode_FromString(version);
    });
}

PyObject *fn_getVersionNumbers(PyObject *, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        int major = 0, minor = 0, build = 0;
        if (!env_call_ok(KRVNgetversionnumbers(&major, &minor, &build)))
            return nullptr;
        // release() gives up the wrapper's ownership, so the tuple survives the temporary and the
        // caller receives the reference.
        return nanobind::make_tuple(major, minor, build).release().ptr();
    });
}

PyObject *fn_setArchConsistency(PyObject *, PyObject *args, PyObject *kwargs)
{
    // The keyword serves twice: as the accepted argument name and as the name put into the error
    // text for a bad value.
    return set_int_setting(args, kwargs, "O:setArchConsistency", "consistent",
                           KRVN_ge_setarchconsistency);
}

PyObject *fn_setDebugMode(PyObject *, PyObject *args, PyObject *kwargs)
{
    return set_int_setting(args, kwargs, "O:setDebugMode", "debugmode", KRVN_ge_setdebugmode);
}

PyObject *fn_setComputeAllowed(PyObject *, PyObject *args, PyObject *kwargs)
{
    return set_int_setting(args, kwargs, "O:setComputeAllowed", "allow", KRVN_ge_setcomputeallowed);
}

PyObject *fn_getDebugMode(PyObject *, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        int mode = 0;
        return get_int_setting(KRVN_ge_getdebugmode, &mode);
    });
}

PyObject *fn_getComputeAllowed(PyObject *, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        int allow = 0;
        // The integer is passed on to be wrapped under the class name "AllowCompute", whereas
        // fn_getDebugMode returns its plain int.
        return wrap_in_enum_class("AllowCompute",
                                  get_int_setting(KRVN_ge_getcomputeallowed, &allow));
    });
}

PyObject *fn_getOutputEnabled(PyObject *, PyObject *)
{
    return PyBool_FromLong(module_state.output_enabled);
}

PyObject *fn_setOutputEnabled(PyObject *, PyObject *arg)
{
    return set_switch(arg, &module_state.output_enabled,
                      "Incorrect argument in setOutputEnabled: should be True or False");
}

PyObject *fn_getConstraintOperatorsEnabled(PyObject *, PyObject *)
{
    return PyBool_FromLong(module_state.constraint_operators_enabled);
}

PyObject *fn_setConstraintOperatorsEnabled(PyObject *, PyObject *arg)
{
    return set_switch(arg, &module_state.constraint_operators_enabled,
                      "Incorrect argument in setConstraintOperatorsEnabled: should be True or "
                      "False");
}

PyObject *remove_module_default(PyObject *name)
{
    // The key is an owned reference, released below on both the success and the failure path.
    PyObject *key = normalised_control_name(name);
    if (!key)
        return nullptr;
    int present = PyDict_Contains(module_state.module_defaults, key);
    // A name without an entry is not an error: present is 0, nothing is deleted and None is
    // returned. A failed deletion is folded into -1 so that one check after the release handles
    // both failures.
    if (present > 0 && PyDict_DelItem(module_state.module_defaults, key) < 0)
        present = -1;
    Py_DECREF(key);
    if (present < 0)
        return nullptr;
    Py_RETURN_NONE;
}

PyObject *fn_setDefaultControl(PyObject *, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        // The "U" format accepts only a str; anything else fails in the parser with TypeError.
        PyObject *name = parse_one(args, kwargs, "U:setDefaultControl", "ipar");
        return name ? remove_module_default(name) : nullptr;
    });
}

PyObject *fn_setDefaults(PyObject *, PyObject *)
{
    // Empties the dict in place, so every holder of the same object sees it empty.
    PyDict_Clear(module_state.module_defaults);
    Py_RETURN_NONE;
}

PyObject *compare_equal(PyObject *args)
{
    if (PyTuple_GET_SIZE(args) != 2) {
        PyErr_SetString(InterfaceError, "Expected two arguments");
        return nullptr;
    }
    // The old value is saved rather than assumed to be 1: a nested call made from an operand's
    // __eq__ saves 0 and puts 0 back, and the outer call then restores its own value.
    const uint8_t saved = module_state.constraint_operators_enabled;
    module_state.constraint_operators_enabled = 0;
    PyObject *result =
        PyObject_RichCompare(PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1), Py_EQ);
    // Restored before the result is looked at, so a comparison that raised (null result) also puts
    // the switch back.
    module_state.constraint_operators_enabled = saved;
    // Whatever the operands' comparison returned, which need not be a bool.
    return result;
}

PyObject *fn_isEqual(PyObject *, PyObject *args)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * { return compare_equal(args); });
}

PyObject *fn_getcontrols(PyObject *, PyObject *)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        if (seed_control_tables(0) != 0)
            return nullptr;
        // The caller gets the module's own object, not a copy; the extra reference is the
        // caller's, while module_state keeps its own.
        Py_INCREF(module_state.module_controls);
        return module_state.module_controls;
    });
}

}  // namespace korvex
