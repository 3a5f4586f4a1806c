// C API of the linear matrix: single and batched coefficient changes, coefficient reads, and
// row-wise and column-wise extraction.
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "store/args.h"

#include <algorithm>
#include <limits>
#include <vector>

using namespace krvn;

namespace {

// Row -1 addresses the coefficients of objective 0.
void check_coef_position(const Model &m, int row, int col)
{
    if (row != -1)
        check_index("row", row, m.nrows());
    check_index("column", col, m.ncols());
}

// Both callers check the position and the value beforehand; the objective branch indexes its
// coefficient array directly, with no bounds check of its own.
void set_coef(Model &m, int row, int col, double v)
{
    if (row == -1)
        m.objectives[0].coef[col] = v;
    else
        m.set_coef(row, col, v);
}

// Shared body of the batched change calls. It makes two passes over the same arrays, one that only
// checks and one that only writes, so a bad entry anywhere in the batch fails the call before the
// model has changed.
int chgmcoef(const char *fn, KRVNprob prob, int64_t n, const int *rowind, int64_t nrowind,
             const int *colind, int64_t ncolind, const double *coef, int64_t ncoef)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_count("coefficient count", n);
        input("rowind", rowind, nrowind, n);
        input("colind", colind, ncolind, n);
        input("coef", coef, ncoef, n);
        for (int64_t k = 0; k < n; ++k) {
            check_coef_position(p.model, rowind[k], colind[k]);
            check_coefficient("coefficient", coef[k]);
        }
        // Changes apply in array order, so when objective position (-1, 2) occurs twice, with 3.0
        // and then 5.0, the column ends at 5.0.
        for (int64_t k = 0; k < n; ++k)
            set_coef(p.model, rowind[k], colind[k], coef[k]);
    });
}

// Extracts the sparse vectors first..last of a row-wise (or column-wise) store: `start` gets
// n+1 offsets (always complete when given), at most min(maxcoefs, capacities) entries are
// written, `*ncoefs` gets the total.
template <class Off, class Vectors>
void extract(const char *iname, int first, int n, Off *start, int64_t nstart, int *index,
             int64_t nindex, double *value, int64_t nvalue, int64_t maxcoefs, Off *ncoefs,
             Vectors &&vec)
{
    if (maxcoefs < 0)
        fail(kInvalid, "negative maxcoefs (%lld)", (long long)maxcoefs);
    // n vectors need n+1 offsets because vector k occupies the entries from start[k] up to, but
    // not including, start[k+1].
    full_output("start", start, nstart, static_cast<int64_t>(n) + 1);
    // The index and value arrays are capped separately, so a short one does not cut back the
    // other.
    int64_t icap = std::min(output(iname, index, nindex), maxcoefs);
    int64_t vcap = std::min(output("coef", value, nvalue), maxcoefs);
    // Sizes are added up first, so a total too large for Off fails before the copying loop starts.
    int64_t total = 0;
    for (int k = 0; k < n; ++k)
        total += vec.size(first + k);
    if (total > static_cast<int64_t>(std::numeric_limits<Off>::max()))
        fail(kInvalid, "%lld coefficients do not fit a 32-bit count; use the 64-bit function",
             (long long)total);
    // pos counts every entry passed, written or not, which keeps the offsets right for truncated
    // output. With row sizes 2, 0 and 3 and maxcoefs 4, start becomes 0, 2, 2, 5, four entries are
    // written and *ncoefs is 5.
    int64_t pos = 0;
    for (int k = 0; k < n; ++k) {
        if (start)
            start[k] = static_cast<Off>(pos);
        vec.each(first + k, [&](int idx, double v) {
            if (pos < icap)
                index[pos] = idx;
            if (pos < vcap)
                value[pos] = v;
            ++pos;
        });
    }
    // Closes the last vector; for an empty range this is the only offset written, start[0] = 0.
    if (start)
        start[n] = static_cast<Off>(pos);
    if (ncoefs)
        *ncoefs = static_cast<Off>(total);
}

// Adapter that lets extract walk the rows in place. The indices passed to f are column numbers, in
// the order the row stores them.
struct RowVectors {
    const Model &m;
    int64_t size(int r) const { return static_cast<int64_t>(m.rowcoefs[r].size()); }
    template <class F>
    void each(int r, F f) const
    {
        for (const Entry &e : m.rowcoefs[r])
            f(e.index, e.value);
    }
};

// Adapter with the same two methods over the column view, so extract needs no knowledge of the
// storage; here the indices passed to f are row numbers.
struct ColVectors {
    const ColumnView &cv;
    int64_t size(int c) const { return cv.start[c + 1] - cv.start[c]; }
    template <class F>
    void each(int c, F f) const
    {
        for (int64_t k = cv.start[c]; k < cv.start[c + 1]; ++k)
            f(cv.row[k], cv.value[k]);
    }
};

