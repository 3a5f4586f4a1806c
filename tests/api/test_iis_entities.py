"""IIS of problems with entities: the bounds of integer and semi-continuous columns and the
special ordered sets that a set needs are members of it. Every reported set is checked by SciPy
milp re-solves of a model written here (binaries for the zero choices of semi-continuous
columns and for the nonzero members of sets): with only its members in force it has no point,
and, when the search says it is complete, dropping any member leaves one."""
import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import korvex as kx
from korvex.enums import IISSolStatus, SolStatus

BIG = 1000.0  # stands for a lifted bound in the SciPy model: these models need far less

KIND = {"C": kx.continuous, "I": kx.integer, "B": kx.binary, "S": kx.semicontinuous,
        "R": kx.semiinteger, "P": kx.partiallyinteger}

# A case: columns (kind, lb, ub, threshold), rows ({col: coef}, sense, rhs), sets (type,
# members).
CASES = {
    # 2x + 3y = 1 has integer points, (2, -1) say, but none with x, y >= 0.
    "integer_row": dict(cols=[("I", 0, 3, 0), ("I", 0, 3, 0)],
                        rows=[({0: 2, 1: 3}, "==", 1)], sets=[]),
    # (0.75, 0.75) meets the row and the bounds; the SOS1 set excludes it.
    "sos1_pair": dict(cols=[("C", 0, 1, 0), ("C", 0, 1, 0)],
                      rows=[({0: 1, 1: 1}, ">=", 1.5)], sets=[("1", [0, 1])]),
    # x = 0.75 meets both rows; x is 0 or in [2, 5].
    "semicontinuous_gap": dict(cols=[("S", 0, 5, 2)],
                               rows=[({0: 1}, "<=", 1), ({0: 1}, ">=", 0.5)], sets=[]),
    # x + z >= 2.5 needs x and z both nonzero within their upper bounds of 1.5 (x, z not
    # adjacent in the SOS2 order).
    "sos2_ends": dict(cols=[("C", 0, 1.5, 0), ("C", 0, 1.5, 0), ("C", 0, 1.5, 0)],
                      rows=[({0: 1, 2: 1}, ">=", 2.5)], sets=[("2", [0, 1, 2])]),
    # y semi-integer in {0} u {3..6}, the row 2y = x + 1 with x <= 2 leaves y in [0.5, 1.5].
    "semiinteger_row": dict(cols=[("C", 0, 2, 0), ("R", 0, 6, 3)],
                            rows=[({1: 2, 0: -1}, "==", 1)], sets=[]),
    # the same beside a set of other columns that the set does not need
    "sos1_beside": dict(cols=[("C", 0, 1, 0)] * 4, rows=[({0: 1, 1: 1}, ">=", 1.5)],
                        sets=[("1", [2, 3]), ("1", [0, 1])]),
    # a binary fixed at 1 by its bound: that bound is a member, its [0, 1] goes with the type
    "fixed_binary": dict(cols=[("B", 1, 1, 0), ("C", 0, 4, 0)],
                         rows=[({0: 3, 1: 1}, "<=", 2)], sets=[]),
}


def all_items(case, integrality=False):
    items = {("row", i) for i in range(len(case["rows"]))}
    items |= {("set", k) for k in range(len(case["sets"]))}
    for j, (kind, lb, ub, _) in enumerate(case["cols"]):
        if kind == "B":
            items |= {("lb", j)} if lb > 0 else set()
            items |= {("ub", j)} if ub < 1 else set()
        else:
            items |= {("lb", j), ("ub", j)}
        if integrality and kind in "IBRP":
            items.add(("int", j))
    return items


