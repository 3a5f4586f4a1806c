// Whole-problem loaders: LP, QP, QCQP, MIP, MIQP, MIQCQP. A loader builds the new model aside,
// validating everything on the way, and swaps it in only when all of it was accepted.
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "store/args.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace krvn;

namespace {

// Counted without the terminating null; a name of exactly this many bytes is still accepted.
constexpr size_t kMaxProbNameBytes = 1024;

// Arguments of every loader; blocks that a loader does not take stay absent. In a plain form
// (`plain`), array sizes that depend on offsets are derived from them while validating.
struct LoadArgs {
    // When set, the load_* functions overwrite the size fields below, which is why they take the
    // struct by non-const reference.
    bool plain = false;
    const char *probname = nullptr;
    int ncols = 0, nrows = 0;
    const char *rowtype = nullptr;
    int64_t nrowtype = 0;
    const double *rhs = nullptr;
    int64_t nrhs = 0;
    const double *rng = nullptr;
    int64_t nrng = 0;
    const double *obj = nullptr;
    int64_t nobj = 0;
    // Column offsets into rowind and rowcoef. Whether ncols or ncols + 1 entries are expected
    // depends on collen being present.
    const int64_t *start = nullptr;
    int64_t nstart = 0;
    const int *collen = nullptr;
    int64_t ncollen = 0;
    const int *rowind = nullptr;
    int64_t nrowind = 0;
    const double *rowcoef = nullptr;
    int64_t nrowcoef = 0;
    const double *lb = nullptr;
    int64_t nlb = 0;
    const double *ub = nullptr;
    int64_t nub = 0;
    // objective Q
    bool qp = false;
    // The number of triplets, which the three arrays below must cover; nobjqcol1, nobjqcol2 and
    // nobjqcoef are the sizes of those arrays.
    int64_t nobjq = 0;
    const int *objqcol1 = nullptr;
    int64_t nobjqcol1 = 0;
    const int *objqcol2 = nullptr;
    int64_t nobjqcol2 = 0;
    const double *objqcoef = nullptr;
    int64_t nobjqcoef = 0;
    // quadratic rows
    bool qc = false;
    int nqrows = 0;
    const int *qrowind = nullptr;
    int64_t nqrowind = 0;
    // Entry i is the number of triplets of quadratic row i; the triplets of all these rows lie one
    // after the other in rowqcol1, rowqcol2 and rowqcoef.
    const int64_t *nrowqcoefs = nullptr;
    int64_t nnrowqcoefs = 0;
    const int *rowqcol1 = nullptr;
    int64_t nrowqcol1 = 0;
    const int *rowqcol2 = nullptr;
    int64_t nrowqcol2 = 0;
    const double *rowqcoef = nullptr;
    int64_t nrowqcoef = 0;
    // entities and sets
    bool mip = false;
    int nentities = 0, nsets = 0;
    const char *coltype = nullptr;
    int64_t ncoltype = 0;
    const int *entind = nullptr;
    int64_t nentind = 0;
    const double *limit = nullptr;
    int64_t nlimit = 0;
    const char *settype = nullptr;
    int64_t nsettype = 0;
    const int64_t *setstart = nullptr;
    int64_t nsetstart = 0;
    const int *setind = nullptr;
    int64_t nsetind = 0;
    const double *refval = nullptr;
    int64_t nrefval = 0;
};

// Columns and rows of the LP part into `m` (an empty model).
void load_lp(Model &m, LoadArgs &a)
{
    const int nc = a.ncols, nr = a.nrows;
    check_count("column count", nc);
    check_count("row count", nr);
    // Only sizes that follow from the row and column counts can be set here. Those of rowind and
    // rowcoef have to wait until the starts have been checked and the needed length is known.
    if (a.plain) {
        a.nrowtype = sized(a.rowtype, nr);
        a.nrhs = sized(a.rhs, nr);
        a.nrng = sized(a.rng, nr);
        a.nobj = sized(a.obj, nc);
        a.nlb = sized(a.lb, nc);
        a.nub = sized(a.ub, nc);
        a.ncollen = sized(a.collen, nc);
        a.nstart = sized(a.start, a.collen ? nc : static_cast<int64_t>(nc) + 1);
    }
    input("rowtype", a.rowtype, a.nrowtype, nr);
    input("rhs", a.rhs, a.nrhs, nr);
    optional_input("rng", a.rng, a.nrng, nr);
    optional_input("obj", a.obj, a.nobj, nc);
    optional_input("lb", a.lb, a.nlb, nc);
    optional_input("ub", a.ub, a.nub, nc);
    optional_input("collen", a.collen, a.ncollen, nc);
    // Without collen: nc+1 starts, column j = start[j] .. start[j+1]-1. With collen: nc starts,
    // column j = start[j] .. start[j]+collen[j]-1. No starts at all: no coefficients.
    int64_t needed = 0;
    std::vector<int64_t> cstart;  // contiguous starts of the columns, nc entries
    if (a.collen) {
        input("start", a.start, a.nstart, nc);
        for (int j = 0; j < nc; ++j) {
            if (a.start[j] < 0 || a.collen[j] < 0)
                fail(kInvalid, "column %d has start %lld and length %d", j, (long long)a.start[j],
                     a.collen[j]);
            // Columns may come in any order, with gaps or overlaps, so the arrays must reach to
            // the furthest column end and not to the sum of the lengths. Starts 4, 0 with lengths
            // 2, 3 end at 6 and 3, so 6 entries are needed. Negative values were refused just
            // before, since they would place the later copy in front of the arrays.
            needed = std::max<int64_t>(needed, a.start[j] + a.collen[j]);
        }
    }
    else if (a.start || a.nstart > 0) {
        // A null start with a non-zero size also comes here, so it meets this check instead of
        // passing for a problem without coefficients. With no columns, no starts are required.
        input("start", a.start, a.nstart, nc > 0 ? static_cast<int64_t>(nc) + 1 : 0);
        if (nc > 0) {
            // The closing start is the total length in this layout. It is tested for a negative
            // value first, because it then serves as the upper limit when the other starts are
            // checked.
            needed = a.start[nc];
            if (needed < 0)
                fail(kInvalid, "'start' ends at a negative offset");
            check_starts("start", a.start, nc, needed);
        }
    }
    if (a.plain) {
        a.nrowind = sized(a.rowind, needed);
        a.nrowcoef = sized(a.rowcoef, needed);
    }
    input("rowind", a.rowind, a.nrowind, needed);
    input("rowcoef", a.rowcoef, a.nrowcoef, needed);

    std::vector<double> zeros;
    const double *rhs = a.rhs;
    if (!rhs && nr > 0) {
        zeros.assign(static_cast<size_t>(nr), 0.0);
        rhs = zeros.data();
    }
    // Rows go in first and without coefficients. The columns added next bring all the
    // coefficients, and their row indexes refer to these rows.
    m.add_rows(nr, 0, a.rowtype, rhs, a.rng, nullptr, nullptr, nullptr);

    // Without coefficients the index arrays may be null, so they are not passed on; costs and
    // bounds still are.
    if (needed == 0 || nc == 0) {
        m.add_cols(nc, 0, a.obj, nullptr, nullptr, nullptr, a.lb, a.ub);
    }
    else if (a.collen) {
        // Gather the columns into one contiguous block.
        std::vector<int> ind;
        std::vector<double> val;
        cstart.resize(static_cast<size_t>(nc));
        for (int j = 0; j < nc; ++j) {
            // The new start is the amount gathered so far, which closes gaps and puts columns in
            // order. Starts 4, 0 with lengths 2, 3 give cstart 0, 2 and 5 gathered entries: source
            // entries 4 and 5, then 0 to 2, while entry 3 is dropped.
            cstart[j] = static_cast<int64_t>(ind.size());
            ind.insert(ind.end(), a.rowind + a.start[j], a.rowind + a.start[j] + a.collen[j]);
            val.insert(val.end(), a.rowcoef + a.start[j], a.rowcoef + a.start[j] + a.collen[j]);
        }
        // cstart has no closing entry, so the end of the last column is known only from the total
        // passed as the second argument.
        m.add_cols(nc, static_cast<int64_t>(ind.size()), a.obj, cstart.data(), ind.data(),
                   val.data(), a.lb, a.ub);
    }
    else {
        m.add_cols(nc, needed, a.obj, a.start, a.rowind, a.rowcoef, a.lb, a.ub);
    }
}

// Must run after load_lp, because the column indexes are checked against the columns already in m.
// All triplets are checked before the first one is stored.
void load_qp(Model &m, LoadArgs &a)
{
    check_count("objective triplet count", a.nobjq);
    if (a.plain) {
        a.nobjqcol1 = sized(a.objqcol1, a.nobjq);
        a.nobjqcol2 = sized(a.objqcol2, a.nobjq);
        a.nobjqcoef = sized(a.objqcoef, a.nobjq);
    }
    input("objqcol1", a.objqcol1, a.nobjqcol1, a.nobjq);
    input("objqcol2", a.objqcol2, a.nobjqcol2, a.nobjq);
    input("objqcoef", a.objqcoef, a.nobjqcoef, a.nobjq);
    for (int64_t k = 0; k < a.nobjq; ++k) {
        check_index("column", a.objqcol1[k], m.ncols());
        check_index("column", a.objqcol2[k], m.ncols());
        check_coefficient("quadratic coefficient", a.objqcoef[k]);
    }
    m.objq.set_batch(static_cast<size_t>(a.nobjq), a.objqcol1, a.objqcol2, a.objqcoef);
}

// Also relies on load_lp for the row and column counts. The work goes in three passes: add up the
// triplet counts, check every triplet, then hand each row its slice.
void load_qc(Model &m, LoadArgs &a)
{
    check_count("quadratic row count", a.nqrows);
    if (a.plain) {
        a.nqrowind = sized(a.qrowind, a.nqrows);
        a.nnrowqcoefs = sized(a.nrowqcoefs, a.nqrows);
    }
    input("qrowind", a.qrowind, a.nqrowind, a.nqrows);
    input("nrowqcoefs", a.nrowqcoefs, a.nnrowqcoefs, a.nqrows);
    int64_t total = 0;
    for (int i = 0; i < a.nqrows; ++i) {
        check_index("row", a.qrowind[i], m.nrows());
        // A negative count would shrink the total that the array sizes are checked against, move
        // the slice position backwards, and become a huge number when cast to size_t below.
        if (a.nrowqcoefs[i] < 0)
            fail(kInvalid, "negative triplet count %lld for quadratic row %d",
                 (long long)a.nrowqcoefs[i], a.qrowind[i]);
        total += a.nrowqcoefs[i];
    }
    // The total is known only now, so these three sizes could not be set together with the two
    // above.
    if (a.plain) {
        a.nrowqcol1 = sized(a.rowqcol1, total);
        a.nrowqcol2 = sized(a.rowqcol2, total);
        a.nrowqcoef = sized(a.rowqcoef, total);
    }
    input("rowqcol1", a.rowqcol1, a.nrowqcol1, total);
    input("rowqcol2", a.rowqcol2, a.nrowqcol2, total);
    input("rowqcoef", a.rowqcoef, a.nrowqcoef, total);
    for (int64_t k = 0; k < total; ++k) {
        check_index("column", a.rowqcol1[k], m.ncols());
        check_index("column", a.rowqcol2[k], m.ncols());
        check_coefficient("quadratic coefficient", a.rowqcoef[k]);
    }
    // pos is the start of the current row's slice. With counts 2 and 3, the first listed row takes
    // triplets 0 and 1 and the second takes 2 to 4. A row listed twice is not refused; its entry
    // in rowq receives both slices in turn.
    int64_t pos = 0;
    for (int i = 0; i < a.nqrows; ++i) {
        size_t n = static_cast<size_t>(a.nrowqcoefs[i]);
        m.rowq[a.qrowind[i]].add_batch(n, a.rowqcol1 + pos, a.rowqcol2 + pos, a.rowqcoef + pos);
        pos += a.nrowqcoefs[i];
    }
}

// Needs the columns from load_lp, both for the index checks and for the bounds that binaries
// tighten. All entity and set arguments are checked before the sets, types, bounds and limits are
// written to m.
void load_mip(Model &m, LoadArgs &a)
{
    check_count("entity count", a.nentities);
    check_count("set count", a.nsets);
    const int ne = a.nentities, ns = a.nsets;
    if (a.plain) {
        a.ncoltype = sized(a.coltype, ne);
        a.nentind = sized(a.entind, ne);
        a.nlimit = sized(a.limit, ne);
        a.nsettype = sized(a.settype, ns);
        // The set starts carry a closing offset, hence ns + 1 entries; with no sets, not even that
        // one entry is asked for.
        a.nsetstart = sized(a.setstart, ns > 0 ? static_cast<int64_t>(ns) + 1 : 0);
    }
    input("coltype", a.coltype, a.ncoltype, ne);
    input("entind", a.entind, a.nentind, ne);
    optional_input("limit", a.limit, a.nlimit, ne);
    // One flag per column of the model, used to find a column that appears twice in entind.
    std::vector<char> seen(static_cast<size_t>(m.ncols()), 0);
    for (int k = 0; k < ne; ++k) {
        const char t = a.coltype[k];
        check_letter("entity type", t, "BISRP");
        check_index("entity column", a.entind[k], m.ncols());
        // A repeat would apply two types to one column. Listed as B and then as I, for example, it
        // would end as an integer column with its bounds still cut to 0 and 1.
        if (seen[a.entind[k]])
            fail(kInvalid, "column %d is listed twice as entity", a.entind[k]);
        seen[a.entind[k]] = 1;
        // limit may be left out as a whole. When given, every entry must pass the number check,
        // even for B and I, whose limits are not stored later. A negative value is refused for S
        // and R but accepted for P.
        if (a.limit) {
            check_number("limit", a.limit[k]);
            if ((t == 'S' || t == 'R') && a.limit[k] < 0)
                fail(kInvalid, "limit %g of semi-continuous column %d is negative", a.limit[k],
                     a.entind[k]);
        }
    }
    input("settype", a.settype, a.nsettype, ns);
    input("setstart", a.setstart, a.nsetstart, ns > 0 ? static_cast<int64_t>(ns) + 1 : 0);
    // Reading the last offset is possible only after the size check above. It gives the length
    // that setind and refval must have, which is why their sizes are set after this line.
    int64_t total = ns > 0 ? a.setstart[ns] : 0;
    if (total < 0)
        fail(kInvalid, "'setstart' ends at a negative offset");
    if (a.plain) {
        a.nsetind = sized(a.setind, total);
        a.nrefval = sized(a.refval, total);
    }
    input("setind", a.setind, a.nsetind, total);
    input("refval", a.refval, a.nrefval, total);
    // With no sets there may be no start array at all, so the check of the offsets is skipped.
    if (ns > 0)
        check_starts("setstart", a.setstart, ns, total);
    m.add_sets(ns, total, a.settype, a.setstart, a.setind, a.refval);
    for (int k = 0; k < ne; ++k) {
        int c = a.entind[k];
        char t = a.coltype[k];
        m.coltype[c] = t;
        // The bounds from load_lp are intersected with 0 and 1, never widened: bounds -3 and 5
        // become 0 and 1, while an upper bound of 0 stays 0 and keeps the binary fixed.
        if (t == 'B') {
            m.lb[c] = std::max(m.lb[c], 0.0);
            m.ub[c] = std::min(m.ub[c], 1.0);
        }
        if ((t == 'S' || t == 'R' || t == 'P') && a.limit)
            m.limit.set(c, clamp_infinity(a.limit[k]));
    }
}

int load(const char *fn, KRVNprob prob, LoadArgs &a)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        // Copied into a string of its own, so the problem does not depend on the caller's buffer;
        // a null name becomes an empty one.
        std::string name = a.probname ? a.probname : "";
        if (name.size() > kMaxProbNameBytes)
            fail(kInvalid, "problem name of %zu bytes is longer than %zu bytes", name.size(),
                 kMaxProbNameBytes);
        Model fresh;
        // The loaders have no argument for the sense or for user functions, so both are carried
        // over from the present model. Everything else in it is replaced, including quadratic
        // parts, entities and sets that the new load does not mention.
        fresh.sense = p.model.sense;
        fresh.nlp.keep_user_functions(p.model.nlp);
        // The LP part has to come first, since the other three check their indexes against the
        // columns and rows it creates.
        load_lp(fresh, a);
        if (a.qp)
            load_qp(fresh, a);
        if (a.qc)
            load_qc(fresh, a);
        if (a.mip)
            load_mip(fresh, a);
        // Nothing after this line can refuse the input. After the swap, fresh holds the former
        // model and releases it when the lambda ends.
        p.model.swap(fresh);
        p.name = std::move(name);
    });
}

