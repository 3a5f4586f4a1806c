// Environment functions: start counts, version and banner, environment message handlers,
// object type names, global settings, the environment last error.
#include "core/environment.h"

#include "base/text.h"
#include "core/frame.h"
#include "core/registry.h"
#include "interfaces/highs_c_api.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

using namespace krvn;

namespace {
// Keeps the library's process-wide state behind env() and takes env().mutex wherever that state is
// read or written. Two start counts gate use: KNLPinit succeeds only while KRVNinit calls
// outnumber KRVNfree calls, and the last KRVNfree drops the message handlers and zeroes the
// nonlinear count. Handlers sit in one list ordered by falling priority, which the add and remove
// functions maintain. Entry points that can fail mostly run inside env_call under their own name
// and raise errors with fail; the object-name and last-error queries handle errors themselves.
const char kVersion[] = "1.0.0";
}

int KRVNinit(const char *path)
{
    return env_call("KRVNinit", [&] {
        // A NULL path skips the check. A bad path fails before the count changes, so that call
        // needs no matching KRVNfree.
        if (path) {
            struct stat st;
            if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode))
                fail(kFile, "configuration directory '%s' not found", path);
        }
        std::lock_guard<std::mutex> g(env().mutex);
        ++env().krvn_starts;
    });
}

int KRVNfree(void)
{
    return env_call("KRVNfree", [&] {
        // Declared before the lock, so it is destroyed after the mutex is released and the
        // entries' references are dropped outside the lock.
        std::vector<std::shared_ptr<HandlerEntry>> removed;
        std::lock_guard<std::mutex> g(env().mutex);
        if (env().krvn_starts == 0)
            fail(kState, "the library is not initialised");
        // Starts nest: with two, the first free leaves one and returns with the handlers intact;
        // the second reaches zero and continues below.
        if (--env().krvn_starts > 0)
            return;
        // The last stop: every handler registration goes; problems still alive stay valid.
        for (auto &e : env().handlers)
            e->alive.store(false);
        removed.swap(env().handlers);
        // Outstanding KNLPinit calls are cancelled too, so a later KNLPfree fails until both
        // libraries have been started again.
        env().knlp_starts = 0;
    });
}

int KNLPinit(void)
{
    return env_call("KNLPinit", [&] {
        // The check and the increment share one lock, so a concurrent last KRVNfree cannot fall
        // between them.
        std::lock_guard<std::mutex> g(env().mutex);
        if (env().krvn_starts == 0)
            fail(kState, "the optimizer library is not initialised (call KRVNinit first)");
        ++env().knlp_starts;
    });
}

int KNLPfree(void)
{
    return env_call("KNLPfree", [&] {
        std::lock_guard<std::mutex> g(env().mutex);
        if (env().knlp_starts == 0)
            fail(kState, "the nonlinear solver is not initialised");
        --env().knlp_starts;
    });
}

int KRVNgetversion(char *version)
{
    return env_call("KRVNgetversion", [&] {
        if (!version)
            fail(kInvalid, "version buffer is NULL");
        // Copies six bytes, the five characters and the terminating zero, so the caller's buffer
        // must hold at least that many.
        std::memcpy(version, kVersion, sizeof kVersion);
    });
}

int KRVNgetversionnumbers(int *major, int *minor, int *build)
{
    // Each pointer is optional. These literals repeat kVersion and must change together with it.
    if (major)
        *major = 1;
    if (minor)
        *minor = 0;
    if (build)
        *build = 0;
    return kOk;
}

int KRVNgetbanner(char *banner)
{
    return env_call("KRVNgetbanner", [&] {
        if (!banner)
            fail(kInvalid, "banner buffer is NULL");
        std::string text =
            format("krvn %s optimizer library over HiGHS %s", kVersion, Highs_version());
        // The caller passes no size, so its buffer must have room for the 513 bytes given here as
        // the limit.
        copy_text(text, banner, 513);
    });
}

namespace {

int add_msghandler(const char *fn, EnvHandler h, void *userdata, int priority, bool prints_only)
{
    return env_call(fn, [&] {
        if (!h)
            fail(kInvalid, "handler is NULL");
        // The entry is filled before locking, which keeps the allocation out of the locked
        // section.
        auto e = std::make_shared<HandlerEntry>();
        e->h = h;
        e->userdata = userdata;
        e->priority = priority;
        e->prints_only = prints_only;
        std::lock_guard<std::mutex> g(env().mutex);
        // Numbers are handed out under the lock and grow with each registration; removal uses them
        // to find the newest match.
        e->seq = env().next_seq++;
        auto &list = env().handlers;
        // Inserts before the first lower priority, so equals stay in registration order: adding 5
        // to 10, 5, 0 gives 10, 5, 5, 0, with the new entry third. The same pair may be registered
        // repeatedly.
        auto pos = std::find_if(list.begin(), list.end(),
                                [&](const auto &x) { return x->priority < priority; });
        list.insert(pos, std::move(e));
    });
}

}  // namespace

