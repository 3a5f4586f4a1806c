// The problem record: error record, lock bookkeeping, results invalidation.
#include "core/problem.h"

#include "base/text.h"

namespace krvn {

// ---- ErrorRecord -----------------------------------------------------------------------------

void ErrorRecord::set(int code, const std::string &text)
{
    // The text is shaped before the mutex is taken, so readers wait only for two assignments.
    std::string t = error_text(text, kMaxText);
    std::lock_guard<std::mutex> g(mutex_);
    code_ = code;
    text_ = std::move(t);
}

int ErrorRecord::code() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return code_;
}

std::string ErrorRecord::text() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return text_;
}

int ErrorRecord::copy_text(char *buf, int maxbytes, int *code_out) const
{
    // Code and text are read under one lock, so they belong to the same failure. The result is the
    // full length even when truncated: a 20-byte text with maxbytes 8 returns 20, and a null buf
    // just asks for the length.
    std::lock_guard<std::mutex> g(mutex_);
    if (code_out)
        *code_out = code_;
    if (buf && maxbytes > 0)
        krvn::copy_text(text_, buf, static_cast<size_t>(maxbytes));
    return static_cast<int>(text_.size());
}

// ---- Problem ---------------------------------------------------------------------------------

Problem::Problem() = default;

Problem::~Problem()
{
    if (logfile)
        std::fclose(logfile);
}

void Problem::lock()
{
    mutex.lock();
    // The depth is touched only with the mutex held; just the outermost lock publishes the owner.
    if (lock_depth++ == 0)
        lock_owner.store(std::this_thread::get_id());
}

void Problem::unlock()
{
    // The owner is cleared before the mutex is released; afterwards it could wipe the next owner's
    // id.
    if (--lock_depth == 0)
        lock_owner.store(std::thread::id());
    mutex.unlock();
}

bool Problem::held_by_this_thread() const
{
    // Needs no lock: only this thread ever stores its own id here.
    return lock_owner.load() == std::this_thread::get_id();
}

Problem::Unlocked::Unlocked(Problem &p) : p_(p), depth_(0)
{
    if (!p_.held_by_this_thread())
        return;
    // Undoes every recursion level, since one left over would keep other threads out; at depth 2
    // it unlocks twice and the destructor locks twice.
    depth_ = p_.lock_depth;
    for (int k = 0; k < depth_; ++k)
        p_.unlock();
    p_.deliver_pending();
}

Problem::Unlocked::~Unlocked()
{
    for (int k = 0; k < depth_; ++k)
        p_.lock();
}

void Problem::invalidate_results()
{
    results.invalidate();
    iis.clear();  // the sets found describe the problem as it was
    // A changed model has no augmented problem any more, and no SLP solution.
    if (slp_state && slp_model_changed)
        slp_model_changed(*slp_state);
}

}  // namespace krvn
