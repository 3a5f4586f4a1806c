// problem.pivot and problem.getPivots: their arguments are in the simplex numbering, converted
// by conv_obj2simplexidx, which the generated method frame has no argument kind for.
#include "api/frame/method_frame.h"
#include "api/problem_methods.h"
#include "api/solve/simplex_index.h"

#include <algorithm>
#include <vector>

namespace korvex {

namespace {

// Converts one argument or throws, so a returned value is a converted index. The conversion's
// error does not know which argument it concerns, hence the rewrite with the name before throwing.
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

// Both arguments are required and converted in order, so if both are bad the error is about enter.
// The pivot itself is only attempted once both indices are known.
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

PyObject *problem_getPivots(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        const bool refuse = frame::refuse_objects(p);
        // The three counts together span the simplex numbering and give the length of x below.
        const int64_t ROWS = frame::read_count(p, KRVN_ATTR_ROWS);
        const int64_t SPAREROWS = frame::read_count(p, KRVN_ATTR_SPAREROWS);
        const int64_t COLS = frame::read_count(p, KRVN_ATTR_COLS);
        PyObject *o_enter = nullptr;
        static const char *const keywords[] = {"enter", nullptr};
        frame::parse(args, kwargs, "O", keywords, &o_enter);
        const int32_t enter = simplex_argument(p, o_enter, "enter", refuse);
        // The number of leaving candidates only the library knows: ask first, then fill.
        int32_t npiv = 0;
        // With null arrays and a limit of 0, this call is made only for the count in npiv.
        frame::check(p, guarded_call_KRVNgetpivots_witharraysizes(p, enter, nullptr, 0, nullptr, 0,
                                                                  nullptr, &npiv, 0));
        // A negative count is raised to 0 first, because converted to size_t it would ask for an
        // enormous vector.
        std::vector<int32_t> outlist(static_cast<size_t>(std::max<int32_t>(npiv, 0)));
        // One value for each simplex index: 3 rows, 1 spare row and 4 columns give 8 entries.
        std::vector<double> x(static_cast<size_t>(ROWS + SPAREROWS + COLS));
        double objval = 0.0;
        int32_t filled = 0;
        frame::check(
            p, guarded_call_KRVNgetpivots_witharraysizes(
                   p, enter, frame::data_or_null(outlist), static_cast<int64_t>(outlist.size()),
                   frame::data_or_null(x), static_cast<int64_t>(x.size()), &objval, &filled,
                   static_cast<int32_t>(outlist.size())));
        // The second call reports its own count, which must fit the places offered. With 4 places,
        // 3 is accepted and the list is cut to 3, while 5 or -1 is an error. Without the test, the
        // resize below could add zeros that look like candidates.
        if (filled < 0 || static_cast<size_t>(filled) > outlist.size()) {
            PyErr_Format(InterfaceError, "The library reported %d pivot candidates for %zu places",
                         static_cast<int>(filled), outlist.size());
            throw_pending();
        }
        outlist.resize(static_cast<size_t>(filled));
        frame::Owned part0(frame::to_list(outlist));
        frame::Owned part1(frame::to_list(x));
        // PyFloat_FromDouble signals failure with a null pointer, so the result is tested before
        // the tuple is built.
        frame::Owned part2(PyFloat_FromDouble(objval));
        if (!part2.get())
            throw_pending();
        // The result is the triple of candidates, x values and objective value; release() hands
        // each part over to the tuple.
        return frame::to_tuple({part0.release(), part1.release(), part2.release()});
    });
}

}  // namespace korvex
