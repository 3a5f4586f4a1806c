// Evaluation of RPN formulas.
#include "nonlinear/evaluate.h"

#include <cmath>

#include "core/frame.h"
#include "core/text.h"
#include "nonlinear/pieces.h"
#include "krvn.h"

namespace krvn {
namespace nl {

namespace {

[[noreturn]] void eval_error(const std::string &what, const char *msg) {
    fail(kNumerical, "evaluation error in %s: %s", what.c_str(), msg);
}

// pwl(u, x1, y1, x2, y2, ...): linear interpolation through the breakpoints, extended beyond
// both ends by the end segments; at a jump (two equal x) the value comes from the right.
double pwl(const double *a, size_t n, const std::string &what) {
    const double u = a[0];
    const size_t k = (n - 1) / 2;
    std::vector<double> xs(k), ys(k);
    for (size_t i = 0; i < k; ++i) {
        xs[i] = a[1 + 2 * i];
        ys[i] = a[2 + 2 * i];
    }
    if (const char *fault = pwl_fault(xs)) eval_error(what, fault);
    return pwl_at(xs, ys, u);
}

double function_value(int code, const double *a, size_t n, const std::string &what) {
    const double v = a[0];
    switch (code) {
    case kLog10:
    case kLn:
        if (v <= 0) eval_error(what, "logarithm of a non-positive number");
        return code == kLn ? std::log(v) : std::log10(v);
    case kExp: return std::exp(v);
    case kAbs: return std::fabs(v);
    case kSqrt:
        if (v < 0) eval_error(what, "square root of a negative number");
        return std::sqrt(v);
    case kSin: return std::sin(v);
    case kCos: return std::cos(v);
    case kTan: return std::tan(v);
    case kAsin:
    case kAcos:
        if (v < -1 || v > 1) eval_error(what, "arcsine or arccosine outside [-1,1]");
        return code == kAsin ? std::asin(v) : std::acos(v);
    case kAtan: return std::atan(v);
    case kSign: return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
    case kErf: return std::erf(v);
    case kErfc: return std::erfc(v);
    case kPwl: return pwl(a, n, what);
    default: break;
    }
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

double power(double b, double e, const std::string &what) {
    if (b == 0 && e < 0) eval_error(what, "zero to a negative power");
    if (b < 0 && e != std::floor(e)) eval_error(what, "negative number to a non-integer power");
    return std::pow(b, e);
}

}  // namespace

const char *pwl_fault(const std::vector<double> &x) {
    for (size_t i = 0; i + 1 < x.size(); ++i) {
        if (x[i + 1] < x[i]) return "pwl breakpoints are not in ascending order";
        if (i + 2 < x.size() && x[i] == x[i + 2])
            return "pwl has more than two breakpoints at the same x";
    }
    return nullptr;
}

double pwl_at(const std::vector<double> &x, const std::vector<double> &y, double u) {
    const size_t k = x.size();
    if (k == 1) return y[0];
    size_t s = 0;  // last segment starting at or left of u
    for (size_t i = 0; i + 1 < k; ++i)
        if (x[i] <= u) s = i;
    const double x0 = x[s], x1 = x[s + 1], y0 = y[s], y1 = y[s + 1];
    if (x0 == x1) return u < x0 ? y0 : y1;
    return y0 + (y1 - y0) * (u - x0) / (x1 - x0);
}

double evaluate(const Problem &p, const Formula &f, const std::vector<double> &x,
                const std::vector<UserFunction> &funcs, const std::string &what) {
    if (f.size() <= 1) return 1.0;  // the empty formula
    std::vector<double> st;
    std::vector<size_t> markers;  // stack heights at the argument markers
    std::vector<double> args, derivs;
    EvalScope scope(p);
    for (const Token &t : f) {
        double r = 0.0;
        switch (t.type) {
        case kConstant: st.push_back(t.value); continue;
        case kColumn:
            if (t.value >= static_cast<double>(x.size()))
                fail(kInternal, "%s: column %g has no value", what.c_str(), t.value);
            st.push_back(x[static_cast<size_t>(t.value)]);
            continue;
        case kMarker: markers.push_back(st.size()); continue;
        case kEnd: continue;
        case kOperator: {
            const int op = static_cast<int>(t.value);
            if (op == kUminus) {
                st.back() = -st.back();
                continue;
            }
            const double b = st.back();
            st.pop_back();
            const double a = st.back();
            switch (op) {
            case kPower: r = power(a, b, what); break;
            case kMultiply: r = a * b; break;
            case kDivide:
                if (b == 0) eval_error(what, "division by zero");
                r = a / b;
                break;
            case kPlus: r = a + b; break;
            default: r = a - b; break;
            }
            st.pop_back();
            break;
        }
        default: {  // kFunction, kUserFunction: arguments above the marker, topmost first
            const size_t m = markers.back();
            markers.pop_back();
            args.assign(st.rbegin(), st.rbegin() + static_cast<std::ptrdiff_t>(st.size() - m));
            st.resize(m);
            if (t.type == kFunction) {
                r = function_value(static_cast<int>(t.value), args.data(), args.size(), what);
                break;
            }
            if (t.value > static_cast<double>(funcs.size()))
                fail(kInvalid, "%s: user function %g is not registered", what.c_str(), t.value);
            const UserFunction &u = funcs[static_cast<size_t>(t.value) - 1];
            if (!u.func)
                fail(kInvalid, "%s: user function %d (%s) is not available in this problem",
                     what.c_str(), static_cast<int>(t.value), u.name.c_str());
            if (p.stop_requested())
                throw EvaluationStopped{
                    {kState, what + ": stopped before a user function call"}};
            scope.clear();
            bool failed;
            if (u.type == KRVN_USERFUNC_VALUE) {
                r = reinterpret_cast<KNLPuserfunc_value>(u.func)(args.data(), u.userdata);
                failed = scope.failed();
            } else {
                derivs.assign(args.size(), 0.0);
                failed = reinterpret_cast<KNLPuserfunc_deriv>(u.func)(
                             args.data(), nullptr, &r, derivs.data(), u.userdata) != 0 ||
                         scope.failed();
            }
            if (failed)
                throw UserFunctionFailed{
                    {kNumerical, what + ": user function evaluation failed (" + u.name + ")"}};
            break;
        }
        }
        if (!std::isfinite(r)) eval_error(what, "the result is not a finite number");
        st.push_back(r);
    }
    const double v = st.back();
    if (!std::isfinite(v)) eval_error(what, "the result is not a finite number");
    return v;
}

std::vector<double> current_point(const Problem &p) {
    const Model &m = p.model;
    const size_t n = static_cast<size_t>(m.ncols());
    const SolveOutput &last = p.results.last;
    if (p.results.x_status() != 0 && last.x.size() == n) return last.x;
    std::vector<double> x(n, 0.0);
    const std::vector<double> &iv = m.nlp.initial_value;
    for (size_t j = 0; j < n; ++j) {
        if (j < iv.size() && !std::isnan(iv[j])) x[j] = iv[j];
        else x[j] = std::min(std::max(0.0, m.lb[j]), m.ub[j]);
    }
    return x;
}

double evaluate_now(Problem &p, const char *fn, const Formula &f, const std::string &what) {
    std::vector<UserFunction> funcs = user_functions(p);
    std::vector<double> x = current_point(p);
    double r = 0.0;
    run_unlocked(p, fn, [&] { r = evaluate(p, f, x, funcs, what); });
    return r;
}

void evaluate_position(Problem &p, const char *fn, int row, int col, double *value) {
    if (!value) fail(kInvalid, "value is NULL");
    check_position(p.model, row, col);
    if (!has_pieces(p.model.nlp, row, col)) {
        if (col < 0) fail(kInvalid, "row %d has no row formula", row);
        fail(kInvalid, "no formula at (row %d, column %d)", row, col);
    }
    const std::string what = col < 0 ? format("the formula of row %d", row)
                                     : format("the formula at (row %d, column %d)", row, col);
    *value = evaluate_now(p, fn, combined(p.model.nlp, row, col, nullptr), what);
}

std::vector<double> row_activities(Problem &p, const char *fn, const std::vector<double> &x,
                                   int first, int last) {
    const Model &m = p.model;
    std::vector<double> act;
    for (int r = first; r <= last; ++r) {
        double a = 0.0;
        for (const Entry &e : m.rowcoefs[static_cast<size_t>(r)]) a += e.value * x[e.index];
        for (const QTerm &t : m.rowq[static_cast<size_t>(r)].terms())
            a += (t.i == t.j ? 1.0 : 2.0) * t.value * x[t.i] * x[t.j];
        act.push_back(a);
    }
    std::vector<FormulaPiece> pieces;
    for (const FormulaPiece &q : m.nlp.pieces)
        if (q.row >= first && q.row <= last) pieces.push_back(q);
    if (pieces.empty()) return act;
    std::vector<UserFunction> funcs = user_functions(p);
    run_unlocked(p, fn, [&] {
        for (const FormulaPiece &q : pieces) {
            const std::string what = format("the formulas of row %d", q.row);
            act[static_cast<size_t>(q.row - first)] +=
                q.factor * evaluate(p, q.tokens, x, funcs, what) *
                (q.col >= 0 ? x[static_cast<size_t>(q.col)] : 1.0);
        }
    });
    return act;
}

double row_activity(Problem &p, const char *fn, int row) {
    check_index("row", row, p.model.nrows());
    return row_activities(p, fn, current_point(p), row, row)[0];
}

}  // namespace nl
}  // namespace krvn
