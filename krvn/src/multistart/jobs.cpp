// The jobs waiting in a problem's multistart pool (see pool.h; they are added by the entry
// points in api/multistart_jobs.cpp).
#include "core/problem.h"
#include "multistart/pool.h"

#include <algorithm>
#include <vector>

namespace krvn {
namespace ms {
void columns_deleted(Problem &p, const int *cols, int n)
{
    if (!p.ms_pool || p.ms_pool->jobs.empty() || n <= 0)
        return;
    std::vector<int> gone(cols, cols + n);
    std::sort(gone.begin(), gone.end());
    for (MsJob &job : p.ms_pool->jobs) {
        size_t w = 0;
        for (size_t k = 0; k < job.cols.size(); ++k) {
            const int c = job.cols[k];
            const auto below = std::lower_bound(gone.begin(), gone.end(), c);
            if (below != gone.end() && *below == c)
                continue;
            job.cols[w] = c - static_cast<int>(below - gone.begin());
            job.values[w] = job.values[k];
            ++w;
        }
        job.cols.resize(w);
        job.values.resize(w);
    }
}

bool has_jobs(const Problem &p)
{
    return p.ms_pool && !p.ms_pool->job_copy && !p.ms_pool->jobs.empty();
}
}  // namespace ms
}  // namespace krvn
