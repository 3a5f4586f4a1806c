#include "solve/min_degree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    // The nodes left in a heap, least (degree, node) first, as one key degree * 2^32 + node;
    // each node has one entry, moved up or down as its degree changes.
    std::vector<int64_t> heap;
    std::vector<int> place(un, -1);  // a node's entry in heap, -1: ordered (or dense)
    auto key = [&](int v) { return int64_t(adj[size_t(v)].size()) << 32 | int64_t(v); };
    auto set = [&](size_t at, int64_t k) {
        heap[at] = k;
        place[size_t(k & 0xffffffff)] = int(at);
    };
    // (Four children per entry: half the levels of a binary heap to pass on the way down.)
    auto up = [&](size_t at) {
        const int64_t k = heap[at];
        while (at > 0 && heap[(at - 1) / 4] > k) {
            set(at, heap[(at - 1) / 4]);
            at = (at - 1) / 4;
        }
        set(at, k);
    };
    auto down = [&](size_t at) {
        const int64_t k = heap[at];
        const size_t size = heap.size();
        for (;;) {
            const size_t first = 4 * at + 1;
            if (first >= size)
                break;
            size_t c = first;
            for (size_t t = first + 1; t < std::min(first + 4, size); ++t)
                if (heap[t] < heap[c])
                    c = t;
            if (heap[c] >= k)
                break;
            set(at, heap[c]);
            at = c;
        }
        set(at, k);
    };
    for (int v = 0; v < n; ++v)
        if (!last[size_t(v)]) {
            heap.push_back(key(v));
            place[size_t(v)] = int(heap.size()) - 1;
        }
    for (size_t at = (heap.size() + 2) / 4; at-- > 0;)  // every node with a child, last first
        down(at);
    std::vector<int> order;
    order.reserve(un);
    std::vector<int> merged;
    while (!heap.empty()) {
        const int v = int(heap[0] & 0xffffffff);
        place[size_t(v)] = -1;
        const int64_t back = heap.back();
        heap.pop_back();
        if (!heap.empty()) {
            heap[0] = back;
            down(0);
        }
        order.push_back(v);
        std::vector<int> clique = std::move(adj[size_t(v)]);
        adj[size_t(v)].clear();
        // Each neighbour loses v and gains the other neighbours (both lists sorted).
        for (int u : clique) {
            std::vector<int> &au = adj[size_t(u)];
            const size_t before = au.size();
            merged.clear();
            std::set_union(au.begin(), au.end(), clique.begin(), clique.end(),
                           std::back_inserter(merged));
            au.clear();
            for (int w : merged)
                if (w != u && w != v)
                    au.push_back(w);
            const size_t at = size_t(place[size_t(u)]);
            if (au.size() < before) {
                heap[at] = key(u);
                up(at);
            }
            else if (au.size() > before) {
                heap[at] = key(u);
                down(at);
            }
        }
    }
    order.insert(order.end(), tail.begin(), tail.end());
    return order;
}

}  // namespace krvn
