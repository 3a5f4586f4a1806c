"""The nonlinear branch-and-bound on small convex MIQCPs against SCIP (PySCIPOpt).

    PYTHONPATH=<build>/pkg python bench/bench_minlp.py [--sizes 10,12,16,20,30] [--seeds 1,2,3]
        [--kinds ball,qobj] [--solvers korvex,scip] [--limit 120] [--repeat K] [--save F.json]
    python bench/bench_minlp.py --report F.json      (the table of a saved run)

Families (seeded, NumPy's default_rng(seed)), n integer columns x in [0, 3]:
  ball  maximise c.x, c ~ U(1, 10);  a.x <= 0.4 * 3 * sum(a), a ~ U(1, 10) (the knapsack row);
        sum_j (x_j - m_j)^2 <= 1.2 n, m ~ U(0, 3) (the ball row)
  qobj  minimise sum_j w_j (x_j - t_j)^2 - c.x / 4, w ~ U(0.5, 2), t ~ U(0, 3), c as above;
        the same knapsack row and a ball row around m with radius^2 0.8 n: a convex
        quadratic objective besides the two rows
  ellip as ball, the ball row replaced by an ellipsoid with cross terms: (x - m)' E (x - m)
        <= 1.2 n, E = I/2 + B'B / (2 n), B ~ N(0, 1) n x n (no sum of squares of single
        columns: every node is cut by tangents and chords alone)
Both solvers get the same model, built with their own modelling calls.

Method: every case (family, n, seed, solver) runs in a fresh process (this script with --case):
the model is built, then solved; "CPU s" is the solve's CPU time (time.process_time around
optimize()), building not counted. SCIP runs on one thread with its default settings and its
output hidden; korvex with its defaults. Each solver gets a time limit of --limit seconds; a
process still running after 2 x limit + 30 s is killed. --repeat K keeps the least CPU time of
K runs (other work on a shared machine only ever adds time). "korvex/scip" is the ratio of the
CPU times where both ended with a proven optimum; "same" says whether the optima agree within
1e-6 relative.
"""
import argparse
import json
import math
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _timing  # noqa: E402,F401  (limits NumPy's threads before NumPy loads)

import numpy as np  # noqa: E402

SOLVERS = ["korvex", "scip"]
KINDS = ["ball", "qobj", "ellip"]


def family(kind, n, seed):
    """The data of one instance: objective (linear c, quadratic weights w and targets t, or
    none), knapsack row (a, b) and ball row (m, r2); sense 'max' or 'min'."""
    rng = np.random.default_rng(seed)
    c = rng.uniform(1, 10, n)
    a = rng.uniform(1, 10, n)
    m = rng.uniform(0, 3, n)
    d = dict(n=n, a=a.tolist(), b=float(0.4 * 3 * a.sum()), m=m.tolist())
    d["E"] = None
    if kind in ("ball", "ellip"):
        d.update(sense="max", c=c.tolist(), w=None, t=None, r2=1.2 * n)
        if kind == "ellip":
            B = rng.normal(0, 1, (n, n))
            d["E"] = (0.5 * np.eye(n) + B.T @ B / (2 * n)).tolist()
    else:
        d.update(sense="min", c=(-c / 4).tolist(), w=rng.uniform(0.5, 2, n).tolist(),
                 t=rng.uniform(0, 3, n).tolist(), r2=0.8 * n)
    return d


# ---------------------------------------------------------------------------------------------
# One case, in its own process

def quadratic_row(d, x, total):
    """The ball (or ellipsoid) row's left side in the solver's own expressions."""
    n, m = d["n"], d["m"]
    if d["E"] is None:
        return total((x[j] - m[j]) * (x[j] - m[j]) for j in range(n))
    E = d["E"]
    return total(E[i][j] * (x[i] - m[i]) * (x[j] - m[j]) for i in range(n) for j in range(n))

def run_korvex(d, limit):
    import korvex as kx
    n = d["n"]
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(lb=0, ub=3, vartype=kx.integer) for _ in range(n)]
    p.addConstraint(kx.Sum(d["a"][j] * x[j] for j in range(n)) <= d["b"])
    p.addConstraint(quadratic_row(d, x, kx.Sum) <= d["r2"])
    obj = kx.Sum(d["c"][j] * x[j] for j in range(n))
    if d["w"] is not None:
        obj = obj + kx.Sum(d["w"][j] * (x[j] - d["t"][j]) * (x[j] - d["t"][j]) for j in range(n))
    p.setObjective(obj, sense=kx.maximize if d["sense"] == "max" else kx.minimize)
    p.controls.timelimit = limit
    start = time.process_time()
    p.optimize()
    cpu = time.process_time() - start
    a = p.attributes
    proved = a.mipstatus == kx.enums.MIPStatus.OPTIMAL
    return dict(cpu=cpu, nodes=int(a.nodes), objective=float(a.mipobjval),
                bound=float(a.bestbound), proved=bool(proved))


