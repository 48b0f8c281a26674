"""Scenario ensembles: many runs of one basin on Dask, gathered into one xarray Dataset.

    import fluvix.ensemble
    ens = fluvix.ensemble.run("scenarios.json", out="results.nc", workers=4)
    ens.dataset["shortage"].sel(node="City").sum("time")
    ens.summary

A scenario file names a base model file and its members, each a name and overrides of the model
file's fields (docs/ensembles.md). Every override is checked as the model file checks it before
any member runs. Each member runs in a Dask worker process, one at a time per process since the
engine's state is process-wide; a member that fails is reported with its reason and the others go on.
"""

import argparse
import contextlib
import copy
import datetime
import json
import os
import signal
import sys
import tempfile
import threading
import uuid
import warnings

import numpy as np
import pandas as pd

from ._errors import FluvixError, ModelFileError
from . import _fluvix
from ._model import _STRUCTURAL, _native, _run_error, load
from ._output import atomic_output, refuse_output

FORMAT_VERSION = 1
_TOP_FIELDS = {"$schema", "$comment", "formatVersion", "model", "members"}
_MEMBER_FIELDS = {"$comment", "name", "nodes", "links", "settings"}

# Columns that identify a row rather than hold a result.
_KEYS = {"date", "step", "name", "node", "link", "type", "from", "to", "kind", "mother"}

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


def _positions(records):
    out = {}
    for i, rec in enumerate(records):
        if isinstance(rec, dict):
            out.setdefault(rec.get("name"), i)
    return out


def _member_doc(doc, member, index):
    # A member's model shares the base's records but those it changes: a copy of the whole
    # document per member costs more than checking it.
    own = dict(doc)
    if "settings" in doc:
        own["settings"] = copy.deepcopy(doc["settings"])
    for section in ("nodes", "links"):
        targets = member.get(section)
        if not isinstance(targets, dict) or section not in doc:
            continue
        own[section] = list(doc[section])
        for target in targets:
            i = index[section].get(target)
            if i is not None:
                own[section][i] = copy.deepcopy(doc[section][i])
    return own


def _inline_member_text(inline, model, member):
    # The base as the model-file layer writes it (every series inline) with the records the member
    # changes put in as checked: the same model as writing the member's whole document, without
    # writing it. None (write it whole) when the member changes settings, which may change how
    # every record reads, or when a changed record reads a CSV file, which only that layer inlines.
    if member.get("settings"):
        return None
    doc = dict(inline)
    for section in ("nodes", "links"):
        targets = member.get(section) or {}
        if not targets:
            continue
        doc[section] = list(inline.get(section, []))
        where = _positions(doc[section])
        for target in targets:
            record = model._find(section, target)._record
            if _csv_files(record, "") or target not in where:
                return None
            doc[section][where[target]] = record
    return json.dumps(doc)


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

    index = {section: _positions(base._doc.get(section, [])) for section in ("nodes", "links")}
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
        model._doc = _member_doc(base._doc, m, index)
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
        ready.append((name, model, m))
    if members is not None:
        errors += [f"{path}:/members: no member is named {n!r}" for n in members if n not in names]
    if errors:
        raise ScenarioError(errors)

    out = []
    inline = None
    for name, model, m in ready:
        try:
            if inline is None:
                inline = json.loads(base.text())
            text = _inline_member_text(inline, model, m)
            out.append(Member(name, text if text is not None else model.text(), os.path.basename(base.path)))
        except ModelFileError as e:
            errors += _located(e.errors, model, "", path, _pointer("members", names[name]))
    if errors:
        raise ScenarioError(errors)
    return Scenarios(path, base, out, inputs)


class MemberExecutor:
    """Where a worker runs its members: at most `slots` at once in this process. The engine keeps
    its state process-wide, so a worker runs one member at a time, whatever its threads; a run
    that is safe on threads can raise the slots without touching the rest."""

    def __init__(self, slots=1):
        self._slots = threading.BoundedSemaphore(slots)

    def run(self, member, variables=None, back_routing=False):
        with self._slots:
            return _member_arrays(member, variables, back_routing)


# The executor of this process: the Dask tasks of every ensemble in it go through it.
EXECUTOR = MemberExecutor()

