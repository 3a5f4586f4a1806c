// C API of the rows: adding, deleting, right-hand sides, ranges, types and flags.
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "store/args.h"

#include <cmath>
#include <vector>

using namespace krvn;

namespace {

// The match is case-sensitive, so 'l' is as unknown as 'x'. chgrowtype depends on this test before
// it stores a letter.
bool known_row_type(char t)
{
    return t == 'N' || t == 'L' || t == 'G' || t == 'E' || t == 'R';
}

// Common body of the row-adding calls. The counts are checked first because the array checks take
// their required lengths from them, and the model is touched only after the last check has passed.
int addrows(const char *fn, KRVNprob prob, int nrows, int64_t ncoefs, const char *rowtype,
            int64_t nrowtype, const double *rhs, int64_t nrhs, const double *rng, int64_t nrng,
            const int64_t *start, int64_t nstart, const int *colind, int64_t ncolind,
            const double *coef, int64_t ncoef, int *firstrow = nullptr)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_count("row count", nrows);
        check_count("coefficient count", ncoefs);
        input("rowtype", rowtype, nrowtype, nrows);
        input("rhs", rhs, nrhs, nrows);
        optional_input("rng", rng, nrng, nrows);
        // Without rows the coefficient count is ignored: nrows 0 with ncoefs 5 gives nz 0, so
        // start, colind and coef then have a required length of 0.
        const int64_t nz = nrows > 0 ? ncoefs : 0;
        // start has one entry per row and no closing entry, which is why nz travels separately to
        // check_starts and add_rows. Rows without any coefficients need no start array.
        input("start", start, nstart, nz > 0 ? nrows : 0);
        input("colind", colind, ncolind, nz);
        input("coef", coef, ncoef, nz);
        if (nz > 0)
            check_starts("start", start, nrows, nz);
        // Must be read before add_rows, which raises the count. With 4 rows in the model, adding 3
        // gives first = 4, and the new rows are 4 to 6.
        const int first = p.model.nrows();
        p.model.add_rows(nrows, nz, rowtype, rhs, rng, start, colind, coef);
        // Reached only once add_rows has returned, so a call that stops earlier leaves the
        // caller's variable as it was. Callers that do not want the index pass null.
        if (firstrow)
            *firstrow = first;
    });
}

// The sizeless forms: array lengths follow from the counts.
int addrows_plain(const char *fn, KRVNprob prob, int nrows, int64_t ncoefs, const char *rowtype,
                  const double *rhs, const double *rng, const int64_t *start, const int *colind,
                  const double *coef, int *firstrow)
{
    // Same rule as in addrows, needed here already because the lengths of colind and coef are
    // derived from it. A negative nrows also gives 0 and is then reported by the count check in
    // addrows.
    const int64_t nz = nrows > 0 ? ncoefs : 0;
    return addrows(fn, prob, nrows, ncoefs, rowtype, sized(rowtype, nrows), rhs, sized(rhs, nrows),
                   rng, sized(rng, nrows), start, sized(start, nrows), colind, sized(colind, nz),
                   coef, sized(coef, nz), firstrow);
}

int delrows(const char *fn, KRVNprob prob, int n, const int *rowind, int64_t nrowind)
{
    // Both checks have to come before the vector is built: a negative n would make rowind + n lie
    // before rowind, which is no valid range to copy.
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_count("row count", n);
        input("rowind", rowind, nrowind, n);
        // delete_rows receives its own copy of the list, in the caller's order and with any
        // repeats.
        p.model.delete_rows(std::vector<int>(rowind, rowind + n));
    });
}

// Shared checks of the per-row change functions: n >= 0, arrays sized, row indices in range.
template <class T>
void check_row_list(Problem &p, int n, const int *rowind, int64_t nrowind, const char *vname,
                    const T *val, int64_t nval)
{
    // n is checked before it serves as the required length of both arrays. vname is the caller's
    // name for the value array, handed on with it to the size check.
    check_count("row count", n);
    input("rowind", rowind, nrowind, n);
    input(vname, val, nval, n);
    // The callers index rowtype, rhs, range and ind_comp with these values and do not check them
    // again, so this loop must run before any such access. Repeated rows are accepted.
    for (int i = 0; i < n; ++i)
        check_index("row", rowind[i], p.model.nrows());
}

