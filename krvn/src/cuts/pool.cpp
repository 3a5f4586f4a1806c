// The cut pool of a problem: KRVNstorecuts64, KRVNdelcpcuts, KRVNgetcpcutlist, KRVNgetcpcuts64,
// KRVNgetcutslack, KRVNaddmanagedcuts64_witharraysizes, and the pieces the node functions and
// the search share (cuts/pool.h, cuts/cut_args.h).
#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/frame.h"
#include "cuts/cut_args.h"
#include "store/args.h"

namespace krvn {
namespace cuts {

CutArrays plain_arrays(int ncuts, const int *cuttype, const char *rowtype, const double *rhs,
                       const int64_t *start, const int *colind, const double *cutcoef) {
    CutArrays a;
    a.ncuts = ncuts;
    a.cuttype = cuttype;
    a.ncuttype = sized(cuttype, ncuts);
    a.rowtype = rowtype;
    a.nrowtype = sized(rowtype, ncuts);
    a.rhs = rhs;
    a.nrhs = sized(rhs, ncuts);
    a.start = start;
    a.nstart = sized(start, static_cast<int64_t>(ncuts) + 1);
    const int64_t total = plain_entry_count(ncuts, start);
    a.colind = colind;
    a.ncolind = sized(colind, total);
    a.cutcoef = cutcoef;
    a.ncutcoef = sized(cutcoef, total);
    return a;
}

namespace {

std::atomic<uint64_t> g_next_id{1};

constexpr double kInf = 1e20;

const char *printable(char c) {
    static thread_local char buf[2];
    buf[0] = c >= 32 && c < 127 ? c : '?';
    buf[1] = 0;
    return buf;
}

}  // namespace

uint64_t new_cut_id() { return g_next_id.fetch_add(1, std::memory_order_relaxed); }

double CutRow::activity(const std::vector<double> &x) const {
    double a = 0.0;
    for (size_t k = 0; k < cols.size(); ++k)
        if (cols[k] >= 0 && static_cast<size_t>(cols[k]) < x.size()) a += vals[k] * x[cols[k]];
    return a;
}

double CutRow::violation(const std::vector<double> &x) const {
    const double a = activity(x);
    switch (rowtype) {
        case 'L': return a - rhs;
        case 'G': return rhs - a;
        default: return std::fabs(a - rhs);
    }
}

bool type_matches(int type, int cuttype, int interp) {
    switch (interp) {
        case -1: return true;
        case 1: return type == cuttype;
        case 2: return (type & cuttype) != 0;
        case 3: return (type & cuttype) == cuttype;
        default: return false;
    }
}

void check_interp(int interp) {
    if (interp != -1 && interp != 1 && interp != 2 && interp != 3)
        fail(kInvalid, "interp %d is not one of -1, 1, 2, 3", interp);
}

std::vector<CutRow> read_cuts(const Model &m, const CutArrays &a) {
    check_count("cut count", a.ncuts);
    const int n = a.ncuts;
    if (a.has_cuttype) input("cuttype", a.cuttype, a.ncuttype, n);
    input("rowtype", a.rowtype, a.nrowtype, n);
    input("rhs", a.rhs, a.nrhs, n);
    std::vector<CutRow> rows;
    if (n == 0) return rows;
    input("start", a.start, a.nstart, static_cast<int64_t>(n) + 1);
    const int64_t total = a.start[n];
    if (total < 0) fail(kInvalid, "entry count start[%d] = %lld is negative", n, (long long)total);
    for (int k = 0; k <= n; ++k) {
        const int64_t s = a.start[k];
        if (s < 0 || s > total || (k > 0 && s < a.start[k - 1]))
            fail(kInvalid, "'start' offsets are not non-decreasing within [0,%lld] at item %d",
                 (long long)total, k);
    }
    input("colind", a.colind, a.ncolind, total);
    input("cutcoef", a.cutcoef, a.ncutcoef, total);
    const int ncols = m.ncols();
    std::vector<double> dense(static_cast<size_t>(ncols), 0.0);
    std::vector<char> seen(static_cast<size_t>(ncols), 0);
    rows.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        CutRow &r = rows[k];
        const char t = a.rowtype[k];
        if (t != 'L' && t != 'G' && t != 'E')
            fail(kInvalid, "row type '%s' (code %d) of cut %d is not one of L, G, E",
                 printable(t), t, k);
        if (std::isnan(a.rhs[k])) fail(kInvalid, "right-hand side of cut %d is NaN", k);
        r.type = a.has_cuttype ? a.cuttype[k] : 0;
        r.rowtype = t;
        r.rhs = std::max(-kInf, std::min(kInf, a.rhs[k]));
        std::vector<int> touched;
        for (int64_t e = a.start[k]; e < a.start[k + 1]; ++e) {
            const int c = a.colind[e];
            if (c < 0 || c >= ncols)
                fail(kInvalid, "column index %d of cut %d out of range [0,%d)", c, k, ncols);
            if (std::isnan(a.cutcoef[e])) fail(kInvalid, "coefficient of cut %d is NaN", k);
            if (std::isinf(a.cutcoef[e]))
                fail(kInvalid, "coefficient %g of cut %d is not finite", a.cutcoef[e], k);
            if (seen[c]) {
                for (int j : touched) seen[j] = 0;
                fail(kInvalid, "column %d appears twice in cut %d", c, k);
            }
            seen[c] = 1;
            touched.push_back(c);
            dense[c] = a.cutcoef[e];
        }
        std::sort(touched.begin(), touched.end());
        for (int j : touched) {
            if (dense[j] != 0.0) {
                r.cols.push_back(j);
                r.vals.push_back(dense[j]);
            }
            dense[j] = 0.0;
            seen[j] = 0;
        }
    }
    return rows;
}

bool read_handle_list(int ncuts, const KRVNcut *cutind, int64_t ncutind,
                      std::vector<uint64_t> &ids) {
    ids.clear();
    if (ncuts == -1) {
        if (cutind) fail(kInvalid, "cut count -1 selects by type and needs a NULL cut array");
        return false;
    }
    check_count("cut count", ncuts);
    input("cutind", cutind, ncutind, ncuts);
    for (int k = 0; k < ncuts; ++k) ids.push_back(id_of(cutind[k]));
    return true;
}

int pool_index(const Model &m, uint64_t id) {
    if (id == 0) return -1;
    for (size_t k = 0; k < m.cutpool.size(); ++k)
        if (m.cutpool[k].id == id && !m.cutpool[k].managed) return static_cast<int>(k);
    return -1;
}

int live_pool_index(const Model &m, KRVNcut cut, const char *what) {
    if (!cut) fail(kInvalid, "%s is NULL", what);
    const int k = pool_index(m, id_of(cut));
    if (k < 0)
        fail(kInvalid, "%s %p is not a cut of this problem's pool (deleted or foreign)", what,
             static_cast<void *>(cut));
    return k;
}

CutRow row_of(const PoolCut &c) {
    CutRow r;
    r.id = c.id;
    r.type = c.type;
    r.rowtype = c.rowtype;
    r.rhs = c.rhs;
    for (const Entry &e : c.coefs) {
        r.cols.push_back(e.index);
        r.vals.push_back(e.value);
    }
    return r;
}

const std::vector<double> *measuring_point(const Problem &p) {
    const size_t n = static_cast<size_t>(p.model.ncols());
    if (NodeCuts *nc = current_node(p))
        if (nc->x && nc->x->size() >= n) return nc->x;
    if (p.callback_point.status != 0 && p.callback_point.x.size() >= n) return &p.callback_point.x;
    if (p.results.valid && p.results.last.has_x && p.results.last.x.size() >= n)
        return &p.results.last.x;
    return nullptr;
}

bool has_managed_cuts(const Model &m) {
    return std::any_of(m.cutpool.begin(), m.cutpool.end(),
                       [](const PoolCut &c) { return c.managed; });
}

std::vector<CutRow> managed_cuts(Problem &p) {
    std::vector<CutRow> out;
    p.lock();
    for (const PoolCut &c : p.model.cutpool)
        if (c.managed) out.push_back(row_of(c));
    p.unlock();
    return out;
}

std::vector<CutRow> violated_managed_cuts(Problem &p, const std::vector<double> &x, double tol) {
    std::vector<CutRow> out;
    for (CutRow &r : managed_cuts(p))
        if (r.violation(x) > tol) out.push_back(std::move(r));
    return out;
}

bool pool_cut(Problem &p, KRVNcut cut, CutRow &row) {
    p.lock();
    const int k = pool_index(p.model, id_of(cut));
    if (k >= 0) row = row_of(p.model.cutpool[k]);
    p.unlock();
    return k >= 0;
}

}  // namespace cuts
}  // namespace krvn

