// Process-wide state of the library (see environment.h): start counts, environment message
// handlers, settings, the environment last error.
#include "core/environment.h"

#include "base/text.h"
#include "core/frame.h"

#include <atomic>

namespace krvn {

Environment &env()
{
    static auto *e = new Environment();  // never destroyed: threads may outlive static teardown
    return *e;
}

namespace {

// The environment last error: one global record plus a per-thread copy, so that a thread reads
// its own failure even when another thread fails meanwhile. The global record is never
// destroyed, as env().
struct GlobalError {
    std::mutex mutex;
    EnvError error;
};
GlobalError &global_error()
{
    static auto *g = new GlobalError();
    return *g;
}
thread_local EnvError t_error;

constexpr size_t kMaxEnvError = 2047;

}  // namespace

EnvError env_error()
{
    if (t_error.set)
        return t_error;
    std::lock_guard<std::mutex> g(global_error().mutex);
    return global_error().error;
}

void set_env_error(int code, const std::string &text)
{
    std::string t = error_text(text, kMaxEnvError);
    t_error = EnvError{code, t, true};
    std::lock_guard<std::mutex> g(global_error().mutex);
    global_error().error = EnvError{code, std::move(t), true};
}

bool environment_started()
{
    std::lock_guard<std::mutex> g(env().mutex);
    return env().krvn_starts > 0;
}

int debug_mode()
{
    std::lock_guard<std::mutex> g(env().mutex);
    return env().debug;
}

void send_to_env_handlers(void *object, const char *msg, int msgtype, int msgnumber)
{
    std::vector<std::shared_ptr<HandlerEntry>> list;
    {
        std::lock_guard<std::mutex> g(env().mutex);
        if (env().handlers.empty())
            return;
        list = env().handlers;
    }
    // A pointer-sized number of the producing thread.
    static std::atomic<uintptr_t> next_thread_number{1};
    thread_local uintptr_t thread_number = next_thread_number++;
    for (const auto &e : list)
        if (e->alive.load())
            e->h(object, e->userdata, reinterpret_cast<void *>(thread_number), msg, msgtype,
                 msgnumber);
}

}  // namespace krvn
