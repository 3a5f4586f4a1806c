// The current basis and the tableau: KRVNgetbasis/loadbasis (and their presolved-numbering
// twins, identical under the identity presolve), KRVNgetbasisval, KRVNgetpivotorder, KRVNpivot,
// KRVNgetpivots, dense and sparse KRVNftran/KRVNbtran, and the presolve maps.
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/analysis.h"
#include "core/problem.h"
#include "core/text.h"
#include "solve/backend_model.h"
#include "store/args.h"

namespace krvn {

BasisInput current_basis(const Problem &p) {
    const Results &r = p.results;
    if (!r.basis_available()) fail(kState, "no basis available");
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

std::unique_ptr<Tableau> open_tableau(const BasisInput &b) {
    std::string error;
    std::unique_ptr<Tableau> t = Tableau::open(b.job.input, b.colstat, b.rowstat, error);
    if (!t) fail(kNumerical, "%s", error.c_str());
    return t;
}

int slack_status(char rowtype, int s) {
    if (s != kBasisLower && s != kBasisUpper) return s;
    return rowtype == 'R' && s == kBasisLower ? kBasisUpper : kBasisLower;
}

int activity_status(char rowtype, int s) {
    if (s != kBasisLower && s != kBasisUpper) return s;
    switch (rowtype) {
    case 'L': return kBasisUpper;
    case 'R': return s == kBasisLower ? kBasisUpper : kBasisLower;
    case 'N': return kBasisSuperbasic;
    default: return kBasisLower;  // 'G', 'E'
    }
}

void check_simplex_index(const char *what, int k, const Tableau &t) {
    if (k < 0 || k >= t.nvars())
        fail(kInvalid, "%s %d out of range [0,%d)", what, k, t.nvars());
}

namespace {

int get_basis(KRVNprob prob, const char *fn, int *rowstat, int64_t nrowstat, int *colstat,
              int64_t ncolstat) {
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const int64_t rcap = output("rowstat", rowstat, nrowstat);
        const int64_t ccap = output("colstat", colstat, ncolstat);
        if (!p.results.basis_available()) fail(kState, "no basis available");
        const SolveOutput &o = p.results.last;
        if (static_cast<int>(o.rowstat.size()) != p.model.nrows() ||
            static_cast<int>(o.colstat.size()) != p.model.ncols())
            fail(kState, "no basis available");
        const int64_t nr = std::min<int64_t>(rcap, o.rowstat.size());
        for (int64_t i = 0; rowstat && i < nr; ++i)
            rowstat[i] = slack_status(p.model.rowtype[i], o.rowstat[i]);
        if (colstat)
            std::copy_n(o.colstat.begin(), std::min<int64_t>(ccap, o.colstat.size()), colstat);
    });
}

void check_codes(const char *name, const int *codes, int n, int &basic) {
    for (int k = 0; k < n; ++k) {
        if (codes[k] < kBasisLower || codes[k] > kBasisSuperbasic)
            fail(kInvalid, "%s[%d] = %d is not a basis status (0 to 3)", name, k, codes[k]);
        basic += codes[k] == kBasisBasic;
    }
}

int load_basis(KRVNprob prob, const char *fn, const int *rowstat, int64_t nrowstat,
               const int *colstat, int64_t ncolstat) {
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        const int m = p.model.nrows(), n = p.model.ncols();
        input("rowstat", rowstat, nrowstat, m);
        input("colstat", colstat, ncolstat, n);
        int basic = 0;
        check_codes("rowstat", rowstat, m, basic);
        check_codes("colstat", colstat, n, basic);
        if (basic != m)
            fail(kInvalid, "the basis has %d basic entries, the problem %d rows", basic, m);
        std::vector<int> rows(static_cast<size_t>(m));
        for (int i = 0; i < m; ++i) rows[i] = activity_status(p.model.rowtype[i], rowstat[i]);
        p.results.load_basis(std::vector<int>(colstat, colstat + n), std::move(rows));
    });
}