// Argument blocks of the plain and sized forms.
#define KRVN_LP_PARAMS                                                                  \
    const char *probname, int ncols, int nrows, const char *rowtype, const double *rhs, \
        const double *rng, const double *obj, const int64_t *start, const int *collen,  \
        const int *rowind, const double *rowcoef, const double *lb, const double *ub
// Each array is followed directly by its size. The order must match the parameters that the
// matching argument macro fills in further down.
#define KRVN_LP_SIZED_PARAMS                                                                    \
    const char *probname, int ncols, int nrows, const char *rowtype, int64_t nrowtype,          \
        const double *rhs, int64_t nrhs, const double *rng, int64_t nrng, const double *obj,    \
        int64_t nobj, const int64_t *start, int64_t nstart, const int *collen, int64_t ncollen, \
        const int *rowind, int64_t nrowind, const double *rowcoef, int64_t nrowcoef,            \
        const double *lb, int64_t nlb, const double *ub, int64_t nub
// nobjq counts triplets and is present in both forms; it is not the size of one particular array.
#define KRVN_QP_PARAMS \
    int64_t nobjq, const int *objqcol1, const int *objqcol2, const double *objqcoef
#define KRVN_QP_SIZED_PARAMS                                                                       \
    int64_t nobjq, const int *objqcol1, int64_t nobjqcol1, const int *objqcol2, int64_t nobjqcol2, \
        const double *objqcoef, int64_t nobjqcoef
