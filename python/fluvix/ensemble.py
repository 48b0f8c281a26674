"""Scenario ensembles: many runs of one basin on Dask, gathered into one xarray Dataset.

    import fluvix.ensemble
    ens = fluvix.ensemble.run("scenarios.json", out="results.nc", workers=4)
    ens.dataset["shortage"].sel(node="City").sum("time")
    ens.summary

A scenario file names a base model file and its members, each a name and overrides of the model
file's fields (docs/ensembles.md). Every override is checked as the model file checks it before
any member runs. Each member runs on a thread of a Dask worker process (threads_per_worker members
at once per process, each run keeping its state to itself); a member that fails is reported with
its reason and the others go on.
"""

import argparse
import copy
import datetime
import json
import os
import sys
import uuid
import warnings

import numpy as np
import pandas as pd

from ._errors import FluvixError, ModelFileError
from ._model import _STRUCTURAL, load, run_text
from ._output import refuse_output, write_atomically

FORMAT_VERSION = 1
_TOP_FIELDS = {"$schema", "$comment", "formatVersion", "model", "members"}
_MEMBER_FIELDS = {"$comment", "name", "nodes", "links", "settings"}

# Columns that identify a row rather than hold a result.
_KEYS = {"date", "step", "name", "node", "link", "type", "from", "to", "kind", "mother"}

# How each result column is measured: a volume over the step (flows), a volume at an instant, or
# something else; the rest are volumes over the step.
_AT_AN_INSTANT = {"storage_start": "start", "storage_end": "end", "storage_target": "end", "in_transit": "end",
                  "storage_left": "end", "end_elevation": "end"}
_OTHER_UNITS = {"cost": "1", "lo": None, "hi": None, "hydrologic_state": "1", "power": "kW",
                "head": "length", "mean_elevation": "length", "end_elevation": "length"}


class ScenarioError(ModelFileError):
    """A scenario file that cannot be run: `errors` lists each problem as "FILE:POINTER: message",
    the pointer leading into the scenario file."""


def _pointer(*parts):
    return "".join("/" + str(p).replace("~", "~0").replace("/", "~1") for p in parts)


class Member:
    """A member ready to run: its name and its model as the model-file layer writes it (every
    series inline, so a worker needs no file of ours)."""

    def __init__(self, name, text, file_name):
        self.name = name
        self.text = text
        self.file_name = file_name


class Scenarios:
    """A checked scenario file: the base model and the members, in the file's order."""

    def __init__(self, path, model, members, inputs):
        self.path = path
        self.model = model
        self.members = members
        self.inputs = inputs  # every file the ensemble reads, so that no output replaces one


def _csv_files(value, base):
    found = []
    if isinstance(value, dict):
        if isinstance(value.get("csv"), str):
            found.append(os.path.normpath(os.path.join(base, value["csv"])))
        for v in value.values():
            found += _csv_files(v, base)
    elif isinstance(value, list):
        for v in value:
            found += _csv_files(v, base)
    return found


def _relocate_csv(value, scenario_dir, model_dir):
    # CSV paths of an override are relative to the scenario file; the model reads them from its folder.
    if isinstance(value, dict):
        value = dict(value)
        if isinstance(value.get("csv"), str) and not os.path.isabs(value["csv"]):
            value["csv"] = os.path.relpath(os.path.join(scenario_dir, value["csv"]), model_dir)
        return {k: (_relocate_csv(v, scenario_dir, model_dir) if k != "csv" else v) for k, v in value.items()}
    if isinstance(value, list):
        return [_relocate_csv(v, scenario_dir, model_dir) for v in value]
    return value


def _is_control(ch):
    code = ord(ch)
    return code < 0x20 or 0x7F <= code <= 0x9F


def _control_character(name):
    # A member name labels the netCDF member coordinate, whose strings end at a NUL, and the lines
    # of the summary: "U+0000" for the first control character (C0, DEL, C1), else "".
    for ch in name:
        if _is_control(ch):
            return f"U+{ord(ch):04X}"
    return ""


