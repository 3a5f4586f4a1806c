#include "solve/iis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "solve/backend_model.h"

namespace krvn {

namespace {

constexpr double kInf = 1e20;

using Clock = std::chrono::steady_clock;

char col_type(const SolveInput &in, int j) { return in.coltype.empty() ? 'C' : in.coltype[j]; }

// Marks the rows and bounds of `in` that are items of the scope.
void mark_items(const SolveInput &in, const IisScope &scope, std::vector<char> &row_item,
                std::vector<char> &lb_item, std::vector<char> &ub_item) {
    row_item.assign(in.nrows, 0);
    lb_item.assign(in.ncols, 0);
    ub_item.assign(in.ncols, 0);
    for (int i = 0; i < in.nrows; ++i)
        row_item[i] = scope.row_item(in.rowtype[i]);
    for (int j = 0; j < in.ncols; ++j) {
        const char t = col_type(in, j);
        lb_item[j] = scope.bound_item(t, in.lb[j]);
        ub_item[j] = scope.bound_item(t, in.ub[j]);
    }
}

// The problem with only the marked items in force (the other items lifted), zero objective.
SolveInput lift(const SolveInput &in, const std::vector<char> &row_item,
                const std::vector<char> &lb_item, const std::vector<char> &ub_item,
                const std::vector<char> &row_on, const std::vector<char> &lb_on,
                const std::vector<char> &ub_on) {
    SolveInput m = in;
    m.obj.assign(m.ncols, 0.0);
    m.objconst = 0.0;
    m.qcol1.clear();
    m.qcol2.clear();
    m.qval.clear();
    m.colstat.clear();
    m.rowstat.clear();
    m.start_cols.clear();
    m.start_vals.clear();
    for (int i = 0; i < m.nrows; ++i)
        if (row_item[i] && !row_on[i])
            m.rowtype[i] = 'N';
    for (int j = 0; j < m.ncols; ++j) {
        if (lb_item[j] && !lb_on[j])
            m.lb[j] = -kInf;
        if (ub_item[j] && !ub_on[j])
            m.ub[j] = kInf;
    }
    return m;
}

enum class Verdict { Infeasible, Feasible, Unknown };

class Finder {
public:
    Finder(const SolveInput &in, const IisScope &scope, const std::vector<int> &lifted,
           const SolveOptions &opt)
        : in_(in), opt_(opt), forced_mip_(scope.mip_checks) {
        opt_.output = false;
        opt_.log = nullptr;
        opt_.on_incumbent = nullptr;
        mark_items(in, scope, row_item_, lb_item_, ub_item_);
        for (int j = 0; j < in.ncols && !entities_; ++j)
            entities_ = col_type(in, j) != 'C';
        entities_ = entities_ || !in.sos.empty() || !in.indicators.empty();
        row_free_.assign(in.nrows, 1);
        lb_free_.assign(in.ncols, 1);
        ub_free_.assign(in.ncols, 1);
        for (int item : lifted) {
            if (item < in.nrows)
                row_free_[item] = 0;
            else if ((item - in.nrows) % 2 == 0)
                lb_free_[(item - in.nrows) / 2] = 0;
            else
                ub_free_[(item - in.nrows) / 2] = 0;
        }
    }

    IisSearch run(int mode);

private:
    // The problem with only the marked items in force (others lifted), zero objective.
    SolveInput restricted(const std::vector<char> &row_on, const std::vector<char> &lb_on,
                          const std::vector<char> &ub_on) const;
    Verdict check(const SolveInput &m, bool mip, SolveOutput *keep = nullptr);
    bool out_of_time() const;
    bool certificate(const SolveOutput &out, std::vector<char> &row_on, std::vector<char> &lb_on,
                     std::vector<char> &ub_on) const;
    void describe(const std::vector<char> &row_on, const std::vector<char> &lb_on,
                  const std::vector<char> &ub_on, const SolveOutput *ray, Iis &iis) const;

