# Object-layer methods of korvex.problem, written by hand (rows for src/api/gen_methods.py).

_O = "object"


def _arg(name, default=None, doc="", type="object", star=False):
    """An argument of a hand-written method (default: Python text; None = required)."""
    return Arg(name, _O, default=default, doc=doc, type=type, star=star)


_VAR_KEYWORDS = [
    _arg("name", "None", "the variable's name (a str), or none for a default name",
         type="str"),
    _arg("lb", "0.0", "the lower bound", type="float"),
    _arg("ub", "korvex.infinity", "the upper bound", type="float"),
    _arg("threshold", "1.0", "the threshold of a semi-continuous or partial integer "
         "variable", type="float"),
    _arg("vartype", "korvex.continuous", "the type: korvex.continuous, binary, integer, "
         "semicontinuous, semiinteger or partiallyinteger", type="int"),
]

_SELECTION = [
    _arg("index", "None", "an index, or any nesting of lists, tuples and dicts of indices",
         type="int | Iterable[int]"),
    _arg("first", "-1", "the first index of a range (negative: not given)", type="int"),
    _arg("last", "-1", "the last index of a range (negative: not given)", type="int"),
]


def _doc(purpose, returns="", further="", related="", topics="Modelling"):
    return Doc(purpose=purpose, topics=topics, returns=returns, further=further,
               related=related)


def _selection(name, noun, objects, related):
    return Manual(name, f"problem_{name}", "kw",
                  _doc(f"The {noun} objects at the given index, indices or range.",
                       returns=f"{objects}: one {noun} for a single index, else a list",
                       further="Without arguments, all of them.", related=related),
                  params=_SELECTION)


def _deletion(name, noun, related):
    return Manual(name, f"problem_{name}", "kw",
                  _doc(f"Deletes {noun}s; the remaining ones are renumbered.",
                       further=f"A deleted {noun} object answers that it was deleted.",
                       related=related),
                  params=_SELECTION)


def _results(name, what, kind, related, callback=False):
    """The result vectors read for the given objects."""
    further = "Inside a callback only." if callback else \
        "Without arguments, the values of all of them."
    return Manual(name, f"problem_{name}", "varargs",
                  _doc(f"{what} of the given {kind}s, in the shape of the argument.",
                       topics="Results", returns="values: a float or a list of float",
                       further=further, related=related),
                  params=[_arg("objects", star=True, type=f"{kind} | str | int | Iterable",
                               doc=f"{kind}s, their names or indices, in any nesting")])


def _deprecated(name, instead, function=None, convention="varargs", params=None):
    return Manual(name, function or f"problem_{name}", convention,
                  _doc(f"Deprecated: use {instead}.", topics="Deprecated", related=instead),
                  params=params if params is not None else
                  [_arg("objects", star=True, type="object", doc="as for " + instead)])


