// strongBranchCB of korvex.problem: strong branching with a Python function called after the
// re-solve of each bound change. The function and its data travel to the library in a
// three-item entry [weak reference to the problem, callable, data] that lives exactly as long
// as the library call.
#include "api/frame/method_frame.h"
#include "api/problem_methods.h"
#include "callbacks/legacy_trampolines.h"

#include <vector>

namespace korvex {

// Checks and converts the bound changes, packs the callable into the entry, runs the library call
// and returns two lists, objective values and status codes, with one item per bound change.
// strongbranchsolve_trampoline receives the entry as its data. The entry is never put into a
// registry, so the local owner is what keeps it alive during the call.
PyObject *problem_strongBranchCB(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        const bool refuse = frame::refuse_objects(p);
        PyObject *o_colind = nullptr, *o_bndtype = nullptr, *o_bndval = nullptr,
                 *o_iterlim = nullptr, *callback = nullptr, *data = nullptr;
        static const char *const keywords[] = {"colind",   "bndtype", "bndval", "iterlim",
                                               "callback", "data",    nullptr};
        frame::parse(args, kwargs, "OOOOOO", keywords, &o_colind, &o_bndtype, &o_bndval, &o_iterlim,
                     &callback, &data);
        std::vector<int32_t> colind;
        frame::arg_colvec(p, o_colind, "colind", refuse, colind, true);
        std::vector<char> bndtype;
        frame::arg_charvec(o_bndtype, "bndtype", bndtype, true);
        std::vector<double> bndval;
        frame::arg_dblvec(o_bndval, "bndval", bndval, true);
        const int32_t iterlim = frame::arg_int(o_iterlim, "iterlim", 0, true);
        // The count passed to the library is the length of `colind` alone, so three columns with
        // only two bounds must be refused before the call.
        frame::check_lengths(
            "Arguments 'colind', 'bndtype' and 'bndval' must have the same "
            "length",
            {static_cast<int64_t>(colind.size()), static_cast<int64_t>(bndtype.size()),
             static_cast<int64_t>(bndval.size())});
        frame::Owned entry(PyList_New(3));
        if (!entry.get())
            throw_pending();
        // Weak, as in registered entries, so that the entry does not itself keep the problem
        // alive.
        PyObject *ref = PyWeakref_NewRef(self, nullptr);
        if (!ref)
            throw_pending();
        // The list takes over `ref` but needs new references to the callable and data, which are
        // borrowed from the arguments.
        PyList_SET_ITEM(entry.get(), 0, ref);
        PyList_SET_ITEM(entry.get(), 1, Py_NewRef(callback));
        PyList_SET_ITEM(entry.get(), 2, Py_NewRef(data));
        // Result arrays, sized before the call because the library writes into them in place.
        std::vector<double> objval(colind.size());
        std::vector<int32_t> status(colind.size());
        // The entry is only lent to the library. `entry` must stay in scope until the call has
        // returned, since the callback reads it after each re-solve.
        frame::check(
            p, guarded_call_KRVNstrongbranchcb_witharraysizes(
                   p, static_cast<int>(colind.size()), frame::data_or_null(colind),
                   static_cast<int64_t>(colind.size()), frame::data_or_null(bndtype),
                   static_cast<int64_t>(bndtype.size()), frame::data_or_null(bndval),
                   static_cast<int64_t>(bndval.size()), iterlim, frame::data_or_null(objval),
                   static_cast<int64_t>(objval.size()), frame::data_or_null(status),
                   static_cast<int64_t>(status.size()), strongbranchsolve_trampoline, entry.get()));
        frame::Owned values(frame::to_list(objval));
        frame::Owned codes(frame::to_list(status));
        // For two bound changes the result is ([obj0, obj1], [status0, status1]). release() passes
        // both lists on to the tuple, so their owners no longer drop them.
        return frame::to_tuple({values.release(), codes.release()});
    });
}

}  // namespace korvex
