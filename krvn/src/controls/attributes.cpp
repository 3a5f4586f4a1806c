// Attribute values: counts come live from the model store, statuses and values from the
// output of the last solve.
#include "attributes.h"

#include <set>

#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "slp/slp.h"
#include "slp/state.h"

namespace krvn {
namespace {

// Rows having a row formula (pieces without a column).
int formula_rows(const Model &m) {
    std::set<int> rows;
    for (const FormulaPiece &f : m.nlp.pieces)
        if (f.col < 0) rows.insert(f.row);
    return static_cast<int>(rows.size());
}

// Coefficient formulas (pieces with a column).
int formula_coefs(const Model &m) {
    int n = 0;
    for (const FormulaPiece &f : m.nlp.pieces) n += f.col >= 0;
    return n;
}

// 1026: bit 1 loaded; bit 2 held presolved after a stopped MIP solve with presolve on (until
// postsolve, the next solve or a change); bit 4 a long operation is running.
int64_t presolve_state(const Problem &p) {
    int64_t state = KRVN_PRESOLVESTATE_LOADED;
    if (p.results.presolved) state |= KRVN_PRESOLVESTATE_PRESOLVED;
    if (p.busy.load()) state |= KRVN_PRESOLVESTATE_RUNNING;
    return state;
}

// Attributes a solve records (per level in a multi-objective solve). `found` is false for any
// other id.
int64_t recorded_int(const SolveOutput &o, int id, bool &found) {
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
    }
    found = false;
    return 0;
}

double recorded_double(const SolveOutput &o, int id, bool &found) {
    found = true;
    switch (id) {
    case attr::lpobjval: return o.lp_objval;
    // A nonlinear MIP (an SLP branch-and-bound) reports its incumbent as every MIP does.
    case attr::mipobjval:
        return o.optimize_type == kOptimizeMip ||
                       (o.optimize_type == kOptimizeNlp && o.mip_status != kMipNotLoaded)
                   ? o.objval
                   : 0.0;
    case attr::bestbound: return o.best_bound;
    case attr::objval: return o.objval;
    case attr::mipgap: return o.mip_gap;
    case attr::solvetime: return o.solve_time;
    }
    found = false;
    return 0.0;
}

// The record of multi-objective solve `solveidx`: its level, or the whole solve when it had
// no levels.
const SolveOutput &solve_record(const Problem &p, int solveidx) {
    const Results &r = p.results;
    return r.levels.empty() ? r.last : r.levels[static_cast<size_t>(solveidx)];
}

}  // namespace

int solved_objectives(const Problem &p) { return p.results.solved_objectives(); }

int64_t read_int_attribute(const Problem &p, const AttribDef &a) {
    const Model &m = p.model;
    // Results of the last solve stay readable after the problem changes.
    bool found = false;
    int64_t v = recorded_int(p.results.last, a.id, found);
    if (found) return v;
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
    case attr::activenodes: return 0;
    case attr::knlp_nlpstatus: return slp::nlp_result(p).status;
    case attr::knlp_iter: return slp::nlp_result(p).iterations;
    case attr::iissolstatus: return p.iis.status;
    // Operations not built yet report their initial state.
    case attr::knlp_status: return p.slp_state ? p.slp_state->status_bits : 0;
    }
    fail(kInternal, "attribute %s has no integer value", a.name);
}

double read_double_attribute(const Problem &p, const AttribDef &a) {
    bool found = false;
    double v = recorded_double(p.results.last, a.id, found);
    if (found) return v;
    switch (a.id) {
    case attr::objsense: return static_cast<double>(p.model.sense);
    case attr::knlp_objval: return slp::nlp_result(p).objval;
    }
    fail(kInternal, "attribute %s has no double value", a.name);
}

std::string read_string_attribute(const Problem &p, const AttribDef &a) {
    if (a.id == attr::probname) return p.name;
    fail(kInternal, "attribute %s has no string value", a.name);
}

int64_t read_int_attribute(const Problem &p, const AttribDef &a, int solveidx) {
    bool found = false;
    int64_t v = recorded_int(solve_record(p, solveidx), a.id, found);
    return found ? v : read_int_attribute(p, a);
}

double read_double_attribute(const Problem &p, const AttribDef &a, int solveidx) {
    bool found = false;
    double v = recorded_double(solve_record(p, solveidx), a.id, found);
    return found ? v : read_double_attribute(p, a);
}

}  // namespace krvn
