"""Operating rules: callbacks on the engine's events, rule modules named by the model file."""

import os
import subprocess
import warnings

import pytest

import fluvix
from conftest import SOURCE, TUTORIAL, cli_run, read_table, tutorial_copy

RULES = os.path.join(SOURCE, "examples", "rules")

CAPACITY = 40000  # High Lake's max_volume in the tutorial


def _by_step(nodes, name, column):
    rows = nodes[nodes["name"] == name].sort_values("step")
    return dict(zip(rows["step"], rows[column]))


def test_a_storage_triggered_cut_gives_the_deliveries_worked_out_by_hand():
    plain = fluvix.load(TUTORIAL).run().nodes
    model = fluvix.load(TUTORIAL)
    fluvix.load_module(model, os.path.join(RULES, "hedging.py"), {"trigger": 0.6, "keep": 0.5})
    ruled = model.run().nodes

    asked = _by_step(plain, "Farms", "demand")
    start = _by_step(ruled, "High Lake", "storage_start")
    demand = _by_step(ruled, "Farms", "demand")
    shortage = _by_step(ruled, "Farms", "shortage")
    cut_steps = 0
    for t, q in asked.items():
        expected = int(q * 0.5 + 0.5) if start[t] < 0.6 * CAPACITY else q
        assert demand[t] == expected, t
        cut_steps += expected != q
    assert cut_steps > 0, "the fixture never triggers the rule"
    # The cut demand is the one served: wherever the farms were short before, they now take
    # what the river gave; where the plain run served them whole, the cut amount is delivered.
    plain_short = _by_step(plain, "Farms", "shortage")
    for t in asked:
        if plain_short[t] == 0:
            assert shortage[t] == 0, t


def test_a_link_capacity_set_at_step_start_holds_for_every_solve_of_the_step():
    model = fluvix.load(TUTORIAL)
    solves = []

    @model.on("step_start")
    def narrow(step):
        if step.date.month in (6, 7, 8):
            step.set_capacity("City Pipeline", 300)

    @model.on("iter_bottom")
    def seen(step):
        solves.append((step.date.month, step.bounds("City Pipeline")[1]))

    flows = model.run().flow("City Pipeline")
    summer = flows[flows.index.month.isin([6, 7, 8])]
    assert (summer == 300).all()
    assert (flows[~flows.index.month.isin([6, 7, 8])] == 900).all()
    assert {cap for month, cap in solves if month in (6, 7, 8)} == {300}


def test_a_capacity_changed_at_iter_bottom_is_the_one_solved():
    model = fluvix.load(TUTORIAL)
    model.on("iter_bottom", lambda step: step.set_capacity("City Pipeline", 250))
    assert (model.run().flow("City Pipeline") == 250).all()


@pytest.mark.parametrize("event, change, error, words", [
    ("iter_top", lambda s: s.set_demand("Farms", 5), fluvix.ModelFileError, "at step_start, not at iter_top"),
    ("step_end", lambda s: s.set_capacity("City Pipeline", 5), fluvix.ModelFileError,
     "at step_start or iter_bottom, not at step_end"),
    ("step_start", lambda s: s.set_demand("Farm", 5), KeyError, "did you mean 'Farms'"),
    ("step_start", lambda s: s.set_demand("High Lake", 5), fluvix.ModelFileError, "is a reservoir, not a demand"),
    ("step_start", lambda s: s.set_capacity("City Pipeline", -4), fluvix.ModelFileError,
     "capacity -4 is out of range (0 to 999999999)"),
    ("step_start", lambda s: s.set_target("High Lake", 50000), fluvix.ModelFileError,
     "target 50000 is out of range (0 to 40000)"),
    ("step_start", lambda s: s.set_demand("Farms", float("nan")), fluvix.ModelFileError, "finite numbers only"),
    ("step_start", lambda s: s.shortage("Farms"), ValueError, "once the step is settled (step_end)"),
    ("step_start", lambda s: s.flow("City Pipe"), KeyError, "did you mean 'City Pipeline'"),
])
def test_a_change_the_loop_would_not_honour_stops_the_run_with_its_place(event, change, error, words):
    model = fluvix.load(TUTORIAL)

    def rule(step):
        if step.step == 2:
            change(step)

    model.on(event, rule)
    with pytest.raises(fluvix.RuleError) as raised:
        model.run()
    e = raised.value
    assert isinstance(e.__cause__, error)
    assert words in str(e.__cause__)
    assert (e.event, e.step, str(e.date.date())) == (event, 2, "1990-03-01")
    # The steps before the failing one are kept.
    assert e.partial is not None and sorted(e.partial.nodes["step"].unique()) == [0, 1]


