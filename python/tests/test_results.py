"""A run from Python gives the tables and summary figures `fluvix run` writes for the same file."""

import os

import pandas as pd
import pytest

import fluvix
from conftest import TUTORIAL, cli_run, generate, read_table, tutorial_copy

pytestmark = pytest.mark.usefixtures("fluvix_cmd")


def assert_same_tables(results, tables):
    nodes, links = tables
    pd.testing.assert_frame_equal(results.nodes, nodes)
    pd.testing.assert_frame_equal(results.links, links)


def test_tutorial_tables_equal_the_commands(tmp_path, fluvix_cmd):
    status, out, _, tables = cli_run(fluvix_cmd, TUTORIAL, tmp_path)
    assert status == 0
    results = fluvix.load(TUTORIAL).run()
    assert_same_tables(results, tables)
    assert results.nodes["date"].dtype.kind == "M"
    # Every column of the tables, in their order.
    with open(tmp_path / "tutorial_nodes.csv") as f:
        assert list(results.nodes.columns) == f.readline().strip().split(",")
    # The summary is the command's, less the list of files in the run's temporary folder.
    assert "total shortage by demand (AF)\n    City  0\n    Farms  0\n    Wetland  30263\n" in results.summary_text
    assert "output files" in out and "output files" not in results.summary_text
    cli_figures = fluvix._results.summary_figures(out)
    for key in ("steps completed", "steps", "solves", "iteration-limit hits", "warnings and errors"):
        assert results.summary[key] == cli_figures[key]


def test_a_generated_basin_equals_the_commands_tables(tmp_path, fluvix_cmd):
    model = generate(tmp_path, "--nodes", "80", "--years", "2", "--no-returns", "--evaporation", "--seed", "7")
    status, _, err, tables = cli_run(fluvix_cmd, model, tmp_path / "out")
    assert status == 0, err
    assert_same_tables(fluvix.load(model).run(), tables)


def test_helpers_read_the_tables(tmp_path, fluvix_cmd):
    results = fluvix.load(TUTORIAL).run()
    nodes, links = results.nodes, results.links
    shortage = results.shortage()
    assert list(shortage.columns) == ["City", "Farms", "Wetland"]
    wetland = nodes[nodes["name"] == "Wetland"].set_index("date")["shortage"]
    pd.testing.assert_series_equal(shortage["Wetland"], wetland, check_names=False)
    annual = results.shortage(annual=True)
    assert annual.loc[1992, "Wetland"] == wetland[wetland.index.year == 1992].sum()
    storage = results.storage()
    assert list(storage.columns) == ["High Lake", "Low Lake"]
    low = nodes[nodes["name"] == "Low Lake"].set_index("date")["storage_end"]
    pd.testing.assert_series_equal(storage["Low Lake"], low, check_names=False)
    canal = links[links["name"] == "Farm Canal"].set_index("date")["flow"]
    pd.testing.assert_series_equal(results.flow("Farm Canal"), canal, check_names=False)
    with pytest.raises(KeyError, match="no link named 'Nowhere'"):
        results.flow("Nowhere")


def test_read_results_takes_a_folder_or_a_nodes_table(tmp_path, fluvix_cmd):
    _, _, _, tables = cli_run(fluvix_cmd, TUTORIAL, tmp_path)
    for given in (tmp_path, tmp_path / "tutorial_nodes.csv"):
        assert_same_tables(fluvix.read_results(given), tables)
    with pytest.raises(ValueError, match="not a nodes table"):
        fluvix.read_results(tmp_path / "tutorial_links.csv")
    os.mkdir(tmp_path / "empty")
    with pytest.raises(FileNotFoundError, match="no result table"):
        fluvix.read_results(tmp_path / "empty")


def test_saved_model_loads_and_runs_the_same(tmp_path, fluvix_cmd):
    model = fluvix.load(TUTORIAL)
    model.node("Wetland")["demr"] = [5]
    saved = tmp_path / "elsewhere" / "saved.json"
    saved.parent.mkdir()
    model.save(saved)
    again = fluvix.load(saved)
    assert again.node("Wetland")["demr"] == [5]
    status, _, err, tables = cli_run(fluvix_cmd, str(saved), tmp_path / "out")
    assert status == 0, err
    assert_same_tables(model.run(), tables)
    assert_same_tables(again.run(), tables)


def test_the_summary_figures_keep_the_steps_at_the_iteration_limit():
    text = ("Run summary\n  steps completed      24 of 24\n  solves               393\n"
            "  iteration-limit hits 12 (steps 0, 4, 5, 6, 7, 8, 9, 10, 11, 12 and 2 more)\n"
            "  look-ahead at limit  3\n  warnings and errors  85\n")
    figures = fluvix._results.summary_figures(text)
    assert figures["iteration-limit hits"] == 12
    assert figures["iteration-limit steps"] == [0, 4, 5, 6, 7, 8, 9, 10, 11, 12]
    assert figures["look-ahead at limit"] == 3
    assert figures["warnings and errors"] == 85
