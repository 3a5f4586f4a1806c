// The node functions of the cut pool: KRVNaddcuts64, KRVNloadcuts, KRVNdelcuts, KRVNgetcutlist,
// KRVNgetcutmap. They work on the cut rows of the node the search lends through a NodeScope
// (cuts/node_cuts.cpp) while that node's callbacks run on the calling thread.
#include "core/frame.h"
#include "cuts/cut_args.h"
#include "store/args.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace krvn;
using namespace krvn::cuts;

namespace {

// A row counts as tight within this distance of its rhs when no basis is known.
constexpr double kTight = 1e-9;

// Turns the lack of a current node into a state error for the functions that need one. The rows
// belong to the search and are lent for the duration of the callback, so the reference must not be
// kept beyond the call.
NodeCuts &node_of(const Problem &p)
{
    NodeCuts *nc = current_node(p);
    if (!nc)
        fail(kState, "only allowed in a node callback");
    return *nc;
}

// Linear search that gives the position within the node's cut rows, or -1. delcuts moves rows
// down, so a position is not valid across a deletion.
int node_row(const NodeCuts &nc, uint64_t id)
{
    for (size_t k = 0; k < nc.rows.size(); ++k)
        if (nc.rows[k].id == id)
            return static_cast<int>(k);
    return -1;
}

// Validates a handle given to a node function: a live pool cut or a cut of the node.
void check_handle(const Problem &p, const NodeCuts *nc, KRVNcut cut)
{
    // The node is asked first because addcuts gives its rows an id without entering them in the
    // pool here, so a pool lookup alone could refuse them. A null nc goes straight to the pool.
    if (cut && nc && node_row(*nc, id_of(cut)) >= 0)
        return;
    // Called for its failure on a bad handle; the index it returns is not needed.
    live_pool_index(p.model, cut, "cut handle");
}

int addcuts(KRVNprob prob, const char *fn, const CutArrays &a)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        NodeCuts &nc = node_of(p);
        // All cuts are read before the first is appended, so a bad one leaves the node as it was.
        std::vector<CutRow> rows = read_cuts(p.model, a);
        if (rows.empty())
            return;
        for (CutRow &r : rows) {
            // The caller is not handed the new id by this call; getcutlist reports it as a handle.
            r.id = new_cut_id();
            nc.rows.push_back(std::move(r));
        }
        nc.changed = true;
    });
}

int loadcuts(KRVNprob prob, const char *fn, int cuttype, int interp, int ncuts,
             const KRVNcut *cutind, int64_t ncutind)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        NodeCuts &nc = node_of(p);
        check_interp(interp);
        std::vector<uint64_t> ids;
        std::vector<int> chosen;  // pool indices
        // Two ways to choose: the cuts the caller named, or the whole pool less its managed cuts.
        // A managed cut can therefore still be loaded by naming it.
        if (read_handle_list(ncuts, cutind, ncutind, ids)) {
            // Handles are resolved before any row is added, so one dead handle fails the call
            // without loading the others.
            for (uint64_t id : ids)
                chosen.push_back(live_pool_index(p.model, handle_of(id), "cut handle"));
        }
        else {
            for (size_t i = 0; i < p.model.cutpool.size(); ++i)
                if (!p.model.cutpool[i].managed)
                    chosen.push_back(static_cast<int>(i));
        }
        for (int i : chosen) {
            const PoolCut &c = p.model.cutpool[i];
            // The type filter applies to named cuts too, and a mismatch is skipped without an
            // error. Since the search includes rows pushed earlier in this loop, a cut named twice
            // is loaded once.
            if (!type_matches(c.type, cuttype, interp) || node_row(nc, c.id) >= 0)
                continue;
            nc.rows.push_back(row_of(c));
            nc.changed = true;
        }
    });
}