def _visible(name):
    # Quoted as the model file's messages quote names, control characters escaped.
    return "'" + "".join(f"\\u{ord(c):04x}" if _is_control(c) else c for c in name) + "'"


def _located(errors, model, model_pointer, scenario_path, scenario_pointer):
    # The model file's errors name its own pointers: those of the changed field become the
    # override's place in the scenario file; others keep the model's place after it.
    out = []
    for e in errors:
        rest = e[len(model.path) + 1:] if e.startswith(model.path + ":") else e
        where, _, message = rest.partition(": ")
        if model_pointer and (where == model_pointer or where.startswith(model_pointer + "/")):
            out.append(f"{scenario_path}:{scenario_pointer}{where[len(model_pointer):]}: {message}")
        else:
            out.append(f"{scenario_path}:{scenario_pointer}: {model.path}:{rest}")
    return out


def _apply(model, section, target, fields, scenario, here, errors, scenario_dir):
    if not isinstance(fields, dict):
        errors.append(f"{scenario}:{here}: the overrides of {section[:-1]} {target!r} must be an object of fields")
        return
    try:
        obj = model.node(target) if section == "nodes" else model.link(target)
    except KeyError:
        errors.append(f"{scenario}:{here}: the model has no {section[:-1]} named {target!r}")
        return
    for field, value in fields.items():
        at = here + _pointer(field)
        if field in _STRUCTURAL:
            errors.append(f"{scenario}:{at}: '{field}' is part of the network's structure; "
                          "an ensemble member can change settings, not the network")
            continue
        try:
            obj[field] = _relocate_csv(value, scenario_dir, model._base)
        except ModelFileError as e:
            errors += _located(e.errors, model, f"{obj.pointer}/{field}", scenario, at)


