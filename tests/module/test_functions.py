"""Module functions: library-wide settings, switches, defaults and their deprecated forms."""
import warnings

import numpy as np
import pytest


def starts_environment(core, fn, *args):
    """Whether calling fn started the environment (with the environment stopped before)."""
    fn(*args)
    core._init()
    return core.free()


def test_version_and_banner(stopped):
    core = stopped
    version = core.getVersion()
    major, minor, build = core.getVersionNumbers()
    assert version == f"{major}.{minor}.{build}"
    assert 0 < len(version) <= 16
    # The library names itself and the HiGHS release the build compiles (cmake/highs.cmake).
    assert core.getBanner() == f"krvn {version} optimizer library over HiGHS 1.16.0"


@pytest.mark.parametrize("name, starts", [("getVersion", False), ("getVersionNumbers", False),
                                          ("getBanner", True), ("getDebugMode", True)])
def test_which_functions_start_the_environment(stopped, name, starts):
    assert starts_environment(stopped, getattr(stopped, name)) is starts


def test_checked_mode(started):
    core = started
    core.setCheckedMode(2)
    assert core.getCheckedMode() is True
    core.setCheckedMode(checkedmode=False)
    assert core.getCheckedMode() is False
    with pytest.warns(core.DeprecationWarning):
        core.setcheckedmode(1)  # only the object True enables it here
        assert core.getcheckedmode() is False
        core.setcheckedmode(True)
    assert core.getCheckedMode() is True
    with pytest.raises(core.InterfaceError, match="Error in argument 'checkedmode': "
                                                  "Value is not a bool"):
        core.setCheckedMode(1.0)


@pytest.mark.parametrize("setter, arg", [("setArchConsistency", "consistent"),
                                         ("setDebugMode", "debugmode"),
                                         ("setComputeAllowed", "allow")])
@pytest.mark.parametrize("value, text", [
    (-2147483648, "int too big to convert"),
    (2**40, "int too big to convert"),
    (1.0, "Value is not an integer"),
    (np.uint8(1), "Value is not an integer"),
    ("1", "Value is not an integer"),
])
def test_integer_arguments_are_refused(started, setter, arg, value, text):
    with pytest.raises(started.InterfaceError, match=f"^Error in argument '{arg}': {text}$"):
        getattr(started, setter)(value)


@pytest.mark.parametrize("value", [2147483647, -2147483647, np.int32(7), np.int64(-3), True])
def test_debug_mode_round_trip(started, value):
    started.setDebugMode(value)
    assert started.getDebugMode() == int(value)
    assert started.setArchConsistency(consistent=value) is None


def test_compute_allowed(kx, started):
    core = started
    core.setComputeAllowed(1)
    value = core.getComputeAllowed()
    assert value == 1
    assert isinstance(value, kx.enums.AllowCompute)
    with pytest.warns(core.DeprecationWarning):
        assert type(core.getcomputeallowed()) is int


def test_library_failure_raises_the_library_text(started):
    # The library refuses the value; its own text reaches Python as InterfaceError.
    with pytest.raises(started.InterfaceError, match="allow must be -1, 0 or 1"):
        started.setComputeAllowed(5)


@pytest.mark.parametrize("getter, setter", [
    ("getOutputEnabled", "setOutputEnabled"),
    ("getConstraintOperatorsEnabled", "_setConstraintOperatorsEnabled"),
])
def test_switches(core, getter, setter):
    get, set_ = getattr(core, getter), getattr(core, setter)
    try:
        set_([])
        assert get() is False
        set_("yes")
        assert get() is True

        class NoTruth:
            def __bool__(self):
                raise ValueError

        name = setter.lstrip("_")
        with pytest.raises(core.ModelError,
                           match=f"Incorrect argument in {name}: should be True or False"):
            set_(NoTruth())
        assert get() is True
    finally:
        set_(True)


# Controls with the default krvn.h documents for them, and another legal value.
DOCUMENTED = [("presolve", 1, 0), ("feastol", 1e-6, 1e-5)]


@pytest.fixture
def module_controls(started):
    """The module-level control object; its user defaults are removed afterwards."""
    controls = started._getcontrols()
    yield controls
    started.setDefaults()
    controls.knlp_postsolve = 1


@pytest.mark.parametrize("control, default, other", DOCUMENTED)
@pytest.mark.parametrize("case, keyword", [(str.lower, False), (str.upper, False),
                                           (str.lower, True)],
                         ids=["lower", "upper", "keyword"])
def test_set_default_control_restores_the_documented_default(started, module_controls,
                                                             control, default, other, case,
                                                             keyword):
    """A module default reaches every new problem until setDefaultControl removes it; then
    new problems (and the module object) read the library's documented default again. The
    other control keeps its own module default."""
    core = started
    neighbour, _, neighbour_value = next(d for d in DOCUMENTED if d[0] != control)
    setattr(module_controls, control, other)
    setattr(module_controls, neighbour, neighbour_value)
    assert getattr(core.problem().controls, control) == other
    name = case(control)
    assert (core.setDefaultControl(ipar=name) if keyword else core.setDefaultControl(name)) \
        is None
    fresh = core.problem()
    assert getattr(fresh.controls, control) == pytest.approx(default, rel=1e-12)
    assert getattr(module_controls, control) == pytest.approx(default, rel=1e-12)
    assert getattr(fresh.controls, neighbour) == neighbour_value


@pytest.mark.parametrize("name", ["no_such_control", "", "12_3", "NO_SUCH"])
def test_set_default_control_of_an_unknown_name_changes_nothing(started, module_controls,
                                                                name):
    module_controls.presolve = 0
    assert started.setDefaultControl(name) is None
    assert started.problem().controls.presolve == 0


