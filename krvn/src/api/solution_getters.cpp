// Solution vectors and single values of the last solve: KRVNgetsolution/duals/slacks/redcosts,
// KRVNgetlpsol(val), KRVNgetmipsol(val), KRVNgetpresolvesol, and the callback variants outside a
// callback.
#include "core/frame.h"
#include "core/problem.h"

#include <algorithm>
#include <cstring>

namespace krvn {
namespace {

// Selects one of the four solution vectors, so that the getters can share one path for status,
// range check and copy.
enum class Vec { X, Slack, Dual, RedCost };

// Returns a reference into `o`, not a copy, so it is valid only as long as that output is left
// unchanged. The last return is reached only by a value outside the enumeration.
const std::vector<double> &vector_of(const SolveOutput &o, Vec v)
{
    switch (v) {
    case Vec::X: return o.x;
    case Vec::Slack: return o.slack;
    case Vec::Dual: return o.dual;
    case Vec::RedCost: return o.redcost;
    }
    return o.x;
}

// Decides which model dimension a vector is measured by. With 3 rows and 5 columns, Slack and Dual
// have indices 0 to 2, X and RedCost 0 to 4.
bool over_rows(Vec v)
{
    return v == Vec::Slack || v == Vec::Dual;
}

// Availability status of a vector of the last solve (0 none). Inside an operation on this
// problem (callbacks) the last solve's vectors do not describe the running search.
int availability(const Problem &p, Vec v)
{
    // Must come before the results are read, as they belong to the previous solve while an
    // operation is running.
    if (p.busy.load())
        return kSolNotFound;
    const Results &r = p.results;
    int s = (v == Vec::Dual || v == Vec::RedCost) ? r.dual_status() : r.x_status();
    // A status alone is not enough: when the vector itself was not stored, the caller is told that
    // there is none.
    if (s != kSolNotFound && vector_of(r.last, v).empty())
        return kSolNotFound;
    return s;
}

// Copies entries first..last of one vector (range validated against the model).
void copy_range(const Problem &p, Vec v, int *status, double *out, int first, int last)
{
    // The range is checked before availability, so a wrong range is an error even when there is no
    // solution to copy. For first 2 and last 4, n is 3 and entries 2, 3 and 4 are copied to out[0]
    // to out[2].
    const int count = over_rows(v) ? p.model.nrows() : p.model.ncols();
    const int n = check_range(first, last, count);
    const int s = availability(p, v);
    // Set before the early return below, so that a caller can pass a null array to ask for the
    // status alone. When nothing was found, the array is left untouched.
    if (status)
        *status = s;
    if (!out || n == 0 || s == kSolNotFound)
        return;
    const std::vector<double> &src = vector_of(p.results.last, v);
    // The range was checked against the model, not against the stored vector, so a shorter vector
    // would be read past its end without this test.
    if (static_cast<int>(src.size()) != count)
        fail(kInternal, "stored solution has %zu entries, the problem %d", src.size(), count);
    std::copy(src.begin() + first, src.begin() + first + n, out);
}

int vector_getter(KRVNprob prob, const char *fn, Vec v, int *status, double *out, int first,
                  int last)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        // copy_range accepts a null status, but the public getters do not: the status is the
        // caller's only sign that the array was not filled.
        if (!status)
            fail(kInvalid, "status is NULL");
        copy_range(p, v, status, out, first, last);
    });
}

// The last LP solution: of an LP/QP solve, or the root relaxation of a MIP solve.
bool has_lp_solution(const Problem &p)
{
    const Results &r = p.results;
    if (p.busy.load() || !r.valid)
        return false;
    // For a MIP only the root relaxation counts, whether or not the search found an integer
    // solution.
    if (r.last.optimize_type == kOptimizeMip)
        return r.last.has_root;
    return r.last.has_x && r.last.optimize_type == kOptimizeLp &&
           (r.last.sol_status == kSolOptimal || r.last.sol_status == kSolFeasible);
}

