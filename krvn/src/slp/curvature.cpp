// Damped BFGS curvature term of the SLP subproblems.
#include "slp/curvature.h"

#include <cmath>

namespace krvn {
namespace slp {

namespace {
constexpr size_t kMaxColumns = 300;  // dense matrix: beyond this the steps stay linear
}

Curvature::Curvature(std::vector<int> cols) : cols_(std::move(cols)) {
    if (cols_.size() > kMaxColumns) cols_.clear();
    b_.assign(cols_.size() * cols_.size(), 0.0);
}

void Curvature::add_to(SolveInput &in, const std::vector<double> &xk, int sense) const {
    if (!started_) return;
    const size_t m = cols_.size();
    for (size_t a = 0; a < m; ++a) {
        double bx = 0.0;
        for (size_t c = 0; c < m; ++c) bx += b_[a * m + c] * xk[static_cast<size_t>(cols_[c])];
        const double xbx = xk[static_cast<size_t>(cols_[a])] * bx;
        in.obj[static_cast<size_t>(cols_[a])] -= sense * bx;
        in.objconst += sense * 0.5 * xbx;
        for (size_t c = a; c < m; ++c) {
            const double v = b_[a * m + c];
            if (v == 0.0) continue;
            // (i, i, q): q/2 x_i^2; (i, j, q): q x_i x_j -- both give 1/2 x'Bx.
            in.qcol1.push_back(cols_[a]);
            in.qcol2.push_back(cols_[c]);
            in.qval.push_back(sense * v);
        }
    }
}

double Curvature::value(const std::vector<double> &x, const std::vector<double> &xk) const {
    if (!started_) return 0.0;
    const size_t m = cols_.size();
    std::vector<double> d(m);
    for (size_t a = 0; a < m; ++a) {
        const size_t j = static_cast<size_t>(cols_[a]);
        d[a] = x[j] - xk[j];
    }
    double v = 0.0;
    for (size_t a = 0; a < m; ++a)
        for (size_t c = 0; c < m; ++c) v += d[a] * b_[a * m + c] * d[c];
    return 0.5 * v;
}

void Curvature::update(const std::vector<double> &s, const std::vector<double> &y) {
    const size_t m = cols_.size();
    double ss = 0.0, yy = 0.0, sy = 0.0;
    for (size_t a = 0; a < m; ++a) {
        ss += s[a] * s[a];
        yy += y[a] * y[a];
        sy += s[a] * y[a];
    }
    if (!(ss > 0) || !std::isfinite(yy) || !std::isfinite(sy)) return;
    if (!started_) {
        // Initial scale from the first pair (falls back to the size of y per unit step).
        double gamma = sy > 1e-2 * std::sqrt(ss * yy) ? yy / sy : std::sqrt(yy / ss);
        if (!(gamma > 1e-8)) gamma = 1e-8;
        for (size_t a = 0; a < m; ++a) b_[a * m + a] = gamma;
        started_ = true;
    }
    std::vector<double> bs(m, 0.0);
    double sbs = 0.0;
    for (size_t a = 0; a < m; ++a) {
        for (size_t c = 0; c < m; ++c) bs[a] += b_[a * m + c] * s[c];
        sbs += s[a] * bs[a];
    }
    if (!(sbs > 0)) return;
    // Powell damping keeps B positive definite.
    double theta = 1.0;
    if (sy < 0.2 * sbs) theta = 0.8 * sbs / (sbs - sy);
    std::vector<double> r(m);
    double sr = 0.0;
    for (size_t a = 0; a < m; ++a) {
        r[a] = theta * y[a] + (1.0 - theta) * bs[a];
        sr += s[a] * r[a];
    }
    if (!(sr > 0)) return;
    for (size_t a = 0; a < m; ++a)
        for (size_t c = 0; c < m; ++c)
            b_[a * m + c] += r[a] * r[c] / sr - bs[a] * bs[c] / sbs;
}

}  // namespace slp
}  // namespace krvn
