// Attribute values: counts come live from the model store, statuses and values from the
// output of the last solve.
#include "api/attributes.h"

#include "base/error.h"
#include "core/problem.h"
#include "krvn.h"
#include "search/node_events.h"
#include "slp/slp.h"
#include "slp/state.h"
#include "solve/mip_gap.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace krvn {
namespace {

// Rows having a row formula (pieces without a column).
int formula_rows(const Model &m)
{
    std::set<int> rows;
    for (const FormulaPiece &f : m.nlp.pieces)
        if (f.col < 0)
            rows.insert(f.row);
    return static_cast<int>(rows.size());
}

// Coefficient formulas (pieces with a column).
int formula_coefs(const Model &m)
{
    int n = 0;
    for (const FormulaPiece &f : m.nlp.pieces)
        n += f.col >= 0;
    return n;
}

// 1026: bit 1 loaded; bit 2 held presolved after a stopped MIP solve with presolve on (until
// postsolve, the next solve or a change); bit 4 a long operation is running.
int64_t presolve_state(const Problem &p)
{
    int64_t state = KRVN_PRESOLVESTATE_LOADED;
    if (p.results.presolved)
        state |= KRVN_PRESOLVESTATE_PRESOLVED;
    if (p.busy.load())
        state |= KRVN_PRESOLVESTATE_RUNNING;
    return state;
}

// Attributes a solve records (per level in a multi-objective solve). `found` is false for any
// other id.
int64_t recorded_int(const SolveOutput &o, int id, bool &found)
{
    found = true;
    switch (id) {
    case attr::lpstatus: return o.lp_status;
    case attr::mipstatus: return o.mip_status;
    case attr::solstatus: return o.sol_status;
    case attr::solvestatus: return o.solve_status;
    case attr::stopstatus: return o.stop_reason;
    case attr::optimizetypeused: return o.optimize_type;
    case attr::simplexiter: return o.simplex_iterations;
    case attr::bariter: return o.barrier_iterations;
    case attr::nodes: return o.nodes;
    case attr::mipsols: return o.mip_solutions;
    case attr::activenodes: return o.active_nodes;
    }
    found = false;
    return 0;
}

// Objective values of a solve that found no solution, by the objective sense (1 minimise,
// -1 maximise): an infeasible problem has no point better than +infinity (minimising), an
// unbounded one points to -infinity, and without any solution the value is the worst one, as
// a search without an incumbent reports it. A bound that nothing established is -infinity
// (minimising); a proven infeasible problem has the bound +infinity.
double worst(int sense)
{
    return sense * kInfinity;
}
double best(int sense)
{
    return -sense * kInfinity;
}

// Whether a record is a MIP search's: the MIP solvers', or the SLP's branch-and-bound over a
// nonlinear model's entities, which reports its incumbents as every MIP does.
bool mip_record(const SolveOutput &o)
{
    return o.optimize_type == kOptimizeMip ||
           (o.optimize_type == kOptimizeNlp && o.mip_status != kMipNotLoaded);
}

// The objective value of a record: its solution's value, or what its status tells.
double solution_value(const SolveOutput &o, int sense)
{
    switch (o.sol_status) {
    case kSolOptimal:
    case kSolFeasible: return o.objval;
    case kSolUnbounded: return best(sense);
    default: return worst(sense);  // infeasible, or no solution found (or no solve yet)
    }
}

// The LP or relaxation objective: an LP's value; for a MIP the root relaxation's bound.
double relaxation_value(const SolveOutput &o, int sense)
{
    if (!mip_record(o))
        return solution_value(o, sense);
    switch (o.lp_status) {
    case kLpOptimal: return o.lp_objval;
    case kLpInfeas: return worst(sense);
    case kLpUnbounded: return best(sense);
    default: return best(sense);  // the root was not solved: no bound
    }
}

// The best bound of a MIP solve; after any other solve the optimum, or what its status proves.
double bound_value(const SolveOutput &o, int sense)
{
    if (!mip_record(o)) {
        switch (o.sol_status) {
        case kSolOptimal: return o.objval;
        case kSolInfeasible: return worst(sense);
        default: return best(sense);  // unbounded, or nothing proven
        }
    }
    switch (o.mip_status) {
    case kMipInfeas: return worst(sense);
    case kMipUnbounded: return best(sense);
    case kMipNotLoaded: return best(sense);
    default: return std::fabs(o.best_bound) < kInfinity ? o.best_bound : best(sense);
    }
}

double recorded_double(const SolveOutput &o, int id, int sense, bool &found)
{
    found = true;
    switch (id) {
    case attr::lpobjval: return relaxation_value(o, sense);
    case attr::mipobjval: return mip_record(o) ? solution_value(o, sense) : worst(sense);
    case attr::bestbound: return bound_value(o, sense);
    case attr::objval: return solution_value(o, sense);
    case attr::mipgap: return o.mip_gap;
    case attr::solvetime: return o.solve_time;
    }
    found = false;
    return 0.0;
}

// The running MIP search whose state the problem's attributes report: its own solve's, or for a
// worker problem the solve it serves; null when no search runs.
const SearchTally *running_search(const Problem &p)
{
    const SearchTally *t = p.tally ? p.tally : p.stop_parent ? p.stop_parent->tally : nullptr;
    return t && t->running.load() ? t : nullptr;
}

// Counters of a running search. `found` is false for any other id.
int64_t running_int(const SearchTally &t, int id, bool &found)
{
    found = true;
    switch (id) {
    case attr::nodes: return t.nodes.load();
    case attr::mipsols: return t.solutions.load();
    case attr::activenodes: return t.active_nodes.load();
    case attr::simplexiter: return t.simplex_iterations.load();
    }
    found = false;
    return 0;
}

// Values of a running search (sense 1 minimise, -1 maximise): the incumbent's objective, the
// best bound, the relaxation of the node whose callbacks run (else of the last node solved)
// and the gap between the first two. `found` is false for any other id.
double running_double(const Problem &p, const SearchTally &t, int id, bool &found)
{
    const int sense = p.model.sense;
    const double incumbent = t.incumbent.load(), bound = t.bound.load();
    found = true;
    switch (id) {
    case attr::mipobjval:
    case attr::objval: return std::isnan(incumbent) ? worst(sense) : incumbent;
    case attr::bestbound: return std::isnan(bound) ? best(sense) : bound;
    case attr::lpobjval: {
        if (p.search && p.search->node)
            return p.search->node->objval;
        const double r = t.relaxation.load();
        return std::isnan(r) ? best(sense) : r;
    }
    case attr::mipgap:
        if (std::isnan(incumbent) || std::isnan(bound))
            return kInfinity;
        return relative_gap(incumbent, bound);
    }
    found = false;
    return 0.0;
}

// The record of multi-objective solve `solveidx`: its level, or the whole solve when it had
// no levels.
const SolveOutput &solve_record(const Problem &p, int solveidx)
{
    const Results &r = p.results;
    return r.levels.empty() ? r.last : r.levels[static_cast<size_t>(solveidx)];
}

}  // namespace

