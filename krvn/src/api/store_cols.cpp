// C API of the columns: adding, deleting, bounds, types, limits and scaling.
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "multistart/pool.h"
#include "search/node_events.h"
#include "store/args.h"

#include <algorithm>
#include <vector>

using namespace krvn;

namespace {

// Common body of the three KRVNaddcols entry points, which differ only in how they obtain the
// array sizes. The checks all come before add_cols, so a rejected argument leaves the model as it
// was.
int addcols(const char *fn, KRVNprob prob, int ncols, int64_t ncoefs, const double *obj,
            int64_t nobj, const int64_t *start, int64_t nstart, const int *rowind, int64_t nrowind,
            const double *coef, int64_t ncoef, const double *lb, int64_t nlb, const double *ub,
            int64_t nub)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_count("column count", ncols);
        check_count("coefficient count", ncoefs);
        // Objective and bounds go through optional_input, while the three coefficient arrays go
        // through input with a length that can drop to 0.
        optional_input("obj", obj, nobj, ncols);
        optional_input("lb", lb, nlb, ncols);
        optional_input("ub", ub, nub, ncols);
        // With no columns the coefficient count is ignored: ncols = 0 and ncoefs = 5 give nz = 0,
        // so none of the coefficient arrays needs an entry. A negative ncoefs has already been
        // refused above.
        const int64_t nz = ncols > 0 ? ncoefs : 0;
        // Start positions matter only when there are coefficients to divide among the columns. For
        // ncols = 3 and ncoefs = 0 the required length is 0, and check_starts below is skipped for
        // the same reason.
        input("start", start, nstart, nz > 0 ? ncols : 0);
        input("rowind", rowind, nrowind, nz);
        input("coef", coef, ncoef, nz);
        if (nz > 0)
            check_starts("start", start, ncols, nz);
        p.model.add_cols(ncols, nz, obj, start, rowind, coef, lb, ub);
    });
}

int delcols(const char *fn, KRVNprob prob, int n, const int *colind, int64_t ncolind)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_count("column count", n);
        input("colind", colind, ncolind, n);
        // The model gets its own copy of the list, so the caller's array still holds the numbers
        // from before the deletion when the next call uses it. With n = 0 the copied range is
        // empty.
        p.model.delete_cols(std::vector<int>(colind, colind + n));
        ms::columns_deleted(p, colind, n);  // jobs follow the renumbering
    });
}

// Checks shared by the calls that change one value per listed column; T is char for bound and
// column types and double for limits. Duplicate columns are not refused, so callers must cope with
// the same column appearing twice.
template <class T>
void check_col_list(const Model &m, int n, const int *colind, int64_t ncolind, const char *vname,
                    const T *val, int64_t nval)
{
    check_count("column count", n);
    // The array sizes have to be confirmed before the loop below reads colind.
    input("colind", colind, ncolind, n);
    input(vname, val, nval, n);
    for (int i = 0; i < n; ++i)
        check_index("column", colind[i], m.ncols());
}

// Changes bounds in one of two places: on the current node when a solve is running, otherwise in
// the model itself. Both paths share the same argument checks.
int chgbounds(const char *fn, KRVNprob prob, int n, const int *colind, int64_t ncolind,
              const char *bndtype, int64_t nbndtype, const double *bndval, int64_t nbndval)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        Model &m = p.model;
        check_col_list(m, n, colind, ncolind, "bndtype", bndtype, nbndtype);
        input("bndval", bndval, nbndval, n);
        // Every entry is checked before the first bound is written, so a bad letter in the last
        // entry cannot leave the earlier ones applied.
        for (int i = 0; i < n; ++i) {
            check_letter("bound type", bndtype[i], "LUB");
            check_number("bound", bndval[i]);
        }
        if (p.busy.load()) {
            // Inside a node callback of our own search: node-local bounds (its subtree).
            NodeState *node = changeable_node(p);
            // A null node means that the running solve offers no node to change at this moment,
            // and the request ends in a state error instead of touching the model under the
            // search.
            if (!node)
                fail(kState,
                     "only node-local bound changes in a node callback are "
                     "allowed during a solve");
            for (int i = 0; i < n; ++i)
                node->change_bound(colind[i], bndtype[i], clamp_infinity(bndval[i]));
            // Leaving here keeps the model's own bounds and the stored results untouched; the node
            // changes must not reach the code below.
            return;
        }
        // Entries are applied in order, so the last one wins for a repeated column and side.
        // Giving column 4 twice, as 'L' with 0 and as 'U' with 10, sets the range [0,10] in one
        // call.
        for (int i = 0; i < n; ++i) {
            double v = clamp_infinity(bndval[i]);
            // The tests are negative so that 'B' passes both: 'B' with 2.5 fixes the column at
            // 2.5, while 'L' fails the second test and leaves the upper bound alone.
            if (bndtype[i] != 'U')
                m.lb[colind[i]] = v;
            if (bndtype[i] != 'L')
                m.ub[colind[i]] = v;
        }
        // An empty list changes nothing, so existing results stay valid.
        if (n > 0)
            p.invalidate_results();
    });
}

