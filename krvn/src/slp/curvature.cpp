// Curvature term of the SLP subproblems: exact sparse Hessian of the Lagrangian, quasi-Newton
// for user functions and in place of an indefinite Hessian, a diagonal shift to definiteness.
#include "slp/curvature.h"

#include "base/index.h"
#include "nonlinear/second_order.h"

#include <algorithm>
#include <cmath>

namespace krvn {
namespace slp {

namespace {

constexpr size_t kFewColumns = 50;  // the dense BFGS matrix alone up to this

// The lower triangle with the entries' positions (repeats merged, values 0).
LowerTriangle pattern_of(int n, std::vector<nl::HessianEntry> entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const nl::HessianEntry &u, const nl::HessianEntry &v) {
                  return u.col != v.col ? u.col < v.col : u.row < v.row;
              });
    LowerTriangle m;
    m.start.assign(z(n) + 1, 0);
    for (size_t e = 0; e < entries.size(); ++e) {
        if (e > 0 && entries[e].row == entries[e - 1].row && entries[e].col == entries[e - 1].col)
            continue;
        m.index.push_back(entries[e].row);
        ++m.start[z(entries[e].col) + 1];
    }
    for (int j = 0; j < n; ++j)
        m.start[z(j) + 1] += m.start[z(j)];
    m.value.assign(m.index.size(), 0.0);
    return m;
}

// Position of the entry (r, c) in m (either order); -1 when it has none.
int find_entry(const LowerTriangle &m, int r, int c)
{
    if (r < c)
        std::swap(r, c);
    const auto first = m.index.begin() + m.start[z(c)];
    const auto last = m.index.begin() + m.start[z(c) + 1];
    const auto it = std::lower_bound(first, last, r);
    return it != last && *it == r ? static_cast<int>(it - m.index.begin()) : -1;
}

// Entries of the block over `cols` (ascending): all of its lower triangle, or its diagonal.
void block(const std::vector<int> &cols, bool dense, std::vector<nl::HessianEntry> &out)
{
    for (size_t a = 0; a < cols.size(); ++a)
        for (size_t c = dense ? 0 : a; c <= a; ++c)
            out.push_back({cols[a], cols[c], 1.0});
}

}  // namespace

Curvature::Curvature(const NlProblem &nlp) : n_(nlp.ncols()), sense_(nlp.base().sense), nlp_(&nlp)
{
    const SolveInput &b = nlp.base();
    for (int j = 0; j < n_; ++j)
        if (nlp.nonlinear_column(j))
            cols_.push_back(j);
    if (cols_.empty())
        return;

    // The exact pattern: structural second derivatives, objective Q, every covered diagonal,
    // and the quasi-Newton block over the columns of formulas without exact second derivatives.
    // A few dozen columns take the dense BFGS matrix alone: it learns their curvature within
    // about as many steps as a solve takes anyway, and needs no shift.
    const bool few = cols_.size() <= kFewColumns;
    std::vector<nl::HessianEntry> entries;
    std::vector<int> qn_cols;
    const std::vector<NlRow> &rows = nlp.rows();
    exact_piece_.resize(rows.size());
    for (size_t k = 0; k < rows.size() && !few; ++k) {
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
            qn_cols.insert(qn_cols.end(), pc.vars.begin(), pc.vars.end());
            if (pc.col >= 0)
                qn_cols.push_back(pc.col);
        }
    }
    for (size_t k = 0; k < b.qval.size() && !few; ++k) {
        const int i = b.qcol1[k], j = b.qcol2[k];
        entries.push_back({std::max(i, j), std::min(i, j), 1.0});
        has_exact_ = true;
    }
    for (int j : cols_)
        entries.push_back({j, j, 1.0});
    std::sort(qn_cols.begin(), qn_cols.end());
    qn_cols.erase(std::unique(qn_cols.begin(), qn_cols.end()), qn_cols.end());
    qn_ = QuasiNewton(qn_cols);
    block(qn_cols, qn_.dense(), entries);
    exact_pattern_ = pattern_of(n_, entries);
    exact_.assign(exact_pattern_.index.size(), 0.0);
    for (size_t a = 0; a < qn_cols.size(); ++a) {
        qn_pos_.push_back(static_cast<int>(
            std::lower_bound(cols_.begin(), cols_.end(), qn_cols[a]) - cols_.begin()));
        for (size_t c = qn_.dense() ? 0 : a; c <= a; ++c)
            qn_entry_.push_back(find_entry(exact_pattern_, qn_cols[a], qn_cols[c]));
    }
    convexifier_ = Convexifier(exact_pattern_);

    // The dense alternative over a few hundred columns: the output pattern holds both.
    if (cols_.size() <= QuasiNewton::kMaxDense) {
        full_ = QuasiNewton(cols_);
        block(cols_, true, entries);
        matrix_ = pattern_of(n_, entries);
        for (size_t a = 0; a < cols_.size(); ++a)
            for (size_t c = 0; c <= a; ++c)
                full_entry_.push_back(find_entry(matrix_, cols_[a], cols_[c]));
    }
    else {
        matrix_ = exact_pattern_;
    }
    for (int c = 0; c < n_; ++c)
        for (int e = exact_pattern_.start[z(c)]; e < exact_pattern_.start[z(c) + 1]; ++e)
            to_matrix_.push_back(find_entry(matrix_, exact_pattern_.index[z(e)], c));
}

