#include "solve/iis.h"

#include "krvn.h"
#include "solve/backend_model.h"
#include "solve/columns.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

namespace krvn {

namespace {

using Clock = std::chrono::steady_clock;

// Which rows, sets, bounds and integralities of `in` are items of the scope.
struct ItemMarks {
    std::vector<char> row, set, lb, ub, integ;

    ItemMarks() = default;
    // Nothing marked: a zero for every row, set and column of `in`.
    explicit ItemMarks(const SolveInput &in)
        : row(in.nrows, 0),
          set(in.sos.size(), 0),
          lb(in.ncols, 0),
          ub(in.ncols, 0),
          integ(in.ncols, 0)
    {
    }
};

// Which of them are in force: the same layout.
using InForce = ItemMarks;

ItemMarks mark_items(const SolveInput &in, const IisScope &scope)
{
    ItemMarks m(in);
    for (int i = 0; i < in.nrows; ++i)
        m.row[i] = scope.row_item(in.rowtype[i]);
    m.set.assign(in.sos.size(), scope.sets_are_items());
    for (int j = 0; j < in.ncols; ++j) {
        const char t = col_type(in, j);
        m.lb[j] = scope.bound_item(t, in.lb[j], false);
        m.ub[j] = scope.bound_item(t, in.ub[j], true);
        m.integ[j] = scope.integrality_item(t);
    }
    return m;
}

// The problem with only the items in force (the other items lifted), zero objective.
SolveInput lift(const SolveInput &in, const ItemMarks &item, const InForce &on)
{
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
        if (item.row[i] && !on.row[i])
            m.rowtype[i] = 'N';
    if (!m.coltype.empty())
        for (int j = 0; j < m.ncols; ++j)
            IisScope::lift_column(m.coltype[j], m.lb[j], m.ub[j], item.lb[j] && !on.lb[j],
                                  item.ub[j] && !on.ub[j], item.integ[j] && !on.integ[j]);
    else
        for (int j = 0; j < m.ncols; ++j) {
            char t = 'C';
            IisScope::lift_column(t, m.lb[j], m.ub[j], item.lb[j] && !on.lb[j],
                                  item.ub[j] && !on.ub[j], false);
        }
    // Sets lifted are taken out (directives name sets by position: the checks need none).
    std::vector<Sos> sets;
    for (size_t k = 0; k < m.sos.size(); ++k)
        if (!item.set[k] || on.set[k])
            sets.push_back(std::move(m.sos[k]));
    m.sos = std::move(sets);
    m.directives.clear();
    return m;
}

// Undecided: the check alone ended without a verdict (its node limit, a failure), which
// keeps its item; Unknown: the search was stopped.
enum class Verdict { Infeasible, Feasible, Undecided, Unknown };

class Finder {
public:
    Finder(const SolveInput &in, const IisScope &scope, const std::vector<int> &lifted,
           const SolveOptions &opt)
        : in_(in), opt_(opt), entities_(has_entities(in)), book_(opt_)
    {
        opt_.output = false;
        opt_.log = nullptr;
        opt_.on_incumbent = nullptr;
        item_ = mark_items(in, scope);
        free_.row.assign(in.nrows, 1);
        free_.set.assign(in.sos.size(), 1);
        free_.lb.assign(in.ncols, 1);
        free_.ub.assign(in.ncols, 1);
        free_.integ.assign(in.ncols, 1);
        lifted_any_ = !lifted.empty();
        for (int item : lifted) {
            const IisItemRef r = iis_item_ref(item, in.nrows, in.ncols);
            switch (r.kind) {
            case IisItemRef::Row: free_.row[r.index] = 0; break;
            case IisItemRef::Lower: free_.lb[r.index] = 0; break;
            case IisItemRef::Upper: free_.ub[r.index] = 0; break;
            case IisItemRef::Integrality: free_.integ[r.index] = 0; break;
            case IisItemRef::Set:
                if (r.index < static_cast<int>(in.sos.size()))
                    free_.set[r.index] = 0;
                break;
            default: break;
            }
        }
    }

