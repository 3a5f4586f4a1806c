// KRVNtriggerrestart: a callback of a running branch-and-bound asks for the search to start
// again from the root (the incumbent, the cutoff and the managed cuts stay).
#include "controls/catalogue.h"
#include "controls/control_values.h"
#include "core/frame.h"
#include "search/node_events.h"

using namespace krvn;

int KRVNtriggerrestart(KRVNprob prob, int *status)
{
    return problem_call(prob, "KRVNtriggerrestart", Access::Change, [&](Problem &p) {
        if (!status)
            fail(kInvalid, "status is NULL");
        SearchContext *ctx = p.search;
        const bool allowed = p.controls.int_value(ctrl::miprestart) != 0;
        if (!ctx || !allowed || ctx->restarts >= kMaxRestarts) {
            *status = 1;  // denied: no search running, restarts switched off, or too many
            return;
        }
        if (!ctx->restart)
            ++ctx->restarts;
        ctx->restart = true;
        *status = 0;
    });
}
