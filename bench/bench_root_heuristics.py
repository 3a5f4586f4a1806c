"""The own branch-and-cut with and without its root harvest and primal heuristics, against the
plain route (HiGHS's MIP solver), on the models of ../shared/cases/mip.

    PYTHONPATH=<build>/pkg python bench/bench_root_heuristics.py [limit] [model ...]

Modes (each case in its own process, one thread, relative gap 1e-4, time limit `limit`
seconds, default 30):
  plain     no node callback: HiGHS's MIP solver;
  none      an empty optnode callback (the own search), KRVN_SEARCH_PARTS=none: no harvest, no
            heuristics;
  harvest   the own search with HiGHS's root run (its solutions and cuts) only;
  heur      the own search with rounding, diving and RINS only;
  all       the own search with everything (the default).
Every mode has an intsol callback that notes the time of each new incumbent (it keeps the plain
route on HiGHS's MIP solver). The table gives CPU seconds of the process, nodes, objective,
the time to the first incumbent and whether the objective agrees with the plain route's.
"""
import json
import os
import pathlib
import subprocess
import sys
import time

CASES = pathlib.Path(__file__).resolve().parents[2] / "shared" / "cases" / "mip"
if not CASES.is_dir():
    CASES = pathlib.Path("/work/shared/cases/mip")
MODES = {"plain": None, "none": "none", "harvest": "harvest,cuts", "heur": "round,dive,rins",
         "covers": "covers",
         "all": None}


def run_case(path, mode, limit):
    import korvex as kx
    p = kx.problem()
    p.controls.outputlog = 0
    import gzip
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        plain_file = pathlib.Path(tmp) / pathlib.Path(path).name.replace(".gz", "")
        plain_file.write_bytes(gzip.decompress(pathlib.Path(path).read_bytes()))
        p.readProb(str(plain_file))
    p.controls.timelimit = limit
    p.controls.threads = 1
    p.controls.miprelstop = 1e-4
    start = time.process_time()
    seen = []
    p.addIntsolCallback(lambda prob, data: seen.append(time.process_time() - start))
    if mode != "plain":
        p.addOptnodeCallback(lambda prob, data: None)
    p.optimize()
    cpu = time.process_time() - start
    a = p.attributes
    try:
        obj = a.mipobjval
    except Exception:
        obj = None
    return {"cpu": cpu, "nodes": int(a.nodes), "obj": obj,
            "first": seen[0] if seen else None, "bound": a.bestbound}


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--case":
        print(json.dumps(run_case(sys.argv[2], sys.argv[3], float(sys.argv[4]))))
        return
    limit = float(sys.argv[1]) if len(sys.argv) > 1 else 30.0
    names = sys.argv[2:] or sorted(f.name.split(".")[0] for f in CASES.glob("*.mps.gz"))
    print(f"{'model':12} {'mode':8} {'cpu s':>8} {'nodes':>8} {'first s':>8} {'objective':>14}  ok")
    for name in names:
        path = CASES / f"{name}.mps.gz"
        plain = None
        for mode, parts in MODES.items():
            env = dict(os.environ)
            env.pop("KRVN_SEARCH_PARTS", None)
            if parts:
                env["KRVN_SEARCH_PARTS"] = parts
            out = subprocess.run([sys.executable, __file__, "--case", str(path), mode,
                                  str(limit)], capture_output=True, text=True, env=env)
            if out.returncode != 0:
                print(f"{name:12} {mode:8} failed: {out.stderr.strip().splitlines()[-1:]}")
                continue
            r = json.loads(out.stdout.strip().splitlines()[-1])
            if mode == "plain":
                plain = r
            ok = ""
            if plain and r["obj"] is not None and plain["obj"] is not None:
                ok = "yes" if abs(r["obj"] - plain["obj"]) <= 1e-4 * max(1, abs(plain["obj"])) \
                    else "no"
            first = f"{r['first']:.2f}" if r["first"] is not None else "-"
            obj = f"{r['obj']:.6g}" if r["obj"] is not None else "-"
            print(f"{name:12} {mode:8} {r['cpu']:8.2f} {r['nodes']:8d} {first:>8} {obj:>14}  {ok}",
                  flush=True)


if __name__ == "__main__":
    main()