    IisSearch run(int mode);

private:
    SolveInput restricted(const InForce &on) const { return lift(in_, item_, on); }
    // `bounded`: a MIP check within kIisCheckNodes nodes (every check but that of the problem
    // as given, which the node limit in force bounds as it bounds a solve).
    Verdict check(const SolveInput &m, bool mip, SolveOutput *keep = nullptr,
                  bool bounded = true);
    bool certificate(const SolveOutput &out, InForce &on) const;
    // Deletion filter over the items in force; false when a check was not decided.
    bool filter(InForce &on, bool mip);
    // Does the subsystem `on` keep anything that the relaxation drops?
    bool entities_in_force(const InForce &on) const;
    void describe(const InForce &on, const SolveOutput *ray, Iis &iis) const;

    const SolveInput &in_;
    SolveOptions opt_;
    bool entities_ = false;
    ItemMarks item_;  // which rows, bounds and integralities are items
    InForce free_;    // 0: lifted for good by the caller
    IisBookkeeping book_;
    bool undecided_ = false;   // an item was kept for an undecided check
    bool lifted_any_ = false;  // the caller lifted items for good
};

Verdict Finder::check(const SolveInput &m, bool mip, SolveOutput *keep, bool bounded)
{
    double left = 0.0;
    if (!book_.begin_check(left))
        return Verdict::Unknown;
    SolveOptions o = opt_;
    o.kind = mip ? SolveKind::Mip : SolveKind::Relaxation;
    o.time_limit = left;
    // A MIP check may branch over integer columns whose bounds are lifted: bounded by nodes.
    if (bounded)
        o.node_limit =
            o.node_limit >= 0 ? std::min(o.node_limit, kIisCheckNodes) : kIisCheckNodes;
    SolveOutput out = solve(m, o);
    Verdict v = Verdict::Undecided;
    if (out.error == 0 && (out.sol_status == kSolOptimal || out.sol_status == kSolFeasible))
        v = Verdict::Feasible;  // a point, also from a check stopped by its limit
    else if (out.error == 0 && out.solve_status == kSolveCompleted &&
             out.sol_status == kSolInfeasible)
        v = Verdict::Infeasible;
    if (v == Verdict::Undecided) {
        book_.undecided(out.error != 0 ? out.error_text : "", out.stop_reason);
        if (book_.search_stopped())
            v = Verdict::Unknown;
    }
    if (keep)
        *keep = std::move(out);
    return v;
}

// Marks the support of the Farkas certificate held in `out` (integralities lifted: the
// certificate holds without them); false when there is none.
bool Finder::certificate(const SolveOutput &out, InForce &on) const
{
    if (!out.has_dual_ray)
        return false;
    const std::vector<double> &y = out.dual_ray;
    double scale = 0.0;
    for (double v : y)
        scale = std::max(scale, std::fabs(v));
    if (scale == 0.0)
        return false;
    const double tol = 1e-9 * scale;
    on = InForce(in_);
    for (int i = 0; i < in_.nrows; ++i)
        on.row[i] = std::fabs(y[i]) > tol && (free_.row[i] || !item_.row[i]);
    for (int j = 0; j < in_.ncols; ++j) {
        double c = 0.0;
        for (int64_t p = in_.colstart[j]; p < in_.colstart[j + 1]; ++p)
            c += in_.val[p] * y[in_.rowind[p]];
        // y'Ax is bounded above over the box through the upper bounds of columns with c > 0
        // and the lower bounds of those with c < 0.
        if (c > tol)
            on.ub[j] = free_.ub[j] || !item_.ub[j];
        else if (c < -tol)
            on.lb[j] = free_.lb[j] || !item_.lb[j];
        on.integ[j] = !item_.integ[j];
    }
    for (size_t k = 0; k < in_.sos.size(); ++k)
        on.set[k] = !item_.set[k];
    return true;
}

bool Finder::entities_in_force(const InForce &on) const
{
    return has_entities(restricted(on));
}

bool Finder::filter(InForce &on, bool mip)
{
    // An LP check that stays infeasible also shrinks the set to the support of its
    // certificate.
    auto shrink = [&](const SolveOutput &out) {
        InForce c;
        if (!certificate(out, c))
            return;
        for (int i = 0; i < in_.nrows; ++i)
            if (item_.row[i] && !c.row[i])
                on.row[i] = 0;
        for (int j = 0; j < in_.ncols; ++j) {
            if (item_.lb[j] && !c.lb[j])
                on.lb[j] = 0;
            if (item_.ub[j] && !c.ub[j])
                on.ub[j] = 0;
        }
    };
    auto pass = [&](std::vector<char> &flags, const std::vector<char> &item) -> bool {
        for (size_t k = 0; k < flags.size(); ++k) {
            if (!item[k] || !flags[k])
                continue;
            flags[k] = 0;
            SolveOutput out;
            const Verdict t = check(restricted(on), mip, &out);
            if (t == Verdict::Unknown)
                return false;
            if (t == Verdict::Infeasible) {
                if (!mip)
                    shrink(out);
                continue;
            }
            flags[k] = 1;
            undecided_ = undecided_ || t == Verdict::Undecided;
        }
        return true;
    };
    return pass(on.row, item_.row) && pass(on.set, item_.set) && pass(on.lb, item_.lb) &&
           pass(on.ub, item_.ub) && pass(on.integ, item_.integ);
}

void Finder::describe(const InForce &on, const SolveOutput *ray, Iis &iis) const
{
    iis = Iis();
    const bool has_ray = ray && ray->has_dual_ray;
    iis.has_multipliers = has_ray;
    std::vector<double> c(in_.ncols, 0.0);
    if (has_ray)
        for (int j = 0; j < in_.ncols; ++j)
            for (int64_t p = in_.colstart[j]; p < in_.colstart[j + 1]; ++p)
                c[j] += in_.val[p] * ray->dual_ray[in_.rowind[p]];
    for (int i = 0; i < in_.nrows; ++i) {
        if (!item_.row[i] || !on.row[i])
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
    for (size_t k = 0; k < in_.sos.size(); ++k)
        if (item_.set[k] && on.set[k])
            iis.sets.push_back(static_cast<int>(k));
    auto add = [&](int j, char type, double mult) {
        iis.cols.push_back(j);
        iis.bndtype.push_back(type);
        iis.colmult.push_back(mult);
    };
    for (int j = 0; j < in_.ncols; ++j) {
        if (item_.lb[j] && on.lb[j])
            add(j, 'L', has_ray ? -c[j] : 0.0);
        if (item_.ub[j] && on.ub[j])
            add(j, 'U', has_ray ? -c[j] : 0.0);
        if (item_.integ[j] && on.integ[j])
            add(j, 'I', 0.0);
    }
}

IisSearch Finder::run(int mode)
{
    IisSearch res;
    auto finish = [&](int status, const char *why) { return book_.finish(res, status, why); };
    // Everything not lifted by the caller is in force at the start.
    InForce all = free_;
    for (int i = 0; i < in_.nrows; ++i)
        all.row[i] = all.row[i] || !item_.row[i];
    for (size_t k = 0; k < in_.sos.size(); ++k)
        all.set[k] = all.set[k] || !item_.set[k];
    for (int j = 0; j < in_.ncols; ++j) {
        all.lb[j] = all.lb[j] || !item_.lb[j];
        all.ub[j] = all.ub[j] || !item_.ub[j];
        all.integ[j] = all.integ[j] || !item_.integ[j];
    }
    const SolveInput full = restricted(all);

    // IIS 0 from the relaxation's certificate, or everything when only the entities make the
    // problem infeasible.
    SolveOutput relaxed;
    const Verdict v = check(full, false, &relaxed);
    InForce on = all;
    bool lp_based = false;
    if (v == Verdict::Infeasible) {
        lp_based = certificate(relaxed, on);
    }
    else if (v == Verdict::Feasible && entities_) {
        const Verdict w = check(full, true, nullptr, lifted_any_);
        if (w == Verdict::Feasible)
            return finish(1, "");
        if (w != Verdict::Infeasible)
            return finish(2, "the problem could not be decided");
    }
    else if (v == Verdict::Feasible) {
        return finish(1, "");
    }
    else {
        return finish(2, "the problem could not be decided");
    }

    if (mode == 1) {
        // Deletion filter: with LP checks while the relaxation certifies infeasibility, then,
        // where entities are in force, with MIP checks over what is left: a set irreducible
        // for the relaxation may hold items that the entities alone make superfluous.
        if (lp_based && !filter(on, false))
            return finish(2, "the search was stopped");
        const bool mip = entities_ && (!lp_based || entities_in_force(on));
        if (mip && !filter(on, true))
            return finish(2, "the search was stopped");
        res.mip_checks = mip;
    }
    else {
        res.mip_checks = !lp_based;
    }

    // Multipliers of the final set from its own relaxation, when that is infeasible.
    SolveOutput final_lp;
    const SolveOutput *ray = nullptr;
    if (check(restricted(on), false, &final_lp) == Verdict::Infeasible)
        ray = &final_lp;
    describe(on, ray, res.iis);
    res.proven_irreducible = !undecided_;
    return finish(0, "");
}

}  // namespace

bool IisBookkeeping::begin_check(double &left)
{
    left = 0.0;
    if (search_stopped())
        return false;
    if (opt_.time_limit > 0)
        left = opt_.time_limit - std::chrono::duration<double>(Clock::now() - start_).count();
    ++solves_;
    return true;
}

bool IisBookkeeping::search_stopped()
{
    if (opt_.stop && opt_.stop->load() != 0) {
        stop_ = "interrupted";
        stop_reason_ = opt_.stop->load();
        return true;
    }
    if (opt_.time_limit > 0 &&
        std::chrono::duration<double>(Clock::now() - start_).count() >= opt_.time_limit) {
        stop_ = "time limit reached";
        stop_reason_ = kStopTimeLimit;
        return true;
    }
    return false;
}

void IisBookkeeping::undecided(const std::string &error, int stop_reason)
{
    // The search goes on (search_stopped() records a stop of the search itself): the text only
    // says why, should no other check decide.
    if (!error.empty())
        stop_ = error;
    else if (stop_reason == kStopNodeLimit)
        stop_ = "a feasibility check reached its node limit";
    else
        stop_ = "a feasibility check was stopped";
}

IisSearch IisBookkeeping::finish(IisSearch res, int status, const char *why) const
{
    res.status = status;
    if (status == 2) {
        res.error = stop_.empty() ? why : stop_;
        res.stop_reason = stop_reason_;
    }
    res.solves = solves_;
    return res;
}

bool has_entities(const SolveInput &in)
{
    for (int j = 0; j < in.ncols; ++j)
        if (col_type(in, j) != 'C')
            return true;
    return !in.sos.empty() || !in.indicators.empty();
}

IisSearch find_iis(const SolveInput &in, int mode, bool use_bounds, bool use_rows,
                   const SolveOptions &opt)
{
    IisScope scope;
    scope.use_bounds = use_bounds;
    scope.use_rows = use_rows;
    return find_iis(in, mode, scope, {}, opt);
}

IisSearch find_iis(const SolveInput &in, int mode, const IisScope &scope,
                   const std::vector<int> &lifted, const SolveOptions &opt)
{
    IisSearch res;
    res.error = check_input(in);
    if (!res.error.empty())
        return res;
    return Finder(in, scope, lifted, opt).run(mode);
}

SolveInput iis_subsystem(const SolveInput &in, const IisScope &scope, const Iis &iis)
{
    const ItemMarks item = mark_items(in, scope);
    InForce on(in);
    for (int i : iis.rows)
        on.row[i] = 1;
    for (int k : iis.sets)
        on.set[k] = 1;
    for (size_t k = 0; k < iis.cols.size(); ++k) {
        const char t = iis.bndtype[k];
        (t == 'U' ? on.ub : t == 'I' ? on.integ : on.lb)[iis.cols[k]] = 1;
    }
    return lift(in, item, on);
}

std::vector<int> iis_items(const Iis &iis, int nrows, int ncols)
{
    std::vector<int> items(iis.rows.begin(), iis.rows.end());
    for (size_t k = 0; k < iis.cols.size(); ++k) {
        const int j = iis.cols[k];
        const char t = iis.bndtype[k];
        items.push_back(t == 'I' ? nrows + 2 * ncols + j : nrows + 2 * j + (t == 'U' ? 1 : 0));
    }
    for (int k : iis.pwl)
        items.push_back(pwl_item(nrows, ncols, k));
    for (int k : iis.gencons)
        items.push_back(gencons_item(nrows, ncols, k));
    for (int k : iis.sets)
        items.push_back(set_item(nrows, ncols, k));
    std::sort(items.begin(), items.end());
    return items;
}

IisItemRef iis_item_ref(int item, int nrows, int ncols)
{
    IisItemRef r;
    if (item < 0)
        return r;
    if (item < nrows) {
        r.kind = IisItemRef::Row;
        r.index = item;
    }
    else if (item < nrows + 2 * ncols) {
        r.kind = (item - nrows) % 2 == 0 ? IisItemRef::Lower : IisItemRef::Upper;
        r.index = (item - nrows) / 2;
    }
    else if (item < nrows + 3 * ncols) {
        r.kind = IisItemRef::Integrality;
        r.index = item - nrows - 2 * ncols;
    }
    else {
        const int k = item - nrows - 3 * ncols;
        const IisItemRef::Kind kinds[3] = {IisItemRef::Pwl, IisItemRef::GenCons, IisItemRef::Set};
        r.kind = kinds[k % 3];
        r.index = k / 3;
    }
    return r;
}

namespace {

// Depth-first search over sets of lifted items (see next_iis).
class NextSearch {
public:
    NextSearch(const std::vector<std::vector<int>> &known, const SolveOptions &opt,
               const IisFinder &find)
        : known_(known), opt_(opt), find_(find)
    {
    }

