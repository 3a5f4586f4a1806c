// The record behind one problem pair (KRVNprob + optional KNLPprob companion): the model store,
// the control values, the results of the last solve, and everything the call frame needs to run
// calls on it safely (last error, lock, busy state, stop request, message routing).
#pragma once

#include "base/error.h"
#include "controls/control_values.h"
#include "core/iis_state.h"
#include "core/tuner_method.h"
#include "krvn.h"
#include "solve/results.h"
#include "store/model.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krvn {

struct SearchContext;  // search/node_events.h
struct MsPool;         // multistart/pool.h
namespace slp {
struct State;  // slp/state.h
}

// Code + text of the last failure of a pair (or branching object). Has its own small lock so
// that reading it never waits for a running operation.
class ErrorRecord {
public:
    static constexpr size_t kMaxText = 511;  // bytes, without the NUL
    void set(int code, const std::string &text);
    int code() const;
    std::string text() const;
    // Copies the text (truncated to maxbytes - 1 bytes on a UTF-8 boundary) + NUL; returns the
    // full length.
    int copy_text(char *buf, int maxbytes, int *code_out) const;

private:
    mutable std::mutex mutex_;
    int code_ = 0;
    std::string text_;
};

// Problem message callback (kind 10): f(prob, data, msg, len, msgtype).
using MessageFn = void (*)(KRVNprob, void *, const char *, int, int);
struct MessageCallback {
    MessageFn f;
    void *data;
    int priority;
    uint64_t seq;  // registration order (removal takes the most recent)
    // Registered as a printer of the lines (KRVNaddcbmessage_printonly): it reads nothing of
    // the problem, so a solve may lend the matrix to the solver while it runs.
    bool prints_only = false;
};

// What the callbacks of a running event can read (KRVNgetcallbacksolution and alike).
struct CallbackPoint {
    int status = 0;               // SolStatus-like code of the point; 0: nothing available
    std::vector<double> x;        // columns
    std::vector<double> slack;    // rows; empty: computed from x when asked
    std::vector<double> dual;     // rows; empty: no LP was just solved
    std::vector<double> redcost;  // columns; empty with dual
};

// Registration of any other solve-event kind (core/callbacks.h): f is the kind's function.
struct EventCallback {
    void *f;
    void *data;
    int priority;
    uint64_t seq;
};

struct Problem {
    Problem();
    ~Problem();
    Problem(const Problem &) = delete;
    Problem &operator=(const Problem &) = delete;

    Model model;             // store/model.h
    ControlValues controls;  // controls/control_values.h
    Results results;         // solve/results.h
    IisResults iis;          // core/iis_state.h: irreducible infeasible subsystems found
    TunerMethod tuner;       // core/tuner_method.h: the candidate list read for the tuner
    std::string name;
    std::shared_ptr<slp::State> slp_state;  // slp/state.h: created by the first SLP call
    // Set with slp_state (slp/state.cpp): drops the augmented problem and the SLP solution of a
    // changed model, so that this floor needs no view of the state.
    void (*slp_model_changed)(slp::State &) = nullptr;

    KRVNprob handle = nullptr;     // the optimizer handle of this pair
    KNLPprob companion = nullptr;  // its nonlinear companion, once created

    ErrorRecord error;  // shared by KRVNgetlasterror and KNLPgetlasterror

    // Protects everything above (and the message tables below). Recursive so that callbacks on
    // the solving thread can call back into the library; a long operation releases it while the
    // solver runs (see Unlocked).
    // Use lock()/unlock() (or the frame), never the mutex directly: they track the owner so
    // that log() knows whether it may deliver at once.
    std::recursive_mutex mutex;
    void lock();
    void unlock();
    bool held_by_this_thread() const;

    // Busy state of a long operation. `busy` is read without the lock (KRVNisprobinuse).
    std::atomic<bool> busy{false};
    const char *operation = nullptr;  // name of the running long operation
    std::thread::id solving_thread;   // valid while busy
    std::vector<KRVNprob> workers;    // worker copies handed to callbacks (none yet)
    // Our own branch-and-bound while it runs on this problem (node-local changes, stored
    // branching objects, restart requests of its callbacks); null otherwise.
    SearchContext *search = nullptr;
    // The running MIP search's state (solve/backend.h) while a solve runs one on this problem:
    // what its attributes report meanwhile; null otherwise.
    const SearchTally *tally = nullptr;
    std::shared_ptr<MsPool> ms_pool;  // multistart jobs (multistart/pool.h); null: none added

