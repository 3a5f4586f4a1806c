#!/usr/bin/env python3
"""Generates the methods of korvex.problem from the method tables.

Usage: gen_methods.py OUTDIR TABLE.py [TABLE.py ...]

Each table file is plain Python defining METHODS, a list of rows built with the names below
(they are provided by this script; a table imports nothing). Two kinds of rows:

  Manual("getSolution", "problem_getSolution", "kw", doc, params="*objects, flatten=False")
      A method written by hand; only its registration and declaration are generated.
      Calling conventions: "kw" (args, kwargs), "varargs" (args), "noargs", "o" (one object).
      params is the Python parameter list without self ("" for "noargs"; the one name of
      an "o" method), or a list of Arg when the docstring is a Doc with an Arguments section.

  Method("getLB", doc=Doc(...),
         counts={"COLS": "cols"},
         args=[Arg("first", "col", default="0"), Arg("last", "col", default="COLS - 1")],
         outs=[Out("lb", "dbl", size="frame::range_size(first, last)")],
         call="KRVNgetlb_witharraysizes(VEC(lb), first, last)",
         result=List("lb"))
      A generated method of the one frame shape: entry check, refuse_objects (when an
      argument takes objects or names), count reads, parsing with "O" units only,
      conversions in keyword order, length checks, optional first call of the two-call size
      protocol, the guarded library call, the result.

Argument kinds: int, int64, dbl, char, str, col, row, set, cut (one poolcut) (scalars;
default = C++ expression, none = required, and a required one refuses None through its
converter) and colvec, rowvec, setvec, intvec, int64vec, dblvec, charvec, cutvec, names
(sequences; optional unless required=True); shown="..." is the default as the docstring's
synopsis shows it (else the C++ default). In call texts, an argument or output name is the
converted value; VEC(v) expands to `data_or_null(v), (int64_t)v.size()` (the _witharraysizes
form), PTR(v) to `data_or_null(v)`, LEN(v) to `(int)v.size()`, NAMES(v) to the name buffer's
data and COUNT(v) to the number of names.

Counts: counts={"COLS": "cols"} reads the attribute `cols` (a KRVN_ATTR_<NAME> of krvn.h;
the tables name it, an id is taken too) into the local COLS before parsing, for defaults and
sizes. A count is named for its
attribute in upper case; an unknown attribute or another name stops the generator.

Outputs: Out(name, kind, size) with kind dbl, int, int64, char, cut, namebuf, or a scalar local
Local(name, ctype, init). The two-call protocol: size_call="KRVNfoo(...)" is made first (all
outputs still empty), then the outputs are sized, then `call`; Fill(vec, count) afterwards
cuts `vec` to the count the second call reported (a count above its size is an error).

Results: NoneResult(), Int(expr), Int64(expr), Float(expr), Str(expr), List(vec),
CharList(vec), CodeList(vec), NameList(vec), GenConsTypes(vec), Enum(cls, expr),
Object(expr) (a C++ expression giving a new reference), Tuple(r1, r2, ...).

Every docstring starts with the method's signature line, "name($self, /, first=0, last=None)"
followed by "--" and an empty line, which CPython turns into __text_signature__ (shown by
help() and inspect.signature). A default that is not a Python literal (such as "COLS - 1") is
None in the signature: an absent and a None argument are the same to every method.

A row with refuse=False lets its column, row and set arguments take objects and names also
on a callback's problem, a problem in use and a presolved one.

Hooks of a Method row, C++ lines inside the body: checks=[...] run first, before
refuse_objects and parsing (refusals that must precede everything); pre=[...] run after the
conversions, length checks and locals, just before the first library call; post=[...] run
after the library call succeeded, before the result is built; validate=[...] run after the
conversions and before the length checks (refusals that argument errors take precedence
over). A table may set INCLUDES = ["dir/header.h", ...]: headers its hooks need, included
by its generated source.

How to add a method family: write src/<area>/methods_<group>.py with METHODS = [...] (it
imports nothing; the names above are given to it); src/codegen.cmake picks it up at the next
configure and gives it a generated source of its own. A small real example:
src/api/data/methods_query.py, _range_query and its getLB row (one count, two index
arguments with defaults, one output sized by them, one library call). A body too irregular for
a Method row is a Manual row with its function written by hand beside the table. Test the
new methods in tests/<area>/ against answers computed without korvex.

The deprecated lower-case methods have row kinds of their own, Legacy and Handover (with
LArg, LOut, LLocal), defined with their bodies in src/legacy/gen_legacy.py; a table holding
them gets the legacy headers and the declarations of the run_legacy_ implementations.

Every table contributes its rows to one method table; a table whose rows include Method rows
also gets its own generated source file.

Every method runs with the problem's in-use mark held (module/problem_hold.h): the table
registers a generated wrapper that takes the mark, calls the method and drops the mark, so a
second thread is refused before the method's first step, with the busy error naming the
library function the method calls first (busy_name). For a Manual row that is its busy=
entry, or the table's BUSY = {"name": "KRVNfoo", ...}. A row with shared=True is registered
directly and may run beside another thread's method (a stop request, attribute reads).
"""

