#include "solve/mip/reliability.h"

#include "solve/columns.h"

#include <algorithm>

namespace krvn {
namespace mip {

// `general` observations each way in general. A wide binary model (every integer column binary, a
// thousand columns or more and ten or more per row, as the edge columns of a tour over one
// degree row per city) trusts one: each strong branch there is a relaxation solve over all
// the columns, and the gains its children show differ little from the first observation on
// (on the lazy tours of 50-100 cities, four took about half the search's time for the same
// trees).
int reliable_observations(const SolveInput &in, int general)
{
    constexpr int kWide = 1;
    if (in.ncols < 1000 || in.ncols < 10 * in.nrows)
        return general;
    for (int j = 0; j < in.ncols; ++j) {
        const char t = col_type(in, j);
        if (t != 'B' && t != 'C')
            return general;
    }
    return std::min(general, kWide);
}

}  // namespace mip
}  // namespace krvn
