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
LowerTriangle pattern_of(int n, const std::vector<nl::HessianEntry> &entries)
{
    std::vector<int> rows, cols;
    rows.reserve(entries.size());
    cols.reserve(entries.size());
    for (const nl::HessianEntry &e : entries) {
        rows.push_back(e.row);
        cols.push_back(e.col);
    }
    // Ones, so that no merged entry sums to zero and drops out.
    LowerTriangle m = lower_triangle(n, rows, cols, std::vector<double>(entries.size(), 1.0));
    std::fill(m.value.begin(), m.value.end(), 0.0);
    return m;
}

// Position of the entry (r, c) in m (either order); -1 when it has none.
int find_entry(const LowerTriangle &m, int r, int c)
{
    // Only the lower triangle is stored, so the larger index is the row. The binary search needs
    // the rows of each column in ascending order.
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
    // For columns 2, 5, 9 the dense form gives (2,2), (5,2), (5,5), (9,2), (9,5), (9,9). The entry
    // lists built in the constructor and the running counters in set_rows and matrix follow this
    // same nesting, so a change of order here must be made there too.
    for (size_t a = 0; a < cols.size(); ++a)
        for (size_t c = dense ? 0 : a; c <= a; ++c)
            out.push_back({cols[a], cols[c], 1.0});
}

}  // namespace

