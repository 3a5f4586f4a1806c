// The registration entry points of the events: the bodies every KRVNaddcb<word>,
// KRVNremovecb<word> and KNLPsetcb<word> delegate to, and the macros that define them.
#pragma once

#include "krvn.h"

namespace krvn {

// The registration functions of every event: KRVNaddcb<word> adds (f, data, priority) to the
// kind's calling list, KRVNremovecb<word> removes the newest (f, data); KNLPsetcb<word> sets the
// companion's single registration of a kind (f NULL clears it).
int add_event_registration(KRVNprob prob, const char *fn, int kind, void *f, void *data,
                           int priority);
int remove_event_registration(KRVNprob prob, const char *fn, int kind, void *f, void *data);
int set_single_registration(KNLPprob nlp, const char *fn, int kind, void *f, void *data);

}  // namespace krvn

// Defines KRVNaddcb<word> / KRVNremovecb<word> of an event kind (at global scope).
#define KRVN_EVENT_REGISTRATION(word, kind)                                               \
    int KRVNaddcb##word(KRVNprob prob, KRVNcb_##word f, void *data, int priority)         \
    {                                                                                     \
        return krvn::add_event_registration(prob, "KRVNaddcb" #word, kind,                \
                                            reinterpret_cast<void *>(f), data, priority); \
    }                                                                                     \
    int KRVNremovecb##word(KRVNprob prob, KRVNcb_##word f, void *data)                    \
    {                                                                                     \
        return krvn::remove_event_registration(prob, "KRVNremovecb" #word, kind,          \
                                               reinterpret_cast<void *>(f), data);        \
    }

// Defines KNLPsetcb<word> of a companion event kind (at global scope).
#define KNLP_EVENT_REGISTRATION(word, kind)                                      \
    int KNLPsetcb##word(KNLPprob nlp, KNLPcb_##word f, void *data)               \
    {                                                                            \
        return krvn::set_single_registration(nlp, "KNLPsetcb" #word, kind,       \
                                             reinterpret_cast<void *>(f), data); \
    }
