// The current basis: KRVNgetbasis/loadbasis (and their presolved-numbering twins, identical
// under the identity presolve), KRVNgetbasisval, and the basis access shared by the analysis
// functions.
#include "api/analysis.h"
#include "core/frame.h"
#include "core/problem.h"
#include "store/args.h"

#include <algorithm>

namespace krvn {

// Builds the solver job anew from the model and pairs it with the statuses of the last result, or
// fails with kState. The size test refuses statuses whose count no longer fits the job, so callers
// can index colstat by column and rowstat by row. The row statuses are handed out as stored,
// describing the row activity; a caller that reports slacks must translate them with slack_status.
BasisInput current_basis(const Problem &p)
{
    const Results &r = p.results;
    if (!r.basis_available())
        fail(kState, "no basis available");
    BasisInput b;
    b.job = make_job(p.model);
    const SolveInput &in = b.job.input;
    if (static_cast<int>(r.last.colstat.size()) != in.ncols ||
        static_cast<int>(r.last.rowstat.size()) != in.nrows)
        fail(kState, "no basis available");
    b.colstat = r.last.colstat;
    b.rowstat = r.last.rowstat;
    return b;
}

// Never returns null: when the tableau cannot be opened for this basis, the text that
// Tableau::open left in error becomes a kNumerical failure. The text goes through "%s" so that a
// percent sign in it is not read as a format.
std::unique_ptr<Tableau> open_tableau(const BasisInput &b)
{
    std::string error;
    std::unique_ptr<Tableau> t = Tableau::open(b.job.input, b.colstat, b.rowstat, error);
    if (!t)
        fail(kNumerical, "%s", error.c_str());
    return t;
}

// Translates a stored row status, which describes the activity, into one for the slack, rhs minus
// activity. A nonbasic 'L' row has its activity at the upper end, hence slack zero, the slack's
// lower bound; a 'G' row at its lower end gives slack zero too. Only an 'R' row can rest at either
// end, so there the two are swapped. Basic and superbasic pass unchanged.
int slack_status(char rowtype, int s)
{
    if (s != kBasisLower && s != kBasisUpper)
        return s;
    return rowtype == 'R' && s == kBasisLower ? kBasisUpper : kBasisLower;
}

// The opposite direction, used when a basis is loaded. An 'L' row can rest only at its upper side
// and a 'G' or 'E' row at its lower one, so the given lower or upper is overridden by the row
// type. An 'R' row swaps: slack at lower means activity at upper, and slack_status swaps it back.
// An 'N' row has no side to rest at and becomes superbasic.
int activity_status(char rowtype, int s)
{
    if (s != kBasisLower && s != kBasisUpper)
        return s;
    switch (rowtype) {
    case 'L': return kBasisUpper;
    case 'R': return s == kBasisLower ? kBasisUpper : kBasisLower;
    case 'N': return kBasisSuperbasic;
    default: return kBasisLower;  // 'G', 'E'
    }
}

// The limit is the tableau's own variable count, so the tableau has to be open before an index can
// be checked.
void check_simplex_index(const char *what, int k, const Tableau &t)
{
    if (k < 0 || k >= t.nvars())
        fail(kInvalid, "%s %d out of range [0,%d)", what, k, t.nvars());
}

namespace {

int get_basis(KRVNprob prob, const char *fn, int *rowstat, int64_t nrowstat, int *colstat,
              int64_t ncolstat)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const int64_t rcap = output("rowstat", rowstat, nrowstat);
        const int64_t ccap = output("colstat", colstat, ncolstat);
        if (!p.results.basis_available())
            fail(kState, "no basis available");
        const SolveOutput &o = p.results.last;
        // A result whose row or column count differs from the model's present one counts as no
        // basis, since rowtype[i] is read alongside rowstat[i] below.
        if (static_cast<int>(o.rowstat.size()) != p.model.nrows() ||
            static_cast<int>(o.colstat.size()) != p.model.ncols())
            fail(kState, "no basis available");
        const int64_t nr = std::min<int64_t>(rcap, o.rowstat.size());
        // Row statuses are translated one by one, while column statuses need no translation and
        // are copied as they are. Both stop at the smaller of capacity and stored count.
        for (int64_t i = 0; rowstat && i < nr; ++i)
            rowstat[i] = slack_status(p.model.rowtype[i], o.rowstat[i]);
        if (colstat)
            std::copy_n(o.colstat.begin(), std::min<int64_t>(ccap, o.colstat.size()), colstat);
    });
}

