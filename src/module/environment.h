// The reference-counted library environment and its message handler (defined with the
// problems whose handles it closes, problem/environment.cpp).
#pragma once

#include <Python.h>

namespace korvex {

/// Starts the library and its nonlinear solver. Unforced: nothing while the start count is at
/// least 1. Forced (korvex._init): always one more start. 0, or -1 with an exception set.
int start_environment(const char *text, int force);

/// Undoes one start (korvex.free): True while starts remain, False otherwise; NULL with
/// InterfaceError when the last start cannot be undone because a problem is in use.
PyObject *stop_environment(PyObject *self = nullptr, PyObject *unused = nullptr);

/// Module teardown: undoes every start.
void stop_environment_completely();

/// Flushes sys.stdout when output is enabled; safe from any thread, keeps a pending error.
void flush_python_stdout();

/// Builds the control and attribute name tables when they are still empty and then seeds
/// knlp_postsolve = 1 among the module defaults. `report_failure` 0: a library that cannot be
/// started leaves the tables empty without an error. 0 or -1.
int seed_control_tables(int report_failure);

/// korvex._init([text]).
PyObject *module_init(PyObject *self, PyObject *args);

}  // namespace korvex
