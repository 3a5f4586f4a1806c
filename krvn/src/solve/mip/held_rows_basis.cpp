/*
 * Matches node rows against those loaded before and lays out row statuses for the new row set; the
 * count from loaded_prefix can serve as kept.
 */
#include "solve/mip/held_rows_basis.h"

#include <cstddef>

namespace krvn {
namespace mip {

int loaded_prefix(const std::vector<LocalCut> &loaded, const std::vector<LocalCut> &now)
{
    std::size_t same = 0;
    // Values are compared exactly, and the first difference ends the prefix.
    while (same < loaded.size() && same < now.size() && loaded[same].type == now[same].type &&
           loaded[same].rhs == now[same].rhs && loaded[same].cols == now[same].cols &&
           loaded[same].vals == now[same].vals)
        ++same;
    return int(same);
}

std::vector<HighsInt> held_rows_basis(const std::vector<HighsInt> &held, int head, int fresh,
                                      int kept, int now)
{
    std::vector<HighsInt> rs(held.begin(), held.begin() + head);
    rs.resize(head + fresh, kHighsBasisStatusBasic);
    rs.insert(rs.end(), held.begin() + head, held.begin() + head + kept);
    // Needs kept <= now, or kept statuses would be cut off. Head 3, fresh 1, kept 2, now 4 gives 8
    // statuses.
    rs.resize(head + fresh + now, kHighsBasisStatusBasic);
    return rs;
}

}  // namespace mip
}  // namespace krvn
