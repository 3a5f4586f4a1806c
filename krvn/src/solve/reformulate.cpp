/*
 * Turns special ordered sets, indicator rows and partially integer columns into ordinary rows and
 * binary, integer or continuous columns. reformulate runs three passes over one InputBuilder; the
 * passes read the untouched input and write to the builder's model, so a later pass still sees the
 * original column types and bounds. New columns and rows take the indices the builder hands back.
 * A pass that fails sets code and returns a reason, which stops the run before the builder is
 * finished. The constants that switch a set or indicator constraint off come from value_range, so
 * tighter column bounds give tighter rows.
 */
#include "solve/reformulate.h"

#include "base/infinity.h"
#include "krvn.h"
#include "solve/columns.h"
#include "solve/format_text.h"
#include "solve/input_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace krvn {

namespace {

void value_range(const SolveInput &in, int j, double &lo, double &up)
{
    krvn::value_range(in.lb[j], in.ub[j], col_type(in, j), lo, up);
}

std::string rewrite_partial_integers(const SolveInput &in, InputBuilder &b, int &code)
{
    for (int j = 0; j < in.ncols; ++j) {
        if (col_type(in, j) != 'P')
            continue;
        SolveInput &m = b.model();
        const double lb = in.lb[j], ub = in.ub[j], lim = in.limit[j];
        if (lim <= lb) {  // nothing below the limit but lb: continuous
            m.coltype[j] = 'C';
            continue;
        }
        // The test is strict: with a limit equal to a fractional ub such as 4.5, the column may
        // still take the value 4.5, which a plain integer column would lose.
        if (lim > ub) {  // nothing above the limit: integer
            m.coltype[j] = 'I';
            continue;
        }
        // lb enters the coefficients of d below, so it must be finite; ub does not, and may be
        // infinite.
        if (infinite(lb)) {
            code = 5;
            return fmt("partially integer column %d needs a finite lower bound", j);
        }
        // x itself becomes continuous and gets its integrality from n and f. With lb 0, limit 4.5
        // and ub 10, d = 0 forces f = 0 and x = n, while d = 1 gives n >= 4 and x >= 4.5, so x =
        // 7.3 splits into n = 7 and f = 0.3.
        m.coltype[j] = 'C';
        const int n = b.add_col(lb, ub, 'I');
        const int f = b.add_col(0.0, 1.0, 'C');
        const int d = b.add_col(0.0, 1.0, 'B');
        int r = b.add_row('E', 0.0);  // x - n - f = 0
        b.coef(r, j, 1.0);
        b.coef(r, n, -1.0);
        b.coef(r, f, -1.0);
        r = b.add_row('L', 0.0);  // f <= d
        b.coef(r, f, 1.0);
        b.coef(r, d, -1.0);
        r = b.add_row('G', lb);  // n >= lb + (floor(L) - lb) d
        b.coef(r, n, 1.0);
        b.coef(r, d, -(std::floor(lim) - lb));
        // Without this row d = 1 would admit fractional values under the limit, such as 4.2 in the
        // example above (n = 4, f = 0.2).
        r = b.add_row('G', lb);  // x >= lb + (L - lb) d
        b.coef(r, j, 1.0);
        b.coef(r, d, -(lim - lb));
    }
    return "";
}

std::string rewrite_sets(const SolveInput &in, InputBuilder &b, int &code)
{
    for (size_t s = 0; s < in.sos.size(); ++s) {
        const Sos &set = in.sos[s];
        const int k = int(set.cols.size());
        if (k <= (set.type == '1' ? 1 : 2))
            continue;  // cannot be violated
        // Only a negative lower or a positive upper value becomes a coefficient below, so only
        // those must be finite. All members are checked before the set adds its first column.
        for (int c : set.cols) {
            double lo, up;
            value_range(in, c, lo, up);
            if ((lo < 0 && infinite(lo)) || (up > 0 && infinite(up))) {
                code = 5;
                return fmt(
                    "set %zu: column %d has an infinite bound; set members need finite "
                    "bounds",
                    s, c);
            }
        }
        // Selector binaries: one per member (SOS1) or per adjacent pair (SOS2).
        const int nsel = set.type == '1' ? k : k - 1;
        std::vector<int> sel(nsel);
        for (int t = 0; t < nsel; ++t)
            sel[t] = b.add_col(0.0, 1.0, 'B');
        // At most one selector is 1. All may be 0, which holds every member at zero.
        int conv = b.add_row('L', 1.0);
        for (int t = 0; t < nsel; ++t)
            b.coef(conv, sel[t], 1.0);
        for (int i = 0; i < k; ++i) {
            const int c = set.cols[i];
            double lo, up;
            value_range(in, c, lo, up);
            std::vector<int> mine;
            if (set.type == '1') {
                mine.push_back(sel[i]);
            }
            else {
                // With three members, sel[0] stands for the pair (0, 1) and sel[1] for (1, 2): the
                // first member answers to sel[0], the middle one to both, the last to sel[1].
                // Nonzero members are therefore neighbours in the order of set.cols.
                if (i > 0)
                    mine.push_back(sel[i - 1]);
                if (i < k - 1)
                    mine.push_back(sel[i]);
            }
            // A value range of [-2, 5] gives x - 5s <= 0 and x + 2s >= 0, so s = 0 pins x at 0 and
            // s = 1 restores the range. A member whose range excludes zero forces one of its
            // selectors on.
            if (up > 0) {  // x <= up * selector
                int r = b.add_row('L', 0.0);
                b.coef(r, c, 1.0);
                for (int t : mine)
                    b.coef(r, t, -up);
            }
            if (lo < 0) {  // x >= lo * selector
                int r = b.add_row('G', 0.0);
                b.coef(r, c, 1.0);
                for (int t : mine)
                    b.coef(r, t, -lo);
            }
        }
    }
    return "";
}

std::string rewrite_indicators(const SolveInput &in, InputBuilder &b, int &code)
{
    if (in.indicators.empty())
        return "";
    // Activity range of every row over the column value ranges.
    std::vector<double> amin(in.nrows, 0.0), amax(in.nrows, 0.0);
    // Infinite terms are flagged rather than summed, so a row unbounded on one side keeps a usable
    // activity limit on the other.
    std::vector<char> min_inf(in.nrows, 0), max_inf(in.nrows, 0);
    std::vector<std::vector<std::pair<int, double>>> row_entries(in.nrows);
    std::vector<char> is_indicator(in.nrows, 0);
    for (const Indicator &ind : in.indicators) {
        // The row is rewritten in place with its limit relaxed by one binary, so it can carry only
        // one indicator.
        if (is_indicator[ind.row]) {
            code = 1;
            return fmt("row %d has more than one indicator", ind.row);
        }
        is_indicator[ind.row] = 1;
    }
    for (int j = 0; j < in.ncols; ++j) {
        double lo, up;
        value_range(in, j, lo, up);
        for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p) {
            const int r = in.rowind[p];
            const double a = in.val[p];
            if (a == 0.0)
                continue;
            if (is_indicator[r])
                row_entries[r].emplace_back(j, a);
            // A negative coefficient reaches its smallest term at the column's upper value: -2x
            // with x in [0, 3] adds -6 to the minimum and 0 to the maximum.
            const double lo_term = a > 0 ? lo : up, up_term = a > 0 ? up : lo;
            if (infinite(lo_term))
                min_inf[r] = 1;
            else
                amin[r] += a * lo_term;
            if (infinite(up_term))
                max_inf[r] = 1;
            else
                amax[r] += a * up_term;
        }
    }
    SolveInput &m = b.model();
    for (const Indicator &ind : in.indicators) {
        const int r = ind.row, z = ind.col;
        const char type = in.rowtype[r];
        if (type == 'N')
            continue;
        const double rhs = in.rhs[r];
        const bool has_up = type == 'L' || type == 'E' || type == 'R';
        const bool has_lo = type == 'G' || type == 'E' || type == 'R';
        const double up = rhs, lo = type == 'R' ? rhs - in.range[r] : rhs;
        // Only the sides the row really has need a finite activity; an 'L' row may be unbounded
        // below.
        if ((has_up && max_inf[r]) || (has_lo && min_inf[r])) {
            code = 5;
            return fmt(
                "indicator row %d: its activity is unbounded; the columns of an "
                "indicator row need finite bounds",
                r);
        }
        // For x + y <= 4 with both columns in [0, 10], amax is 20 and mup is 16. Complement 1
        // gives x + y + 16z <= 20, which is the original limit at z = 1 and always holds at z = 0.
        // Complement -1 gives x + y - 16z <= 4, with the two cases swapped.
        const double mup = has_up ? amax[r] - up : 0.0;  // excess above the upper limit
        const double mlo = has_lo ? lo - amin[r] : 0.0;  // shortfall below the lower limit
        const bool need_up = has_up && mup > 0, need_lo = has_lo && mlo > 0;
        const double sign = ind.complement == 1 ? 1.0 : -1.0;
        // Upper side in place:  a.x + M z <= u + M   (complement 1)
        //                       a.x - M z <= u       (complement -1)
        // Lower side:           a.x - M z >= l - M   (complement 1)
        //                       a.x + M z >= l       (complement -1)
        if (need_up) {
            m.rowtype[r] = 'L';
            m.rhs[r] = ind.complement == 1 ? up + mup : up;
            b.coef(r, z, sign * mup);
        }
        if (need_lo) {
            // When both sides are needed, row r keeps the upper one and the lower one goes to a
            // new row filled from the saved input entries. Otherwise row r itself becomes the 'G'
            // row.
            int lr = r;
            if (need_up) {
                lr = b.add_row('G', 0.0);
                for (const auto &e : row_entries[r])
                    b.coef(lr, e.first, e.second);
            }
            m.rowtype[lr] = 'G';
            m.rhs[lr] = ind.complement == 1 ? lo - mlo : lo;
            b.coef(lr, z, -sign * mlo);
        }
        if (!need_up && !need_lo)  // the row holds for every value of its columns
            m.rowtype[r] = 'N';
    }
    return "";
}

}  // namespace

