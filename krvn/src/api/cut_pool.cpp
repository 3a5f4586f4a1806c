// The cut pool's entry points: KRVNstorecuts64, KRVNdelcpcuts, KRVNgetcpcutlist,
// KRVNgetcpcuts64, KRVNgetcutslack, KRVNaddmanagedcuts64_witharraysizes (the pool itself in
// cuts/pool.cpp).
#include "core/frame.h"
#include "cuts/cut_args.h"
#include "store/args.h"

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace krvn;
using namespace krvn::cuts;

namespace {

// Each call draws a fresh id, so two equal rows become separate entries with handles of their own.
// The managed flag decides whether the entry takes part in duplicate tests, listings and deletion
// by type.
PoolCut pool_entry(const CutRow &r, bool managed)
{
    PoolCut c;
    c.id = new_cut_id();
    c.type = r.type;
    c.rowtype = r.rowtype;
    c.rhs = r.rhs;
    for (size_t k = 0; k < r.cols.size(); ++k)
        c.coefs.push_back(Entry{r.cols[k], r.vals[k]});
    c.managed = managed;
    return c;
}

// Same row (type letter, rhs, coefficients), and with nodups 1 the same cut type.
bool duplicate(const PoolCut &c, const PoolCut &d, int nodups)
{
    // A managed cut is no duplicate of anything, so storing the same row as an ordinary cut still
    // creates an entry with its own handle.
    if (c.managed || d.managed)
        return false;
    if (nodups == 1 && c.type != d.type)
        return false;
    // The comparison is exact, without a tolerance, and coefficients are compared position by
    // position.
    if (c.rowtype != d.rowtype || c.rhs != d.rhs || c.coefs.size() != d.coefs.size())
        return false;
    for (size_t k = 0; k < c.coefs.size(); ++k)
        if (c.coefs[k].index != d.coefs[k].index || c.coefs[k].value != d.coefs[k].value)
            return false;
    return true;
}

int storecuts(KRVNprob prob, const char *fn, int nodups, const CutArrays &a, KRVNcut *cutind,
              int64_t ncutind)
{
    // Works in two stages: arguments are checked and the new entries gathered in local vectors,
    // then the pool and cutind are written, so a failed check changes neither.
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        if (nodups < 0 || nodups > 2)
            fail(kInvalid, "nodups %d is not one of 0, 1, 2", nodups);
        std::vector<CutRow> rows = read_cuts(p.model, a);
        check_count("cut count", a.ncuts);
        // With no cuts to store, cutind may be NULL.
        if (a.ncuts > 0) {
            if (!cutind)
                fail(kInvalid, "'cutind' is required but NULL");
            if (ncutind < a.ncuts)
                fail(kInvalid, "size of 'cutind' (%lld) is smaller than required (%d)",
                     (long long)ncutind, a.ncuts);
        }
        std::vector<PoolCut> added;
        std::vector<KRVNcut> handles;
        for (const CutRow &r : rows) {
            PoolCut c = pool_entry(r, false);
            bool dup = false;
            if (nodups != 0) {
                for (const PoolCut &d : p.model.cutpool)
                    dup = dup || duplicate(c, d, nodups);
                // Cuts of the same call are compared as well. Three identical cuts stored with
                // nodups 2 into an empty pool give one entry and the handles h, NULL, NULL; with
                // nodups 0 all three are stored.
                for (const PoolCut &d : added)
                    dup = dup || duplicate(c, d, nodups);
            }
            // A duplicate gets a NULL handle, not the handle of the cut it repeats.
            handles.push_back(dup ? nullptr : handle_of(c.id));
            if (!dup)
                added.push_back(std::move(c));
        }
        for (PoolCut &c : added)
            p.model.cutpool.push_back(std::move(c));
        for (size_t k = 0; k < handles.size(); ++k)
            cutind[k] = handles[k];
    });
}

