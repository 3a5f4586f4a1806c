// Filling and emptying the multistart pool: KRVNmsaddjob_witharraysizes, KRVNmsaddpreset,
// KRVNmsaddcustompreset_witharraysizes, KRVNmsclear and their companion forms.
//
// Jobs are made when they are added: a column given without a value, and every column a
// preset varies, gets its random starting value then (uniform in its bounds, [-100, 100] for
// an infinite side; stream k of the seed `randomseed` for the k-th draw of the problem), so a
// pool runs the same jobs however many threads solve them.
#include "base/text.h"
#include "controls/catalogue.h"
#include "controls/control_values.h"
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "multistart/pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <set>

namespace krvn {
namespace {

constexpr double kHalfWidth = 100.0;  // random values of an unbounded side lie within this

// Callers pass these numbers as plain ints, and add_jobs takes 0 to kRandomAndControls as the
// valid range. A preset added after the last one needs that upper bound moved and the "(0 to 4)"
// messages changed.
enum Preset : int {
    kRandomAll = 0,         // random initial values for every column
    kRandomNonlinear = 1,   // random initial values for the columns in nonlinear terms
    kLatinHypercube = 2,    // Latin-hypercube points over every column
    kControlVariation = 3,  // step bound, penalty and LP method varied
    kRandomAndControls = 4  // presets 1 and 3 together
};

// The base settings of a job as the caller gave them, validated.
struct Base {
    // Runs in parallel with values: entry i of both belongs to one column. read_point refuses a
    // repeated column, so an index occurs at most once.
    std::vector<int> cols;
    // NaN is free to serve as the mark because read_point refuses a given value that is not
    // finite.
    std::vector<double> values;  // NaN: random
    std::vector<std::pair<int, int64_t>> ints;
    std::vector<std::pair<int, double>> dbls;
};

// Tests a caller's array against the count that will be read from it. With need 3, a size of 2
// fails and a size of 5 passes, the surplus being ignored. With need 0 the array may be NULL, but
// a negative size still fails.
void check_size(const char *name, int64_t size, int64_t need, const void *array)
{
    // Has to come first: a need of -1 with size 0 would pass both tests below.
    if (need < 0)
        fail(kInvalid, "negative count for '%s'", name);
    if (need > 0 && !array)
        fail(kInvalid, "'%s' is NULL but %lld entries are needed", name,
             static_cast<long long>(need));
    if (size < need)
        fail(kInvalid, "size of '%s' (%lld) is smaller than required (%lld)", name,
             static_cast<long long>(size), static_cast<long long>(need));
}

// Initial point: colind NULL takes columns 0..ncols-1, initial NULL makes them random.
void read_point(const Problem &p, int ncols, const int *colind, int64_t ncolind,
                const double *initial, int64_t ninitial, Base &b)
{
    if (ncols < 0)
        fail(kInvalid, "ncols %d is negative", ncols);
    // One of the two arrays may be missing, not both. With ncols 3, colind alone gives three
    // random columns, and initial alone sets columns 0, 1 and 2.
    if (ncols > 0 && !colind && !initial)
        fail(kInvalid, "ncols is %d but neither 'colind' nor 'initial' is given", ncols);
    // The size of an omitted array is not looked at, so it may hold anything when the pointer is
    // NULL.
    if (colind)
        check_size("colind", ncolind, ncols, colind);
    if (initial)
        check_size("initial", ninitial, ncols, initial);
    const int n = p.model.ncols();
    std::set<int> seen;
    for (int k = 0; k < ncols; ++k) {
        const int c = colind ? colind[k] : k;
        // Also catches an ncols larger than the problem when colind is NULL: with 3 columns and
        // ncols 5, the loop fails at k = 3.
        if (c < 0 || c >= n)
            fail(kInvalid, "column index %d out of range [0,%d)", c, n);
        if (!seen.insert(c).second)
            fail(kInvalid, "column %d is given twice", c);
        const double v = initial ? initial[k] : NAN;
        if (initial && !std::isfinite(v))
            fail(kInvalid, "initial value %d of column %d is not a finite number", k, c);
        b.cols.push_back(c);
        b.values.push_back(v);
    }
}

// Appends the validated settings to b in the caller's order. The integer and double lists are
// checked separately, so an id in the list of the wrong type is refused, not converted.
void read_controls(int nint, const int *intids, int64_t nintids, const int *intvals,
                   int64_t nintvals, int ndbl, const int *dblids, int64_t ndblids,
                   const double *dblvals, int64_t ndblvals, Base &b)
{
    if (nint < 0)
        fail(kInvalid, "nint %d is negative", nint);
    if (ndbl < 0)
        fail(kInvalid, "ndbl %d is negative", ndbl);
    // All four arrays are measured before the loops below read from them.
    check_size("intids", nintids, nint, intids);
    check_size("intvals", nintvals, nint, intvals);
    check_size("dblids", ndblids, ndbl, dblids);
    check_size("dblvals", ndblvals, ndbl, dblvals);
    for (int k = 0; k < nint; ++k) {
        // An unknown id is expected to come back as NULL, so the null test must stay ahead of the
        // reads of c->type.
        const ControlDef *c = find_control(intids[k]);
        // 64-bit controls share the integer list. Their values arrive here as int and are widened
        // to int64_t when stored.
        if (!c || (c->type != ValueType::Int && c->type != ValueType::Int64) ||
            !ControlValues::stored_here(*c))
            fail(kInvalid, "%d is not the id of an integer control", intids[k]);
        // Values are checked before add_jobs runs, so a refused one leaves the pool's jobs as they
        // were.
        check_int_value(*c, intvals[k]);
        b.ints.emplace_back(intids[k], intvals[k]);
    }
    for (int k = 0; k < ndbl; ++k) {
        const ControlDef *c = find_control(dblids[k]);
        if (!c || c->type != ValueType::Double || !ControlValues::stored_here(*c))
            fail(kInvalid, "%d is not the id of a double control", dblids[k]);
        check_double_value(*c, dblvals[k]);
        b.dbls.emplace_back(dblids[k], dblvals[k]);
    }
}

// The range random values of column c are drawn from.
std::pair<double, double> draw_range(const Model &m, int c)
{
    const double lb = m.lb[static_cast<size_t>(c)], ub = m.ub[static_cast<size_t>(c)];
    // Each infinite side is replaced on its own: bounds [0, inf) give [0, 100], and (-inf, 5]
    // gives [-100, 5]. Two finite bounds are kept as they are, however wide.
    double lo = lb > -KRVN_INFINITY ? lb : -kHalfWidth, hi = ub < KRVN_INFINITY ? ub : kHalfWidth;
    // The window is then moved to start or end at the finite bound, 200 wide. A lower bound of 250
    // first gives lo 250 and hi 100, corrected to [250, 450]; an upper bound of -300 gives [-500,
    // -300].
    if (lo > hi) {  // one finite bound beyond the default window
        if (lb > -KRVN_INFINITY && ub >= KRVN_INFINITY)
            hi = lo + 2 * kHalfWidth;
        else
            lo = hi - 2 * kHalfWidth;
    }
    return {lo, hi};
}

// A column counts as nonlinear if it occurs in a formula, in the quadratic objective or in the
// quadratic part of some row. The row parts are searched one by one until a hit, so a linear
// column costs a full pass.
bool nonlinear_column(const Model &m, int c)
{
    if (m.nlp.uses_column(c) || m.objq.uses_column(c))
        return true;
    for (const auto &part : m.rowq.parts())
        if (part.second.uses_column(c))
            return true;
    return false;
}

// Columns a random preset varies (the nonlinear ones, or all when there are none).
std::vector<int> varied_columns(const Model &m, int preset)
{
    // Indices are kept ascending. add_jobs draws values in this order from one generator per job,
    // so changing the order would change which column gets which number.
    std::vector<int> all(static_cast<size_t>(m.ncols()));
    std::iota(all.begin(), all.end(), 0);
    if (preset != kRandomNonlinear && preset != kRandomAndControls)
        return all;
    std::vector<int> nl;
    for (int c : all)
        if (nonlinear_column(m, c))
            nl.push_back(c);
    // Without this fallback, presets 1 and 4 would vary no column at all on a purely linear
    // problem.
    return nl.empty() ? all : nl;
}

// Control variations: the k-th (k >= 1) combination of step bound, penalty and LP method,
// k = 0 being the defaults. 36 combinations.
void control_variation(int64_t k, std::vector<std::pair<int, double>> &dbls,
                       std::vector<std::pair<int, int64_t>> &ints)
{
    // Entry 0 of each table is the value used by combination 0. The divisors and remainders below
    // follow the table lengths 4, 3 and 3 and must change with them.
    static const double kStep[] = {1e3, 10.0, 1e5, 1.0};
    static const double kPenalty[] = {1e3, 10.0, 1e5};
    static const int64_t kAlg[] = {1, 2, 3};
    // Reads k as a mixed-radix number: the step changes fastest, the penalty every 4 and the
    // method every 12. For k = 17 this gives step 1, pen 1 and alg 1, that is step bound 10,
    // penalty 10 and method 2. k = 36 would start again at combination 0.
    const int64_t step = k % 4, pen = (k / 4) % 3, alg = (k / 12) % 3;
    // Overwrites an entry the caller already supplied for the same control, so the preset's
    // variation wins over the base setting. The caller's other controls stay in force.
    auto put_dbl = [&](int id, double v) {
        for (auto &e : dbls)
            if (e.first == id) {
                e.second = v;
                return;
            }
        dbls.emplace_back(id, v);
    };
    // The integer counterpart of put_dbl, with the same precedence.
    auto put_int = [&](int id, int64_t v) {
        for (auto &e : ints)
            if (e.first == id) {
                e.second = v;
                return;
            }
        ints.emplace_back(id, v);
    };
    put_dbl(12504, kStep[step]);    // knlp_stepbound
    put_dbl(12505, kPenalty[pen]);  // knlp_penalty
    put_int(8023, kAlg[alg]);       // defaultalg
}
// 36 is 4 * 3 * 3, the product of the table lengths in control_variation. One is taken off because
// combination 0 is not generated: add_jobs passes k + 1, which runs from 1 to 35.
constexpr int64_t kControlVariations = 36 - 1;

// Gives the same generator for the same seed and k, independent of what was drawn from other
// streams. This lets a job's values depend on its stream number and not on its neighbours.
std::mt19937_64 stream(int64_t seed, uint64_t k)
{
    // seed_seq keeps 32 bits of each element, so both 64-bit numbers are split into halves.
    // Without the split, seeds differing only in their upper half would give equal streams.
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                      static_cast<uint32_t>(k), static_cast<uint32_t>(k >> 32), 0x6d73u};
    return std::mt19937_64(seq);
}

// Scales a draw from [0, 1) to the range. With lo equal to hi, as for a fixed column, the result
// is that value, though a draw is still taken from g.
double uniform(std::mt19937_64 &g, double lo, double hi)
{
    return lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(g);
}

// Builds the jobs of one add call (preset -1: the base job alone) and appends them.
void add_jobs(Problem &p, const char *description, int preset, int maxjobs, const Base &b,
              void *data)
{
    // -1 is the internal request for the base job alone. The custom-preset functions turn a
    // negative preset into -2, and add_preset refuses it, so a caller's -1 does not arrive here as
    // that request.
    if (preset < -1 || preset > kRandomAndControls)
        fail(kInvalid, "unknown preset %d (0 to 4)", preset);
    if (maxjobs < 0)
        fail(kInvalid, "maxjobs %d is negative", maxjobs);
    // Descriptions reach the job callbacks, which take them as UTF-8 text.
    if (description && !is_valid_utf8(description, std::strlen(description)))
        fail(kInvalid, "description is not valid UTF-8");
    const Model &m = p.model;
    // The pool is made on the first add. Later adds reuse it together with its counters.
    if (!p.ms_pool)
        p.ms_pool = std::make_shared<MsPool>();
    MsPool &pool = *p.ms_pool;
    // The base job alone ignores maxjobs. For a preset, maxjobs 0 is accepted and adds nothing.
    int64_t count = preset < 0 ? 1 : maxjobs;
    // A larger request is cut without an error: maxjobs 50 with preset 3 or 4 gives 35 jobs. Past
    // that point the combinations would reach the defaults and then repeat.
    if (preset == kControlVariation || preset == kRandomAndControls)
        count = std::min<int64_t>(count, kControlVariations);
    // Tested for the whole call before a job is built, so an oversized request is refused outright
    // instead of filling the pool part way. It counts the jobs now in the pool, not those added
    // over its lifetime.
    if (static_cast<int64_t>(pool.jobs.size()) + count > kMaxMultistartJobs)
        fail(kInvalid, "the pool would hold more than %lld jobs",
             static_cast<long long>(kMaxMultistartJobs));
    // The seed is read at the time of the add, so changing the control later affects new jobs and
    // leaves those already in the pool alone.
    const int64_t seed = p.controls.int_value(ctrl::randomseed);
    std::vector<int> varied;
    if (preset == kRandomAll || preset == kRandomNonlinear || preset == kLatinHypercube ||
        preset == kRandomAndControls)
        varied = varied_columns(m, preset);
    // Columns the caller listed are taken out of the varied ones, so the base entry decides their
    // value and no column appears twice in a job. With columns 0 to 3 varied and column 2 given,
    // 0, 1 and 3 remain.
    std::set<int> given(b.cols.begin(), b.cols.end());
    varied.erase(
        std::remove_if(varied.begin(), varied.end(), [&](int c) { return given.count(c) > 0; }),
        varied.end());
    // Latin hypercube: one stratum per job and column, in a random order per column.
    std::vector<std::vector<int64_t>> strata;
    // strata[j][k] is the cell of column varied[j] used by job k. Each order is a permutation of
    // 0..count-1, so a column visits each cell exactly once over the call. The shuffles use a
    // stream number of their own, and generated is advanced at once so that the first job does not
    // share it.
    if (preset == kLatinHypercube && count > 0) {
        std::mt19937_64 g = stream(seed, pool.generated++);
        for (size_t j = 0; j < varied.size(); ++j) {
            std::vector<int64_t> order(static_cast<size_t>(count));
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), g);
            strata.push_back(std::move(order));
        }
    }
    // Jobs are collected here and moved to the pool at the end, so a failure while building them
    // adds none.
    std::vector<MsJob> made;
    made.reserve(static_cast<size_t>(count));
    for (int64_t k = 0; k < count; ++k) {
        MsJob job;
        // added is not reset by clear_pool, so default names go on counting: after 4 jobs the next
        // is "job5", even if the pool was emptied in between.
        const int64_t number = pool.added + k + 1;
        job.description = description ? std::string(description) : "job" + std::to_string(number);
        // The suffix counts within this call: "run" with three jobs gives "run 1", "run 2" and
        // "run 3". A single job keeps the description unchanged.
        if (description && count > 1)
            job.description += " " + std::to_string(k + 1);
        // All jobs of one call carry the same pointer. It is stored as given and nothing here
        // frees it.
        job.data = data;
        job.int_controls = b.ints;
        job.dbl_controls = b.dbls;
        // One generator per job. If generated is 10 when a Latin-hypercube call begins, the
        // shuffles take stream 10 and the jobs take 11, 12 and so on.
        std::mt19937_64 g = stream(seed, pool.generated + static_cast<uint64_t>(k));
        for (size_t i = 0; i < b.cols.size(); ++i) {
            double v = b.values[i];
            // A base column without a value is drawn again for each job, so it differs between
            // jobs even under preset 3, which varies controls and no columns itself.
            if (std::isnan(v)) {
                const auto r = draw_range(m, b.cols[i]);
                v = uniform(g, r.first, r.second);
            }
            job.cols.push_back(b.cols[i]);
            job.values.push_back(v);
        }
        for (size_t j = 0; j < varied.size(); ++j) {
            const auto r = draw_range(m, varied[j]);
            double v;
            if (preset == kLatinHypercube) {
                // u places the point inside its cell. With 4 jobs, range [0, 8], cell 2 and u =
                // 0.5, the value is 8 * 2.5 / 4 = 5, the middle of the cell [4, 6).
                const double u = std::uniform_real_distribution<double>(0.0, 1.0)(g);
                v = r.first + (r.second - r.first) *
                                  (static_cast<double>(strata[j][static_cast<size_t>(k)]) + u) /
                                  static_cast<double>(count);
            }
            else {
                v = uniform(g, r.first, r.second);
            }
            job.cols.push_back(varied[j]);
            job.values.push_back(v);
        }
        // Changes the job's own copies of the control lists, so the base settings are intact for
        // the next job.
        if (preset == kControlVariation || preset == kRandomAndControls)
            control_variation(k + 1, job.dbl_controls, job.int_controls);
        made.push_back(std::move(job));
    }
    // Advanced after the loop because the loop adds k to the old value. A job uses up its number
    // even if it drew nothing.
    pool.generated += static_cast<uint64_t>(count);
    pool.added += count;
    for (MsJob &j : made)
        pool.jobs.push_back(std::move(j));
}

