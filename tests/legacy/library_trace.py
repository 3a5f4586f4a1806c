"""The library functions a Python call makes, seen from outside the module: a shim preloaded
into a fresh interpreter puts a trampoline in front of every function of krvn.h, which notes
the first function called on this thread since trace_arm() and jumps on to the library's own
function with every register and stack argument untouched (x86-64 Linux).

Run as a script in a process started with LD_PRELOAD=<shim> TRACE_TARGET=<libkrvn.so>:
    python library_trace.py OUT.json METHODS.json [pytest arguments...]
it runs those tests in-process, and for every call of a method listed in METHODS.json (a
method of korvex.problem, called from Python) records the library function it called first,
then writes {method: {function: calls}} to OUT.json. Name lookups that convert arguments
(KRVNgetindex, KRVNgetnamesafe) are passed over when the call goes on to other functions, and
the in-use probe KRVNisprobinuse is never counted."""
import collections
import ctypes
import json
import os
import re
import subprocess
import sys
import threading

LOOKUPS = ("KRVNgetindex", "KRVNgetnamesafe")

SHIM_C = r'''#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
static __thread const char *first_name, *first_work;
static __thread int armed;
void trace_arm(void) { armed = 1; first_name = first_work = 0; }
const char *trace_first(void) { return first_name; }
const char *trace_first_work(void) { armed = 0; return first_work; }
void *trace_note(const char *name, void **slot)
{
    if (armed && strcmp(name, "KRVNisprobinuse") != 0) {
        if (!first_name)
            first_name = name;
        if (!first_work && strcmp(name, "%s") != 0 && strcmp(name, "%s") != 0)
            first_work = name;
    }
    if (!*slot) {
        void *lib = dlopen(getenv("TRACE_TARGET"), RTLD_NOW | RTLD_NOLOAD);
        *slot = lib ? dlsym(lib, name) : 0;
    }
    return *slot;
}
''' % LOOKUPS

SAVED = ["%rax", "%rdi", "%rsi", "%rdx", "%rcx", "%r8", "%r9"]


def trampoline(name):
    """Saves the argument registers (seven pushes and 128 bytes keep the stack aligned for the
    call), asks trace_note for the real function, restores them and jumps there."""
    lines = [f".globl {name}", f".type {name}, @function", f"{name}:"]
    lines += [f"  push {r}" for r in SAVED] + ["  sub $128, %rsp"]
    lines += [f"  movdqu %xmm{i}, {16 * i}(%rsp)" for i in range(8)]
    lines += [f"  lea .Lname_{name}(%rip), %rdi", f"  lea .Lslot_{name}(%rip), %rsi",
              "  call trace_note@PLT", "  mov %rax, %r11"]
    lines += [f"  movdqu {16 * i}(%rsp), %xmm{i}" for i in range(8)]
    lines += ["  add $128, %rsp"] + [f"  pop {r}" for r in reversed(SAVED)] + ["  jmp *%r11"]
    return lines


def build_shim(header, folder, compiler="cc"):
    """Compiles the shim for every function declared in `header`; returns its path."""
    with open(header, encoding="utf-8") as fh:
        names = sorted(set(re.findall(r"KRVN_API\s+int\s+((?:KRVN|KNLP)\w+)\s*\(", fh.read())))
    asm = [".text"]
    for n in names:
        asm += trampoline(n)
    asm += [".section .rodata"] + [f'.Lname_{n}: .asciz "{n}"' for n in names]
    asm += [".bss", ".align 8"] + [f".Lslot_{n}: .quad 0" for n in names]
    asm += ['.section .note.GNU-stack,"",@progbits']
    c_path, s_path = os.path.join(folder, "shim.c"), os.path.join(folder, "shim.S")
    out = os.path.join(folder, "libtrace.so")
    with open(c_path, "w") as fh:
        fh.write(SHIM_C)
    with open(s_path, "w") as fh:
        fh.write("\n".join(asm) + "\n")
    subprocess.run([compiler, "-O2", "-shared", "-fPIC", "-o", out, c_path, s_path, "-ldl"],
                   check=True, capture_output=True)
    return out


def extra_calls():
    """Calls of deprecated methods that no test of the traced folders makes with arguments
    that reach the library (the calls may fail there: a call is recorded once it reached
    the library)."""
    import warnings
    import korvex as kx
    p = kx.problem()
    p.setOutputEnabled(False)
    x, y = p.addVariable(ub=1, name="x"), p.addVariable(ub=1, name="y")
    p.addConstraint(x + y >= 3)
    p.setObjective(x + y)
    p.optimize()
    cuts = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        p.storecuts(0, [1], ["L"], [1.0], [0, 2], cuts, [x, y], [1.0, 1.0])
        for call in (lambda: p.iisfirst(1), lambda: p.iisisolations(1),
                     lambda: p.loadpresolvedirs([x], [1], None, None, None),
                     lambda: p.chgcascadenlimit(x, 3), lambda: p.getcutslack(cuts[0])):
            try:
                call()
            except kx.SolverError:
                pass


def record(out_path, methods, pytest_args):
    import korvex
    import pytest

    shim = ctypes.CDLL(os.environ["LD_PRELOAD"])
    shim.trace_first.restype = shim.trace_first_work.restype = ctypes.c_char_p
    seen = collections.defaultdict(collections.Counter)
    local = threading.local()

    def profile(frame, event, arg):
        if event not in ("c_call", "c_return", "c_exception") or \
                not isinstance(getattr(arg, "__self__", None), korvex.problem) or \
                arg.__name__ not in methods:
            return
        depth = getattr(local, "depth", 0)
        if event == "c_call":
            if depth == 0:
                shim.trace_arm()
            local.depth = depth + 1
            return
        local.depth = depth - 1
        if depth == 1:
            first, work = shim.trace_first(), shim.trace_first_work()
            if first is not None:
                seen[arg.__name__][(work or first).decode()] += 1

    threading.setprofile(profile)
    sys.setprofile(profile)
    try:
        pytest.main(["-q", "-p", "no:cacheprovider", *pytest_args])
        extra_calls()
    finally:
        sys.setprofile(None)
        threading.setprofile(None)
    with open(out_path, "w") as fh:
        json.dump({k: dict(v) for k, v in seen.items()}, fh, indent=1, sort_keys=True)


if __name__ == "__main__":
    with open(sys.argv[2]) as fh:
        record(sys.argv[1], set(json.load(fh)), sys.argv[3:])
