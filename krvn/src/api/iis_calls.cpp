// C API of irreducible infeasible subsystems: searches (first, next, all), statistics, data
// with Farkas multipliers, isolations, printing and IIS files.
//
// A search works on the problem's continuous and integer content as the solve engine sees it
// (solve/iis.h); it runs without the pair lock like a solve, and keeps what it finds in
// Problem::iis until the problem changes or KRVNiisclear.
#include "api/iis_models.h"
#include "api/repair_models.h"
#include "api/solve_calls.h"
#include "base/text.h"
#include "controls/catalogue.h"
#include "core/callbacks.h"
#include "core/frame.h"
#include "core/problem.h"
#include "files/iis_file.h"
#include "krvn.h"
#include "solve/from_model.h"
#include "solve/repair.h"
#include "store/args.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

namespace krvn {
namespace {

constexpr int kMsgIis = 501;
constexpr double kViolationTol = 1e-7;

// Everything a search needs, copied out of the store under the lock. A problem that only the
// full solve handles (piecewise-linear and general constraints, quadratic rows, formulas) is
// searched over its model, every check solved as KRVNoptimize solves it (api/iis_models.h).
struct IisJob {
    SolveInput in;
    SolveOptions opt;
    std::unique_ptr<Model> model;  // the model route: a copy of the model
    std::unique_ptr<CopySolver> solver;