void Curvature::add(int r, int c, double v)
{
    const int e = find_entry(exact_pattern_, r, c);
    if (e >= 0)
        exact_[z(e)] += v;
}

bool Curvature::started() const
{
    return !cols_.empty() && ((has_exact_ && exact_started_) || qn_.started() || full_.started());
}

void Curvature::evaluate(const std::vector<double> &x, const std::vector<double> &y)
{
    if (cols_.empty() || !has_exact_)
        return;
    if (!held_at_.empty()) {
        if (x == held_at_)
            return;
        held_at_.clear();
    }
    refused_ = false;
    std::fill(exact_.begin(), exact_.end(), 0.0);
    const std::vector<NlRow> &rows = nlp_->rows();
    std::vector<nl::HessianEntry> entries;
    for (size_t k = 0; k < rows.size(); ++k) {
        const size_t r = z(rows[k].row);
        const double yr = r < y.size() ? y[r] : 0.0;
        if (yr == 0.0 || !std::isfinite(yr))
            continue;
        const double weight = -sense_ * yr;
        // (i, i, a): a x_i^2; (i, j, a): 2a x_i x_j.
        for (const QTerm &t : rows[k].q)
            add(t.i, t.j, 2.0 * weight * t.value);
        for (size_t p = 0; p < rows[k].pieces.size(); ++p) {
            if (!exact_piece_[k][p])
                continue;
            const Piece &pc = rows[k].pieces[p];
            entries.clear();
            nl::add_hessian(pc.formula, pc.col, weight * pc.factor, x, entries);
            for (const nl::HessianEntry &e : entries)
                add(e.row, e.col, e.value);
        }
    }
    const SolveInput &b = nlp_->base();
    for (size_t k = 0; k < b.qval.size(); ++k)
        add(b.qcol1[k], b.qcol2[k], sense_ * b.qval[k]);
    for (double &v : exact_)
        if (!std::isfinite(v))
            v = 0.0;
    exact_started_ = true;
    evaluated_at_ = x;
    dirty_ = true;
}

void Curvature::update(const std::vector<double> &s, const std::vector<double> &dg)
{
    if (cols_.empty())
        return;
    if (!full_.cols().empty())
        full_.update(s, dg);
    dirty_ = true;
    const std::vector<int> &qc = qn_.cols();
    if (qc.empty())
        return;
    // The exact part's prediction of the change: H s.
    std::vector<double> full(z(n_), 0.0), hs(z(n_), 0.0);
    for (size_t a = 0; a < cols_.size(); ++a)
        full[z(cols_[a])] = s[a];
    if (has_exact_ && exact_started_)
        for (int c = 0; c < n_; ++c)
            for (int e = exact_pattern_.start[z(c)]; e < exact_pattern_.start[z(c) + 1]; ++e) {
                const int r = exact_pattern_.index[z(e)];
                const double v = exact_[z(e)];
                hs[z(r)] += v * full[z(c)];
                if (r != c)
                    hs[z(c)] += v * full[z(r)];
            }
    std::vector<double> sq(qc.size()), yq(qc.size());
    for (size_t a = 0; a < qc.size(); ++a) {
        const size_t at = z(qn_pos_[a]);
        sq[a] = s[at];
        yq[a] = dg[at] - hs[z(qc[a])];
    }
    qn_.update(sq, yq);
}