# The columns the summary is made of, read whatever the variables kept.
_SUMMARY_COLUMNS = {"shortage", "storage_end"}


def _read_arrays(out_dir, base, variables):
    keep = None if variables is None else sorted(set(variables) | _SUMMARY_COLUMNS)
    tables = {}
    for key, suffix in (("nodes", "_nodes.csv"), ("links", "_links.csv")):
        try:
            tables[key] = _fluvix.read_table(os.path.join(out_dir, base + suffix), sorted(_KEYS), keep)
        except RuntimeError as e:
            raise FluvixError(str(e)) from None
    return tables


def _member_summary(nodes):
    # Per node, NaN where the figure does not apply: totals and shares of the demands, the last
    # step's storage of the reservoirs.
    types = np.array(nodes["text"].get("type", []), dtype=object)
    values = nodes["values"]
    steps = len(nodes["dates"])
    demand, reservoir = types == "demand", types == "reservoir"
    nan = np.full(len(types), np.nan)
    shortage = values.get("shortage")
    storage = values.get("storage_end")
    total, reliability, end = nan.copy(), nan.copy(), nan.copy()
    if shortage is not None and steps:
        total[demand] = np.nansum(shortage[:, demand], axis=0)
        reliability[demand] = (shortage[:, demand] <= 0).mean(axis=0)
    if storage is not None and steps:
        end[reservoir] = storage[-1, reservoir]
    return {"total shortage": total, "reliability": reliability, "end storage": end}


def _member_arrays(member, variables, back_routing):
    with tempfile.TemporaryDirectory(prefix="fluvix-member-") as work:
        file = os.path.join(work, member.file_name)
        with open(file, "w", encoding="utf-8") as f:
            f.write(member.text)
        out_dir = os.path.join(work, "results")
        try:
            status, _, err = _native(_fluvix.run, file, out_dir, bool(back_routing), "exact", False)
            if status != _fluvix.RUN_COMPLETED:
                raise _run_error(status, err, None)
            tables = _read_arrays(out_dir, os.path.splitext(member.file_name)[0], variables)
        except FluvixError as e:
            return "failed", str(e) or type(e).__name__
    out = {"summary": _member_summary(tables["nodes"])}
    for key, table in tables.items():
        values = table["values"]
        if variables is not None:
            values = {c: v for c, v in values.items() if c in variables}
        out[key] = {"dates": np.array(table["dates"], dtype="datetime64[ns]"), "names": table["text"]["name"],
                    "attributes": {c: table["text"][c] for c in ("type", "from", "to", "kind") if c in table["text"]},
                    "values": values}
    return "completed", out


def run_member(member, variables=None, back_routing=False):
    """Runs one member (in a worker): ("completed", arrays) or ("failed", reason)."""
    return EXECUTOR.run(member, variables, back_routing)


class EnsembleResults:
    """What an ensemble gave: `dataset` (xarray: members x time x object, and the summary
    variables; the netCDF file opened when the ensemble wrote one), `summary` (a DataFrame, a row
    per member) and `failures` (member name -> reason)."""

    def __init__(self, dataset, summary, failures):
        self.dataset = dataset
        self.summary = summary
        self.failures = failures


# Unit labels of model files and their UDUNITS names, with the words a reader sees.
_VOLUME_UNITS = {
    "af": ("acre_foot", "acre-feet"), "acre-feet": ("acre_foot", "acre-feet"), "acre-ft": ("acre_foot", "acre-feet"),
    "acre feet": ("acre_foot", "acre-feet"), "acre-foot": ("acre_foot", "acre-feet"),
    "ac-ft": ("acre_foot", "acre-feet"), "acft": ("acre_foot", "acre-feet"), "acre_foot": ("acre_foot", "acre-feet"),
    "kaf": ("1000 acre_foot", "thousand acre-feet"), "taf": ("1000 acre_foot", "thousand acre-feet"),
    "maf": ("1e6 acre_foot", "million acre-feet"),
    "m3": ("m3", "cubic metres"), "m^3": ("m3", "cubic metres"), "cubic meters": ("m3", "cubic metres"),
    "cubic metres": ("m3", "cubic metres"), "cm": ("m3", "cubic metres"),
    "mm3": ("1e6 m3", "million cubic metres"), "mcm": ("1e6 m3", "million cubic metres"),
    "hm3": ("1e6 m3", "cubic hectometres"), "tcm": ("1000 m3", "thousand cubic metres"),
    "ml": ("1e6 L", "megalitres"), "gl": ("1e9 L", "gigalitres"),
}