// A type 'S' column with bounds [2, 8] gets the range [0, 8], since it may also sit at 0. Types
// without a case of their own keep their bounds.
void value_range(double lb, double ub, char type, double &lo, double &up)
{
    lo = lb;
    up = ub;
    switch (type) {
    case 'B':
        lo = std::max(lo, 0.0);
        up = std::min(up, 1.0);
        break;
    case 'S':
    case 'R':  // 0 or a value in [limit, ub]
        lo = std::min(lo, 0.0);
        up = std::max(up, 0.0);
        break;
    default: break;
    }
}

bool needs_reformulation(const SolveInput &in)
{
    if (!in.sos.empty() || !in.indicators.empty())
        return true;
    for (char t : in.coltype)
        if (t == 'P')
            return true;
    return false;
}

// `out` must be a different object from `in`: its sets and indicators are cleared before the
// passes read those of `in`.
std::string reformulate(const SolveInput &in, SolveInput &out, int &code)
{
    InputBuilder b(in, out);
    out.sos.clear();  // rewritten below, like the indicator rows
    out.indicators.clear();
    std::string why = rewrite_partial_integers(in, b, code);
    if (why.empty())
        why = rewrite_sets(in, b, code);
    if (why.empty())
        why = rewrite_indicators(in, b, code);
    // On failure `out` is left partly rewritten and unfinished, so a caller must not solve it.
    if (!why.empty())
        return why;
    b.finish();
    return "";
}

}  // namespace krvn
