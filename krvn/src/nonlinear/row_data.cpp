// Per-row and per-column data of the nonlinear store: row status bits, row penalty weights and
// initial values of the columns.
//
// The per-row vectors are sized lazily (empty = every row at its default). Row weights are kept
// so that a zero entry means "default weight 1": a weight w set by the caller is stored as -w
// (with its sign bit set, so that a weight of 0 is stored as -0.0).
#include <cmath>

#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "nonlinear/evaluate.h"
#include "store/args.h"

using namespace krvn;

namespace {

// Relies on the vector being either empty or one entry per row, and on the caller having checked
// the row index.
int row_status(const Model &m, int row) {
    const std::vector<int> &v = m.nlp.row_status;
    return v.empty() ? 0 : v[static_cast<size_t>(row)];
}

void set_row_status(Model &m, int row, int status) {
    std::vector<int> &v = m.nlp.row_status;
    if (v.empty()) {
        // Writing the default to an empty vector would change nothing, so nothing is allocated.
        if (status == 0) return;
        v.assign(static_cast<size_t>(m.nrows()), 0);
    }
    v[static_cast<size_t>(row)] = status;
}

// The sign bit is tested rather than w < 0, because a stored -0.0 is not less than 0 and would be
// read as the default. Stored -2.5 reads as 2.5, -0.0 as 0 and +0.0 as 1.
double row_weight(const Model &m, int row) {
    const std::vector<double> &v = m.nlp.row_weight;
    if (v.empty()) return 1.0;
    const double w = v[static_cast<size_t>(row)];
    return std::signbit(w) ? -w : 1.0;
}

// A NULL weight restores the default. On an empty vector that needs no work; otherwise the entry
// becomes +0.0, whose clear sign bit row_weight() reads as 1.
void set_row_weight(Model &m, int row, const double *weight) {
    std::vector<double> &v = m.nlp.row_weight;
    if (v.empty()) {
        if (!weight) return;
        v.assign(static_cast<size_t>(m.nrows()), 0.0);
    }
    v[static_cast<size_t>(row)] = weight ? -*weight : 0.0;
}

// A NULL status resets the row to 0. The value is stored as given, without a check of its bits.
void chgrowstatus(Problem &p, int row, const int *status) {
    check_index("row", row, p.model.nrows());
    set_row_status(p.model, row, status ? *status : 0);
}

void getrowstatus(Problem &p, int row, int *status) {
    check_index("row", row, p.model.nrows());
    if (!status) fail(kInvalid, "status is NULL");
    *status = row_status(p.model, row);
}

void chgrowwt(Problem &p, int row, const double *weight) {
    check_index("row", row, p.model.nrows());
    // Written as a negated test so that NaN, which fails the comparison, is rejected too. A
    // negative weight would be stored with a clear sign bit and read back as 1.
    if (weight && !(*weight >= 0 && std::isfinite(*weight)))
        fail(kInvalid, "weight %g is not a finite number >= 0", *weight);
    set_row_weight(p.model, row, weight);
}

void getrowwt(Problem &p, int row, double *weight) {
    check_index("row", row, p.model.nrows());
    if (!weight) fail(kInvalid, "weight is NULL");
    *weight = row_weight(p.model, row);
}

// Sets the initial values of the listed columns and leaves those of other columns as they were. If
// a column is listed twice, its last value stays.
int setinitval(const char *fn, KRVNprob prob, int n, const int *colind, int64_t ncolind,
               const double *initial, int64_t ninitial) {
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        Model &m = p.model;
        check_count("column count", n);
        input("colind", colind, ncolind, n);
        input("initial", initial, ninitial, n);
        // The whole input is checked before the first write, so a bad entry at the end does not
        // leave the earlier ones applied. Non-finite values are refused, which also keeps NaN free
        // as the mark of a column without an initial value.
        for (int k = 0; k < n; ++k) {
            check_index("column", colind[k], m.ncols());
            if (!std::isfinite(initial[k]))
                fail(kInvalid, "initial value %g of column %d is not a finite number",
                     initial[k], colind[k]);
        }
        // Returns before the vector is allocated, so an empty call leaves it empty.
        if (n == 0) return;
        std::vector<double> &iv = m.nlp.initial_value;
        // The first use creates one entry per column, with NaN where no value has been given.
        if (iv.empty()) iv.assign(static_cast<size_t>(m.ncols()), std::nan(""));
        for (int k = 0; k < n; ++k) iv[static_cast<size_t>(colind[k])] = initial[k];
    });
}