@pytest.mark.parametrize("name, text", [
    ("PreSolve", "Control or attribute is neither all-lower nor all-upper case"),
    ("x" * 1025, "Control or attribute name is too long"),
])
def test_set_default_control_refuses(core, name, text):
    with pytest.raises(core.ModelError, match=text):
        core.setDefaultControl(name)


class TestIsEqual:
    def test_compares_with_operators_switched_off(self, core):
        seen = []

        class Probe:
            def __eq__(self, other):
                seen.append(core.getConstraintOperatorsEnabled())
                raise KeyError("probe")

        with pytest.raises(KeyError):
            core.isEqual(Probe(), 1)
        assert seen == [False]
        assert core.getConstraintOperatorsEnabled() is True
        assert core.isEqual(3, 3.0) is True

    @pytest.mark.parametrize("args", [(), (1,), (1, 2, 3)])
    def test_needs_two_arguments(self, core, args):
        with pytest.raises(core.InterfaceError, match="Expected two arguments"):
            core.isEqual(*args)


DEPRECATED = [
    ("getlasterror", (), "will be removed in a future release"),
    ("getcheckedmode", (), "use korvex.getCheckedMode instead"),
    ("setcheckedmode", (False,), "use korvex.setCheckedMode instead"),
    ("getversion", (), "use korvex.getVersion instead"),
    ("getversionnumbers", (), "use korvex.getVersionNumbers instead"),
    ("setdefaultcontrol", ("presolve",), "use korvex.setDefaultControl instead"),
    ("setdefaults", (), "use korvex.setDefaults instead"),
    ("getbanner", ("ignored",), "use korvex.getBanner instead"),
    ("setarchconsistency", (0,), "use korvex.setArchConsistency instead"),
    ("getcomputeallowed", (), "use korvex.getComputeAllowed instead"),
    ("setcomputeallowed", (-1,), "use korvex.setComputeAllowed instead"),
    ("getdebugmode", (), "use korvex.getDebugMode instead"),
    ("setdebugmode", (0,), "use korvex.setDebugMode instead"),
    ("is_equal", (1, 1), "use korvex.isEqual instead"),
]


@pytest.mark.parametrize("name, args, text", DEPRECATED)
def test_deprecated_functions_warn(started, name, args, text):
    core = started
    with pytest.warns(core.DeprecationWarning) as record:
        getattr(core, name)(*args)
    assert [str(w.message) for w in record] == [f"Deprecated in Korvex 9.9: {text}"]
    with warnings.catch_warnings():
        warnings.simplefilter("error", core.DeprecationWarning)
        with pytest.raises(core.DeprecationWarning):
            getattr(core, name)(*args)


def test_deprecated_forms_keep_their_old_rules(started):
    core = started
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", core.DeprecationWarning)
        assert core.getversion() == core.getVersion()
        assert core.getversionnumbers() == core.getVersionNumbers()
        assert core.getbanner() == core.getBanner()
        core.setdebugmode([1])
        assert core.getdebugmode() == 1
        core.setcomputeallowed(0)
        assert core.getComputeAllowed() == 0
        with pytest.raises(core.ModelError, match="should be 0, 1 or -1"):
            core.setcomputeallowed(1.0)
        with pytest.raises(OverflowError):
            core.setcomputeallowed(2**40)
        assert core.is_equal(2, 2) is True


def test_getlasterror_reports_the_environment_error(started):
    core = started
    with pytest.raises(core.InterfaceError):
        core._init("/no/such/dir")
    with pytest.warns(core.DeprecationWarning):
        code, text = core.getlasterror()
    assert code != 0 and "/no/such/dir" in text


class TestMessageHandlers:
    def test_remove_without_handlers(self, core):
        with pytest.raises(core.InterfaceError, match="^Callback not found$"):
            core.removecbmsghandler(None, None)

    def test_add_and_remove(self, started):
        core = started

        def handler(*args):
            pass

        with pytest.warns(core.DeprecationWarning,
                          match="Deprecated in Korvex 9.9: will be removed in a future release"):
            core.addcbmsghandler(handler, "a", 1)
            core.addcbmsghandler(handler, "b", 2)
            core.addcbmsghandler(print, None, 0)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            core.removecbmsghandler(print, None)  # no warning
        core.removecbmsghandler(handler, None)  # None matches any data
        with pytest.raises(core.InterfaceError, match="Callback not found"):
            core.removecbmsghandler(None, None)

    @pytest.mark.parametrize("args", [(), (print,), (print, None, "high")])
    def test_add_with_bad_arguments(self, core, args):
        with pytest.warns(core.DeprecationWarning):
            with pytest.raises(core.InterfaceError,
                               match="Incorrect arguments in addcbmsghandler. Must provide "
                                     "correct list of three arguments"):
                core.addcbmsghandler(*args)

    @pytest.mark.parametrize("handler", [None, 5, "print"])
    def test_add_refuses_a_handler_that_cannot_be_called(self, started, handler):
        core = started
        with pytest.warns(core.DeprecationWarning):
            with pytest.raises(core.InterfaceError,
                               match="^Invalid function passed to addcbmsghandler$"):
                core.addcbmsghandler(handler, None, 0)
        # nothing was registered, so a later call that makes messages does not fail
        p = core.problem()
        p.addVariable()
        p.optimize()
        with pytest.raises(core.InterfaceError, match="^Callback not found$"):
            core.removecbmsghandler(None, None)

    def test_remove_with_bad_arguments(self, core):
        with pytest.raises(core.InterfaceError,
                           match="Incorrect arguments in removecbmsghandler. Must provide "
                                 "correct list of two arguments"):
            core.removecbmsghandler(print)
