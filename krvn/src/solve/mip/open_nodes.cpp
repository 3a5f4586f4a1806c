// The open nodes of one search with their orders by bound and by estimate.

#include "solve/mip/open_nodes.h"

namespace krvn::mip {

namespace {

// A key that orders: a value that is not a number counts as the highest (no bound).
double orderable(double v)
{
    return std::isnan(v) ? INFINITY : v;
}

}  // namespace

OpenNodes::Key OpenNodes::bound_key(size_t i) const
{
    return Key{keys_[i].bound, -keys_[i].depth, i};
}

OpenNodes::Key OpenNodes::estimate_key(size_t i) const
{
    return Key{keys_[i].estimate, keys_[i].bound, i};
}

void OpenNodes::index(size_t i)
{
    const Node &n = nodes_[i];
    keys_[i] = Keys{orderable(n.bound), double(n.depth), orderable(n.estimate)};
    by_bound_.insert(bound_key(i));
    by_estimate_.insert(estimate_key(i));
}

void OpenNodes::unindex(size_t i)
{
    by_bound_.erase(bound_key(i));
    by_estimate_.erase(estimate_key(i));
}

void OpenNodes::push_back(Node n)
{
    nodes_.push_back(std::move(n));
    keys_.emplace_back();
    index(nodes_.size() - 1);
}

void OpenNodes::pop_back()
{
    unindex(nodes_.size() - 1);
    nodes_.pop_back();
    keys_.pop_back();
}

void OpenNodes::clear()
{
    nodes_.clear();
    keys_.clear();
    by_bound_.clear();
    by_estimate_.clear();
}

OpenNodes::const_iterator OpenNodes::erase(const_iterator first, const_iterator last)
{
    const size_t from = size_t(first - nodes_.begin()), count = size_t(last - first);
    for (size_t i = from; i < nodes_.size(); ++i)
        unindex(i);
    nodes_.erase(nodes_.begin() + std::ptrdiff_t(from),
                 nodes_.begin() + std::ptrdiff_t(from + count));
    keys_.resize(nodes_.size());
    for (size_t i = from; i < nodes_.size(); ++i)
        index(i);
    return nodes_.begin() + std::ptrdiff_t(from);
}

Node OpenNodes::take(size_t i)
{
    const size_t last = nodes_.size() - 1;
    unindex(i);
    Node n = std::move(nodes_[i]);
    if (i != last) {
        unindex(last);
        nodes_[i] = std::move(nodes_[last]);
        keys_[i] = keys_[last];
        by_bound_.insert(bound_key(i));
        by_estimate_.insert(estimate_key(i));
    }
    nodes_.pop_back();
    keys_.pop_back();
    return n;
}

double OpenNodes::low() const
{
    return by_bound_.empty() ? INFINITY : std::get<0>(*by_bound_.begin());
}

// The choice of a pass that starts at the last node and moves to every node that comes
// strictly before the one it holds: the last node when nothing comes before it, else the
// first of the nodes that nothing comes before.
size_t OpenNodes::first_or_last(const std::set<Key> &order,
                                Key (OpenNodes::*key)(size_t) const) const
{
    const size_t first = std::get<2>(*order.begin()), last = nodes_.size() - 1;
    const Key a = (this->*key)(first), b = (this->*key)(last);
    const bool tie = std::get<0>(a) == std::get<0>(b) && std::get<1>(a) == std::get<1>(b);
    return tie ? last : first;
}

size_t OpenNodes::best_by_bound() const
{
    return first_or_last(by_bound_, &OpenNodes::bound_key);
}

size_t OpenNodes::best_by_estimate() const
{
    return first_or_last(by_estimate_, &OpenNodes::estimate_key);
}

void OpenNodes::raise_bounds(double floor)
{
    std::vector<size_t> low_nodes;
    for (auto it = by_bound_.begin(); it != by_bound_.end() && std::get<0>(*it) < floor; ++it)
        low_nodes.push_back(std::get<2>(*it));
    for (size_t i : low_nodes) {
        unindex(i);
        nodes_[i].bound = floor;
        index(i);
    }
}

}  // namespace krvn::mip