// The LP solution's vectors (has_lp_solution()), and whether it has duals.
const std::vector<double> &lp_vector(const SolveOutput &o, Vec v)
{
    // After a MIP solve the plain vectors are not the LP solution, so the root copies are taken;
    // after other solves the plain ones are.
    if (o.optimize_type != kOptimizeMip)
        return vector_of(o, v);
    switch (v) {
    case Vec::X: return o.root_x;
    case Vec::Slack: return o.root_slack;
    case Vec::Dual: return o.root_dual;
    case Vec::RedCost: return o.root_redcost;
    }
    return o.root_x;
}

// Must choose by the same test as lp_vector, or the flag would describe other duals than those
// copied.
bool lp_duals(const SolveOutput &o)
{
    return o.optimize_type == kOptimizeMip ? o.has_root_duals : o.has_duals;
}

bool has_mip_solution(const Problem &p)
{
    return !p.busy.load() && p.results.has_mip_solution();
}

// One output array of a getter: where to write, how much fits, and which vector goes there. The
// name is used in the error message.
struct OutArray {
    const char *name;
    double *data;
    int64_t capacity;  // -1: unsized (the caller's array has the full length)
    Vec vec;
};

// Validates every output array first, then fills them (at most `capacity` entries each) from
// the last solve's solution, or with `lp` from its LP solution.
void fill_arrays(const Problem &p, std::initializer_list<OutArray> arrays, bool lp = false)
{
    const SolveOutput &o = p.results.last;
    // This pass only checks, so a bad argument for the last array fails before the first has been
    // written. A null array is accepted when its capacity is 0 or -1, and missing duals are an
    // error only if duals or reduced costs were asked for.
    for (const OutArray &a : arrays) {
        if (!a.data && a.capacity > 0)
            fail(kInvalid, "'%s' is NULL but its size is %lld", a.name,
                 static_cast<long long>(a.capacity));
        if (a.data && (a.vec == Vec::Dual || a.vec == Vec::RedCost) &&
            !(lp ? lp_duals(o) : o.has_duals))
            fail(kState, "no dual solution available");
    }
    for (const OutArray &a : arrays) {
        if (!a.data)
            continue;
        const std::vector<double> &src = lp ? lp_vector(o, a.vec) : vector_of(o, a.vec);
        // A short array gets the leading entries and a long one keeps its tail: with 5 stored
        // values, capacity 3 copies 3, and capacity 10 copies 5 and leaves the other 5 alone.
        const size_t n =
            a.capacity < 0 ? src.size() : std::min(src.size(), static_cast<size_t>(a.capacity));
        std::copy(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(n), a.data);
    }
}

// Common body of the four getters of whole LP vectors. Unsized variants pass -1 for each capacity,
// and availability is checked before the arrays are.
int lpsol(KRVNprob prob, const char *fn, double *x, int64_t nx, double *slack, int64_t nslack,
          double *duals, int64_t nduals, double *djs, int64_t ndjs)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        if (!has_lp_solution(p))
            fail(kState, "no LP solution available");
        fill_arrays(p, {{"x", x, nx, Vec::X},
                        {"slack", slack, nslack, Vec::Slack},
                        {"duals", duals, nduals, Vec::Dual},
                        {"djs", djs, ndjs, Vec::RedCost}},
                    true);
    });
}

// Single entries of the last solve's solution, or with `lp` of its LP solution: an index is
// checked only when its value is asked for.
void single_values(const Problem &p, int col, int row, double *x, double *slack, double *dual,
                   double *dj, bool lp)
{
    // A caller that wants only x may pass any row, and one that wants only slack any column. All
    // checks come before the first write, so a failing check leaves every output unchanged.
    if (x || dj)
        check_index("column", col, p.model.ncols());
    if (slack || dual)
        check_index("row", row, p.model.nrows());
    const SolveOutput &o = p.results.last;
    if ((dual || dj) && !(lp ? lp_duals(o) : o.has_duals))
        fail(kState, "no dual solution available");
    auto at = [&](Vec v, int k) {
        // vector::at throws when the stored vector is shorter than the model the index was checked
        // against, instead of reading past its end.
        return (lp ? lp_vector(o, v) : vector_of(o, v)).at(static_cast<size_t>(k));
    };
    if (x)
        *x = at(Vec::X, col);
    if (dj)
        *dj = at(Vec::RedCost, col);
    if (slack)
        *slack = at(Vec::Slack, row);
    if (dual)
        *dual = at(Vec::Dual, row);
}

}  // namespace
}  // namespace krvn

