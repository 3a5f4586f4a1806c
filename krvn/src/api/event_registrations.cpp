// The registration entry points of the events: KRVNaddcb<word> / KRVNremovecb<word> (any
// number of registrations, calling order by priority) and the companion's single registrations
// KNLPsetcb<word>, all kept in the pair's event lists. The kinds are fired by the solve paths
// (core/callbacks.cpp), the SLP (slp/events.cpp) and the multistart search (multistart/run.cpp).
#include "api/event_registration.h"
#include "core/callbacks.h"
#include "core/frame.h"
#include "core/problem.h"
#include "slp/events.h"

#include <vector>

namespace krvn {

// Adds, removes and replaces the callbacks that a problem or its companion holds for an event
// kind. The macros below generate the public functions, each of which passes its own name for
// error reports and a fixed kind to one of three shared bodies. All registrations live in the
// problem's event_callbacks, indexed by kind, and draw sequence numbers from one counter. Problem
// kinds may hold many callbacks, while a companion kind holds at most one.
int add_event_registration(KRVNprob prob, const char *fn, int kind, void *f, void *data,
                           int priority)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        // NULL is an error here, whereas set_single_registration takes it as a request to clear.
        // The check comes first, so a refused call uses up no sequence number.
        if (!f)
            fail(kInvalid, "callback function is NULL");
        // The counter is shared by all kinds of the problem: if it stands at 7, this callback gets
        // 7 and the next one, whatever its kind, gets 8. The kind is a constant from the macros,
        // not a value supplied by the caller, and selects the list without a range check here.
        insert_registration(p.event_callbacks[kind],
                            EventCallback{f, data, priority, p.next_callback_seq++});
    });
}

int remove_event_registration(KRVNprob prob, const char *fn, int kind, void *f, void *data)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        // Both f and data must match, so a function registered with two different data pointers is
        // removed one registration at a time, by naming the data. A NULL f needs no separate
        // check: the functions here never store one, so it ends in the same error as an unknown
        // pair.
        if (!erase_newest_registration(p.event_callbacks[kind], f, data))
            fail(kInvalid, "no such callback registered");
    });
}

int set_single_registration(KNLPprob nlp, const char *fn, int kind, void *f, void *data)
{
    return nlp_call(nlp, fn, Access::Change, [&](Problem &p) {
        // A reference, so the edits below land in the problem itself. Companion kinds must have
        // numbers of their own, because clearing a list shared with a problem kind would also
        // discard the callbacks added there. For example, KNLPsetcbmsjobstart works on list 76 and
        // leaves the KRVNaddcbmsjobstart callbacks in list 35 alone.
        std::vector<EventCallback> &list = p.event_callbacks[kind];
        // Clearing before adding is what keeps the list at one entry or none: setting one function
        // and then another leaves just the second.
        list.clear();
        // With a NULL f the list stays empty, data is ignored and the call succeeds, even if
        // nothing was set before. The priority is a fixed 0, since a single entry has nothing to
        // be ordered against.
        if (f)
            list.push_back(EventCallback{f, data, 0, p.next_callback_seq++});
    });
}

}  // namespace krvn

using namespace krvn;

// One add/remove pair per raised kind.
KRVN_EVENT_REGISTRATION(lplog, kCbLplog)
KRVN_EVENT_REGISTRATION(miplog, kCbMiplog)
KRVN_EVENT_REGISTRATION(barlog, kCbBarlog)
KRVN_EVENT_REGISTRATION(intsol, kCbIntsol)
KRVN_EVENT_REGISTRATION(bariteration, kCbBariteration)
KRVN_EVENT_REGISTRATION(presolve, kCbPresolve)
KRVN_EVENT_REGISTRATION(gapnotify, kCbGapnotify)
KRVN_EVENT_REGISTRATION(beforeobjective, kCbBeforeObjective)
KRVN_EVENT_REGISTRATION(afterobjective, kCbAfterObjective)
KRVN_EVENT_REGISTRATION(checktime, kCbChecktime)
KRVN_EVENT_REGISTRATION(cutlog, kCbCutlog)
KRVN_EVENT_REGISTRATION(optnode, kCbOptnode)
KRVN_EVENT_REGISTRATION(prenode, kCbPrenode)
KRVN_EVENT_REGISTRATION(infnode, kCbInfnode)
KRVN_EVENT_REGISTRATION(nodecutoff, kCbNodecutoff)
KRVN_EVENT_REGISTRATION(preintsol, kCbPreintsol)
KRVN_EVENT_REGISTRATION(newnode, kCbNewnode)
KRVN_EVENT_REGISTRATION(chgbranchobject, kCbChgbranchobject)
KRVN_EVENT_REGISTRATION(nodelpsolved, kCbNodelpsolved)
KRVN_EVENT_REGISTRATION(computerestart, kCbComputerestart)
KRVN_EVENT_REGISTRATION(cutround, kCbCutround)
KRVN_EVENT_REGISTRATION(mipthread, kCbMipthread)
KRVN_EVENT_REGISTRATION(destroymt, kCbDestroymt)

