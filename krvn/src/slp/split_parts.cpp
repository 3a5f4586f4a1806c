// Independent parts of an SLP subproblem (see split_parts.h).
#include "slp/split_parts.h"

#include "base/index.h"
#include "krvn.h"
#include "solve/status.h"

#include <algorithm>
#include <numeric>

namespace krvn {
namespace slp {

namespace {

// Follows parents to the component's representative, the column that is its own parent, and on the
// way hangs nodes on their grandparents so that later walks are shorter: with 5 -> 3 -> 1, root(5)
// sets parent[5] to 1 and returns 1. The lookup thus writes to parent.
int root(std::vector<int> &parent, int j)
{
    while (parent[z(j)] != j) {
        parent[z(j)] = parent[z(parent[z(j)])];
        j = parent[z(j)];
    }
    return j;
}

void join(std::vector<int> &parent, int a, int b)
{
    a = root(parent, a);
    b = root(parent, b);
    // The smaller root stays root, so a component's root is its smallest column; independent_parts
    // counts on that when it meets the root before the other columns.
    if (a != b)
        parent[z(std::max(a, b))] = std::min(a, b);
}

// Besides refusing content that ties columns together in other ways than rows and quadratic terms,
// this checks sizes and indices that the later passes use unchecked.
bool splittable(const SolveInput &in)
{
    if (!in.sos.empty() || !in.indicators.empty() || !in.directives.empty() ||
        !in.delayed_rows.empty() || !in.unsupported.empty())
        return false;
    const size_t n = z(in.ncols), m = z(in.nrows);
    if (in.colstart.size() != n + 1 || in.obj.size() != n || in.lb.size() != n ||
        in.ub.size() != n || in.rowtype.size() != m || in.rhs.size() != m ||
        in.qcol1.size() != in.qval.size() || in.qcol2.size() != in.qval.size() ||
        static_cast<size_t>(in.colstart[n]) != in.rowind.size() ||
        in.rowind.size() != in.val.size())
        return false;
    for (char t : in.coltype)
        if (t != 'C')
            return false;
    for (int r : in.rowind)
        if (r < 0 || z(r) >= m)
            return false;
    for (size_t k = 0; k < in.qval.size(); ++k)
        if (in.qcol1[k] < 0 || in.qcol1[k] >= in.ncols || in.qcol2[k] < 0 ||
            in.qcol2[k] >= in.ncols)
            return false;
    return true;
}

}  // namespace

Split independent_parts(const SolveInput &in, int pack)
{
    Split split;
    std::vector<std::vector<int>> &parts = split.parts;
    if (in.ncols < 2 || !splittable(in))
        return split;
    // Carried rows and columns.
    std::vector<char> in_q(z(in.ncols), 0), carried_row(z(in.nrows), 0),
        carried_col(z(in.ncols), 0);
    for (size_t k = 0; k < in.qval.size(); ++k)
        in_q[z(in.qcol1[k])] = in_q[z(in.qcol2[k])] = 1;
    for (int j = 0; j < in.ncols; ++j) {
        const int64_t k = in.colstart[z(j)];
        // A nonzero coefficient is required because carry_costs and complete_carried divide by it.
        if (in.colstart[z(j) + 1] - k != 1 || in_q[z(j)] || in.lb[z(j)] > -KRVN_INFINITY ||
            in.ub[z(j)] < KRVN_INFINITY || in.val[z(k)] == 0.0)
            continue;
        const int r = in.rowind[z(k)];
        // One column per row can be carried. A second free column of that row stays an ordinary
        // one and, its row being gone, is a component by itself.
        if (in.rowtype[z(r)] != 'E' || carried_row[z(r)])
            continue;
        carried_row[z(r)] = carried_col[z(j)] = 1;
        split.carried.emplace_back(r, j);
    }
    std::vector<int> parent(z(in.ncols));
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<int> first(z(in.nrows), -1);  // a column of each row
    for (int j = 0; j < in.ncols; ++j)
        for (int64_t k = in.colstart[z(j)]; k < in.colstart[z(j) + 1]; ++k) {
            if (carried_row[z(in.rowind[z(k)])])
                continue;
            // Joining each column to the first one seen in the row links them all: a row over
            // columns 2, 5 and 7 joins 5 and 7 to 2.
            int &f = first[z(in.rowind[z(k)])];
            if (f < 0)
                f = j;
            else
                join(parent, f, j);
        }
    for (size_t k = 0; k < in.qval.size(); ++k)
        join(parent, in.qcol1[k], in.qcol2[k]);
    std::vector<int> size(z(in.ncols), 0);
    int largest = 0;
    for (int j = 0; j < in.ncols; ++j)
        if (!carried_col[z(j)])
            largest = std::max(largest, ++size[z(root(parent, j))]);
    // One component holding most columns: nothing to gain (its factor is most of the cost).
    if (2 * largest > in.ncols) {
        // Ten columns with a component of six end here (12 > 10), with a largest one of five they
        // go on. The carried pairs go too, so that an unsplit input gives an empty Split.
        split.carried.clear();
        return split;
    }
    // Components in order of their first column (their root: the smallest column).
    std::vector<int> part_of(z(in.ncols), -1);
    int current = 0;  // columns in the part being filled
    for (int j = 0; j < in.ncols; ++j) {
        if (carried_col[z(j)])
            continue;
        const int r = root(parent, j);
        if (r == j) {
            // A component's whole size is booked at its root, so a part is not overfilled by
            // columns still to come: with pack 200, components of 60, 70 and 100 give a part of
            // 130 and one of 100.
            if (parts.empty() || current + size[z(r)] > pack) {
                parts.emplace_back();
                current = 0;
            }
            current += size[z(r)];
            part_of[z(j)] = static_cast<int>(parts.size()) - 1;
        }
        // The root was met earlier and has its part, which may lie before the one being filled. A
        // carried column is no root of others, as its single row was skipped in the joins.
        const int p = part_of[z(r)];
        part_of[z(j)] = p;
        parts[z(p)].push_back(j);
    }
    if (parts.size() < 2) {
        parts.clear();
        split.carried.clear();
    }
    return split;
}

// With the row t - 2x = 3 and cost 1 on t, the price is 1: the constant gains 3 and x gets cost
// +2, which is t = 3 + 2x written out. obj has to start as a copy of in.obj, since the changes are
// subtracted from it while prices are read from in.
void carry_costs(const SolveInput &in, const Split &split, std::vector<double> &obj,
                 double &objconst)
{
    if (split.carried.empty())
        return;
    // Per carried row: its column's cost over its coefficient (the row's dual value).
    std::vector<double> price(z(in.nrows), 0.0);
    std::vector<char> carried(z(in.nrows), 0);
    for (const auto &rc : split.carried) {
        const size_t t = z(rc.second);
        const double a = in.val[z(in.colstart[t])];
        price[z(rc.first)] = in.obj[t] / a;
        carried[z(rc.first)] = 1;
        objconst += price[z(rc.first)] * in.rhs[z(rc.first)];
    }
    for (int j = 0; j < in.ncols; ++j)
        for (int64_t k = in.colstart[z(j)]; k < in.colstart[z(j) + 1]; ++k) {
            const size_t r = z(in.rowind[z(k)]);
            if (carried[r])
                obj[z(j)] -= price[r] * in.val[z(k)];
        }
    // (a carried column's own entry took its cost away: 0 now, and it is in no part)
}

// Needs the x of all parts merged, as a carried row may sum over several. For t - 2x = 3 with x =
// 5, the sum is -10 and t becomes (3 + 10) / 1 = 13.
void complete_carried(const SolveInput &in, const Split &split, SolveOutput &whole)
{
    if (split.carried.empty())
        return;
    std::vector<double> sum(z(in.nrows), 0.0);
    std::vector<char> carried_col(z(in.ncols), 0);
    for (const auto &rc : split.carried)
        carried_col[z(rc.second)] = 1;
    for (int j = 0; j < in.ncols; ++j) {
        if (carried_col[z(j)])
            continue;
        for (int64_t k = in.colstart[z(j)]; k < in.colstart[z(j) + 1]; ++k)
            sum[z(in.rowind[z(k)])] += in.val[z(k)] * whole.x[z(j)];
    }
    for (const auto &rc : split.carried) {
        const size_t r = z(rc.first), t = z(rc.second);
        const double a = in.val[z(in.colstart[t])];
        whole.x[t] = (in.rhs[r] - sum[r]) / a;
        whole.activity[r] = sum[r] + a * whole.x[t];
        whole.slack[r] = in.rhs[r] - whole.activity[r];
        // The same price that carry_costs moved, so the reduced costs found by the parts also hold
        // over the whole; with this dual the carried column's own is 0.
        whole.dual[r] = in.obj[t] / a;
        whole.redcost[t] = 0.0;
        whole.colstat[t] = kBasisBasic;
        whole.rowstat[r] = kBasisLower;
    }
}

std::vector<SolveInput> part_inputs(const SolveInput &in, const Split &split,
                                    const std::vector<double> &obj, double objconst,
                                    std::vector<std::vector<int>> &rows)
{
    const std::vector<std::vector<int>> &parts = split.parts;
    std::vector<SolveInput> out(parts.size());
    rows.assign(parts.size(), {});
    // Part and place of each column (-1: carried) and row (-1: carried; -2: not yet placed).
    std::vector<int> col_part(z(in.ncols), -1), col_at(z(in.ncols), -1);
    std::vector<int> row_part(z(in.nrows), -2), row_at(z(in.nrows), -1);
    for (size_t p = 0; p < parts.size(); ++p)
        for (size_t c = 0; c < parts[p].size(); ++c) {
            col_part[z(parts[p][c])] = static_cast<int>(p);
            col_at[z(parts[p][c])] = static_cast<int>(c);
        }
    for (const auto &rc : split.carried)
        row_part[z(rc.first)] = -1;
    for (int j = 0; j < in.ncols; ++j)
        for (int64_t k = in.colstart[z(j)]; k < in.colstart[z(j) + 1]; ++k) {
            // One column is enough to place a row, because independent_parts joined the columns of
            // an uncarried row into one component.
            int &rp = row_part[z(in.rowind[z(k)])];
            if (rp == -2)
                rp = col_part[z(j)];
        }
    for (int r = 0; r < in.nrows; ++r) {
        int &rp = row_part[z(r)];
        // A row without entries still has to reach a solve, as 0 >= 1 would make the model
        // infeasible.
        if (rp == -2)
            rp = 0;
        if (rp < 0)
            continue;
        row_at[z(r)] = static_cast<int>(rows[z(rp)].size());
        rows[z(rp)].push_back(r);
        SolveInput &o = out[z(rp)];
        o.rowtype.push_back(in.rowtype[z(r)]);
        o.rhs.push_back(in.rhs[z(r)]);
        if (!in.range.empty())
            o.range.push_back(in.range[z(r)]);
    }
    for (size_t p = 0; p < parts.size(); ++p) {
        SolveInput &o = out[p];
        o.ncols = static_cast<int>(parts[p].size());
        o.nrows = static_cast<int>(rows[p].size());
        o.sense = in.sense;
        // merge_part adds up the objectives, so a constant in more than one part would be counted
        // repeatedly.
        o.objconst = p == 0 ? objconst : 0.0;
        o.q_convex = in.q_convex;
        o.colstart.reserve(parts[p].size() + 1);
        o.colstart.push_back(0);
        for (int j : parts[p]) {
            const size_t js = z(j);
            o.obj.push_back(obj[js]);
            o.lb.push_back(in.lb[js]);
            o.ub.push_back(in.ub[js]);
            if (!in.coltype.empty())
                o.coltype.push_back(in.coltype[js]);
            if (!in.limit.empty())
                o.limit.push_back(in.limit[js]);
            for (int64_t k = in.colstart[js]; k < in.colstart[js + 1]; ++k) {
                const size_t r = z(in.rowind[z(k)]);
                if (row_part[r] < 0)
                    continue;  // a carried row
                o.rowind.push_back(row_at[r]);
                o.val.push_back(in.val[z(k)]);
            }
            o.colstart.push_back(static_cast<int64_t>(o.rowind.size()));
        }
    }
    for (size_t k = 0; k < in.qval.size(); ++k) {
        const size_t a = z(in.qcol1[k]), b = z(in.qcol2[k]);
        // Both columns of a term are in one part, and neither is carried, so col_part[a] is a
        // valid index that serves b as well.
        SolveInput &o = out[z(col_part[a])];
        o.qcol1.push_back(col_at[a]);
        o.qcol2.push_back(col_at[b]);
        o.qval.push_back(in.qval[k]);
    }
    return out;
}

void merge_part(SolveOutput &whole, const SolveOutput &part, const std::vector<int> &cols,
                const std::vector<int> &rows)
{
    whole.objval += part.objval;
    for (size_t c = 0; c < cols.size(); ++c) {
        const size_t j = z(cols[c]);
        whole.x[j] = part.x[c];
        if (part.has_duals && c < part.redcost.size())
            whole.redcost[j] = part.redcost[c];
        if (part.has_basis && c < part.colstat.size())
            whole.colstat[j] = part.colstat[c];
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t r = z(rows[i]);
        if (i < part.activity.size())
            whole.activity[r] = part.activity[i];
        if (i < part.slack.size())
            whole.slack[r] = part.slack[i];
        if (part.has_duals && i < part.dual.size())
            whole.dual[r] = part.dual[i];
        if (part.has_basis && i < part.rowstat.size())
            whole.rowstat[r] = part.rowstat[i];
    }
    // One part without duals or basis takes the flag from the whole, whose vectors then hold a
    // mixture of merged and initial values.
    whole.has_duals = whole.has_duals && part.has_duals;
    whole.has_basis = whole.has_basis && part.has_basis;
}

}  // namespace slp
}  // namespace krvn
