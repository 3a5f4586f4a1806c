// User functions registered on a problem pair (KNLPadduserfunction) and the per-thread record of
// the evaluation in progress (KNLPsetfunctionerror).
#pragma once

#include "core/problem.h"

#include <string>
#include <vector>

namespace krvn {
namespace nl {

// A registered user function with its name; token value k + 1 refers to entry k.
struct UserFunction : UserFunctionRecord {
    std::string name;
};

// The user functions of the pair, one per name of name space 7. Call under the pair lock.
std::vector<UserFunction> user_functions(const Problem &p);

// Prepares nonlinear data copied from another problem for installation over `own`: each
// registration k of `incoming` is replaced by own's registration k where that agrees with it
// (same name, kind and argument count), and is otherwise left without a callable. The copy so
// never calls functions (or user data) that belong to the other problem.
void keep_own_user_functions(NonlinearStore &incoming, const NonlinearStore &own);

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
