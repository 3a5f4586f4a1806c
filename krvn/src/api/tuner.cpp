// The tuner: KRVNtune, KRVNtuneprobsetfile, KRVNtunerwritemethod, KRVNtunerreadmethod.
//
// A method is a list of controls with candidate values (the built-in list of the tuner method,
// or one read from a method file). Candidates are the current settings first, then every
// combination of the values when there are at most kMaxCombinations of them, else each value
// of each control on its own. Each candidate is one solve of every problem tuned (the loaded
// problem, or the problems of a set file), run like a solve without the pair lock; the best by
// the target (status first: optimal, then with a solution, then decided, then the rest) is
// applied to the problem's controls and reported. A problem with content that only the full
// solve handles (quadratic rows, formulas, piecewise-linear and general constraints) is solved
// by that solve for each candidate, as KRVNoptimize solves it: the loaded problem itself, a
// problem of a set file as a problem record of its own. A stop request ends the loop; the best
// so far is applied, and stopstatus tells why the tuner stopped.
#include "api/copy_solve.h"
#include "api/solve_calls.h"
#include "base/text.h"
#include "controls/catalogue.h"
#include "core/callbacks.h"
#include "core/frame.h"
#include "core/problem.h"
#include "files/file_io.h"
#include "files/problem_file.h"
#include "krvn.h"
#include "solve/from_model.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace krvn {
namespace {

constexpr int kMsgTuner = 521;
constexpr size_t kMaxCombinations = 48;

// ---- methods ---------------------------------------------------------------------------------

TunerAxis axis(int id, std::vector<double> values)
{
    TunerAxis a;
    a.control = find_control(id);
    a.values = std::move(values);
    return a;
}

TunerMethod builtin_method(bool mip)
{
    TunerMethod m;
    m.axes = {axis(ctrl::defaultalg, {2, 3, 4}), axis(ctrl::presolve, {0, 1}),
              axis(ctrl::autoscaling, {0, 1})};
    if (mip) {
        m.axes.push_back(axis(ctrl::varselection, {1, 2, 3}));
        m.axes.push_back(axis(ctrl::nodeselection, {1, 2, 3}));
        m.axes.push_back(axis(ctrl::branchchoice, {0, 1, 2}));
    }
    return m;
}

// The method in use: the one read, else the built-in list of the tunermethod control
// (automatic: MIP when a problem tuned is one).
TunerMethod current_method(const Problem &p, bool any_mip)
{
    if (p.tuner.loaded)
        return p.tuner;
    const int64_t which = p.controls.int_value(ctrl::tunermethod);
    TunerMethod m = builtin_method(which == KRVN_TUNERMETHOD_MIP ||
                                   (which == KRVN_TUNERMETHOD_AUTOMATIC && any_mip));
    m.target = static_cast<int>(p.controls.int_value(ctrl::tunertarget));
    return m;
}

std::string value_text(const ControlDef &c, double v)
{
    return c.type == ValueType::Double ? format("%.17g", v)
                                       : std::to_string(static_cast<long long>(v));
}

std::vector<std::string> method_lines(const TunerMethod &m)
{
    std::vector<std::string> lines = {"# tuner method: <control> = <candidate values>",
                                      format("TARGET %d", m.target)};
    for (const TunerAxis &a : m.axes) {
        std::string line = std::string(a.control->name) + " =";
        for (size_t k = 0; k < a.values.size(); ++k)
            line += (k ? ", " : " ") + value_text(*a.control, a.values[k]);
        lines.push_back(line);
    }
    return lines;
}

TunerMethod read_method(const std::string &file, const std::string &text)
{
    TunerMethod m;
    m.loaded = true;
    files::LineSplitter lines(text);
    files::Line line;
    while (lines.next(line)) {
        const std::string t = trimmed(line.text.substr(0, line.text.find('#')));
        if (t.empty())
            continue;
        const int at = line.number;
        if (line.fields[0] == "TARGET") {
            double v = 0;
            if (line.fields.size() != 2 || !files::parse_number(line.fields[1], v) ||
                v != std::floor(v) || v < -1 || v > 4)
                files::fail_at(file, at, "TARGET needs one value from -1 to 4");
            m.target = static_cast<int>(v);
            continue;
        }
        const size_t eq = t.find('=');
        if (eq == std::string::npos)
            files::fail_at(file, at, "expected '<control> = <values>'");
        const std::string name = trimmed(t.substr(0, eq));
        const ControlDef *c = find_control(name);
        if (!c || c->list != ListKind::Optimizer || c->type == ValueType::String)
            files::fail_at(file, at, "'%s' is not an integer or double optimizer control",
                           valid_utf8(name).c_str());
        for (const TunerAxis &a : m.axes)
            if (a.control == c)
                files::fail_at(file, at, "control '%s' given twice", c->name);
        TunerAxis a;
        a.control = c;
        std::string rest = t.substr(eq + 1);
        for (size_t pos = 0; pos <= rest.size();) {
            size_t end = rest.find(',', pos);
            if (end == std::string::npos)
                end = rest.size();
            const std::string token = trimmed(rest.substr(pos, end - pos));
            double v = 0;
            if (!files::parse_number(token, v))
                files::fail_at(file, at, "'%s' is not a number", valid_utf8(token).c_str());
            try {
                if (c->type == ValueType::Double) {
                    check_double_value(*c, v);
                }
                else {
                    if (v != std::floor(v) || std::fabs(v) > 9.2e18)
                        fail(kInvalid, "control %s: value %s is not an integer", c->name,
                             token.c_str());
                    check_int_value(*c, static_cast<int64_t>(v));
                }
            }
            catch (const Error &e) {
                files::fail_at(file, at, "%s", e.text.c_str());
            }
            a.values.push_back(v);
            pos = end + 1;
        }
        m.axes.push_back(std::move(a));
    }
    return m;
}

// ---- candidates ------------------------------------------------------------------------------

struct Setting {
    const ControlDef *control;
    double value;
};
using Candidate = std::vector<Setting>;

std::vector<Candidate> candidates(const TunerMethod &m)
{
    std::vector<Candidate> out = {Candidate()};  // the current settings
    size_t combos = 1;
    for (const TunerAxis &a : m.axes) {
        combos *= std::max<size_t>(a.values.size(), 1);
        if (combos > kMaxCombinations)
            break;
    }
    if (combos <= kMaxCombinations) {
        std::vector<Candidate> all = {Candidate()};
        for (const TunerAxis &a : m.axes) {
            std::vector<Candidate> grown;
            for (const Candidate &c : all)
                for (double v : a.values) {
                    Candidate d = c;
                    d.push_back({a.control, v});
                    grown.push_back(std::move(d));
                }
            all = std::move(grown);
        }
        out.insert(out.end(), all.begin(), all.end());
    }
    else {
        for (const TunerAxis &a : m.axes)
            for (double v : a.values)
                out.push_back({{a.control, v}});
    }
    return out;
}

void apply(ControlValues &c, const Candidate &cand)
{
    for (const Setting &s : cand) {
        if (s.control->type == ValueType::Double)
            c.set_double(*s.control, s.value);
        else
            c.set_int(*s.control, static_cast<int64_t>(s.value));
    }
}

std::string describe(const Candidate &cand)
{
    if (cand.empty())
        return "current settings";
    std::string text;
    for (const Setting &s : cand)
        text += (text.empty() ? "" : ", ") + std::string(s.control->name) + "=" +
                value_text(*s.control, s.value);
    return text;
}

// ---- evaluation ------------------------------------------------------------------------------

struct Score {
    int rank = 5;  // 0 optimal, 1 a solution, 2 decided (infeasible/unbounded), 3 stopped, 4 failed
    double value = std::numeric_limits<double>::infinity();
    bool better_than(const Score &o) const
    {
        return rank != o.rank ? rank < o.rank : value < o.value;
    }
};

double target_value(int target, const SolveOutput &out, int sense)
{
    switch (target) {
    case KRVN_TUNERTARGET_GAP: return out.mip_gap;
    case KRVN_TUNERTARGET_OBJECTIVE: return sense * out.objval;
    case KRVN_TUNERTARGET_NODES: return static_cast<double>(out.nodes);
    case KRVN_TUNERTARGET_BOUND: return -sense * out.best_bound;
    default: return out.solve_time;
    }
}

int rank_of(const SolveOutput &out)
{
    if (out.error != 0)
        return 4;
    if (out.sol_status == kSolOptimal)
        return 0;
    if (out.sol_status == kSolFeasible)
        return 1;
    if (out.solve_status == kSolveCompleted)
        return 2;
    return 3;
}

struct TuneTask {
    // The loaded problem solved by the full solve for each candidate (jobs then empty).
    bool ordinary = false;
    std::string flag_text;
    std::vector<SolveJob> jobs;
    // Per job of a set file: the model when only the full solve handles it (the job is then
    // empty).
    std::vector<std::unique_ptr<Model>> full_models;
    std::vector<int> senses;
    std::vector<char> mips;  // per job: solved as a MIP
    SolveKind kind = SolveKind::Auto;
    bool any_mip = false;
    Flags flags;
};

// One candidate's run of the loaded problem by the full solve, without its output lines; its
// results stay with the problem. A problem that the solve refuses cannot be tuned: that
// failure ends the tuner.
SolveOutput ordinary_solve(Problem &p, const TuneTask &task, std::vector<SolveOutput> &levels)
{
    const ControlDef &outputlog = *find_control(ctrl::outputlog);
    const int64_t output = p.controls.int_value(ctrl::outputlog);
    p.controls.set_int(outputlog, 0);
    SolveOutput out;
    try {
        optimize_in_operation(p, task.flag_text.c_str(), task.kind);
        out = p.results.last;
    }
    catch (const Error &e) {
        p.controls.set_int(outputlog, output);
        if (e.code == kUnsupported || e.code == kInvalid)
            throw;
        out = p.results.last;
        out.error = e.code;
        out.error_text = e.text;
    }
    p.controls.set_int(outputlog, output);
    levels = p.results.levels;
    return out;
}

// A problem of a set file that only the full solve handles, solved with the candidate's
// controls as a problem record of its own (no output, no callbacks).
SolveOutput solve_record(Problem &p, const Model &m, SolveKind kind)
{
    const CopySolver solver(p);
    CopySolve r;
    {
        Problem::Unlocked unlocked(p);
        r = solver.solve(m, kind);
    }
    SolveOutput out = std::move(r.out);
    if (r.code != 0) {
        if (r.code == kUnsupported || r.code == kInvalid)
            fail(r.code, "the tuner cannot solve this problem: %s", r.text.c_str());
        out.error = r.code;
        out.error_text = r.text;
    }
    return out;
}

// Runs every candidate on every job (or on the loaded problem); applies the best to p's
// controls. `keep` receives the output of the best candidate's solve of the first problem,
// `keep_levels` its objective levels. Returns the stop reason when a stop request ended it.
int tune(Problem &p, TuneTask &task, SolveOutput *keep,
         std::vector<SolveOutput> *keep_levels = nullptr)
{
    const TunerMethod method = current_method(p, task.any_mip);
    int target = method.target >= 0 ? method.target
                                    : static_cast<int>(p.controls.int_value(ctrl::tunertarget));
    if (target < 0)
        target = KRVN_TUNERTARGET_TIME;
    const std::vector<Candidate> list = candidates(method);
    const ControlValues original = p.controls;
    p.log(1, kMsgTuner, "tuner: %d candidates, %d problems, target %d",
          static_cast<int>(list.size()), static_cast<int>(task.jobs.size()), target);
    Score best;
    size_t best_k = 0;
    SolveOutput best_out;
    std::vector<SolveOutput> best_levels;
    size_t tried = 0;
    int stop_reason = kStopNone;
    const size_t nproblems = task.ordinary ? 1 : task.jobs.size();
    TimeCheck check(p);  // checktime across all candidate solves
    {
        Problem::Unlocked unlocked(p);
        check.poll();
    }
    for (size_t k = 0; k < list.size(); ++k) {
        if (p.stop_requested()) {
            stop_reason = p.stop_request.load();
            break;
        }
        p.controls = original;
        apply(p.controls, list[k]);
        Score score;
        score.rank = 0;
        score.value = 0.0;
        SolveOutput first_out;
        std::vector<SolveOutput> first_levels;
        for (size_t i = 0; i < nproblems; ++i) {
            std::vector<SolveOutput> levels;
            SolveOutput out;
            if (task.ordinary) {
                out = ordinary_solve(p, task, levels);
            }
            else if (task.full_models[i]) {
                out = solve_record(p, *task.full_models[i], task.kind);
            }
            else {
                SolveOptions opt = options_from(p, task.flags, task.kind, task.mips[i] != 0);
                opt.output = false;
                check.attach(opt);
                Problem::Unlocked unlocked(p);
                out = run_job(task.jobs[i], opt, levels);
            }
            score.rank = std::max(score.rank, rank_of(out));
            score.value += target_value(target, out, task.senses[i]);
            if (i == 0) {
                first_out = std::move(out);
                first_levels = std::move(levels);
            }
        }
        ++tried;
        p.log(1, kMsgTuner, "tuner: candidate %d (%s): status class %d, target value %.6g",
              static_cast<int>(k), describe(list[k]).c_str(), score.rank, score.value);
        if (k == 0 || score.better_than(best)) {
            best = score;
            best_k = k;
            best_out = std::move(first_out);
            best_levels = std::move(first_levels);
        }
    }
    if (stop_reason == kStopNone && tried < list.size())
        stop_reason = p.stop_request.load();
    p.controls = original;
    apply(p.controls, list[best_k]);
    p.log(1, kMsgTuner, "tuner: %s after %d of %d candidates; best: %s (target value %.6g)",
          tried < list.size() ? "stopped" : "finished", static_cast<int>(tried),
          static_cast<int>(list.size()), describe(list[best_k]).c_str(), best.value);
    if (keep && tried > 0)
        *keep = std::move(best_out);
    if (keep_levels && tried > 0)
        *keep_levels = std::move(best_levels);
    return stop_reason;
}

// A job that every candidate can solve on its own; content that the job solve does not handle
// is refused.
SolveJob standalone(SolveJob job)
{
    if (!job.input.unsupported.empty())
        fail(kUnsupported, "the tuner cannot solve this problem: %s",
             job.input.unsupported.c_str());
    // Every candidate solves the same job, and a problem-set model does not outlive the
    // reading loop: the job keeps its own arrays (no store behind them to refill from).
    job.input.source = nullptr;
    job.store.reset();
    return job;
}

// A method file name; NULL or "": <problem name>.tmf.
std::string method_file(const Problem &p, const char *name)
{
    return name && *name ? std::string(name) : p.name + ".tmf";
}

std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace
}  // namespace krvn

