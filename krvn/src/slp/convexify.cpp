// Diagonal shift to positive definiteness by a modified sparse LDL' factorisation.
#include "slp/convexify.h"

#include "base/index.h"

#include <algorithm>
#include <cmath>

namespace krvn {
namespace slp {

namespace {

// Reverse Cuthill-McKee order of the graph `adj` over the vertices with `used` set.
std::vector<int> rcm_order(const std::vector<std::vector<int>> &adj, const std::vector<char> &used)
{
    const size_t n = adj.size();
    std::vector<int> order, by_degree;
    std::vector<char> seen(n, 0);
    for (size_t v = 0; v < n; ++v)
        if (used[v])
            by_degree.push_back(static_cast<int>(v));
    std::stable_sort(by_degree.begin(), by_degree.end(),
                     [&](int a, int b) { return adj[z(a)].size() < adj[z(b)].size(); });
    std::vector<int> next;
    for (int start : by_degree) {
        if (seen[z(start)])
            continue;
        // Each component from a vertex of least degree, breadth first, neighbours by degree.
        size_t head = order.size();
        // The order list doubles as the breadth-first queue: head starts at this component's first
        // vertex, and vertices appended behind it wait to be expanded.
        order.push_back(start);
        seen[z(start)] = 1;
        while (head < order.size()) {
            const int v = order[head++];
            next.clear();
            for (int u : adj[z(v)])
                if (!seen[z(u)]) {
                    // Marked when collected rather than when expanded, so a vertex with two
                    // neighbours in the queue still enters the order once.
                    seen[z(u)] = 1;
                    next.push_back(u);
                }
            std::stable_sort(next.begin(), next.end(),
                             [&](int a, int b) { return adj[z(a)].size() < adj[z(b)].size(); });
            order.insert(order.end(), next.begin(), next.end());
        }
    }
    // A chain 0-1-2 is visited as 0, 1, 2 and returned as 2, 1, 0. Reversing keeps the bandwidth
    // and tends to leave less fill in the factor.
    std::reverse(order.begin(), order.end());
    return order;
}

}  // namespace

// Does the work that depends on the pattern alone, so that apply only handles numbers. Each early
// return leaves factorised_ false, which sends apply to gershgorin; order_ and diag_ are complete
// by then, and gershgorin needs nothing more.
Convexifier::Convexifier(const LowerTriangle &pattern)
{
    n_ = static_cast<int>(pattern.start.size()) - 1;
    const size_t nnz = pattern.index.size();
    std::vector<std::vector<int>> adj(z(n_));
    std::vector<char> used(z(n_), 0);
    for (int c = 0; c < n_; ++c)
        for (int e = pattern.start[z(c)]; e < pattern.start[z(c) + 1]; ++e) {
            const int r = pattern.index[z(e)];
            used[z(r)] = used[z(c)] = 1;
            if (r == c)
                continue;
            adj[z(r)].push_back(c);
            adj[z(c)].push_back(r);
        }
    order_ = rcm_order(adj, used);
    k_ = static_cast<int>(order_.size());
    pos_.assign(z(n_), -1);
    for (int p = 0; p < k_; ++p)
        pos_[z(order_[z(p)])] = p;

    prow_.resize(nnz);
    pcol_.resize(nnz);
    diag_.assign(z(k_), -1);
    acol_.assign(z(k_), {});
    std::vector<std::vector<int>> upper(z(k_));  // position -> positions left of it in its row
    for (int c = 0; c < n_; ++c)
        for (int e = pattern.start[z(c)]; e < pattern.start[z(c) + 1]; ++e) {
            // Reordering can put an entry's row before its column, so the pair is swapped back
            // into the lower triangle. In the chain above, entry (1, 0) has positions 1 and 2 and
            // is stored as (2, 1).
            int pr = pos_[z(pattern.index[z(e)])], pc = pos_[z(c)];
            if (pr < pc)
                std::swap(pr, pc);
            prow_[z(e)] = pr;
            pcol_[z(e)] = pc;
            acol_[z(pc)].push_back(e);
            if (pr == pc)
                diag_[z(pc)] = e;
            else
                upper[z(pr)].push_back(pc);
        }
    for (int p = 0; p < k_; ++p)
        if (diag_[z(p)] < 0)
            return;  // (a column without its diagonal: bounds only)

    // Elimination tree, then the row patterns of L by the row subtrees.
    std::vector<int> parent(z(k_), -1), ancestor(z(k_), -1);
    // Each walk climbs from a nonzero of row k to the root of its current subtree and hangs that
    // root under k. Pointing ancestor at k on the way shortens later walks; parent keeps the true
    // tree.
    for (int k = 0; k < k_; ++k)
        for (int i : upper[z(k)]) {
            while (i != -1 && i < k) {
                const int up = ancestor[z(i)];
                ancestor[z(i)] = k;
                if (up == -1)
                    parent[z(i)] = k;
                i = up;
            }
        }
    // Climbing the tree from each nonzero of row k until a vertex already marked k meets every
    // column with L(k, i) != 0 once. The columns of a row come out in no particular order, which
    // apply tolerates.
    std::vector<int> mark(z(k_), -1), count(z(k_), 0);
    rstart_.assign(1, 0);
    // The limit is 5e6 up to nnz + k_ = 100000 and grows by 50 per unit beyond that, so large
    // sparse patterns may still be factorised.
    const double work_limit = std::max(5e6, 50.0 * static_cast<double>(nnz + z(k_)));
    for (int k = 0; k < k_; ++k) {
        mark[z(k)] = k;
        for (int i : upper[z(k)])
            for (; i != -1 && mark[z(i)] != k; i = parent[z(i)]) {
                mark[z(i)] = k;
                rcol_.push_back(i);
                ++count[z(i)];
            }
        rstart_.push_back(static_cast<int>(rcol_.size()));
        // Tested after each row, so that a pattern with heavy fill stops before rcol_ takes up
        // much memory.
        if (static_cast<double>(rcol_.size()) > work_limit)
            return;
    }
    // Work of the factorisation: the squares of the column counts.
    double work = 0.0;
    for (int c : count)
        work += static_cast<double>(c) * (c + 1);
    if (work > work_limit)
        return;
    lstart_.assign(z(k_) + 1, 0);
    for (int p = 0; p < k_; ++p)
        lstart_[z(p) + 1] = lstart_[z(p)] + count[z(p)];
    lrow_.assign(rcol_.size(), 0);
    // fill holds the next free place of each column. As k only grows, every column receives its
    // rows in ascending order, which the next pointers in apply rely on.
    std::vector<int> fill(lstart_.begin(), lstart_.end() - 1);
    for (int k = 0; k < k_; ++k)  // rows ascending within each column
        for (int t = rstart_[z(k)]; t < rstart_[z(k) + 1]; ++t)
            lrow_[z(fill[z(rcol_[z(t)])]++)] = k;
    factorised_ = true;
}

// Makes each diagonal entry exceed the sum of the absolute off-diagonal entries of its row by at
// least delta, which suffices for positive definiteness. With diagonal 1 and off-diagonal sum 3
// the shift is 2 + delta. Only the lower triangle is stored, so an off-diagonal entry counts for
// both its row and its column.
double Convexifier::gershgorin(LowerTriangle &m) const
{
    std::vector<double> diag(z(n_), 0.0), off(z(n_), 0.0);
    double scale = 0.0;
    for (int c = 0; c < n_; ++c)
        for (int e = m.start[z(c)]; e < m.start[z(c) + 1]; ++e) {
            const int r = m.index[z(e)];
            const double v = m.value[z(e)];
            scale = std::max(scale, std::fabs(v));
            if (r == c) {
                diag[z(c)] += v;
            }
            else {
                off[z(c)] += std::fabs(v);
                off[z(r)] += std::fabs(v);
            }
        }
    const double delta = 1e-8 * std::max(1.0, scale);
    double largest = 0.0;
    for (int p = 0; p < k_; ++p) {
        const int e = diag_[z(p)];
        if (e < 0)
            continue;
        const int c = order_[z(p)];
        const double shift = std::max(0.0, delta + off[z(c)] - diag[z(c)]);
        m.value[z(e)] += shift;
        largest = std::max(largest, shift);
    }
    return largest;
}

// Builds L column by column, enlarging pivots as it goes and adding each enlargement to the
// diagonal of m. Entry e of m must be entry e of the constructor's pattern, since prow_, pcol_ and
// diag_ are indexed by it.
double Convexifier::apply(LowerTriangle &m) const
{
    if (!factorised_)
        return gershgorin(m);
    // Gill and Murray's bounds: gamma the largest diagonal entry, xi the largest other one.
    double gamma = 0.0, xi = 0.0;
    for (size_t e = 0; e < m.value.size(); ++e) {
        double &bound = prow_[e] == pcol_[e] ? gamma : xi;
        bound = std::max(bound, std::fabs(m.value[e]));
    }
    const double nu = std::max(1.0, std::sqrt(static_cast<double>(k_) * k_ - 1.0));
    // The floor of 1e-16 keeps the division by beta2 defined when m is all zeros.
    const double beta2 = std::max({gamma, xi / nu, 1e-16});
    const double delta = 1e-8 * std::max(1.0, gamma + xi);

    std::vector<double> w(z(k_), 0.0), d(z(k_), 0.0), lval(lrow_.size(), 0.0);
    std::vector<int> next(lstart_.begin(), lstart_.end() - 1);
    double largest = 0.0;
    for (int k = 0; k < k_; ++k) {
        for (int e : acol_[z(k)])
            w[z(prow_[z(e)])] += m.value[z(e)];
        // Column k less the columns j < k with L(k, j) != 0.
        for (int t = rstart_[z(k)]; t < rstart_[z(k) + 1]; ++t) {
            const int j = rcol_[z(t)];
            // Every earlier row with an entry in column j has advanced next[j] once, so it now
            // stands at row k, and the places after it are the rows below k that still need the
            // update.
            const int at = next[z(j)]++;  // L(k, j): rows of column j ascend
            const double ljk = lval[z(at)], f = ljk * d[z(j)];
            w[z(k)] -= f * ljk;
            for (int q = at + 1; q < lstart_[z(j) + 1]; ++q)
                w[z(lrow_[z(q)])] -= f * lval[z(q)];
        }
        const double c = w[z(k)];
        w[z(k)] = 0.0;
        double theta = 0.0;
        for (int q = lstart_[z(k)]; q < lstart_[z(k) + 1]; ++q)
            theta = std::max(theta, std::fabs(w[z(lrow_[z(q)])]));
        // Besides being positive, the pivot is large enough that v * v / dk stays within beta2 for
        // each entry v below it, which bounds the growth of L. With c = -2, theta = 1 and beta2 =
        // 1 the pivot becomes 2 and the shift 4; a large enough positive c is kept with shift 0.
        double dk = std::max({std::fabs(c), theta * theta / beta2, delta});
        if (!std::isfinite(dk))
            dk = delta;
        d[z(k)] = dk;
        const double shift = dk - c;
        if (shift > 0) {
            m.value[z(diag_[z(k)])] += shift;
            largest = std::max(largest, shift);
        }
        // The updates touched only rows in the pattern of column k, so clearing these places
        // leaves w all zero for the next column.
        for (int q = lstart_[z(k)]; q < lstart_[z(k) + 1]; ++q) {
            double &v = w[z(lrow_[z(q)])];
            lval[z(q)] = v / dk;
            v = 0.0;
        }
    }
    return largest;
}

}  // namespace slp
}  // namespace krvn
