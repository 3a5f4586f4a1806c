#include "solve/thread_exit.h"

#include <utility>
#include <vector>

namespace krvn {

namespace {

struct ExitList {
    int depth = 0;  // open scopes on this thread (the outermost one runs the functions)
    std::vector<std::pair<void (*)(void *), void *>> functions;
};

thread_local ExitList exit_list;

}  // namespace

ThreadExitScope::ThreadExitScope()
{
    ++exit_list.depth;
}

ThreadExitScope::~ThreadExitScope()
{
    if (--exit_list.depth > 0)
        return;
    // A function may register another one: run until none is left.
    while (!exit_list.functions.empty()) {
        const auto [f, data] = exit_list.functions.back();
        exit_list.functions.pop_back();
        f(data);
    }
}

bool at_thread_exit(void (*f)(void *), void *data)
{
    if (exit_list.depth == 0 || !f)
        return false;
    exit_list.functions.emplace_back(f, data);
    return true;
}

}  // namespace krvn
