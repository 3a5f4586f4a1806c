// Shared pieces of the cut functions: reading a batch of cuts from the caller's arrays, the
// (cuttype, interp) filter, handle lists, and the point slacks are measured at.
#pragma once

#include "core/problem.h"
#include "cuts/pool.h"

#include <cstdint>
#include <vector>

namespace krvn {
namespace cuts {

// The caller's arrays of a batch of cuts (cuttype may be absent where the function has none).
struct CutArrays {
    int ncuts = 0;
    const int *cuttype = nullptr;
    int64_t ncuttype = 0;
    bool has_cuttype = true;
    const char *rowtype = nullptr;
    int64_t nrowtype = 0;
    const double *rhs = nullptr;
    int64_t nrhs = 0;
    const int64_t *start = nullptr;
    int64_t nstart = 0;
    const int *colind = nullptr;
    int64_t ncolind = 0;
    const double *cutcoef = nullptr;
    int64_t ncutcoef = 0;
};

// Size a plain (sizeless) form reports for colind/cutcoef: start[ncuts] when it can be read.
inline int64_t plain_entry_count(int ncuts, const int64_t *start)
{
    return start && ncuts >= 0 ? (start[ncuts] > 0 ? start[ncuts] : 0) : 0;
}

// The arrays of a plain (sizeless) form, with the sizes the plain form implies.
CutArrays plain_arrays(int ncuts, const int *cuttype, const char *rowtype, const double *rhs,
                       const int64_t *start, const int *colind, const double *cutcoef);

// Validates the whole batch (counts, sizes, offsets, letters, columns, numbers, repeated
// columns) and returns its rows (ids 0). Fails before anything changes.
std::vector<CutRow> read_cuts(const Model &m, const CutArrays &a);

// Refuses an interp value other than -1, 1, 2, 3.
void check_interp(int interp);

// The handle list of a selecting function: ncuts -1 with NULL selects by the filter alone
// (returns false); otherwise the list is validated for size and returned in `ids`, every handle
// checked by `live` (which fails for a dead one).
bool read_handle_list(int ncuts, const KRVNcut *cutind, int64_t ncutind,
                      std::vector<uint64_t> &ids);

// The pool index of a live handle of p (managed cuts have none), or -1.
int pool_index(const Model &m, uint64_t id);

// Pool index of a handle that must be live: fails with code 1 otherwise.
int live_pool_index(const Model &m, KRVNcut cut, const char *what);

CutRow row_of(const PoolCut &c);

// The point slacks and violations are measured at: the node solution inside a node callback,
// the callback's point inside another callback, else the last solution; null when none.
const std::vector<double> *measuring_point(const Problem &p);

}  // namespace cuts
}  // namespace krvn
