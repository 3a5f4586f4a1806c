// The multistart pool of a problem: jobs (initial values and control settings, each with the
// caller's data pointer) that a solve runs on problem copies instead of solving the problem
// itself, installing the best job's solution.
#pragma once

#include "krvn.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace krvn {

struct Problem;

struct MsJob {
    std::string description;
    std::vector<int> cols;                              // columns given an initial value
    std::vector<double> values;                         // their values, parallel to cols
    std::vector<std::pair<int, int64_t>> int_controls;  // control id, value
    std::vector<std::pair<int, double>> dbl_controls;
    void *data = nullptr;  // handed back verbatim to the job events
};

struct MsPool {
    std::vector<MsJob> jobs;
    uint64_t generated = 0;   // random points drawn so far (each draw gets its own stream)
    uint64_t generation = 0;  // bumped by every clear: a running search stops using old data
    int64_t added = 0;        // jobs added so far (default descriptions "job<k>")
    bool job_copy = false;    // the pool of a job's copy: always empty, nothing can be added
    const Problem *origin = nullptr;  // a job's copy: the problem whose job it runs
};

// Most jobs a pool holds (a preset asking for more is refused).
constexpr int64_t kMaxMultistartJobs = 100000;

namespace ms {

// True when p has jobs waiting (pair lock held).
bool has_jobs(const Problem &p);

// After the deletion of columns (validated, done): the jobs forget the values of the deleted
// columns and follow the renumbering of the others.
void columns_deleted(Problem &p, const int *cols, int n);

// Runs the pool of p (body of a solve, pair lock held): each job's copy is solved with `solve`
// (one of the public solve functions on the copy's handle), the job events fire, the winner's
// results are installed in p. Throws (krvn::fail) when a job's solve fails.
void run(Problem &p, const std::function<int(KRVNprob)> &solve);

}  // namespace ms
}  // namespace krvn
