"""Hedging: when High Lake is low at the start of a step, the farms take a cut.

Below `trigger` (a fraction of the lake's capacity) the farms' demand of the step is multiplied
by `keep`; the city is never cut."""


def register(model, trigger=0.6, keep=0.5, reservoir="High Lake", demand="Farms"):
    @model.on("step_start")
    def hedge(step):
        if step.storage(reservoir) < trigger * step.max_volume(reservoir):
            step.set_demand(demand, step.demand(demand) * keep)
