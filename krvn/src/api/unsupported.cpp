// Failure path of functions that are declared but not built yet (see unsupported.h).
#include "api/unsupported.h"

#include "core/frame.h"
#include "core/problem.h"
#include "core/registry.h"

#include <string>

namespace krvn {

// The text goes to the object the handle belongs to. The environment's error takes it when the
// kind is not handled or the registry finds no object. The result is kUnsupported either way.
int unsupported(const char *fn, const void *handle, int kind)
{
    const std::string text = std::string(fn) + ": not supported yet";
    std::shared_ptr<Problem> pair;
    switch (kind) {
    case kHandleProblem:
        pair = registry::problem(static_cast<KRVNprob>(const_cast<void *>(handle)));
        break;
    case kHandleNlp:
        pair = registry::companion(static_cast<KNLPprob>(const_cast<void *>(handle)));
        break;
    case kHandleBranchObject:
        // A branch object keeps an error of its own, so this case returns at once; an unknown one
        // leaves `pair` empty and ends in the environment's error.
        if (auto bo = registry::branch_object(
                static_cast<KRVNbranchobject>(const_cast<void *>(handle)))) {
            bo->error.set(kUnsupported, text);
            return kUnsupported;
        }
        break;
    default: break;
    }
    if (pair)
        pair->error.set(kUnsupported, text);
    else
        set_env_error(kUnsupported, text);
    return kUnsupported;
}

}  // namespace krvn
