#!/usr/bin/env python3
"""Generates the native side of the callback kinds from src/callbacks/kinds.py.

Usage: gen_callbacks.py KINDS.py OUT.cpp

The output holds, for every current kind (0-39), the entry point `<word>_trampoline` that the
library calls (its call body runs through CallScope, callbacks/call_scope.h), the bodies of
problem.add<Name>Callback and problem.remove<Name>Callback (registered through the method
table src/callbacks/methods.py), and the switches from a kind number to its library
registration functions for the current kinds and the deprecated kinds 40-85
(callbacks/kind_switch.h).
"""
import importlib.util
import os
import sys


def load_kinds(path):
    spec = importlib.util.spec_from_file_location("korvex_callback_kinds", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def param_list(kind):
    return "".join(f", {p.ctype}{'' if p.ctype.endswith('*') else ' '}{p.name}"
                   for p in kind.params)


def extra_expr(k, p):
    cls = type(p).__name__
    if cls == "Int":
        return f"extra_int({p.name})"
    if cls == "Dbl":
        return f"extra_float({p.name})"
    if cls == "Text":
        return f"extra_text({p.name})"
    if cls == "IntInOut":
        return f"extra_int({p.name} ? *{p.name} : 0)"
    if cls == "DblInOut":
        return f"extra_float({p.name} ? *{p.name} : 0.0)"
    if cls == "Job":
        return f"extra_object({p.name})"
    if cls == "ThreadProb":
        return "Py_NewRef(thread.slot)"
    if cls == "Branch":
        return "Py_NewRef(candidate.get())"
    raise ValueError(f"{k.name}: no Python form for parameter {p.name} ({cls})")


def prelude(k):
    """Objects made after the temporary problem and before the extras."""
    lines = []
    for p in k.params:
        cls = type(p).__name__
        if cls == "ThreadProb":
            lines += ["// The worker problem gets a temporary problem of its own, torn down "
                      "first.",
                      "CallbackWrapperGuard thread;",
                      f"if (make_callback_wrapper(&thread.slot, s.owner(), {p.name}, nullptr) "
                      "< 0)",
                      "    throw_pending();"]
        elif cls == "Branch":
            lines += [f"CandidateRelease candidate(lend_candidate_branchobj(s.problem(), "
                      f"{p.name}));",
                      "if (!candidate.get())",
                      "    throw_pending();"]
    return lines


def target_expr(target):
    return "&result" if target == "result" else target


def rule_lines(k, kinds):
    r = k.result
    name = type(r).__name__
    if name == "NoneOnly":
        return [f'rule_none_only(r.get(), "{k.word}");']
    if name == "IntResult":
        return [f"result = rule_int(r.get(), {c_string(r.text)});"]
    if name == "IntOrNone":
        if r.none_value is None:
            return [f"rule_int_or_none(r.get(), {r.target}, {c_string(r.text)});"]
        return [f"static const int none_value = {r.none_value};",
                f"rule_int_or_none(r.get(), {r.target}, {c_string(r.text)}, &none_value);"]
    if name == "TupleResult":
        none_ok = "true" if r.none_ok else "false"
        lines = [f"if (PyObject *items = rule_tuple(r.get(), {len(r.items)}, "
                 f"{c_string(r.size_text)}, {none_ok})) {{"]
        for i, item in enumerate(r.items):
            fn = "item_int" if item.kind == "int" else "item_number"
            req = "true" if item.required else "false"
            lines.append(f"    {fn}(PyTuple_GET_ITEM(items, {i}), {target_expr(item.target)}, "
                         f"{c_string(item.text)}, {req});")
        lines.append("}")
        return lines
    if name == "BranchObjOrNone":
        return [f'rule_branchobj(r.get(), {r.target}, "{k.word}");']
    raise ValueError(f"{k.name}: unknown result rule {name}")


def trampoline(k, kinds):
    ret_type = "void" if k.ret == "void" else "int"
    L = [f"{ret_type} {k.word}_trampoline(KRVNprob prob, void *data{param_list(k)})", "{"]
    for p in k.params:
        if not p.passed and type(p).__name__ == "Length":
            L.append(f"    (void){p.name};")
    L.append("    GilStateGuard gil;")
    if k.ret == "result":
        L.append("    int result = 0;")
    L.append(f'    CallScope scope(prob, data, "{k.context}");')
    L.append("    const bool ok = scope.run([&](CallScope &s) {")
    body = prelude(k)
    extras = ", ".join(extra_expr(k, p) for p in k.params if p.passed)
    body.append(f"Ref r(s.call({{{extras}}}));")
    body += rule_lines(k, kinds)
    if not any("s." in line for line in body):
        body.insert(0, "(void)s;")
    L += ["        " + line for line in body]
    L.append("    });")
    if k.ret == "void":
        L.append("    (void)ok;")
    elif k.ret == "stopflag":
        L.append("    return ok ? 0 : 1;")
    elif k.ret == "result":
        L.append("    return ok ? result : 0;")
    else:
        L.append("    (void)ok;")
        L.append("    return 0;")
    L.append("}")
    return "\n".join(L)


def methods(k):
    return (f"PyObject *problem_add{k.name}Callback(PyObject *self, PyObject *args, "
            f"PyObject *kwargs)\n{{\n"
            f"    return add_callback_method(self, args, kwargs, {k.number});\n}}\n\n"
            f"PyObject *problem_remove{k.name}Callback(PyObject *self, PyObject *args, "
            f"PyObject *kwargs)\n{{\n"
            f"    return remove_callback_method(self, args, kwargs, {k.number});\n}}")


def switch(signature, cases, default="return kUnknownKind;"):
    L = [signature, "{", "    switch (kind) {"]
    for number, stmt in cases:
        L.append(f"    case {number}:")
        L.append(f"        return {stmt};")
    L += ["    default:", f"        {default}", "    }", "}"]
    return "\n".join(L)


def generate(kinds_path, out_path):
    m = load_kinds(kinds_path)
    kinds = m.KINDS
    out = ["// Generated by src/callbacks/gen_callbacks.py from src/callbacks/kinds.py. "
           "Do not edit.",
           '#include "api/problem_methods.h"',
           '#include "callbacks/call_scope.h"',
           '#include "callbacks/kind_switch.h"',
           '#include "module/guarded_call.h"',
           "",
           "namespace korvex {",
           "",
           "// ---- Entry points of the current kinds " + "-" * 52,
           "",
           "namespace {",
           ""]
    for k in kinds:
        out += [trampoline(k, kinds), ""]
    out += ["}  // namespace", "", "// ---- Methods " + "-" * 78, ""]
    for k in kinds:
        out += [methods(k), ""]
    out += ["// ---- Library registration by kind " + "-" * 56, ""]
    out.append(switch(
        "int add_current_kind(ProblemObject *p, int kind, void *entry, int priority)",
        [(k.number, f"guarded_call_KRVNaddcb{k.word}(p, {k.word}_trampoline, entry, priority)")
         for k in kinds]))
    out.append("")
    out.append(switch(
        "int remove_current_kind(ProblemObject *p, int kind, void *entry)",
        [(k.number, f"guarded_call_KRVNremovecb{k.word}(p, {k.word}_trampoline, entry)")
         for k in kinds]))
    out.append("")
    first = m.FIRST_LEGACY_KIND
    out.append(switch(
        "int add_legacy_kind(KRVNprob prob, int kind, void *f, void *entry, int priority)",
        [(first + i, f"KRVNaddcb{w}(prob, reinterpret_cast<KRVNcb_{w}>(f), entry, priority)")
         for i, w in enumerate(m.LEGACY_WORDS)]))
    out.append("")
    out.append(switch(
        "int remove_legacy_kind(KRVNprob prob, int kind, void *f, void *entry)",
        [(first + i, f"KRVNremovecb{w}(prob, reinterpret_cast<KRVNcb_{w}>(f), entry)")
         for i, w in enumerate(m.LEGACY_WORDS)]))
    out.append("")
    nfirst = m.FIRST_NONLINEAR_LEGACY_KIND
    out.append(switch(
        "int set_nonlinear_legacy_kind(KNLPprob knlp, int kind, void *f, void *entry)",
        [(nfirst + i, f"KNLPsetcb{w}(knlp, reinterpret_cast<KNLPcb_{w}>(f), entry)")
         for i, w in enumerate(m.NONLINEAR_LEGACY_WORDS)]))
    out.append("")
    out.append(switch(
        "void *current_entry_point(int kind)",
        [(k.number, f"reinterpret_cast<void *>(&{k.word}_trampoline)") for k in kinds],
        default="return nullptr;"))
    out += ["", "}  // namespace korvex", ""]
    text = "\n".join(out)
    try:
        with open(out_path, encoding="utf-8") as fh:
            if fh.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(out_path) or ".", exist_ok=True)
    with open(out_path, "w", encoding="utf-8") as fh:
        fh.write(text)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    generate(argv[1], argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
