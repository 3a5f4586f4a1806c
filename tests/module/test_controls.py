"""Control and attribute names and the module-level control object (_getcontrols())."""

import ctypes
import gc
import pathlib

import numpy as np
import pytest

import korvex
from korvex import _korvex

CASE_ERROR = "Control or attribute is neither all-lower nor all-upper case"


@pytest.fixture(scope="module")
def lib():
    """The library beside the module, to compare the module's tables with its own lists."""
    path = pathlib.Path(_korvex.__file__).with_name("libkrvn.so")
    lib = ctypes.CDLL(str(path))
    assert lib.KRVNinit(None) == 0
    assert lib.KNLPinit() == 0
    yield lib
    lib.KNLPfree()
    lib.KRVNfree()


def library_control_defaults(lib):
    """{lower-case name: default} of every control in the library's lists, read on a new
    problem through the optimizer handle (which serves the ids of every list)."""
    prob = ctypes.c_void_p()
    assert lib.KRVNcreateprob(ctypes.byref(prob)) == 0
    ids, names, flags = (ctypes.POINTER(ctypes.c_int)(), ctypes.POINTER(ctypes.c_char_p)(),
                         ctypes.POINTER(ctypes.c_int)())
    entries = []
    assert lib.KRVNgetcalist(ctypes.byref(ids), ctypes.byref(names), ctypes.byref(flags)) == 0
    i = 0
    while ids[i] != 0:
        if flags[i] & 32:
            kind = 1 if flags[i] & 1 else 2 if flags[i] & 2 else 3
            entries.append((ids[i], names[i].decode(), kind))
        i += 1
    assert lib.KNLPgetcalist(ctypes.byref(ids), ctypes.byref(names), ctypes.byref(flags)) == 0
    i = 1
    while names[i]:
        code, nid = ctypes.c_int(), ctypes.c_int(ids[i])
        assert lib.KNLPcontrolcode(ctypes.byref(nid), names[i], ctypes.byref(code)) == 0
        if code.value & 16:
            kind = 1 if code.value & 1 else 2 if code.value & 2 else 3
            entries.append((ids[i], names[i].decode(), kind))
        i += 1
    defaults = {}
    for cid, name, kind in entries:
        if kind == 1:
            v = ctypes.c_int64()
            assert lib.KRVNgetintcontrol64(prob, cid, ctypes.byref(v)) == 0
            defaults[name.lower()] = v.value
        elif kind == 2:
            v = ctypes.c_double()
            assert lib.KRVNgetdblcontrol(prob, cid, ctypes.byref(v)) == 0
            defaults[name.lower()] = v.value
        else:
            buf = ctypes.create_string_buffer(2048)
            assert lib.KRVNgetstringcontrol(prob, cid, buf, 2048, None) == 0
            defaults[name.lower()] = buf.value.decode()
    lib.KRVNdestroyprob(prob)
    return defaults


@pytest.fixture
def controls():
    """The module-level control object; user defaults set by a test are removed afterwards."""
    c = korvex._getcontrols()
    yield c
    korvex.setDefaults()
    c.knlp_postsolve = 1


class TestTables:
    def test_library_defaults(self, lib, controls):
        expected = library_control_defaults(lib)
        assert expected["knlp_postsolve"] == 0
        expected["knlp_postsolve"] = 1  # the module's own default for every problem
        assert vars(controls) == expected
        assert eval(repr(controls)) == expected

    def test_getcontrols_is_one_object(self, controls):
        assert korvex._getcontrols() is controls
        assert type(controls).__name__ == "control"
        assert controls.__class__ is type(controls)
        assert not hasattr(korvex, "control")

    @pytest.mark.parametrize("name", ["miprelstop", "MIPRELSTOP"])
    def test_either_case(self, controls, name):
        assert getattr(controls, name) == 1e-4

    @pytest.mark.parametrize("name, exc, text", [
        ("MipRelStop", korvex.ModelError, CASE_ERROR),
        ("mip-relstop", korvex.ModelError, CASE_ERROR),
        ("mipr\u00e9lstop", korvex.ModelError, CASE_ERROR),
        pytest.param("A" * 1025, korvex.ModelError, "Control or attribute name is too long",
                     id="1025-chars"),
        pytest.param("A" * 1024, korvex.InterfaceError, "Incorrect control name",
                     id="1024-upper"),
        ("123", korvex.InterfaceError, "Incorrect control name"),
        ("nosuchcontrol", korvex.InterfaceError, "Incorrect control name"),
        ("rows", korvex.InterfaceError, "Incorrect control name"),  # an attribute
    ])
    def test_bad_names(self, controls, name, exc, text):
        with pytest.raises(exc, match=f"^{text}$"):
            getattr(controls, name)
        with pytest.raises(exc, match=f"^{text}$"):
            setattr(controls, name, 1)

    def test_nul_in_name(self, controls):
        with pytest.raises(korvex.ModelError, match=CASE_ERROR):
            getattr(controls, "presolve\0x")


