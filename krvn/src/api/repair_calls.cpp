// C API of infeasibility repair: KRVNrepairinfeas (one preference per kind of item) and the
// weighted forms with a preference (and optionally a cap) per row side and bound.
//
// The penalty problem is solved by solve/repair.h without the pair lock (for content only the
// full solve handles and for the quadratic row of a second phase, by api/repair_models.h); its
// point becomes the problem's current solution (SolStatus feasible) when the relaxed problem
// was solved.
#include "api/repair_models.h"
#include "api/solve_calls.h"
#include "base/text.h"
#include "core/callbacks.h"
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "solve/from_model.h"
#include "solve/repair.h"
#include "store/args.h"

#include <cmath>
#include <memory>
#include <string>

namespace krvn {
namespace {

// Which kinds of item the flags let be relaxed: "" or 'n' all, 'r' rows only, 'b' bounds only.
struct Relaxable {
    // Both kinds start as relaxable, and a flag works by switching off the other kind. An empty
    // flag string therefore allows both.
    bool rows = true;
    bool bounds = true;
};

Relaxable relaxable(const char *flags)
{
    Relaxable r;
    // NULL is read as an empty string. The letter 'n' changes nothing, so "nr" means the same as
    // "r", and repeated letters do no harm.
    for (const char *c = flags ? flags : ""; *c; ++c) {
        switch (*c) {
        case 'n': break;
        case 'r': r.bounds = false; break;
        case 'b': r.rows = false; break;
        default: fail(kInvalid, "unknown flag '%s'", utf8_char(c).c_str());
        }
    }
    // With both letters given, each has switched off the other's kind and nothing would be left to
    // relax, so "rb" is an error and not a way to ask for both.
    if (!r.rows && !r.bounds)
        fail(kInvalid, "flags 'r' and 'b' exclude each other");
    return r;
}

void check_value(const char *what, double v)
{
    // NaN needs its own test because NaN < 0 is false. Infinity passes, for preferences, caps and
    // delta alike.
    if (std::isnan(v) || v < 0)
        fail(kInvalid, "%s %g is not a number >= 0", what, v);
}

// A per-row or per-column array: NULL (all 0) or at least n non-negative numbers.
std::vector<double> per_item(const char *what, const double *a, int64_t size, int n,
                             bool zero = false)
{
    if (!optional_input(what, a, size, n))
        return {};
    std::vector<double> v(a, a + n);
    for (double d : v)
        check_value(what, d);
    // The values are cleared after they were checked, so a negative preference is an error even
    // for a kind of item that the flags exclude.
    if (zero)
        v.assign(n, 0.0);
    return v;
}

// One letter argument as text for an error message.
std::string letter(char c)
{
    // Printable ASCII is shown as it is, and other bytes as hexadecimal, so a tab appears as \x09.
    // The mask keeps a negative char from being printed as a wide number.
    const char s[2] = {c, 0};
    return static_cast<unsigned char>(c) < 0x80 && c >= 0x20 ? std::string(s)
                                                             : format("\\x%02x", c & 0xff);
}

char phase_letter(char phase2)
{
    if (phase2 != 'n' && phase2 != 'o')
        fail(kInvalid, "phase2 '%s' is not 'n' or 'o'", letter(phase2).c_str());
    return phase2;
}

// Runs the repair described by `spec` on p and stores its point. Returns the repair status;
// a repair that a limit or an interrupt stopped reports why in stopstatus.
int repair(Problem &p, RepairSpec spec)
{
    SolveInput in = to_solve_input(p.model, {1.0});
    // Content only the full solve handles, and the quadratic row of a second phase: the
    // penalty problem of the model itself, solved as KRVNoptimize solves it.
    std::unique_ptr<Model> model;
    std::unique_ptr<CopySolver> solver;
    // The model is copied because the solve below runs with the lock released, when the problem's
    // own model may be changed by others. On the ordinary path `in` already holds the input, and
    // no copy is made.
    if (!in.unsupported.empty() || second_phase_needs_quadratic_row(spec)) {
        model = std::make_unique<Model>(p.model);
        solver = std::make_unique<CopySolver>(p);
        solver->caller_checks = true;
    }
    const bool mip = p.model.is_mip();
    SolveOptions opt = options_from(p, Flags(), SolveKind::Auto, mip);
    TimeCheck check(p);
    check.attach(opt);
    RepairResult res;
    int stop = kStopNone;
    {
        // The lock is given up for this block and is held again after its closing brace. The
        // input, options and solver are prepared before it and the results stored after it, so new
        // code that reads or changes p's data belongs outside.
        Problem::Unlocked unlocked(p);
        // A stop that is already pending is noticed before any work starts, and the repair then
        // reports stopped without calling a solver.
        stop = check.poll();
        if (stop != kStopNone)
            res.status = KRVN_REPAIR_STOPPED;
        else if (model)
            res = repair_model(*model, spec, *solver, opt);
        else
            res = repair_infeasibility(in, spec, opt);
    }
    // If the poll did not stop the run, the reason comes from the solver, or from the problem's
    // stop request when the solver names none. A solver error is left out, since it is not a stop
    // by limit or interrupt.
    if (res.status == KRVN_REPAIR_STOPPED && res.out.error == 0 && stop == kStopNone)
        stop = res.out.stop_reason != kStopNone ? res.out.stop_reason : p.stop_request.load();
    const int error = res.out.error;
    // These two errors make the call itself fail, before any result is stored. Other errors go on,
    // and when there is no point their text ends up in the log line below.
    if (error == kInvalid || error == kUnsupported)
        fail(error, "%s", res.out.error_text.c_str());
    // Results are replaced just when there is a point, so a repair that ends without one leaves
    // the stored results alone and logs the reason.
    if (res.out.has_x) {  // solved, second phase failed, or stopped before it
        p.results.store(std::move(res.out));
    }
    else {
        p.log(1, 511, "infeasibility repair: %s",
              res.status == KRVN_REPAIR_INFEASIBLE  ? "the relaxed problem is infeasible"
              : res.status == KRVN_REPAIR_UNBOUNDED ? "the relaxed problem is unbounded"
              : !res.out.error_text.empty()         ? res.out.error_text.c_str()
                                                    : "stopped");
    }
    // This also runs after a repair that was not stopped, and then passes kStopNone so that no
    // stop reason is recorded for it.
    record_stop(p, res.status == KRVN_REPAIR_STOPPED ? stop : kStopNone);
    return res.status;
}

// The weighted forms: arrays per row (upper side, lower side) and column (lower, upper bound).
int weighted(Problem &p, const double *const pref[4], const int64_t pref_size[4],
             const double *const cap[4], const int64_t cap_size[4], char phase2, double delta,
             const char *flags)
{
    // All the four-element arrays here share one order: upper row sides, lower row sides, lower
    // bounds, upper bounds. The loop pairs them by position, so a change of order in one needs the
    // same change in the others.
    static const char *const pref_names[4] = {"lepref", "gepref", "lbpref", "ubpref"};
    static const char *const cap_names[4] = {"lerelax", "gerelax", "lbrelax", "ubrelax"};
    const Relaxable r = relaxable(flags);
    RepairSpec spec;
    spec.second_phase = phase_letter(phase2) == 'o';
    check_value("delta", delta);
    spec.delta = delta;
    const int n[4] = {p.model.nrows(), p.model.nrows(), p.model.ncols(), p.model.ncols()};
    std::vector<double> *prefs[4] = {&spec.le_pref, &spec.ge_pref, &spec.lb_pref, &spec.ub_pref};
    std::vector<double> *caps[4] = {&spec.le_cap, &spec.ge_cap, &spec.lb_cap, &spec.ub_cap};
    for (int k = 0; k < 4; ++k) {
        // Positions 0 and 1 are row sides, 2 and 3 are bounds. With flags "r" the bound
        // preferences are set to 0, while the caps are passed on as given, since this switch is
        // applied to preferences alone.
        const bool off = k < 2 ? !r.rows : !r.bounds;
        *prefs[k] = per_item(pref_names[k], pref[k], pref_size[k], n[k], off);
        *caps[k] = per_item(cap_names[k], cap[k], cap_size[k], n[k]);
    }
    return repair(p, std::move(spec));
}

}  // namespace
}  // namespace krvn