def test_unknown_events_and_callbacks_are_refused_when_added():
    model = fluvix.load(TUTORIAL)
    with pytest.raises(ValueError, match="did you mean 'step_start'"):
        model.on("step_strat", print)
    with pytest.raises(TypeError):
        model.on("step_start", 3)


def _with_rules(tmp_path, module_text, parameters=None, module="rule.py"):
    (tmp_path / module).write_text(module_text)
    rules = {"module": module}
    if parameters is not None:
        rules["parameters"] = parameters
    return tutorial_copy(str(tmp_path), lambda doc: doc.__setitem__("rules", rules))


HEDGING = open(os.path.join(RULES, "hedging.py")).read()


def test_the_command_runs_the_models_rules_only_when_asked(tmp_path, fluvix_cmd):
    path = _with_rules(tmp_path, HEDGING, {"trigger": 0.6, "keep": 0.5})
    check = subprocess.run([fluvix_cmd, "check", path], capture_output=True, text=True)
    assert check.returncode == 0
    assert "  rules         rule.py (runs only with --rules)\n" in check.stdout

    status, summary, _, (nodes, _) = cli_run(fluvix_cmd, path, tmp_path / "plain")
    assert status == 0
    assert "the rule module 'rule.py'; it runs only with --rules, and this run does not apply it" in summary
    assert _by_step(nodes, "Farms", "demand") == _by_step(fluvix.load(TUTORIAL).run().nodes, "Farms", "demand")

    status, summary, err, (nodes, links) = cli_run(fluvix_cmd, path, tmp_path / "ruled", "--rules")
    assert status == 0, err
    assert "does not apply it" not in summary
    model = fluvix.load(path)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        from_python = model.run(rules=True)
    assert _by_step(nodes, "Farms", "demand") == _by_step(from_python.nodes, "Farms", "demand")
    # A second run of the same model does not register its rules twice.
    assert _by_step(model.run(rules=True).nodes, "Farms", "demand") == _by_step(nodes, "Farms", "demand")
    with pytest.warns(UserWarning, match="names the rule module rule.py; it runs only with run\\(rules=True\\)"):
        model.run()


def test_a_rule_that_raises_stops_the_command_with_its_traceback_and_partial_tables(tmp_path, fluvix_cmd):
    path = _with_rules(tmp_path, "def register(model, at=4):\n"
                                 "    @model.on('step_end')\n"
                                 "    def fail(step):\n"
                                 "        if step.step == at:\n"
                                 "            raise RuntimeError('gauge offline')\n", {"at": 4})
    out = tmp_path / "out"
    status, _, err, _ = cli_run(fluvix_cmd, path, out, "--rules")
    assert status == 1
    assert "RuntimeError: gauge offline" in err and "in fail" in err
    assert "a rule raised an exception at step_end, step 4 (1990-05-01)" in err
    assert not (out / "tutorial_nodes.csv").exists()
    partial = read_table(out / "tutorial_nodes.csv.partial")
    assert sorted(partial["step"].unique()) == [0, 1, 2, 3]


@pytest.mark.parametrize("module, words", [
    ("../rule.py", "is not a Python file in the model's folder"),
    ("rule.txt", "is not a Python file in the model's folder"),
    ("missing.py", "does not exist in the model's folder"),
])
def test_a_rule_module_outside_the_models_folder_is_refused(tmp_path, fluvix_cmd, module, words):
    (tmp_path / "rule.txt").write_text("")
    (tmp_path / "rule.py").write_text(HEDGING)
    folder = tmp_path / "model"
    folder.mkdir()
    path = tutorial_copy(str(folder), lambda doc: doc.__setitem__("rules", {"module": module}))
    check = subprocess.run([fluvix_cmd, "check", path, "--allow-outside-paths"], capture_output=True, text=True)
    assert check.returncode == 1
    assert f"tutorial.json:/rules/module: '{module}' {words}" in check.stderr