#define KRVN_QC_PARAMS                                                              \
    int nqrows, const int *qrowind, const int64_t *nrowqcoefs, const int *rowqcol1, \
        const int *rowqcol2, const double *rowqcoef
#define KRVN_QC_SIZED_PARAMS                                                              \
    int nqrows, const int *qrowind, int64_t nqrowind, const int64_t *nrowqcoefs,          \
        int64_t nnrowqcoefs, const int *rowqcol1, int64_t nrowqcol1, const int *rowqcol2, \
        int64_t nrowqcol2, const double *rowqcoef, int64_t nrowqcoef
// setstart has nsets + 1 offsets, and the last one gives the length of setind and refval.
#define KRVN_MIP_PARAMS                                                                    \
    int nentities, int nsets, const char *coltype, const int *entind, const double *limit, \
        const char *settype, const int64_t *setstart, const int *setind, const double *refval
#define KRVN_MIP_SIZED_PARAMS                                                            \
    int nentities, int nsets, const char *coltype, int64_t ncoltype, const int *entind,  \
        int64_t nentind, const double *limit, int64_t nlimit, const char *settype,       \
        int64_t nsettype, const int64_t *setstart, int64_t nsetstart, const int *setind, \
        int64_t nsetind, const double *refval, int64_t nrefval