int solved_objectives(const Problem &p)
{
    return p.results.solved_objectives();
}

int64_t read_int_attribute(const Problem &p, const AttribDef &a)
{
    const Model &m = p.model;
    bool found = false;
    int64_t v = 0;
    if (const SearchTally *t = running_search(p)) {
        v = running_int(*t, a.id, found);
        if (found)
            return v;
    }
    // Results of the last solve stay readable after the problem changes.
    v = recorded_int(p.results.last, a.id, found);
    if (found)
        return v;
    switch (a.id) {
    case attr::rows:
    case attr::originalrows:
    case attr::inputrows:
    case attr::slackrows:
    case attr::knlp_originalrows: return m.nrows();
    case attr::cols:
    case attr::originalcols:
    case attr::inputcols:
    case attr::knlp_originalcols: return m.ncols();
    case attr::sets:
    case attr::originalsets: return m.nsets();
    case attr::setmembers: return m.nsetmembers();
    case attr::sparerows: return 0;
    case attr::presolvestate: return presolve_state(p);
    case attr::namelength: return m.namelength();
    case attr::qelems: return static_cast<int64_t>(m.objq.size());
    case attr::mipents: return m.nentities();
    case attr::probnamelength: return static_cast<int64_t>(p.name.size());
    case attr::qconstraints: return m.nqrows();
    case attr::pwlcons: return m.npwl();
    case attr::gencons: return m.ngencons();
    case attr::objectives: return m.nobjectives();
    case attr::solvedobjs: return solved_objectives(p);
    case attr::knlp_userfuncs: return static_cast<int64_t>(m.nlp.userfunc_names.size());
    case attr::knlp_formularows: return formula_rows(m);
    case attr::knlp_coefs: return formula_coefs(m);
    case attr::knlp_nlpstatus: return slp::nlp_result(p).status;
    case attr::knlp_iter: return slp::nlp_result(p).iterations;
    case attr::iissolstatus: return p.iis.status;
    // Operations not built yet report their initial state.
    case attr::knlp_status: return p.slp_state ? p.slp_state->status_bits : 0;
    }
    fail(kInternal, "attribute %s has no integer value", a.name);
}

double read_double_attribute(const Problem &p, const AttribDef &a)
{
    bool found = false;
    if (const SearchTally *t = running_search(p)) {
        const double v = running_double(p, *t, a.id, found);
        if (found)
            return v;
    }
    double v = recorded_double(p.results.last, a.id, p.model.sense, found);
    if (found)
        return v;
    switch (a.id) {
    case attr::objsense: return static_cast<double>(p.model.sense);
    case attr::knlp_objval:
        // The last solve's value when it was a nonlinear one, else no solution.
        return p.results.last.optimize_type == kOptimizeNlp
                   ? solution_value(p.results.last, p.model.sense)
                   : worst(p.model.sense);
    }
    fail(kInternal, "attribute %s has no double value", a.name);
}

std::string read_string_attribute(const Problem &p, const AttribDef &a)
{
    if (a.id == attr::probname)
        return p.name;
    fail(kInternal, "attribute %s has no string value", a.name);
}

int64_t read_int_attribute(const Problem &p, const AttribDef &a, int solveidx)
{
    bool found = false;
    int64_t v = recorded_int(solve_record(p, solveidx), a.id, found);
    return found ? v : read_int_attribute(p, a);
}

double read_double_attribute(const Problem &p, const AttribDef &a, int solveidx)
{
    bool found = false;
    double v = recorded_double(solve_record(p, solveidx), a.id, p.model.sense, found);
    return found ? v : read_double_attribute(p, a);
}

}  // namespace krvn
