"""Environment, handles, last errors and problem life cycle of libkrvn through its C API."""
import ctypes as C
import subprocess
import sys
import textwrap

import pytest

INT, DBL, CHARP, VOIDP = C.c_int, C.c_double, C.c_char_p, C.c_void_p
PINT = C.POINTER(INT)
ENV_HANDLER = C.CFUNCTYPE(INT, VOIDP, VOIDP, VOIDP, CHARP, INT, INT)

SIGNATURES = {
    "KRVNinit": (CHARP,),
    "KRVNfree": (),
    "KNLPinit": (),
    "KNLPfree": (),
    "KRVNgetversion": (CHARP,),
    "KRVNgetversionnumbers": (PINT, PINT, PINT),
    "KRVNgetbanner": (CHARP,),
    "KRVN_ge_getlasterror": (PINT, CHARP, INT, PINT),
    "KRVN_ge_addcbmsghandler": (ENV_HANDLER, VOIDP, INT),
    "KRVN_ge_removecbmsghandler": (ENV_HANDLER, VOIDP),
    "KRVNgetobjecttypename": (VOIDP, C.POINTER(CHARP)),
    "KRVNsetcheckedmode": (INT,),
    "KRVNgetcheckedmode": (PINT,),
    "KRVN_ge_setdebugmode": (INT,),
    "KRVN_ge_getdebugmode": (PINT,),
    "KRVN_ge_setcomputeallowed": (INT,),
    "KRVN_ge_getcomputeallowed": (PINT,),
    "KRVNcreateprob": (C.POINTER(VOIDP),),
    "KNLPcreateprob": (C.POINTER(VOIDP), C.POINTER(VOIDP)),
    "KRVNdestroyprob": (VOIDP,),
    "KNLPdestroyprob": (VOIDP,),
    "KRVNcopyprob": (VOIDP, VOIDP, CHARP),
    "KRVNisprobinuse": (VOIDP, PINT),
    "KRVNsetprobname": (VOIDP, CHARP),
    "KRVNgetprobname": (VOIDP, CHARP),
    "KRVNsetlogfile": (VOIDP, CHARP),
    "KRVNsetmessagestatus": (VOIDP, INT, INT),
    "KRVNgetmessagestatus": (VOIDP, INT, PINT),
    "KRVNinterrupt": (VOIDP, INT),
    "KNLPinterrupt": (VOIDP, INT),
    "KRVNgetlasterror": (VOIDP, CHARP),
    "KNLPgetlasterror": (VOIDP, PINT, CHARP),
    "KRVN_bo_create": (C.POINTER(VOIDP), VOIDP, INT),
    "KRVN_bo_destroy": (VOIDP,),
    "KRVN_bo_getlasterror": (VOIDP, PINT, CHARP, INT, PINT),
    "KRVNaddcols64": (VOIDP, INT, C.c_int64, C.POINTER(DBL), C.POINTER(C.c_int64), PINT,
                      C.POINTER(DBL), C.POINTER(DBL), C.POINTER(DBL)),
    "KRVNgetintattrib": (VOIDP, INT, PINT),
    "KNLPgetintattrib": (VOIDP, INT, PINT),
    "KNLPsetcbdestroy": (VOIDP, C.c_void_p, VOIDP),
}
DESTROY_CB = C.CFUNCTYPE(INT, VOIDP, VOIDP)


@pytest.fixture(scope="module")
def api(lib):
    for name, argtypes in SIGNATURES.items():
        getattr(lib, name).argtypes = argtypes
        getattr(lib, name).restype = INT
    return lib


def env_error(api):
    code, n, buf = INT(), INT(), C.create_string_buffer(2048)
    assert api.KRVN_ge_getlasterror(C.byref(code), buf, 2048, C.byref(n)) == 0
    assert n.value == len(buf.value)
    return code.value, buf.value.decode()


def prob_error(api, prob):
    buf = C.create_string_buffer(512)
    api.KRVNgetlasterror(prob, buf)
    return buf.value.decode()


