// Branching objects: creation, destruction, their contents (branches of bounds and rows, a
// priority, a preferred branch), validation, hand-over to a running search (KRVN_bo_store) and
// their last errors. The search takes them at the node (solve/branch_bound.cpp).
#include "base/text.h"
#include "core/frame.h"
#include "core/problem.h"
#include "core/registry.h"
#include "cuts/pool.h"
#include "search/node_events.h"
#include "store/args.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace krvn;

namespace {

// The frame of the calls on an object: a live handle; from another thread while its problem
// is being solved: busy; `change` calls refuse objects the library owns. Failures go to the
// object's last error as "<fn>: <text>".
template <class Body>
int bo_call(KRVNbranchobject bo, const char *fn, bool change, Body body)
{
    // Without a live object there is nowhere to keep its last error, so this one failure goes to
    // the environment's error instead.
    auto obj = registry::branch_object(bo);
    if (!obj) {
        set_env_error(kInvalid, std::string(fn) + ": invalid branching object");
        return kInvalid;
    }
    // The object does not keep its problem alive. The pointer obtained here does so until the call
    // returns, and a problem that is already gone makes the call fail.
    auto owner = obj->owner.lock();
    if (!owner) {
        obj->error.set(kInvalid, std::string(fn) + ": the problem of the object was destroyed");
        return kInvalid;
    }
    Problem &p = *owner;
    // The solving thread itself is let through, which is what allows callbacks to fill and store
    // objects during a solve. Other threads get kBusy at once instead of waiting for the lock.
    if (p.busy.load() && p.solving_thread != std::this_thread::get_id()) {
        obj->error.set(kBusy, std::string(fn) + ": object is in use by the optimizer");
        return kBusy;
    }
    p.lock();
    int code = kOk;
    try {
        // Tested inside the try block so that the refusal is recorded like any failure of the
        // body. Reading calls pass change as false and still work on the library's own objects.
        if (change && obj->library_owned)
            fail(kInvalid, "the object is the library's candidate and cannot be changed");
        body(p, *obj);
    }
    catch (const Error &e) {
        // Bodies report failure by throwing through fail(); the exception ends here as a return
        // code, and control goes on to the unlock below. Nothing a body has already changed is
        // rolled back, which is why the bodies check their input before they modify the object.
        obj->error.set(e.code, std::string(fn) + ": " + e.text);
        code = e.code;
    }
    catch (const std::bad_alloc &) {
        obj->error.set(kNoMemory, std::string(fn) + ": out of memory");
        code = kNoMemory;
    }
    p.unlock();
    return code;
}

// The reference points into the branches vector, so it must not be kept across a call that resizes
// it. An object without branches refuses every index.
BranchChild &branch_of(krvn_branchobject &o, int branch)
{
    const int n = static_cast<int>(o.content.branches.size());
    if (branch < 0 || branch >= n)
        fail(kInvalid, "branch %d out of range [0,%d)", branch, n);
    return o.content.branches[branch];
}

// 0 valid, 1 no branches, 2 a column reference outside the problem's columns.
int validity(const Problem &p, const Branching &b)
{
    if (b.branches.empty())
        return 1;
    // Column numbers are compared with the model's present column count, so an object filled
    // earlier is judged against the model as it stands at this call.
    const int n = p.model.ncols();
    for (const BranchChild &c : b.branches) {
        for (const BranchBound &d : c.bounds)
            if (d.col < 0 || d.col >= n)
                return 2;
        // Explicit rows and pool cuts are kept in separate lists of a branch but obey the same
        // column rule.
        for (const auto *rows : {&c.rows, &c.cuts})
            for (const LocalCut &r : *rows)
                for (int col : r.cols)
                    if (col < 0 || col >= n)
                        return 2;
    }
    return 0;
}

// 0 valid, 1 no branches, 2 a column reference outside the problem's columns, 3 a branch that
// does not change the current node (known only while a node's callbacks run).
int node_validity(const Problem &p, const Branching &b)
{
    // Structural errors come first, so idle_branch is only asked about content whose column
    // references are in range.
    const int v = validity(p, b);
    if (v != 0)
        return v;
    // Outside a search, or between nodes, there is no node to compare with and the result is 0.
    // idle_branch gives the index of a branch without effect, or a negative number when there is
    // none.
    const NodeState *node = p.search ? p.search->node : nullptr;
    return node && idle_branch(*node, b) >= 0 ? 3 : 0;
}

// Appends n bounds to one branch as a unit; bounds from earlier calls stay. A 'B' entry is stored
// as a single bound of that type, not split into 'L' and 'U'.
int addbounds(const char *fn, KRVNbranchobject bo, int branch, int n, const char *bndtype,
              int64_t nbndtype, const int *colind, int64_t ncolind, const double *bndval,
              int64_t nbndval)
{
    return bo_call(bo, fn, true, [&](Problem &p, krvn_branchobject &o) {
        BranchChild &c = branch_of(o, branch);
        check_count("bound count", n);
        input("bndtype", bndtype, nbndtype, n);
        input("colind", colind, ncolind, n);
        input("bndval", bndval, nbndval, n);
        // The whole batch is checked before anything is appended: if the third of three bounds
        // names a bad column, the first two are not added either.
        for (int k = 0; k < n; ++k) {
            check_letter("bound type", bndtype[k], "LUB");
            check_index("column", colind[k], p.model.ncols());
            check_number("bound", bndval[k]);
        }
        for (int k = 0; k < n; ++k)
            c.bounds.push_back({bndtype[k], colind[k], clamp_infinity(bndval[k])});
    });
}

// Each output array has its own capacity and is filled up to the smallest of that, maxbounds and
// the stored count. With 5 bounds, maxbounds 3 and room for 2 in colind, 3 types and 2 columns are
// written and *nbounds is 5. The total is reported uncut, so a caller can learn the size needed
// with maxbounds 0.
int getbounds(const char *fn, KRVNbranchobject bo, int branch, int *nbounds, int maxbounds,
              char *bndtype, int64_t nbndtype, int *colind, int64_t ncolind, double *bndval,
              int64_t nbndval)
{
    return bo_call(bo, fn, false, [&](Problem &, krvn_branchobject &o) {
        const BranchChild &c = branch_of(o, branch);
        if (!nbounds)
            fail(kInvalid, "nbounds is NULL");
        check_count("maxbounds", maxbounds);
        const int64_t cap[3] = {output("bndtype", bndtype, nbndtype),
                                output("colind", colind, ncolind),
                                output("bndval", bndval, nbndval)};
        const int64_t total = static_cast<int64_t>(c.bounds.size());
        const int64_t k_max = std::min<int64_t>(total, maxbounds);
        for (int64_t k = 0; k < k_max; ++k) {
            if (k < cap[0])
                bndtype[k] = c.bounds[k].type;
            if (k < cap[1])
                colind[k] = c.bounds[k].col;
            if (k < cap[2])
                bndval[k] = c.bounds[k].value;
        }
        *nbounds = static_cast<int>(total);
    });
}

// Takes rows in compressed form: the coefficients of row i start at start[i] and end before
// start[i + 1], the last row ending at ncoefs. As in addbounds, everything is checked before the
// first row is appended.
int addrows(const char *fn, KRVNbranchobject bo, int branch, int nrows, int ncoefs,
            const char *rowtype, int64_t nrowtype, const double *rhs, int64_t nrhs,
            const int *start, int64_t nstart, const int *colind, int64_t ncolind,
            const double *rowcoef, int64_t nrowcoef)
{
    return bo_call(bo, fn, true, [&](Problem &p, krvn_branchobject &o) {
        BranchChild &c = branch_of(o, branch);
        check_count("row count", nrows);
        check_count("coefficient count", ncoefs);
        input("rowtype", rowtype, nrowtype, nrows);
        input("rhs", rhs, nrhs, nrows);
        input("start", start, nstart, nrows);
        // Without rows no coefficient can belong to anything, so the coefficient arrays are then
        // required to hold nothing, whatever ncoefs says.
        input("colind", colind, ncolind, nrows > 0 ? ncoefs : 0);
        input("rowcoef", rowcoef, nrowcoef, nrows > 0 ? ncoefs : 0);
        // The starts are checked before start[0] and the row ends are used as indices below.
        check_starts("start", start, nrows, ncoefs);
        for (int i = 0; i < nrows; ++i) {
            check_letter("row type", rowtype[i], "LGE");
            check_number("rhs", rhs[i]);
            check_row_sides("row", i, rowtype[i], clamp_infinity(rhs[i]), 0.0);
        }
        // The check begins at start[0] because entries before it belong to no row and are not
        // copied either.
        const int64_t first = nrows > 0 ? start[0] : 0;
        for (int64_t k = first; k < (nrows > 0 ? ncoefs : 0); ++k) {
            check_index("column", colind[k], p.model.ncols());
            check_coefficient("coefficient", rowcoef[k]);
        }
        for (int i = 0; i < nrows; ++i) {
            LocalCut r;
            r.type = rowtype[i];
            r.rhs = rhs[i];
            // There is no closing entry in start, so the last row takes its end from ncoefs. With
            // start {0, 3} and ncoefs 5, row 0 gets entries 0 to 2 and row 1 entries 3 and 4.
            const int end = i + 1 < nrows ? start[i + 1] : ncoefs;
            for (int k = start[i]; k < end; ++k) {
                r.cols.push_back(colind[k]);
                r.vals.push_back(rowcoef[k]);
            }
            c.rows.push_back(std::move(r));
        }
    });
}

// Reports the rows given through addrows in the same compressed form; cuts added by addcuts sit in
// another list and are not included. The limits maxrows and maxcoefs and the capacity of each
// array cut what is written, not the totals returned.
int getrows(const char *fn, KRVNbranchobject bo, int branch, int *nrows, int maxrows, int *ncoefs,
            int maxcoefs, char *rowtype, int64_t nrowtype, double *rhs, int64_t nrhs, int *start,
            int64_t nstart, int *colind, int64_t ncolind, double *rowcoef, int64_t nrowcoef)
{
    return bo_call(bo, fn, false, [&](Problem &, krvn_branchobject &o) {
        const BranchChild &c = branch_of(o, branch);
        if (!nrows)
            fail(kInvalid, "nrows is NULL");
        if (!ncoefs)
            fail(kInvalid, "ncoefs is NULL");
        check_count("maxrows", maxrows);
        check_count("maxcoefs", maxcoefs);
        const int64_t rcap[3] = {output("rowtype", rowtype, nrowtype), output("rhs", rhs, nrhs),
                                 output("start", start, nstart)};
        const int64_t ccap[2] = {output("colind", colind, ncolind),
                                 output("rowcoef", rowcoef, nrowcoef)};
        // Runs over the coefficients of all rows, including those not written, so it serves as the
        // write position and ends as the total for *ncoefs.
        int64_t coefs = 0;
        const int64_t rows = static_cast<int64_t>(c.rows.size());
        for (int64_t i = 0; i < rows; ++i) {
            const LocalCut &r = c.rows[i];
            if (i < maxrows) {
                if (i < rcap[0])
                    rowtype[i] = r.type;
                if (i < rcap[1])
                    rhs[i] = r.rhs;
                // Capped so that a start never points past the coefficients returned. Rows of 3, 4
                // and 2 coefficients with maxcoefs 5 give starts 0, 3 and 5 (7 before the cap); 5
                // coefficients are written and *ncoefs is 9.
                if (i < rcap[2])
                    start[i] = static_cast<int>(std::min<int64_t>(coefs, maxcoefs));
            }
            // The counter advances even when the test below skips the entry, so the loop cannot
            // stop early at a limit.
            for (size_t k = 0; k < r.cols.size(); ++k, ++coefs)
                if (i < maxrows && coefs < maxcoefs) {
                    if (coefs < ccap[0])
                        colind[coefs] = r.cols[k];
                    if (coefs < ccap[1])
                        rowcoef[coefs] = r.vals[k];
                }
        }
        *nrows = static_cast<int>(rows);
        *ncoefs = static_cast<int>(coefs);
    });
}

// Pool cuts applied in a branch's child: taken as they are now (a cut deleted from the pool
// later still applies in the child).
int addcuts(const char *fn, KRVNbranchobject bo, int branch, int ncuts, const KRVNcut *cutind,
            int64_t ncutind)
{
    return bo_call(bo, fn, true, [&](Problem &p, krvn_branchobject &o) {
        BranchChild &c = branch_of(o, branch);
        check_count("cut count", ncuts);
        input("cuts", cutind, ncutind, ncuts);
        // The cuts are gathered here first, so that a dead handle at any position leaves the
        // branch as it was.
        std::vector<LocalCut> rows;
        for (int k = 0; k < ncuts; ++k) {
            cuts::CutRow r;
            // Looks the handle up in this problem's pool and fills r with the cut's row; the
            // message names the position in the caller's array, not the handle.
            if (!cuts::pool_cut(p, cutind[k], r))
                fail(kInvalid, "cut handle %d is not a live cut of this problem's pool", k);
            rows.push_back(pool_cut_row(r));
        }
        for (LocalCut &r : rows)
            c.cuts.push_back(std::move(r));
    });
}

}  // namespace