int chgrhs(const char *fn, KRVNprob prob, int n, const int *rowind, int64_t nrowind,
           const double *rhs, int64_t nrhs)
{
    // Works in two passes, checking everything and then writing, so a bad value in the third entry
    // does not leave the first two rows changed.
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_row_list(p, n, rowind, nrowind, "rhs", rhs, nrhs);
        const Model &m = p.model;
        for (int i = 0; i < n; ++i) {
            check_number("right-hand side", rhs[i]);
            const int r = rowind[i];
            // The new side is tested in its clamped form, the form stored below, together with the
            // row's present type and range. For an 'R' row the width stays and both ends move: rhs
            // 10 with range 4 covers 6 to 10, and a new rhs of 12 makes it 8 to 12.
            check_row_sides("row", r, m.rowtype[r], clamp_infinity(rhs[i]), m.range[r]);
        }
        // The entries are written in order, so for a row listed twice the last value stays.
        for (int i = 0; i < n; ++i)
            p.model.rhs[rowind[i]] = clamp_infinity(rhs[i]);
    });
}

// Row r made a range row of width |g| as described for each row type: the stored rhs is the
// upper end, the range the width (an N row stays as it is).
struct RangedRow {
    // Either 'N' or 'R', the two results that ranged can give.
    char type;
    double rhs, range;
};
// Computes the new row without storing it, so chgrhsrange can check the outcome first and
// apply_range can store the same result later.
RangedRow ranged(const Model &m, int r, double g)
{
    const char type = m.rowtype[r];
    double rhs = m.rhs[r];
    switch (type) {
    // g is ignored here and the stored values are returned, so applying the result writes back
    // what was there.
    case 'N': return {type, rhs, m.range[r]};
    // The rhs of an 'L' row is its upper end already. With rhs 10, g = 4 and g = -4 both give 6 to
    // 10.
    case 'L': break;
    // The rhs of a 'G' row is the lower end and has to be moved up by the width. With rhs 10 and g
    // = -4 the stored rhs becomes 14 and the range 4, which is 10 to 14.
    case 'G': rhs = clamp_infinity(rhs + std::fabs(g)); break;
    default:  // 'E', and 'R' measured from its current upper end
        // The sign picks the side. With rhs 10, g = 4 keeps the upper end and gives 6 to 10, while
        // g = -4 raises it to 14 and gives 10 to 14.
        if (g < 0)
            rhs = clamp_infinity(rhs - g);
        break;
    }
    // The sign has done its work above and only the width is stored. A g of 0 still gives type
    // 'R', with both ends equal, and not type 'E'.
    return {'R', rhs, clamp_infinity(std::fabs(g))};
}

void apply_range(Model &m, int r, double g)
{
    // The result must be complete before the first write, because ranged reads the type and rhs
    // that the next lines replace.
    const RangedRow row = ranged(m, r, g);
    m.rhs[r] = row.rhs;
    m.range.set(r, row.range);
    m.rowtype[r] = row.type;
}

int chgrhsrange(const char *fn, KRVNprob prob, int n, const int *rowind, int64_t nrowind,
                const double *rng, int64_t nrng)
{
    // The first loop only computes and checks, the second stores, so a refused entry leaves the
    // rows before it unchanged.
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_row_list(p, n, rowind, nrowind, "rng", rng, nrng);
        for (int i = 0; i < n; ++i) {
            check_number("range", rng[i]);
            int r = rowind[i];
            // Indicator rows are limited to L, G and E, and ranged would turn them into 'R'. An
            // 'N' row is let through because ranged leaves its type alone.
            if (p.model.ind_comp[r] != 0 && p.model.rowtype[r] != 'N')
                fail(kInvalid, "row %d is an indicator row and cannot become a range row", r);
            // The check needs the resulting type, rhs and width, not the raw g, since a 'G' row or
            // a negative g also moves the stored rhs.
            const RangedRow row = ranged(p.model, r, rng[i]);
            check_row_sides("row", r, row.type, row.rhs, row.range);
        }
        for (int i = 0; i < n; ++i)
            apply_range(p.model, rowind[i], rng[i]);
    });
}

