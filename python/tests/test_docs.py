"""docs/python.md, docs/ensembles.md, docs/rules.md and docs/report.md are doctests: their figures are what
the current code gives."""

import doctest
import os

import pytest

from conftest import SOURCE


def run_page(page, tmp_path, monkeypatch):
    # Run from a project root of its own, so that the files the page writes stay here.
    os.symlink(os.path.join(SOURCE, "examples"), tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    failures, tried = doctest.testfile(os.path.join(SOURCE, "docs", page), module_relative=False,
                                       optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    assert tried > 0
    assert failures == 0


def test_the_python_walk_through(tmp_path, monkeypatch):
    run_page("python.md", tmp_path, monkeypatch)
    # The figure the page shows is the one the walk-through draws.
    assert (tmp_path / "tutorial-storage.png").stat().st_size > 0
    assert "class=\"closes\"" in (tmp_path / "wetland-first.html").read_text()


@pytest.mark.parametrize("page, written", [("ensembles.md", "tutorial-ensemble.nc"), ("rules.md", "rules-storage.png"),
                                           ("report.md", None)])
def test_the_pages_run_as_written(tmp_path, monkeypatch, page, written):
    run_page(page, tmp_path, monkeypatch)
    if written:
        assert (tmp_path / written).stat().st_size > 0