int pivot_order(KRVNprob prob, const char *fn, int *order, int64_t norder) {
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const BasisInput b = current_basis(p);
        int *out = full_output("order", order, norder, b.job.input.nrows);
        if (!out) fail(kInvalid, "order is NULL");
        const std::unique_ptr<Tableau> t = open_tableau(b);
        std::copy(t->order().begin(), t->order().end(), out);
    });
}

// Dense solve with B (ftran) or B^T (btran) in place.
int factor_solve(KRVNprob prob, const char *fn, bool transpose, double *vec, int64_t nvec) {
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const BasisInput b = current_basis(p);
        const int m = b.job.input.nrows;
        input("vec", vec, nvec, m);
        for (int i = 0; i < m; ++i) check_number("vec entry", vec[i]);
        const std::unique_ptr<Tableau> t = open_tableau(b);
        std::vector<double> v(vec, vec + m);
        if (!(transpose ? t->btran(v) : t->ftran(v))) fail(kNumerical, "the basis solve failed");
        std::copy(v.begin(), v.end(), vec);
    });
}

int sparse_solve(KRVNprob prob, const char *fn, bool transpose, double *dense, int64_t ndense,
                 int *ind, int64_t nind, int *nz) {
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const BasisInput b = current_basis(p);
        const int m = b.job.input.nrows;
        input("dense", dense, ndense, m);
        if (!nz) fail(kInvalid, "nz is NULL");
        if (*nz < 0 || *nz > m) fail(kInvalid, "nz %d out of range [0,%d]", *nz, m);
        input("ind", ind, nind, *nz);
        for (int k = 0; k < *nz; ++k) check_index("non-zero index", ind[k], m);
        for (int i = 0; i < m; ++i) check_number("dense entry", dense[i]);
        const std::unique_ptr<Tableau> t = open_tableau(b);
        std::vector<double> v(dense, dense + m);
        if (!(transpose ? t->btran(v) : t->ftran(v))) fail(kNumerical, "the basis solve failed");
        std::vector<int> nonzeros;
        for (int i = 0; i < m; ++i)
            if (v[i] != 0.0) nonzeros.push_back(i);
        if (static_cast<int64_t>(nonzeros.size()) > nind)
            fail(kInvalid, "size of 'ind' (%lld) is smaller than the result's non-zeros (%zu)",
                 static_cast<long long>(nind), nonzeros.size());
        std::copy(v.begin(), v.end(), dense);
        std::copy(nonzeros.begin(), nonzeros.end(), ind);
        *nz = static_cast<int>(nonzeros.size());
    });
}

int pivots(KRVNprob prob, const char *fn, int enter, int *outlist, int64_t noutlist, double *x,
           int64_t nx, double *objval, int *npiv, int maxpiv) {
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const BasisInput b = current_basis(p);
        const SolveInput &in = b.job.input;
        const int64_t lcap = output("outlist", outlist, noutlist);
        if (maxpiv < 0) fail(kInvalid, "negative maxpiv (%d)", maxpiv);
        const int nv = in.nrows + in.ncols;
        double *xs = full_output("x", x, nx, nv);
        const std::unique_ptr<Tableau> t = open_tableau(b);
        check_simplex_index("entering variable", enter, *t);
        if (t->position(enter) >= 0) fail(kInvalid, "entering variable %d is basic", enter);
        std::vector<int> leaving;
        const double step = t->ratio_test(enter, leaving);
        if (npiv) *npiv = static_cast<int>(leaving.size());
        const int64_t nout = std::min<int64_t>({lcap, maxpiv, (int64_t)leaving.size()});
        if (outlist) std::copy_n(leaving.begin(), nout, outlist);
        if (!xs && !objval) return;
        // The basic solution after the step (unchanged when the step is unbounded).
        std::vector<double> v = t->values();
        if (step < 1e20) {
            const double s = t->entering_sign(enter) * step;
            const std::vector<double> d = t->direction(enter);
            v[enter] += s;
            for (int k = 0; k < in.nrows; ++k) v[t->order()[k]] += s * d[k];
        }
        double obj = in.objconst;
        for (int j = 0; j < in.ncols; ++j) obj += in.obj[j] * v[in.nrows + j];
        if (objval) *objval = step < 1e20 ? obj : -in.sense * 1e20;
        if (xs) {
            // Rows are reported as slacks rhs - activity, as in the solution vectors.
            for (int i = 0; i < in.nrows; ++i)
                xs[i] = row_rhs(in, i) - v[i];
            std::copy(v.begin() + in.nrows, v.end(), xs + in.nrows);
        }
    });
}

