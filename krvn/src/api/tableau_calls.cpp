// The tableau of the current basis: KRVNgetpivotorder, KRVNpivot, KRVNgetpivots, dense and
// sparse KRVNftran/KRVNbtran, KRVNbasisstability.
#include "api/analysis.h"
#include "core/frame.h"
#include "core/problem.h"
#include "solve/backend_model.h"
#include "store/args.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace krvn {
namespace {

// Variable indices count the rows first, then the columns, here and in the calls below. The output
// array is checked against the row count before the tableau is opened, so a missing or short array
// is refused without that work.
int pivot_order(KRVNprob prob, const char *fn, int *order, int64_t norder)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const BasisInput b = current_basis(p);
        int *out = full_output("order", order, norder, b.job.input.nrows);
        if (!out)
            fail(kInvalid, "order is NULL");
        const std::unique_ptr<Tableau> t = open_tableau(b);
        std::copy(t->order().begin(), t->order().end(), out);
    });
}

// Dense solve with B (ftran) or B^T (btran) in place.
int factor_solve(KRVNprob prob, const char *fn, bool transpose, double *vec, int64_t nvec)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const BasisInput b = current_basis(p);
        const int m = b.job.input.nrows;
        input("vec", vec, nvec, m);
        for (int i = 0; i < m; ++i)
            check_number("vec entry", vec[i]);
        // The solve runs on a copy, so a solve that fails leaves the caller's vector as it was.
        const std::unique_ptr<Tableau> t = open_tableau(b);
        std::vector<double> v(vec, vec + m);
        if (!(transpose ? t->btran(v) : t->ftran(v)))
            fail(kNumerical, "the basis solve failed");
        std::copy(v.begin(), v.end(), vec);
    });
}

// Solves like factor_solve and then lists the positions of the non-zeros. nz is read as the length
// of the incoming index list and overwritten with the length of the resulting one.
int sparse_solve(KRVNprob prob, const char *fn, bool transpose, double *dense, int64_t ndense,
                 int *ind, int64_t nind, int *nz)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const BasisInput b = current_basis(p);
        const int m = b.job.input.nrows;
        input("dense", dense, ndense, m);
        if (!nz)
            fail(kInvalid, "nz is NULL");
        // This check has to precede the next two, since *nz is the length required of ind and the
        // bound of the loop that reads it.
        if (*nz < 0 || *nz > m)
            fail(kInvalid, "nz %d out of range [0,%d]", *nz, m);
        input("ind", ind, nind, *nz);
        for (int k = 0; k < *nz; ++k)
            check_index("non-zero index", ind[k], m);
        // The right-hand side is taken from all m entries of dense; the incoming index list is
        // range-checked but selects nothing.
        for (int i = 0; i < m; ++i)
            check_number("dense entry", dense[i]);
        const std::unique_ptr<Tableau> t = open_tableau(b);
        std::vector<double> v(dense, dense + m);
        if (!(transpose ? t->btran(v) : t->ftran(v)))
            fail(kNumerical, "the basis solve failed");
        // Only exact zeros are dropped, so a tiny rounding residue still counts as a non-zero. The
        // indices come out in ascending order.
        std::vector<int> nonzeros;
        for (int i = 0; i < m; ++i)
            if (v[i] != 0.0)
                nonzeros.push_back(i);
        // A result can have more non-zeros than its input: with nz 1 on entry, nind 2 and three
        // non-zeros in the result, the call fails here. The check comes before the copies, so
        // dense, ind and nz are then unchanged.
        if (static_cast<int64_t>(nonzeros.size()) > nind)
            fail(kInvalid, "size of 'ind' (%lld) is smaller than the result's non-zeros (%zu)",
                 static_cast<long long>(nind), nonzeros.size());
        std::copy(v.begin(), v.end(), dense);
        std::copy(nonzeros.begin(), nonzeros.end(), ind);
        *nz = static_cast<int>(nonzeros.size());
    });
}