def load_scenarios(path, members=None, allow_outside_paths=False):
    """Reads and checks a scenario file, every member's overrides as the model file checks them,
    and gives the members ready to run (only those named in `members`, when given). Raises
    ScenarioError with every problem found, located by JSON pointer in the scenario file."""
    path = os.path.abspath(os.fspath(path))
    scenario_dir = os.path.dirname(path)
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except OSError as e:
        raise ScenarioError([f"{path}: cannot read the scenario file: {e.strerror}"]) from None
    except json.JSONDecodeError as e:
        raise ScenarioError([f"{path}: line {e.lineno} column {e.colno}: not JSON: {e.msg}"]) from None
    if not isinstance(doc, dict):
        raise ScenarioError([f"{path}: the scenario file must hold a JSON object"])
    errors = [f"{path}:{_pointer(k)}: unknown field '{k}'" for k in doc if k not in _TOP_FIELDS]
    if doc.get("formatVersion") != FORMAT_VERSION:
        errors.append(f"{path}:/formatVersion: formatVersion must be {FORMAT_VERSION}")
    if not isinstance(doc.get("model"), str) or not doc["model"]:
        errors.append(f"{path}:/model: the base model file (a path relative to the scenario file) is missing")
    listed = doc.get("members")
    if not isinstance(listed, list) or not listed:
        errors.append(f"{path}:/members: a list of one or more members is missing")
        listed = []
    if errors:
        raise ScenarioError(errors)

    model_path = os.path.join(scenario_dir, doc["model"])
    try:
        base = load(model_path, allow_outside_paths=allow_outside_paths)
    except ModelFileError as e:
        raise ScenarioError([f"{path}:/model: the base model file does not load"] + e.errors) from None
    inputs = [path, base.path] + _csv_files(base._doc, base._base)

    ready, names = [], {}
    for i, m in enumerate(listed):
        here = _pointer("members", i)
        if not isinstance(m, dict):
            errors.append(f"{path}:{here}: a member must be an object with a name and overrides")
            continue
        errors += [f"{path}:{here}{_pointer(k)}: unknown field '{k}'" for k in m if k not in _MEMBER_FIELDS]
        name = m.get("name")
        if not isinstance(name, str) or not name:
            errors.append(f"{path}:{here}/name: a member needs a name")
            continue
        control = _control_character(name)
        if control:
            errors.append(f"{path}:{here}/name: the name {_visible(name)} holds the control character "
                          f"{control}, which no name may hold")
            continue
        if name in names:
            errors.append(f"{path}:{here}/name: the name {name!r} is taken by member {names[name]}")
            continue
        names[name] = i
        if members is not None and name not in members:
            continue
        model = copy.copy(base)
        model._doc = copy.deepcopy(base._doc)
        for section in ("nodes", "links"):
            targets = m.get(section, {})
            if not isinstance(targets, dict):
                errors.append(f"{path}:{here}/{section}: must be an object of {section} by name")
                continue
            for target, fields in targets.items():
                _apply(model, section, target, fields, path, here + _pointer(section, target), errors,
                       scenario_dir)
        settings = m.get("settings", {})
        if not isinstance(settings, dict):
            errors.append(f"{path}:{here}/settings: must be an object of settings")
            settings = {}
        for field, value in settings.items():
            try:
                model.set("settings", field, value)
            except ModelFileError as e:
                errors += _located(e.errors, model, f"/settings/{field}", path, here + _pointer("settings", field))
        inputs += _csv_files({k: m.get(k) for k in ("nodes", "links", "settings")}, scenario_dir)
        ready.append((name, model))
    if members is not None:
        errors += [f"{path}:/members: no member is named {n!r}" for n in members if n not in names]
    if errors:
        raise ScenarioError(errors)

    out = []
    for name, model in ready:
        try:
            out.append(Member(name, model.text(), os.path.basename(base.path)))
        except ModelFileError as e:
            errors += _located(e.errors, model, "", path, _pointer("members", names[name]))
    if errors:
        raise ScenarioError(errors)
    return Scenarios(path, base, out, inputs)


def _object_arrays(table, key):
    # The tables hold the same objects in the same order at every step.
    steps = table["step"].nunique()
    n = len(table) // steps if steps else 0
    first = table.iloc[:n]
    if steps * n != len(table) or not (table["name"].to_numpy().reshape(steps, n) == first["name"].to_numpy()).all():
        raise FluvixError(f"the {key} table does not hold the same {key}s at every step")
    return steps, n, first


def _summary_of(results):
    shortage = results.shortage()
    storage = results.storage()
    return {
        "total shortage": shortage.sum().to_dict(),
        "reliability": (shortage <= 0).mean().to_dict(),
        "end storage": (storage.iloc[-1].to_dict() if len(storage) else {}),
    }


def run_member(member, variables=None, back_routing=False):
    """Runs one member (in a worker): ("completed", arrays) or ("failed", reason)."""
    # Each run keeps its state to itself: a worker's threads run members side by side.
    try:
        results = run_text(member.text, member.file_name, back_routing)
    except FluvixError as e:
        return "failed", str(e) or type(e).__name__
    out = {"summary": _summary_of(results), "nodes": {}, "links": {}}
    for key, table in (("node", results.nodes), ("link", results.links)):
        steps, n, first = _object_arrays(table, key)
        part = out[key + "s"]
        part["dates"] = table["date"].to_numpy()[::n] if n else np.array([], dtype="datetime64[ns]")
        part["names"] = first["name"].tolist()
        part["attributes"] = {c: first[c].tolist() for c in ("type", "from", "to", "kind") if c in first}
        part["values"] = {}
        for c in table.columns:
            if c in _KEYS or (variables is not None and c not in variables):
                continue
            part["values"][c] = table[c].to_numpy(dtype=np.float64).reshape(steps, n)
    return "completed", out