import ast
import functools
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "legacy"))
import gen_legacy  # noqa: E402  (row kinds of the deprecated methods)


# ---- Row constructors ---------------------------------------------------------------------

# Python type of each argument kind, as the docstrings show it.
ARG_TYPES = {"int": "int", "int64": "int", "cut": "poolcut", "dbl": "float", "char": "str",
             "str": "str",
             "col": "int | var | str", "row": "int | constraint | str", "set": "int | sos | str",
             "colvec": "Iterable[int | var | str]", "rowvec": "Iterable[int | constraint | str]",
             "setvec": "Iterable[int | sos | str]", "intvec": "Iterable[int]",
             "int64vec": "Iterable[int]", "dblvec": "Iterable[float]",
             "charvec": "Iterable[str]", "cutvec": "Iterable[poolcut]",
             "names": "Iterable[str]", "object": "object"}


class Doc:
    def __init__(self, purpose, topics="", returns="", further="", related="", controls=""):
        self.purpose = purpose
        self.topics = topics
        self.returns = returns
        self.further = further
        self.related = related
        self.controls = controls


class Arg:
    """One argument; type= replaces the docstring's type text of the kind. The kind "object"
    (any Python value, converted by the hand-written body) and star=True (the *name of the
    remaining positional arguments) are for Manual rows only; there a default is Python text."""
    SCALARS = {"int", "int64", "dbl", "char", "str", "col", "row", "set", "cut"}
    VECTORS = {"colvec", "rowvec", "setvec", "intvec", "int64vec", "dblvec", "charvec",
               "cutvec", "names"}
    MANUAL = {"object"}

    def __init__(self, name, kind, default=None, required=None, doc="", shown=None, type=None,
                 star=False):
        if kind not in Arg.SCALARS | Arg.VECTORS | Arg.MANUAL:
            raise ValueError(f"unknown argument kind {kind!r} of {name!r}")
        if star and default is not None:
            raise ValueError(f"*{name} cannot have a default")
        self.star = star
        self.name = name
        self.kind = kind
        self.default = default
        self.required = (default is None and not star) if required is None else required
        if kind in Arg.VECTORS and required is None:
            self.required = False
        self.doc = doc
        self.shown = shown  # the default as the docstring's synopsis shows it
        self.type = type or ARG_TYPES[kind]


class Out:
    CTYPES = {"dbl": "double", "int": "int32_t", "int64": "int64_t", "char": "char",
              "cut": "KRVNcut", "namebuf": "char"}

    def __init__(self, name, kind, size):
        if kind not in Out.CTYPES:
            raise ValueError(f"unknown output kind {kind!r} of {name!r}")
        self.name, self.kind, self.size = name, kind, size