// Fixes all patterns and index maps once; evaluate, update and matrix later fill in values only.
// The problem is kept by pointer and must outlive this object. The order matters: the entries must
// be complete before exact_pattern_ is built, and that pattern before anything looks up positions
// in it.
Curvature::Curvature(const NlProblem &nlp) : n_(nlp.ncols()), sense_(nlp.base().sense), nlp_(&nlp)
{
    const SolveInput &b = nlp.base();
    // A column its bounds fix never moves: its curvature, and its coupling to the others,
    // would only enter the test of definiteness (and the shift that test calls for).
    std::vector<char> fixed(z(n_), 0);
    for (int j = 0; j < n_ && j < static_cast<int>(b.lb.size()); ++j)
        fixed[z(j)] = b.lb[z(j)] == b.ub[z(j)] ? 1 : 0;
    for (int j = 0; j < n_; ++j)
        if (nlp.nonlinear_column(j) && !fixed[z(j)])
            cols_.push_back(j);
    // With no curved column the maps stay empty; evaluate, update and started each test for this
    // first.
    if (cols_.empty())
        return;

    // The exact pattern: structural second derivatives, objective Q, every covered diagonal,
    // and the quasi-Newton block over the columns of formulas without exact second derivatives.
    // A few dozen columns with user functions take the dense BFGS matrix alone: it learns
    // their curvature within about as many steps as a solve takes anyway.
    few_ = cols_.size() <= kFewColumns;
    std::vector<nl::HessianEntry> entries;
    std::vector<int> qn_cols;
    const std::vector<NlRow> &rows = nlp.rows();
    exact_piece_.resize(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        for (const QTerm &t : rows[k].q) {
            entries.push_back({std::max(t.i, t.j), std::min(t.i, t.j), 1.0});
            has_exact_ = true;
        }
        for (const Piece &pc : rows[k].pieces) {
            // A formula may have exact derivatives and still add no entry, as a linear one would.
            // It then counts as exact but does not set has_exact_ by itself.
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
    // Dropping has_exact_ as well skips the objective's entries below and makes evaluate return at
    // once, so the curvature then comes from the dense matrix full_ alone.
    if (few_ && !qn_cols.empty()) {
        entries.clear();
        qn_cols.clear();
        has_exact_ = false;
    }
    for (size_t k = 0; k < b.qval.size() && (!few_ || has_exact_); ++k) {
        const int i = b.qcol1[k], j = b.qcol2[k];
        entries.push_back({std::max(i, j), std::min(i, j), 1.0});
        has_exact_ = true;
    }
    // Entries of fixed columns leave the pattern here, and add later ignores their values because
    // it finds no position for them.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const nl::HessianEntry &e) {
                                     return fixed[z(e.row)] || fixed[z(e.col)];
                                 }),
                  entries.end());
    qn_cols.erase(
        std::remove_if(qn_cols.begin(), qn_cols.end(), [&](int j) { return fixed[z(j)]; }),
        qn_cols.end());
    // Each covered column gets a diagonal entry even when its second derivative is structurally
    // zero, because the shifts need a place to go.
    for (int j : cols_)
        entries.push_back({j, j, 1.0});
    // The rows' term over the narrow rows (linear or not) that hold a column of cols_: every
    // pair of their columns.
    if (!few_ && has_exact_) {
        // Maps a row of the problem to its index in rows, or -1 when the row is purely linear.
        std::vector<int> nl_of(z(b.nrows), -1);
        for (size_t k = 0; k < rows.size(); ++k)
            nl_of[z(rows[k].row)] = static_cast<int>(k);
        std::vector<char> curved(z(n_), 0);
        for (int j : cols_)
            curved[z(j)] = 1;
        // The matrix is stored by column, so its nonzeros are regrouped by row here, leaving out
        // fixed columns.
        std::vector<std::vector<std::pair<int, double>>> linear(z(b.nrows));
        for (int j = 0; j < n_; ++j)
            for (int64_t e = b.colstart[j]; e < b.colstart[j + 1]; ++e)
                if (b.val[z(e)] != 0.0 && !fixed[z(j)])
                    linear[z(b.rowind[z(e)])].emplace_back(j, b.val[z(e)]);
        for (int r = 0; r < b.nrows; ++r) {
            // A row with w columns adds w(w + 1)/2 pairs, 55 for w = 10, so wide rows would fill
            // the pattern. Free rows cannot bind and are left out.
            if (b.rowtype[z(r)] == 'N' || linear[z(r)].size() > kAugWidth)
                continue;
            AugRow a;
            a.row = r;
            const int k = nl_of[z(r)];
            if (k >= 0) {
                a.k = z(k);
                a.cols = rows[z(k)].vars;
                for (const Piece &pc : rows[z(k)].pieces)
                    if (pc.col >= 0)
                        a.cols.push_back(pc.col);
            }
            for (const auto &e : linear[z(r)])
                a.cols.push_back(e.first);
            // The sorted order is needed by the binary searches below and in set_rows, and makes
            // each pair of positions a lower-triangle entry.
            std::sort(a.cols.begin(), a.cols.end());
            a.cols.erase(std::unique(a.cols.begin(), a.cols.end()), a.cols.end());
            a.cols.erase(std::remove_if(a.cols.begin(), a.cols.end(),
                                        [&](int j) { return fixed[z(j)] != 0; }),
                         a.cols.end());
            const bool any =
                std::any_of(a.cols.begin(), a.cols.end(), [&](int j) { return curved[z(j)] != 0; });
            // The width is tested again because the columns of the row's formulas have joined the
            // linear ones since the first test.
            if (!any || a.cols.size() > kAugWidth)
                continue;
            // Linear coefficients are stored with their position in a.cols instead of the column
            // number, so set_rows can add them directly to its dense row.
            for (const auto &e : linear[z(r)])
                a.linear.emplace_back(
                    std::lower_bound(a.cols.begin(), a.cols.end(), e.first) - a.cols.begin(),
                    e.second);
            block(a.cols, true, entries);
            aug_rows_.push_back(std::move(a));
        }
    }
    std::sort(qn_cols.begin(), qn_cols.end());
    qn_cols.erase(std::unique(qn_cols.begin(), qn_cols.end()), qn_cols.end());
    qn_ = QuasiNewton(qn_cols);
    block(qn_cols, qn_.dense(), entries);
    exact_pattern_ = pattern_of(n_, entries);
    exact_.assign(exact_pattern_.index.size(), 0.0);
    for (AugRow &a : aug_rows_)
        for (size_t p = 0; p < a.cols.size(); ++p)
            for (size_t q = 0; q <= p; ++q)
                a.entry.push_back(find_entry(exact_pattern_, a.cols[p], a.cols[q]));
    aug_c_.assign(aug_rows_.size(), 0.0);
    aug_j_.assign(aug_rows_.size(), {});
    // Diagonal entries of columns outside cols_ (of the rows' term only).
    std::vector<char> covered(z(n_), 0);
    for (int j : cols_)
        covered[z(j)] = 1;
    // These columns have a diagonal entry only because a narrow row couples them to a curved one;
    // regularise and matrix treat them separately.
    for (int j = 0; j < n_; ++j)
        if (!covered[z(j)]) {
            const int e = find_entry(exact_pattern_, j, j);
            if (e >= 0)
                outside_diag_.push_back(e);
        }
    // qn_pos_ gives the place of each quasi-Newton column within cols_, which is how the vectors
    // passed to update are indexed.
    for (size_t a = 0; a < qn_cols.size(); ++a) {
        qn_pos_.push_back(static_cast<int>(
            std::lower_bound(cols_.begin(), cols_.end(), qn_cols[a]) - cols_.begin()));
        for (size_t c = qn_.dense() ? 0 : a; c <= a; ++c)
            qn_entry_.push_back(find_entry(exact_pattern_, qn_cols[a], qn_cols[c]));
    }
    convexifier_ = Convexifier(exact_pattern_);

    // The dense alternative over a few hundred columns: the output pattern holds both.
    if (cols_.size() <= QuasiNewton::kMaxDense) {
        // The entries gathered so far stay in the list, so matrix_ covers the exact pattern as
        // well as the full block, and either matrix can be written into it.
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
    // The loops visit the exact pattern in storage order, so the element pushed for entry e lands
    // at index e of to_matrix_.
    for (int c = 0; c < n_; ++c)
        for (int e = exact_pattern_.start[z(c)]; e < exact_pattern_.start[z(c) + 1]; ++e)
            to_matrix_.push_back(find_entry(matrix_, exact_pattern_.index[z(e)], c));
}

