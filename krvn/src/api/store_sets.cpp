// C API of special ordered sets and indicator rows.
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "store/args.h"

#include <algorithm>
#include <numeric>
#include <vector>

using namespace krvn;

namespace {

// Common body of the set-adding calls. add_sets comes last, after the counts, the array lengths
// and the start positions have been checked, so a refused call adds no set.
int addsets(const char *fn, KRVNprob prob, int nsets, int64_t nelems, const char *settype,
            int64_t nsettype, const int64_t *start, int64_t nstart, const int *colind,
            int64_t ncolind, const double *refval, int64_t nrefval)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_count("set count", nsets);
        check_count("member count", nelems);
        // Without sets the member count has no meaning: nsets 0 with nelems 5 gives ne 0, and the
        // member arrays then have a required length of 0.
        const int64_t ne = nsets > 0 ? nelems : 0;
        input("settype", settype, nsettype, nsets);
        // One entry per set and no closing one; the end of the last set comes from ne. With start
        // 0, 3 and ne 5, the first set has members 0 to 2 and the second 3 and 4.
        input("start", start, nstart, ne > 0 ? nsets : 0);
        input("colind", colind, ncolind, ne);
        input("refval", refval, nrefval, ne);
        if (ne > 0)
            check_starts("start", start, nsets, ne);
        m.add_sets(nsets, ne, settype, start, colind, refval);
    });
}

int delsets(const char *fn, KRVNprob prob, int n, const int *setind, int64_t nsetind)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        // A negative n must be stopped here, before setind + n is formed for the copy below.
        check_count("set count", n);
        input("setind", setind, nsetind, n);
        p.model.delete_sets(std::vector<int>(setind, setind + n));
    });
}

int setindicators(const char *fn, KRVNprob prob, int n, const int *rowind, int64_t nrowind,
                  const int *colind, int64_t ncolind, const int *complement, int64_t ncomplement)
{
    // The first loop checks the whole list and the second writes it, so one bad entry leaves the
    // existing indicators as they were.
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_count("indicator count", n);
        input("rowind", rowind, nrowind, n);
        input("colind", colind, ncolind, n);
        input("complement", complement, ncomplement, n);
        for (int i = 0; i < n; ++i) {
            int r = rowind[i], c = colind[i], comp = complement[i];
            // Also needed for entries with complement 0, because the second loop writes to their
            // rows as well.
            check_index("row", r, m.nrows());
            if (comp != 0 && comp != 1 && comp != -1)
                fail(kInvalid, "complement %d of row %d is not 1, -1 or 0", comp, r);
            // A complement of 0 removes the indicator. Its colind entry is not examined, so it may
            // hold anything, and the row may be of any type.
            if (comp == 0)
                continue;
            // Must come before the type test, which uses c as an index into coltype.
            check_index("column", c, m.ncols());
            if (m.coltype[c] != 'B')
                fail(kInvalid, "indicator column %d of row %d is not binary", c, r);
            // The row type is tested only at this moment. Later changes are held to the same rule
            // by chgrowtype and chgrhsrange, which refuse to turn an indicator row into another
            // type.
            char t = m.rowtype[r];
            if (t != 'L' && t != 'G' && t != 'E')
                fail(kInvalid, "row %d of type '%c' cannot be an indicator row (L, G or E only)", r,
                     t);
        }
        for (int i = 0; i < n; ++i) {
            int r = rowind[i];
            // The two values are always written as a pair: 1 or -1 with a column, or 0 with -1.
            // Code elsewhere tests ind_comp against 0 to recognise an indicator row. For a row
            // listed twice, both values come from the last entry.
            m.ind_comp.set(r, complement[i]);
            m.ind_col.set(r, complement[i] != 0 ? colind[i] : -1);
        }
    });
}

int getindicators(const char *fn, KRVNprob prob, int *colind, int64_t ncolind, int *complement,
                  int64_t ncomplement, int first, int last)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const Model &m = p.model;
        int n = check_range(first, last, m.nrows());
        // The arrays run in parallel, with entry 0 belonging to row first. A row whose indicator
        // was removed reads back as column -1 and complement 0.
        fill_range(colind, output("colind", colind, ncolind), first, n,
                   [&](int r) { return m.ind_col[r]; });
        fill_range(complement, output("complement", complement, ncomplement), first, n,
                   [&](int r) { return m.ind_comp[r]; });
    });
}

}  // namespace

