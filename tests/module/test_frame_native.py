"""The native frame driven through the test hooks: guarded calls, raise_lib_error, the entry
frame's exception mapping, text copies and enumeration wrapping."""
import numpy as np
import pytest

BUSY = ("Function KRVNstandin was called on an object that is currently being used by the "
        "optimizer - you should only use this object when the solver is not using this object "
        "or within a callback")


class TestGuardedCall:
    # (library result, Python error raised during the call: 0 none / 1 left on the thread /
    #  2 parked by a callback, error pending before the call) -> (code, pending error)
    @pytest.mark.parametrize("result, during, before, code, pending", [
        (0, 0, 0, 0, None),
        (0, 0, 1, 0, "ValueError"),            # set aside and restored, call still succeeds
        (0, 1, 0, 884, "KeyError"),            # success with a new Python error
        (0, 2, 0, 884, "KeyError"),            # a callback's exception
        (0, 2, 1, 884, "KeyError"),            # callback's exception replaces the restored one
        (1056, 0, 0, 1056, "InterfaceError"),  # busy
        (1056, 0, 1, 1056, "ValueError"),      # busy, but the earlier error stands
        (1056, 2, 0, 1056, "KeyError"),        # callback's exception wins over busy
        (3, 0, 0, 3, None),
        (3, 1, 0, 3, "KeyError"),
    ])
    def test_outcomes(self, hooks, problem, result, during, before, code, pending):
        rc, error = hooks.guarded(problem, result, during, before)
        assert rc == code
        assert (type(error).__name__ if error else None) == pending

    def test_busy_message(self, hooks, problem, core):
        rc, error = hooks.guarded(problem, 1056, 0, 0)
        assert type(error) is core.InterfaceError and str(error) == BUSY

    def test_masked_library_error_goes_to_unraisable_hook(self, hooks, problem, core):
        with pytest.raises(core.SolverError):
            hooks.fail_on_problem(problem)  # leaves a library error text on the problem
        with pytest.MonkeyPatch.context() as mp:
            seen = []
            mp.setattr("sys.unraisablehook", seen.append)
            rc, error = hooks.guarded(problem, 3, 2, 0)
        assert rc == 3 and type(error) is KeyError
        assert [type(u.exc_value) for u in seen] == [core.SolverError]
        assert seen[0].object == "Exception masked by another exception"


class TestRaiseLibError:
    def test_problem_failure_raises_the_library_text(self, hooks, problem, core):
        with pytest.raises(core.SolverError, match="KRVNchgbounds"):
            hooks.fail_on_problem(problem)

    def test_torn_down_problem_gets_the_default_text(self, hooks, problem, core):
        hooks.destroy_problem(problem)
        with pytest.raises(core.SolverError,
                           match="^Unidentified error associated with optimization problem$"):
            hooks.raise_lib_error(problem)

    @pytest.mark.parametrize("context", [None, "module"])
    def test_environment_context(self, hooks, started, core, context):
        with pytest.raises(core.InterfaceError):
            core._init("/no/such/dir")
        with pytest.raises(core.InterfaceError, match="/no/such/dir"):
            hooks.raise_lib_error(core if context == "module" else None)


@pytest.mark.parametrize("kind, cls, text", [
    ("python", KeyError, "carried"),
    ("bad_alloc", MemoryError, None),
    ("invalid_argument", ValueError, "invalid"),
    ("domain_error", ValueError, "domain"),
    ("length_error", ValueError, "length"),
    ("range_error", ValueError, "range"),
    ("out_of_range", IndexError, "out of range"),
    ("overflow_error", OverflowError, "overflow"),
    ("runtime_error", RuntimeError, "runtime"),
    ("nb_index_error", IndexError, "nb index"),
    ("int", RuntimeError, "Unknown exception in Korvex module"),
])
def test_entry_frame(hooks, kind, cls, text):
    with pytest.raises(cls) as info:
        hooks.throw(kind)
    assert type(info.value) is cls
    if text:
        assert text in str(info.value)


class TestTextCopies:
    @pytest.mark.parametrize("value, text", [("name", b"name"), ("\u00e9t\u00e9", "été".encode()),
                                             (b"raw\xff", b"raw\xff"), ("", b"")])
    def test_copies(self, hooks, value, text):
        assert hooks.str2cstr(value) == (text, text)

    def test_null_character_is_refused(self, hooks, core):
        for value in ("a\0b", b"a\0b"):
            with pytest.raises(core.InterfaceError, match="Value contains a null character"):
                hooks.str2cstr(value)

    def test_other_objects(self, hooks):
        with pytest.raises(TypeError):
            hooks.str2cstr(5)

    def test_zero_size_allocation(self, hooks):
        assert hooks.alloc_zero() == 0