int KRVN_ge_addcbmsghandler(int (*h)(void *, void *, void *, const char *, int, int),
                            void *userdata, int priority)
{
    return add_msghandler("KRVN_ge_addcbmsghandler", h, userdata, priority, false);
}

int KRVN_ge_addcbmsghandler_printonly(int (*h)(void *, void *, void *, const char *, int, int),
                                      void *userdata, int priority)
{
    return add_msghandler("KRVN_ge_addcbmsghandler_printonly", h, userdata, priority, true);
}

int KRVN_ge_removecbmsghandler(int (*h)(void *, void *, void *, const char *, int, int),
                               void *userdata)
{
    return env_call("KRVN_ge_removecbmsghandler", [&] {
        std::shared_ptr<HandlerEntry> removed;
        std::lock_guard<std::mutex> g(env().mutex);
        auto &list = env().handlers;
        // The most recent registration of exactly (h, userdata).
        auto newest = list.end();
        // The list is ordered by priority, not age, so the whole of it is scanned: a pair added at
        // priority 10 and later at 0 loses the entry at 0.
        for (auto it = list.begin(); it != list.end(); ++it)
            if ((*it)->h == h && (*it)->userdata == userdata &&
                (newest == list.end() || (*it)->seq > (*newest)->seq))
                newest = it;
        if (newest == list.end())
            fail(kInvalid, "no such handler registered");
        (*newest)->alive.store(false);
        // This reference keeps the entry alive through the erase and, being declared before the
        // lock, until the mutex is free.
        removed = *newest;
        list.erase(newest);
    });
}

int KRVNgetobjecttypename(void *object, const char **name)
{
    ObjectKind kind;
    if (!object || !registry::kind_of(object, &kind)) {
        set_env_error(kInvalid, "KRVNgetobjecttypename: unknown object");
        return kInvalid;
    }
    if (!name) {
        set_env_error(kInvalid, "KRVNgetobjecttypename: name is NULL");
        return kInvalid;
    }
    // The names are string literals, so the caller must not free them. A new object kind needs its
    // own case here.
    switch (kind) {
    case ObjectKind::Problem: *name = "KRVNprob"; break;
    case ObjectKind::Companion: *name = "KNLPprob"; break;
    case ObjectKind::BranchObject: *name = "KRVNbranchobject"; break;
    }
    return kOk;
}

int KRVN_ge_getlasterror(int *code, char *text, int maxbytes, int *len)
{
    // An unusable buffer is reported through the return value and code alone; the stored error is
    // left as it was.
    if (!text || maxbytes < 1) {
        if (code)
            *code = kInvalid;
        return kInvalid;
    }
    // Works on one copy, so the code, text and length all describe the same error.
    const EnvError e = env_error();
    if (code)
        *code = e.code;
    copy_text(e.text, text, static_cast<size_t>(maxbytes));
    // Reports the full length without the terminator, even if the text was cut: a 100-byte message
    // with maxbytes 20 still gives 100.
    if (len)
        *len = static_cast<int>(e.text.size());
    return kOk;
}

int KRVNsetcheckedmode(int checked)
{
    std::lock_guard<std::mutex> g(env().mutex);
    // Any nonzero argument counts as on, so 5 is stored as 1 rather than as itself.
    env().checked = checked != 0;
    return kOk;
}

int KRVNgetcheckedmode(int *checked)
{
    return env_call("KRVNgetcheckedmode", [&] {
        if (!checked)
            fail(kInvalid, "checked is NULL");
        std::lock_guard<std::mutex> g(env().mutex);
        *checked = env().checked;
    });
}

int KRVN_ge_setarchconsistency(int consistent)
{
    std::lock_guard<std::mutex> g(env().mutex);
    env().arch = consistent;
    return kOk;
}

int KRVN_ge_setdebugmode(int mode)
{
    std::lock_guard<std::mutex> g(env().mutex);
    env().debug = mode;
    return kOk;
}

int KRVN_ge_getdebugmode(int *mode)
{
    return env_call("KRVN_ge_getdebugmode", [&] {
        if (!mode)
            fail(kInvalid, "mode is NULL");
        std::lock_guard<std::mutex> g(env().mutex);
        *mode = env().debug;
    });
}

int KRVN_ge_setcomputeallowed(int allow)
{
    return env_call("KRVN_ge_setcomputeallowed", [&] {
        // Checked before anything is stored, so a value such as 2 fails and leaves the previous
        // setting in force.
        if (allow < -1 || allow > 1)
            fail(kInvalid, "allow must be -1, 0 or 1");
        std::lock_guard<std::mutex> g(env().mutex);
        env().compute = allow;
    });
}

int KRVN_ge_getcomputeallowed(int *allow)
{
    return env_call("KRVN_ge_getcomputeallowed", [&] {
        if (!allow)
            fail(kInvalid, "allow is NULL");
        std::lock_guard<std::mutex> g(env().mutex);
        *allow = env().compute;
    });
}