// Adds to basic instead of setting it, so one counter can run over rows and columns; the caller
// starts it at zero.
void check_codes(const char *name, const int *codes, int n, int &basic)
{
    for (int k = 0; k < n; ++k) {
        if (codes[k] < kBasisLower || codes[k] > kBasisSuperbasic)
            fail(kInvalid, "%s[%d] = %d is not a basis status (0 to 3)", name, k, codes[k]);
        basic += codes[k] == kBasisBasic;
    }
}

int load_basis(KRVNprob prob, const char *fn, const int *rowstat, int64_t nrowstat,
               const int *colstat, int64_t ncolstat)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        const int m = p.model.nrows(), n = p.model.ncols();
        input("rowstat", rowstat, nrowstat, m);
        input("colstat", colstat, ncolstat, n);
        int basic = 0;
        check_codes("rowstat", rowstat, m, basic);
        check_codes("colstat", colstat, n, basic);
        // A basis has exactly one basic variable per row, counted over slacks and columns
        // together: with 2 rows and 3 columns, 2 of the 5 entries must be basic.
        if (basic != m)
            fail(kInvalid, "the basis has %d basic entries, the problem %d rows", basic, m);
        // Reached only after every check has passed, so a refused basis leaves the stored results
        // untouched. Rows are turned into activity statuses, the form current_basis and get_basis
        // expect.
        std::vector<int> rows(static_cast<size_t>(m));
        for (int i = 0; i < m; ++i)
            rows[i] = activity_status(p.model.rowtype[i], rowstat[i]);
        p.results.load_basis(std::vector<int>(colstat, colstat + n), std::move(rows));
    });
}

}  // namespace
}  // namespace krvn

using namespace krvn;

// No sizes are given here, so the caller must provide room for one status per row and per column.
int KRVNgetbasis(KRVNprob prob, int *rowstat, int *colstat)
{
    return get_basis(prob, "KRVNgetbasis", rowstat, unsized(rowstat), colstat, unsized(colstat));
}

int KRVNgetbasis_witharraysizes(KRVNprob prob, int *rowstat, int64_t nrowstat, int *colstat,
                                int64_t ncolstat)
{
    return get_basis(prob, "KRVNgetbasis_witharraysizes", rowstat, nrowstat, colstat, ncolstat);
}

int KRVNgetpresolvebasis(KRVNprob prob, int *rowstat, int *colstat)
{
    return get_basis(prob, "KRVNgetpresolvebasis", rowstat, unsized(rowstat), colstat,
                     unsized(colstat));
}

int KRVNgetpresolvebasis_witharraysizes(KRVNprob prob, int *rowstat, int64_t nrowstat, int *colstat,
                                        int64_t ncolstat)
{
    return get_basis(prob, "KRVNgetpresolvebasis_witharraysizes", rowstat, nrowstat, colstat,
                     ncolstat);
}

// Both arrays must be complete, with one code per row and one per column; get_basis produces the
// same slack-based codes.
int KRVNloadbasis(KRVNprob prob, const int *rowstat, const int *colstat)
{
    return load_basis(prob, "KRVNloadbasis", rowstat, unsized(rowstat), colstat, unsized(colstat));
}

int KRVNloadbasis_witharraysizes(KRVNprob prob, const int *rowstat, int64_t nrowstat,
                                 const int *colstat, int64_t ncolstat)
{
    return load_basis(prob, "KRVNloadbasis_witharraysizes", rowstat, nrowstat, colstat, ncolstat);
}

int KRVNloadpresolvebasis(KRVNprob prob, const int *rowstat, const int *colstat)
{
    return load_basis(prob, "KRVNloadpresolvebasis", rowstat, unsized(rowstat), colstat,
                      unsized(colstat));
}

int KRVNloadpresolvebasis_witharraysizes(KRVNprob prob, const int *rowstat, int64_t nrowstat,
                                         const int *colstat, int64_t ncolstat)
{
    return load_basis(prob, "KRVNloadpresolvebasis_witharraysizes", rowstat, nrowstat, colstat,
                      ncolstat);
}

int KRVNgetbasisval(KRVNprob prob, int row, int col, int *rowstat, int *colstat)
{
    return problem_call(prob, "KRVNgetbasisval", Access::Query, [&](Problem &p) {
        // An index is checked only if its output is wanted, so col may hold anything when colstat
        // is NULL. The basis itself is required even when both outputs are NULL.
        if (rowstat)
            check_index("row", row, p.model.nrows());
        if (colstat)
            check_index("column", col, p.model.ncols());
        const BasisInput b = current_basis(p);
        if (rowstat)
            *rowstat = slack_status(p.model.rowtype[row], b.rowstat[size_t(row)]);
        if (colstat)
            *colstat = b.colstat[static_cast<size_t>(col)];
    });
}
