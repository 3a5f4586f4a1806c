// Allocator records for the module's temporary native arrays, and text copies of str/bytes.
#pragma once

#include <Python.h>

#include <cstddef>

namespace korvex {

/// Three functions, each taking the record's context first. 0 on success, -1 on failure.
struct AllocatorTable {
    int (*alloc)(void *context, size_t size, void **result);
    int (*realloc)(void *context, void **block, size_t size);
    int (*free)(void *context, void **block);
};

struct Allocator {
    const AllocatorTable *table;
    void *context;

    int alloc(size_t size, void **result) const { return table->alloc(context, size, result); }
    int realloc(void **block, size_t size) const { return table->realloc(context, block, size); }
    int free(void **block) const { return table->free(context, block); }
};

/// malloc/realloc/free; failures report -1 only.
extern const AllocatorTable plain_allocator_table;
/// The same, setting MemoryError on failure when the calling thread holds the interpreter.
extern const AllocatorTable gil_aware_allocator_table;
/// PyObject_Malloc/Realloc/Free; MemoryError on failure. Requires the interpreter lock.
extern const AllocatorTable object_allocator_table;

/// Every temporary native array of the module: {GIL-aware table, no context}.
extern const Allocator module_allocator;
/// {plain table, no context}.
extern const Allocator plain_allocator;

/// The NUL-terminated text of a str (UTF-8; a str that cannot be encoded so is taken as ASCII
/// through a bytes object handed to *keep) or of a bytes object. With `copy`, the block held in
/// *copy is resized through module_allocator and receives the text and its terminator.
/// NULL with an exception: TypeError for other objects, InterfaceError "Value contains a null
/// character" for a text holding a NUL (the library would see it cut short), MemoryError.
const char *conv_str2cstr(PyObject *obj, char **copy, PyObject **keep);

}  // namespace korvex
