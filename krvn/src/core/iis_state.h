// What a problem keeps of its IIS searches: the sets found (entry 0 is the initial infeasible
// subsystem), their statistics and isolation flags, and the scope the search ran in.
#pragma once

#include "solve/iis.h"

#include <vector>

namespace krvn {

struct IisRecord {
    Iis iis;
    std::vector<int> items;            // iis_items(iis): sorted item numbers
    double suminfeas = 0.0;            // least total violation of its rows and bounds
    int numinfeas = 0;                 // rows and bounds violated at that point
    std::vector<signed char> isorows;  // per row of the set: -1 unknown, 0 shared, 1 isolated
    std::vector<signed char> isocols;  // per bound of the set
    bool proven = true;                // irreducible for certain (IisSearch)
};

struct IisResults {
    int niis = -1;                  // irreducible sets found (0 by a search that found
                                    // none); -1 before a search
    std::vector<IisRecord> sets;    // niis + 1 entries once a search ran (entry 0: IIS 0)
    IisScope scope;                 // the scope of the search
    bool irreducible_zero = false;  // the search stopped at IIS 0 (mode 0)
    bool exhausted = false;         // no further set exists
    int status = 0;                 // IISSolStatus of the last operation

    void clear() { *this = IisResults(); }
};

}  // namespace krvn