// Creates an object without going through bo_call, as there is no object yet to hold an error;
// failures go to the environment's error and leave *bo unset.
int KRVN_bo_create(KRVNbranchobject *bo, KRVNprob prob, int isoriginal)
{
    (void)isoriginal;  // presolve keeps the original numbering
    if (!bo) {
        set_env_error(kInvalid, "KRVN_bo_create: bo is NULL");
        return kInvalid;
    }
    auto pair = registry::problem(prob);
    if (!pair) {
        set_env_error(kInvalid, "KRVN_bo_create: invalid problem handle");
        return kInvalid;
    }
    *bo = registry::add_branch_object(pair, next_branch_object_id());
    return kOk;
}

// Works without bo_call, so an object can still be destroyed after its problem is gone. Objects
// owned by the library are refused here.
int KRVN_bo_destroy(KRVNbranchobject bo)
{
    auto obj = registry::branch_object(bo);
    if (!obj || obj->library_owned) {
        set_env_error(kInvalid, "KRVN_bo_destroy: invalid or library-owned branching object");
        return kInvalid;
    }
    registry::remove_branch_object(bo);
    return kOk;
}

// Stays outside bo_call so that the error can still be read when the problem has been destroyed, a
// case bo_call itself reports on the object.
int KRVN_bo_getlasterror(KRVNbranchobject bo, int *code, char *text, int maxbytes, int *len)
{
    auto obj = registry::branch_object(bo);
    if (!obj) {
        // The text is emptied even for an invalid handle, so a caller that prints it without
        // looking at the return code finds a terminated string.
        if (text && maxbytes > 0)
            text[0] = '\0';
        set_env_error(kInvalid, "KRVN_bo_getlasterror: invalid branching object");
        return kInvalid;
    }
    if (!text || maxbytes < 1) {
        obj->error.set(kInvalid, "KRVN_bo_getlasterror: text is NULL or maxbytes < 1");
        return kInvalid;
    }
    int n = obj->error.copy_text(text, maxbytes, code);
    if (len)
        *len = n;
    return kOk;
}

