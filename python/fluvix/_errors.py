"""The exceptions of the package; each carries the engine's or the model file's own text."""


class FluvixError(Exception):
    """A run or a model file that failed; str() is the engine's text."""


class ModelFileError(FluvixError):
    """A model file (or a change to a model) that the model-file layer refuses.

    `errors` lists every problem as the model file reports it: "FILE:/nodes/3/field: message".
    """

    def __init__(self, errors):
        self.errors = list(errors)
        super().__init__("\n".join(self.errors))


class InfeasibleStepError(FluvixError):
    """The run stopped at a time step whose allocation has no feasible solution.

    `step` counts from 0 as the tables' step column does, `date` is the step's first day
    (a pandas Timestamp), `report` holds the diagnosis lines of the run (which nodes and links,
    and which bound could not be met), and `results` the steps before it.
    """

    def __init__(self, message, step, date, report, results=None):
        self.step = step
        self.date = date
        self.report = list(report)
        self.results = results
        super().__init__(message)


class RunInProgressError(FluvixError):
    """Never raised any more: runs go side by side in one process. Kept so that code that catches
    it still loads."""
