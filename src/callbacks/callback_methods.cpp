// The bodies shared by problem.add<Name>Callback and problem.remove<Name>Callback of every
// current kind (the per-kind methods are generated from src/callbacks/kinds.py).
#include "api/frame/method_frame.h"
#include "callbacks/kind_switch.h"
#include "callbacks/registry.h"
#include "module/convert.h"

namespace korvex {

PyObject *add_callback_method(PyObject *self, PyObject *args, PyObject *kwargs, int kind)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        PyObject *callback = nullptr, *data = Py_None, *priority_obj = nullptr;
        static const char *const keywords[] = {"callback", "data", "priority", nullptr};
        // An omitted optional argument leaves its pointer at the starting value: data stays None
        // and priority_obj stays null.
        frame::parse(args, kwargs, "O|OO", keywords, &callback, &data, &priority_obj);
        // Checked before registration, so a non-callable raises RuntimeError from the add call and
        // no entry is made for it.
        if (!PyCallable_Check(callback)) {
            PyErr_SetString(PyExc_RuntimeError, "Supplied callback is not Callable");
            throw_pending();
        }
        // Null means priority was omitted and gives 0; an explicit None is not null, so it goes
        // through conv_obj2int32 like other objects.
        const int32_t priority = priority_obj ? conv_obj2int32(priority_obj) : 0;
        if (!register_callback_entry(p->callbacks, p, callback, data, priority, kind))
            throw_pending();
        return new_none_ref();
    });
}

PyObject *remove_callback_method(PyObject *self, PyObject *args, PyObject *kwargs, int kind)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        PyObject *callback = Py_None, *data = Py_None;
        static const char *const keywords[] = {"callback", "data", nullptr};
        frame::parse(args, kwargs, "|OO", keywords, &callback, &data);
        if (remove_callbacks(p, p->callbacks, callback, data, kind, 1) != 0) {
            // A Python error already pending is kept as the cause; only without one is the
            // library's error raised, so throw_pending has an error to throw either way.
            if (!PyErr_Occurred())
                raise_lib_error(self, nullptr);
            throw_pending();
        }
        return new_none_ref();
    });
}

}  // namespace korvex