// Stores only pointers, so the caller's arrays must stay alive until load returns. The size fields
// remain 0, and qp, qc and mip stay false until the set_* functions turn them on.
LoadArgs lp_args(KRVN_LP_PARAMS)
{
    LoadArgs a;
    a.plain = true;
    a.probname = probname;
    a.ncols = ncols;
    a.nrows = nrows;
    a.rowtype = rowtype;
    a.rhs = rhs;
    a.rng = rng;
    a.obj = obj;
    a.start = start;
    a.collen = collen;
    a.rowind = rowind;
    a.rowcoef = rowcoef;
    a.lb = lb;
    a.ub = ub;
    return a;
}

LoadArgs lp_sized_args(KRVN_LP_SIZED_PARAMS)
{
    // Takes the pointers and counts through the plain version, then adds the sizes. Clearing plain
    // afterwards is essential, since load_lp would otherwise overwrite the caller's sizes with
    // derived ones.
    LoadArgs a = lp_args(probname, ncols, nrows, rowtype, rhs, rng, obj, start, collen, rowind,
                         rowcoef, lb, ub);
    a.plain = false;
    a.nrowtype = nrowtype;
    a.nrhs = nrhs;
    a.nrng = nrng;
    a.nobj = nobj;
    a.nstart = nstart;
    a.ncollen = ncollen;
    a.nrowind = nrowind;
    a.nrowcoef = nrowcoef;
    a.nlb = nlb;
    a.nub = nub;
    return a;
}

