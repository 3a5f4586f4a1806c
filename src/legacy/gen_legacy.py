"""Row kinds of the deprecated lower-case methods of korvex.problem, and their bodies.

Imported by src/api/gen_methods.py, which offers these names to every method table; the tables
of the deprecated methods are src/legacy/methods_<topic>.py (picked up by src/codegen.cmake
like every other methods_*.py). Two kinds of rows:

  Legacy("chgbounds", "chgBounds",
         args=[LArg("colind", "Column[]", old="mindex", required=True),
               LArg("bndtype", "Char[]", old="qbtype", required=True),
               LArg("bndval", "Double[]", old="bnd", required=True)],
         call="KRVNchgbounds(N, colind, bndtype, bndval)")
      A method that does its own work in the shape shared by the deprecated methods:
      prologue (legacy/prologue.h: handle check, then the 9.8 warning "use problem.<replaces>
      instead."; message="..." gives another text), parsing with the current keywords and,
      when any argument has an old name, the old ones (legacy::parse_args_with_old_names), the
      missing-argument error for the required= arguments given as None (it names all of them),
      conversions in keyword order through the legacy converters (one shared element count N
      for the arrays), checks/pre hooks, one guarded library call (call=None: the pre hooks
      make it), post hooks, outputs and the result. checks=[...] are C++ lines run before
      parsing, pre=[...] after the conversions, post=[...] after the library call. Every
      array is freed on every path. parse_error="..." is the method's own InterfaceError for
      any parsing failure (it replaces the parser's error).

      Argument kinds (LArg(name, kind, old=None, default=None, required=False)):
        "int" (format i, C int), "dbl" (d), "bool" (p, any object's truth value as 0 or 1),
        "str" (s, const char *), "char" (C, the code as int), "obj" (O, the PyObject * as
        o_<name>, for hooks), "Row"/"Column"/"Set" (O, one
        index through conv_obj2idx), "<Kind>[]" for Kind a LegacyItemType (O, an array through
        conv_obj2arr; in call texts the name is the typed pointer, null when not given).
      An argument with default= (a C value) and every one after it is optional ("|").
      In call texts N is the shared element count as int, N64 as int64_t. Arrays with
      group="g" share a count of their own instead, N_g and N64_g (n_g in hooks); a count
      whose arrays were all None stays -1.

      Outputs: LOut(arg, kind, count, array) writes `count` elements of the native array
      `array` (a C++ expression, by default <arg>_out.data(), declared by an LLocal) into
      the caller's list given as argument `arg` (an "obj" argument), after the library call
      succeeded (legacy::conv_arr2obj; None means not wanted). Locals:
      LLocal(name, ctype, init) for library out-parameters. Results: NoneResult(), Int(expr),
      Float(expr), Str(expr), Object(expr) and Tuple(of those) as for gen_methods.

  How to add a deprecated method: one Legacy row in the src/legacy/methods_<topic>.py of its
  topic, naming the current method it is replaced by. A small real example:
  Legacy("chgbounds", ...) in src/legacy/methods_change.py (three arrays sharing one count,
  one library call). When the method does not fit that shape, a Handover row and its
  run_legacy_<impl> in a src/legacy/*_impl.cpp (for example run_legacy_addrows in
  rows_cols_impl.cpp). Tests go to tests/legacy/.

  Handover("addrows", "addRows", params="rowtype, rhs, ...")
                                               -> run_legacy_addrows(p, args, kwargs)
  Handover("loadpresolvedirs", "loadPresolveDirs", impl="loaddirs", selector=1, params=...)
      A method that runs the prologue and hands self's problem, the argument tuple and the
      keyword dict to an old-style implementation, `PyObject *legacy::run_legacy_<impl>(
      ProblemObject *, PyObject *args, PyObject *kwargs[, int selector])`, written by hand in
      src/legacy/*_impl.cpp (the generator declares it). Its result is the method's result.
      params is the Python parameter list for the signature line (the implementation parses).

A deprecated method whose library work is not built gets no row (it stays absent).
Docstrings open with the deprecation sentence and name the replacement.
"""

import textwrap

PROBLEM_VERSION = (9, 8)
SCALAR_KINDS = {"int": ("i", "int", "0"), "dbl": ("d", "double", "0.0"),
                "bool": ("p", "int", "0"),
                "str": ("s", "const char *", '""'), "char": ("C", "int", "0"),
                "obj": ("O", "PyObject *", "nullptr")}
