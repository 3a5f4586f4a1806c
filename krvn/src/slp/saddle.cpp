// Directions of negative curvature of a quadratic objective, by power iteration on the shifted
// dense Hessian of its columns.
#include "slp/saddle.h"

#include "base/index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace krvn {
namespace slp {

namespace {

constexpr int kPowerSteps = 500;

// Dense symmetric matrix of k local columns.
struct Dense {
    int k = 0;
    std::vector<double> a;
    double &at(int i, int j) { return a[z(i) * z(k) + z(j)]; }
    double at(int i, int j) const { return a[z(i) * z(k) + z(j)]; }
    double form(const std::vector<double> &v) const
    {
        double s = 0.0;
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j)
                s += v[z(i)] * at(i, j) * v[z(j)];
        return s;
    }
};

// The eigenvector of the smallest eigenvalue of h with the columns in `fixed` left out, by
// power iteration on c I - h (c bounds the spectrum by Gershgorin's theorem), from a fixed
// start.
std::vector<double> lowest_direction(const Dense &h, const std::vector<char> &fixed, double c)
{
    const int k = h.k;
    std::vector<double> v(z(k), 0.0), w(z(k));
    for (int i = 0; i < k; ++i)
        if (!fixed[z(i)]) {
            const uint32_t hash = static_cast<uint32_t>(i + 1) * 2654435761u;
            v[z(i)] = 0.5 + static_cast<double>(hash >> 8) / 16777216.0;
        }
    for (int step = 0; step < kPowerSteps; ++step) {
        double norm = 0.0;
        for (int i = 0; i < k; ++i) {
            double s = 0.0;
            if (!fixed[z(i)]) {
                s = c * v[z(i)];
                for (int j = 0; j < k; ++j)
                    if (!fixed[z(j)])
                        s -= h.at(i, j) * v[z(j)];
            }
            w[z(i)] = s;
            norm = std::max(norm, std::fabs(s));
        }
        if (!(norm > 0))
            return {};
        for (int i = 0; i < k; ++i)
            v[z(i)] = w[z(i)] / norm;
    }
    return v;
}

}  // namespace

std::vector<double> negative_curvature(int n, const std::vector<int> &col1,
                                       const std::vector<int> &col2,
                                       const std::vector<double> &val, double sign,
                                       const std::vector<int> &side)
{
    std::vector<int> local(z(n), -1), cols;
    for (size_t e = 0; e < val.size(); ++e)
        for (int j : {col1[e], col2[e]})
            if (local[z(j)] < 0) {
                local[z(j)] = static_cast<int>(cols.size());
                cols.push_back(j);
            }
    Dense h;
    h.k = static_cast<int>(cols.size());
    if (h.k == 0 || h.k > kMaxSaddleColumns)
        return {};
    h.a.assign(z(h.k) * z(h.k), 0.0);
    for (size_t e = 0; e < val.size(); ++e) {
        const int i = local[z(col1[e])], j = local[z(col2[e])];
        h.at(i, j) += sign * val[e];
        if (i != j)
            h.at(j, i) += sign * val[e];
    }
    double c = 0.0;
    for (int i = 0; i < h.k; ++i) {
        double row = 0.0;
        for (int j = 0; j < h.k; ++j)
            row += std::fabs(h.at(i, j));
        c = std::max(c, row);
    }
    if (!(c > 0))
        return {};
    // The direction that keeps the columns at a bound inside; empty when its curvature is
    // not clearly negative.
    auto inside = [&](std::vector<double> v) -> std::vector<double> {
        double big = 0.0;
        for (int i = 0; i < h.k; ++i) {
            const int s = side[z(cols[z(i)])];
            if ((s < 0 && v[z(i)] < 0) || (s > 0 && v[z(i)] > 0))
                v[z(i)] = 0.0;
            big = std::max(big, std::fabs(v[z(i)]));
        }
        if (!(big > 0) || !(h.form(v) < -1e-9 * c * big * big))
            return {};
        std::vector<double> d(z(n), 0.0);
        for (int i = 0; i < h.k; ++i)
            d[z(cols[z(i)])] = v[z(i)] / big;
        return d;
    };
    // The most negative direction of all, either way; then that of the columns between
    // their bounds.
    std::vector<char> fixed(z(h.k), 0);
    std::vector<double> v = lowest_direction(h, fixed, c);
    if (v.empty())
        return {};
    for (double s : {1.0, -1.0}) {
        std::vector<double> sv(v);
        for (double &e : sv)
            e *= s;
        std::vector<double> d = inside(std::move(sv));
        if (!d.empty())
            return d;
    }
    bool any = false;
    for (int i = 0; i < h.k; ++i) {
        fixed[z(i)] = side[z(cols[z(i)])] != 0;
        any |= fixed[z(i)] != 0;
    }
    if (!any)
        return {};
    v = lowest_direction(h, fixed, c);
    return v.empty() ? v : inside(std::move(v));
}

}  // namespace slp
}  // namespace krvn
