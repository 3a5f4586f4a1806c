"""Seed files of every kind korvex reads, seeded random mutations of them, and the child
process that reads the mutated files under a memory limit.

Run as a script (`reader_mutations.py <kind> <folder>`), it reads every file `case*` of the
folder with the reader of `kind` and prints one JSON line per file: "read" or the exception's
type, the start of its message and the message's length. test_reader_mutations.py runs it with a timeout."""
import json
import pathlib
import random
import resource
import sys

import korvex as kx


def model():
    """A small model with a piece of every section the problem files hold: ranged, equality and
    free rows, integer, binary and semi-continuous columns, a quadratic objective and row, a
    set, an indicator, general and piecewise-linear constraints."""
    p = kx.problem(name="seed model")
    p.setOutputEnabled(False)
    x = p.addVariable(name="x", lb=-2, ub=5)
    y = p.addVariable(name="y", vartype=kx.integer, ub=7)
    b = p.addVariable(name="b", vartype=kx.binary)
    s = p.addVariable(name="s", vartype=kx.semicontinuous, ub=6, threshold=2)
    m = p.addVariable(name="m", lb=-kx.infinity)
    p.addConstraint(x + 2 * y - s <= 9, name="c1")
    p.addConstraint(kx.constraint(body=x - y + m, lb=-3, ub=4, name="range"))
    p.addConstraint(x + y + b + s == 3.5, name="eq")
    p.addConstraint(x * x + y * y <= 30, name="quad")
    p.addIndicator((b == 1, x + m >= 1))
    p.addSOS([x, y, s], [1, 2, 3], type=1, name="set")
    p.addGenCons([kx.enums.GenConsType.MAX], [m], [0], [x, y], [0], [1.5])
    p.addPwlCons([x], [s], [0], [-2, 0, 5], [0, 1, 4])
    p.setObjective(x * x + 0.5 * x * y + 3 * y - b + s + 1.25)
    return p


def lp_model():
    """The columns and rows of model() without its extra sections: what basis, solution and
    directive files are read into."""
    p = kx.problem(name="seed lp")
    p.setOutputEnabled(False)
    x = p.addVariable(name="x", ub=5)
    y = p.addVariable(name="y", ub=7)
    z = p.addVariable(name="z", ub=3)
    p.addConstraint(x + 2 * y + z <= 9, name="c1")
    p.addConstraint(kx.constraint(body=x - y, lb=-3, ub=4, name="range"))
    p.addConstraint(x + z >= 1, name="c3")
    p.setObjective(-x - 2 * y - z)
    return p


def write_lp(p, path):
    p.writeProb(str(path), "l")


def write_mps(p, path):
    p.writeProb(str(path))


def write_save(p, path):
    p.saveAs(str(path))


def solved_lp():
    p = lp_model()
    p.optimize()
    return p


DATA = pathlib.Path(__file__).parents[1] / "data"


def copy_of(name):
    """A writer that copies a file another tool wrote (tests/data/<name>)."""
    return lambda p, path: path.write_bytes((DATA / name).read_bytes())


def write_dirs(p, path):
    p.loadDirs([1, 2], [3, 1], ["U", "D"], [2.5, 0.5], [1.0, 4.0])
    p.writeDirs(str(path))


# Kind: (file extension, model to write from, writer, model read into, reader).
KINDS = {
    "lp": ("lp", model, write_lp, kx.problem, lambda p, f: p.readProb(f)),
    "mps": ("mps", model, write_mps, kx.problem, lambda p, f: p.readProb(f)),
    "lp-gurobi": ("lp", kx.problem, copy_of("lp_other_tools/gencons_gurobi.lp"), kx.problem,
                  lambda p, f: p.readProb(f)),
    "mps-gurobi": ("mps", kx.problem, copy_of("mps_other_tools/gencons_gurobi.mps"),
                   kx.problem, lambda p, f: p.readProb(f)),
    "mps-scip": ("mps", kx.problem, copy_of("mps_other_tools/sos_scip.mps"), kx.problem,
                 lambda p, f: p.readProb(f)),
    "save": ("sav", model, write_save, kx.problem, lambda p, f: p.restore(f[:-4])),
    "basis": ("bss", solved_lp, lambda p, f: p.writeBasis(str(f)), lp_model,
              lambda p, f: p.readBasis(f)),
    "slx": ("slx", solved_lp, lambda p, f: p.writeSlxSol(str(f)), lp_model,
            lambda p, f: p.readSlxSol(f)),
    "binsol": ("bsol", solved_lp, lambda p, f: p.writeBinSol(str(f)), lp_model,
               lambda p, f: p.readBinSol(f)),
    "dirs": ("dir", model, write_dirs, model, lambda p, f: p.readDirs(f)),
    "tuner": ("tmf", lp_model, lambda p, f: p.tunerWriteMethod(str(f)), lp_model,
              lambda p, f: p.tunerReadMethod(f)),
}

