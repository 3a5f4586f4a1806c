// Evaluation of RPN formulas.
#include "nonlinear/evaluate.h"

#include "base/error.h"
#include "base/text.h"
#include "krvn.h"
#include "nonlinear/functions.h"
#include "nonlinear/pieces.h"

#include <algorithm>
#include <cmath>

namespace krvn {
namespace nl {

namespace {

// The code kNumerical matters to callers: user_function_partials takes an error with this code as
// a failed side of a difference and rethrows other codes.
[[noreturn]] void eval_error(const std::string &what, const char *msg)
{
    fail(kNumerical, "evaluation error in %s: %s", what.c_str(), msg);
}

// pwl(u, x1, y1, x2, y2, ...): linear interpolation through the breakpoints, extended beyond
// both ends by the end segments; at a jump (two equal x) the value comes from the right.
double pwl(const double *a, size_t n, const std::string &what)
{
    const double u = a[0];
    // a[0] is u and the rest are x, y pairs, so n = 7 gives k = 3 breakpoints.
    const size_t k = (n - 1) / 2;
    std::vector<double> xs(k), ys(k);
    for (size_t i = 0; i < k; ++i) {
        xs[i] = a[1 + 2 * i];
        ys[i] = a[2 + 2 * i];
    }
    // Identical points must go before the check, because pwl_fault refuses three breakpoints at
    // one x even when they are the same point written three times.
    drop_repeated_points(xs, ys);
    if (const char *fault = pwl_fault(xs))
        eval_error(what, fault);
    return pwl_at(xs, ys, u);
}

}  // namespace

// Needs n >= 1, since a[0] is read before the code is looked at. Domain errors are raised here,
// while overflow, as in exp(1000), comes back as infinity for run() to refuse.
double function_value(int code, const double *a, size_t n, const std::string &what)
{
    const double v = a[0];
    switch (code) {
    case kLog10:
    case kLn:
        if (v <= 0)
            eval_error(what, "logarithm of a non-positive number");
        return code == kLn ? std::log(v) : std::log10(v);
    case kExp: return std::exp(v);
    case kAbs: return std::fabs(v);
    case kSqrt:
        if (v < 0)
            eval_error(what, "square root of a negative number");
        return std::sqrt(v);
    case kSin: return std::sin(v);
    case kCos: return std::cos(v);
    case kTan: return std::tan(v);
    case kAsin:
    case kAcos:
        if (v < -1 || v > 1)
            eval_error(what, "arcsine or arccosine outside [-1,1]");
        return code == kAsin ? std::asin(v) : std::acos(v);
    case kAtan: return std::atan(v);
    case kSign: return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
    case kErf: return std::erf(v);
    case kErfc: return std::erfc(v);
    case kPwl: return pwl(a, n, what);
    default: break;
    }
    // The remaining codes fold the arguments from left to right starting with a[0], so a single
    // argument is returned unchanged.
    double r = v;
    for (size_t i = 1; i < n; ++i) {
        switch (code) {
        case kMin: r = std::min(r, a[i]); break;
        case kMax: r = std::max(r, a[i]); break;
        case kSum: r += a[i]; break;
        default: r *= a[i]; break;  // kProd
        }
    }
    return r;
}

// `r` must be the value function_value gave for the same arguments, because exp, sqrt and tan
// derive their partial from it. `d` is zeroed first, so a case sets only the entries that differ
// from zero.
void function_partials(int code, const double *a, size_t n, double r, double *d)
{
    const double v = a[0];
    std::fill(d, d + n, 0.0);
    switch (code) {
    case kLn: d[0] = 1.0 / v; return;
    case kLog10: d[0] = 1.0 / (v * std::log(10.0)); return;
    case kExp: d[0] = r; return;
    // At the kink v = 0 the slope from the right, 1, is used.
    case kAbs: d[0] = v < 0 ? -1.0 : 1.0; return;
    // The slope of the root is infinite at 0; a partial of 0 is given there instead of dividing by
    // zero.
    case kSqrt: d[0] = r > 0 ? 0.5 / r : 0.0; return;
    case kSin: d[0] = std::cos(v); return;
    case kCos: d[0] = -std::sin(v); return;
    case kTan: d[0] = 1.0 + r * r; return;
    case kAsin:
    case kAcos: {
        // At v = 1 or v = -1, w is 0 and the true slope infinite, so the partial is set to 0.
        const double w = 1.0 - v * v;
        d[0] = w > 0 ? (code == kAsin ? 1.0 : -1.0) / std::sqrt(w) : 0.0;
        return;
    }
    case kAtan: d[0] = 1.0 / (1.0 + v * v); return;
    case kSign: return;
    case kErf:
    case kErfc: d[0] = (code == kErf ? 2.0 : -2.0) / std::sqrt(M_PI) * std::exp(-v * v); return;
    case kMin:
    case kMax: {
        // The strict comparison leaves ties with the first argument, which takes the whole
        // partial: min(2, 2, 5) gives 1, 0, 0.
        size_t best = 0;
        for (size_t i = 1; i < n; ++i)
            if (code == kMin ? a[i] < a[best] : a[i] > a[best])
                best = i;
        d[best] = 1.0;
        return;
    }
    case kSum: std::fill(d, d + n, 1.0); return;
    case kProd:
        // Multiplies the other arguments instead of dividing r by a[i], which would break down on
        // a zero: (0, 3, 4) gives the partials 12, 0, 0. The work grows with the square of n.
        for (size_t i = 0; i < n; ++i) {
            double q = 1.0;
            for (size_t k = 0; k < n; ++k)
                if (k != i)
                    q *= a[k];
            d[i] = q;
        }
        return;
    case kPwl: {
        // Same segment choice as pwl(); partials with respect to u and the four numbers of the
        // segment (breakpoints are usually constants, whose partials are not used).
        const size_t k = (n - 1) / 2;
        // A single breakpoint makes the function constant, so the value depends on its y alone,
        // which is a[2].
        if (k == 1) {
            d[2] = 1.0;
            return;
        }
        size_t s = 0;
        for (size_t i = 0; i + 1 < k; ++i)
            if (a[1 + 2 * i] <= v)
                s = i;
        // Positions of the segment's two points in the argument list: s = 1 gives x0, y0, x1, y1
        // at 3, 4, 5, 6.
        const size_t ix0 = 1 + 2 * s, iy0 = ix0 + 1, ix1 = ix0 + 2, iy1 = ix0 + 3;
        const double x0 = a[ix0], x1 = a[ix1], y0 = a[iy0], y1 = a[iy1];
        if (x0 == x1) {
            d[v < x0 ? iy0 : iy1] = 1.0;
            return;
        }
        // `t` is the position of v along the segment and leaves [0, 1] where an end segment is
        // extended. With points (0, 0) and (2, 4) and v = 3, t is 1.5 and the slope 2, so the
        // partials are 2 for u, -0.5 and 1.5 for the two y, and 1 and -3 for the two x.
        const double w = x1 - x0, t = (v - x0) / w, slope = (y1 - y0) / w;
        d[0] = slope;
        d[iy0] = 1.0 - t;
        d[iy1] = t;
        d[ix0] = slope * (v - x1) / w;
        d[ix1] = -slope * (v - x0) / w;
        return;
    }
    default: return;
    }
}

// Refuses the two cases without a finite real result before calling pow. A negative base passes
// with a whole exponent, so (-2)^3 is -8, and 0^0 is 1 as pow defines it. Overflow is left to the
// caller's check.
double power(double b, double e, const std::string &what)
{
    if (b == 0 && e < 0)
        eval_error(what, "zero to a negative power");
    if (b < 0 && e != std::floor(e))
        eval_error(what, "negative number to a non-integer power");
    return std::pow(b, e);
}

// Returns NULL when the breakpoints can be used. As the order is checked along the way, x[i] ==
// x[i + 2] means three equal values in a row: 0, 1, 1, 2 passes as a jump at 1, while 0, 1, 1, 1
// is refused.
const char *pwl_fault(const std::vector<double> &x)
{
    for (size_t i = 0; i + 1 < x.size(); ++i) {
        if (x[i + 1] < x[i])
            return "pwl breakpoints are not in ascending order";
        if (i + 2 < x.size() && x[i] == x[i + 2])
            return "pwl has more than two breakpoints at the same x";
    }
    return nullptr;
}

// Compacts both vectors in place; `w` is the number of points kept and does not pass `i`, so no
// unread point is overwritten. Only neighbours equal in both x and y are merged: (1, 5), (1, 5),
// (1, 7) becomes (1, 5), (1, 7) and the jump survives.
void drop_repeated_points(std::vector<double> &x, std::vector<double> &y)
{
    size_t w = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (w > 0 && x[i] == x[w - 1] && y[i] == y[w - 1])
            continue;
        x[w] = x[i];
        y[w] = y[i];
        ++w;
    }
    x.resize(w);
    y.resize(w);
}

// Expects at least one point, in an order pwl_fault accepts. With (0, 0), (1, 1), (1, 3), (2, 4),
// u = 1 selects the segment from (1, 3) and gives 3, while u = -1 leaves s at 0 and extends the
// first segment to -1.
double pwl_at(const std::vector<double> &x, const std::vector<double> &y, double u)
{
    const size_t k = x.size();
    if (k == 1)
        return y[0];
    size_t s = 0;  // last segment starting at or left of u
    for (size_t i = 0; i + 1 < k; ++i)
        if (x[i] <= u)
            s = i;
    const double x0 = x[s], x1 = x[s + 1], y0 = y[s], y1 = y[s + 1];
    // A zero-width segment is selected when the jump is the last segment, or when it is the first
    // and u lies left of it. Elsewhere the following segment starts at the same x and wins the
    // search.
    if (x0 == x1)
        return u < x0 ? y0 : y1;
    return y0 + (y1 - y0) * (u - x0) / (x1 - x0);
}

namespace {

// Reverse-mode record of one evaluation: a node per value computed, with the partial
// derivatives of that value with respect to the nodes it was computed from. Nodes are created
// after their operands, so one backward pass over them gives the gradient.
class Tape {
public:
    // Passing -1 makes a leaf for a constant, which does not vary and so takes no part in the
    // gradient.
    int leaf(int column) { return node(column, column >= 0); }
    // A node computed from `ops` (node ids) with partials `d` (same order).
    int node(const int *ops, const double *d, size_t n)
    {
        // Operands that cannot contribute are left out: those without a column beneath them and
        // those with a zero or non-finite partial, which would spread NaN through the backward
        // pass. If none remains, the result itself counts as constant, as for 0 * x.
        bool varies = false;
        for (size_t i = 0; i < n; ++i) {
            if (!varies_[static_cast<size_t>(ops[i])] || d[i] == 0.0 || !std::isfinite(d[i]))
                continue;
            op_.push_back(ops[i]);
            partial_.push_back(d[i]);
            varies = true;
        }
        return node(-1, varies);
    }
    bool varies(int id) const { return varies_[static_cast<size_t>(id)] != 0; }
    // The column of a column leaf, -1 for any other node.
    int column(int id) const { return column_[static_cast<size_t>(id)]; }

