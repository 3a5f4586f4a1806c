// The deprecated callback methods: argument handling in the old style, then the registry.
#include "legacy/callback_registration.h"

#include "callbacks/legacy_trampolines.h"
#include "callbacks/registry.h"
#include "legacy/legacy_frame.h"
#include "module/convert.h"
#include "module/errors.h"
#include "module/guarded_call.h"

#include <climits>

namespace korvex {

// Parses the arguments of four deprecated callback methods and passes them to the registry or, for
// strong branching, to one library call. Each body runs as a lambda inside entry_frame and leaves
// early by throwing once a Python error is set. The three methods that change registrations first
// ask refuse_callback_change_in_callback, before they look at any argument. Strong branching
// registers nothing: its callback is handed over with the call itself.
PyObject *add_legacy_callback(ProblemObject *problem, PyObject *args, PyObject *kwargs, int kind)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        if (refuse_callback_change_in_callback(problem) != 0)
            throw_pending();
        PyObject *callback = nullptr, *data = Py_None;
        long priority = 0;
        static const char *const keywords[] = {"callback", "data", "priority", nullptr};
        // Only callback is required; data stays None and priority 0 when they are left out. The
        // "l" code needs a long as its target, which is why the range is checked separately below.
        const bool parsed = PyArg_ParseTupleAndKeywords(
            args, kwargs, "O|Ol", const_cast<char **>(keywords), &callback, &data, &priority);
        // The priority reaches the library as a 32-bit int: a wider value is refused rather
        // than cut.
        if (!parsed || !PyCallable_Check(callback) || priority < INT_MIN || priority > INT_MAX) {
            // Clears the parser's own error, so a missing argument, a callback that can't be
            // called and a priority out of range all give the same interface error.
            PyErr_Clear();
            throw_interface_error("Cannot add callback");
        }
        // A false result means failure here, while remove_callbacks and copy_callbacks report it
        // with a nonzero one.
        if (!register_callback_entry(problem->callbacks, problem, callback, data,
                                     static_cast<int>(priority), kind))
            throw_pending();
        return new_none_ref();
    });
}

PyObject *remove_legacy_callback(ProblemObject *problem, PyObject *args, PyObject *kwargs, int kind)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        if (refuse_callback_change_in_callback(problem) != 0)
            throw_pending();
        PyObject *callback = nullptr, *data = nullptr;  // not given: any
        static const char *const keywords[] = {"callback", "data", nullptr};
        const bool parsed = PyArg_ParseTupleAndKeywords(
            args, kwargs, "|OO", const_cast<char **>(keywords), &callback, &data);
        // The callback may be left out or None; anything else must be callable. data is passed on
        // unchecked, still null when it was not given, so an explicit None stays distinguishable
        // from no argument.
        if (!parsed || (callback && callback != Py_None && !PyCallable_Check(callback))) {
            PyErr_Clear();
            throw_interface_error("Cannot remove callback");
        }
        if (remove_callbacks(problem, problem->callbacks, callback, data, kind, 1) != 0)
            throw_pending();
        return new_none_ref();
    });
}

PyObject *copy_legacy_callbacks(ProblemObject *problem, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        if (refuse_callback_change_in_callback(problem) != 0)
            throw_pending();
        PyObject *src = nullptr;
        static const char *const keywords[] = {"src", nullptr};
        const bool parsed =
            PyArg_ParseTupleAndKeywords(args, kwargs, "O", const_cast<char **>(keywords), &src);
        // The order of the tests matters: src is still null if parsing failed, and it may be cast
        // to ProblemObject only after is_problem has accepted it. Both problems need a library
        // handle.
        if (!parsed || !is_problem(src) || !reinterpret_cast<ProblemObject *>(src)->prob ||
            !problem->prob) {
            PyErr_Clear();
            throw_interface_error(
                "copycallbacks() must be called with the source problem as argument");
        }
        // The destination comes first and the source second.
        if (copy_callbacks(problem, reinterpret_cast<ProblemObject *>(src)) != 0)
            throw_pending();
        return new_none_ref();
    });
}

