"""Changing a model from Python: the same results and the same refusals as the same change in the file."""

import json
import os
import subprocess
import threading

import pandas as pd
import pytest

import fluvix
from conftest import SOURCE, TUTORIAL, cli_run, generate, tutorial_copy

pytestmark = pytest.mark.usefixtures("fluvix_cmd")

# (section, object name, field, value): changes that alter the tutorial's results.
CHANGES = [
    ("nodes", "Wetland", "demr", [5]),
    ("nodes", "High Lake", "priority", [80]),
    ("links", "City Pipeline", "maxConstant", 600),
    ("nodes", "Farms", "adaDemandsM", [["1990-01-01", 2500]]),
]


def edit_file(section, name, field, value):
    def edit(doc):
        rec = next(r for r in doc[section] if r["name"] == name)
        rec[field] = value
    return edit


def obj(model, section, name):
    return model.node(name) if section == "nodes" else model.link(name)


@pytest.mark.parametrize("section,name,field,value", CHANGES)
def test_a_change_from_python_runs_as_the_same_change_in_the_file(tmp_path, fluvix_cmd, section, name, field, value):
    model = fluvix.load(TUTORIAL)
    before = model.run()
    obj(model, section, name)[field] = value
    assert obj(model, section, name)[field] == value
    after = model.run()
    edited = tutorial_copy(tmp_path, edit_file(section, name, field, value))
    status, _, err, (nodes, links) = cli_run(fluvix_cmd, edited, tmp_path / "out")
    assert status == 0, err
    pd.testing.assert_frame_equal(after.nodes, nodes)
    pd.testing.assert_frame_equal(after.links, links)
    # The change mattered: otherwise the comparison shows nothing.
    assert not before.nodes.equals(after.nodes) or not before.links.equals(after.links)


def check_errors(cmd, path):
    """The error lines `fluvix check` gives for a file, without the file name in front."""
    p = subprocess.run([cmd, "check", path], capture_output=True, text=True)
    assert p.returncode != 0
    return [l.split(":", 1)[1] for l in p.stderr.splitlines() if l.startswith(path + ":") and
            not l.endswith(" error") and not l.endswith(" errors")]


# Values the model file refuses, with the field's place in the file.
BAD_VALUES = [
    ("nodes", "High Lake", "max_volume", -1),
    ("nodes", "High Lake", "priority", [5000000]),
    ("nodes", "City", "demr", "first"),
    ("links", "Farm Canal", "maxConstant", 1.5),
    ("nodes", "Farms", "adaDemandsM", [["1990-13-01", 10]]),
    ("nodes", "City", "demrr", [3]),
]


@pytest.mark.parametrize("section,name,field,value", BAD_VALUES)
def test_a_bad_value_raises_the_model_files_messages_and_changes_nothing(tmp_path, fluvix_cmd, section, name,
                                                                         field, value):
    model = fluvix.load(TUTORIAL)
    target = obj(model, section, name)
    old = target.get(field)
    with pytest.raises(fluvix.ModelFileError) as raised:
        target[field] = value
    expected = check_errors(fluvix_cmd, tutorial_copy(tmp_path, edit_file(section, name, field, value)))
    assert expected
    assert [e.split(":", 1)[1] for e in raised.value.errors] == expected
    assert f"{target.pointer}/{field}" in str(raised.value)
    assert target.get(field) == old
    pd.testing.assert_frame_equal(model.run().nodes, fluvix.load(TUTORIAL).run().nodes)


def test_structure_is_not_a_setting():
    model = fluvix.load(TUTORIAL)
    for field in ("name", "type"):
        with pytest.raises(ValueError, match="part of the network's structure"):
            model.node("City")[field] = "Town"
    with pytest.raises(ValueError, match="part of the network's structure"):
        model.link("City Pipeline")["to"] = "Farms"
    with pytest.raises(KeyError, match="no node named 'Town'"):
        model.node("Town")


def test_a_misspelt_name_is_refused_with_the_closest_names():
    model = fluvix.load(TUTORIAL)
    with pytest.raises(KeyError) as raised:
        model.node("High Lak")
    assert raised.value.args[0] == "the model has no node named 'High Lak'; did you mean 'High Lake'?"
    with pytest.raises(KeyError) as raised:
        model.link("farm canal")
    assert raised.value.args[0] == "the model has no link named 'farm canal'; did you mean 'Farm Canal'?"
    with pytest.raises(KeyError) as raised:
        model.node("Xyzzy")
    assert raised.value.args[0] == "the model has no node named 'Xyzzy'"
    results = model.run()
    with pytest.raises(KeyError) as raised:
        results.flow("City Pipelin")
    assert raised.value.args[0] == "the results have no link named 'City Pipelin'; did you mean 'City Pipeline'?"


