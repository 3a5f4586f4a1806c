"""The nonlinear solver (the library's SLP) against SciPy's SLSQP and trust-constr and Ipopt
(through cyipopt), on the small classic problems and on larger families at several sizes.

    PYTHONPATH=<build>/pkg python bench/bench_slp.py [--groups classic,families]
        [--families rosenbrock,vanderpol,catmix,hs71blocks]
        [--sizes rosenbrock=100:1000,vanderpol=600]
        [--solvers korvex,slsqp,trust-constr,ipopt-lbfgs,ipopt-exact] [--limit 30]
        [--repeat K] [--save F.json]
    python bench/bench_slp.py --report F.json [G.json ...]     (tables of saved runs; a case
        in several runs counts from the last one named)

Problems (bench/slp_families.py): the small classic problems of the two test tables
(tests/krvn/test_slp_classic.py and tests/problem/test_nonlinear_classics.py), and the families
chained Rosenbrock, van der Pol and catalyst-mixing optimal control (explicit Euler) and HS71 in
blocks at about 100, 1,000 and 10,000 variables (the control problems by their steps N: 3N + 2
variables).

Solvers, all from the same start on the same variables, rows and bounds:
  korvex        the problem built with korvex's operators, solved by optimize(); nlpSetInitVal
                gives the start; SLP iteration limit 3000, time limit = --limit
  slsqp         scipy.optimize.minimize(method="SLSQP"), exact gradients and Jacobians (dense),
                ftol 1e-10, maxiter 3000; not run above 2,500 variables (its QP is dense: n x n
                and more of memory and cubic time)
  trust-constr  scipy.optimize.minimize(method="trust-constr"), sparse Jacobian, the exact
                sparse Hessian where the problem gives one (the families), else BFGS; gtol and
                xtol 1e-8, maxiter 3000
  ipopt-lbfgs   Ipopt through cyipopt, limited-memory Hessian, tol 1e-8, max_iter 3000
  ipopt-exact   the same with the exact Hessian (families only)
The small classic problems give no derivatives: the peers get central differences.

Method: every case (problem, solver) runs in a fresh process (this script with --case): the
problem is made, then solved; "CPU s" is the solve's CPU time (time.process_time; korvex's
model building with its operators is timed apart, "build" in the saved runs, and not counted;
its hand-over to the library happens inside optimize and is counted). Each solver stops
itself after --limit seconds of CPU time (korvex: an slpiterend callback that interrupts, with
its wall-clock timelimit at 3 x limit as a backstop; Ipopt: max_cpu_time; SciPy: a callback
raising StopIteration; korvex and SciPy check once per iteration); a process still running
after 4 x limit + 60 s of wall clock is killed. --repeat K runs each case K times, each in its
own process, and keeps the run of least CPU time (the others' times are saved as "cpus"): on a
busy machine other work only ever adds time, and single runs of a few milliseconds vary by half.

Judged with NumPy at the point each returns: the objective f (minimised: a maximisation counts
as min -f) and the violation (largest excess of a row or bound, relative to max(1, |bound|)).
"declared": the solver's own verdict (korvex: nonlinear status 1 or 2; SciPy: success; Ipopt:
status 0 or 1). "best": the least f over the points with violation <= 1e-5 of the solvers that
declared convergence (none declared: no best). A solver reached the best if its point has
violation <= 1e-5 and f <= best + 1e-6 max(1, |best|). (korvex holds rows to 1e-6 relative to
max(1, |rhs|); where a test table folds the rhs into the function, as HS71's 40, that is up to
4e-5 absolute.) korvex/fastest: korvex's CPU time over that of the fastest peer that reached
the best, where korvex reached it too.
"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _timing  # noqa: E402,F401  (limits NumPy's threads before NumPy loads)

import numpy as np  # noqa: E402

SOLVERS = ["korvex", "slsqp", "trust-constr", "ipopt-lbfgs", "ipopt-exact"]
SLSQP_MAX = 2500
VIOLATION_TOL = 1e-5
OBJECTIVE_TOL = 1e-6
MAXITER = 3000


# ---------------------------------------------------------------------------------------------
# One case, in its own process

def make_problem(group, name, size):
    import slp_families as F
    if group == "classic":
        return F.classics()[name]()
    return F.FAMILIES[name](size)


def solve_korvex(nlp, limit):
    import korvex as kx
    start = time.process_time()
    p = kx.problem()
    p.setOutputEnabled(False)
    x = nlp.build(p)
    p.nlpSetInitVal(x, [float(v) for v in nlp.x0])
    p.controls.timelimit = 3 * limit  # wall clock: a backstop on a busy machine
    p.controls.knlp_iterlimit = MAXITER
    build = time.process_time() - start
    start = time.process_time()

    def check_time(prob, data):
        if time.process_time() - start > limit:
            prob.interrupt()
    p.addSlpIterEndCallback(check_time)
    status = p.optimize()
    cpu = time.process_time() - start
    nlpstatus = p.attributes.knlp_nlpstatus
    out = dict(cpu=cpu, build=build, iters=p.attributes.knlp_iter, declared=nlpstatus in (1, 2),
               status=f"{status[0].name}/{status[1].name} nlp {nlpstatus}")
    try:
        out["x"] = list(p.getSolution(x))
    except kx.ModelError as error:  # stopped before it had a point to report
        out["status"] += f" ({error})"
    return out


def scipy_callback(limit, start):
    def callback(*args):
        if time.process_time() - start > limit:
            raise StopIteration
    return callback


def scipy_bounds(nlp):
    from scipy.optimize import Bounds
    return Bounds(nlp.lb, nlp.ub)


def solve_slsqp(nlp, limit):
    from scipy.optimize import minimize
    if nlp.n > SLSQP_MAX:
        return dict(skipped=f"not run above {SLSQP_MAX} variables (dense QP)")
    eq = np.flatnonzero(nlp.cl == nlp.cu)
    lo = np.flatnonzero(np.isfinite(nlp.cl) & (nlp.cl != nlp.cu))
    hi = np.flatnonzero(np.isfinite(nlp.cu) & (nlp.cl != nlp.cu))
    cons = []
    if len(eq):
        cons.append({"type": "eq", "fun": lambda x: nlp.c(x)[eq] - nlp.cl[eq],
                     "jac": lambda x: nlp.jac(x)[eq].toarray()})
    if len(lo):
        cons.append({"type": "ineq", "fun": lambda x: nlp.c(x)[lo] - nlp.cl[lo],
                     "jac": lambda x: nlp.jac(x)[lo].toarray()})
    if len(hi):
        cons.append({"type": "ineq", "fun": lambda x: nlp.cu[hi] - nlp.c(x)[hi],
                     "jac": lambda x: -nlp.jac(x)[hi].toarray()})
    start = time.process_time()
    res = minimize(nlp.f, nlp.x0, jac=nlp.grad, method="SLSQP", bounds=scipy_bounds(nlp),
                   constraints=cons, callback=scipy_callback(limit, start),
                   options={"ftol": 1e-10, "maxiter": MAXITER})
    cpu = time.process_time() - start
    return dict(x=list(res.x), cpu=cpu, iters=int(res.nit), declared=bool(res.success),
                status=f"{res.status}: {res.message}")


def solve_trust_constr(nlp, limit):
    from scipy.optimize import BFGS, NonlinearConstraint, minimize
    exact = nlp.hess_structure is not None
    cons = []
    if nlp.m:
        hess = (lambda x, v: nlp.hess(x, v, 0.0)) if exact else BFGS()
        cons.append(NonlinearConstraint(nlp.c, nlp.cl, nlp.cu, jac=nlp.jac, hess=hess))
    hess = (lambda x: nlp.hess(x, np.zeros(nlp.m), 1.0)) if exact else BFGS()
    start = time.process_time()
    res = minimize(nlp.f, nlp.x0, jac=nlp.grad, hess=hess, method="trust-constr",
                   bounds=scipy_bounds(nlp), constraints=cons,
                   callback=scipy_callback(limit, start),
                   options={"gtol": 1e-8, "xtol": 1e-8, "maxiter": MAXITER})
    cpu = time.process_time() - start
    return dict(x=list(res.x), cpu=cpu, iters=int(res.nit), declared=bool(res.success),
                status=f"{res.status}: {res.message}", hessian="exact" if exact else "BFGS")


def solve_ipopt(nlp, limit, exact):
    import cyipopt
    if exact and nlp.hess_structure is None:
        return dict(skipped="no exact Hessian given (small problem)")
    iterations = [0]

    class Callbacks:
        def objective(self, x):
            return nlp.f(x)

        def gradient(self, x):
            return nlp.grad(x)

        def constraints(self, x):
            return nlp.c(x)

        def jacobian(self, x):
            return nlp.jac_values(x)

        def jacobianstructure(self):
            return nlp.jac_structure

        def intermediate(self, alg_mod, iter_count, *rest):
            iterations[0] = iter_count
            return True

    callbacks = Callbacks()
    if exact:
        callbacks.hessianstructure = lambda: nlp.hess_structure
        callbacks.hessian = nlp.hess_values
    big = 1e20
    problem = cyipopt.Problem(n=nlp.n, m=nlp.m, problem_obj=callbacks,
                              lb=np.clip(nlp.lb, -big, big), ub=np.clip(nlp.ub, -big, big),
                              cl=np.clip(nlp.cl, -big, big), cu=np.clip(nlp.cu, -big, big))
    problem.add_option("print_level", 0)
    problem.add_option("sb", "yes")
    problem.add_option("tol", 1e-8)
    problem.add_option("max_iter", MAXITER)
    problem.add_option("max_cpu_time", float(limit))
    if not exact:
        problem.add_option("hessian_approximation", "limited-memory")
    start = time.process_time()
    x, info = problem.solve(nlp.x0)
    cpu = time.process_time() - start
    message = info["status_msg"]
    message = message.decode() if isinstance(message, bytes) else message
    return dict(x=list(x), cpu=cpu, iters=iterations[0], declared=info["status"] in (0, 1),
                status=f"{info['status']}: {message}")


def run_case(case):
    nlp = make_problem(case["group"], case["name"], case["size"])
    solver, limit = case["solver"], case["limit"]
    if solver == "korvex":
        out = solve_korvex(nlp, limit)
    elif solver == "slsqp":
        out = solve_slsqp(nlp, limit)
    elif solver == "trust-constr":
        out = solve_trust_constr(nlp, limit)
    else:
        out = solve_ipopt(nlp, limit, exact=solver == "ipopt-exact")
    out.update(problem=nlp.name, n=nlp.n, m=nlp.m, known=nlp.known)
    if "x" in out:
        x = np.asarray(out.pop("x"), float)
        out["f"] = nlp.f(x) if np.all(np.isfinite(x)) else float("nan")
        out["violation"] = nlp.violation(x) if np.all(np.isfinite(x)) else float("inf")
    return out


# ---------------------------------------------------------------------------------------------
# The run: cases in fresh processes

def cases(args):
    import slp_families as F
    found = []
    if "classic" in args.groups:
        for name in F.classics():
            found.append(("classic", name, 0))
    if "families" in args.groups:
        sizes = dict(F.SIZES)
        for item in filter(None, args.sizes.split(",")):
            family, _, values = item.partition("=")
            sizes[family] = [int(v) for v in values.split(":")]
        for family in args.families.split(","):
            for size in sizes[family]:
                found.append(("families", family, size))
    return found


def run_in_process(case, limit):
    command = [sys.executable, os.path.abspath(__file__), "--case", json.dumps(case)]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=4 * limit + 60)
    except subprocess.TimeoutExpired:
        return dict(failed=f"killed after {4 * limit + 60} s (wall clock)")
    lines = done.stdout.strip().splitlines()
    if done.returncode or not lines:
        tail = (done.stderr.strip().splitlines() or ["no output"])[-1]
        return dict(failed=f"exit {done.returncode}: {tail[:120]}")
    return json.loads(lines[-1])


def judge(results):
    """Adds best f per problem and, per result, reached and the korvex/fastest ratio."""
    by_problem = {}
    for r in results:
        by_problem.setdefault(r["key"], []).append(r)
    for group in by_problem.values():
        feasible = [r["f"] for r in group if "f" in r and np.isfinite(r["f"])
                    and r["violation"] <= VIOLATION_TOL and r["declared"]]
        best = min(feasible) if feasible else None
        for r in group:
            r["best"] = best
            r["reached"] = bool(best is not None and "f" in r and r["violation"] <= VIOLATION_TOL
                                and r["f"] <= best + OBJECTIVE_TOL * max(1.0, abs(best)))
        peers = [r["cpu"] for r in group if r["solver"] != "korvex" and r["reached"]]
        for r in group:
            if r["solver"] == "korvex" and r["reached"] and peers:
                r["ratio"] = r["cpu"] / min(peers)
    return by_problem


def main_run(args):
    results = []
    solvers = args.solvers.split(",")
    for group, name, size in cases(args):
        for solver in solvers:
            case = dict(group=group, name=name, size=size, solver=solver, limit=args.limit)
            runs = [run_in_process(case, args.limit) for _ in range(max(1, args.repeat))]
            timed = [r for r in runs if "cpu" in r]
            result = min(timed, key=lambda r: r["cpu"]) if timed else runs[0]
            if len(timed) > 1:
                result["cpus"] = [r["cpu"] for r in timed]
            result.update(key=f"{group}:{name}:{size}", solver=solver, group=group)
            results.append(result)
            print(line_of(result), flush=True)
    meta = dict(date=time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
                load=os.getloadavg(), limit=args.limit, python=sys.version.split()[0])
    if args.save:
        with open(args.save, "w") as f:
            json.dump(dict(meta=meta, results=results), f, indent=1)
    report([dict(meta=meta, results=results)])


# ---------------------------------------------------------------------------------------------
# Tables

def line_of(r):
    head = f"{r.get('problem', r['key']):<22}{r['solver']:<14}"
    if "skipped" in r:
        return head + "not run: " + r["skipped"]
    if "failed" in r:
        return head + "failed: " + r["failed"]
    if "f" not in r:
        return head + f"no point: it {r['iters']} cpu {r['cpu']:.3f} {r['status'][:60]}"
    return (head + f"f {r['f']:<16.10g} viol {r['violation']:<9.2g} it {r['iters']:<6} "
            f"cpu {r['cpu']:<9.3f} {'declared' if r['declared'] else 'NOT declared'}  "
            f"{r['status'][:60]}")


def cell(r):
    if r is None:
        return "-"
    if "skipped" in r:
        return "not run"
    if "failed" in r:
        return "killed" if r["failed"].startswith("killed") else "failed"
    if "f" not in r:
        return f"{r['cpu']:.3g} s / {r['iters']} it (no point)"
    mark = ("ok" if r["declared"] else "ok, undeclared") if r["reached"] else \
        ("f " + f"{r['f']:.6g}" if r["violation"] <= VIOLATION_TOL
         else f"viol {r['violation']:.1g}")
    return f"{r['cpu']:.3g} s / {r['iters']} it ({mark})"


def report(runs):
    """Tables of saved runs; where runs share a case (problem and solver) the later one counts
    (a run of korvex alone on another build over a full run shows that build against the peers)."""
    latest = {}
    for run in runs:
        for r in run["results"]:
            latest[(r["key"], r["solver"])] = r
    results = list(latest.values())
    for run in runs:
        m = run["meta"]
        print(f"\nrun {m['date']}, load {', '.join(f'{v:.1f}' for v in m['load'])}, "
              f"limit {m['limit']} s, Python {m['python']}")
    by_problem = judge(results)
    solvers = [s for s in SOLVERS if any(r["solver"] == s for r in results)]
    header = ["problem", "n", "m", "best f"] + solvers + ["korvex/fastest"]
    print("\n| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for key, group in by_problem.items():
        first = next((r for r in group if "n" in r), group[0])
        row = [first.get("problem", key), str(first.get("n", "")), str(first.get("m", "")),
               "-" if first["best"] is None else f"{first['best']:.10g}"]
        for s in solvers:
            row.append(cell(next((r for r in group if r["solver"] == s), None)))
        k = next((r for r in group if r["solver"] == "korvex"), {})
        row.append(f"{k['ratio']:.3g}" if "ratio" in k else "-")
        print("| " + " | ".join(row) + " |")
    for group in ("classic", "families"):
        mine = [r for r in results if r["group"] == group]
        if not mine:
            continue
        print(f"\n{group}: problems reached (and declared there) of those run")
        for s in solvers:
            ran = [r for r in mine if r["solver"] == s and "skipped" not in r]
            reached = [r for r in ran if r["reached"]]
            print(f"  {s:<14}{len(reached):>3} ({sum(r['declared'] for r in reached)}) of "
                  f"{len(ran)}")
        ratios = [r["ratio"] for r in mine if "ratio" in r and r["reached"]]
        if ratios:
            print(f"  korvex/fastest peer where both reached it: median {np.median(ratios):.3g}, "
                  f"range {min(ratios):.3g} .. {max(ratios):.3g} ({len(ratios)} problems)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case")
    parser.add_argument("--report", nargs="+")
    parser.add_argument("--groups", default="classic,families")
    parser.add_argument("--families", default="rosenbrock,vanderpol,catmix,hs71blocks")
    parser.add_argument("--sizes", default="")
    parser.add_argument("--solvers", default=",".join(SOLVERS))
    parser.add_argument("--limit", type=float, default=30.0)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--save")
    args = parser.parse_args()
    if args.case:
        print(json.dumps(run_case(json.loads(args.case))))
    elif args.report:
        runs = []
        for name in args.report:
            with open(name) as f:
                runs.append(json.load(f))
        report(runs)
    else:
        main_run(args)


if __name__ == "__main__":
    main()
