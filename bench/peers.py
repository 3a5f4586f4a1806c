"""korvex against the other ways of giving a model to HiGHS from Python: time and peak memory
per nonzero of building a model and of handing it over to HiGHS, as ratios to korvex.

    PYTHONPATH=<build>/pkg python bench/peers.py [--quick] [--sizes facility=100,control=1000]
        [--models facility,nqueens] [--peers korvex,raw,linopy] [--rounds 3] [--save F.json]
    python bench/peers.py --report F.json [G.json ...]     (tables of saved runs, merged)

Models (bench/models/, one module each, one build function per peer; korvex-np builds the
facility and control models from arrays of variables with NumPy's element-wise operators):
  facility   facility location of the JuMP / PyOptInterface benchmarks, distance cone linearised
  control    their linear-quadratic control problem, objective linearised (absolute values)
  nqueens    N-queens MIP
  sparse     Ax <= b from a SciPy CSR matrix (20,000 x 20,000, 200,000 nonzeros); korvex builds it
             through Dot (korvex-dot) and through a loop of row expressions (korvex-loop)

Peers: korvex; raw = HiGHS's C API through ctypes on the libhighs (the library korvex
calls), fed NumPy arrays built vectorised; poi = PyOptInterface with its HiGHS backend;
highspy = highspy's own modelling layer; gurobipy = model building only, ending with update()
(its size-limited licence lets a large model be built and refuses only to solve it, which is
not done here; it has no hand-over to HiGHS); linopy = its vectorised build, handed over by
to_highspy(). The peers are not requirements of korvex; install them beside it to measure:

    pip install pyoptinterface highsbox highspy linopy gurobipy

(PyOptInterface loads its HiGHS from highsbox; without it its rows show "HiGHS library is not
loaded")

A peer that is not installed is skipped and named in the output.

Hand-over: build, then the model is passed to HiGHS and HiGHS is run with presolve off and a
time limit of 1e-9 s, so that it stops before any iteration (the same options for every peer;
korvex gets them through its controls timelimit and the flag 'x' of optimize, since the model
reaches HiGHS only inside optimize). The figure includes HiGHS's own work on starting a run
(for raw HiGHS too), so the ratios compare like with like. "hand-over s" is the CPU time from
the start of the build to the end of the hand-over; "hand-over alone s" the part after the
build.

Method: every case (model, peer, round) runs in a fresh process (this script with --case). It
imports the peer and builds a tiny instance first (libraries loaded, one-time tables made),
collects garbage, reads its resident set size (VmRSS) and resets the kernel's peak resident
size mark (writing 5 to /proc/self/clear_refs), then builds. Time is CPU time of the process
(time.process_time, all threads); peak memory is the peak resident size mark (VmHWM) minus the
resident size before the build, read after the build and again after the hand-over (so the
hand-over peak covers build and hand-over); "held" is the resident size after the build minus
the one before it. Each figure is the minimum over the rounds; a round runs every peer of the
model once, so that a busy spell of the shared machine falls on all of them alike. Per-nonzero
figures divide by the nonzeros of the constraint matrix.
"""
import argparse
import gc
import importlib
import importlib.util
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _timing  # noqa: E402,F401  (limits NumPy's threads before NumPy loads)

from models import HANDOVER, MODELS, NEEDS, builders  # noqa: E402

TINY = {"facility": 2, "control": 4, "nqueens": 4, "sparse": 20}
TITLES = {"facility": "facility location", "control": "linear-quadratic control (linearised)",
          "nqueens": "N-queens", "sparse": "sparse LP"}
OPERATOR_MODELS = ("facility", "control", "nqueens")


# ---------------------------------------------------------------------------------------------
# One case, in its own process

def _status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    raise KeyError(key)


def _reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def run_case(model, peer, size):
    build = dict(builders(model))[peer]
    handover = HANDOVER[peer]
    importlib.import_module(NEEDS[peer])
    mod = MODELS[model]
    handover and handover(build(TINY[model]))    # warm-up: libraries loaded, tables made
    if hasattr(mod, "prepare"):
        mod.prepare(size)
    gc.collect()
    rss0 = _status("VmRSS")
    _reset_peak()
    c0 = time.process_time()
    built = build(size)
    c1 = time.process_time()
    out = {"build_cpu": c1 - c0, "build_peak": _status("VmHWM") - rss0,
           "held": _status("VmRSS") - rss0}
    if handover:
        handover(built)
        out["hand_cpu"] = time.process_time() - c0
        out["alone_cpu"] = out["hand_cpu"] - (c1 - c0)
        out["hand_peak"] = _status("VmHWM") - rss0
    return out