@pytest.mark.parametrize("value", [float("nan"), float("inf"), -float("inf"), [["1990-01-01", float("nan")]]])
def test_nan_and_infinity_are_refused_at_the_field_that_holds_them(value):
    model = fluvix.load(TUTORIAL)
    field = "adaDemandsM" if isinstance(value, list) else "max_volume"
    target = model.node("City" if isinstance(value, list) else "High Lake")
    old = target.get(field)
    with pytest.raises(fluvix.ModelFileError) as raised:
        target[field] = value
    where = f"{target.pointer}/{field}" + ("/0/1" if isinstance(value, list) else "")
    assert raised.value.errors == [f"{model.path}:{where}: {value if not isinstance(value, list) else value[0][1]!r} "
                                   "is not allowed: a model file holds finite numbers only (no NaN or infinity)"]
    assert "syntax error" not in str(raised.value)
    assert target.get(field) == old
    with pytest.raises(fluvix.ModelFileError, match=r"/settings/accuracy: nan is not allowed"):
        model.set("settings", "accuracy", float("nan"))


BAD_FILES = [
    ("syntax.json", '{"formatVersion": 1,'),
    ("type.json", '{"formatVersion": 1, "nodes": [{"name": "A", "type": "Lake"}]}'),
    ("version.json", '{"formatVersion": 99}'),
    ("missing.json", None),
]


@pytest.mark.parametrize("name,text", BAD_FILES)
def test_a_bad_file_raises_the_loaders_messages(tmp_path, fluvix_cmd, name, text):
    path = str(tmp_path / name)
    if text is not None:
        with open(path, "w") as f:
            f.write(text)
    with pytest.raises(fluvix.ModelFileError) as raised:
        fluvix.load(path)
    expected = check_errors(fluvix_cmd, path)
    assert expected
    assert [e[len(path) + 1:] for e in raised.value.errors] == expected


def test_an_infeasible_step_raises_with_its_step_date_and_report(fluvix_cmd):
    model = fluvix.load(os.path.join(SOURCE, "tests", "driver", "basins", "dead_end.json"))
    with pytest.raises(fluvix.InfeasibleStepError) as raised:
        model.run()
    e = raised.value
    assert (e.step, e.date) == (1, pd.Timestamp("1980-02-01"))
    # The engine's spill-tracking report, and its reading in the model's terms.
    assert "error: Fixed infeasibility - Look at the spill links added to each node" in e.report
    assert any("node 'J' have nowhere to go" in line and not line.startswith("error:") for line in e.report)
    assert "infeasible time step: step 1 (1980-02-01)" in str(e)
    # The steps before it.
    assert sorted(e.results.nodes["step"].unique()) == [0]


def test_a_rejected_network_raises_with_the_builders_reason(tmp_path):
    # A last-fill contributor without a last-fill link: the file is sound, the network is not.
    path = tmp_path / "lastfill.json"
    path.write_text(json.dumps({
        "formatVersion": 1,
        "time": {"dataStartDate": "1980-01-01", "dataEndDate": "1980-03-01", "startingDate": "1980-01-01",
                 "endingDate": "1980-03-01"},
        "nodes": [{"name": "J", "type": "NonStorage", "adaInflowsM": [["1980-01-01", 10]]},
                  {"name": "R", "type": "Reservoir", "max_volume": 100, "adaTargetsM": [["1980-01-01", 0]],
                   "resBypassL": "bypass", "resOutLink": "out"},
                  {"name": "D", "type": "Demand", "demr": [1], "adaDemandsM": [["1980-01-01", 5]]},
                  {"name": "Sea", "type": "Sink"}],
        "links": [{"name": "fill", "from": "J", "to": "R"},
                  {"name": "own", "from": "R", "to": "D", "accuralLink": "fill", "lastFill": 1},
                  {"name": "bypass", "from": "J", "to": "Sea"}, {"name": "out", "from": "R", "to": "Sea"}]}))
    with pytest.raises(fluvix.FluvixError) as raised:
        fluvix.load(path).run()
    assert type(raised.value) is fluvix.FluvixError
    assert "Reservoir R has last fill contributor own but no last fill link" in str(raised.value)
    assert "the network was rejected" in str(raised.value)


