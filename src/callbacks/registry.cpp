// The callback registry of a problem (kind -> list of entries) and its one switch to the
// library: registration, removal, copying onto another problem, and the final clearing.
#include "callbacks/registry.h"

#include "callbacks/kind_switch.h"
#include "callbacks/legacy_trampolines.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/module_functions.h"
#include "module/state.h"

#include <cstdint>
#include <cstring>

namespace korvex {

namespace {

// Shared by the buffer in raise_refusal and the array reference taken by read_library_error, so a
// buffer of any other length does not compile.
constexpr size_t kErrorBytes = 512;

// The library's text of the last failure of the problem (or its nonlinear companion).
void read_library_error(ProblemObject *problem, bool nonlinear, char (&text)[kErrorBytes])
{
    // The text starts out empty and its last byte is forced to zero after the call, so it is
    // terminated whatever the library wrote. A problem without the handle in question counts as a
    // failed read (rc 1) and gets the fixed text.
    text[0] = '\0';
    int rc;
    if (nonlinear)
        rc = problem->knlp ? KNLPgetlasterror(problem->knlp, nullptr, text) : 1;
    else
        rc = problem->prob ? KRVNgetlasterror(problem->prob, text) : 1;
    text[kErrorBytes - 1] = '\0';
    if (rc != 0)
        std::strcpy(text, "(error message not available)");
}

// Raises InterfaceError with the library's own reason, replacing any Python error already pending.
// With `what` as "removed" the message reads "Callback function cannot be removed due to: ...".
// Call it straight after the failed call, since the text is that of the last failure on the
// handle.
void raise_refusal(ProblemObject *problem, bool nonlinear, const char *what)
{
    char text[kErrorBytes];
    read_library_error(problem, nonlinear, text);
    PyErr_Clear();
    PyErr_Format(InterfaceError, "Callback function cannot be %s due to: %s", what, text);
}

// Returns -1 so that the kind switches can raise and return in one statement.
int incorrect_kind()
{
    PyErr_SetString(InterfaceError, "Incorrect callback function");
    return -1;
}

// 0 for a library call that succeeded, else -1 with the refusal (or the unknown kind) raised.
int library_result(ProblemObject *problem, int rc, bool nonlinear, const char *what)
{
    // Tested before the other codes, so an unknown kind is reported as such and the library's last
    // error text is never consulted for it.
    if (rc == kUnknownKind)
        return incorrect_kind();
    if (rc == 0)
        return 0;
    raise_refusal(problem, nonlinear, what);
    return -1;
}

// The three range tests are half-open and adjacent: 63 is still an optimizer kind, 64 already a
// nonlinear one. A kind satisfies at most one of them, and a negative kind or one from 86 up
// satisfies none.
bool is_current_kind(int kind)
{
    return kind >= 0 && kind < kFirstLegacyKind;
}
bool is_legacy_kind(int kind)
{
    return kind >= kFirstLegacyKind && kind < kFirstNonlinearLegacyKind;
}
bool is_nonlinear_legacy_kind(int kind)
{
    return kind >= kFirstNonlinearLegacyKind && kind < kCallbackKindCount;
}

// Deletes the key of `list` again when it is still the registry's (empty) list of the kind.
void drop_empty_list(PyObject *registry, PyObject *key, PyObject *list)
{
    // Runs while the error of the failed registration is pending. Setting it aside lets the lookup
    // start with no error set, and the PyErr_Clear below then drops only what this function raised
    // itself.
    StashSlot failure = nullptr;
    stash_pending_error(&failure);
    // Both conditions matter because the library call may have let other threads run: one may have
    // put a different list under the key, or appended an entry of its own to this one.
    PyObject *current = PyDict_GetItemWithError(registry, key);
    if (current == list && PyList_GET_SIZE(list) == 0)
        PyDict_DelItem(registry, key);
    PyErr_Clear();
    restore_stashed_error(&failure);
}

// The priority item of an entry (a 32-bit int when the entry was made).
bool read_priority(PyObject *item, int *out)
{
    // -1 is a valid priority as well as the conversion's error value, so only a pending error
    // tells them apart.
    const long long value = PyLong_AsLongLong(item);
    if (value == -1 && PyErr_Occurred())
        return false;
    // Checked before the cast: 2147483648 fits in a long long but would not survive the narrowing
    // to int.
    if (value < INT32_MIN || value > INT32_MAX) {
        PyErr_Format(InterfaceError, "Value %lld is out of range for 32-bit integer", value);
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

}  // namespace

// A callback's temporary problem shares its owner's lists and lives for one call: an entry
// registered or removed through it would outlive it in the library or leave the owner's
// library registrations behind.
int refuse_callback_change_in_callback(ProblemObject *problem)
{
    // A null problem passes, because remove_callbacks comes here with null for the module's
    // message handlers.
    if (!problem || !problem->parent)
        return 0;
    PyErr_SetString(InterfaceError, "Callbacks cannot be added or removed on a callback's problem");
    return -1;
}

// Finds the native entry point for the deprecated kinds and hands it over together with `entry`;
// for current kinds add_current_kind does the whole job. `nonlinear` travels on to library_result
// so that a refusal is explained from the companion's error text, not the optimizer's.
int library_add_callback(ProblemObject *problem, int kind, PyObject *entry, int priority)
{
    int rc;
    const bool nonlinear = is_nonlinear_legacy_kind(kind);
    if (is_current_kind(kind)) {
        rc = add_current_kind(problem, kind, entry, priority);
    }
    else if (is_legacy_kind(kind)) {
        void *f = legacy_trampoline(kind);
        if (!f)
            return incorrect_kind();
        rc = add_legacy_kind(problem->prob, kind, f, entry, priority);
    }
    else if (nonlinear) {
        void *f = legacy_nonlinear_trampoline(kind);
        if (!f)
            return incorrect_kind();
        // No library call has failed at this point, so there is no error text to read; the message
        // is written out in the same form raise_refusal would give it.
        if (!problem->knlp) {
            PyErr_SetString(InterfaceError,
                            "Callback function cannot be set due to: the problem "
                            "has no nonlinear solver");
            return -1;
        }
        // The priority is not passed on for these kinds; it is only kept in the entry.
        rc = set_nonlinear_legacy_kind(problem->knlp, kind, f, entry);
    }
    else {
        return incorrect_kind();
    }
    return library_result(problem, rc, nonlinear, "set");
}

// Names a registration by the same pair that library_add_callback gave, entry point and entry. It
// must therefore receive the very list object that was registered, not an equal copy.
int library_remove_callback(ProblemObject *problem, int kind, PyObject *entry)
{
    int rc;
    if (is_current_kind(kind)) {
        rc = remove_current_kind(problem, kind, entry);
    }
    else if (is_legacy_kind(kind)) {
        void *f = legacy_trampoline(kind);
        if (!f)
            return incorrect_kind();
        rc = remove_legacy_kind(problem->prob, kind, f, entry);
    }
    else {
        return incorrect_kind();
    }
    return library_result(problem, rc, false, "removed");
}

bool register_callback_entry(PyObject *registry, ProblemObject *problem, PyObject *callable,
                             PyObject *data, int priority, int kind)
{
    if (refuse_callback_change_in_callback(problem) != 0)
        return false;
    // `problem` must not be null here, although the check above lets null through.
    if (!registry || !PyDict_Check(registry) || !problem->prob) {
        PyErr_SetString(ModelError, "Problem is not initialized");
        return false;
    }
    PyObject *entry = PyList_New(4);
    if (!entry)
        return false;
    // The reference is weak because the entry ends up in the problem's own registry: a strong one
    // would form a cycle and keep the problem alive. `prio` is null whenever `ref` is, so one test
    // covers both failures.
    PyObject *ref = PyWeakref_NewRef(reinterpret_cast<PyObject *>(problem), nullptr);
    PyObject *prio = ref ? PyLong_FromLong(priority) : nullptr;
    if (!prio) {
        Py_XDECREF(ref);
        Py_DECREF(entry);
        return false;
    }
    // PyList_SET_ITEM takes over the references to `ref` and `prio`, while the borrowed callable
    // and data get new ones. From here on, releasing the entry releases all four. Absent data is
    // stored as None.
    PyList_SET_ITEM(entry, 0, ref);
    PyList_SET_ITEM(entry, 1, Py_NewRef(callable));
    PyList_SET_ITEM(entry, 2, Py_NewRef(data ? data : Py_None));
    PyList_SET_ITEM(entry, 3, prio);
    PyObject *key = PyLong_FromLong(kind);
    if (!key) {
        Py_DECREF(entry);
        return false;
    }
    // The kind's list is fetched or made before the library is asked: the registry is not
    // touched while the interpreter is released.
    PyObject *list = PyDict_GetItemWithError(registry, key);
    bool created = false;
    if (list) {
        // The dictionary lends the list. It needs its own reference here because another thread
        // may remove the kind's key during the library call.
        Py_INCREF(list);
    }
    else if (!PyErr_Occurred()) {
        list = PyList_New(0);
        if (list && PyDict_SetItem(registry, key, list) < 0)
            Py_CLEAR(list);
        created = list != nullptr;
    }
    bool ok = false;
    if (list && PyList_Check(list)) {
        // The library is asked first, so an entry it refuses never appears in the list.
        if (library_add_callback(problem, kind, entry, priority) == 0) {
            if (PyList_Append(list, entry) == 0) {
                // Set before the trimming below, whose failure does not undo the registration.
                // With the list [old, new] the slice 0 to 1 goes and [new] stays; with a single
                // entry the slice is empty.
                ok = true;
                // The nonlinear solver keeps one registration of these kinds: the one it
                // replaced is dropped here too instead of staying alive unused.
                if (is_nonlinear_legacy_kind(kind) &&
                    PyList_SetSlice(list, 0, PyList_GET_SIZE(list) - 1, nullptr) < 0)
                    PyErr_Clear();
            }
            else {
                // The library must not keep an entry nothing keeps alive.
                StashSlot failure = nullptr;
                // The append's error is the one the caller should see, so it is set aside and
                // anything raised by the undo is dropped.
                stash_pending_error(&failure);
                library_remove_callback(problem, kind, entry);
                PyErr_Clear();
                restore_stashed_error(&failure);
            }
        }
        // A registration that made the kind's list and failed leaves no empty list behind.
        if (!ok && created)
            drop_empty_list(registry, key, list);
    }
    else if (list) {
        PyErr_SetString(InterfaceError, "Incorrect data stored in callback");
    }
    // Drops only the local references. After a success the registry's list holds the one that
    // keeps the entry alive; after a failure the entry normally dies here. `list` is null when the
    // lookup or its creation failed, with that error still set.
    Py_XDECREF(list);
    Py_DECREF(key);
    Py_DECREF(entry);
    return ok;
}

int remove_callbacks(ProblemObject *problem, PyObject *registry, PyObject *callable, PyObject *data,
                     int kind, int unregister)
{
    if (refuse_callback_change_in_callback(problem) != 0)
        return -1;
    if (!registry || !PyDict_Check(registry)) {
        PyErr_SetString(ModelError, "Problem is not initialized");
        return -1;
    }
    PyObject *key = PyLong_FromLong(kind);
    if (!key)
        return -1;
    PyObject *list = PyDict_GetItemWithError(registry, key);
    if (!list) {
        Py_DECREF(key);
        if (PyErr_Occurred())
            return -1;
        // Without a list, naming a callable is an error, while a null or None callable has nothing
        // to remove and succeeds, even if data was given.
        if (callable && callable != Py_None) {
            PyErr_SetString(InterfaceError, "Cannot remove callback from an empty set");
            return -1;
        }
        return 0;
    }
    Py_INCREF(list);
    int result = 0;
    bool removed = false;
    // A problem's entry begins with the weak reference, so its callable is item 1, its data item 2
    // and its least length 3. A message-handler entry begins with the callable: items 0 and 1,
    // least length 2.
    const Py_ssize_t callable_item = problem ? 1 : 0;
    if (!PyList_Check(list)) {
        PyErr_SetString(InterfaceError, "Incorrect data stored in callback");
        result = -1;
    }
    // Going backwards keeps the indices still to be visited valid after a deletion. The start
    // value -1 skips the loop when the stored object was not a list.
    for (Py_ssize_t i = result == 0 ? PyList_GET_SIZE(list) - 1 : -1; i >= 0; --i) {
        // The list can shrink during a library call: with i at 4 and two entries left, the loop
        // steps down to 1 before it reads again.
        if (i >= PyList_GET_SIZE(list))
            continue;
        PyObject *entry = PyList_GET_ITEM(list, i);
        if (!PyList_Check(entry) || PyList_GET_SIZE(entry) < callable_item + 2) {
            PyErr_SetString(InterfaceError, "Incorrect data stored in callback");
            result = -1;
            break;
        }
        PyObject *entry_callable = PyList_GET_ITEM(entry, callable_item);
        PyObject *entry_data = PyList_GET_ITEM(entry, callable_item + 1);
        // Since None matches everything, passing None as data cannot single out the entries that
        // were registered without data.
        const bool match = (!callable || callable == Py_None || callable == entry_callable) &&
                           (!data || data == Py_None || data == entry_data);
        if (!match)
            continue;
        // Keeps the entry alive through the library call, even if another thread takes it out of
        // the list, and keeps its address usable for the search afterwards.
        Py_INCREF(entry);
        int rc = 0;
        if (problem) {
            if (unregister)
                rc = library_remove_callback(problem, kind, entry);
        }
        else if (module_state.start_count > 0) {
            rc = KRVN_ge_removecbmsghandler(msghandler_trampoline, entry);
        }
        // A refused entry stays in the list, because the library may still hold it. Entries
        // removed in earlier rounds stay removed.
        if (rc != 0) {
            Py_DECREF(entry);
            result = rc;
            break;
        }
        // The list may have changed while the library call released the interpreter: the
        // entry is deleted where it is now.
        Py_ssize_t at = i < PyList_GET_SIZE(list) && PyList_GET_ITEM(list, i) == entry ? i : -1;
        // If another thread deleted item 0 meanwhile, an entry that was at 3 is found at 2. If the
        // entry is gone altogether, `at` stays -1 and it still counts as removed.
        for (Py_ssize_t j = 0; at < 0 && j < PyList_GET_SIZE(list); ++j)
            if (PyList_GET_ITEM(list, j) == entry)
                at = j;
        Py_DECREF(entry);
        if (at >= 0 && PyList_SetSlice(list, at, at + 1, nullptr) < 0) {
            result = -1;
            break;
        }
        removed = true;
    }
    if (problem && result == 0 && PyList_Check(list) &&
        ((!callable && !data) || PyList_GET_SIZE(list) == 0)) {
        // The identity test spares a different list that was stored under the kind in the
        // meantime. The module's message-handler registry (null problem) keeps its list even when
        // empty.
        if (PyDict_GetItemWithError(registry, key) == list && PyDict_DelItem(registry, key) < 0)
            result = -1;
    }
    Py_DECREF(list);
    Py_DECREF(key);
    if (result != 0)
        return result;
    // Two null filters mean "remove all", which succeeds on an empty list too. Once either
    // argument was given, even as None, removing nothing is an error.
    if (removed || (!callable && !data))
        return 0;
    PyErr_SetString(InterfaceError, "Callback not found");
    return -1;
}

// Returns 1, not -1, with a Python error set. Each entry is registered anew on the destination,
// with a weak reference to the destination but the same callable and data objects. The copy is not
// atomic: after a failure, whatever was already registered on the destination stays there.
int copy_callbacks(ProblemObject *destination, ProblemObject *source)
{
    if (!source->callbacks || !PyDict_Check(source->callbacks))
        return 0;
    for (int kind = 0; kind < kCallbackKindCount; ++kind) {
        PyObject *key = PyLong_FromLong(kind);
        if (!key)
            return 1;
        PyObject *list = PyDict_GetItemWithError(source->callbacks, key);
        Py_DECREF(key);
        if (!list) {
            if (PyErr_Occurred())
                return 1;
            continue;
        }
        if (!PyList_Check(list)) {
            PyErr_SetString(InterfaceError, "Invalid callback to be copied");
            return 1;
        }
        // Registering can release the interpreter, so the list and, below, the entry are held
        // while their borrowed items are in use.
        Py_INCREF(list);
        // The count is read once: copying a problem onto itself doubles each entry once.
        const Py_ssize_t n = PyList_GET_SIZE(list);
        int result = 0;
        for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(list); ++i) {
            PyObject *entry = PyList_GET_ITEM(list, i);
            if (!PyList_Check(entry)) {
                PyErr_SetString(InterfaceError, "Invalid callback to be copied");
                result = 1;
                break;
            }
            if (PyList_GET_SIZE(entry) < 4) {
                PyErr_SetString(PyExc_IndexError, "list index out of range");
                result = 1;
                break;
            }
            Py_INCREF(entry);
            PyObject *callable = PyList_GET_ITEM(entry, 1);
            PyObject *data = PyList_GET_ITEM(entry, 2);
            int priority = 0;
            // The short circuit matters: an entry whose priority cannot be read is never
            // registered.
            const bool ok = read_priority(PyList_GET_ITEM(entry, 3), &priority) &&
                            register_callback_entry(destination->callbacks, destination, callable,
                                                    data, priority, kind);
            Py_DECREF(entry);
            if (!ok) {
                result = 1;
                break;
            }
        }
        Py_DECREF(list);
        if (result != 0)
            return result;
    }
    return 0;
}

// Empties the registry without telling the library, which only borrows the entries. The library
// must therefore be past calling them when this runs. Does nothing when the registry is already
// gone.
void clear_callback_registry(ProblemObject *problem)
{
    PyObject *registry = problem->callbacks;
    // Detached before any entry is released: releasing a callable or its data can run Python code,
    // and that code then finds no registry and gets "Problem is not initialized".
    problem->callbacks = nullptr;
    if (!registry)
        return;
    // Clearing may happen while an exception is on its way; it is put back at the end, untouched
    // by errors raised here.
    StashSlot pending = nullptr;
    stash_pending_error(&pending);
    if (PyDict_Check(registry)) {
        for (int kind = 0; kind < kCallbackKindCount; ++kind) {
            PyObject *key = PyLong_FromLong(kind);
            PyObject *list = key ? PyDict_GetItemWithError(registry, key) : nullptr;
            if (list && PyList_Check(list)) {
                Py_INCREF(list);
                // A malformed entry ends the work on its own kind only, and the kind's key then
                // stays. What is left goes when the registry itself is released.
                bool complete = true;
                for (Py_ssize_t i = PyList_GET_SIZE(list) - 1; complete && i >= 0; --i) {
                    PyObject *entry = PyList_GET_ITEM(list, i);
                    if (!PyList_Check(entry) || PyList_GET_SIZE(entry) < 3) {
                        PyErr_SetString(InterfaceError, "Incorrect data stored in callback");
                        complete = false;
                    }
                    else if (PyList_SetSlice(list, i, i + 1, nullptr) < 0) {
                        complete = false;
                    }
                }
                if (complete)
                    PyDict_DelItem(registry, key);
                Py_DECREF(list);
            }
            // Nobody can be told: a problem being deallocated must not be named either (the
            // hook would take a new reference to it).
            if (PyErr_Occurred()) {
                PyObject *self = reinterpret_cast<PyObject *>(problem);
                write_unraisable(Py_REFCNT(self) > 0 ? self : nullptr);
            }
            Py_XDECREF(key);
        }
    }
    Py_DECREF(registry);
    restore_stashed_error(&pending);
}

}  // namespace korvex