class Local:
    def __init__(self, name, ctype, init="0"):
        self.name, self.ctype, self.init = name, ctype, init


class Fill:
    def __init__(self, vec, count):
        self.vec, self.count = vec, count


class Result:
    def __init__(self, kind, *parts):
        self.kind = kind
        self.parts = parts


def NoneResult():
    return Result("none")


def Int(expr):
    return Result("int", expr)


def Int64(expr):
    return Result("int64", expr)


def Float(expr):
    return Result("float", expr)


def Str(expr):
    return Result("str", expr)


def List(vec):
    return Result("list", vec)


def CharList(vec):
    return Result("charlist", vec)


def CodeList(vec):
    return Result("codelist", vec)


def NameList(vec):
    return Result("namelist", vec)


def GenConsTypes(vec):
    return Result("genconstypes", vec)


def Enum(cls, expr):
    return Result("enum", cls, expr)


def Object(expr):
    """A C++ expression that gives the result as a new reference (or throws)."""
    return Result("object", expr)


def Tuple(*items):
    return Result("tuple", *items)


class Manual:
    FLAGS = {"kw": "METH_VARARGS | METH_KEYWORDS", "varargs": "METH_VARARGS",
             "noargs": "METH_NOARGS", "o": "METH_O"}

    def __init__(self, name, function, convention, doc, shared=False, params=None, busy=None):
        if convention not in Manual.FLAGS:
            raise ValueError(f"unknown calling convention {convention!r} of {name!r}")
        if params is None:
            raise ValueError(f"manual method {name!r} needs params (its Python parameters)")
        if convention == "noargs" and params:
            raise ValueError(f"method {name!r} takes no arguments but has params")
        self.name, self.function, self.convention, self.doc = name, function, convention, doc
        self.aliases = []
        self.shared = shared
        self.args = [] if isinstance(params, str) else list(params)
        self.params = params if isinstance(params, str) else None
        # The library function the body calls first (see busy_name); None for a method that
        # calls none.
        self.busy = busy


KRVN_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "krvn", "include",
                      "krvn.h")


@functools.lru_cache(maxsize=None)
def attribute_ids():
    """The attributes krvn.h defines (`#define KRVN_ATTR_<NAME> <id>`): lower-case name -> id."""
    with open(KRVN_H, encoding="utf-8") as f:
        return {m.group(1).lower(): int(m.group(2))
                for m in re.finditer(r"^#define KRVN_ATTR_([A-Z0-9_]+)\s+(\d+)", f.read(), re.M)}


def count_attribute(label, attribute):
    """The C++ name of the attribute a count reads (given by name, or by id). A count is named
    for its attribute (label ROWS reads `rows`), so that a table cannot size its outputs by
    another count."""
    if isinstance(attribute, int):
        names = [n for n, i in attribute_ids().items() if i == attribute]
        if len(names) != 1:
            raise ValueError(f"count {label}: no attribute {attribute} in krvn.h")
        attribute = names[0]
    if attribute not in attribute_ids():
        raise ValueError(f"count {label}: no attribute {attribute!r} in krvn.h")
    if label != attribute.upper():
        raise ValueError(f"count {label} reads attribute {attribute!r}: name it "
                         f"{attribute.upper()}")
    return "KRVN_ATTR_" + attribute.upper()


