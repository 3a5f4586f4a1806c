// User functions registered on a problem pair (KNLPadduserfunction) and the per-thread record of
// the evaluation in progress (KNLPsetfunctionerror).
#pragma once

#include <string>
#include <vector>

#include "core/problem.h"

namespace krvn {
namespace nl {

// A registered user function; token value k + 1 refers to entry k.
struct UserFunction {
    std::string name;
    int type = 2;  // 2 value only (KNLPuserfunc_value), 5 with derivatives (KNLPuserfunc_deriv)
    int nargs = 1;
    void *func = nullptr;  // nullptr: known by name only (e.g. after a copy), not callable
    void *userdata = nullptr;
};

// The user functions of the pair, one per name of name space 7. Call under the pair lock.
std::vector<UserFunction> user_functions(const Problem &p);

// Argument counts for formula validation (-1 for an entry that cannot be called).
std::vector<int> user_function_nargs(const Problem &p);

// Marks an evaluation running on this thread, so that KNLPsetfunctionerror called from inside a
// user function reaches it. Scopes nest (a user function may evaluate another formula).
class EvalScope {
public:
    explicit EvalScope(const Problem &p);
    ~EvalScope();
    EvalScope(const EvalScope &) = delete;
    EvalScope &operator=(const EvalScope &) = delete;

    bool failed() const { return failed_; }
    void clear() { failed_ = false; }
    // Marks the innermost evaluation of `p` on this thread as failed; false if there is none.
    static bool mark_failed(const Problem &p);

private:
    const Problem *problem_;
    EvalScope *outer_;
    bool failed_ = false;
};

}  // namespace nl
}  // namespace krvn
