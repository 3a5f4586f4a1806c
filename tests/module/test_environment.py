"""The reference-counted library environment: _init, free and the name-table build."""
import pytest


def test_nested_init_and_free(stopped):
    core = stopped
    assert core._init() is None
    assert core._init(None) is None
    assert core.free() is True
    assert core.free() is False
    assert core.free() is False  # nothing left to undo


def test_free_before_any_start(stopped):
    assert stopped.free() is False


def test_unforced_starts_share_one_level(stopped):
    core = stopped
    core.getBanner()
    core.getCheckedMode()
    assert core.free() is False


@pytest.mark.parametrize("arg", [1, b"/tmp", ["x"]])
def test_init_argument_must_be_none_or_str(stopped, arg):
    with pytest.raises(stopped.InterfaceError):
        stopped._init(arg)
    assert stopped.free() is False


def test_failed_start_reports_library_text_and_leaves_count(stopped):
    core = stopped
    core._init()
    with pytest.raises(core.InterfaceError,
                       match="configuration directory '/no/such/dir' not found"):
        core._init("/no/such/dir")
    assert core.free() is False


def test_init_refuses_a_text_holding_a_null_character(stopped):
    with pytest.raises(stopped.InterfaceError, match="null character"):
        stopped._init("/tmp\0/x")
    assert stopped.free() is False


def test_init_text_that_is_neither_utf8_nor_ascii_fails_with_the_encoding_error(stopped):
    # The UTF-8 failure is replaced by that of the ASCII fallback, never left set beneath it.
    with pytest.raises(UnicodeEncodeError, match="'ascii' codec") as raised:
        stopped._init("x\udcff")
    assert raised.value.__context__ is None and raised.value.__cause__ is None
    assert stopped.free() is False


def test_getcontrols_shows_library_defaults_without_starting(stopped):
    core = stopped
    controls = core._getcontrols()
    assert controls.knlp_postsolve == 1
    assert core.free() is False
    assert core._getcontrols() is controls


def test_free_after_start_by_a_module_function(stopped):
    core = stopped
    core.getBanner()  # unforced start
    core._init()
    assert core.free() is True
    assert core.free() is False


def test_interpreter_exit_with_the_environment_started(run_python):
    # Module teardown stops every remaining start of the environment.
    code = ("import korvex; core = korvex._korvex; core._init(); core._init(); "
            "core.getBanner(); print(core.getVersion())")
    done = run_python("-c", code)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
