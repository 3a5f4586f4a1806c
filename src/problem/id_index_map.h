// Ordered map from the serial id of an unlinked object to its index in a problem.
#pragma once

#include <cstdint>
#include <map>

namespace korvex {

struct IdIndexMap {
    std::map<uint64_t, int32_t> ids;

    bool find(uint64_t id, int32_t *index) const
    {
        auto it = ids.find(id);
        if (it == ids.end())
            return false;
        *index = it->second;
        return true;
    }
};

/// Index of a serial id in a problem's map; a null map finds nothing.
inline bool id_index_find(const IdIndexMap *map, uint64_t id, int32_t *index)
{
    return map && map->find(id, index);
}

}  // namespace korvex