    IisSearch run()
    {
        IisSearch res;
        res.status = 1;
        if (!visit({}, res) && !undecided_.empty()) {
            res.status = 2;  // no set found, but a subtree was left undecided
            res.error = undecided_;
        }
        res.solves = solves_;
        return res;
    }

private:
    // True when the search is over (found, failed or stopped).
    bool visit(std::vector<int> lifted, IisSearch &res)
    {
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
                res.stop_reason = kStopTimeLimit;
                return true;
            }
        }
        if (o.stop && o.stop->load() != 0) {
            res.status = 2;
            res.error = "interrupted";
            res.stop_reason = o.stop->load();
            return true;
        }
        IisSearch s = find_(lifted, o);
        solves_ += s.solves;
        if (s.status == 1)
            return false;  // every set of more lifted items is feasible as well
        if (s.status == 2 && s.stop_reason == 0) {
            // Undecided here (no check proved this subproblem infeasible or feasible): the
            // other subtrees may still hold a set.
            undecided_ = s.error;
            return false;
        }
        res = std::move(s);
        return true;
    }

    const std::vector<std::vector<int>> &known_;
    const SolveOptions &opt_;
    const IisFinder &find_;
    std::set<std::vector<int>> seen_;
    std::string undecided_;  // why a subtree was left undecided
    int64_t solves_ = 0;
    Clock::time_point start_ = Clock::now();
};

}  // namespace

IisSearch next_iis(const SolveInput &in, const IisScope &scope,
                   const std::vector<std::vector<int>> &known, const SolveOptions &opt)
{
    IisSearch res;
    res.error = check_input(in);
    if (!res.error.empty())
        return res;
    const IisFinder find = [&](const std::vector<int> &lifted, const SolveOptions &o) {
        return find_iis(in, 1, scope, lifted, o);
    };
    return NextSearch(known, opt, find).run();
}

IisSearch next_iis(const std::vector<std::vector<int>> &known, const SolveOptions &opt,
                   const IisFinder &find)
{
    return NextSearch(known, opt, find).run();
}

}  // namespace krvn