// Removes the rows that pass every test in turn: named in the list if there is one, of the
// requested type, slack larger than delta and, if basis is nonzero, basic.
int delcuts(KRVNprob prob, const char *fn, int basis, int cuttype, int interp, double delta,
            int ncuts, const KRVNcut *cutind, int64_t ncutind)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        NodeCuts &nc = node_of(p);
        check_interp(interp);
        check_number("delta", delta);
        std::vector<uint64_t> ids;
        const bool listed = read_handle_list(ncuts, cutind, ncutind, ids);
        // A live pool cut that is not in this node passes the check and then simply matches no
        // row.
        if (listed)
            for (uint64_t id : ids)
                check_handle(p, &nc, handle_of(id));
        // Rows are marked first and removed afterwards, because basic_rows is indexed by the
        // positions before the removal.
        std::vector<char> drop(nc.rows.size(), 0);
        for (size_t k = 0; k < nc.rows.size(); ++k) {
            const CutRow &r = nc.rows[k];
            if (listed && std::find(ids.begin(), ids.end(), r.id) == ids.end())
                continue;
            if (!type_matches(r.type, cuttype, interp))
                continue;
            // Without a solution the slack counts as 0. A delta of 0 or more then removes nothing,
            // while a negative delta lets each row through this test.
            const double s = nc.x ? r.slack(*nc.x) : 0.0;
            // Strict comparison on the absolute slack: with delta 0.1 a slack of 0.5 goes on and
            // one of 0.1 stays in the node. Written as a negation, it also keeps a row whose slack
            // is NaN.
            if (!(std::fabs(s) > delta))
                continue;
            if (basis != 0) {
                // The basis decides when it has an entry for this row. Otherwise, as for a row
                // beyond its end, a slack above kTight stands in for being basic, and without a
                // solution the row counts as not basic and is kept.
                const bool is_basic = nc.basic_rows && k < nc.basic_rows->size()
                                          ? (*nc.basic_rows)[k] != 0
                                          : nc.x != nullptr && std::fabs(s) > kTight;
                if (!is_basic)
                    continue;
            }
            drop[k] = 1;
        }
        // Compacts in place and keeps the order of the remaining rows. With rows A, B, C, D and B
        // dropped, C moves to 1 and D to 2, and w ends at 3.
        size_t w = 0;
        for (size_t k = 0; k < nc.rows.size(); ++k)
            if (!drop[k]) {
                // Avoids moving a row onto itself, which could leave its contents unspecified.
                if (w != k)
                    nc.rows[w] = std::move(nc.rows[k]);
                ++w;
            }
        // The flag is left alone when no row was removed.
        if (w != nc.rows.size()) {
            nc.rows.resize(w);
            nc.changed = true;
        }
    });
}

int getcutlist(KRVNprob prob, const char *fn, int cuttype, int interp, int *ncuts, int maxcuts,
               KRVNcut *cuts, int64_t ncutsize)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const NodeCuts &nc = node_of(p);
        check_interp(interp);
        if (maxcuts < 0)
            fail(kInvalid, "negative maxcuts (%d)", maxcuts);
        // Bounded by both the size of the array and maxcuts, so the smaller of the two protects
        // the writes below.
        const int64_t cap = std::min<int64_t>(output("cuts", cuts, ncutsize), maxcuts);
        int count = 0;
        for (const CutRow &r : nc.rows) {
            if (!type_matches(r.type, cuttype, interp))
                continue;
            // Counting goes on after the array is full. With five matching rows and room for
            // three, three handles are written and *ncuts becomes 5, which tells the caller the
            // size needed.
            if (count < cap)
                cuts[count] = handle_of(r.id);
            ++count;
        }
        if (ncuts)
            *ncuts = count;
    });
}

// Unlike the other functions here it does not require a node: outside one, valid pool cuts are
// mapped to -1.
int getcutmap(KRVNprob prob, const char *fn, int ncuts, const KRVNcut *cuts, int64_t ncutsize,
              int *cutmap, int64_t ncutmap)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        check_count("cut count", ncuts);
        input("cuts", cuts, ncutsize, ncuts);
        full_output("cutmap", cutmap, ncutmap, ncuts);
        const NodeCuts *nc = current_node(p);
        // All handles are checked before the first write, so a bad one leaves cutmap unchanged.
        for (int k = 0; k < ncuts; ++k)
            check_handle(p, nc, cuts[k]);
        // With cutmap NULL the call only checks the handles.
        for (int k = 0; k < ncuts && cutmap; ++k) {
            const int r = nc ? node_row(*nc, id_of(cuts[k])) : -1;
            // base_row is the index of the node's first cut row. With base_row 100, the cut at
            // position 2 gets 102.
            cutmap[k] = r < 0 ? -1 : nc->base_row + r;
        }
    });
}

}  // namespace

