// Infeasibility proofs by bound propagation and enumeration (infeasibility_proof.h).
#include "nonlinear/infeasibility_proof.h"

#include "base/index.h"
#include "base/infinity.h"
#include "nonlinear/affine_ranges.h"
#include "nonlinear/intervals.h"

#include <algorithm>
#include <cmath>

namespace krvn {
namespace {

using nl::Interval;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Narrowing can creep on by ever smaller steps, so the rounds are capped. Stopping early loses no
// correctness, because each narrowing is a valid deduction by itself.
constexpr int kPropagationRounds = 30;

// Turns the model's finite markers for "no bound" into IEEE infinities, which the isfinite tests
// and the counts of unbounded ends below depend on.
double end_of(double v)
{
    return v >= kInfinity ? kInf : v <= -kInfinity ? -kInf : v;
}

bool integral(char type)
{
    return type == 'I' || type == 'B';
}

// A row imposed unconditionally: its limits and its body.
struct Row {
    double lo, hi;
    std::vector<Entry> linear;
    std::vector<QTerm> quad;
    std::vector<const FormulaPiece *> pieces;
    bool opaque = false;  // calls a user function
};

// Tries to settle a model without solving it. The constructor collects the unconditional rows and
// a starting range per column, run() narrows these ranges through the rows, and enumerate() then
// tries the integer assignments left inside them. Leaving a constraint out keeps an infeasibility
// proof valid, since fewer constraints admit more points, but it rules out reporting a point,
// which whole_ records. The object refers to the model and its formula pieces, so the model must
// outlive it unchanged.
class Prover {
public:
    Prover(const Model &m, double tol) : m_(m), tol_(tol)
    {
        whole_ = m.pwl.empty() && m.gencons.empty() && m.sets.empty();
        for (int j = 0; j < m.ncols(); ++j) {
            const Range r = column_range(m, j);
            cols_.push_back(rounded(j, Interval{end_of(r.lo), end_of(r.up)}));
        }
        // Maps a model row to its index in rows_. It stays -1 for 'N' and indicator rows, whose
        // formula pieces are then skipped below.
        std::vector<int> at(z(m.nrows()), -1);
        for (int r = 0; r < m.nrows(); ++r) {
            const char type = m.rowtype[z(r)];
            if (type == 'N')
                continue;
            if (z(r) < m.ind_comp.size() && m.ind_comp[z(r)] != 0) {
                // An indicator row binds only under its condition, so it may not serve as a
                // premise of a proof.
                whole_ = false;
                continue;
            }
            const double rhs = m.rhs[z(r)];
            Row row;
            // A ranged row extends downwards from its right-hand side: rhs 10 with range 4 gives
            // [6, 10].
            row.lo = type == 'L' ? -kInf : end_of(type == 'R' ? rhs - m.range[z(r)] : rhs);
            row.hi = type == 'G' ? kInf : end_of(rhs);
            for (const Entry &e : m.rowcoefs[r])
                row.linear.push_back(e);
            row.quad = m.rowq[r].terms();
            at[z(r)] = static_cast<int>(rows_.size());
            rows_.push_back(std::move(row));
        }
        for (const FormulaPiece &q : m.nlp.pieces) {
            if (q.row < 0 || at[z(q.row)] < 0)
                continue;
            Row &row = rows_[z(at[z(q.row)])];
            row.pieces.push_back(&q);
            for (const Token &t : q.tokens)
                row.opaque = row.opaque || t.type == nl::kUserFunction;
        }
    }

    Proof run()
    {
        // Rounding alone can empty an integer column's range: [0.2, 0.8] becomes [1, 0].
        for (const Interval &c : cols_)
            if (c.lo > c.hi)
                return Proof::Infeasible;
        // Propagation runs first because the ranges it narrows decide which rows can be enumerated
        // and how many assignments there are.
        return propagate() ? Proof::Infeasible : enumerate();
    }

private:
    Interval rounded(int j, Interval v) const
    {
        if (!integral(m_.coltype[z(j)]))
            return v;
        // Integer ranges shrink to whole ends, [0.2, 3.7] to [1, 3]. The 1e-6 margin keeps a bound
        // such as 2.0000004, a rounding error above 2, from being pushed up to 3.
        return Interval{std::ceil(v.lo - 1e-6), std::floor(v.hi + 1e-6)};
    }

