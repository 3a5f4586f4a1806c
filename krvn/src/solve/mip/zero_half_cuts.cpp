#include "solve/mip/zero_half_cuts.h"

#include "interfaces/highs_c_api.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <set>

namespace krvn {
namespace mip {

namespace {

using Bits = std::vector<uint64_t>;

constexpr double kNegligible = 1e-6;  // a column this close to a bound sits at it

bool is_integer(double v)
{
    return std::fabs(v) < 1e15 && std::fabs(v - std::round(v)) <= 1e-9;
}

bool odd(double v)
{
    return (std::llround(v) & 1) != 0;
}

void flip(Bits &b, int k)
{
    b[size_t(k) >> 6] ^= uint64_t(1) << (k & 63);
}

bool has(const Bits &b, int k)
{
    return (b[size_t(k) >> 6] >> (k & 63)) & 1;
}

// The bound each column's odd coefficients are evened with: the nearer one (rounded to the
// integers), and the distance of x from it.
struct Sides {
    std::vector<char> upper;
    std::vector<double> bound, cost;
};

Sides column_sides(const std::vector<char> &integral, const std::vector<double> &lb,
                   const std::vector<double> &ub, const std::vector<double> &x)
{
    const size_t n = x.size();
    Sides s;
    s.upper.assign(n, 0);
    s.bound.assign(n, 0.0);
    s.cost.assign(n, INFINITY);
    for (size_t j = 0; j < n; ++j) {
        if (!integral[j])
            continue;
        const double lo = std::ceil(lb[j] - 1e-9), up = std::floor(ub[j] + 1e-9);
        const double dl = std::fabs(lo) < 1e15 ? std::max(0.0, x[j] - lo) : INFINITY;
        const double du = std::fabs(up) < 1e15 ? std::max(0.0, up - x[j]) : INFINITY;
        if (!std::isfinite(dl) && !std::isfinite(du))
            continue;
        s.upper[j] = du < dl;
        s.bound[j] = du < dl ? up : lo;
        s.cost[j] = std::min(dl, du);
    }
    return s;
}

// A row of the system: a set of the usable rows (`from`), the parities of its sum on the
// costly columns, the parity of its right-hand side (evened columns included), its slack.
struct Combo {
    Bits parity, from;
    bool odd_rhs = false;
    double slack = 0.0;
    bool active = true;
};

// A usable row: row `row` of the list as a <= row (sign +1) or as the negated >= row (-1).
struct Usable {
    int row;
    double sign, rhs, slack;
    bool positive;  // every coefficient of the row (as a <= row) positive
};

}  // namespace

std::vector<LocalCut> zero_half_cuts(const RowList &rows, const std::vector<char> &integral,
                                     const std::vector<double> &lb, const std::vector<double> &ub,
                                     const std::vector<double> &x, const ZeroHalfSettings &set)
{
    std::vector<LocalCut> out;
    const int n = int(x.size());
    const double max_slack = 1.0 - 2.0 * set.min_violation;
    if (n == 0 || rows.size() == 0)
        return out;
    const Sides side = column_sides(integral, lb, ub, x);
    // Costly columns: those whose parity the rows must cancel (or pay for).
    std::vector<int> costly_of(n, -1), costly;
    for (int j = 0; j < n; ++j)
        if (integral[j] && side.cost[j] > kNegligible) {
            costly_of[j] = int(costly.size());
            costly.push_back(j);
        }
    // The usable rows: integer data on integer columns, slack small enough.
    std::vector<Usable> use;
    std::vector<Bits> parity;
    std::vector<char> odd_rhs;
    const size_t pw = (costly.size() + 63) / 64;
    for (int i = 0; i < rows.size(); ++i) {
        bool ok = true;
        double act = 0.0;
        for (int e = rows.start[i]; e < rows.start[i + 1] && ok; ++e) {
            const int j = rows.index[e];
            ok = j >= 0 && j < n && integral[j] && is_integer(rows.value[e]);
            if (ok)
                act += rows.value[e] * x[j];
        }
        if (!ok || rows.start[i] == rows.start[i + 1])
            continue;
        const bool eq = rows.lo[i] == rows.up[i];
        for (int s = 0; s < 2; ++s) {
            const double b = s == 0 ? rows.up[i] : rows.lo[i];
            if (!is_integer(b) || (s == 1 && eq))
                continue;
            const double slack = std::max(0.0, s == 0 ? b - act : act - b);
            if (slack > max_slack)
                continue;
            Bits p(pw, 0);
            bool o = odd(b);
            for (int e = rows.start[i]; e < rows.start[i + 1]; ++e) {
                const int j = rows.index[e];
                if (!odd(rows.value[e]))
                    continue;
                if (costly_of[j] >= 0)
                    flip(p, costly_of[j]);
                else
                    o ^= odd(side.bound[j]);
            }
            bool positive = true;
            for (int e = rows.start[i]; e < rows.start[i + 1]; ++e)
                positive = positive && (s == 0 ? rows.value[e] > 0 : rows.value[e] < 0);
            use.push_back({i, s == 0 ? 1.0 : -1.0, b, slack, positive});
            parity.push_back(std::move(p));
            odd_rhs.push_back(o);
        }
    }
    const int m = int(use.size());
    const size_t fw = (size_t(m) + 63) / 64;
    if (m == 0 || double(m) * double(pw + fw) > 4e7)
        return out;
    std::vector<Combo> sys(m);
    for (int r = 0; r < m; ++r) {
        sys[r].parity = std::move(parity[r]);
        sys[r].from.assign(fw, 0);
        flip(sys[r].from, r);
        sys[r].odd_rhs = odd_rhs[r];
        sys[r].slack = use[r].slack;
    }
    // A combination of odd right-hand side whose slack and odd costly columns' distances
    // stay below max_slack gives a cut; each set of rows once.
    std::set<Bits> seen;
    std::vector<std::pair<double, Bits>> found;  // (the combination's slack, its rows)
    const size_t max_found = size_t(std::max(1, set.max_cuts)) * 10;
    auto check = [&](const Combo &c) {
        if (found.size() >= max_found)
            return;
        // The odd costly columns left are evened with their bounds: paid for with their
        // distances, their bounds' parities joining the right-hand side's.
        double s = c.slack;
        bool o = c.odd_rhs;
        for (size_t w = 0; w < pw && s <= max_slack; ++w)
            for (uint64_t b = c.parity[w]; b && s <= max_slack; b &= b - 1) {
                const int j = costly[w * 64 + size_t(__builtin_ctzll(b))];
                s += side.cost[j];
                o ^= odd(side.bound[j]);
            }
        if (o && s <= max_slack && seen.insert(c.from).second)
            found.push_back({s, c.from});
    };
    for (const Combo &c : sys)
        check(c);
    // Elimination of the costly columns in two orders (the most costly first, then the least
    // costly first), each from the rows as they were; the pivot is the row of least slack among
    // those holding the column. Rows whose slack grows past max_slack leave.
    std::vector<int> order(costly.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return side.cost[costly[a]] > side.cost[costly[b]]; });
    const std::vector<Combo> start = sys;
    int64_t work = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            std::reverse(order.begin(), order.end());
            sys = start;
        }
        for (int k : order) {
            if (work > set.max_work || found.size() >= max_found)
                break;
            int pivot = -1;
            for (int r = 0; r < m; ++r)
                if (sys[r].active && has(sys[r].parity, k) &&
                    (pivot < 0 || sys[r].slack < sys[pivot].slack))
                    pivot = r;
            work += m;
            if (pivot < 0)
                continue;
            sys[pivot].active = false;
            const Combo &p = sys[pivot];
            for (int r = 0; r < m; ++r) {
                Combo &c = sys[r];
                if (!c.active || !has(c.parity, k))
                    continue;
                for (size_t w = 0; w < pw; ++w)
                    c.parity[w] ^= p.parity[w];
                double s = 0.0;
                for (size_t w = 0; w < fw; ++w) {
                    c.from[w] ^= p.from[w];
                    for (uint64_t b = c.from[w]; b; b &= b - 1)
                        s += use[w * 64 + size_t(__builtin_ctzll(b))].slack;
                }
                c.odd_rhs ^= p.odd_rhs;
                c.slack = s;
                work += int64_t(pw + fw);
                if (c.slack > max_slack)
                    c.active = false;
                else
                    check(c);
            }
        }
    }
    // The cuts of the sets found, those of least slack (most violated) first.
    const size_t built = std::min(found.size(), size_t(std::max(1, set.max_cuts)) * 2);
    std::partial_sort(found.begin(), found.begin() + built, found.end(),
                      [](const auto &a, const auto &b) { return a.first < b.first; });
    found.resize(built);
    struct Scored {
        double efficacy;
        LocalCut cut;
    };
    std::vector<Scored> cuts;
    std::vector<double> acc(n, 0.0);
    std::vector<char> touched(n, 0);
    std::vector<int> cols;
    for (const auto &[slack, from] : found) {
        double rhs = 0.0;
        cols.clear();
        // Over rows of positive coefficients only, a column's sum only grows, and one of 2 or
        // more keeps a coefficient whichever bound evens it: once more than max_columns such
        // columns are summed, the cut is too dense (most sets are, where the rows are long cuts).
        bool positive = true;
        for (size_t w = 0; w < fw && positive; ++w)
            for (uint64_t b = from[w]; b && positive; b &= b - 1)
                positive = use[w * 64 + size_t(__builtin_ctzll(b))].positive;
        int twos = 0;
        bool dense = false;
        for (size_t w = 0; w < fw && !dense; ++w)
            for (uint64_t b = from[w]; b && !dense; b &= b - 1) {
                const Usable &u = use[w * 64 + size_t(__builtin_ctzll(b))];
                rhs += u.sign * u.rhs;
                for (int e = rows.start[u.row]; e < rows.start[u.row + 1]; ++e) {
                    const int j = rows.index[e];
                    if (!touched[j]) {
                        touched[j] = 1;
                        cols.push_back(j);
                    }
                    const double before = acc[j];
                    acc[j] += u.sign * rows.value[e];
                    if (positive && before < 1.5 && acc[j] >= 1.5 && ++twos > set.max_columns) {
                        dense = true;
                        break;
                    }
                }
            }
        if (dense) {
            for (int j : cols) {
                acc[j] = 0.0;
                touched[j] = 0;
            }
            continue;
        }
        bool ok = true;
        for (int j : cols) {
            acc[j] = std::round(acc[j]);
            if (odd(acc[j])) {
                if (!std::isfinite(side.cost[j])) {
                    ok = false;
                    continue;
                }
                acc[j] += side.upper[j] ? 1.0 : -1.0;
                rhs += side.upper[j] ? side.bound[j] : -side.bound[j];
            }
        }
        rhs = std::round(rhs);
        // The cut's columns: those left with a coefficient. A set whose cut would be too dense
        // (most are, where the rows are long cuts) is dropped before its columns are sorted.
        size_t kept = 0;
        for (int j : cols) {
            if (acc[j] != 0.0)
                cols[kept++] = j;
            else
                touched[j] = 0;
        }
        cols.resize(kept);
        const bool usable = ok && odd(rhs) && !cols.empty() && int(kept) <= set.max_columns;
        LocalCut cut;
        cut.type = 'L';
        double lhs = 0.0, norm = 0.0;
        if (usable)
            std::sort(cols.begin(), cols.end());
        for (int j : cols) {
            if (usable) {
                const double a = acc[j] / 2.0;
                cut.cols.push_back(j);
                cut.vals.push_back(a);
                lhs += a * x[j];
                norm += a * a;
            }
            acc[j] = 0.0;
            touched[j] = 0;
        }
        if (!usable)
            continue;
        cut.rhs = (rhs - 1.0) / 2.0;
        const double violation = lhs - cut.rhs;
        if (violation < set.min_violation * 0.5 || violation / std::sqrt(norm) < set.min_efficacy)
            continue;
        cuts.push_back({violation / std::sqrt(norm), std::move(cut)});
    }
    std::stable_sort(cuts.begin(), cuts.end(),
                     [](const Scored &a, const Scored &b) { return a.efficacy > b.efficacy; });
    for (Scored &s : cuts) {
        if (int(out.size()) >= set.max_cuts)
            break;
        bool dup = false;
        for (const LocalCut &c : out)
            dup = dup || (c.rhs == s.cut.rhs && c.cols == s.cut.cols && c.vals == s.cut.vals);
        if (!dup)
            out.push_back(std::move(s.cut));
    }
    return out;
}

}  // namespace mip
}  // namespace krvn
