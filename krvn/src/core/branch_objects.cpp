// Branching-object handles: creation, destruction and their last errors. The branch contents
// and their use in the search live with the branch-and-bound.
#include <atomic>

#include "core/problem.h"
#include "core/registry.h"
#include "core/text.h"

using namespace krvn;

namespace {
// Atomic, so that creates running in parallel draw different ids. Ids start at 1, and destroying
// an object does not give its id back.
std::atomic<int> g_next_branch_id{1};
}

// A failed create leaves *bo unwritten and draws no id, since the counter is only advanced after
// both checks.
int KRVN_bo_create(KRVNbranchobject *bo, KRVNprob prob, int isoriginal) {
    (void)isoriginal;  // presolve keeps the original numbering
    if (!bo) {
        set_env_error(kInvalid, "KRVN_bo_create: bo is NULL");
        return kInvalid;
    }
    auto pair = registry::problem(prob);
    if (!pair) {
        set_env_error(kInvalid, "KRVN_bo_create: invalid problem handle");
        return kInvalid;
    }
    *bo = registry::add_branch_object(pair, g_next_branch_id++);
    return kOk;
}

int KRVN_bo_destroy(KRVNbranchobject bo) {
    auto obj = registry::branch_object(bo);
    // An object flagged library_owned is refused just like an unknown handle, so a caller cannot
    // remove it from the registry through this call.
    if (!obj || obj->library_owned) {
        set_env_error(kInvalid, "KRVN_bo_destroy: invalid or library-owned branching object");
        return kInvalid;
    }
    registry::remove_branch_object(bo);
    return kOk;
}

int KRVN_bo_getlasterror(KRVNbranchobject bo, int *code, char *text, int maxbytes, int *len) {
    auto obj = registry::branch_object(bo);
    // Without an object there is nowhere to keep the error, so it goes to the environment; text is
    // emptied when it has room, while code and len stay unwritten.
    if (!obj) {
        if (text && maxbytes > 0) text[0] = '\0';
        set_env_error(kInvalid, "KRVN_bo_getlasterror: invalid branching object");
        return kInvalid;
    }
    if (!text || maxbytes < 1) {
        obj->error.set(kInvalid, "KRVN_bo_getlasterror: text is NULL or maxbytes < 1");
        return kInvalid;
    }
    int n = obj->error.copy_text(text, maxbytes, code);
    if (len) *len = n;
    return kOk;
}