// Off is the type of the offsets and the count: int for KRVNgetrows, int64_t for the 64-bit calls.
// The array capacities are 64-bit in both cases.
template <class Off>
int getrows(const char *fn, KRVNprob prob, Off *start, int64_t nstart, int *colind, int64_t ncolind,
            double *coef, int64_t ncoef, int64_t maxcoefs, Off *ncoefs, int first, int last)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        // n is the number of rows in the inclusive range. extract relies on this check, as it
        // indexes the rows from first without further tests.
        int n = check_range(first, last, p.model.nrows());
        extract("colind", first, n, start, nstart, colind, ncolind, coef, ncoef, maxcoefs, ncoefs,
                RowVectors{p.model});
    });
}

// Column counterpart of getrows, with 64-bit offsets only. Its entries come from column_view()
// instead of the row lists in rowcoefs.
int getcols(const char *fn, KRVNprob prob, int64_t *start, int64_t nstart, int *rowind,
            int64_t nrowind, double *coef, int64_t ncoef, int64_t maxcoefs, int64_t *ncoefs,
            int first, int last)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        int n = check_range(first, last, p.model.ncols());
        extract("rowind", first, n, start, nstart, rowind, nrowind, coef, ncoef, maxcoefs, ncoefs,
                ColVectors{p.model.column_view()});
    });
}

}  // namespace

extern "C" {

int KRVNchgcoef(KRVNprob prob, int row, int col, double coef)
{
    return problem_call(prob, "KRVNchgcoef", Access::Structural, [&](Problem &p) {
        check_coef_position(p.model, row, col);
        check_coefficient("coefficient", coef);
        set_coef(p.model, row, col, coef);
    });
}

int KRVNchgmcoef(KRVNprob prob, int n, const int *rowind, const int *colind, const double *coef)
{
    return chgmcoef("KRVNchgmcoef", prob, n, rowind, sized(rowind, n), colind, sized(colind, n),
                    coef, sized(coef, n));
}

int KRVNchgmcoef64_witharraysizes(KRVNprob prob, int64_t n, const int *rowind, int64_t nrowind,
                                  const int *colind, int64_t ncolind, const double *coef,
                                  int64_t ncoef)
{
    return chgmcoef("KRVNchgmcoef64_witharraysizes", prob, n, rowind, nrowind, colind, ncolind,
                    coef, ncoef);
}

int KRVNgetcoef(KRVNprob prob, int row, int col, double *coef)
{
    return problem_call(prob, "KRVNgetcoef", Access::Query, [&](Problem &p) {
        check_coef_position(p.model, row, col);
        if (!coef)
            fail(kInvalid, "'coef' is NULL");
        *coef = row == -1 ? p.model.objectives[0].coef[col] : p.model.coef(row, col);
    });
}

int KRVNgetrows(KRVNprob prob, int *start, int *colind, double *coef, int maxcoefs, int *ncoefs,
                int first, int last)
{
    // The range 4..6 has three rows and needs four offsets, hence the + 1. The plain calls get no
    // array lengths, so maxcoefs serves as the capacity of colind and coef.
    return getrows<int>("KRVNgetrows", prob, start, sized(start, span(first, last) + 1), colind,
                        sized(colind, maxcoefs), coef, sized(coef, maxcoefs), maxcoefs, ncoefs,
                        first, last);
}

int KRVNgetrows64(KRVNprob prob, int64_t *start, int *colind, double *coef, int64_t maxcoefs,
                  int64_t *ncoefs, int first, int last)
{
    return getrows<int64_t>("KRVNgetrows64", prob, start, sized(start, span(first, last) + 1),
                            colind, sized(colind, maxcoefs), coef, sized(coef, maxcoefs), maxcoefs,
                            ncoefs, first, last);
}

int KRVNgetrows64_witharraysizes(KRVNprob prob, int64_t *start, int64_t nstart, int *colind,
                                 int64_t ncolind, double *coef, int64_t ncoef, int64_t maxcoefs,
                                 int64_t *ncoefs, int first, int last)
{
    // The capacities come from the caller here, and extract still applies maxcoefs on top: with
    // ncolind 10 and maxcoefs 6, at most six indices are written.
    return getrows<int64_t>("KRVNgetrows64_witharraysizes", prob, start, nstart, colind, ncolind,
                            coef, ncoef, maxcoefs, ncoefs, first, last);
}

int KRVNgetcols64(KRVNprob prob, int64_t *start, int *rowind, double *coef, int64_t maxcoefs,
                  int64_t *ncoefs, int first, int last)
{
    return getcols("KRVNgetcols64", prob, start, sized(start, span(first, last) + 1), rowind,
                   sized(rowind, maxcoefs), coef, sized(coef, maxcoefs), maxcoefs, ncoefs, first,
                   last);
}

int KRVNgetcols64_witharraysizes(KRVNprob prob, int64_t *start, int64_t nstart, int *rowind,
                                 int64_t nrowind, double *coef, int64_t ncoef, int64_t maxcoefs,
                                 int64_t *ncoefs, int first, int last)
{
    return getcols("KRVNgetcols64_witharraysizes", prob, start, nstart, rowind, nrowind, coef,
                   ncoef, maxcoefs, ncoefs, first, last);
}

}  // extern "C"
