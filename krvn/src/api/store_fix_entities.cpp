// KRVNfixmipentities: fixes the discrete decisions of the last MIP solution in the column
// bounds, so that the problem left behind is continuous in those decisions (an LP solve of it
// then has duals).
#include "controls/catalogue.h"
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"

#include <algorithm>
#include <cmath>

using namespace krvn;

namespace {

double clamp(double v, double lo, double hi)
{
    return std::max(lo, std::min(hi, v));
}

// Nearest integer to x in [lo, hi].
double nearest_integer(double x, double lo, double hi)
{
    return clamp(std::round(x), std::ceil(lo), std::floor(hi));
}

// The closer of a and b to x (a on a tie).
double closer(double x, double a, double b)
{
    return std::fabs(x - a) <= std::fabs(x - b) ? a : b;
}

// Column j's domain, by type: 'S' 0 or [limit, ub], 'R' 0 or an integer in [limit, ub] (only
// [max(lb, limit), ub] when lb > 0 or limit <= 0), 'P' an integer in [lb, limit] or a value in
// [limit, ub].
struct Domain {
    char type;
    double lb, ub, limit;
    bool zero_choice() const
    {  // 'S'/'R' whose zero is separate from its non-zero piece
        return (type == 'S' || type == 'R') && lb <= 0.0 && limit > 0.0 && limit <= ub;
    }
    bool integer_part() const { return type == 'P' && limit > lb && limit <= ub; }
    // The value of the domain nearest to x.
    double nearest(double x) const
    {
        switch (type) {
        case 'B': return nearest_integer(x, std::max(lb, 0.0), std::min(ub, 1.0));
        case 'I': return nearest_integer(x, lb, ub);
        case 'S':
        case 'R': {
            const bool integral = type == 'R';
            if (!zero_choice() && limit > ub && lb <= 0.0)
                return 0.0;
            const double lo = zero_choice() ? limit : std::max(lb, limit);
            const double piece = integral ? nearest_integer(x, lo, ub) : clamp(x, lo, ub);
            return zero_choice() ? closer(x, 0.0, piece) : piece;
        }
        case 'P':
            if (limit <= lb)
                return clamp(x, lb, ub);
            if (limit > ub)
                return nearest_integer(x, lb, ub);
            if (x >= limit)
                return std::min(x, ub);
            return closer(x, nearest_integer(x, lb, limit), limit);
        default: return clamp(x, lb, ub);
        }
    }
};

void fix_at(Model &m, int j, double v)
{
    m.lb[j] = m.ub[j] = v;
}

// options 0: every entity column at its nearest admissible value, every column of a pwl or
// general constraint at its solution value. options 1: only the discrete decisions: binaries
// and integers at their values, the zero / non-zero choice of 'S' and 'R' columns, the integer
// part of 'P' columns (fixed when below the limit, else bounded below by it); pwl and general
// constraints keep their freedom. In both, members of a set that are zero in the solution are
// fixed at zero, which keeps every set satisfied whatever the other members do.
void fix_entities(Problem &p, int options)
{
    Model &m = p.model;
    const std::vector<double> x = p.results.last.x;
    const double tol = p.controls.double_value(ctrl::feastol);
    for (int j = 0; j < m.ncols(); ++j) {
        const Domain d{m.coltype[j], m.lb[j], m.ub[j], m.limit[j]};
        if (d.type == 'C')
            continue;
        const double v = d.nearest(x[j]);
        const bool all_integer =
            d.type == 'B' || d.type == 'I' || (d.type == 'P' && d.limit > d.lb && d.limit > d.ub);
        if (options == 0 || all_integer) {
            fix_at(m, j, v);
        }
        else if (d.zero_choice()) {
            if (v == 0.0)
                fix_at(m, j, 0.0);
            else
                m.lb[j] = d.limit;
        }
        else if (d.integer_part()) {
            if (v < d.limit)
                fix_at(m, j, v);
            else
                m.lb[j] = d.limit;
        }
    }
    for (const SosSet &s : m.sets)
        for (int j : s.cols)
            if (std::fabs(x[j]) <= tol && m.lb[j] <= 0.0 && m.ub[j] >= 0.0)
                fix_at(m, j, 0.0);
    if (options != 0)
        return;
    auto fix_continuous = [&](int j) {
        if (m.coltype[j] == 'C')
            fix_at(m, j, clamp(x[j], m.lb[j], m.ub[j]));
    };
    for (const PwlCons &c : m.pwl) {
        fix_continuous(c.col);
        fix_continuous(c.resultant);
    }
    for (const GenCons &g : m.gencons) {
        fix_continuous(g.resultant);
        for (int j : g.cols)
            fix_continuous(j);
    }
}

}  // namespace

extern "C" int KRVNfixmipentities(KRVNprob prob, int options)
{
    return problem_call(prob, "KRVNfixmipentities", Access::Structural, [&](Problem &p) {
        if (options != 0 && options != 1)
            fail(kInvalid, "options %d is not 0 or 1", options);
        if (!p.results.has_mip_solution() ||
            static_cast<int>(p.results.last.x.size()) != p.model.ncols())
            fail(kState, "no MIP solution is available");
        fix_entities(p, options);
    });
}