def volume_units(settings):
    """The volume unit of a model's results: (UDUNITS name or None, words). The model's label
    (settings.defaultStorageUnits, else defaultFlowUnits) when it is a known one; a label that is
    not is kept as it is; without a label, acre-feet for English units (iut 0, what the
    hydropower factor assumes) and no unit for metric ones, whose volume unit the model leaves open."""
    label = settings.get("defaultStorageUnits") or settings.get("defaultFlowUnits")
    if label:
        return _VOLUME_UNITS.get(str(label).strip().lower(), (str(label), str(label)))
    if settings.get("iut", 0) == 0:
        return _VOLUME_UNITS["af"]
    return None, "model volume units"


# How each result column is measured over a step: a volume over the step (the default), a value
# at an instant, a mean over the step, or a value that holds for the whole step.
_AT_AN_INSTANT = {"storage_start": "start", "storage_end": "end", "storage_target": "end", "in_transit": "end",
                  "storage_left": "end", "end_elevation": "end"}
_MEANS = {"power", "head", "mean_elevation"}
_OTHER_UNITS = {"cost": "1", "hydrologic_state": "1", "power": "kW", "head": "length",
                "mean_elevation": "length", "end_elevation": "length"}
_HELD = {"cost": "the link's cost per unit of flow in the step",
         "hydrologic_state": "the hydrologic state of the step",
         "lo": "the least flow the step allowed", "hi": "the most flow the step allowed"}


def _attrs(column, volume, length):
    units, words = volume
    what = column.replace("_", " ")
    own = _OTHER_UNITS.get(column)
    attrs = {}
    if own == "length":
        attrs["long_name"] = f"{what} ({'metres' if length == 'm' else 'feet'})"
        attrs["units"] = length
    elif own is not None:
        attrs["long_name"] = f"{what} (kilowatts)" if own == "kW" else what
        attrs["units"] = own
    else:
        attrs["long_name"] = f"{what} ({words})" if column in _AT_AN_INSTANT else f"{what} ({words} over the step)"
        if units:
            attrs["units"] = units
    if column in _AT_AN_INSTANT:
        attrs["cell_methods"] = "time: point"
        attrs["comment"] = f"at the {_AT_AN_INSTANT[column]} of the step"
    elif column in _MEANS:
        attrs["cell_methods"] = "time: mean"
        attrs["comment"] = "mean over the step"
    elif column in _HELD:
        attrs["comment"] = _HELD[column]
    elif own is None:
        attrs["cell_methods"] = "time: sum"
        attrs["comment"] = "volume over the step"
    return attrs


_STEP_MONTHS = {"Monthly": 1}
_STEP_DAYS = {"Weekly": 7, "Daily": 1}


def _step_end(start, time_step):
    # The start of the next step, as the time manager counts steps.
    d = pd.Timestamp(start)
    if time_step in _STEP_DAYS:
        return d + pd.Timedelta(days=_STEP_DAYS[time_step])
    if time_step in ("TenDays", "FiveDays"):
        days, last = (10, 21) if time_step == "TenDays" else (5, 26)
        return d + pd.Timedelta(days=days) if d.day < last else (d + pd.offsets.MonthBegin(1)).normalize()
    # Monthly: the same day of the next month, clipped to a shorter month's last day.
    return d + pd.DateOffset(months=1)


def time_bounds(dates, time_step):
    """Each step's [start, end): the next step's start, and for the last step one step on."""
    dates = np.asarray(dates, dtype="datetime64[ns]")
    if not len(dates):
        return np.empty((0, 2), dtype="datetime64[ns]")
    ends = np.empty_like(dates)
    ends[:-1] = dates[1:]
    ends[-1] = np.datetime64(_step_end(dates[-1], time_step), "ns")
    return np.stack([dates, ends], axis=1)


