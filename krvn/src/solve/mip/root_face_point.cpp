// Another point of the root's optimal face: the relaxation solved once more, from its optimal
// basis, with every cost moved up by a small random share. On a degenerate face the backend's
// vertex is one of many, and the root's separators find cuts at one vertex that another does
// not show; when the rounds stall at one, they look at another.

#include "solve/mip/search.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace krvn::mip {

bool Search::root_face_point(unsigned salt, std::vector<double> &x2)
{
    void *h = inst_.get();
    const int n = in_.ncols;
    const int rows = Highs_getNumRow(h);
    std::vector<HighsInt> cs(n), rs(rows);
    if (Highs_getBasis(h, cs.data(), rs.data()) == kHighsStatusError)
        return false;
    // The costs alone: the backend fills no bounds or matrix for null arrays.
    std::vector<double> cost(n);
    HighsInt got = 0, nz = 0;
    if (Highs_getColsByRange(h, 0, n - 1, &got, cost.data(), nullptr, nullptr, &nz, nullptr,
                             nullptr, nullptr) == kHighsStatusError)
        return false;
    // Above the backend's dual tolerance, far below the costs' differences that matter.
    double scale = 0.0;
    for (double c : cost)
        scale = std::max(scale, std::fabs(c));
    std::mt19937 rng(salt);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    std::vector<double> moved(cost);
    for (double &c : moved)
        c += 1e-4 * std::max(1.0, scale) * share(rng);
    Highs_changeColsCostByRange(h, 0, n - 1, moved.data());
    const int run_status = run_counted();
    const bool ok =
        run_status != kHighsStatusError && Highs_getModelStatus(h) == kHighsModelStatusOptimal;
    if (ok) {
        std::vector<double> cd(n), rv(rows), rd(rows);
        x2.assign(n, 0.0);
        Highs_getSolution(h, x2.data(), cd.data(), rv.data(), rd.data());
    }
    Highs_changeColsCostByRange(h, 0, n - 1, cost.data());
    Highs_setBasis(h, cs.data(), rs.data());
    if (!ok)
        run_counted();  // back at the root's point
    return ok;
}

}  // namespace krvn::mip
