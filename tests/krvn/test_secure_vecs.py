"""Secure rows and columns in libkrvn: validation that changes nothing, renumbering when rows
and columns are deleted, copies, and the SECUREVECS section of save files (the library has no
getter, so the stored lists are read from the save file)."""
import ctypes as C

import pytest

INT = C.c_int
SIGNATURES = {
    "KRVNloadsecurevecs": "piiII", "KRVNloadsecurevecs_witharraysizes": "piiIlIl",
    "KRVNsaveas": "pc", "KRVNrestore": "pcc", "KRVNdelrows": "piI", "KRVNdelcols": "piI",
    "KRVNcopyprob": "ppc",
}


def ints(values):
    return None if values is None else (INT * max(len(values), 1))(*values)


@pytest.fixture(scope="module")
def api(make_api):
    return make_api(SIGNATURES)


@pytest.fixture
def lp(api, prob):
    """Four columns and five rows, each row on its own column pair."""
    rows = [(ord("L"), 4.0, {0: 1.0, 1: 1.0}), (ord("G"), 1.0, {1: 1.0, 2: 1.0}),
            (ord("L"), 9.0, {2: 1.0, 3: 2.0}), (ord("E"), 2.0, {0: 1.0, 3: 1.0}),
            (ord("L"), 7.0, {0: 3.0, 2: 1.0})]
    return api.load_lp(prob, [1.0, -1.0, 2.0, 0.5], rows, [0.0] * 4, [10.0] * 4)


def secure(api, prob, tmp_path):
    """The secure rows and columns a save file holds, read from its SECUREVECS section."""
    path = tmp_path / "s.sav"
    assert api.KRVNsaveas(prob, str(path).encode()) == 0, api.error(prob)
    lines = path.read_text().split("\n")
    out = {"R": [], "C": []}
    if "SECUREVECS" not in lines:
        return out
    for line in lines[lines.index("SECUREVECS") + 1:]:
        if not line.startswith(" "):
            break
        kind, index = line.split()
        out[kind].append(int(index))
    return out


def load(api, prob, rows, cols):
    return api.KRVNloadsecurevecs(prob, -1 if rows is None else len(rows),
                                  -1 if cols is None else len(cols), ints(rows), ints(cols))


def test_lists_are_stored_sorted_without_repeats_and_replaced(api, lp, tmp_path):
    assert secure(api, lp, tmp_path) == {"R": [], "C": []}
    assert load(api, lp, [4, 1, 4], [3, 0]) == 0, api.error(lp)
    assert secure(api, lp, tmp_path) == {"R": [1, 4], "C": [0, 3]}
    # Each call replaces both lists; -1 or 0 with NULL means none.
    assert load(api, lp, None, [2]) == 0
    assert secure(api, lp, tmp_path) == {"R": [], "C": [2]}
    assert api.KRVNloadsecurevecs(lp, 2, 0, ints([0, 2]), None) == 0
    assert secure(api, lp, tmp_path) == {"R": [0, 2], "C": []}
    assert api.KRVNloadsecurevecs_witharraysizes(lp, 1, 1, ints([3]), 1, ints([1]), 1) == 0
    assert secure(api, lp, tmp_path) == {"R": [3], "C": [1]}


@pytest.mark.parametrize("call, text", [
    (lambda a, p: a.KRVNloadsecurevecs(p, 1, 0, ints([5]), None), "row index 5 out of range"),
    (lambda a, p: a.KRVNloadsecurevecs(p, 0, 2, None, ints([0, -1])), "column index -1"),
    (lambda a, p: a.KRVNloadsecurevecs(p, -2, 0, None, None), "negative row (-2)"),
    (lambda a, p: a.KRVNloadsecurevecs(p, -1, 0, ints([1]), None), "negative row (-1)"),
    (lambda a, p: a.KRVNloadsecurevecs(p, 1, 0, None, None), "'rowind' is required but NULL"),
    (lambda a, p: a.KRVNloadsecurevecs_witharraysizes(p, 2, 0, ints([0, 1]), 1, None, 0),
     "size of 'rowind' (1) is smaller than required (2)"),
], ids=["row", "column", "negative", "minus-one-with-array", "null", "size"])
def test_refusals_change_nothing(api, lp, tmp_path, call, text):
    assert load(api, lp, [2], [1]) == 0
    assert call(api, lp) == 1
    assert text in api.error(lp), api.error(lp)
    assert secure(api, lp, tmp_path) == {"R": [2], "C": [1]}


@pytest.mark.parametrize("fn, deleted, kind, expected", [
    ("KRVNdelrows", [0, 3], "R", {"R": [0, 2], "C": [0, 1, 3]}),  # rows 1, 4 -> 0, 2
    ("KRVNdelcols", [1, 2], "C", {"R": [1, 3, 4], "C": [0, 1]}),  # cols 0, 3 -> 0, 1
])
def test_deletion_drops_and_renumbers(api, lp, tmp_path, fn, deleted, kind, expected):
    assert load(api, lp, [1, 3, 4], [0, 1, 3]) == 0
    assert getattr(api, fn)(lp, len(deleted), ints(deleted)) == 0, api.error(lp)
    assert secure(api, lp, tmp_path) == expected


def test_copy_and_restore_reproduce_the_lists(api, lp, lib, tmp_path):
    assert load(api, lp, [0, 4], [2]) == 0
    copy, restored = type(lp)(lib), type(lp)(lib)
    try:
        assert api.KRVNcopyprob(copy, lp, b"copy") == 0, api.error(copy)
        assert secure(api, copy, tmp_path) == {"R": [0, 4], "C": [2]}
        path = tmp_path / "orig.sav"
        assert api.KRVNsaveas(lp, str(path).encode()) == 0
        assert "SECUREVECS\n R 0\n R 4\n C 2\n" in path.read_text()
        assert api.KRVNrestore(restored, str(path).encode(), b"") == 0, api.error(restored)
        assert secure(api, restored, tmp_path) == {"R": [0, 4], "C": [2]}
    finally:
        copy.destroy(lib)
        restored.destroy(lib)


@pytest.mark.parametrize("new, reason", [
    ("SECUREVECS\n R 9\n", "row 9 out of range [0,4]"),
    ("SECUREVECS\n C x\n", "column 'x' is not an integer"),
    ("SECUREVECS\n R 2\n R 2\n", "secure row 2 is not after 2"),
    ("SECUREVECS\n Q 1\n", "malformed SECUREVECS line"),
])
def test_damaged_sections_are_refused(api, lp, tmp_path, new, reason):
    path = tmp_path / "bad.sav"
    assert api.KRVNsaveas(lp, str(path).encode()) == 0
    path.write_text(path.read_text().replace("END\n", new + "END\n"))
    assert api.KRVNrestore(lp, str(path).encode(), b"") == 3
    assert reason in api.error(lp), api.error(lp)