class Method:
    def __init__(self, name, call, doc, args=(), outs=(), counts=None, result=None,
                 size_call=None, fills=(), lengths=(), old_keywords=None, aliases=(),
                 post=(), shared=False, checks=(), pre=(), validate=(), refuse=True):
        self.name = name
        # refuse=False: column, row and set arguments always take objects and names.
        self.refuse = refuse
        self.shared = shared
        self.call = call
        self.doc = doc
        self.args = list(args)
        self.outs = list(outs)
        self.counts = {label: count_attribute(label, attribute)
                       for label, attribute in (counts or {}).items()}
        self.result = result or NoneResult()
        self.size_call = size_call
        self.fills = list(fills)
        self.lengths = list(lengths)
        self.old_keywords = old_keywords
        self.aliases = list(aliases)
        self.post = list(post)
        self.checks = list(checks)
        self.pre = list(pre)
        self.validate = list(validate)
        self.function = "problem_" + name
        self.convention = "kw" if self.args else "noargs"
        names = [a.name for a in self.args]
        if any(a.kind in Arg.MANUAL or a.star for a in self.args):
            raise ValueError(f"{name}: object and *star arguments are for manual rows only")
        if len(set(names)) != len(names):
            raise ValueError(f"duplicate argument names in {name}")
        if old_keywords is not None and len(old_keywords) != len(self.args):
            raise ValueError(f"old keywords of {name} do not match its arguments")


TABLE_NAMES = {name: obj for name, obj in dict(globals()).items()
               if name in {"Doc", "Arg", "Out", "Local", "Fill", "Manual", "Method",
                           "NoneResult", "Int", "Int64", "Float", "Str", "List", "CharList",
                           "CodeList", "NameList", "GenConsTypes", "Enum", "Object",
                           "Tuple"}}
TABLE_NAMES.update(gen_legacy.ROW_NAMES)
LEGACY_ROWS = (gen_legacy.Legacy, gen_legacy.Handover)


# ---- Docstrings ---------------------------------------------------------------------------


def signature_default(a):
    """The default of an optional argument in the text signature: a Python literal or a
    dotted korvex name as it stands, anything else (a C++ expression) None."""
    text = a.shown or a.default
    if a.required or text is None:
        return "None"
    try:
        ast.literal_eval(text)
        return text
    except (ValueError, SyntaxError):
        pass
    if re.fullmatch(r"korvex(\.\w+)+", text):
        return text
    return "None"


def param_text(a, default):
    if a.star:
        return "*" + a.name
    return a.name if a.required else f"{a.name}={default}"


def text_signature(m, name):
    """The signature line CPython reads from the start of a docstring."""
    if isinstance(m, Method):
        # The parser takes every argument after the first optional one as optional too (a
        # required list there refuses None in its converter), so it shows None.
        parts, optional = [], False
        for a in m.args:
            optional = optional or not a.required
            parts.append(f"{a.name}={signature_default(a)}" if optional else a.name)
        params = ", ".join(parts)
    elif m.args:
        params = ", ".join(param_text(a, signature_default(a)) for a in m.args)
    else:
        params = getattr(m, "params", None) or ""
    if m.convention == "noargs":
        inner = "$self, /"
    elif m.convention in {"o", "varargs"} and "*" not in params:
        inner = f"$self, {params}, /"
    else:
        inner = f"$self, /, {params}"
    try:
        ast.parse(f"def f({inner.replace('$', '')}): pass")
    except SyntaxError as err:
        raise ValueError(f"parameters of {m.name} are not Python: {params!r}") from err
    return f"{name}({inner})\n--\n\n"


def docstring(m, name=None):
    """The docstring of a row as registered under `name`: the signature line, then the text
    (a Doc is laid out in the fixed sections)."""
    if isinstance(m, LEGACY_ROWS):
        return m.docstring()
    return text_signature(m, name or m.name) + doc_text(m)


def doc_text(m):
    d = m.doc
    if isinstance(d, str):
        return d
    params = [param_text(a, a.shown or (a.default if a.default is not None else "None"))
              for a in m.args]
    if not m.args and getattr(m, "params", None):
        params = [m.params]
    lines = ["Purpose:", "  " + d.purpose, ""]
    if d.topics:
        lines += ["Topic areas: " + d.topics, ""]
    lhs = f"{d.returns.split(':')[0]} = " if d.returns and ":" in d.returns else ""
    lines += ["Synopsis:", f"  {lhs}problem.{m.name}({', '.join(params)})", ""]
    if m.args:
        lines.append("Arguments:" if len(m.args) > 1 else "Argument:")
        for a in m.args:
            lines.append(f"  {a.name} ({a.type}) {a.doc}".rstrip())
        lines.append("")
    lines += ["Return value:", "  " + (d.returns.split(":", 1)[-1].strip() or "None"), ""]
    if d.further:
        lines += ["Further information:", "  " + d.further, ""]
    if d.controls:
        lines += ["Related controls:", "  " + d.controls, ""]
    if d.related:
        lines += ["Related topics:", "  " + d.related, ""]
    return "\n".join(lines).rstrip() + "\n"


