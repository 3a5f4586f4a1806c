// Native entry points of the deprecated optimizer callback kinds (addcb<word>, kinds 40-63)
// and of strong branching. Each takes the interpreter on whatever thread the library calls
// it, hands the callable a temporary problem around the received handle and the
// registration's data, applies the kind's old result convention and, after any failure,
// parks the exception on the owning problem and stops the solve.
//
// The kinds are one table (kLegacyKinds): the simple ones are instantiations of three
// templates over the dispatcher, the others small functions of their own.
#include "api/solve/branchobj.h"
#include "callbacks/call_scope.h"
#include "callbacks/legacy_dispatch.h"
#include "callbacks/legacy_trampolines.h"
#include "callbacks/registry.h"
#include "module/convert.h"
#include "module/errors.h"

#include <cstdio>

namespace korvex {

LegacyCall::~LegacyCall()
{
    release_branchobj(&lent);
    destroy_callback_wrapper(&wrapper.slot);
    release_reference(data);
    release_reference(callable);
    release_reference(owner);
}

ProblemObject *LegacyCall::owning_problem() const
{
    return owner && is_problem(owner) ? reinterpret_cast<ProblemObject *>(owner) : nullptr;
}

void open_legacy_callback(LegacyCall &call)
{
    PyObject *entry = call.entry;
    if (!entry || !PyList_Check(entry) || PyList_GET_SIZE(entry) < 3)
        throw_interface_error("Incorrect data stored in callback");
    if (!deref_weakref(PyList_GET_ITEM(entry, 0), &call.owner) || !call.owning_problem())
        throw_interface_error(
            "Internal error: Weak reference to original problem has been "
            "cleared");
    call.callable = Py_NewRef(PyList_GET_ITEM(entry, 1));
    call.data = Py_NewRef(PyList_GET_ITEM(entry, 2));
    if (make_callback_wrapper(&call.wrapper.slot, call.owning_problem(), call.prob, call.knlp) != 0)
        throw_pending();
}

void close_legacy_callback(LegacyCall &call, bool failed)
{
    if (failed) {
        if (!PyErr_Occurred())
            PyErr_SetString(InterfaceError, "Unknown problem in callback");
        char context[64];
        std::snprintf(context, sizeof context, "%s callback", call.name);
        // The owning problem is known as soon as the weak reference was alive, also when the
        // temporary problem could not be made.
        relay_callback_exception(call.owning_problem(), context);
        call.interrupt();
    }
    // The library's own branching object must never be destroyed with the temporary problem.
    release_branchobj(&call.lent);
    destroy_callback_wrapper(&call.wrapper.slot);
}

namespace {

// ---- Results --------------------------------------------------------------------------------

/// A number written to a double target, converted before anything is written.
double checked_double(PyObject *obj)
{
    const double value = PyFloat_AsDouble(obj);
    if (value == -1.0 && PyErr_Occurred())
        throw_pending();
    return value;
}

bool is_number_or_none(PyObject *obj)
{
    return obj == Py_None || is_integer_object(obj) || PyFloat_Check(obj);
}

/// The loose integer convention of the deprecated kinds.
int loose_int(PyObject *result)
{
    if (is_integer_object(result))
        return conv_obj2int32(result);
    return result == Py_None ? 0 : -1;
}

constexpr const char *kWords[] = {
    "bariteration", "barlog",          "chgbranchobject", "cutlog",  "cutround",
    "destroymt",    "gapnotify",       "miplog",          "infnode", "intsol",
    "lplog",        "message",         "mipthread",       "newnode", "nodecutoff",
    "nodelpsolved", "optnode",         "preintsol",       "prenode", "usersolnotify",
    "checktime",    "beforeobjective", "afterobjective",  "presolve"};
constexpr int kLegacyKindCount = sizeof kWords / sizeof kWords[0];
static_assert(kFirstLegacyKind + kLegacyKindCount == kFirstNonlinearLegacyKind);

constexpr const char *word(int kind)
{
    return kWords[kind - kFirstLegacyKind];
}

// ---- Kinds on the dispatcher ----------------------------------------------------------------

/// Native result is the callable's integer; `Mode` 2 answers 1 after a failure.
template <int Kind, int Mode>
int dispatch_to_result(KRVNprob prob, void *data)
{
    int result = 0;
    dispatch_legacy_callback(prob, nullptr, data, &result, Mode, word(Kind));
    return result;
}

/// The callable's integer goes to the library's int out-parameter.
template <int Kind>
void dispatch_to_parameter(KRVNprob prob, void *data, int *target)
{
    dispatch_legacy_callback(prob, nullptr, data, target, 0, word(Kind));
}

/// Notification with extra arguments (or none); the callable's value is ignored.
template <int Kind, class... A>
void notify(KRVNprob prob, void *data, A... extras)
{
    GilStateGuard gil;
    LegacyCall call(prob, nullptr, data, word(Kind));
    run_legacy_call(
        call, [&](LegacyCall &c) { return argument_tuple(c, extras...); }, [](PyObject *) {});
}

// ---- Kinds with arguments or results of their own -------------------------------------------

void legacy_message_trampoline(KRVNprob prob, void *data, const char *msg, int /*len*/, int msgtype)
{
    notify<51>(prob, data, msg, msgtype);
}

void legacy_cutround_trampoline(KRVNprob prob, void *data, int ifkorvexcuts, int *action)
{
    GilStateGuard gil;
    LegacyCall call(prob, nullptr, data, word(44));
    run_legacy_call(
        call, [&](LegacyCall &c) { return argument_tuple(c, ifkorvexcuts); },
        [&](PyObject *r) {
            if (r == Py_None)
                return;
            if (!is_integer_object(r))
                throw_interface_error(
                    "Problem in cutround callback: must return an integer or None");
            *action = conv_obj2int32(r);
        });
}

void legacy_gapnotify_trampoline(KRVNprob prob, void *data, double *relgap, double *absgap,
                                 double *absgapobj, double *absgapbound)
{
    GilStateGuard gil;
    LegacyCall call(prob, nullptr, data, word(46));
    run_legacy_call(
        call, [&](LegacyCall &c) { return argument_tuple(c); },
        [&](PyObject *r) {
            const char *text =
                "Problem in gapnotify callback: must return tuple of four "
                "elements, each being a number or None";
            if (!PyTuple_Check(r) || PyTuple_GET_SIZE(r) != 4)
                throw_interface_error(text);
            for (Py_ssize_t i = 0; i < 4; ++i)
                if (!is_number_or_none(PyTuple_GET_ITEM(r, i)))
                    throw_interface_error(text);
            // Every value is converted before the first one is written.
            double *targets[4] = {relgap, absgap, absgapobj, absgapbound};
            double values[4] = {0, 0, 0, 0};
            for (Py_ssize_t i = 0; i < 4; ++i)
                if (PyTuple_GET_ITEM(r, i) != Py_None)
                    values[i] = checked_double(PyTuple_GET_ITEM(r, i));
            for (Py_ssize_t i = 0; i < 4; ++i)
                if (PyTuple_GET_ITEM(r, i) != Py_None)
                    *targets[i] = values[i];
        });
}

void legacy_preintsol_trampoline(KRVNprob prob, void *data, int soltype, int *reject,
                                 double *cutoff)
{
    GilStateGuard gil;
    const double entry_cutoff = *cutoff;
    bool failed;
    {
        LegacyCall call(prob, nullptr, data, word(57));
        failed = run_legacy_call(
            call, [&](LegacyCall &c) { return argument_tuple(c, soltype, entry_cutoff); },
            [&](PyObject *r) {
                if (r == Py_None)
                    return;
                const char *text =
                    "Problem in preintsol callback: must return tuple of two "
                    "elements, both being a number or None";
                if (!PyTuple_Check(r) || PyTuple_GET_SIZE(r) != 2)
                    throw_interface_error(text);
                PyObject *rej = PyTuple_GET_ITEM(r, 0), *cut = PyTuple_GET_ITEM(r, 1);
                if ((rej != Py_None && !is_integer_object(rej)) || !is_number_or_none(cut))
                    throw_interface_error(text);
                const int reject_value = rej != Py_None ? conv_obj2int32(rej) : 0;
                const double cutoff_value = cut != Py_None ? checked_double(cut) : 0.0;
                if (rej != Py_None)
                    *reject = reject_value;
                if (cut != Py_None)
                    *cutoff = cutoff_value;
            });
    }
    if (failed) {
        *cutoff = entry_cutoff;
        *reject = 1;
    }
}

void legacy_mipthread_trampoline(KRVNprob prob, void *data, KRVNprob threadprob)
{
    GilStateGuard gil;
    LegacyCall call(prob, nullptr, data, word(52));
    // The worker's problem is a temporary problem of its own around the worker's handle, so
    // that its views answer for the worker.
    CallbackWrapperGuard thread_problem;
    run_legacy_call(
        call,
        [&](LegacyCall &c) -> PyObject * {
            if (make_callback_wrapper(&thread_problem.slot, c.owning_problem(), threadprob,
                                      nullptr) != 0)
                return nullptr;
            return argument_tuple(c, thread_problem.slot);
        },
        [&](PyObject *) { destroy_callback_wrapper(&thread_problem.slot); });
}

void legacy_chgbranchobject_trampoline(KRVNprob prob, void *data, KRVNbranchobject obranch,
                                       KRVNbranchobject *newobject)
{
    GilStateGuard gil;
    LegacyCall call(prob, nullptr, data, word(42));
    run_legacy_call(
        call,
        [&](LegacyCall &c) -> PyObject * {
            // The library's candidate (None when there is none), lent for the call.
            c.lent =
                lend_candidate_branchobj(reinterpret_cast<ProblemObject *>(c.temporary()), obranch);
            if (!c.lent)
                return nullptr;
            return argument_tuple(c, c.lent);
        },
        [&](PyObject *r) {
            // The candidate returned goes back as it is; then, whatever the callable did,
            // the lent object holds the library's candidate no longer.
            if (r != Py_None && r == call.lent)
                *newobject = obranch;
            else
                rule_branchobj(r, newobject, "chgbranchobject");
            release_branchobj(&call.lent);
        });
}

// Kind, native entry point. The native signatures are those of KRVNaddcb<word>.
const LegacyEntryPoint kLegacyKinds[] = {
    {40, entry_point(&dispatch_to_parameter<40>)},  // bariteration: *barrier_action
    {41, entry_point(&dispatch_to_result<41, 2>)},  // barlog
    {42, entry_point(&legacy_chgbranchobject_trampoline)},
    {43, entry_point(&dispatch_to_result<43, 2>)},  // cutlog
    {44, entry_point(&legacy_cutround_trampoline)},
    {45, entry_point(&notify<45>)},  // destroymt
    {46, entry_point(&legacy_gapnotify_trampoline)},
    {47, entry_point(&dispatch_to_result<47, 2>)},  // miplog
    {48, entry_point(&notify<48>)},                 // infnode
    {49, entry_point(&notify<49>)},                 // intsol
    {50, entry_point(&dispatch_to_result<50, 0>)},  // lplog: 0 after a failure
    {51, entry_point(&legacy_message_trampoline)},
    {52, entry_point(&legacy_mipthread_trampoline)},
    {53, entry_point(&notify<53, int, int, int>)},  // newnode: parent, node, branch
    {54, entry_point(&notify<54, int>)},            // nodecutoff: node
    {55, entry_point(&notify<55>)},                 // nodelpsolved
    {56, entry_point(&dispatch_to_parameter<56>)},  // optnode: *infeas
    {57, entry_point(&legacy_preintsol_trampoline)},
    {58, entry_point(&dispatch_to_parameter<58>)},      // prenode: *nodinfeas
    {59, entry_point(&notify<59, const char *, int>)},  // usersolnotify: solname, status
    {60, entry_point(&dispatch_to_result<60, 2>)},      // checktime
    {61, entry_point(&notify<61>)},                     // beforeobjective
    {62, entry_point(&notify<62>)},                     // afterobjective
    {63, entry_point(&notify<63>)},                     // presolve
};
static_assert(sizeof kLegacyKinds / sizeof kLegacyKinds[0] == kLegacyKindCount);

}  // namespace

void dispatch_legacy_callback(KRVNprob prob, KNLPprob knlp, void *entry, int *target, int mode,
                              const char *name)
{
    GilStateGuard gil;
    bool failed;
    {
        LegacyCall call(prob, knlp, entry, name);
        failed = run_legacy_call(
            call, [](LegacyCall &c) { return argument_tuple(c); },
            [&](PyObject *r) {
                if (target)
                    *target = loose_int(r);
            });
    }
    if (failed && target && mode == 2)
        *target = 1;
}

void *legacy_trampoline(int kind)
{
    return find_entry_point(kLegacyKinds, kind);
}

int strongbranchsolve_trampoline(KRVNprob prob, void *data, int bndidx)
{
    GilStateGuard gil;
    int value = 0;
    bool failed;
    {
        LegacyCall call(prob, nullptr, data, "strongbranchsolve");
        failed = run_legacy_call(
            call, [&](LegacyCall &c) { return argument_tuple(c, bndidx); },
            [&](PyObject *r) {
                if (r == Py_None)
                    return;
                if (!PyLong_Check(r))
                    throw_interface_error(
                        "Problem in strongbranchsolve callback: must return "
                        "an integer or None");
                value = conv_obj2int32(r);
            });
    }
    return failed ? -1 : value;
}

}  // namespace korvex
