"""Writes the LP files of this folder with HiGHS (highspy), SCIP (pyscipopt) and gurobipy and
prints the optimum each writer's own solver finds (the table of tests/api/test_lp_files.py).
Run once by hand: python make_files.py (needs highspy, pyscipopt and gurobipy); the tests
import MODELS only."""
import pathlib

HERE = pathlib.Path(__file__).parent
INF = float("inf")

# The small models, tool-neutral: columns (name, lb, ub, kind, cost) with kind C, I, B or S
# (semi-continuous: x = 0 or lb <= x <= ub), rows (name, lower, {col: coef}, upper), the
# sense, an objective constant, the quadratic objective {(i, j): q} of 1/2 x'Qx (i <= j, the
# matrix's upper triangle), quadratic rows (name, {col: coef}, {(i, j): a}, sense, rhs) meaning
# linear + sum a x_i x_j, sets (name, type, {col: weight}), indicator rows (name, binary
# column, its value, {col: coef}, sense, rhs), general constraints (name, function,
# resultant, columns, constant or None) and piecewise-linear ones (name, x, y, xs, ys).
MODELS = {
    "lp": dict(
        sense=-1, cols=[("x", 0, 3, "C", 3), ("y", 0, INF, "C", 2), ("z", -INF, INF, "C", -1)],
        rows=[("c1", -INF, {"x": 1, "y": 1}, 4), ("c2", -INF, {"x": 1, "y": 3, "z": 1}, 6),
              ("c3", -2, {"z": 1, "y": -1}, 5), ("c4", 1, {"x": 1, "z": 1}, INF)]),
    "mip_bounds": dict(
        sense=1, constant=2.5,
        cols=[("free_c", -INF, INF, "C", 2), ("int_box", -5, 5, "I", 1), ("lower", 2, INF, "C", 1),
              ("upper", -INF, 8, "C", -3), ("fixed", 3, 3, "C", 1), ("bin", 0, 1, "B", -4),
              ("gen", 0, 10, "I", -1), ("neg_box", -3, -1, "C", 2), ("free_i", -INF, INF, "I", 1)],
        rows=[("sum", 2, {"free_c": 1, "int_box": 1, "lower": 1, "upper": 1, "fixed": 1,
                          "bin": 1, "gen": 1, "neg_box": 1, "free_i": 1}, INF),
              ("link", -6, {"free_c": 1, "upper": -1}, INF),
              ("range", -4, {"free_c": 1, "int_box": 1, "gen": -1}, 7.5),
              ("eq", 4.5, {"lower": 1, "bin": 1, "neg_box": -0.5}, 4.5),
              ("cap", -INF, {"gen": 2, "bin": 3, "free_i": 1}, 13),
              ("fl", -2.5, {"free_i": 1, "int_box": -1}, INF)]),
    "semicont": dict(  # 1.75 with continuous s and t; 4 with their limits
        sense=1, cols=[("s", 2, 10, "S", 1), ("t", 3, 6, "S", 1.5), ("y", 0, INF, "C", 4)],
        rows=[("need", 1, {"s": 1, "y": 1}, INF), ("more", 0.5, {"t": 1, "y": 1}, INF),
              ("cap", -INF, {"s": 1, "t": 1}, 12)]),
    "sos": dict(
        sense=-1, cols=[(f"x{k}", 0, 4, "C", c) for k, c in enumerate([1, 2, 3, 1.5], 1)],
        rows=[("tot", -INF, {"x1": 1, "x2": 1, "x3": 1, "x4": 1}, 6)],
        sets=[("s1", 1, {"x1": 1, "x2": 2, "x3": 3}), ("s2", 2, {"x2": 1, "x3": 2, "x4": 3})]),
    "qp": dict(
        sense=1, constant=1,
        cols=[("x", 0, INF, "C", -2), ("y", -INF, INF, "C", -3), ("z", 0, 5, "C", 1)],
        rows=[("r1", -INF, {"x": 1, "y": 1, "z": 1}, 2), ("r2", 0.5, {"x": 1, "z": -1}, INF)],
        q={(0, 0): 2, (0, 1): 1, (1, 1): 4, (2, 2): 1}),
    "indicator": dict(  # 2.5 at b = 1, c = 0 (29 if the indicator rows were dropped)
        sense=-1, cols=[("x", 0, 10, "C", 1), ("y", 0, 10, "C", 2), ("b", 0, 1, "B", -1),
                        ("c", 0, 1, "B", -30)],
        rows=[("one", 1, {"b": 1, "c": 1}, INF)],
        inds=[("ind1", "b", 1, {"x": 1, "y": 1}, "<=", 3),
              ("ind0", "c", 0, {"x": 1, "y": -1}, ">=", 2)]),
    "gencons": dict(  # 3 (unbounded without the general constraints)
        sense=1, cols=[("x", -5, 5, "C", 1), ("y", -5, 5, "C", 0), ("r1", -10, INF, "C", 1),
                       ("r2", -10, INF, "C", -1), ("r3", 0, INF, "C", 1), ("b1", 0, 1, "B", 0),
                       ("b2", 0, 1, "B", 0), ("b3", 0, 1, "B", 1), ("b4", 0, 1, "B", 1),
                       ("p", -100, INF, "C", 1)],
        rows=[("c", 1, {"x": 1, "y": 1}, INF)],
        gencons=[("gmax", "max", "r1", ["x", "y"], 3.0), ("gmin", "min", "r2", ["x", "y"], None),
                 ("gabs", "abs", "r3", ["x"], None), ("gand", "and", "b3", ["b1", "b2"], None),
                 ("gor", "or", "b4", ["b1", "b2"], None)],
        pwl=[("gpwl", "x", "p", [-5, 0, 5], [10, 0, 20])]),
    "qcp": dict(
        sense=-1, cols=[("x", -INF, INF, "C", 1), ("y", -INF, INF, "C", 2), ("z", 0, 1, "I", 1)],
        rows=[("lin", -INF, {"x": 1, "y": 1, "z": 1}, 3)],
        qrows=[("disk", {"x": 0}, {(0, 0): 1, (1, 1): 1, (0, 1): 0.5}, "<=", 4),
               ("cone", {"x": 1}, {(1, 1): -1}, ">=", -3)]),
}