int KRVNaddcuts64(KRVNprob prob, int ncuts, const int *cuttype, const char *rowtype,
                  const double *rhs, const int64_t *start, const int *colind, const double *cutcoef)
{
    return addcuts(prob, "KRVNaddcuts64",
                   plain_arrays(ncuts, cuttype, rowtype, rhs, start, colind, cutcoef));
}

int KRVNaddcuts64_witharraysizes(KRVNprob prob, int ncuts, const int *cuttype, int64_t ncuttype,
                                 const char *rowtype, int64_t nrowtype, const double *rhs,
                                 int64_t nrhs, const int64_t *start, int64_t nstart,
                                 const int *colind, int64_t ncolind, const double *cutcoef,
                                 int64_t ncutcoef)
{
    // Filled by position, so the values must stay in the field order of CutArrays, with each size
    // right after its array.
    CutArrays a{ncuts, cuttype, ncuttype, true,   rowtype, nrowtype, rhs,
                nrhs,  start,   nstart,   colind, ncolind, cutcoef,  ncutcoef};
    return addcuts(prob, "KRVNaddcuts64_witharraysizes", a);
}

int KRVNloadcuts(KRVNprob prob, int cuttype, int interp, int ncuts, const KRVNcut *cutind)
{
    // The plain form has no size argument, so the length is taken from the count. The same holds
    // for the other functions here without array sizes.
    return loadcuts(prob, "KRVNloadcuts", cuttype, interp, ncuts, cutind, sized(cutind, ncuts));
}

int KRVNloadcuts_witharraysizes(KRVNprob prob, int cuttype, int interp, int ncuts,
                                const KRVNcut *cutind, int64_t ncutind)
{
    return loadcuts(prob, "KRVNloadcuts_witharraysizes", cuttype, interp, ncuts, cutind, ncutind);
}

int KRVNdelcuts(KRVNprob prob, int basis, int cuttype, int interp, double delta, int ncuts,
                const KRVNcut *cutind)
{
    return delcuts(prob, "KRVNdelcuts", basis, cuttype, interp, delta, ncuts, cutind,
                   sized(cutind, ncuts));
}

int KRVNdelcuts_witharraysizes(KRVNprob prob, int basis, int cuttype, int interp, double delta,
                               int ncuts, const KRVNcut *cutind, int64_t ncutind)
{
    return delcuts(prob, "KRVNdelcuts_witharraysizes", basis, cuttype, interp, delta, ncuts, cutind,
                   ncutind);
}

int KRVNgetcutlist(KRVNprob prob, int cuttype, int interp, int *ncuts, int maxcuts, KRVNcut *cuts)
{
    return getcutlist(prob, "KRVNgetcutlist", cuttype, interp, ncuts, maxcuts, cuts,
                      sized(cuts, maxcuts));
}

int KRVNgetcutlist_witharraysizes(KRVNprob prob, int cuttype, int interp, int *ncuts, int maxcuts,
                                  KRVNcut *cuts, int64_t cutssize)
{
    return getcutlist(prob, "KRVNgetcutlist_witharraysizes", cuttype, interp, ncuts, maxcuts, cuts,
                      cutssize);
}

int KRVNgetcutmap(KRVNprob prob, int ncuts, const KRVNcut *cuts, int *cutmap)
{
    return getcutmap(prob, "KRVNgetcutmap", ncuts, cuts, sized(cuts, ncuts), cutmap,
                     sized(cutmap, ncuts));
}

int KRVNgetcutmap_witharraysizes(KRVNprob prob, int ncuts, const KRVNcut *cuts, int64_t cutssize,
                                 int *cutmap, int64_t ncutmap)
{
    return getcutmap(prob, "KRVNgetcutmap_witharraysizes", ncuts, cuts, cutssize, cutmap, ncutmap);
}