def c_string(text):
    out = []
    for line in text.splitlines(keepends=True):
        esc = line.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
        out.append(f'"{esc}"')
    return "\n    ".join(out) if out else '""'


# ---- Bodies -------------------------------------------------------------------------------

VEC_CTYPE = {"colvec": "int32_t", "rowvec": "int32_t", "setvec": "int32_t", "intvec": "int32_t",
             "int64vec": "int64_t", "dblvec": "double", "charvec": "char", "cutvec": "KRVNcut"}
SCALAR_CTYPE = {"int": "int32_t", "int64": "int64_t", "dbl": "double", "char": "char",
                "cut": "KRVNcut",
                "col": "int32_t", "row": "int32_t", "set": "int32_t"}
CALL_RE = re.compile(r"^\s*(\w+)\s*\((.*)\)\s*$", re.S)


def expand_call(text, m):
    match = CALL_RE.match(text)
    if not match:
        raise ValueError(f"call text of {m.name} is not a call: {text!r}")
    fn, args = match.group(1), match.group(2)
    args = re.sub(r"\bVEC\((\w+)\)",
                  r"frame::data_or_null(\1), static_cast<int64_t>(\1.size())", args)
    args = re.sub(r"\bPTR\((\w+)\)", r"frame::data_or_null(\1)", args)
    args = re.sub(r"\bLEN\((\w+)\)", r"static_cast<int>(\1.size())", args)
    args = re.sub(r"\bNAMES\((\w+)\)", r"frame::data_or_null(\1)", args)
    args = re.sub(r"\bCOUNT\((\w+)\)", r"\1_count", args)
    args = args.strip()
    sep = ", " if args else ""
    return f"frame::check(p, guarded_call_{fn}(p{sep}{args}));"


def result_expr(r, holders, body):
    k = r.kind
    simple = {"none": lambda: "frame::none()",
              "int": lambda: f"frame::to_int({r.parts[0]})",
              "int64": lambda: f"frame::to_int64({r.parts[0]})",
              "float": lambda: f"frame::to_float({r.parts[0]})",
              "str": lambda: f"frame::to_str({r.parts[0]})",
              "list": lambda: f"frame::to_list({r.parts[0]})",
              "charlist": lambda: f"frame::to_charlist({r.parts[0]})",
              "codelist": lambda: f"frame::to_codelist({r.parts[0]})",
              "namelist": lambda: f"frame::to_namelist({r.parts[0]})",
              "genconstypes": lambda: f"frame::to_genconstypes({r.parts[0]})",
              "enum": lambda: f'frame::to_enum("{r.parts[0]}", {r.parts[1]})',
              "object": lambda: r.parts[0]}
    if k in simple:
        return simple[k]()
    if k == "tuple":
        names = []
        for item in r.parts:
            expr = result_expr(item, holders, body)
            name = f"part{len(holders)}"
            holders.append(name)
            body.append(f"        frame::Owned {name}({expr});")
            names.append(f"{name}.release()")
        return "frame::to_tuple({" + ", ".join(names) + "})"
    raise ValueError(f"unknown result kind {k}")