int delcpcuts(KRVNprob prob, const char *fn, int cuttype, int interp, int ncuts,
              const KRVNcut *cutind, int64_t ncutind)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        check_interp(interp);
        std::vector<uint64_t> ids;
        const bool listed = read_handle_list(ncuts, cutind, ncutind, ids);
        // Entries are marked first and removed at the end, so pool indices stay valid while the
        // handles are looked up and a bad handle fails before anything is deleted.
        std::vector<char> drop(p.model.cutpool.size(), 0);
        if (listed) {
            for (size_t k = 0; k < ids.size(); ++k) {
                const int i = live_pool_index(p.model, handle_of(ids[k]), "cut handle");
                // A listed cut whose type does not match is kept without an error, and a handle
                // listed twice just sets the same mark again.
                if (type_matches(p.model.cutpool[i].type, cuttype, interp))
                    drop[i] = 1;
            }
        }
        else {
            for (size_t i = 0; i < drop.size(); ++i) {
                const PoolCut &c = p.model.cutpool[i];
                // Without a list the whole pool is filtered by type, and managed cuts are left in
                // place.
                drop[i] = !c.managed && type_matches(c.type, cuttype, interp);
            }
        }
        // Closes the gaps in one pass and keeps the order: with marks 0, 1, 0 the entry at index 2
        // moves to index 1, w ends at 2 and the pool is cut to two entries.
        size_t w = 0;
        for (size_t i = 0; i < drop.size(); ++i)
            if (!drop[i]) {
                // Avoids moving an entry onto itself, which could empty its coefficients.
                if (w != i)
                    p.model.cutpool[w] = std::move(p.model.cutpool[i]);
                ++w;
            }
        p.model.cutpool.resize(w);
    });
}

int getcpcutlist(KRVNprob prob, const char *fn, int cuttype, int interp, double delta, int *ncuts,
                 int maxcuts, KRVNcut *cuts, int64_t ncutsize, double *viol, int64_t nviol)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        check_interp(interp);
        check_number("delta", delta);
        if (maxcuts < 0)
            fail(kInvalid, "negative maxcuts (%d)", maxcuts);
        // The room is the smaller of the array's size and maxcuts, held separately for the two
        // arrays, so one of them can be shorter without affecting the other.
        const int64_t capc = std::min<int64_t>(output("cuts", cuts, ncutsize), maxcuts);
        const int64_t capv = std::min<int64_t>(output("viol", viol, nviol), maxcuts);
        const std::vector<double> *x = measuring_point(p);
        int count = 0;
        for (const PoolCut &c : p.model.cutpool) {
            if (c.managed || !type_matches(c.type, cuttype, interp))
                continue;
            // Without a point to measure at, each violation counts as 0: a positive delta then
            // selects nothing, and a delta of 0 or less selects every unmanaged cut of the wanted
            // type.
            const double v = x ? row_of(c).violation(*x) : 0.0;
            if (v < delta)
                continue;
            if (count < capc)
                cuts[count] = handle_of(c.id);
            if (count < capv)
                viol[count] = v;
            // Counts matches beyond the room too: with five matches and maxcuts 3, at most three
            // handles are written and ncuts becomes 5.
            ++count;
        }
        if (ncuts)
            *ncuts = count;
    });
}

int getcpcuts(KRVNprob prob, const char *fn, const KRVNcut *cutlist, int64_t ncutlist, int ncuts,
              int64_t maxcoefs, int *cuttype, int64_t ncuttype, char *rowtype, int64_t nrowtype,
              int64_t *start, int64_t nstart, int *colind, int64_t ncolind, double *cutcoef,
              int64_t ncutcoef, double *rhs, int64_t nrhs)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        check_count("cut count", ncuts);
        if (maxcoefs < 0)
            fail(kInvalid, "negative maxcoefs (%lld)", (long long)maxcoefs);
        input("cuts", cutlist, ncutlist, ncuts);
        std::vector<int> idx;
        // All handles are resolved before any output is written, so one stale handle leaves the
        // caller's arrays untouched.
        for (int k = 0; k < ncuts; ++k)
            idx.push_back(live_pool_index(p.model, cutlist[k], "cut handle"));
        const int64_t ct = output("cuttype", cuttype, ncuttype);
        const int64_t rt = output("rowtype", rowtype, nrowtype);
        const int64_t st = output("start", start, nstart);
        const int64_t ci = std::min(output("colind", colind, ncolind), maxcoefs);
        const int64_t cc = std::min(output("cutcoef", cutcoef, ncutcoef), maxcoefs);
        const int64_t rh = output("rhs", rhs, nrhs);
        // Runs over all the coefficients, written or not. Cuts with 3 and 2 coefficients and
        // maxcoefs 4 fill at most four places of colind, yet start becomes 0, 3, 5, which tells
        // the caller the size needed.
        int64_t pos = 0;
        for (int k = 0; k < ncuts; ++k) {
            const PoolCut &c = p.model.cutpool[idx[k]];
            if (k < ct)
                cuttype[k] = c.type;
            if (k < rt)
                rowtype[k] = c.rowtype;
            if (k < st)
                start[k] = pos;
            if (k < rh)
                rhs[k] = c.rhs;
            for (const Entry &e : c.coefs) {
                if (pos < ci)
                    colind[pos] = e.index;
                if (pos < cc)
                    cutcoef[pos] = e.value;
                ++pos;
            }
        }
        // The closing entry marks the end of the last cut and is written only if start has room
        // for ncuts + 1 values.
        if (ncuts < st)
            start[ncuts] = pos;
    });
}

