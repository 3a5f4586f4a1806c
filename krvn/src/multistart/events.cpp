// Registration of the multistart events: KRVNaddcb/KRVNremovecb msjobstart, msjobend,
// mswinner (any number, calling order by priority) and the companion's single registrations
// KNLPsetcbmsjobstart, msjobend, mswinner. All are kept in the pair's event lists (the
// companion's under kinds 75-77) and fired by the multistart search (multistart/run.cpp).
#include "core/callbacks.h"
#include "base/error.h"
#include "core/problem.h"

using namespace krvn;

// The problem's registrations and, under the companion kinds, its single registrations.
#define KRVN_MS_KIND(word, kind, nlpkind)  \
    KRVN_EVENT_REGISTRATION(word, kind)    \
    KNLP_EVENT_REGISTRATION(word, nlpkind)

KRVN_MS_KIND(msjobstart, 35, 76)
KRVN_MS_KIND(msjobend, 36, 75)
KRVN_MS_KIND(mswinner, 37, 77)