    // Stop request: 0 none, otherwise the StopType reason. Set by KRVNinterrupt from any thread,
    // cleared when a long operation starts.
    std::atomic<int> stop_request{0};
    // User-function evaluations that failed on this problem or on a copy serving it (a worker,
    // the copy an IIS search or a repair solves); counted from any thread.
    mutable std::atomic<int> user_function_failures{0};

    // Message routing.
    std::vector<MessageCallback> message_callbacks;  // kept in calling order (priority, then age)
    uint64_t next_callback_seq = 0;
    std::map<int, std::vector<EventCallback>> event_callbacks;  // kind -> calling order
    // The point of the event whose callbacks run (KRVNgetcallback*): the new incumbent of
    // intsol, the final LP solution of the end-of-LP lplog, the re-solved LP of a strong-branch
    // callback; status 0 outside those callbacks.
    CallbackPoint callback_point;
    std::map<int, int> message_status;  // message code -> 0 suppressed
    std::mutex logfile_mutex;           // guards the two fields below while a line is written
    FILE *logfile = nullptr;
    std::string logfile_name;
    // A multistart job's copy: the problem whose job it runs, whose log file takes the copy's
    // lines (the copy has none of its own). Null: this problem's own file.
    Problem *log_owner = nullptr;

    // Results of the last solve become unavailable (any change of the feasible set/objective).
    void invalidate_results();

    // Writes one message line for this problem: msgtype 1 information, 3 warning, 4 error; code
    // is the message code (message-status filtering, > 0). Lines are delivered to the problem's
    // message callbacks, then the environment handlers (object = handle), then the log file.
    // While the calling thread holds the pair lock, lines are queued and delivered by the frame
    // once the lock is released, so no callback ever runs under the lock.
    void log(int msgtype, int code, const char *fmt, ...) __attribute__((format(printf, 4, 5)));

    // The end-of-operation flush notice (msg NULL, len 0, msgtype -1 / msgnumber 0).
    void flush_notice();

    // Delivers lines queued by log() while the lock was held. Called by the frame (and by
    // Unlocked) on the calling thread with the lock released.
    void deliver_pending();

    bool stop_requested() const
    {
        return stop_request.load(std::memory_order_relaxed) != 0 ||
               (stop_parent && stop_parent->stop_requested());
    }
    // A worker problem: the problem whose operation it serves (its stop requests stop the
    // worker's callbacks too).
    const Problem *stop_parent = nullptr;

    // Releases the pair lock for the lifetime of the object (run a solver without holding it);
    // the busy flag keeps other threads out meanwhile. Re-acquires on destruction.
    class Unlocked {
    public:
        explicit Unlocked(Problem &p);
        ~Unlocked();
        Unlocked(const Unlocked &) = delete;
        Unlocked &operator=(const Unlocked &) = delete;

    private:
        Problem &p_;
        int depth_;
    };

    // Lock bookkeeping (owner thread, recursion depth), maintained by lock()/unlock().
    std::atomic<std::thread::id> lock_owner{};
    int lock_depth = 0;

    struct PendingLine {
        int msgtype;
        int code;
        std::string text;
    };
    std::vector<PendingLine> pending;  // queued by log() under the lock
    // Set (under the lock) when `pending` gains a line, cleared when it is emptied: lets
    // deliver_pending() return without locking after the many calls that queue nothing.
    std::atomic<bool> has_pending{false};
};

// Points a problem at the search a solve runs on it (its node context and its running tally)
// for the scope of the solve, and clears both when the scope ends, however it ends.
struct SearchScope {
    Problem &p;
    SearchScope(Problem &p, SearchContext *ctx, const SearchTally *tally) : p(p)
    {
        p.search = ctx;
        p.tally = tally;
    }
    ~SearchScope()
    {
        p.search = nullptr;
        p.tally = nullptr;
    }
    SearchScope(const SearchScope &) = delete;
    SearchScope &operator=(const SearchScope &) = delete;
};

}  // namespace krvn
