// The user functions of a problem and the evaluation scopes (registration and
// KNLPsetfunctionerror in api/nonlinear_userfunc.cpp).
//
// The registrations live in the model's nonlinear store, a record (kind, argument count,
// function, user data) beside each name of name space 7, so that they are carried, replaced and
// cleared together with the rest of the nonlinear data.
#include "nonlinear/userfunc.h"

#include "base/error.h"
#include "krvn.h"
#include "multistart/pool.h"

namespace krvn {
namespace nl {

namespace {

thread_local EvalScope *innermost = nullptr;

}  // namespace

std::vector<UserFunction> user_functions(const Problem &p)
{
    const NonlinearStore &s = p.model.nlp;
    std::vector<UserFunction> funcs(s.userfunc_names.size());
    for (size_t k = 0; k < funcs.size(); ++k) {
        if (k < s.userfuncs.size())
            static_cast<UserFunctionRecord &>(funcs[k]) = s.userfuncs[k];
        funcs[k].name = s.userfunc_names[k];
    }
    return funcs;
}

std::vector<int> user_function_nargs(const Problem &p)
{
    std::vector<int> n;
    for (const UserFunction &f : user_functions(p))
        n.push_back(f.func ? f.nargs : -1);
    return n;
}

void keep_own_user_functions(NonlinearStore &incoming, const NonlinearStore &own)
{
    incoming.userfuncs.resize(incoming.userfunc_names.size());
    for (size_t k = 0; k < incoming.userfuncs.size(); ++k) {
        UserFunctionRecord &u = incoming.userfuncs[k];
        const bool agrees = k < own.userfuncs.size() && k < own.userfunc_names.size() &&
                            own.userfuncs[k].func &&
                            own.userfunc_names[k] == incoming.userfunc_names[k] &&
                            own.userfuncs[k].type == u.type && own.userfuncs[k].nargs == u.nargs;
        if (agrees) {
            u = own.userfuncs[k];
        }
        else {
            u.func = nullptr;
            u.userdata = nullptr;
        }
    }
}

EvalScope::EvalScope(const Problem &p) : problem_(&p), outer_(innermost)
{
    innermost = this;
}

EvalScope::~EvalScope()
{
    innermost = outer_;
}

bool EvalScope::mark_failed(const Problem &p)
{
    // A multistart job's copy, a worker of a search and the copy an IIS search or a repair
    // solves evaluate the user functions of the problem they serve, which report their
    // failures on that problem.
    auto belongs = [&p](const Problem *q) {
        if (q->ms_pool && q->ms_pool->origin == &p)
            return true;
        for (; q; q = q->stop_parent)
            if (q == &p)
                return true;
        return false;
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
