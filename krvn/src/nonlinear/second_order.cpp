// Second derivatives of formulas by edge pushing over the tree of their operations.
#include "nonlinear/second_order.h"

#include "base/index.h"
#include "nonlinear/functions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cxxabi.h>
#include <string>
#include <utility>
#include <vector>

namespace krvn {
namespace nl {

namespace {

// Second derivative of unary built-in function `code` at v (value r); `structural`: 1 where it
// can be non-zero, 0 where it is 0 everywhere.
double unary_second(int code, double v, double r, bool structural)
{
    switch (code) {
    case kAbs:
    case kSign: return 0.0;
    default: break;
    }
    if (structural)
        return 1.0;
    switch (code) {
    case kLn: return -1.0 / (v * v);
    case kLog10: return -1.0 / (v * v * std::log(10.0));
    case kExp: return r;
    case kSqrt: return r > 0 ? -0.25 / (r * r * r) : 0.0;
    case kSin:
    case kCos: return -r;
    case kTan: return 2.0 * r * (1.0 + r * r);
    case kAsin:
    case kAcos: {
        const double w = 1.0 - v * v;
        return w > 0 ? (code == kAsin ? v : -v) / (w * std::sqrt(w)) : 0.0;
    }
    case kAtan: return -2.0 * v / ((1.0 + v * v) * (1.0 + v * v));
    case kErf:
    case kErfc: return (code == kErf ? -4.0 : 4.0) * v / std::sqrt(M_PI) * std::exp(-v * v);
    default: return 0.0;
    }
}

// Symmetric weights between the nodes of a tree: one entry per unordered pair, found through
// an open-addressing table, and each node's entries listed for the sweep. An object is kept
// from one formula to the next, its storage cleared but not given back.
class PairWeights {
public:
    void reset(size_t nodes)
    {
        for (size_t s : used_)
            slot_[s] = -1;
        used_.clear();
        lo_.clear();
        hi_.clear();
        value_.clear();
        if (slot_.empty())
            slot_.assign(64, -1);
        if (entries_.size() < nodes)
            entries_.resize(nodes);
        for (size_t u = 0; u < nodes; ++u)
            entries_[u].clear();
    }
    // Adds value to the weight of the pair (u, v).
    void add(int u, int v, double value)
    {
        if (value == 0.0)
            return;
        value_[z(find(std::min(u, v), std::max(u, v)))] += value;
    }
    // The entries of node u (pairs it is in).
    const std::vector<int> &entries(int u) const { return entries_[z(u)]; }
    int other(int e, int u) const { return lo_[z(e)] == u ? hi_[z(e)] : lo_[z(e)]; }
    double value(int e) const { return value_[z(e)]; }
    size_t size() const { return value_.size(); }
    int lo(int e) const { return lo_[z(e)]; }
    int hi(int e) const { return hi_[z(e)]; }

private:
    static uint64_t key(int lo, int hi)
    {
        return (uint64_t(uint32_t(lo)) << 32) | uint64_t(uint32_t(hi));
    }
    size_t home(uint64_t k) const
    {
        return size_t((k * 0x9E3779B97F4A7C15ull) >> 17) & (slot_.size() - 1);
    }
    int find(int lo, int hi)
    {
        const uint64_t k = key(lo, hi);
        size_t s = home(k);
        for (; slot_[s] >= 0; s = (s + 1) & (slot_.size() - 1)) {
            const int e = slot_[s];
            if (lo_[z(e)] == lo && hi_[z(e)] == hi)
                return e;
        }
        const int e = static_cast<int>(value_.size());
        lo_.push_back(lo);
        hi_.push_back(hi);
        value_.push_back(0.0);
        entries_[z(lo)].push_back(e);
        if (hi != lo)
            entries_[z(hi)].push_back(e);
        slot_[s] = e;
        used_.push_back(s);
        if (2 * value_.size() > slot_.size())
            grow();
        return e;
    }
    void grow()
    {
        slot_.assign(2 * slot_.size(), -1);
        used_.clear();
        for (size_t e = 0; e < value_.size(); ++e) {
            size_t s = home(key(lo_[e], hi_[e]));
            while (slot_[s] >= 0)
                s = (s + 1) & (slot_.size() - 1);
            slot_[s] = static_cast<int>(e);
            used_.push_back(s);
        }
    }

