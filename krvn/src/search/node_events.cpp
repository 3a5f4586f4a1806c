// The node events of our own branch-and-bound as the problem's callbacks: prenode,
// nodelpsolved, cutround, cutlog, optnode, infnode, nodecutoff, preintsol, chgbranchobject,
// newnode, computerestart. While a node's callbacks run, the callback queries answer with the
// node's relaxation (the candidate for preintsol) and the node functions act on that node.
#include "search/node_events.h"

#include "core/callbacks.h"
#include "core/registry.h"
#include "cuts/pool.h"

#include <atomic>
#include <cmath>

namespace krvn {
namespace {

std::atomic<int> g_next_branch_id{1};

// Kinds whose registration makes a MIP go to our own search.
constexpr int kNodeKinds[] = {kCbCutlog,       kCbOptnode,        kCbPrenode,  kCbInfnode,
                              kCbNodecutoff,   kCbPreintsol,      kCbNewnode,  kCbChgbranchobject,
                              kCbNodelpsolved, kCbComputerestart, kCbCutround, kCbMipthread,
                              kCbDestroymt};

cuts::CutRow as_cut_row(const LocalCut &c)
{
    cuts::CutRow r;
    r.id = c.id;
    r.type = c.cuttype;
    r.rowtype = c.type;
    r.rhs = c.rhs;
    r.cols = c.cols;
    r.vals = c.vals;
    return r;
}

LocalCut as_local_cut(const cuts::CutRow &r)
{
    LocalCut c;
    c.id = r.id;
    c.cuttype = r.type;
    c.type = r.rowtype;
    c.rhs = r.rhs;
    c.cols = r.cols;
    c.vals = r.vals;
    return c;
}

// Runs `fire` for the node `st` as event `kind`: the callback queries see the node's vectors
// with `status`, the node functions act on the node (its bounds, branching objects and cut
// rows: those lent to the cut functions come back as the node's rows when they changed).
template <class Fire>
void at_node(Problem &p, SearchContext &ctx, NodeState &st, int kind, int status, Fire fire)
{
    cuts::NodeCuts nc;
    nc.base_row = st.base_row;
    if (st.node_cuts)
        for (const LocalCut &c : *st.node_cuts)
            nc.rows.push_back(as_cut_row(c));
    if (st.x && !st.x->empty())
        nc.x = st.x;
    auto take_cuts = [&] {
        if (nc.changed) {
            st.cuts_replaced = true;
            st.replaced_cuts.clear();
            for (const cuts::CutRow &r : nc.rows)
                st.replaced_cuts.push_back(as_local_cut(r));
        }
        for (const cuts::CutRow &r : nc.managed_local)
            st.managed_local.push_back(as_local_cut(r));
    };
    CallbackPoint pt;
    if (st.x && !st.x->empty()) {
        pt.status = status;
        pt.x = *st.x;
        if (st.slack)
            pt.slack = *st.slack;
        if (st.dual)
            pt.dual = *st.dual;
        if (st.redcost)
            pt.redcost = *st.redcost;
    }
    NodeState *outer = ctx.node;
    const int outer_event = ctx.event;
    ctx.node = &st;
    ctx.event = kind;
    try {
        cuts::NodeScope scope(p, nc);
        with_callback_point(p, std::move(pt), fire);
    }
    catch (...) {
        ctx.node = outer;
        ctx.event = outer_event;
        throw;
    }
    ctx.node = outer;
    ctx.event = outer_event;
    take_cuts();
}

template <class Fn>
Fn as(const EventCallback &c)
{
    return reinterpret_cast<Fn>(c.f);
}

// Calls f(prob, data, int *answer) for each registration, each starting at 0; true when any
// answered non-zero.
bool fire_flag(Problem &p, int kind)
{
    bool any = false;
    fire_each(p, kind, [&](const EventCallback &c) {
        int answer = 0;
        as<void (*)(KRVNprob, void *, int *)>(c)(p.handle, c.data, &answer);
        any = any || answer != 0;
    });
    return any;
}

bool has(Problem &p, int kind)
{
    return !callback_snapshot(p, kind).empty();
}

// A managed cut counts as violated beyond this.
constexpr double kCutTolerance = 1e-6;

// The library's candidate lent to the chgbranchobject callbacks; a new object a callback
// returns (owned by the caller, attached to this problem) replaces it and passes to the library.
void offer_candidate(Problem &p, const NodeState &st, Branching &cand)
{
    auto pair = registry::problem(p.handle);
    if (!pair)
        return;
    KRVNbranchobject lent = registry::add_branch_object(pair, next_branch_object_id());
    auto lent_obj = registry::branch_object(lent);
    lent_obj->library_owned = true;
    lent_obj->content = cand;
    lent_obj->content.id = lent_obj->id;
    bool replaced = false;
    Branching chosen;
    fire_each(p, kCbChgbranchobject, [&](const EventCallback &c) {
        KRVNbranchobject answer = nullptr;
        as<void (*)(KRVNprob, void *, KRVNbranchobject, KRVNbranchobject *)>(c)(p.handle, c.data,
                                                                                lent, &answer);
        if (!answer || answer == lent)
            return;
        auto obj = registry::branch_object(answer);
        if (!obj || obj->library_owned || obj->owner.lock().get() != &p) {
            p.log(3, 1,
                  "chgbranchobject: the object returned is not a branching object of this "
                  "problem; the candidate is used");
            return;
        }
        const int idle = idle_branch(st, obj->content);
        if (idle >= 0) {
            p.log(3, 1,
                  "chgbranchobject: branch %d of the object returned does not change node "
                  "%lld; the candidate is used",
                  idle, static_cast<long long>(st.node));
        }
        else {
            chosen = obj->content;
            chosen.id = obj->id;
            replaced = true;
        }
        registry::remove_branch_object(answer);  // the library owns it now
    });
    registry::remove_branch_object(lent);
    if (replaced)
        cand = std::move(chosen);
}

}  // namespace

int next_branch_object_id()
{
    return g_next_branch_id++;
}

bool node_events_wanted(Problem &p)
{
    for (int kind : kNodeKinds)
        if (has(p, kind))
            return true;
    p.lock();
    const bool managed = cuts::has_managed_cuts(p.model);
    p.unlock();
    return managed;
}

LocalCut pool_cut_row(const cuts::CutRow &r)
{
    return as_local_cut(r);
}

NodeState *changeable_node(const Problem &p)
{
    const SearchContext *ctx = p.search;
    if (!ctx || !ctx->node)
        return nullptr;
    switch (ctx->event) {
    case kCbPrenode:
    case kCbNodelpsolved:
    case kCbCutround:
    case kCbOptnode: return ctx->node;
    default: return nullptr;
    }
}

// Every hook is set: a kind registered during the search (from a callback) fires from its
// next event on; a kind without registrations costs a look at its list.
BranchHooks node_event_hooks(Problem &p, SearchContext &ctx)
{
    BranchHooks h;
    Problem *pp = &p;
    SearchContext *cx = &ctx;
    h.prenode = [pp, cx](NodeState &st) {
        if (!has(*pp, kCbPrenode))
            return false;
        bool prune = false;
        at_node(*pp, *cx, st, kCbPrenode, 0, [&] { prune = fire_flag(*pp, kCbPrenode); });
        return prune;
    };
    h.nodelpsolved = [pp, cx](NodeState &st) {
        if (!has(*pp, kCbNodelpsolved))
            return;
        at_node(*pp, *cx, st, kCbNodelpsolved, kSolOptimal,
                [&] { fire_plain_kind(*pp, kCbNodelpsolved); });
    };
    h.cutround = [pp, cx](NodeState &st, int ifcuts) {
        if (!has(*pp, kCbCutround))
            return 0;
        int action = 0;
        at_node(*pp, *cx, st, kCbCutround, kSolOptimal, [&] {
            fire_each(*pp, kCbCutround, [&](const EventCallback &c) {
                int a = 0;
                as<void (*)(KRVNprob, void *, int, int *)>(c)(pp->handle, c.data, ifcuts, &a);
                if (a == 1 || a == 2)
                    action = a;
            });
        });
        return action;
    };
    h.cutlog = [pp, cx](NodeState &st) {
        if (!has(*pp, kCbCutlog))
            return 0;
        int r = 0;
        at_node(*pp, *cx, st, kCbCutlog, kSolOptimal, [&] { r = fire_stop_kind(*pp, kCbCutlog); });
        return r;
    };
    h.optnode = [pp, cx](NodeState &st) {
        if (!has(*pp, kCbOptnode))
            return false;
        bool prune = false;
        at_node(*pp, *cx, st, kCbOptnode, kSolOptimal, [&] { prune = fire_flag(*pp, kCbOptnode); });
        return prune;
    };
    h.infnode = [pp, cx](NodeState &st) {
        if (!has(*pp, kCbInfnode))
            return;
        at_node(*pp, *cx, st, kCbInfnode, 0, [&] { fire_plain_kind(*pp, kCbInfnode); });
    };
    h.nodecutoff = [pp](int64_t node) {
        if (!has(*pp, kCbNodecutoff))
            return;
        fire_each(*pp, kCbNodecutoff, [&](const EventCallback &c) {
            as<void (*)(KRVNprob, void *, int)>(c)(pp->handle, c.data, static_cast<int>(node));
        });
    };
    h.preintsol = [pp, cx](NodeState &st, int soltype, double &cutoff) {
        if (!has(*pp, kCbPreintsol))
            return false;
        bool reject = false;
        at_node(*pp, *cx, st, kCbPreintsol, kSolFeasible, [&] {
            fire_each(*pp, kCbPreintsol, [&](const EventCallback &c) {
                int r = 0;
                double co = cutoff;
                as<void (*)(KRVNprob, void *, int, int *, double *)>(c)(pp->handle, c.data, soltype,
                                                                        &r, &co);
                if (r != 0)
                    reject = true;
                if (!std::isnan(co))
                    cutoff = co;
            });
        });
        return reject;
    };
    h.newnode = [pp](int64_t parent, int64_t child, int branch) {
        if (!has(*pp, kCbNewnode))
            return;
        fire_each(*pp, kCbNewnode, [&](const EventCallback &c) {
            as<void (*)(KRVNprob, void *, int, int, int)>(c)(
                pp->handle, c.data, static_cast<int>(parent), static_cast<int>(child), branch);
        });
    };
    h.candidate_watched = [pp] { return has(*pp, kCbChgbranchobject); };
    h.preintsol_watched = [pp] { return has(*pp, kCbPreintsol); };
    h.rows_watched = [pp] { return has(*pp, kCbOptnode) || has(*pp, kCbCutround); };
    h.chgbranchobject = [pp, cx](NodeState &st, Branching &cand) {
        if (!has(*pp, kCbChgbranchobject))
            return;
        at_node(*pp, *cx, st, kCbChgbranchobject, kSolOptimal,
                [&] { offer_candidate(*pp, st, cand); });
    };
    h.violated_cuts = [pp](const std::vector<double> &x) {
        std::vector<LocalCut> out;
        for (const cuts::CutRow &r : cuts::violated_managed_cuts(*pp, x, kCutTolerance))
            out.push_back(as_local_cut(r));
        return out;
    };
    h.managed_any = [pp] {
        pp->lock();
        const bool any = cuts::has_managed_cuts(pp->model);
        pp->unlock();
        return any;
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