// Appends empty branches behind the present ones, whose indices stay the same: with 2 branches,
// adding 3 creates indices 2 to 4. Branches have to be added before bounds, rows, cuts or a
// preference can refer to them.
int KRVN_bo_addbranches(KRVNbranchobject bo, int nbranches)
{
    return bo_call(bo, "KRVN_bo_addbranches", true, [&](Problem &, krvn_branchobject &o) {
        check_count("branch count", nbranches);
        o.content.branches.resize(o.content.branches.size() + nbranches);
    });
}

int KRVN_bo_getbranches(KRVNbranchobject bo, int *nbranches)
{
    return bo_call(bo, "KRVN_bo_getbranches", false, [&](Problem &, krvn_branchobject &o) {
        if (!nbranches)
            fail(kInvalid, "nbranches is NULL");
        *nbranches = static_cast<int>(o.content.branches.size());
    });
}

// Any integer is accepted; the value is only stored here and travels to the search with the rest
// of the content in KRVN_bo_store.
int KRVN_bo_setpriority(KRVNbranchobject bo, int priority)
{
    return bo_call(bo, "KRVN_bo_setpriority", true,
                   [&](Problem &, krvn_branchobject &o) { o.content.priority = priority; });
}

int KRVN_bo_setpreferredbranch(KRVNbranchobject bo, int branch)
{
    return bo_call(bo, "KRVN_bo_setpreferredbranch", true, [&](Problem &, krvn_branchobject &o) {
        // Called only for its range check, so the preferred branch has to exist already.
        branch_of(o, branch);
        o.content.preferred = branch;
    });
}