using namespace krvn;
using namespace krvn::cuts;

namespace {

PoolCut pool_entry(const CutRow &r, bool managed) {
    PoolCut c;
    c.id = new_cut_id();
    c.type = r.type;
    c.rowtype = r.rowtype;
    c.rhs = r.rhs;
    for (size_t k = 0; k < r.cols.size(); ++k) c.coefs.push_back(Entry{r.cols[k], r.vals[k]});
    c.managed = managed;
    return c;
}

// Same row (type letter, rhs, coefficients), and with nodups 1 the same cut type.
bool duplicate(const PoolCut &c, const PoolCut &d, int nodups) {
    if (c.managed || d.managed) return false;
    if (nodups == 1 && c.type != d.type) return false;
    if (c.rowtype != d.rowtype || c.rhs != d.rhs || c.coefs.size() != d.coefs.size())
        return false;
    for (size_t k = 0; k < c.coefs.size(); ++k)
        if (c.coefs[k].index != d.coefs[k].index || c.coefs[k].value != d.coefs[k].value)
            return false;
    return true;
}

int storecuts(KRVNprob prob, const char *fn, int nodups, const CutArrays &a, KRVNcut *cutind,
              int64_t ncutind) {
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        if (nodups < 0 || nodups > 2) fail(kInvalid, "nodups %d is not one of 0, 1, 2", nodups);
        std::vector<CutRow> rows = read_cuts(p.model, a);
        check_count("cut count", a.ncuts);
        if (a.ncuts > 0) {
            if (!cutind) fail(kInvalid, "'cutind' is required but NULL");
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
                for (const PoolCut &d : p.model.cutpool) dup = dup || duplicate(c, d, nodups);
                for (const PoolCut &d : added) dup = dup || duplicate(c, d, nodups);
            }
            handles.push_back(dup ? nullptr : handle_of(c.id));
            if (!dup) added.push_back(std::move(c));
        }
        for (PoolCut &c : added) p.model.cutpool.push_back(std::move(c));
        for (size_t k = 0; k < handles.size(); ++k) cutind[k] = handles[k];
    });
}

