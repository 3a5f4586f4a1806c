/*
 * Sets the plan's part flags from an environment variable, keeping the defaults when it is unset.
 */
#include "solve/mip/heuristic_plan.h"

#include <cstdlib>
#include <sstream>

namespace krvn::mip {

void HeuristicPlan::configure()
{
    const char *s = std::getenv("KRVN_SEARCH_PARTS");
    if (!s)
        return;
    // Cleared first, so a name matching nothing, such as none, leaves them off. Matching is exact,
    // spaces included.
    harvest = cuts = round = dive = rins = covers = presolved = restart = false;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) {
        // Asking for cuts also turns on the harvest that yields them.
        harvest = harvest || part == "harvest" || part == "cuts";
        cuts = cuts || part == "cuts";
        round = round || part == "round";
        dive = dive || part == "dive";
        rins = rins || part == "rins";
        covers = covers || part == "covers";
        presolved = presolved || part == "presolved";
        restart = restart || part == "restart";
    }
}

}  // namespace krvn::mip