    // Adds the gradient of node `root` as (column, partial) pairs to `grad`.
    void gradient(int root, std::vector<std::pair<int, double>> &grad) const
    {
        // Operand ids are smaller than the id of their node, so when the pass reaches node k, all
        // its users have already added to adj[k]. Each use of a column is its own leaf: x * x at 3
        // appends two pairs with partial 3, which the reader of `grad` has to add up to 6.
        std::vector<double> &adj = adj_;
        adj.assign(column_.size(), 0.0);
        adj[static_cast<size_t>(root)] = 1.0;
        for (size_t k = column_.size(); k-- > 0;) {
            const double a = adj[k];
            if (a == 0.0)
                continue;
            if (column_[k] >= 0)
                grad.emplace_back(column_[k], a);
            for (size_t e = first_[k]; e < first_[k + 1]; ++e)
                adj[static_cast<size_t>(op_[e])] += a * partial_[e];
        }
    }

    // Empty again (the storage is kept).
    void clear()
    {
        column_.clear();
        varies_.clear();
        // The leading 0 has to stay, because node k reads its start from first_[k] and node 0
        // needs one too.
        first_.assign(1, 0);
        op_.clear();
        partial_.clear();
    }

private:
    int node(int column, bool varies)
    {
        // Must run after the operands are pushed to op_ and partial_, since the size recorded in
        // first_ closes this node's range. For a leaf nothing was pushed and the range is empty.
        column_.push_back(column);
        varies_.push_back(varies ? 1 : 0);
        first_.push_back(op_.size());
        return static_cast<int>(column_.size()) - 1;
    }
    std::vector<int> column_;       // column of a column leaf, else -1
    std::vector<char> varies_;      // depends on some column
    std::vector<size_t> first_{0};  // partials of node k: [first_[k], first_[k + 1])
    std::vector<int> op_;
    std::vector<double> partial_;
    mutable std::vector<double> adj_;  // work of gradient()
};

// Calls user function `u` on `args`; with `derivs`, asks for the partial derivatives of those
// arguments that have a non-zero entry in `deltas` (function with derivatives only).
double call_user_function(const Problem &p, const UserFunction &u, EvalScope &scope,
                          const std::vector<double> &args, const double *deltas, double *derivs,
                          const std::string &what)
{
    // A stop is raised as an exception of its own with code kState, so the difference loop in
    // user_function_partials does not mistake it for a point that failed numerically.
    if (p.stop_requested())
        throw EvaluationStopped{{kState, what + ": stopped before a user function call"}};
    // Resets the failure state so that scope.failed() below speaks for this call and not for an
    // earlier one.
    scope.clear();
    double r = 0.0;
    bool failed;
    if (u.type == KRVN_USERFUNC_VALUE) {
        r = reinterpret_cast<KNLPuserfunc_value>(u.func)(args.data(), u.userdata);
        failed = scope.failed();
    }
    else {
        // When just the value is wanted, a function with derivatives still receives a writable
        // array of the right length.
        std::vector<double> scratch;
        if (!derivs) {
            scratch.assign(args.size(), 0.0);
            derivs = scratch.data();
        }
        failed = reinterpret_cast<KNLPuserfunc_deriv>(u.func)(args.data(), deltas, &r, derivs,
                                                              u.userdata) != 0 ||
                 scope.failed();
    }
    if (failed) {
        // The failure is counted in this problem and in each one above it along stop_parent, so a
        // count read at the top includes those from below.
        for (const Problem *q = &p; q; q = q->stop_parent)
            q->user_function_failures.fetch_add(1);
        // A separate exception type lets the difference code tell a failed user function, which
        // ends the evaluation, from an ordinary numerical error, which costs one side of a
        // difference.
        throw UserFunctionFailed{
            {kNumerical, what + ": user function evaluation failed (" + u.name + ")"}};
    }
    return r;
}

// Partials of a user function at `args` (value r): its own derivatives when it supplies them,
// else central differences in its arguments (one-sided next to a point where it fails
// numerically; steps `delta` relative to max(1, |argument|)). Arguments that do not vary get
// no partial.
void user_function_partials(const Problem &p, const UserFunction &u, EvalScope &scope,
                            std::vector<double> args, const std::vector<char> &varies, double r,
                            double delta, const std::vector<double> &own_step, double *d,
                            const std::string &what)
{
    const size_t n = args.size();
    // A positive own step is used as it is, without scaling. Otherwise delta = 1e-6 gives 2.5e-4
    // for an argument of 250 and 1e-6 for 0.1. A step left at 0 marks an argument whose derivative
    // is not wanted.
    std::vector<double> step(n, 0.0);
    for (size_t i = 0; i < n; ++i)
        if (varies[i])
            step[i] = own_step[i] > 0 ? own_step[i] : delta * std::max(1.0, std::fabs(args[i]));
    if (u.type != KRVN_USERFUNC_VALUE) {
        std::fill(d, d + n, 0.0);
        // One more call at the same point, this time for the derivatives; the value it returns is
        // not used.
        call_user_function(p, u, scope, args, step.data(), d, what);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        d[i] = 0.0;
        if (!varies[i])
            continue;
        const double a = args[i];
        double side[2] = {0.0, 0.0};
        bool ok[2] = {true, true};
        // s = 0 evaluates above the argument and s = 1 below it. `args` is the function's own
        // copy, and the entry is restored after both sides so that the next argument is varied
        // from the original point.
        for (int s = 0; s < 2; ++s) {
            args[i] = a + (s == 0 ? step[i] : -step[i]);
            try {
                side[s] = call_user_function(p, u, scope, args, nullptr, nullptr, what);
                ok[s] = std::isfinite(side[s]);
            }
            catch (const UserFunctionFailed &) {
                throw;
            }
            catch (const Error &e) {
                // Other codes, such as that of a stop, must reach the caller; a numerical error
                // only rules out this side.
                if (e.code != kNumerical)
                    throw;
                ok[s] = false;
            }
        }
        args[i] = a;
        // For a square at 3 with step 0.1 the sides are 9.61 and 8.41, giving 1.2 / 0.2 = 6. If
        // the lower side failed, (9.61 - 9) / 0.1 = 6.1 is used, and if both failed the partial
        // stays 0.
        if (ok[0] && ok[1])
            d[i] = (side[0] - side[1]) / (2.0 * step[i]);
        else if (ok[0])
            d[i] = (side[0] - r) / step[i];
        else if (ok[1])
            d[i] = (r - side[1]) / step[i];
    }
}

// The evaluation; with `tape`, also records the partial derivatives and returns the root node
// in *root.
double run(const Problem &p, const Formula &f, const std::vector<double> &x,
           const std::vector<UserFunction> &funcs, const std::string &what, Tape *tape, int *root,
           double delta, const std::vector<double> *column_steps = nullptr)
{
    // The value 1 is neutral in a product, so a piece with an empty formula amounts to its factor
    // times its column. The root still needs a node for the gradient pass.
    if (f.size() <= 1) {  // the empty formula
        if (tape)
            *root = tape->leaf(-1);
        return 1.0;
    }
    // With a tape, `st` and `ids` grow and shrink together, so the entry at one height is the
    // value and the node of the same operand. Each push or pop on one has to be matched on the
    // other.
    std::vector<double> st;
    std::vector<int> ids;         // tape node of each stack value (with a tape)
    std::vector<size_t> markers;  // stack heights at the argument markers
    std::vector<double> args, partials;
    std::vector<int> arg_ids;
    EvalScope scope(p);
    for (const Token &t : f) {
        double r = 0.0;
        int id = -1;
        switch (t.type) {
        case kConstant:
            st.push_back(t.value);
            if (tape)
                ids.push_back(tape->leaf(-1));
            continue;
        case kColumn:
            if (t.value >= static_cast<double>(x.size()))
                fail(kInternal, "%s: column %g has no value", what.c_str(), t.value);
            st.push_back(x[static_cast<size_t>(t.value)]);
            if (tape)
                ids.push_back(tape->leaf(static_cast<int>(t.value)));
            continue;
        case kMarker: markers.push_back(st.size()); continue;
        case kEnd: continue;
        case kOperator: {
            const int op = static_cast<int>(t.value);
            // Works on the top entry in place and skips the shared push at the end of the loop.
            if (op == kUminus) {
                st.back() = -st.back();
                if (tape) {
                    const double d = -1.0;
                    ids.back() = tape->node(&ids.back(), &d, 1);
                }
                continue;
            }
            // The right operand lies on top: the tokens 7, 2, minus give a = 7, b = 2 and the
            // result 5. The partials start at 1, 1, which already fits plus, and the other
            // operators overwrite what differs.
            const double b = st.back();
            st.pop_back();
            const double a = st.back();
            double d[2] = {1.0, 1.0};
            switch (op) {
            case kPower:
                r = power(a, b, what);
                // The test for b == 0 avoids 0 times infinity, which would be NaN at a = 0. The
                // partial for the exponent needs log(a), so it is 0 for a base that is not
                // positive.
                d[0] = b == 0.0 ? 0.0 : b * std::pow(a, b - 1.0);
                d[1] = a > 0 ? r * std::log(a) : 0.0;
                break;
            case kMultiply:
                r = a * b;
                d[0] = b;
                d[1] = a;
                break;
            case kDivide:
                if (b == 0)
                    eval_error(what, "division by zero");
                r = a / b;
                d[0] = 1.0 / b;
                d[1] = -r / b;
                break;
            case kPlus: r = a + b; break;
            default:
                r = a - b;
                d[1] = -1.0;
                break;
            }
            st.pop_back();
            if (tape) {
                const int ops[2] = {ids[ids.size() - 2], ids.back()};
                ids.resize(ids.size() - 2);
                id = tape->node(ops, d, 2);
            }
            break;
        }
        default: {  // kFunction, kUserFunction: arguments above the marker, topmost first
            // If the marker was set at height 2 and the stack now holds 5 values, the top 3 are
            // the arguments. Markers are themselves a stack, so the latest one belongs to the
            // innermost call and nested functions work out.
            const size_t m = markers.back();
            markers.pop_back();
            const auto nargs = static_cast<std::ptrdiff_t>(st.size() - m);
            args.assign(st.rbegin(), st.rbegin() + nargs);
            st.resize(m);
            if (tape) {
                // Taken in the same reversed order as `args`, so partials[i] belongs to
                // arg_ids[i].
                arg_ids.assign(ids.rbegin(), ids.rbegin() + nargs);
                ids.resize(m);
            }
            partials.assign(args.size(), 0.0);
            if (t.type == kFunction) {
                const int code = static_cast<int>(t.value);
                r = function_value(code, args.data(), args.size(), what);
                if (tape)
                    function_partials(code, args.data(), args.size(), r, partials.data());
            }
            else {
                // User functions are numbered from 1: value 1 is funcs[0], and a value equal to
                // the size is the last valid one.
                if (t.value > static_cast<double>(funcs.size()))
                    fail(kInvalid, "%s: user function %g is not registered", what.c_str(), t.value);
                const UserFunction &u = funcs[static_cast<size_t>(t.value) - 1];
                if (!u.func)
                    fail(kInvalid, "%s: user function %d (%s) is not available in this problem",
                         what.c_str(), static_cast<int>(t.value), u.name.c_str());
                r = call_user_function(p, u, scope, args, nullptr, nullptr, what);
                // A non-finite value is refused after the switch anyway, so the derivative calls,
                // up to two per varying argument, are spared.
                if (tape && std::isfinite(r)) {
                    std::vector<char> varies(args.size());
                    // An argument that is a column takes that column's own step, if it has one.
                    std::vector<double> own(args.size(), 0.0);
                    for (size_t i = 0; i < args.size(); ++i) {
                        varies[i] = tape->varies(arg_ids[i]) ? 1 : 0;
                        // An argument such as x + 1 is not a bare column, so its node reports -1
                        // and it gets the step derived from delta.
                        const int c = tape->column(arg_ids[i]);
                        if (column_steps && c >= 0 && static_cast<size_t>(c) < column_steps->size())
                            own[i] = (*column_steps)[static_cast<size_t>(c)];
                    }
                    user_function_partials(p, u, scope, args, varies, r, delta, own,
                                           partials.data(), what);
                }
            }
            if (tape)
                id = tape->node(arg_ids.data(), partials.data(), arg_ids.size());
            break;
        }
        }
        // Checked after each operation, because a later one could hide the overflow: 1 divided by
        // infinity would quietly become 0.
        if (!std::isfinite(r))
            eval_error(what, "the result is not a finite number");
        st.push_back(r);
        if (tape)
            ids.push_back(id);
    }
    // Constants and columns are pushed unchecked, so a formula made of a lone column with value
    // NaN is caught here.
    const double v = st.back();
    if (!std::isfinite(v))
        eval_error(what, "the result is not a finite number");
    if (tape)
        *root = ids.back();
    return v;
}

}  // namespace

// Runs without a tape, so neither `root` nor `delta` is used.
double evaluate(const Problem &p, const Formula &f, const std::vector<double> &x,
                const std::vector<UserFunction> &funcs, const std::string &what)
{
    return run(p, f, x, funcs, what, nullptr, nullptr, 0.0);
}

// Appends to `grad` without clearing it, and a column may appear in several pairs.
double evaluate_with_gradient(const Problem &p, const Formula &f, const std::vector<double> &x,
                              const std::vector<UserFunction> &funcs, const std::string &what,
                              std::vector<std::pair<int, double>> &grad, double delta,
                              const std::vector<double> *column_steps)
{
    // One tape per thread serves formula after formula; a formula evaluated while it is in
    // use (by a user function called from it) gets one of its own.
    thread_local Tape kept;
    thread_local bool busy = false;
    Tape own;
    Tape &tape = busy ? own : kept;
    // Puts the flag back on each way out, exceptions included. It restores the earlier value, not
    // false, so a nested evaluation leaves the tape marked as in use for the outer one.
    struct Hold {
        bool &flag, was;
        ~Hold() { flag = was; }
    } hold{busy, busy};
    busy = true;
    // Also discards what an evaluation that ended in an exception left on the shared tape.
    tape.clear();
    int root = -1;
    const double v = run(p, f, x, funcs, what, &tape, &root, delta, column_steps);
    tape.gradient(root, grad);
    return v;
}

// Values the caller set take precedence over the last solution, or over the initial values when
// there is no usable solution. A solution whose length differs from the column count is passed
// over as a whole.
std::vector<double> current_point(const Problem &p)
{
    const Model &m = p.model;
    const size_t n = static_cast<size_t>(m.ncols());
    const SolveOutput &last = p.results.last;
    std::vector<double> x(n, 0.0);
    if (p.results.x_status() != 0 && last.x.size() == n) {
        x = last.x;
    }
    else {
        const std::vector<double> &iv = m.nlp.initial_value;
        // Without an initial value, the point of the bounds nearest to 0 is taken: [2, 10] gives
        // 2, [-5, -1] gives -1, and [-1, 1] gives 0.
        for (size_t j = 0; j < n; ++j) {
            if (j < iv.size() && !std::isnan(iv[j]))
                x[j] = iv[j];
            else
                x[j] = std::min(std::max(0.0, m.lb[j]), m.ub[j]);
        }
    }
    // Current values the caller set (the next solve starts from them).
    const std::vector<SlpColumn> &cols = m.nlp.slp_cols;
    // NaN means that no value was set, and the list may be shorter than the columns.
    for (size_t j = 0; j < n && j < cols.size(); ++j)
        if (!std::isnan(cols[j].value))
            x[j] = cols[j].value;
    return x;
}

// Functions and point are copied before run_unlocked starts, so the evaluation inside it reads
// these copies and not the model's current values.
double evaluate_now(Problem &p, const char *fn, const Formula &f, const std::string &what)
{
    std::vector<UserFunction> funcs = user_functions(p);
    std::vector<double> x = current_point(p);
    double r = 0.0;
    run_unlocked(p, fn, [&] { r = evaluate(p, f, x, funcs, what); });
    return r;
}

// The position is checked before anything is evaluated, and *value is written only after the
// evaluation succeeds, so an error leaves it untouched.
void evaluate_position(Problem &p, const char *fn, int row, int col, double *value)
{
    if (!value)
        fail(kInvalid, "value is NULL");
    check_position(p.model, row, col);
    if (!has_pieces(p.model.nlp, row, col)) {
        if (col < 0)
            fail(kInvalid, "row %d has no row formula", row);
        fail(kInvalid, "no formula at (row %d, column %d)", row, col);
    }
    const std::string what = col < 0 ? format("the formula of row %d", row)
                                     : format("the formula at (row %d, column %d)", row, col);
    *value = evaluate_now(p, fn, combined(p.model.nlp, row, col, nullptr), what);
}

// `x` needs a value for each column used, and the row numbers must be valid, as they are not
// checked here. Entry i of the result belongs to row first + i.
std::vector<double> row_activities(Problem &p, const char *fn, const std::vector<double> &x,
                                   int first, int last)
{
    const Model &m = p.model;
    std::vector<double> act;
    for (int r = first; r <= last; ++r) {
        double a = 0.0;
        for (const Entry &e : m.rowcoefs[static_cast<size_t>(r)])
            a += e.value * x[e.index];
        // An off-diagonal term is stored once but stands for two equal entries, so it counts
        // twice. At x = (2, 4), a diagonal 3 on the first column and an off-diagonal 0.5 give 12 +
        // 8 = 20.
        for (const QTerm &t : m.rowq[static_cast<size_t>(r)].terms())
            a += (t.i == t.j ? 1.0 : 2.0) * t.value * x[t.i] * x[t.j];
        act.push_back(a);
    }
    // The pieces are copied for use inside run_unlocked, so the loop there does not walk the
    // model's own list.
    std::vector<FormulaPiece> pieces;
    for (const FormulaPiece &q : m.nlp.pieces)
        if (q.row >= first && q.row <= last)
            pieces.push_back(q);
    if (pieces.empty())
        return act;
    std::vector<UserFunction> funcs = user_functions(p);
    run_unlocked(p, fn, [&] {
        for (const FormulaPiece &q : pieces) {
            const std::string what = format("the formulas of row %d", q.row);
            // A piece with factor 2, formula value 3 and a column at 5 adds 30; as a row formula
            // it would add 6. Several pieces in one row simply accumulate.
            act[static_cast<size_t>(q.row - first)] +=
                q.factor * evaluate(p, q.tokens, x, funcs, what) *
                (q.col >= 0 ? x[static_cast<size_t>(q.col)] : 1.0);
        }
    });
    return act;
}

double row_activity(Problem &p, const char *fn, int row)
{
    // The row is checked first because row_activities indexes with it directly.
    check_index("row", row, p.model.nrows());
    return row_activities(p, fn, current_point(p), row, row)[0];
}

}  // namespace nl
}  // namespace krvn