# The labels of the members and objects: CF wants coordinate variables numeric, so in the file the
# names are auxiliary coordinates (labels) of the dimensions; open_dataset makes them the index.
_LABELS = {"member": "member_name", "node": "node_name", "link": "link_name"}
_SUMMARY = (("total shortage", "total_shortage", "time: sum", "over the run"),
            ("reliability", "reliability", None, "share of steps without shortage"),
            ("end storage", "end_storage", "time: point", "at the end of the last step"))


def _unguarded(text, names):
    # The tables put a quote before a name that a spreadsheet would run as a formula; the file
    # holds the object's own name.
    if text.startswith("'") and text[1:2] in ("=", "+", "-", "@", "\t", "\r") and text[1:] in names:
        return text[1:]
    return text


class _Layout:
    """The axes and variables of an ensemble, from its first completed member."""

    def __init__(self, first, model, volume, length, time_step):
        self.dates = first["nodes"]["dates"]
        self.bounds = time_bounds(self.dates, time_step)
        # Only the model's own objects: what the engine adds to its network is no object of the basin.
        own = {"node": {n.name for n in model.nodes}, "link": {l.name for l in model.links}}
        self.keep, self.names, self.attributes, self.variables = {}, {}, {}, []
        for key, dim in (("nodes", "node"), ("links", "link")):
            names = [_unguarded(n, own[dim]) for n in first[key]["names"]]
            keep = [j for j, n in enumerate(names) if n in own[dim]]
            self.keep[dim] = None if len(keep) == len(names) else np.array(keep, dtype=np.intp)
            self.names[dim] = [names[j] for j in keep]
            self.attributes[dim] = {
                f"{dim}_{a}": [_unguarded(vals[j], own["node"]) if a in ("from", "to") else vals[j] for j in keep]
                for a, vals in first[key]["attributes"].items()}
            for c in first[key]["values"]:
                name = c if dim == "node" or c not in first["nodes"]["values"] else f"link_{c}"
                self.variables.append((name, key, dim, c, _attrs(c, volume, length)))
        self.raw_names = {"node": first["nodes"]["names"], "link": first["links"]["names"]}
        self.raw_dates = {key: first[key]["dates"] for key in ("nodes", "links")}
        self.node_types = self.attributes["node"].get("node_type", [])

    def differs(self, outcome):
        # A member whose tables hold other steps or objects cannot share the axes.
        for key, dim in (("nodes", "node"), ("links", "link")):
            o = outcome[key]
            dates = self.raw_dates[key]
            if o["names"] != self.raw_names[dim] or len(o["dates"]) != len(dates) or (o["dates"] != dates).any():
                return key
        return None

    def block(self, outcome, key, dim, column):
        values = outcome[key]["values"][column]
        return values if self.keep[dim] is None else values[:, self.keep[dim]]

    def summary_block(self, outcome, what):
        values = outcome["summary"][what]
        return values if self.keep["node"] is None else values[self.keep["node"]]


