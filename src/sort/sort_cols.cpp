// sort/sort_cols.cpp: the two column-index instantiations of the key-payload sort.

#include "sort/key_orders.h"
#include "sort/key_payload_sort.h"
#include "sort/sort.h"

namespace korvex {

// Each function wraps the caller's arrays in a Sort::Ptr, key columns first and payload last, and
// hands them to one shared template.
void sort_cols_with_doubles(std::int32_t *cols, double *coefs, std::uint64_t count)
{
    using Sort = detail::KeyPayloadSort<ColumnOrder, 1, double>;
    Sort::sort(Sort::Ptr{{cols}, coefs}, count);
}

void sort_col_pairs_with_doubles(std::int32_t *cols1, std::int32_t *cols2, double *coefs,
                                 std::uint64_t count)
{
    using Sort = detail::KeyPayloadSort<ColumnOrder, 2, double>;
    // The brace order sets key priority: cols2 only breaks ties in cols1, so (1, 5) goes before
    // (2, 0).
    Sort::sort(Sort::Ptr{{cols1, cols2}, coefs}, count);
}

}  // namespace korvex
