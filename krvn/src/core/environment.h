// Process-wide state of the library: start counts, environment message handlers, settings, the
// environment last error. The environment functions (api/environment.cpp) read and change it.
#pragma once

#include "krvn.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krvn {

using EnvHandler = int (*)(void *, void *, void *, const char *, int, int);

struct HandlerEntry {
    EnvHandler h;
    void *userdata;
    int priority;
    uint64_t seq;  // registration order
    std::atomic<bool> alive{true};
    bool prints_only = false;  // calls no function on a problem while it is solved
};

struct Environment {
    std::mutex mutex;
    int krvn_starts = 0;
    int knlp_starts = 0;
    // Kept in calling order: decreasing priority, ties in registration order.
    std::vector<std::shared_ptr<HandlerEntry>> handlers;
    int checked = 1;
    int debug = 0;
    int compute = -1;
    int arch = 0;
    uint64_t next_seq = 0;
};

// The process's environment (never destroyed: threads may outlive static teardown).
Environment &env();

// The environment last error.
struct EnvError {
    int code = 0;
    std::string text;
    bool set = false;
};

// The environment last error as this thread sees it: its own last failure when it had one,
// else the process's last one.
EnvError env_error();

// True while KRVNinit has been called more often than KRVNfree.
bool environment_started();

// Delivers one line to every environment handler in calling order (object = a KRVNprob, or
// NULL for environment-level text). msg NULL with msgnumber 0 is the flush notice.
void send_to_env_handlers(void *object, const char *msg, int msgtype, int msgnumber);

// Debug mode value (KRVN_ge_setdebugmode).
int debug_mode();

}  // namespace krvn
