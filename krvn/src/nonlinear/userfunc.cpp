// User-function registration, KNLPsetfunctionerror and the evaluation scopes.
//
// The registrations live in the model's nonlinear store, a record (kind, argument count,
// function, user data) beside each name of name space 7, so that they are carried, replaced and
// cleared together with the rest of the nonlinear data.
#include "core/frame.h"
#include "nonlinear/userfunc.h"

#include "krvn.h"
#include "multistart/pool.h"

namespace krvn {
namespace nl {

namespace {

thread_local EvalScope *innermost = nullptr;

}  // namespace

std::vector<UserFunction> user_functions(const Problem &p) {
    const NonlinearStore &s = p.model.nlp;
    std::vector<UserFunction> funcs(s.userfunc_names.size());
    for (size_t k = 0; k < funcs.size(); ++k) {
        if (k < s.userfuncs.size()) static_cast<UserFunctionRecord &>(funcs[k]) = s.userfuncs[k];
        funcs[k].name = s.userfunc_names[k];
    }
    return funcs;
}

std::vector<int> user_function_nargs(const Problem &p) {
    std::vector<int> n;
    for (const UserFunction &f : user_functions(p)) n.push_back(f.func ? f.nargs : -1);
    return n;
}

void keep_own_user_functions(NonlinearStore &incoming, const NonlinearStore &own) {
    incoming.userfuncs.resize(incoming.userfunc_names.size());
    for (size_t k = 0; k < incoming.userfuncs.size(); ++k) {
        UserFunctionRecord &u = incoming.userfuncs[k];
        const bool agrees = k < own.userfuncs.size() && k < own.userfunc_names.size() &&
                            own.userfuncs[k].func &&
                            own.userfunc_names[k] == incoming.userfunc_names[k] &&
                            own.userfuncs[k].type == u.type && own.userfuncs[k].nargs == u.nargs;
        if (agrees) {
            u = own.userfuncs[k];
        } else {
            u.func = nullptr;
            u.userdata = nullptr;
        }
    }
}

EvalScope::EvalScope(const Problem &p) : problem_(&p), outer_(innermost) { innermost = this; }

EvalScope::~EvalScope() { innermost = outer_; }

bool EvalScope::mark_failed(const Problem &p) {
    // A multistart job's copy evaluates the user functions of the problem it was copied from,
    // which report their failures on that problem.
    auto belongs = [&p](const Problem *q) {
        return q == &p || (q->ms_pool && q->ms_pool->origin == &p);
    };
    for (EvalScope *s = innermost; s; s = s->outer_)
        if (belongs(s->problem_)) {
            s->failed_ = true;
            return true;
        }
    return false;
}

}  // namespace nl
}  // namespace krvn

using namespace krvn;

int KNLPadduserfunction(KNLPprob nlp, const char *name, int functype, int nargs, int nreturns,
                        int options, void *func, void *userdata, int *index) {
    return nlp_call(nlp, "KNLPadduserfunction", Access::Change, [&](Problem &p) {
        if (!name) fail(kInvalid, "name is NULL");
        if (!*name) fail(kInvalid, "name is empty");
        if (functype != KRVN_USERFUNC_VALUE && functype != KRVN_USERFUNC_DERIVATIVES)
            fail(kInvalid, "function type %d is not %d (value) or %d (value and derivatives)",
                 functype, KRVN_USERFUNC_VALUE, KRVN_USERFUNC_DERIVATIVES);
        if (nargs < 1) fail(kInvalid, "argument count %d is below 1", nargs);
        if (nreturns != 1) fail(kInvalid, "return count %d is not 1", nreturns);
        if (options != 0) fail(kInvalid, "options %d are not 0", options);
        if (!func) fail(kInvalid, "func is NULL");
        if (!index) fail(kInvalid, "index is NULL");
        NonlinearStore &s = p.model.nlp;
        s.userfuncs.resize(s.userfunc_names.size());
        s.userfunc_names.reserve(s.userfunc_names.size() + 1);
        s.userfuncs.reserve(s.userfuncs.size() + 1);
        s.userfunc_names.emplace_back(name);  // the caller's text is borrowed
        s.userfuncs.push_back(UserFunctionRecord{functype, nargs, func, userdata});
        *index = static_cast<int>(s.userfuncs.size());
    });
}

int KNLPsetfunctionerror(KNLPprob nlp) {
    return nlp_call(nlp, "KNLPsetfunctionerror", Access::Query, [&](Problem &p) {
        if (!nl::EvalScope::mark_failed(p))
            fail(kState, "no user function evaluation is in progress on this thread");
    });
}
