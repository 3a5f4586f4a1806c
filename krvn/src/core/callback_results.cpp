// Solution queries of a running callback (KRVNgetcallback*). The intsol event exposes its
// incumbent and the end-of-LP lplog the LP solution; no other event exposes a node, candidate
// or iterate yet, so the other queries validate their arguments and report availability 0
// (nothing available).
#include <algorithm>

#include "core/problem.h"

namespace krvn {
namespace {

// Shared body of the queries that have no data to give: it checks the arguments, then reports
// kSolNotFound without ever writing to v. `rows` picks whether first..last is checked against the
// row or the column count, and `sized` turns on the checks of v against nv.
int nothing_available(KRVNprob prob, const char *fn, bool rows, int *status, const double *v,
                      int64_t nv, int first, int last, bool sized) {
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        if (!status) fail(kInvalid, "status is NULL");
        // The range is checked even though no values follow, so a bad index is an error rather
        // than an answer of "nothing available".
        const int n = check_range(first, last, rows ? p.model.nrows() : p.model.ncols());
        if (sized) {
            // A null v is accepted as a pure availability query if nv claims no room. With n = 5,
            // null v and nv = 0 passes, null v and nv = 5 fails, and a real v needs nv of at least
            // 5.
            if (!v && nv > 0) fail(kInvalid, "'v' is NULL but its size is %lld",
                                   static_cast<long long>(nv));
            if (v && nv < n)
                fail(kInvalid, "size of 'v' (%lld) is smaller than required (%d)",
                     static_cast<long long>(nv), n);
        }
        *status = kSolNotFound;
    });
}

}  // namespace
}  // namespace krvn

using namespace krvn;

// Inside an intsol callback the new incumbent (status 2), inside the end-of-LP lplog the final
// LP solution (3); otherwise nothing available.
int KRVNgetcallbacksolution(KRVNprob prob, int *status, double *v, int first, int last) {
    return problem_call(prob, "KRVNgetcallbacksolution", Access::Query, [&](Problem &p) {
        if (!status) fail(kInvalid, "status is NULL");
        const int n = check_range(first, last, p.model.ncols());
        // Besides a zero status, a stored point too short for the range counts as unavailable,
        // which keeps the copy below inside callback_x. With first = 2 and n = 3 it needs at least
        // 5 entries, and entries 2 to 4 are copied to v[0] to v[2].
        if (p.callback_status == 0 || static_cast<int>(p.callback_x.size()) < first + n) {
            *status = kSolNotFound;
            return;
        }
        *status = p.callback_status;
        // v may be null when the caller only wants the status; the range must still be valid.
        if (v) std::copy(p.callback_x.begin() + first, p.callback_x.begin() + first + n, v);
    });
}

int KRVNgetcallbackduals(KRVNprob prob, int *status, double *v, int first, int last) {
    // This signature carries no array size, so -1 merely fills the nv slot; with sized false it is
    // not looked at, and neither is v.
    return nothing_available(prob, "KRVNgetcallbackduals", true, status, v, -1, first, last,
                             false);
}

int KRVNgetcallbackslacks(KRVNprob prob, int *status, double *v, int first, int last) {
    return nothing_available(prob, "KRVNgetcallbackslacks", true, status, v, -1, first, last,
                             false);
}

int KRVNgetcallbackredcosts(KRVNprob prob, int *status, double *v, int first, int last) {
    // Reduced costs belong to columns, hence rows is false and the range is checked against ncols,
    // unlike the duals and slacks.
    return nothing_available(prob, "KRVNgetcallbackredcosts", false, status, v, -1, first, last,
                             false);
}

int KRVNgetcallbackpresolvesolution_witharraysizes(KRVNprob prob, int *available, double *v,
                                                   int64_t nv, int first, int last) {
    // With sized true, nv is checked against the range before *available is written.
    return nothing_available(prob, "KRVNgetcallbackpresolvesolution_witharraysizes", false,
                             available, v, nv, first, last, true);
}

int KRVNgetcallbackpresolveduals_witharraysizes(KRVNprob prob, int *available, double *v,
                                                int64_t nv, int first, int last) {
    return nothing_available(prob, "KRVNgetcallbackpresolveduals_witharraysizes", true,
                             available, v, nv, first, last, true);
}

int KRVNgetcallbackpresolveslacks_witharraysizes(KRVNprob prob, int *available, double *v,
                                                 int64_t nv, int first, int last) {
    return nothing_available(prob, "KRVNgetcallbackpresolveslacks_witharraysizes", true,
                             available, v, nv, first, last, true);
}

int KRVNgetcallbackpresolveredcosts_witharraysizes(KRVNprob prob, int *available, double *v,
                                                   int64_t nv, int first, int last) {
    return nothing_available(prob, "KRVNgetcallbackpresolveredcosts_witharraysizes", false,
                             available, v, nv, first, last, true);
}