int delcpcuts(KRVNprob prob, const char *fn, int cuttype, int interp, int ncuts,
              const KRVNcut *cutind, int64_t ncutind) {
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        check_interp(interp);
        std::vector<uint64_t> ids;
        const bool listed = read_handle_list(ncuts, cutind, ncutind, ids);
        std::vector<char> drop(p.model.cutpool.size(), 0);
        if (listed) {
            for (size_t k = 0; k < ids.size(); ++k) {
                const int i = live_pool_index(p.model, handle_of(ids[k]), "cut handle");
                if (type_matches(p.model.cutpool[i].type, cuttype, interp)) drop[i] = 1;
            }
        } else {
            for (size_t i = 0; i < drop.size(); ++i) {
                const PoolCut &c = p.model.cutpool[i];
                drop[i] = !c.managed && type_matches(c.type, cuttype, interp);
            }
        }
        size_t w = 0;
        for (size_t i = 0; i < drop.size(); ++i)
            if (!drop[i]) {
                if (w != i) p.model.cutpool[w] = std::move(p.model.cutpool[i]);
                ++w;
            }
        p.model.cutpool.resize(w);
    });
}

int getcpcutlist(KRVNprob prob, const char *fn, int cuttype, int interp, double delta,
                 int *ncuts, int maxcuts, KRVNcut *cuts, int64_t ncutsize, double *viol,
                 int64_t nviol) {
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        check_interp(interp);
        check_number("delta", delta);
        if (maxcuts < 0) fail(kInvalid, "negative maxcuts (%d)", maxcuts);
        const int64_t capc = std::min<int64_t>(output("cuts", cuts, ncutsize), maxcuts);
        const int64_t capv = std::min<int64_t>(output("viol", viol, nviol), maxcuts);
        const std::vector<double> *x = measuring_point(p);
        int count = 0;
        for (const PoolCut &c : p.model.cutpool) {
            if (c.managed || !type_matches(c.type, cuttype, interp)) continue;
            const double v = x ? row_of(c).violation(*x) : 0.0;
            if (v < delta) continue;
            if (count < capc) cuts[count] = handle_of(c.id);
            if (count < capv) viol[count] = v;
            ++count;
        }
        if (ncuts) *ncuts = count;
    });
}