    std::vector<int> slot_;  // entry or -1; a power of two long
    std::vector<size_t> used_;
    std::vector<int> lo_, hi_;
    std::vector<double> value_;
    std::vector<std::vector<int>> entries_;
};

// The operations of one formula: a node per column read (a leaf) and per operation whose
// value depends on a column, with the first partials with respect to its varying operands and
// the non-zero second partials among them (local operand numbers a <= b). Every node is the
// operand of one node at most (a tree).
class Tree {
public:
    // Records f (times x_mult) at x; structural: partials 1 where they can be non-zero. False
    // when f has no second derivatives here.
    // (the tree of an earlier formula is dropped first; the storage is kept)
    bool record(const Formula &f, int mult, const std::vector<double> &x, bool structural);
    // Appends weight * the Hessian of the root.
    void push(double weight, std::vector<HessianEntry> &out) const;
    // The same by a forward sweep carrying each node's gradient and dense Hessian over the
    // formula's columns: cheaper than pushing for a formula of a few columns. False (nothing
    // appended) when it reads more than kDenseColumns columns.
    bool push_dense(double weight, std::vector<HessianEntry> &out) const;
    static constexpr size_t kDenseColumns = 8;

private:
    struct Value {
        double v;
        int id;  // node, -1: a constant
    };
    int leaf(int col)
    {
        col_.push_back(col);
        first_.push_back(op_.size());
        first2_.push_back(a2_.size());
        return static_cast<int>(col_.size()) - 1;
    }
    // A node over args (those with id >= 0 are its operands) with partials d1 (one per arg)
    // and second partials d2 (row-major args x args, symmetric; null: none).
    int node(const std::vector<Value> &args, const std::vector<double> &d1,
             const std::vector<double> *d2);