// The letters are case-sensitive: 'b' is refused although 'B' is accepted.
bool known_col_type(char t)
{
    return t == 'C' || t == 'B' || t == 'I' || t == 'S' || t == 'R' || t == 'P';
}

// Columns whose meaning requires them to be binary: indicator columns and the columns and
// resultants of AND/OR constraints.
std::vector<char> binary_required(const Model &m)
{
    // One flag per column, indexed by column number, so the caller can test a column without
    // searching the constraints again.
    std::vector<char> need(static_cast<size_t>(m.ncols()), 0);
    // ind_col is read only for rows whose ind_comp is non-zero; for other rows it names no
    // indicator column.
    for (int r = 0; r < m.nrows(); ++r)
        if (m.ind_comp[r] != 0)
            need[m.ind_col[r]] = 1;
    // Types 2 and 3 are the AND/OR constraints. The other general constraint types put no demand
    // on the column type and are passed over.
    for (const GenCons &g : m.gencons)
        if (g.type == 2 || g.type == 3) {
            need[g.resultant] = 1;
            for (int c : g.cols)
                need[c] = 1;
        }
    return need;
}

// Changes column types in three passes: check the letters, check that columns which must be binary
// end up binary, then write. Nothing in the model changes until the first two have succeeded.
int chgcoltype(const char *fn, KRVNprob prob, int n, const int *colind, int64_t ncolind,
               const char *coltype, int64_t ncoltype)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_col_list(m, n, colind, ncolind, "coltype", coltype, ncoltype);
        bool leaves_binary = false;
        for (int i = 0; i < n; ++i) {
            char t = coltype[i];
            if (!known_col_type(t))
                fail(kInvalid, "column type '%c' (code %d) is not one of C, B, I, S, R, P",
                     t >= 32 && t < 127 ? t : '?', t);
            // Stays false when each entry asks for 'B'. Such a call cannot break a binary
            // requirement, so the scan over all rows and general constraints is saved.
            leaves_binary |= t != 'B';
        }
        if (leaves_binary) {
            std::vector<char> need = binary_required(m);
            // The requested types are laid over a copy of the current ones so that repeated
            // columns are judged by their final type. If column 3 is listed as 'I' and then 'B',
            // it ends as 'B' and passes even when an indicator row uses it.
            std::vector<char> final_type(m.coltype);
            for (int i = 0; i < n; ++i)
                final_type[colind[i]] = coltype[i];
            for (int i = 0; i < n; ++i)
                if (need[colind[i]] && final_type[colind[i]] != 'B')
                    fail(kInvalid,
                         "column %d is used by an indicator or logical constraint and must "
                         "stay binary",
                         colind[i]);
        }
        // Becoming binary also cuts the bounds down to [0,1]: [-5,10] turns into [0,1], and a
        // column already fixed at 1 stays at [1,1]. Bounds are only ever tightened here, and
        // changing a column to another type later does not bring the old ones back.
        for (int i = 0; i < n; ++i) {
            int c = colind[i];
            m.coltype[c] = coltype[i];
            if (coltype[i] == 'B') {
                m.lb[c] = std::max(m.lb[c], 0.0);
                m.ub[c] = std::min(m.ub[c], 1.0);
            }
        }
    });
}

// Sets the limits of the listed columns, again checking the whole list before storing the first
// value.
int chgglblimit(const char *fn, KRVNprob prob, int n, const int *colind, int64_t ncolind,
                const double *limit, int64_t nlimit)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_col_list(m, n, colind, ncolind, "limit", limit, nlimit);
        for (int i = 0; i < n; ++i) {
            check_number("limit", limit[i]);
            // The sign rule depends on the type the column has now, so a caller that changes both
            // should set the type first. A limit of -2 is refused for 'S' or 'R' but accepted for
            // an integer column.
            char t = m.coltype[colind[i]];
            if ((t == 'S' || t == 'R') && limit[i] < 0)
                fail(kInvalid, "limit %g of semi-continuous column %d is negative", limit[i],
                     colind[i]);
        }
        for (int i = 0; i < n; ++i)
            m.limit.set(colind[i], clamp_infinity(limit[i]));
    });
}

