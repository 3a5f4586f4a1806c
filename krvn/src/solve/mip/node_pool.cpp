// The waiting nodes of a parallel search in their three orders.

#include "solve/mip/node_pool.h"

namespace krvn::mip {

namespace {

// A key that orders: a value that is not a number counts as the lowest.
double orderable(double v)
{
    // A NaN compares false with everything, which would break the strict ordering std::set relies
    // on to find and erase keys.
    return std::isnan(v) ? -INFINITY : v;
}

}  // namespace

NodePool::Key NodePool::bound_key(size_t slot) const
{
    const Node &n = slots_[slot];
    // Depth is negated so that at equal bounds depth 7 (-7) precedes depth 3 (-3); after that the
    // earlier arrival wins.
    return Key{orderable(n.bound), -double(n.depth), arrival_[slot], slot};
}

NodePool::Key NodePool::estimate_key(size_t slot) const
{
    const Node &n = slots_[slot];
    return Key{orderable(n.estimate), orderable(n.bound), arrival_[slot], slot};
}

void NodePool::push(Node n)
{
    size_t slot;
    if (free_.empty()) {
        slot = slots_.size();
        slots_.push_back(std::move(n));
        arrival_.push_back(0);
    }
    else {
        slot = free_.back();
        free_.pop_back();
        slots_[slot] = std::move(n);
    }
    // The node and its arrival number must be in place first, since both keys are computed from
    // them.
    arrival_[slot] = next_++;
    by_bound_.insert(bound_key(slot));
    by_estimate_.insert(estimate_key(slot));
    by_arrival_.emplace(arrival_[slot], slot);
}

Node NodePool::take(size_t slot)
{
    // Keys are recomputed from the stored node, so they must be erased before it is moved out.
    by_bound_.erase(bound_key(slot));
    by_estimate_.erase(estimate_key(slot));
    by_arrival_.erase({arrival_[slot], slot});
    Node n = std::move(slots_[slot]);
    slots_[slot] = Node();
    free_.push_back(slot);
    return n;
}

const Node *NodePool::best_bound() const
{
    // The pointer leads into slots_, so a push that grows the vector invalidates it.
    return by_bound_.empty() ? nullptr : &slots_[std::get<3>(*by_bound_.begin())];
}

const Node *NodePool::best_estimate() const
{
    return by_estimate_.empty() ? nullptr : &slots_[std::get<3>(*by_estimate_.begin())];
}

Node NodePool::take_best_bound()
{
    // The pool must not be empty here; take_next_shared tests best_bound() first.
    return take(std::get<3>(*by_bound_.begin()));
}

Node NodePool::take_best_estimate()
{
    return take(std::get<3>(*by_estimate_.begin()));
}

Node NodePool::take_newest()
{
    return take(by_arrival_.rbegin()->second);
}

double NodePool::low() const
{
    return by_bound_.empty() ? INFINITY : std::get<0>(*by_bound_.begin());
}

void NodePool::raise_bounds(double floor)
{
    std::vector<size_t> low_slots;
    // Slots are collected before any key changes, as rekeying would disturb the walk. With floor
    // 10, bounds 7 and 9 are taken and the walk stops at 12.
    for (auto it = by_bound_.begin(); it != by_bound_.end() && std::get<0>(*it) < floor; ++it)
        low_slots.push_back(std::get<3>(*it));
    for (size_t slot : low_slots) {
        by_bound_.erase(bound_key(slot));
        // The estimate key carries the bound as its tie-break, so it too must leave the set before
        // the bound changes.
        by_estimate_.erase(estimate_key(slot));
        slots_[slot].bound = floor;
        by_bound_.insert(bound_key(slot));
        by_estimate_.insert(estimate_key(slot));
    }
}

}  // namespace krvn::mip