INDEX_KINDS = {"Row", "Column", "Set"}
ARRAY_KINDS = {"Row": "int32_t", "Column": "int32_t", "Set": "int32_t", "Int": "int32_t",
               "Int64": "int64_t", "Double": "double", "Char": "char", "ByteInt": "int8_t",
               "String": "const char *", "PoolCut": "KRVNcut", "LibObject": "void *"}
TYPE_TEXT = {"int": "int", "dbl": "float", "bool": "bool", "str": "str", "char": "str",
             "obj": "object",
             "Row": "int | constraint | str", "Column": "int | var | str",
             "Set": "int | sos | str", "Int[]": "Iterable[int]", "Int64[]": "Iterable[int]",
             "Double[]": "Iterable[float]", "Char[]": "Iterable[str]",
             "Row[]": "Iterable[int | constraint | str]",
             "Column[]": "Iterable[int | var | str]", "Set[]": "Iterable[int | sos | str]"}


class LArg:
    def __init__(self, name, kind, old=None, default=None, required=False, doc="", group=""):
        base = kind[:-2] if kind.endswith("[]") else None
        if kind not in SCALAR_KINDS and kind not in INDEX_KINDS and base not in ARRAY_KINDS:
            raise ValueError(f"unknown legacy argument kind {kind!r} of {name!r}")
        self.name, self.kind, self.old = name, kind, old
        self.default, self.required, self.doc = default, required, doc
        self.array = base
        self.group = group

    @property
    def letter(self):
        return SCALAR_KINDS[self.kind][0] if self.kind in SCALAR_KINDS else "O"


class LOut:
    def __init__(self, arg, kind, count, array=None):
        if kind not in {"Column", "Int", "Double", "PoolCut"}:
            raise ValueError(f"output kind {kind!r} of {arg!r} is not written to lists")
        self.arg, self.kind, self.count = arg, kind, count
        self.array = array or f"{arg}_out.data()"


class LLocal:
    def __init__(self, name, ctype, init="0"):
        self.name, self.ctype, self.init = name, ctype, init


def deprecation_message(replaces, message):
    if message is not None:
        return message
    return f"use problem.{replaces} instead."


def python_default(text):
    """A C default as the signature shows it: a Python literal as it stands, else None."""
    import ast
    try:
        ast.literal_eval(text)
        return text
    except (ValueError, SyntaxError):
        return "None"


def deprecation_doc(name, replaces, purpose, params, args, returns):
    """Signature line (params: the Python parameter list without self), then the sections."""
    first = "This subroutine is deprecated and will be removed in a future release."
    if replaces:
        first += f" Use\nproblem.{replaces} instead."
    lines = ["Purpose:"]
    for para in first.split("\n"):
        lines += ["  " + line for line in textwrap.wrap(para, 78)]
    if purpose:
        lines += ["  " + line for line in textwrap.wrap(purpose, 78)]
    synopsis = ", ".join(p.split("=")[0] for p in params.split(", ")) if params else ""
    lines += ["", "Synopsis:", f"  problem.{name}({synopsis})", ""]
    if args:
        lines.append("Arguments:" if len(args) > 1 else "Argument:")
        for a in args:
            old = f", formerly {a.old}" if a.old and a.old != a.name else ""
            kind = TYPE_TEXT.get(a.kind, "list")
            lines.append(f"  {a.name} ({kind}{old}) {a.doc}".rstrip())
        lines.append("")
    lines += ["Return value:", "  " + (returns or "None"), ""]
    if replaces:
        lines += ["Related topics:", f"  problem.{replaces}", ""]
    # A method without arguments refuses any (after the deprecation warning).
    inner = f"$self, /, {params}" if params else "$self, /"
    return f"{name}({inner})\n--\n\n" + "\n".join(lines).rstrip() + "\n"


