// Rows given as a dense matrix, appended to a row store in one call (zeros left out).
#pragma once

#include "store/row_matrix.h"

#include <cstdint>
#include <vector>

namespace krvn::fixtures {

using Dense = std::vector<std::vector<double>>;

inline void append(RowMatrix &m, const Dense &dense)
{
    std::vector<int64_t> start;
    std::vector<int> col;
    std::vector<double> val;
    for (const auto &row : dense) {
        start.push_back(int64_t(col.size()));
        for (int j = 0; j < int(row.size()); ++j)
            if (row[j] != 0.0) {
                col.push_back(j);
                val.push_back(row[j]);
            }
    }
    m.append_rows(int(dense.size()), int64_t(col.size()), start.data(), col.data(), val.data(),
                  int(dense[0].size()));
}

}  // namespace krvn::fixtures
