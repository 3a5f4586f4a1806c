#include "solve/thread_exit.h"

#include <utility>
#include <vector>

namespace krvn {

namespace {

struct ExitList {
    bool open = false;  // inside the thread's scope
    std::vector<std::pair<void (*)(void *), void *>> functions;
};

thread_local ExitList exit_list;

}  // namespace

ThreadExitScope::ThreadExitScope()
{
    exit_list.open = true;
}

ThreadExitScope::~ThreadExitScope()
{
    // A function may register another one: run until none is left.
    while (!exit_list.functions.empty()) {
        const auto [f, data] = exit_list.functions.back();
        exit_list.functions.pop_back();
        f(data);
    }
    exit_list.open = false;
}

bool at_thread_exit(void (*f)(void *), void *data)
{
    if (!exit_list.open)
        return false;
    if (f)
        exit_list.functions.emplace_back(f, data);
    return true;
}

}  // namespace krvn