int presolve_map(KRVNprob prob, const char *fn, int *rowmap, int64_t nrowmap, int *colmap,
                 int64_t ncolmap) {
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const int64_t rcap = output("rowmap", rowmap, nrowmap);
        const int64_t ccap = output("colmap", colmap, ncolmap);
        fill_range(rowmap, rcap, 0, p.model.nrows(), [](int i) { return i; });
        fill_range(colmap, ccap, 0, p.model.ncols(), [](int j) { return j; });
    });
}

// Identity presolve: a solution vector is the same in both numberings.
int copy_solution(KRVNprob prob, const char *fn, const double *from, int64_t nfrom, double *to,
                  int64_t nto) {
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const int n = p.model.ncols();
        input("solution", from, nfrom, n);
        double *out = full_output("result", to, nto, n);
        if (out) std::copy(from, from + n, out);
    });
}

}  // namespace
}  // namespace krvn

using namespace krvn;

int KRVNgetbasis(KRVNprob prob, int *rowstat, int *colstat) {
    return get_basis(prob, "KRVNgetbasis", rowstat, rowstat ? INT64_MAX : 0, colstat,
                     colstat ? INT64_MAX : 0);
}

int KRVNgetbasis_witharraysizes(KRVNprob prob, int *rowstat, int64_t nrowstat, int *colstat,
                                int64_t ncolstat) {
    return get_basis(prob, "KRVNgetbasis_witharraysizes", rowstat, nrowstat, colstat, ncolstat);
}

int KRVNgetpresolvebasis(KRVNprob prob, int *rowstat, int *colstat) {
    return get_basis(prob, "KRVNgetpresolvebasis", rowstat, rowstat ? INT64_MAX : 0, colstat,
                     colstat ? INT64_MAX : 0);
}

int KRVNgetpresolvebasis_witharraysizes(KRVNprob prob, int *rowstat, int64_t nrowstat,
                                        int *colstat, int64_t ncolstat) {
    return get_basis(prob, "KRVNgetpresolvebasis_witharraysizes", rowstat, nrowstat, colstat,
                     ncolstat);
}

int KRVNloadbasis(KRVNprob prob, const int *rowstat, const int *colstat) {
    return load_basis(prob, "KRVNloadbasis", rowstat, rowstat ? INT64_MAX : 0, colstat,
                      colstat ? INT64_MAX : 0);
}

int KRVNloadbasis_witharraysizes(KRVNprob prob, const int *rowstat, int64_t nrowstat,
                                 const int *colstat, int64_t ncolstat) {
    return load_basis(prob, "KRVNloadbasis_witharraysizes", rowstat, nrowstat, colstat,
                      ncolstat);
}

int KRVNloadpresolvebasis(KRVNprob prob, const int *rowstat, const int *colstat) {
    return load_basis(prob, "KRVNloadpresolvebasis", rowstat, rowstat ? INT64_MAX : 0, colstat,
                      colstat ? INT64_MAX : 0);
}

int KRVNloadpresolvebasis_witharraysizes(KRVNprob prob, const int *rowstat, int64_t nrowstat,
                                         const int *colstat, int64_t ncolstat) {
    return load_basis(prob, "KRVNloadpresolvebasis_witharraysizes", rowstat, nrowstat, colstat,
                      ncolstat);
}

