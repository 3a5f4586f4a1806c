// User solutions of a MIP: KRVNaddmipsol, KRVNloadmipsol and the usersolnotify registration
// (their processing at the next MIP solve in cuts/user_solutions.cpp).
#include "api/event_registration.h"
#include "base/text.h"
#include "controls/catalogue.h"
#include "core/callbacks.h"
#include "core/frame.h"
#include "core/problem.h"
#include "cuts/pool.h"
#include "solve/backend_model.h"
#include "solve/from_model.h"
#include "store/args.h"

#include <algorithm>
#include <cmath>

using namespace krvn;
using namespace krvn::cuts;

namespace {

// Stores a full or partial point as a MIP start without testing it for feasibility. All checks
// come before the push_back, so a refused call leaves the stored starts as they were.
int addmipsol(KRVNprob prob, const char *fn, int n, const double *vals, int64_t nvals,
              const int *colind, int64_t ncolind, const char *name)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        const int ncols = p.model.ncols();
        if (n <= 0)
            fail(kInvalid, "no solution values given (n = %d)", n);
        input("vals", vals, nvals, n);
        optional_input("colind", colind, ncolind, n);
        if (colind) {
            check_index_list("column", colind, n, ncols);
        }
        else if (n > ncols) {
            // Without colind, value k belongs to column k. Fewer values than columns are allowed
            // and give a partial start, but more would name columns that do not exist.
            fail(kInvalid, "%d values given for %d columns", n, ncols);
        }
        for (int k = 0; k < n; ++k) {
            check_number("solution value", vals[k]);
            if (std::fabs(vals[k]) >= KRVN_INFINITY)
                fail(kInvalid, "solution value %d is infinite", k);
        }
        MipStart m;
        // The default number counts all stored starts, named ones included: with two stored, the
        // next unnamed one becomes usersol3.
        m.name = name && *name
                     ? std::string(name)
                     : format("usersol%d", static_cast<int>(p.model.mipstarts.size()) + 1);
        for (int k = 0; k < n; ++k) {
            m.cols.push_back(colind ? colind[k] : k);
            m.vals.push_back(vals[k]);
        }
        p.model.mipstarts.push_back(std::move(m));
    });
}

// Judges a full point at once: infeasible, rejected because something at least as good is known,
// or accepted and stored. These answers are no errors; they reach the caller through status alone.
int loadmipsol(KRVNprob prob, const char *fn, const double *x, int64_t nx, int *status)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        const int ncols = p.model.ncols();
        input("x", x, nx, ncols);
        for (int j = 0; j < ncols; ++j)
            check_number("solution value", x[j]);
        const SolveInput in = to_solve_input(p.model);
        if (!in.unsupported.empty())
            fail(kUnsupported, "%s", in.unsupported.c_str());
        const std::vector<double> xs(x, x + ncols);
        int answer = kUserSolAccepted;
        if (!feasible(in, xs, p.controls.double_value(ctrl::feastol),
                      p.controls.double_value(ctrl::miptol))) {
            answer = kUserSolInfeasible;
        }
        else {
            const double obj = objective_at(in, xs);
            // True when obj beats `than` by more than a relative 1e-9. Multiplying by sense lets
            // one test serve both directions. Minimising with than = 1000, obj must lie more than
            // 1e-6 below it, so an equal objective is not better.
            auto better = [&](double than) {
                return in.sense * (obj - than) < -1e-9 * std::max(1.0, std::fabs(than));
            };
            const Results &r = p.results;
            // Compares with the last MIP result only if it holds a point of optimal or feasible
            // status; an LP result says nothing about integer solutions.
            if (r.valid && r.last.optimize_type == kOptimizeMip && r.last.has_x &&
                (r.last.sol_status == kSolOptimal || r.last.sol_status == kSolFeasible) &&
                !better(r.last.objval))
                answer = kUserSolRejected;
            // Earlier points loaded here count as well, recognised by notify being false and a
            // value for each column. A start of another length, as after columns were added, is
            // passed over.
            for (const MipStart &m : p.model.mipstarts)
                if (!m.notify && static_cast<int>(m.vals.size()) == ncols) {
                    std::vector<double> prev(m.vals.begin(), m.vals.end());
                    if (!better(objective_at(in, prev)))
                        answer = kUserSolRejected;
                }
        }
        if (answer == kUserSolAccepted) {
            auto &starts = p.model.mipstarts;
            // The new point replaces earlier starts with notify off, so they do not pile up over
            // repeated calls. Starts with notify on stay.
            starts.erase(std::remove_if(starts.begin(), starts.end(),
                                        [](const MipStart &m) { return !m.notify; }),
                         starts.end());
            MipStart m;
            m.name = "loadmipsol";
            m.notify = false;
            for (int j = 0; j < ncols; ++j)
                m.cols.push_back(j);
            m.vals = xs;
            starts.push_back(std::move(m));
        }
        // status may be NULL; the point is then still stored or dropped by the same rules.
        if (status)
            *status = answer;
    });
}

}  // namespace

int KRVNaddmipsol(KRVNprob prob, int n, const double *vals, const int *colind, const char *name)
{
    return addmipsol(prob, "KRVNaddmipsol", n, vals, sized(vals, n), colind, sized(colind, n),
                     name);
}

int KRVNaddmipsol_witharraysizes(KRVNprob prob, int n, const double *vals, int64_t nvals,
                                 const int *colind, int64_t ncolind, const char *name)
{
    return addmipsol(prob, "KRVNaddmipsol_witharraysizes", n, vals, nvals, colind, ncolind, name);
}

int KRVNloadmipsol(KRVNprob prob, const double *x, int *status)
{
    return loadmipsol(prob, "KRVNloadmipsol", x, unsized(x), status);
}

int KRVNloadmipsol_witharraysizes(KRVNprob prob, const double *x, int64_t nx, int *status)
{
    return loadmipsol(prob, "KRVNloadmipsol_witharraysizes", x, nx, status);
}

KRVN_EVENT_REGISTRATION(usersolnotify, kCbUserSolNotify)