int chgrowtype(const char *fn, KRVNprob prob, int n, const int *rowind, int64_t nrowind,
               const char *rowtype, int64_t nrowtype)
{
    return problem_call(prob, fn, Access::Structural, [&](Problem &p) {
        check_row_list(p, n, rowind, nrowind, "rowtype", rowtype, nrowtype);
        for (int i = 0; i < n; ++i) {
            char t = rowtype[i];
            // The message prints '?' for a character outside printable ASCII and adds the numeric
            // code, so a zero byte shows up as '?' with code 0.
            if (!known_row_type(t))
                fail(kInvalid, "row type '%c' (code %d) is not one of N, L, G, E, R",
                     t >= 32 && t < 127 ? t : '?', t);
            // Keeps the rule that setindicators enforces when it links a row to its binary column.
            // Without this test a later type change could break it.
            if ((t == 'N' || t == 'R') && p.model.ind_comp[rowind[i]] != 0)
                fail(kInvalid, "row %d is an indicator row and must stay of type L, G or E",
                     rowind[i]);
            // The stored rhs and range are not changed by this call but take on another meaning
            // under the new type, so they are tested against it.
            check_row_sides("row", rowind[i], t, p.model.rhs[rowind[i]], p.model.range[rowind[i]]);
        }
        // Only the letter changes. An 'R' row turned into 'L' keeps its stored range, which counts
        // again if the row goes back to 'R'.
        for (int i = 0; i < n; ++i)
            p.model.rowtype[rowind[i]] = rowtype[i];
    });
}

// Values of the row getters.
double row_rhs(const Model &m, int r)
{
    // An 'N' row can still hold a stored rhs, for example one set through chgrhs. It is reported
    // as 0 and not erased.
    return m.rowtype[r] == 'N' ? 0.0 : m.rhs[r];
}
// The stored range is read for 'R' rows alone, as other types may carry a leftover value. An 'E'
// row has width 0, and the remaining types report kInfinity.
double row_range(const Model &m, int r)
{
    switch (m.rowtype[r]) {
    case 'R': return m.range[r];
    case 'E': return 0.0;
    default: return kInfinity;
    }
}

// Common body of the row getters. value maps the model and a row index to one output element, so a
// new getter needs just such a function and an array of the matching type.
template <class T, class F>
int get_rows_range(const char *fn, KRVNprob prob, const char *name, T *out, int64_t nout, int first,
                   int last, F value)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        int n = check_range(first, last, p.model.nrows());
        int64_t cap = output(name, out, nout);
        fill_range(out, cap, first, n, [&](int r) { return value(p.model, r); });
    });
}

}  // namespace

extern "C" {

int KRVNaddrows64(KRVNprob prob, int nrows, int64_t ncoefs, const char *rowtype, const double *rhs,
                  const double *rng, const int64_t *start, const int *colind, const double *coef)
{
    return addrows_plain("KRVNaddrows64", prob, nrows, ncoefs, rowtype, rhs, rng, start, colind,
                         coef, nullptr);
}

int KRVNaddrows64_first(KRVNprob prob, int nrows, int64_t ncoefs, const char *rowtype,
                        const double *rhs, const double *rng, const int64_t *start,
                        const int *colind, const double *coef, int *firstrow)
{
    return addrows_plain("KRVNaddrows64_first", prob, nrows, ncoefs, rowtype, rhs, rng, start,
                         colind, coef, firstrow);
}

int KRVNreserverows64(KRVNprob prob, int nrows, int64_t ncoefs)
{
    return problem_call(prob, "KRVNreserverows64", Access::Structural, [&](Problem &p) {
        check_count("row count", nrows);
        check_count("coefficient count", ncoefs);
        // The casts depend on the two checks above: a count of -1 turned into size_t would ask for
        // an enormous reservation.
        p.model.reserve_rows(static_cast<size_t>(nrows), static_cast<size_t>(ncoefs));
    });
}

// The caller's own lengths replace the derived ones here, and firstrow keeps its null default, so
// the index of the first new row is not reported.
int KRVNaddrows64_witharraysizes(KRVNprob prob, int nrows, int64_t ncoefs, const char *rowtype,
                                 int64_t nrowtype, const double *rhs, int64_t nrhs,
                                 const double *rng, int64_t nrng, const int64_t *start,
                                 int64_t nstart, const int *colind, int64_t ncolind,
                                 const double *coef, int64_t ncoef)
{
    return addrows("KRVNaddrows64_witharraysizes", prob, nrows, ncoefs, rowtype, nrowtype, rhs,
                   nrhs, rng, nrng, start, nstart, colind, ncolind, coef, ncoef);
}

int KRVNdelrows(KRVNprob prob, int n, const int *rowind)
{
    return delrows("KRVNdelrows", prob, n, rowind, sized(rowind, n));
}

int KRVNdelrows_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind)
{
    return delrows("KRVNdelrows_witharraysizes", prob, n, rowind, nrowind);
}

