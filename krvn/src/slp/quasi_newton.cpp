// Damped BFGS over a subset of the columns.
#include "slp/quasi_newton.h"

#include <algorithm>
#include <cmath>

namespace krvn {
namespace slp {

QuasiNewton::QuasiNewton(std::vector<int> cols) : cols_(std::move(cols))
{
    dense_ = cols_.size() <= kMaxDense;
    b_.assign(dense_ ? cols_.size() * cols_.size() : cols_.size(), 0.0);
}

void QuasiNewton::reset()
{
    std::fill(b_.begin(), b_.end(), 0.0);
    started_ = false;
}

void QuasiNewton::update(const std::vector<double> &s, const std::vector<double> &y)
{
    const size_t m = cols_.size();
    double ss = 0.0, yy = 0.0, sy = 0.0;
    for (size_t a = 0; a < m; ++a) {
        ss += s[a] * s[a];
        yy += y[a] * y[a];
        sy += s[a] * y[a];
    }
    if (!(ss > 0) || !std::isfinite(yy) || !std::isfinite(sy))
        return;
    if (!started_) {
        // Initial scale from the first pair (falls back to the size of y per unit step).
        double gamma = sy > 1e-2 * std::sqrt(ss * yy) ? yy / sy : std::sqrt(yy / ss);
        if (!(gamma > 1e-8))
            gamma = 1e-8;
        for (size_t a = 0; a < m; ++a)
            b_[dense_ ? a * m + a : a] = gamma;
        started_ = true;
    }
    if (!dense_) {
        // Each column's own secant y_a / s_a (exact for curvature separable by column, such as
        // user functions of one or two columns each) for the columns the step moved; a column
        // that shows no positive curvature halves its entry.
        const double rms = std::sqrt(ss / static_cast<double>(m));
        const double cap = 1e6 * std::sqrt(yy / ss);
        for (size_t a = 0; a < m; ++a) {
            if (std::fabs(s[a]) < 1e-3 * rms)
                continue;
            const double q = y[a] / s[a];
            b_[a] = q > 0 ? std::min(q, cap) : 0.5 * b_[a];
        }
        return;
    }
    std::vector<double> bs(m, 0.0);
    double sbs = 0.0;
    for (size_t a = 0; a < m; ++a) {
        for (size_t c = 0; c < m; ++c)
            bs[a] += b_[a * m + c] * s[c];
        sbs += s[a] * bs[a];
    }
    if (!(sbs > 0))
        return;
    // Powell damping keeps B positive definite.
    double theta = 1.0;
    if (sy < 0.2 * sbs)
        theta = 0.8 * sbs / (sbs - sy);
    std::vector<double> r(m);
    double sr = 0.0;
    for (size_t a = 0; a < m; ++a) {
        r[a] = theta * y[a] + (1.0 - theta) * bs[a];
        sr += s[a] * r[a];
    }
    if (!(sr > 0))
        return;
    for (size_t a = 0; a < m; ++a)
        for (size_t c = 0; c < m; ++c)
            b_[a * m + c] += r[a] * r[c] / sr - bs[a] * bs[c] / sbs;
}

}  // namespace slp
}  // namespace krvn
