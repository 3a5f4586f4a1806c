// The memory of the modelling objects that a model build makes and frees by the million
// (variables, expressions and their maps, constraints and their cells).
#pragma once

#include <Python.h>

#include <cstddef>

namespace korvex {

/// Largest block the object blocks serve; larger requests go to Python's allocator.
constexpr std::size_t kObjectBlockMax = 512;

/// A block of `bytes` (1 to kObjectBlockMax), or null (no error set). Interpreter held.
void *object_block_get(std::size_t bytes) noexcept;
/// Gives back a block from object_block_get of the same size. Interpreter held.
void object_block_put(void *p, std::size_t bytes) noexcept;

/// tp_alloc and tp_free of a static type whose instances are `Size` bytes and not tracked by
/// the garbage collector. Python subclasses allocate through the interpreter as usual (a heap
/// type gets the interpreter's own tp_alloc and tp_free).
PyObject *object_block_alloc(PyTypeObject *type, Py_ssize_t nitems);
void object_block_free(void *p);

}  // namespace korvex
