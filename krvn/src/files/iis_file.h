// IIS files: the subsystem of one IIS as a problem file, or a CSV listing of its items.
#pragma once

#include <string>

namespace krvn {

struct Problem;
struct IisRecord;

namespace files {

// filetype 0: the subsystem (its rows with their linear, quadratic and formula parts, its
// piecewise-linear and general constraints, the columns they use with the IIS bounds, the items
// outside the search's scope kept, zero objective, none of the SLP settings) as LP text (flags
// "" or "lp"; refused for a subsystem with formulas, which LP text cannot hold) or MPS
// ("mps"); filetype 1: CSV "kind,index,name,type,dual,
// isolation", kind R a row, C a bound, P a piecewise-linear and G a general constraint. NULL or
// "" file name:
// <problem name>.iis.lp / .iis.mps / .iis.csv.
void write_iis(const Problem &p, const IisRecord &r, const char *filename, int filetype,
               const std::string &flags);

}  // namespace files
}  // namespace krvn
