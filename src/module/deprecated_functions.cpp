// The deprecated lower-case module functions. Each warns on every call and keeps the older
// argument rules; the deprecated environment message handlers live here too.
#include "krvn.h"
#include "module/environment.h"
#include "module/errors.h"
#include "module/module_functions.h"
#include "module/opaque_types.h"
#include "module/state.h"
#include "module/thread_state.h"

#include <nanobind/nanobind.h>

#include <cstdint>

namespace korvex {

namespace {

constexpr int kDeprecatedMajor = 9;
constexpr int kDeprecatedMinor = 9;
constexpr int kLastErrorBytes = 1024;
constexpr int kOldVersionBytes = 32;
constexpr int kBannerBytes = 513;

// False makes the calling function return null at once, so a warning that has been turned into an
// exception stops the call before it has any effect.
bool warn(const char *text)
{
    return warn_deprecated(kDeprecatedMajor, kDeprecatedMinor, text) == 0;
}

/// Environment-level call: a failure raises the environment's last error; a Python error left
/// behind by a message handler fails the call too.
bool env_call_ok(int rc)
{
    if (rc != 0) {
        raise_lib_error(nullptr, nullptr);
        return false;
    }
    // Message handlers run inside library calls, and msghandler_trampoline leaves their exceptions
    // pending while still returning 0. Without this test a function would return a value with an
    // exception set.
    return !PyErr_Occurred();
}

// Returns a borrowed reference, held by args or kwargs, so callers must not release it. format
// takes exactly one object, because only one output pointer is passed.
PyObject *parse_one(PyObject *args, PyObject *kwargs, const char *format, const char *keyword)
{
    const char *kwlist[] = {keyword, nullptr};
    PyObject *obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char **>(kwlist), &obj))
        return nullptr;
    return obj;
}

PyObject *get_int_setting(int (*getter)(int *))
{
    // Starting the environment comes before the getter runs; a failure there ends the call with
    // null.
    if (start_environment(nullptr, 0) != 0)
        return nullptr;
    int value = -1;
    if (!env_call_ok(getter(&value)))
        return nullptr;
    return PyLong_FromLong(value);
}

bool filter_matches(PyObject *filter, PyObject *item)
{
    // Compares identity, not equality: an equal but distinct data object does not match. None
    // matches everything, so passing None for both filters selects every entry.
    return !filter || filter == Py_None || filter == item;
}

/// Removes every registered handler entry matching both filters, newest first, unregistering
/// each from the library while the environment is started. 0; -1 with an exception; or the
/// library's non-zero result (no exception set) when it refused a removal.
int remove_msghandler_entries(PyObject *handler, PyObject *data)
{
    PyObject *entries = module_state.msghandler_keepalive;
    bool matched = false;
    // Walking down keeps the remaining indexes valid: removing entry 2 of three leaves entries 0
    // and 1 where they were, while an upward walk would skip one.
    for (Py_ssize_t i = PyList_GET_SIZE(entries) - 1; i >= 0; --i) {
        PyObject *entry = PyList_GET_ITEM(entries, i);
        if (!PyList_Check(entry) || PyList_GET_SIZE(entry) != 2) {
            PyErr_SetString(InterfaceError, "Incorrect data stored in callback");
            return -1;
        }
        if (!filter_matches(handler, PyList_GET_ITEM(entry, 0)) ||
            !filter_matches(data, PyList_GET_ITEM(entry, 1)))
            continue;
        matched = true;
        // With no started environment only the Python list is changed.
        if (module_state.start_count > 0) {
            // The entry pointer is the same user data that fn_addcbmsghandler registered, which is
            // how one of several registrations of the trampoline is picked out.
            int rc = KRVN_ge_removecbmsghandler(msghandler_trampoline, entry);
            if (rc != 0)
                return rc;
        }
        // The entry leaves the list only after the library has let go of it, since the list holds
        // the reference that keeps it alive. If a removal is refused, this entry stays, while
        // newer matches are already gone.
        if (PyList_SetSlice(entries, i, i + 1, nullptr) < 0)
            return -1;
    }
    if (!matched) {
        PyErr_SetString(InterfaceError, "Callback not found");
        return -1;
    }
    return 0;
}

}  // namespace