    IisSearch find(int mode, const IisScope &scope, const std::vector<int> &lifted,
                   const SolveOptions &o) const
    {
        return model ? find_model_iis(*model, mode, scope, lifted, *solver, o)
                     : find_iis(in, mode, scope, lifted, o);
    }
};

IisJob iis_job(Problem &p)
{
    IisJob job;
    job.in = to_solve_input(p.model, {1.0});
    if (!job.in.unsupported.empty()) {
        job.model = std::make_unique<Model>(p.model);
        job.solver = std::make_unique<CopySolver>(p);
        job.solver->caller_checks = true;
        // Checks and repairs over integer columns whose bounds are lifted end within it.
        job.solver->node_limit = kModelCheckNodes;
    }
    job.opt = options_from(p, Flags(), SolveKind::Relaxation, false);
    job.opt.output = false;
    job.opt.log = nullptr;
    return job;
}

IisScope scope_from(const Problem &p)
{
    const int64_t ops = p.controls.int_value(ctrl::iisops);
    IisScope s;
    s.use_bounds = (ops & KRVN_IISOPS_BOUNDS) != 0;
    s.use_rows = (ops & KRVN_IISOPS_ROWS) != 0;
    s.use_integrality = (ops & (KRVN_IISOPS_INTEGRALITY | KRVN_IISOPS_INTEGRALITY_OLD)) != 0;
    return s;
}

// The least total violation of the set's own rows and bounds (each violated side or bound
// costs its violation) and how many are violated there, by the repair of its subsystem.
template <class Repair>
void violation_stats(const Iis &iis, int nrows, int ncols, Repair &&repair, IisRecord &r)
{
    RepairSpec spec;
    spec.le_pref.assign(nrows, 0.0);
    spec.ge_pref.assign(nrows, 0.0);
    spec.lb_pref.assign(ncols, 0.0);
    spec.ub_pref.assign(ncols, 0.0);
    for (int i : iis.rows)
        spec.le_pref[i] = spec.ge_pref[i] = 1.0;
    for (size_t k = 0; k < iis.cols.size(); ++k)
        if (iis.bndtype[k] != 'I')
            (iis.bndtype[k] == 'U' ? spec.ub_pref : spec.lb_pref)[iis.cols[k]] = 1.0;
    const RepairResult rr = repair(spec);
    if (rr.status != 0)
        return;
    r.suminfeas = rr.penalty;
    for (int i : iis.rows)
        r.numinfeas += rr.row_viol[i] > kViolationTol;
    for (size_t k = 0; k < iis.cols.size(); ++k) {
        const int j = iis.cols[k];
        r.numinfeas += (iis.bndtype[k] == 'U' ? rr.ub_viol[j] : rr.lb_viol[j]) > kViolationTol;
    }
}

// The rows of a set as KRVNgetiisdata lists them: its rows (type letter the side, 'I' for an
// indicator row), then its sets (letter the set's type, '1' or '2'), its piecewise-linear
// constraints (letter 'W') and its general constraints ('X'), each by its own index.
struct ListedRow {
    int index;
    char type;
    double mult;
    int item;  // number of iis_items
};

std::vector<ListedRow> listed_rows(const Model &m, const Iis &iis)
{
    std::vector<ListedRow> rows;
    for (size_t k = 0; k < iis.rows.size(); ++k) {
        const int i = iis.rows[k];
        const bool indicator = !m.ind_col.empty() && m.ind_col[i] >= 0;
        rows.push_back({i, indicator ? 'I' : iis.rowside[k], iis.rowmult[k], i});
    }
    for (int k : iis.sets)
        rows.push_back({k, m.sets[k].type, 0.0, set_item(m.nrows(), m.ncols(), k)});
    for (int k : iis.pwl)
        rows.push_back({k, 'W', 0.0, pwl_item(m.nrows(), m.ncols(), k)});
    for (int k : iis.gencons)
        rows.push_back({k, 'X', 0.0, gencons_item(m.nrows(), m.ncols(), k)});
    return rows;
}

size_t listed_count(const Iis &iis)
{
    return iis.rows.size() + iis.sets.size() + iis.pwl.size() + iis.gencons.size();
}

// A set with its statistics; `proven`: its irreducibility, as the search found it.
IisRecord make_record(const IisJob &job, const IisScope &scope, Iis iis, bool proven)
{
    IisRecord r;
    r.proven = proven;
    const SolveInput &in = job.in;
    r.items = iis_items(iis, in.nrows, in.ncols);
    r.isorows.assign(listed_count(iis), -1);
    r.isocols.assign(iis.cols.size(), -1);
    SolveOptions quiet = job.opt;
    quiet.output = false;
    quiet.log = nullptr;
    if (job.model) {
        const Model sub = model_subsystem(*job.model, scope, iis);
        violation_stats(iis, in.nrows, in.ncols, [&](const RepairSpec &spec) {
            return repair_model(sub, spec, *job.solver, quiet);
        }, r);
    }
    else if (!iis.rows.empty() || !iis.cols.empty()) {
        const SolveInput sub = iis_subsystem(in, scope, iis);
        violation_stats(iis, in.nrows, in.ncols, [&](const RepairSpec &spec) {
            return repair_infeasibility(sub, spec, quiet);
        }, r);
    }
    r.iis = std::move(iis);
    return r;
}

// Runs `search` without the lock; turns its outcome into a record.
template <class Search>
IisSearch run_unlocked(Problem &p, Search &&search)
{
    Problem::Unlocked unlocked(p);
    return search();
}

// The status of a search that ended: completed when every set held is proven irreducible,
// else unfinished (an item kept for a check of a non-convex problem that found no point
// without proving there is none).
int ended_status(const IisResults &r)
{
    for (const IisRecord &rec : r.sets)
        if (!rec.proven)
            return KRVN_IISSOLSTATUS_UNFINISHED;
    return KRVN_IISSOLSTATUS_COMPLETED;
}

// Records a set found as the next entry (IIS 0 first); returns KRVNiisfirst's "found".
int found(Problem &p, IisRecord rec)
{
    IisResults &r = p.iis;
    r.sets.push_back(std::move(rec));
    r.niis = static_cast<int>(r.sets.size()) - 1;
    r.status = ended_status(r);
    const IisRecord &last = r.sets.back();
    p.log(1, kMsgIis, "IIS %d: %d rows, %d bounds, sum of infeasibilities %.10g", r.niis,
          static_cast<int>(listed_count(last.iis)), static_cast<int>(last.iis.cols.size()),
          last.suminfeas);
    if (!last.proven)
        p.log(1, kMsgIis,
              "IIS %d is not proven irreducible: a local solve found no point of a subset without "
              "proving that it has none",
              r.niis);
    return KRVN_IISSEARCH_FOUND;
}

// A search that a limit or an interrupt stopped reports why in stopstatus, as a stopped solve
// does.
int unfinished(Problem &p, const std::string &why, int stop_reason)
{
    p.iis.status = KRVN_IISSOLSTATUS_UNFINISHED;
    record_stop(p, stop_reason);
    p.log(1, kMsgIis, "IIS search unfinished: %s", why.c_str());
    return KRVN_IISSEARCH_FAILED;
}

// The first search: IIS 0, then (mode 1) one irreducible set. Returns the status of
// KRVNiisfirst.
int first(Problem &p, int mode)
{
    p.iis.clear();
    IisJob job = iis_job(p);
    IisScope scope = scope_from(p);
    record_stop(p, kStopNone);
    IisRecord zero, one;
    IisSearch s0, s1;
    TimeCheck check(p);
    check.attach(job.opt);
    {
        Problem::Unlocked unlocked(p);
        check.poll();
        s0 = job.find(0, scope, {}, job.opt);
        if (s0.status == 0) {
            zero = make_record(job, scope, std::move(s0.iis), s0.proven_irreducible);
            if (mode == 1) {
                s1 = job.find(1, scope, {}, job.opt);
                if (s1.status == 0)
                    one = make_record(job, scope, std::move(s1.iis), s1.proven_irreducible);
            }
        }
    }
    IisResults &r = p.iis;
    r.scope = scope;
    if (s0.status != 0) {  // a search ran and found nothing: 0 sets (and an empty IIS 0)
        r.niis = 0;
        r.sets.assign(1, IisRecord());
        if (s0.status != 1)
            return unfinished(p, s0.error, s0.stop_reason);
        r.exhausted = true;
        r.status = KRVN_IISSOLSTATUS_FEASIBLE;
        p.log(1, kMsgIis, "IIS search: the problem is feasible");
        return KRVN_IISSEARCH_NONE;
    }
    r.irreducible_zero = mode == 0;
    const int status = found(p, std::move(zero));
    if (mode == 0)
        return status;
    if (s1.status != 0)
        return unfinished(p, s1.error, s1.stop_reason);
    return found(p, std::move(one));
}

// Status of KRVNiisnext.
int next(Problem &p)
{
    IisResults &r = p.iis;
    if (r.niis < 0)
        fail(kState, "no IIS search has been started");
    if (r.exhausted)
        return KRVN_IISSEARCH_NONE;
    IisJob job = iis_job(p);
    const IisScope scope = r.scope;
    record_stop(p, kStopNone);
    std::vector<std::vector<int>> known;
    for (int k = 1; k <= r.niis; ++k)
        known.push_back(r.sets[k].items);
    IisRecord found_rec;
    TimeCheck check(p);
    check.attach(job.opt);
    const IisSearch s = run_unlocked(p, [&] {
        check.poll();
        IisSearch res;
        if (known.empty())
            res = job.find(1, scope, {}, job.opt);
        else if (job.model)
            res = next_iis(known, job.opt, [&](const std::vector<int> &lifted,
                                               const SolveOptions &o) {
                return job.find(1, scope, lifted, o);
            });
        else
            res = next_iis(job.in, scope, known, job.opt);
        if (res.status == 0)
            found_rec = make_record(job, scope, std::move(res.iis), res.proven_irreducible);
        return res;
    });
    if (s.status == 1) {
        r.exhausted = true;
        r.status = ended_status(r);
        p.log(1, kMsgIis, "IIS search: no further IIS (%d found)", r.niis);
        return KRVN_IISSEARCH_NONE;
    }
    if (s.status != 0)
        return unfinished(p, s.error, s.stop_reason);
    return found(p, std::move(found_rec));
}

const IisRecord &record(const Problem &p, int iis)
{
    if (p.iis.niis < 0)
        fail(kState, "no IIS search has been started");
    if (iis < 0 || iis > p.iis.niis)
        fail(kInvalid, "IIS index %d out of range [0,%d]", iis, p.iis.niis);
    return p.iis.sets[static_cast<size_t>(iis)];
}

void isolations(Problem &p, int iis)
{
    record(p, iis);
    IisRecord &r = p.iis.sets[static_cast<size_t>(iis)];
    const int nrows = p.model.nrows();
    auto isolated = [&](int item) {
        for (int k = 1; k <= p.iis.niis; ++k) {
            if (k == iis)
                continue;
            const std::vector<int> &other = p.iis.sets[static_cast<size_t>(k)].items;
            if (std::binary_search(other.begin(), other.end(), item))
                return 0;
        }
        return 1;
    };
    const std::vector<ListedRow> rows = listed_rows(p.model, r.iis);
    for (size_t k = 0; k < rows.size(); ++k)
        r.isorows[k] = static_cast<signed char>(isolated(rows[k].item));
    Iis one;  // a set of one bound or integrality, to number it
    for (size_t k = 0; k < r.iis.cols.size(); ++k) {
        one.cols.assign(1, r.iis.cols[k]);
        one.bndtype.assign(1, r.iis.bndtype[k]);
        const int item = iis_items(one, nrows, p.model.ncols())[0];
        r.isocols[k] = static_cast<signed char>(isolated(item));
    }
}

void print(Problem &p, int iis)
{
    const IisRecord &r = record(p, iis);
    const Model &m = p.model;
    p.log(1, kMsgIis, "IIS %d: %d rows, %d bounds", iis, static_cast<int>(listed_count(r.iis)),
          static_cast<int>(r.iis.cols.size()));
    // Only a set found with LP checks has multipliers that certify it; a set of MIP or
    // nonlinear checks has none to print.
    const bool mult = r.iis.has_multipliers;
    auto multiplier = [&](double v) {
        char text[48] = "";
        if (mult)
            std::snprintf(text, sizeof text, ", multiplier %.10g", v);
        return std::string(text);
    };
    for (size_t k = 0; k < r.iis.rows.size(); ++k) {
        const int i = r.iis.rows[k];
        const char side = r.iis.rowside[k];
        const double rhs = m.rowtype[i] == 'R' && side == 'G' ? m.rhs[i] - m.range[i] : m.rhs[i];
        p.log(1, kMsgIis, "  row %s (%d) %c %.10g%s", m.name_of(1, i).c_str(), i, side, rhs,
              multiplier(r.iis.rowmult[k]).c_str());
    }
    for (int k : r.iis.sets)
        p.log(1, kMsgIis, "  set %s (%d) of type %c", m.name_of(kSetNames, k).c_str(), k,
              m.sets[k].type);
    for (int k : r.iis.pwl)
        p.log(1, kMsgIis, "  piecewise-linear constraint %s (%d)", m.name_of(kPwlNames, k).c_str(),
              k);
    for (int k : r.iis.gencons)
        p.log(1, kMsgIis, "  general constraint %s (%d)", m.name_of(kGenConsNames, k).c_str(), k);
    for (size_t k = 0; k < r.iis.cols.size(); ++k) {
        const int j = r.iis.cols[k];
        if (r.iis.bndtype[k] == 'I') {
            p.log(1, kMsgIis, "  integrality of %s (%d)", m.name_of(2, j).c_str(), j);
            continue;
        }
        const bool upper = r.iis.bndtype[k] == 'U';
        // A semi-continuous or semi-integer column's lower bound: 0 or at least its limit (only
        // the larger of its bound and limit when 0 is not apart from the rest).
        const bool semi = m.coltype[j] == 'S' || m.coltype[j] == 'R';
        const bool zero_apart = semi && m.lb[j] <= 0.0 && m.limit[j] > 0.0;
        const double lower = semi ? std::max(m.lb[j], m.limit[j]) : m.lb[j];
        p.log(1, kMsgIis, "  %s bound of %s (%d) %.10g%s%s", upper ? "upper" : "lower",
              m.name_of(2, j).c_str(), j, upper ? m.ub[j] : lower,
              !upper && zero_apart ? " or 0" : "", multiplier(r.iis.colmult[k]).c_str());
    }
}

// The statistics of entries 0 .. niis, at most `cap` of each array.
void status_arrays(const Problem &p, int cap, int *nrows, int *ncols, double *suminfeas,
                   int *numinfeas)
{
    const int n = std::min(cap, p.iis.niis + 1);
    for (int k = 0; k < n; ++k) {
        const IisRecord &r = p.iis.sets[static_cast<size_t>(k)];
        if (nrows)
            nrows[k] = static_cast<int>(listed_count(r.iis));
        if (ncols)
            ncols[k] = static_cast<int>(r.iis.cols.size());
        if (suminfeas)
            suminfeas[k] = r.suminfeas;
        if (numinfeas)
            numinfeas[k] = r.numinfeas;
    }
}

int capacity(int64_t size)
{
    return static_cast<int>(std::min<int64_t>(size, INT_MAX));
}

void iis_data(Problem &p, int iis, int *nrows, int *ncols, int *rowind, int64_t nrowind,
              int *colind, int64_t ncolind, char *contype, int64_t ncontype, char *bndtype,
              int64_t nbndtype, double *duals, int64_t nduals, double *djs, int64_t ndjs,
              signed char *isorows, int64_t nisorows, signed char *isocols, int64_t nisocols)
{
    output("rowind", rowind, nrowind);
    output("colind", colind, ncolind);
    output("contype", contype, ncontype);
    output("bndtype", bndtype, nbndtype);
    output("duals", duals, nduals);
    output("djs", djs, ndjs);
    output("isolationrows", isorows, nisorows);
    output("isolationcols", isocols, nisocols);
    const IisRecord &r = record(p, iis);
    const std::vector<ListedRow> rows = listed_rows(p.model, r.iis);
    const int64_t nr = static_cast<int64_t>(rows.size());
    const int64_t nc = static_cast<int64_t>(r.iis.cols.size());
    for (int64_t k = 0; k < nr; ++k) {
        if (k < nrowind)
            rowind[k] = rows[k].index;
        if (k < ncontype)
            contype[k] = rows[k].type;
        if (k < nduals)
            duals[k] = rows[k].mult;
        if (k < nisorows)
            isorows[k] = r.isorows[k];
    }
    for (int64_t k = 0; k < nc; ++k) {
        if (k < ncolind)
            colind[k] = r.iis.cols[k];
        if (k < nbndtype)
            bndtype[k] = r.iis.bndtype[k];
        if (k < ndjs)
            djs[k] = r.iis.colmult[k];
        if (k < nisocols)
            isocols[k] = r.isocols[k];
    }
    if (nrows)
        *nrows = static_cast<int>(nr);
    if (ncols)
        *ncols = static_cast<int>(nc);
}

}  // namespace
}  // namespace krvn

