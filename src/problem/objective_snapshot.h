// The objectives of a problem as they were before a call changed them, put back when the call
// fails halfway: the sense, the number of objectives, and the coefficients, constant and
// controls of the objectives the call may change, with objective 0's quadratic part.
#pragma once

#include "problem/problem_object.h"

#include <cstdint>
#include <vector>

namespace korvex {

// Per-objective controls (KRVNsetobjintcontrol / KRVNsetobjdblcontrol ids).
constexpr int kObjPriority = 20001;
constexpr int kObjWeight = 20002;
constexpr int kObjAbsTol = 20003;
constexpr int kObjRelTol = 20004;
constexpr int kObjConstant = 20005;

/// Objective 0's quadratic coefficients as (col1, col2, coef) triplets of the full symmetric
/// matrix, the form KRVNchgmqobj takes back.
struct QuadraticTriplets {
    std::vector<int32_t> col1, col2;
    std::vector<double> coef;
};

struct ObjectiveSnapshot {
    struct Saved {
        int32_t index = 0;
        std::vector<double> coefs;
        double constant = 0, weight = 0, abstol = 0, reltol = 0;
        int priority = 0;
    };
    double sense = 1;
    int32_t count = 0;
    int32_t ncols = 0;
    std::vector<Saved> saved;
    QuadraticTriplets quadratic;
};

/// Reads objective 0's quadratic part over the first `ncols` columns. 0 or -1 with an error.
int read_objective_quadratic(ProblemObject *prob, int32_t ncols, QuadraticTriplets &out);

/// Saves the state of objectives first .. first + n - 1 (those that exist). 0 or -1 with an
/// error.
int save_objectives(ProblemObject *prob, int32_t first, int32_t n, ObjectiveSnapshot &out);

/// Puts the saved state back. The pending error stays; failures of the restore are dropped.
void restore_objectives(ProblemObject *prob, const ObjectiveSnapshot &snap);

}  // namespace korvex
