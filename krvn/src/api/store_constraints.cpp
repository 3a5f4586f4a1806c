// C API of piecewise-linear and general constraints.
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "store/args.h"

#include <algorithm>
#include <limits>
#include <vector>

using namespace krvn;

namespace {

// First and last valid type number of a general constraint. Only these two are named because the
// code here needs just the range.
constexpr int kGenMax = 0, kGenAbs = 4;

// Adds piecewise-linear constraints, given as one pair of columns each plus a slice of the shared
// point arrays. They are built in a local vector and moved to the model after the last check, so
// one bad point rejects the whole call.
int addpwlcons(const char *fn, KRVNprob prob, int npwl, int64_t npoints, const int *colind,
               int64_t ncolind, const int *resultant, int64_t nresultant, const int64_t *start,
               int64_t nstart, const double *xval, int64_t nxval, const double *yval, int64_t nyval)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_count("constraint count", npwl);
        check_count("point count", npoints);
        // Without constraints the point count is ignored, and xval and yval need no entries.
        const int64_t np = npwl > 0 ? npoints : 0;
        input("colind", colind, ncolind, npwl);
        input("resultant", resultant, nresultant, npwl);
        // Starts are needed for each constraint here, whatever the number of points, unlike the
        // starts of general constraints.
        input("start", start, nstart, npwl);
        input("xval", xval, nxval, np);
        input("yval", yval, nyval, np);
        check_starts("start", start, npwl, np);
        // The cast is sound only because check_count has already refused a negative npwl, which
        // would otherwise become a huge size.
        std::vector<PwlCons> built(static_cast<size_t>(npwl));
        for (int k = 0; k < npwl; ++k) {
            check_index("column", colind[k], m.ncols());
            check_index("resultant column", resultant[k], m.ncols());
            // A slice ends where the next one starts, and the last one ends at np. With start =
            // {0,3} and np = 7 the first constraint owns points 0-2 and the second points 3-6.
            int64_t b = start[k], e = k + 1 < npwl ? start[k + 1] : np;
            // Judges the number of points before any of them is read: 3 and 4 in the example
            // above.
            check_pwl_size(k, e - b);
            for (int64_t i = b; i < e; ++i) {
                check_number("x value", xval[i]);
                check_number("y value", yval[i]);
                // Gets the constraint's own slice of x values and a position counted from 0 within
                // it, so point 3 of the call is point 0 of the second constraint. The number
                // checks come first, which means that all x values up to this position have
                // already passed them.
                check_pwl_point(k, xval + b, i - b);
            }
            built[k].col = colind[k];
            built[k].resultant = resultant[k];
            // x and y are copied over the same range and therefore have equal length; getpwlcons
            // depends on this when it indexes y by the size of x.
            built[k].x.assign(xval + b, xval + e);
            built[k].y.assign(yval + b, yval + e);
        }
        for (PwlCons &c : built)
            m.pwl.push_back(std::move(c));
        // The name list grows by the same count as the constraints, so the two must be extended
        // together.
        m.pwlnames.append(npwl);
    });
}

// Reads constraints back in the layout addpwlcons takes, with one extra start entry. It always
// walks through all points of the range and stores only those that fit, so the caller learns the
// full count even from arrays that are too small.
int getpwlcons(const char *fn, KRVNprob prob, int *colind, int64_t ncolind, int *resultant,
               int64_t nresultant, int64_t *start, int64_t nstart, double *xval, int64_t nxval,
               double *yval, int64_t nyval, int64_t maxpoints, int64_t *npoints, int first,
               int last)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const Model &m = p.model;
        int n = check_range(first, last, m.npwl());
        if (maxpoints < 0)
            fail(kInvalid, "negative maxpoints (%lld)", (long long)maxpoints);
        // fill_range hands the lambda the constraint's number in the model, already offset by
        // first; the loop further down has to add first itself.
        fill_range(colind, output("colind", colind, ncolind), first, n,
                   [&](int k) { return m.pwl[k].col; });
        fill_range(resultant, output("resultant", resultant, nresultant), first, n,
                   [&](int k) { return m.pwl[k].resultant; });
        // The n + 1 entries are the starts plus a closing end position.
        full_output("start", start, nstart, static_cast<int64_t>(n) + 1);
        // Each array is limited by its own size and by maxpoints, whichever is smaller.
        int64_t xcap = std::min(output("xval", xval, nxval), maxpoints);
        int64_t ycap = std::min(output("yval", yval, nyval), maxpoints);
        int64_t pos = 0;
        // For constraints of 3 and 4 points with maxpoints = 5, start becomes 0, 3, 7 and npoints
        // 7, while only the first 5 points are stored. The positions thus describe the complete
        // data, not the stored part.
        for (int k = 0; k < n; ++k) {
            if (start)
                start[k] = pos;
            const PwlCons &c = m.pwl[first + k];
            // pos moves on for points that are not stored too. The two limits are tested apart
            // because xval and yval may have different capacities.
            for (size_t i = 0; i < c.x.size(); ++i, ++pos) {
                if (pos < xcap)
                    xval[pos] = c.x[i];
                if (pos < ycap)
                    yval[pos] = c.y[i];
            }
        }
        if (start)
            start[n] = pos;
        if (npoints)
            *npoints = pos;
    });
}

