// Hand-written set-up methods of korvex.problem: setDefaultControl (a control given by id or
// by name) and copyControls (another problem as the argument). The other set-up methods are
// generated from api/data/methods_setup.py.
#include "api/frame/method_frame.h"
#include "api/problem_methods.h"

#include <cstring>

namespace korvex {

namespace {

// A control given as an int (or NumPy signed integer scalar) is its id; a str is looked up by
// name, exactly as written, and an unknown name is refused.
int32_t control_id(ProblemObject *p, PyObject *obj)
{
    if (PyUnicode_Check(obj)) {
        Py_ssize_t length = 0;
        const char *name = PyUnicode_AsUTF8AndSize(obj, &length);
        if (!name)
            throw_pending();
        int id = -1;
        // A name holding a NUL character names no control (the library would see it cut).
        if (std::strlen(name) == static_cast<size_t>(length))
            frame::check(p, guarded_call_KRVNgetcontrolinfo(p, name, &id, nullptr));
        if (id == -1) {
            PyErr_Format(InterfaceError, "Unknown control: %U", obj);
            throw_pending();
        }
        return id;
    }
    return frame::arg_int(obj, "control", 0, true);
}

}  // namespace

PyObject *problem_setDefaultControl(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        PyObject *o_control = nullptr;
        static const char *const keywords[] = {"control", nullptr};
        frame::parse(args, kwargs, "O", keywords, &o_control);
        const int32_t id = control_id(p, o_control);
        frame::check(p, guarded_call_KRVNsetdefaultcontrol(p, id));
        return frame::none();
    });
}

PyObject *problem_copyControls(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        PyObject *o_src = nullptr;
        static const char *const keywords[] = {"src", nullptr};
        frame::parse(args, kwargs, "O", keywords, &o_src);
        if (!is_problem(o_src)) {
            PyErr_SetString(InterfaceError, "Error in argument 'src': expected a problem");
            throw_pending();
        }
        // A released source has no handle; the library refuses it.
        if (give_waiting_rows(reinterpret_cast<ProblemObject *>(o_src), "KRVNcopycontrols") != 0)
            throw_pending();
        KRVNprob src = reinterpret_cast<ProblemObject *>(o_src)->prob;
        frame::check(p, guarded_call_KRVNcopycontrols(p, src));
        return frame::none();
    });
}

}  // namespace korvex
