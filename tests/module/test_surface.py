"""What `import korvex` gives: the module's names, types, exception classes and constants."""
import ctypes

import pytest

MODULE_FUNCTIONS = {
    "Sum", "Prod", "Dot", "sin", "cos", "tan", "asin", "acos", "atan", "exp", "log", "log10",
    "abs", "sqrt", "sign", "erf", "erfc", "max", "min", "user", "getlasterror", "getversion",
    "getversionnumbers", "getcheckedmode", "setcheckedmode", "setdefaultcontrol",
    "setdefaults", "getbanner", "addcbmsghandler", "removecbmsghandler", "_init", "free",
    "vars", "setarchconsistency", "evaluate", "pwl", "And", "Or", "getOutputEnabled",
    "setOutputEnabled", "getcomputeallowed", "setcomputeallowed", "getdebugmode",
    "setdebugmode", "_getcontrols", "getConstraintOperatorsEnabled",
    "_setConstraintOperatorsEnabled", "is_equal", "isEqual", "setDefaultControl",
    "setDefaults", "setCheckedMode", "getCheckedMode", "getBanner", "getVersion",
    "getVersionNumbers", "setArchConsistency", "setDebugMode", "getDebugMode",
    "setComputeAllowed", "getComputeAllowed",
}
TYPES = {"var", "expression", "sos", "constraint", "problem", "branchobj", "poolcut",
         "linterm", "quadterm", "nonlin"}
CONSTANTS = {"continuous": 0, "binary": 1, "integer": 2, "semicontinuous": 3,
             "semiinteger": 4, "partiallyinteger": 5, "minimize": 1, "maximize": -1}
EXCEPTIONS = [
    ("ModelError", Exception),
    ("InterfaceError", Exception),
    ("SolverError", Exception),
    ("ModelWarning", Warning),
    ("DeprecationWarning", FutureWarning),
]
# Optional parts of the surface that other parts of the module add when they are built.
LATER = {"_npvar", "_npexpr", "_npconstraint", "less_equal_obj", "greater_equal_obj",
         "less_obj", "greater_obj", "equal_obj", "not_equal_obj"}


def test_names_of_the_module(core):
    names = {n for n in vars(core) if not n.startswith("__")}
    expected = (MODULE_FUNCTIONS | TYPES | set(CONSTANTS) | {"infinity"}
                | {name for name, _ in EXCEPTIONS})
    assert expected <= names
    assert names - expected <= LATER
    assert len(MODULE_FUNCTIONS) == 61


@pytest.mark.parametrize("name", ["control", "attribute", "objcontrol", "objattrib",
                                  "krvnobject", "generic", "nonlinear"])
def test_internal_types_are_not_exported(core, name):
    assert not hasattr(core, name)


@pytest.mark.parametrize("name", sorted(TYPES))
def test_types(core, name):
    cls = getattr(core, name)
    assert isinstance(cls, type)
    assert cls.__module__ == "korvex"
    assert cls.__qualname__ == ("nonlinear" if name == "nonlin" else name)


@pytest.mark.parametrize("name, base", EXCEPTIONS)
def test_exception_classes(kx, core, name, base):
    cls = getattr(core, name)
    assert cls.__bases__ == (base,)
    assert str(cls) == f"<class 'korvex.{name}'>"
    assert getattr(kx, name) is cls


def test_constants(core):
    for name, value in CONSTANTS.items():
        assert type(getattr(core, name)) is int and getattr(core, name) == value
    assert type(core.infinity) is float and core.infinity == 1e20


def test_second_initialisation_is_refused(core):
    lib = ctypes.PyDLL(core.__file__)
    init = lib.PyInit__korvex
    init.restype = ctypes.py_object
    with pytest.raises(ImportError, match="already initialized"):
        init()
