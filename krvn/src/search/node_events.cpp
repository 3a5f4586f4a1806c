// The node events of our own branch-and-bound as the problem's callbacks: prenode,
// nodelpsolved, cutround, cutlog, optnode, infnode, nodecutoff, preintsol, chgbranchobject,
// newnode, computerestart. While a node's callbacks run, the callback queries answer with the
// node's relaxation (the candidate for preintsol) and the node functions act on that node.
#include "search/node_events.h"

#include <cmath>

#include "core/callbacks.h"
#include "core/registry.h"

namespace krvn {
namespace {

// Kinds whose registration makes a MIP go to our own search.
constexpr int kNodeKinds[] = {kCbCutlog,        kCbOptnode,      kCbPrenode,
                              kCbInfnode,       kCbNodecutoff,   kCbPreintsol,
                              kCbNewnode,       kCbChgbranchobject, kCbNodelpsolved,
                              kCbComputerestart, kCbCutround};

// Runs `fire` for the node `st` as event `kind`: the callback queries see the node's vectors
// with `status`, the node functions act on the node.
template <class Fire>
void at_node(Problem &p, SearchContext &ctx, NodeState &st, int kind, int status, Fire fire) {
    CallbackPoint pt;
    if (st.x && !st.x->empty()) {
        pt.status = status;
        pt.x = *st.x;
        if (st.slack) pt.slack = *st.slack;
        if (st.dual) pt.dual = *st.dual;
        if (st.redcost) pt.redcost = *st.redcost;
    }
    NodeState *outer = ctx.node;
    const int outer_event = ctx.event;
    ctx.node = &st;
    ctx.event = kind;
    try {
        with_callback_point(p, std::move(pt), fire);
    } catch (...) {
        ctx.node = outer;
        ctx.event = outer_event;
        throw;
    }
    ctx.node = outer;
    ctx.event = outer_event;
}

template <class Fn>
Fn as(const EventCallback &c) {
    return reinterpret_cast<Fn>(c.f);
}

// Calls f(prob, data, int *answer) for each registration, each starting at 0; true when any
// answered non-zero.
bool fire_flag(Problem &p, int kind) {
    bool any = false;
    fire_each(p, kind, [&](const EventCallback &c) {
        int answer = 0;
        as<void (*)(KRVNprob, void *, int *)>(c)(p.handle, c.data, &answer);
        any = any || answer != 0;
    });
    return any;
}

bool has(Problem &p, int kind) { return !callback_snapshot(p, kind).empty(); }

// The library's candidate lent to the chgbranchobject callbacks; a new object a callback
// returns (owned by the caller, attached to this problem) replaces it and passes to the library.
void offer_candidate(Problem &p, Branching &cand) {
    auto pair = registry::problem(p.handle);
    if (!pair) return;
    KRVNbranchobject lent = registry::add_branch_object(pair, next_branch_object_id());
    auto lent_obj = registry::branch_object(lent);
    lent_obj->library_owned = true;
    lent_obj->content = cand;
    lent_obj->content.id = lent_obj->id;
    bool replaced = false;
    Branching chosen;
    fire_each(p, kCbChgbranchobject, [&](const EventCallback &c) {
        KRVNbranchobject answer = nullptr;
        as<void (*)(KRVNprob, void *, KRVNbranchobject, KRVNbranchobject *)>(c)(
            p.handle, c.data, lent, &answer);
        if (!answer || answer == lent) return;
        auto obj = registry::branch_object(answer);
        if (!obj || obj->library_owned || obj->owner.lock().get() != &p) {
            p.log(3, 1, "chgbranchobject: the object returned is not a branching object of this "
                        "problem; the candidate is used");
            return;
        }
        chosen = obj->content;
        chosen.id = obj->id;
        replaced = true;
        registry::remove_branch_object(answer);  // the library owns it now
    });
    registry::remove_branch_object(lent);
    if (replaced) cand = std::move(chosen);
}

}  // namespace

bool node_events_wanted(Problem &p) {
    for (int kind : kNodeKinds)
        if (has(p, kind)) return true;
    return false;
}

NodeState *changeable_node(const Problem &p) {
    const SearchContext *ctx = p.search;
    if (!ctx || !ctx->node) return nullptr;
    switch (ctx->event) {
        case kCbPrenode:
        case kCbNodelpsolved:
        case kCbCutround:
        case kCbOptnode: return ctx->node;
        default: return nullptr;
    }
}

BranchHooks node_event_hooks(Problem &p, SearchContext &ctx) {
    BranchHooks h;
    Problem *pp = &p;
    SearchContext *cx = &ctx;
    if (has(p, kCbPrenode))
        h.prenode = [pp, cx](NodeState &st) {
            bool prune = false;
            at_node(*pp, *cx, st, kCbPrenode, 0, [&] { prune = fire_flag(*pp, kCbPrenode); });
            return prune;
        };
    if (has(p, kCbNodelpsolved))
        h.nodelpsolved = [pp, cx](NodeState &st) {
            at_node(*pp, *cx, st, kCbNodelpsolved, kSolOptimal,
                    [&] { fire_plain_kind(*pp, kCbNodelpsolved); });
        };
    if (has(p, kCbCutround))
        h.cutround = [pp, cx](NodeState &st, int ifcuts) {
            int action = 0;
            at_node(*pp, *cx, st, kCbCutround, kSolOptimal, [&] {
                fire_each(*pp, kCbCutround, [&](const EventCallback &c) {
                    int a = 0;
                    as<void (*)(KRVNprob, void *, int, int *)>(c)(pp->handle, c.data, ifcuts,
                                                                  &a);
                    if (a == 1 || a == 2) action = a;
                });
            });
            return action;
        };
    if (has(p, kCbCutlog))
        h.cutlog = [pp, cx](NodeState &st) {
            int r = 0;
            at_node(*pp, *cx, st, kCbCutlog, kSolOptimal,
                    [&] { r = fire_stop_kind(*pp, kCbCutlog); });
            return r;
        };
    if (has(p, kCbOptnode))
        h.optnode = [pp, cx](NodeState &st) {
            bool prune = false;
            at_node(*pp, *cx, st, kCbOptnode, kSolOptimal,
                    [&] { prune = fire_flag(*pp, kCbOptnode); });
            return prune;
        };
    if (has(p, kCbInfnode))
        h.infnode = [pp, cx](NodeState &st) {
            at_node(*pp, *cx, st, kCbInfnode, 0, [&] { fire_plain_kind(*pp, kCbInfnode); });
        };
    if (has(p, kCbNodecutoff))
        h.nodecutoff = [pp](int64_t node) {
            fire_each(*pp, kCbNodecutoff, [&](const EventCallback &c) {
                as<void (*)(KRVNprob, void *, int)>(c)(pp->handle, c.data, static_cast<int>(node));
            });
        };
    if (has(p, kCbPreintsol))
        h.preintsol = [pp, cx](NodeState &st, int soltype, double &cutoff) {
            bool reject = false;
            at_node(*pp, *cx, st, kCbPreintsol, kSolFeasible, [&] {
                fire_each(*pp, kCbPreintsol, [&](const EventCallback &c) {
                    int r = 0;
                    double co = cutoff;
                    as<void (*)(KRVNprob, void *, int, int *, double *)>(c)(pp->handle, c.data,
                                                                           soltype, &r, &co);
                    if (r != 0) reject = true;
                    if (!std::isnan(co)) cutoff = co;
                });
            });
            return reject;
        };
    if (has(p, kCbNewnode))
        h.newnode = [pp](int64_t parent, int64_t child, int branch) {
            fire_each(*pp, kCbNewnode, [&](const EventCallback &c) {
                as<void (*)(KRVNprob, void *, int, int, int)>(c)(
                    pp->handle, c.data, static_cast<int>(parent), static_cast<int>(child), branch);
            });
        };
    if (has(p, kCbChgbranchobject))
        h.chgbranchobject = [pp, cx](NodeState &st, Branching &cand) {
            at_node(*pp, *cx, st, kCbChgbranchobject, kSolOptimal,
                    [&] { offer_candidate(*pp, cand); });
        };
    h.restart_requested = [cx] {
        const bool r = cx->restart;
        cx->restart = false;
        return r;
    };
    h.computerestart = [pp] { fire_plain_kind(*pp, kCbComputerestart); };
    return h;
}

}  // namespace krvn
