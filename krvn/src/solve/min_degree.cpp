#include "solve/min_degree.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>

namespace krvn {

std::vector<int> min_degree_order(int n, std::vector<std::vector<int>> adj)
{
    const size_t un = size_t(n);
    for (auto &a : adj) {
        std::sort(a.begin(), a.end());
        a.erase(std::unique(a.begin(), a.end()), a.end());
    }
    // Dense nodes (a row over most columns) would join every clique their neighbours form:
    // they are taken out of the graph and ordered last, where their fill is one column each.
    const size_t dense = std::max<size_t>(16, size_t(10.0 * std::sqrt(double(n))));
    std::vector<char> last(un, 0);
    std::vector<int> tail;
    for (size_t v = 0; v < un; ++v)
        if (adj[v].size() > dense) {
            last[v] = 1;
            tail.push_back(int(v));
        }
    if (!tail.empty())
        for (auto &a : adj)
            a.erase(std::remove_if(a.begin(), a.end(), [&](int w) { return last[size_t(w)] != 0; }),
                    a.end());
    std::set<std::pair<int, int>> queue;  // (degree, node) of the nodes left
    for (int v = 0; v < n; ++v)
        if (!last[size_t(v)])
            queue.emplace(int(adj[size_t(v)].size()), v);
    std::vector<int> order;
    order.reserve(un);
    std::vector<int> merged;
    while (!queue.empty()) {
        const int v = queue.begin()->second;
        queue.erase(queue.begin());
        order.push_back(v);
        std::vector<int> clique = std::move(adj[size_t(v)]);
        adj[size_t(v)].clear();
        // Each neighbour loses v and gains the other neighbours (both lists sorted).
        for (int u : clique) {
            std::vector<int> &au = adj[size_t(u)];
            const int before = int(au.size());
            merged.clear();
            std::set_union(au.begin(), au.end(), clique.begin(), clique.end(),
                           std::back_inserter(merged));
            au.clear();
            for (int w : merged)
                if (w != u && w != v)
                    au.push_back(w);
            if (int(au.size()) != before) {
                queue.erase({before, u});
                queue.emplace(int(au.size()), u);
            }
        }
    }
    order.insert(order.end(), tail.begin(), tail.end());
    return order;
}

}  // namespace krvn
