// Lexicographic solves over several linear objectives.
//
// Objectives are grouped by priority; groups are solved from the highest priority down. The
// objectives of one group form a weighted sum (a negative weight optimises that objective in
// the opposite sense). After each group its objective is held within
// max(abstol, reltol * |optimum|) of the optimum found (largest tolerance of the group) by an
// extra row, and the next group is solved warm-started from the previous solution.
#pragma once

#include "solve/backend.h"

#include <functional>
#include <vector>

namespace krvn {

struct LinearObjective {
    std::vector<double> coef;  // one per column
    double constant = 0.0;
    int priority = 0;
    double weight = 1.0;
    double abstol = 0.0;
    double reltol = 0.0;
};

struct LevelHooks {
    std::function<void(int level)> before;                         // before each level
    std::function<void(int level, const SolveOutput &out)> after;  // after each level
};

// Solves `base` (its own obj/objconst are ignored) lexicographically over `objectives`.
// A quadratic objective part together with more than one objective is refused (error 5).
// Returns the output of the last level solved, over the rows of `base`, with objval the value
// of objective 0 at x. `levels` receives one record per level solved (statuses, objective
// value of the level, counters; no vectors). The solve ends early when a level does not end
// optimal or a stop is requested; the returned statuses are then those of that level.
SolveOutput solve_lexicographic(const SolveInput &base,
                                const std::vector<LinearObjective> &objectives,
                                const SolveOptions &opt, std::vector<SolveOutput> &levels,
                                const LevelHooks &hooks = {});

}  // namespace krvn