int getcpcuts(KRVNprob prob, const char *fn, const KRVNcut *cutlist, int64_t ncutlist, int ncuts,
              int64_t maxcoefs, int *cuttype, int64_t ncuttype, char *rowtype, int64_t nrowtype,
              int64_t *start, int64_t nstart, int *colind, int64_t ncolind, double *cutcoef,
              int64_t ncutcoef, double *rhs, int64_t nrhs) {
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        check_count("cut count", ncuts);
        if (maxcoefs < 0) fail(kInvalid, "negative maxcoefs (%lld)", (long long)maxcoefs);
        input("cuts", cutlist, ncutlist, ncuts);
        std::vector<int> idx;
        for (int k = 0; k < ncuts; ++k) idx.push_back(live_pool_index(p.model, cutlist[k], "cut handle"));
        const int64_t ct = output("cuttype", cuttype, ncuttype);
        const int64_t rt = output("rowtype", rowtype, nrowtype);
        const int64_t st = output("start", start, nstart);
        const int64_t ci = std::min(output("colind", colind, ncolind), maxcoefs);
        const int64_t cc = std::min(output("cutcoef", cutcoef, ncutcoef), maxcoefs);
        const int64_t rh = output("rhs", rhs, nrhs);
        int64_t pos = 0;
        for (int k = 0; k < ncuts; ++k) {
            const PoolCut &c = p.model.cutpool[idx[k]];
            if (k < ct) cuttype[k] = c.type;
            if (k < rt) rowtype[k] = c.rowtype;
            if (k < st) start[k] = pos;
            if (k < rh) rhs[k] = c.rhs;
            for (const Entry &e : c.coefs) {
                if (pos < ci) colind[pos] = e.index;
                if (pos < cc) cutcoef[pos] = e.value;
                ++pos;
            }
        }
        if (ncuts < st) start[ncuts] = pos;
    });
}

int addmanaged(KRVNprob prob, const char *fn, int globalvalid, const CutArrays &a) {
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        std::vector<CutRow> rows = read_cuts(p.model, a);
        if (globalvalid == 0) {
            NodeCuts *nc = current_node(p);
            if (!nc)
                fail(kState, "cuts valid for a subtree only (globalvalid 0) can be added only in "
                             "a node callback");
            for (CutRow &r : rows) {
                r.id = new_cut_id();
                nc->managed_local.push_back(std::move(r));
            }
            return;
        }
        for (const CutRow &r : rows) p.model.cutpool.push_back(pool_entry(r, true));
    });
}

}  // namespace

int KRVNstorecuts64(KRVNprob prob, int ncuts, int nodups, const int *cuttype, const char *rowtype,
                    const double *rhs, const int64_t *start, KRVNcut *cutind, const int *colind,
                    const double *cutcoef) {
    const CutArrays a = plain_arrays(ncuts, cuttype, rowtype, rhs, start, colind, cutcoef);
    return storecuts(prob, "KRVNstorecuts64", nodups, a, cutind, sized(cutind, ncuts));
}

int KRVNstorecuts64_witharraysizes(KRVNprob prob, int ncuts, int nodups, const int *cuttype,
                                   int64_t ncuttype, const char *rowtype, int64_t nrowtype,
                                   const double *rhs, int64_t nrhs, const int64_t *start,
                                   int64_t nstart, KRVNcut *cutind, int64_t ncutind,
                                   const int *colind, int64_t ncolind, const double *cutcoef,
                                   int64_t ncutcoef) {
    CutArrays a{ncuts, cuttype, ncuttype, true, rowtype, nrowtype, rhs, nrhs,
                start, nstart, colind, ncolind, cutcoef, ncutcoef};
    return storecuts(prob, "KRVNstorecuts64_witharraysizes", nodups, a, cutind, ncutind);
}

int KRVNdelcpcuts(KRVNprob prob, int cuttype, int interp, int ncuts, const KRVNcut *cutind) {
    return delcpcuts(prob, "KRVNdelcpcuts", cuttype, interp, ncuts, cutind, sized(cutind, ncuts));
}

