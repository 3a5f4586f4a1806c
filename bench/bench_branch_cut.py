"""The branch-and-cut measurement: korvex's MIP route with and without node callbacks against
HiGHS's MIP solver (highspy) and SCIP (PySCIPOpt), and the lazy travelling salesman in korvex
and in SCIP.

    PYTHONPATH=<build>/pkg python bench/bench_branch_cut.py [--models M,...] [--cases C,...]
        [--kind-models M,...] [--tsp 45,50,75,100] [--limit 30] [--gap 1e-4] [--seed 7]
        [--tolerances miptol=1e-6,feastol=1e-7] [--label TEXT] [--save F.json]
    python bench/bench_branch_cut.py --report F.json [G.json ...]   (tables of saved runs)
    python bench/bench_branch_cut.py --compare F.json G.json ...    (runs side by side;
                                                      F.json+H.json joins two files of one run)
    python bench/bench_branch_cut.py --list                          (the models and cases)

Models: mip-<name> for each MPS file of ../shared/cases/mip/ (--case-dir) and of the folder
--extra-cases (or the environment variable KORVEX_BENCH_CASES; files kept outside the
repository, e.g. MIPLIB models), and the generated
families setcover-<size>, mknap-<size>, cfl-<size>, gap-<size> (size s, m or l; see
branch_cut/families.py), written once as MPS files to a scratch directory so that every solver
reads the same model.
Cases on every model (--cases):
  kx-plain        korvex, no node callback: the MIP goes to HiGHS's MIP solver
  kx-optnode      korvex with an empty optnode callback: the library's own branch-and-cut
  kx-optnode-4t   the same with 4 threads (control threads = 4)
  highspy         HiGHS's MIP solver through highspy, 1 thread
  scip            SCIP through PySCIPOpt (single-threaded)
  raw-highs       HiGHS's C API through ctypes on korvex's libhighs, 1 thread (on request)
and the other empty node callbacks (kx-prenode, kx-cutround, kx-nodelpsolved) as a small table
on the models of --kind-models. Every korvex case also has an intsol callback that records the
first incumbent (an intsol callback alone keeps the MIP on HiGHS's solver).
TSP: tsp-<n> for each n of --tsp, the cases of branch_cut/tsp.py (its docstring tells the
algorithm), 45, 50, 75 and 100 random cities by default (45: the lazy tour of subtree cuts
by rejection, kx-tsp-addcuts, on one and four threads). --seed draws other instances of the
generated families and the TSP (acceptance on instances the work was not tuned on). The whole
default run takes 5-15 minutes; --models, --cases, --kind-models '' and --tsp '' cut it down.

Every case runs in its own process (this script with --one), 1 thread unless the case says 4,
--repeat times (in rounds over the whole plan; the run of median wall time is reported),
time limit --limit seconds (wall clock, each solver's own limit), relative gap --gap. Columns:
CPU s = CPU time of the process (all threads) from the start of the solve to its end; wall s;
nodes = the solver's node count; first = CPU seconds from the start of the solve to the first
incumbent; read s = CPU seconds of reading the file (korvex, highspy, raw-highs); CPU/plain =
CPU s over the kx-plain CPU s of the same model (for the TSP: over scip-tsp-enfo's, with a table
of each korvex case over SCIP's case of the same algorithm). An LP file (from --extra-cases)
is solved as it is: an infeasible one counts as finished with the status infeasible.
A run that did not finish within the limit counts with its CPU time at the limit (its ratio is
then a lower bound, marked >). --tolerances sets korvex's controls miptol and feastol on the
MIP models' korvex cases and HiGHS's options of the same meaning on highspy's and raw HiGHS's
(mip_feasibility_tolerance, primal_feasibility_tolerance); SCIP and the TSP keep their own.
Objectives of runs that finished must agree within the gap: "DIFFERS" marks any that do not. gurobipy is not installed here and is not measured.
"""
import argparse
import gzip
import importlib.util
import json
import math
import os
import platform
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _timing  # noqa: E402,F401  (limits NumPy's threads before NumPy loads)

from branch_cut import families, runs, tsp  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# ../shared/cases/mip beside the main checkout (a worktree lies one level deeper)
CASE_DIR = next((d for d in (os.path.join(HERE, "..", "..", "shared", "cases", "mip"),
                             os.path.join(HERE, "..", "..", "..", "shared", "cases", "mip"))
                 if os.path.isdir(d)), "../shared/cases/mip")