class _Gather:
    """Takes the members' arrays as they come: into arrays for the Dataset, or straight into a
    netCDF file (`path`), a member at a time, so that nothing waits for the last member but the
    summary. finish() gives the Dataset, the summary table and the failures."""

    def __init__(self, scenarios, names, path=None):
        self.scenarios = scenarios
        self.names = names
        self.index = {n: i for i, n in enumerate(names)}
        self.path = path
        settings = scenarios.model.settings
        self.volume = volume_units(settings)
        self.length = "m" if settings.get("iut", 0) == 1 else "ft"
        self.time_step = settings.get("timeStep", "Monthly")
        self.layout = None
        self.first = None
        self.failures = {}
        self.done = set()
        self.summary = {what: None for what, *_ in _SUMMARY}
        self.blocks = {}
        self.file = None

    def add(self, name, outcome):
        status, value = outcome
        if status != "completed":
            self.failures[name] = value
            return
        if self.layout is None:
            self.layout = _Layout(value, self.scenarios.model, self.volume, self.length, self.time_step)
            self.first = name
            self._start()
        else:
            other = self.layout.differs(value)
            if other:
                self.failures[name] = f"its results hold other steps or {other} than member {self.first!r}'s"
                return
        i = self.index[name]
        for var, key, dim, column, _ in self.layout.variables:
            block = self.layout.block(value, key, dim, column)
            if self.file is not None:
                self.file.variables[var][i, :, :] = block
            else:
                self.blocks[var][i] = block
        for what, *_ in _SUMMARY:
            self.summary[what][i] = self.layout.summary_block(value, what)
        self.done.add(name)

    def _start(self):
        shape = (len(self.names), len(self.layout.dates))
        n_nodes = len(self.layout.names["node"])
        for what, *_ in _SUMMARY:
            self.summary[what] = np.full((len(self.names), n_nodes), np.nan)
        if self.path is None:
            for var, key, dim, column, _ in self.layout.variables:
                self.blocks[var] = np.full(shape + (len(self.layout.names[dim]),), np.nan)
        else:
            self._open_file()

    def _open_file(self):
        import netCDF4

        layout = self.layout
        nc = self.file = netCDF4.Dataset(self.path, "w", format="NETCDF4")
        sizes = {"member": len(self.names), "time": len(layout.dates), "nv": 2, "node": len(layout.names["node"]),
                 "link": len(layout.names["link"])}
        for dim, size in sizes.items():
            nc.createDimension(dim, size)
        self._labels(nc)
        origin = pd.Timestamp(layout.dates[0]) if len(layout.dates) else pd.Timestamp("2000-01-01")
        units = f"days since {origin:%Y-%m-%d %H:%M:%S}"
        time = nc.createVariable("time", "f8", ("time",))
        time.setncatts(dict(_TIME_ATTRS, units=units, calendar="proleptic_gregorian"))
        time[:] = _days(layout.dates, origin)
        bounds = nc.createVariable("time_bnds", "f8", ("time", "nv"))
        bounds.setncatts({"units": units, "calendar": "proleptic_gregorian"})
        bounds[:] = _days(layout.bounds, origin)
        for dim in ("node", "link"):
            for coord, values in layout.attributes[dim].items():
                v = nc.createVariable(coord, str, (dim,))
                v.long_name = coord.replace("_", " ")
                v[:] = np.array(values, dtype=object)
        for var, key, dim, column, attrs in layout.variables:
            n = max(1, sizes[dim])
            # A member's values are whole chunks: each member is written once, in place.
            steps = max(1, min(sizes["time"], (1 << 20) // n))
            v = nc.createVariable(var, "f8", ("member", "time", dim), fill_value=np.nan,
                                  chunksizes=(1, steps, n) if sizes["time"] and sizes[dim] else None)
            v.setncatts(dict(attrs, coordinates=self._coordinates(dim)))

    def _coordinates(self, dim):
        return " ".join([_LABELS["member"], _LABELS[dim]] + list(self.layout.attributes[dim]))

    def _labels(self, nc):
        if "member" not in nc.dimensions:
            nc.createDimension("member", len(self.names))
        v = nc.createVariable(_LABELS["member"], str, ("member",))
        v.long_name = "ensemble member"
        v[:] = np.array(self.names, dtype=object)
        if self.layout is not None:
            for dim in ("node", "link"):
                v = nc.createVariable(_LABELS[dim], str, (dim,))
                v.long_name = f"{dim} name"
                v[:] = np.array(self.layout.names[dim], dtype=object)

    def _file_attrs(self):
        scenarios = self.scenarios
        return {
            "Conventions": "CF-1.8",
            "title": f"{scenarios.model.name or 'Fluvix model'}: scenario ensemble",
            "source": "fluvix ensemble",
            "history": f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%dT%H:%M:%SZ} fluvix ensemble "
                       f"{os.path.basename(scenarios.path)}",
            "scenario_file": os.path.basename(scenarios.path),
            "model_file": os.path.basename(scenarios.model.path),
            "time_step": str(scenarios.model.settings.get("timeStep", "")),
        }

    def _summary_attrs(self):
        units, words = self.volume
        out = {}
        for what, var, method, comment in _SUMMARY:
            attrs = {"long_name": what if what == "reliability" else f"{what} ({words})", "comment": comment}
            if what == "reliability":
                attrs["units"] = "1"
            elif units:
                attrs["units"] = units
            if method:
                attrs["cell_methods"] = method
            out[var] = attrs
        return out

    def finish(self):
        names = self.names
        # A member the scheduler never gave back is a failure, not a row of NaN that says nothing.
        status = ["completed" if n in self.done else "failed" for n in names]
        reasons = [self.failures.get(n, "") for n in names]
        table = pd.DataFrame({"status": status, "reason": reasons}, index=pd.Index(names, name="member"))
        if self.layout is not None:
            columns = {}
            types = self.layout.node_types
            for what, *_ in _SUMMARY:
                wanted = "reservoir" if what == "end storage" else "demand"
                block = self.summary[what]
                columns.update({f"{what}: {o}": block[:, j] for j, (o, t) in
                                enumerate(zip(self.layout.names["node"], types)) if t == wanted})
            # At once: a column per demand and reservoir added one by one fragments the frame.
            table = pd.concat([table, pd.DataFrame(columns, index=table.index)], axis=1)
        failures = {n: self.failures[n] for n in names if n in self.failures}
        if self.path is not None:
            self._finish_file(status, reasons)
            return None, table, failures
        return self._dataset(status, reasons), table, failures

    def _finish_file(self, status, reasons):
        import netCDF4

        nc = self.file
        if nc is None:
            nc = self.file = netCDF4.Dataset(self.path, "w", format="NETCDF4")
            self._labels(nc)
        try:
            for var, values in (("status", status), ("reason", reasons)):
                v = nc.createVariable(var, str, ("member",))
                v.long_name = "run status of the member" if var == "status" else "why the member failed"
                v.coordinates = _LABELS["member"]
                v[:] = np.array(values, dtype=object)
            if self.layout is not None:
                for (what, var, *_), (_, attrs) in zip(_SUMMARY, self._summary_attrs().items()):
                    v = nc.createVariable(var, "f8", ("member", "node"), fill_value=np.nan)
                    v.setncatts(dict(attrs, coordinates=self._coordinates("node")))
                    v[:] = self.summary[what]
            nc.setncatts(self._file_attrs())
        finally:
            nc.close()
            self.file = None

    def abandon(self):
        if self.file is not None:
            self.file.close()
            self.file = None

    def _dataset(self, status, reasons):
        import xarray as xr

        layout = self.layout
        data, coords = {}, {"member": self.names}
        data["status"] = ("member", np.array(status, dtype=object), {"long_name": "run status of the member"})
        data["reason"] = ("member", np.array(reasons, dtype=object), {"long_name": "why the member failed"})
        if layout is not None:
            coords["time"] = ("time", pd.DatetimeIndex(layout.dates), dict(_TIME_ATTRS))
            data["time_bnds"] = (("time", "nv"), layout.bounds)
            for dim in ("node", "link"):
                coords[dim] = layout.names[dim]
                for coord, values in layout.attributes[dim].items():
                    coords[coord] = (dim, np.array(values, dtype=object), {"long_name": coord.replace("_", " ")})
            for var, key, dim, column, attrs in layout.variables:
                data[var] = (("member", "time", dim), self.blocks[var], attrs)
            for (what, var, *_), (_, attrs) in zip(_SUMMARY, self._summary_attrs().items()):
                data[var] = (("member", "node"), self.summary[what], attrs)
        ds = xr.Dataset(data, coords=coords)
        ds.attrs = self._file_attrs()
        return ds


_TIME_ATTRS = {"standard_name": "time", "long_name": "start of the time step", "axis": "T", "bounds": "time_bnds"}


def _days(dates, origin):
    return (np.asarray(dates, dtype="datetime64[ns]") - np.datetime64(origin, "ns")) / np.timedelta64(1, "D")


def open_dataset(path):
    """An ensemble's netCDF file as an xarray Dataset indexed by member, node and link names (the
    file keeps the names as labels of those dimensions, as CF wants). Values are read as used."""
    import xarray as xr

    ds = xr.open_dataset(path)
    labels = {label: dim for dim, label in _LABELS.items() if label in ds.variables}
    ds = ds.set_coords(list(labels))
    return ds.assign_coords({dim: ds[label].values for label, dim in labels.items()}).drop_vars(list(labels))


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


def run(scenarios, out=None, workers=None, scheduler=None, client=None, members=None, variables=None,
        progress=True, allow_outside_paths=False, back_routing=False):
    """Runs the members of a scenario file and gathers them.

    scenarios: the scenario file's path. out: a netCDF file to write (optional). The members run
    on `client` (a dask.distributed Client) when given, else on the scheduler at `scheduler`
    (tcp://HOST:PORT), else on a local cluster of `workers` processes (default: the machine's
    cores), one thread each. members: names to run (default all); variables: the result columns
    to keep (default all). Raises ScenarioError before any run when the file or an override is
    bad; a member that fails is in `failures` with its reason and the others go on.

    Each member's arrays are taken in as it ends: with `out`, written into the file at once (the
    client holds one member at a time), and `dataset` is the file opened (open_dataset: values are
    read as they are used); without, the Dataset is built in memory.
    """
    from distributed import Client, LocalCluster, as_completed

    if workers is not None and (scheduler or client is not None):
        raise ValueError("workers sets the size of a local cluster; with a scheduler or a client, "
                         "its own workers run the members")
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
            cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=":0")
            own = Client(cluster)
        client = own
    try:
        with contextlib.ExitStack() as stack:
            path = stack.enter_context(atomic_output(out)) if out is not None else None
            gather = _Gather(checked, names, path)
            stack.callback(gather.abandon)
            # Keys of this ensemble alone: a scheduler shared with other ensembles hands a known key's result back.
            token = uuid.uuid4().hex
            futures = {client.submit(run_member, m, variables, back_routing, key=f"fluvix-member-{i}-{token}",
                                     pure=False): m.name
                       for i, m in enumerate(checked.members)}
            bar = _progress_bar(len(futures), progress)
            # Each member is taken in as it ends, while the others run: no pass over all of them at the end.
            for future in as_completed(futures):
                name = futures[future]
                try:
                    outcome = future.result()
                except Exception as e:  # the worker died, or the scheduler lost the task
                    outcome = ("failed", f"the worker failed: {e!r}")
                future.release()
                gather.add(name, outcome)
                bar.update(1)
            bar.close()
            dataset, summary, failures = gather.finish()
    finally:
        if own is not None:
            own.close()
        if cluster is not None:
            cluster.close()

    if variables is not None and gather.layout is not None:
        kept = {column for _, _, _, column, _ in gather.layout.variables}
        unknown = sorted(variables - kept)
        if unknown:
            warnings.warn(f"no result column is named {', '.join(repr(v) for v in unknown)}; "
                          "the columns are those of docs/outputs.md", stacklevel=2)
    if out is not None:
        dataset = open_dataset(out)
    return EnsembleResults(dataset, summary, failures)