// The id is the one KRVN_bo_store copies into the branching it hands over and prints in its log
// message.
int KRVN_bo_getid(KRVNbranchobject bo, int *id)
{
    return bo_call(bo, "KRVN_bo_getid", false, [&](Problem &, krvn_branchobject &o) {
        if (!id)
            fail(kInvalid, "id is NULL");
        *id = o.id;
    });
}

// The verdict is in *status, as listed at node_validity; an object found invalid is not a failed
// call and still returns kOk. Status 3 can appear only while a node is current, so the same object
// may get 0 elsewhere.
int KRVN_bo_validate(KRVNbranchobject bo, int *status)
{
    return bo_call(bo, "KRVN_bo_validate", false, [&](Problem &p, krvn_branchobject &o) {
        if (!status)
            fail(kInvalid, "status is NULL");
        *status = node_validity(p, o.content);
    });
}

// Hands the object to the search for the node whose callback runs; the library owns it from
// then on (also when it is invalid and discarded).
int KRVN_bo_store(KRVNbranchobject bo, int *status)
{
    // Becomes true only when the body runs to its end. If status is NULL or no node can be
    // changed, the body throws first and the object stays with the caller, who can still use or
    // destroy it.
    bool handed_over = false;
    const int rc = bo_call(bo, "KRVN_bo_store", true, [&](Problem &p, krvn_branchobject &o) {
        if (!status)
            fail(kInvalid, "status is NULL");
        // Looked up before the content is judged: without a changeable node the call is an error,
        // while bad content is only reported through *status.
        NodeState *node = changeable_node(p);
        if (!node)
            fail(kState, "only allowed in a node callback");
        *status = validity(p, o.content) == 0 ? 0 : 1;
        // Both kinds of invalid content have been folded into status 1 here, unlike in
        // KRVN_bo_validate. Only valid content is tested for a branch without effect, and such a
        // branch also ends as status 1.
        const int idle = *status == 0 ? idle_branch(*node, o.content) : -1;
        if (idle >= 0) {
            p.log(3, 1,
                  "KRVN_bo_store: branch %d of branching object %d does not change node "
                  "%lld; the object is discarded",
                  idle, o.id, static_cast<long long>(node->node));
            *status = 1;
        }
        if (*status == 0) {
            // The node gets its own copy of the content, so it does not depend on the object,
            // which is removed below.
            Branching b = o.content;
            b.id = o.id;
            node->branchings.push_back(std::move(b));
        }
        handed_over = true;
    });
    // Done after bo_call has finished with the object and released the problem. Discarded objects
    // are removed as well, so the caller must not use the handle again whatever *status says.
    if (handed_over)
        registry::remove_branch_object(bo);
    return rc;
}

