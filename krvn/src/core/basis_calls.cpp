// The current basis and the tableau: KRVNgetbasis/loadbasis (and their presolved-numbering
// twins, identical under the identity presolve), KRVNgetbasisval, KRVNgetpivotorder, KRVNpivot,
// KRVNgetpivots, dense and sparse KRVNftran/KRVNbtran, and the presolve maps.
#include <algorithm>
#include <cmath>

#include "core/analysis.h"
#include "core/problem.h"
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
        if (rowstat)
            std::copy_n(o.rowstat.begin(), std::min<int64_t>(rcap, o.rowstat.size()), rowstat);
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
        p.results.load_basis(std::vector<int>(colstat, colstat + n),
                             std::vector<int>(rowstat, rowstat + m));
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
        if (rowstat) *rowstat = b.rowstat[static_cast<size_t>(row)];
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
