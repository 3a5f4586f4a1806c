// A fill-reducing order for the sparse symmetric factorization: minimum degree on the
// elimination graph.
#pragma once

#include <vector>

namespace krvn {

// Elimination order of the n nodes of a symmetric pattern given as adjacency lists (each
// node's neighbours, no self loops, any order, both directions present): order[k] is the node
// eliminated k-th. Each step takes a node of least current degree (ties: the lowest index)
// and joins its neighbours into a clique, so the order follows the factor's fill. Nodes of
// more than max(16, 10 sqrt(n)) neighbours come last, in index order.
std::vector<int> min_degree_order(int n, std::vector<std::vector<int>> adj);

}  // namespace krvn