class TestTableBuild:
    def test_failed_build_leaves_nothing_behind(self, hooks, lib, stopped):
        while lib.KNLPfree() == 0 or lib.KRVNfree() == 0:
            pass  # the library fully stopped, whoever started it
        control_table, attribute_table, module_controls = hooks.tables()
        control_table.clear()
        attribute_table.clear()
        with pytest.raises(SystemError):
            hooks.build_tables_failing()
        assert (control_table, attribute_table, vars(module_controls)) == ({}, {}, {})
        # Its own library starts were undone: the library is stopped again.
        assert lib.KNLPfree() != 0 and lib.KRVNfree() != 0
        assert lib.KRVNinit(None) == 0 and lib.KNLPinit() == 0  # the fixture's start
        # The next build starts from scratch.
        hooks.build_tables(True)
        assert control_table["presolve"] == (8011, 1, 0)
        assert attribute_table["cols"] == (1018, 1, 0)
        assert module_controls.presolve == 1


class TestModuleDefaults:
    @pytest.mark.parametrize("name, value", [
        ("presolve", 0), ("PRESOLVE", True), ("presolve", np.int16(0)),
        ("miprelstop", 0.5), ("miprelstop", 3), ("mipabscutoff", np.float64(2.5)),
        ("mpsobjname", "OBJ"),
    ])
    def test_set_is_read_back_and_repr_keeps_library_default(self, controls, name, value):
        shown = repr(controls)
        setattr(controls, name, value)
        assert getattr(controls, name.lower()) == value
        assert repr(controls) == shown

    @pytest.mark.parametrize("name, value, text", [
        ("presolve", 1.0, "Cannot set non-integer value to an integer control"),
        ("presolve", "1", "Cannot set non-integer value to an integer control"),
        ("presolve", np.uint8(1), "Cannot set non-integer value to an integer control"),
        ("miprelstop", "0.1", "Cannot set non-numerical value to a floating-point control"),
        ("miprelstop", np.float32(0.5),
         "Cannot set non-numerical value to a floating-point control"),
        ("mpsobjname", 3, "Cannot set non-string value to a string control"),
    ])
    def test_wrong_type_stores_nothing(self, controls, name, value, text):
        before = getattr(controls, name)
        with pytest.raises(korvex.ModelError, match=f"^{text}$"):
            setattr(controls, name, value)
        assert getattr(controls, name) == before

    def test_objective_controls_are_not_module_defaults(self, controls):
        with pytest.raises(korvex.InterfaceError, match="^Incorrect control name$"):
            controls.priority = 1

    def test_delete_is_refused(self, controls):
        controls.presolve = 0
        with pytest.raises(korvex.ModelError, match="^Controls cannot be deleted$"):
            del controls.presolve
        assert controls.presolve == 0

    def test_dict_is_a_copy(self, controls):
        d = controls.__dict__
        d.clear()
        assert controls.miprelstop == 1e-4
        assert "miprelstop" in dir(controls)

    def test_setdefaultcontrol_either_case(self, controls):
        controls.presolve = 0
        korvex.setDefaultControl("PRESOLVE")
        assert controls.presolve == 1
        korvex.setDefaultControl("nosuchcontrol")  # silently accepted
        with pytest.raises(korvex.ModelError, match=CASE_ERROR):
            korvex.setDefaultControl("PreSolve")

    def test_setdefaults(self, controls):
        controls.presolve = 0
        controls.miprelstop = 0.25
        korvex.setDefaults()
        assert (controls.presolve, controls.miprelstop) == (1, 1e-4)
        # The seeded default stays visible among the library defaults shown by the object.
        assert controls.knlp_postsolve == 1

    def test_view_types_cannot_be_instantiated(self, controls):
        with pytest.raises(TypeError):
            type(controls)()


# ---- a problem's views and methods (through the test hooks, before the problem type) ------

OBJECTIVE_CONTROLS = ["priority", "weight", "rhs", "reltol", "abstol"]


@pytest.fixture
def views(hooks, problem):
    """(problem, controls, attributes, objcontrols, objattribs) of a fresh problem record."""
    hooks.build_tables(True)
    yield (problem, *hooks.attach_views(problem))
    hooks.release_views(problem)