// Runs the ratio test for a nonbasic variable and reports the candidates to leave, with the
// solution and objective the step would lead to. The basis itself is not changed; KRVNpivot does
// that.
int pivots(KRVNprob prob, const char *fn, int enter, int *outlist, int64_t noutlist, double *x,
           int64_t nx, double *objval, int *npiv, int maxpiv)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const BasisInput b = current_basis(p);
        const SolveInput &in = b.job.input;
        const int64_t lcap = output("outlist", outlist, noutlist);
        if (maxpiv < 0)
            fail(kInvalid, "negative maxpiv (%d)", maxpiv);
        const int nv = in.nrows + in.ncols;
        double *xs = full_output("x", x, nx, nv);
        const std::unique_ptr<Tableau> t = open_tableau(b);
        check_simplex_index("entering variable", enter, *t);
        // A position of zero or more means the variable is in the basis, and a basic variable
        // cannot enter.
        if (t->position(enter) >= 0)
            fail(kInvalid, "entering variable %d is basic", enter);
        std::vector<int> leaving;
        const double step = t->ratio_test(enter, leaving);
        // The full number of candidates is reported even when fewer are written. With room for 5,
        // maxpiv 3 and 4 candidates, npiv is 4 and outlist receives 3.
        if (npiv)
            *npiv = static_cast<int>(leaving.size());
        const int64_t nout = std::min<int64_t>({lcap, maxpiv, (int64_t)leaving.size()});
        if (outlist)
            std::copy_n(leaving.begin(), nout, outlist);
        // The remaining work serves only x and objval, so it is skipped when neither is wanted.
        if (!xs && !objval)
            return;
        // The basic solution after the step (unchanged when the step is unbounded).
        std::vector<double> v = t->values();
        if (step < kInfinity) {
            // The ratio test gives a step length and the sign gives its direction. With sign -1
            // and step 2, s is -2: the entering variable drops by 2, and a basic variable whose
            // direction entry is 0.5 drops by 1.
            const double s = t->entering_sign(enter) * step;
            const std::vector<double> d = t->direction(enter);
            v[enter] += s;
            for (int k = 0; k < in.nrows; ++k)
                v[t->order()[k]] += s * d[k];
        }
        // Rows carry no cost, so only the entries of v after the first nrows enter the sum.
        double obj = in.objconst;
        for (int j = 0; j < in.ncols; ++j)
            obj += in.obj[j] * v[in.nrows + j];
        // For an unbounded step the objective is infinite in the improving direction: minus
        // infinity when sense is 1, plus infinity when it is -1.
        if (objval)
            *objval = step < kInfinity ? obj : -in.sense * kInfinity;
        if (xs) {
            // Rows are reported as slacks rhs - activity, as in the solution vectors.
            for (int i = 0; i < in.nrows; ++i)
                xs[i] = row_rhs(in, i) - v[i];
            std::copy(v.begin() + in.nrows, v.end(), xs + in.nrows);
        }
    });
}

}  // namespace
}  // namespace krvn

using namespace krvn;

int KRVNgetpivotorder(KRVNprob prob, int *order)
{
    return pivot_order(prob, "KRVNgetpivotorder", order, unsized(order));
}

int KRVNgetpivotorder_witharraysizes(KRVNprob prob, int *order, int64_t norder)
{
    return pivot_order(prob, "KRVNgetpivotorder_witharraysizes", order, norder);
}

// Swaps one basic variable for a nonbasic one. The new statuses are built in a separate BasisInput
// and stored last, so a refused pivot leaves the loaded basis in place.
int KRVNpivot(KRVNprob prob, int enter, int leave)
{
    return problem_call(prob, "KRVNpivot", Access::Change, [&](Problem &p) {
        const BasisInput b = current_basis(p);
        const std::unique_ptr<Tableau> t = open_tableau(b);
        check_simplex_index("entering variable", enter, *t);
        check_simplex_index("leaving variable", leave, *t);
        if (t->position(enter) >= 0)
            fail(kInvalid, "entering variable %d is basic", enter);
        if (t->position(leave) < 0)
            fail(kInvalid, "leaving variable %d is not basic", leave);
        BasisInput next;
        next.job.input = b.job.input;  // the store behind it stays with b
        next.job.objectives = b.job.objectives;
        if (!t->pivot(enter, leave, next.colstat, next.rowstat))
            fail(kInvalid,
                 "variable %d does not move along variable %d: the basis would be "
                 "singular",
                 leave, enter);
        // The new basis is opened once purely as a test, and the resulting tableau is discarded.
        // Only a basis that factorises reaches load_basis.
        std::string error;
        if (!Tableau::open(next.job.input, next.colstat, next.rowstat, error))
            fail(kInvalid, "the new basis cannot be factorised: %s", error.c_str());
        p.results.load_basis(std::move(next.colstat), std::move(next.rowstat));
    });
}

