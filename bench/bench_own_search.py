"""The library's own branch-and-cut (sent there by an empty optnode callback) against HiGHS's MIP
solver (no callback) on the MIPs of ../shared/cases/mip and on generated set covering,
multi-dimensional knapsack and capacitated facility location models.

    PYTHONPATH=<build>/pkg python bench/bench_own_search.py [time limit s] [threads] [case ...]

Every solve runs in its own process; the table gives CPU seconds, nodes and the objective of
each route (and the own route's wall seconds) (own route with the given threads, default 1) and the CPU ratio own/plain.
OWN_CONTROLS="name=value,..." sets controls of the own route only.
"""
import gzip
import os
import multiprocessing as mp
import pathlib
import resource
import sys
import tempfile

import numpy as np

CASES = pathlib.Path(__file__).resolve().parents[1] / ".." / ".." / "shared" / "cases" / "mip"
if not CASES.exists():
    CASES = pathlib.Path("/work/shared/cases/mip")


def set_cover(seed, rows=200, cols=400, density=0.05):
    rng = np.random.default_rng(seed)
    a = rng.random((rows, cols)) < density
    for i in range(rows):
        if not a[i].any():
            a[i, rng.integers(cols)] = True
    return "cover", rng.integers(1, 100, cols).astype(float), a.astype(float), np.ones(rows)


def knapsack(seed, items=60, dims=5):
    rng = np.random.default_rng(seed)
    w = rng.integers(1, 1000, (dims, items)).astype(float)
    return "knap", rng.integers(1, 1000, items).astype(float), w, np.floor(w.sum(1) / 2)


def facility(seed, sites=15, clients=40):
    rng = np.random.default_rng(seed)
    return "facility", rng, sites, clients


def build_generated(kx, spec):
    p = kx.problem()
    kind = spec[0]
    if kind == "cover":
        _, c, a, b = spec
        x = p.addVariables(len(c), vartype=kx.binary)
        for i in range(a.shape[0]):
            nz = np.flatnonzero(a[i])
            p.addConstraint(kx.Sum(x[j] for j in nz) >= 1)
        p.setObjective(kx.Sum(c[j] * x[j] for j in range(len(c))))
    elif kind == "knap":
        _, c, w, cap = spec
        x = p.addVariables(len(c), vartype=kx.binary)
        for i in range(w.shape[0]):
            p.addConstraint(kx.Sum(w[i, j] * x[j] for j in range(len(c))) <= cap[i])
        p.setObjective(kx.Sum(c[j] * x[j] for j in range(len(c))), sense=kx.maximize)
    else:
        _, rng, m, n = spec
        fixed = rng.uniform(200, 600, m)
        cap = rng.uniform(50, 150, m)
        dem = rng.uniform(5, 35, n)
        pts_f, pts_c = rng.random((m, 2)), rng.random((n, 2))
        cost = 100 * np.linalg.norm(pts_f[:, None] - pts_c[None], axis=2) * dem[None]
        y = p.addVariables(m, vartype=kx.binary)
        x = p.addVariables(m, n, lb=0, ub=1)
        for j in range(n):
            p.addConstraint(kx.Sum(x[i, j] for i in range(m)) == 1)
        for i in range(m):
            p.addConstraint(kx.Sum(dem[j] * x[i, j] for j in range(n)) <= cap[i] * y[i])
            for j in range(n):
                p.addConstraint(x[i, j] <= y[i])
        p.setObjective(kx.Sum(fixed[i] * y[i] for i in range(m)) +
                       kx.Sum(cost[i, j] * x[i, j] for i in range(m) for j in range(n)))
    return p


GENERATED = {
    "cover-1": lambda: set_cover(1), "cover-2": lambda: set_cover(2),
    "knap-1": lambda: knapsack(1), "knap-2": lambda: knapsack(2, 80, 10),
    "facility-1": lambda: facility(1), "facility-2": lambda: facility(2, 20, 50),
}


def solve(name, route, limit, threads, q):
    import korvex as kx
    if name in GENERATED:
        p = build_generated(kx, GENERATED[name]())
    else:
        p = kx.problem()
        with tempfile.TemporaryDirectory() as d:
            path = pathlib.Path(d) / (name + ".mps")
            path.write_bytes(gzip.decompress((CASES / (name + ".mps.gz")).read_bytes()))
            p.readProb(str(path))
    p.controls.outputlog = 0
    p.controls.timelimit = limit
    p.controls.threads = threads if route == "own" else 1
    if route == "own":
        p.addOptnodeCallback(lambda prob, data: 0)
        for item in filter(None, os.environ.get("OWN_CONTROLS", "").split(",")):
            name, value = item.split("=")
            setattr(p.controls, name, float(value) if "." in value else int(value))
    r0 = resource.getrusage(resource.RUSAGE_SELF)
    p.optimize()
    r1 = resource.getrusage(resource.RUSAGE_SELF)
    cpu = (r1.ru_utime + r1.ru_stime) - (r0.ru_utime + r0.ru_stime)
    a = p.attributes
    q.put({"cpu": cpu, "wall": a.solvetime, "nodes": a.nodes, "obj": a.mipobjval if a.mipsols else None,
           "bound": a.bestbound, "status": a.mipstatus})


def run(name, route, limit, threads):
    q = mp.Queue()
    pr = mp.Process(target=solve, args=(name, route, limit, threads, q))
    pr.start()
    while True:
        try:
            return q.get(timeout=1.0)
        except Exception:
            if not pr.is_alive():
                return {"cpu": float("nan"), "wall": float("nan"), "nodes": -1, "obj": None, "bound": None,
                        "status": f"died ({pr.exitcode})"}


def main():
    limit = float(sys.argv[1]) if len(sys.argv) > 1 else 30
    threads = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    names = sys.argv[3:] or sorted(f.name[:-7] for f in CASES.glob("*.mps.gz")) + list(GENERATED)
    print(f"time limit {limit} s; own route with {threads} thread(s)")
    print(f"{'case':14} {'plain cpu':>9} {'nodes':>7} {'obj':>12}   {'own cpu':>8} {'wall':>6}"
          f" {'nodes':>8} {'obj':>12} {'ratio':>6}")
    ratios = []
    for name in names:
        a = run(name, "plain", limit, 1)
        b = run(name, "own", limit, threads)
        ratio = b["cpu"] / max(a["cpu"], 1e-3)
        ratios.append(ratio)
        fmt = lambda v: f"{v:12.6g}" if v is not None else f"{'-':>12}"
        print(f"{name:14} {a['cpu']:9.2f} {a['nodes']:7d} {fmt(a['obj'])}   {b['cpu']:8.2f}"
              f" {b['wall']:6.2f}"
              f" {b['nodes']:8d} {fmt(b['obj'])} {ratio:6.2f}", flush=True)
    print(f"geometric mean ratio {np.exp(np.mean(np.log(ratios))):.2f}, worst {max(ratios):.2f}")


if __name__ == "__main__":
    main()