def has_point(case, on, integrality_items=False):
    """SciPy: has the case a point with only the items `on` in force (integrality always in
    force unless `integrality_items`)?"""
    cols = case["cols"]
    n = len(cols)
    A, lo, hi, lbs, ubs, integ = [], [], [], [], [], []

    def var(lb, ub, integral):
        lbs.append(lb)
        ubs.append(ub)
        integ.append(integral)
        return len(lbs) - 1

    def row(coefs, low, high):
        A.append(coefs)
        lo.append(low)
        hi.append(high)

    for j, (kind, lb, ub, _) in enumerate(cols):
        integral = kind in "IBR" and (not integrality_items or ("int", j) in on)
        if kind == "B":
            lb, ub = max(lb, 0) if ("lb", j) in on else 0, min(ub, 1) if ("ub", j) in on else 1
        else:
            lb = lb if ("lb", j) in on else -BIG
            ub = ub if ("ub", j) in on else BIG
        var(lb, ub, int(integral))
    for j, (kind, lb, ub, threshold) in enumerate(cols):
        if kind in "SR" and ("lb", j) in on:  # x = 0 or threshold <= x <= ub
            z = var(0, 1, 1)
            lbs[j] = 0
            row({j: 1, z: -threshold}, 0, np.inf)
            row({j: 1, z: -ubs[j]}, -np.inf, 0)
        if kind == "P" and (not integrality_items or ("int", j) in on):
            # z = 0: x an integer n in [lb, threshold]; z = 1: x in [threshold, ub]
            z, n = var(0, 1, 1), var(lbs[j], threshold, 1)
            row({j: 1, n: -1, z: -BIG}, -np.inf, 0)
            row({j: 1, n: -1, z: BIG}, 0, np.inf)
            row({j: 1, z: -BIG}, threshold - BIG, np.inf)
    for k, (stype, members) in enumerate(case["sets"]):
        if ("set", k) not in on:
            continue
        # SOS1: one z per member; SOS2: one z per adjacent pair, a member nonzero only with a
        # z of its own pairs; at most one z.
        groups = [[j] for j in members] if stype == "1" else \
            [members[t:t + 2] for t in range(len(members) - 1)]
        zs = [var(0, 1, 1) for _ in groups]
        row({z: 1 for z in zs}, -np.inf, 1)
        for j in members:
            mine = {z: -BIG for z, g in zip(zs, groups) if j in g}
            row({j: 1, **mine}, -np.inf, 0)
            row({j: 1, **{z: -c for z, c in mine.items()}}, 0, np.inf)
    for i, (coefs, sense, rhs) in enumerate(case["rows"]):
        if ("row", i) in on:
            row(coefs, rhs if sense != "<=" else -np.inf, rhs if sense != ">=" else np.inf)
    m = len(lbs)
    dense = np.zeros((max(len(A), 1), m))
    for r, coefs in enumerate(A):
        for j, c in coefs.items():
            dense[r, j] = c
    cons = LinearConstraint(dense, lo or [-np.inf], hi or [np.inf])
    res = milp(np.zeros(m), constraints=cons, integrality=integ, bounds=Bounds(lbs, ubs))
    assert res.status in (0, 2), res.message
    assert n <= m
    return res.status == 0


def random_cases(seed, kinds, count):
    """Small models over columns of the given kinds, with one random set over the continuous
    ones when the kinds ask for sets, that have no point."""
    rng = np.random.default_rng(seed)
    found = {}
    while len(found) < count:
        cols = []
        for kind in kinds:
            if kind in "SRP":
                cols.append((kind, 0, int(rng.integers(3, 7)), int(rng.integers(1, 3))))
            elif kind == "B":
                cols.append(("B", 0, 1, 0))
            else:
                cols.append(("C" if kind in "12" else kind, 0, int(rng.integers(1, 4)), 0))
        n = len(cols)
        rows = []
        for _ in range(int(rng.integers(2, 4))):
            coefs = {j: int(c) for j, c in enumerate(rng.integers(-3, 4, size=n)) if c}
            if coefs:
                rows.append((coefs, str(rng.choice(["<=", ">=", "=="])),
                             int(rng.integers(-3, 7))))
        sets = [(k, list(range(n))) for k in kinds if k in "12"]
        case = dict(cols=cols, rows=rows, sets=sets)
        if not has_point(case, all_items(case)):
            found[f"{''.join(kinds)}_{len(found)}"] = case
    return found


for kinds, seed in (("II", 1), ("IIC", 2), ("BIC", 3), ("SC", 4), ("RC", 5), ("SIC", 6),
                    ("111", 7), ("222", 8), ("PC", 9), ("PI", 10)):
    CASES.update(random_cases(seed, kinds, 4))


