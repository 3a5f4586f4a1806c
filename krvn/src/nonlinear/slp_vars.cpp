// SLP variable records of the columns, as far as the store keeps them: the determining row and
// the initial value. The other settings of a record belong to the SLP solve and are refused with
// "not supported yet" until it exists, so that nothing a caller sets is silently dropped.
#include <cmath>

#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "store/args.h"

using namespace krvn;

namespace {

// A row of -1 skips the index check, because it stands for having no determining row; KNLPdelvars
// stores the same value to clear one.
void check_det_row(const Model &m, int row) {
    if (row != -1) check_index("determining row", row, m.nrows());
}

// Checks every pair before storing the first, so a bad entry leaves the model as it was: with n =
// 3 and a bad rowind[2], columns colind[0] and colind[1] keep their old rows too.
void set_det_rows(Problem &p, int n, const int *colind, const int *rowind) {
    Model &m = p.model;
    for (int k = 0; k < n; ++k) {
        check_index("column", colind[k], m.ncols());
        check_det_row(m, rowind[k]);
    }
    for (int k = 0; k < n; ++k) m.nlp.set_det_row(colind[k], m.ncols(), rowind[k]);
}

}  // namespace

// A null pointer leaves that setting as it is. All checks and refusals come before the two stores
// at the end, so a call giving both a valid initial and a damp is refused without storing initial.
int KNLPchgvar(KNLPprob nlp, int col, const int *detrow, const double *initstepbound,
               const double *stepbound, const double *penalty, const double *damp,
               const double *initial, const double *value, const int *tolset, const int *history,
               const int *converged, const int *vartype) {
    return nlp_call(nlp, "KNLPchgvar", Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_index("column", col, m.ncols());
        if (detrow) check_det_row(m, *detrow);
        // NaN must not get in as a value, since KNLPdelvars writes NaN to mark the initial value
        // as unset.
        if (initial && !std::isfinite(*initial))
            fail(kInvalid, "initial value %g is not a finite number", *initial);
        // The pointers mix int and double, so they are held as void and only tested for null,
        // never read.
        const struct {
            const void *given;
            const char *name;
        } later[] = {{initstepbound, "initstepbound"}, {stepbound, "stepbound"},
                     {penalty, "penalty"},             {damp, "damp"},
                     {value, "value"},                 {tolset, "tolset"},
                     {history, "history"},             {converged, "converged"},
                     {vartype, "vartype"}};
        for (const auto &item : later)
            if (item.given) fail(kUnsupported, "setting '%s' is not supported yet", item.name);
        if (detrow) m.nlp.set_det_row(col, m.ncols(), *detrow);
        if (initial) m.nlp.set_initial_value(col, m.ncols(), *initial);
    });
}

// Resets the records of the listed columns; the columns themselves stay in the model.
int KNLPdelvars(KNLPprob nlp, int n, const int *cols) {
    return nlp_call(nlp, "KNLPdelvars", Access::Structural, [&](Problem &p) {
        Model &m = p.model;
        check_count("column count", n);
        // A null list is accepted when n is 0, as nothing is then read from it.
        if (n > 0 && !cols) fail(kInvalid, "cols is NULL");
        for (int k = 0; k < n; ++k) check_index("column", cols[k], m.ncols());
        for (int k = 0; k < n; ++k) {
            m.nlp.set_det_row(cols[k], m.ncols(), -1);
            m.nlp.set_initial_value(cols[k], m.ncols(), std::nan(""));
        }
    });
}

// The count and both array sizes are checked first, because set_det_rows indexes the arrays up to
// n - 1 without looking at their lengths.
int KRVNslpsetdetrow_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                                    const int *rowind, int64_t nrowind) {
    return problem_call(prob, "KRVNslpsetdetrow_witharraysizes", Access::Structural,
                        [&](Problem &p) {
        check_count("column count", n);
        input("colind", colind, ncolind, n);
        input("rowind", rowind, nrowind, n);
        set_det_rows(p, n, colind, rowind);
    });
}