// The pool is not changed while a multistart search runs on the problem (its callbacks run
// with the data pointers of the jobs).
void refuse_while_running(const Problem &p)
{
    // Tested before arguments are read, so a call made during a solve reports this state and not a
    // fault in its arguments.
    if (p.busy.load())
        fail(kState, "cannot change the multistart pool while the problem is being solved");
    if (p.ms_pool && p.ms_pool->job_copy)
        fail(kState, "a multistart job's problem has no job pool of its own");
}

// A preset's generated jobs with no point or controls of the caller's.
void add_preset(Problem &p, const char *description, int preset, int maxjobs, void *data)
{
    refuse_while_running(p);
    // add_jobs would take -1 as the base job alone and add one job without a point or controls, so
    // negative numbers are stopped here.
    if (preset < 0)
        fail(kInvalid, "unknown preset %d (0 to 4)", preset);
    add_jobs(p, description, preset, maxjobs, Base(), data);
}

// Empties the pool; a search still running on old data stops using it.
void clear_pool(Problem &p)
{
    refuse_while_running(p);
    // With no pool there is nothing to empty, and the call succeeds.
    if (!p.ms_pool)
        return;
    // The pool object and its added and generated counters survive, so jobs added afterwards get
    // new default names and new random streams.
    p.ms_pool->jobs.clear();
    ++p.ms_pool->generation;
}

