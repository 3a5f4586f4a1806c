"""A small, independent reader of free-format MPS text, for checking answers on a model's own
data (not the library's reader): rows, columns with integer markers, right-hand sides, ranges,
bounds (including SC and the rule that a negative upper bound over the default lower bound 0
frees the lower side), QUADOBJ (the lower triangle of Q in c'x + 1/2 x'Qx)."""
import gzip

import numpy as np

INF = float("inf")


def read_mps(path):
    opener = gzip.open if str(path).endswith(".gz") else open
    with opener(path, "rt") as f:
        lines = [ln.rstrip("\n") for ln in f]
    rows, rowtype, cols = {}, [], {}
    obj_row, sense = None, 1
    entries, quad = [], []
    rhs, ranges, bound_cmds = {}, {}, []
    section, integer = None, False
    for raw in lines:
        if not raw.strip() or raw.startswith("*"):
            continue
        if not raw[0].isspace():
            head = raw.split()
            section = head[0]
            if section == "OBJSENSE" and len(head) > 1:
                sense = -1 if head[1].upper().startswith("MAX") else 1
            continue
        f = raw.split()
        if section == "OBJSENSE":
            sense = -1 if f[0].upper().startswith("MAX") else 1
        elif section == "ROWS":
            if f[0] == "N" and obj_row is None:
                obj_row = f[1]
            else:  # a later N row is a free row
                rows[f[1]] = len(rowtype)
                rowtype.append(f[0])
        elif section == "COLUMNS":
            if len(f) >= 3 and f[1] == "'MARKER'":
                integer = f[2] == "'INTORG'"
                continue
            if f[0] not in cols:
                cols[f[0]] = (len(cols), integer)
            j = cols[f[0]][0]
            for name, val in zip(f[1::2], f[2::2]):
                entries.append((name, j, float(val)))
        elif section == "RHS":
            for name, val in zip(f[1::2], f[2::2]):
                rhs[name] = float(val)  # on the objective row: minus its constant
        elif section == "RANGES":
            for name, val in zip(f[1::2], f[2::2]):
                ranges[name] = float(val)
        elif section == "BOUNDS":
            bound_cmds.append((f[0], f[2], float(f[3]) if len(f) > 3 else None))
        elif section == "QUADOBJ":
            quad.append((f[0], f[1], float(f[2])))
    n, m = len(cols), len(rowtype)
    c, A = np.zeros(n), np.zeros((m, n))
    for name, j, val in entries:
        if name == obj_row:
            c[j] += val
        else:
            A[rows[name], j] += val
    rlo, rup = np.full(m, -INF), np.full(m, INF)
    for name, i in rows.items():
        b, t = rhs.get(name, 0.0), rowtype[i]
        r = ranges.get(name)
        if t == "L":
            rlo[i], rup[i] = (b - abs(r), b) if r is not None else (-INF, b)
        elif t == "G":
            rlo[i], rup[i] = (b, b + abs(r)) if r is not None else (b, INF)
        elif t == "E":
            rlo[i], rup[i] = b, b
            if r is not None:
                rlo[i], rup[i] = (b, b + r) if r > 0 else (b + r, b)
    kind = np.array(["I" if cols[k][1] else "C" for k in sorted(cols, key=lambda k: cols[k][0])])
    lb = np.zeros(n)
    ub = np.where(kind == "I", 1.0, INF)  # an integer marker column without bounds is binary
    bounded = np.zeros(n, bool)
    for cmd, name, val in bound_cmds:
        j = cols[name][0]
        if kind[j] == "I" and not bounded[j]:
            ub[j], bounded[j] = INF, True
        if cmd in ("UP", "UI"):
            if val < 0 and lb[j] == 0:
                lb[j] = -INF
            ub[j] = val
        elif cmd in ("LO", "LI"):
            lb[j] = val
        elif cmd == "FX":
            lb[j] = ub[j] = val
        elif cmd == "FR":
            lb[j], ub[j] = -INF, INF
        elif cmd == "MI":
            lb[j] = -INF
        elif cmd == "PL":
            ub[j] = INF
        elif cmd == "BV":
            lb[j], ub[j], kind[j] = 0.0, 1.0, "I"
        elif cmd == "SC":
            ub[j], kind[j] = val, "S"
        else:
            raise ValueError(f"bound type {cmd} not handled")
        if cmd in ("UI", "LI"):
            kind[j] = "I"
    Q = np.zeros((n, n))
    for a, b, val in quad:
        i, j = cols[a][0], cols[b][0]
        Q[i, j] = Q[j, i] = val
    return dict(c=c, A=A, rlo=rlo, rup=rup, lb=lb, ub=ub, kind=kind, Q=Q, sense=sense)
