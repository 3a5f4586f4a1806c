// The library's infinity: +-1e20 and anything beyond, the backend's own infinity included.
// Store, solve and file code test and clamp bounds and values with these helpers.
#pragma once

#include <cmath>

namespace krvn {

constexpr double kInfinity = 1e20;

/// |v| >= 1e20: an infinite bound or value (NaN is not infinite).
inline bool infinite(double v)
{
    return std::fabs(v) >= kInfinity;
}

/// v with anything at or beyond +-1e20 as +-1e20, the form values are stored and reported in.
inline double clamp_infinity(double v)
{
    return v >= kInfinity ? kInfinity : (v <= -kInfinity ? -kInfinity : v);
}

}  // namespace krvn