    const SolveInput &in_;
    SolveOptions opt_;
    std::vector<char> row_item_, lb_item_, ub_item_;  // which rows/bounds are items
    std::vector<char> row_free_, lb_free_, ub_free_;  // 0: lifted for good by the caller
    bool forced_mip_ = false;
    bool entities_ = false;
    int64_t solves_ = 0;
    Clock::time_point start_ = Clock::now();
    std::string stop_;
};

SolveInput Finder::restricted(const std::vector<char> &row_on, const std::vector<char> &lb_on,
                              const std::vector<char> &ub_on) const {
    return lift(in_, row_item_, lb_item_, ub_item_, row_on, lb_on, ub_on);
}

bool Finder::out_of_time() const {
    if (opt_.time_limit <= 0)
        return false;
    return std::chrono::duration<double>(Clock::now() - start_).count() >= opt_.time_limit;
}

Verdict Finder::check(const SolveInput &m, bool mip, SolveOutput *keep) {
    if (opt_.stop && opt_.stop->load() != 0) {
        stop_ = "interrupted";
        return Verdict::Unknown;
    }
    if (out_of_time()) {
        stop_ = "time limit reached";
        return Verdict::Unknown;
    }
    SolveOptions o = opt_;
    o.kind = mip ? SolveKind::Mip : SolveKind::Relaxation;
    if (opt_.time_limit > 0)
        o.time_limit =
            opt_.time_limit - std::chrono::duration<double>(Clock::now() - start_).count();
    ++solves_;
    SolveOutput out = solve(m, o);
    Verdict v = Verdict::Unknown;
    if (out.error == 0 && out.solve_status == kSolveCompleted) {
        if (out.sol_status == kSolInfeasible)
            v = Verdict::Infeasible;
        else if (out.sol_status == kSolOptimal || out.sol_status == kSolFeasible)
            v = Verdict::Feasible;
    } else if (out.error != 0) {
        stop_ = out.error_text;
    } else {
        stop_ = "a feasibility solve was stopped";
    }
    if (keep)
        *keep = std::move(out);
    return v;
}

// Marks the support of the Farkas certificate held in `out`; false when there is none.
bool Finder::certificate(const SolveOutput &out, std::vector<char> &row_on,
                         std::vector<char> &lb_on, std::vector<char> &ub_on) const {
    if (!out.has_dual_ray)
        return false;
    const std::vector<double> &y = out.dual_ray;
    double scale = 0.0;
    for (double v : y)
        scale = std::max(scale, std::fabs(v));
    if (scale == 0.0)
        return false;
    const double tol = 1e-9 * scale;
    row_on.assign(in_.nrows, 0);
    lb_on.assign(in_.ncols, 0);
    ub_on.assign(in_.ncols, 0);
    for (int i = 0; i < in_.nrows; ++i)
        row_on[i] = std::fabs(y[i]) > tol && (row_free_[i] || !row_item_[i]);
    for (int j = 0; j < in_.ncols; ++j) {
        double c = 0.0;
        for (int64_t p = in_.colstart[j]; p < in_.colstart[j + 1]; ++p)
            c += in_.val[p] * y[in_.rowind[p]];
        // y'Ax is bounded above over the box through the upper bounds of columns with c > 0
        // and the lower bounds of those with c < 0.
        if (c > tol)
            ub_on[j] = ub_free_[j] || !ub_item_[j];
        else if (c < -tol)
            lb_on[j] = lb_free_[j] || !lb_item_[j];
    }
    return true;
}

void Finder::describe(const std::vector<char> &row_on, const std::vector<char> &lb_on,
                      const std::vector<char> &ub_on, const SolveOutput *ray, Iis &iis) const {
    iis = Iis();
    const bool has_ray = ray && ray->has_dual_ray;
    iis.has_multipliers = has_ray;
    std::vector<double> c(in_.ncols, 0.0);
    if (has_ray)
        for (int j = 0; j < in_.ncols; ++j)
            for (int64_t p = in_.colstart[j]; p < in_.colstart[j + 1]; ++p)
                c[j] += in_.val[p] * ray->dual_ray[in_.rowind[p]];
    for (int i = 0; i < in_.nrows; ++i) {
        if (!row_item_[i] || !row_on[i])
            continue;
        const char t = in_.rowtype[i];
        const double y = has_ray ? ray->dual_ray[i] : 0.0;
        char side = t == 'E' ? 'E' : t == 'G' ? 'G' : 'L';
        if (t == 'R' && y > 0)
            side = 'G';
        iis.rows.push_back(i);
        iis.rowside.push_back(side);
        iis.rowmult.push_back(y);
    }
    for (int j = 0; j < in_.ncols; ++j) {
        if (lb_item_[j] && lb_on[j]) {
            iis.cols.push_back(j);
            iis.bndtype.push_back('L');
            iis.colmult.push_back(has_ray ? -c[j] : 0.0);
        }
        if (ub_item_[j] && ub_on[j]) {
            iis.cols.push_back(j);
            iis.bndtype.push_back('U');
            iis.colmult.push_back(has_ray ? -c[j] : 0.0);
        }
    }
}

IisSearch Finder::run(int mode) {
    IisSearch res;
    auto finish = [&](int status, const char *why) {
        res.status = status;
        if (status == 2)
            res.error = stop_.empty() ? why : stop_;
        res.solves = solves_;
        return res;
    };
    // Everything not lifted by the caller is in force at the start.
    std::vector<char> all_rows = row_free_, all_lb = lb_free_, all_ub = ub_free_;
    for (int i = 0; i < in_.nrows; ++i)
        all_rows[i] = all_rows[i] || !row_item_[i];
    for (int j = 0; j < in_.ncols; ++j) {
        all_lb[j] = all_lb[j] || !lb_item_[j];
        all_ub[j] = all_ub[j] || !ub_item_[j];
    }
    SolveInput full = restricted(all_rows, all_lb, all_ub);

    // IIS 0 from the relaxation's certificate, or everything when only the entities make the
    // problem infeasible.
    SolveOutput relaxed;
    Verdict v = check(full, false, &relaxed);
    std::vector<char> row_on = all_rows, lb_on = all_lb, ub_on = all_ub;
    bool lp_based = false;
    if (v == Verdict::Infeasible) {
        lp_based = certificate(relaxed, row_on, lb_on, ub_on);
    } else if (v == Verdict::Feasible && entities_) {
        Verdict w = check(full, true);
        if (w == Verdict::Feasible)
            return finish(1, "");
        if (w == Verdict::Unknown)
            return finish(2, "the problem could not be decided");
    } else if (v == Verdict::Feasible) {
        return finish(1, "");
    } else {
        return finish(2, "the problem could not be decided");
    }
    const bool mip_checks = forced_mip_ || !lp_based;
    res.mip_checks = mip_checks;
    if (mip_checks)  // lifting integer bounds could leave searches that never end
        for (int j = 0; j < in_.ncols; ++j)
            if (col_type(in_, j) != 'C')
                lb_item_[j] = ub_item_[j] = 0;

    if (mode == 1) {
        // Deletion filter: rows first, then bounds, each lifted for good when the rest stays
        // infeasible. An LP check that stays infeasible also shrinks the set to the support of
        // its certificate.
        auto shrink = [&](const SolveOutput &out) {
            std::vector<char> r, l, u;
            if (!certificate(out, r, l, u))
                return;
            for (int i = 0; i < in_.nrows; ++i)
                if (row_item_[i] && !r[i])
                    row_on[i] = 0;
            for (int j = 0; j < in_.ncols; ++j) {
                if (lb_item_[j] && !l[j])
                    lb_on[j] = 0;
                if (ub_item_[j] && !u[j])
                    ub_on[j] = 0;
            }
        };
        auto filter = [&](std::vector<char> &on, const std::vector<char> &item) -> bool {
            for (size_t k = 0; k < on.size(); ++k) {
                if (!item[k] || !on[k])
                    continue;
                on[k] = 0;
                SolveOutput out;
                Verdict t = check(restricted(row_on, lb_on, ub_on), mip_checks, &out);
                if (t == Verdict::Unknown)
                    return false;
                if (t == Verdict::Feasible)
                    on[k] = 1;
                else if (!mip_checks)
                    shrink(out);
            }
            return true;
        };
        if (!filter(row_on, row_item_) || !filter(lb_on, lb_item_) || !filter(ub_on, ub_item_))
            return finish(2, "the search was stopped");
    }

    // Multipliers of the final set from its own relaxation.
    SolveOutput final_lp;
    const SolveOutput *ray = nullptr;
    if (!mip_checks &&
        check(restricted(row_on, lb_on, ub_on), false, &final_lp) == Verdict::Infeasible)
        ray = &final_lp;
    describe(row_on, lb_on, ub_on, ray, res.iis);
    return finish(0, "");
}

}  // namespace

IisSearch find_iis(const SolveInput &in, int mode, bool use_bounds, bool use_rows,
                   const SolveOptions &opt) {
    IisScope scope;
    scope.use_bounds = use_bounds;
    scope.use_rows = use_rows;
    return find_iis(in, mode, scope, {}, opt);
}

IisSearch find_iis(const SolveInput &in, int mode, const IisScope &scope,
                   const std::vector<int> &lifted, const SolveOptions &opt) {
    IisSearch res;
    res.error = check_input(in);
    if (!res.error.empty())
        return res;
    return Finder(in, scope, lifted, opt).run(mode);
}

SolveInput iis_subsystem(const SolveInput &in, const IisScope &scope, const Iis &iis) {
    std::vector<char> row_item, lb_item, ub_item;
    mark_items(in, scope, row_item, lb_item, ub_item);
    std::vector<char> row_on(in.nrows, 0), lb_on(in.ncols, 0), ub_on(in.ncols, 0);
    for (int i : iis.rows)
        row_on[i] = 1;
    for (size_t k = 0; k < iis.cols.size(); ++k)
        (iis.bndtype[k] == 'U' ? ub_on : lb_on)[iis.cols[k]] = 1;
    return lift(in, row_item, lb_item, ub_item, row_on, lb_on, ub_on);
}

std::vector<int> iis_items(const Iis &iis, int nrows) {
    std::vector<int> items(iis.rows.begin(), iis.rows.end());
    for (size_t k = 0; k < iis.cols.size(); ++k)
        items.push_back(nrows + 2 * iis.cols[k] + (iis.bndtype[k] == 'U' ? 1 : 0));
    std::sort(items.begin(), items.end());
    return items;
}

namespace {

// Depth-first search over sets of lifted items (see next_iis).
class NextSearch {
public:
    NextSearch(const SolveInput &in, const IisScope &scope,
               const std::vector<std::vector<int>> &known, const SolveOptions &opt)
        : in_(in), scope_(scope), known_(known), opt_(opt) {}