// Adds general constraints, each with a type, a resultant column, a slice of columns and a slice
// of constants. As with the piecewise-linear ones, everything is built and checked locally before
// the model is touched.
int addgencons(const char *fn, KRVNprob prob, int ncons, int64_t ncols, int64_t nvals,
               const int *contype, int64_t ncontype, const int *resultant, int64_t nresultant,
               const int64_t *colstart, int64_t ncolstart, const int *colind, int64_t ncolind,
               const int64_t *valstart, int64_t nvalstart, const double *val, int64_t nval)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_count("constraint count", ncons);
        check_count("column count", ncols);
        check_count("value count", nvals);
        // With no constraints both list lengths count as 0, whatever the caller passed.
        const int64_t nc = ncons > 0 ? ncols : 0, nv = ncons > 0 ? nvals : 0;
        input("contype", contype, ncontype, ncons);
        input("resultant", resultant, nresultant, ncons);
        // The two kinds of slices are independent: a call without constants needs no valstart, and
        // one without columns needs no colstart.
        input("colstart", colstart, ncolstart, nc > 0 ? ncons : 0);
        input("colind", colind, ncolind, nc);
        input("valstart", valstart, nvalstart, nv > 0 ? ncons : 0);
        input("val", val, nval, nv);
        if (nc > 0)
            check_starts("colstart", colstart, ncons, nc);
        if (nv > 0)
            check_starts("valstart", valstart, ncons, nv);
        std::vector<GenCons> built(static_cast<size_t>(ncons));
        for (int k = 0; k < ncons; ++k) {
            GenCons &g = built[k];
            g.type = contype[k];
            // Types outside 0-4 must stop here, because the later steps and other code choose
            // their behaviour by this number.
            if (g.type < kGenMax || g.type > kGenAbs)
                fail(kInvalid, "type %d of general constraint %d is not one of 0-4", g.type, k);
            check_index("resultant column", resultant[k], m.ncols());
            g.resultant = resultant[k];
            // With colstart = {0,2} and nc = 5 the first constraint takes columns 0-1 of the list
            // and the second 2-4. If nc is 0, colstart is not read at all and the column list
            // stays empty.
            if (nc > 0) {
                int64_t end = k + 1 < ncons ? colstart[k + 1] : nc;
                g.cols.assign(colind + colstart[k], colind + end);
            }
            if (nv > 0) {
                int64_t end = k + 1 < ncons ? valstart[k + 1] : nv;
                g.vals.assign(val + valstart[k], val + end);
            }
            // Works on the copied slice, so only entries that belong to this constraint are looked
            // at.
            for (int c : g.cols)
                check_index("column", c, m.ncols());
            for (double v : g.vals)
                check_number("constant", v);
            // Comes last because by now the type, the column numbers and the constants have each
            // passed their own check; what is left concerns the constraint as a whole.
            check_gencons(m, g, k);
        }
        // Reached only when every constraint has passed, and the order of the call becomes the
        // order in the model.
        for (GenCons &g : built)
            m.gencons.push_back(std::move(g));
        m.gcnames.append(ncons);
    });
}