class Legacy:
    convention = "kw"
    shared = False

    def __init__(self, name, replaces, call=None, args=(), message=None, version=PROBLEM_VERSION,
                 outs=(), locals=(), result=None, checks=(), pre=(), post=(), purpose="",
                 returns="", parse_error=None):
        self.name, self.replaces, self.call = name, replaces, call
        self.parse_error = parse_error
        self.message = deprecation_message(replaces, message)
        self.version = version
        self.args = list(args)
        self.outs, self.locals = list(outs), list(locals)
        self.result = result
        self.checks, self.pre, self.post = list(checks), list(pre), list(post)
        self.function = "problem_" + name
        self.aliases = []
        self.purpose, self.returns = purpose, returns
        names = [a.name for a in self.args]
        if len(set(names)) != len(names):
            raise ValueError(f"duplicate argument names in {name}")
        for o in self.outs:
            if o.arg not in names:
                raise ValueError(f"output {o.arg} of {name} is not an argument")

    def docstring(self):
        optional, parts = False, []
        for a in self.args:
            optional = optional or a.default is not None
            parts.append(f"{a.name}={python_default(a.default or 'None')}" if optional
                         else a.name)
        return deprecation_doc(self.name, self.replaces, self.purpose, ", ".join(parts),
                               self.args, self.returns)


class Handover:
    convention = "kw"
    shared = False

    def __init__(self, name, replaces, impl=None, selector=None, message=None,
                 version=PROBLEM_VERSION, params="", purpose="", returns=""):
        self.name, self.replaces = name, replaces
        self.message = deprecation_message(replaces, message)
        self.version = version
        self.impl = impl or name
        self.selector = selector
        self.function = "problem_" + name
        self.aliases = []
        self.params, self.purpose, self.returns = params, purpose, returns

    def docstring(self):
        names = [LArg(p.split("=")[0].strip(), "obj") for p in self.params.split(",")
                 if p.strip()]
        return deprecation_doc(self.name, self.replaces, self.purpose, self.params, names,
                               self.returns)


ROW_NAMES = {"Legacy": Legacy, "Handover": Handover, "LArg": LArg, "LOut": LOut,
             "LLocal": LLocal}


