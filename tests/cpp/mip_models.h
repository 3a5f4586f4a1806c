// Small generated MIPs for the tests of the search's parts (krvn/src/solve/mip), with their
// feasible integer points found by enumeration as the truth to check against.
#pragma once

#include "solve/backend.h"
#include "solve/branching.h"

#include <cmath>
#include <functional>
#include <vector>

namespace mipmodels {

// Reproducible pseudo-random numbers in [0, 1).
struct Lcg {
    unsigned seed;
    double operator()()
    {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 16) & 0x7fff) / 32768.0;
    }
};

// The left-hand side of cut c at x.
inline double cut_lhs(const krvn::LocalCut &c, const std::vector<double> &x)
{
    double s = 0.0;
    for (size_t k = 0; k < c.cols.size(); ++k)
        s += c.vals[k] * x[c.cols[k]];
    return s;
}

// A pure integer model: columns in [0, ub_j], rows given densely as a.x <= b (type 'L') or
// a.x >= b ('G'), objective sense `sense`.
struct Dense {
    std::vector<double> obj, ub;
    std::vector<std::vector<double>> a;
    std::vector<char> type;
    std::vector<double> b;
    int sense = -1;

    krvn::SolveInput input() const
    {
        krvn::SolveInput in;
        in.ncols = int(obj.size());
        in.nrows = int(a.size());
        in.obj = obj;
        in.lb.assign(in.ncols, 0.0);
        in.ub = ub;
        for (double u : ub)
            in.coltype.push_back(u == 1.0 ? 'B' : 'I');
        in.rowtype = type;
        in.rhs = b;
        in.sense = sense;
        in.colstart.assign(1, 0);
        for (int j = 0; j < in.ncols; ++j) {
            for (int i = 0; i < in.nrows; ++i)
                if (a[i][j] != 0.0) {
                    in.rowind.push_back(i);
                    in.val.push_back(a[i][j]);
                }
            in.colstart.push_back(int64_t(in.rowind.size()));
        }
        return in;
    }

    bool feasible(const std::vector<double> &x) const
    {
        for (size_t i = 0; i < a.size(); ++i) {
            double s = 0.0;
            for (size_t j = 0; j < x.size(); ++j)
                s += a[i][j] * x[j];
            if (type[i] == 'L' ? s > b[i] + 1e-9 : s < b[i] - 1e-9)
                return false;
        }
        return true;
    }

    double value(const std::vector<double> &x) const
    {
        double v = 0.0;
        for (size_t j = 0; j < x.size(); ++j)
            v += obj[j] * x[j];
        return v;
    }

    // Every integer point of the box, feasible or not, handed to `f`.
    void each_point(const std::function<void(const std::vector<double> &)> &f) const
    {
        std::vector<double> x(obj.size(), 0.0);
        for (;;) {
            f(x);
            size_t j = 0;
            while (j < x.size() && x[j] >= ub[j]) {
                x[j] = 0.0;
                ++j;
            }
            if (j == x.size())
                return;
            x[j] += 1.0;
        }
    }

    // The best objective value over the feasible integer points (problem's own sense).
    double optimum() const
    {
        double best = sense < 0 ? -INFINITY : INFINITY;
        each_point([&](const std::vector<double> &x) {
            if (feasible(x))
                best = sense < 0 ? std::max(best, value(x)) : std::min(best, value(x));
        });
        return best;
    }
};

// A multi-dimensional knapsack: maximise p.x over `m` rows w_i.x <= half the row's weight,
// columns in [0, ub].
inline Dense knapsack(unsigned seed, int n, int m, double ub)
{
    Lcg r{seed};
    Dense d;
    d.sense = -1;
    for (int j = 0; j < n; ++j) {
        d.obj.push_back(std::floor(10 + 40 * r()));
        d.ub.push_back(ub);
    }
    for (int i = 0; i < m; ++i) {
        std::vector<double> w;
        double total = 0.0;
        for (int j = 0; j < n; ++j) {
            w.push_back(std::floor(5 + 30 * r()));
            total += w.back() * ub;
        }
        d.a.push_back(w);
        d.type.push_back('L');
        d.b.push_back(std::floor(total / 2));
    }
    return d;
}

// A covering model: minimise c.x subject to rows of random 0/1 coefficients s_i.x >= k.
inline Dense covering(unsigned seed, int n, int m, double k)
{
    Lcg r{seed};
    Dense d;
    d.sense = 1;
    for (int j = 0; j < n; ++j) {
        d.obj.push_back(std::floor(1 + 20 * r()));
        d.ub.push_back(1.0);
    }
    for (int i = 0; i < m; ++i) {
        std::vector<double> s(n, 0.0);
        int count = 0;
        for (int j = 0; j < n; ++j)
            if (r() < 0.35) {
                s[j] = 1.0;
                ++count;
            }
        for (int j = 0; count < k + 1; ++j)
            if (s[j] == 0.0) {
                s[j] = 1.0;
                ++count;
            }
        d.a.push_back(s);
        d.type.push_back('G');
        d.b.push_back(k);
    }
    return d;
}

// Knapsack rows and a cardinality row sum x >= k together: neither rounding direction is free
// of locks, so rounding alone often fails.
inline Dense mixed(unsigned seed, int n, int m, double k)
{
    Dense d = knapsack(seed, n, m, 1.0);
    d.a.push_back(std::vector<double>(n, 1.0));
    d.type.push_back('G');
    d.b.push_back(k);
    for (double &c : d.obj)
        c = -c + 25.0;  // some columns worth avoiding
    d.sense = 1;
    return d;
}

// A generated model and the name its test cases show.
struct NamedModel {
    const char *name;
    Dense model;
};

}  // namespace mipmodels
