// Ctrl-C during a long library operation on the main thread (see running_calls.h).
//
// The interpreter's own SIGINT handler only sets a flag that Python code reads; a library
// operation never reads it. While a long operation runs on the main thread, the module's
// handler stands in front of the interpreter's: it notes the signal and wakes a relay thread
// (a signal handler may not take the locks an interrupt request needs). The relay asks the
// listed long operations of the main thread that were running when the signal came to stop
// with the user's reason. A call listed after the signal is never asked: the signal belongs to
// the call it interrupted, and the next call (made once its KeyboardInterrupt was caught,
// maybe before the relay got to run) runs undisturbed. When the library has returned, the
// replaced handler is put back and given the signal, and the interpreter's signal handlers
// run: with the default handler the method raises KeyboardInterrupt, and the stopped
// operation's results stay readable.
//
// While the operation runs the user's Python code on the main thread (a callback, a user
// function), the signal is the interpreter's business: the module's handler hands it straight
// to the replaced one, so that the code gets KeyboardInterrupt at once, as Python code would,
// and nothing is relayed. The code's exception then ends the operation as any failure of a
// callback does. A long operation that the code starts takes the signal as above again.
#include "module/running_calls.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <semaphore.h>
#include <unistd.h>

namespace korvex {
namespace interrupt_signal {

namespace {

constexpr auto kResend = std::chrono::milliseconds(10);

struct sigaction replaced;            // the handler in place before catch_signal
std::atomic<bool> caught{false};      // a SIGINT arrived while the module's handler was in place
std::atomic<uint64_t> running_at_signal{0};  // the last call listed when a signal came
siginfo_t caught_info;                // its details, for a replaced handler that takes them
std::atomic<int> user_code{0};        // the user's Python code open on the main thread
sem_t relay_wake;                     // posted by the handler
std::atomic<pid_t> relay_process{0};  // the process whose relay thread runs
std::mutex relay_start;

void call_replaced(int number, siginfo_t *info, void *context)
{
    if (replaced.sa_flags & SA_SIGINFO)
        replaced.sa_sigaction(number, info, context);
    else
        replaced.sa_handler(number);
}

extern "C" void on_sigint(int number, siginfo_t *info, void *context)
{
    if (user_code.load() > 0) {
        call_replaced(number, info, context);  // as if the module's handler were not there
        return;
    }
    const int saved_errno = errno;
    if (info)
        caught_info = *info;
    // The calls listed so far are the ones running (the module's handler is in place only
    // while a listed call runs); a later signal may only widen the set.
    const uint64_t listed = last_listing();
    uint64_t seen = running_at_signal.load();
    while (seen < listed && !running_at_signal.compare_exchange_weak(seen, listed)) {
    }
    caught.store(true);
    sem_post(&relay_wake);
    errno = saved_errno;
}

void relay()
{
    for (;;) {
        while (sem_wait(&relay_wake) != 0) {
        }
        const auto now = std::chrono::steady_clock::now();
        const uint64_t running = running_at_signal.load();
        interrupt_signalled_calls(KRVN_STOPTYPE_USER, {}, running);
        // A call listed just before the signal may not have reached its library entry yet,
        // which clears earlier requests: it is asked once more. Others are not asked again,
        // so that an operation that stops winds down undisturbed; nor is a call listed since.
        std::this_thread::sleep_for(kResend);
        interrupt_signalled_calls(KRVN_STOPTYPE_USER, now - kResend, running);
    }
}

// Starts the relay thread once per process (a forked child starts its own).
bool relay_running()
{
    const pid_t self = getpid();
    if (relay_process.load() == self)
        return true;
    std::lock_guard<std::mutex> g(relay_start);
    if (relay_process.load() == self)
        return true;
    if (sem_init(&relay_wake, 0, 0) != 0)
        return false;
    try {
        std::thread(relay).detach();
    }
    catch (const std::system_error &) {
        return false;
    }
    relay_process.store(self);
    return true;
}

bool is_handler(const struct sigaction &action)
{
    if (action.sa_flags & SA_SIGINFO)
        return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

using Fn = void (*)();

template <class F>
Fn entry(F *f)
{
    return reinterpret_cast<Fn>(f);
}

// The long operations: solves, IIS, repair, the tuner, sensitivity ranges and file reads.
const Fn kLongOperations[] = {
    entry(KRVNoptimize),
    entry(KRVNlpoptimize),
    entry(KRVNmipoptimize),
    entry(KRVNnlpoptimize),
    entry(KRVNiisfirst),
    entry(KRVNiisnext),
    entry(KRVNiisall),
    entry(KRVNiisisolations),
    entry(KRVNrepairinfeas),
    entry(KRVNrepairweightedinfeas),
    entry(KRVNrepairweightedinfeas_witharraysizes),
    entry(KRVNrepairweightedinfeasbounds),
    entry(KRVNrepairweightedinfeasbounds_witharraysizes),
    entry(KRVNtune),
    entry(KRVNtuneprobsetfile),
    entry(KRVNobjsa),
    entry(KRVNobjsa_witharraysizes),
    entry(KRVNrhssa),
    entry(KRVNrhssa_witharraysizes),
    entry(KRVNbndsa),
    entry(KRVNbndsa_witharraysizes),
    entry(KRVNreadprob),
    entry(KRVNrestore),
    entry(KRVNreadslxsol),
    entry(KRVNreadbinsol),
    entry(KRVNreadbasis),
    entry(KRVNreaddirs),
};

}  // namespace

bool is_long_operation(Fn fn)
{
    for (Fn f : kLongOperations)
        if (f == fn)
            return true;
    return false;
}

bool on_main_thread()
{
    return _PyOS_IsMainThread() != 0;
}

void open_user_code()
{
    user_code.fetch_add(1);
}

void close_user_code()
{
    user_code.fetch_sub(1);
}

int suspend_user_code()
{
    return user_code.exchange(0);
}

void resume_user_code(int depth)
{
    user_code.store(depth);
}

bool catch_signal()
{
    struct sigaction current;
    if (sigaction(SIGINT, nullptr, &current) != 0 || !is_handler(current))
        return false;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_sigint)
        return false;  // an outer call of this thread put it in place
    if (!relay_running())
        return false;
    struct sigaction ours = {};
    ours.sa_sigaction = on_sigint;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    if (sigaction(SIGINT, &ours, &replaced) != 0)
        return false;
    return true;
}

void release_signal()
{
    sigaction(SIGINT, &replaced, nullptr);
}

bool deliver_caught_signal()
{
    if (!caught.exchange(false))
        return false;
    // An error already pending (set aside before the call) becomes the context of the
    // signal's exception.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    call_replaced(SIGINT, &caught_info, nullptr);
    if (PyErr_CheckSignals() == 0) {
        PyErr_Restore(type, value, traceback);
        return false;
    }
    if (type) {
        PyErr_NormalizeException(&type, &value, &traceback);
        PyObject *t2, *v2, *tb2;
        PyErr_Fetch(&t2, &v2, &tb2);
        PyErr_NormalizeException(&t2, &v2, &tb2);
        if (value && v2 && value != v2)
            PyException_SetContext(v2, value);  // steals value
        else
            Py_XDECREF(value);
        Py_XDECREF(type);
        Py_XDECREF(traceback);
        PyErr_Restore(t2, v2, tb2);
    }
    return true;
}

}  // namespace interrupt_signal
}  // namespace korvex
