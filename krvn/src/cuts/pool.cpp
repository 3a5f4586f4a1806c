// The cut pool of a problem: the pieces the entry points (api/cut_pool.cpp), the node functions
// and the search share (cuts/pool.h, cuts/cut_args.h).
#include "base/error.h"
#include "cuts/cut_args.h"
#include "krvn.h"
#include "store/args.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace krvn {
namespace cuts {

// The entry total comes from start[ncuts] before read_cuts has validated anything, so
// plain_entry_count turns a NULL start, a negative count or a negative total into 0. read_cuts
// then looks at the raw values itself and reports them.
CutArrays plain_arrays(int ncuts, const int *cuttype, const char *rowtype, const double *rhs,
                       const int64_t *start, const int *colind, const double *cutcoef)
{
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

// Starts at 1 because id 0 is the NULL handle.
std::atomic<uint64_t> g_next_id{1};

// The buffer is shared by all calls on a thread, so use the result at most once per message. A
// non-printing letter shows as '?', which is why the caller also prints its code.
const char *printable(char c)
{
    static thread_local char buf[2];
    buf[0] = c >= 32 && c < 127 ? c : '?';
    buf[1] = 0;
    return buf;
}

}  // namespace

uint64_t new_cut_id()
{
    // Relaxed order is enough: callers need distinct numbers, not ordering with other memory.
    return g_next_id.fetch_add(1, std::memory_order_relaxed);
}

double CutRow::activity(const std::vector<double> &x) const
{
    double a = 0.0;
    // A column beyond the end of x counts as zero, so a short point does not cause a read past its
    // end.
    for (size_t k = 0; k < cols.size(); ++k)
        if (cols[k] >= 0 && static_cast<size_t>(cols[k]) < x.size())
            a += vals[k] * x[cols[k]];
    return a;
}

// For rhs 5 and activity 7, an 'L' row gives 2 and a 'G' row gives -2. An equality row gives the
// distance, so it is never negative.
double CutRow::violation(const std::vector<double> &x) const
{
    const double a = activity(x);
    switch (rowtype) {
    case 'L': return a - rhs;
    case 'G': return rhs - a;
    default: return std::fabs(a - rhs);
    }
}

// With type 6 and cuttype 3 the shared bits are 2: interp 2 matches, while interp 3 does not
// because bit 1 is missing. With cuttype 0, interp 2 matches nothing and interp 3 matches every
// type.
bool type_matches(int type, int cuttype, int interp)
{
    switch (interp) {
    case -1: return true;
    case 1: return type == cuttype;
    case 2: return (type & cuttype) != 0;
    case 3: return (type & cuttype) == cuttype;
    default: return false;
    }
}

void check_interp(int interp)
{
    if (interp != -1 && interp != 1 && interp != 2 && interp != 3)
        fail(kInvalid, "interp %d is not one of -1, 1, 2, 3", interp);
}

// Checks the array sizes first, then the offsets, then each cut. Rows are built in a local vector,
// so a failure leaves the model as it was.
std::vector<CutRow> read_cuts(const Model &m, const CutArrays &a)
{
    check_count("cut count", a.ncuts);
    const int n = a.ncuts;
    if (a.has_cuttype)
        input("cuttype", a.cuttype, a.ncuttype, n);
    input("rowtype", a.rowtype, a.nrowtype, n);
    input("rhs", a.rhs, a.nrhs, n);
    std::vector<CutRow> rows;
    if (n == 0)
        return rows;
    // An empty batch has already returned, so `start` is required only when there are cuts. It has
    // n + 1 offsets, the last being the entry total: {0,2,3} gives cut 0 entries 0 and 1, and cut
    // 1 entry 2.
    input("start", a.start, a.nstart, static_cast<int64_t>(n) + 1);
    const int64_t total = a.start[n];
    if (total < 0)
        fail(kInvalid, "entry count start[%d] = %lld is negative", n, (long long)total);
    // These checks must come before the entry loop, which indexes colind and cutcoef straight from
    // the offsets.
    for (int k = 0; k <= n; ++k) {
        const int64_t s = a.start[k];
        if (s < 0 || s > total || (k > 0 && s < a.start[k - 1]))
            fail(kInvalid, "'start' offsets are not non-decreasing within [0,%lld] at item %d",
                 (long long)total, k);
    }
    input("colind", a.colind, a.ncolind, total);
    input("cutcoef", a.cutcoef, a.ncutcoef, total);
    const int ncols = m.ncols();
    // Work arrays indexed by column and shared by all cuts. `touched` lists the columns a cut
    // used, so cleaning up costs only its own entries rather than a pass over all columns.
    std::vector<double> dense(static_cast<size_t>(ncols), 0.0);
    std::vector<char> seen(static_cast<size_t>(ncols), 0);
    rows.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        CutRow &r = rows[k];
        const char t = a.rowtype[k];
        if (t != 'L' && t != 'G' && t != 'E')
            fail(kInvalid, "row type '%s' (code %d) of cut %d is not one of L, G, E", printable(t),
                 t, k);
        if (std::isnan(a.rhs[k]))
            fail(kInvalid, "right-hand side of cut %d is NaN", k);
        r.type = a.has_cuttype ? a.cuttype[k] : 0;
        r.rowtype = t;
        // Clamping first lets a caller's infinite right-hand side reach check_row_sides as plus or
        // minus KRVN_INFINITY.
        r.rhs = std::max(-KRVN_INFINITY, std::min(KRVN_INFINITY, a.rhs[k]));
        check_row_sides("cut", k, t, r.rhs, 0.0);
        std::vector<int> touched;
        for (int64_t e = a.start[k]; e < a.start[k + 1]; ++e) {
            const int c = a.colind[e];
            if (c < 0 || c >= ncols)
                fail(kInvalid, "column index %d of cut %d out of range [0,%d)", c, k, ncols);
            if (std::isnan(a.cutcoef[e]))
                fail(kInvalid, "coefficient of cut %d is NaN", k);
            if (std::isinf(a.cutcoef[e]))
                fail(kInvalid, "coefficient %g of cut %d is not finite", a.cutcoef[e], k);
            // A flag is needed here because an explicit zero coefficient leaves `dense` at 0.0,
            // yet a second entry for that column must still be refused.
            if (seen[c]) {
                for (int j : touched)
                    seen[j] = 0;
                fail(kInvalid, "column %d appears twice in cut %d", c, k);
            }
            seen[c] = 1;
            touched.push_back(c);
            dense[c] = a.cutcoef[e];
        }
        // Gives the form CutRow promises: entries (4, 2.0), (1, 3.0), (2, 0.0) become columns 1
        // and 4 with values 3.0 and 2.0. Resetting both arrays here lets the next cut use the same
        // columns.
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

// The handles are only converted to ids, without a look at the pool. An explicit count of 0
// returns true with an empty list, which is a different request from -1.
bool read_handle_list(int ncuts, const KRVNcut *cutind, int64_t ncutind, std::vector<uint64_t> &ids)
{
    ids.clear();
    if (ncuts == -1) {
        if (cutind)
            fail(kInvalid, "cut count -1 selects by type and needs a NULL cut array");
        return false;
    }
    check_count("cut count", ncuts);
    input("cutind", cutind, ncutind, ncuts);
    for (int k = 0; k < ncuts; ++k)
        ids.push_back(id_of(cutind[k]));
    return true;
}

// Managed cuts are skipped even when the id matches, since they have no handle. The index is a
// position in cutpool and holds only until the pool changes.
int pool_index(const Model &m, uint64_t id)
{
    if (id == 0)
        return -1;
    for (size_t k = 0; k < m.cutpool.size(); ++k)
        if (m.cutpool[k].id == id && !m.cutpool[k].managed)
            return static_cast<int>(k);
    return -1;
}

int live_pool_index(const Model &m, KRVNcut cut, const char *what)
{
    if (!cut)
        fail(kInvalid, "%s is NULL", what);
    const int k = pool_index(m, id_of(cut));
    if (k < 0)
        fail(kInvalid, "%s %p is not a cut of this problem's pool (deleted or foreign)", what,
             static_cast<void *>(cut));
    return k;
}

CutRow row_of(const PoolCut &c)
{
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

const std::vector<double> *measuring_point(const Problem &p)
{
    // Sources are tried from the innermost context outwards. One with fewer than ncols values is
    // passed over. The result points into that source and must not outlive it.
    const size_t n = static_cast<size_t>(p.model.ncols());
    if (NodeCuts *nc = current_node(p))
        if (nc->x && nc->x->size() >= n)
            return nc->x;
    if (p.callback_point.status != 0 && p.callback_point.x.size() >= n)
        return &p.callback_point.x;
    if (p.results.valid && p.results.last.has_x && p.results.last.x.size() >= n)
        return &p.results.last.x;
    return nullptr;
}

bool has_managed_cuts(const Model &m)
{
    return std::any_of(m.cutpool.begin(), m.cutpool.end(),
                       [](const PoolCut &c) { return c.managed; });
}

// Returns copies so that callers can work on the rows after the lock is released.
std::vector<CutRow> managed_cuts(Problem &p)
{
    std::vector<CutRow> out;
    p.lock();
    for (const PoolCut &c : p.model.cutpool)
        if (c.managed)
            out.push_back(row_of(c));
    p.unlock();
    return out;
}

std::vector<CutRow> violated_managed_cuts(Problem &p, const std::vector<double> &x, double tol)
{
    std::vector<CutRow> out;
    for (CutRow &r : managed_cuts(p))
        if (r.violation(x) > tol)
            out.push_back(std::move(r));
    return out;
}

// Leaves `row` untouched when it returns false.
bool pool_cut(Problem &p, KRVNcut cut, CutRow &row)
{
    p.lock();
    const int k = pool_index(p.model, id_of(cut));
    if (k >= 0)
        row = row_of(p.model.cutpool[k]);
    p.unlock();
    return k >= 0;
}

}  // namespace cuts
}  // namespace krvn
