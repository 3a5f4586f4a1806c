// C API of the quadratic data.
//
// Objective 0 is c'x + (1/2) x'Qx: the stored value of entry (i, j) is Q_ij. A row is x'Ax: the
// stored value of (i, j) is A_ij, so (i, i, a) contributes a x_i^2 and (i, j, a) with i != j
// contributes 2a x_i x_j. The row functions accept row -1 for the objective and then speak the
// row convention (A = Q/2).
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "store/args.h"

#include <algorithm>
#include <limits>
#include <vector>

using namespace krvn;

namespace {

void check_qrow(const Model &m, int row)
{
    // -1 passes as the objective; qrow depends on this check, since any other negative row would
    // index rowq out of bounds.
    if (row < -1 || row >= m.nrows())
        fail(kInvalid, "row index %d out of range [-1,%d)", row, m.nrows());
}

// The stored matrix of a row and the factor from stored values to the row convention.
QMatrix &qrow(Model &m, int row)
{
    // Returned by reference, so callers such as KRVNdelqmatrix change the model's own matrix. For
    // row -1 the values are in the Q convention and still need to_row.
    return row == -1 ? m.objq : m.rowq[row];
}
const QMatrix &qrow(const Model &m, int row)
{
    return row == -1 ? m.objq : m.rowq[row];
}
// Multiply a stored value by this to get the row convention, divide to go back. A stored objective
// entry Q_ii = 6 stands for (1/2) 6 x_i^2, so the row calls report 3.
double to_row(int row)
{
    return row == -1 ? 0.5 : 1.0;
}

// A quadratic objective and several objectives exclude each other.
void check_objective_q_allowed(const Model &m, bool adds_entries)
{
    // Values that are all zero add no quadratic term, so they are let through even with several
    // objectives; that keeps zeroing an entry possible.
    if (adds_entries && m.nobjectives() > 1)
        fail(kUnsupported, "multiple objectives require linear objectives");
}

// Goes through the full list before any caller changes a matrix, so a bad triplet at the end
// refuses the whole batch.
void check_triplets(const Model &m, int64_t n, const int *c1, int64_t n1, const int *c2, int64_t n2,
                    const double *v, int64_t nv)
{
    check_count("triplet count", n);
    input("col1", c1, n1, n);
    input("col2", c2, n2, n);
    input("coef", v, nv, n);
    for (int64_t k = 0; k < n; ++k) {
        check_index("column", c1[k], m.ncols());
        check_index("column", c2[k], m.ncols());
        check_coefficient("quadratic coefficient", v[k]);
    }
}

// One nonzero value is enough; an empty list gives false without reading v.
bool any_nonzero(int64_t n, const double *v)
{
    for (int64_t k = 0; k < n; ++k)
        if (v[k] != 0.0)
            return true;
    return false;
}

// Adds triplets in the row convention to a row or to the objective. For the objective each value
// is doubled on the way in: the triplet (0, 0, 3) means 3 x_0^2 and is passed on as 6, the
// matching Q_00.
int addqmatrix(const char *fn, KRVNprob prob, int row, int64_t n, const int *col1, int64_t ncol1,
               const int *col2, int64_t ncol2, const double *coef, int64_t ncoef)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_qrow(m, row);
        check_triplets(m, n, col1, ncol1, col2, ncol2, coef, ncoef);
        // An empty batch ends here, after the row has been checked, so a bad row still fails.
        if (n == 0)
            return;
        if (row == -1) {
            check_objective_q_allowed(m, any_nonzero(n, coef));
            std::vector<double> scaled(coef, coef + n);
            for (double &v : scaled)
                v *= 2.0;
            m.objq.add_batch(static_cast<size_t>(n), col1, col2, scaled.data());
        }
        else {
            // Rows store A itself, so the values go in unscaled.
            m.rowq[row].add_batch(static_cast<size_t>(n), col1, col2, coef);
        }
    });
}

// Takes Q entries as they are stored, so unlike addqmatrix it applies no factor. The triplet (0,
// 0, 6) means 3 x_0^2 here, but 6 x_0^2 when passed to addqmatrix with row -1. It also calls
// set_batch where addqmatrix calls add_batch.
int chgmqobj(const char *fn, KRVNprob prob, int64_t n, const int *col1, int64_t ncol1,
             const int *col2, int64_t ncol2, const double *coef, int64_t ncoef)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_triplets(p.model, n, col1, ncol1, col2, ncol2, coef, ncoef);
        check_objective_q_allowed(p.model, any_nonzero(n, coef));
        p.model.objq.set_batch(static_cast<size_t>(n), col1, col2, coef);
    });
}