extern "C" {

int KRVNaddsets(KRVNprob prob, int nsets, int nelems, const char *settype, const int *start,
                const int *colind, const double *refval)
{
    const int64_t ne = nsets > 0 ? nelems : 0;
    // addsets takes 64-bit starts, so the int array is widened into a local copy, which lives
    // until the call below has returned.
    std::vector<int64_t> start64;
    // The guard on nsets keeps a negative count from forming a backward range; addsets then
    // reports the count. A null start is not read either.
    if (start && nsets > 0)
        start64.assign(start, start + nsets);
    // A null start is passed on as null, so the check in addsets judges the caller's array and not
    // the empty local copy.
    return addsets("KRVNaddsets", prob, nsets, nelems, settype, sized(settype, nsets),
                   start ? start64.data() : nullptr, sized(start, nsets), colind, sized(colind, ne),
                   refval, sized(refval, ne));
}

int KRVNaddsets64(KRVNprob prob, int nsets, int64_t nelems, const char *settype,
                  const int64_t *start, const int *colind, const double *refval)
{
    // Repeats the rule of addsets because the lengths of colind and refval are derived from it
    // before the call.
    const int64_t ne = nsets > 0 ? nelems : 0;
    return addsets("KRVNaddsets64", prob, nsets, nelems, settype, sized(settype, nsets), start,
                   sized(start, nsets), colind, sized(colind, ne), refval, sized(refval, ne));
}

int KRVNaddsets64_witharraysizes(KRVNprob prob, int nsets, int64_t nelems, const char *settype,
                                 int64_t nsettype, const int64_t *start, int64_t nstart,
                                 const int *colind, int64_t ncolind, const double *refval,
                                 int64_t nrefval)
{
    return addsets("KRVNaddsets64_witharraysizes", prob, nsets, nelems, settype, nsettype, start,
                   nstart, colind, ncolind, refval, nrefval);
}

int KRVNdelsets(KRVNprob prob, int n, const int *setind)
{
    return delsets("KRVNdelsets", prob, n, setind, sized(setind, n));
}

int KRVNdelsets_witharraysizes(KRVNprob prob, int n, const int *setind, int64_t nsetind)
{
    return delsets("KRVNdelsets_witharraysizes", prob, n, setind, nsetind);
}

int KRVNsetindicators(KRVNprob prob, int n, const int *rowind, const int *colind,
                      const int *complement)
{
    return setindicators("KRVNsetindicators", prob, n, rowind, sized(rowind, n), colind,
                         sized(colind, n), complement, sized(complement, n));
}

int KRVNsetindicators_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind,
                                     const int *colind, int64_t ncolind, const int *complement,
                                     int64_t ncomplement)
{
    return setindicators("KRVNsetindicators_witharraysizes", prob, n, rowind, nrowind, colind,
                         ncolind, complement, ncomplement);
}

int KRVNgetindicators(KRVNprob prob, int *colind, int *complement, int first, int last)
{
    return getindicators("KRVNgetindicators", prob, colind, sized(colind, span(first, last)),
                         complement, sized(complement, span(first, last)), first, last);
}

int KRVNgetindicators_witharraysizes(KRVNprob prob, int *colind, int64_t ncolind, int *complement,
                                     int64_t ncomplement, int first, int last)
{
    return getindicators("KRVNgetindicators_witharraysizes", prob, colind, ncolind, complement,
                         ncomplement, first, last);
}

// Gives the rows of the range the same state as setindicators with complement 0, but needs no list
// of rows. Rows without an indicator may lie in the range.
int KRVNdelindicators(KRVNprob prob, int first, int last)
{
    return problem_call(prob, "KRVNdelindicators", Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        int n = check_range(first, last, m.nrows());
        // n comes from check_range, so an empty range runs no step and r stays within the model's
        // rows.
        for (int r = first; r < first + n; ++r) {
            // Both fields have to be reset together: a 0 here with an old column left in ind_col
            // would make getindicators report a column for a row that has no indicator.
            m.ind_comp.set(r, 0);
            m.ind_col.set(r, -1);
        }
    });
}

}  // extern "C"
