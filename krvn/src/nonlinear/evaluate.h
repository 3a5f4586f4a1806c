// Formula evaluation at a point, with user functions called on the calling thread.
#pragma once

#include "core/problem.h"
#include "nonlinear/formula.h"
#include "nonlinear/userfunc.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace krvn {
namespace nl {

// Thrown by evaluate() when a user function reports a failure (its return value, or
// KNLPsetfunctionerror): code 6, "<what>: user function evaluation failed (<name>)". The caller
// must not call any user function again in that operation.
struct UserFunctionFailed : Error {};

// Thrown by evaluate() instead of calling a user function once a stop request is pending on the
// pair (code 2, "<what>: stopped before a user function call").
struct EvaluationStopped : Error {};

// The piecewise-linear function through the breakpoints (x[i], y[i]) (x ascending, at most two
// equal x, at least one point) at u: linear interpolation, extended beyond both ends by the end
// segments (a vertical end segment extends flat); at a jump (two equal x) the value comes from
// the right.
double pwl_at(const std::vector<double> &x, const std::vector<double> &y, double u);
// Why breakpoint abscissae x cannot define a pwl (descending, three equal), or nullptr.
const char *pwl_fault(const std::vector<double> &x);
// Drops a breakpoint equal to the one before it (a jump of height 0 is no jump; kx.pwl writes
// a zero-width interval at an end as such a repeated point).
void drop_repeated_points(std::vector<double> &x, std::vector<double> &y);

// Value of a validated RPN formula at x (End alone: 1). Evaluation errors (log of a non-positive
// number, division by zero, non-finite results, ...) throw code 6 naming `what`; user-function
// failures and stop requests throw the two types above (both are krvn::Error). User functions
// run on this thread; call it without the pair lock (see run_unlocked).
double evaluate(const Problem &p, const Formula &f, const std::vector<double> &x,
                const std::vector<UserFunction> &funcs, const std::string &what);

// Value of `f` at x as evaluate() gives it, and its gradient by reverse-mode differentiation of
// the formula: (column, partial) pairs appended to `grad` (a column read several times may
// appear more than once; the sum is its partial). User functions contribute the derivatives
// they supply, else central differences in their arguments with steps `delta` relative to
// max(1, |argument|); an argument that is a column c with (*column_steps)[c] > 0 takes that
// absolute step instead.
double evaluate_with_gradient(const Problem &p, const Formula &f, const std::vector<double> &x,
                              const std::vector<UserFunction> &funcs, const std::string &what,
                              std::vector<std::pair<int, double>> &grad, double delta,
                              const std::vector<double> *column_steps = nullptr);

// The point formulas are evaluated at: the solution of the last solve while it is valid, else
// the initial values, else 0 moved into the column's bounds; a current value set for a column
// (the start of the next solve) takes the column's place.
std::vector<double> current_point(const Problem &p);

// A column's own finite-difference step at value x: absolute (delta type 1) or relative to
// max(1, |x|) (type 2); 0 for type 0 (the step of the delta control applies).
inline double own_step(int delta_type, double delta_value, double x)
{
    if (delta_type == 1)
        return delta_value;
    if (delta_type == 2)
        return delta_value * std::max(1.0, std::fabs(x));
    return 0.0;
}

// Evaluates `f` at the current point with the pair lock released (see run_unlocked). Called
// from a frame body.
double evaluate_now(Problem &p, const char *fn, const Formula &f, const std::string &what);

// The pieces at (row, col) (col < 0: the row formula), factors included and x_col not, at the
// current point into *value. No pieces there: code 1.
void evaluate_position(Problem &p, const char *fn, int row, int col, double *value);

// Activity of a row at the current point: linear part, quadratic part and every formula piece
// (row formula f * F, coefficients f * F * x_col). Called from a frame body.
double row_activity(Problem &p, const char *fn, int row);
// The same for rows first..last (validated by the caller) at x (one value per column).
std::vector<double> row_activities(Problem &p, const char *fn, const std::vector<double> &x,
                                   int first, int last);

// Runs `work` with the pair lock released and the pair marked busy for this thread (other
// threads get 1056 meanwhile, calls from inside user functions are served). Called from a frame
// body; a pair that is already busy for this thread (a callback of a running operation) stays so.
template <class Work>
void run_unlocked(Problem &p, const char *fn, Work &&work)
{
    struct Busy {
        Problem &p;
        bool marked;
        ~Busy()
        {
            if (!marked)
                return;
            p.operation = nullptr;
            p.solving_thread = std::thread::id();
            p.busy.store(false);
        }
    } busy{p, !p.busy.load()};
    if (busy.marked) {  // a new operation: an earlier stop request does not apply to it
        p.solving_thread = std::this_thread::get_id();
        p.operation = fn;
        p.stop_request.store(0);
        p.busy.store(true);
    }
    Problem::Unlocked unlocked(p);
    work();
}

}  // namespace nl
}  // namespace krvn
