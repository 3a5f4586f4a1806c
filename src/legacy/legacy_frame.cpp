// Throwing steps of the deprecated methods (see legacy_frame.h).
#include "legacy/legacy_frame.h"

#include <vector>

namespace korvex::legacy {

void require_given(std::initializer_list<const char *> names,
                   std::initializer_list<PyObject *> objects, bool parsed)
{
    for (PyObject *obj : objects) {
        if (obj == Py_None) {
            // A failed parse has left its own error pending, which is cleared before the new one
            // is raised.
            if (!parsed)
                PyErr_Clear();
            // The callee gets a null-terminated array, while the count passed with it leaves out
            // the terminator.
            std::vector<const char *> list(names);
            list.push_back(nullptr);
            raise_missing_kwlist_args(list.data(), 0, static_cast<int>(names.size()));
            throw_pending();
        }
    }
}

void check_offsets(const int64_t *start, int64_t n)
{
    // Covers n + 1 offsets, and none when n is -1. {0, 2, 2} passes, {0, 3, 2} fails at i = 2.
    for (int64_t i = 0; i <= n; ++i) {
        if (start[i] < 0 || (i > 0 && start[i] < start[i - 1])) {
            PyErr_SetString(InterfaceError, "Invalid start array");
            throw_pending();
        }
    }
}

}  // namespace korvex::legacy
