"""Scenario ensembles on a small local Dask cluster: members equal single runs, failures stay with
their member, and a bad scenario file is refused, located, before anything runs."""

import fcntl
import json
import os
import signal
import subprocess
import time

import numpy as np
import pandas as pd
import pytest

import fluvix
import fluvix.ensemble as ensemble
from conftest import generate, kind_of, make_special, special_refusal, tutorial_copy

distributed = pytest.importorskip("distributed")
xr = pytest.importorskip("xarray")

pytestmark = pytest.mark.usefixtures("fluvix_cmd")

TRACE = "Upper River"


@pytest.fixture(scope="module")
def cluster():
    # Two single-threaded worker processes, as the command starts them; shared by the tests here
    # so that the cluster starts once.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as c:
        yield c


@pytest.fixture(scope="module")
def client(cluster):
    with distributed.Client(cluster) as c:
        yield c


def write_traces(folder, scales):
    """Traces of the Upper River: the tutorial's inflows scaled, a column per trace."""
    inflows = pd.read_csv(os.path.join(folder, "tutorial-inflows.csv"))
    traces = pd.DataFrame({"Date": inflows["Date"]})
    for name, scale in scales.items():
        traces[name] = (inflows[TRACE] * scale).round().astype(int)
    traces.to_csv(os.path.join(folder, "traces.csv"), index=False)


def write_scenarios(folder, members, name="scenarios.json", **top):
    doc = {"formatVersion": 1, "model": "tutorial.json", "members": members}
    doc.update(top)
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        json.dump(doc, f)
    return path


def trace(name):
    return {"adaInflowsM": {"csv": "traces.csv", "columns": name}}


# Members of the tutorial basin: overrides of a series from CSV, an integer series inline, a link
# capacity, a setting, and several at once.
MEMBERS = [
    {"name": "dry", "nodes": {TRACE: trace("dry")}},
    {"name": "wetland first", "nodes": {"Wetland": {"demr": [20]}}},
    {"name": "narrow pipeline", "links": {"City Pipeline": {"maxConstant": 600}}},
    {"name": "wet, farms senior", "nodes": {TRACE: trace("wet"), "Farms": {"demr": [5]}},
     "settings": {"accuracy": 1}},
]


def single_run(folder, member):
    """The member as one model.run with the same overrides, made through the Python API."""
    model = fluvix.load(os.path.join(folder, "tutorial.json"))
    for section in ("nodes", "links"):
        for target, fields in member.get(section, {}).items():
            obj = model.node(target) if section == "nodes" else model.link(target)
            for field, value in fields.items():
                obj[field] = value
    for field, value in member.get("settings", {}).items():
        model.set("settings", field, value)
    return model.run()


def member_table(ds, member, dim, column):
    """A variable of one member as a table shaped like the run's own: a row per step and object."""
    name = column if column in ds else f"link_{column}"
    return ds[name].sel(member=member).transpose("time", dim).values.reshape(-1)