def gen_body(m):
    L = []
    if m.convention == "kw":
        L.append(f"PyObject *{m.function}(PyObject *self, PyObject *args, PyObject *kwargs)")
    else:
        L.append(f"PyObject *{m.function}(PyObject *self, PyObject *)")
    L.append("{")
    L.append("    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {")
    for line in m.checks:
        L.append("        " + line)
    needs_refuse = any(a.kind in {"col", "row", "set", "colvec", "rowvec", "setvec"}
                       for a in m.args)
    if needs_refuse:
        L.append("        const bool refuse = frame::refuse_objects(p);" if m.refuse
                 else "        const bool refuse = false;")
    for cname, attr in m.counts.items():
        L.append(f"        const int64_t {cname} = frame::read_count(p, {attr});")
        L.append(f"        (void){cname};")
    if m.args:
        L.append("        " + " ".join(f"PyObject *o_{a.name} = nullptr;" for a in m.args))
        kws = ", ".join(f'"{a.name}"' for a in m.args)
        L.append(f"        static const char *const keywords[] = {{{kws}, nullptr}};")
        fmt = ""
        for i, a in enumerate(m.args):
            if not a.required and "|" not in fmt:
                fmt += "|"
            fmt += "O"
        outs = ", ".join(f"&o_{a.name}" for a in m.args)
        if m.old_keywords:
            okws = ", ".join(f'"{k}"' for k in m.old_keywords)
            L.append(f"        static const char *const old_keywords[] = {{{okws}, nullptr}};")
            L.append(f'        frame::parse_with_old_names(args, kwargs, "{fmt}", keywords, '
                     f"old_keywords, {outs});")
        else:
            L.append(f'        frame::parse(args, kwargs, "{fmt}", keywords, {outs});')
    for a in m.args:
        n, k = a.name, a.kind
        dflt = a.default if a.default is not None else "0"
        # A required scalar converts None like any other value (and refuses it there).
        req = ", true" if a.required else ""
        if k in SCALAR_CTYPE:
            ct = SCALAR_CTYPE[k]
            if k in {"col", "row", "set"}:
                L.append(f'        const {ct} {n} = frame::arg_{k}(p, o_{n}, "{n}", refuse, '
                         f"static_cast<{ct}>({dflt}){req});")
            else:
                L.append(f'        const {ct} {n} = frame::arg_{k}(o_{n}, "{n}", '
                         f"static_cast<{ct}>({dflt}){req});")
            L.append(f"        (void){n};")
        elif k == "str":
            d = a.default if a.default is not None else '""'
            L.append(f'        const std::string {n}_text = frame::arg_str(o_{n}, "{n}", {d}'
                     f"{req});")
            L.append(f"        const char *const {n} = {n}_text.c_str();")
            L.append(f"        (void){n};")
        elif k == "names":
            req = "true" if a.required else "false"
            L.append(f"        std::vector<char> {n};")
            L.append(f"        int32_t {n}_count = 0;")
            L.append(f'        const bool {n}_given = frame::arg_namebuf(o_{n}, "{n}", {n}, '
                     f"&{n}_count, {req});")
            L.append(f"        (void){n}_given;")
        else:
            ct = VEC_CTYPE[k]
            req = "true" if a.required else "false"
            L.append(f"        std::vector<{ct}> {n};")
            if k in {"colvec", "rowvec", "setvec"}:
                L.append(f'        const bool {n}_given = frame::arg_{k}(p, o_{n}, "{n}", '
                         f"refuse, {n}, {req});")
            else:
                L.append(f'        const bool {n}_given = frame::arg_{k}(o_{n}, "{n}", {n}, '
                         f"{req});")
            L.append(f"        (void){n}_given;")
    for line in m.validate:
        L.append("        " + line)
    for text, group in m.lengths:
        sizes = ", ".join(f"{g}_given ? static_cast<int64_t>({g}.size()) : -1" for g in group)
        L.append(f"        frame::check_lengths({c_string(text)}, {{{sizes}}});")
    for o in m.outs:
        if isinstance(o, Local):
            L.append(f"        {o.ctype} {o.name} = {o.init};")
    vec_outs = [o for o in m.outs if isinstance(o, Out)]
    for o in vec_outs:
        L.append(f"        std::vector<{Out.CTYPES[o.kind]}> {o.name};")
    for line in m.pre:
        L.append("        " + line)
    if m.size_call:
        L.append("        " + expand_call(m.size_call, m))
    for o in vec_outs:
        L.append(f"        {o.name}.resize({o.size});")
    L.append("        " + expand_call(m.call, m))
    for f in m.fills:
        L.append(f"        {f.vec}.resize(frame::filled_size({f.count}, {f.vec}.size()));")
    for line in m.post:
        L.append("        " + line)
    holders = []
    tail = []
    expr = result_expr(m.result, holders, tail)
    L.extend(tail)
    L.append(f"        return {expr};")
    L.append("    });")
    L.append("}")
    return "\n".join(L)


