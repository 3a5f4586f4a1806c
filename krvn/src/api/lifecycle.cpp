// Problem life cycle: create, companion, destroy, copy, in-use flag, name, interrupts.
#include "base/text.h"
#include "core/environment.h"
#include "core/frame.h"
#include "core/problem.h"
#include "core/registry.h"
#include "multistart/pool.h"
#include "nonlinear/userfunc.h"
#include "slp/events.h"

#include <cstring>
#include <thread>
#include <vector>

using namespace krvn;

namespace {

constexpr size_t kMaxProbName = 1024;

// The stop reason recorded for a request: any int is accepted; 0 (none) is read as a user stop
// so that the request still takes effect.
int stop_reason(int reason)
{
    return reason != 0 ? reason : kStopUser;
}

// Raises the companion's destroy event before the pair goes: the registration is taken out
// under the lock (so the event is raised once, however many destroy calls follow) and called
// outside it, with the pair still whole and readable. A pair the calling thread is solving is
// refused here as the destroy call itself refuses it. Its answer is ignored.
template <class Call>
int raise_destroy(const char *fn, Call call)
{
    std::vector<EventCallback> taken;
    KNLPprob companion = nullptr;
    const int rc = call(fn, [&](Problem &p) {
        if (p.busy.load() && p.solving_thread == std::this_thread::get_id())
            fail(kState, "cannot modify the problem while it is being solved");
        auto it = p.event_callbacks.find(slp::kNlDestroy);
        if (it == p.event_callbacks.end() || !p.companion)
            return;
        taken.swap(it->second);
        companion = p.companion;
    });
    if (rc != kOk)
        return rc;
    for (const EventCallback &c : taken)
        reinterpret_cast<KNLPcb_destroy>(c.f)(companion, c.data);
    return kOk;
}

}  // namespace

int KRVNcreateprob(KRVNprob *prob)
{
    return env_call("KRVNcreateprob", [&] {
        if (!prob)
            fail(kInvalid, "prob is NULL");
        if (!environment_started())
            fail(kState, "the library is not initialised (call KRVNinit first)");
        auto pair = std::make_shared<Problem>();
        KRVNprob handle = registry::add_problem(pair);
        pair->handle = handle;
        *prob = handle;
    });
}

int KNLPcreateprob(KNLPprob *nlp, KRVNprob *prob)
{
    if (!nlp || !prob) {
        set_env_error(kInvalid, "KNLPcreateprob: NULL argument");
        return kInvalid;
    }
    auto pair = registry::problem(*prob);
    return problem_call(*prob, "KNLPcreateprob", Access::Change, [&](Problem &p) {
        if (p.companion)
            fail(kInvalid, "the problem already has a nonlinear companion");
        p.companion = registry::add_companion(pair);
        *nlp = p.companion;
    });
}

int KRVNdestroyprob(KRVNprob prob)
{
    const int rc = raise_destroy("KRVNdestroyprob", [&](const char *fn, auto body) {
        return problem_call(prob, fn, Access::Change, body);
    });
    if (rc != kOk)
        return rc;
    return problem_call(prob, "KRVNdestroyprob", Access::Structural, [&](Problem &p) {
        // The record itself goes when the last running call on it returns.
        if (p.companion)
            registry::remove_companion(p.companion);
        p.companion = nullptr;
        registry::remove_branch_objects_of(&p);
        registry::remove_problem(p.handle);
        p.message_callbacks.clear();
        p.pending.clear();
    });
}

int KNLPdestroyprob(KNLPprob nlp)
{
    const int rc = raise_destroy("KNLPdestroyprob", [&](const char *fn, auto body) {
        return nlp_call(nlp, fn, Access::Change, body);
    });
    if (rc != kOk)
        return rc;
    return nlp_call(nlp, "KNLPdestroyprob", Access::Structural, [&](Problem &p) {
        registry::remove_companion(nlp);
        p.companion = nullptr;
        p.model.nlp.clear();
    });
}

int KRVNcopyprob(KRVNprob dst, KRVNprob src, const char *name)
{
    const char *fn = "KRVNcopyprob";
    if (dst == src)
        return problem_call(dst, fn, Access::Query, [&](Problem &) {
            fail(kInvalid, "source and destination are the same problem");
        });
    if (!registry::problem(dst)) {
        set_env_error(kInvalid, std::string(fn) + ": invalid destination problem handle");
        return kInvalid;
    }
    // Copy the source under its own lock, then install it under the destination's: the two
    // locks are never held together.
    Model copy;
    std::string srcname;
    int rc = problem_call(src, fn, Access::Query, [&](Problem &p) {
        copy = p.model;
        srcname = p.name;
    });
    if (rc != kOk)
        return rc;
    // Not part of the copy: the cut pool and the nonlinear data (KNLPcopyprob copies those).
    copy.cutpool.clear();
    copy.nlp.clear();
    return problem_call(dst, fn, Access::Structural, [&](Problem &p) {
        if (name && std::strlen(name) > kMaxProbName)
            fail(kInvalid, "name longer than %zu bytes", kMaxProbName);
        p.model.swap(copy);
        p.name = name && *name ? name : srcname;
        p.results.clear();
    });
}

