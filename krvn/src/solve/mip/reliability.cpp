#include "solve/mip/reliability.h"

#include "solve/columns.h"

namespace krvn {
namespace mip {

// Four observations each way in general. A wide binary model (every integer column binary, a
// thousand columns or more and ten or more per row, as the edge columns of a tour over one
// degree row per city) trusts one: each strong branch there is a relaxation solve over all
// the columns, and the gains its children show differ little from the first observation on
// (on the lazy tours of 50-100 cities, four took about half the search's time for the same
// trees).
int reliable_observations(const SolveInput &in)
{
    constexpr int kGeneral = 4, kWide = 1;
    if (in.ncols < 1000 || in.ncols < 10 * in.nrows)
        return kGeneral;
    for (int j = 0; j < in.ncols; ++j) {
        const char t = col_type(in, j);
        if (t != 'B' && t != 'C')
            return kGeneral;
    }
    return kWide;
}

}  // namespace mip
}  // namespace krvn
