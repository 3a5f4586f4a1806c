// Sparse vectors of the basis transforms (sparseBTran, sparseFTran) and the signed byte lists
// of getIISData: packing a (values, rows) pair into the dense work vector the library
// exchanges, and unpacking its answer.
#pragma once

#include <cstdint>
#include <vector>

namespace korvex::sparse {

/// InterfaceError unless `ind` has at most `rows` entries, each within 0 .. rows - 1.
void check_indices(const std::vector<int32_t> &ind, int64_t rows);

/// The dense vector of `rows` entries holding val[i] at ind[i] and zeros elsewhere.
std::vector<double> scatter(const std::vector<double> &val, const std::vector<int32_t> &ind,
                            int64_t rows);

/// The library's answer back into a sparse pair: val[i] = dense[ind[i]] for the first `nz`
/// entries of `ind` (read from the dense vector, never from entries already written), and
/// both vectors cut to `nz` entries.
void gather(const std::vector<double> &dense, std::vector<int32_t> &ind, int32_t nz,
            std::vector<double> &val);

/// Signed byte marks (-1, 0, 1) as 32-bit integers.
std::vector<int32_t> signed_bytes(const std::vector<char> &marks);

}  // namespace korvex::sparse