@pytest.mark.parametrize("value, expected", [
    (True, True), (5, True), (np.int8(1), True), (np.int16(1), True), (np.intc(1), True),
    (np.int32(1), True), (np.int64(1), True), (np.longlong(1), True),
    (np.uint8(1), False), (np.bool_(True), False), (1.0, False), ("1", False),
])
def test_is_integer_object(hooks, value, expected):
    assert hooks.is_integer(value) is expected


class TestEnumWrapping:
    def test_member_or_plain_int(self, hooks, kx):
        member = hooks.wrap("AllowCompute", 1)
        assert member is kx.enums.AllowCompute(1)
        plain = hooks.wrap("AllowCompute", 99)
        assert type(plain) is int and plain == 99

    def test_unknown_class(self, hooks):
        with pytest.raises(AttributeError):
            hooks.wrap("NoSuchEnumeration", 1)

    @pytest.mark.parametrize("ident, name", [
        (1394, "SolveStatus"), (8044, "AlwaysNeverAutomatic"), (8144, "AlwaysNeverAutomatic"),
        (8224, "AlwaysNeverAutomatic"), (8282, "AlwaysNeverAutomatic"),
        (8284, "AlwaysNeverAutomatic"), (8385, "LPFlags"), (8012, None), (0, None)])
    def test_class_of_id(self, hooks, ident, name):
        assert hooks.enum_class_of(ident) == name

    def test_general_constraint_types(self, hooks, kx):
        result = hooks.genconstypes([0, 4, 77])
        assert result == [kx.enums.GenConsType(0), kx.enums.GenConsType(4), 77]
        assert type(result[2]) is int
        assert hooks.genconstypes([]) == []


class TestMessageOutput:
    def test_flush_keeps_a_pending_error(self, hooks, monkeypatch):
        calls = []

        class Out:
            def write(self, text):
                pass

            def flush(self):
                calls.append("flush")
                raise RuntimeError("flush failed")

        monkeypatch.setattr("sys.stdout", Out())
        error = hooks.flush_with_pending()
        assert calls == ["flush"]
        assert type(error) is ValueError and str(error) == "pending before the flush"

    def test_deprecated_handler_arguments(self, hooks):
        received = []
        rc, error = hooks.deliver_message([lambda *a: received.append(a), "data"], "hello", False)
        assert (rc, error) == (0, None)
        (source, data, thread, msg, msgtype, number), = received
        assert type(source).__name__ == "krvnobject" and type(thread).__name__ == "generic"
        assert (data, msg, msgtype, number) == ("data", "hello", 1, 2)
        hooks.deliver_message([lambda *a: received.append(a), None], None, False)
        assert received[-1][3] is None  # a flush notice carries no text

    def test_handler_exception_on_the_calling_thread_stays_pending(self, hooks):
        def handler(*args):
            raise KeyError("from handler")

        rc, error = hooks.deliver_message([handler, None], "text", False)
        assert rc == 0 and type(error) is KeyError

    def test_handler_exception_on_a_library_thread_is_reported(self, hooks, monkeypatch):
        seen = []
        monkeypatch.setattr("sys.unraisablehook", seen.append)

        def handler(*args):
            raise KeyError("from a library thread")

        rc, error = hooks.deliver_message([handler, None], "text", True)
        assert (rc, error) == (0, None)
        assert [type(u.exc_value) for u in seen] == [KeyError]

    def test_bad_entry(self, hooks, core):
        rc, error = hooks.deliver_message(["not a pair"], "text", False)
        assert rc == -1 and type(error) is core.InterfaceError
        assert str(error) == "Incorrect general environment message handler detected"


def test_inside_a_running_solve(hooks, problem, core):
    rc, in_use, freed, other_rc, other_error = hooks.probe_solve(problem)
    assert rc == 0 and in_use == 1
    # The environment cannot be freed under a running solve.
    assert type(freed) is core.InterfaceError
    # Another thread meets the busy problem.
    assert other_rc == 1056
    assert type(other_error) is core.InterfaceError
    assert str(other_error) == BUSY.replace("KRVNstandin", "KRVNchgbounds")
