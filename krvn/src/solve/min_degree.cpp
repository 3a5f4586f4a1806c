#include "solve/min_degree.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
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
    // (degree, node) of the nodes left, least first (ties: the lower node). A node whose
    // degree changes gets a new entry; the old one is skipped when it comes up.
    using Entry = std::pair<int, int>;
    std::vector<Entry> heap;
    heap.reserve(2 * un);
    std::vector<int> degree(un, -1);  // -1: ordered (or dense)
    for (int v = 0; v < n; ++v)
        if (!last[size_t(v)]) {
            degree[size_t(v)] = int(adj[size_t(v)].size());
            heap.emplace_back(degree[size_t(v)], v);
        }
    const auto later = std::greater<Entry>();
    std::make_heap(heap.begin(), heap.end(), later);
    std::vector<int> order;
    order.reserve(un);
    std::vector<int> merged;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const Entry top = heap.back();
        heap.pop_back();
        const int v = top.second;
        if (degree[size_t(v)] != top.first)
            continue;
        degree[size_t(v)] = -1;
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
                degree[size_t(u)] = int(au.size());
                heap.emplace_back(degree[size_t(u)], u);
                std::push_heap(heap.begin(), heap.end(), later);
            }
        }
    }
    order.insert(order.end(), tail.begin(), tail.end());
    return order;
}

}  // namespace krvn
