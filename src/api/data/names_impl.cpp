// Name methods of korvex.problem with steps of their own: getIndex (an object form beside the
// name lookup), getNameList (a default range whose end depends on the name type) and
// getProbName (a buffer sized from the name's length).
#include "api/frame/method_frame.h"
#include "api/problem_methods.h"
#include "model/constraint.h"
#include "model/sos.h"
#include "model/var.h"
#include "problem/problem_name.h"
#include "problem/registry.h"

#include <string>
#include <vector>

namespace korvex {

namespace {

bool is_model_object(PyObject *obj)
{
    const PyTypeObject *t = Py_TYPE(obj);
    return t == &var_type || t == &constraint_type || t == &sos_type;
}

// Name types with a count attribute: rows, columns, sets, piecewise-linear and general
// constraints, objectives, user functions.
constexpr int kFirstCountedType = 1, kLastCountedType = 7;

}  // namespace

PyObject *problem_getIndex(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        PyObject *o_type = nullptr, *o_name = nullptr;
        static const char *const keywords[] = {"type", "name", nullptr};
        frame::parse(args, kwargs, "O|O", keywords, &o_type, &o_name);
        if (is_model_object(o_type)) {
            // The object alone names its index; any second argument, even None, is an error.
            if (o_name) {
                PyErr_Format(InterfaceError, "Unexpected argument: %S", o_name);
                throw_pending();
            }
            PyObject *index = get_object_index(p, o_type);
            if (!index)
                throw_pending();
            return index;
        }
        if (!frame::given(o_name)) {
            interface_error("Missing argument 'name'");
            throw_pending();
        }
        const int32_t type = frame::arg_int(o_type, "type", 0);
        const std::string name = frame::arg_str(o_name, "name", "");
        int index = -1;
        // The library answers -1 for a name it does not know: that is the result, not an error.
        frame::check(p, guarded_call_KRVNgetindex(p, type, name.c_str(), &index));
        return frame::to_int(index);
    });
}

PyObject *problem_getNameList(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        PyObject *o_type = nullptr, *o_first = nullptr, *o_last = nullptr;
        static const char *const keywords[] = {"type", "first", "last", nullptr};
        frame::parse(args, kwargs, "O|OO", keywords, &o_type, &o_first, &o_last);
        const int32_t type = frame::arg_int(o_type, "type", 0);
        const int32_t first = frame::arg_int(o_first, "first", 0);
        int32_t last = frame::arg_int(o_last, "last", 0);
        if (!frame::given(o_last)) {
            // Only the default end needs to know the type; a given range goes to the library
            // with the type unchecked.
            if (type < kFirstCountedType || type > kLastCountedType) {
                PyErr_Format(InterfaceError, "Unexpected value for argument 'type': %d",
                             static_cast<int>(type));
                throw_pending();
            }
            if (get_last_index(p, &last, type - kFirstCountedType) != 0)
                throw_pending();
        }
        int needed = 0;
        frame::check(p, guarded_call_KRVNgetnamelist_witharraysizes(p, type, nullptr, 0, 0, 0,
                                                                    &needed, first, last));
        std::vector<char> names(frame::reported_size(needed), '\0');
        const int64_t count = frame::range_size(first, last);
        frame::check(p, guarded_call_KRVNgetnamelist_witharraysizes(
                            p, type, frame::data_or_null(names), static_cast<int64_t>(names.size()),
                            count, static_cast<int>(names.size()), &needed, first, last));
        return frame::to_namelist(names);
    });
}

PyObject *problem_getProbName(PyObject *self, PyObject *)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        PyObject *name = read_problem_name(p);
        if (!name)
            throw_pending();
        return name;
    });
}

}  // namespace korvex
