"""A drought trigger: after `months` dry steps in a row the wetland's demand stops until the
lake has recovered.

A step is dry when the inflow link into High Lake carried less than `dry_flow`; the drought ends
when the lake holds `recovered` (a fraction of its capacity) again at the start of a step."""


def register(model, dry_flow=1500, months=3, recovered=0.8, inflow_link="Upper River to High Lake",
             reservoir="High Lake", demand="Wetland"):
    state = {"dry": 0, "drought": False}

    @model.on("step_start")
    def restrict(step):
        if state["drought"] and step.storage(reservoir) >= recovered * step.max_volume(reservoir):
            state["drought"] = False
            state["dry"] = 0
        if state["drought"]:
            step.set_demand(demand, 0)

    @model.on("step_end")
    def count(step):
        state["dry"] = state["dry"] + 1 if step.flow(inflow_link) < dry_flow else 0
        if state["dry"] >= months:
            state["drought"] = True