using namespace krvn;

extern "C" {

int KRVNrepairinfeas(KRVNprob prob, int *status, char penalty, char phase2, char flags,
                     double lepref, double gepref, double lbpref, double ubpref, double delta)
{
    return problem_call(prob, "KRVNrepairinfeas", Access::LongOp, [&](Problem &p) {
        if (penalty != 'c' && penalty != 'q')
            fail(kInvalid, "penalty '%s' is not 'c' or 'q'", letter(penalty).c_str());
        // The flag is a single character here, so there is no empty form and 'n' has to be given
        // to relax both kinds.
        if (flags != 'n' && flags != 'r' && flags != 'b')
            fail(kInvalid, "flags '%s' is not 'n', 'r' or 'b'", letter(flags).c_str());
        // The character is made into a one-letter string so that relaxable() interprets the flags
        // for this form and the weighted ones alike.
        const char fl[2] = {flags, 0};
        const Relaxable r = relaxable(fl);
        RepairSpec spec;
        spec.quadratic = penalty == 'q';
        spec.second_phase = phase_letter(phase2) == 'o';
        const double given[4] = {lepref, gepref, lbpref, ubpref};
        static const char *const names[4] = {"lepref", "gepref", "lbpref", "ubpref"};
        // All four preferences are checked, including those that the flags are about to replace by
        // 0.
        for (int k = 0; k < 4; ++k)
            check_value(names[k], given[k]);
        check_value("delta", delta);
        spec.delta = delta;
        const int nrows = p.model.nrows(), ncols = p.model.ncols();
        // One number per kind is spread over all rows or columns, which gives repair() the same
        // per-item form as the weighted calls. With flags 'r' and lbpref 5, each lower bound still
        // gets 0.
        spec.le_pref.assign(nrows, r.rows ? lepref : 0.0);
        spec.ge_pref.assign(nrows, r.rows ? gepref : 0.0);
        spec.lb_pref.assign(ncols, r.bounds ? lbpref : 0.0);
        spec.ub_pref.assign(ncols, r.bounds ? ubpref : 0.0);
        const int s = repair(p, std::move(spec));
        // The status is written after repair() has returned normally. If a check or the solve
        // makes the call fail, the caller's variable keeps its old content.
        if (status)
            *status = s;
    });
}

int KRVNrepairweightedinfeas_witharraysizes(KRVNprob prob, int *status, const double *lepref,
                                            int64_t nlepref, const double *gepref, int64_t ngepref,
                                            const double *lbpref, int64_t nlbpref,
                                            const double *ubpref, int64_t nubpref, char phase2,
                                            double delta, const char *flags)
{
    return problem_call(prob, "KRVNrepairweightedinfeas", Access::LongOp, [&](Problem &p) {
        const double *pref[4] = {lepref, gepref, lbpref, ubpref};
        const int64_t size[4] = {nlepref, ngepref, nlbpref, nubpref};
        // This form has no caps, so weighted() receives null arrays of size 0 and the cap vectors
        // of the spec stay empty.
        const double *cap[4] = {nullptr, nullptr, nullptr, nullptr};
        const int64_t none[4] = {0, 0, 0, 0};
        const int s = weighted(p, pref, size, cap, none, phase2, delta, flags);
        if (status)
            *status = s;
    });
}

int KRVNrepairweightedinfeas(KRVNprob prob, int *status, const double *lepref, const double *gepref,
                             const double *lbpref, const double *ubpref, char phase2, double delta,
                             const char *flags)
{
    return problem_call(prob, "KRVNrepairweightedinfeas", Access::LongOp, [&](Problem &p) {
        const int nr = p.model.nrows(), nc = p.model.ncols();
        const double *pref[4] = {lepref, gepref, lbpref, ubpref};
        // Lengths are taken from the model, so a non-NULL array must hold one entry per row or per
        // column. The dimensions are read inside the call frame, where p is available.
        const int64_t size[4] = {sized(lepref, nr), sized(gepref, nr), sized(lbpref, nc),
                                 sized(ubpref, nc)};
        const double *cap[4] = {nullptr, nullptr, nullptr, nullptr};
        const int64_t none[4] = {0, 0, 0, 0};
        const int s = weighted(p, pref, size, cap, none, phase2, delta, flags);
        if (status)
            *status = s;
    });
}

int KRVNrepairweightedinfeasbounds_witharraysizes(
    KRVNprob prob, int *status, const double *lepref, int64_t nlepref, const double *gepref,
    int64_t ngepref, const double *lbpref, int64_t nlbpref, const double *ubpref, int64_t nubpref,
    const double *lerelax, int64_t nlerelax, const double *gerelax, int64_t ngerelax,
    const double *lbrelax, int64_t nlbrelax, const double *ubrelax, int64_t nubrelax, char phase2,
    double delta, const char *flags)
{
    return problem_call(prob, "KRVNrepairweightedinfeasbounds", Access::LongOp, [&](Problem &p) {
        const double *pref[4] = {lepref, gepref, lbpref, ubpref};
        const int64_t psize[4] = {nlepref, ngepref, nlbpref, nubpref};
        // The caps use the same order as the preferences, and each has its own length. Any of them
        // may be NULL on its own, which leaves that vector empty.
        const double *cap[4] = {lerelax, gerelax, lbrelax, ubrelax};
        const int64_t csize[4] = {nlerelax, ngerelax, nlbrelax, nubrelax};
        const int s = weighted(p, pref, psize, cap, csize, phase2, delta, flags);
        if (status)
            *status = s;
    });
}

int KRVNrepairweightedinfeasbounds(KRVNprob prob, int *status, const double *lepref,
                                   const double *gepref, const double *lbpref, const double *ubpref,
                                   const double *lerelax, const double *gerelax,
                                   const double *lbrelax, const double *ubrelax, char phase2,
                                   double delta, const char *flags)
{
    return problem_call(prob, "KRVNrepairweightedinfeasbounds", Access::LongOp, [&](Problem &p) {
        const int nr = p.model.nrows(), nc = p.model.ncols();
        const double *pref[4] = {lepref, gepref, lbpref, ubpref};
        const int64_t psize[4] = {sized(lepref, nr), sized(gepref, nr), sized(lbpref, nc),
                                  sized(ubpref, nc)};
        const double *cap[4] = {lerelax, gerelax, lbrelax, ubrelax};
        // Row caps are measured by the row count and bound caps by the column count, matching the
        // preference lengths above.
        const int64_t csize[4] = {sized(lerelax, nr), sized(gerelax, nr), sized(lbrelax, nc),
                                  sized(ubrelax, nc)};
        const int s = weighted(p, pref, psize, cap, csize, phase2, delta, flags);
        if (status)
            *status = s;
    });
}

}  // extern "C"