    IisSearch run() {
        IisSearch res;
        res.status = 1;
        visit({}, res);
        res.solves = solves_;
        return res;
    }

private:
    // True when the search is over (found, failed or stopped).
    bool visit(std::vector<int> lifted, IisSearch &res) {
        std::sort(lifted.begin(), lifted.end());
        if (!seen_.insert(lifted).second)
            return false;
        // A known set with none of its items lifted is still in force: any other set leaves
        // out one of its items (a set holding all of them would not be irreducible), so
        // branch on which one, without a solve.
        for (const std::vector<int> &k : known_) {
            bool hit = false;
            for (int item : k)
                hit = hit || std::binary_search(lifted.begin(), lifted.end(), item);
            if (hit)
                continue;
            for (int item : k) {
                std::vector<int> more = lifted;
                more.push_back(item);
                if (visit(more, res))
                    return true;
            }
            return false;
        }
        // Every known set has an item lifted: a set found now is a new one.
        SolveOptions o = opt_;
        if (opt_.time_limit > 0) {  // the limit holds for the whole search
            o.time_limit =
                opt_.time_limit - std::chrono::duration<double>(Clock::now() - start_).count();
            if (o.time_limit <= 0) {
                res.status = 2;
                res.error = "time limit reached";
                return true;
            }
        }
        if (o.stop && o.stop->load() != 0) {
            res.status = 2;
            res.error = "interrupted";
            return true;
        }
        IisSearch s = find_iis(in_, 1, scope_, lifted, o);
        solves_ += s.solves;
        if (s.status == 1)
            return false;  // every set of more lifted items is feasible as well
        res = std::move(s);
        return true;
    }

    const SolveInput &in_;
    IisScope scope_;
    const std::vector<std::vector<int>> &known_;
    const SolveOptions &opt_;
    std::set<std::vector<int>> seen_;
    int64_t solves_ = 0;
    Clock::time_point start_ = Clock::now();
};

}  // namespace

IisSearch next_iis(const SolveInput &in, const IisScope &scope,
                   const std::vector<std::vector<int>> &known, const SolveOptions &opt) {
    IisSearch res;
    res.error = check_input(in);
    if (!res.error.empty())
        return res;
    return NextSearch(in, scope, known, opt).run();
}

}  // namespace krvn
