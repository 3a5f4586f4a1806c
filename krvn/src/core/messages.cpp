// Message routing of a problem: problem message callbacks, the companion's message callback
// for the SLP's lines, environment handlers, log file; the message status table decides which
// lines are written (the entry points in api/messages.cpp).
#include "base/text.h"
#include "controls/catalogue.h"
#include "core/callbacks.h"
#include "core/environment.h"
#include "core/problem.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace krvn {
namespace {

// Whether a line with this message code is written at all (lock held).
bool shown(const Problem &p, int code)
{
    if (p.controls.int_value(ctrl::outputlog) == 0)
        return false;
    auto it = p.message_status.find(code);
    return it == p.message_status.end() || it->second != 0;
}

// Whether the registration is still in place (an earlier callback of the same line may have
// removed it; a removed callback is never called again).
bool still_registered(Problem &p, uint64_t seq)
{
    p.lock();
    bool found = std::any_of(p.message_callbacks.begin(), p.message_callbacks.end(),
                             [&](const MessageCallback &c) { return c.seq == seq; });
    p.unlock();
    return found;
}

// Sends one SLP output line to the companion's message callback.
void companion_message(Problem &p, const char *msg, int len, int msgtype)
{
    if (!p.companion)
        return;
    for (const EventCallback &c : callback_snapshot(p, kCbCompanionMessage))
        reinterpret_cast<void (*)(KNLPprob, void *, const char *, int, int)>(c.f)(
            p.companion, c.data, msg, len, msgtype);
}

// Sends one line (or the flush notice, msg NULL) to every destination; lock not held.
void route(Problem &p, const std::vector<MessageCallback> &callbacks, const char *msg, int len,
           int msgtype, int code)
{
    // After a stop request the operation calls no further callbacks except the flush notice.
    const bool skip_callbacks = msg && p.busy.load() && p.stop_requested();
    if (!skip_callbacks)
        for (size_t k = 0; k < callbacks.size(); ++k) {
            const MessageCallback &cb = callbacks[k];
            if (k > 0 && !still_registered(p, cb.seq))
                continue;
            cb.f(p.handle, cb.data, msg, len, msgtype);
        }
    // The SLP's own lines also go to the companion's message callback.
    if (!skip_callbacks && msg && code >= kMsgSlpFirst && code <= kMsgSlpLast)
        companion_message(p, msg, len, msgtype);
    send_to_env_handlers(p.handle, msg, msgtype, msg ? code : 0);
    Problem &file_owner = p.log_owner ? *p.log_owner : p;
    std::lock_guard<std::mutex> g(file_owner.logfile_mutex);
    FILE *file = file_owner.logfile;
    if (!file)
        return;
    if (msg) {
        std::fwrite(msg, 1, static_cast<size_t>(len), file);
        std::fputc('\n', file);
    }
    std::fflush(file);
}

std::vector<MessageCallback> snapshot(Problem &p)
{
    p.lock();
    std::vector<MessageCallback> cbs = p.message_callbacks;
    p.unlock();
    return cbs;
}

}  // namespace

void Problem::log(int msgtype, int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Lines may hold names and texts read from files: they go out as valid UTF-8.
    std::string text = valid_utf8(vformat(fmt, ap));
    va_end(ap);
    const bool queue = held_by_this_thread();
    lock();
    if (!shown(*this, code)) {
        unlock();
        return;
    }
    if (queue) {
        pending.push_back(PendingLine{msgtype, code, std::move(text)});
        has_pending.store(true, std::memory_order_release);
        unlock();
        return;
    }
    std::vector<MessageCallback> cbs = message_callbacks;
    unlock();
    route(*this, cbs, text.c_str(), static_cast<int>(text.size()), msgtype, code);
}

void Problem::deliver_pending()
{
    // A line queued by another thread is delivered by that thread's own frame.
    if (!has_pending.load(std::memory_order_acquire) || held_by_this_thread())
        return;
    lock();
    std::vector<PendingLine> lines;
    lines.swap(pending);
    has_pending.store(false, std::memory_order_relaxed);
    std::vector<MessageCallback> cbs = message_callbacks;
    unlock();
    for (const auto &l : lines)
        route(*this, cbs, l.text.c_str(), static_cast<int>(l.text.size()), l.msgtype, l.code);
}

void Problem::flush_notice()
{
    route(*this, snapshot(*this), nullptr, 0, -1, 0);
}

}  // namespace krvn
