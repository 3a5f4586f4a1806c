// Solution queries of a running callback (KRVNgetcallback*): what the event whose callbacks run
// exposes (Problem::callback_point). The intsol event exposes its new incumbent (status 2,
// slacks computed from it), the end-of-LP lplog and a strong-branch callback the LP just
// solved with its duals, slacks and reduced costs. Iteration-time events (the periodic lplog,
// barlog, bariteration) expose nothing: the backend does not hand out its iterate there. The
// presolved problem is the problem itself (identity presolve), so the presolve forms answer
// with the same vectors, `available` 1, whenever the plain form has them.
#include "core/frame.h"
#include "core/problem.h"
#include "nonlinear/evaluate.h"
#include "store/args.h"

#include <algorithm>

namespace krvn {
namespace {

enum class Vec { Solution, Slacks, Duals, RedCosts };

bool over_rows(Vec v)
{
    return v == Vec::Slacks || v == Vec::Duals;
}

// The vector `v` of the current callback point, or an empty one when the event has none.
std::vector<double> point_vector(Problem &p, const char *fn, Vec v)
{
    const CallbackPoint &pt = p.callback_point;
    if (pt.status == 0)
        return {};
    switch (v) {
    case Vec::Solution: return pt.x;
    case Vec::Duals: return pt.dual;
    case Vec::RedCosts: return pt.redcost;
    case Vec::Slacks: break;
    }
    if (!pt.slack.empty() || pt.x.empty())
        return pt.slack;
    const int m = p.model.nrows();
    if (m == 0 || static_cast<int>(pt.x.size()) != p.model.ncols())
        return {};
    // rhs - activity, as for the solution of a solve ('R' rows measured from the upper end)
    const std::vector<double> x = pt.x;
    std::vector<double> slack = nl::row_activities(p, fn, x, 0, m - 1);
    for (int i = 0; i < m; ++i)
        slack[i] = (p.model.rowtype[i] == 'N' ? 0.0 : p.model.rhs[i]) - slack[i];
    p.callback_point.slack = slack;
    return slack;
}

// The plain form: *status the point's status (0 when the vector is not available), v filled
// when given. `sized` forms check v against its size nv.
int query(KRVNprob prob, const char *fn, Vec which, int *status, double *v, int64_t nv, int first,
          int last, bool sized, bool presolved)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        if (!status)
            fail(kInvalid, "%s is NULL", presolved ? "available" : "status");
        const int count = over_rows(which) ? p.model.nrows() : p.model.ncols();
        const int n = check_range(first, last, count);
        if (sized) {
            if (!v && nv > 0)
                fail(kInvalid, "'v' is NULL but its size is %lld", static_cast<long long>(nv));
            if (v && nv < n)
                fail(kInvalid, "size of 'v' (%lld) is smaller than required (%d)",
                     static_cast<long long>(nv), n);
        }
        const std::vector<double> values = point_vector(p, fn, which);
        if (static_cast<int>(values.size()) != count) {
            *status = kSolNotFound;
            return;
        }
        *status = presolved ? 1 : p.callback_point.status;
        if (v && n > 0)
            std::copy(values.begin() + first, values.begin() + first + n, v);
    });
}

}  // namespace
}  // namespace krvn

using namespace krvn;

int KRVNgetcallbacksolution(KRVNprob prob, int *status, double *v, int first, int last)
{
    return query(prob, "KRVNgetcallbacksolution", Vec::Solution, status, v, -1, first, last, false,
                 false);
}

int KRVNgetcallbackduals(KRVNprob prob, int *status, double *v, int first, int last)
{
    return query(prob, "KRVNgetcallbackduals", Vec::Duals, status, v, -1, first, last, false,
                 false);
}

int KRVNgetcallbackslacks(KRVNprob prob, int *status, double *v, int first, int last)
{
    return query(prob, "KRVNgetcallbackslacks", Vec::Slacks, status, v, -1, first, last, false,
                 false);
}

int KRVNgetcallbackredcosts(KRVNprob prob, int *status, double *v, int first, int last)
{
    return query(prob, "KRVNgetcallbackredcosts", Vec::RedCosts, status, v, -1, first, last, false,
                 false);
}

int KRVNgetcallbackpresolvesolution_witharraysizes(KRVNprob prob, int *available, double *v,
                                                   int64_t nv, int first, int last)
{
    return query(prob, "KRVNgetcallbackpresolvesolution_witharraysizes", Vec::Solution, available,
                 v, nv, first, last, true, true);
}

int KRVNgetcallbackpresolveduals_witharraysizes(KRVNprob prob, int *available, double *v,
                                                int64_t nv, int first, int last)
{
    return query(prob, "KRVNgetcallbackpresolveduals_witharraysizes", Vec::Duals, available, v, nv,
                 first, last, true, true);
}

int KRVNgetcallbackpresolveslacks_witharraysizes(KRVNprob prob, int *available, double *v,
                                                 int64_t nv, int first, int last)
{
    return query(prob, "KRVNgetcallbackpresolveslacks_witharraysizes", Vec::Slacks, available, v,
                 nv, first, last, true, true);
}

int KRVNgetcallbackpresolveredcosts_witharraysizes(KRVNprob prob, int *available, double *v,
                                                   int64_t nv, int first, int last)
{
    return query(prob, "KRVNgetcallbackpresolveredcosts_witharraysizes", Vec::RedCosts, available,
                 v, nv, first, last, true, true);
}
