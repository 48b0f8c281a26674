"""A model file held in memory: read and changed by name, checked by the model-file layer."""

import concurrent.futures
import copy
import json
import math
import os
import re
import tempfile
import warnings

import pandas as pd

from . import _fluvix

from ._errors import FluvixError, InfeasibleStepError, ModelFileError
from ._names import did_you_mean
from ._results import read_results
from ._rules import Hooks, load_module

# The solvers a run can use.
SOLVERS = ("exact", "fast", "warm")

# Fields that make up the network's structure: changing them is an edit of the file, not a setting.
_STRUCTURAL = {"name", "type", "from", "to"}

def _native(call, *args):
    return call(*args)


class ModelObject:
    """A node or a link of a model, its fields by their model-file names.

    obj["field"] reads a field as the file holds it (KeyError when the file leaves it at its
    default); obj["field"] = value sets it, and the whole model is checked at once: a value the
    model file would refuse raises ModelFileError with the file's message and leaves the model as
    it was. del obj["field"] puts a field back to its default.
    """

    def __init__(self, model, section, index):
        self._model = model
        self._section = section
        self._index = index

    @property
    def _record(self):
        return self._model._doc[self._section][self._index]

    @property
    def name(self):
        return self._record.get("name")

    @property
    def type(self):
        """The node's type ("Reservoir", "Demand", ...); None for a link."""
        return self._record.get("type")

    @property
    def pointer(self):
        """The JSON pointer of the object in the model file (/nodes/3)."""
        return f"/{self._section}/{self._index}"

    def fields(self):
        """The fields the model file sets for this object."""
        return [k for k in self._record if not k.startswith("$")]

    def get(self, field, default=None):
        return copy.deepcopy(self._record.get(field, default))

    def __getitem__(self, field):
        return copy.deepcopy(self._record[field])

    def __contains__(self, field):
        return field in self._record

    def __setitem__(self, field, value):
        if field in _STRUCTURAL:
            raise ValueError(f"{self.pointer}/{field}: '{field}' is part of the network's structure; "
                             "change it in the model file")
        self._model._change(self._record, field, copy.deepcopy(value), pointer=self.pointer)

    def __delitem__(self, field):
        if field in _STRUCTURAL:
            raise ValueError(f"{self.pointer}/{field}: '{field}' is part of the network's structure; "
                             "change it in the model file")
        self._model._change(self._record, field, None, remove=True)

    def __repr__(self):
        kind = self._section[:-1]
        return f"<fluvix {kind} {self.name!r} at {self.pointer}>"