// Common body of the KRVN job functions that take array sizes. All arguments are read into a Base
// before add_jobs is called, so a bad index or control leaves the pool untouched.
int add_job(KRVNprob prob, const char *fn, const char *description, int preset, int maxjobs,
            int ncols, const int *colind, int64_t ncolind, const double *initial, int64_t ninitial,
            int nint, const int *intids, int64_t nintids, const int *intvals, int64_t nintvals,
            int ndbl, const int *dblids, int64_t ndblids, const double *dblvals, int64_t ndblvals,
            void *data)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        refuse_while_running(p);
        Base b;
        read_point(p, ncols, colind, ncolind, initial, ninitial, b);
        read_controls(nint, intids, nintids, intvals, nintvals, ndbl, dblids, ndblids, dblvals,
                      ndblvals, b);
        add_jobs(p, description, preset, maxjobs, b, data);
    });
}

// The companion forms: n = -1 with NULL arrays is "no initial point"; arrays are as long as
// the counts say.
int add_job_nlp(KNLPprob nlp, const char *fn, const char *description, int preset, int maxjobs,
                int n, const int *ivcols, const double *ivvals, int nint, const int *intids,
                const int *intvals, int ndbl, const int *dblids, const double *dblvals,
                void *jobdata)
{
    return nlp_call(nlp, fn, Access::Change, [&](Problem &p) {
        refuse_while_running(p);
        // -1 is accepted only together with two NULL arrays; -1 with either array present falls
        // through to the error below.
        if (n == -1 && !ivcols && !ivvals)
            n = 0;
        if (n < 0)
            fail(kInvalid, "count %d of the initial point is negative", n);
        // Stricter than read_point, which would take a missing ivvals as a request for random
        // values and a missing ivcols as columns 0..n-1.
        if (n > 0 && (!ivcols || !ivvals))
            fail(kInvalid, "the initial point needs both columns and values");
        Base b;
        // These forms have no size arguments, so each count doubles as the length. The length
        // tests then hold by construction, while NULL arrays and negative counts are still caught.
        read_point(p, n, ivcols, n, ivvals, n, b);
        read_controls(nint, intids, nint, intvals, nint, ndbl, dblids, ndbl, dblvals, ndbl, b);
        add_jobs(p, description, preset, maxjobs, b, jobdata);
    });
}

}  // namespace

}  // namespace krvn

