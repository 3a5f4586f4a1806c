// Steps that run Python code on a thread that the interpreter's finalisation may end (see
// thread_end.h).
#include "module/thread_end.h"

#include <chrono>
#include <thread>

namespace korvex {

void wait_for_process_end()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

void write_unraisable(PyObject *context) noexcept
{
    waits_if_ended([context] { PyErr_WriteUnraisable(context); });
}

void release_last_reference(PyObject *object) noexcept
{
    waits_if_ended([object] { Py_DECREF(object); });
}

}  // namespace korvex