using namespace krvn;

extern "C" {

int KRVNiisclear(KRVNprob prob)
{
    return problem_call(prob, "KRVNiisclear", Access::Change, [](Problem &p) { p.iis.clear(); });
}

int KRVNiisfirst(KRVNprob prob, int mode, int *status)
{
    return problem_call(prob, "KRVNiisfirst", Access::LongOp, [&](Problem &p) {
        if (mode != 0 && mode != 1)
            fail(kInvalid, "mode %d is not 0 or 1", mode);
        const int s = first(p, mode);
        if (status)
            *status = s;
    });
}

int KRVNiisnext(KRVNprob prob, int *status)
{
    return problem_call(prob, "KRVNiisnext", Access::LongOp, [&](Problem &p) {
        const int s = next(p);
        if (status)
            *status = s;
    });
}

int KRVNiisall(KRVNprob prob)
{
    return problem_call(prob, "KRVNiisall", Access::LongOp, [](Problem &p) {
        const int64_t maxiis = p.controls.int_value(ctrl::maxiis);
        const int limit = maxiis < 0 ? INT_MAX : static_cast<int>(maxiis);
        int s = first(p, limit > 0 ? 1 : 0);
        while (s == KRVN_IISSEARCH_FOUND && p.iis.niis < limit) {
            if (p.stop_requested()) {
                unfinished(p, "interrupted", p.stop_request.load());
                return;
            }
            s = next(p);
        }
        if (s != KRVN_IISSEARCH_FAILED && p.iis.niis >= 0)
            p.log(1, kMsgIis, "IIS search: %d IIS found", p.iis.niis);
    });
}

int KRVNiisprint(KRVNprob prob, int iis)
{
    return problem_call(prob, "KRVNiisprint", Access::Query, [&](Problem &p) { print(p, iis); });
}

int KRVNiisisolations(KRVNprob prob, int iis)
{
    return problem_call(prob, "KRVNiisisolations", Access::Change,
                        [&](Problem &p) { isolations(p, iis); });
}

int KRVNiiswrite(KRVNprob prob, int iis, const char *filename, int filetype, const char *flags)
{
    return problem_call(prob, "KRVNiiswrite", Access::Query, [&](Problem &p) {
        if (filetype != 0 && filetype != 1)
            fail(kInvalid, "file type %d is not 0 or 1", filetype);
        const IisRecord &r = record(p, iis);
        files::write_iis(p, r, filename, filetype, flags ? flags : "");
    });
}

int KRVNiisstatus_witharraysizes(KRVNprob prob, int *niis, int *nrows, int64_t nnrows, int *ncols,
                                 int64_t nncols, double *suminfeas, int64_t nsuminfeas,
                                 int *numinfeas, int64_t nnuminfeas)
{
    return problem_call(prob, "KRVNiisstatus_witharraysizes", Access::Query, [&](Problem &p) {
        output("nrows", nrows, nnrows);
        output("ncols", ncols, nncols);
        output("suminfeas", suminfeas, nsuminfeas);
        output("numinfeas", numinfeas, nnuminfeas);
        status_arrays(p, capacity(nnrows), nrows, nullptr, nullptr, nullptr);
        status_arrays(p, capacity(nncols), nullptr, ncols, nullptr, nullptr);
        status_arrays(p, capacity(nsuminfeas), nullptr, nullptr, suminfeas, nullptr);
        status_arrays(p, capacity(nnuminfeas), nullptr, nullptr, nullptr, numinfeas);
        if (niis)
            *niis = p.iis.niis;
    });
}

int KRVNiisstatus(KRVNprob prob, int *count, int *nrows, int *ncols, double *suminfeas,
                  int *numinfeas)
{
    return problem_call(prob, "KRVNiisstatus", Access::Query, [&](Problem &p) {
        if (!count)
            fail(kInvalid, "'count' is NULL");
        if (!nrows && !ncols && !suminfeas && !numinfeas) {
            *count = p.iis.niis;
            return;
        }
        if (*count < 0)
            fail(kInvalid, "capacity %d is negative", *count);
        const int written = std::max(0, std::min(*count, p.iis.niis + 1));
        status_arrays(p, written, nrows, ncols, suminfeas, numinfeas);
        *count = written;
    });
}

int KRVNgetiisdata_witharraysizes(KRVNprob prob, int iis, int *nrows, int *ncols, int *rowind,
                                  int64_t nrowind, int *colind, int64_t ncolind, char *contype,
                                  int64_t ncontype, char *bndtype, int64_t nbndtype, double *duals,
                                  int64_t nduals, double *djs, int64_t ndjs, signed char *isorows,
                                  int64_t nisorows, signed char *isocols, int64_t nisocols)
{
    return problem_call(prob, "KRVNgetiisdata_witharraysizes", Access::Query, [&](Problem &p) {
        iis_data(p, iis, nrows, ncols, rowind, nrowind, colind, ncolind, contype, ncontype, bndtype,
                 nbndtype, duals, nduals, djs, ndjs, isorows, nisorows, isocols, nisocols);
    });
}

// The plain form: every array given has room for the whole set.
int KRVNgetiisdata(KRVNprob prob, int iis, int *nrows, int *ncols, int *rowind, int *colind,
                   char *contype, char *bndtype, double *duals, double *djs, signed char *isorows,
                   signed char *isocols)
{
    return problem_call(prob, "KRVNgetiisdata", Access::Query, [&](Problem &p) {
        const IisRecord &r = record(p, iis);
        const int64_t nr = static_cast<int64_t>(listed_count(r.iis));
        const int64_t nc = static_cast<int64_t>(r.iis.cols.size());
        auto n = [](const void *a, int64_t count) { return a ? count : 0; };
        iis_data(p, iis, nrows, ncols, rowind, n(rowind, nr), colind, n(colind, nc), contype,
                 n(contype, nr), bndtype, n(bndtype, nc), duals, n(duals, nr), djs, n(djs, nc),
                 isorows, n(isorows, nr), isocols, n(isocols, nc));
    });
}

}  // extern "C"
