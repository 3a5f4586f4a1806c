// Process-wide state of the library: start counts, environment message handlers, settings.
#pragma once

#include <string>

#include "krvn.h"

namespace krvn {

// True while KRVNinit has been called more often than KRVNfree.
bool environment_started();

// Delivers one line to every environment handler in calling order (object = a KRVNprob, or
// NULL for environment-level text). msg NULL with msgnumber 0 is the flush notice.
void send_to_env_handlers(void *object, const char *msg, int msgtype, int msgnumber);

// Debug mode value (KRVN_ge_setdebugmode).
int debug_mode();

}  // namespace krvn
