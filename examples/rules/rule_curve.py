"""A seasonal rule curve that depends on storage: High Lake's target for the step follows the
season, raised by `carry` of what the lake holds above the curve at the start of the step, so that
a full lake in a wet year keeps more for the next dry season.

`curve` has one target per calendar month, January first."""


def register(model, curve=(30000, 30000, 32000, 34000, 38000, 38000, 36000, 34000, 34000, 32000, 30000, 30000),
             carry=0.5, reservoir="High Lake"):
    @model.on("step_start")
    def target(step):
        base = curve[step.date.month - 1]
        above = max(0, step.storage(reservoir) - base)
        step.set_target(reservoir, min(step.max_volume(reservoir), base + carry * above))