int KNLPcopyprob(KNLPprob dst, KNLPprob src, const char *name)
{
    (void)name;  // the problem name belongs to the optimizer side
    const char *fn = "KNLPcopyprob";
    if (dst == src)
        return nlp_call(dst, fn, Access::Query, [&](Problem &) {
            fail(kInvalid, "source and destination are the same problem");
        });
    if (!registry::companion(dst)) {
        set_env_error(kInvalid, std::string(fn) + ": invalid destination problem handle");
        return kInvalid;
    }
    NonlinearStore copy;
    int rows = 0, cols = 0;
    int rc = nlp_call(src, fn, Access::Query, [&](Problem &p) {
        copy = p.model.nlp;
        rows = p.model.nrows();
        cols = p.model.ncols();
    });
    if (rc != kOk)
        return rc;
    return nlp_call(dst, fn, Access::Structural, [&](Problem &p) {
        if (p.model.nrows() != rows || p.model.ncols() != cols)
            fail(kState, "destination has %d rows and %d columns, source %d and %d",
                 p.model.nrows(), p.model.ncols(), rows, cols);
        // The destination calls only its own user functions, never the source's.
        nl::keep_own_user_functions(copy, p.model.nlp);
        p.model.nlp = std::move(copy);
    });
}

int KRVNisprobinuse(KRVNprob prob, int *inuse)
{
    if (inuse)
        *inuse = 0;
    auto p = registry::problem(prob);
    if (!p) {
        set_env_error(kInvalid, "KRVNisprobinuse: invalid problem handle");
        return kInvalid;
    }
    if (!inuse) {
        set_env_error(kInvalid, "KRVNisprobinuse: inuse is NULL");
        return kInvalid;
    }
    // A multistart job's copy lives only while the search runs: always in use.
    const bool job_copy = p->ms_pool && p->ms_pool->job_copy;
    *inuse = p->busy.load() || job_copy ? 1 : 0;
    return kOk;
}

int KRVNsetprobname(KRVNprob prob, const char *name)
{
    return problem_call(prob, "KRVNsetprobname", Access::Change, [&](Problem &p) {
        if (!name)
            fail(kInvalid, "name is NULL");
        if (std::strlen(name) > kMaxProbName)
            fail(kInvalid, "name longer than %zu bytes", kMaxProbName);
        p.name = name;
    });
}

int KRVNgetprobname(KRVNprob prob, char *name)
{
    return problem_call(prob, "KRVNgetprobname", Access::Query, [&](Problem &p) {
        if (!name)
            fail(kInvalid, "name is NULL");
        std::memcpy(name, p.name.c_str(), p.name.size() + 1);
    });
}

int KRVNinterrupt(KRVNprob prob, int reason)
{
    auto p = registry::problem(prob);
    if (!p) {
        set_env_error(kInvalid, "KRVNinterrupt: invalid problem handle");
        return kInvalid;
    }
    // Only a running operation is stopped; the request is cleared when the next one starts.
    p->stop_request.store(stop_reason(reason));
    return kOk;
}

int KNLPinterrupt(KNLPprob nlp, int reason)
{
    auto p = registry::companion(nlp);
    if (!p) {
        set_env_error(kInvalid, "KNLPinterrupt: invalid nonlinear problem handle");
        return kInvalid;
    }
    p->stop_request.store(stop_reason(reason));
    return kOk;
}

// ---- last errors of a pair -------------------------------------------------------------------

int KRVNgetlasterror(KRVNprob prob, char *text)
{
    auto p = registry::problem(prob);
    if (!p) {
        if (text)
            text[0] = '\0';
        set_env_error(kInvalid, "KRVNgetlasterror: invalid problem handle");
        return kInvalid;
    }
    if (!text) {
        set_env_error(kInvalid, "KRVNgetlasterror: text is NULL");
        return kInvalid;
    }
    p->error.copy_text(text, static_cast<int>(ErrorRecord::kMaxText) + 1, nullptr);
    return kOk;
}

int KNLPgetlasterror(KNLPprob nlp, int *code, char *text)
{
    auto p = registry::companion(nlp);
    if (!p) {
        if (text)
            text[0] = '\0';
        if (code)
            *code = kInvalid;
        set_env_error(kInvalid, "KNLPgetlasterror: invalid nonlinear problem handle");
        return kInvalid;
    }
    int c = 0;
    p->error.copy_text(text, text ? static_cast<int>(ErrorRecord::kMaxText) + 1 : 0, &c);
    if (code)
        *code = c;
    return kOk;
}
