/*
 * Offers three sets of allocation functions with one protocol: 0 or -1 as the status, and the
 * block passed through a pointer. The sets differ in where memory comes from and whether a failure
 * sets a Python error. The text conversion at the end turns a str or bytes object into a C string
 * and uses the module allocator when the caller wants a copy.
 */
#include "module/allocator.h"

#include "module/errors.h"

#include <cstdlib>
#include <cstring>

namespace korvex {

namespace {

int plain_alloc(void *, size_t size, void **result)
{
    *result = std::malloc(size);
    // malloc may return null for size 0, which is no failure.
    return (*result == nullptr && size != 0) ? -1 : 0;
}

int plain_realloc(void *, void **block, size_t size)
{
    void *grown = std::realloc(*block, size);
    // For size 0 a null result is accepted and stored, since realloc may then have freed the
    // block.
    if (grown == nullptr && size != 0)
        return -1;  // the old block stays in place
    *block = grown;
    return 0;
}

int plain_free(void *, void **block)
{
    std::free(*block);
    *block = nullptr;
    return 0;
}

int report_memory_error()
{
    // Setting an exception needs the GIL. A thread without it gets only the -1.
    if (PyGILState_Check())
        PyErr_NoMemory();
    return -1;
}

int gil_aware_alloc(void *context, size_t size, void **result)
{
    return plain_alloc(context, size, result) == 0 ? 0 : report_memory_error();
}

int gil_aware_realloc(void *context, void **block, size_t size)
{
    return plain_realloc(context, block, size) == 0 ? 0 : report_memory_error();
}

// Must be called with the GIL held. PyObject_Malloc returns a non-null pointer even for size 0, so
// null is always a failure here.
int object_alloc(void *, size_t size, void **result)
{
    *result = PyObject_Malloc(size);
    if (*result == nullptr) {
        PyErr_NoMemory();
        return -1;
    }
    return 0;
}

int object_realloc(void *, void **block, size_t size)
{
    void *grown = PyObject_Realloc(*block, size);
    if (grown == nullptr) {
        PyErr_NoMemory();
        return -1;
    }
    *block = grown;
    return 0;
}

int object_free(void *, void **block)
{
    PyObject_Free(*block);
    *block = nullptr;
    return 0;
}

}  // namespace

// The first two tables both use malloc memory and share plain_free. Blocks of the object table
// must go back through object_free.
const AllocatorTable plain_allocator_table = {plain_alloc, plain_realloc, plain_free};
const AllocatorTable gil_aware_allocator_table = {gil_aware_alloc, gil_aware_realloc, plain_free};
const AllocatorTable object_allocator_table = {object_alloc, object_realloc, object_free};

const Allocator module_allocator = {&gil_aware_allocator_table, nullptr};
const Allocator plain_allocator = {&plain_allocator_table, nullptr};

// The result normally points into obj and lives as long as it does. Text from a temporary bytes
// object is owned by *keep, or replaced by the copy if there is no keep slot. *copy must be null
// or a block of module_allocator, because it is reallocated.
const char *conv_str2cstr(PyObject *obj, char **copy, PyObject **keep)
{
    // Cleared first, so the caller can release it after any outcome.
    if (keep)
        *keep = nullptr;
    Py_ssize_t length = 0;
    PyObject *held = nullptr;  // bytes object that owns the text of a non-UTF-8 str
    const char *text = PyUnicode_AsUTF8AndSize(obj, &length);
    if (!text) {
        if (!PyUnicode_Check(obj) && !PyBytes_Check(obj))
            return nullptr;  // TypeError of the failed text request
        // The fallback reports its own failure (a str that is not ASCII either fails with the
        // ASCII encoding error), so the UTF-8 error must not stay set under it.
        PyErr_Clear();
        char *buffer = nullptr;
        if (PyUnicode_Check(obj)) {
            held = PyUnicode_AsASCIIString(obj);
            if (!held)
                return nullptr;
            if (PyBytes_AsStringAndSize(held, &buffer, &length) < 0) {
                Py_DECREF(held);
                return nullptr;
            }
        }
        else if (PyBytes_AsStringAndSize(obj, &buffer, &length) < 0) {
            return nullptr;
        }
        text = buffer;
    }
    // A C string would end at an embedded null, and "ab\0c" would silently become "ab".
    if (std::memchr(text, '\0', static_cast<size_t>(length))) {
        Py_XDECREF(held);
        PyErr_SetString(InterfaceError, "Value contains a null character");
        return nullptr;
    }
    if (copy) {
        void *block = *copy;
        // The extra byte takes the terminator. On failure *copy still holds the old block.
        if (module_allocator.realloc(&block, static_cast<size_t>(length) + 1) != 0) {
            Py_XDECREF(held);
            return nullptr;
        }
        *copy = static_cast<char *>(block);
        std::memcpy(*copy, text, static_cast<size_t>(length) + 1);
    }
    if (held) {
        if (keep) {
            *keep = held;
        }
        else {
            // Without a keep slot only the copy outlives this call.
            Py_DECREF(held);
            text = copy ? *copy : nullptr;
            // With neither slot nothing would own the text, so null is returned with an error.
            if (!text)
                PyErr_SetString(PyExc_ValueError, "Text cannot be kept without a keep slot");
        }
    }
    return text;
}

}  // namespace korvex