// Common body of the bound and type getters. The value function is called with the model and a
// column number, so a new per-column getter needs only a small accessor like the ones below.
template <class T, class F>
int get_cols_range(const char *fn, KRVNprob prob, const char *name, T *out, int64_t nout, int first,
                   int last, F value)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        // The range is checked against the present column count inside the frame, which is why
        // wrappers may work out a size from first and last beforehand.
        int n = check_range(first, last, p.model.ncols());
        int64_t cap = output(name, out, nout);
        fill_range(out, cap, first, n, [&](int c) { return value(p.model, c); });
    });
}

// This and the next two functions are the accessors handed to get_cols_range; they rely on it for
// a valid column number.
double col_lb(const Model &m, int c)
{
    return m.lb[c];
}
double col_ub(const Model &m, int c)
{
    return m.ub[c];
}
char col_type(const Model &m, int c)
{
    return m.coltype[c];
}

// Checks one scaling array and copies it to dst. An empty dst stands for no scaling, which the
// getter reports as exponent 0 throughout.
void set_scale(const char *name, std::vector<int> &dst, const int *src, int64_t size, int count)
{
    // A null array clears the scaling, but only together with size 0; a null pointer with a
    // positive size is treated as a caller's mistake.
    if (!src) {
        if (size != 0)
            fail(kInvalid, "'%s' is NULL but its size is %lld", name, (long long)size);
        dst.clear();
        return;
    }
    // The size has to match exactly, so an array that is too long is refused as well.
    if (size != count)
        fail(kInvalid, "size of '%s' (%lld) must equal the count (%d)", name, (long long)size,
             count);
    // Both ends of the range are allowed: an exponent equal to kMaxScaleExponent or to its
    // negative passes.
    for (int k = 0; k < count; ++k)
        if (src[k] < -kMaxScaleExponent || src[k] > kMaxScaleExponent)
            fail(kInvalid, "scaling exponent %d in '%s' is outside [-%d,%d]", src[k], name,
                 kMaxScaleExponent, kMaxScaleExponent);
    dst.assign(src, src + count);
}

}  // namespace

extern "C" {

int KRVNaddcols(KRVNprob prob, int ncols, int ncoefs, const double *obj, const int *start,
                const int *rowind, const double *coef, const double *lb, const double *ub)
{
    // Repeats the rule in addcols, so the sizes assumed for rowind and coef agree with the lengths
    // that function asks for.
    const int64_t nz = ncols > 0 ? ncoefs : 0;
    std::vector<int64_t> start64;
    // Widens the 32-bit starts for the shared 64-bit code. This runs before any argument check,
    // hence the guard: a negative ncols must not form a backwards range, and is refused later by
    // check_count. A non-null start is read for all ncols entries, even when ncoefs is 0.
    if (start && ncols > 0)
        start64.assign(start, start + ncols);
    return addcols("KRVNaddcols", prob, ncols, ncoefs, obj, sized(obj, ncols),
                   start ? start64.data() : nullptr, sized(start, ncols), rowind, sized(rowind, nz),
                   coef, sized(coef, nz), lb, sized(lb, ncols), ub, sized(ub, ncols));
}

int KRVNaddcols64(KRVNprob prob, int ncols, int64_t ncoefs, const double *obj, const int64_t *start,
                  const int *rowind, const double *coef, const double *lb, const double *ub)
{
    const int64_t nz = ncols > 0 ? ncoefs : 0;
    return addcols("KRVNaddcols64", prob, ncols, ncoefs, obj, sized(obj, ncols), start,
                   sized(start, ncols), rowind, sized(rowind, nz), coef, sized(coef, nz), lb,
                   sized(lb, ncols), ub, sized(ub, ncols));
}

// The _witharraysizes variants pass the caller's sizes on unchanged, so arrays are checked against
// real lengths; the plain variants derive each size from the counts through sized.
int KRVNaddcols64_witharraysizes(KRVNprob prob, int ncols, int64_t ncoefs, const double *obj,
                                 int64_t nobj, const int64_t *start, int64_t nstart,
                                 const int *rowind, int64_t nrowind, const double *coef,
                                 int64_t ncoef, const double *lb, int64_t nlb, const double *ub,
                                 int64_t nub)
{
    return addcols("KRVNaddcols64_witharraysizes", prob, ncols, ncoefs, obj, nobj, start, nstart,
                   rowind, nrowind, coef, ncoef, lb, nlb, ub, nub);
}

int KRVNdelcols(KRVNprob prob, int n, const int *colind)
{
    return delcols("KRVNdelcols", prob, n, colind, sized(colind, n));
}

int KRVNdelcols_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind)
{
    return delcols("KRVNdelcols_witharraysizes", prob, n, colind, ncolind);
}