def parts(m):
    cols = m["cols"]
    index = {c[0]: j for j, c in enumerate(cols)}
    return cols, index


def highs_write(name, m, path):
    import highspy
    import numpy as np

    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    cols, index = parts(m)
    for c, lb, ub, kind, cost in cols:
        h.addCol(cost, lb, ub, 0, [], [])
    for j, (c, lb, ub, kind, cost) in enumerate(cols):
        h.passColName(j, c)
        if kind in "IB":
            h.changeColIntegrality(j, highspy.HighsVarType.kInteger)
        if kind == "S":
            h.changeColIntegrality(j, highspy.HighsVarType.kSemiContinuous)
    for k, (r, lo, coefs, up) in enumerate(m["rows"]):
        h.addRow(lo, up, len(coefs), np.array([index[c] for c in coefs], np.int32),
                 np.array(list(coefs.values()), float))
        h.passRowName(k, r)
    h.changeObjectiveSense(highspy.ObjSense.kMaximize if m["sense"] < 0
                           else highspy.ObjSense.kMinimize)
    h.changeObjectiveOffset(m.get("constant", 0.0))
    if m.get("q"):
        n = len(cols)
        dense = np.zeros((n, n))
        for (i, j), v in m["q"].items():
            dense[i, j] = dense[j, i] = v
        start, index_, value = [0], [], []
        for j in range(n):  # the lower triangle by columns
            for i in range(j, n):
                if dense[i, j]:
                    index_.append(i)
                    value.append(dense[i, j])
            start.append(len(index_))
        h.passHessian(n, len(value), 1, np.array(start, np.int32), np.array(index_, np.int32),
                      np.array(value, float))
    h.writeModel(str(path))
    h.run()
    return h.getModelStatus(), h.getInfo().objective_function_value


def scip_write(name, m, path):
    import pyscipopt

    s = pyscipopt.Model()
    s.hideOutput()
    cols, index = parts(m)
    v = [s.addVar(c, vtype={"C": "C", "I": "I", "B": "B"}[kind], lb=None if lb == -INF else lb,
                  ub=None if ub == INF else ub) for c, lb, ub, kind, cost in cols]
    obj = pyscipopt.quicksum(cost * v[j] for j, (c, lb, ub, kind, cost) in enumerate(cols))
    for r, lo, coefs, up in m["rows"]:
        e = pyscipopt.quicksum(a * v[index[c]] for c, a in coefs.items())
        if lo == up:
            s.addCons(e == lo, name=r)
        elif lo == -INF:
            s.addCons(e <= up, name=r)
        elif up == INF:
            s.addCons(e >= lo, name=r)
        else:
            s.addCons(lo <= (e <= up), name=r)
    for r, lin, quad, sense, rhs in m.get("qrows", []):
        e = pyscipopt.quicksum(a * v[index[c]] for c, a in lin.items()) + pyscipopt.quicksum(
            a * v[i] * v[j] for (i, j), a in quad.items())
        s.addCons(e <= rhs if sense == "<=" else e >= rhs, name=r)
    for r, b, val, coefs, sense, rhs in m.get("inds", []):
        e = pyscipopt.quicksum(a * v[index[c]] for c, a in coefs.items())
        s.addConsIndicator(e <= rhs if sense == "<=" else e >= rhs, v[index[b]],
                           activeone=val == 1, name=r)
    for r, t, w in m.get("sets", []):
        add = s.addConsSOS1 if t == 1 else s.addConsSOS2
        add([v[index[c]] for c in w], list(w.values()), name=r)
    if m.get("q"):  # SCIP's objective is linear: an epigraph column carries the quadratic part
        t = s.addVar("qobj", lb=None)
        s.addCons(t >= 0.5 * pyscipopt.quicksum(
            (1 if i == j else 2) * q * v[i] * v[j] for (i, j), q in m["q"].items()),
            name="qobj_def")
        obj = obj + t
    s.setObjective(obj + m.get("constant", 0.0), "maximize" if m["sense"] < 0 else "minimize")
    s.writeProblem(str(path), verbose=False)
    s.optimize()
    return s.getStatus(), s.getObjVal()


