"""Writes the MPS files of this folder with HiGHS (highspy), SCIP (pyscipopt) and gurobipy from
the models of ../lp_other_tools/make_files.py and one more, and prints the optimum each
writer's own solver finds (the table of tests/api/test_mps_files.py). Run once by hand:
python make_files.py (needs highspy, pyscipopt and gurobipy); the tests import MODELS only."""
import pathlib
import runpy

HERE = pathlib.Path(__file__).parent
LP = runpy.run_path(str(HERE.parent / "lp_other_tools" / "make_files.py"))
INF = float("inf")

MODELS = dict(LP["MODELS"])
# A QP whose columns w, v and u appear only in its quadratic part (and w, u in BOUNDS): HiGHS
# lists them in no COLUMNS line. Optimum -2.375: x = 3, w = 1, v = 1/2, u = -1/2.
MODELS["qp_hidden"] = dict(
    sense=1, cols=[("x", 0, 4, "C", -1), ("w", 1, 3, "C", 0), ("v", 0, INF, "C", 0),
                   ("u", -INF, INF, "C", 0)],
    rows=[("r", -INF, {"x": 1}, 3)],
    q={(1, 1): 2, (1, 2): -1, (1, 3): 0.5, (2, 2): 2, (3, 3): 1})

WRITERS = {
    "highs": (LP["highs_write"], {"lp", "mip_bounds", "semicont", "qp", "qp_hidden"}),
    "scip": (LP["scip_write"], {"lp", "mip_bounds", "sos", "qp", "qcp", "indicator"}),
    "gurobi": (LP["gurobi_write"], set(LP["MODELS"])),
}

if __name__ == "__main__":
    LP["write_all"](WRITERS, MODELS, HERE, "mps")