using namespace krvn;

int KRVNmsaddjob_witharraysizes(KRVNprob prob, const char *description, int ncols,
                                const int *colind, int64_t ncolind, const double *initial,
                                int64_t ninitial, int nint, const int *intids, int64_t nintids,
                                const int *intvals, int64_t nintvals, int ndbl, const int *dblids,
                                int64_t ndblids, const double *dblvals, int64_t ndblvals,
                                void *data)
{
    return add_job(prob, "KRVNmsaddjob_witharraysizes", description, -1, 1, ncols, colind, ncolind,
                   initial, ninitial, nint, intids, nintids, intvals, nintvals, ndbl, dblids,
                   ndblids, dblvals, ndblvals, data);
}

int KRVNmsaddpreset(KRVNprob prob, const char *description, int preset, int maxjobs, void *data)
{
    return problem_call(prob, "KRVNmsaddpreset", Access::Change,
                        [&](Problem &p) { add_preset(p, description, preset, maxjobs, data); });
}

int KRVNmsaddcustompreset_witharraysizes(KRVNprob prob, const char *description, int preset,
                                         int maxjobs, int ncols, const int *colind, int64_t ncolind,
                                         const double *initial, int64_t ninitial, int nint,
                                         const int *intids, int64_t nintids, const int *intvals,
                                         int64_t nintvals, int ndbl, const int *dblids,
                                         int64_t ndblids, const double *dblvals, int64_t ndblvals,
                                         void *data)
{
    // -1 would otherwise reach add_jobs as the base job alone and be accepted. Other negative
    // numbers fail there in any case.
    if (preset < 0)
        preset = -2;  // refused as an unknown preset
    return add_job(prob, "KRVNmsaddcustompreset_witharraysizes", description, preset, maxjobs,
                   ncols, colind, ncolind, initial, ninitial, nint, intids, nintids, intvals,
                   nintvals, ndbl, dblids, ndblids, dblvals, ndblvals, data);
}