class EnsembleResults:
    """What an ensemble gave: `dataset` (xarray: members x time x object, and the summary
    variables), `summary` (a DataFrame, a row per member) and `failures` (member name -> reason)."""

    def __init__(self, dataset, summary, failures):
        self.dataset = dataset
        self.summary = summary
        self.failures = failures


def _attrs(column, units_label, length):
    units = _OTHER_UNITS.get(column, units_label)
    if units == "length":
        units = length
    attrs = {"long_name": column.replace("_", " ")}
    if units:
        attrs["units"] = units
    if column in _AT_AN_INSTANT:
        attrs["cell_methods"] = "time: point"
        attrs["comment"] = f"at the {_AT_AN_INSTANT[column]} of the step"
    elif units == units_label:
        attrs["cell_methods"] = "time: sum"
        attrs["comment"] = "volume over the step"
    return attrs


def _dataset(scenarios, names, outcomes, variables):
    import xarray as xr

    done = {n: o for n, (status, o) in outcomes.items() if status == "completed"}
    failures = {n: o for n, (status, o) in outcomes.items() if status != "completed"}
    # Members whose tables differ in steps or objects from the first cannot share its axes.
    first = next(iter(done.values()), None)
    for n, o in list(done.items()):
        for key in ("nodes", "links"):
            if (o[key]["names"] != first[key]["names"] or len(o[key]["dates"]) != len(first[key]["dates"])
                    or (o[key]["dates"] != first[key]["dates"]).any()):
                failures[n] = f"its results hold other steps or {key} than member {next(iter(done))!r}'s"
                del done[n]
                break

    settings = scenarios.model.settings
    units_label = settings.get("defaultStorageUnits") or settings.get("defaultFlowUnits") or "model volume units"
    length = "m" if settings.get("iut", 0) == 1 else "ft"
    data, coords = {}, {"member": names}
    status = ["completed" if n in done else "failed" for n in names]
    data["status"] = ("member", np.array(status, dtype=object))
    data["reason"] = ("member", np.array([failures.get(n, "") for n in names], dtype=object))
    summary = pd.DataFrame({"status": status, "reason": [failures.get(n, "") for n in names]},
                           index=pd.Index(names, name="member"))
    if first is not None:
        coords["time"] = pd.DatetimeIndex(first["nodes"]["dates"])
        for key, dim in (("nodes", "node"), ("links", "link")):
            coords[dim] = first[key]["names"]
            for a, vals in first[key]["attributes"].items():
                coords[f"{dim}_{a}"] = (dim, np.array(vals, dtype=object))
            for c in first[key]["values"]:
                name = c if dim == "node" or c not in first["nodes"]["values"] else f"link_{c}"
                shape = (len(names),) + first[key]["values"][c].shape
                block = np.full(shape, np.nan)
                for i, n in enumerate(names):
                    if n in done:
                        block[i] = done[n][key]["values"][c]
                data[name] = (("member", "time", dim), block, _attrs(c, units_label, length))
        s = first["summary"]
        columns = {}
        # On the node axis, NaN for the nodes they do not apply to.
        at = {o: j for j, o in enumerate(first["nodes"]["names"])}
        for what, attrs in (("total shortage", {"units": units_label, "cell_methods": "time: sum"}),
                            ("reliability", {"units": "1", "comment": "share of steps without shortage"}),
                            ("end storage", {"units": units_label, "comment": "at the end of the last step"})):
            objects = list(s[what])
            block = np.full((len(names), len(at)), np.nan)
            for i, n in enumerate(names):
                if n in done:
                    for o in objects:
                        block[i, at[o]] = done[n]["summary"][what][o]
            data[what.replace(" ", "_")] = (("member", "node"), block, dict(attrs, long_name=what))
            columns.update({f"{what}: {o}": block[:, at[o]] for o in objects})
        # At once: a column per demand and reservoir added one by one fragments the frame.
        summary = pd.concat([summary, pd.DataFrame(columns, index=summary.index)], axis=1)
    ds = xr.Dataset(data, coords=coords)
    ds.attrs = {
        "Conventions": "CF-1.8",
        "title": f"{scenarios.model.name or 'Fluvix model'}: scenario ensemble",
        "source": "fluvix ensemble",
        "history": f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%dT%H:%M:%SZ} fluvix ensemble "
                   f"{os.path.basename(scenarios.path)}",
        "scenario_file": os.path.basename(scenarios.path),
        "model_file": os.path.basename(scenarios.model.path),
        "time_step": str(settings.get("timeStep", "")),
    }
    return ds, summary, {n: failures[n] for n in names if n in failures}