def build(case, quadratic=False):
    """The case; `quadratic` adds a row that no point within the lifted bounds' stand-in
    violates (sum x_j^2 <= 1e8), so that the search runs over the model's own items."""
    p = kx.problem()
    p.setOutputEnabled(False)
    p.controls.timelimit = 60  # a guard: a search that never ends fails instead of hanging
    x = [p.addVariable(lb=lb, ub=ub, vartype=KIND[kind],
                       **({"threshold": t} if kind in "SRP" else {}))
         for kind, lb, ub, t in case["cols"]]
    for coefs, sense, rhs in case["rows"]:
        body = kx.Sum(a * x[j] for j, a in coefs.items())
        p.addConstraint({"<=": body <= rhs, ">=": body >= rhs, "==": body == rhs}[sense])
    for stype, members in case["sets"]:
        p.addSOS([x[j] for j in members], list(range(1, len(members) + 1)), type=int(stype))
    if quadratic:
        p.addConstraint(kx.Sum(v * v for v in x) <= 1e8)
    return p


def reported(p, k):
    rowind, colind, contype, bndtype, *_ = p.getIISData(k)
    found = {("set" if t in "12" else "row", i) for i, t in zip(rowind, contype)}
    kind = {"L": "lb", "U": "ub", "I": "int"}
    return found | {(kind[t], j) for j, t in zip(colind, bndtype)}


def check_set(case, p, k, integrality_items=False):
    found = reported(p, k)
    assert found <= all_items(case, integrality_items)
    assert not has_point(case, found, integrality_items)
    if p.attributes.iissolstatus == IISSolStatus.COMPLETED:
        for item in found:
            assert has_point(case, found - {item}, integrality_items), item
    return found


@pytest.mark.parametrize("quadratic", [False, True], ids=["linear", "model_route"])
@pytest.mark.parametrize("ops", [3, 19], ids=["rows_bounds", "with_integrality"])
@pytest.mark.parametrize("name", CASES)
def test_first_set_needs_only_its_members(name, ops, quadratic):
    case = CASES[name]
    p = build(case, quadratic)
    p.controls.iisops = ops
    assert p.firstIIS(1) == 0
    check_set(case, p, 1, integrality_items=ops == 19)
    assert p.IISStatus()[1][1] == len(p.getIISData(1)[0])


# The hand-made cases' sets, by hand: the items without which a point appears.
EXPECTED = {
    "integer_row": {("row", 0), ("lb", 0), ("lb", 1)},
    "sos1_pair": {("row", 0), ("set", 0), ("ub", 0), ("ub", 1)},
    "semicontinuous_gap": {("row", 0), ("row", 1), ("lb", 0)},
    "sos1_beside": {("row", 0), ("set", 1), ("ub", 0), ("ub", 1)},
    "sos2_ends": {("row", 0), ("set", 0), ("ub", 0), ("ub", 2)},
    "semiinteger_row": {("row", 0), ("lb", 0), ("ub", 0), ("lb", 1)},
    "fixed_binary": {("row", 0), ("lb", 0), ("lb", 1)},
}


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("name", EXPECTED)
def test_hand_made_sets_and_their_listing(name, threads, tmp_path):
    case = CASES[name]
    p = build(case)
    p.controls.threads = threads
    assert p.firstIIS(1) == 0
    assert reported(p, 1) == EXPECTED[name]
    assert p.attributes.iissolstatus == IISSolStatus.COMPLETED
    rowind, colind, contype, *_ = p.getIISData(1)
    members = [k for kind, k in EXPECTED[name] if kind == "set"]
    assert [t for t in contype if t in "12"] == [case["sets"][k][0] for k in members]
    # the set's file reads back as a problem without a point, with only the set's sets
    for flags in ("lp", "mps"):
        path = tmp_path / f"set.{flags}"
        p.writeIIS(1, 0, str(path), flags)
        q = kx.problem()
        q.setOutputEnabled(False)
        q.readProb(str(path))
        assert q.attributes.sets == len(members)
        q.optimize()
        assert q.attributes.solstatus == SolStatus.INFEASIBLE


@pytest.mark.parametrize("name", ["sos1_pair", "sos2_ends", "semiinteger_row", "IIC_2",
                                  "SIC_0", "111_1"])
def test_every_set_of_iis_all_needs_only_its_members(name):
    case = CASES[name]
    p = build(case)
    p.IISAll()
    niis = p.IISStatus()[0]
    assert niis >= 1
    found = [frozenset(check_set(case, p, k)) for k in range(1, niis + 1)]
    assert len(set(found)) == niis