METHODS = [
    # Model building
    Manual("addVariable", "problem_addVariable", "kw",
           _doc("Adds one variable, or existing unlinked variables, to the problem.",
                returns="x: the new var (None when unlinked variables were added)",
                further="Positional arguments are unlinked variables (or lists of them) to "
                        "add; otherwise one new variable is made from the keywords.",
                related="addVariables, delVariable"),
           params=[_arg("args", star=True, type="var | Iterable[var]",
                        doc="unlinked variables to add")] + _VAR_KEYWORDS),
    Manual("addVariables", "problem_addVariables", "kw",
           _doc("Adds variables indexed by the Cartesian product of the index arguments.",
                returns="x: a dict keyed by the index combinations, or, when every index "
                        "argument is an integer, an array of var with those dimensions",
                related="addVariable"),
           params=[_arg("indices", star=True, type="int | Iterable",
                        doc="sizes (int) or index sets of each dimension")]
           + [_arg("name", "'x'", "the prefix of the names", type="str")]
           + _VAR_KEYWORDS[1:]),
    Manual("addConstraint", "problem_addConstraint", "kw",
           _doc("Adds constraints (any nesting of sequences, dicts and arrays) to the problem.",
                returns="constraints: the argument itself, its constraints now rows of the "
                        "problem (with several arguments, the tuple of them); a generator "
                        "comes back exhausted",
                related="delConstraint, getConstraint"),
           params=[_arg("constraints", star=True, type="constraint | Iterable[constraint]",
                        doc="the constraints"),
                   _arg("name", "None", "the name, or names in the shape of the constraints",
                        type="str | Iterable[str]")]),
    Manual("addSOS", "problem_addSOS", "kw",
           _doc("Adds a special ordered set to the problem.",
                returns="s: the new sos", related="delSOS, getSOS"),
           params=[_arg("indices", doc="the variables of the set, or an unlinked sos",
                        type="Iterable[var | str] | sos"),
                   _arg("weights", doc="their weights", type="Iterable[float]"),
                   _arg("type", "1", "the set's type, 1 or 2", type="int"),
                   _arg("name", "None", "the set's name", type="str")]),
    Manual("addIndicator", "problem_addIndicator", "varargs",
           _doc("Adds indicator constraints given as (condition, constraint) pairs.",
                further="A condition is a binary variable compared with 0 or 1.",
                related="addConstraint"),
           params=[_arg("indicators", star=True, type="tuple | Iterable[tuple]",
                        doc="(condition, constraint) pairs, in any nesting")]),
    Manual("setObjective", "problem_setObjective", "kw",
           _doc("Sets an objective function (and optionally the sense) of the problem.",
                related="addObjective"),
           params=[_arg("objective", "None", "the objective: a number, var or expression",
                        type="float | var | expression"),
                   _arg("sense", "None", "korvex.minimize or korvex.maximize", type="int"),
                   _arg("objidx", "0", "the objective's number", type="int"),
                   _arg("priority", "None", "the priority of the objective", type="int"),
                   _arg("weight", "None", "the weight of the objective", type="float"),
                   _arg("abstol", "None", "the absolute tolerance", type="float"),
                   _arg("reltol", "None", "the relative tolerance", type="float")]),
    Manual("addObjective", "problem_addObjective", "kw",
           _doc("Adds objective functions to the problem.", related="setObjective"),
           params=[_arg("objectives", star=True, type="var | expression",
                        doc="the objectives"),
                   _arg("priority", "None", "their priorities", type="int | Iterable[int]"),
                   _arg("weight", "None", "their weights", type="float | Iterable[float]"),
                   _arg("abstol", "None", "their absolute tolerances",
                        type="float | Iterable[float]"),
                   _arg("reltol", "None", "their relative tolerances",
                        type="float | Iterable[float]")]),
    # Registry
    _selection("getVariable", "var", "x", "getConstraint, getSOS"),
    _selection("getConstraint", "constraint", "c", "getVariable, getSOS"),
    _selection("getSOS", "sos", "s", "getVariable, getConstraint"),
    _deletion("delVariable", "variable", "addVariable"),
    _deletion("delConstraint", "constraint", "addConstraint"),
    _deletion("delSOS", "set", "addSOS"),
    # Results
    Manual("getSolution", "problem_getSolution", "kw",
           _doc("Solution values of the given objects, in the shape of the argument.",
                topics="Results", returns="values: a float, a list or an array of float",
                further="Expressions and constraints are evaluated at the solution.",
                related="getDuals, getSlacks, getRedCosts"),
           params=[_arg("objects", star=True, type="var | expression | str | int | Iterable",
                        doc="the objects, in any nesting"),
                   _arg("flatten", "False", "return a flat list", type="bool")]),
    _results("getDuals", "Dual values", "constraint", "getSlacks, getSolution"),
    _results("getSlacks", "Slack values", "constraint", "getDuals, getSolution"),
    _results("getRedCosts", "Reduced costs", "var", "getSolution, getDuals"),
    _results("getCallbackSolution", "Solution values", "var", "getSolution", callback=True),
    _results("getCallbackDuals", "Dual values", "constraint", "getDuals", callback=True),
    _results("getCallbackSlacks", "Slack values", "constraint", "getSlacks", callback=True),
    _results("getCallbackRedCosts", "Reduced costs", "var", "getRedCosts", callback=True),
    _deprecated("getDual", "getDuals"),
    _deprecated("getSlack", "getSlacks"),
    _deprecated("getRCost", "getRedCosts"),
    _deprecated("getObjVal", "problem.attributes.objval", convention="noargs", params=""),
    _deprecated("getProbStatus", "problem.attributes.solvestatus and solstatus",
                convention="noargs", params=""),
    _deprecated("getProbStatusString", "problem.attributes.solvestatus and solstatus",
                convention="noargs", params=""),
    # Other methods
    Manual("getOutputEnabled", "problem_getOutputEnabled", "noargs",
           _doc("Whether the library's messages of this problem are printed.",
                topics="Output", returns="enabled: bool", related="setOutputEnabled"),
           params=""),
    Manual("setOutputEnabled", "problem_setOutputEnabled", "o",
           _doc("Enables or disables printing the library's messages of this problem.",
                topics="Output", related="getOutputEnabled"),
           params=[_arg("enabled", doc="True or False", type="bool")]),
    _deprecated("read", "readProb", function="problem_read", convention="kw",
                params=[_arg("filename", doc="the file", type="str"),
                        _arg("options", "''", "the reading options", type="str"),
                        _arg("unlinked", "None", "the problem's objects stay unlinked",
                             type="bool")]),
    _deprecated("write", "writeProb", function="problem_write", convention="kw",
                params=[_arg("filename", doc="the file", type="str"),
                        _arg("flags", "''", "the writing options", type="str")]),
    Manual("reset", "problem_reset", "noargs",
           _doc("Replaces the problem by a new empty problem.",
                further="Every object of the former problem is marked deleted.",
                related="copy"),
           params=""),
    Manual("copy", "problem_copy", "noargs",
           _doc("A copy of the problem with its own objects.", returns="p: the new problem",
                related="reset"),
           params=""),
    _deprecated("name", "getProbName", convention="noargs", params=""),
    Manual("__enter__", "problem_enter", "noargs",
           _doc("Enters a with block.", returns="p: the problem itself", related="__exit__"),
           shared=True, params=""),
    Manual("__exit__", "problem_exit", "varargs",
           _doc("Leaves a with block: the library problem is released.",
                related="__enter__"),
           params=[_arg("args", star=True, doc="the exception information (ignored)")]),
    # Controls and attributes
    Manual("getControl", "problem_getControl", "kw",
           _doc("Values of controls of the problem.", topics="Controls",
                returns="values: one value, or a dict from names to values",
                further="Without names, all controls.", related="setControl, getAttrib"),
           params=[_arg("controls", star=True, type="str | Iterable[str]",
                        doc="control names"),
                   _arg("objidx", "None", "read the controls of this objective", type="int")]),
    Manual("setControl", "problem_setControl", "kw",
           _doc("Sets controls of the problem.", topics="Controls",
                further="Either a name and a value, or one dict from names to values.",
                related="getControl"),
           params=[_arg("args", star=True, type="str, value | dict",
                        doc="a name and a value, or a dict"),
                   _arg("objidx", "None", "set the controls of this objective", type="int")]),
    # Attribute reads are served from any thread, also beside a running method or solve.
    Manual("getAttrib", "problem_getAttrib", "kw",
           _doc("Values of attributes of the problem.", topics="Attributes",
                returns="values: one value, or a dict from names to values",
                further="Without names, all attributes.", related="getControl"),
           params=[_arg("attributes", star=True, type="str | Iterable[str]",
                        doc="attribute names"),
                   _arg("solveidx", "None", "read the values recorded for this solve of a "
                        "multi-objective problem", type="int")],
           shared=True),
]

