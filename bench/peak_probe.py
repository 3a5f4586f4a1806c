"""Where a peer's resident memory goes between its build and its hand-over to HiGHS.

    PYTHONPATH=<build>/pkg python bench/peak_probe.py [--model sparse] [--size 20000]
        [--peers korvex-dot,raw] [--rounds 2]

Each case runs in a fresh process (this script with --case). It builds the model once tiny
and hands it over (libraries loaded, HiGHS's threads started), then reads the resident size,
resets the kernel's peak mark, builds at full size and prints, per nonzero of the matrix:

  build peak    peak resident size during the build, above the level before it
  held          resident size after the build, above that level
  held trimmed  the same after the C allocator returned its free pages (malloc_trim, glibc)
  hand-over     peak resident size over build and hand-over (build + pass + a run stopped at
                once, as in peers.py), in a second process without the trim and in a third
                with it

  hand-over adds  hand-over (untrimmed) minus held: what passing the model and HiGHS's run
                  add on top of what the build left

"held" minus "held trimmed" is freed heap the allocator keeps; a hand-over peak that the trim
does not lower shows that the hand-over reuses that heap anyway. The difference between peers
that remains is what the peer holds during HiGHS's run, plus heap left fragmented by the build.
What is held is not alike across peers: raw HiGHS's build is HiGHS's own copy of the model
(HiGHS needs nothing more before its run), while korvex's is its own store, beside which the
pass makes HiGHS's copy; so "hand-over adds" is larger for korvex by about HiGHS's copy, and
the peaks differ by what korvex holds beside HiGHS during the run.
"""
import argparse
import ctypes
import gc
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _timing  # noqa: E402,F401  (limits NumPy's threads before NumPy loads)

from models import HANDOVER, MODELS, builders  # noqa: E402

TINY = {"facility": 2, "control": 4, "nqueens": 4, "sparse": 20}


def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1]) * 1024
    raise RuntimeError(key + " not found")


def reset_peak():
    """Lowers the kernel's peak resident mark (VmHWM) to the present resident size."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def trim():
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except (OSError, AttributeError):
        pass


def prepared(model, peer, size):
    """The build and hand-over functions, after a tiny build and hand-over of the model."""
    mod = MODELS[model]
    build = dict(builders(model))[peer]
    handover = HANDOVER[peer]
    if hasattr(mod, "prepare"):
        mod.prepare(size)
    handover(build(TINY[model]))
    gc.collect()
    return mod, build, handover


def case(model, peer, size):
    mod, build, handover = prepared(model, peer, size)
    nz = mod.nonzeros(size)
    before = status("VmRSS")
    reset_peak()
    built = build(size)
    peak = status("VmHWM") - before
    held = status("VmRSS") - before
    trim()
    trimmed = status("VmRSS") - before
    handover(built)
    return peak / nz, held / nz, trimmed / nz, (status("VmHWM") - before) / nz


def case_untrimmed(model, peer, size):
    mod, build, handover = prepared(model, peer, size)
    before = status("VmRSS")
    reset_peak()
    handover(build(size))
    return (status("VmHWM") - before) / mod.nonzeros(size)


def run_case(args):
    cmd = [sys.executable, os.path.abspath(__file__), "--case"] + [str(a) for a in args]
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout.split()
    return [float(v) for v in out]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--model", default="sparse", choices=sorted(MODELS))
    ap.add_argument("--size", type=int, default=None)
    ap.add_argument("--peers", default="korvex-dot,raw")
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--case", nargs=4, help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.case:
        model, peer, size, kind = a.case[0], a.case[1], int(a.case[2]), a.case[3]
        if kind == "plain":
            print(case_untrimmed(model, peer, size))
        else:
            print(*case(model, peer, size))
        return
    mod = MODELS[a.model]
    size = a.size or getattr(mod, "FULL")
    print(f"{a.model}, size {size}: B per nonzero, minimum of {a.rounds} processes")
    print(f"{'peer':<12} {'build peak':>10} {'held':>8} {'held trimmed':>13} "
          f"{'hand-over':>10} {'hand-over trimmed':>18} {'hand-over adds':>15}")
    for peer in a.peers.split(","):
        rows = [run_case([a.model, peer, size, "trim"]) for _ in range(a.rounds)]
        plain = min(run_case([a.model, peer, size, "plain"])[0] for _ in range(a.rounds))
        best = [min(r[k] for r in rows) for k in range(4)]
        adds = plain - best[1]
        print(f"{peer:<12} {best[0]:10.0f} {best[1]:8.0f} {best[2]:13.0f} {plain:10.0f} "
              f"{best[3]:18.0f} {adds:15.0f}")


if __name__ == "__main__":
    main()