// Adds v at (r, c) in either index order. A position outside the pattern, such as one in a fixed
// column, is ignored.
void Curvature::add(int r, int c, double v)
{
    const int e = find_entry(exact_pattern_, r, c);
    if (e >= 0)
        exact_[z(e)] += v;
}

// True once at least one source holds values: the exact Hessian, the sparse quasi-Newton part or
// the dense matrix. Until then add_to, diagonal and value contribute nothing.
bool Curvature::started() const
{
    return !cols_.empty() && ((has_exact_ && exact_started_) || qn_.started() || full_.started());
}

// Recomputes the exact Hessian of the Lagrangian at pt with multipliers y, then the rows' term,
// and marks the assembled matrix as out of date. After a reset it does nothing while x equals the
// point held then, even if y has changed.
void Curvature::evaluate(const Point &pt, const Gradients &g, const std::vector<double> &y)
{
    if (cols_.empty() || !has_exact_)
        return;
    const std::vector<double> &x = pt.x;
    if (!held_at_.empty()) {
        if (x == held_at_)
            return;
        held_at_.clear();
    }
    // A refusal noted by prefer_quasi_newton applies to the Hessian that was refused, so a newly
    // evaluated one is tried again.
    refused_ = false;
    std::fill(exact_.begin(), exact_.end(), 0.0);
    const std::vector<NlRow> &rows = nlp_->rows();
    std::vector<nl::HessianEntry> entries;
    for (size_t k = 0; k < rows.size(); ++k) {
        const size_t r = z(rows[k].row);
        const double yr = r < y.size() ? y[r] : 0.0;
        if (yr == 0.0 || !std::isfinite(yr))
            continue;
        // The Lagrangian is sense times (objective - y'rows), hence the minus sign. With sense 1,
        // multiplier 3 and a term (i, j, 0.5), which stands for x_i x_j, the entry added is 2 * -3
        // * 0.5 = -3.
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
    // There is no factor 2 here, unlike the rows' terms: an objective entry (i, i, q) means q/2
    // x_i^2, so q already is the second derivative.
    for (size_t k = 0; k < b.qval.size(); ++k)
        add(b.qcol1[k], b.qcol2[k], sense_ * b.qval[k]);
    for (double &v : exact_)
        if (!std::isfinite(v))
            v = 0.0;
    // This comes after the clean-up of non-finite values because set_rows scales its weight by the
    // largest entry of exact_.
    set_rows(pt, g, y);
    exact_started_ = true;
    evaluated_at_ = x;
    dirty_ = true;
}

// Feeds a step s and the matching gradient change dg, both indexed by position in cols_, to the
// quasi-Newton matrices. The dense one learns the whole change, the sparse one only what the exact
// Hessian leaves unexplained: with exact curvature 2, s = 0.5 and dg = 3 it is given 2.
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
    // Each stored off-diagonal entry stands for two of the symmetric matrix, so it contributes to
    // both hs[r] and hs[c]. The rows' term is not part of exact_ and so does not enter the
    // prediction.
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

// Collects J'J over the narrow rows taken as binding, together with each row's gradient and
// residual, and derives the base weight rho_scale_. That weight stays 0 when no row qualifies or a
// value is not finite, and regularise then works with shifts alone.
void Curvature::set_rows(const Point &pt, const Gradients &g, const std::vector<double> &y)
{
    jtj_.assign(exact_.size(), 0.0);
    rho_scale_ = 0.0;
    const SolveInput &b = nlp_->base();
    double norms = 0.0;
    int bound = 0;
    const std::vector<std::pair<int, double>> none;
    for (size_t i = 0; i < aug_rows_.size(); ++i) {
        const AugRow &a = aug_rows_[i];
        std::vector<double> &j = aug_j_[i];
        // A row skipped below keeps an empty gradient and adds nothing to J'J.
        j.clear();
        const size_t r = z(a.row);
        const char type = b.rowtype[r];
        const double yr = r < y.size() ? y[r] : 0.0;
        // Equalities, and inequalities the multipliers hold at a bound.
        if (type != 'E' && (yr == 0.0 || !std::isfinite(yr)))
            continue;
        j.assign(a.cols.size(), 0.0);
        for (const auto &e : a.linear)
            j[z(e.first)] += e.second;
        // The formula's gradient is added to the linear coefficients, since a column may occur in
        // both. Gradient entries of columns missing from a.cols, such as fixed ones, are dropped.
        for (const auto &e : a.k < g.size() ? g[a.k] : none) {
            const auto it = std::lower_bound(a.cols.begin(), a.cols.end(), e.first);
            if (it != a.cols.end() && *it == e.first)
                j[z(it - a.cols.begin())] += e.second;
        }
        const double act = pt.activity[r];
        // A range row has a second side at rhs - range, and the nearer side gives the residual.
        // With rhs 10, range 4 and activity 6.5 the candidates are -3.5 and 0.5, so c is 0.5.
        double c = act - b.rhs[r];
        if (type == 'R' && std::fabs(act - (b.rhs[r] - b.range[r])) < std::fabs(c))
            c = act - (b.rhs[r] - b.range[r]);
        aug_c_[i] = c;
        double norm = 0.0;
        size_t t = 0;
        for (size_t p = 0; p < j.size(); ++p) {
            norm += j[p] * j[p];
            for (size_t q = 0; q <= p; ++q, ++t)
                if (a.entry[t] >= 0)
                    jtj_[z(a.entry[t])] += j[p] * j[q];
        }
        if (!std::isfinite(norm) || !std::isfinite(c)) {
            std::fill(jtj_.begin(), jtj_.end(), 0.0);
            return;
        }
        norms += norm;
        ++bound;
    }
    if (bound == 0 || !(norms > 0))
        return;
    double h = 0.0;
    for (double v : exact_)
        h = std::max(h, std::fabs(v));
    // Dividing by the mean squared row norm brings rho times J'J to about the size of the largest
    // Hessian entry. With h = 4 and two rows of squared norm 1 and 3 the weight is 4 / 2 = 2.
    rho_scale_ = std::max(h, 1e-8) / (norms / bound);
}

bool Curvature::regularise(LowerTriangle &m, double scale) const
{
    // Diagonal entries that take the shift: cols_ and the columns of bound rows.
    std::vector<int> diag;
    for (int j : cols_)
        diag.push_back(find_entry(exact_pattern_, j, j));
    for (int e : outside_diag_)
        if (rho_scale_ > 0 && jtj_[z(e)] > 0)
            diag.push_back(e);
    const double unit = std::max(scale, 1e-8);
    const int rhos = rho_scale_ > 0 ? kRhos : 1;
    // With bound rows a large uniform shift distorts the steps along them more than the
    // per-column shift of the modified factorisation (or the BFGS matrix) does.
    const int shifts = rho_scale_ > 0 ? kShiftsRows : kShifts;
    // Pass -1 tries the rows' term without a shift. Later passes raise delta tenfold each,
    // reaching unit at s = kFirstShift, and every delta is tried with all weights before it grows,
    // so a small shift is preferred to a small weight. A rho_scale_ of 2 gives weights 2, 200,
    // 20000 for k = 0, 1, 2.
    for (int s = -1; s <= shifts; ++s) {
        const double delta = s < 0 ? 0.0 : unit * std::pow(10.0, s - kFirstShift);
        for (int k = 0; k < rhos; ++k) {
            const double rho = rho_scale_ > 0 ? rho_scale_ * std::pow(100.0, k) : 0.0;
            if (s < 0 && rho == 0.0)
                continue;  // (the plain matrix was tried)
            auto with = [&](double d) {
                // Every trial starts from a fresh copy of m, so shifts and weights of failed
                // trials do not add up.
                LowerTriangle t = m;
                if (rho > 0)
                    for (size_t e = 0; e < t.value.size(); ++e)
                        t.value[e] += rho * jtj_[e];
                for (int e : diag)
                    if (e >= 0)
                        t.value[z(e)] += d;
                return t;
            };
            LowerTriangle t = with(delta);
            if (convexifier_.definite(t)) {
                // The least shift within a few percent (see regularise in the header).
                double hi = delta;
                if (delta > 0) {
                    // The search halves the interval on a logarithmic scale. From delta = 1 it
                    // tries sqrt(0.1 * 1) = 0.316, then 0.178 if that was definite or 0.562 if
                    // not. t is replaced only together with hi, so the matrix returned is one that
                    // passed the test.
                    double lo = delta * 0.1;
                    for (int r = 0; r < kRefine; ++r) {
                        const double mid = std::sqrt(lo * hi);
                        LowerTriangle u = with(mid);
                        if (convexifier_.definite(u)) {
                            hi = mid;
                            t = std::move(u);
                        }
                        else {
                            lo = mid;
                        }
                    }
                }
                m = std::move(t);
                rho_ = rho;
                shift_ = hi;
                return true;
            }
        }
    }
    return false;
}

// Called when the matrix built on the exact part should give way to the dense BFGS matrix. It
// returns false when that matrix has no values yet or is already in use, in which case another
// attempt would get the same matrix.
bool Curvature::prefer_quasi_newton()
{
    // Brings using_exact_ up to date, which is only set while the matrix is assembled.
    matrix();
    if (!using_exact_ || !full_.started())
        return false;
    refused_ = true;
    dirty_ = true;
    return true;
}

// Assembles the curvature matrix on first use after a change and keeps it until dirty_ is set
// again. It also settles rho_, shift_ and using_exact_, so a caller that reads rho_ has to call
// this first.
const LowerTriangle &Curvature::matrix() const
{
    if (!dirty_)
        return matrix_;
    dirty_ = false;
    std::fill(matrix_.value.begin(), matrix_.value.end(), 0.0);
    using_exact_ = false;
    rho_ = 0.0;
    const bool exact = (has_exact_ && exact_started_) || qn_.started();
    LowerTriangle m;
    bool definite = false;
    if (exact) {
        m = exact_pattern_;
        if (has_exact_ && exact_started_)
            m.value = exact_;
        // The sparse quasi-Newton part is added on top of the exact values; t runs through
        // qn_entry_ in the order the constructor filled it.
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
        definite = convexifier_.definite(m);
        shift_ = 0.0;
        // A matrix repaired by regularise counts as definite and is kept, whereas one that needed
        // the per-column shift of apply leaves definite false and yields to the dense matrix once
        // that has started.
        const bool regular = !definite && !few_ && regularise(m, scale);
        if (regular)
            definite = true;
        else if (!definite)
            convexifier_.apply(m);
        // Columns outside cols_ have curvature only through the rows' term.
        for (int e : outside_diag_)
            if (rho_ == 0.0 || jtj_[z(e)] == 0.0)
                m.value[z(e)] = 0.0;
    }
    // An exact Hessian that needed a shift (indefinite on the whole space) gives way to the
    // dense BFGS matrix when there is one, as does one whose subproblem the backend refused.
    if (full_.started() && (!exact || !definite || refused_)) {
        // The BFGS matrix does not contain J'J, so the weight must be 0 or add_to and value would
        // add the linear and constant parts of a term whose quadratic part is absent.
        rho_ = 0.0;
        const size_t k = cols_.size();
        size_t t = 0;
        for (size_t a = 0; a < k; ++a)
            for (size_t c = 0; c <= a; ++c, ++t)
                matrix_.value[z(full_entry_[t])] = full_.at(a, c);
        return matrix_;
    }
    if (!exact)
        return matrix_;
    // The values move from the positions of the exact pattern to those of the wider output
    // pattern; places of the dense block that are not in the exact pattern stay 0.
    for (size_t e = 0; e < m.value.size(); ++e)
        matrix_.value[z(to_matrix_[e])] += m.value[e];
    using_exact_ = true;
    return matrix_;
}

// Adds 1/2 (x - xk)'B(x - xk) to the subproblem, expanded in x because its quadratic terms are not
// centred at xk. With B = 2 and xk = 3 it adds x^2, then -6x and the constant 9. Everything is
// multiplied by sense, since B describes the minimised form.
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
    for (int j = 0; j < n_; ++j) {
        if (bx[z(j)] == 0.0)
            continue;
        in.obj[z(j)] -= sense * bx[z(j)];
        in.objconst += sense * 0.5 * xk[z(j)] * bx[z(j)];
    }
    // The rows' term's linear part rho c'J d and constant rho/2 c'c.
    each_bound_row([&](const std::vector<int> &cols, const std::vector<double> &j, double c) {
        // J'J is already part of B, so these two parts complete rho/2 |c + J d|^2. As d = x - xk,
        // each linear coefficient also moves the constant by its product with xk.
        for (size_t p = 0; p < cols.size(); ++p) {
            in.obj[z(cols[p])] += sense * rho_ * c * j[p];
            in.objconst -= sense * rho_ * c * j[p] * xk[z(cols[p])];
        }
        in.objconst += sense * 0.5 * rho_ * c * c;
    });
}