def _progress_bar(total, shown):
    from tqdm import tqdm

    return tqdm(total=total, desc="members", unit="member", file=sys.stderr, disable=not shown)


def _names(text):
    return [n.strip() for n in text.split(",") if n.strip()] if text else None


class _Stopped(BaseException):
    def __init__(self, sig):
        super().__init__(sig)
        self.signal = sig


def _raise_stopped(sig, frame):
    raise _Stopped(sig)


def main(argv=None):
    # A stop request unwinds the run, so that the file being written is removed, then ends the
    # process by the same signal.
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        if signal.getsignal(sig) == signal.SIG_DFL:
            signal.signal(sig, _raise_stopped)
    try:
        return _command(argv)
    except _Stopped as stop:
        signal.signal(stop.signal, signal.SIG_DFL)
        os.kill(os.getpid(), stop.signal)
        raise


def _command(argv):
    p = argparse.ArgumentParser(prog="fluvix ensemble", description="Runs the members of a scenario file on Dask.")
    p.add_argument("scenarios")
    p.add_argument("--out", required=True)
    p.add_argument("--workers", type=int)
    p.add_argument("--scheduler")
    p.add_argument("--members")
    p.add_argument("--variables")
    p.add_argument("--no-progress", action="store_true")
    p.add_argument("--allow-outside-paths", action="store_true")
    a = p.parse_args(argv)
    try:
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            ens = run(a.scenarios, out=a.out, workers=a.workers, scheduler=a.scheduler, members=_names(a.members),
                      variables=_names(a.variables), progress=not a.no_progress and sys.stderr.isatty(),
                      allow_outside_paths=a.allow_outside_paths)
        ens.dataset.close()  # the file is written; the command reads only the summary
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
