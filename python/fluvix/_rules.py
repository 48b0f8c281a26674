"""Operating rules: Python callbacks on the engine's events, and rule modules that go with a model."""

import importlib.util
import os
import sys

import pandas as pd

from ._errors import FluvixError, ModelFileError
from ._names import did_you_mean

# The events a rule can be called at, in the order a step raises them.
EVENTS = ("step_start", "iter_top", "iter_bottom", "converged", "pre_balance", "post_balance", "step_end", "end")


class RuleError(FluvixError):
    """A rule raised an exception: the run stopped at that event and step.

    event, step and date say where; the rule's own exception is the cause (__cause__), with its
    traceback; partial holds the Results of the steps before it (None when there were none)."""

    def __init__(self, message, event, step, date, partial=None):
        super().__init__(message)
        self.event = event
        self.step = step
        self.date = date
        self.partial = partial


class Step:
    """What a rule sees of the running step, and the changes it may make for this step.

    Values are the engine's, in model units as the tables show them. Read at any event:
    storage(reservoir) at the start of the step, end_storage(reservoir) after the last solve,
    target(reservoir), max_volume(reservoir), demand(demand), delivered(demand) by the last solve,
    flow(link) of the last solve, bounds(link) as (minimum, capacity); shortage(demand) once the
    step is settled (step_end).

    Change at step_start: set_demand, set_target (this step), set_capacity, set_minimum (every
    solve of this step). At iter_bottom: set_capacity, set_minimum, from this solve to the end of
    the step. Anywhere else a change raises ModelFileError, as does a value out of its range.
    """

    __slots__ = ("_view",)

    def __init__(self, view):
        self._view = view

    @property
    def event(self):
        return self._view.event

    @property
    def step(self):
        """The step's index, counted from 0 as in the tables' step column."""
        return self._view.step

    @property
    def iteration(self):
        return self._view.iteration

    @property
    def date(self):
        """The step's first day."""
        return pd.Timestamp(self._view.date)

    @property
    def steps(self):
        """The run's number of steps."""
        return self._view.steps

    def _call(self, what, name, *args):
        try:
            return getattr(self._view, what)(name, *args)
        except ValueError as e:
            text = str(e)
            if text.startswith("the model has no "):
                names = self._view.link_names() if "link" in text.split("'")[0] else self._view.node_names()
                raise KeyError(text + did_you_mean(name, names)) from None
            if what.startswith("set_"):
                raise ModelFileError([text]) from None
            raise

    def storage(self, reservoir):
        return self._call("storage", reservoir)

    def end_storage(self, reservoir):
        return self._call("end_storage", reservoir)

    def target(self, reservoir):
        return self._call("target", reservoir)

    def max_volume(self, reservoir):
        return self._call("max_volume", reservoir)

    def demand(self, demand):
        return self._call("demand", demand)

    def delivered(self, demand):
        return self._call("delivered", demand)

    def shortage(self, demand):
        return self._call("shortage", demand)

    def flow(self, link):
        return self._call("flow", link)

    def bounds(self, link):
        return tuple(self._call("bounds", link))

    def set_demand(self, demand, value):
        self._call("set_demand", demand, _whole(value, demand))

    def set_target(self, reservoir, value):
        self._call("set_target", reservoir, _whole(value, reservoir))

    def set_capacity(self, link, value):
        self._call("set_capacity", link, _whole(value, link))

    def set_minimum(self, link, value):
        self._call("set_minimum", link, _whole(value, link))

    def __repr__(self):
        return f"<fluvix step {self.step} ({self._view.date}) at {self.event}>"


def _whole(value, name):
    # The engine holds whole units; a fraction is rounded as the model file's values are.
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise ModelFileError([f"'{name}': {value!r} is not a number"]) from None
    if number != number or number in (float("inf"), float("-inf")):
        raise ModelFileError([f"'{name}': {value!r} is not allowed: the engine holds finite numbers only"])
    return int(number + 0.5) if number >= 0 else -int(-number + 0.5)


class Hooks:
    """The callbacks of a model, by event."""

    def __init__(self):
        self._by_event = {e: [] for e in EVENTS}

    def add(self, event, callback):
        if event not in self._by_event:
            raise ValueError(f"unknown event {event!r}; the events are {', '.join(EVENTS)}"
                             f"{did_you_mean(event, EVENTS)}")
        if not callable(callback):
            raise TypeError(f"a rule for {event} must be callable, not {type(callback).__name__}")
        self._by_event[event].append(callback)

    def copy(self):
        other = Hooks()
        for e, fs in self._by_event.items():
            other._by_event[e] = list(fs)
        return other

    def remove(self, event, callback):
        self._by_event[event].remove(callback)

    def events(self):
        return {e for e, fs in self._by_event.items() if fs}

    def __bool__(self):
        return any(self._by_event.values())

    def dispatcher(self):
        return _Dispatch({e: list(fs) for e, fs in self._by_event.items() if fs})


class _Dispatch:
    """Called by the engine at each event that has rules; keeps the first exception a rule raises."""

    def __init__(self, by_event):
        self._by_event = by_event
        self.failure = None

    def __call__(self, event, view):
        step = Step(view)
        for callback in self._by_event.get(event, ()):
            try:
                callback(step)
            except BaseException as e:  # noqa: B902 - a stop request from a rule stops the run too
                self.failure = (e, event, view.step, view.date)
                return False
        return True

    def error(self, partial):
        e, event, step, date = self.failure
        where = f"at {event}, step {step} ({date})"
        return RuleError(f"a rule raised {type(e).__name__} {where}: {e}", event, step, pd.Timestamp(date), partial)


def load_module(model, module=None, parameters=None):
    """Imports a rule module and calls its register(model, **parameters).

    module defaults to the one the model file names ("rules": {"module": ...}), read from the model
    file's folder; parameters default to the file's "parameters"."""
    spec = model._doc.get("rules") or {}
    if module is None:
        module = spec.get("module")
        if module is None:
            raise ValueError(f"{model.path}: the model names no rule module (\"rules\": {{\"module\": ...}})")
        path = os.path.join(model._base, module)
    else:
        path = os.path.abspath(os.fspath(module))
    if parameters is None:
        parameters = spec.get("parameters", {}) if spec.get("module") is not None else {}
    if not os.path.isfile(path):
        raise FileNotFoundError(f"rule module {path} does not exist")
    name = "fluvix_rules_" + os.path.splitext(os.path.basename(path))[0].replace("-", "_")
    loader_spec = importlib.util.spec_from_file_location(name, path)
    mod = importlib.util.module_from_spec(loader_spec)
    # The module's own folder first, so that it can import its helpers beside it.
    sys.path.insert(0, os.path.dirname(path))
    try:
        loader_spec.loader.exec_module(mod)
    finally:
        sys.path.remove(os.path.dirname(path))
    register = getattr(mod, "register", None)
    if not callable(register):
        raise FluvixError(f"rule module {path} defines no register(model, **parameters)")
    register(model, **parameters)
    return mod