// Returns the diagonal of the matrix in use, shifts included, with one value per column of the
// problem and zeros where there is no entry.
std::vector<double> Curvature::diagonal() const
{
    std::vector<double> d(z(n_), 0.0);
    if (!started())
        return d;
    const LowerTriangle &m = matrix();
    for (int c = 0; c < n_; ++c)
        for (int e = m.start[z(c)]; e < m.start[z(c) + 1]; ++e)
            if (m.index[z(e)] == c)
                d[z(c)] += m.value[z(e)];
    return d;
}

// Evaluates at x the same model that add_to writes, without the factor sense. The constant of the
// rows' term is included, so at x = xk the value is rho/2 times the sum of the squared residuals,
// not necessarily 0.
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
            // An off-diagonal entry stands for two equal terms. An entry 3 with steps 1 and 2
            // gives 2 * 3 * 1 * 2 = 12, which the halving below turns into 6.
            v += r == c ? q : 2.0 * q;
        }
    }
    v *= 0.5;
    each_bound_row([&](const std::vector<int> &cols, const std::vector<double> &j, double c) {
        double jd = 0.0;
        for (size_t p = 0; p < cols.size(); ++p)
            jd += j[p] * (x[z(cols[p])] - xk[z(cols[p])]);
        v += rho_ * c * (jd + 0.5 * c);
    });
    return v;
}

// Forgets the learned curvature and withdraws the exact one. Keeping the last evaluation point in
// held_at_ stops evaluate from rebuilding the exact Hessian there, so it returns only once x has
// moved. A second reset without an evaluation between them leaves the held point as it is.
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
