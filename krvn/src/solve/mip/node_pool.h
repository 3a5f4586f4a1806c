// The nodes waiting for a worker of a parallel search, kept in three orders at once so that a
// worker finds the one it wants without going through them all: by bound (lowest first, the
// deeper on a tie), by estimate (lowest first, the lower bound on a tie) and by arrival.
#pragma once

#include "solve/mip/basics.h"

#include <set>
#include <tuple>

namespace krvn::mip {

class NodePool {
public:
    bool empty() const { return by_arrival_.empty(); }
    size_t size() const { return by_arrival_.size(); }
    void push(Node n);
    // The first node of an order (nullptr when empty), and taking it out.
    const Node *best_bound() const;
    const Node *best_estimate() const;
    Node take_best_bound();
    Node take_best_estimate();
    Node take_newest();
    // The lowest bound of the nodes (INFINITY when empty).
    double low() const;
    // Every bound below `floor` raised to it (a bound the whole search has learnt).
    void raise_bounds(double floor);

private:
    // (first key, second key, arrival) and the slot of the node.
    using Key = std::tuple<double, double, uint64_t, size_t>;
    Node take(size_t slot);
    Key bound_key(size_t slot) const;
    Key estimate_key(size_t slot) const;

    std::vector<Node> slots_;
    std::vector<uint64_t> arrival_;  // per slot
    std::vector<size_t> free_;       // slots without a node
    std::set<Key> by_bound_, by_estimate_;
    std::set<std::pair<uint64_t, size_t>> by_arrival_;
    uint64_t next_ = 0;
};

}  // namespace krvn::mip