int KRVNgetpivots(KRVNprob prob, int enter, int *outlist, double *x, double *objval, int *npiv,
                  int maxpiv)
{
    return pivots(prob, "KRVNgetpivots", enter, outlist, unsized(outlist), x, unsized(x), objval,
                  npiv, maxpiv);
}

int KRVNgetpivots_witharraysizes(KRVNprob prob, int enter, int *outlist, int64_t noutlist,
                                 double *x, int64_t nx, double *objval, int *npiv, int maxpiv)
{
    return pivots(prob, "KRVNgetpivots_witharraysizes", enter, outlist, noutlist, x, nx, objval,
                  npiv, maxpiv);
}

int KRVNftran(KRVNprob prob, double *vec)
{
    return factor_solve(prob, "KRVNftran", false, vec, unsized(vec));
}

int KRVNftran_witharraysizes(KRVNprob prob, double *vec, int64_t nvec)
{
    return factor_solve(prob, "KRVNftran_witharraysizes", false, vec, nvec);
}

int KRVNbtran(KRVNprob prob, double *vec)
{
    return factor_solve(prob, "KRVNbtran", true, vec, unsized(vec));
}

int KRVNbtran_witharraysizes(KRVNprob prob, double *vec, int64_t nvec)
{
    return factor_solve(prob, "KRVNbtran_witharraysizes", true, vec, nvec);
}

int KRVNsparseftran_witharraysizes(KRVNprob prob, double *dense, int64_t ndense, int *ind,
                                   int64_t nind, int *nz)
{
    return sparse_solve(prob, "KRVNsparseftran_witharraysizes", false, dense, ndense, ind, nind,
                        nz);
}

int KRVNsparsebtran_witharraysizes(KRVNprob prob, double *dense, int64_t ndense, int *ind,
                                   int64_t nind, int *nz)
{
    return sparse_solve(prob, "KRVNsparsebtran_witharraysizes", true, dense, ndense, ind, nind, nz);
}