def _same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def _check_output(out, inputs):
    out = os.path.abspath(os.fspath(out))
    folder = os.path.dirname(out)
    if not os.path.isdir(folder):
        raise FluvixError(f"{out}: the folder of the output file does not exist")
    refuse_output(out)
    for i in inputs:
        if _same_file(out, i):
            raise FluvixError(f"{out}: the output file is an input of the ensemble ({i}); write the results elsewhere")
    return out


def write_netcdf(dataset, out):
    """Writes the dataset into a temporary file beside `out`, then renames it over `out`, so that
    `out` always holds a whole ensemble."""
    # A device or a pipe would be replaced by the rename.
    refuse_output(out)
    return write_atomically(out, lambda tmp: dataset.to_netcdf(tmp, engine="netcdf4"))


def run(scenarios, out=None, workers=None, scheduler=None, client=None, members=None, variables=None,
        progress=True, allow_outside_paths=False, back_routing=False, threads_per_worker=None):
    """Runs the members of a scenario file and gathers them.

    scenarios: the scenario file's path. out: a netCDF file to write (optional). The members run
    on `client` (a dask.distributed Client) when given, else on the scheduler at `scheduler`
    (tcp://HOST:PORT), else on a local cluster of `workers` processes (default: the machine's
    cores) of `threads_per_worker` threads each (default 1), each thread running a member at a
    time. members: names to run (default all); variables: the result columns
    to keep (default all). Raises ScenarioError before any run when the file or an override is
    bad; a member that fails is in `failures` with its reason and the others go on.
    """
    from distributed import Client, LocalCluster, as_completed

    if workers is not None and (scheduler or client is not None):
        raise ValueError("workers sets the size of a local cluster; with a scheduler or a client, "
                         "its own workers run the members")
    if threads_per_worker is not None and (scheduler or client is not None):
        raise ValueError("threads_per_worker sets the threads of a local cluster's workers; with a scheduler or a "
                         "client, its own workers' threads run the members")
    for label, value in (("workers", workers), ("threads_per_worker", threads_per_worker)):
        if value is not None and (not isinstance(value, int) or value < 1):
            raise ValueError(f"{label} must be a whole number of at least 1, not {value!r}")
    wanted = None if members is None else list(members)
    checked = load_scenarios(scenarios, wanted, allow_outside_paths)
    if out is not None:
        out = _check_output(out, checked.inputs)
    if variables is not None:
        variables = set(variables)
    names = [m.name for m in checked.members]

    cluster = own = None
    if client is None:
        if scheduler:
            own = Client(scheduler)
        else:
            n = workers or os.cpu_count() or 1
            cluster = LocalCluster(n_workers=n, threads_per_worker=threads_per_worker or 1, processes=True,
                                   dashboard_address=":0")
            own = Client(cluster)
        client = own
    try:
        # Keys of this ensemble alone: a scheduler shared with other ensembles hands a known key's result back.
        token = uuid.uuid4().hex
        futures = {client.submit(run_member, m, variables, back_routing, key=f"fluvix-member-{i}-{token}",
                                 pure=False): m.name
                   for i, m in enumerate(checked.members)}
        outcomes = {}
        bar = _progress_bar(len(futures), progress)
        for future in as_completed(futures):
            name = futures[future]
            try:
                outcomes[name] = future.result()
            except Exception as e:  # the worker died, or the scheduler lost the task
                outcomes[name] = ("failed", f"the worker failed: {e!r}")
            future.release()
            bar.update(1)
        bar.close()
    finally:
        if own is not None:
            own.close()
        if cluster is not None:
            cluster.close()

    dataset, summary, failures = _dataset(checked, names, outcomes, variables)
    if variables is not None and any(o[0] == "completed" for o in outcomes.values()):
        kept = {c for o in outcomes.values() if o[0] == "completed"
                for part in ("nodes", "links") for c in o[1][part]["values"]}
        unknown = sorted(variables - kept)
        if unknown:
            warnings.warn(f"no result column is named {', '.join(repr(v) for v in unknown)}; "
                          "the columns are those of docs/outputs.md", stacklevel=2)
    if out is not None:
        write_netcdf(dataset, out)
    return EnsembleResults(dataset, summary, failures)