int KRVNmsclear(KRVNprob prob)
{
    return problem_call(prob, "KRVNmsclear", Access::Change, [&](Problem &p) { clear_pool(p); });
}

int KNLPmsaddjob(KNLPprob nlp, const char *description, int n, const int *ivcols,
                 const double *ivvals, int nint, const int *intids, const int *intvals, int ndbl,
                 const int *dblids, const double *dblvals, void *jobdata)
{
    return add_job_nlp(nlp, "KNLPmsaddjob", description, -1, 1, n, ivcols, ivvals, nint, intids,
                       intvals, ndbl, dblids, dblvals, jobdata);
}

int KNLPmsaddpreset(KNLPprob nlp, const char *description, int preset, int maxjobs, void *jobdata)
{
    return nlp_call(nlp, "KNLPmsaddpreset", Access::Change,
                    [&](Problem &p) { add_preset(p, description, preset, maxjobs, jobdata); });
}

int KNLPmsaddcustompreset(KNLPprob nlp, const char *description, int preset, int maxjobs, int n,
                          const int *ivcols, const double *ivvals, int nint, const int *intids,
                          const int *intvals, int ndbl, const int *dblids, const double *dblvals,
                          void *jobdata)
{
    // Keeps a caller's -1 from being read as the base job alone, as in the KRVN form.
    if (preset < 0)
        preset = -2;
    return add_job_nlp(nlp, "KNLPmsaddcustompreset", description, preset, maxjobs, n, ivcols,
                       ivvals, nint, intids, intvals, ndbl, dblids, dblvals, jobdata);
}

int KNLPmsclear(KNLPprob nlp)
{
    return nlp_call(nlp, "KNLPmsclear", Access::Change, [&](Problem &p) { clear_pool(p); });
}
