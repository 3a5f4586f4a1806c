#include "solve/highs_instance.h"

#include "interfaces/highs_c_api.h"

#include <mutex>
#include <new>
#include <vector>

namespace krvn {

namespace {

// Counts runs in progress and holds instances whose destruction must wait for quiescence.
struct RunGate {
    std::mutex mutex;
    int running = 0;
    std::vector<void *> doomed;
};

RunGate &gate()
{
    static RunGate *g = new RunGate();  // never destroyed: usable during static destruction
    return *g;
}

// Size of the calling thread's backend scheduler: 0 none (never started, or reset since),
// -1 started with the backend's default size, else the thread count it was started with.
// The scheduler outlives the instances that used it (Highs_destroy leaves it alone).
thread_local int t_scheduler = 0;

// With the gate locked.
void destroy_locked(void *h)
{
    Highs_destroy(h);
}

void end_run()
{
    RunGate &g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (--g.running == 0) {
        for (void *h : g.doomed)
            destroy_locked(h);
        g.doomed.clear();
    }
}

}  // namespace

HighsRunScope::HighsRunScope()
{
    RunGate &g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    ++g.running;
}

HighsRunScope::~HighsRunScope()
{
    end_run();
}

HighsInstance::HighsInstance() : h_(Highs_create())
{
    if (!h_)
        throw std::bad_alloc();
}

HighsInstance::~HighsInstance()
{
    RunGate &g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.running == 0) {
        destroy_locked(h_);
        return;
    }
    // Someone is solving: free the model now, destroy the shell when the last run ends.
    Highs_clearModel(h_);
    g.doomed.push_back(h_);
}

int HighsInstance::run(int threads)
{
    RunGate &g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        if (threads > 0 && t_scheduler != 0 && t_scheduler != threads) {
            if (g.running == 0) {
                Highs_resetGlobalScheduler(1);
                t_scheduler = 0;
            }
            else {
                threads = 0;
            }
        }
        ++g.running;
    }
    struct EndRun {
        ~EndRun() { end_run(); }
    } end;
    Highs_setIntOptionValue(h_, "threads", threads);
    int status = Highs_run(h_);
    if (t_scheduler == 0)
        t_scheduler = threads > 0 ? threads : -1;
    return status;
}

}  // namespace krvn
