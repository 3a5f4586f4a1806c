// User-function registration, KNLPsetfunctionerror and the evaluation scopes.
//
// The model keeps the names of the registered user functions (name space 7, attribute 12007);
// the callable part (function pointer, kind, argument count, user data) is kept here, keyed by
// the problem record and checked against the names on every read: an entry whose name no longer
// matches (the nonlinear data was replaced or cleared) is dropped and reads as "not callable".
#include "nonlinear/userfunc.h"

#include <map>
#include <memory>
#include <mutex>

#include "core/registry.h"
#include "krvn.h"

namespace krvn {
namespace nl {

namespace {

struct Slot {
    std::weak_ptr<Problem> owner;  // tells a live record from a new one at the same address
    std::vector<UserFunction> funcs;
};

std::mutex table_mutex;
std::map<const Problem *, Slot> table;

// Brings the entries in line with the model's names: an entry per name, placeholders (not
// callable) where the name differs from the one registered.
void reconcile(std::vector<UserFunction> &funcs, const std::vector<std::string> &names) {
    if (funcs.size() > names.size()) funcs.resize(names.size());
    for (size_t k = 0; k < funcs.size(); ++k)
        if (funcs[k].name != names[k]) funcs[k] = UserFunction{names[k], 2, -1, nullptr, nullptr};
    while (funcs.size() < names.size())
        funcs.push_back(UserFunction{names[funcs.size()], 2, -1, nullptr, nullptr});
}

// The live slot of `p`, or nullptr (table_mutex held).
Slot *find_slot(const Problem &p) {
    auto it = table.find(&p);
    if (it == table.end()) return nullptr;
    if (it->second.owner.lock().get() != &p) {
        table.erase(it);
        return nullptr;
    }
    return &it->second;
}

// Entries of problems that no longer exist.
void sweep() {
    for (auto it = table.begin(); it != table.end();)
        it = it->second.owner.expired() ? table.erase(it) : std::next(it);
}

thread_local EvalScope *innermost = nullptr;

}  // namespace

std::vector<UserFunction> user_functions(const Problem &p) {
    std::vector<UserFunction> funcs;
    {
        std::lock_guard<std::mutex> g(table_mutex);
        if (Slot *slot = find_slot(p)) funcs = slot->funcs;
    }
    reconcile(funcs, p.model.nlp.userfunc_names);
    return funcs;
}

std::vector<int> user_function_nargs(const Problem &p) {
    std::vector<int> n;
    for (const UserFunction &f : user_functions(p)) n.push_back(f.func ? f.nargs : -1);
    return n;
}

EvalScope::EvalScope(const Problem &p) : problem_(&p), outer_(innermost) { innermost = this; }

EvalScope::~EvalScope() { innermost = outer_; }

bool EvalScope::mark_failed(const Problem &p) {
    for (EvalScope *s = innermost; s; s = s->outer_)
        if (s->problem_ == &p) {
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
    std::shared_ptr<Problem> owner = registry::companion(nlp);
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
        std::string copy(name);  // the caller's text is borrowed
        std::lock_guard<std::mutex> g(nl::table_mutex);
        nl::sweep();
        nl::Slot *slot = nl::find_slot(p);
        if (!slot) slot = &nl::table.emplace(&p, nl::Slot{owner, {}}).first->second;
        std::vector<nl::UserFunction> &funcs = slot->funcs;
        nl::reconcile(funcs, p.model.nlp.userfunc_names);
        funcs.reserve(funcs.size() + 1);
        p.model.nlp.userfunc_names.push_back(copy);
        funcs.push_back(nl::UserFunction{std::move(copy), functype, nargs, func, userdata});
        *index = static_cast<int>(funcs.size());
    });
}

int KNLPsetfunctionerror(KNLPprob nlp) {
    return nlp_call(nlp, "KNLPsetfunctionerror", Access::Query, [&](Problem &p) {
        if (!nl::EvalScope::mark_failed(p))
            fail(kState, "no user function evaluation is in progress on this thread");
    });
}