    std::vector<int> col_;
    std::vector<size_t> first_, first2_;
    std::vector<int> op_;
    std::vector<double> d1_;
    std::vector<int> a2_, b2_;
    std::vector<double> v2_;
    int root_ = -1;
    bool structural_ = false;
    // Work of record().
    std::vector<Value> st_, args_;
    std::vector<size_t> markers_;
    std::vector<double> d1w_, d2w_, aw_;
    std::vector<int> local_;  // of node()
};

int Tree::node(const std::vector<Value> &args, const std::vector<double> &d1,
               const std::vector<double> *d2)
{
    const size_t n = args.size();
    std::vector<int> &local = local_;
    local.assign(n, -1);
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (args[i].id < 0)
            continue;
        local[i] = count++;
        op_.push_back(args[i].id);
        d1_.push_back(structural_ ? 1.0 : (std::isfinite(d1[i]) ? d1[i] : 0.0));
    }
    if (count == 0)
        return -1;
    const size_t start2 = a2_.size();
    if (d2)
        for (size_t i = 0; i < n; ++i) {
            if (local[i] < 0)
                continue;
            for (size_t k = i; k < n; ++k) {
                if (local[k] < 0)
                    continue;
                double v = (*d2)[i * n + k];
                if (v == 0.0)
                    continue;
                if (structural_)
                    v = 1.0;
                else if (!std::isfinite(v))
                    continue;
                a2_.push_back(local[i]);
                b2_.push_back(local[k]);
                v2_.push_back(v);
            }
        }
    col_.push_back(-1);
    first_.push_back(op_.size() - z(count));
    first2_.push_back(start2);
    return static_cast<int>(col_.size()) - 1;
}

bool Tree::record(const Formula &f, int mult, const std::vector<double> &x, bool structural)
{
    structural_ = structural;
    root_ = -1;
    for (auto *v : {&first_, &first2_})
        v->clear();
    for (auto *v : {&col_, &op_, &a2_, &b2_})
        v->clear();
    d1_.clear();
    v2_.clear();
    const std::string what = "the formula";
    std::vector<Value> &st = st_, &args = args_;
    std::vector<size_t> &markers = markers_;
    std::vector<double> &d1 = d1w_, &d2 = d2w_;
    st.clear();
    markers.clear();
    auto value_of = [&](double v) { return std::isfinite(v) ? v : 0.0; };
    for (const Token &t : f) {
        switch (t.type) {
        case kConstant: st.push_back({t.value, -1}); continue;
        case kColumn: {
            const int c = static_cast<int>(t.value);
            st.push_back({c < static_cast<int>(x.size()) ? x[z(c)] : 0.0, leaf(c)});
            continue;
        }
        case kMarker: markers.push_back(st.size()); continue;
        case kEnd: continue;
        case kUserFunction: return false;
        case kOperator: {
            const int opc = static_cast<int>(t.value);
            if (opc == kUminus) {
                Value a = st.back();
                args.assign(1, a);
                d1.assign(1, -1.0);
                st.back() = {-a.v, a.id < 0 ? -1 : node(args, d1, nullptr)};
                continue;
            }
            const Value b = st.back();
            st.pop_back();
            const Value a = st.back();
            st.pop_back();
            args = {a, b};
            d1.assign(2, 1.0);
            d2.assign(4, 0.0);
            double r = 0.0;
            bool curved = false;
            switch (opc) {
            case kPlus: r = a.v + b.v; break;
            case kMinus:
                r = a.v - b.v;
                d1[1] = -1.0;
                break;
            case kMultiply:
                r = a.v * b.v;
                d1 = {b.v, a.v};
                d2[1] = d2[2] = 1.0;
                curved = true;
                break;
            case kDivide:
                r = a.v / b.v;
                d1 = {1.0 / b.v, -r / b.v};
                d2[1] = d2[2] = -1.0 / (b.v * b.v);
                d2[3] = 2.0 * r / (b.v * b.v);
                curved = true;
                break;
            default: {  // kPower
                r = std::pow(a.v, b.v);
                const double e = b.v;
                d1[0] = e == 0.0 ? 0.0 : e * std::pow(a.v, e - 1.0);
                // A constant exponent 0 or 1 leaves a linear (or constant) term.
                const bool flat = b.id < 0 && (e == 0.0 || e == 1.0);
                d2[0] = flat ? 0.0 : (structural ? 1.0 : e * (e - 1.0) * std::pow(a.v, e - 2.0));
                if (a.v > 0) {
                    const double l = std::log(a.v);
                    d1[1] = r * l;
                    d2[3] = r * l * l;
                    d2[1] = d2[2] = std::pow(a.v, e - 1.0) * (1.0 + e * l);
                }
                else {
                    d1[1] = 0.0;
                    if (structural)
                        d2[1] = d2[2] = d2[3] = 1.0;
                }
                curved = true;
                break;
            }
            }
            st.push_back({value_of(r), node(args, d1, curved ? &d2 : nullptr)});
            continue;
        }
        default: {  // kFunction: arguments above the marker, topmost first
            const size_t m = markers.back();
            markers.pop_back();
            args.assign(st.rbegin(), st.rbegin() + static_cast<std::ptrdiff_t>(st.size() - m));
            st.resize(m);
            const int code = static_cast<int>(t.value);
            const size_t n = args.size();
            std::vector<double> &a = aw_;
            a.resize(n);
            for (size_t i = 0; i < n; ++i)
                a[i] = args[i].v;
            if (code == kPwl)
                for (size_t i = 1; i < n; ++i)
                    if (args[i].id >= 0)
                        return false;
            double r;
            try {
                r = function_value(code, a.data(), n, what);
            }
            catch (abi::__forced_unwind &) {
                throw;  // a thread being ended (pthread_exit) unwinds on
            }
            catch (...) {
                r = std::nan("");
            }
            d1.assign(n, 0.0);
            function_partials(code, a.data(), n, r, d1.data());
            const std::vector<double> *second = nullptr;
            if (n == 1) {
                d2.assign(1, unary_second(code, a[0], r, structural));
                if (d2[0] != 0.0)
                    second = &d2;
            }
            else if (code == kProd) {
                d2.assign(n * n, 0.0);
                for (size_t i = 0; i < n; ++i)
                    for (size_t k = i + 1; k < n; ++k) {
                        double q = 1.0;
                        for (size_t j = 0; j < n; ++j)
                            if (j != i && j != k)
                                q *= a[j];
                        d2[i * n + k] = d2[k * n + i] = structural ? 1.0 : q;
                    }
                second = &d2;
            }
            if (structural)  // a partial that is 0 here may not be elsewhere
                for (size_t i = 0; i < n; ++i)
                    d1[i] = 1.0;
            st.push_back({value_of(r), node(args, d1, second)});
            continue;
        }
        }
    }
    if (st.empty())
        return true;
    Value top = st.back();
    if (mult >= 0 && top.id >= 0) {
        const double xm = mult < static_cast<int>(x.size()) ? x[z(mult)] : 0.0;
        args = {top, {xm, leaf(mult)}};
        d1 = {xm, top.v};
        d2 = {0.0, 1.0, 1.0, 0.0};
        top.id = node(args, d1, &d2);
    }
    root_ = top.id;
    return true;
}

void Tree::push(double weight, std::vector<HessianEntry> &out) const
{
    if (root_ < 0 || weight == 0.0)
        return;
    const size_t nn = col_.size();
    // Nodes are swept from the root down (each after every node that reads it); a pair with
    // an operation already swept has had its weight moved on and is passed over.
    thread_local PairWeights w;
    thread_local std::vector<double> adj;
    thread_local std::vector<std::pair<int, double>> live;
    w.reset(nn);
    adj.assign(nn, 0.0);
    adj[z(root_)] = weight;
    for (size_t i = nn; i-- > 0;) {
        if (col_[i] >= 0)
            continue;
        const int self = static_cast<int>(i);
        const size_t b = first_[i], e = i + 1 < nn ? first_[i + 1] : op_.size();
        const double ai = adj[i];
        live.clear();
        for (int k : w.entries(self)) {
            const int p = w.other(k, self);
            if (p > self && col_[z(p)] < 0)
                continue;  // swept
            live.emplace_back(p, w.value(k));
        }
        // Pushing: the weights on (i, p) move to the operands of i.
        for (const auto &pw : live) {
            if (pw.first == self) {
                for (size_t s = b; s < e; ++s)
                    for (size_t t = s; t < e; ++t)
                        w.add(op_[s], op_[t], d1_[s] * d1_[t] * pw.second);
            }
            else {
                for (size_t s = b; s < e; ++s)
                    w.add(op_[s], pw.first, (op_[s] == pw.first ? 2.0 : 1.0) * d1_[s] * pw.second);
            }
        }
        // Creating: the node's own curvature, scaled by its adjoint.
        if (ai != 0.0) {
            const size_t b2 = first2_[i], e2 = i + 1 < nn ? first2_[i + 1] : a2_.size();
            for (size_t q = b2; q < e2; ++q)
                w.add(op_[b + z(a2_[q])], op_[b + z(b2_[q])], ai * v2_[q]);
            for (size_t s = b; s < e; ++s)
                adj[z(op_[s])] += ai * d1_[s];
        }
    }
    // What is left between leaves is the Hessian.
    for (size_t k = 0; k < w.size(); ++k) {
        const int u = w.lo(static_cast<int>(k)), v = w.hi(static_cast<int>(k));
        const int cu = col_[z(u)], cv = col_[z(v)];
        if (cu < 0 || cv < 0)
            continue;
        double value = w.value(static_cast<int>(k));
        if (v != u && cu == cv)
            value *= 2.0;
        if (!std::isfinite(value) || value == 0.0)
            continue;
        out.push_back({std::max(cu, cv), std::min(cu, cv), value});
    }
}

bool Tree::push_dense(double weight, std::vector<HessianEntry> &out) const
{
    if (root_ < 0 || weight == 0.0)
        return true;
    const size_t nn = col_.size();
    // The formula's columns, numbered locally.
    thread_local std::vector<int> cols, local;
    cols.clear();
    local.resize(nn);
    for (size_t i = 0; i < nn; ++i) {
        if (col_[i] < 0)
            continue;
        size_t c = 0;
        while (c < cols.size() && cols[c] != col_[i])
            ++c;
        if (c == cols.size()) {
            if (cols.size() == kDenseColumns)
                return false;
            cols.push_back(col_[i]);
        }
        local[i] = static_cast<int>(c);
    }
    const size_t k = cols.size(), kk = k * k;
    // Operands come before the node that reads them: one pass in order. A node's gradient g
    // and Hessian H: g = sum_s d1_s g_s, H = sum_s d1_s H_s + sum_st d2_st g_s g_t'.
    thread_local std::vector<double> g, h;
    g.assign(nn * k, 0.0);
    h.assign(nn * kk, 0.0);
    for (size_t i = 0; i < nn; ++i) {
        double *gi = g.data() + i * k, *hi = h.data() + i * kk;
        if (col_[i] >= 0) {
            gi[local[i]] = 1.0;
            continue;
        }
        const size_t b = first_[i], e = i + 1 < nn ? first_[i + 1] : op_.size();
        for (size_t s = b; s < e; ++s) {
            const size_t o = z(op_[s]);
            const double d = d1_[s];
            if (d == 0.0)
                continue;  // (as edge pushing skips a zero adjoint: no 0 * inf from the operand)
            const double *go = g.data() + o * k, *ho = h.data() + o * kk;
            for (size_t t = 0; t < k; ++t)
                gi[t] += d * go[t];
            if (col_[o] < 0)
                for (size_t t = 0; t < kk; ++t)
                    hi[t] += d * ho[t];
        }
        const size_t b2 = first2_[i], e2 = i + 1 < nn ? first2_[i + 1] : a2_.size();
        for (size_t q = b2; q < e2; ++q) {
            const double *ga = g.data() + z(op_[b + z(a2_[q])]) * k;
            const double *gb = g.data() + z(op_[b + z(b2_[q])]) * k;
            const double v = v2_[q];
            for (size_t r = 0; r < k; ++r)
                for (size_t c = 0; c < k; ++c)
                    hi[r * k + c] +=
                        a2_[q] == b2_[q] ? v * ga[r] * ga[c] : v * (ga[r] * gb[c] + gb[r] * ga[c]);
        }
    }
    const double *hr = h.data() + z(root_) * kk;
    for (size_t r = 0; r < k; ++r)
        for (size_t c = 0; c <= r; ++c) {
            const double value = weight * hr[r * k + c];
            if (!std::isfinite(value) || value == 0.0)
                continue;
            out.push_back({std::max(cols[r], cols[c]), std::min(cols[r], cols[c]), value});
        }
    return true;
}

}  // namespace

bool hessian_pattern(const Formula &f, int mult, std::vector<HessianEntry> &out)
{
    thread_local Tree t;
    const std::vector<double> none;
    if (!t.record(f, mult, none, true))
        return false;
    t.push(1.0, out);
    return true;
}

bool add_hessian(const Formula &f, int mult, double weight, const std::vector<double> &x,
                 std::vector<HessianEntry> &out)
{
    thread_local Tree t;
    if (!t.record(f, mult, x, false))
        return false;
    if (!t.push_dense(weight, out))
        t.push(weight, out);
    return true;
}

}  // namespace nl
}  // namespace krvn
