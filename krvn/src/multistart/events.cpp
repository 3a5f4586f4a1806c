// Registration of the multistart events: KRVNaddcb/KRVNremovecb msjobstart, msjobend,
// mswinner (any number, calling order by priority) and the companion's single registrations
// KNLPsetcbmsjobstart, msjobend, mswinner. All are kept in the pair's event lists (the
// companion's under kinds 75-77) and fired by the multistart search (multistart/run.cpp).
#include "core/callbacks.h"
#include "core/frame.h"
#include "core/problem.h"

using namespace krvn;

namespace {

int add(KRVNprob prob, const char *fn, int kind, void *f, void *data, int priority) {
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        if (!f) fail(kInvalid, "callback function is NULL");
        insert_registration(p.event_callbacks[kind],
                            EventCallback{f, data, priority, p.next_callback_seq++});
    });
}

int remove(KRVNprob prob, const char *fn, int kind, void *f, void *data) {
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        if (!erase_newest_registration(p.event_callbacks[kind], f, data))
            fail(kInvalid, "no such callback registered");
    });
}

// The companion's registration of a kind replaces the previous one; f NULL clears it.
int set(KNLPprob nlp, const char *fn, int kind, void *f, void *data) {
    return nlp_call(nlp, fn, Access::Change, [&](Problem &p) {
        std::vector<EventCallback> &list = p.event_callbacks[kind];
        list.clear();
        if (f) list.push_back(EventCallback{f, data, 0, p.next_callback_seq++});
    });
}

}  // namespace

#define KRVN_MS_KIND(word, kind, nlpkind)                                                      \
    int KRVNaddcb##word(KRVNprob prob, KRVNcb_##word f, void *data, int priority) {            \
        return add(prob, "KRVNaddcb" #word, kind, reinterpret_cast<void *>(f), data, priority); \
    }                                                                                          \
    int KRVNremovecb##word(KRVNprob prob, KRVNcb_##word f, void *data) {                       \
        return remove(prob, "KRVNremovecb" #word, kind, reinterpret_cast<void *>(f), data);    \
    }                                                                                          \
    int KNLPsetcb##word(KNLPprob nlp, KNLPcb_##word f, void *data) {                           \
        return set(nlp, "KNLPsetcb" #word, nlpkind, reinterpret_cast<void *>(f), data);        \
    }

KRVN_MS_KIND(msjobstart, 35, 76)
KRVN_MS_KIND(msjobend, 36, 75)
KRVN_MS_KIND(mswinner, 37, 77)