def signature(row, function=None):
    function = function or row.function
    if row.convention == "kw":
        return f"PyObject *{function}(PyObject *self, PyObject *args, PyObject *kwargs)"
    if row.convention == "varargs":
        return f"PyObject *{function}(PyObject *self, PyObject *args)"
    return f"PyObject *{function}(PyObject *self, PyObject *arg)"


def held_name(row):
    return row.function if row.shared else "held_" + row.function


class Dynamic:
    """A BUSY entry computed from the call's arguments: a C++ expression over self, args and
    kwargs giving the library function's name, evaluated only when the call is refused."""
    def __init__(self, expr):
        self.expr = expr


TABLE_NAMES["Dynamic"] = Dynamic

LIBRARY_NAME = re.compile(r"\b(?:guarded_call_)?((?:KRVN|KNLP)\w+)\s*\(")


def first_library_call(lines):
    """The first library function named in hook lines or call texts, or None."""
    for line in lines:
        m = LIBRARY_NAME.search(line)
        if m:
            return m.group(1)
    return None


def busy_name(row):
    """The name a refusal by the in-use mark gives: the library function the method calls
    first, as the busy library call itself would name it (probes that are never refused, such
    as refuse_objects, do not count). Generated rows: their hooks and calls in the order the
    body makes them (count reads are KRVNgetintattrib64 calls); a hand-written row: its busy
    entry; a deprecated row: its hooks and call, or the table's BUSY entry of a row handed
    over to a hand-written body. A method that calls no library function
    gives its own name. A deprecated row's BUSY entry names what its hooks call first through
    helpers the call texts do not show."""
    if isinstance(row, Method):
        return (first_library_call(row.checks)
                or ("KRVNgetintattrib64" if row.counts else None)
                or first_library_call(list(row.validate) + list(row.pre)
                                      + [row.size_call or "", row.call]))
    if isinstance(row, (Manual, gen_legacy.Handover)):
        return getattr(row, "busy", None) or row.name
    if isinstance(row, gen_legacy.Legacy):
        return getattr(row, "busy", None) \
            or first_library_call(list(row.checks) + list(row.pre) + [row.call or ""]) \
            or row.name
    return row.name


def held_wrapper(row):
    """The registered function of a row that runs with the problem's in-use mark held."""
    args = "self, args, kwargs" if row.convention == "kw" else \
        "self, args" if row.convention == "varargs" else "self, arg"
    busy = busy_name(row)
    if isinstance(busy, Dynamic):
        return (f"{signature(row, held_name(row))}\n{{\n"
                f"    return with_problem_held_named(self, [&] {{ return {busy.expr}; }},\n"
                f"                             [&] {{ return {row.function}({args}); }});\n"
                f"}}\n")
    return (f"{signature(row, held_name(row))}\n{{\n"
            f'    return with_problem_held(self, "{busy}",\n'
            f"                             [&] {{ return {row.function}({args}); }});\n"
            f"}}\n")


HEADER = "// Generated by src/api/gen_methods.py from the method tables. Do not edit.\n"


