// Growth of the store's per-row, per-column and per-entry arrays by batches.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace krvn {

// Room for `extra` more elements, at least doubling: a large batch is placed once, in an array
// of its own size instead of one rounded up by the doublings on its way (which would leave up
// to half of it unused for as long as the model lives), and many small batches still cost
// amortised constant time each.
template <class Array>
void make_room(Array &v, size_t extra)
{
    const size_t need = v.size() + extra;
    if (need > v.capacity())
        v.reserve(std::max(need, 2 * v.capacity()));
}

}  // namespace krvn