// Raising the flag is what makes load call load_qp, even when nobjq is 0. In the plain form the
// three sizes come in as 0 and are filled in during the load.
void set_qp(LoadArgs &a, int64_t nobjq, const int *objqcol1, int64_t nobjqcol1, const int *objqcol2,
            int64_t nobjqcol2, const double *objqcoef, int64_t nobjqcoef)
{
    a.qp = true;
    a.nobjq = nobjq;
    a.objqcol1 = objqcol1;
    a.nobjqcol1 = nobjqcol1;
    a.objqcol2 = objqcol2;
    a.nobjqcol2 = nobjqcol2;
    a.objqcoef = objqcoef;
    a.nobjqcoef = nobjqcoef;
}

void set_qc(LoadArgs &a, int nqrows, const int *qrowind, int64_t nqrowind,
            const int64_t *nrowqcoefs, int64_t nnrowqcoefs, const int *rowqcol1, int64_t nrowqcol1,
            const int *rowqcol2, int64_t nrowqcol2, const double *rowqcoef, int64_t nrowqcoef)
{
    a.qc = true;
    a.nqrows = nqrows;
    a.qrowind = qrowind;
    a.nqrowind = nqrowind;
    a.nrowqcoefs = nrowqcoefs;
    a.nnrowqcoefs = nnrowqcoefs;
    a.rowqcol1 = rowqcol1;
    a.nrowqcol1 = nrowqcol1;
    a.rowqcol2 = rowqcol2;
    a.nrowqcol2 = nrowqcol2;
    a.rowqcoef = rowqcoef;
    a.nrowqcoef = nrowqcoef;
}