PyObject *run_legacy_strongbranchcb(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    using namespace legacy;
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        static const char *const keywords[] = {"colind", "bndtype",  "bndval", "iterlim", "objval",
                                               "status", "callback", "data",   nullptr};
        // Pairs with keywords by position, so both arrays must keep the same order and length:
        // bndind stands for colind, itrlimit for iterlim, sbsolvecb for callback and vContext for
        // data.
        static const char *const old_keywords[] = {"bndind",    "bndtype",  "bndval",
                                                   "itrlimit",  "objval",   "status",
                                                   "sbsolvecb", "vContext", nullptr};
        PyObject *o_colind = nullptr, *o_bndtype = nullptr, *o_bndval = nullptr,
                 *o_objval = nullptr, *o_status = nullptr, *callback = nullptr, *data = nullptr;
        long iterlim = 0;
        if (!parse_args_with_old_names(args, kwargs, "OOOlOOOO", keywords, old_keywords, &o_colind,
                                       &o_bndtype, &o_bndval, &iterlim, &o_objval, &o_status,
                                       &callback, &data))
            throw_pending();
        // The bound changes size everything else; without them there is nothing to do.
        require_given({"colind", "bndtype", "bndval"}, {o_colind, o_bndtype, o_bndval}, true);
        // iterlim is parsed as a long but passed to the library as an int, so the cast below is
        // only reached with a value that fits.
        if (iterlim < INT_MIN || iterlim > INT_MAX)
            throw_interface_error(
                "Error in argument 'iterlim': Value %ld is out of range "
                "for 32-bit integer",
                iterlim);
        // One n is shared by the three conversions, and it then sizes objval and status and gives
        // the library its count. It must therefore be settled before the result vectors are
        // created.
        int64_t n = -1;
        LegacyArray colind, bndtype, bndval;
        ok(conv_obj2arr(p, &n, o_colind, colind.slot(), LegacyItemType::Column));
        ok(conv_obj2arr(p, &n, o_bndtype, bndtype.slot(), LegacyItemType::Char));
        ok(conv_obj2arr(p, &n, o_bndval, bndval.slot(), LegacyItemType::Double));
        // The entry lives exactly as long as the library call: [weak reference, callable,
        // data].
        frame::Owned entry(PyList_New(3));
        if (!entry.get())
            throw_pending();
        // A weak reference, so the entry doesn't keep the problem alive. If this fails, the list
        // is released with its slots still null, which list deallocation accepts.
        PyObject *ref = PyWeakref_NewRef(reinterpret_cast<PyObject *>(p), nullptr);
        if (!ref)
            throw_pending();
        PyList_SET_ITEM(entry.get(), 0, ref);
        // PyList_SET_ITEM steals a reference. callback and data are borrowed from the arguments
        // and need a new one each, while ref is already owned.
        PyList_SET_ITEM(entry.get(), 1, Py_NewRef(callback));
        PyList_SET_ITEM(entry.get(), 2, Py_NewRef(data));
        std::vector<double> objval(static_cast<size_t>(n));
        std::vector<int32_t> status(static_cast<size_t>(n));
        // The trampoline receives the entry as its user pointer, so the list has to outlive this
        // call; entry holds it until the lambda ends.
        frame::check(p, guarded_call_KRVNstrongbranchcb(
                            p, static_cast<int>(n), colind.as<int32_t>(), bndtype.as<char>(),
                            bndval.as<double>(), static_cast<int>(iterlim), objval.data(),
                            status.data(), strongbranchsolve_trampoline, entry.get()));
        // The results go to the caller's objects only after the library call has been checked, one
        // objective value and one status for each bound change.
        ok(conv_arr2obj(p, static_cast<Py_ssize_t>(n), objval.data(), &o_objval,
                        LegacyItemType::Double));
        ok(conv_arr2obj(p, static_cast<Py_ssize_t>(n), status.data(), &o_status,
                        LegacyItemType::Int));
        return frame::none();
    });
}

}  // namespace korvex
