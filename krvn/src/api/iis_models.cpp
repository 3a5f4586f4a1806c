// The deletion filter over a model's own items (iis_models.h).
#include "api/iis_models.h"

#include "api/repair_models.h"
#include "krvn.h"
#include "nonlinear/infeasibility_proof.h"

#include <algorithm>

namespace krvn {
namespace {

// Per row, set, bound, integrality, piecewise-linear and general constraint of the model: a
// flag.
struct ModelMarks {
    std::vector<char> row, set, lb, ub, integ, pwl, gc;

    ModelMarks() = default;
    ModelMarks(const Model &m, char value)
        : row(static_cast<size_t>(m.nrows()), value),
          set(static_cast<size_t>(m.nsets()), value),
          lb(static_cast<size_t>(m.ncols()), value),
          ub(static_cast<size_t>(m.ncols()), value),
          integ(static_cast<size_t>(m.ncols()), value),
          pwl(static_cast<size_t>(m.npwl()), value),
          gc(static_cast<size_t>(m.ngencons()), value)
    {
    }

    // The flags of every kind, in the order the filter visits them.
    std::vector<std::vector<char> *> kinds()
    {
        return {&row, &set, &pwl, &gc, &lb, &ub, &integ};
    }
};

ModelMarks mark_items(const Model &m, const IisScope &scope)
{
    ModelMarks item(m, 1);
    for (int i = 0; i < m.nrows(); ++i)
        item.row[static_cast<size_t>(i)] = scope.row_item(m.rowtype[static_cast<size_t>(i)]);
    item.set.assign(item.set.size(), scope.sets_are_items());
    for (int j = 0; j < m.ncols(); ++j) {
        const size_t z = static_cast<size_t>(j);
        const char t = m.coltype[z];
        item.lb[z] = scope.bound_item(t, m.lb[z], false);
        item.ub[z] = scope.bound_item(t, m.ub[z], true);
        item.integ[z] = scope.integrality_item(t);
    }
    return item;
}

// The flag of item number `item` (numbering of iis_items); null for a number out of range.
char *flag_of(ModelMarks &marks, const Model &m, int item)
{
    const IisItemRef r = iis_item_ref(item, m.nrows(), m.ncols());
    std::vector<char> *flags = nullptr;
    switch (r.kind) {
    case IisItemRef::Row: flags = &marks.row; break;
    case IisItemRef::Lower: flags = &marks.lb; break;
    case IisItemRef::Upper: flags = &marks.ub; break;
    case IisItemRef::Integrality: flags = &marks.integ; break;
    case IisItemRef::Pwl: flags = &marks.pwl; break;
    case IisItemRef::GenCons: flags = &marks.gc; break;
    case IisItemRef::Set: flags = &marks.set; break;
    case IisItemRef::None: return nullptr;
    }
    if (r.index >= static_cast<int>(flags->size()))
        return nullptr;
    return &(*flags)[static_cast<size_t>(r.index)];
}

// The model with zero objective and the items that are not in force lifted.
Model lift(const Model &m, const ModelMarks &item, const ModelMarks &on)
{
    Model s = m;
    s.zero_objective();
    s.sense = 1;
    for (size_t i = 0; i < item.row.size(); ++i)
        if (item.row[i] && !on.row[i])
            s.rowtype[i] = 'N';
    for (size_t j = 0; j < item.lb.size(); ++j)
        IisScope::lift_column(s.coltype[j], s.lb[j], s.ub[j], item.lb[j] && !on.lb[j],
                              item.ub[j] && !on.ub[j], item.integ[j] && !on.integ[j]);
    std::vector<int> sets, pwl, gc;
    for (size_t k = 0; k < on.set.size(); ++k)
        if (item.set[k] && !on.set[k])
            sets.push_back(static_cast<int>(k));
    for (size_t k = 0; k < on.pwl.size(); ++k)
        if (!on.pwl[k])
            pwl.push_back(static_cast<int>(k));
    for (size_t k = 0; k < on.gc.size(); ++k)
        if (!on.gc[k])
            gc.push_back(static_cast<int>(k));
    s.delete_sets(sets);
    s.delete_pwl(pwl);
    s.delete_gencons(gc);
    return s;
}

// Infeasible: proven to have no point. Undecided: a local solve found none, but neither the
// solver nor infeasibility_proof.h proves there is none, or the check alone failed or spent
// its node limit (an evaluation failure at its start point, say). Unknown: the search was
// stopped, or a user function failed.
enum class Verdict { Infeasible, Feasible, Undecided, Unknown };

class ModelFinder {
public:
    ModelFinder(const Model &m, const IisScope &scope, const std::vector<int> &lifted,
                const CopySolver &solver, const SolveOptions &opt)
        : m_(m),
          solver_(solver),
          opt_(opt),
          item_(mark_items(m, scope)),
          free_(m, 1),
          book_(opt)
    {
        for (int k : lifted)
            if (char *f = flag_of(free_, m, k)) {
                *f = 0;
                lifted_any_ = true;
            }
    }

