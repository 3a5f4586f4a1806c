// Python's object arenas kept for reuse between the steps of a model build.
#pragma once

#include <Python.h>

namespace korvex {

/// Puts the arena cache in front of the interpreter's arena allocator (module import).
void install_arena_cache();
/// Gives every kept arena back to the system: before a solve, whose own memory would
/// otherwise come on top of them. Interpreter held.
void release_kept_arenas() noexcept;
/// True for the library functions that start a solve.
bool starts_a_solve(const void *function) noexcept;

}  // namespace korvex
