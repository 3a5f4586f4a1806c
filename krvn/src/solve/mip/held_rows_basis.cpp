#include "solve/mip/held_rows_basis.h"

namespace krvn {
namespace mip {

std::vector<HighsInt> held_rows_basis(const std::vector<HighsInt> &held, int head, int fresh,
                                      int kept, int now)
{
    std::vector<HighsInt> rs(held.begin(), held.begin() + head);
    rs.resize(head + fresh, kHighsBasisStatusBasic);
    rs.insert(rs.end(), held.begin() + head, held.begin() + head + kept);
    rs.resize(head + fresh + now, kHighsBasisStatusBasic);
    return rs;
}

}  // namespace mip
}  // namespace krvn