class TestProblemViews:
    def test_read_and_set_by_either_case(self, hooks, views):
        p, c, a, oc, oa = views
        assert c.presolve == c.PRESOLVE == 1
        c.PRESOLVE = 0
        assert c.presolve == 0 == hooks.getControl(p, "presolve")
        assert a.cols == a.COLS == 0
        with pytest.raises(korvex.ModelError, match=CASE_ERROR):
            c.PreSolve

    def test_library_refusal_is_solver_error(self, views):
        p, c, *_ = views
        with pytest.raises(korvex.SolverError, match="presolve"):
            c.presolve = 7
        assert c.presolve == 1

    @pytest.mark.parametrize("action, exc, text", [
        (lambda c, a: delattr(c, "presolve"), korvex.ModelError, "Controls cannot be deleted"),
        (lambda c, a: setattr(a, "cols", 1), korvex.ModelError,
         "A problem's attribute cannot be set"),
        (lambda c, a: delattr(a, "cols"), korvex.ModelError,
         "A problem's attribute cannot be set"),
        (lambda c, a: setattr(c, "priority", 1), korvex.InterfaceError,
         "Incorrect control name"),
        (lambda c, a: getattr(a, "presolve"), korvex.InterfaceError,
         "Incorrect attribute name"),
        (lambda c, a: setattr(c, "presolve", 1.0), korvex.ModelError,
         "Cannot set non-integer value to an integer control"),
    ])
    def test_refusals(self, views, action, exc, text):
        _, c, a, *_ = views
        with pytest.raises(exc, match=f"^{text}$"):
            action(c, a)

    def test_dict_is_a_copy_of_the_table(self, views):
        _, c, a, *_ = views
        c.__dict__.clear()
        a.__dict__.clear()
        assert "presolve" in dir(c) and "cols" in dir(a)
        assert c.__class__.__name__ == "control" and a.__class__.__name__ == "attribute"

    def test_repr_reads_every_value(self, hooks, views):
        p, c, a, oc, oa = views
        c.presolve = 0
        assert repr(c) == str(hooks.getControl(p))
        assert repr(a) == str(hooks.getAttrib(p))
        assert repr(oc) == repr([hooks.getControl(p, objidx=0)])
        assert repr(oa) == "[]"

    def test_objcontrols(self, views):
        p, c, a, oc, oa = views
        assert len(oc) == 1 and len(oa) == 0
        assert oc[0] is oc[0]
        assert oc[0].priority == 0 and oc[0].weight == 1.0
        with pytest.raises(korvex.InterfaceError, match="^Incorrect control name$"):
            oc[0].priority = 1

    @pytest.mark.parametrize("key", [-1, 1, "0", 2**70])
    def test_objcontrols_bad_index(self, views, key):
        with pytest.raises(IndexError, match="^Invalid objective index$"):
            views[3][key]

    def test_views_outliving_their_problem(self, hooks, views):
        p, c, a, oc, oa = views
        kept = oc[0]
        hooks.release_views(p)
        for action in (lambda: c.presolve, lambda: a.cols, lambda: kept.weight,
                       lambda: len(oc), lambda: oa[0], lambda: repr(c)):
            with pytest.raises(korvex.InterfaceError, match="^Object is not initialized$"):
                action()
        with pytest.raises(korvex.InterfaceError, match="^Object is not initialized$"):
            c.presolve = 0

    def test_views_of_a_torn_down_problem(self, hooks, views):
        p, c, a, oc, oa = views
        hooks.destroy_problem(p)
        for action in (lambda: c.presolve, lambda: a.cols, lambda: len(oc), lambda: oa[0],
                       lambda: hooks.getControl(p), lambda: hooks.getAttrib(p, "cols"),
                       lambda: hooks.setControl(p, "presolve", 0)):
            with pytest.raises(korvex.ModelError, match="^Problem is not initialized$"):
                action()