    Interval nonlinear_part(const Row &row, const std::vector<Interval> &x) const
    {
        // Serves both phases: over column ranges it encloses the row's nonlinear terms, over point
        // intervals it evaluates them. A range times itself would treat the factors as
        // independent, giving [-6, 9] for [-2, 3] where squares lie in [0, 9], hence the separate
        // case for equal indices. An off-diagonal term counts twice.
        Interval s = Interval::point(0.0);
        for (const QTerm &t : row.quad)
            s = s + (t.i == t.j ? Interval::point(t.value) * nl::square(x[z(t.i)])
                                : Interval::point(2 * t.value) * (x[z(t.i)] * x[z(t.j)]));
        for (const FormulaPiece *q : row.pieces) {
            Interval f = Interval::point(q->factor) * nl::enclose(q->tokens, x);
            if (q->col >= 0)
                f = f * x[z(q->col)];
            s = s + f;
        }
        return s;
    }

    // Whether the enclosure `body` misses the row's limits by more than the tolerance.
    bool misses(const Row &row, Interval body) const
    {
        return body.lo > row.hi + slack(row.hi) || body.hi < row.lo - slack(row.lo);
    }

    double slack(double limit) const
    {
        // The tolerance grows with the limit: with tol 1e-6 a limit of 10 gets a slack of 1.1e-5.
        // An infinite limit gets none and stays infinite.
        return std::isfinite(limit) ? tol_ * (1.0 + std::fabs(limit)) : 0.0;
    }

    // Propagates bounds until nothing tightens; true when some row or column is left with no
    // value.
    bool propagate()
    {
        for (int round = 0; round < kPropagationRounds; ++round) {
            bool changed = false;
            // Narrowed ranges are written straight into cols_, so later rows in the same round
            // already use them.
            for (const Row &row : rows_) {
                int result = tighten(row);
                if (result < 0)
                    return true;
                changed = changed || result > 0;
            }
            if (!changed)
                break;
        }
        return false;
    }

    // The terms of a row (its linear terms and its nonlinear part) summed with the number of
    // unbounded ends kept apart, so that the sum of all but one term is exact to rounding.
    struct Sum {
        double lo = 0.0, hi = 0.0;
        int nlo = 0, nhi = 0;
        // An end that is not finite is counted, not added, since subtracting an infinity again
        // would give NaN.
        void add(Interval t)
        {
            if (std::isfinite(t.lo))
                lo += t.lo;
            else
                ++nlo;
            if (std::isfinite(t.hi))
                hi += t.hi;
            else
                ++nhi;
        }
        // `t` must be a term added before, with the same ends. For [0, inf) plus [2, 5], leaving
        // out the first gives an upper end of 5, leaving out the second gives infinity.
        Interval without(Interval t) const
        {
            const int ol = nlo - (std::isfinite(t.lo) ? 0 : 1);
            const int oh = nhi - (std::isfinite(t.hi) ? 0 : 1);
            return Interval{ol > 0 ? -kInf : lo - (std::isfinite(t.lo) ? t.lo : 0.0),
                            oh > 0 ? kInf : hi - (std::isfinite(t.hi) ? t.hi : 0.0)};
        }
    };

    // One pass over a row: -1 no point, 1 a column tightened, 0 nothing.
    int tighten(const Row &row)
    {
        // The nonlinear part enters as a single term: it limits the linear columns, but the
        // columns inside it are not narrowed through it.
        const Interval nonlinear = nonlinear_part(row, cols_);
        Sum sum;
        sum.add(nonlinear);
        // The terms are kept as they were summed, because the loop below changes cols_ and
        // without() must subtract the same values.
        std::vector<Interval> terms;
        for (const Entry &e : row.linear) {
            terms.push_back(Interval::point(e.value) * cols_[z(e.index)]);
            sum.add(terms.back());
        }
        const Interval body{sum.nlo > 0 ? -kInf : sum.lo, sum.nhi > 0 ? kInf : sum.hi};
        if (misses(row, body))
            return -1;
        // The limits are widened by the slack so that points accepted within the tolerance are not
        // cut off.
        const double lo = row.lo - slack(row.lo), hi = row.hi + slack(row.hi);
        int result = 0;
        for (size_t k = 0; k < row.linear.size(); ++k) {
            const Entry &e = row.linear[k];
            const Interval rest = sum.without(terms[k]);
            // e.value * x in [lo - rest.hi, hi - rest.lo]
            const Interval ax{lo - rest.hi, hi - rest.lo};
            if (std::isnan(ax.lo) || std::isnan(ax.hi))
                continue;
            // Dividing by a negative coefficient swaps the ends: -2x in [-6, 4] gives x in [-2,
            // 3].
            Interval x = e.value > 0 ? Interval{ax.lo / e.value, ax.hi / e.value}
                                     : Interval{ax.hi / e.value, ax.lo / e.value};
            Interval &c = cols_[z(e.index)];
            x = rounded(e.index, Interval{std::max(c.lo, x.lo), std::min(c.hi, x.hi)});
            // Ends that cross by no more than rounding error are not taken as proof of an empty
            // range.
            if (x.lo > x.hi + 1e-9 * (1.0 + std::fabs(x.hi)))
                return -1;
            // A finite bound must move by a relative 1e-7 to count as progress, while replacing an
            // infinite one always counts. Smaller gains are dropped, so they cannot keep the
            // rounds going.
            const bool up = std::isfinite(c.lo) ? x.lo > c.lo + 1e-7 * (1.0 + std::fabs(c.lo))
                                                : x.lo > c.lo;
            const bool down = std::isfinite(c.hi) ? x.hi < c.hi - 1e-7 * (1.0 + std::fabs(c.hi))
                                                  : x.hi < c.hi;
            if (up)
                c.lo = x.lo;
            if (down)
                c.hi = x.hi;
            if (up || down)
                result = 1;
        }
        return result;
    }