class Model:
    """A model file in memory. Build it with fluvix.load(path).

    model.node(name) and model.link(name) give the objects by name, model.nodes and model.links
    all of them; model.settings and model.time are the file's sections (read them, set a value
    with model.set("settings", field, value)). model.run() runs it; model.save(path) writes it.
    """

    def __init__(self, doc, path, allow_outside_paths=False):
        self._doc = doc
        self.allow_outside_paths = allow_outside_paths
        self.path = os.path.abspath(path)
        self._base = os.path.dirname(self.path)
        self._hooks = Hooks()

    # The model file's own checks, on the whole document.
    def _errors(self, doc):
        return _native(_fluvix.check_text, json.dumps(doc), self.path, self._base, self.allow_outside_paths)

    def _change(self, record, field, value, remove=False, pointer=""):
        if not remove:
            where = _non_finite(value, f"{pointer}/{field}")
            if where:
                # JSON has no NaN or infinity; the file's checks would see only a syntax error at a
                # place of the text the user never wrote.
                raise ModelFileError([f"{self.path}:{where[0]}: {where[1]} is not allowed: a model file holds "
                                      "finite numbers only (no NaN or infinity)"])
        had = field in record
        old = record.get(field)
        if remove:
            record.pop(field, None)
        else:
            record[field] = value
        errors = self._errors(self._doc)
        if errors:
            if had:
                record[field] = old
            else:
                record.pop(field, None)
            raise ModelFileError(errors)

    @property
    def name(self):
        return self._doc.get("name")

    @property
    def nodes(self):
        return [ModelObject(self, "nodes", i) for i in range(len(self._doc.get("nodes", [])))]

    @property
    def links(self):
        return [ModelObject(self, "links", i) for i in range(len(self._doc.get("links", [])))]

    def _find(self, section, name):
        for i, rec in enumerate(self._doc.get(section, [])):
            if rec.get("name") == name:
                return ModelObject(self, section, i)
        names = [rec.get("name") for rec in self._doc.get(section, []) if rec.get("name") is not None]
        raise KeyError(f"the model has no {section[:-1]} named {name!r}{did_you_mean(name, names)}")

    def node(self, name):
        return self._find("nodes", name)

    def link(self, name):
        return self._find("links", name)

    @property
    def settings(self):
        return copy.deepcopy(self._doc.get("settings", {}))

    @property
    def time(self):
        return copy.deepcopy(self._doc.get("time", {}))

    def set(self, section, field, value):
        """Sets a field of a section of the file ("settings", "time", ...), checked as a file is."""
        self._change(self._doc.setdefault(section, {}), field, copy.deepcopy(value), pointer=f"/{section}")

    def text(self):
        """The model as the model-file layer writes it: every series inline, defaults left out."""
        return self._text(self._doc)

    def _text(self, doc):
        text, errors = _native(_fluvix.save_text, json.dumps(doc), self.path, self._base,
                               self.allow_outside_paths)
        if errors:
            raise ModelFileError(errors)
        return text

    def save(self, path):
        """Writes the model file (every series inline, so it loads from any folder)."""
        with open(path, "w", encoding="utf-8") as f:
            f.write(self.text())

    def on(self, event, callback=None):
        """Calls callback(step) at each event of the run (fluvix.EVENTS: step_start, iter_top,
        iter_bottom, converged, pre_balance, post_balance, step_end, end); step is a fluvix.Step.
        Without a callback it is a decorator: @model.on("step_start"). See docs/rules.md."""
        if callback is None:
            def decorate(f):
                self._hooks.add(event, f)
                return f
            return decorate
        self._hooks.add(event, callback)
        return callback

    def off(self, event, callback):
        """Removes a callback added with on."""
        self._hooks.remove(event, callback)

    @property
    def rules(self):
        """The rule module the model file names ("rules": {"module", "parameters"}), or None."""
        return copy.deepcopy(self._doc.get("rules"))

    def run(self, back_routing=False, solver="exact", verify_solves=False, rules=False, year=None):
        """Runs the model and returns its Results.

        solver: "exact" (RELAX-IV, the specified tie-breaks), "fast" (network simplex) or "warm"
        (RELAX-IV started from the network's last solution); fast and warm are optimal, but where
        alternatives cost the same they may choose another one (see docs/solver.md);
        verify_solves re-solves every fast or warm solve exactly and stops the run if the
        objectives differ. year: the years of the summary and of every table by year of the
        results, "calendar" or "water" (from the accrual date); None: the model's own, water
        years when its accrual date is not 1 January.

        The run is `fluvix run` in this process, into a temporary folder whose tables are read
        and removed. It releases the GIL while the engine runs, and every run keeps its state
        to itself, so models run side by side on threads (see run_many). Raises
        InfeasibleStepError when a step has no feasible allocation, ModelFileError or
        FluvixError with the engine's text for other failures, and RuleError when a rule
        (model.on, or the model's rule module with rules=True) raised.
        """
        if solver not in SOLVERS:
            raise ValueError(f"unknown solver {solver!r}; the solvers are {', '.join(SOLVERS)}")
        from ._basin import BasinInfo

        BasinInfo(self._doc).year_rule(year)  # refused before the run
        hooks = self._hooks
        named = (self._doc.get("rules") or {}).get("module")
        if rules:
            # The module registers on a copy, so that a second run does not add its rules twice.
            self._hooks = hooks.copy()
            try:
                load_module(self)
                run_hooks = self._hooks
            finally:
                self._hooks = hooks
        else:
            run_hooks = hooks
            if named:
                warnings.warn(f"{self.path}: the model names the rule module {named}; it runs only with "
                              "run(rules=True), and this run does not apply it", stacklevel=2)
        # The run is in another folder, and the rules are this process's: its file names none.
        doc = {k: v for k, v in self._doc.items() if k != "rules"}
        results = run_text(self._text(doc), os.path.basename(self.path), back_routing, solver, verify_solves,
                           hooks=run_hooks, doc=self._doc, year=year)
        results.name = self.name or results.name
        results.year = year
        return results