class TestProblemMethods:
    def test_all_controls_in_table_order(self, hooks, views):
        p = views[0]
        tables = hooks.tables()
        values = hooks.getControl(p)
        assert list(values) == list(tables[0])
        per_objective = hooks.getControl(p, objidx=0)
        assert list(per_objective)[-5:] == OBJECTIVE_CONTROLS
        assert "mpsobjname" in values and "mpsobjname" not in per_objective

    def test_formula_column_is_read_from_the_library(self, hooks, views):
        p = views[0]
        assert hooks.getControl(p)["knlp_formulacolumn"] == -1
        hooks.setControl(p, "knlp_formulacolumn", 3)
        assert hooks.cached_12013(p) == 3
        assert hooks.getControl(p)["knlp_formulacolumn"] == 3
        assert hooks.getControl(p, 12013) == 3
        with pytest.raises(korvex.InterfaceError, match="^Unknown control ID 22013$"):
            hooks.getControl(p, 22013)

    @pytest.mark.parametrize("args, expected", [
        (("cols",), 0),
        ((["cols", "ROWS"],), {"cols": 0, "rows": 0}),
        ((("cols", "rows"),), {"cols": 0, "rows": 0}),
        (("cols", "rows"), {"cols": 0, "rows": 0}),
        ((iter(["cols"]),), {"cols": 0}),
        ((1018,), 0),
        (([1018, "rows"],), {1018: 0, "rows": 0}),
    ])
    def test_getattrib_forms(self, hooks, views, args, expected):
        assert hooks.getAttrib(views[0], *args) == expected

    @pytest.mark.parametrize("method, args, kwargs, exc, text", [
        ("getAttrib", ({"cols"},), {}, korvex.InterfaceError,
         "Attribute name cannot be interpreted as string"),
        ("getAttrib", ("priority",), {}, korvex.InterfaceError, "Incorrect attribute name"),
        ("getAttrib", (999999,), {}, korvex.InterfaceError, "Unknown control ID 999999"),
        ("getAttrib", (2**40,), {}, OverflowError, "Attribute ID 1099511627776 is out of range"),
        ("getAttrib", (), {"solveidx": -1}, korvex.InterfaceError, "Invalid solve index"),
        ("getControl", (), {"objidx": -1}, korvex.ModelError, "Invalid objective index"),
        ("getControl", ("mpsobjname",), {"objidx": 0}, korvex.InterfaceError,
         "Multi-objective string controls are not supported"),
        ("setControl", ("mpsobjname", "x"), {"objidx": 0}, korvex.InterfaceError,
         "Multi-objective string controls are not supported"),
        ("setControl", ("presolve", 1), {"objidx": -1}, korvex.ModelError,
         "Invalid objective index"),
        ("setControl", (), {}, korvex.ModelError, "setControl requires at least one argument "
         "of type dictionary or two elements: parameter, value"),
        ("setControl", (1, 2, 3), {}, korvex.ModelError, "setControl: arguments mismatch"),
        ("setControl", ([("presolve", 0)],), {}, korvex.ModelError,
         "Single argument to setControl must be a dictionary"),
        ("setControl", ("presolve", 1.0), {}, korvex.ModelError,
         "Cannot set non-integer value to an integer control"),
        ("setControl", ("miprelstop", np.float32(0.5)), {}, korvex.ModelError,
         "Cannot set non-numerical value to a floating-point control"),
        ("setControl", ("mpsobjname", "a\0b"), {}, korvex.InterfaceError,
         "Value contains a null character"),
    ])
    def test_method_refusals(self, hooks, views, method, args, kwargs, exc, text):
        with pytest.raises(exc, match=f"^{text}$"):
            getattr(hooks, method)(views[0], *args, **kwargs)

    def test_objective_controls(self, hooks, views):
        p = views[0]
        hooks.setControl(p, "PRIORITY", 4, objidx=0)
        assert hooks.getControl(p, "priority", objidx=0) == 4
        assert hooks.getControl(p, "priority") == 4  # control 20001 on the whole problem
        hooks.setControl(p, {"weight": 2, "reltol": 0.5}, objidx=0)
        assert hooks.getControl(p, ["weight", "reltol"], objidx=0) == {"weight": 2.0,
                                                                         "reltol": 0.5}

    def test_setcontrol_dict_stops_at_first_failure(self, hooks, views):
        p = views[0]
        assert hooks.setControl(p, {}) is None
        with pytest.raises(korvex.InterfaceError, match="^Incorrect control name$"):
            hooks.setControl(p, {"presolve": 0, "bogus": 1, "threads": 2})
        assert hooks.getControl(p, "presolve", "threads") == {"presolve": 0, "threads": 1}


class TestProblems:
    def test_kept_views_outlive_their_problem(self):
        p = korvex.problem()
        views = (p.controls, p.attributes, p.objcontrols, p.objcontrols[0], p.objattribs)
        del p
        gc.collect()
        c, a, oc, first, oa = views
        for action in (lambda: c.presolve, lambda: a.cols, lambda: len(oc),
                       lambda: first.weight, lambda: oa[0], lambda: setattr(c, "threads", 2)):
            with pytest.raises(korvex.InterfaceError, match="^Object is not initialized$"):
                action()

    def test_module_defaults_reach_new_problems(self, controls):
        controls.miprelstop = 0.25
        p = korvex.problem()
        assert (p.controls.miprelstop, p.controls.knlp_postsolve) == (0.25, 1)
        korvex.setDefaults()
        q = korvex.problem()
        assert (q.controls.miprelstop, q.controls.knlp_postsolve) == (1e-4, 0)
        assert controls.knlp_postsolve == 1  # still shown among the library defaults

    def test_clearing_a_dict_copy_spares_other_problems(self):
        korvex.problem().controls.__dict__.clear()
        assert "presolve" in dir(korvex.problem().controls)