    // The columns of a row: linear, quadratic and those its formulas read.
    static void columns_of(const Row &row, std::vector<int> &out)
    {
        for (const Entry &e : row.linear)
            out.push_back(e.index);
        for (const QTerm &t : row.quad) {
            out.push_back(t.i);
            out.push_back(t.j);
        }
        for (const FormulaPiece *q : row.pieces) {
            if (q->col >= 0)
                out.push_back(q->col);
            for (const Token &t : q->tokens)
                if (t.type == nl::kColumn)
                    out.push_back(static_cast<int>(t.value));
        }
    }

    // Evaluates the rows of integer columns with finite ranges at every assignment of those
    // columns: infeasible when none meets them all, a point when one meets them and they are
    // the whole model.
    Proof enumerate()
    {
        std::vector<const Row *> rows;
        std::vector<int> cols;
        for (const Row &row : rows_) {
            if (row.opaque) {
                whole_ = false;
                continue;
            }
            std::vector<int> own;
            columns_of(row, own);
            // A row without columns passes this test too and is checked as a constant.
            const bool countable = std::all_of(own.begin(), own.end(), [&](int j) {
                return j < m_.ncols() && integral(m_.coltype[z(j)]) && cols_[z(j)].bounded();
            });
            if (!countable) {
                whole_ = false;
                continue;
            }
            rows.push_back(&row);
            cols.insert(cols.end(), own.begin(), own.end());
        }
        if (rows.empty())
            return Proof::None;
        std::sort(cols.begin(), cols.end());
        // Each column must appear once, or it would be counted and stepped several times.
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        // Kept as a double so that a huge product cannot overflow an integer: ranges [0, 3] and
        // [0, 1] give 4 * 2 = 8 assignments.
        double count = 1.0;
        for (int j : cols)
            count *= cols_[z(j)].hi - cols_[z(j)].lo + 1.0;
        if (count > kMaxAssignments)
            return Proof::None;
        std::vector<Interval> x = cols_;
        for (int j : cols)
            x[z(j)] = Interval::point(cols_[z(j)].lo);
        for (;;) {
            const bool meets = std::none_of(rows.begin(), rows.end(), [&](const Row *row) {
                Interval body = nonlinear_part(*row, x);
                for (const Entry &e : row->linear)
                    body = body + Interval::point(e.value) * x[z(e.index)];
                return misses(*row, body);
            });
            // One assignment that meets the rows ends the search. Unless the rows tried are the
            // whole model, it settles nothing, as a constraint left out may still fail.
            if (meets)
                return whole_ ? Proof::Point : Proof::None;
            // The next assignment (odometer order).
            size_t k = 0;
            // The first column moves fastest: over [0, 1] and [0, 2] the order is (0,0), (1,0),
            // (0,1) and so on. Stepping by 1 lands exactly on the upper end because integer ranges
            // have whole ends.
            for (; k < cols.size(); ++k) {
                Interval &v = x[z(cols[k])];
                if (v.lo < cols_[z(cols[k])].hi) {
                    v = Interval::point(v.lo + 1.0);
                    break;
                }
                v = Interval::point(cols_[z(cols[k])].lo);
            }
            // Every column has wrapped round, so all assignments were tried and each broke some
            // row.
            if (k == cols.size())
                return Proof::Infeasible;
        }
    }

    const Model &m_;
    const double tol_;
    // Current column ranges, which propagation only narrows and enumeration reads as its limits.
    std::vector<Interval> cols_;
    std::vector<Row> rows_;
    // Every constraint of the model is among rows_ (no piecewise-linear or general
    // constraints, sets or indicator rows), and (once enumerate() ran) among the rows it
    // evaluates.
    bool whole_ = true;
};

}  // namespace

// Proof::None means that nothing was decided, not that the model is feasible. `tol` is relative to
// each row limit, see slack().
Proof infeasibility_proof(const Model &m, double tol)
{
    return Prover(m, tol).run();
}

}  // namespace krvn