    IisSearch run(int mode);

private:
    // `bounded`: within kModelCheckNodes nodes (every check but that of the problem as given,
    // which the node limit in force bounds as it bounds a solve).
    Verdict check(const ModelMarks &on, bool bounded = true);
    // Does the repair of `sub` (every row side and bound relaxable) reach zero violation?
    bool violation_free(const Model &sub);
    bool filter(ModelMarks &on);
    void describe(const ModelMarks &on, Iis &iis) const;

    const Model &m_;
    const CopySolver &solver_;
    const SolveOptions &opt_;
    ModelMarks item_;  // which are items
    ModelMarks free_;  // 0: lifted for good by the caller
    IisBookkeeping book_;
    bool proven_infeasible_ = false;  // some check proved the set in force infeasible
    bool proven_irreducible_ = true;  // no item was kept for an undecided check
    bool lifted_any_ = false;         // the caller lifted items for good
};

Verdict ModelFinder::check(const ModelMarks &on, bool bounded)
{
    double left = 0.0;
    if (!book_.begin_check(left))
        return Verdict::Unknown;
    const Model sub = lift(m_, item_, on);
    CopySolver whole = solver_;
    whole.node_limit = bounded ? kModelCheckNodes : -1;
    const CopySolve s = whole.solve(sub, SolveKind::Auto, left);
    switch (copy_outcome(s)) {
    case 0:
    case 2: return Verdict::Feasible;
    case 1:
        // The solver reports infeasible only what it proves: LP and MILP content, convex
        // models.
        if (s.out.sol_status == kSolInfeasible)
            return Verdict::Infeasible;
        break;
    default:
        // A point found before a limit stopped the check still proves feasibility.
        if (s.code == 0 && s.out.has_x &&
            (s.out.sol_status == kSolOptimal || s.out.sol_status == kSolFeasible))
            return Verdict::Feasible;
        book_.undecided(s.code != 0 ? s.text : "", s.out.stop_reason);
        if (solver_.user_function_failed() || book_.search_stopped())
            return Verdict::Unknown;
        break;  // the check alone failed (its node limit, an evaluation failure)
    }
    // Where the solve found no point or none in its limits, bound propagation or enumeration
    // may prove there is none or give one; else the solve tries once more from the least
    // violation of the rows and bounds: a point of zero violation proves feasibility.
    switch (infeasibility_proof(sub, opt_.feas_tol > 0 ? opt_.feas_tol : 1e-6)) {
    case Proof::Infeasible: return Verdict::Infeasible;
    case Proof::Point: return Verdict::Feasible;
    case Proof::None: break;
    }
    if (violation_free(sub))
        return Verdict::Feasible;
    return Verdict::Undecided;
}

bool ModelFinder::violation_free(const Model &sub)
{
    double left = 0.0;
    if (!book_.begin_check(left))
        return false;
    RepairSpec spec;
    spec.le_pref.assign(static_cast<size_t>(sub.nrows()), 1.0);
    spec.ge_pref = spec.le_pref;
    spec.lb_pref.assign(static_cast<size_t>(sub.ncols()), 1.0);
    spec.ub_pref = spec.lb_pref;
    SolveOptions o = opt_;
    o.time_limit = left;
    const RepairResult r = repair_model(sub, spec, solver_, o);
    if (r.status != 0)
        return false;
    double worst = 0.0;
    for (double v : r.row_viol)
        worst = std::max(worst, v);
    for (size_t j = 0; j < r.lb_viol.size(); ++j)
        worst = std::max({worst, r.lb_viol[j], r.ub_viol[j]});
    return worst <= (opt_.feas_tol > 0 ? opt_.feas_tol : 1e-6);
}

bool ModelFinder::filter(ModelMarks &on)
{
    std::vector<std::vector<char> *> flags = on.kinds(), items = item_.kinds();
    for (size_t kind = 0; kind < flags.size(); ++kind) {
        std::vector<char> &f = *flags[kind];
        const std::vector<char> &item = *items[kind];
        for (size_t k = 0; k < f.size(); ++k) {
            if (!item[k] || !f[k])
                continue;
            f[k] = 0;
            const Verdict v = check(on);
            if (v == Verdict::Unknown)
                return false;
            // An item stays unless the set without it is proven infeasible.
            if (v == Verdict::Infeasible)
                proven_infeasible_ = true;
            else
                f[k] = 1;
            if (v == Verdict::Undecided)
                proven_irreducible_ = false;
        }
    }
    return true;
}

void ModelFinder::describe(const ModelMarks &on, Iis &iis) const
{
    iis = Iis();
    for (int i = 0; i < m_.nrows(); ++i) {
        const size_t z = static_cast<size_t>(i);
        if (!item_.row[z] || !on.row[z])
            continue;
        const char t = m_.rowtype[z];
        iis.rows.push_back(i);
        iis.rowside.push_back(t == 'E' || t == 'G' ? t : 'L');
        iis.rowmult.push_back(0.0);
    }
    for (size_t k = 0; k < on.set.size(); ++k)
        if (item_.set[k] && on.set[k])
            iis.sets.push_back(static_cast<int>(k));
    for (int j = 0; j < m_.ncols(); ++j) {
        const size_t z = static_cast<size_t>(j);
        const char kinds[3] = {'L', 'U', 'I'};
        const char marks[3] = {static_cast<char>(item_.lb[z] && on.lb[z]),
                               static_cast<char>(item_.ub[z] && on.ub[z]),
                               static_cast<char>(item_.integ[z] && on.integ[z])};
        for (int k = 0; k < 3; ++k) {
            if (!marks[k])
                continue;
            iis.cols.push_back(j);
            iis.bndtype.push_back(kinds[k]);
            iis.colmult.push_back(0.0);
        }
    }
    for (size_t k = 0; k < on.pwl.size(); ++k)
        if (on.pwl[k])
            iis.pwl.push_back(static_cast<int>(k));
    for (size_t k = 0; k < on.gc.size(); ++k)
        if (on.gc[k])
            iis.gencons.push_back(static_cast<int>(k));
}

IisSearch ModelFinder::run(int mode)
{
    IisSearch res;
    res.mip_checks = true;
    auto finish = [&](int status, const char *why) { return book_.finish(res, status, why); };
    // Everything not lifted by the caller is in force at the start (non-items always are).
    ModelMarks on = free_;
    std::vector<std::vector<char> *> flags = on.kinds(), items = item_.kinds();
    for (size_t kind = 0; kind < flags.size(); ++kind)
        for (size_t k = 0; k < flags[kind]->size(); ++k)
            (*flags[kind])[k] = (*flags[kind])[k] || !(*items[kind])[k];
    const Verdict v = check(on, lifted_any_);
    if (v == Verdict::Feasible)
        return finish(1, "");
    if (v == Verdict::Unknown)
        return finish(2, "the problem could not be decided");
    proven_infeasible_ = v == Verdict::Infeasible;
    if (mode == 1 && !filter(on))
        return finish(2, "the search was stopped");
    // A set is reported only once its infeasibility is proven (the whole problem's check, or
    // that of the last item dropped): a problem a local solve finds no point of may still
    // have one.
    if (!proven_infeasible_)
        return finish(2, "no check proves the problem infeasible: a local solve found no "
                         "point without proving that it has none");
    describe(on, res.iis);
    res.proven_irreducible = mode == 0 || proven_irreducible_;
    return finish(0, "");
}

}  // namespace

IisSearch find_model_iis(const Model &m, int mode, const IisScope &scope,
                         const std::vector<int> &lifted, const CopySolver &solver,
                         const SolveOptions &opt)
{
    return ModelFinder(m, scope, lifted, solver, opt).run(mode);
}

Model model_subsystem(const Model &m, const IisScope &scope, const Iis &iis)
{
    const ModelMarks item = mark_items(m, scope);
    ModelMarks on(m, 0);
    for (size_t i = 0; i < item.row.size(); ++i)
        on.row[i] = !item.row[i];
    for (size_t k = 0; k < item.set.size(); ++k)
        on.set[k] = !item.set[k];
    for (size_t j = 0; j < item.lb.size(); ++j) {
        on.lb[j] = !item.lb[j];
        on.ub[j] = !item.ub[j];
        on.integ[j] = !item.integ[j];
    }
    for (int i : iis.rows)
        on.row[static_cast<size_t>(i)] = 1;
    for (size_t k = 0; k < iis.cols.size(); ++k) {
        const char t = iis.bndtype[k];
        (t == 'U' ? on.ub : t == 'I' ? on.integ : on.lb)[static_cast<size_t>(iis.cols[k])] = 1;
    }
    for (int k : iis.sets)
        on.set[static_cast<size_t>(k)] = 1;
    for (int k : iis.pwl)
        on.pwl[static_cast<size_t>(k)] = 1;
    for (int k : iis.gencons)
        on.gc[static_cast<size_t>(k)] = 1;
    return lift(m, item, on);
}

}  // namespace krvn
