"""The installed distribution: its version and its licence files. tools/test.sh runs these on
the installed wheel; on a build tree (PYTHONPATH=build/dev/pkg) they are skipped."""
import importlib.metadata
import os
import pathlib
import re
import tarfile

import pytest

import korvex

HIGHS_ARCHIVE = "highspy-1.16.0.tar.gz"


@pytest.fixture(scope="module")
def dist():
    """The distribution whose files hold the imported package."""
    try:
        found = importlib.metadata.distribution("korvex")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("korvex is not installed")
    init = pathlib.Path(korvex.__file__).resolve()
    if not any(pathlib.Path(found.locate_file(f)).resolve() == init for f in found.files or ()):
        pytest.skip("korvex is imported from a build tree, not from its installed distribution")
    return found


def licence_texts(dist):
    """The licence files the metadata names, by name, read from the installed distribution."""
    names = dist.metadata.get_all("License-File") or []
    return {name: dist.read_text(f"licenses/{name}") for name in names}


def highs_licence():
    """HiGHS's own licence text from its source archive in the build's cache, or None."""
    cache = os.environ.get("KORVEX_HIGHS_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "korvex")
    for archive in (os.environ.get("KORVEX_HIGHS_SDIST"), os.path.join(cache, HIGHS_ARCHIVE)):
        if archive and os.path.exists(archive):
            with tarfile.open(archive) as tar:
                return tar.extractfile("highspy-1.16.0/LICENSE.txt").read().decode()
    return None


def test_version_is_the_distributions(dist):
    assert korvex.__version__ == dist.version == importlib.metadata.version("korvex")
    # getVersion stays the optimizer library's.
    assert korvex.getVersion() == ".".join(map(str, korvex.getVersionNumbers()))


def test_the_wheel_names_its_licence_and_carries_both_texts(dist):
    assert dist.metadata["License-Expression"] == "MIT"
    texts = licence_texts(dist)
    assert set(texts) == {"LICENSE", "LICENSE-HiGHS.txt"}
    assert texts["LICENSE"].startswith("MIT License\n\nCopyright (c) 2026 the korvex developers")
    highs = texts["LICENSE-HiGHS.txt"]
    assert re.search(r"^Copyright \(c\) \d{4} HiGHS$", highs, re.M)
    for text in texts.values():
        assert "The above copyright notice and this permission notice shall be included" in text
    original = highs_licence()
    if original is not None:
        assert original in highs


def test_the_wheel_ships_the_highs_library_its_notice_covers(dist):
    files = {str(f) for f in dist.files}
    assert {"korvex/libhighs.so.1", "korvex/libkrvn.so"} <= files

