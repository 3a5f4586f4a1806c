"""Timing shared by the benchmark scripts."""
import os
import time

# Keep NumPy's BLAS threads from spinning beside the measurement (set before NumPy loads).
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")


def per_item(label, count, build, unit="item"):
    """Prints the best of three runs of build() in microseconds per counted unit."""
    best = None
    for _ in range(3):
        start = time.perf_counter()
        result = build()
        elapsed = time.perf_counter() - start
        del result
        best = elapsed if best is None else min(best, elapsed)
    print(f"{label:<52} {best / count * 1e6:8.3f} us/{unit} (best of 3)")
