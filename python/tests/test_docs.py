"""docs/python.md, docs/ensembles.md, docs/rules.md and docs/report.md are doctests: their figures are what
the current code gives."""

import doctest
import os

from conftest import SOURCE


def test_the_python_walk_through(tmp_path, monkeypatch):
    # Run from a project root of its own, so that the files the walk-through writes stay here.
    os.symlink(os.path.join(SOURCE, "examples"), tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    failures, tried = doctest.testfile(os.path.join(SOURCE, "docs", "python.md"), module_relative=False,
                                       optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    assert tried > 0
    assert failures == 0
    # The figure the page shows is the one the walk-through draws.
    assert (tmp_path / "tutorial-storage.png").stat().st_size > 0
    assert "class=\"closes\"" in (tmp_path / "wetland-first.html").read_text()


def test_the_ensemble_page(tmp_path, monkeypatch):
    os.symlink(os.path.join(SOURCE, "examples"), tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    failures, tried = doctest.testfile(os.path.join(SOURCE, "docs", "ensembles.md"), module_relative=False,
                                       optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    assert tried > 0
    assert failures == 0
    assert (tmp_path / "tutorial-ensemble.nc").stat().st_size > 0


def test_the_rules_page(tmp_path, monkeypatch):
    os.symlink(os.path.join(SOURCE, "examples"), tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    failures, tried = doctest.testfile(os.path.join(SOURCE, "docs", "rules.md"), module_relative=False,
                                       optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    assert tried > 0
    assert failures == 0
    assert (tmp_path / "rules-storage.png").stat().st_size > 0


def test_the_report_page(tmp_path, monkeypatch):
    os.symlink(os.path.join(SOURCE, "examples"), tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    failures, tried = doctest.testfile(os.path.join(SOURCE, "docs", "report.md"), module_relative=False,
                                       optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    assert tried > 0
    assert failures == 0
