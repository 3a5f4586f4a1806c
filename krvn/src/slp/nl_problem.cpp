// Snapshot of a model's nonlinear content and its evaluation at points.
#include "slp/nl_problem.h"

#include "base/index.h"
#include "base/text.h"
#include "controls/catalogue.h"
#include "krvn.h"
#include "nonlinear/evaluate.h"
#include "solve/backend_model.h"
#include "solve/from_model.h"
#include "solve/quadratic.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_set>

namespace krvn {
namespace slp {

namespace {

// Index conversion for the vectors.
}  // namespace

// Gathers a model's linear data, quadratic terms and formula pieces into one structure, then
// computes row values, violations and gradients from it. The constructor collects the nonlinear
// rows first, because marking nonlinear columns, choosing and ordering determined columns and
// testing convexity all read them. evaluate() gets its numbers from row_values() and can then move
// the determined columns one after another; lagrangian_gradient() combines the output of
// gradients() with row multipliers. restrict_to() and add_rows() change the linear data in place
// and keep the nonlinear rows. Some const methods write shared members (held_, steps_, the error
// position), so evaluations on one object are not independent.
NlProblem::NlProblem(const Problem &p) : problem_(p)
{
    const Model &m = p.model;
    base_ = to_solve_input(m);
    base_.unsupported.clear();
    const int n = base_.ncols, nr = base_.nrows;
    delta_ = p.controls.double_value(ctrl::knlp_delta);
    atol_ = p.controls.double_value(ctrl::knlp_atol);
    // Written as a negation so that a NaN is replaced as well as zero and negative values.
    if (!(delta_ > 0))
        delta_ = 1e-6;
    funcs_ = nl::user_functions(p);

    // -1 marks a row without nonlinear content; later lookups test for it before indexing rows_.
    nlrow_of_.assign(z(nr), -1);
    nlcol_.assign(z(n), 0);
    // Each row's columns in the order they first occur, kept unique through a set of
    // (row, column) pairs (a search of the list would be quadratic in a long row).
    std::unordered_set<int64_t> listed;
    auto add_unique = [&](NlRow &row, int j) {
        // The pair is packed into one 64-bit key: with n = 10, row 2 and column 3 give 2 * 11 + 3
        // = 25. Widening before the multiplication keeps large models from overflowing int.
        if (listed.insert(int64_t(row.row) * (int64_t(n) + 1) + j).second)
            row.vars.push_back(j);
    };
    // The reference lasts only until another row is created, since rows_ may then reallocate. Both
    // loops below finish with one row before asking for the next.
    auto row_entry = [&](int r) -> NlRow & {
        int &k = nlrow_of_[z(r)];
        if (k < 0) {
            k = static_cast<int>(rows_.size());
            rows_.push_back(NlRow{});
            rows_.back().row = r;
        }
        return rows_[z(k)];
    };
    for (int r = 0; r < nr; ++r) {
        const QMatrix &q = m.rowq[z(r)];
        if (q.empty())
            continue;
        NlRow &row = row_entry(r);
        row.q = q.terms();
        for (const QTerm &t : row.q) {
            add_unique(row, t.i);
            add_unique(row, t.j);
        }
    }
    std::vector<int64_t> stamp(z(n), -1);  // the last piece that listed each column
    int64_t pieces = 0;
    for (const FormulaPiece &fp : m.nlp.pieces) {
        NlRow &row = row_entry(fp.row);
        Piece piece;
        piece.col = fp.col;
        piece.factor = fp.factor;
        piece.formula = fp.tokens;
        for (const Token &t : fp.tokens) {
            if (t.type != nl::kColumn)
                continue;
            const int j = static_cast<int>(t.value);
            // Keeps a column once per piece without clearing stamp between pieces. If piece 3
            // reads column 5 twice, the first read sets the stamp to 3 and the second is skipped.
            if (j >= 0 && j < n && stamp[z(j)] == pieces)
                continue;
            if (j >= 0 && j < n)
                stamp[z(j)] = pieces;
            piece.vars.push_back(j);
        }
        ++pieces;
        for (int j : piece.vars)
            add_unique(row, j);
        // The multiplying column is a variable of the row even when no formula reads it:
        // gradients() needs a place for its derivative.
        if (fp.col >= 0)
            add_unique(row, fp.col);
        row.pieces.push_back(std::move(piece));
    }
    // Keep the rows in row order (deterministic subproblems).
    std::sort(rows_.begin(), rows_.end(),
              [](const NlRow &a, const NlRow &b) { return a.row < b.row; });
    // Sorting moved the rows, so the positions stored while collecting are stale and must be
    // rewritten before anything looks a row up.
    for (size_t k = 0; k < rows_.size(); ++k) {
        nlrow_of_[z(rows_[k].row)] = static_cast<int>(k);
        for (int j : rows_[k].vars)
            nlcol_[z(j)] = 1;
    }
    // Columns in the quadratic objective count as nonlinear too, which keeps the automatic choice
    // of determined columns below from taking them.
    for (const QTerm &t : m.objq.terms())
        nlcol_[z(t.i)] = nlcol_[z(t.j)] = 1;

    weight_.assign(z(nr), 1.0);
    for (int r = 0; r < nr; ++r)
        weight_[z(r)] = m.nlp.row_weight_of(r);

    // Determined columns: the ones given a determining row, and free continuous columns that
    // occur only in one nonlinear equality (such as the column carrying a nonlinear objective).
    std::vector<char> row_taken(z(nr), 0);
    // Adds up repeated entries of the same row; 0 means no entry, or entries that cancel.
    auto coef_in = [&](int j, int r) {
        double a = 0.0;
        for (int64_t k = base_.colstart[j]; k < base_.colstart[j + 1]; ++k)
            if (base_.rowind[z(k)] == r)
                a += base_.val[z(k)];
        return a;
    };
    auto continuous = [&](int j) { return base_.coltype.empty() || base_.coltype[z(j)] == 'C'; };
    // A column the caller gave a determining row may also occur nonlinearly: elsewhere, and in
    // that row as the column of coefficient pieces whose formulas do not read it.
    auto take = [&](int j, int r, bool given) {
        // A row can determine one column at most, so the first claim wins. A nonlinear column is
        // accepted only when the caller named the row.
        if (r < 0 || r >= nr || row_taken[z(r)] || (nlcol_[z(j)] && !given))
            return;
        // An 'N' row imposes nothing to solve for, and a column that is not continuous could not
        // take the computed value.
        if (base_.rowtype[z(r)] == 'N' || !continuous(j))
            return;
        const double a = coef_in(j, r);
        std::vector<size_t> pieces;
        int detcol = -1;
        if (nlcol_[z(j)] && nlrow_of_[z(r)] >= 0) {
            const NlRow &row = rows_[z(nlrow_of_[z(r)])];
            // evaluate() solves the row for the column with a single division, which holds only
            // while the row is linear in it. A quadratic term or a formula reading the column
            // breaks that, so the column is refused.
            for (const QTerm &t : row.q)
                if (t.i == j || t.j == j)
                    return;
            for (size_t k = 0; k < row.pieces.size(); ++k) {
                const Piece &pc = row.pieces[k];
                if (std::find(pc.vars.begin(), pc.vars.end(), j) != pc.vars.end())
                    return;
                if (pc.col != j)
                    continue;
                // Such a piece adds factor * formula to the column's coefficient, so evaluate()
                // has to recompute the coefficient at each point.
                pieces.push_back(k);
                if (detcol < 0 && !pc.vars.empty())
                    detcol = pc.vars.front();
            }
        }
        // With neither a linear entry nor a coefficient piece there is nothing to divide by.
        if (a == 0.0 && pieces.empty())
            return;
        row_taken[z(r)] = 1;
        const SlpColumn sc = m.nlp.slp_col(j);
        // A negative limit on the column falls back to the control; 0 is kept and makes evaluate()
        // leave the column alone.
        const int limit = sc.cascade_limit >= 0
                              ? sc.cascade_limit
                              : static_cast<int>(p.controls.int_value(ctrl::knlp_cascadenlimit));
        determined_.push_back(
            Determined{j, r, a, limit, sc.seqnum, pieces, detcol, nlcol_[z(j)] != 0});
    };
    const std::vector<int> &det = m.nlp.det_row;
    // The caller's choices go first so that they claim their rows before the automatic ones.
    // Negative entries are turned away inside take().
    for (int j = 0; j < n && z(j) < det.size(); ++j)
        take(j, det[z(j)], true);
    for (int j = 0; j < n; ++j) {
        const int64_t b = base_.colstart[j], e = base_.colstart[j + 1];
        if (e - b != 1 || base_.lb[z(j)] > -KRVN_INFINITY || base_.ub[z(j)] < KRVN_INFINITY)
            continue;
        const int r = base_.rowind[z(b)];
        // A column already placed above is not placed twice: either its single linear entry lies
        // in the row it has taken, or it is nonlinear and refused here.
        if (nlrow_of_[z(r)] >= 0 && base_.rowtype[z(r)] == 'E')
            take(j, r, false);
    }

    // Needs the complete list, since the order depends on which determined columns appear in each
    // other's rows.
    order_determined();
    // Both answers are computed now, because restrict_to() later replaces the first with the
    // second.
    convex_ = convex_model(m, false);
    convex_relaxation_ = convex_model(m, true);

    init_sb_.assign(z(n), 0.0);
    tolset_of_.assign(z(n), 0);
    for (int j = 0; j < n && z(j) < m.nlp.slp_cols.size(); ++j) {
        // A current step bound, when one was set, is where the column starts (0: unbounded).
        const SlpColumn &c = m.nlp.slp_cols[z(j)];
        // A negative step bound falls through to the initial one.
        init_sb_[z(j)] = c.stepbound > 0    ? c.stepbound
                         : c.stepbound == 0 ? std::numeric_limits<double>::infinity()
                                            : c.init_stepbound;
        tolset_of_[z(j)] = m.nlp.slp_cols[z(j)].tolset;
    }
    tolsets_ = m.nlp.tolsets;
    for (int j = 0; j < n && z(j) < m.nlp.slp_cols.size(); ++j) {
        const SlpColumn &c = m.nlp.slp_cols[z(j)];
        if (c.delta_type == 0)
            continue;
        // Stays empty until some column has its own step type; gradients() uses that emptiness to
        // skip the step computation.
        delta_types_.resize(z(n), {0, 0.0});
        delta_types_[z(j)] = {c.delta_type, c.delta_value};
    }
    dfs_.assign(rows_.size(), {});
    // Stored by position in rows_, so this has to follow the sort. Factors for rows without
    // nonlinear content are dropped.
    for (const DistFactor &d : m.nlp.dfs)
        if (nlrow_of_[z(d.row)] >= 0)
            dfs_[z(nlrow_of_[z(d.row)])].emplace_back(d.col, d.value);

    cols_.assign(z(n), SlpColumn());
    for (int j = 0; j < n && z(j) < m.nlp.slp_cols.size(); ++j)
        cols_[z(j)] = m.nlp.slp_cols[z(j)];

    // The start: the current value the caller set, else the initial value, else 0.
    start_.assign(z(n), 0.0);
    const std::vector<double> &iv = m.nlp.initial_value;
    for (int j = 0; j < n; ++j) {
        // NaN means "not set" in both places, so an explicit 0 still counts as a value.
        double v = !std::isnan(cols_[z(j)].value)              ? cols_[z(j)].value
                   : z(j) < iv.size() && !std::isnan(iv[z(j)]) ? iv[z(j)]
                                                               : 0.0;
        v = std::min(std::max(v, base_.lb[z(j)]), base_.ub[z(j)]);
        start_[z(j)] = v;
    }
}

// Narrows the object to one continuous node. Integrality, sets and indicators are dropped for
// good, so the full problem cannot be recovered from it afterwards. All three vectors need an
// entry for each column.
void NlProblem::restrict_to(const std::vector<double> &lb, const std::vector<double> &ub,
                            const std::vector<double> &start)
{
    base_.lb = lb;
    base_.ub = ub;
    if (!base_.coltype.empty())
        base_.coltype.assign(base_.coltype.size(), 'C');
    base_.sos.clear();
    for (const Indicator &ind : base_.indicators) {
        // An indicator row holds only if the bounds already force its column to the triggering
        // side. With complement 1 and bounds [0, 1] the row is not yet implied and becomes 'N';
        // with a lower bound of 1 it stays.
        const bool enforced = ind.complement > 0 ? lb[z(ind.col)] >= 1.0 : ub[z(ind.col)] <= 0.0;
        if (!enforced)
            base_.rowtype[z(ind.row)] = 'N';
    }
    base_.indicators.clear();
    // The given start may lie outside the node's tighter bounds, so it is clamped here as in the
    // constructor.
    for (size_t j = 0; j < start_.size(); ++j)
        start_[j] = std::min(std::max(start[j], lb[j]), ub[j]);
    convex_ = convex_relaxation_;  // a node is continuous: convex when the relaxation is
}

// Appends linear rows below the existing ones. Old row numbers do not change, so rows_, nlrow_of_
// and the determined columns remain valid.
void NlProblem::add_rows(const std::vector<LocalCut> &rows)
{
    if (rows.empty())
        return;
    const int n = base_.ncols, first = base_.nrows;
    std::vector<std::vector<std::pair<int, double>>> extra(z(n));
    for (size_t k = 0; k < rows.size(); ++k) {
        const LocalCut &c = rows[k];
        base_.rowtype.push_back(c.type);
        base_.rhs.push_back(c.rhs);
        // New rows are numbered from the old row count: with 5 rows present, the cut at k = 2
        // becomes row 7.
        for (size_t t = 0; t < c.cols.size(); ++t)
            extra[z(c.cols[t])].emplace_back(first + static_cast<int>(k), c.vals[t]);
    }
    base_.nrows = first + static_cast<int>(rows.size());
    // An empty range vector means no ranges are stored, and it is left that way.
    if (!base_.range.empty())
        base_.range.resize(z(base_.nrows), 0.0);
    std::vector<int64_t> colstart{0};
    std::vector<int> rowind;
    std::vector<double> val;
    // The matrix is stored by column, so new entries belong in the middle of the arrays and
    // everything is rebuilt. Within a column the old entries come first, followed by the
    // higher-numbered new rows.
    for (int j = 0; j < n; ++j) {
        for (int64_t k = base_.colstart[z(j)]; k < base_.colstart[z(j) + 1]; ++k) {
            rowind.push_back(base_.rowind[z(k)]);
            val.push_back(base_.val[z(k)]);
        }
        for (const auto &e : extra[z(j)]) {
            rowind.push_back(e.first);
            val.push_back(e.second);
        }
        colstart.push_back(static_cast<int64_t>(rowind.size()));
    }
    base_.colstart = std::move(colstart);
    base_.rowind = std::move(rowind);
    base_.val = std::move(val);
    // The added rows have no nonlinear part and get the neutral weight 1.
    nlrow_of_.resize(z(base_.nrows), -1);
    weight_.resize(z(base_.nrows), 1.0);
}

const TolSet *NlProblem::tolset(int j) const
{
    const int t = tolset_of_[z(j)];
    // Set numbers count from 1: number 1 is tolsets_[0], while 0 or a number past the end gives
    // nullptr.
    return t >= 1 && z(t) <= tolsets_.size() ? &tolsets_[z(t - 1)] : nullptr;
}

void NlProblem::order_determined()
{
    // Columns the caller numbered come first, in their order; then each column after the
    // determined columns its row reads (the row's value needs them).
    std::stable_sort(
        determined_.begin(), determined_.end(), [](const Determined &a, const Determined &b) {
            // Unnumbered columns compare as 1 << 30 and so go after the numbered ones; the stable
            // sort keeps their existing order.
            return (a.seqnum > 0 ? a.seqnum : 1 << 30) < (b.seqnum > 0 ? b.seqnum : 1 << 30);
        });
    std::vector<int> det_index(z(base_.ncols), -1);
    for (size_t k = 0; k < determined_.size(); ++k)
        det_index[z(determined_[k].col)] = int(k);
    // needs[d] holds positions in determined_, not column numbers: an entry of another determined
    // column in d's row means that column must be settled first.
    std::vector<std::vector<int>> needs(determined_.size());
    for (int j = 0; j < base_.ncols; ++j) {
        if (det_index[z(j)] < 0)
            continue;
        for (int64_t k = base_.colstart[j]; k < base_.colstart[j + 1]; ++k)
            for (size_t d = 0; d < determined_.size(); ++d)
                if (determined_[d].row == base_.rowind[z(k)] && determined_[d].col != j)
                    needs[d].push_back(det_index[z(j)]);
    }
    // 0 is unvisited, 1 is on the current path, 2 is placed. Meeting a 1 again means the path has
    // closed on itself.
    std::vector<int> state(determined_.size(), 0), order;
    std::vector<Determined> sorted;
    // Depth-first: a column is placed after everything it needs; a cycle is an error.
    std::function<void(int)> visit = [&](int d) {
        if (state[z(d)] == 2)
            return;
        if (state[z(d)] == 1)
            fail(kInvalid, "the determining rows of the columns form a cycle (column %d)",
                 determined_[z(d)].col);
        state[z(d)] = 1;
        for (int e : needs[z(d)])
            visit(e);
        state[z(d)] = 2;
        sorted.push_back(determined_[z(d)]);
    };
    // Starting points follow the sorted order, so the caller's numbering holds except where a
    // dependency pulls a column forward.
    for (size_t d = 0; d < determined_.size(); ++d)
        visit(static_cast<int>(d));
    determined_ = std::move(sorted);
}

// Answers true only when convexity is established. Any formula piece gives false, since only
// quadratic terms are examined for curvature; integer models pass only when the relaxation is
// asked about.
bool NlProblem::convex_model(const Model &m, bool relaxed) const
{
    if (!m.nlp.pieces.empty() || (m.is_mip() && !relaxed))
        return false;
    const int n = base_.ncols;
    auto shaped = [n](const std::vector<int> &c1, const std::vector<int> &c2,
                      const std::vector<double> &v) {
        return definiteness(n, lower_triangle(n, c1, c2, v));
    };
    // Sense 1 needs a Positive matrix, any other sense a Negative one. An objective without
    // quadratic terms is linear and passes.
    if (!base_.qval.empty() &&
        shaped(base_.qcol1, base_.qcol2, base_.qval) !=
            (base_.sense == 1 ? Definiteness::Positive : Definiteness::Negative))
        return false;
    // x'Qx <= b with Q positive semidefinite, x'Qx >= b with Q negative semidefinite.
    for (const NlRow &row : rows_) {
        std::vector<int> c1, c2;
        std::vector<double> v;
        for (const QTerm &t : row.q) {
            c1.push_back(t.i);
            c2.push_back(t.j);
            v.push_back(t.value);
        }
        const char type = base_.rowtype[z(row.row)];
        if (type == 'N')
            continue;
        const Definiteness d = shaped(c1, c2, v);
        // Equality and range rows with quadratic terms match neither case, so they make the model
        // nonconvex.
        if (!(type == 'L' && d == Definiteness::Positive) &&
            !(type == 'G' && d == Definiteness::Negative))
            return false;
    }
    return true;
}

// Runs an evaluation of the formulas of `row`, translating stop requests and user-function
// failures into the exceptions that end the solve.
template <class Eval>
double NlProblem::guarded(int row, Eval &&eval) const
{
    // Checked before each formula, so a stop request takes effect between formulas and not just
    // between whole points.
    if (problem_.stop_requested())
        throw Stopped{};
    try {
        return eval(format("the formulas of row %d", row));
    }
    catch (const nl::EvaluationStopped &) {
        throw Stopped{};
    }
    catch (const nl::UserFunctionFailed &e) {
        throw UserFunctionFailure{e.text};
    }
}

double NlProblem::formula_value(const nl::Formula &f, const std::vector<double> &x, int row) const
{
    return guarded(
        row, [&](const std::string &what) { return nl::evaluate(problem_, f, x, funcs_, what); });
}

double NlProblem::formula_gradient(const nl::Formula &f, const std::vector<double> &x, int row,
                                   std::vector<std::pair<int, double>> &grad) const
{
    return guarded(row, [&](const std::string &what) {
        // The per-column steps are those gradients() last stored; without any, a null pointer is
        // passed and only delta_ applies.
        return nl::evaluate_with_gradient(problem_, f, x, funcs_, what, grad, delta_,
                                          steps_.empty() ? nullptr : &steps_);
    });
}

std::vector<double> NlProblem::linear_activity(const std::vector<double> &x) const
{
    std::vector<double> act(z(base_.nrows), 0.0);
    for (int j = 0; j < base_.ncols; ++j) {
        const double v = x[z(j)];
        if (v == 0.0)
            continue;
        for (int64_t k = base_.colstart[j]; k < base_.colstart[j + 1]; ++k)
            act[z(base_.rowind[z(k)])] += base_.val[z(k)] * v;
    }
    return act;
}

double NlProblem::violation(int r, double a) const
{
    const size_t i = z(r);
    const double rhs = base_.rhs[i];
    switch (base_.rowtype[i]) {
    case 'L': return std::max(0.0, a - rhs);
    case 'G': return std::max(0.0, rhs - a);
    case 'E': return std::fabs(a - rhs);
    // A range row allows rhs - range to rhs. With rhs 10 and range 4, an activity of 5 is below 6
    // and violates by 1.
    case 'R': return std::max(0.0, a - rhs) + std::max(0.0, rhs - base_.range[i] - a);
    default: return 0.0;
    }
}

double NlProblem::quadratic_objective(const std::vector<double> &x) const
{
    double v = 0.0;
    for (size_t k = 0; k < base_.qval.size(); ++k) {
        const size_t i = z(base_.qcol1[k]), j = z(base_.qcol2[k]);
        // The value is half of x'Qx with each off-diagonal pair stored once, so only diagonal
        // entries are halved: q = 2 at x = 3 gives 9, matching the derivative 6 from
        // quadratic_gradient().
        v += (i == j ? 0.5 : 1.0) * base_.qval[k] * x[i] * x[j];
    }
    return v;
}

std::vector<double> NlProblem::quadratic_gradient(const std::vector<double> &x) const
{
    std::vector<double> g(z(base_.ncols), 0.0);
    for (size_t k = 0; k < base_.qval.size(); ++k) {
        const size_t i = z(base_.qcol1[k]), j = z(base_.qcol2[k]);
        const double q = base_.qval[k];
        if (i == j) {
            g[i] += q * x[i];
        }
        else {
            g[i] += q * x[j];
            g[j] += q * x[i];
        }
    }
    return g;
}

// Computes the objective gradient minus each row's gradient times its multiplier. size keeps the
// largest single term per column, a scale for judging d: 5 - 4.999 leaves 0.001 against a size of
// 5. g must come from gradients(), as it is read in the order of rows_.
void NlProblem::lagrangian_gradient(const std::vector<double> &x, const Gradients &g,
                                    const std::vector<double> &y, std::vector<double> &d,
                                    std::vector<double> &size) const
{
    const SolveInput &b = base_;
    const int n = b.ncols;
    d.assign(b.obj.begin(), b.obj.begin() + n);
    size.assign(z(n), 0.0);
    const std::vector<double> qg = quadratic_gradient(x);
    for (int j = 0; j < n; ++j)
        d[z(j)] += qg[z(j)];
    for (int j = 0; j < n; ++j) {
        size[z(j)] = std::fabs(d[z(j)]);
        for (int64_t k = b.colstart[j]; k < b.colstart[j + 1]; ++k) {
            const double t = y[z(b.rowind[z(k)])] * b.val[z(k)];
            d[z(j)] -= t;
            size[z(j)] = std::max(size[z(j)], std::fabs(t));
        }
    }
    for (size_t k = 0; k < rows_.size(); ++k) {
        const double yk = y[z(rows_[k].row)];
        for (const auto &e : g[k]) {
            d[z(e.first)] -= yk * e.second;
            size[z(e.first)] = std::max(size[z(e.first)], std::fabs(yk * e.second));
        }
    }
}

void NlProblem::row_values(const std::vector<double> &x, std::vector<double> &h,
                           std::vector<double> &lin) const
{
    h.assign(rows_.size(), 0.0);
    for (size_t k = 0; k < rows_.size(); ++k) {
        const NlRow &row = rows_[k];
        double v = 0.0;
        // Unlike in the objective, there is no factor one half: an off-diagonal term stands for
        // both symmetric entries. A value of 3 at x = (1, 2) adds 2 * 3 * 1 * 2 = 12.
        for (const QTerm &t : row.q)
            v += (t.i == t.j ? 1.0 : 2.0) * t.value * x[z(t.i)] * x[z(t.j)];
        for (const Piece &pc : row.pieces) {
            // Set before evaluating, so that if the formula throws, the position still names the
            // row and column. It is reset only after all rows succeed.
            err_row_ = row.row;
            err_col_ = pc.col;
            v += pc.factor * formula_value(pc.formula, x, row.row) *
                 (pc.col >= 0 ? x[z(pc.col)] : 1.0);
        }
        err_row_ = row.row;
        err_col_ = -1;
        // One test per row is enough, because a NaN or infinite term cannot be summed back to a
        // finite number.
        if (!std::isfinite(v))
            fail(kNumerical,
                 "evaluation error in the formulas of row %d: the result is not a finite number",
                 row.row);
        h[k] = v;
    }
    err_row_ = err_col_ = -1;
    lin = linear_activity(x);
}

// Takes x by value because the cascade changes it; the caller must read the adjusted point from
// the result's x.
Point NlProblem::evaluate(std::vector<double> x, bool cascade, CascadeEvents *events) const
{
    Point pt;
    std::vector<double> lin;
    row_values(x, pt.h, lin);
    auto full = [&](int r) {
        const int k = nlrow_of_[z(r)];
        return lin[z(r)] + (k >= 0 ? pt.h[z(k)] : 0.0);
    };
    // The start event can veto the cascade; the point is then evaluated as given and end() is not
    // called.
    if (cascade && events && !determined_.empty() && !events->start())
        cascade = false;
    if (cascade) {
        for (const Determined &d : determined_) {
            const size_t r = z(d.row), j = z(d.col);
            const double old = x[j];
            bool failed = false, skip = d.limit <= 0;
            // held_ outlives the call, so a value fixed in an earlier evaluation is put back here
            // and the row is not solved for it.
            auto held = held_.find(d.col);
            if (held != held_.end()) {
                x[j] = held->second;
                skip = true;
            }
            double coef = d.coef;
            if (!skip && !d.pieces.empty()) {
                const NlRow &row = rows_[z(nlrow_of_[r])];
                // Uses the current x, including determined columns moved earlier in this loop,
                // which is why their order matters.
                for (size_t k : d.pieces) {
                    err_row_ = d.row;
                    err_col_ = d.col;
                    coef += row.pieces[k].factor * formula_value(row.pieces[k].formula, x, d.row);
                }
                err_row_ = err_col_ = -1;
                // Dividing by a tiny coefficient would throw the column far off, so the event may
                // supply a value. A positive answer with a finite value is clamped, stored and
                // held; otherwise the division below goes ahead.
                if (std::fabs(coef) < atol_ && events) {
                    double value = x[j];
                    const double detval = d.detcol >= 0 ? x[z(d.detcol)] : 0.0;
                    const int answer = events->small_coefficient(d.col, d.detcol, detval, &value,
                                                                 base_.lb[j], base_.ub[j]);
                    if (answer > 0 && std::isfinite(value)) {
                        x[j] = std::min(std::max(value, base_.lb[j]), base_.ub[j]);
                        held_[d.col] = x[j];
                        skip = true;
                    }
                    else if (answer < 0) {
                        held_.erase(d.col);
                    }
                }
            }
            if (!skip) {
                // rest is the row's activity without this column. With a = 10, coef = 2 and x = 3
                // it is 4, so an 'E' row with rhs 12 gives (12 - 4) / 2 = 4.
                const double a = full(d.row), rest = a - coef * x[j];
                const double rhs = base_.rhs[r];
                double target = a;
                switch (base_.rowtype[r]) {
                case 'E': target = rhs; break;
                // For inequalities the target differs from the activity only when the row is
                // violated, so a satisfied row leaves its column where it is, up to rounding.
                case 'L': target = std::min(a, rhs); break;
                case 'G': target = std::max(a, rhs); break;
                case 'R': target = std::min(std::max(a, rhs - base_.range[r]), rhs); break;
                default: break;
                }
                const double exact = (target - rest) / coef;
                const double v = std::min(std::max(exact, base_.lb[j]), base_.ub[j]);
                // A zero coefficient, a non-finite result or a bound that cuts the value off
                // counts as failure. In the last case the clamped value is still stored, as the
                // nearest the column can get.
                failed = coef == 0.0 || !std::isfinite(exact) ||
                         std::fabs(v - exact) > 1e-9 * std::max(1.0, std::fabs(exact));
                if (coef != 0.0 && std::isfinite(exact))
                    x[j] = v;  // (else left as it is)
            }
            const double change = x[j] - old;
            if (change != 0.0) {
                // If the column enters any nonlinear part, all row values are recomputed;
                // otherwise updating its own linear entries is enough and much cheaper.
                if (d.nonlinear || !d.pieces.empty()) {
                    row_values(x, pt.h, lin);  // the rows' nonlinear parts moved with it
                }
                else {
                    for (int64_t k = base_.colstart[d.col]; k < base_.colstart[d.col + 1]; ++k)
                        lin[z(base_.rowind[z(k)])] += base_.val[z(k)] * change;
                }
            }
            // A false answer ends the cascade: later determined columns keep their values, while
            // end() and the totals below still run.
            if (events && !skip && !events->column(d.col, failed))
                break;
        }
        if (events && !determined_.empty())
            events->end();
    }
    pt.activity.resize(lin.size());
    for (int r = 0; r < base_.nrows; ++r) {
        const double a = full(r);
        pt.activity[z(r)] = a;
        const double v = violation(r, a);
        pt.infeasibility += weight_[z(r)] * v;
        // infeasibility sums weighted absolute violations, while this maximum is relative to the
        // right-hand side: a violation of 5 against rhs 100 counts as 0.05.
        pt.max_violation =
            std::max(pt.max_violation, v / std::max(1.0, std::fabs(base_.rhs[z(r)])));
    }
    pt.objective = objective_at(base_, x);
    pt.x = std::move(x);
    return pt;
}

// Returns one sparse list per entry of rows_, covering the nonlinear part only; linear
// coefficients are left out and lagrangian_gradient() adds them itself.
Gradients NlProblem::gradients(const std::vector<double> &x) const
{
    Gradients grads(rows_.size());
    // Columns with their own finite-difference step: absolute, or relative to max(1, |x|).
    if (!delta_types_.empty()) {
        steps_.assign(delta_types_.size(), 0.0);
        for (size_t j = 0; j < delta_types_.size(); ++j)
            steps_[j] = nl::own_step(delta_types_[j].first, delta_types_[j].second, x[j]);
    }
    std::vector<std::pair<int, double>> fg;
    // Each row's columns by their place in row.vars (a scatter over all columns, cleared
    // after the row): looking an entry up costs the same however many columns a row reads.
    std::vector<int> slot(std::max(x.size(), z(base_.ncols)), -1);
    std::vector<double> g;
    for (size_t k = 0; k < rows_.size(); ++k) {
        const NlRow &row = rows_[k];
        g.assign(row.vars.size(), 0.0);
        for (size_t i = 0; i < row.vars.size(); ++i)
            slot[z(row.vars[i])] = static_cast<int>(i);
        auto at = [&](int j) -> double & { return g[z(slot[z(j)])]; };
        for (const QTerm &t : row.q) {
            const double xi = x[z(t.i)], xj = x[z(t.j)];
            if (t.i == t.j) {
                at(t.i) += 2.0 * t.value * xi;
            }
            else {
                // The term contributes 2 * value * xi * xj to the row, so each column's derivative
                // carries the other column's value.
                at(t.i) += 2.0 * t.value * xj;
                at(t.j) += 2.0 * t.value * xi;
            }
        }
        for (const Piece &pc : row.pieces) {
            const double mult = pc.col >= 0 ? x[z(pc.col)] : 1.0;
            fg.clear();
            // One call gives both halves of the product rule for col * formula: the value is the
            // derivative for col, and the formula's gradient is scaled by col's value. If the
            // formula reads col too, both parts add up in the same place.
            const double f0 = formula_gradient(pc.formula, x, row.row, fg);
            if (pc.col >= 0)
                at(pc.col) += pc.factor * f0;
            for (const auto &e : fg)
                at(e.first) += pc.factor * mult * e.second;
        }
        // Factors apply after all terms are summed, so they scale the complete derivative. Columns
        // that the row does not list have slot -1 and are skipped.
        for (const auto &d : dfs_[k])
            if (z(d.first) < slot.size() && slot[z(d.first)] >= 0)
                at(d.first) *= d.second;
        grads[k].reserve(row.vars.size());
        for (size_t i = 0; i < row.vars.size(); ++i) {
            // Zero derivatives are left out, so the pattern of a row can differ from point to
            // point.
            if (g[i] != 0.0)
                grads[k].emplace_back(row.vars[i], g[i]);
            // Must be reset before the next row, or that row would take this one's places for its
            // own.
            slot[z(row.vars[i])] = -1;
        }
    }
    return grads;
}

}  // namespace slp
}  // namespace krvn