def run_scip(d, limit):
    from pyscipopt import Model, quicksum
    n = d["n"]
    model = Model()
    model.hideOutput()
    model.setParam("limits/time", limit)
    model.setParam("parallel/maxnthreads", 1)
    x = [model.addVar(lb=0, ub=3, vtype="I") for _ in range(n)]
    model.addCons(quicksum(d["a"][j] * x[j] for j in range(n)) <= d["b"])
    model.addCons(quadratic_row(d, x, quicksum) <= d["r2"])
    obj = quicksum(d["c"][j] * x[j] for j in range(n))
    if d["w"] is not None:
        # SCIP's objective must be linear: the quadratic part through an epigraph column
        z = model.addVar(lb=-1e20, ub=1e20)
        model.addCons(quicksum(d["w"][j] * (x[j] - d["t"][j]) * (x[j] - d["t"][j])
                               for j in range(n)) <= z)
        obj = obj + z
    model.setObjective(obj, "maximize" if d["sense"] == "max" else "minimize")
    start = time.process_time()
    model.optimize()
    cpu = time.process_time() - start
    return dict(cpu=cpu, nodes=int(model.getNNodes()), objective=float(model.getObjVal()),
                bound=float(model.getDualbound()), proved=model.getStatus() == "optimal")


def case(kind, n, seed, solver, limit):
    d = family(kind, n, seed)
    run = run_korvex if solver == "korvex" else run_scip
    print(json.dumps(run(d, limit)))


# ---------------------------------------------------------------------------------------------
# The driver

def run_case(kind, n, seed, solver, limit):
    cmd = [sys.executable, os.path.abspath(__file__), "--case", kind, str(n), str(seed),
           solver, "--limit", str(limit)]
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=2 * limit + 30)
    except subprocess.TimeoutExpired:
        return dict(error="killed")
    if out.returncode != 0:
        return dict(error=(out.stderr.strip().splitlines() or ["failed"])[-1])
    return json.loads(out.stdout.strip().splitlines()[-1])


def same(a, b):
    return abs(a - b) <= 1e-6 * max(1.0, abs(a), abs(b))


def report(results):
    print("| family | n | seed | korvex CPU s | nodes | korvex optimum | SCIP CPU s | nodes "
          "| SCIP optimum | same | korvex/SCIP |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    ratios = {}
    for r in results:
        k, s = r["korvex"], r["scip"]

        def cell(v):
            if "error" in v:
                return v["error"], "-", "-"
            opt = f"{v['objective']:.6f}" + ("" if v["proved"] else " (unproved)")
            return f"{v['cpu']:.3f}", str(v["nodes"]), opt
        ratio, agree = "-", "-"
        if "error" not in k and "error" not in s:
            agree = "yes" if same(k["objective"], s["objective"]) else "NO"
            if k["proved"] and s["proved"]:
                q = k["cpu"] / max(s["cpu"], 1e-3)
                ratio = f"{q:.2f}"
                ratios.setdefault(r["kind"], []).append(q)
        print(f"| {r['kind']} | {r['n']} | {r['seed']} | " + " | ".join(cell(k)) + " | "
              + " | ".join(cell(s)) + f" | {agree} | {ratio} |")
    print()
    everything = [q for qs in ratios.values() for q in qs]
    for name, qs in list(ratios.items()) + [("all", everything)]:
        if qs:
            gm = math.exp(sum(math.log(q) for q in qs) / len(qs))
            print(f"{name}: geometric mean korvex/SCIP {gm:.2f} over {len(qs)} cases, "
                  f"largest {max(qs):.2f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--case", nargs=4, metavar=("KIND", "N", "SEED", "SOLVER"))
    ap.add_argument("--sizes", default="10,12,16,20,30")
    ap.add_argument("--seeds", default="1,2,3")
    ap.add_argument("--kinds", default=",".join(KINDS))
    ap.add_argument("--solvers", default=",".join(SOLVERS))
    ap.add_argument("--limit", type=float, default=120.0)
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--save")
    ap.add_argument("--report")
    a = ap.parse_args()
    if a.case:
        kind, n, seed, solver = a.case
        case(kind, int(n), int(seed), solver, a.limit)
        return
    if a.report:
        with open(a.report) as f:
            report(json.load(f))
        return
    results = []
    for kind in a.kinds.split(","):
        for n in (int(v) for v in a.sizes.split(",")):
            for seed in (int(v) for v in a.seeds.split(",")):
                row = dict(kind=kind, n=n, seed=seed)
                for solver in a.solvers.split(","):
                    runs = [run_case(kind, n, seed, solver, a.limit) for _ in range(a.repeat)]
                    good = [r for r in runs if "error" not in r]
                    row[solver] = min(good, key=lambda r: r["cpu"]) if good else runs[-1]
                results.append(row)
                print(json.dumps(row), file=sys.stderr, flush=True)
    if a.save:
        with open(a.save, "w") as f:
            json.dump(results, f, indent=1)
    report(results)


if __name__ == "__main__":
    main()