// Full symmetric matrix over columns first..last in compressed-column form (two-call).
template <class Off>
void extract_full(const QMatrix &q, double factor, int first, int last, Off *start, int64_t nstart,
                  int *colind, int64_t ncolind, double *coef, int64_t ncoef, int64_t maxcoefs,
                  Off *ncoefs, int count)
{
    int n = check_range(first, last, count);
    if (maxcoefs < 0)
        fail(kInvalid, "negative maxcoefs (%lld)", (long long)maxcoefs);
    full_output("start", start, nstart, static_cast<int64_t>(n) + 1);
    int64_t icap = std::min(output("colind", colind, ncolind), maxcoefs);
    int64_t vcap = std::min(output("coef", coef, ncoef), maxcoefs);
    std::vector<int64_t> st;
    std::vector<int> idx;
    std::vector<double> val;
    if (n > 0) {
        q.full_columns(first, last, st, idx, val);
    }
    else {
        // An empty range has no columns to expand; a single 0 lets st.back() and the copy of n+1
        // offsets work the same way.
        st.assign(1, 0);
    }
    // The last offset equals the number of entries, with an off-diagonal one counted in both of
    // its columns if both lie in the range. For the row x_0^2 + 4 x_0 x_1 over columns 0..1, st is
    // 0, 2, 3 and the total is 3.
    int64_t total = st.back();
    if (total > static_cast<int64_t>(std::numeric_limits<Off>::max()))
        fail(kInvalid, "%lld coefficients do not fit a 32-bit count", (long long)total);
    // Offsets are written in full even if the entries are cut, so a first call can show where each
    // column would begin.
    if (start)
        for (int k = 0; k <= n; ++k)
            start[k] = static_cast<Off>(st[k]);
    for (int64_t k = 0; k < std::min(icap, total); ++k)
        colind[k] = idx[k];
    for (int64_t k = 0; k < std::min(vcap, total); ++k)
        coef[k] = val[k] * factor;
    if (ncoefs)
        *ncoefs = static_cast<Off>(total);
}

// Row form of the full matrix: to_row halves the objective's values for row -1, so Q_ij = 4 comes
// out as 2.
int getqrowqmatrix(const char *fn, KRVNprob prob, int row, int *start, int64_t nstart, int *colind,
                   int64_t ncolind, double *coef, int64_t ncoef, int maxcoefs, int *ncoefs,
                   int first, int last)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        check_qrow(p.model, row);
        extract_full<int>(qrow(p.model, row), to_row(row), first, last, start, nstart, colind,
                          ncolind, coef, ncoef, maxcoefs, ncoefs, p.model.ncols());
    });
}

// Objective form with factor 1.0, so the values come out as Q entries, unhalved; getqrowqmatrix
// with row -1 reports half of each.
template <class Off>
int getmqobj(const char *fn, KRVNprob prob, Off *start, int64_t nstart, int *colind,
             int64_t ncolind, double *coef, int64_t ncoef, int64_t maxcoefs, Off *ncoefs, int first,
             int last)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        extract_full<Off>(p.model.objq, 1.0, first, last, start, nstart, colind, ncolind, coef,
                          ncoef, maxcoefs, ncoefs, p.model.ncols());
    });
}

// Plain forms without capacities: a given array is taken to hold the current count.
int getqrowqmatrixtriplets(const char *fn, KRVNprob prob, int row, int *n, int *col1, int64_t ncol1,
                           int *col2, int64_t ncol2, double *coef, int64_t ncoef, bool plain)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        check_qrow(p.model, row);
        const QMatrix &q = qrow(p.model, row);
        const int64_t total = static_cast<int64_t>(q.size());
        if (total > std::numeric_limits<int>::max())
            fail(kInvalid, "%lld triplets do not fit a 32-bit count", (long long)total);
        // The capacities of the plain form can be set only here, once the size of the matrix is
        // known; the zeros passed in are overwritten.
        if (plain) {
            ncol1 = sized(col1, total);
            ncol2 = sized(col2, total);
            ncoef = sized(coef, total);
        }
        int64_t cap1 = output("col1", col1, ncol1), cap2 = output("col2", col2, ncol2);
        int64_t capv = output("coef", coef, ncoef);
        const double f = to_row(row);
        // Terms come out as stored, one triplet per term, so an off-diagonal pair is not repeated
        // the way extract_full repeats it. In a row, a term (0, 1) with value 2 stands for 4 x_0
        // x_1.
        for (int64_t k = 0; k < total; ++k) {
            const QTerm &t = q.terms()[k];
            if (k < cap1)
                col1[k] = t.i;
            if (k < cap2)
                col2[k] = t.j;
            if (k < capv)
                coef[k] = t.value * f;
        }
        if (n)
            *n = static_cast<int>(total);
    });
}