// Called by the library for each message; entry_ptr is the [handler, data] list built in
// fn_addcbmsghandler. It calls the handler with source, data, thread, text, type and number. An
// exception from the handler does not change the return value: it stays pending for env_call_ok,
// or is reported when the thread state is temporary.
int msghandler_trampoline(void *object, void *entry_ptr, void *thread, const char *msg, int msgtype,
                          int msgnumber)
{
    // A thread without a Python thread state gets a temporary one, which the release below
    // destroys together with any exception left on it: such exceptions are reported instead,
    // as on a library worker's lasting state, where no later call would take them.
    const bool temporary_state =
        PyGILState_GetThisThreadState() == nullptr || holds_worker_thread_state();
    // temporary_state has to be worked out before this call, because afterwards the thread has a
    // state in either case.
    PyGILState_STATE gil = ensure_interpreter();
    // Running more Python code with an exception pending could hide or replace it, so later
    // messages are dropped until the caller has dealt with the first failure.
    if (PyErr_Occurred()) {
        // An earlier handler failed on this thread; its exception waits for the caller.
        PyGILState_Release(gil);
        return 0;
    }
    auto *entry = static_cast<PyObject *>(entry_ptr);
    int rc = 0;
    if (!entry || !PyList_Check(entry) || PyList_GET_SIZE(entry) < 2) {
        PyErr_SetString(InterfaceError, "Incorrect general environment message handler detected");
        rc = -1;
    }
    else {
        PyObject *handler = PyList_GET_ITEM(entry, 0);
        PyObject *data = PyList_GET_ITEM(entry, 1);
        // The handler may remove its own registration, which frees the entry and the references it
        // holds. These extra references keep both objects alive until the call is over.
        Py_INCREF(handler);
        Py_INCREF(data);
        PyObject *source = new_opaque_object(&krvnobject_type, object);
        PyObject *thread_id = new_opaque_object(&generic_type, thread);
        PyObject *args = nullptr;
        // If either wrapper could not be created, args stays null, the handler is not called, and
        // the error is treated like one raised by the handler. The N code hands the text reference
        // to the tuple, so it is not released separately.
        if (source && thread_id)
            args = Py_BuildValue("(OOONll)", source, data, thread_id,
                                 msg ? library_text(msg) : new_none_ref(),
                                 static_cast<long>(msgtype), static_cast<long>(msgnumber));
        if (args) {
            PyObject *result =
                waits_if_ended([&] { return PyObject_Call(handler, args, nullptr); });
            // The handler's return value is ignored.
            release_reference(result);
        }
        release_reference(args);
        release_reference(thread_id);
        release_reference(source);
        release_reference(data);
        // This must come before handler is released, because the report names it.
        if (temporary_state && PyErr_Occurred())
            write_unraisable(handler);
        release_reference(handler);
    }
    // Covers the malformed-entry branch, where there is no handler to name.
    if (temporary_state && PyErr_Occurred())
        write_unraisable(nullptr);
    // The reports above must precede this release, which can destroy the thread state and the
    // exception with it.
    PyGILState_Release(gil);
    return rc;
}

PyObject *fn_getlasterror(PyObject *, PyObject *)
{
    if (!warn("will be removed in a future release") || start_environment(nullptr, 0) != 0)
        return nullptr;
    int code = 0;
    char text[kLastErrorBytes] = {};
    if (!env_call_ok(KRVN_ge_getlasterror(&code, text, kLastErrorBytes, nullptr)))
        return nullptr;
    // Forces an end at index 1023, so reading the text cannot run past the buffer even if the
    // library filled it completely.
    text[kLastErrorBytes - 1] = '\0';
    return Py_BuildValue("(iN)", code, library_text(text));
}

PyObject *fn_getcheckedmode(PyObject *self, PyObject *unused)
{
    if (!warn("use korvex.getCheckedMode instead"))
        return nullptr;
    return fn_getCheckedMode(self, unused);
}