int KRVNchgbounds(KRVNprob prob, int n, const int *colind, const char *bndtype,
                  const double *bndval)
{
    return chgbounds("KRVNchgbounds", prob, n, colind, sized(colind, n), bndtype, sized(bndtype, n),
                     bndval, sized(bndval, n));
}

int KRVNchgbounds_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                                 const char *bndtype, int64_t nbndtype, const double *bndval,
                                 int64_t nbndval)
{
    return chgbounds("KRVNchgbounds_witharraysizes", prob, n, colind, ncolind, bndtype, nbndtype,
                     bndval, nbndval);
}

int KRVNchgcoltype(KRVNprob prob, int n, const int *colind, const char *coltype)
{
    return chgcoltype("KRVNchgcoltype", prob, n, colind, sized(colind, n), coltype,
                      sized(coltype, n));
}

int KRVNchgcoltype_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                                  const char *coltype, int64_t ncoltype)
{
    return chgcoltype("KRVNchgcoltype_witharraysizes", prob, n, colind, ncolind, coltype, ncoltype);
}

int KRVNchgglblimit(KRVNprob prob, int n, const int *colind, const double *limit)
{
    return chgglblimit("KRVNchgglblimit", prob, n, colind, sized(colind, n), limit,
                       sized(limit, n));
}

int KRVNchgglblimit_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                                   const double *limit, int64_t nlimit)
{
    return chgglblimit("KRVNchgglblimit_witharraysizes", prob, n, colind, ncolind, limit, nlimit);
}

int KRVNgetlb(KRVNprob prob, double *lb, int first, int last)
{
    // The plain getter takes the array to be as long as the requested range; the range itself is
    // still checked in get_cols_range.
    return get_cols_range("KRVNgetlb", prob, "lb", lb, sized(lb, span(first, last)), first, last,
                          col_lb);
}

int KRVNgetlb_witharraysizes(KRVNprob prob, double *lb, int64_t nlb, int first, int last)
{
    return get_cols_range("KRVNgetlb_witharraysizes", prob, "lb", lb, nlb, first, last, col_lb);
}

int KRVNgetub(KRVNprob prob, double *ub, int first, int last)
{
    return get_cols_range("KRVNgetub", prob, "ub", ub, sized(ub, span(first, last)), first, last,
                          col_ub);
}

int KRVNgetub_witharraysizes(KRVNprob prob, double *ub, int64_t nub, int first, int last)
{
    return get_cols_range("KRVNgetub_witharraysizes", prob, "ub", ub, nub, first, last, col_ub);
}

int KRVNgetcoltype(KRVNprob prob, char *coltype, int first, int last)
{
    return get_cols_range("KRVNgetcoltype", prob, "coltype", coltype,
                          sized(coltype, span(first, last)), first, last, col_type);
}

int KRVNgetcoltype_witharraysizes(KRVNprob prob, char *coltype, int64_t ncoltype, int first,
                                  int last)
{
    return get_cols_range("KRVNgetcoltype_witharraysizes", prob, "coltype", coltype, ncoltype,
                          first, last, col_type);
}

int KRVNscale_witharraysizes(KRVNprob prob, const int *rowscale, int64_t nrowscale,
                             const int *colscale, int64_t ncolscale)
{
    return problem_call(prob, "KRVNscale_witharraysizes", Access::Change, [&](Problem &p) {
        // Both arrays are checked into local vectors and swapped in only at the end, so an error
        // in colscale does not leave the new row scaling in place with the old column scaling.
        std::vector<int> rows, cols;
        set_scale("rowscale", rows, rowscale, nrowscale, p.model.nrows());
        set_scale("colscale", cols, colscale, ncolscale, p.model.ncols());
        p.model.rowscale.swap(rows);
        p.model.colscale.swap(cols);
    });
}

int KRVNgetscale_witharraysizes(KRVNprob prob, int *rowscale, int64_t nrowscale, int *colscale,
                                int64_t ncolscale)
{
    return problem_call(prob, "KRVNgetscale_witharraysizes", Access::Query, [&](Problem &p) {
        const Model &m = p.model;
        // Both outputs are checked before either is written.
        int64_t rcap = output("rowscale", rowscale, nrowscale);
        int64_t ccap = output("colscale", colscale, ncolscale);
        // An empty vector has no entry to index, so the test comes before the lookup and each row
        // or column reads as 0.
        fill_range(rowscale, rcap, 0, m.nrows(),
                   [&](int r) { return m.rowscale.empty() ? 0 : m.rowscale[r]; });
        fill_range(colscale, ccap, 0, m.ncols(),
                   [&](int c) { return m.colscale.empty() ? 0 : m.colscale[c]; });
    });
}

}  // extern "C"
