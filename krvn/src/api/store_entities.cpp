// C API reading the MIP entities of the model: non-continuous columns and special ordered sets.
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "store/args.h"

#include <algorithm>

using namespace krvn;

namespace {

// plain: the arrays are taken to hold the current counts.
int getmipentities(const char *fn, KRVNprob prob, int *nentities, int *nsets, char *coltype,
                   int64_t ncoltype, int *colind, int64_t ncolind, double *limit, int64_t nlimit,
                   char *settype, int64_t nsettype, int64_t *start, int64_t nstart, int *setcols,
                   int64_t nsetcols, double *refval, int64_t nrefval, bool plain)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const Model &m = p.model;
        const int ne = m.nentities(), ns = m.nsets();
        const int64_t nm = m.nsetmembers();
        // The size parameters arrive as 0 in this form and are replaced here by what the model
        // needs, so everything below works the same for both entry points.
        if (plain) {
            ncoltype = sized(coltype, ne);
            ncolind = sized(colind, ne);
            nlimit = sized(limit, ne);
            nsettype = sized(settype, ns);
            nstart = sized(start, static_cast<int64_t>(ns) + 1);
            nsetcols = sized(setcols, nm);
            nrefval = sized(refval, nm);
        }
        int64_t ctcap = output("coltype", coltype, ncoltype);
        int64_t cicap = output("colind", colind, ncolind);
        int64_t lcap = output("limit", limit, nlimit);
        int64_t stcap = output("settype", settype, nsettype);
        // The writes to start further down test only the pointer, not a capacity, so they depend
        // on this call to settle that ns + 1 entries are there.
        full_output("start", start, nstart, static_cast<int64_t>(ns) + 1);
        int64_t sccap = output("setcols", setcols, nsetcols);
        int64_t rcap = output("refval", refval, nrefval);
        // k counts entities, not columns, and advances even when an array is full or absent, so
        // entry k means the same entity in each array. With column types C, I, S and a limit of 5
        // on column 2, coltype becomes I, S, colind 1, 2 and limit 0, 5.
        int64_t k = 0;
        for (int c = 0; c < m.ncols(); ++c) {
            char t = m.coltype[c];
            if (t == 'C')
                continue;
            if (k < ctcap)
                coltype[k] = t;
            if (k < cicap)
                colind[k] = c;
            if (k < lcap)
                limit[k] = (t == 'S' || t == 'R' || t == 'P') ? m.limit[c] : 0.0;
            ++k;
        }
        // pos runs across all sets and moves on past the capacities, so the offsets in start stay
        // right when setcols or refval is cut short. Sets of 2 and 3 members give start 0, 2, 5.
        int64_t pos = 0;
        for (int s = 0; s < ns; ++s) {
            const SosSet &set = m.sets[s];
            if (s < stcap)
                settype[s] = set.type;
            if (start)
                start[s] = pos;
            for (size_t i = 0; i < set.cols.size(); ++i, ++pos) {
                if (pos < sccap)
                    setcols[pos] = set.cols[i];
                if (pos < rcap)
                    refval[pos] = set.refs[i];
            }
        }
        if (start)
            start[ns] = pos;
        // Both counts come from the model, not from the number of entries written, so a caller
        // with short arrays can still learn the full sizes.
        if (nentities)
            *nentities = ne;
        if (nsets)
            *nsets = ns;
    });
}

}  // namespace

extern "C" {

int KRVNgetmipentities64(KRVNprob prob, int *nentities, int *nsets, char *coltype, int *colind,
                         double *limit, char *settype, int64_t *start, int *setcols, double *refval)
{
    return getmipentities("KRVNgetmipentities64", prob, nentities, nsets, coltype, 0, colind, 0,
                          limit, 0, settype, 0, start, 0, setcols, 0, refval, 0, true);
}

// The caller's sizes are kept here because plain is false; the capacity tests then leave out
// entries that do not fit, while start is needed in full.
int KRVNgetmipentities64_witharraysizes(KRVNprob prob, int *nentities, int *nsets, char *coltype,
                                        int64_t ncoltype, int *colind, int64_t ncolind,
                                        double *limit, int64_t nlimit, char *settype,
                                        int64_t nsettype, int64_t *start, int64_t nstart,
                                        int *setcols, int64_t nsetcols, double *refval,
                                        int64_t nrefval)
{
    return getmipentities("KRVNgetmipentities64_witharraysizes", prob, nentities, nsets, coltype,
                          ncoltype, colind, ncolind, limit, nlimit, settype, nsettype, start,
                          nstart, setcols, nsetcols, refval, nrefval, false);
}

}  // extern "C"