int addmanaged(KRVNprob prob, const char *fn, int globalvalid, const CutArrays &a)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        std::vector<CutRow> rows = read_cuts(p.model, a);
        // A cut valid only below a node goes to the node's own list, not to the pool, so there
        // must be a current node.
        if (globalvalid == 0) {
            NodeCuts *nc = current_node(p);
            if (!nc)
                fail(kState,
                     "cuts valid for a subtree only (globalvalid 0) can be added only in "
                     "a node callback");
            for (CutRow &r : rows) {
                // Assigned here because these rows skip pool_entry, which gives the pool's cuts
                // their ids.
                r.id = new_cut_id();
                nc->managed_local.push_back(std::move(r));
            }
            return;
        }
        for (const CutRow &r : rows)
            p.model.cutpool.push_back(pool_entry(r, true));
    });
}

}  // namespace

int KRVNstorecuts64(KRVNprob prob, int ncuts, int nodups, const int *cuttype, const char *rowtype,
                    const double *rhs, const int64_t *start, KRVNcut *cutind, const int *colind,
                    const double *cutcoef)
{
    const CutArrays a = plain_arrays(ncuts, cuttype, rowtype, rhs, start, colind, cutcoef);
    // This form has no size arguments, so ncuts stands in for the length of cutind and the caller
    // must provide that many places.
    return storecuts(prob, "KRVNstorecuts64", nodups, a, cutind, sized(cutind, ncuts));
}

int KRVNstorecuts64_witharraysizes(KRVNprob prob, int ncuts, int nodups, const int *cuttype,
                                   int64_t ncuttype, const char *rowtype, int64_t nrowtype,
                                   const double *rhs, int64_t nrhs, const int64_t *start,
                                   int64_t nstart, KRVNcut *cutind, int64_t ncutind,
                                   const int *colind, int64_t ncolind, const double *cutcoef,
                                   int64_t ncutcoef)
{
    // The fields are filled by position. The true after the cut types goes with their presence;
    // KRVNaddmanagedcuts64_witharraysizes, which takes no types, passes NULL, 0 and false.
    CutArrays a{ncuts, cuttype, ncuttype, true,   rowtype, nrowtype, rhs,
                nrhs,  start,   nstart,   colind, ncolind, cutcoef,  ncutcoef};
    return storecuts(prob, "KRVNstorecuts64_witharraysizes", nodups, a, cutind, ncutind);
}

int KRVNdelcpcuts(KRVNprob prob, int cuttype, int interp, int ncuts, const KRVNcut *cutind)
{
    return delcpcuts(prob, "KRVNdelcpcuts", cuttype, interp, ncuts, cutind, sized(cutind, ncuts));
}

int KRVNdelcpcuts_witharraysizes(KRVNprob prob, int cuttype, int interp, int ncuts,
                                 const KRVNcut *cutind, int64_t ncutind)
{
    return delcpcuts(prob, "KRVNdelcpcuts_witharraysizes", cuttype, interp, ncuts, cutind, ncutind);
}