CASE_DIR = os.path.normpath(CASE_DIR)
SCRATCH = os.path.join("/tmp", f"korvex-bench-bc-{os.getuid()}")
MAIN_CASES = ["kx-plain", "kx-optnode", "kx-optnode-4t", "highspy", "scip"]
KIND_CASES = ["kx-plain", "kx-optnode", "kx-prenode", "kx-cutround", "kx-nodelpsolved"]
GENERATED = ["setcover-s", "setcover-m", "mknap-s", "mknap-m", "cfl-s", "cfl-m", "gap-s", "gap-m"]
KIND_MODELS = ["mip-egout", "mip-flugpl", "mip-p01", "setcover-s", "mknap-s", "cfl-s"]
SEED = 7
PEER_MODULE = {"highspy": "highspy", "scip": "pyscipopt"}


# ---- models -----------------------------------------------------------------------------------

def case_dirs(case_dir):
    """The shared cases' folder, then the extra folder of KORVEX_BENCH_CASES when set."""
    extra = os.environ.get("KORVEX_BENCH_CASES")
    return [d for d in (case_dir, extra) if d and os.path.isdir(d)]


def shared_models(case_dir):
    names = []
    for d in case_dirs(case_dir):
        names += sorted(f for f in os.listdir(d) if f.endswith((".mps", ".mps.gz")))
    models = ["mip-" + f.split(".mps")[0] for f in names]
    return list(dict.fromkeys(models))


def model_file(name, case_dir, seed):
    """The MPS file of a model, written to the scratch directory when it is not there yet."""
    os.makedirs(SCRATCH, exist_ok=True)
    path = os.path.join(SCRATCH, name + ("" if name.startswith("mip-") else f"-{seed}") + ".mps")
    if os.path.exists(path):
        return path
    if name.startswith("mip-"):
        base = next((b for d in case_dirs(case_dir) for b in [os.path.join(d, name[4:] + ".mps")]
                     if os.path.exists(b) or os.path.exists(b + ".gz")), name[4:] + ".mps")
        if os.path.exists(base + ".gz"):
            with gzip.open(base + ".gz", "rb") as src, open(path + ".part", "wb") as dst:
                shutil.copyfileobj(src, dst)
        else:
            shutil.copyfile(base, path + ".part")
    else:
        family, size = name.rsplit("-", 1)
        families.write_mps(families.FAMILIES[family](size, seed), path + ".part")
    os.replace(path + ".part", path)
    return path


# ---- one case, in its own process -------------------------------------------------------------

def parse_tolerances(text):
    """miptol=1e-6,feastol=1e-7 as {"miptol": 1e-6, "feastol": 1e-7}."""
    out = {}
    for item in filter(None, (text or "").split(",")):
        name, value = item.split("=")
        if name not in runs.TOLERANCES:
            raise SystemExit(f"--tolerances: {name} is none of {', '.join(runs.TOLERANCES)}")
        out[name] = float(value)
    return out


def run_one(model, case, limit, gap, case_dir, seed, tolerances=None):
    if model.startswith("tsp-"):
        return tsp.run(int(model[4:]), seed, case, limit, gap)
    return runs.run(model_file(model, case_dir, seed), case, limit, gap, tolerances or {})


def in_process(model, case, a):
    cmd = [sys.executable, os.path.abspath(__file__), "--one", model, case,
           "--limit", str(a.limit), "--gap", str(a.gap), "--case-dir", a.case_dir,
           "--seed", str(a.seed), "--tolerances", a.tolerances]
    try:
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=3 * a.limit + 120)
    except subprocess.TimeoutExpired:
        return {"status": "killed", "error": f"no answer within {3 * a.limit + 120} s"}
    for line in done.stdout.splitlines():
        if line.startswith("RESULT "):
            return json.loads(line[7:])
    tail = (done.stderr.strip().splitlines() or [f"exit code {done.returncode}"])[-1]
    return {"status": "error", "error": tail[:200]}