// The SLP events.
KRVN_EVENT_REGISTRATION(slpcascadeend, slp::kEvCascadeEnd)
KRVN_EVENT_REGISTRATION(slpcascadestart, slp::kEvCascadeStart)
KRVN_EVENT_REGISTRATION(slpcascadevar, slp::kEvCascadeVar)
KRVN_EVENT_REGISTRATION(slpcascadevarfail, slp::kEvCascadeVarFail)
KRVN_EVENT_REGISTRATION(slpconstruct, slp::kEvConstruct)
KRVN_EVENT_REGISTRATION(slpintsol, slp::kEvIntsol)
KRVN_EVENT_REGISTRATION(slpiterend, slp::kEvIterEnd)
KRVN_EVENT_REGISTRATION(slpiterstart, slp::kEvIterStart)
KRVN_EVENT_REGISTRATION(slpitervar, slp::kEvIterVar)
KRVN_EVENT_REGISTRATION(slpdrcol, slp::kEvDrcol)
KRVN_EVENT_REGISTRATION(nlpcoefevalerror, slp::kEvCoefEvalError)
KRVN_EVENT_REGISTRATION(slppreupdatelinearization, slp::kEvPreUpdateLinearization)

KNLP_EVENT_REGISTRATION(cascadeend, slp::kNlCascadeEnd)
KNLP_EVENT_REGISTRATION(cascadestart, slp::kNlCascadeStart)
KNLP_EVENT_REGISTRATION(cascadevar, slp::kNlCascadeVar)
KNLP_EVENT_REGISTRATION(cascadevarfail, slp::kNlCascadeVarFail)
KNLP_EVENT_REGISTRATION(coefevalerror, slp::kNlCoefEvalError)
KNLP_EVENT_REGISTRATION(construct, slp::kNlConstruct)
KNLP_EVENT_REGISTRATION(iterend, slp::kNlIterEnd)
KNLP_EVENT_REGISTRATION(iterstart, slp::kNlIterStart)
KNLP_EVENT_REGISTRATION(itervar, slp::kNlIterVar)
KNLP_EVENT_REGISTRATION(drcol, slp::kNlDrcol)
KNLP_EVENT_REGISTRATION(preupdatelinearization, slp::kNlPreUpdateLinearization)
KNLP_EVENT_REGISTRATION(slpend, slp::kNlSlpEnd)
KNLP_EVENT_REGISTRATION(slpstart, slp::kNlSlpStart)
KNLP_EVENT_REGISTRATION(slpnode, slp::kNlSlpNode)
KNLP_EVENT_REGISTRATION(message, slp::kNlMessage)
KNLP_EVENT_REGISTRATION(intsol, slp::kNlIntsol)
KNLP_EVENT_REGISTRATION(optnode, slp::kNlOptNode)
KNLP_EVENT_REGISTRATION(prenode, slp::kNlPreNode)
KNLP_EVENT_REGISTRATION(destroy, slp::kNlDestroy)

// The multistart events: the companion's kinds are 75-77.
// The problem's registrations and, under the companion kinds, its single registrations.
#define KRVN_MS_KIND(word, kind, nlpkind) \
    KRVN_EVENT_REGISTRATION(word, kind)   \
    KNLP_EVENT_REGISTRATION(word, nlpkind)

KRVN_MS_KIND(msjobstart, 35, 76)
KRVN_MS_KIND(msjobend, 36, 75)
KRVN_MS_KIND(mswinner, 37, 77)