def assert_equals_single_run(ds, member, results):
    for dim, table in (("node", results.nodes), ("link", results.links)):
        steps = table["step"].nunique()
        names = table["name"].iloc[: len(table) // steps].tolist()
        assert ds[dim].values.tolist() == names
        assert (ds["time"].values == table["date"].to_numpy()[:: len(names)]).all()
        columns = [c for c in table.columns if c not in ensemble._KEYS]
        assert columns
        for c in columns:
            np.testing.assert_array_equal(member_table(ds, member, dim, c), table[c].to_numpy(dtype=float),
                                          err_msg=f"{member}: {dim} column {c}")


def test_each_member_equals_a_single_run_of_its_overrides(tmp_path, client):
    tutorial_copy(tmp_path)
    write_traces(tmp_path, {"dry": 0.6, "wet": 1.3})
    path = write_scenarios(tmp_path, MEMBERS)
    ens = ensemble.run(path, client=client, progress=False)
    ds = ens.dataset
    assert ens.failures == {}
    assert ds["member"].values.tolist() == [m["name"] for m in MEMBERS]
    assert (ds["status"].values == "completed").all()
    singles = {}
    for m in MEMBERS:
        singles[m["name"]] = single_run(tmp_path, m)
        assert_equals_single_run(ds, m["name"], singles[m["name"]])
    # The members differ, so equal tables show the overrides reached the workers.
    shortage = {n: r.shortage().sum().sum() for n, r in singles.items()}
    assert len(set(shortage.values())) == len(shortage)
    for n, r in singles.items():
        row = ens.summary.loc[n]
        for demand, total in r.shortage().sum().items():
            assert row[f"total shortage: {demand}"] == total
            assert row[f"reliability: {demand}"] == (r.shortage()[demand] <= 0).mean()
        for reservoir, end in r.storage().iloc[-1].items():
            assert row[f"end storage: {reservoir}"] == end
            assert ds["end_storage"].sel(member=n, node=reservoir) == end


def test_the_command_through_a_scheduler_address_writes_the_same_netcdf(tmp_path, cluster, client, fluvix_cmd):
    tutorial_copy(tmp_path)
    write_traces(tmp_path, {"dry": 0.6, "wet": 1.3})
    path = write_scenarios(tmp_path, MEMBERS)
    out = tmp_path / "ensemble.nc"
    p = subprocess.run([fluvix_cmd, "ensemble", path, "--out", str(out), "--scheduler", cluster.scheduler_address,
                        "--members", "dry,narrow pipeline", "--no-progress"], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    assert "2 of 2 members completed" in p.stdout
    assert [f for f in os.listdir(tmp_path) if f.endswith(".partial")] == []
    expected = ensemble.run(path, client=client, members=["dry", "narrow pipeline"], progress=False).dataset
    with ensemble.open_dataset(out) as written:
        assert written["member"].values.tolist() == ["dry", "narrow pipeline"]
        xr.testing.assert_equal(written.drop_vars(["status", "reason"]), expected.drop_vars(["status", "reason"]))
        assert written["shortage"].attrs["units"] == "acre_foot"
        assert written["storage_end"].attrs["cell_methods"] == "time: point"
        assert written.attrs["Conventions"].startswith("CF-")


# Members that fail when they run, each beside members that complete.
FAILING = [
    ("infeasible", {"links": {"Upper River to High Lake": {"maxConstant": 100}}}, "infeasible time step"),
]


@pytest.mark.parametrize("name,overrides,reason", FAILING)
def test_a_failing_member_is_reported_and_the_others_complete(tmp_path, client, fluvix_cmd, name, overrides, reason):
    tutorial_copy(tmp_path)
    members = [{"name": "base"}, dict(overrides, name=name), {"name": "wetland first",
                                                              "nodes": {"Wetland": {"demr": [20]}}}]
    path = write_scenarios(tmp_path, members)
    ens = ensemble.run(path, client=client, progress=False)
    assert list(ens.failures) == [name]
    with pytest.raises(fluvix.FluvixError) as single:
        single_run(tmp_path, members[1])
    assert ens.failures[name] == str(single.value)
    assert reason in ens.failures[name]
    ds = ens.dataset
    assert ds["status"].values.tolist() == ["completed", "failed", "completed"]
    assert np.isnan(ds["shortage"].sel(member=name)).all()
    for m in (members[0], members[2]):
        assert_equals_single_run(ds, m["name"], single_run(tmp_path, m))


def test_the_command_reports_a_failing_member_and_still_writes_the_others(tmp_path, cluster, fluvix_cmd):
    tutorial_copy(tmp_path)
    path = write_scenarios(tmp_path, [{"name": "base"}, dict(FAILING[0][1], name="infeasible")])
    out = tmp_path / "ensemble.nc"
    p = subprocess.run([fluvix_cmd, "ensemble", path, "--out", str(out), "--scheduler", cluster.scheduler_address],
                       capture_output=True, text=True)
    assert p.returncode == 1
    assert "1 of 2 members completed" in p.stdout
    assert "fluvix: member 'infeasible' failed: " in p.stderr
    with ensemble.open_dataset(out) as written:
        assert written["status"].values.tolist() == ["completed", "failed"]
        assert "infeasible time step" in str(written["reason"].sel(member="infeasible").values)


def test_a_worker_with_two_threads_still_runs_one_member_at_a_time(tmp_path):
    # The engine's state is process-wide: two members at once in one process would collide.
    tutorial_copy(tmp_path)
    path = write_scenarios(tmp_path, MEMBERS[1:3] + [{"name": "base"}])
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=True, dashboard_address=":0") as c, \
            distributed.Client(c) as two_threads:
        ens = ensemble.run(path, client=two_threads, progress=False)
    assert ens.failures == {}
    for m in MEMBERS[1:3] + [{"name": "base"}]:
        assert_equals_single_run(ens.dataset, m["name"], single_run(tmp_path, m))


class NoRuns:
    """A client that fails the test when anything is sent to it."""

    def submit(self, *args, **kwargs):
        raise AssertionError("a member was sent to run")


def model_error(folder, section, target, field, value):
    """The model file's own message for the same bad value, without its location."""
    model = fluvix.load(os.path.join(folder, "tutorial.json"))
    obj = model.node(target) if section == "nodes" else model.link(target)
    with pytest.raises(fluvix.ModelFileError) as e:
        obj[field] = value
    return [x.split(": ", 1)[1] for x in e.value.errors]


# A bad scenario file: what is wrong, where the error points, and (for a bad value) the override
# whose model-file message it must carry.
GOOD = {"name": "base"}
BAD_SCENARIOS = [
    ("value out of range", [GOOD, {"name": "b", "nodes": {"Wetland": {"demr": [123456]}}}],
     "/members/1/nodes/Wetland/demr/0", ("nodes", "Wetland", "demr", [123456])),
    ("wrong type", [GOOD, {"name": "b", "links": {"City Pipeline": {"maxConstant": "wide"}}}],
     "/members/1/links/City Pipeline/maxConstant", ("links", "City Pipeline", "maxConstant", "wide")),
    ("unknown field", [GOOD, {"name": "b", "nodes": {"City": {"demrr": [3]}}}],
     "/members/1/nodes/City/demrr", ("nodes", "City", "demrr", [3])),
    ("missing CSV column", [GOOD, {"name": "b", "nodes": {TRACE: trace("nope")}}],
     "/members/1/nodes/Upper River/adaInflowsM", None),
    ("unknown node", [GOOD, {"name": "b", "nodes": {"Atlantis": {"demr": [3]}}}], "/members/1/nodes/Atlantis", None),
    ("a name with a slash", [GOOD, {"name": "b", "links": {"a/b~c": {"maxConstant": 1}}}], "/members/1/links/a~1b~0c",
     None),
    ("structure", [GOOD, {"name": "b", "nodes": {"City": {"type": "Reservoir"}}}], "/members/1/nodes/City/type",
     None),
    ("duplicate name", [GOOD, {"name": "base"}], "/members/1/name", None),
    ("NUL in a name", [GOOD, {"name": "a\u0000wet"}], "/members/1/name", None),
    ("C1 control in a name", [GOOD, {"name": "wet\u0085"}], "/members/1/name", None),
    ("member field", [GOOD, {"name": "b", "time": {"endingDate": "1995-01-01"}}], "/members/1/time", None),
    ("no members", [], "/members", None),
]


@pytest.mark.parametrize("what,members,pointer,value", BAD_SCENARIOS, ids=[c[0] for c in BAD_SCENARIOS])
def test_a_bad_scenario_file_gives_a_located_error_before_any_run(tmp_path, what, members, pointer, value):
    tutorial_copy(tmp_path)
    write_traces(tmp_path, {"dry": 0.6})
    path = write_scenarios(tmp_path, members)
    out = tmp_path / "ensemble.nc"
    with pytest.raises(ensemble.ScenarioError) as raised:
        ensemble.run(path, out=out, client=NoRuns(), progress=False)
    located = [e for e in raised.value.errors if e.startswith(f"{path}:{pointer}: ") or
               e.startswith(f"{path}:{pointer}/")]
    assert located, raised.value.errors
    if value is not None:
        expected = model_error(tmp_path, *value)
        assert [e.split(": ", 1)[1] for e in located] == expected
    assert not out.exists()


def test_member_names_with_control_characters_are_refused_each_by_place(tmp_path):
    # Cut at the NUL, both would label the same netCDF member 'a'.
    tutorial_copy(tmp_path)
    path = write_scenarios(tmp_path, [{"name": "a\u0000wet", "nodes": {"Wetland": {"demr": [20]}}},
                                      {"name": "a\u0000base"}, {"name": "tab\tbed"}, {"name": "del\u007f"}])
    out = tmp_path / "ensemble.nc"
    with pytest.raises(ensemble.ScenarioError) as raised:
        ensemble.run(path, out=out, client=NoRuns(), progress=False)
    assert raised.value.errors == [
        f"{path}:/members/0/name: the name 'a\\u0000wet' holds the control character U+0000, which no name may hold",
        f"{path}:/members/1/name: the name 'a\\u0000base' holds the control character U+0000, which no name may hold",
        f"{path}:/members/2/name: the name 'tab\\u0009bed' holds the control character U+0009, which no name may hold",
        f"{path}:/members/3/name: the name 'del\\u007f' holds the control character U+007F, which no name may hold",
    ]
    assert not out.exists()


def test_bad_top_fields_and_unknown_members_are_located(tmp_path):
    tutorial_copy(tmp_path)
    path = write_scenarios(tmp_path, [GOOD], formatVersion=2, extra=1)
    with pytest.raises(ensemble.ScenarioError) as raised:
        ensemble.run(path, client=NoRuns())
    assert sorted(e[len(path) + 1:].split(":")[0] for e in raised.value.errors) == ["/extra", "/formatVersion"]
    path = write_scenarios(tmp_path, [GOOD])
    with pytest.raises(ensemble.ScenarioError, match=r":/members: no member is named 'other'"):
        ensemble.run(path, client=NoRuns(), members=["base", "other"])


def test_the_command_refuses_a_bad_file_and_an_output_over_an_input(tmp_path, fluvix_cmd):
    tutorial_copy(tmp_path)
    write_traces(tmp_path, {"dry": 0.6})
    bad = write_scenarios(tmp_path, [{"name": "b", "nodes": {"Wetland": {"demr": [123456]}}}], name="bad.json")
    p = subprocess.run([fluvix_cmd, "ensemble", bad, "--out", str(tmp_path / "r.nc")], capture_output=True, text=True)
    assert p.returncode == 1
    assert f"{bad}:/members/0/nodes/Wetland/demr/0: " in p.stderr
    assert "no member was run" in p.stderr
    assert not (tmp_path / "r.nc").exists()
    good = write_scenarios(tmp_path, [{"name": "dry", "nodes": {TRACE: trace("dry")}}])
    for target in ("traces.csv", "tutorial-inflows.csv", "tutorial.json", "scenarios.json"):
        before = (tmp_path / target).read_bytes()
        p = subprocess.run([fluvix_cmd, "ensemble", good, "--out", str(tmp_path / target)], capture_output=True,
                           text=True)
        assert p.returncode == 1
        assert "the output file is an input of the ensemble" in p.stderr
        assert (tmp_path / target).read_bytes() == before


def test_options_that_would_do_nothing_are_refused_or_warned_about(tmp_path, cluster, client, fluvix_cmd):
    tutorial_copy(tmp_path)
    path = write_scenarios(tmp_path, [{"name": "base"}])
    # A local cluster's size means nothing beside a scheduler's own workers.
    with pytest.raises(ValueError, match="workers sets the size of a local cluster"):
        ensemble.run(path, client=client, workers=2, progress=False)
    p = subprocess.run([fluvix_cmd, "ensemble", path, "--out", str(tmp_path / "a.nc"), "--scheduler",
                        cluster.scheduler_address, "--workers", "2"], capture_output=True, text=True)
    assert p.returncode == 1
    assert "fluvix: error: workers sets the size of a local cluster" in p.stderr
    assert not (tmp_path / "a.nc").exists()
    # A variable that names no result column keeps nothing: said, not silently dropped.
    with pytest.warns(UserWarning, match="no result column is named 'shortfall'"):
        ens = ensemble.run(path, client=client, variables=["shortage", "shortfall"], progress=False)
    assert "shortage" in ens.dataset
    p = subprocess.run([fluvix_cmd, "ensemble", path, "--out", str(tmp_path / "b.nc"), "--scheduler",
                        cluster.scheduler_address, "--variables", "shortage,shortfall"], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    assert "fluvix: warning: no result column is named 'shortfall'" in p.stderr


@pytest.mark.parametrize("kind", ["pipe", "device", "folder"])
def test_the_results_are_not_written_over_a_device_a_pipe_or_a_folder(tmp_path, fluvix_cmd, kind):
    tutorial_copy(tmp_path)
    path = write_scenarios(tmp_path, [{"name": "base"}])
    out = tmp_path / "r.nc"
    if not make_special(out, kind):
        pytest.skip(f"this user may not make a {kind}")
    p = subprocess.run([fluvix_cmd, "ensemble", path, "--out", str(out)], capture_output=True, text=True,
                       timeout=120)
    assert p.returncode == 1
    assert p.stderr == special_refusal(out, kind)
    assert kind_of(out) == kind
    with pytest.raises(fluvix.FluvixError, match="not a regular file"):
        ensemble.run(path, out=out, client=NoRuns(), progress=False)
    assert kind_of(out) == kind
    assert sorted(os.listdir(tmp_path)) == sorted(["r.nc", "scenarios.json", "tutorial.json", "tutorial-inflows.csv",
                                                   "tutorial-traces.csv"])


def test_two_ensembles_do_not_write_one_file_at_once(tmp_path, cluster, fluvix_cmd):
    tutorial_copy(tmp_path)
    path = write_scenarios(tmp_path, [{"name": "base"}])
    out = tmp_path / "r.nc"
    command = [fluvix_cmd, "ensemble", path, "--out", str(out), "--scheduler", cluster.scheduler_address,
               "--no-progress"]
    # An ensemble that is writing r.nc holds its lock, as a run holds its tables'.
    with open(str(out) + ".lock", "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        held.write("4242\n")
        held.flush()
        p = subprocess.run(command, capture_output=True, text=True)
        assert p.returncode == 1
        assert p.stderr == f"fluvix: error: another ensemble (process 4242) is writing {out} (lock r.nc.lock); " \
                           "wait for it to end, or write elsewhere with --out\n"
        assert not out.exists()
    # The lock a stopped ensemble left holds nothing: the next one takes it over and removes it.
    p = subprocess.run(command, capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    assert out.exists()
    assert not os.path.exists(str(out) + ".lock")


def live_processes_of_group(group):
    """The processes of a process group that are not zombies (a zombie writes nothing)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        state, _, pgrp = text[text.rindex(")") + 2:].split()[:3]
        if int(pgrp) == group and state != "Z":
            found.append(int(entry))
    return found


def runner_with_workers(command_pid, workers, timeout=120):
    """The ensemble runner the command started, once the runner and its workers are up."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with open(f"/proc/{command_pid}/task/{command_pid}/children") as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            children = []
        for child in children:
            if len(live_processes_of_group(child)) >= 1 + workers:
                return child
        time.sleep(0.1)
    raise AssertionError("the ensemble runner and its workers did not start")


# Who is sent the signal, which one, the exit status and the line the command ends with.
STOPS = [
    ("the command is stopped", "command", signal.SIGTERM, 143,
     "fluvix: error: stopped by signal 15 (Terminated); the ensemble runner was stopped with it; OUT is not written\n"),
    ("the command is interrupted", "command", signal.SIGINT, 130,
     "fluvix: error: stopped by signal 2 (Interrupt); the ensemble runner was stopped with it; OUT is not written\n"),
    # Killed outright, the command passes nothing on: the runner is stopped with it all the same.
    ("the command is killed", "command", signal.SIGKILL, -signal.SIGKILL, None),
    ("the runner is killed", "runner", signal.SIGKILL, 137,
     "fluvix: error: the ensemble runner (python3 -m fluvix.ensemble) was stopped by signal 9 (Killed); "
     "OUT is not written\n"),
]


@pytest.mark.parametrize("what,target,sig,status,said", STOPS, ids=[s[0] for s in STOPS])
def test_a_stopped_ensemble_stops_its_workers_and_writes_nothing(tmp_path, fluvix_cmd, what, target, sig, status,
                                                                  said):
    # Members of about a second each: the two workers are busy for many seconds when the signal comes.
    generate(tmp_path, "--nodes", "1000", "--years", "10", name="big.json")
    doc = {"formatVersion": 1, "model": "big.json",
           "members": [{"name": f"m{k}", "settings": {"maxit": 50 + k}} for k in range(30)]}
    path = tmp_path / "slow.json"
    path.write_text(json.dumps(doc))
    out = tmp_path / "r.nc"
    out.write_bytes(b"an earlier ensemble's file")
    p = subprocess.Popen([fluvix_cmd, "ensemble", str(path), "--out", str(out), "--workers", "2", "--no-progress"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        runner = runner_with_workers(p.pid, 2)
        time.sleep(1)
        os.kill(p.pid if target == "command" else runner, sig)
        _, err = p.communicate(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
    assert p.returncode == status, err
    if said is None:
        end = time.monotonic() + 60
        while live_processes_of_group(runner) and time.monotonic() < end:
            time.sleep(0.2)
    else:
        assert err.endswith(said.replace("OUT", str(out))), err
    # The command has waited for the runner and its workers: none is left to write later.
    assert live_processes_of_group(runner) == []
    assert out.read_bytes() == b"an earlier ensemble's file"
    # A command killed outright cannot remove its lock file; it holds nothing (see the lock's test).
    left = sorted(os.listdir(tmp_path))
    assert left == sorted(["big.json", "r.nc", "slow.json"] + (["r.nc.lock"] if said is None else []))


def udunits_knows(units):
    # UDUNITS-2 converts a unit it knows into itself; for an unknown one it says so and fails.
    p = subprocess.run(["udunits2", "-H", units, "-W", units], stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return p.returncode == 0


# How each kind of result is measured over a step, and its unit, in the tutorial (AF, English units).
CF_VARIABLES = [
    ("shortage", "time: sum", "acre_foot"),
    ("inflow", "time: sum", "acre_foot"),
    ("flow", "time: sum", "acre_foot"),
    ("storage_end", "time: point", "acre_foot"),
    ("storage_start", "time: point", "acre_foot"),
    ("power", "time: mean", "kW"),
    ("head", "time: mean", "ft"),
    ("end_elevation", "time: point", "ft"),
]


def test_the_netcdf_file_follows_the_cf_conventions(tmp_path, client):
    netCDF4 = pytest.importorskip("netCDF4")
    model = fluvix.load(tutorial_copy(tmp_path))
    path = write_scenarios(tmp_path, MEMBERS[1:3])
    out = tmp_path / "ensemble.nc"
    ensemble.run(path, out=out, client=client, progress=False).dataset.close()
    with netCDF4.Dataset(out) as nc:
        nc.set_auto_mask(False)
        assert nc.Conventions == "CF-1.8"
        # Coordinate variables are numeric: the names are labels (auxiliary coordinates).
        for dim in nc.dimensions:
            if dim in nc.variables:
                assert nc.variables[dim].dtype.kind in "fiu", dim
        assert list(nc["member_name"][:]) == [m["name"] for m in MEMBERS[1:3]]
        # The model's own objects only, by the names of the model file.
        assert list(nc["node_name"][:]) == [n.name for n in model.nodes]
        assert list(nc["link_name"][:]) == [l.name for l in model.links]

        time = nc["time"]
        assert (time.standard_name, time.axis, time.bounds) == ("time", "T", "time_bnds")
        assert time.units.startswith("days since ")
        starts = netCDF4.num2date(time[:], time.units, time.calendar, only_use_cftime_datetimes=False,
                                  only_use_python_datetimes=True)
        bounds = netCDF4.num2date(nc["time_bnds"][:], time.units, time.calendar, only_use_cftime_datetimes=False,
                                  only_use_python_datetimes=True)
        assert nc["time_bnds"].dimensions == ("time", "nv")
        assert (bounds[:, 0] == starts).all() and (bounds[:-1, 1] == starts[1:]).all()
        # The tutorial runs monthly from 1990-01-01 to 2000-01-01.
        assert str(starts[0]) == "1990-01-01 00:00:00" and str(bounds[-1, 1]) == "2000-01-01 00:00:00"
        assert udunits_knows(time.units)

        for name, method, units in CF_VARIABLES:
            v = nc[name]
            assert (v.cell_methods, v.units) == (method, units), name
        words = {"acre_foot": "acre-feet", "kW": "kilowatts", "ft": "feet"}
        for name, v in nc.variables.items():
            attrs = v.ncattrs()
            if "units" in attrs:
                assert udunits_knows(v.units), f"{name}: {v.units}"
                if v.units in words:
                    assert words[v.units] in v.long_name, name
            if "cell_methods" in attrs:
                assert v.cell_methods in ("time: sum", "time: point", "time: mean"), name
            for coord in (v.coordinates.split() if "coordinates" in attrs else []):
                assert coord in nc.variables, f"{name}: {coord}"
            if v.dimensions[1:2] == ("time",) and v.dtype.kind == "f":
                assert "long_name" in attrs and ("units" in attrs or name in ("lo", "hi")), name


@pytest.mark.parametrize("kind", ["Monthly", "Weekly", "Daily", "TenDays", "FiveDays"])
def test_time_bounds_end_each_step_where_the_engine_starts_the_next(tmp_path, kind):
    model = fluvix.load(generate(tmp_path, "--nodes", "12", "--years", "1", "--timestep", kind))
    dates = model.run().nodes["date"].drop_duplicates().to_numpy()
    assert len(dates) >= 12
    # Each step alone: its end comes from the step's length, not from the next step.
    ends = [ensemble.time_bounds(dates[i:i + 1], kind)[0, 1] for i in range(len(dates) - 1)]
    np.testing.assert_array_equal(np.array(ends, dtype="datetime64[ns]"), dates[1:])


def test_names_that_tables_quote_or_guard_keep_their_own_text(tmp_path, client):
    # A comma and quotes make the table quote a name; a leading '=' or '-' gets a spreadsheet's
    # guard. The Dataset holds the names as the model file has them, beside the same values.
    names = {"City": "=City", "Farms": "-Farms, \"the valley\"", "Low Lake": "Low, Lake"}

    def rename(doc):
        for n in doc["nodes"]:
            n["name"] = names.get(n["name"], n["name"])
        for l in doc["links"]:
            l["from"], l["to"] = names.get(l["from"], l["from"]), names.get(l["to"], l["to"])
            l["name"] = "@" + l["name"] if l["name"] == "Farm Canal" else l["name"]

    model = fluvix.load(tutorial_copy(tmp_path, rename))
    path = write_scenarios(tmp_path, [{"name": "base"}, {"name": "city first", "nodes": {"=City": {"demr": [1]}}}])
    for out in (None, tmp_path / "ensemble.nc"):
        ens = ensemble.run(path, out=out, client=client, progress=False)
        ds = ens.dataset
        assert ds["node"].values.tolist() == [n.name for n in model.nodes]
        assert ds["link"].values.tolist() == [l.name for l in model.links]
        assert ds["link_from"].values.tolist() == [l["from"] for l in model.links]
        single = model.run()
        for dim, table in (("node", single.nodes), ("link", single.links)):
            for c in ("shortage", "storage_end") if dim == "node" else ("flow",):
                np.testing.assert_array_equal(member_table(ds, "base", dim, c), table[c].to_numpy(dtype=float))
        assert ens.summary.loc["base", "total shortage: =City"] == single.shortage()["'=City"].sum()
        ds.close()


HEADER = "date,step,node,name,type,shortage\n"
# Tables a member's run could leave damaged, and the line the reader names.
DAMAGED_TABLES = [
    ("a cut last row", HEADER + "2000-01-01,0,1,A,demand,5\n2000-01-01,0,2,B,demand,", "line 3: the last row is cut off"),
    ("other objects in a step", HEADER + "2000-01-01,0,1,A,demand,5\n2000-02-01,1,1,B,demand,5\n",
     "line 3: step 1 does not list the same objects as step 0"),
    ("a missing row", HEADER + "2000-01-01,0,1,A,demand,5\n2000-01-01,0,2,B,demand,5\n2000-02-01,1,1,A,demand,5\n",
     "line 4: the last step has fewer rows than the first"),
    ("a field too many", HEADER + "2000-01-01,0,1,A,demand,5,7\n", "line 2: the row has more fields than the header"),
    ("text for a number", HEADER + "2000-01-01,0,1,A,demand,five\n", "line 2: 'five' is not a number"),
]


@pytest.mark.parametrize("what,text,said", DAMAGED_TABLES, ids=[c[0] for c in DAMAGED_TABLES])
def test_a_damaged_table_is_refused_with_its_line(tmp_path, what, text, said):
    path = tmp_path / "t_nodes.csv"
    path.write_text(text)
    with pytest.raises(RuntimeError, match=f"^{path}: {said}"):
        fluvix._fluvix.read_table(str(path), sorted(ensemble._KEYS))


def test_the_table_reader_reads_quoted_names_and_empty_cells():
    # Checked beside what pandas reads of the same table.
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "t_nodes.csv")
        with open(path, "w") as f:
            f.write(HEADER + '2000-01-01,0,1,"a, ""b""",demand,1.25\n2000-01-01,0,2,\'=c,sink,\n'
                    '2000-02-01,1,1,"a, ""b""",demand,-3e2\n2000-02-01,1,2,\'=c,sink,\n')
        got = fluvix._fluvix.read_table(path, sorted(ensemble._KEYS))
        table = pd.read_csv(path, keep_default_na=False, na_values=[""])
    assert got["dates"] == ["2000-01-01", "2000-02-01"]
    assert got["text"]["name"] == table["name"].iloc[:2].tolist() == ['a, "b"', "'=c"]
    np.testing.assert_array_equal(got["values"]["shortage"], table["shortage"].to_numpy().reshape(2, 2))


def test_a_basin_without_links_gathers_every_member(tmp_path, client):
    def lake_alone(doc):
        doc["nodes"] = [n for n in doc["nodes"] if n["name"] == "High Lake"]
        doc["links"] = []

    tutorial_copy(tmp_path, lake_alone)
    path = write_scenarios(tmp_path, [{"name": "a"}, {"name": "b", "settings": {"accuracy": 1}}])
    ens = ensemble.run(path, out=tmp_path / "e.nc", client=client, progress=False)
    assert ens.failures == {}
    assert (ens.dataset.sizes["link"], ens.dataset.sizes["node"]) == (0, 1)
    assert not np.isnan(ens.dataset["storage_end"]).any()
    ens.dataset.close()
