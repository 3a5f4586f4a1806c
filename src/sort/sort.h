// sort/sort.h: entry points of the stable key-payload sort for column-index keys.  The
// variable-key entry points are in sort_vars.h.  All sort in place, never allocate, keep no
// state and cannot fail; every array holds at least `count` elements.
#pragma once

#include <cstdint>

namespace korvex {

/// Stable sort of `cols` ascending (signed); `coefs` moves with its column.
void sort_cols_with_doubles(std::int32_t *cols, double *coefs, std::uint64_t count);

/// Stable sort of the pairs (cols1[i], cols2[i]) ascending, first then second (both signed);
/// `coefs` moves with its pair.
void sort_col_pairs_with_doubles(std::int32_t *cols1, std::int32_t *cols2, double *coefs,
                                 std::uint64_t count);

}  // namespace korvex
