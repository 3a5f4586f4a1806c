// Functions run on a library thread just before it ends. A thread the library starts for a
// solve (a branch-and-bound worker) opens a ThreadExitScope around all it does; a caller's
// function registered on that thread (KRVNatthreadexit) runs when the scope closes, after the
// last callback of the thread, before the thread is joined.
#pragma once

namespace krvn {

class ThreadExitScope {
public:
    ThreadExitScope();
    ~ThreadExitScope();  // runs the functions registered on this thread, the last one first
    ThreadExitScope(const ThreadExitScope &) = delete;
    ThreadExitScope &operator=(const ThreadExitScope &) = delete;
};

// Registers f(data) on the calling thread: true when the thread is inside a ThreadExitScope,
// false (nothing registered) on any other thread. A null f registers nothing: only whether the
// thread is inside one.
bool at_thread_exit(void (*f)(void *), void *data);

}  // namespace krvn
