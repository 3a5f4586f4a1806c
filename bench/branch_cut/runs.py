"""One solver run on one MPS file, in the calling process. Every run returns the same record:
status, objective, bound, CPU seconds of the process (time.process_time, all threads), wall
seconds, nodes, and the CPU seconds from the start of the solve to the first incumbent (None when
there is none), each taken around the solve alone (reading the file is not counted: its CPU
seconds are the record's read_cpu). An LP or MIP proven infeasible has the status infeasible.
The tolerances (korvex's control names: miptol, feastol) are set on korvex's controls and as
HiGHS's options of the same meaning on highspy and raw HiGHS; SCIP keeps its own."""
import ctypes
import time

# korvex cases: the callback kind that is attached empty (None: the plain route) and the threads.
KORVEX_CASES = {
    "kx-plain": (None, 1),
    "kx-optnode": ("Optnode", 1),
    "kx-prenode": ("Prenode", 1),
    "kx-cutround": ("CutRound", 1),
    "kx-nodelpsolved": ("NodeLPSolved", 1),
    "kx-optnode-4t": ("Optnode", 4),
    "kx-plain-4t": (None, 4),
}
PEER_CASES = {"highspy": "highspy", "scip": "pyscipopt"}
CASES = list(KORVEX_CASES) + list(PEER_CASES) + ["raw-highs"]
# korvex's tolerance controls and HiGHS's options of the same meaning.
TOLERANCES = {"miptol": "mip_feasibility_tolerance", "feastol": "primal_feasibility_tolerance"}


def record(status, obj, bound, cpu0, wall0, nodes, first, read_cpu=None):
    return {"status": status, "obj": obj, "bound": bound,
            "cpu": time.process_time() - cpu0, "wall": time.perf_counter() - wall0,
            "nodes": nodes, "first": first, "read_cpu": read_cpu}


def run_korvex(path, case, limit, gap, tolerances):
    import korvex as kx
    kind, threads = KORVEX_CASES[case]
    p = kx.problem()
    p.setOutputEnabled(False)
    read0 = time.process_time()
    p.readProb(path)
    read_cpu = time.process_time() - read0
    p.controls.threads = threads
    p.controls.timelimit = limit
    p.controls.miprelstop = gap
    for name, value in tolerances.items():
        setattr(p.controls, name, value)
    first = []
    cpu0 = wall0 = None

    def intsol(prob, data):
        if not first:
            first.append(time.process_time() - cpu0)
    p.addIntsolCallback(intsol)
    if kind:
        getattr(p, f"add{kind}Callback")(lambda prob, data, *rest: None)
    cpu0, wall0 = time.process_time(), time.perf_counter()
    solve, sol = p.optimize()
    a = p.attributes
    found = sol.name in ("OPTIMAL", "FEASIBLE")
    status = "optimal" if sol.name == "OPTIMAL" else ("limit" if found or
                                                      solve.name == "STOPPED" else sol.name)
    status = "infeasible" if status == "INFEASIBLE" else status
    return record(status, a.objval if found else None, a.bestbound, cpu0, wall0, a.nodes,
                  first[0] if first else None, read_cpu)


def run_highspy(path, case, limit, gap, tolerances):
    import highspy
    h = highspy.Highs()
    h.silent()
    read0 = time.process_time()
    h.readModel(path)
    read_cpu = time.process_time() - read0
    h.setOptionValue("threads", 1)
    h.setOptionValue("time_limit", float(limit))
    h.setOptionValue("mip_rel_gap", gap)
    for name, value in tolerances.items():
        h.setOptionValue(TOLERANCES[name], value)
    first = []
    cpu0 = None

    def improving(event):
        if not first:
            first.append(time.process_time() - cpu0)
    h.cbMipImprovingSolution.subscribe(improving)
    cpu0, wall0 = time.process_time(), time.perf_counter()
    h.run()
    info, st = h.getInfo(), h.getModelStatus()
    status = {highspy.HighsModelStatus.kOptimal: "optimal",
              highspy.HighsModelStatus.kTimeLimit: "limit",
              highspy.HighsModelStatus.kInfeasible: "infeasible"}.get(st, str(st))
    obj = info.objective_function_value if info.primal_solution_status == 2 else None
    return record(status, obj, info.mip_dual_bound, cpu0, wall0, info.mip_node_count,
                  first[0] if first else None, read_cpu)


