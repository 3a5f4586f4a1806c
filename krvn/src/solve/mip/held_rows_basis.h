// The row statuses of a basis the backend holds, fitted to the rows that follow it: the node's
// rows (behind the input's and the global rows) leave and come back, new global rows join.
#pragma once

#include "interfaces/highs_c_api.h"
#include "solve/branching.h"

#include <vector>

namespace krvn {
namespace mip {

// `held`: statuses over head + the node rows loaded before (head = the input's and the global
// rows). The result: held's first head statuses, `fresh` basic slacks for the new global rows,
// then the node rows now loaded (`now` of them): the first `kept` are the loaded ones in the
// same order and keep their statuses, the rest are basic slacks. With every row that leaves
// basic (it holds when no node row leaves), the result has as many basic variables as rows.
// How many of the node rows loaded before (`loaded`) the rows now (`now`) begin with, in order.
int loaded_prefix(const std::vector<LocalCut> &loaded, const std::vector<LocalCut> &now);

std::vector<HighsInt> held_rows_basis(const std::vector<HighsInt> &held, int head, int fresh,
                                      int kept, int now);

}  // namespace mip
}  // namespace krvn
