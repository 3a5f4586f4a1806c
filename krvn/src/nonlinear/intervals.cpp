// Interval arithmetic over formulas (intervals.h).
#include "nonlinear/intervals.h"

#include <algorithm>
#include <cmath>

namespace krvn {
namespace nl {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

// The answer where nothing can be bounded. It is wider than the truth, so a caller can conclude
// nothing from it and a proof stays valid.
const Interval kWhole{};

// x * y with 0 * infinity = 0 (an end of 0 times an unbounded end bounds nothing beyond 0).
double times(double x, double y)
{
    return x == 0.0 || y == 0.0 ? 0.0 : x * y;
}

// Infinite ends can combine to NaN (infinity minus infinity), and ordered comparisons with NaN are
// false, so such an end could pass later tests unnoticed. Reversed ends are widened in the same
// way.
Interval checked(Interval r)
{
    if (std::isnan(r.lo) || std::isnan(r.hi) || r.lo > r.hi)
        return kWhole;
    return r;
}

// The image of a non-decreasing (up) or non-increasing function.
template <class F>
Interval monotone(Interval a, F f, bool up = true)
{
    // Only the two ends are evaluated, so f must be monotone over the whole of a. A decreasing f
    // takes its smallest value at a.hi, hence the swap.
    const double l = f(a.lo), h = f(a.hi);
    return checked(up ? Interval{l, h} : Interval{h, l});
}

// sin over a: the ends' values, widened to 1 (-1) when a holds a peak (trough) of the sine.
Interval sine(Interval a)
{
    // An interval this wide holds both a peak and a trough. Unbounded ends must leave here too,
    // since the sine of infinity is NaN.
    if (!a.bounded() || a.hi - a.lo >= 2 * kPi)
        return {-1.0, 1.0};
    // Margins for the rounding of the ends and of pi.
    const double slack = 1e-12 * (1.0 + std::max(std::fabs(a.lo), std::fabs(a.hi)));
    // k is the smallest shift that brings the point up to a.lo or beyond; the result is then
    // tested against a.hi. For a = [1, 2] the peak pi/2 needs k = 0 and 1.571 <= 2, so the high
    // end becomes 1. The trough -pi/2 needs k = 1 and lands at 4.712, outside a, so the low end
    // stays near sin(1) = 0.841.
    auto holds = [&](double at) {  // at + 2k pi in a for some k
        const double k = std::ceil((a.lo - slack - at) / (2 * kPi));
        return at + 2 * kPi * k <= a.hi + slack;
    };
    const double s1 = std::sin(a.lo), s2 = std::sin(a.hi);
    Interval r{std::min(s1, s2) - slack, std::max(s1, s2) + slack};
    if (holds(kPi / 2))
        r.hi = 1.0;
    if (holds(-kPi / 2))
        r.lo = -1.0;
    // The slack may have pushed an end just outside the range of the sine.
    r.lo = std::max(r.lo, -1.0);
    r.hi = std::min(r.hi, 1.0);
    return r;
}

// A fixed exponent is treated by its sign and parity; an exponent that varies is bounded only over
// a positive base.
Interval power(Interval a, Interval b)
{
    if (b.lo == b.hi) {
        const double e = b.lo;
        if (e == 0.0)
            return Interval::point(1.0);
        if (e == std::floor(e) && std::fabs(e) < 1e9) {
            const long long n = static_cast<long long>(e);
            auto pw = [&](double v) { return std::pow(v, static_cast<double>(std::llabs(n))); };
            Interval m;  // a^|n|
            // Odd powers rise over the whole line. Even powers fall left of 0 and rise right of
            // it, so a base that spans 0 has its minimum 0 inside: [-3, 2]^2 gives [0, 9].
            if (n % 2 != 0)
                m = monotone(a, pw);
            else if (a.lo >= 0)
                m = monotone(a, pw);
            else if (a.hi <= 0)
                m = monotone(a, pw, false);
            else
                m = Interval{0.0, std::max(pw(a.lo), pw(a.hi))};
            if (n > 0)
                return checked(m);
            // A negative exponent takes the reciprocal of m, which has no bound if m reaches 0.
            // Otherwise the ends swap: [2, 4]^-1 gives [0.25, 0.5].
            if (m.lo <= 0.0 && m.hi >= 0.0)
                return kWhole;
            return checked(Interval{1.0 / m.hi, 1.0 / m.lo});
        }
        // A non-integer power is defined for a non-negative base only.
        if (a.hi < 0)
            return kWhole;
        // The undefined part of the base is cut off. With e < 0 a base starting at 0 gives pow(0,
        // e) = infinity as the high end.
        const Interval base{std::max(a.lo, 0.0), a.hi};
        auto pw = [&](double v) { return std::pow(v, e); };
        return e > 0 ? monotone(base, pw) : monotone(base, pw, false);
    }
    if (a.lo > 0) {  // exp(b ln a)
        const Interval l = monotone(a, [](double v) { return std::log(v); });
        return monotone(l * b, [](double v) { return std::exp(v); });
    }
    return kWhole;
}

// Multiplies by the reciprocal, which is bounded only if the divisor stays clear of 0: [4, 8] /
// [2, 4] becomes [4, 8] * [0.25, 0.5] = [1, 4]. An infinite divisor end gives a reciprocal end of
// 0.
Interval divide(Interval a, Interval b)
{
    if (b.lo <= 0.0 && b.hi >= 0.0)
        return kWhole;
    return a * Interval{1.0 / b.hi, 1.0 / b.lo};
}

// The arguments come in the order enclose() takes them off its stack, so args[0] is the topmost
// value.
Interval function(int code, const std::vector<Interval> &args)
{
    const Interval a = args[0];
    auto log_of = [&](double (*f)(double)) {
        if (a.hi <= 0)
            return kWhole;
        // The logarithm falls without bound towards 0, so a range that reaches 0 or below keeps
        // only its high end: ln over [-1, 1] gives [-infinity, 0].
        return checked(Interval{a.lo <= 0 ? -kInf : f(a.lo), f(a.hi)});
    };
    switch (code) {
    case kLn: return log_of([](double v) { return std::log(v); });
    case kLog10: return log_of([](double v) { return std::log10(v); });
    case kExp: return monotone(a, [](double v) { return std::exp(v); });
    case kAbs:
        if (a.lo >= 0)
            return a;
        if (a.hi <= 0)
            return Interval{-a.hi, -a.lo};
        return Interval{0.0, std::max(-a.lo, a.hi)};
    case kSqrt:
        if (a.hi < 0)
            return kWhole;
        return Interval{std::sqrt(std::max(a.lo, 0.0)), std::sqrt(a.hi)};
    case kSin: return sine(a);
    // The cosine is the sine moved by pi/2; the slack in sine() also absorbs the rounding of this
    // shift.
    case kCos: return sine(a + Interval::point(kPi / 2));
    case kTan: {
        if (!a.bounded() || a.hi - a.lo >= kPi)
            return kWhole;
        // A pole pi/2 + k pi within a leaves the tangent unbounded.
        const double k = std::ceil((a.lo - kPi / 2) / kPi);
        // k gives the first pole at or above a.lo. For [-1, 1] that is pi/2, beyond a.hi, so the
        // tangent is monotone between the ends.
        if (kPi / 2 + k * kPi <= a.hi + 1e-12)
            return kWhole;
        return monotone(a, [](double v) { return std::tan(v); });
    }
    case kAsin:
    case kAcos: {
        if (a.hi < -1 || a.lo > 1)
            return kWhole;
        const Interval c{std::max(a.lo, -1.0), std::min(a.hi, 1.0)};
        return code == kAsin ? monotone(c, [](double v) { return std::asin(v); })
                             : monotone(c, [](double v) { return std::acos(v); }, false);
    }
    case kAtan: return monotone(a, [](double v) { return std::atan(v); });
    case kSign: return Interval{a.lo > 0 ? 1.0 : a.lo < 0 ? -1.0 : 0.0,
                                a.hi > 0 ? 1.0 : a.hi < 0 ? -1.0 : 0.0};
    case kErf: return monotone(a, [](double v) { return std::erf(v); });
    case kErfc: return monotone(a, [](double v) { return std::erfc(v); }, false);
    case kMin:
    case kMax:
    case kSum:
    case kProd: {
        // The arguments are folded pairwise as if independent. A column that appears in several of
        // them makes the result wider, never too narrow.
        Interval r = a;
        for (size_t i = 1; i < args.size(); ++i) {
            const Interval b = args[i];
            if (code == kMin)
                r = Interval{std::min(r.lo, b.lo), std::min(r.hi, b.hi)};
            else if (code == kMax)
                r = Interval{std::max(r.lo, b.lo), std::max(r.hi, b.hi)};
            else
                r = code == kSum ? r + b : r * b;
        }
        return r;
    }
    default: return kWhole;  // piecewise-linear tokens and anything unknown
    }
}

}  // namespace

Interval operator+(Interval a, Interval b)
{
    return checked(Interval{a.lo + b.lo, a.hi + b.hi});
}

Interval operator-(Interval a, Interval b)
{
    return checked(Interval{a.lo - b.hi, a.hi - b.lo});
}

Interval operator*(Interval a, Interval b)
{
    // The extremes of a product lie at the corners: [-2, 3] * [-1, 4] has corners 2, -8, -3 and
    // 12, so the result is [-8, 12].
    const double p[4] = {times(a.lo, b.lo), times(a.lo, b.hi), times(a.hi, b.lo),
                         times(a.hi, b.hi)};
    return checked(Interval{*std::min_element(p, p + 4), *std::max_element(p, p + 4)});
}

// The even-power case sees both factors as the same value: [-3, 2] gives [0, 9], where the product
// operator would give [-6, 9].
Interval square(Interval a)
{
    return power(a, Interval::point(2.0));
}

// Runs the RPN on a stack of intervals. Stack depth is not checked, which is why the formula must
// be validated first. The opaque flag is only ever set, so the caller must clear it beforehand and
// may collect it over several formulas.
Interval enclose(const Formula &f, const std::vector<Interval> &cols, bool *opaque)
{
    if (f.size() <= 1)  // the empty formula is 1
        return Interval::point(1.0);
    std::vector<Interval> st;
    std::vector<size_t> markers;
    std::vector<Interval> args;
    for (const Token &t : f) {
        switch (t.type) {
        case kConstant: st.push_back(Interval::point(t.value)); continue;
        case kColumn: {
            const size_t j = static_cast<size_t>(t.value);
            st.push_back(j < cols.size() ? cols[j] : kWhole);
            continue;
        }
        // Remembers the stack height at which the arguments of a call begin; nested calls stack
        // their markers.
        case kMarker: markers.push_back(st.size()); continue;
        case kEnd: continue;
        case kOperator: {
            const int op = static_cast<int>(t.value);
            if (op == kUminus) {
                st.back() = Interval::point(0.0) - st.back();
                continue;
            }
            // The right operand is on top, which matters for minus, divide and power.
            const Interval b = st.back();
            st.pop_back();
            const Interval a = st.back();
            st.back() = op == kPower      ? power(a, b)
                        : op == kMultiply ? a * b
                        : op == kDivide   ? divide(a, b)
                        : op == kPlus     ? a + b
                                          : a - b;
            continue;
        }
        default: {  // kFunction, kUserFunction: arguments above the marker, topmost first
            const size_t m = markers.back();
            markers.pop_back();
            args.assign(st.rbegin(), st.rbegin() + static_cast<std::ptrdiff_t>(st.size() - m));
            st.resize(m);
            if (t.type == kFunction) {
                st.push_back(function(static_cast<int>(t.value), args));
            }
            else {
                if (opaque)
                    *opaque = true;
                st.push_back(kWhole);
            }
            continue;
        }
        }
    }
    return st.empty() ? kWhole : st.back();
}

}  // namespace nl
}  // namespace krvn