namespace krvn {
namespace {

// At this limit one matrix holds 4 million doubles, about 32 MB.
constexpr int kMaxDenseRows = 2000;  // two-norm estimates keep the matrix dense

// A square matrix given by its columns.
using ColumnFn = std::function<std::vector<double>(int)>;

// One-norm (norm 1), infinity-norm (0) or two-norm estimate (2) of the m x m matrix.
double matrix_norm(int m, const ColumnFn &col, int norm)
{
    // An empty matrix has norm 0. Without this return, the maximum of an empty rowsum would be
    // dereferenced below.
    if (m == 0)
        return 0.0;
    // Both norms come from one pass that holds a single column at a time. For columns (1,3) and
    // (2,-4) the column sums are 4 and 6 and the row sums 3 and 7, so the one-norm is 6 and the
    // infinity-norm 7.
    if (norm != 2) {
        double best = 0.0;
        std::vector<double> rowsum(static_cast<size_t>(m), 0.0);
        for (int k = 0; k < m; ++k) {
            const std::vector<double> c = col(k);
            double s = 0.0;
            for (int i = 0; i < m; ++i) {
                s += std::fabs(c[i]);
                rowsum[i] += std::fabs(c[i]);
            }
            best = std::max(best, s);
        }
        return norm == 1 ? best : *std::max_element(rowsum.begin(), rowsum.end());
    }
    if (m > kMaxDenseRows)
        fail(kUnsupported, "two-norm estimates are limited to %d rows", kMaxDenseRows);
    // Each iteration reads the matrix twice, and a column of the inverse costs a basis solve, so
    // the columns are computed once and kept.
    std::vector<std::vector<double>> cols(static_cast<size_t>(m));
    for (int k = 0; k < m; ++k)
        cols[k] = col(k);
    // Power iteration on M'M: the largest singular value of M.
    std::vector<double> v(static_cast<size_t>(m), 1.0 / std::sqrt(double(m)));
    std::vector<double> w(static_cast<size_t>(m));
    double sigma = 0.0;
    for (int it = 0; it < 100; ++it) {
        std::fill(w.begin(), w.end(), 0.0);
        for (int k = 0; k < m; ++k)
            for (int i = 0; i < m; ++i)
                w[i] += cols[k][i] * v[k];
        // v becomes M'w, which is M'M applied to the previous unit vector. Its length approaches
        // the square of the largest singular value, hence the second square root below. For the 1
        // x 1 matrix 3, w is 3, v is 9 and the estimate is 3.
        double nv = 0.0;
        for (int k = 0; k < m; ++k) {
            double s = 0.0;
            for (int i = 0; i < m; ++i)
                s += cols[k][i] * w[i];
            v[k] = s;
            nv += s * s;
        }
        nv = std::sqrt(nv);
        // This also keeps the normalisation below from dividing by zero.
        if (nv == 0.0)
            return 0.0;
        for (double &e : v)
            e /= nv;
        const double next = std::sqrt(nv);
        // The tolerance is relative, so it does not depend on the matrix's scale. As sigma starts
        // at 0, at least two iterations run before this can succeed.
        if (std::fabs(next - sigma) <= 1e-12 * next)
            return next;
        sigma = next;
    }
    // After 100 iterations the last estimate is returned even if it has not settled.
    return sigma;
}

// Largest absolute value of any entry, 0 for an empty matrix. Columns are requested one at a time,
// so the row limit of the two-norm does not apply.
double largest_entry(int m, const ColumnFn &col)
{
    double best = 0.0;
    for (int k = 0; k < m; ++k)
        for (double e : col(k))
            best = std::max(best, std::fabs(e));
    return best;
}

}  // namespace
}  // namespace krvn

// The backend keeps the problem unscaled for these purposes: scaled and unscaled values agree.
int KRVNbasisstability(KRVNprob prob, int type, int norm, int scaled, double *value)
{
    (void)scaled;
    // Type 0 gives the condition number, type 1 the largest entry of the inverse and type 2 the
    // largest entry of the basis matrix. The norm matters only for type 0 but must be in range for
    // the others too.
    return problem_call(prob, "KRVNbasisstability", Access::Query, [&](Problem &p) {
        if (type < 0 || type > 2)
            fail(kInvalid, "type %d is not 0, 1 or 2", type);
        if (norm < 0 || norm > 2)
            fail(kInvalid, "norm %d is not 0, 1 or 2", norm);
        if (!value)
            fail(kInvalid, "value is NULL");
        const BasisInput b = current_basis(p);
        const std::unique_ptr<Tableau> t = open_tableau(b);
        const int m = t->nrows();
        const ColumnFn basis = [&](int k) { return t->basis_column(k); };
        // Column k of the inverse is the solution of B y = e_k, so walking through the whole
        // inverse takes m solves.
        const ColumnFn inverse = [&](int k) {
            std::vector<double> e(size_t(m), 0.0);
            e[k] = 1.0;
            if (!t->ftran(e))
                fail(kNumerical, "the basis solve failed");
            return e;
        };
        // The condition number is the norm of B times the norm of its inverse. For a diagonal
        // basis with entries 2 and 4 the one-norms are 4 and 0.5, which gives 2.
        if (type == 1)
            *value = largest_entry(m, inverse);
        else if (type == 2)
            *value = largest_entry(m, basis);
        else
            *value = matrix_norm(m, basis, norm) * matrix_norm(m, inverse, norm);
    });
}