PyObject *fn_setcheckedmode(PyObject *, PyObject *args, PyObject *kwargs)
{
    if (!warn("use korvex.setCheckedMode instead"))
        return nullptr;
    PyObject *obj = parse_one(args, kwargs, "O:setcheckedmode", "checked_mode");
    if (!obj || start_environment(nullptr, 0) != 0)
        return nullptr;
    // Only the True object itself switches the mode on; any other value, including the integer 1,
    // is passed as 0.
    if (!env_call_ok(KRVNsetcheckedmode(obj == Py_True ? 1 : 0)))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject *fn_getversion(PyObject *, PyObject *)
{
    if (!warn("use korvex.getVersion instead"))
        return nullptr;
    // Unlike fn_getbanner, this reads the version without starting the environment first.
    char version[kOldVersionBytes] = {};
    if (!env_call_ok(KRVNgetversion(version)))
        return nullptr;
    version[kOldVersionBytes - 1] = '\0';
    return PyUnicode_FromString(version);
}

PyObject *fn_getversionnumbers(PyObject *, PyObject *)
{
    if (!warn("use korvex.getVersionNumbers instead"))
        return nullptr;
    int major = -1, minor = -1, build = -1;
    // There is no return code to test here; the three values go straight into the tuple.
    KRVNgetversionnumbers(&major, &minor, &build);
    return Py_BuildValue("(iii)", major, minor, build);
}

PyObject *fn_setdefaultcontrol(PyObject *, PyObject *args, PyObject *kwargs)
{
    if (!warn("use korvex.setDefaultControl instead"))
        return nullptr;
    PyObject *name = parse_one(args, kwargs, "U:setdefaultcontrol", "ipar");
    // The U code has already limited name to a str; on a parse failure the exception from the
    // parser is passed on.
    return name ? remove_module_default(name) : nullptr;
}

PyObject *fn_setdefaults(PyObject *self, PyObject *unused)
{
    if (!warn("use korvex.setDefaults instead"))
        return nullptr;
    return fn_setDefaults(self, unused);
}

PyObject *fn_getbanner(PyObject *, PyObject *, PyObject *)
{
    if (!warn("use korvex.getBanner instead") || start_environment(nullptr, 0) != 0)
        return nullptr;
    char banner[kBannerBytes] = {};
    if (!env_call_ok(KRVNgetbanner(banner)))
        return nullptr;
    banner[kBannerBytes - 1] = '\0';
    return PyUnicode_FromString(banner);
}

PyObject *fn_addcbmsghandler(PyObject *, PyObject *args, PyObject *kwargs)
{
    if (!warn("will be removed in a future release"))
        return nullptr;
    const char *kwlist[] = {"msghandler", "data", "priority", nullptr};
    PyObject *handler = nullptr, *data = nullptr;
    int priority = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOi:addcbmsghandler",
                                     const_cast<char **>(kwlist), &handler, &data, &priority)) {
        // Replaces the parser's own exception, so callers see InterfaceError for a wrong count as
        // well as for a wrong type.
        PyErr_SetString(InterfaceError,
                        "Incorrect arguments in addcbmsghandler. Must provide "
                        "correct list of three arguments");
        return nullptr;
    }
    // Refused here: the library would only call it during some later, unrelated call.
    if (!PyCallable_Check(handler)) {
        PyErr_SetString(InterfaceError, "Invalid function passed to addcbmsghandler");
        return nullptr;
    }
    // The entry is the library's user data: the keep-alive list holds it while registered.
    PyObject *entry = Py_BuildValue("[OO]", handler, data);
    if (!entry)
        return nullptr;
    int appended = PyList_Append(module_state.msghandler_keepalive, entry);
    // The list now holds the only reference. entry remains usable below just because the list
    // keeps it.
    Py_DECREF(entry);
    if (appended < 0)
        return nullptr;
    if (start_environment(nullptr, 0) != 0)
        return nullptr;
    // The library stores the bare entry pointer and takes no Python reference, so the entry has to
    // be in the keep-alive list before this call.
    if (!env_call_ok(KRVN_ge_addcbmsghandler(msghandler_trampoline, entry, priority)))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject *fn_removecbmsghandler(PyObject *, PyObject *args, PyObject *kwargs)
{
    const char *kwlist[] = {"msghandler", "data", nullptr};
    PyObject *handler = nullptr, *data = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:removecbmsghandler",
                                     const_cast<char **>(kwlist), &handler, &data)) {
        PyErr_SetString(InterfaceError,
                        "Incorrect arguments in removecbmsghandler. Must "
                        "provide correct list of two arguments");
        return nullptr;
    }
    int rc = remove_msghandler_entries(handler, data);
    // A positive result comes from the library and has no exception yet, so one is raised here.
    // The helper's own -1 already carries its exception.
    if (rc > 0)
        raise_lib_error(nullptr, nullptr);
    if (rc != 0)
        return nullptr;
    Py_RETURN_NONE;
}