using namespace krvn;

int KRVNgetsolution(KRVNprob prob, int *status, double *x, int first, int last)
{
    return vector_getter(prob, "KRVNgetsolution", Vec::X, status, x, first, last);
}

int KRVNgetduals(KRVNprob prob, int *status, double *duals, int first, int last)
{
    return vector_getter(prob, "KRVNgetduals", Vec::Dual, status, duals, first, last);
}

int KRVNgetslacks(KRVNprob prob, int *status, double *slack, int first, int last)
{
    return vector_getter(prob, "KRVNgetslacks", Vec::Slack, status, slack, first, last);
}

int KRVNgetredcosts(KRVNprob prob, int *status, double *djs, int first, int last)
{
    return vector_getter(prob, "KRVNgetredcosts", Vec::RedCost, status, djs, first, last);
}

int KRVNgetlpsol(KRVNprob prob, double *x, double *slack, double *duals, double *djs)
{
    return lpsol(prob, "KRVNgetlpsol", x, -1, slack, -1, duals, -1, djs, -1);
}

int KRVNgetlpsol_witharraysizes(KRVNprob prob, double *x, int64_t nx, double *slack, int64_t nslack,
                                double *duals, int64_t nduals, double *djs, int64_t ndjs)
{
    return lpsol(prob, "KRVNgetlpsol_witharraysizes", x, nx, slack, nslack, duals, nduals, djs,
                 ndjs);
}

int KRVNgetpresolvesol(KRVNprob prob, double *x, double *slack, double *duals, double *djs)
{
    // Takes the same path as KRVNgetlpsol, so both return the same vectors.
    return lpsol(prob, "KRVNgetpresolvesol", x, -1, slack, -1, duals, -1, djs, -1);
}

int KRVNgetpresolvesol_witharraysizes(KRVNprob prob, double *x, int64_t nx, double *slack,
                                      int64_t nslack, double *duals, int64_t nduals, double *djs,
                                      int64_t ndjs)
{
    return lpsol(prob, "KRVNgetpresolvesol_witharraysizes", x, nx, slack, nslack, duals, nduals,
                 djs, ndjs);
}

int KRVNgetlpsolval(KRVNprob prob, int col, int row, double *x, double *slack, double *dual,
                    double *dj)
{
    return problem_call(prob, "KRVNgetlpsolval", Access::Query, [&](Problem &p) {
        if (!has_lp_solution(p))
            fail(kState, "no LP solution available");
        single_values(p, col, row, x, slack, dual, dj, true);
    });
}

int KRVNgetmipsol(KRVNprob prob, double *x, double *slack)
{
    return problem_call(prob, "KRVNgetmipsol", Access::Query, [&](Problem &p) {
        if (!has_mip_solution(p))
            fail(kState, "no MIP solution available");
        // Without the lp argument the arrays come from the MIP solution itself, not from its root
        // relaxation. Duals are not offered here.
        fill_arrays(p, {{"x", x, -1, Vec::X}, {"slack", slack, -1, Vec::Slack}});
    });
}

int KRVNgetmipsolval(KRVNprob prob, int col, int row, double *x, double *slack)
{
    return problem_call(prob, "KRVNgetmipsolval", Access::Query, [&](Problem &p) {
        if (!has_mip_solution(p))
            fail(kState, "no MIP solution available");
        // The null dual and dj pointers switch off the dual check, and the final false selects the
        // MIP solution rather than the root relaxation.
        single_values(p, col, row, x, slack, nullptr, nullptr, false);
    });
}