def run_many(models, threads=None, return_exceptions=False, **run_options):
    """Runs every model on a pool of `threads` threads of this process (default: one a processor)
    and returns their Results in the models' order.

    run_options are Model.run's (back_routing, solver, verify_solves), the same for every model.
    Each run's results are those of the same run alone. A failed run raises its error once every
    run has ended, or, with return_exceptions=True, stands in the list as its exception.
    """
    models = list(models)
    if threads is not None and (not isinstance(threads, int) or threads < 1):
        raise ValueError(f"threads must be a whole number of at least 1, not {threads!r}")
    workers = threads or os.cpu_count() or 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(workers, max(1, len(models)))) as pool:
        futures = [pool.submit(m.run, **run_options) for m in models]
        concurrent.futures.wait(futures)
    outcomes = []
    for f in futures:
        e = f.exception()
        if e is not None and not return_exceptions:
            raise e
        outcomes.append(e if e is not None else f.result())
    return outcomes


def _non_finite(value, pointer):
    """(pointer, value) of the first NaN or infinite number in value, or None."""
    if isinstance(value, float) and not math.isfinite(value):
        return pointer, repr(value)
    if isinstance(value, dict):
        items = value.items()
    elif isinstance(value, (list, tuple)):
        items = enumerate(value)
    else:
        return None
    for k, v in items:
        found = _non_finite(v, f"{pointer}/{k}")
        if found:
            return found
    return None


def run_text(text, file_name, back_routing=False, solver="exact", verify_solves=False, hooks=None,
             rules_applied=False, doc=None, year=None):
    """Runs a model file's text (every series inline) as `fluvix run` of a file of that name in a
    temporary folder; Model.run's results and errors."""
    with tempfile.TemporaryDirectory(prefix="fluvix-run-") as work:
        file = os.path.join(work, file_name)
        with open(file, "w", encoding="utf-8") as f:
            f.write(text)
        out_dir = os.path.join(work, "results")
        dispatch = hooks.dispatcher() if hooks else None
        events = hooks.events() if hooks else set()
        status, out, err = _native(_fluvix.run, file, out_dir, bool(back_routing), solver, bool(verify_solves),
                                   dispatch, events, True, False, False, True, rules_applied, year or "")
        out = _without_output_files(out)
        if status == _fluvix.RUN_COMPLETED:
            return read_results(out_dir, summary=out, messages=err, model=doc if doc is not None else file)
        base = os.path.splitext(os.path.basename(file))[0]
        partial = None
        if os.path.exists(os.path.join(out_dir, base + "_nodes.csv.partial")):
            partial = read_results(os.path.join(out_dir, base + "_nodes.csv.partial"), summary=out, messages=err,
                                   model=doc if doc is not None else file)
        if dispatch is not None and dispatch.failure:
            raise dispatch.error(partial) from dispatch.failure[0]
        raise _run_error(status, err, partial)


def _without_output_files(summary):
    # The tables the summary lists were in a temporary folder that is gone.
    kept, skipping = [], False
    for line in summary.splitlines():
        if line in ("  output files", "  incomplete output files (steps before the failure)"):
            skipping = True
            continue
        if skipping and line.startswith("    "):
            continue
        skipping = False
        kept.append(line)
    return "\n".join(kept) + ("\n" if kept else "")


def _run_error(status, err, partial):
    # The run is quiet: what it says is the errors and the reasons for them.
    lines = [l for l in err.splitlines() if l.strip()]
    message = "\n".join(lines) or "the run failed"
    if status == _fluvix.RUN_INFEASIBLE:
        step, date, report = None, None, []
        for i, l in enumerate(lines):
            m = re.match(r"fluvix: the run stopped at an infeasible time step: step (\d+) \((\S+)\)", l)
            if m:
                step, date = int(m.group(1)), pd.Timestamp(m.group(2))
                report = [x.strip() for x in lines[i + 1:] if x.startswith("  ")]
        engine = [l for l in lines if l.startswith("error:")]
        return InfeasibleStepError(message, step, date, engine + report, partial)
    return FluvixError(message)


def load(path, allow_outside_paths=False):
    """Reads a model file (JSON) with the model-file layer's checks; ModelFileError lists its errors.

    CSV series are read from the model file's folder only, unless allow_outside_paths is set (as
    `fluvix run --allow-outside-paths`)."""
    path = os.path.abspath(os.fspath(path))
    errors = _native(_fluvix.check_file, path, bool(allow_outside_paths))
    if errors:
        raise ModelFileError(errors)
    with open(path, encoding="utf-8") as f:
        return Model(json.load(f), path, bool(allow_outside_paths))