# ---------------------------------------------------------------------------------------------
# The driver

def parse_sizes(text, quick):
    sizes = {m: (mod.QUICK if quick else mod.FULL) for m, mod in MODELS.items()}
    for item in filter(None, (text or "").split(",")):
        name, _, value = item.partition("=")
        if name not in sizes:
            sys.exit(f"unknown model {name!r} (models: {', '.join(MODELS)})")
        sizes[name] = int(value)
    return sizes


def one_round(model, peer, size, timeout):
    cmd = [sys.executable, os.path.abspath(__file__), "--case", model, peer, str(size)]
    try:
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"error": f"over {timeout} s"}
    for line in done.stdout.splitlines():
        if line.startswith("RESULT "):
            return json.loads(line[7:])
    tail = (done.stderr.strip().splitlines() or ["exit code %d" % done.returncode])[-1]
    return {"error": tail[:160]}


def measure(model, peers, size, rounds, timeout):
    """{peer: minimum over the rounds}. The rounds go round the peers (one process of each
    peer, then the next round), so that a busy minute of a shared machine falls on every peer
    alike; a peer whose process fails keeps its error and runs no more."""
    runs = {peer: [] for peer in peers}
    failed = {}
    for n in range(rounds):
        for peer in peers:
            if peer in failed:
                continue
            start = time.perf_counter()
            r = one_round(model, peer, size, timeout)
            print(f"# {model} {size} {peer} round {n + 1}: {time.perf_counter() - start:.0f} s "
                  "wall", file=sys.stderr, flush=True)
            if "error" in r:
                failed[peer] = r
            else:
                runs[peer].append(r)
    return {peer: failed.get(peer) or {k: min(r[k] for r in runs[peer]) for k in runs[peer][0]}
            for peer in peers}