int KRVNchgrhs(KRVNprob prob, int n, const int *rowind, const double *rhs)
{
    return chgrhs("KRVNchgrhs", prob, n, rowind, sized(rowind, n), rhs, sized(rhs, n));
}

int KRVNchgrhs_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind,
                              const double *rhs, int64_t nrhs)
{
    return chgrhs("KRVNchgrhs_witharraysizes", prob, n, rowind, nrowind, rhs, nrhs);
}

int KRVNchgrhsrange(KRVNprob prob, int n, const int *rowind, const double *rng)
{
    return chgrhsrange("KRVNchgrhsrange", prob, n, rowind, sized(rowind, n), rng, sized(rng, n));
}

int KRVNchgrhsrange_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind,
                                   const double *rng, int64_t nrng)
{
    return chgrhsrange("KRVNchgrhsrange_witharraysizes", prob, n, rowind, nrowind, rng, nrng);
}

int KRVNchgrowtype(KRVNprob prob, int n, const int *rowind, const char *rowtype)
{
    return chgrowtype("KRVNchgrowtype", prob, n, rowind, sized(rowind, n), rowtype,
                      sized(rowtype, n));
}

int KRVNchgrowtype_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind,
                                  const char *rowtype, int64_t nrowtype)
{
    return chgrowtype("KRVNchgrowtype_witharraysizes", prob, n, rowind, nrowind, rowtype, nrowtype);
}

// span turns the row range into the array length before check_range has seen that range; the range
// itself is validated inside get_rows_range.
int KRVNgetrhs(KRVNprob prob, double *rhs, int first, int last)
{
    return get_rows_range("KRVNgetrhs", prob, "rhs", rhs, sized(rhs, span(first, last)), first,
                          last, row_rhs);
}

int KRVNgetrhs_witharraysizes(KRVNprob prob, double *rhs, int64_t nrhs, int first, int last)
{
    return get_rows_range("KRVNgetrhs_witharraysizes", prob, "rhs", rhs, nrhs, first, last,
                          row_rhs);
}

int KRVNgetrhsrange(KRVNprob prob, double *rng, int first, int last)
{
    return get_rows_range("KRVNgetrhsrange", prob, "rng", rng, sized(rng, span(first, last)), first,
                          last, row_range);
}

int KRVNgetrhsrange_witharraysizes(KRVNprob prob, double *rng, int64_t nrng, int first, int last)
{
    return get_rows_range("KRVNgetrhsrange_witharraysizes", prob, "rng", rng, nrng, first, last,
                          row_range);
}

int KRVNgetrowtype(KRVNprob prob, char *rowtype, int first, int last)
{
    return get_rows_range("KRVNgetrowtype", prob, "rowtype", rowtype,
                          sized(rowtype, span(first, last)), first, last,
                          [](const Model &m, int r) { return m.rowtype[r]; });
}

int KRVNgetrowtype_witharraysizes(KRVNprob prob, char *rowtype, int64_t nrowtype, int first,
                                  int last)
{
    return get_rows_range("KRVNgetrowtype_witharraysizes", prob, "rowtype", rowtype, nrowtype,
                          first, last, [](const Model &m, int r) { return m.rowtype[r]; });
}

int KRVNgetrowflags_witharraysizes(KRVNprob prob, int *flags, int64_t nflags, int first, int last)
{
    return get_rows_range("KRVNgetrowflags_witharraysizes", prob, "flags", flags, nflags, first,
                          last, [](const Model &m, int r) { return m.rowflags[r]; });
}

// Clears chosen bits and never sets any. Passing back what KRVNgetrowflags_witharraysizes returned
// clears just the flags that were read, and a bit set in between survives.
int KRVNclearrowflags_witharraysizes(KRVNprob prob, const int *flags, int64_t nflags, int first,
                                     int last)
{
    return problem_call(
        prob, "KRVNclearrowflags_witharraysizes", Access::Structural, [&](Problem &p) {
            int n = check_range(first, last, p.model.nrows());
            // The length has to match the row count exactly, so a longer array is refused too.
            if (nflags != n)
                fail(kInvalid, "size of 'flags' (%lld) must equal the number of rows (%d)",
                     (long long)nflags, n);
            input("flags", flags, nflags, n);
            // flags[k] is the mask for row first + k. A stored value of 7 with mask 5 becomes 2,
            // and a mask of 0 leaves the row as it is.
            for (int k = 0; k < n; ++k)
                p.model.rowflags.set(first + k, p.model.rowflags[first + k] & ~flags[k]);
        });
}

}  // extern "C"
