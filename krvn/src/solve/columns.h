// The type and the limit of a column of a solve input, with the defaults of empty arrays: an empty
// coltype makes every column continuous, an empty limit gives every column limit 0.
//
// Included by source files only (never by a header), so that a file keeping a local copy of these
// helpers still compiles.
#pragma once

#include "solve/backend.h"

namespace krvn {

// The type of column j ('C', 'I', 'B', 'S', 'R', 'P').
inline char col_type(const SolveInput &in, int j)
{
    return in.coltype.empty() ? 'C' : in.coltype[static_cast<size_t>(j)];
}

// The semi-continuous (or partial-integer) limit of column j.
inline double col_limit(const SolveInput &in, int j)
{
    return in.limit.empty() ? 0.0 : in.limit[static_cast<size_t>(j)];
}

}  // namespace krvn
