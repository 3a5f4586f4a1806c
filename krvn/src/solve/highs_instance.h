// RAII owner of one HiGHS instance (C API).
//
// Resetting a task scheduler (which a run may need to change its thread count, and which
// HiGHS 1.15's Highs_destroy did itself) is unsafe while any other instance is running. Every
// run therefore registers itself with a process-wide gate; a scheduler is reset, and an
// instance destroyed, only when no run is in progress anywhere: an instance
// released during someone else's run is emptied at once and destroyed by the last run to
// finish. Nothing ever waits for a run to end, so nested solves (a solve started from a
// callback of another solve) cannot deadlock.
#pragma once

namespace krvn {

class HighsInstance {
public:
    HighsInstance();  // throws std::bad_alloc when HiGHS cannot create one
    ~HighsInstance();
    HighsInstance(const HighsInstance &) = delete;
    HighsInstance &operator=(const HighsInstance &) = delete;

    void *get() const { return h_; }

    // Highs_run inside the gate. `threads` > 0 asks for a task scheduler of that size; 0
    // takes whatever the calling thread's scheduler has. The backend keeps one scheduler per
    // OS thread and refuses a run whose size differs from it, so a differing request
    // restarts that scheduler when no run is in progress, and is otherwise dropped in favour
    // of the existing size (the thread count only affects speed).
    int run(int threads = 0);

private:
    void *h_;
};

// Marks a run in progress for its lifetime. Wrap every backend call that may solve
// (Highs_run, ray queries that re-solve) in one.
class HighsRunScope {
public:
    HighsRunScope();
    ~HighsRunScope();
    HighsRunScope(const HighsRunScope &) = delete;
    HighsRunScope &operator=(const HighsRunScope &) = delete;
};

}  // namespace krvn
