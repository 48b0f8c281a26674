"""Fluvix from Python: load a model file, change it, run it, and read the results as pandas tables.

    import fluvix
    model = fluvix.load("examples/tutorial/tutorial.json")
    model.node("Wetland")["demr"] = [5]
    results = model.run()
    results.shortage().sum()

Every run keeps its state to itself and releases the GIL, so models run side by side on threads
of one process: fluvix.run_many(models, threads=4) returns their Results in order.
"""

from ._errors import FluvixError, InfeasibleStepError, ModelFileError, RunInProgressError
from ._model import Model, load, run_many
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
    "run_many",
]
