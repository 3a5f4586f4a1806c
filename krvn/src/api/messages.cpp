// The message entry points: KRVNaddcbmessage (and KRVNaddcbmessage_printonly, for a callback
// that only prints the lines) / KRVNremovecbmessage, KRVNsetlogfile,
// KRVNsetmessagestatus / KRVNgetmessagestatus (the routing of the lines in core/messages.cpp).
#include "base/text.h"
#include "core/callbacks.h"
#include "core/frame.h"
#include "core/problem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace krvn;

namespace {

// Shared body of both registration calls, which differ only in the prints_only flag and in the
// name passed on for errors.
int add_message_callback(const char *fn, KRVNprob prob,
                         void (*f)(KRVNprob, void *, const char *, int, int), void *data,
                         int priority, bool prints_only)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        if (!f)
            fail(kInvalid, "callback function is NULL");
        // The null test above comes first, so a refused call uses up no sequence number. With
        // next_callback_seq at 5, this registration gets 5 and the next one 6.
        insert_registration(p.message_callbacks,
                            MessageCallback{f, data, priority, p.next_callback_seq++, prints_only});
    });
}

}  // namespace

int KRVNaddcbmessage(KRVNprob prob, void (*f)(KRVNprob, void *, const char *, int, int), void *data,
                     int priority)
{
    return add_message_callback("KRVNaddcbmessage", prob, f, data, priority, false);
}

int KRVNaddcbmessage_printonly(KRVNprob prob, void (*f)(KRVNprob, void *, const char *, int, int),
                               void *data, int priority)
{
    return add_message_callback("KRVNaddcbmessage_printonly", prob, f, data, priority, true);
}

int KRVNremovecbmessage(KRVNprob prob, void (*f)(KRVNprob, void *, const char *, int, int),
                        void *data)
{
    // Function and data pointer together select the registration; if none matches, the call fails
    // with kInvalid.
    return problem_call(prob, "KRVNremovecbmessage", Access::Change, [&](Problem &p) {
        if (!erase_newest_registration(p.message_callbacks, f, data))
            fail(kInvalid, "no such message callback registered");
    });
}

// A null or empty filename opens nothing and just closes the current log.
int KRVNsetlogfile(KRVNprob prob, const char *filename)
{
    return problem_call(prob, "KRVNsetlogfile", Access::Change, [&](Problem &p) {
        FILE *f = nullptr;
        if (filename && *filename) {
            // Opened before the old log is touched, so a failure leaves the current log in use.
            // Append mode keeps what the file already holds.
            f = std::fopen(filename, "a");
            if (!f)
                fail(kFile, "cannot open log file '%s': %s", filename, std::strerror(errno));
        }
        // Closing the old file and storing the new pointer form one step under the mutex, so code
        // holding it never sees a closed file.
        std::lock_guard<std::mutex> g(p.logfile_mutex);
        if (p.logfile)
            std::fclose(p.logfile);
        p.logfile = f;
        p.logfile_name = f ? filename : "";
    });
}

int KRVNsetmessagestatus(KRVNprob prob, int msgcode, int status)
{
    return problem_call(prob, "KRVNsetmessagestatus", Access::Change, [&](Problem &p) {
        if (msgcode <= 0)
            fail(kInvalid, "message code %d is not positive", msgcode);
        // Stored as on or off: a status of 5 reads back as 1.
        p.message_status[msgcode] = status != 0;
    });
}

int KRVNgetmessagestatus(KRVNprob prob, int msgcode, int *status)
{
    return problem_call(prob, "KRVNgetmessagestatus", Access::Query, [&](Problem &p) {
        if (msgcode <= 0)
            fail(kInvalid, "message code %d is not positive", msgcode);
        if (!status)
            fail(kInvalid, "status is NULL");
        // A code never set reads as 1 (on); find is used so that the query adds no entry.
        auto it = p.message_status.find(msgcode);
        *status = it == p.message_status.end() ? 1 : it->second;
    });
}
