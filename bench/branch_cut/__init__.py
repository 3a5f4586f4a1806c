"""Models and solver runs of bench/bench_branch_cut.py: generated MIP families written as MPS
files (families.py), one run of one solver on one MPS file (runs.py), the lazy travelling
salesman in korvex and in SCIP (tsp.py)."""