# The library function each hand-written method calls first (busy errors of the in-use mark
# name it); getVariable, getConstraint, getSOS, getOutputEnabled and setOutputEnabled call none.
# Count reads come first for the additions and the result vectors.
BUSY = {
    "addVariable": "KRVNgetintattrib", "addVariables": "KRVNgetintattrib",
    "addConstraint": "KRVNaddrows64_first", "addSOS": "KRVNgetintattrib",
    "addIndicator": "KRVNgetintattrib", "setObjective": "KRVNgetdblattrib",
    "addObjective": "KRVNgetintattrib",
    "delVariable": "KRVNdelcols", "delConstraint": "KRVNdelrows", "delSOS": "KRVNdelsets",
    "getSolution": "KRVNgetintattrib", "getDuals": "KRVNgetintattrib",
    "getSlacks": "KRVNgetintattrib", "getRedCosts": "KRVNgetintattrib",
    "getCallbackSolution": "KRVNgetintattrib", "getCallbackDuals": "KRVNgetintattrib",
    "getCallbackSlacks": "KRVNgetintattrib", "getCallbackRedCosts": "KRVNgetintattrib",
    "getDual": "KRVNgetintattrib", "getSlack": "KRVNgetintattrib",
    "getRCost": "KRVNgetintattrib", "getObjVal": "KRVNgetintattrib",
    "getProbStatus": "KRVNgetintattrib", "getProbStatusString": "KRVNgetintattrib",
    "read": "KRVNreadprob", "write": "KRVNwriteprob", "reset": "KRVNremovecbmessage",
    "copy": "KRVNsetintcontrol64", "name": "KRVNgetintattrib",
    "__exit__": "KRVNremovecbmessage",
    # the type of the first control named decides (module/controls.h)
    "getControl": Dynamic("control_busy_name(args, kwargs, false)"),
    "setControl": Dynamic("control_busy_name(args, kwargs, true)"),
}