bool Curvature::prefer_quasi_newton()
{
    matrix();
    if (!using_exact_ || !full_.started())
        return false;
    refused_ = true;
    dirty_ = true;
    return true;
}

const LowerTriangle &Curvature::matrix() const
{
    if (!dirty_)
        return matrix_;
    dirty_ = false;
    std::fill(matrix_.value.begin(), matrix_.value.end(), 0.0);
    using_exact_ = false;
    const bool exact = (has_exact_ && exact_started_) || qn_.started();
    LowerTriangle m;
    double shift = 0.0;
    bool definite = false;
    if (exact) {
        m = exact_pattern_;
        if (has_exact_ && exact_started_)
            m.value = exact_;
        if (qn_.started()) {
            const size_t k = qn_.cols().size();
            size_t t = 0;
            for (size_t a = 0; a < k; ++a)
                for (size_t c = qn_.dense() ? 0 : a; c <= a; ++c, ++t)
                    if (qn_entry_[t] >= 0)
                        m.value[z(qn_entry_[t])] += qn_.at(a, c);
        }
        double scale = 0.0;
        for (double v : m.value)
            scale = std::max(scale, std::fabs(v));
        shift = convexifier_.apply(m);
        definite = shift <= 1e-6 * std::max(1.0, scale);
    }
    // An exact Hessian that needed a shift (indefinite on the whole space) gives way to the
    // dense BFGS matrix when there is one, as does one whose subproblem the backend refused.
    if (full_.started() && (!exact || !definite || refused_)) {
        const size_t k = cols_.size();
        size_t t = 0;
        for (size_t a = 0; a < k; ++a)
            for (size_t c = 0; c <= a; ++c, ++t)
                matrix_.value[z(full_entry_[t])] = full_.at(a, c);
        return matrix_;
    }
    if (!exact)
        return matrix_;
    for (size_t e = 0; e < m.value.size(); ++e)
        matrix_.value[z(to_matrix_[e])] += m.value[e];
    using_exact_ = true;
    return matrix_;
}

void Curvature::add_to(SolveInput &in, const std::vector<double> &xk, int sense) const
{
    if (!started())
        return;
    const LowerTriangle &m = matrix();
    std::vector<double> bx(z(n_), 0.0);
    for (int c = 0; c < n_; ++c)
        for (int e = m.start[z(c)]; e < m.start[z(c) + 1]; ++e) {
            const int r = m.index[z(e)];
            const double v = m.value[z(e)];
            if (v == 0.0)
                continue;
            bx[z(r)] += v * xk[z(c)];
            if (r != c)
                bx[z(c)] += v * xk[z(r)];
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

double Curvature::value(const std::vector<double> &x, const std::vector<double> &xk) const
{
    if (!started())
        return 0.0;
    const LowerTriangle &m = matrix();
    double v = 0.0;
    for (int c = 0; c < n_; ++c) {
        const double dc = x[z(c)] - xk[z(c)];
        if (dc == 0.0)
            continue;
        for (int e = m.start[z(c)]; e < m.start[z(c) + 1]; ++e) {
            const int r = m.index[z(e)];
            const double q = m.value[z(e)] * dc * (x[z(r)] - xk[z(r)]);
            v += r == c ? q : 2.0 * q;
        }
    }
    return 0.5 * v;
}

void Curvature::reset()
{
    qn_.reset();
    full_.reset();
    if (exact_started_)
        held_at_ = evaluated_at_;
    exact_started_ = false;
    dirty_ = true;
}

}  // namespace slp
}  // namespace krvn