int KRVNdelcpcuts_witharraysizes(KRVNprob prob, int cuttype, int interp, int ncuts,
                                 const KRVNcut *cutind, int64_t ncutind) {
    return delcpcuts(prob, "KRVNdelcpcuts_witharraysizes", cuttype, interp, ncuts, cutind,
                     ncutind);
}

int KRVNgetcpcutlist(KRVNprob prob, int cuttype, int interp, double delta, int *ncuts,
                     int maxcuts, KRVNcut *cuts, double *viol) {
    return getcpcutlist(prob, "KRVNgetcpcutlist", cuttype, interp, delta, ncuts, maxcuts, cuts,
                        sized(cuts, maxcuts), viol, sized(viol, maxcuts));
}

int KRVNgetcpcutlist_witharraysizes(KRVNprob prob, int cuttype, int interp, double delta,
                                    int *ncuts, int maxcuts, KRVNcut *cuts, int64_t cutssize,
                                    double *viol, int64_t nviol) {
    return getcpcutlist(prob, "KRVNgetcpcutlist_witharraysizes", cuttype, interp, delta, ncuts,
                        maxcuts, cuts, cutssize, viol, nviol);
}

int KRVNgetcpcuts64(KRVNprob prob, const KRVNcut *cuts, int ncuts, int64_t maxcoefs, int *cuttype,
                    char *rowtype, int64_t *start, int *colind, double *cutcoef, double *rhs) {
    return getcpcuts(prob, "KRVNgetcpcuts64", cuts, sized(cuts, ncuts), ncuts, maxcoefs, cuttype,
                     sized(cuttype, ncuts), rowtype, sized(rowtype, ncuts), start,
                     sized(start, static_cast<int64_t>(ncuts) + 1), colind,
                     sized(colind, maxcoefs), cutcoef, sized(cutcoef, maxcoefs), rhs,
                     sized(rhs, ncuts));
}

int KRVNgetcpcuts64_witharraysizes(KRVNprob prob, const KRVNcut *cuts, int64_t cutssize,
                                   int ncuts, int64_t maxcoefs, int *cuttype, int64_t ncuttype,
                                   char *rowtype, int64_t nrowtype, int64_t *start,
                                   int64_t nstart, int *colind, int64_t ncolind, double *cutcoef,
                                   int64_t ncutcoef, double *rhs, int64_t nrhs) {
    return getcpcuts(prob, "KRVNgetcpcuts64_witharraysizes", cuts, cutssize, ncuts, maxcoefs,
                     cuttype, ncuttype, rowtype, nrowtype, start, nstart, colind, ncolind,
                     cutcoef, ncutcoef, rhs, nrhs);
}

int KRVNgetcutslack(KRVNprob prob, KRVNcut cut, double *slack) {
    return problem_call(prob, "KRVNgetcutslack", Access::Query, [&](Problem &p) {
        if (!cut) fail(kInvalid, "cut handle is NULL");
        CutRow row;
        bool found = false;
        if (NodeCuts *nc = current_node(p))  // a cut added at the node has no pool entry
            for (const CutRow &r : nc->rows)
                if (r.id == id_of(cut)) {
                    row = r;
                    found = true;
                }
        if (!found) row = row_of(p.model.cutpool[live_pool_index(p.model, cut, "cut handle")]);
        const std::vector<double> *x = measuring_point(p);
        if (!x) fail(kState, "no solution available to measure the cut's slack at");
        if (slack) *slack = row.slack(*x);
    });
}

int KRVNaddmanagedcuts64_witharraysizes(KRVNprob prob, int globalvalid, int ncuts,
                                        const char *rowtype, int64_t nrowtype, const double *rhs,
                                        int64_t nrhs, const int64_t *start, int64_t nstart,
                                        const int *colind, int64_t ncolind, const double *cutcoef,
                                        int64_t ncutcoef) {
    CutArrays a{ncuts, nullptr, 0, false, rowtype, nrowtype, rhs, nrhs,
                start, nstart, colind, ncolind, cutcoef, ncutcoef};
    return addmanaged(prob, "KRVNaddmanagedcuts64_witharraysizes", globalvalid, a);
}