// Counterpart of addgencons. Columns and constants have separate starts, limits and totals, and
// each total is reported in full even when its array holds less.
int getgencons(const char *fn, KRVNprob prob, int *contype, int64_t ncontype, int *resultant,
               int64_t nresultant, int64_t *colstart, int64_t ncolstart, int *colind,
               int64_t ncolind, int64_t maxcols, int64_t *ncols, int64_t *valstart,
               int64_t nvalstart, double *val, int64_t nval, int64_t maxvals, int64_t *nvals,
               int first, int last)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const Model &m = p.model;
        int n = check_range(first, last, m.ngencons());
        // The limits are caller's numbers and enter the capacities below through std::min, where a
        // negative one would always win.
        if (maxcols < 0)
            fail(kInvalid, "negative maxcols (%lld)", (long long)maxcols);
        if (maxvals < 0)
            fail(kInvalid, "negative maxvals (%lld)", (long long)maxvals);
        fill_range(contype, output("contype", contype, ncontype), first, n,
                   [&](int k) { return m.gencons[k].type; });
        fill_range(resultant, output("resultant", resultant, nresultant), first, n,
                   [&](int k) { return m.gencons[k].resultant; });
        full_output("colstart", colstart, ncolstart, static_cast<int64_t>(n) + 1);
        full_output("valstart", valstart, nvalstart, static_cast<int64_t>(n) + 1);
        int64_t ccap = std::min(output("colind", colind, ncolind), maxcols);
        int64_t vcap = std::min(output("val", val, nval), maxvals);
        // Two running positions, since a constraint may have many columns and few constants, or
        // the reverse.
        int64_t cpos = 0, vpos = 0;
        for (int k = 0; k < n; ++k) {
            const GenCons &g = m.gencons[first + k];
            if (colstart)
                colstart[k] = cpos;
            if (valstart)
                valstart[k] = vpos;
            // The position is counted whether or not the entry is stored. Columns lists of 2 and 3
            // entries with maxcols = 4 give colstart = 0, 2, 5 and ncols = 5, with four columns
            // written.
            for (int c : g.cols) {
                if (cpos < ccap)
                    colind[cpos] = c;
                ++cpos;
            }
            for (double v : g.vals) {
                if (vpos < vcap)
                    val[vpos] = v;
                ++vpos;
            }
        }
        // The closing entry lets the caller take constraint k as colstart[k] up to colstart[k +
        // 1], the last one included.
        if (colstart)
            colstart[n] = cpos;
        if (valstart)
            valstart[n] = vpos;
        // The totals are optional. A caller can use them to size its arrays and then repeat the
        // call.
        if (ncols)
            *ncols = cpos;
        if (nvals)
            *nvals = vpos;
    });
}

// Checks the count and the array size, then passes the model its own copy of the index list. An
// empty list yields an empty copy.
int delpwlcons(const char *fn, KRVNprob prob, int n, const int *ind, int64_t nind)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_count("constraint count", n);
        input("pwlind", ind, nind, n);
        p.model.delete_pwl(std::vector<int>(ind, ind + n));
    });
}

int delgencons(const char *fn, KRVNprob prob, int n, const int *ind, int64_t nind)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_count("constraint count", n);
        input("conind", ind, nind, n);
        p.model.delete_gencons(std::vector<int>(ind, ind + n));
    });
}

}  // namespace