PyObject *fn_setarchconsistency(PyObject *, PyObject *args, PyObject *kwargs)
{
    if (!warn("use korvex.setArchConsistency instead"))
        return nullptr;
    PyObject *obj = parse_one(args, kwargs, "O:setarchconsistency", "ifArchConsistent");
    if (!obj || start_environment(nullptr, 0) != 0)
        return nullptr;
    // Only None and False switch it off, by identity: the integer 0 and an empty list both count
    // as 1.
    const int consistent = (obj == Py_None || obj == Py_False) ? 0 : 1;
    if (!env_call_ok(KRVN_ge_setarchconsistency(consistent)))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject *fn_getcomputeallowed(PyObject *, PyObject *)
{
    if (!warn("use korvex.getComputeAllowed instead"))
        return nullptr;
    return get_int_setting(KRVN_ge_getcomputeallowed);
}

PyObject *fn_setcomputeallowed(PyObject *, PyObject *arg)
{
    if (!warn("use korvex.setComputeAllowed instead"))
        return nullptr;
    // Only the type is tested here, despite the wording of the message: an integer such as 5 goes
    // on to the library call.
    if (!is_integer_object(arg)) {
        PyErr_SetString(ModelError,
                        "Incorrect argument in setcomputeallowed: should be 0, 1 or -1");
        return nullptr;
    }
    if (start_environment(nullptr, 0) != 0)
        return nullptr;
    long value = PyLong_AsLong(arg);
    if (value == -1 && PyErr_Occurred())
        return nullptr;
    // Where long has 64 bits, 4294967296 would become 0 in the cast below. Where it has 32 bits,
    // PyLong_AsLong has already raised the overflow.
    if (value < INT32_MIN || value > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "signed integer is greater than maximum");
        return nullptr;
    }
    if (!env_call_ok(KRVN_ge_setcomputeallowed(static_cast<int>(value))))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject *fn_getdebugmode(PyObject *, PyObject *)
{
    if (!warn("use korvex.getDebugMode instead"))
        return nullptr;
    return get_int_setting(KRVN_ge_getdebugmode);
}

PyObject *fn_setdebugmode(PyObject *, PyObject *arg)
{
    if (!warn("use korvex.setDebugMode instead"))
        return nullptr;
    // Any object with a truth value is accepted, so 2 and "x" both give 1. A failing __bool__ has
    // its exception replaced by the ModelError below.
    int truth = PyObject_IsTrue(arg);
    if (truth < 0) {
        PyErr_SetString(ModelError, "Incorrect argument in setdebugmode: should be True or False");
        return nullptr;
    }
    if (start_environment(nullptr, 0) != 0)
        return nullptr;
    if (!env_call_ok(KRVN_ge_setdebugmode(truth)))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject *fn_is_equal(PyObject *, PyObject *args)
{
    if (!warn("use korvex.isEqual instead"))
        return nullptr;
    // args is handed over unparsed, so checking the arguments is left to compare_equal.
    return compare_equal(args);
}

}  // namespace korvex