// Uses the sized parameter list for both forms; the plain one passes zeros in the size positions.
void set_mip(LoadArgs &a, KRVN_MIP_SIZED_PARAMS)
{
    a.mip = true;
    a.nentities = nentities;
    a.nsets = nsets;
    a.coltype = coltype;
    a.ncoltype = ncoltype;
    a.entind = entind;
    a.nentind = nentind;
    a.limit = limit;
    a.nlimit = nlimit;
    a.settype = settype;
    a.nsettype = nsettype;
    a.setstart = setstart;
    a.nsetstart = nsetstart;
    a.setind = setind;
    a.nsetind = nsetind;
    a.refval = refval;
    a.nrefval = nrefval;
}

// In the plain forms the sizes are filled in while loading (LoadArgs::plain).
#define KRVN_LP_ARGS \
    probname, ncols, nrows, rowtype, rhs, rng, obj, start, collen, rowind, rowcoef, lb, ub
// These macros expand to bare parameter names, so they work only inside functions declared with
// the matching parameter macro, and a change of name or order has to be made in both.
#define KRVN_LP_SIZED_ARGS                                                                     \
    probname, ncols, nrows, rowtype, nrowtype, rhs, nrhs, rng, nrng, obj, nobj, start, nstart, \
        collen, ncollen, rowind, nrowind, rowcoef, nrowcoef, lb, nlb, ub, nub