// The caller passes no array length, so ncuts itself is taken as the size and the array must
// really hold that many handles.
int KRVN_bo_addcuts(KRVNbranchobject bo, int branch, int ncuts, const KRVNcut *cuts)
{
    return addcuts("KRVN_bo_addcuts", bo, branch, ncuts, cuts, sized(cuts, ncuts));
}

int KRVN_bo_addcuts_witharraysizes(KRVNbranchobject bo, int branch, int ncuts, const KRVNcut *cuts,
                                   int64_t cutssize)
{
    return addcuts("KRVN_bo_addcuts_witharraysizes", bo, branch, ncuts, cuts, cutssize);
}

// As no sizes are given, each of the three arrays is taken to hold n entries.
int KRVN_bo_addbounds(KRVNbranchobject bo, int branch, int n, const char *bndtype,
                      const int *colind, const double *bndval)
{
    return addbounds("KRVN_bo_addbounds", bo, branch, n, bndtype, sized(bndtype, n), colind,
                     sized(colind, n), bndval, sized(bndval, n));
}

int KRVN_bo_addbounds_witharraysizes(KRVNbranchobject bo, int branch, int n, const char *bndtype,
                                     int64_t nbndtype, const int *colind, int64_t ncolind,
                                     const double *bndval, int64_t nbndval)
{
    return addbounds("KRVN_bo_addbounds_witharraysizes", bo, branch, n, bndtype, nbndtype, colind,
                     ncolind, bndval, nbndval);
}

