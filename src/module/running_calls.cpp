// The list of guarded library calls in progress and the exit handler that empties it before
// the interpreter finalises (see running_calls.h).
#include "module/running_calls.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace korvex {

namespace {

// The list and the closing state. Never destroyed: threads held at exit still read it while
// the process's static data is torn down.
struct CallList {
    std::mutex mutex;
    std::condition_variable left;  // a call left the library (waited on at exit)
    RunningCall *head = nullptr;   // the long operations (under the lock)
    std::atomic<int> inside{0};    // all calls in the library
    std::atomic<bool> closing{false};  // the exit handler ran
    std::thread::id closing_thread;  // the thread that ran it (it finalises the interpreter)
};

CallList &calls()
{
    static auto *list = new CallList();
    return *list;
}

// The number given to the long operation listed last (under the list's lock; read without it
// by the SIGINT handler). Constant-initialised, so that a signal may read it at any time.
std::atomic<uint64_t> listings{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "read in a signal handler");

// Guarded calls open on this thread (a callback's calls run inside its solve's call). Read at
// every call: the initial-exec model keeps the access to one load.
thread_local int open_calls __attribute__((tls_model("initial-exec"))) = 0;

// How long the exit handler waits for the running operations to stop: they stop at their next
// interrupt check, which comes within milliseconds; a call that ignores the request for this
// long (a callback that does not return) is left running. The environment variable
// KORVEX_EXIT_WAIT (seconds, a number >= 0) sets another wait: the tests of a callback that
// never returns shorten it.
constexpr double kExitWaitSeconds = 30;
constexpr auto kExitResend = std::chrono::milliseconds(20);

std::chrono::steady_clock::duration exit_wait()
{
    double seconds = kExitWaitSeconds;
    if (const char *text = std::getenv("KORVEX_EXIT_WAIT")) {
        char *end = nullptr;
        const double value = std::strtod(text, &end);
        if (end != text && *end == '\0' && value >= 0 && value <= 1e6)
            seconds = value;
    }
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

// True when the closing process holds this thread instead of letting it into or out of the
// library: not the thread that finalises, and not a library worker (whose search the calling
// thread still waits for).
bool must_wait_at_exit(bool outermost)
{
    return outermost && held_at_exit() && KRVNatthreadexit(nullptr, nullptr) != 0;
}

// The exit handler: asks every running call to stop and waits (without the interpreter, so
// that their callbacks can still run) until each has left the library. From then on no other
// thread enters the library or comes back from it (must_wait_at_exit).
PyObject *finish_library_calls(PyObject *, PyObject *)
{
    CallList &list = calls();
    const std::thread::id self = std::this_thread::get_id();
    const auto wait = exit_wait();  // read while no Python code can change the environment
    Py_BEGIN_ALLOW_THREADS
    std::unique_lock<std::mutex> lock(list.mutex);
    list.closing_thread = self;
    list.closing.store(true);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Asked again at every round: an operation clears requests made before it started.
    while (list.inside.load() > 0 && std::chrono::steady_clock::now() < deadline) {
        for (RunningCall *c = list.head; c; c = c->next)
            c->interrupt(KRVN_STOPTYPE_USER);
        list.left.wait_for(lock, kExitResend);
    }
    lock.unlock();
    Py_END_ALLOW_THREADS
    Py_RETURN_NONE;
}

PyMethodDef finish_def = {"_finish_library_calls", finish_library_calls, METH_NOARGS,
                          "Stops the running library operations before the interpreter ends."};

}  // namespace

RunningCall::RunningCall(KRVNprob prob, void (*fn)()) : prob_(prob)
{
    start(fn);
}

RunningCall::RunningCall(KNLPprob nlp, void (*fn)()) : nlp_(nlp)
{
    start(fn);
}

RunningCall::RunningCall(KRVNbranchobject, void (*fn)())
{
    start(fn);
}

void RunningCall::start(void (*fn)())
{
    outermost_ = open_calls++ == 0;
    long_ = interrupt_signal::is_long_operation(fn);
    stops_on_signal_ = long_ && interrupt_signal::on_main_thread();
}

void RunningCall::enter() noexcept
{
    if (must_wait_at_exit(outermost_))
        wait_for_process_end();
    CallList &list = calls();
    list.inside.fetch_add(1);
    if (!long_)
        return;
    listed_at_ = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> g(list.mutex);
        listing_ = listings.load() + 1;
        listings.store(listing_);
        next = list.head;
        if (next)
            next->prev = this;
        list.head = this;
    }
    // Listed first: a signal that comes at once finds the call to stop.
    if (stops_on_signal_) {
        catches_signal_ = interrupt_signal::catch_signal();
        user_code_around_ = interrupt_signal::suspend_user_code();
    }
}

void RunningCall::leave() noexcept
{
    --open_calls;
    CallList &list = calls();
    if (long_) {
        std::lock_guard<std::mutex> g(list.mutex);
        (prev ? prev->next : list.head) = next;
        if (next)
            next->prev = prev;
    }
    list.inside.fetch_sub(1);
    if (list.closing.load())
        list.left.notify_all();
    if (stops_on_signal_)
        interrupt_signal::resume_user_code(user_code_around_);
    if (catches_signal_)
        interrupt_signal::release_signal();
    if (must_wait_at_exit(outermost_))
        wait_for_process_end();
}

bool RunningCall::raise_caught_signal()
{
    return stops_on_signal_ && interrupt_signal::deliver_caught_signal();
}

void RunningCall::interrupt(int reason) const noexcept
{
    if (prob_)
        KRVNinterrupt(prob_, reason);
    else if (nlp_)
        KNLPinterrupt(nlp_, reason);
}

uint64_t last_listing() noexcept
{
    return listings.load();
}

void interrupt_signalled_calls(int reason, std::chrono::steady_clock::time_point listed_after,
                               uint64_t listed_through)
{
    std::lock_guard<std::mutex> g(calls().mutex);
    for (RunningCall *c = calls().head; c; c = c->next)
        if (c->stops_on_signal() && c->listed_at() >= listed_after &&
            c->listing() <= listed_through)
            c->interrupt(reason);
}

int register_exit_handler()
{
    PyObject *handler = PyCFunction_New(&finish_def, nullptr);
    if (!handler)
        return -1;
    PyObject *atexit = PyImport_ImportModule("atexit");
    PyObject *done = atexit ? PyObject_CallMethod(atexit, "register", "O", handler) : nullptr;
    Py_XDECREF(atexit);
    Py_DECREF(handler);
    if (!done)
        return -1;
    Py_DECREF(done);
    return 0;
}

bool held_at_exit()
{
    if (!calls().closing.load())
        return false;
    std::lock_guard<std::mutex> g(calls().mutex);
    return calls().closing_thread != std::this_thread::get_id();
}

}  // namespace korvex
