"""What HiGHS's own start of a run costs in the kernel when the process holds other memory.

    PYTHONPATH=<build>/pkg python bench/fault_probe.py [--model facility] [--size 70]
        [--ballast 0,1000] [--rounds 2]

Each case runs in a fresh process (this script with --case): it makes the raw HiGHS arrays of
the model, fills and keeps a block of `ballast` MB (a bytearray, every page written), then hands
the arrays to HiGHS and starts a run stopped at once, as peers.py does for raw HiGHS. It prints
the user and system CPU seconds and the minor page faults of that hand-over alone. The faults
are the same whatever the ballast; on a virtual machine whose host backs guest memory lazily,
the system time per fault grows with what the process already holds, so a peer that holds more
through its hand-over pays more for HiGHS's own page faults. That is part of the hand-over time
differences in RESULTS.md, and it is no work of the peer's.
"""
import argparse
import os
import resource
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _timing  # noqa: E402,F401  (limits NumPy's threads before NumPy loads)

from models import HANDOVER, MODELS  # noqa: E402

TINY = 2  # the size built first, to load the libraries


def usage():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime, r.ru_stime, r.ru_minflt


def case(model, size, ballast_mb):
    mod = MODELS[model]
    HANDOVER["raw"](mod.raw(TINY))          # libraries loaded, HiGHS's threads started
    arrays = mod.raw(size)
    ballast = bytearray(b"\1") * (ballast_mb << 20)  # every page written
    before = usage()
    HANDOVER["raw"](arrays)
    after = usage()
    del ballast
    return [after[k] - before[k] for k in range(3)]



def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--model", default="facility",
                    choices=sorted(m for m in MODELS if getattr(MODELS[m], "RAW_ARRAYS", False)))
    ap.add_argument("--size", type=int, default=70)
    ap.add_argument("--ballast", default="0,1000", help="MB held through the hand-over")
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--case", nargs=3, help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.case:
        print(*case(a.case[0], int(a.case[1]), int(a.case[2])))
        return
    print(f"{a.model}, size {a.size}: raw HiGHS hand-over, minimum of {a.rounds} processes")
    print(f"{'ballast MB':>10} {'user s':>8} {'system s':>9} {'minor faults':>13} "
          f"{'system us/fault':>16}")
    for mb in (int(v) for v in a.ballast.split(",")):
        runs = []
        for _ in range(a.rounds):
            cmd = [sys.executable, os.path.abspath(__file__), "--case", a.model, str(a.size),
                   str(mb)]
            out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
            runs.append([float(v) for v in out.split()])
        user, system, faults = (min(r[k] for r in runs) for k in range(3))
        print(f"{mb:10d} {user:8.2f} {system:9.2f} {faults:13.0f} "
              f"{system / max(faults, 1) * 1e6:16.2f}")


if __name__ == "__main__":
    main()
