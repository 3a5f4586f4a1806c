// An int or int64_t index or count of the C API used as a position in a std::vector. Callers
// have validated it (non-negative) before it reaches here.
#pragma once

#include <cstddef>

namespace krvn {

template <class T>
constexpr size_t z(T i)
{
    return static_cast<size_t>(i);
}

}  // namespace krvn
