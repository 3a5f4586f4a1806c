// Native entry points of the deprecated nonlinear-solver kinds (setcb<word>, kinds 64-85).
// The nonlinear solver calls each with its own handle (the companion of the problem, or of a
// multistart job's copy); the optimizer handle it belongs to is looked up through the
// companion's pointer attribute before the interpreter is taken. The callable gets a
// temporary problem around both handles and the registration's data, then the kind's own
// arguments; its answer is turned into the old return convention of the kind. After any
// failure the exception is parked on the owning problem and the nonlinear solve is stopped.
//
// The kinds are one table (kNonlinearKinds): those without arguments of their own run on the
// shared dispatcher, the others are small functions here.
#include "callbacks/call_scope.h"
#include "callbacks/legacy_dispatch.h"
#include "callbacks/legacy_trampolines.h"
#include "callbacks/registry.h"
#include "model/operands.h"
#include "module/convert.h"
#include "module/errors.h"

namespace korvex {
namespace {

/// Attribute of the companion that holds the optimizer problem it belongs to.
constexpr int kOwnerHandleAttribute = 12601;

/// The optimizer handle of a companion; null when the companion does not say. A library call
/// made without the interpreter.
KRVNprob optimizer_of(KNLPprob knlp)
{
    void *owner = nullptr;
    if (knlp)
        KNLPgetptrattrib(knlp, kOwnerHandleAttribute, &owner);
    return static_cast<KRVNprob>(owner);
}

/// Fails the call with SolverError `text`.
[[noreturn]] void refuse_answer(const char *text)
{
    PyErr_SetString(SolverError, text);
    throw_pending();
}

/// Python's truth value of the answer; a truth test that raises fails the call.
int truth_of(PyObject *result)
{
    const int truth = PyObject_IsTrue(result);
    if (truth < 0)
        throw_pending();
    return truth;
}

// ---- Kinds on the dispatcher ----------------------------------------------------------------

/// The callable's integer is the entry point's result: 0 after a failure, or 1 with Mode 2
/// (the stop kinds iterstart and iterend).
template <int Mode>
int dispatch_nonlinear(KNLPprob knlp, void *data, const char *name)
{
    int result = 0;
    dispatch_legacy_callback(optimizer_of(knlp), knlp, data, &result, Mode, name);
    return result;
}

#define KORVEX_NONLINEAR_DISPATCH(word, mode)                     \
    int legacy_nlp_##word##_trampoline(KNLPprob knlp, void *data) \
    {                                                             \
        return dispatch_nonlinear<mode>(knlp, data, #word);       \
    }

KORVEX_NONLINEAR_DISPATCH(cascadeend, 3)
KORVEX_NONLINEAR_DISPATCH(cascadestart, 1)
KORVEX_NONLINEAR_DISPATCH(construct, 1)
KORVEX_NONLINEAR_DISPATCH(destroy, 3)
KORVEX_NONLINEAR_DISPATCH(iterend, 2)
KORVEX_NONLINEAR_DISPATCH(iterstart, 2)
KORVEX_NONLINEAR_DISPATCH(slpend, 1)
KORVEX_NONLINEAR_DISPATCH(slpnode, 1)
KORVEX_NONLINEAR_DISPATCH(slpstart, 1)
#undef KORVEX_NONLINEAR_DISPATCH

int legacy_nlp_intsol_trampoline(KNLPprob knlp, void *data)
{
    return dispatch_nonlinear<3>(knlp, data, "slpintsol");
}

/// The callable's integer goes to the solver's out-parameter, which is also the result; after
/// a failure the out-parameter keeps what the solver put there.
int node_trampoline(KNLPprob knlp, void *data, int *infeasible, const char *name)
{
    int local = 0;
    int *target = infeasible ? infeasible : &local;
    dispatch_legacy_callback(optimizer_of(knlp), knlp, data, target, 1, name);
    return *target;
}

int legacy_nlp_optnode_trampoline(KNLPprob knlp, void *data, int *infeasible)
{
    return node_trampoline(knlp, data, infeasible, "optnode");
}

int legacy_nlp_prenode_trampoline(KNLPprob knlp, void *data, int *infeasible)
{
    return node_trampoline(knlp, data, infeasible, "prenode");
}

// ---- Kinds with arguments or results of their own -------------------------------------------

/// One call: `accept` turns the answer into the success value. `failure` after a failure.
template <class Build, class Accept>
int run_nonlinear(KNLPprob knlp, void *data, const char *name, int failure, Build &&build,
                  Accept &&accept)
{
    KRVNprob prob = optimizer_of(knlp);
    GilStateGuard gil;
    int value = failure;
    bool failed;
    {
        LegacyCall call(prob, knlp, data, name);
        failed = run_legacy_call(call, build, [&](PyObject *r) { value = accept(r); });
    }
    return failed ? failure : value;
}

/// Kinds whose answer counts by its truth value: 1 or 0, -1 after a failure.
template <class... A>
int truth_call(KNLPprob knlp, void *data, const char *name, A... extras)
{
    return run_nonlinear(
        knlp, data, name, -1, [&](LegacyCall &c) { return argument_tuple(c, extras...); },
        [](PyObject *r) { return truth_of(r); });
}

int legacy_nlp_cascadevar_trampoline(KNLPprob knlp, void *data, int col)
{
    return truth_call(knlp, data, "cascadevar", col);
}

int legacy_nlp_cascadevarfail_trampoline(KNLPprob knlp, void *data, int col)
{
    return truth_call(knlp, data, "cascadevarfail", col);
}

int legacy_nlp_coefevalerror_trampoline(KNLPprob knlp, void *data, int row, int col)
{
    return truth_call(knlp, data, "coefevalerror", row, col);
}

int legacy_nlp_drcol_trampoline(KNLPprob knlp, void *data, int /*col*/, int detcol, double detval,
                                double *newvalue, double lb, double ub)
{
    return run_nonlinear(
        knlp, data, "drcol", -1,
        [&](LegacyCall &c) { return argument_tuple(c, detcol, detval, lb, ub); },
        [&](PyObject *r) {
            if (r == Py_None)
                return 0;
            if (!is_number_operand(r))
                refuse_answer("drcol callback must return a number or None");
            const double value = number_value(r);
            if (value == -1.0 && PyErr_Occurred())
                throw_pending();
            if (newvalue)
                *newvalue = value;
            return 1;
        });
}

int legacy_nlp_itervar_trampoline(KNLPprob knlp, void *data, int col)
{
    return run_nonlinear(
        knlp, data, "itervar", 0, [&](LegacyCall &c) { return argument_tuple(c, col); },
        [](PyObject *r) {
            if (!is_integer_object(r))
                refuse_answer("itervar callback did not return an integer");
            return static_cast<int>(conv_obj2int32(r));
        });
}

/// A multistart job event: the callable gets the job's object (None for a job without one)
/// and its description; an integer answer goes to *status, None leaves it.
int job_trampoline(KNLPprob knlp, void *data, void *jobdata, const char *description, int *status,
                   const char *name, const char *refusal)
{
    return run_nonlinear(
        knlp, data, name, -1,
        [&](LegacyCall &c) {
            return argument_tuple(c, static_cast<PyObject *>(jobdata), description);
        },
        [&](PyObject *r) {
            if (r == Py_None)
                return 0;
            if (!is_integer_object(r))
                refuse_answer(refusal);
            const int value = conv_obj2int32(r);
            if (status)
                *status = value;
            return 0;
        });
}

int legacy_nlp_msjobend_trampoline(KNLPprob knlp, void *data, void *jobdata,
                                   const char *description, int *status)
{
    return job_trampoline(knlp, data, jobdata, description, status, "msjobend",
                          "msjobend callback must return an integer or None");
}

int legacy_nlp_msjobstart_trampoline(KNLPprob knlp, void *data, void *jobdata,
                                     const char *description, int *status)
{
    return job_trampoline(knlp, data, jobdata, description, status, "msjobstart",
                          "msjobstart callback must return an integer or None");
}

int legacy_nlp_mswinner_trampoline(KNLPprob knlp, void *data, void *jobdata,
                                   const char *description)
{
    return run_nonlinear(
        knlp, data, "mswinner", -1,
        [&](LegacyCall &c) {
            return argument_tuple(c, static_cast<PyObject *>(jobdata), description);
        },
        [](PyObject *) { return 0; });
}

int legacy_nlp_preupdatelinearization_trampoline(KNLPprob knlp, void *data, int *when)
{
    const int current = when ? *when : 0;
    return run_nonlinear(
        knlp, data, "preupdatelinearization", -1,
        [&](LegacyCall &c) { return argument_tuple(c, current); },
        [&](PyObject *r) {
            const int again = truth_of(r);
            if (when)
                *when = again;
            return 0;
        });
}

void legacy_nlp_message_trampoline(KNLPprob knlp, void *data, const char *msg, int /*len*/,
                                   int msgtype)
{
    run_nonlinear(
        knlp, data, "message", 0, [&](LegacyCall &c) { return argument_tuple(c, msg, msgtype); },
        [](PyObject *) { return 0; });
}

// Kind, native entry point. The native signatures are those of KNLPsetcb<word>.
const LegacyEntryPoint kNonlinearKinds[] = {
    {64, entry_point(&legacy_nlp_cascadeend_trampoline)},
    {65, entry_point(&legacy_nlp_cascadestart_trampoline)},
    {66, entry_point(&legacy_nlp_cascadevar_trampoline)},
    {67, entry_point(&legacy_nlp_cascadevarfail_trampoline)},
    {68, entry_point(&legacy_nlp_coefevalerror_trampoline)},
    {69, entry_point(&legacy_nlp_construct_trampoline)},
    {70, entry_point(&legacy_nlp_destroy_trampoline)},
    {71, entry_point(&legacy_nlp_drcol_trampoline)},
    {72, entry_point(&legacy_nlp_iterend_trampoline)},
    {73, entry_point(&legacy_nlp_iterstart_trampoline)},
    {74, entry_point(&legacy_nlp_itervar_trampoline)},
    {75, entry_point(&legacy_nlp_msjobend_trampoline)},
    {76, entry_point(&legacy_nlp_msjobstart_trampoline)},
    {77, entry_point(&legacy_nlp_mswinner_trampoline)},
    {78, entry_point(&legacy_nlp_preupdatelinearization_trampoline)},
    {79, entry_point(&legacy_nlp_slpend_trampoline)},
    {80, entry_point(&legacy_nlp_slpnode_trampoline)},
    {81, entry_point(&legacy_nlp_slpstart_trampoline)},
    {82, entry_point(&legacy_nlp_message_trampoline)},
    {83, entry_point(&legacy_nlp_intsol_trampoline)},
    {84, entry_point(&legacy_nlp_optnode_trampoline)},
    {85, entry_point(&legacy_nlp_prenode_trampoline)},
};
static_assert(sizeof kNonlinearKinds / sizeof kNonlinearKinds[0] ==
              kCallbackKindCount - kFirstNonlinearLegacyKind);

}  // namespace

void *legacy_nonlinear_trampoline(int kind)
{
    return find_entry_point(kNonlinearKinds, kind);
}

}  // namespace korvex