int KRVN_bo_getbounds(KRVNbranchobject bo, int branch, int *nbounds, int maxbounds, char *bndtype,
                      int *colind, double *bndval)
{
    // The one limit becomes the capacity of each array that is given, and a NULL array gets 0 so
    // that nothing is written to it. A negative maxbounds gives capacity 0 but is passed on
    // unchanged for getbounds to check.
    const int64_t cap = maxbounds > 0 ? maxbounds : 0;
    return getbounds("KRVN_bo_getbounds", bo, branch, nbounds, maxbounds, bndtype,
                     bndtype ? cap : 0, colind, colind ? cap : 0, bndval, bndval ? cap : 0);
}

int KRVN_bo_getbounds_witharraysizes(KRVNbranchobject bo, int branch, int *nbounds, int maxbounds,
                                     char *bndtype, int64_t nbndtype, int *colind, int64_t ncolind,
                                     double *bndval, int64_t nbndval)
{
    return getbounds("KRVN_bo_getbounds_witharraysizes", bo, branch, nbounds, maxbounds, bndtype,
                     nbndtype, colind, ncolind, bndval, nbndval);
}

int KRVN_bo_addrows(KRVNbranchobject bo, int branch, int nrows, int ncoefs, const char *rowtype,
                    const double *rhs, const int *start, const int *colind, const double *rowcoef)
{
    // Follows the rule in addrows that no coefficients are needed without rows: nrows 0 with
    // ncoefs 7 gives size 0. The raw counts are still passed on, so negative ones reach the checks
    // there.
    const int64_t nc = nrows > 0 && ncoefs > 0 ? ncoefs : 0;
    return addrows("KRVN_bo_addrows", bo, branch, nrows, ncoefs, rowtype, sized(rowtype, nrows),
                   rhs, sized(rhs, nrows), start, sized(start, nrows), colind, sized(colind, nc),
                   rowcoef, sized(rowcoef, nc));
}

int KRVN_bo_addrows_witharraysizes(KRVNbranchobject bo, int branch, int nrows, int ncoefs,
                                   const char *rowtype, int64_t nrowtype, const double *rhs,
                                   int64_t nrhs, const int *start, int64_t nstart,
                                   const int *colind, int64_t ncolind, const double *rowcoef,
                                   int64_t nrowcoef)
{
    return addrows("KRVN_bo_addrows_witharraysizes", bo, branch, nrows, ncoefs, rowtype, nrowtype,
                   rhs, nrhs, start, nstart, colind, ncolind, rowcoef, nrowcoef);
}

int KRVN_bo_getrows(KRVNbranchobject bo, int branch, int *nrows, int maxrows, int *ncoefs,
                    int maxcoefs, char *rowtype, double *rhs, int *start, int *colind,
                    double *rowcoef)
{
    // Row arrays take their capacity from maxrows and coefficient arrays from maxcoefs, with 0 for
    // an array that is NULL.
    const int64_t rc = maxrows > 0 ? maxrows : 0, cc = maxcoefs > 0 ? maxcoefs : 0;
    return getrows("KRVN_bo_getrows", bo, branch, nrows, maxrows, ncoefs, maxcoefs, rowtype,
                   rowtype ? rc : 0, rhs, rhs ? rc : 0, start, start ? rc : 0, colind,
                   colind ? cc : 0, rowcoef, rowcoef ? cc : 0);
}

// Here each array brings its own size, which may be smaller than maxrows or maxcoefs; the shorter
// limit then cuts that array alone.
int KRVN_bo_getrows_witharraysizes(KRVNbranchobject bo, int branch, int *nrows, int maxrows,
                                   int *ncoefs, int maxcoefs, char *rowtype, int64_t nrowtype,
                                   double *rhs, int64_t nrhs, int *start, int64_t nstart,
                                   int *colind, int64_t ncolind, double *rowcoef, int64_t nrowcoef)
{
    return getrows("KRVN_bo_getrows_witharraysizes", bo, branch, nrows, maxrows, ncoefs, maxcoefs,
                   rowtype, nrowtype, rhs, nrhs, start, nstart, colind, ncolind, rowcoef, nrowcoef);
}