def c_text(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def expand_call(text):
    import re
    m = re.match(r"^\s*(\w+)\s*\((.*)\)\s*$", text, re.S)
    if not m:
        raise ValueError(f"call text is not a call: {text!r}")
    fn, args = m.group(1), m.group(2).strip()
    args = re.sub(r"\bN64_(\w+)", r"n_\1", args)
    args = re.sub(r"\bN_(\w+)", r"static_cast<int>(n_\1)", args)
    args = re.sub(r"\bN64\b", "n", args)
    args = re.sub(r"\bN\b", "static_cast<int>(n)", args)
    sep = ", " if args else ""
    return f"frame::check(p, guarded_call_{fn}(p{sep}{args}));"


def prologue(row):
    major, minor = row.version
    return [f"    auto *p = reinterpret_cast<ProblemObject *>(self);",
            f"    if (!legacy::check_deprecated_call(p, {major}, {minor}, {c_text(row.message)}))",
            "        return nullptr;"]


def result_expr(row, r=None):
    r = row.result if r is None else r
    if r is None or r.kind == "none":
        return "frame::none()"
    if r.kind == "tuple":
        return "frame::to_tuple({" + ", ".join(result_expr(row, i) for i in r.parts) + "})"
    if r.kind == "object":
        return r.parts[0]
    conv = {"int": "frame::to_int", "float": "frame::to_float", "str": "frame::to_str",
            "int64": "frame::to_int64"}
    if r.kind not in conv:
        raise ValueError(f"result kind {r.kind} of {row.name} is not one of the old API")
    return f"{conv[r.kind]}({r.parts[0]})"


def count_name(group):
    return f"n_{group}" if group else "n"


def gen_legacy_body(row):
    L = [f"PyObject *{row.function}(PyObject *self, PyObject *args, PyObject *kwargs)", "{"]
    L += prologue(row)
    if not row.args:
        # The prologue comes first, as for every deprecated method; then the TypeError of a
        # method without arguments.
        L.append(f'    if (!legacy::refuse_arguments("{row.name}", args, kwargs))')
        L.append("        return nullptr;")
    L.append("    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {")
    for line in row.checks:
        L.append("        " + line)
    if row.args:
        for a in row.args:
            if a.kind in SCALAR_KINDS and a.kind != "obj":
                _, ctype, dflt = SCALAR_KINDS[a.kind]
                L.append(f"        {ctype} {a.name} = {a.default or dflt};")
            else:
                L.append(f"        PyObject *o_{a.name} = nullptr;")
        fmt, optional = "", False
        for a in row.args:
            if a.default is not None and not optional:
                fmt += "|"
                optional = True
            fmt += a.letter
        outs = ", ".join(f"&{a.name}" if a.kind in SCALAR_KINDS and a.kind != "obj"
                         else f"&o_{a.name}" for a in row.args)
        kws = ", ".join(c_text(a.name) for a in row.args)
        L.append(f"        static const char *const keywords[] = {{{kws}, nullptr}};")
        if any(a.old for a in row.args):
            olds = ", ".join(c_text(a.old or a.name) for a in row.args)
            L.append(f"        static const char *const old_keywords[] = {{{olds}, nullptr}};")
            old = "old_keywords"
        else:
            old = "nullptr"
        L.append("        const bool args_parsed = "
                 f"legacy::parse_args_with_old_names(args, kwargs, "
                 f'"{fmt}", keywords, {old}, {outs});')
        if row.parse_error:
            L.append("        if (!args_parsed) {")
            L.append("            PyErr_Clear();")
            L.append(f"            PyErr_SetString(InterfaceError, {c_text(row.parse_error)});")
            L.append("            throw_pending();")
            L.append("        }")
        req = [a for a in row.args if a.required]
        if req:
            names = ", ".join(c_text(a.name) for a in req)
            objs = ", ".join(f"o_{a.name}" for a in req)
            L.append(f"        legacy::require_given({{{names}}}, {{{objs}}}, args_parsed);")
        if not row.parse_error:
            L.append("        if (!args_parsed)")
            L.append("            throw_pending();")
    for group in dict.fromkeys(a.group for a in row.args if a.array):
        L.append(f"        int64_t {count_name(group)} = -1;")
    for a in row.args:
        if a.kind in INDEX_KINDS:
            L.append(f"        int32_t {a.name} = 0;")
            L.append(f"        legacy::ok(legacy::conv_obj2idx(o_{a.name}, p, &{a.name}, "
                     f"legacy::LegacyItemType::{a.kind}));")
        elif a.array:
            ctype = ARRAY_KINDS[a.array]
            L.append(f"        legacy::LegacyArray {a.name}_array;")
            L.append(f"        legacy::ok(legacy::conv_obj2arr(p, &{count_name(a.group)}, "
                     f"o_{a.name}, {a.name}_array.slot(), "
                     f"legacy::LegacyItemType::{a.array}));")
            L.append(f"        {ctype} *const {a.name} = {a.name}_array.as<{ctype}>();")
            L.append(f"        (void){a.name};")
    for loc in row.locals:
        L.append(f"        {loc.ctype} {loc.name} = {loc.init};")
    for line in row.pre:
        L.append("        " + line)
    if row.call:
        L.append("        " + expand_call(row.call))
    for line in row.post:
        L.append("        " + line)
    for o in row.outs:
        L.append(f"        legacy::ok(legacy::conv_arr2obj(p, {o.count}, {o.array}, "
                 f"&o_{o.arg}, legacy::LegacyItemType::{o.kind}));")
    L.append(f"        return {result_expr(row)};")
    L.append("    });")
    L.append("}")
    return "\n".join(L)


def gen_handover_body(row):
    L = [f"PyObject *{row.function}(PyObject *self, PyObject *args, PyObject *kwargs)", "{"]
    L += prologue(row)
    sel = "" if row.selector is None else f", {row.selector}"
    L.append(f"    return legacy::run_legacy_{row.impl}(p, args, kwargs{sel});")
    L.append("}")
    return "\n".join(L)


def declarations(rows):
    """Declarations of the old-style implementations the Handover rows call."""
    seen, out = set(), []
    for r in rows:
        if isinstance(r, Handover) and r.impl not in seen:
            seen.add(r.impl)
            sel = "" if r.selector is None else ", int selector"
            out.append(f"PyObject *run_legacy_{r.impl}(ProblemObject *p, PyObject *args, "
                       f"PyObject *kwargs{sel});")
    if not out:
        return ""
    return "namespace legacy {\n" + "\n".join(out) + "\n}  // namespace legacy\n"


def gen_body(row):
    return gen_legacy_body(row) if isinstance(row, Legacy) else gen_handover_body(row)


INCLUDES = ["module/legacy_args.h", "legacy/legacy_frame.h", "legacy/prologue.h",
            "module/guarded_call.h"]