using namespace krvn;

extern "C" {

int KRVNtune(KRVNprob prob, const char *flags)
{
    return problem_call(prob, "KRVNtune", Access::LongOp, [&](Problem &p) {
        TuneTask task;
        task.flags = parse_flags(flags);
        task.flag_text = flags ? flags : "";
        task.kind = task.flags.relax ? SolveKind::Relaxation : SolveKind::Auto;
        task.any_mip = !task.flags.relax && p.model.is_mip();
        SolveJob job = make_job(p.model);
        task.ordinary = !job.input.unsupported.empty();
        if (!task.ordinary)
            task.jobs.push_back(standalone(std::move(job)));
        task.full_models.emplace_back();
        task.senses.push_back(p.model.sense);
        task.mips.push_back(task.any_mip);
        SolveOutput best;
        std::vector<SolveOutput> levels;
        const int stop = tune(p, task, &best, &levels);
        if (best.error == 0 && best.solve_status != kSolveUnstarted)
            p.results.store(std::move(best), std::move(levels));
        record_stop(p, stop);
    });
}

int KRVNtuneprobsetfile(KRVNprob prob, const char *setfile, int ifmip, int sense)
{
    return problem_call(prob, "KRVNtuneprobsetfile", Access::LongOp, [&](Problem &p) {
        if (ifmip < -1 || ifmip > 1)
            fail(kInvalid, "ifmip %d is not -1, 0 or 1", ifmip);
        if (sense < -1 || sense > 1)
            fail(kInvalid, "sense %d is not -1, 0 or 1", sense);
        const std::string set = setfile ? setfile : "";
        std::string text;
        if (!files::read_file(set, text))
            fail(kFile, "cannot open '%s'", valid_utf8(set).c_str());
        TuneTask task;
        task.kind = ifmip == 0   ? SolveKind::Relaxation
                    : ifmip == 1 ? SolveKind::Mip
                                 : SolveKind::Auto;
        files::LineSplitter lines(text);
        files::Line line;
        while (lines.next(line)) {
            const std::string name = trimmed(line.text.substr(0, line.text.find('#')));
            if (name.empty())
                continue;
            const std::string path = name[0] == '/' ? name : folder_of(set) + name;
            std::string body;
            if (!files::read_file(path, body))
                files::fail_at(set, line.number, "cannot open '%s'", valid_utf8(path).c_str());
            files::ReadResult r;
            if (files::extension(path) == ".lp")
                files::read_lp(p, path, body, r);
            else
                files::read_mps(p, path, body, r);
            if (sense != 0)
                r.model.sense = sense;
            task.any_mip = task.any_mip || (ifmip != 0 && r.model.is_mip());
            SolveJob job = make_job(r.model);
            if (job.input.unsupported.empty()) {
                task.jobs.push_back(standalone(std::move(job)));
                task.full_models.emplace_back();
            }
            else {
                task.jobs.emplace_back();
                task.full_models.push_back(std::make_unique<Model>(std::move(r.model)));
            }
            task.senses.push_back(r.model.sense);
            task.mips.push_back(ifmip == 1 || (ifmip == -1 && r.model.is_mip()));
        }
        if (task.jobs.empty())
            fail(kFile, "%s: lists no problem file", valid_utf8(set).c_str());
        record_stop(p, tune(p, task, nullptr));
    });
}

int KRVNtunerwritemethod(KRVNprob prob, const char *methodfile)
{
    return problem_call(prob, "KRVNtunerwritemethod", Access::Query, [&](Problem &p) {
        const std::string file = method_file(p, methodfile);
        const std::vector<std::string> lines = method_lines(current_method(p, p.model.is_mip()));
        if (file == "stdout" || file == "STDOUT") {
            for (const std::string &l : lines)
                p.log(1, kMsgTuner, "%s", l.c_str());
            return;
        }
        std::string text;
        for (const std::string &l : lines)
            text += l + "\n";
        files::write_file(file, text);
    });
}

int KRVNtunerreadmethod(KRVNprob prob, const char *methodfile)
{
    return problem_call(prob, "KRVNtunerreadmethod", Access::Change, [&](Problem &p) {
        const std::string file = method_file(p, methodfile);
        std::string text;
        if (!files::read_file(file, text))
            fail(kFile, "cannot open '%s'", valid_utf8(file).c_str());
        p.tuner = read_method(file, text);
    });
}

}  // extern "C"