int KRVNgetbasisval(KRVNprob prob, int row, int col, int *rowstat, int *colstat) {
    return problem_call(prob, "KRVNgetbasisval", Access::Query, [&](Problem &p) {
        if (rowstat) check_index("row", row, p.model.nrows());
        if (colstat) check_index("column", col, p.model.ncols());
        const BasisInput b = current_basis(p);
        if (rowstat) *rowstat = slack_status(p.model.rowtype[row], b.rowstat[size_t(row)]);
        if (colstat) *colstat = b.colstat[static_cast<size_t>(col)];
    });
}

int KRVNgetpivotorder(KRVNprob prob, int *order) {
    return pivot_order(prob, "KRVNgetpivotorder", order, order ? INT64_MAX : 0);
}

int KRVNgetpivotorder_witharraysizes(KRVNprob prob, int *order, int64_t norder) {
    return pivot_order(prob, "KRVNgetpivotorder_witharraysizes", order, norder);
}

int KRVNpivot(KRVNprob prob, int enter, int leave) {
    return problem_call(prob, "KRVNpivot", Access::Change, [&](Problem &p) {
        const BasisInput b = current_basis(p);
        const std::unique_ptr<Tableau> t = open_tableau(b);
        check_simplex_index("entering variable", enter, *t);
        check_simplex_index("leaving variable", leave, *t);
        if (t->position(enter) >= 0) fail(kInvalid, "entering variable %d is basic", enter);
        if (t->position(leave) < 0) fail(kInvalid, "leaving variable %d is not basic", leave);
        BasisInput next;
        next.job = b.job;
        if (!t->pivot(enter, leave, next.colstat, next.rowstat))
            fail(kInvalid, "variable %d does not move along variable %d: the basis would be "
                 "singular", leave, enter);
        std::string error;
        if (!Tableau::open(next.job.input, next.colstat, next.rowstat, error))
            fail(kInvalid, "the new basis cannot be factorised: %s", error.c_str());
        p.results.load_basis(std::move(next.colstat), std::move(next.rowstat));
    });
}

int KRVNgetpivots(KRVNprob prob, int enter, int *outlist, double *x, double *objval, int *npiv,
                  int maxpiv) {
    return pivots(prob, "KRVNgetpivots", enter, outlist, outlist ? INT64_MAX : 0, x,
                  x ? INT64_MAX : 0, objval, npiv, maxpiv);
}

int KRVNgetpivots_witharraysizes(KRVNprob prob, int enter, int *outlist, int64_t noutlist,
                                 double *x, int64_t nx, double *objval, int *npiv, int maxpiv) {
    return pivots(prob, "KRVNgetpivots_witharraysizes", enter, outlist, noutlist, x, nx, objval,
                  npiv, maxpiv);
}

int KRVNftran(KRVNprob prob, double *vec) {
    return factor_solve(prob, "KRVNftran", false, vec, vec ? INT64_MAX : 0);
}

int KRVNftran_witharraysizes(KRVNprob prob, double *vec, int64_t nvec) {
    return factor_solve(prob, "KRVNftran_witharraysizes", false, vec, nvec);
}

int KRVNbtran(KRVNprob prob, double *vec) {
    return factor_solve(prob, "KRVNbtran", true, vec, vec ? INT64_MAX : 0);
}

int KRVNbtran_witharraysizes(KRVNprob prob, double *vec, int64_t nvec) {
    return factor_solve(prob, "KRVNbtran_witharraysizes", true, vec, nvec);
}

int KRVNsparseftran_witharraysizes(KRVNprob prob, double *dense, int64_t ndense, int *ind,
                                   int64_t nind, int *nz) {
    return sparse_solve(prob, "KRVNsparseftran_witharraysizes", false, dense, ndense, ind, nind,
                        nz);
}