// The zeros stand in the size positions of set_qp and are never used as sizes, because plain is
// set whenever this list is used.
#define KRVN_QP_PLAIN_ARGS nobjq, objqcol1, 0, objqcol2, 0, objqcoef, 0
#define KRVN_QP_SIZED_ARGS nobjq, objqcol1, nobjqcol1, objqcol2, nobjqcol2, objqcoef, nobjqcoef
#define KRVN_QC_PLAIN_ARGS nqrows, qrowind, 0, nrowqcoefs, 0, rowqcol1, 0, rowqcol2, 0, rowqcoef, 0
#define KRVN_QC_SIZED_ARGS                                                                        \
    nqrows, qrowind, nqrowind, nrowqcoefs, nnrowqcoefs, rowqcol1, nrowqcol1, rowqcol2, nrowqcol2, \
        rowqcoef, nrowqcoef
#define KRVN_MIP_PLAIN_ARGS \
    nentities, nsets, coltype, 0, entind, 0, limit, 0, settype, 0, setstart, 0, setind, 0, refval, 0
#define KRVN_MIP_SIZED_ARGS                                                                 \
    nentities, nsets, coltype, ncoltype, entind, nentind, limit, nlimit, settype, nsettype, \
        setstart, nsetstart, setind, nsetind, refval, nrefval

}  // namespace