# Bytes a mutation puts in: the ones that stopped readers before, signs of numbers that
# overflow, tokens of every syntax class.
PIECES = [b"\0", b"\xff", b"\xfe\xff", b"\r", b"\r\n", b"\n", b"\t", b" ", b":", b"::", b"[",
          b"]", b"(", b")", b"/", b"^", b"*", b"<=", b"=", b"->", b"-", b"+", b"\\", b"%",
          b"%%", b"%G", b"1e400", b"-1e99999", b"1e-400", b"0x1p99999", b"nan", b"inf",
          b"-inf", b"9" * 400, b"0." + b"0" * 300 + b"1", b"1D3", b"2147483648", b"-1",
          b"\xef\xbb\xbf", b"\xc3", b"\xed\xa0\x80", b"'MARKER'", b"ENDATA", b"End", b"*"]


def long_token(rng):
    return bytes([rng.choice(b"x1.e-")]) * rng.choice([1000, 70000, 300000])


def mutate(data, rng):
    """One to three random edits of `data`: bytes replaced or put in, cuts, repeated or
    swapped lines, very long tokens."""
    data = bytearray(data)
    for _ in range(rng.randint(1, 3)):
        at = rng.randrange(len(data) + 1)
        op = rng.randrange(8)
        if op == 0 and data:  # one byte replaced
            data[min(at, len(data) - 1)] = rng.choice([0, 0xFF, 13, rng.randrange(256)])
        elif op == 1:
            data[at:at] = rng.choice(PIECES)
        elif op == 2:
            del data[at:]
        elif op == 3:
            del data[at:at + rng.randint(1, 40)]
        elif op == 4:
            data[at:at] = long_token(rng)
        else:
            lines = bytes(data).split(b"\n")
            i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
            if op == 5:
                lines.insert(j, lines[i])
            elif op == 6:
                lines[i], lines[j] = lines[j], lines[i]
            else:  # a token of one line put into another
                words = lines[i].split()
                if words:
                    lines[j] = lines[j] + b" " + rng.choice(words)
            data = bytearray(b"\n".join(lines))
    return bytes(data)


def large_cases(data):
    """Files large for their kind: every line many times over, one line of megabytes, and a
    file of a single byte repeated."""
    lines = data.split(b"\n")
    middle = len(lines) // 2
    yield b"\n".join(lines[:middle] + lines[middle:middle + 1] * 20000 + lines[middle:])
    yield b"\n".join(lines[:middle] + [b" " + b"a" * 3000000] + lines[middle:])
    yield b"\0" * 1000000
    yield b"\n" * 1000000


def write_cases(kind, folder, count, seed):
    """Writes the seed file of `kind` and `count` mutations of it (case0..., the large cases
    last) into `folder`; returns the number of files written."""
    ext, build, write, _, _ = KINDS[kind]
    seed_path = folder / f"seed.{ext}"
    write(build(), seed_path)
    data = seed_path.read_bytes()
    rng = random.Random(seed)
    cases = [mutate(data, rng) for _ in range(count)] + list(large_cases(data))
    for k, case in enumerate(cases):
        (folder / f"case{k}.{ext}").write_bytes(case)
    return len(cases)


def read_all(kind, folder):
    ext, _, _, build, read = KINDS[kind]
    files = sorted(folder.glob(f"case*.{ext}"), key=lambda f: int(f.stem[4:]))
    for f in [folder / f"seed.{ext}"] + files:
        p = build()
        p.setOutputEnabled(False)
        try:
            read(p, str(f))
            result = ["read", "", 0]
        except Exception as e:  # reported to the parent, which judges it
            result = [type(e).__name__, str(e)[:300], len(str(e))]
        print(json.dumps([f.name] + result), flush=True)


def sanitized():
    """Whether AddressSanitizer runs in this process (it reserves terabytes of address space,
    so an address-space limit cannot apply; the parent's hang guard still does)."""
    return "asan" in pathlib.Path("/proc/self/maps").read_text()


if __name__ == "__main__":
    # A reader that keeps allocating fails with MemoryError or an out-of-memory error here
    # instead of taking the machine's memory.
    if not sanitized():
        limit = 3 << 30
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    read_all(sys.argv[1], pathlib.Path(sys.argv[2]))