@pytest.fixture
def make(api):
    """Creates problems (optionally with a companion) and destroys what is left afterwards."""
    made = []

    def create(companion=False):
        prob, nlp = VOIDP(), VOIDP()
        assert api.KRVNcreateprob(C.byref(prob)) == 0
        if companion:
            assert api.KNLPcreateprob(C.byref(nlp), C.byref(prob)) == 0
        made.append(prob)
        return (prob, nlp) if companion else prob

    yield create
    for prob in made:
        api.KRVNdestroyprob(prob)


def dead_handle(api):
    prob = VOIDP()
    assert api.KRVNcreateprob(C.byref(prob)) == 0
    assert api.KRVNdestroyprob(prob) == 0
    return prob


# ---- a fresh process: behaviour before the first start and after the last stop ---------------

def test_fresh_process_start_and_stop(lib):
    script = textwrap.dedent(f"""
        import ctypes as C
        lib = C.CDLL({lib._name!r})
        v = C.create_string_buffer(17)
        a, b, c = C.c_int(), C.c_int(), C.c_int()
        assert lib.KRVNgetversion(v) == 0 and v.value == b"1.0.0"
        assert lib.KRVNgetversionnumbers(C.byref(a), C.byref(b), C.byref(c)) == 0
        assert (a.value, b.value, c.value) == (1, 0, 0)
        p = C.c_void_p()
        assert lib.KRVNcreateprob(C.byref(p)) == 2
        assert lib.KNLPinit() == 2
        assert lib.KRVNfree() == 2 and lib.KNLPfree() == 2
        assert lib.KRVNinit(b"/no/such/directory") == 3
        code, buf = C.c_int(), C.create_string_buffer(2048)
        lib.KRVN_ge_getlasterror(C.byref(code), buf, 2048, None)
        assert code.value == 3, code.value
        assert b"'/no/such/directory' not found" in buf.value, buf.value
        assert lib.KRVNinit(b"/tmp") == 0 and lib.KRVNcreateprob(C.byref(p)) == 0
        assert lib.KRVNfree() == 0 and lib.KRVNfree() == 2
        # a problem left alive at the last stop stays usable until destroyed
        assert lib.KRVNsetprobname(p, b"left") == 0
        assert lib.KRVNdestroyprob(p) == 0
        print("ok")
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert out.returncode == 0 and out.stdout.strip() == "ok", out.stderr


# ---- environment ---------------------------------------------------------------------------

def test_version_and_banner(api):
    buf = C.create_string_buffer(513)
    assert api.KRVNgetbanner(buf) == 0
    assert buf.value.startswith(b"krvn 1.0.0") and b"HiGHS" in buf.value
    assert api.KRVNgetversionnumbers(None, None, None) == 0


def test_inner_start_stop_pair_leaves_problems_and_handlers_alone(api, make):
    prob = make()
    seen = []
    handler = ENV_HANDLER(lambda obj, data, tid, msg, mtype, num: seen.append(msg) or 0)
    assert api.KRVN_ge_addcbmsghandler(handler, None, 0) == 0
    try:
        assert api.KRVNinit(None) == 0 and api.KNLPinit() == 0
        assert api.KNLPfree() == 0 and api.KRVNfree() == 0
        assert api.KRVNsetprobname(prob, b"still alive") == 0
        name = C.create_string_buffer(1026)
        assert api.KRVNgetprobname(prob, name) == 0 and name.value == b"still alive"
    finally:
        assert api.KRVN_ge_removecbmsghandler(handler, None) == 0


@pytest.mark.parametrize("setter, getter, values, refused", [
    ("KRVNsetcheckedmode", "KRVNgetcheckedmode", [(0, 0), (1, 1), (7, 1)], []),
    ("KRVN_ge_setdebugmode", "KRVN_ge_getdebugmode", [(3, 3), (0, 0)], []),
    ("KRVN_ge_setcomputeallowed", "KRVN_ge_getcomputeallowed", [(0, 0), (1, 1), (-1, -1)],
     [2, -2]),
])
def test_global_settings(api, setter, getter, values, refused):
    out = INT()
    for value, expected in values:
        assert getattr(api, setter)(value) == 0
        assert getattr(api, getter)(C.byref(out)) == 0 and out.value == expected
    for value in refused:
        assert getattr(api, setter)(value) == 1
        assert env_error(api) == (1, f"{setter}: allow must be -1, 0 or 1")
    assert getattr(api, getter)(None) == 1
    if setter == "KRVNsetcheckedmode":
        api.KRVNsetcheckedmode(1)


def test_env_handler_removal_takes_one_exact_registration(api):
    h1 = ENV_HANDLER(lambda *args: 0)
    h2 = ENV_HANDLER(lambda *args: 0)
    for h, data, prio in [(h1, 1, 0), (h2, 2, 5), (h1, 3, 5), (h1, 1, 9)]:
        assert api.KRVN_ge_addcbmsghandler(h, data, prio) == 0
    assert api.KRVN_ge_removecbmsghandler(h1, 1) == 0
    assert api.KRVN_ge_removecbmsghandler(h1, 1) == 0
    assert api.KRVN_ge_removecbmsghandler(h1, 1) == 1
    assert env_error(api) == (1, "KRVN_ge_removecbmsghandler: no such handler registered")
    assert api.KRVN_ge_removecbmsghandler(h2, 3) == 1
    assert api.KRVN_ge_removecbmsghandler(h2, 2) == 0 and api.KRVN_ge_removecbmsghandler(h1, 3) == 0
    assert api.KRVN_ge_addcbmsghandler(ENV_HANDLER(), None, 0) == 1


def test_object_type_names(api, make):
    prob, nlp = make(companion=True)
    bo = VOIDP()
    assert api.KRVN_bo_create(C.byref(bo), prob, 1) == 0
    name = CHARP()
    for obj, expected in [(prob, b"KRVNprob"), (nlp, b"KNLPprob"), (bo, b"KRVNbranchobject")]:
        assert api.KRVNgetobjecttypename(obj, C.byref(name)) == 0 and name.value == expected
    name = CHARP(b"untouched")
    for obj in [None, VOIDP(1234), C.cast(C.create_string_buffer(64), VOIDP)]:
        assert api.KRVNgetobjecttypename(obj, C.byref(name)) == 1
        assert name.value == b"untouched"
    assert api.KRVN_bo_destroy(bo) == 0


# ---- handles -------------------------------------------------------------------------------

BAD_HANDLE_CALLS = [
    ("KRVNsetprobname", lambda h: (h, b"x")),
    ("KRVNgetprobname", lambda h: (h, C.create_string_buffer(1026))),
    ("KRVNsetlogfile", lambda h: (h, None)),
    ("KRVNsetmessagestatus", lambda h: (h, 5, 0)),
    ("KRVNdestroyprob", lambda h: (h,)),
    ("KRVNinterrupt", lambda h: (h, 9)),
    ("KRVNcopyprob", lambda h: (h, h, b"")),
    ("KRVNgetlasterror", lambda h: (h, C.create_string_buffer(512))),
    ("KRVNaddcols64", lambda h: (h, 0, 0, None, None, None, None, None, None)),
]


@pytest.mark.parametrize("fn, args", BAD_HANDLE_CALLS, ids=[c[0] for c in BAD_HANDLE_CALLS])
@pytest.mark.parametrize("kind", ["null", "destroyed", "foreign"])
def test_bad_problem_handles_fail_cleanly(api, fn, args, kind):
    handle = {"null": lambda: None, "destroyed": lambda: dead_handle(api),
              "foreign": lambda: C.cast(C.create_string_buffer(256), VOIDP)}[kind]()
    assert getattr(api, fn)(*args(handle)) == 1
    code, text = env_error(api)
    assert code == 1 and text.startswith(fn + ":") and "handle" in text


@pytest.mark.parametrize("fn, args", [
    ("KNLPdestroyprob", lambda h: (h,)),
    ("KNLPinterrupt", lambda h: (h, 9)),
    ("KNLPgetlasterror", lambda h: (h, None, C.create_string_buffer(512))),
])
def test_bad_companion_handles_fail_cleanly(api, make, fn, args):
    prob, nlp = make(companion=True)
    assert api.KNLPdestroyprob(nlp) == 0
    for handle in (None, nlp, prob):   # an optimizer handle is foreign here
        assert getattr(api, fn)(*args(handle)) == 1
        assert env_error(api)[0] == 1


def test_isprobinuse_writes_flag_even_on_failure(api, make):
    inuse = INT(7)
    assert api.KRVNisprobinuse(None, C.byref(inuse)) == 1 and inuse.value == 0
    inuse.value = 7
    assert api.KRVNisprobinuse(make(), C.byref(inuse)) == 0 and inuse.value == 0


def test_companion_binding_and_destruction(api, make):
    prob, nlp = make(companion=True)
    other = VOIDP()
    assert api.KNLPcreateprob(C.byref(other), C.byref(prob)) == 1
    assert "already has a nonlinear companion" in prob_error(api, prob)
    # one record: the failure is visible through the companion too
    code, text = INT(), C.create_string_buffer(512)
    assert api.KNLPgetlasterror(nlp, C.byref(code), text) == 0
    assert code.value == 1 and text.value.decode() == prob_error(api, prob)
    # destroying the optimizer problem also destroys its companion
    assert api.KRVNdestroyprob(prob) == 0
    assert api.KNLPinterrupt(nlp, 9) == 1


@pytest.mark.parametrize("destroy", ["companion", "pair"])
def test_destroy_callback_runs_once_before_the_pair_goes(api, make, destroy):
    prob, nlp = make(companion=True)
    assert api.KRVNaddcols64(prob, 3, 0, None, None, None, None, None, None) == 0
    calls = []

    def on_destroy(handle, data):
        # the pair is still whole: its columns can be read through the companion's handle
        cols = INT(-1)
        rc = api.KNLPgetintattrib(handle, 12000, C.byref(cols))
        calls.append((handle, data, rc, cols.value))
        return 1  # the answer is ignored

    cb = DESTROY_CB(on_destroy)
    assert api.KNLPsetcbdestroy(nlp, C.cast(cb, C.c_void_p), 42) == 0
    if destroy == "companion":
        assert api.KNLPdestroyprob(nlp) == 0
        assert api.KRVNdestroyprob(prob) == 0   # the event was raised already
    else:
        assert api.KRVNdestroyprob(prob) == 0
    assert calls == [(nlp.value, 42, 0, 3)]
    # a cleared registration is not called
    prob2, nlp2 = make(companion=True)
    assert api.KNLPsetcbdestroy(nlp2, C.cast(cb, C.c_void_p), 7) == 0
    assert api.KNLPsetcbdestroy(nlp2, None, None) == 0
    assert api.KRVNdestroyprob(prob2) == 0
    assert len(calls) == 1


def test_branch_object_records(api, make):
    prob = make()
    bo = VOIDP()
    assert api.KRVN_bo_create(C.byref(bo), prob, 1) == 0
    code, n, text = INT(-1), INT(-1), C.create_string_buffer(64)
    assert api.KRVN_bo_getlasterror(bo, C.byref(code), text, 64, C.byref(n)) == 0
    assert (code.value, text.value, n.value) == (0, b"", 0)
    assert api.KRVN_bo_destroy(bo) == 0
    assert api.KRVN_bo_destroy(bo) == 1
    assert api.KRVN_bo_getlasterror(bo, C.byref(code), text, 64, C.byref(n)) == 1
    # destroying the problem kills its objects
    assert api.KRVN_bo_create(C.byref(bo), prob, 1) == 0
    assert api.KRVNdestroyprob(prob) == 0
    assert api.KRVN_bo_destroy(bo) == 1


# ---- last errors, names, message status ----------------------------------------------------

def test_last_error_is_bounded_and_kept_after_success(api, make, tmp_path):
    prob = make()
    long_path = str(tmp_path / "missing" / ("d" * 600) / "log.txt").encode()
    assert api.KRVNsetlogfile(prob, long_path) == 3
    text = prob_error(api, prob)
    assert text.startswith("KRVNsetlogfile: cannot open log file") and len(text.encode()) == 511
    assert api.KRVNsetprobname(prob, b"ok") == 0
    assert prob_error(api, prob) == text


def test_problem_name(api, make):
    prob = make()
    name = C.create_string_buffer(1026)
    assert api.KRVNgetprobname(prob, name) == 0 and name.value == b""
    assert api.KRVNsetprobname(prob, b"n" * 1024) == 0
    assert api.KRVNsetprobname(prob, b"n" * 1025) == 1
    assert api.KRVNsetprobname(prob, None) == 1
    assert api.KRVNgetprobname(prob, name) == 0 and name.value == b"n" * 1024


def test_message_status(api, make):
    prob = make()
    status = INT()
    assert api.KRVNgetmessagestatus(prob, 102, C.byref(status)) == 0 and status.value == 1
    assert api.KRVNsetmessagestatus(prob, 102, 0) == 0
    assert api.KRVNgetmessagestatus(prob, 102, C.byref(status)) == 0 and status.value == 0
    for code in (0, -4):
        assert api.KRVNsetmessagestatus(prob, code, 0) == 1
        assert api.KRVNgetmessagestatus(prob, code, C.byref(status)) == 1
    assert "message code -4 is not positive" in prob_error(api, prob)


def test_copy_problem(api, make):
    src, dst = make(), make()
    obj, lb, ub = (DBL * 2)(1, 2), (DBL * 2)(0, 1), (DBL * 2)(5, 6)
    start = (C.c_int64 * 2)(0, 0)
    assert api.KRVNaddcols64(src, 2, 0, obj, start, None, None, lb, ub) == 0
    assert api.KRVNsetprobname(src, b"source") == 0
    assert api.KRVNcopyprob(dst, src, b"") == 0
    cols, name = INT(), C.create_string_buffer(1026)
    assert api.KRVNgetintattrib(dst, 1018, C.byref(cols)) == 0 and cols.value == 2
    assert api.KRVNgetprobname(dst, name) == 0 and name.value == b"source"
    assert api.KRVNcopyprob(dst, src, b"renamed") == 0
    assert api.KRVNgetprobname(dst, name) == 0 and name.value == b"renamed"
    assert api.KRVNcopyprob(src, src, b"") == 1
    assert "same problem" in prob_error(api, src)


def test_interrupt_idle_problem(api, make):
    prob, nlp = make(companion=True)
    assert api.KRVNinterrupt(prob, 9) == 0 and api.KNLPinterrupt(nlp, 7) == 0


def test_destroy_racing_with_calls_from_another_thread(api):
    """Handles destroyed while another thread uses them: every call fails or succeeds cleanly."""
    import threading
    handles, results, done = [], set(), threading.Event()

    def caller():
        name = C.create_string_buffer(1026)
        while not done.is_set():
            for h in list(handles[-4:]):
                results.add(api.KRVNsetprobname(h, b"x"))
                results.add(api.KRVNgetprobname(h, name))

    t = threading.Thread(target=caller)
    t.start()
    try:
        for _ in range(300):
            prob = VOIDP()
            assert api.KRVNcreateprob(C.byref(prob)) == 0
            handles.append(prob)
            assert api.KRVNdestroyprob(prob) == 0
    finally:
        done.set()
        t.join()
    assert results <= {0, 1}
