// The gap a MIP search may leave between its incumbent and its bound (miprelstop,
// mipabsstop), shared by our own branch-and-bound and the nonlinear one: once an incumbent
// exists, a node whose bound lies within the gap of it cannot improve on it by more and is not
// explored. A search that ends so reports the least bound of the nodes it left, so that its
// reported gap stays within the one allowed.
#pragma once

#include "solve/backend.h"

#include <algorithm>
#include <cmath>

namespace krvn {

// The relative gap between an incumbent of value `incumbent` and a bound: the mipgap attribute
// and the gap a search reports in its progress.
inline double relative_gap(double incumbent, double bound)
{
    return std::fabs(incumbent - bound) / std::max(1e-10, std::fabs(incumbent));
}

struct MipGap {
    double rel = 1e-4, abs = 1e-6;  // where the options set none

    MipGap() = default;
    explicit MipGap(const SolveOptions &opt)
    {
        if (opt.mip_rel_gap >= 0)
            rel = opt.mip_rel_gap;
        if (opt.mip_abs_gap >= 0)
            abs = opt.mip_abs_gap;
    }
    // The gap allowed with an incumbent of value `incumbent`.
    double width(double incumbent) const { return std::max(abs, rel * std::fabs(incumbent)); }
    // The value (minimisation form) a node's bound must lie below to be explored, with an
    // incumbent of value `incumbent`.
    double cutoff(double incumbent) const { return incumbent - width(incumbent); }
};

}  // namespace krvn
