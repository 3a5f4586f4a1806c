// Presolve maps and presolved data under the identity presolve: KRVNgetpresolvemap,
// KRVNpresolverow, KRVNpresolvesol, KRVNpostsolvesol.
#include "core/frame.h"
#include "core/problem.h"
#include "store/args.h"

#include <algorithm>

namespace krvn {
namespace {

// Presolve removes and reorders nothing here, so each row and column maps to its own index: row 3
// gives 3. The caller passes its public name in fn for the shared call frame.
int presolve_map(KRVNprob prob, const char *fn, int *rowmap, int64_t nrowmap, int *colmap,
                 int64_t ncolmap)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        // Both buffers go through their check before the first is filled, so a bad colmap is found
        // while rowmap is still untouched.
        const int64_t rcap = output("rowmap", rowmap, nrowmap);
        const int64_t ccap = output("colmap", colmap, ncolmap);
        fill_range(rowmap, rcap, 0, p.model.nrows(), [](int i) { return i; });
        fill_range(colmap, ccap, 0, p.model.ncols(), [](int j) { return j; });
    });
}

// Identity presolve: a solution vector is the same in both numberings.
int copy_solution(KRVNprob prob, const char *fn, const double *from, int64_t nfrom, double *to,
                  int64_t nto)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const int n = p.model.ncols();
        input("solution", from, nfrom, n);
        double *out = full_output("result", to, nto, n);
        // A null out means there is no result to write, and the call then amounts to a check of
        // the input vector.
        if (out)
            std::copy(from, from + n, out);
    });
}

int presolverow(KRVNprob prob, const char *fn, char rowtype, int norig, const int *origcolind,
                int64_t norigcolind, const double *origrowcoef, int64_t norigrowcoef,
                double origrhs, int maxcoefs, int *ncoefs, int *colind, int64_t ncolind,
                double *rowcoef, int64_t nrowcoef, double *rhs, int *status)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        // The row type is checked but does not affect the result, because the row comes back in
        // the form it was given.
        if (rowtype != 'L' && rowtype != 'G' && rowtype != 'E')
            fail(kInvalid, "row type '%c' is not 'L', 'G' or 'E'", rowtype);
        check_count("norig", norig);
        if (maxcoefs < 0)
            fail(kInvalid, "negative maxcoefs (%d)", maxcoefs);
        input("origcolind", origcolind, norigcolind, norig);
        input("origrowcoef", origrowcoef, norigrowcoef, norig);
        const int64_t ccap = output("colind", colind, ncolind);
        const int64_t vcap = output("rowcoef", rowcoef, nrowcoef);
        check_number("origrhs", origrhs);
        const int n = p.model.ncols();
        // One slot per column adds up repeated entries and yields ascending order without a sort.
        // Columns 2, 0, 2 with coefficients 1, 3, -1 leave just column 0 with 3, since column 2
        // cancels. The cost grows with the number of columns even for a short row.
        std::vector<double> merged(size_t(n), 0.0);
        for (int k = 0; k < norig; ++k) {
            check_index("column", origcolind[k], n);
            check_coefficient("coefficient", origrowcoef[k]);
            merged[origcolind[k]] += origrowcoef[k];
        }
        std::vector<int> cols;  // the columns with a nonzero merged coefficient, ascending
        // The comparison is with exact zero and has no tolerance. Coefficients 0.1, 0.2 and -0.3
        // on one column leave a tiny rounding remainder, and that column stays in the row.
        for (int j = 0; j < n; ++j)
            if (merged[j] != 0.0)
                cols.push_back(j);
        // This is the full count, even when maxcoefs or the buffers hold less, so a caller can see
        // that the row was cut and ask again with more room.
        if (ncoefs)
            *ncoefs = static_cast<int>(cols.size());
        // Two limits apply: maxcoefs bounds both arrays, and each array also has its own capacity.
        // With 5 columns, maxcoefs 3 and room for 2 in colind, colind gets 2 entries and rowcoef
        // gets 3.
        const int64_t m = std::min<int64_t>(maxcoefs, (int64_t)cols.size());
        for (int64_t k = 0; k < m; ++k) {
            if (colind && k < ccap)
                colind[k] = cols[k];
            if (rowcoef && k < vcap)
                rowcoef[k] = merged[cols[k]];
        }
        if (rhs)
            *rhs = origrhs;
        // The identity presolve has no outcome other than the unchanged row, so the status is 0
        // whenever the checks pass.
        if (status)
            *status = 0;
    });
}

}  // namespace
}  // namespace krvn

using namespace krvn;

int KRVNgetpresolvemap(KRVNprob prob, int *rowmap, int *colmap)
{
    // This form receives no array lengths, so unsized() stands in for them and the caller must
    // provide room for all rows and columns.
    return presolve_map(prob, "KRVNgetpresolvemap", rowmap, unsized(rowmap), colmap,
                        unsized(colmap));
}

int KRVNgetpresolvemap_witharraysizes(KRVNprob prob, int *rowmap, int64_t nrowmap, int *colmap,
                                      int64_t ncolmap)
{
    return presolve_map(prob, "KRVNgetpresolvemap_witharraysizes", rowmap, nrowmap, colmap,
                        ncolmap);
}

int KRVNpresolvesol_witharraysizes(KRVNprob prob, const double *origx, int64_t norigx, double *prex,
                                   int64_t nprex)
{
    return copy_solution(prob, "KRVNpresolvesol_witharraysizes", origx, norigx, prex, nprex);
}

// The same copy serves both directions; the arguments are swapped so that the presolved vector is
// the source. Both vectors need one entry per column of the model.
int KRVNpostsolvesol_witharraysizes(KRVNprob prob, const double *prex, int64_t nprex, double *origx,
                                    int64_t norigx)
{
    return copy_solution(prob, "KRVNpostsolvesol_witharraysizes", prex, nprex, origx, norigx);
}

int KRVNpresolverow(KRVNprob prob, char rowtype, int norig, const int *origcolind,
                    const double *origrowcoef, double origrhs, int maxcoefs, int *ncoefs,
                    int *colind, double *rowcoef, double *rhs, int *status)
{
    // The lengths follow from the counts: norig for the two inputs and maxcoefs for the two
    // outputs. The caller must provide arrays that long, as they cannot be measured here.
    return presolverow(prob, "KRVNpresolverow", rowtype, norig, origcolind,
                       sized(origcolind, norig), origrowcoef, sized(origrowcoef, norig), origrhs,
                       maxcoefs, ncoefs, colind, sized(colind, maxcoefs), rowcoef,
                       sized(rowcoef, maxcoefs), rhs, status);
}

// The lengths come from the caller here, so the outputs may be shorter than maxcoefs, and each is
// then filled to its own capacity.
int KRVNpresolverow_witharraysizes(KRVNprob prob, char rowtype, int norig, const int *origcolind,
                                   int64_t norigcolind, const double *origrowcoef,
                                   int64_t norigrowcoef, double origrhs, int maxcoefs, int *ncoefs,
                                   int *colind, int64_t ncolind, double *rowcoef, int64_t nrowcoef,
                                   double *rhs, int *status)
{
    return presolverow(prob, "KRVNpresolverow_witharraysizes", rowtype, norig, origcolind,
                       norigcolind, origrowcoef, norigrowcoef, origrhs, maxcoefs, ncoefs, colind,
                       ncolind, rowcoef, nrowcoef, rhs, status);
}
