// The open nodes of one search, in the order they were pushed (the last is the one a dive goes
// on with), indexed by bound and by estimate so that the least bound and the first node of
// either order are found in logarithmic time rather than by a pass over all of them.
#pragma once

#include "solve/mip/basics.h"

#include <set>
#include <tuple>

namespace krvn::mip {

class OpenNodes {
public:
    using const_iterator = std::vector<Node>::const_iterator;

    bool empty() const { return nodes_.empty(); }
    size_t size() const { return nodes_.size(); }
    const_iterator begin() const { return nodes_.begin(); }
    const_iterator end() const { return nodes_.end(); }
    const Node &operator[](size_t i) const { return nodes_[i]; }
    const Node &back() const { return nodes_.back(); }
    // Mutable access, to move a node out before it is erased: the orders keep the bound,
    // depth and estimate it was pushed with.
    Node &operator[](size_t i) { return nodes_[i]; }
    Node &back() { return nodes_.back(); }

    void push_back(Node n);
    void pop_back();
    void clear();
    const_iterator erase(const_iterator first, const_iterator last);
    const_iterator erase(const_iterator it) { return erase(it, it + 1); }
    // Takes node i out; the last node takes its place.
    Node take(size_t i);

    // The lowest bound (INFINITY when empty).
    double low() const;
    // The node of lowest bound (the deeper on a tie), and of lowest estimate (the lower bound
    // on a tie); of equals, the last node when it is one of them, else the first in the order.
    size_t best_by_bound() const;
    size_t best_by_estimate() const;
    // Every bound below `floor` raised to it.
    void raise_bounds(double floor);

private:
    using Key = std::tuple<double, double, size_t>;  // two keys and the node's index
    Key bound_key(size_t i) const;
    Key estimate_key(size_t i) const;
    void index(size_t i);
    void unindex(size_t i);
    size_t first_or_last(const std::set<Key> &order, Key (OpenNodes::*key)(size_t) const) const;

    std::vector<Node> nodes_;
    // Per node: the bound, depth and estimate the orders were made with.
    struct Keys {
        double bound, depth, estimate;
    };
    std::vector<Keys> keys_;
    std::set<Key> by_bound_, by_estimate_;
};

}  // namespace krvn::mip