// Replaces the whole vector, so values set earlier through setinitval() are lost.
void setcurrentiv(Problem &p) { p.model.nlp.initial_value = nl::current_point(p); }

}  // namespace

// The calls on a KNLPprob and on a KRVNprob share one body for each operation and differ in the
// handle they unwrap and the name they pass on. Changes to status and weight ask for structural
// access, the getters for query access only.
int KNLPchgrowstatus(KNLPprob nlp, int row, const int *status) {
    return nlp_call(nlp, "KNLPchgrowstatus", Access::Structural,
                    [&](Problem &p) { chgrowstatus(p, row, status); });
}

int KRVNslpchgrowstatus(KRVNprob prob, int row, const int *status) {
    return problem_call(prob, "KRVNslpchgrowstatus", Access::Structural,
                        [&](Problem &p) { chgrowstatus(p, row, status); });
}

int KNLPgetrowstatus(KNLPprob nlp, int row, int *status) {
    return nlp_call(nlp, "KNLPgetrowstatus", Access::Query,
                    [&](Problem &p) { getrowstatus(p, row, status); });
}

int KRVNslpgetrowstatus(KRVNprob prob, int row, int *status) {
    return problem_call(prob, "KRVNslpgetrowstatus", Access::Query,
                        [&](Problem &p) { getrowstatus(p, row, status); });
}

// A NULL weight returns the row to the default weight of 1, while a weight of 0 is kept as a real
// value.
int KNLPchgrowwt(KNLPprob nlp, int row, const double *weight) {
    return nlp_call(nlp, "KNLPchgrowwt", Access::Structural,
                    [&](Problem &p) { chgrowwt(p, row, weight); });
}

int KRVNslpchgrowwt(KRVNprob prob, int row, const double *weight) {
    return problem_call(prob, "KRVNslpchgrowwt", Access::Structural,
                        [&](Problem &p) { chgrowwt(p, row, weight); });
}

int KNLPgetrowwt(KNLPprob nlp, int row, double *weight) {
    return nlp_call(nlp, "KNLPgetrowwt", Access::Query,
                    [&](Problem &p) { getrowwt(p, row, weight); });
}

int KRVNslpgetrowwt(KRVNprob prob, int row, double *weight) {
    return problem_call(prob, "KRVNslpgetrowwt", Access::Query,
                        [&](Problem &p) { getrowwt(p, row, weight); });
}

// This form has no array sizes from the caller, so they are derived from the pointers and n; the
// _witharraysizes form passes on the sizes it is given.
int KRVNnlpsetinitval(KRVNprob prob, int n, const int *colind, const double *initial) {
    return setinitval("KRVNnlpsetinitval", prob, n, colind, sized(colind, n), initial,
                      sized(initial, n));
}

int KRVNnlpsetinitval_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                                     const double *initial, int64_t ninitial) {
    return setinitval("KRVNnlpsetinitval_witharraysizes", prob, n, colind, ncolind, initial,
                      ninitial);
}

// Asks for change access, as setinitval() does, not for the structural access of the row setters.
int KRVNnlpsetcurrentiv(KRVNprob prob) {
    return problem_call(prob, "KRVNnlpsetcurrentiv", Access::Change, [](Problem &p) { setcurrentiv(p); });
}

int KNLPsetcurrentiv(KNLPprob nlp) {
    return nlp_call(nlp, "KNLPsetcurrentiv", Access::Change, [](Problem &p) { setcurrentiv(p); });
}