def gurobi_write(name, m, path):
    import gurobipy as gp

    g = gp.Model(name)
    g.Params.OutputFlag = 0
    cols, index = parts(m)
    vt = {"C": gp.GRB.CONTINUOUS, "I": gp.GRB.INTEGER, "B": gp.GRB.BINARY,
          "S": gp.GRB.SEMICONT}
    v = [g.addVar(lb=-gp.GRB.INFINITY if lb == -INF else lb,
                  ub=gp.GRB.INFINITY if ub == INF else ub, vtype=vt[kind], name=c)
         for c, lb, ub, kind, cost in cols]
    obj = gp.quicksum(cost * v[j] for j, (c, lb, ub, kind, cost) in enumerate(cols))
    obj += m.get("constant", 0.0)
    if m.get("q"):
        obj += 0.5 * gp.quicksum((1 if i == j else 2) * q * v[i] * v[j]
                                 for (i, j), q in m["q"].items())
    g.setObjective(obj, gp.GRB.MAXIMIZE if m["sense"] < 0 else gp.GRB.MINIMIZE)
    for r, lo, coefs, up in m["rows"]:
        e = gp.quicksum(a * v[index[c]] for c, a in coefs.items())
        if lo == up:
            g.addConstr(e == lo, name=r)
        elif lo == -INF:
            g.addConstr(e <= up, name=r)
        elif up == INF:
            g.addConstr(e >= lo, name=r)
        else:
            g.addRange(e, lo, up, name=r)
    for r, lin, quad, sense, rhs in m.get("qrows", []):
        e = gp.quicksum(a * v[index[c]] for c, a in lin.items()) + gp.quicksum(
            a * v[i] * v[j] for (i, j), a in quad.items())
        g.addQConstr(e <= rhs if sense == "<=" else e >= rhs, name=r)
    for r, b, val, coefs, sense, rhs in m.get("inds", []):
        e = gp.quicksum(a * v[index[c]] for c, a in coefs.items())
        g.addGenConstrIndicator(v[index[b]], val, e <= rhs if sense == "<=" else e >= rhs,
                                name=r)
    for r, f, res, args, const in m.get("gencons", []):
        a = [v[index[c]] for c in args]
        if f in ("max", "min"):
            add = g.addGenConstrMax if f == "max" else g.addGenConstrMin
            add(v[index[res]], a, const if const is not None else (-INF if f == "max" else INF),
                name=r)
        elif f == "abs":
            g.addGenConstrAbs(v[index[res]], a[0], name=r)
        else:
            (g.addGenConstrAnd if f == "and" else g.addGenConstrOr)(v[index[res]], a, name=r)
    for r, xc, yc, xs, ys in m.get("pwl", []):
        g.addGenConstrPWL(v[index[xc]], v[index[yc]], xs, ys, name=r)
    for r, t, w in m.get("sets", []):
        g.addSOS(gp.GRB.SOS_TYPE1 if t == 1 else gp.GRB.SOS_TYPE2, [v[index[c]] for c in w],
                 list(w.values()))
    g.update()
    g.write(str(path))
    g.optimize()
    return g.Status, g.ObjVal


# What each tool can hold: HiGHS has no sets, indicators or quadratic rows, SCIP no
# semi-continuous columns, and only Gurobi's LP format has general constraints.
WRITERS = {
    "highs": (highs_write, {"lp", "mip_bounds", "semicont", "qp"}),
    "scip": (scip_write, {"lp", "mip_bounds", "sos", "qp", "qcp", "indicator"}),
    "gurobi": (gurobi_write, set(MODELS)),
}


def write_all(writers, models, folder, suffix):
    """Writes each model each tool can hold into the folder as <model>_<tool>.<suffix>, and
    prints the optimum the tool's own solver finds, as a row of the tests' table."""
    for tool, (write, names) in writers.items():
        for name in models:
            if name in names:
                path = folder / f"{name}_{tool}.{suffix}"
                status, value = write(name, models[name], path)
                print(f'    ("{path.name}", {value!r}),  # {status}')


if __name__ == "__main__":
    write_all(WRITERS, MODELS, HERE, "lp")
