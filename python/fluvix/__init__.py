"""Fluvix from Python: load a model file, change it, run it, and read the results as pandas tables.

    import fluvix
    model = fluvix.load("examples/tutorial/tutorial.json")
    model.node("Wetland")["demr"] = [5]
    results = model.run()
    results.shortage().sum()

The engine keeps its state process-wide, so a process runs one model at a time: a second run
started while one is going (from another thread) raises RunInProgressError and leaves the first
alone. Use separate processes to run models side by side.
"""

from ._errors import FluvixError, InfeasibleStepError, ModelFileError, RunInProgressError
from ._model import Model, load
from ._results import Results, read_results
from ._rules import EVENTS, RuleError, Step, load_module

__all__ = [
    "EVENTS",
    "FluvixError",
    "InfeasibleStepError",
    "Model",
    "ModelFileError",
    "Results",
    "RuleError",
    "RunInProgressError",
    "Step",
    "load",
    "load_module",
    "read_results",
]
