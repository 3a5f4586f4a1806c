/*
 * Moves rows between the backend and the search in compressed row-wise form, reading all of them
 * at once or appending a batch of cuts.
 */
#include "solve/mip/backend_rows.h"

#include "interfaces/highs_c_api.h"

#include <algorithm>
#include <cmath>

namespace krvn {
namespace mip {

RowList backend_rows(void *h)
{
    RowList r;
    const HighsInt m = Highs_getNumRow(h);
    const HighsInt nnz = Highs_getNumNz(h);
    if (m <= 0)
        return r;
    // At least one entry is allocated, so the data pointers stay valid for rows without
    // coefficients.
    std::vector<double> lo(m), up(m), value(std::max<HighsInt>(nnz, 1));
    std::vector<HighsInt> start(m + 1), index(std::max<HighsInt>(nnz, 1));
    HighsInt got = 0, got_nz = 0;
    if (Highs_getRowsByRange(h, 0, m - 1, &got, lo.data(), up.data(), &got_nz, start.data(),
                             index.data(), value.data()) == kHighsStatusError)
        return r;
    // The closing start makes row i span start[i] to start[i + 1], the last row included.
    start[m] = got_nz;
    const double inf = Highs_getInfinity(h);
    r.lo.resize(m);
    r.up.resize(m);
    for (HighsInt i = 0; i < m; ++i) {
        // The backend's own infinity threshold becomes a true INFINITY, so callers can test for a
        // missing side without knowing it.
        r.lo[i] = lo[i] <= -inf ? -INFINITY : lo[i];
        r.up[i] = up[i] >= inf ? INFINITY : up[i];
    }
    r.start.assign(start.begin(), start.end());
    r.index.assign(index.begin(), index.begin() + got_nz);
    r.value.assign(value.begin(), value.begin() + got_nz);
    return r;
}

void add_cut_rows(void *h, const std::vector<LocalCut> &cuts, size_t from)
{
    // This also keeps the unsigned subtraction below from wrapping around.
    if (from >= cuts.size())
        return;
    const size_t k = cuts.size() - from;
    std::vector<double> lo(k, -INFINITY), up(k, INFINITY);
    std::vector<HighsInt> start(k), index;
    std::vector<double> value;
    for (size_t i = 0; i < k; ++i) {
        const LocalCut &c = cuts[from + i];
        if (c.type == 'L' || c.type == 'E')
            up[i] = c.rhs;
        if (c.type == 'G' || c.type == 'E')
            lo[i] = c.rhs;
        // Taken before the cut's entries are appended: cuts of 2 and 3 coefficients get starts 0
        // and 2, and the total of 5 is passed separately.
        start[i] = HighsInt(index.size());
        index.insert(index.end(), c.cols.begin(), c.cols.end());
        value.insert(value.end(), c.vals.begin(), c.vals.end());
    }
    Highs_addRows(h, HighsInt(k), lo.data(), up.data(), HighsInt(index.size()), start.data(),
                  index.data(), value.data());
}

}  // namespace mip
}  // namespace krvn