def test_unknown_solver_is_refused():
    with pytest.raises(ValueError, match="unknown solver 'quick'; the solvers are exact, fast, warm"):
        fluvix.load(TUTORIAL).run(solver="quick")


@pytest.mark.parametrize("solver", ["fast", "warm"])
def test_the_other_solvers_run_with_every_solve_verified(solver):
    exact = fluvix.load(TUTORIAL).run()
    other = fluvix.load(TUTORIAL).run(solver=solver, verify_solves=True)
    # The tutorial has no ties between equal-cost alternatives, so the allocations agree.
    pd.testing.assert_frame_equal(other.nodes, exact.nodes)


def test_two_runs_of_one_model_at_once_both_end_with_the_results_of_a_run_alone(tmp_path):
    model = fluvix.load(generate(tmp_path, "--nodes", "600", "--years", "4", "--no-returns", "--seed", "11"))
    alone = model.run()
    start = threading.Barrier(2)
    outcome = [None, None]

    def run(k):
        start.wait()
        try:
            outcome[k] = model.run()
        except Exception as e:  # noqa: BLE001 - the test reports whatever a run raised
            outcome[k] = e

    threads = [threading.Thread(target=run, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in outcome:
        assert isinstance(r, fluvix.Results), r
        pd.testing.assert_frame_equal(r.nodes, alone.nodes)
        pd.testing.assert_frame_equal(r.links, alone.links)


def test_run_many_gives_each_basin_the_tables_of_its_own_process(tmp_path, fluvix_cmd):
    # Different basins, with routing links and storage accounts: the tables of each thread's run
    # are those of `fluvix run` of the same file in a process of its own.
    files = [generate(tmp_path, "--nodes", "80", "--years", "2", "--seed", str(seed), *extra, name=f"b{seed}.json")
             for seed, extra in [(3, ()), (4, ("--routing", "0.3", "--owners", "0.3")), (5, ("--owners", "0.5")),
                                 (6, ("--routing", "0.3"))]]
    for back_routing in (False, True):
        results = fluvix.run_many([fluvix.load(f) for f in files], threads=4, back_routing=back_routing)
        for k, f in enumerate(files):
            extra = ("--back-routing",) if back_routing else ()
            status, _, err, tables = cli_run(fluvix_cmd, f, tmp_path / f"out{k}{back_routing}", *extra)
            assert status == 0, err
            pd.testing.assert_frame_equal(results[k].nodes, tables[0])
            pd.testing.assert_frame_equal(results[k].links, tables[1])


def test_run_many_keeps_the_models_order_and_reports_each_failure():
    good = fluvix.load(TUTORIAL)
    dead_end = fluvix.load(os.path.join(SOURCE, "tests", "driver", "basins", "dead_end.json"))
    alone = good.run()
    out = fluvix.run_many([good, dead_end, good], threads=3, return_exceptions=True)
    assert isinstance(out[1], fluvix.InfeasibleStepError) and out[1].step == 1
    for r in (out[0], out[2]):
        pd.testing.assert_frame_equal(r.nodes, alone.nodes)
    with pytest.raises(fluvix.InfeasibleStepError):
        fluvix.run_many([good, dead_end], threads=2)
    with pytest.raises(ValueError, match="threads must be a whole number of at least 1"):
        fluvix.run_many([good], threads=0)


def test_series_outside_the_models_folder_need_the_same_permission_as_on_the_command(tmp_path, fluvix_cmd):
    def outside(doc):
        for rec in doc["nodes"]:
            if isinstance(rec.get("adaInflowsM"), dict):
                rec["adaInflowsM"]["csv"] = "../tutorial-inflows.csv"
    tutorial_copy(tmp_path)
    (tmp_path / "models").mkdir()
    path = tutorial_copy(tmp_path / "models", outside)
    os.remove(tmp_path / "models" / "tutorial-inflows.csv")
    with pytest.raises(fluvix.ModelFileError) as raised:
        fluvix.load(path)
    assert [e[len(path) + 1:] for e in raised.value.errors] == check_errors(fluvix_cmd, path)
    status, _, err, (nodes, links) = cli_run(fluvix_cmd, path, tmp_path / "out", "--allow-outside-paths")
    assert status == 0, err
    results = fluvix.load(path, allow_outside_paths=True).run()
    pd.testing.assert_frame_equal(results.nodes, nodes)
    pd.testing.assert_frame_equal(results.links, links)