extern "C" {

int KRVNloadlp(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype,
               const double *rhs, const double *rng, const double *obj, const int *start,
               const int *collen, const int *rowind, const double *rowcoef, const double *lb,
               const double *ub)
{
    // 32-bit starts: widened first (collen present: ncols starts, else ncols+1).
    std::vector<int64_t> start64;
    // Copies as many entries as load_lp will take as the plain size: 3 columns without collen give
    // 4 starts, with collen 3. For no columns and no collen, the single closing start is copied. A
    // negative count copies nothing and is left to the count check in load_lp.
    if (start && ncols > 0)
        start64.assign(start, start + ncols + (collen ? 0 : 1));
    else if (start && ncols == 0 && !collen)
        start64.assign(start, start + 1);
    // A null start is passed on as null, so that load_lp still sees a problem without
    // coefficients. Otherwise the arguments point into start64, which therefore has to live until
    // load returns.
    LoadArgs a = lp_args(probname, ncols, nrows, rowtype, rhs, rng, obj,
                         start ? start64.data() : nullptr, collen, rowind, rowcoef, lb, ub);
    return load("KRVNloadlp", prob, a);
}

// The starts are 64-bit already, so the caller's array is used directly, without the copy that
// KRVNloadlp makes.
int KRVNloadlp64(KRVNprob prob, KRVN_LP_PARAMS)
{
    LoadArgs a = lp_args(KRVN_LP_ARGS);
    return load("KRVNloadlp64", prob, a);
}

int KRVNloadlp64_witharraysizes(KRVNprob prob, KRVN_LP_SIZED_PARAMS)
{
    LoadArgs a = lp_sized_args(KRVN_LP_SIZED_ARGS);
    return load("KRVNloadlp64_witharraysizes", prob, a);
}

int KRVNloadqp64(KRVNprob prob, KRVN_LP_PARAMS, KRVN_QP_PARAMS)
{
    LoadArgs a = lp_args(KRVN_LP_ARGS);
    set_qp(a, KRVN_QP_PLAIN_ARGS);
    return load("KRVNloadqp64", prob, a);
}

int KRVNloadqp64_witharraysizes(KRVNprob prob, KRVN_LP_SIZED_PARAMS, KRVN_QP_SIZED_PARAMS)
{
    LoadArgs a = lp_sized_args(KRVN_LP_SIZED_ARGS);
    set_qp(a, KRVN_QP_SIZED_ARGS);
    return load("KRVNloadqp64_witharraysizes", prob, a);
}

// The name given to load is passed to problem_call as the name of the called function, so each
// entry point hands over its own.
int KRVNloadqcqp64(KRVNprob prob, KRVN_LP_PARAMS, KRVN_QP_PARAMS, KRVN_QC_PARAMS)
{
    LoadArgs a = lp_args(KRVN_LP_ARGS);
    set_qp(a, KRVN_QP_PLAIN_ARGS);
    set_qc(a, KRVN_QC_PLAIN_ARGS);
    return load("KRVNloadqcqp64", prob, a);
}

int KRVNloadqcqp64_witharraysizes(KRVNprob prob, KRVN_LP_SIZED_PARAMS, KRVN_QP_SIZED_PARAMS,
                                  KRVN_QC_SIZED_PARAMS)
{
    LoadArgs a = lp_sized_args(KRVN_LP_SIZED_ARGS);
    set_qp(a, KRVN_QP_SIZED_ARGS);
    set_qc(a, KRVN_QC_SIZED_ARGS);
    return load("KRVNloadqcqp64_witharraysizes", prob, a);
}

// Neither set_qp nor set_qc is called, so the loaded problem has no quadratic part, whatever the
// former one had.
int KRVNloadmip64(KRVNprob prob, KRVN_LP_PARAMS, KRVN_MIP_PARAMS)
{
    LoadArgs a = lp_args(KRVN_LP_ARGS);
    set_mip(a, KRVN_MIP_PLAIN_ARGS);
    return load("KRVNloadmip64", prob, a);
}

int KRVNloadmip64_witharraysizes(KRVNprob prob, KRVN_LP_SIZED_PARAMS, KRVN_MIP_SIZED_PARAMS)
{
    LoadArgs a = lp_sized_args(KRVN_LP_SIZED_ARGS);
    set_mip(a, KRVN_MIP_SIZED_ARGS);
    return load("KRVNloadmip64_witharraysizes", prob, a);
}

// The quadratic part covers the objective only; quadratic rows need KRVNloadmiqcqp64.
int KRVNloadmiqp64(KRVNprob prob, KRVN_LP_PARAMS, KRVN_QP_PARAMS, KRVN_MIP_PARAMS)
{
    LoadArgs a = lp_args(KRVN_LP_ARGS);
    set_qp(a, KRVN_QP_PLAIN_ARGS);
    set_mip(a, KRVN_MIP_PLAIN_ARGS);
    return load("KRVNloadmiqp64", prob, a);
}

int KRVNloadmiqp64_witharraysizes(KRVNprob prob, KRVN_LP_SIZED_PARAMS, KRVN_QP_SIZED_PARAMS,
                                  KRVN_MIP_SIZED_PARAMS)
{
    LoadArgs a = lp_sized_args(KRVN_LP_SIZED_ARGS);
    set_qp(a, KRVN_QP_SIZED_ARGS);
    set_mip(a, KRVN_MIP_SIZED_ARGS);
    return load("KRVNloadmiqp64_witharraysizes", prob, a);
}

// The set_* calls fill separate fields, so their order here does not matter; load alone decides
// the order in which the blocks are built.
int KRVNloadmiqcqp64(KRVNprob prob, KRVN_LP_PARAMS, KRVN_QP_PARAMS, KRVN_QC_PARAMS, KRVN_MIP_PARAMS)
{
    LoadArgs a = lp_args(KRVN_LP_ARGS);
    set_qp(a, KRVN_QP_PLAIN_ARGS);
    set_qc(a, KRVN_QC_PLAIN_ARGS);
    set_mip(a, KRVN_MIP_PLAIN_ARGS);
    return load("KRVNloadmiqcqp64", prob, a);
}

// All four blocks with caller-given sizes, in the fixed parameter order LP, objective triplets,
// quadratic rows, entities and sets.
int KRVNloadmiqcqp64_witharraysizes(KRVNprob prob, KRVN_LP_SIZED_PARAMS, KRVN_QP_SIZED_PARAMS,
                                    KRVN_QC_SIZED_PARAMS, KRVN_MIP_SIZED_PARAMS)
{
    LoadArgs a = lp_sized_args(KRVN_LP_SIZED_ARGS);
    set_qp(a, KRVN_QP_SIZED_ARGS);
    set_qc(a, KRVN_QC_SIZED_ARGS);
    set_mip(a, KRVN_MIP_SIZED_ARGS);
    return load("KRVNloadmiqcqp64_witharraysizes", prob, a);
}

}  // extern "C"
