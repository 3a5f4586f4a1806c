// Curvature term of the SLP subproblems: exact sparse Hessian of the Lagrangian, quasi-Newton
// for user functions, convexified by a diagonal shift.
#include "slp/curvature.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/second_order.h"

namespace krvn {
namespace slp {

namespace {

template <class T> size_t z(T i) { return static_cast<size_t>(i); }

constexpr size_t kMaxQuasiNewton = 300;  // columns of the dense quasi-Newton matrix

void add_unique(std::vector<int> &v, int j) {
    if (std::find(v.begin(), v.end(), j) == v.end()) v.push_back(j);
}

}  // namespace

Curvature::Curvature(const NlProblem &nlp) : n_(nlp.ncols()), sense_(nlp.base().sense), nlp_(&nlp) {
    const SolveInput &b = nlp.base();
    for (int j = 0; j < n_; ++j)
        if (nlp.nonlinear_column(j)) cols_.push_back(j);
    if (cols_.empty()) return;

    // The pattern: structural second derivatives, objective Q, every covered diagonal, and the
    // quasi-Newton block over the columns of formulas without exact second derivatives.
    std::vector<nl::HessianEntry> entries;
    std::vector<int> qn_cols;
    const std::vector<NlRow> &rows = nlp.rows();
    exact_piece_.resize(rows.size());
    // A few hundred columns take a dense damped BFGS matrix over all of them: its steps are
    // quasi-Newton steps on the subspace the constraints leave, where an exact Hessian that is
    // indefinite on the whole space would be distorted by the shift. Beyond, the exact sparse
    // Hessian.
    const bool exact_mode = cols_.size() > kMaxQuasiNewton;
    if (!exact_mode) qn_cols = cols_;
    for (size_t k = 0; k < rows.size() && exact_mode; ++k) {
        for (const QTerm &t : rows[k].q) {
            entries.push_back({std::max(t.i, t.j), std::min(t.i, t.j), 1.0});
            has_exact_ = true;
        }
        for (const Piece &pc : rows[k].pieces) {
            const size_t before = entries.size();
            const bool exact = nl::hessian_pattern(pc.formula, pc.col, entries);
            exact_piece_[k].push_back(exact ? 1 : 0);
            if (exact) {
                has_exact_ |= entries.size() > before;
                continue;
            }
            for (int j : pc.vars) add_unique(qn_cols, j);
            if (pc.col >= 0) add_unique(qn_cols, pc.col);
        }
    }
    for (size_t k = 0; k < b.qval.size() && exact_mode; ++k) {
        entries.push_back({std::max(b.qcol1[k], b.qcol2[k]), std::min(b.qcol1[k], b.qcol2[k]), 1.0});
        has_exact_ = true;
    }
    for (int j : cols_) entries.push_back({j, j, 1.0});
    std::sort(qn_cols.begin(), qn_cols.end());
    qn_ = QuasiNewton(qn_cols);
    for (size_t a = 0; a < qn_cols.size(); ++a)
        for (size_t c = qn_.dense() ? 0 : a; c <= a; ++c)
            entries.push_back({qn_cols[a], qn_cols[c], 1.0});

    std::sort(entries.begin(), entries.end(), [](const nl::HessianEntry &u, const nl::HessianEntry &v) {
        return u.col != v.col ? u.col < v.col : u.row < v.row;
    });
    pattern_.start.assign(z(n_) + 1, 0);
    for (size_t e = 0; e < entries.size(); ++e) {
        if (e > 0 && entries[e].row == entries[e - 1].row && entries[e].col == entries[e - 1].col)
            continue;
        pattern_.index.push_back(entries[e].row);
        ++pattern_.start[z(entries[e].col) + 1];
    }
    for (int j = 0; j < n_; ++j) pattern_.start[z(j) + 1] += pattern_.start[z(j)];
    pattern_.value.assign(pattern_.index.size(), 0.0);
    exact_.assign(pattern_.index.size(), 0.0);
    for (size_t a = 0; a < qn_cols.size(); ++a) {
        qn_pos_.push_back(static_cast<int>(
            std::lower_bound(cols_.begin(), cols_.end(), qn_cols[a]) - cols_.begin()));
        for (size_t c = qn_.dense() ? 0 : a; c <= a; ++c)
            qn_entry_.push_back(find(qn_cols[a], qn_cols[c]));
    }
    if (has_exact_) convexifier_ = Convexifier(pattern_);
    matrix_ = pattern_;
}

int Curvature::find(int r, int c) const {
    const auto first = pattern_.index.begin() + pattern_.start[z(c)];
    const auto last = pattern_.index.begin() + pattern_.start[z(c) + 1];
    const auto it = std::lower_bound(first, last, r);
    return it != last && *it == r ? static_cast<int>(it - pattern_.index.begin()) : -1;
}

void Curvature::add(int r, int c, double v) {
    if (r < c) std::swap(r, c);
    const int e = find(r, c);
    if (e >= 0) exact_[z(e)] += v;
}

bool Curvature::started() const {
    return !cols_.empty() && ((has_exact_ && exact_started_) || qn_.started());
}

void Curvature::evaluate(const std::vector<double> &x, const std::vector<double> &y) {
    if (cols_.empty() || !has_exact_) return;
    if (!held_at_.empty()) {
        if (x == held_at_) return;
        held_at_.clear();
    }
    std::fill(exact_.begin(), exact_.end(), 0.0);
    const std::vector<NlRow> &rows = nlp_->rows();
    std::vector<nl::HessianEntry> entries;
    for (size_t k = 0; k < rows.size(); ++k) {
        const size_t r = z(rows[k].row);
        const double yr = r < y.size() ? y[r] : 0.0;
        if (yr == 0.0 || !std::isfinite(yr)) continue;
        const double weight = -sense_ * yr;
        // (i, i, a): a x_i^2; (i, j, a): 2a x_i x_j.
        for (const QTerm &t : rows[k].q) add(t.i, t.j, 2.0 * weight * t.value);
        for (size_t p = 0; p < rows[k].pieces.size(); ++p) {
            if (!exact_piece_[k][p]) continue;
            const Piece &pc = rows[k].pieces[p];
            entries.clear();
            nl::add_hessian(pc.formula, pc.col, weight * pc.factor, x, entries);
            for (const nl::HessianEntry &e : entries) add(e.row, e.col, e.value);
        }
    }
    const SolveInput &b = nlp_->base();
    for (size_t k = 0; k < b.qval.size(); ++k) add(b.qcol1[k], b.qcol2[k], sense_ * b.qval[k]);
    for (double &v : exact_)
        if (!std::isfinite(v)) v = 0.0;
    exact_started_ = true;
    evaluated_at_ = x;
    dirty_ = true;
}

void Curvature::update(const std::vector<double> &s, const std::vector<double> &dg) {
    const std::vector<int> &qc = qn_.cols();
    if (cols_.empty() || qc.empty()) return;
    // The exact part's prediction of the change: H s.
    std::vector<double> full(z(n_), 0.0), hs(z(n_), 0.0);
    for (size_t a = 0; a < cols_.size(); ++a) full[z(cols_[a])] = s[a];
    if (has_exact_ && exact_started_)
        for (int c = 0; c < n_; ++c)
            for (int e = pattern_.start[z(c)]; e < pattern_.start[z(c) + 1]; ++e) {
                const int r = pattern_.index[z(e)];
                const double v = exact_[z(e)];
                hs[z(r)] += v * full[z(c)];
                if (r != c) hs[z(c)] += v * full[z(r)];
            }
    std::vector<double> sq(qc.size()), yq(qc.size());
    for (size_t a = 0; a < qc.size(); ++a) {
        const size_t at = z(qn_pos_[a]);
        sq[a] = s[at];
        yq[a] = dg[at] - hs[z(qc[a])];
    }
    qn_.update(sq, yq);
    dirty_ = true;
}

const LowerTriangle &Curvature::matrix() const {
    if (!dirty_) return matrix_;
    dirty_ = false;
    if (has_exact_ && exact_started_) matrix_.value = exact_;
    else std::fill(matrix_.value.begin(), matrix_.value.end(), 0.0);
    if (qn_.started()) {
        const size_t m = qn_.cols().size();
        size_t t = 0;
        for (size_t a = 0; a < m; ++a)
            for (size_t c = qn_.dense() ? 0 : a; c <= a; ++c, ++t)
                if (qn_entry_[t] >= 0) matrix_.value[z(qn_entry_[t])] += qn_.at(a, c);
    }
    // (The quasi-Newton matrix is positive definite by construction.)
    shift_ = cols_.empty() || !has_exact_ ? 0.0 : convexifier_.apply(matrix_);
    return matrix_;
}

void Curvature::add_to(SolveInput &in, const std::vector<double> &xk, int sense) const {
    if (!started()) return;
    const LowerTriangle &m = matrix();
    std::vector<double> bx(z(n_), 0.0);
    for (int c = 0; c < n_; ++c)
        for (int e = m.start[z(c)]; e < m.start[z(c) + 1]; ++e) {
            const int r = m.index[z(e)];
            const double v = m.value[z(e)];
            if (v == 0.0) continue;
            bx[z(r)] += v * xk[z(c)];
            if (r != c) bx[z(c)] += v * xk[z(r)];
            // (i, i, q): q/2 x_i^2; (i, j, q): q x_i x_j -- both give 1/2 x'Bx.
            in.qcol1.push_back(c);
            in.qcol2.push_back(r);
            in.qval.push_back(sense * v);
        }
    for (int j : cols_) {
        in.obj[z(j)] -= sense * bx[z(j)];
        in.objconst += sense * 0.5 * xk[z(j)] * bx[z(j)];
    }
}

double Curvature::value(const std::vector<double> &x, const std::vector<double> &xk) const {
    if (!started()) return 0.0;
    const LowerTriangle &m = matrix();
    double v = 0.0;
    for (int c = 0; c < n_; ++c) {
        const double dc = x[z(c)] - xk[z(c)];
        for (int e = m.start[z(c)]; e < m.start[z(c) + 1]; ++e) {
            const int r = m.index[z(e)];
            const double q = m.value[z(e)] * dc * (x[z(r)] - xk[z(r)]);
            v += r == c ? q : 2.0 * q;
        }
    }
    return 0.5 * v;
}

void Curvature::reset() {
    qn_.reset();
    if (exact_started_) held_at_ = evaluated_at_;
    exact_started_ = false;
    dirty_ = true;
}

}  // namespace slp
}  // namespace krvn