int KRVNsparsebtran_witharraysizes(KRVNprob prob, double *dense, int64_t ndense, int *ind,
                                   int64_t nind, int *nz) {
    return sparse_solve(prob, "KRVNsparsebtran_witharraysizes", true, dense, ndense, ind, nind,
                        nz);
}

int KRVNgetpresolvemap(KRVNprob prob, int *rowmap, int *colmap) {
    return presolve_map(prob, "KRVNgetpresolvemap", rowmap, rowmap ? INT64_MAX : 0, colmap,
                        colmap ? INT64_MAX : 0);
}

int KRVNgetpresolvemap_witharraysizes(KRVNprob prob, int *rowmap, int64_t nrowmap, int *colmap,
                                      int64_t ncolmap) {
    return presolve_map(prob, "KRVNgetpresolvemap_witharraysizes", rowmap, nrowmap, colmap,
                        ncolmap);
}

int KRVNpresolvesol_witharraysizes(KRVNprob prob, const double *origx, int64_t norigx,
                                   double *prex, int64_t nprex) {
    return copy_solution(prob, "KRVNpresolvesol_witharraysizes", origx, norigx, prex, nprex);
}

int KRVNpostsolvesol_witharraysizes(KRVNprob prob, const double *prex, int64_t nprex,
                                    double *origx, int64_t norigx) {
    return copy_solution(prob, "KRVNpostsolvesol_witharraysizes", prex, nprex, origx, norigx);
}

namespace krvn {
namespace {

constexpr int kMaxDenseRows = 2000;  // two-norm estimates keep the matrix dense

// A square matrix given by its columns.
using ColumnFn = std::function<std::vector<double>(int)>;

// One-norm (norm 1), infinity-norm (0) or two-norm estimate (2) of the m x m matrix.
double matrix_norm(int m, const ColumnFn &col, int norm) {
    if (m == 0) return 0.0;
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
    std::vector<std::vector<double>> cols(static_cast<size_t>(m));
    for (int k = 0; k < m; ++k) cols[k] = col(k);
    // Power iteration on M'M: the largest singular value of M.
    std::vector<double> v(static_cast<size_t>(m), 1.0 / std::sqrt(double(m)));
    std::vector<double> w(static_cast<size_t>(m));
    double sigma = 0.0;
    for (int it = 0; it < 100; ++it) {
        std::fill(w.begin(), w.end(), 0.0);
        for (int k = 0; k < m; ++k)
            for (int i = 0; i < m; ++i) w[i] += cols[k][i] * v[k];
        double nv = 0.0;
        for (int k = 0; k < m; ++k) {
            double s = 0.0;
            for (int i = 0; i < m; ++i) s += cols[k][i] * w[i];
            v[k] = s;
            nv += s * s;
        }
        nv = std::sqrt(nv);
        if (nv == 0.0) return 0.0;
        for (double &e : v) e /= nv;
        const double next = std::sqrt(nv);
        if (std::fabs(next - sigma) <= 1e-12 * next) return next;
        sigma = next;
    }
    return sigma;
}

double largest_entry(int m, const ColumnFn &col) {
    double best = 0.0;
    for (int k = 0; k < m; ++k)
        for (double e : col(k)) best = std::max(best, std::fabs(e));
    return best;
}

}  // namespace
}  // namespace krvn

// The backend keeps the problem unscaled for these purposes: scaled and unscaled values agree.
int KRVNbasisstability(KRVNprob prob, int type, int norm, int scaled, double *value) {
    (void)scaled;
    return problem_call(prob, "KRVNbasisstability", Access::Query, [&](Problem &p) {
        if (type < 0 || type > 2) fail(kInvalid, "type %d is not 0, 1 or 2", type);
        if (norm < 0 || norm > 2) fail(kInvalid, "norm %d is not 0, 1 or 2", norm);
        if (!value) fail(kInvalid, "value is NULL");
        const BasisInput b = current_basis(p);
        const std::unique_ptr<Tableau> t = open_tableau(b);
        const int m = t->nrows();
        const ColumnFn basis = [&](int k) { return t->basis_column(k); };
        const ColumnFn inverse = [&](int k) {
            std::vector<double> e(size_t(m), 0.0);
            e[k] = 1.0;
            if (!t->ftran(e)) fail(kNumerical, "the basis solve failed");
            return e;
        };
        if (type == 1) *value = largest_entry(m, inverse);
        else if (type == 2) *value = largest_entry(m, basis);
        else *value = matrix_norm(m, basis, norm) * matrix_norm(m, inverse, norm);
    });
}