def run_raw_highs(path, case, limit, gap, tolerances):
    """HiGHS's C API through ctypes on the libhighs korvex is linked with (no callback: no first
    incumbent time)."""
    from models.raw_highs import library, set_options
    lib = library()
    ptr, dbl, i32 = ctypes.c_void_p, ctypes.c_double, ctypes.c_int32
    lib.Highs_readModel.argtypes = [ptr, ctypes.c_char_p]
    lib.Highs_getModelStatus.argtypes = [ptr]
    lib.Highs_getDoubleInfoValue.argtypes = [ptr, ctypes.c_char_p, ctypes.POINTER(dbl)]
    lib.Highs_getIntInfoValue.argtypes = [ptr, ctypes.c_char_p, ctypes.POINTER(i32)]
    lib.Highs_getInt64InfoValue.argtypes = [ptr, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int64)]
    h = ctypes.c_void_p(lib.Highs_create())
    set_options(lib, h, {"output_flag": False, "threads": 1, "time_limit": float(limit),
                         "mip_rel_gap": float(gap),
                         **{TOLERANCES[k]: float(v) for k, v in tolerances.items()}})
    read0 = time.process_time()
    lib.Highs_readModel(h, path.encode())
    read_cpu = time.process_time() - read0
    cpu0, wall0 = time.process_time(), time.perf_counter()
    lib.Highs_run(h)
    st = lib.Highs_getModelStatus(h)

    def info(name, kind=dbl, get=lib.Highs_getDoubleInfoValue):
        v = kind()
        get(h, name.encode(), ctypes.byref(v))
        return v.value
    status = {7: "optimal", 8: "infeasible", 13: "limit"}.get(st, f"model status {st}")
    found = info("primal_solution_status", i32, lib.Highs_getIntInfoValue) == 2
    out = record(status, info("objective_function_value") if found else None,
                 info("mip_dual_bound"), cpu0, wall0,
                 info("mip_node_count", ctypes.c_int64, lib.Highs_getInt64InfoValue), None,
                 read_cpu)
    lib.Highs_destroy(h)
    return out


def run_scip(path, case, limit, gap, tolerances):
    import pyscipopt as ps
    m = ps.Model()
    m.hideOutput()
    m.readProblem(path)
    m.setParam("limits/time", limit)
    m.setParam("limits/gap", gap)
    m.setParam("parallel/maxnthreads", 1)
    first = []
    cpu0 = None

    class FirstSolution(ps.Eventhdlr):
        def eventinit(self):
            self.model.catchEvent(ps.SCIP_EVENTTYPE.BESTSOLFOUND, self)

        def eventexec(self, event):
            if not first:
                first.append(time.process_time() - cpu0)
    m.includeEventhdlr(FirstSolution(), "firstsolution", "time of the first incumbent")
    cpu0, wall0 = time.process_time(), time.perf_counter()
    m.optimize()
    st = m.getStatus()
    status = {"optimal": "optimal", "gaplimit": "optimal", "timelimit": "limit"}.get(st, st)
    obj = m.getObjVal() if m.getNSols() else None
    return record(status, obj, m.getDualbound(), cpu0, wall0, m.getNTotalNodes(),
                  first[0] if first else None)


def run(path, case, limit, gap, tolerances=None):
    tolerances = tolerances or {}
    if case in KORVEX_CASES:
        return run_korvex(path, case, limit, gap, tolerances)
    return {"highspy": run_highspy, "scip": run_scip,
            "raw-highs": run_raw_highs}[case](path, case, limit, gap, tolerances)