def median_run(rs):
    """The run of median wall time among the repeated runs of a case (an error when none
    ran), with the walls of all of them."""
    ok = sorted((r for r in rs if "wall" in r), key=lambda r: r["wall"])
    if not ok:
        return rs[-1]
    r = dict(ok[(len(ok) - 1) // 2])
    if len(rs) > 1:
        r["walls"] = [round(x["wall"], 4) for x in rs if "wall" in x]
    return r


# ---- tables -----------------------------------------------------------------------------------

def fmt(v, digits=2):
    if v is None:
        return "-"
    if isinstance(v, float) and (abs(v) >= 1e6 or (v and abs(v) < 1e-3)):
        return f"{v:.6g}"
    return f"{v:.{digits}f}" if isinstance(v, float) else str(v)


def finished(r):
    return r.get("status") in ("optimal", "gaplimit", "infeasible")   # SCIP: gaplimit at the gap


def charged_cpu(r, limit):
    """CPU seconds a run counts with: its own when it finished, at least the limit when not."""
    if finished(r):
        return r["cpu"], False
    if "cpu" not in r:
        return None, True
    return max(r["cpu"], limit), True


def reference(results):
    objs = [r["obj"] for r in results.values() if finished(r) and r.get("obj") is not None]
    return min(objs, key=lambda o: objs.count(o) * -1) if objs else None


def agrees(r, ref, gap):
    if ref is None or r.get("obj") is None or not finished(r):
        return ""
    return "" if abs(r["obj"] - ref) <= 2 * gap * max(1.0, abs(ref)) + 1e-6 else " DIFFERS"


def model_rows(model, results, base, limit, gap, tsp_model=False):
    ref = reference(results)
    b = results.get(base, {})
    bcpu = b.get("cpu") if finished(b) else None
    rows = []
    for case, r in results.items():
        if "error" in r:
            rows.append(f"| {model} | {case} | {r['status']}: {r['error']} |" + " |" * (
                8 + 3 * tsp_model))
            continue
        cpu, lower = charged_cpu(r, limit)
        ratio = None if bcpu is None or cpu is None else cpu / bcpu
        rtext = "-" if ratio is None else (">" if lower else "") + f"{ratio:.2f}"
        extra = ""
        if tsp_model:
            extra = (f" | {fmt(r.get('callback_cpu'))} | {r.get('cuts', '-')} | "
                     f"{'yes' if r.get('tour') else 'NO'}")
        rows.append(f"| {model} | {case} | {r['status']} | {fmt(r.get('obj'))}"
                    f"{agrees(r, ref, gap)} | {fmt(r.get('bound'))} | {fmt(r.get('cpu'), 3)} | "
                    f"{rtext} | {fmt(r.get('wall'), 3)} | {r.get('nodes', '-')} | "
                    f"{fmt(r.get('first'))} | {fmt(r.get('read_cpu'), 4)}{extra} |")
    return rows


HEAD = ("| model | case | status | objective | bound | CPU s | CPU/{base} | wall s | nodes "
        "| first s | read s |")


def table(all_results, models, base, limit, gap, tsp_model=False):
    head = HEAD.format(base=base.replace("kx-", ""))
    sep = "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
    if tsp_model:
        head += " callback CPU s | cuts | tour |"
        sep += "---:|---:|---|"
    out = [head, sep]
    for model in models:
        out += model_rows(model, all_results[model], base, limit, gap, tsp_model)
    return out


def summary(all_results, models, base, cases, limit):
    """Per case against the base: finished, geometric mean and worst CPU ratio over the models
    the base finished (unfinished runs counted at the limit), first incumbent ratio."""
    out = [f"| case | finished | of | geo-mean CPU/{base.replace('kx-', '')} | worst "
           "| geo-mean first/base |", "|---|---:|---:|---:|---:|---:|"]
    for case in cases:
        if case == base:
            continue
        ratios, firsts, done, total, lower = [], [], 0, 0, False
        for model in models:
            res = all_results[model]
            b, r = res.get(base, {}), res.get(case)
            if r is None or not finished(b):
                continue
            total += 1
            done += finished(r)
            cpu, low = charged_cpu(r, limit)
            if cpu is None:
                continue
            lower |= low
            ratios.append(max(cpu, 1e-3) / max(b["cpu"], 1e-3))
            if b.get("first") and r.get("first"):
                firsts.append(max(r["first"], 1e-3) / max(b["first"], 1e-3))
        if not ratios:
            continue
        gm = math.exp(sum(map(math.log, ratios)) / len(ratios))
        gf = math.exp(sum(map(math.log, firsts)) / len(firsts)) if firsts else None
        mark = ">" if lower else ""
        out.append(f"| {case} | {done} | {total} | {mark}{gm:.2f} | {mark}{max(ratios):.2f} "
                   f"| {fmt(gf)} |")
    return out


def render(saved):
    a = saved["settings"]
    res = saved["results"]
    mip = [m for m in res if not m.startswith("tsp-") and m not in saved.get("kind_only", [])]
    tsps = [m for m in res if m.startswith("tsp-")]
    label = f"{saved['label']} " if saved.get("label") else ""
    out = [f"Run: {saved['when']}, {label}commit {saved['commit']}, {saved['machine']}; load average "
           f"{saved['load'][0]} at the start, {saved['load'][1]} at the end; limit {a['limit']} s, "
           f"gap {a['gap']}, seed {a.get('seed', SEED)}" + "".join(
               f", {k} {v:g}" for k, v in a.get("tolerances", {}).items()) + ".", ""]
    main_cases = [c for c in MAIN_CASES + ["raw-highs"] if any(c in res[m] for m in mip)]
    if mip:
        sub = {m: {c: res[m][c] for c in main_cases if c in res[m]} for m in mip}
        out += ["Models and cases:", ""] + table(sub, mip, "kx-plain", a["limit"], a["gap"])
        out += ["", "Against kx-plain over the models it finished:", ""]
        out += summary(sub, mip, "kx-plain", main_cases, a["limit"])
        fast = [m for m in mip if "kx-optnode-4t" in res[m] and finished(res[m]["kx-optnode-4t"])
                and finished(res[m].get("kx-optnode", {}))]
        if fast:
            out += ["", "4 threads against 1, wall time of kx-optnode-4t over kx-optnode on the "
                    "models both finished (below 1: 4 threads faster): " + ", ".join(
                        f"{m} {res[m]['kx-optnode-4t']['wall'] / max(res[m]['kx-optnode']['wall'], 1e-3):.2f}"
                        for m in fast)]
    kind_models = [m for m in res if any(c in res[m] for c in KIND_CASES[2:])]
    if kind_models:
        sub = {m: {c: res[m][c] for c in KIND_CASES if c in res[m]} for m in kind_models}
        out += ["", "The other node callbacks:", ""]
        out += table(sub, kind_models, "kx-plain", a["limit"], a["gap"])
        out += [""] + summary(sub, kind_models, "kx-plain", KIND_CASES, a["limit"])
    if tsps:
        base = "scip-tsp-enfo"
        out += ["", "Lazy travelling salesman (callback CPU s: thread CPU inside the Python "
                "callbacks or handler methods):", ""]
        out += table(res, tsps, base, a["limit"], a["gap"], tsp_model=True)
        out += ["", "Each korvex case against the same algorithm in SCIP (CPU time, geometric "
                "mean over the sizes; unfinished runs at the limit):", "",
                "| korvex case | SCIP case | CPU korvex/SCIP per size | geo-mean |",
                "|---|---|---|---:|"]
        for kx_case, scip_case in tsp.SAME_ALGORITHM:
            ratios = []
            for m in tsps:
                k, s_ = res[m].get(kx_case), res[m].get(scip_case)
                if not k or not s_ or "cpu" not in k or "cpu" not in s_:
                    continue
                kc, kl = charged_cpu(k, a["limit"])
                sc, sl = charged_cpu(s_, a["limit"])
                ratios.append((m, kc / max(sc, 1e-3), kl or sl))
            if ratios:
                gm = math.exp(sum(math.log(max(r, 1e-6)) for _, r, _ in ratios) / len(ratios))
                out.append(f"| {kx_case} | {scip_case} | " + ", ".join(
                    f"{m} {'~' if low else ''}{r:.2f}" for m, r, low in ratios)
                    + f" | {gm:.2f} |")
        pairs = [(four, one, m) for four, one in tsp.THREAD_PAIRS for m in tsps
                 if finished(res[m].get(four, {})) and finished(res[m].get(one, {}))]
        if pairs:
            out += ["", "4 threads against 1, wall time of the -4t case over the same case on "
                    "one thread (below 1: 4 threads faster): " + ", ".join(
                        f"{m} {four[7:]} {res[m][four]['wall'] / max(res[m][one]['wall'], 1e-3):.2f}"
                        for four, one, m in pairs)]
    if saved.get("missing"):
        out += ["", "Not installed, not measured: " + ", ".join(saved["missing"])]
    return out


def compare(saved_runs, case="kx-optnode"):
    """One column per saved run: the case's CPU time over kx-plain's per model (TSP: over the
    SCIP case of the same algorithm), and the geometric mean and worst of them."""
    names = [s.get("label") or s["when"] for s in saved_runs]
    models = []
    for s in saved_runs:
        models += [m for m in s["results"] if m not in models and case in s["results"][m]
                   or m.startswith("tsp-") and m not in models]
    models = ([m for m in models if not m.startswith("tsp-")]
              + sorted((m for m in models if m.startswith("tsp-")), key=lambda m: int(m[4:])))
    out = [f"{case} CPU over kx-plain's (TSP: korvex over SCIP, same algorithm; > unfinished, "
           "counted at the limit):", "", "| model | " + " | ".join(names) + " |",
           "|---|" + "---:|" * len(names)]
    logs = [[] for _ in saved_runs]
    for m in models:
        cells = []
        pairs = tsp.SAME_ALGORITHM if m.startswith("tsp-") else [(case, "kx-plain")]
        for k, s in enumerate(saved_runs):
            res, limit = s["results"].get(m, {}), s["settings"]["limit"]
            texts = []
            for mine, base in pairs:
                r, b = res.get(mine), res.get(base)
                if not r or not b or not finished(b) or "cpu" not in r:
                    continue
                cpu, low = charged_cpu(r, limit)
                ratio = max(cpu, 1e-3) / max(b["cpu"], 1e-3)
                if not m.startswith("tsp-"):
                    logs[k].append((ratio, low))
                texts.append(("" if not m.startswith("tsp-") else mine[7:] + " ")
                             + (">" if low else "") + f"{ratio:.2f}")
            cells.append(", ".join(texts) or "-")
        out.append(f"| {m} | " + " | ".join(cells) + " |")
    geo = []
    for rs in logs:
        if not rs:
            geo.append("-")
            continue
        gm = math.exp(sum(math.log(max(r, 1e-6)) for r, _ in rs) / len(rs))
        low = ">" if any(low for _, low in rs) else ""
        geo.append(f"{low}{gm:.2f} / {low}{max(r for r, _ in rs):.2f}")
    out.append("| MIP geo-mean / worst | " + " | ".join(geo) + " |")
    return out


# ---- the driver -------------------------------------------------------------------------------

def machine():
    return f"{os.cpu_count()} cores, Python {platform.python_version()}"


def commit():
    try:
        return subprocess.run(["git", "-C", HERE, "describe", "--always", "--dirty"],
                              capture_output=True, text=True).stdout.strip() or "?"
    except OSError:
        return "?"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--models", help="comma-separated models (default: every shared case and "
                                     + ", ".join(GENERATED) + ")")
    ap.add_argument("--cases", help="cases on every model (default: " + ",".join(MAIN_CASES)
                    + ")")
    ap.add_argument("--kind-models", default=",".join(KIND_MODELS),
                    help="models of the other node callbacks' table ('' for none)")
    ap.add_argument("--tsp", default="45,50,75,100",
                    help="city counts of the lazy TSP ('' for none)")
    ap.add_argument("--tsp-cases", default=",".join(tsp.TSP_CASES))
    ap.add_argument("--limit", type=float, default=30.0, help="seconds per run")
    ap.add_argument("--gap", type=float, default=1e-4, help="relative gap")
    ap.add_argument("--case-dir", default=CASE_DIR, help="directory of the shared MPS cases")
    ap.add_argument("--extra-cases", metavar="DIR",
                    help="a folder of further MPS files (default: $KORVEX_BENCH_CASES)")
    ap.add_argument("--seed", type=int, default=SEED,
                    help="seed of the generated models and the TSP cities (another seed: "
                         "other instances of the same kind)")
    ap.add_argument("--tolerances", default="",
                    help="korvex's miptol and feastol on the MIP models (highspy: HiGHS's "
                         "options of the same meaning), e.g. miptol=1e-6,feastol=1e-7")
    ap.add_argument("--repeat", type=int, default=1,
                    help="runs of every case (each in its own process, in rounds over the "
                         "plan); the run of median wall time is reported")
    ap.add_argument("--label", default="", help="what was measured (a branch name), for the "
                                                  "report")
    ap.add_argument("--save", metavar="JSON", help="also write the measurements to this file")
    ap.add_argument("--report", nargs="+", metavar="JSON", help="print saved runs and exit")
    ap.add_argument("--compare", nargs="+", metavar="JSON",
                    help="one table of kx-optnode's CPU ratios over several saved runs, and exit")
    ap.add_argument("--list", action="store_true", help="list the models and cases and exit")
    ap.add_argument("--one", nargs=2, metavar=("MODEL", "CASE"), help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.extra_cases:                     # the runs in their own processes inherit it
        os.environ["KORVEX_BENCH_CASES"] = os.path.abspath(a.extra_cases)
    if a.one:
        print("RESULT " + json.dumps(run_one(a.one[0], a.one[1], a.limit, a.gap, a.case_dir, a.seed,
                                             parse_tolerances(a.tolerances))), flush=True)
        return
    if a.compare:
        runs_ = []
        for paths in a.compare:                  # A.json+B.json: one run told in two files
            merged = None
            for path in paths.split("+"):
                with open(path) as f:
                    saved = json.load(f)
                if merged is None:
                    merged = saved
                else:
                    for m, res in saved["results"].items():
                        merged["results"].setdefault(m, {}).update(res)
            runs_.append(merged)
        print("\n".join(compare(runs_)))
        return
    if a.report:
        for path in a.report:
            with open(path) as f:
                print("\n".join(render(json.load(f))) + "\n")
        return
    parse_tolerances(a.tolerances)      # refused here rather than in every run
    shared = shared_models(a.case_dir)
    if a.list:
        print("models:", ", ".join(shared + [f"{f}-{s}" for f in families.FAMILIES
                                             for s in "sml"] + ["tsp-<n>"]))
        print("cases:", ", ".join(runs.CASES), "| tsp:", ", ".join(tsp.TSP_CASES))
        return
    models = [m for m in a.models.split(",") if m] if a.models is not None else shared + GENERATED
    cases = a.cases.split(",") if a.cases else MAIN_CASES
    kind_models = [m for m in a.kind_models.split(",") if m]
    missing = sorted({PEER_MODULE[c] for c in cases if c in PEER_MODULE
                      and importlib.util.find_spec(PEER_MODULE[c]) is None})
    if importlib.util.find_spec("pyscipopt") is None:
        missing.append("pyscipopt (TSP)")
    missing.append("gurobipy (not installed)")
    plan = [(m, c) for m in models for c in cases
            if PEER_MODULE.get(c) not in missing]
    plan += [(m, c) for m in kind_models for c in KIND_CASES if (m, c) not in plan]
    tsp_cases = [c for c in a.tsp_cases.split(",") if c]
    plan += [(f"tsp-{n}", c) for n in filter(None, a.tsp.split(",")) for c in tsp_cases
             if not (c.startswith("scip") and "pyscipopt (TSP)" in missing)]
    load0, at_start = os.getloadavg()[0], commit()
    start = time.perf_counter()
    runs_of = {}
    for _ in range(a.repeat):          # rounds over the whole plan: the load drifts less
        for model, case in plan:
            t = time.perf_counter()
            r = in_process(model, case, a)
            runs_of.setdefault((model, case), []).append(r)
            print(f"# {model} {case}: {r.get('status')} {fmt(r.get('obj'))} cpu "
                  f"{fmt(r.get('cpu'))} ({time.perf_counter() - t:.0f} s wall)", file=sys.stderr,
                  flush=True)
    results = {}
    for (model, case), rs in runs_of.items():
        results.setdefault(model, {})[case] = median_run(rs)
    saved = {"when": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "commit": at_start, "label": a.label,
             "machine": machine(), "load": [round(load0, 1), round(os.getloadavg()[0], 1)],
             "settings": {"limit": a.limit, "gap": a.gap, "seed": a.seed, "repeat": a.repeat,
                          "tolerances": parse_tolerances(a.tolerances)},
             "results": results,
             "kind_only": [m for m in kind_models if m not in models], "missing": missing,
             "elapsed": time.perf_counter() - start}
    print("\n".join(render(saved)))
    print(f"\n(whole run {saved['elapsed'] / 60:.1f} min)")
    if a.save:
        with open(a.save, "w") as f:
            json.dump(saved, f, indent=1)


if __name__ == "__main__":
    main()