namespace {

int presolverow(KRVNprob prob, const char *fn, char rowtype, int norig, const int *origcolind,
                int64_t norigcolind, const double *origrowcoef, int64_t norigrowcoef,
                double origrhs, int maxcoefs, int *ncoefs, int *colind, int64_t ncolind,
                double *rowcoef, int64_t nrowcoef, double *rhs, int *status) {
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        if (rowtype != 'L' && rowtype != 'G' && rowtype != 'E')
            fail(kInvalid, "row type '%s' is not 'L', 'G' or 'E'", utf8_char(&rowtype).c_str());
        check_count("norig", norig);
        if (maxcoefs < 0) fail(kInvalid, "negative maxcoefs (%d)", maxcoefs);
        input("origcolind", origcolind, norigcolind, norig);
        input("origrowcoef", origrowcoef, norigrowcoef, norig);
        const int64_t ccap = output("colind", colind, ncolind);
        const int64_t vcap = output("rowcoef", rowcoef, nrowcoef);
        check_number("origrhs", origrhs);
        const int n = p.model.ncols();
        std::vector<double> merged(size_t(n), 0.0);
        std::vector<int> order;
        for (int k = 0; k < norig; ++k) {
            check_index("column", origcolind[k], n);
            check_number("coefficient", origrowcoef[k]);
            if (merged[origcolind[k]] == 0.0) order.push_back(origcolind[k]);
            merged[origcolind[k]] += origrowcoef[k];
        }
        std::sort(order.begin(), order.end());
        order.erase(std::unique(order.begin(), order.end()), order.end());
        std::vector<int> cols;
        for (int j : order)
            if (merged[j] != 0.0) cols.push_back(j);
        if (ncoefs) *ncoefs = static_cast<int>(cols.size());
        const int64_t m = std::min<int64_t>({maxcoefs, n, (int64_t)cols.size()});
        for (int64_t k = 0; k < m; ++k) {
            if (colind && k < ccap) colind[k] = cols[k];
            if (rowcoef && k < vcap) rowcoef[k] = merged[cols[k]];
        }
        if (rhs) *rhs = origrhs;
        if (status) *status = 0;
    });
}

}  // namespace

int KRVNpresolverow(KRVNprob prob, char rowtype, int norig, const int *origcolind,
                    const double *origrowcoef, double origrhs, int maxcoefs, int *ncoefs,
                    int *colind, double *rowcoef, double *rhs, int *status) {
    return presolverow(prob, "KRVNpresolverow", rowtype, norig, origcolind,
                       sized(origcolind, norig), origrowcoef, sized(origrowcoef, norig), origrhs,
                       maxcoefs, ncoefs, colind, sized(colind, maxcoefs), rowcoef,
                       sized(rowcoef, maxcoefs), rhs, status);
}

int KRVNpresolverow_witharraysizes(KRVNprob prob, char rowtype, int norig, const int *origcolind,
                                   int64_t norigcolind, const double *origrowcoef,
                                   int64_t norigrowcoef, double origrhs, int maxcoefs,
                                   int *ncoefs, int *colind, int64_t ncolind, double *rowcoef,
                                   int64_t nrowcoef, double *rhs, int *status) {
    return presolverow(prob, "KRVNpresolverow_witharraysizes", rowtype, norig, origcolind,
                       norigcolind, origrowcoef, norigrowcoef, origrhs, maxcoefs, ncoefs, colind,
                       ncolind, rowcoef, nrowcoef, rhs, status);
}
