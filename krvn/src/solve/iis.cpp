#include "solve/iis.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "solve/backend_model.h"

namespace krvn {

namespace {

constexpr double kInf = 1e20;

using Clock = std::chrono::steady_clock;

char col_type(const SolveInput &in, int j) { return in.coltype.empty() ? 'C' : in.coltype[j]; }

enum class Verdict { Infeasible, Feasible, Unknown };

class Finder {
public:
    Finder(const SolveInput &in, bool use_bounds, bool use_rows, const SolveOptions &opt)
        : in_(in), opt_(opt) {
        opt_.output = false;
        opt_.log = nullptr;
        opt_.on_incumbent = nullptr;
        row_item_.assign(in.nrows, 0);
        lb_item_.assign(in.ncols, 0);
        ub_item_.assign(in.ncols, 0);
        for (int i = 0; i < in.nrows; ++i)
            row_item_[i] = use_rows && in.rowtype[i] != 'N';
        for (int j = 0; j < in.ncols; ++j) {
            const char t = col_type(in, j);
            const bool plain = t == 'C' || t == 'I';
            lb_item_[j] = use_bounds && plain && in.lb[j] > -kInf;
            ub_item_[j] = use_bounds && plain && in.ub[j] < kInf;
        }
        for (int j = 0; j < in.ncols && !entities_; ++j)
            entities_ = col_type(in, j) != 'C';
        entities_ = entities_ || !in.sos.empty() || !in.indicators.empty();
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
    bool entities_ = false;
    int64_t solves_ = 0;
    Clock::time_point start_ = Clock::now();
    std::string stop_;
};

SolveInput Finder::restricted(const std::vector<char> &row_on, const std::vector<char> &lb_on,
                              const std::vector<char> &ub_on) const {
    SolveInput m = in_;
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
        if (row_item_[i] && !row_on[i])
            m.rowtype[i] = 'N';
    for (int j = 0; j < m.ncols; ++j) {
        if (lb_item_[j] && !lb_on[j])
            m.lb[j] = -kInf;
        if (ub_item_[j] && !ub_on[j])
            m.ub[j] = kInf;
    }
    return m;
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
        row_on[i] = std::fabs(y[i]) > tol;
    for (int j = 0; j < in_.ncols; ++j) {
        double c = 0.0;
        for (int64_t p = in_.colstart[j]; p < in_.colstart[j + 1]; ++p)
            c += in_.val[p] * y[in_.rowind[p]];
        // y'Ax is bounded above over the box through the upper bounds of columns with c > 0
        // and the lower bounds of those with c < 0.
        if (c > tol)
            ub_on[j] = 1;
        else if (c < -tol)
            lb_on[j] = 1;
    }
    return true;
}

void Finder::describe(const std::vector<char> &row_on, const std::vector<char> &lb_on,
                      const std::vector<char> &ub_on, const SolveOutput *ray, Iis &iis) const {
    iis = Iis();
    const bool has_ray = ray && ray->has_dual_ray;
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
            iis.colmult.push_back(has_ray ? c[j] : 0.0);
        }
        if (ub_item_[j] && ub_on[j]) {
            iis.cols.push_back(j);
            iis.bndtype.push_back('U');
            iis.colmult.push_back(has_ray ? c[j] : 0.0);
        }
    }
}

IisSearch Finder::run(int mode) {
    IisSearch res;
    std::vector<char> all_rows(in_.nrows, 1), all_lb(in_.ncols, 1), all_ub(in_.ncols, 1);
    SolveInput full = restricted(all_rows, all_lb, all_ub);

    // IIS 0 from the relaxation's certificate, or everything when only the entities make the
    // problem infeasible.
    SolveOutput relaxed;
    Verdict v = check(full, false, &relaxed);
    std::vector<char> row_on, lb_on, ub_on;
    bool lp_based = false;
    if (v == Verdict::Infeasible) {
        lp_based = certificate(relaxed, row_on, lb_on, ub_on);
        if (!lp_based) {
            row_on = all_rows;
            lb_on = all_lb;
            ub_on = all_ub;
        }
    } else if (v == Verdict::Feasible && entities_) {
        Verdict w = check(full, true);
        if (w == Verdict::Feasible) {
            res.status = 1;
            res.solves = solves_;
            return res;
        }
        if (w == Verdict::Unknown) {
            res.error = stop_.empty() ? "the problem could not be decided" : stop_;
            res.solves = solves_;
            return res;
        }
        row_on = all_rows;
        lb_on = all_lb;
        ub_on = all_ub;
    } else if (v == Verdict::Feasible) {
        res.status = 1;
        res.solves = solves_;
        return res;
    } else {
        res.error = stop_.empty() ? "the problem could not be decided" : stop_;
        res.solves = solves_;
        return res;
    }
    const bool mip_checks = !lp_based;
    if (mip_checks)  // lifting integer bounds could leave searches that never end
        for (int j = 0; j < in_.ncols; ++j)
            if (col_type(in_, j) != 'C')
                lb_item_[j] = ub_item_[j] = 0;

    if (mode == 1) {
        // Deletion filter: rows first, then bounds, each lifted for good when the rest stays
        // infeasible.
        auto filter = [&](std::vector<char> &on, const std::vector<char> &item) -> bool {
            for (size_t k = 0; k < on.size(); ++k) {
                if (!item[k] || !on[k])
                    continue;
                on[k] = 0;
                Verdict t = check(restricted(row_on, lb_on, ub_on), mip_checks);
                if (t == Verdict::Unknown)
                    return false;
                if (t == Verdict::Feasible)
                    on[k] = 1;
            }
            return true;
        };
        if (!filter(row_on, row_item_) || !filter(lb_on, lb_item_) || !filter(ub_on, ub_item_)) {
            res.error = stop_.empty() ? "the search was stopped" : stop_;
            res.solves = solves_;
            return res;
        }
    }

    // Multipliers of the final set from its own relaxation.
    SolveOutput final_lp;
    const SolveOutput *ray = nullptr;
    if (lp_based && check(restricted(row_on, lb_on, ub_on), false, &final_lp) ==
                        Verdict::Infeasible)
        ray = &final_lp;
    describe(row_on, lb_on, ub_on, ray, res.iis);
    res.status = 0;
    res.solves = solves_;
    return res;
}

}  // namespace

IisSearch find_iis(const SolveInput &in, int mode, bool use_bounds, bool use_rows,
                   const SolveOptions &opt) {
    IisSearch res;
    res.error = check_input(in);
    if (!res.error.empty())
        return res;
    return Finder(in, use_bounds, use_rows, opt).run(mode);
}

}  // namespace krvn
