/*
 * Does arithmetic on linear expressions (a constant plus terms sorted by column) and bounds their
 * values. Ranges starts from the columns' own bounds and, while being constructed, narrows them in
 * repeated passes over the unconditional linear rows. Afterwards `of` turns an expression into a
 * range using those narrowed ends, and `record` sets the range of a column, including one added
 * later. All of this goes through lo_ and up_, which are indexed by column and grow together.
 */
#include "nonlinear/affine_ranges.h"

#include "base/index.h"
#include "solve/reformulate.h"

#include <algorithm>

namespace krvn {

Affine constant_of(double c)
{
    Affine a;
    a.constant = c;
    return a;
}

Affine column_of(int j)
{
    Affine a;
    a.terms.push_back(Entry{j, 1.0});
    return a;
}

// Computes fa * a + fb * b by merging the two term lists. Both must be sorted by index without
// repeats, and the result is again.
Affine combine(const Affine &a, double fa, const Affine &b, double fb)
{
    Affine r;
    r.constant = fa * a.constant + fb * b.constant;
    size_t i = 0, k = 0;
    while (i < a.terms.size() || k < b.terms.size()) {
        Entry e;
        if (k == b.terms.size() || (i < a.terms.size() && a.terms[i].index < b.terms[k].index)) {
            e = Entry{a.terms[i].index, fa * a.terms[i].value};
            ++i;
        }
        else if (i == a.terms.size() || b.terms[k].index < a.terms[i].index) {
            e = Entry{b.terms[k].index, fb * b.terms[k].value};
            ++k;
        }
        else {
            const double p = fa * a.terms[i].value, q = fb * b.terms[k].value;
            // A sum that cancels up to rounding is 0.
            e = Entry{a.terms[i].index,
                      std::fabs(p + q) <= 1e-12 * (std::fabs(p) + std::fabs(q)) ? 0.0 : p + q};
            ++i;
            ++k;
        }
        // Zero terms are dropped, whether from cancellation or a zero factor: 2 x0 + x3 plus -2 x0
        // leaves just x3.
        if (e.value != 0.0)
            r.terms.push_back(e);
    }
    return r;
}

Affine scaled(const Affine &a, double f)
{
    return combine(a, f, Affine{}, 0.0);
}

double value_at(const Affine &a, const std::vector<double> &x)
{
    double v = a.constant;
    for (const Entry &e : a.terms)
        v += e.value * x[z(e.index)];
    return v;
}

Range column_range(const Model &m, int j)
{
    Range r;
    value_range(m.lb[z(j)], m.ub[z(j)], m.coltype[z(j)], r.lo, r.up);
    return r;
}

Range scaled(Range r, double f)
{
    // A negative factor swaps the ends: [1, 3] times -2 is [-6, -2]. Infinite ends are set anew
    // below instead of multiplied, so that they stay exactly kInfinity in size.
    const double lo = f > 0 ? r.lo : r.up, up = f > 0 ? r.up : r.lo;
    return Range{infinite(lo) ? -kInfinity : f * lo, infinite(up) ? kInfinity : f * up};
}

Ranges::Ranges(const Model &m) : m_(m)
{
    const int n = m.ncols(), nr = m.nrows();
    for (int j = 0; j < n; ++j) {
        const Range r = column_range(m, j);
        lo_.push_back(r.lo);
        up_.push_back(r.up);
    }
    // Rows with a linear body only, imposed unconditionally.
    std::vector<char> plain(z(nr), 1);
    // A row with any formula piece is out, since tighten sees linear coefficients only.
    for (const FormulaPiece &q : m.nlp.pieces)
        plain[z(q.row)] = 0;
    for (int r = 0; r < nr; ++r)
        if (!m.rowq[z(r)].empty() || (z(r) < m.ind_comp.size() && m.ind_comp[z(r)] != 0) ||
            m.rowtype[z(r)] == 'N')
            plain[z(r)] = 0;
    // The cap matters because rows can keep narrowing each other by ever smaller steps. Stopping
    // early is harmless: the ranges are then just wider than they could be.
    for (int pass = 0; pass < 20; ++pass) {
        bool changed = false;
        for (int r = 0; r < nr; ++r)
            if (plain[z(r)])
                changed = tighten(r) || changed;
        if (!changed)
            break;
    }
}

// Bounds of the columns of row r implied by its limits and the other columns' ranges.
bool Ranges::tighten(int r)
{
    const RowMatrix::Row row = m_.rowcoefs[static_cast<int>(r)];
    const char type = m_.rowtype[z(r)];
    const double rhs = m_.rhs[z(r)];
    // The row's limits as an interval: an 'R' row with rhs 10 and range 4 gives [6, 10], and a
    // type other than 'L', 'G' or 'R' gives rhs at both ends.
    const double rlo = type == 'L' ? -kInfinity : (type == 'R' ? rhs - m_.range[z(r)] : rhs);
    const double rup = type == 'G' ? kInfinity : rhs;
    // Activity range: finite part and the number of infinite contributions at each end.
    double amin = 0.0, amax = 0.0;
    // Infinite contributions are counted, not summed, because one could not be subtracted again to
    // get the activity without a given column.
    int nmin = 0, nmax = 0;
    auto ends = [&](const Entry &e, double &l, double &u) {
        const double a = e.value, lo = lo_[z(e.index)], up = up_[z(e.index)];
        l = infinite(a > 0 ? lo : up) ? -kInfinity : a * (a > 0 ? lo : up);
        u = infinite(a > 0 ? up : lo) ? kInfinity : a * (a > 0 ? up : lo);
    };
    for (const Entry &e : row) {
        double l, u;
        ends(e, l, u);
        if (infinite(l))
            ++nmin;
        else
            amin += l;
        if (infinite(u))
            ++nmax;
        else
            amax += u;
    }
    bool changed = false;
    for (const Entry &e : row) {
        double l, u;
        ends(e, l, u);
        // Range of a * x_j: [rlo - (amax without j), rup - (amin without j)].
        const bool other_max = nmax - (infinite(u) ? 1 : 0) == 0;
        const bool other_min = nmin - (infinite(l) ? 1 : 0) == 0;
        const double lo_ax =
            !infinite(rlo) && other_max ? rlo - (amax - (infinite(u) ? 0 : u)) : -kInfinity;
        // With x0 + x1 <= 4, x0 >= 1 and x1 >= 0, amin is 1, so x1 gets the upper end 4 - (1 - 0)
        // = 3 and x0 gets 4 - (1 - 1) = 4.
        const double up_ax =
            !infinite(rup) && other_min ? rup - (amin - (infinite(l) ? 0 : l)) : kInfinity;
        Range x = scaled(Range{lo_ax, up_ax}, 1.0 / e.value);
        const size_t j = z(e.index);
        const bool integral = m_.coltype[j] == 'I' || m_.coltype[j] == 'B';
        // A little slack keeps rounding from cutting off the row's own points.
        if (!infinite(x.lo)) {
            x.lo -= 1e-9 * std::max(1.0, std::fabs(x.lo));
            // The 1e-6 is taken off before rounding up, so 2.0000005 gives 2 and not 3, while 2.01
            // gives 3.
            if (integral)
                x.lo = std::ceil(x.lo - 1e-6);
        }
        if (!infinite(x.up)) {
            x.up += 1e-9 * std::max(1.0, std::fabs(x.up));
            if (integral)
                x.up = std::floor(x.up + 1e-6);
        }
        // Only clear gains count, so that the passes end.
        if (x.lo > lo_[j] + 1e-6 * std::max(1.0, std::fabs(x.lo))) {
            lo_[j] = x.lo;
            changed = true;
        }
        if (x.up < up_[j] - 1e-6 * std::max(1.0, std::fabs(x.up))) {
            up_[j] = x.up;
            changed = true;
        }
    }
    return changed;
}

// Replaces the range of column j without intersecting it with the old one. With 5 ranges stored
// and j = 7, columns 5 and 6 first get their model bounds, so m_ must already hold them.
void Ranges::record(int j, Range r)
{
    for (int k = static_cast<int>(lo_.size()); k < j; ++k) {  // columns added in between
        const Range b = column_range(m_, k);
        lo_.push_back(b.lo);
        up_.push_back(b.up);
    }
    if (z(j) == lo_.size()) {
        lo_.push_back(r.lo);
        up_.push_back(r.up);
    }
    else {
        lo_[z(j)] = r.lo;
        up_[z(j)] = r.up;
    }
}

// Adds up the lowest and highest contribution of each term, treating columns as independent: x0 -
// x1 with both in [0, 1] gives [-1, 1]. One infinite contribution makes that end infinite, and a
// constant c gives [c, c].
Range Ranges::of(const Affine &a) const
{
    double lo = a.constant, up = a.constant;
    bool lo_inf = false, up_inf = false;
    for (const Entry &e : a.terms) {
        const Range c = column(e.index);
        const double l = e.value > 0 ? c.lo : c.up, u = e.value > 0 ? c.up : c.lo;
        if (infinite(l))
            lo_inf = true;
        else
            lo += e.value * l;
        if (infinite(u))
            up_inf = true;
        else
            up += e.value * u;
    }
    return Range{lo_inf ? -kInfinity : lo, up_inf ? kInfinity : up};
}

}  // namespace krvn
