// The call frame shared by every C API function (see frame.h).
#include "core/frame.h"

#include "base/text.h"
#include "core/problem.h"
#include "core/registry.h"

#include <cstdarg>
#include <cstdio>
#include <cxxabi.h>
#include <exception>
#include <new>

namespace krvn {

namespace detail {
namespace {

// Holds the pair lock for the frame; releases it before lines queued meanwhile are delivered.
class PairLock {
public:
    explicit PairLock(Problem &p) : p_(p) { p_.lock(); }
    ~PairLock()
    {
        if (held_)
            p_.unlock();
    }
    void release()
    {
        if (held_)
            p_.unlock();
        held_ = false;
    }

private:
    Problem &p_;
    bool held_ = true;
};

void set_pair_error(Problem &p, const char *fn, int code, const std::string &text)
{
    p.error.set(code, std::string(fn) + ": " + text);
}

// Runs `body` on the pair under the busy rule; returns the result code.
int run_on(Problem &p, const char *fn, Access a, BodyRef body)
{
    int rc = kOk;
    bool started = false;  // this call started a long operation
    PairLock lock(p);
    try {
        const bool busy = p.busy.load();
        const bool solving_thread = busy && p.solving_thread == std::this_thread::get_id();
        if (busy && !solving_thread && a != Access::NeverBusy) {
            set_pair_error(p, fn, kBusy, "object is in use by the optimizer");
            return kBusy;
        }
        if (solving_thread && a == Access::Structural)
            fail(kState, "cannot modify the problem while it is being solved");
        if (solving_thread && a == Access::LongOp)
            fail(kState,
                 "cannot be called from inside a callback of a running operation on the "
                 "same problem");
        // While the solver holds the matrix (lent for its run; or kept by it when the
        // hand-back failed), only reads of counts and attributes are served.
        if (a != Access::NeverBusy && p.model.rowcoefs.lent())
            fail(kState, "the problem's matrix is held by the solver");
        if (a == Access::LongOp) {
            p.busy.store(true);
            p.solving_thread = std::this_thread::get_id();
            p.operation = fn;
            p.stop_request.store(0);
            started = true;
        }
        body.invoke(body.object, p);
        if (a == Access::Structural)
            p.invalidate_results();
    }
    catch (const Error &e) {
        set_pair_error(p, fn, e.code, e.text);
        rc = e.code;
    }
    catch (const std::bad_alloc &) {
        set_pair_error(p, fn, kNoMemory, "out of memory");
        rc = kNoMemory;
    }
    catch (const std::exception &e) {
        set_pair_error(p, fn, kInternal, std::string("internal error: ") + e.what());
        rc = kInternal;
    }
    catch (abi::__forced_unwind &) {
        throw;  // a thread being ended (pthread_exit) unwinds on
    }
    catch (...) {
        set_pair_error(p, fn, kInternal, "internal error");
        rc = kInternal;
    }
    lock.release();
    if (p.held_by_this_thread())
        return rc;  // nested call from a body: the outer frame delivers
    p.deliver_pending();
    if (started) {
        p.flush_notice();
        p.lock();
        p.operation = nullptr;
        p.solving_thread = std::thread::id();
        p.busy.store(false);
        p.unlock();
    }
    return rc;
}

}  // namespace

int run_problem_call(KRVNprob h, const char *fn, Access a, BodyRef body)
{
    std::shared_ptr<Problem> p = registry::problem(h);
    if (!p) {
        set_env_error(kInvalid, std::string(fn) + ": invalid problem handle");
        return kInvalid;
    }
    return run_on(*p, fn, a, body);
}

int run_nlp_call(KNLPprob k, const char *fn, Access a, BodyRef body)
{
    std::shared_ptr<Problem> p = registry::companion(k);
    if (!p) {
        set_env_error(kInvalid, std::string(fn) + ": invalid nonlinear problem handle");
        return kInvalid;
    }
    return run_on(*p, fn, a, body);
}

int run_env_call(const char *fn, EnvBodyRef body)
{
    try {
        body.invoke(body.object);
        return kOk;
    }
    catch (const Error &e) {
        set_env_error(e.code, std::string(fn) + ": " + e.text);
        return e.code;
    }
    catch (const std::bad_alloc &) {
        set_env_error(kNoMemory, std::string(fn) + ": out of memory");
        return kNoMemory;
    }
    catch (const std::exception &e) {
        set_env_error(kInternal, std::string(fn) + ": internal error: " + e.what());
        return kInternal;
    }
    catch (abi::__forced_unwind &) {
        throw;  // a thread being ended (pthread_exit) unwinds on
    }
    catch (...) {
        set_env_error(kInternal, std::string(fn) + ": internal error");
        return kInternal;
    }
}

}  // namespace detail
}  // namespace krvn