def _progress_bar(total, shown):
    from tqdm import tqdm

    return tqdm(total=total, desc="members", unit="member", file=sys.stderr, disable=not shown)


def _names(text):
    return [n.strip() for n in text.split(",") if n.strip()] if text else None


def main(argv=None):
    p = argparse.ArgumentParser(prog="fluvix ensemble", description="Runs the members of a scenario file on Dask.")
    p.add_argument("scenarios")
    p.add_argument("--out", required=True)
    p.add_argument("--workers", type=int)
    p.add_argument("--threads-per-worker", type=int)
    p.add_argument("--scheduler")
    p.add_argument("--members")
    p.add_argument("--variables")
    p.add_argument("--no-progress", action="store_true")
    p.add_argument("--allow-outside-paths", action="store_true")
    a = p.parse_args(argv)
    try:
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            ens = run(a.scenarios, out=a.out, workers=a.workers, threads_per_worker=a.threads_per_worker,
                      scheduler=a.scheduler, members=_names(a.members),
                      variables=_names(a.variables), progress=not a.no_progress and sys.stderr.isatty(),
                      allow_outside_paths=a.allow_outside_paths)
        for w in said:
            if issubclass(w.category, UserWarning):
                print(f"fluvix: warning: {w.message}", file=sys.stderr)
    except ScenarioError as e:
        for line in e.errors:
            print(line, file=sys.stderr)
        n = len(e.errors)
        print(f"fluvix: error: the scenario file has {n} error{'s' if n != 1 else ''}; no member was run",
              file=sys.stderr)
        return 1
    except (FluvixError, OSError, ValueError) as e:
        print(f"fluvix: error: {e}", file=sys.stderr)
        return 1
    total = len(ens.summary)
    print(f"ensemble: {total - len(ens.failures)} of {total} members completed; results in {os.path.abspath(a.out)}")
    shown = ens.summary.drop(columns=["reason"])
    short = [c for c in shown.columns if c.startswith("total shortage: ")]
    table = pd.DataFrame({"status": shown["status"]})
    if short:
        table["total shortage"] = shown[short].sum(axis=1, min_count=1)
        table["mean reliability"] = shown[[c for c in shown.columns if c.startswith("reliability: ")]].mean(axis=1)
    store = [c for c in shown.columns if c.startswith("end storage: ")]
    if store:
        table["end storage"] = shown[store].sum(axis=1, min_count=1)
    print(table.to_string())
    for name, reason in ens.failures.items():
        first, *rest = reason.splitlines() or [""]
        print(f"fluvix: member {name!r} failed: {first}", file=sys.stderr)
        for line in rest:
            print(f"  {line}", file=sys.stderr)
    return 1 if ens.failures else 0


if __name__ == "__main__":
    # Run as the package's module, so that the workers find what they are sent by its name.
    from fluvix.ensemble import main as _main

    sys.exit(_main())
