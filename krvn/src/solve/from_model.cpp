#include "solve/from_model.h"

#include "solve/backend_model.h"
#include "store/model.h"

#include <algorithm>

namespace krvn {

namespace {

// Whether a column limit or a row range is read by a solve of the store: some limit or range
// was given, or a column or row has a type that reads it even at its default (0).
bool limits_read(const Model &m)
{
    return m.limit.stored() || std::any_of(m.coltype.begin(), m.coltype.end(),
                                           [](char t) { return t == 'S' || t == 'R' || t == 'P'; });
}

bool ranges_read(const Model &m)
{
    return m.range.stored() ||
           std::find(m.rowtype.begin(), m.rowtype.end(), 'R') != m.rowtype.end();
}

// The arrays of an input that solve_releasing() may release, copied from the store (the
// matrix unless it is left with the store). With `sparse_defaults` the column limits and row
// ranges are left empty (every one 0, as the solve reads empty arrays) when no column or row
// reads them: a large model's job then makes no array of zeros per row and per column. The
// nonlinear solver's input keeps them in full (it reads ranges of rows of every type).
void copy_releasable(const Model &m, SolveInput &in, bool matrix = true,
                     bool sparse_defaults = false)
{
    in.lb = m.lb;
    in.ub = m.ub;
    in.coltype = m.coltype;
    if (!sparse_defaults || limits_read(m))
        in.limit = m.limit.to_vector();
    if (!sparse_defaults || ranges_read(m))
        in.range = m.range.to_vector();
    // Straight from the rows of the store: no column copy is kept in the model.
    if (matrix)
        m.column_arrays(in.colstart, in.rowind, in.val);
}

// The linear objective of an input: the weighted sum of the model's objectives (weights[k]
// for objective k), and its constant when asked for.
void weighted_objective(const Model &m, const std::vector<double> &weights,
                        std::vector<double> &obj, double *constant)
{
    const int n = m.ncols();
    obj.assign(n, 0.0);
    for (size_t k = 0; k < weights.size() && k < m.objectives.size(); ++k) {
        const Objective &o = m.objectives[k];
        if (weights[k] == 0.0)
            continue;
        for (int j = 0; j < n && j < int(o.coef.size()); ++j)
            obj[j] += weights[k] * o.coef[j];
        if (constant)
            *constant += weights[k] * o.constant;
    }
}

// The store as the engine's own copy of the problem.
class StoreSource : public InputSource {
public:
    explicit StoreSource(const Model &m) : m_(m) {}
    void activities(const double *x, double *activity) const override
    {
        for (int i = 0; i < m_.nrows(); ++i) {
            double a = 0.0;
            for (const Entry &e : m_.rowcoefs[i])
                a += e.value * x[e.index];
            activity[i] = a;
        }
    }
    void refill(SolveInput &in) const override { copy_releasable(m_, in, true, true); }
    int64_t nnz() const override { return m_.rowcoefs.nnz(); }
    void rows(std::vector<int> &start, const int *&cols, const double *&vals,
              std::vector<int> &own_cols, std::vector<double> &own_vals) const override
    {
        m_.rowcoefs.compressed(start, cols, vals, own_cols, own_vals);
    }
    bool lend_rows(double exact_above) const override
    {
        return lender_ && lender_->rowcoefs.lend(exact_above);
    }
    void take_back_rows(const std::function<void(int *, int *, double *)> &fill) const override
    {
        if (lender_)
            lender_->rowcoefs.take_back(fill);
    }
    // A store that lends its rows made a job of one objective (make_job).
    void refill_sides(SolveInput &in) const override
    {
        weighted_objective(m_, {1.0}, in.obj, nullptr);
        if (in.rowtype.empty())  // released only while the rows were lent
            in.rowtype = m_.rowtype;
        in.rhs = m_.rhs;
    }
    bool refills_sides() const override { return true; }
    // The same store, which may lend its matrix to the backend during a run.
    void allow_lending(Model &m) { lender_ = &m; }

private:
    const Model &m_;
    Model *lender_ = nullptr;
};

SolveInput flatten(const Model &m, const std::vector<double> &weights, bool matrix = true,
                   bool sparse_defaults = false)
{
    SolveInput in;
    const int n = m.ncols(), r = m.nrows();
    in.ncols = n;
    in.nrows = r;
    weighted_objective(m, weights, in.obj, &in.objconst);
    copy_releasable(m, in, matrix, sparse_defaults);
    in.rowtype = m.rowtype;
    in.rhs = m.rhs;
    in.sense = m.sense;

    const double qweight = weights.empty() ? 0.0 : weights[0];
    if (qweight != 0.0)
        for (const QTerm &t : m.objq.terms()) {
            in.qcol1.push_back(t.i);
            in.qcol2.push_back(t.j);
            in.qval.push_back(qweight * t.value);
        }

    for (const SosSet &s : m.sets)
        in.sos.push_back({s.type, s.cols, s.refs});
    if (int(m.ind_comp.size()) == r && int(m.ind_col.size()) == r)
        for (int i = 0; i < r; ++i)
            if (m.ind_comp[i] != 0)
                in.indicators.push_back({i, m.ind_col[i], m.ind_comp[i]});

    // A directive on a column that is continuous now is kept by the store and ignored here.
    for (int row = 0; row < static_cast<int>(m.rowflags.size()); ++row)
        if ((m.rowflags[row] & 2) && !(row < r && m.ind_comp[row] != 0))
            in.delayed_rows.push_back(row);
    for (const Directive &d : m.directives)
        if (d.entity < 0 || m.coltype[d.entity] != 'C')
            in.directives.push_back({d.entity, d.priority, d.dir});

    if (!m.mipstarts.empty()) {
        in.start_cols = m.mipstarts.back().cols;
        in.start_vals = m.mipstarts.back().vals;
    }

    if (m.nqrows() > 0)
        in.unsupported = "quadratic constraints are not supported yet";
    else if (!m.pwl.empty())
        in.unsupported = "piecewise-linear constraints are not supported yet";
    else if (!m.gencons.empty())
        in.unsupported = "general constraints are not supported yet";
    else if (!m.nlp.pieces.empty())
        in.unsupported = "nonlinear formulas are not supported yet";
    return in;
}

}  // namespace

SolveInput to_solve_input(const Model &m)
{
    SolveInput in = flatten(m, {1.0});
    if (in.unsupported.empty() && m.nobjectives() > 1)
        in.unsupported = "problems with more than one objective are not supported yet";
    return in;
}

std::vector<LinearObjective> linear_objectives(const Model &m)
{
    std::vector<LinearObjective> objs;
    for (const Objective &o : m.objectives) {
        LinearObjective l;
        l.coef = o.coef;
        l.coef.resize(m.ncols(), 0.0);
        l.constant = o.constant;
        l.priority = o.priority;
        l.weight = o.weight;
        l.abstol = o.abstol;
        l.reltol = o.reltol;
        objs.push_back(std::move(l));
    }
    return objs;
}

SolveInput to_solve_input(const Model &m, const std::vector<double> &weights)
{
    return flatten(m, weights);
}

SolveJob make_job(const Model &m, bool matrix_in_store)
{
    SolveJob job;
    job.input = flatten(m, {1.0}, !matrix_in_store, true);
    job.store = std::make_unique<StoreSource>(m);
    job.input.source = job.store.get();
    if (m.nobjectives() > 1) {
        job.objectives = linear_objectives(m);
        if (job.input.unsupported.empty() && !m.objq.empty())
            job.input.unsupported =
                "a quadratic objective cannot be combined with further objectives";
    }
    return job;
}

void lend_store_rows(SolveJob &job, Model &m)
{
    static_cast<StoreSource &>(*job.store).allow_lending(m);
}

SolveOutput run_job(SolveJob &job, const SolveOptions &opt, std::vector<SolveOutput> &levels,
                    const LevelHooks &hooks)
{
    levels.clear();
    if (job.objectives.empty())
        return solve_releasing(job.input, opt);
    own_matrix(job.input);  // the levels are solved from the input's own arrays
    if (!job.input.unsupported.empty())
        return solve(job.input, opt);  // refused with the reason

    // A level that ends without a feasible point of its own (e.g. dual simplex stopped at an
    // iteration limit) must not lose the point the levels before it found: that point
    // satisfies every constraint and is kept as a feasible solution.
    std::vector<double> point;
    LevelHooks watched = hooks;
    watched.after = [&](int level, const SolveOutput &o) {
        if (o.has_x && (o.sol_status == kSolOptimal || o.sol_status == kSolFeasible))
            point = o.x;
        if (hooks.after)
            hooks.after(level, o);
    };
    SolveOutput out = solve_lexicographic(job.input, job.objectives, opt, levels, watched);
    // A multi-objective MIP stopped between levels is left presolved like any stopped MIP.
    if (!levels.empty() && out.solve_status == kSolveStopped && out.optimize_type == kOptimizeMip &&
        opt.presolve)
        out.presolved = true;
    // The whole solve's work counts are those of all its levels.
    if (levels.size() > 1) {
        out.simplex_iterations = out.barrier_iterations = out.nodes = 0;
        for (const SolveOutput &l : levels) {
            out.simplex_iterations += l.simplex_iterations;
            out.barrier_iterations += l.barrier_iterations;
            out.nodes += l.nodes;
        }
    }
    const bool lost = out.sol_status == kSolNotFound || out.sol_status == kSolInfeasible;
    if (out.error != 0 || !lost || point.empty())
        return out;

    out.has_x = true;
    out.x = std::move(point);
    fill_rows(job.input, out);
    out.objval = objective_at(job.input, out.x);  // the input holds objective 0
    out.sol_status = kSolFeasible;
    if (out.optimize_type == kOptimizeMip && out.solve_status == kSolveStopped)
        out.mip_status = kMipSolution;
    out.has_duals = out.has_primal_ray = out.has_dual_ray = false;  // they belong to no point
    return out;
}

}  // namespace krvn