extern "C" {

int KRVNaddpwlcons64(KRVNprob prob, int npwl, int64_t npoints, const int *colind,
                     const int *resultant, const int64_t *start, const double *xval,
                     const double *yval)
{
    // Must follow the same rule as addpwlcons, otherwise the assumed size of xval and yval would
    // not match the length required there.
    const int64_t np = npwl > 0 ? npoints : 0;
    return addpwlcons("KRVNaddpwlcons64", prob, npwl, npoints, colind, sized(colind, npwl),
                      resultant, sized(resultant, npwl), start, sized(start, npwl), xval,
                      sized(xval, np), yval, sized(yval, np));
}

int KRVNaddpwlcons64_witharraysizes(KRVNprob prob, int npwl, int64_t npoints, const int *colind,
                                    int64_t ncolind, const int *resultant, int64_t nresultant,
                                    const int64_t *start, int64_t nstart, const double *xval,
                                    int64_t nxval, const double *yval, int64_t nyval)
{
    return addpwlcons("KRVNaddpwlcons64_witharraysizes", prob, npwl, npoints, colind, ncolind,
                      resultant, nresultant, start, nstart, xval, nxval, yval, nyval);
}

int KRVNgetpwlcons64(KRVNprob prob, int *colind, int *resultant, int64_t *start, double *xval,
                     double *yval, int64_t maxpoints, int64_t *npoints, int first, int last)
{
    // Computed before the range has been checked, and used only to assume array sizes; check_range
    // in getpwlcons decides whether first and last are valid.
    const int64_t n = span(first, last);
    // The start array is taken to have room for n + 1 entries, one more than the number of
    // constraints, and the point arrays for maxpoints entries.
    return getpwlcons("KRVNgetpwlcons64", prob, colind, sized(colind, n), resultant,
                      sized(resultant, n), start, sized(start, n + 1), xval, sized(xval, maxpoints),
                      yval, sized(yval, maxpoints), maxpoints, npoints, first, last);
}

int KRVNgetpwlcons64_witharraysizes(KRVNprob prob, int *colind, int64_t ncolind, int *resultant,
                                    int64_t nresultant, int64_t *start, int64_t nstart,
                                    double *xval, int64_t nxval, double *yval, int64_t nyval,
                                    int64_t maxpoints, int64_t *npoints, int first, int last)
{
    return getpwlcons("KRVNgetpwlcons64_witharraysizes", prob, colind, ncolind, resultant,
                      nresultant, start, nstart, xval, nxval, yval, nyval, maxpoints, npoints,
                      first, last);
}

int KRVNdelpwlcons(KRVNprob prob, int n, const int *pwlind)
{
    return delpwlcons("KRVNdelpwlcons", prob, n, pwlind, sized(pwlind, n));
}

int KRVNdelpwlcons_witharraysizes(KRVNprob prob, int n, const int *pwlind, int64_t npwlind)
{
    return delpwlcons("KRVNdelpwlcons_witharraysizes", prob, n, pwlind, npwlind);
}

int KRVNaddgencons64(KRVNprob prob, int ncons, int64_t ncols, int64_t nvals, const int *contype,
                     const int *resultant, const int64_t *colstart, const int *colind,
                     const int64_t *valstart, const double *val)
{
    // Same rule as in addgencons, so that colind and val are assumed to be exactly as long as that
    // function requires.
    const int64_t nc = ncons > 0 ? ncols : 0, nv = ncons > 0 ? nvals : 0;
    return addgencons("KRVNaddgencons64", prob, ncons, ncols, nvals, contype, sized(contype, ncons),
                      resultant, sized(resultant, ncons), colstart, sized(colstart, ncons), colind,
                      sized(colind, nc), valstart, sized(valstart, ncons), val, sized(val, nv));
}

int KRVNaddgencons64_witharraysizes(KRVNprob prob, int ncons, int64_t ncols, int64_t nvals,
                                    const int *contype, int64_t ncontype, const int *resultant,
                                    int64_t nresultant, const int64_t *colstart, int64_t ncolstart,
                                    const int *colind, int64_t ncolind, const int64_t *valstart,
                                    int64_t nvalstart, const double *val, int64_t nval)
{
    return addgencons("KRVNaddgencons64_witharraysizes", prob, ncons, ncols, nvals, contype,
                      ncontype, resultant, nresultant, colstart, ncolstart, colind, ncolind,
                      valstart, nvalstart, val, nval);
}

int KRVNgetgencons64(KRVNprob prob, int *contype, int *resultant, int64_t *colstart, int *colind,
                     int64_t maxcols, int64_t *ncols, int64_t *valstart, double *val,
                     int64_t maxvals, int64_t *nvals, int first, int last)
{
    // As in the piecewise-linear getter, both start arrays must have room for one entry beyond the
    // range, while colind and val are taken to hold maxcols and maxvals entries.
    const int64_t n = span(first, last);
    return getgencons("KRVNgetgencons64", prob, contype, sized(contype, n), resultant,
                      sized(resultant, n), colstart, sized(colstart, n + 1), colind,
                      sized(colind, maxcols), maxcols, ncols, valstart, sized(valstart, n + 1), val,
                      sized(val, maxvals), maxvals, nvals, first, last);
}

int KRVNgetgencons64_witharraysizes(KRVNprob prob, int *contype, int64_t ncontype, int *resultant,
                                    int64_t nresultant, int64_t *colstart, int64_t ncolstart,
                                    int *colind, int64_t ncolind, int64_t maxcols, int64_t *ncols,
                                    int64_t *valstart, int64_t nvalstart, double *val, int64_t nval,
                                    int64_t maxvals, int64_t *nvals, int first, int last)
{
    return getgencons("KRVNgetgencons64_witharraysizes", prob, contype, ncontype, resultant,
                      nresultant, colstart, ncolstart, colind, ncolind, maxcols, ncols, valstart,
                      nvalstart, val, nval, maxvals, nvals, first, last);
}

int KRVNdelgencons(KRVNprob prob, int n, const int *conind)
{
    return delgencons("KRVNdelgencons", prob, n, conind, sized(conind, n));
}

int KRVNdelgencons_witharraysizes(KRVNprob prob, int n, const int *conind, int64_t nconind)
{
    return delgencons("KRVNdelgencons_witharraysizes", prob, n, conind, nconind);
}

}  // extern "C"