def fmt(v, digits=2):
    return "-" if v is None else f"{v:.{digits}f}"


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def model_table(model, size, nnz, results, ref):
    """Markdown table of one model; ratios against the korvex row `ref`."""
    k = results.get(ref, {})
    lines = [f"### {TITLES[model]}, size {size}: {nnz:,} nonzeros", "",
             "| peer | build s | build ns/nz | build peak B/nz | held B/nz | hand-over s "
             "| hand-over alone s | hand-over peak B/nz | peer/korvex build | korvex/peer build "
             "| korvex/peer hand-over | korvex/peer hand-over alone | korvex/peer peak |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for peer, r in results.items():
        if "error" in r:
            lines.append(f"| {peer} | {r['error']} |||||||||||| ")
            continue
        hc, ha, hp = r.get("hand_cpu"), r.get("alone_cpu"), r.get("hand_peak")
        lines.append("| " + " | ".join([
            peer, fmt(r["build_cpu"], 3), fmt(r["build_cpu"] / nnz * 1e9, 0),
            fmt(r["build_peak"] / nnz, 0), fmt(r["held"] / nnz, 0), fmt(hc, 3), fmt(ha, 3),
            fmt(hp and hp / nnz, 0),
            fmt(ratio(r["build_cpu"], k.get("build_cpu"))),
            fmt(ratio(k.get("build_cpu"), r["build_cpu"])),
            fmt(ratio(k.get("hand_cpu"), hc)),
            fmt(ratio(k.get("alone_cpu"), ha)),
            fmt(ratio(k.get("hand_peak"), hp))]) + " |")
    return lines


def targets(all_results):
    """(target text, measured ratio or None, limit, at most?) for each target of the measurement."""
    rows = []

    def get(model, peer, key):
        return all_results.get(model, {}).get(peer, {}).get(key)

    for model in OPERATOR_MODELS:
        kb = get(model, "korvex", "build_cpu")
        rows.append((f"{model}: korvex build <= 1.0x linopy build",
                     ratio(kb, get(model, "linopy", "build_cpu")), 1.0, True))
        rows.append((f"{model}: korvex hand-over <= 1.0x linopy hand-over (linopy builds its "
                     "matrix only then)",
                     ratio(get(model, "korvex", "hand_cpu"), get(model, "linopy", "hand_cpu")),
                     1.0, True))
        if get(model, "korvex-np", "hand_cpu") is not None:
            rows.append((f"{model}: korvex-np hand-over <= 1.0x linopy hand-over",
                         ratio(get(model, "korvex-np", "hand_cpu"),
                               get(model, "linopy", "hand_cpu")), 1.0, True))
        rows.append((f"{model}: korvex build <= 0.12x gurobipy build (with update())",
                     ratio(kb, get(model, "gurobipy", "build_cpu")), 0.12, True))
    rows.append(("sparse: Dot >= 5x faster than the loop of row expressions",
                 ratio(get("sparse", "korvex-loop", "build_cpu"),
                       get("sparse", "korvex-dot", "build_cpu")), 5.0, False))
    rows.append(("sparse: Dot <= 2x raw HiGHS build from the same arrays",
                 ratio(get("sparse", "korvex-dot", "build_cpu"), get("sparse", "raw", "build_cpu")),
                 2.0, True))
    rows.append(("sparse: Dot build peak <= the loop's",
                 ratio(get("sparse", "korvex-dot", "build_peak"),
                       get("sparse", "korvex-loop", "build_peak")), 1.0, True))
    for model, peer in [(m, "korvex") for m in OPERATOR_MODELS] + [("sparse", "korvex-dot")]:
        rows.append((f"{model}: {peer} hand-over alone (after the build) <= 1.5x raw HiGHS's",
                     ratio(get(model, peer, "alone_cpu"), get(model, "raw", "alone_cpu")),
                     1.5, True))
        rows.append((f"{model}: {peer} peak (build + hand-over) <= 1.2x raw HiGHS per nonzero",
                     ratio(get(model, peer, "hand_peak"), get(model, "raw", "hand_peak")),
                     1.2, True))
    return rows


def target_table(all_results):
    lines = ["### Targets", "", "| target | measured | met |", "|---|---:|---|"]
    for text, value, limit, at_most in targets(all_results):
        met = "n/a" if value is None else ("yes" if (value <= limit if at_most else
                                                      value >= limit) else "no")
        lines.append(f"| {text} | {'-' if value is None else fmt(value) + 'x'} | {met} |")
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="small sizes")
    ap.add_argument("--sizes", help="model=size,... (facility=100,control=1000,nqueens=800,"
                                    "sparse=20000)")
    ap.add_argument("--models", help="comma-separated models (default: all)")
    ap.add_argument("--peers", help="comma-separated peers (default: all installed)")
    ap.add_argument("--rounds", type=int, default=3, help="processes per case (minimum taken)")
    ap.add_argument("--timeout", type=int, default=900, help="seconds per process")
    ap.add_argument("--save", metavar="JSON", help="also write the measurements to this file")
    ap.add_argument("--report", nargs="+", metavar="JSON",
                    help="print the tables of saved measurements (later files win) and exit")
    ap.add_argument("--case", nargs=3, metavar=("MODEL", "PEER", "SIZE"), help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.case:
        print("RESULT " + json.dumps(run_case(a.case[0], a.case[1], int(a.case[2]))), flush=True)
        return

    if a.report:
        sizes, all_results = {}, {}
        for path in a.report:
            with open(path) as f:
                saved = json.load(f)
            for model, results in saved["results"].items():
                sizes[model] = saved["sizes"][model]
                all_results.setdefault(model, {}).update(results)
        print("\n".join(render(sizes, all_results, [])))
        return

    sizes = parse_sizes(a.sizes, a.quick)
    models = a.models.split(",") if a.models else list(MODELS)
    wanted = set(a.peers.split(",")) if a.peers else None
    missing = sorted({p for m in models for p, _ in builders(m)
                      if importlib.util.find_spec(NEEDS[p]) is None})
    all_results = {}
    for model in models:
        peers = [peer for peer, _ in builders(model)
                 if peer not in missing and not (wanted and peer not in wanted)]
        all_results[model] = measure(model, peers, sizes[model], a.rounds, a.timeout)
    print("\n".join(render(sizes, all_results, missing)))
    if a.save:
        with open(a.save, "w") as f:
            json.dump({"sizes": {m: sizes[m] for m in models}, "results": all_results}, f,
                      indent=1)


def render(sizes, all_results, missing):
    """The tables of the measured models, the targets and the peers that were skipped."""
    out = []
    for model in [m for m in MODELS if m in all_results]:
        order = [peer for peer, _ in builders(model)]
        results = dict(sorted(all_results[model].items(), key=lambda kv: order.index(kv[0])))
        ref = "korvex-dot" if model == "sparse" else "korvex"
        nnz = MODELS[model].nonzeros(sizes[model])
        out += model_table(model, sizes[model], nnz, results, ref) + [""]
    out += target_table(all_results)
    if missing:
        out += ["", "Skipped (not installed): " + ", ".join(missing)]
    return out

if __name__ == "__main__":
    main()