def load_table(path):
    namespace = dict(TABLE_NAMES)
    # A table may read a data file beside it (src/callbacks/methods.py reads kinds.py).
    namespace["__file__"] = os.path.abspath(path)
    with open(path, encoding="utf-8") as fh:
        code = compile(fh.read(), path, "exec")
    exec(code, namespace)
    rows = namespace.get("METHODS")
    if rows is None:
        raise ValueError(f"{path} defines no METHODS")
    # BUSY = {"name": "KRVNfoo"}: the library function that a hand-written method (or a
    # deprecated one handed over to a hand-written body, or whose hooks call helpers) calls
    # first.
    busy = dict(namespace.get("BUSY", {}))
    for row in rows:
        if isinstance(row, (Manual, gen_legacy.Handover, gen_legacy.Legacy)) and \
                row.name in busy:
            row.busy = busy.pop(row.name)
    if busy:
        raise ValueError(f"{path}: BUSY names no hand-written method: {sorted(busy)}")
    return rows, list(namespace.get("INCLUDES", []))


def family_name(path):
    parts = os.path.normpath(os.path.abspath(path)).split(os.sep)
    if "src" in parts:
        parts = parts[len(parts) - parts[::-1].index("src"):]
    # methods_<group>.py adds its group to the folder's family: api/data/methods_rows.py ->
    # api_data_rows
    stem = os.path.splitext(parts[-1])[0]
    group = [stem[len("methods_"):]] if stem.startswith("methods_") else []
    return "_".join(parts[:-1] + group) or "methods"


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as fh:
            if fh.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as fh:
        fh.write(text)


def generate(outdir, tables):
    os.makedirs(outdir, exist_ok=True)
    all_rows = []
    seen = {}
    sources = []
    for path in tables:
        rows, includes = load_table(path)
        for row in rows:
            for name in [row.name] + list(row.aliases):
                if name in seen:
                    raise ValueError(f"method {name} is in both {seen[name]} and {path}")
                seen[name] = path
        all_rows.extend(rows)
        generated = [r for r in rows if isinstance(r, Method)]
        legacy = [r for r in rows if isinstance(r, LEGACY_ROWS)]
        if legacy:
            includes = includes + [h for h in gen_legacy.INCLUDES if h not in includes]
        fam = family_name(path)
        out = [HEADER, f"// Table: {fam}\n",
               '#include "api/frame/method_frame.h"\n', '#include "api/problem_methods.h"\n']
        out += [f'#include "{h}"\n' for h in includes]
        out.append("\nnamespace korvex {\n")
        if legacy:
            out.append("\n" + gen_legacy.declarations(legacy))
        for r in generated:
            out.append("\n" + gen_body(r) + "\n")
        for r in legacy:
            out.append("\n" + gen_legacy.gen_body(r) + "\n")
        out.append("\n}  // namespace korvex\n")
        src = os.path.join(outdir, f"{fam}_methods.cpp")
        write_if_changed(src, "".join(out))
        sources.append(src)

    decl = [HEADER, "#pragma once\n\n#include <Python.h>\n\nnamespace korvex {\n\n"]
    held = [HEADER,
            "// Registered functions of the methods that hold the problem while they run.\n"]
    done = set()
    for r in all_rows:
        if r.function not in done:
            decl.append(signature(r) + ";\n")
            if not r.shared:
                held.append("\n" + held_wrapper(r))
            done.add(r.function)
    decl.append("\n}  // namespace korvex\n")
    write_if_changed(os.path.join(outdir, "problem_methods.h"), "".join(decl))
    write_if_changed(os.path.join(outdir, "problem_methods_held.inc"), "".join(held))

    table = [HEADER]
    for r in sorted(all_rows, key=lambda r: r.name):
        flags = Manual.FLAGS[r.convention]
        for name in [r.name] + list(r.aliases):
            doc = c_string(docstring(r, name))
            table.append(f'{{"{name}", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>'
                         f"({held_name(r)})), {flags},\n    {doc}}},\n")
    write_if_changed(os.path.join(outdir, "problem_methods_table.inc"), "".join(table))
    return sources


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    generate(argv[1], argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