// Lists the rows with a quadratic part in increasing order. The objective is not listed, and k
// counts matches beyond cap without writing them.
int getqrows(const char *fn, KRVNprob prob, int *nrows, int *rowind, int64_t nrowind, bool plain)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const Model &m = p.model;
        // nqrows() must equal the number of non-empty matrices in rowq, since it sizes the plain
        // array and is what *nrows reports, while the loop does its own search.
        int total = m.nqrows();
        if (plain)
            nrowind = sized(rowind, total);
        int64_t cap = output("rowind", rowind, nrowind);
        int64_t k = 0;
        for (int r = 0; r < m.nrows(); ++r)
            if (!m.rowq[r].empty()) {
                if (k < cap)
                    rowind[k] = r;
                ++k;
            }
        if (nrows)
            *nrows = total;
    });
}

}  // namespace

extern "C" {

int KRVNaddqmatrix64(KRVNprob prob, int row, int64_t n, const int *col1, const int *col2,
                     const double *coef)
{
    return addqmatrix("KRVNaddqmatrix64", prob, row, n, col1, sized(col1, n), col2, sized(col2, n),
                      coef, sized(coef, n));
}

int KRVNaddqmatrix64_witharraysizes(KRVNprob prob, int row, int64_t n, const int *col1,
                                    int64_t ncol1, const int *col2, int64_t ncol2,
                                    const double *coef, int64_t ncoef)
{
    return addqmatrix("KRVNaddqmatrix64_witharraysizes", prob, row, n, col1, ncol1, col2, ncol2,
                      coef, ncoef);
}

int KRVNdelqmatrix(KRVNprob prob, int row)
{
    return problem_call(prob, "KRVNdelqmatrix", Access::Structural, [&](Problem &p) {
        check_qrow(p.model, row);
        // Row -1 clears the quadratic objective, after which further objectives can be added
        // again.
        qrow(p.model, row).clear();
    });
}

int KRVNchgqrowcoeff(KRVNprob prob, int row, int col1, int col2, double coef)
{
    return problem_call(prob, "KRVNchgqrowcoeff", Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_qrow(m, row);
        check_index("column", col1, m.ncols());
        check_index("column", col2, m.ncols());
        check_coefficient("quadratic coefficient", coef);
        if (row == -1)
            check_objective_q_allowed(m, coef != 0.0);
        // Dividing converts from the row convention to the stored one: 3 for row -1 is stored as 3
        // / 0.5 = 6, and KRVNgetqrowcoeff returns 6 * 0.5 = 3. Both factors are powers of two, so
        // the round trip loses no digits, barring overflow or underflow.
        qrow(m, row).set(col1, col2, coef / to_row(row));
    });
}

int KRVNgetqrowcoeff(KRVNprob prob, int row, int col1, int col2, double *coef)
{
    return problem_call(prob, "KRVNgetqrowcoeff", Access::Query, [&](Problem &p) {
        const Model &m = p.model;
        check_qrow(m, row);
        check_index("column", col1, m.ncols());
        check_index("column", col2, m.ncols());
        if (!coef)
            fail(kInvalid, "'coef' is NULL");
        *coef = qrow(m, row).get(col1, col2) * to_row(row);
    });
}

int KRVNgetqrowqmatrix(KRVNprob prob, int row, int *start, int *colind, double *coef, int maxcoefs,
                       int *ncoefs, int first, int last)
{
    return getqrowqmatrix("KRVNgetqrowqmatrix", prob, row, start,
                          sized(start, span(first, last) + 1), colind, sized(colind, maxcoefs),
                          coef, sized(coef, maxcoefs), maxcoefs, ncoefs, first, last);
}

int KRVNgetqrowqmatrix_witharraysizes(KRVNprob prob, int row, int *start, int64_t nstart,
                                      int *colind, int64_t ncolind, double *coef, int64_t ncoef,
                                      int maxcoefs, int *ncoefs, int first, int last)
{
    return getqrowqmatrix("KRVNgetqrowqmatrix_witharraysizes", prob, row, start, nstart, colind,
                          ncolind, coef, ncoef, maxcoefs, ncoefs, first, last);
}

int KRVNgetqrowqmatrixtriplets(KRVNprob prob, int row, int *n, int *col1, int *col2, double *coef)
{
    // The final true makes getqrowqmatrixtriplets replace the three zero lengths by the term
    // count, so each given array must have room for all terms.
    return getqrowqmatrixtriplets("KRVNgetqrowqmatrixtriplets", prob, row, n, col1, 0, col2, 0,
                                  coef, 0, true);
}

