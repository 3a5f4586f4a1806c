// User-function registration (KNLPadduserfunction) and KNLPsetfunctionerror; the registrations
// and the evaluation scopes in nonlinear/userfunc.cpp.
#include "core/frame.h"
#include "krvn.h"
#include "multistart/pool.h"
#include "nonlinear/userfunc.h"

using namespace krvn;

int KNLPadduserfunction(KNLPprob nlp, const char *name, int functype, int nargs, int nreturns,
                        int options, void *func, void *userdata, int *index)
{
    return nlp_call(nlp, "KNLPadduserfunction", Access::Change, [&](Problem &p) {
        // All arguments are checked before the store is touched, so a refused registration adds
        // neither a name nor a record.
        if (!name)
            fail(kInvalid, "name is NULL");
        if (!*name)
            fail(kInvalid, "name is empty");
        if (functype != KRVN_USERFUNC_VALUE && functype != KRVN_USERFUNC_DERIVATIVES)
            fail(kInvalid, "function type %d is not %d (value) or %d (value and derivatives)",
                 functype, KRVN_USERFUNC_VALUE, KRVN_USERFUNC_DERIVATIVES);
        if (nargs < 1)
            fail(kInvalid, "argument count %d is below 1", nargs);
        if (nreturns != 1)
            fail(kInvalid, "return count %d is not 1", nreturns);
        if (options != 0)
            fail(kInvalid, "options %d are not 0", options);
        if (!func)
            fail(kInvalid, "func is NULL");
        if (!index)
            fail(kInvalid, "index is NULL");
        NonlinearStore &s = p.model.nlp;
        // Names and records share one index, but names may outnumber records. With 3 names and 1
        // record, the records are padded to 3, both then grow to 4, and *index is 4, counting from
        // 1.
        s.userfuncs.resize(s.userfunc_names.size());
        // Reserving both first means the later appends need not reallocate, so a failed allocation
        // cannot leave a name without its record.
        s.userfunc_names.reserve(s.userfunc_names.size() + 1);
        s.userfuncs.reserve(s.userfuncs.size() + 1);
        s.userfunc_names.emplace_back(name);  // the caller's text is borrowed
        s.userfuncs.push_back(UserFunctionRecord{functype, nargs, func, userdata});
        *index = static_cast<int>(s.userfuncs.size());
    });
}

int KNLPsetfunctionerror(KNLPprob nlp)
{
    return nlp_call(nlp, "KNLPsetfunctionerror", Access::Query, [&](Problem &p) {
        // mark_failed returns false outside an evaluation, so this call works just from within a
        // running user function, on the same thread.
        if (!nl::EvalScope::mark_failed(p))
            fail(kState, "no user function evaluation is in progress on this thread");
    });
}
