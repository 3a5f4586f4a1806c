// The library calls in progress. Every guarded call is counted here while the interpreter is
// released for it, and the long operations (solves, searches, file reads: the calls that stop
// at an interrupt request) are listed with their handles, so that two events from outside can
// reach them:
//
//   - the interpreter's exit: an exit handler (registered with atexit, so it runs before the
//     interpreter finalises) asks every running operation to stop, waits until each has left
//     the library, and from then on holds any other thread that would enter the library or
//     come back from it until the process ends. No thread runs library code while the
//     interpreter and the static data of the process are torn down.
//   - Ctrl-C on the main thread: while a long operation runs there, a C SIGINT handler of the
//     module stands in front of the interpreter's. It only notes the signal; a relay thread
//     then asks the operation to stop with the user's reason (as problem.interrupt does), and
//     once the interpreter is back the signal is handed to the interpreter's handler, which
//     raises KeyboardInterrupt from the method (interrupt_signal.cpp). While the operation
//     runs the user's Python code on the main thread (a callback, a user function), the
//     signal goes to the interpreter's handler at once: that code gets KeyboardInterrupt as
//     any Python code would, and its failure ends the operation as a callback's exception does
//     (call_user_code). The message handlers of the module-level deprecated API are not such
//     code: Ctrl-C during one reaches the operation through the relay.
#pragma once

#include <Python.h>

#include "krvn.h"
#include "module/thread_end.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace korvex {

/// One guarded library call. Built with the interpreter held just before the interpreter is
/// released; leave() right after the library returns, before the interpreter is taken back.
class RunningCall {
public:
    RunningCall(KRVNprob prob, void (*fn)());
    RunningCall(KNLPprob nlp, void (*fn)());
    RunningCall(KRVNbranchobject, void (*fn)());
    RunningCall(const RunningCall &) = delete;
    RunningCall &operator=(const RunningCall &) = delete;

    /// Without the interpreter, before the library call: returns only when the call may
    /// enter the library (never while the process is closing, for a thread that must wait).
    void enter() noexcept;
    /// Without the interpreter, after the library call: takes the call off the list; never
    /// returns on a thread that the closing process holds.
    void leave() noexcept;
    /// With the interpreter again: hands a SIGINT that arrived during the call to the
    /// interpreter's handler and runs it. True when that raised (the exception is pending).
    /// A long operation that a callback's Python code started inside another raises it too.
    bool raise_caught_signal();

    /// Asks the operation to stop (any thread, under the list's lock).
    void interrupt(int reason) const noexcept;
    bool stops_on_signal() const { return stops_on_signal_; }
    std::chrono::steady_clock::time_point listed_at() const { return listed_at_; }
    uint64_t listing() const { return listing_; }

    RunningCall *next = nullptr;  // the list's links (long operations, under its lock)
    RunningCall *prev = nullptr;

private:
    void start(void (*fn)());

    KRVNprob prob_ = nullptr;
    KNLPprob nlp_ = nullptr;
    bool outermost_ = false;        // no other guarded call of this thread is open around it
    bool long_ = false;             // a long operation: listed with its handle
    bool stops_on_signal_ = false;  // a long operation on the main thread
    bool catches_signal_ = false;   // this call put the module's SIGINT handler in place
    int user_code_around_ = 0;      // user code of the main thread open around the call
    std::chrono::steady_clock::time_point listed_at_;  // long operations
    uint64_t listing_ = 0;  // long operations: its number in the order of listing, from 1
};

/// Registers the exit handler with atexit. Called once at module start-up; -1 with an
/// exception set on failure.
int register_exit_handler();

/// True once the exit handler ran and the calling thread is not the one that ran it: such a
/// thread must not take the interpreter any more.
bool held_at_exit();

// ---- the SIGINT handler (interrupt_signal.cpp) ---------------------------------------------

namespace interrupt_signal {

/// True for library entry points that run long and stop at an interrupt request.
bool is_long_operation(void (*fn)());
/// With the interpreter held, on the main thread: puts the module's handler in front of the
/// interpreter's. False when it is already there or SIGINT is ignored or left to the default.
bool catch_signal();
/// Without the interpreter: puts the handler that catch_signal replaced back.
void release_signal();
/// With the interpreter held: when a SIGINT was caught, runs the replaced handler and the
/// interpreter's signal handlers; true when that raised.
bool deliver_caught_signal();
/// True on the interpreter's main thread.
bool on_main_thread();

/// Marks the user's Python code running on the main thread for the library: while one is
/// open, the module's handler hands SIGINT straight to the interpreter's handler. Opened and
/// closed with the interpreter held; a long operation that the code starts suspends the mark
/// for its own run (suspend_user_code / resume_user_code, from its enter and leave).
void open_user_code();
void close_user_code();
int suspend_user_code();
void resume_user_code(int depth);

}  // namespace interrupt_signal

/// The number of the long operation listed last (0: none yet). Lock-free: a signal handler
/// reads it to tell the calls that were running when the signal came from later ones.
uint64_t last_listing() noexcept;

/// Calls the user's Python code for the library (a callback, a user function): `body` returns
/// its result, a new reference or null with the error pending. A thread that the
/// interpreter's finalisation ends in it waits for the process end (waits_if_ended). On the
/// main thread Ctrl-C reaches the code as KeyboardInterrupt while it runs; a signal that came
/// too late for the code itself to see is raised when it returns, in its place.
template <class F>
PyObject *call_user_code(F &&body)
{
    if (!interrupt_signal::on_main_thread())
        return waits_if_ended(body);
    interrupt_signal::open_user_code();
    PyObject *result = waits_if_ended(body);
    if (result && PyErr_CheckSignals() != 0)
        Py_CLEAR(result);
    interrupt_signal::close_user_code();
    return result;
}

/// Asks the listed calls that stop on SIGINT, listed at `listed_after` or later and numbered
/// `listed_through` or lower, to stop with `reason`. Any thread, without the interpreter.
void interrupt_signalled_calls(int reason, std::chrono::steady_clock::time_point listed_after,
                               uint64_t listed_through);

}  // namespace korvex