int KRVNgetqrowqmatrixtriplets_witharraysizes(KRVNprob prob, int row, int *n, int *col1,
                                              int64_t ncol1, int *col2, int64_t ncol2, double *coef,
                                              int64_t ncoef)
{
    return getqrowqmatrixtriplets("KRVNgetqrowqmatrixtriplets_witharraysizes", prob, row, n, col1,
                                  ncol1, col2, ncol2, coef, ncoef, false);
}

int KRVNgetqrows(KRVNprob prob, int *nrows, int *rowind)
{
    return getqrows("KRVNgetqrows", prob, nrows, rowind, 0, true);
}

int KRVNgetqrows_witharraysizes(KRVNprob prob, int *nrows, int *rowind, int64_t nrowind)
{
    return getqrows("KRVNgetqrows_witharraysizes", prob, nrows, rowind, nrowind, false);
}

// Works on Q directly: 4 at (0, 0) means 2 x_0^2. Through KRVNchgqrowcoeff with row -1 the same
// term would be passed as 2.
int KRVNchgqobj(KRVNprob prob, int col1, int col2, double coef)
{
    return problem_call(prob, "KRVNchgqobj", Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_index("column", col1, m.ncols());
        check_index("column", col2, m.ncols());
        check_coefficient("quadratic coefficient", coef);
        check_objective_q_allowed(m, coef != 0.0);
        m.objq.set(col1, col2, coef);
    });
}

// Returns the stored Q entry, twice what KRVNgetqrowcoeff reports for row -1.
int KRVNgetqobj(KRVNprob prob, int col1, int col2, double *coef)
{
    return problem_call(prob, "KRVNgetqobj", Access::Query, [&](Problem &p) {
        check_index("column", col1, p.model.ncols());
        check_index("column", col2, p.model.ncols());
        if (!coef)
            fail(kInvalid, "'coef' is NULL");
        *coef = p.model.objq.get(col1, col2);
    });
}

int KRVNchgmqobj(KRVNprob prob, int n, const int *col1, const int *col2, const double *coef)
{
    return chgmqobj("KRVNchgmqobj", prob, n, col1, sized(col1, n), col2, sized(col2, n), coef,
                    sized(coef, n));
}

int KRVNchgmqobj64(KRVNprob prob, int64_t n, const int *col1, const int *col2, const double *coef)
{
    return chgmqobj("KRVNchgmqobj64", prob, n, col1, sized(col1, n), col2, sized(col2, n), coef,
                    sized(coef, n));
}

int KRVNchgmqobj64_witharraysizes(KRVNprob prob, int64_t n, const int *col1, int64_t ncol1,
                                  const int *col2, int64_t ncol2, const double *coef, int64_t ncoef)
{
    return chgmqobj("KRVNchgmqobj64_witharraysizes", prob, n, col1, ncol1, col2, ncol2, coef,
                    ncoef);
}

int KRVNgetmqobj(KRVNprob prob, int *start, int *colind, double *coef, int maxcoefs, int *ncoefs,
                 int first, int last)
{
    // With int offsets, extract_full refuses a range whose entry count exceeds the int maximum;
    // KRVNgetmqobj64 raises that limit to 64 bits.
    return getmqobj<int>("KRVNgetmqobj", prob, start, sized(start, span(first, last) + 1), colind,
                         sized(colind, maxcoefs), coef, sized(coef, maxcoefs), maxcoefs, ncoefs,
                         first, last);
}

int KRVNgetmqobj64(KRVNprob prob, int64_t *start, int *colind, double *coef, int64_t maxcoefs,
                   int64_t *ncoefs, int first, int last)
{
    return getmqobj<int64_t>("KRVNgetmqobj64", prob, start, sized(start, span(first, last) + 1),
                             colind, sized(colind, maxcoefs), coef, sized(coef, maxcoefs), maxcoefs,
                             ncoefs, first, last);
}

int KRVNgetmqobj64_witharraysizes(KRVNprob prob, int64_t *start, int64_t nstart, int *colind,
                                  int64_t ncolind, double *coef, int64_t ncoef, int64_t maxcoefs,
                                  int64_t *ncoefs, int first, int last)
{
    // The caller's own capacities are used here, with maxcoefs as a further limit on the entries
    // but not on start.
    return getmqobj<int64_t>("KRVNgetmqobj64_witharraysizes", prob, start, nstart, colind, ncolind,
                             coef, ncoef, maxcoefs, ncoefs, first, last);
}

}  // extern "C"