int KRVNgetcpcutlist(KRVNprob prob, int cuttype, int interp, double delta, int *ncuts, int maxcuts,
                     KRVNcut *cuts, double *viol)
{
    return getcpcutlist(prob, "KRVNgetcpcutlist", cuttype, interp, delta, ncuts, maxcuts, cuts,
                        sized(cuts, maxcuts), viol, sized(viol, maxcuts));
}

int KRVNgetcpcutlist_witharraysizes(KRVNprob prob, int cuttype, int interp, double delta,
                                    int *ncuts, int maxcuts, KRVNcut *cuts, int64_t cutssize,
                                    double *viol, int64_t nviol)
{
    return getcpcutlist(prob, "KRVNgetcpcutlist_witharraysizes", cuttype, interp, delta, ncuts,
                        maxcuts, cuts, cutssize, viol, nviol);
}

int KRVNgetcpcuts64(KRVNprob prob, const KRVNcut *cuts, int ncuts, int64_t maxcoefs, int *cuttype,
                    char *rowtype, int64_t *start, int *colind, double *cutcoef, double *rhs)
{
    // ncuts is widened before adding 1, so the length of start cannot overflow an int.
    return getcpcuts(prob, "KRVNgetcpcuts64", cuts, sized(cuts, ncuts), ncuts, maxcoefs, cuttype,
                     sized(cuttype, ncuts), rowtype, sized(rowtype, ncuts), start,
                     sized(start, static_cast<int64_t>(ncuts) + 1), colind, sized(colind, maxcoefs),
                     cutcoef, sized(cutcoef, maxcoefs), rhs, sized(rhs, ncuts));
}

int KRVNgetcpcuts64_witharraysizes(KRVNprob prob, const KRVNcut *cuts, int64_t cutssize, int ncuts,
                                   int64_t maxcoefs, int *cuttype, int64_t ncuttype, char *rowtype,
                                   int64_t nrowtype, int64_t *start, int64_t nstart, int *colind,
                                   int64_t ncolind, double *cutcoef, int64_t ncutcoef, double *rhs,
                                   int64_t nrhs)
{
    return getcpcuts(prob, "KRVNgetcpcuts64_witharraysizes", cuts, cutssize, ncuts, maxcoefs,
                     cuttype, ncuttype, rowtype, nrowtype, start, nstart, colind, ncolind, cutcoef,
                     ncutcoef, rhs, nrhs);
}

int KRVNgetcutslack(KRVNprob prob, KRVNcut cut, double *slack)
{
    return problem_call(prob, "KRVNgetcutslack", Access::Query, [&](Problem &p) {
        if (!cut)
            fail(kInvalid, "cut handle is NULL");
        CutRow row;
        bool found = false;
        if (NodeCuts *nc = current_node(p))  // a cut added at the node has no pool entry
            for (const CutRow &r : nc->rows)
                if (r.id == id_of(cut)) {
                    row = r;
                    found = true;
                }
        // The pool is searched only when the node's rows hold no cut with this id.
        if (!found)
            row = row_of(p.model.cutpool[live_pool_index(p.model, cut, "cut handle")]);
        const std::vector<double> *x = measuring_point(p);
        // A missing point is a failure here, whereas getcpcutlist takes the violation as 0.
        if (!x)
            fail(kState, "no solution available to measure the cut's slack at");
        // The checks above run even when slack is NULL; only the store is skipped.
        if (slack)
            *slack = row.slack(*x);
    });
}

int KRVNaddmanagedcuts64_witharraysizes(KRVNprob prob, int globalvalid, int ncuts,
                                        const char *rowtype, int64_t nrowtype, const double *rhs,
                                        int64_t nrhs, const int64_t *start, int64_t nstart,
                                        const int *colind, int64_t ncolind, const double *cutcoef,
                                        int64_t ncutcoef)
{
    CutArrays a{ncuts, nullptr, 0,      false,  rowtype, nrowtype, rhs,
                nrhs,  start,   nstart, colind, ncolind, cutcoef,  ncutcoef};
    return addmanaged(prob, "KRVNaddmanagedcuts64_witharraysizes", globalvalid, a);
}
