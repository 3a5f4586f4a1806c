"""The bundled example: a small production-planning MIP.

A workshop makes chairs, tables and desks from wood and labour. Making a product at all
needs a set-up (a binary switch: no set-up, no production, stated as an indicator
constraint). Extra labour can be bought as one of two overtime packages; at most one of them
may be used (a special ordered set of type 1). The plan maximises profit less set-up and
overtime costs.
"""

import korvex as kx

PRODUCTS = ("chairs", "tables", "desks")
PROFIT = {"chairs": 45.0, "tables": 80.0, "desks": 110.0}
SETUP_COST = {"chairs": 100.0, "tables": 150.0, "desks": 400.0}
WOOD = {"chairs": 1.0, "tables": 3.0, "desks": 4.0}
LABOUR = {"chairs": 2.0, "tables": 3.0, "desks": 5.0}
WOOD_AVAILABLE = 200.0
LABOUR_AVAILABLE = 150.0
OVERTIME = ((40.0, 300.0), (80.0, 700.0))  # (extra hours, cost) of each package


def build():
    """Returns the problem and its main variables."""
    p = kx.problem(name="production planning")
    make = {i: p.addVariable(name=f"make_{i}", ub=100) for i in PRODUCTS}
    setup = {i: p.addVariable(name=f"setup_{i}", vartype=kx.binary) for i in PRODUCTS}
    overtime = [p.addVariable(name=f"overtime_{k}", ub=1) for k in range(len(OVERTIME))]

    p.addConstraint(kx.Sum(WOOD[i] * make[i] for i in PRODUCTS) <= WOOD_AVAILABLE)
    p.addConstraint(
        kx.Sum(LABOUR[i] * make[i] for i in PRODUCTS)
        <= LABOUR_AVAILABLE + kx.Sum(h * o for (h, _), o in zip(OVERTIME, overtime))
    )
    for i in PRODUCTS:
        p.addIndicator(setup[i] == 0, make[i] <= 0)
    p.addSOS(overtime, [1.0, 2.0], type=1, name="overtime")

    profit = kx.Sum(PROFIT[i] * make[i] - SETUP_COST[i] * setup[i] for i in PRODUCTS)
    profit -= kx.Sum(c * o for (_, c), o in zip(OVERTIME, overtime))
    p.setObjective(profit, sense=kx.maximize)
    return p, make, setup, overtime


def main():
    print(f"korvex with {kx.getBanner()}")
    p, make, setup, overtime = build()
    kx.setOutputEnabled(False)
    try:
        status = p.optimize()
    finally:
        kx.setOutputEnabled(True)
    print("status:", status[0].name, status[1].name)
    print(f"objective: {p.attributes.objval:.4f}")
    for v in list(make.values()) + list(setup.values()) + overtime:
        value = p.getSolution(v)
        print(f"  {v.name:18s} {0.0 if abs(value) < 1e-9 else value:10.4f}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
