// problem.pivot: its two arguments are in the simplex numbering, converted by
// conv_obj2simplexidx, which the generated method frame has no argument kind for.
#include "api/frame/method_frame.h"
#include "api/problem_methods.h"
#include "api/solve/simplex_index.h"

namespace korvex {

namespace {

int32_t simplex_argument(ProblemObject *p, PyObject *obj, const char *name, bool refuse)
{
    int32_t index = 0;
    if (conv_obj2simplexidx(p, obj, &index, refuse) != 0) {
        rewrite_argument_error(name);
        throw_pending();
    }
    return index;
}

}  // namespace

PyObject *problem_pivot(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        const bool refuse = frame::refuse_objects(p);
        PyObject *o_enter = nullptr, *o_leave = nullptr;
        static const char *const keywords[] = {"enter", "leave", nullptr};
        frame::parse(args, kwargs, "OO", keywords, &o_enter, &o_leave);
        const int32_t enter = simplex_argument(p, o_enter, "enter", refuse);
        const int32_t leave = simplex_argument(p, o_leave, "leave", refuse);
        frame::check(p, guarded_call_KRVNpivot(p, enter, leave));
        return frame::none();
    });
}

}  // namespace korvex
