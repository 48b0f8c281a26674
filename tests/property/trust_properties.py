#!/usr/bin/env python3
"""Property test: generated basins with storage accounts, reservoir groups, outlets, seepage and
routing, run with `fluvix run`, hold results a modeller can trust.

The basins come from examples/generate_basin.py: storage accounts in a share of the reservoirs
(--owners, sometimes --renters), reservoirs without accounts above and below them that name their
river reach as outflow link (--outlets), reservoir groups (--groups, with --group-accounts or
without), seepage (--seepage) and routing links (--routing), with balance dates. Each test runs
them with one solver, with or without back-routing. For every basin:
  - everything basin_properties.py checks: every node balances at every step (a group's mother
    with her own part), nothing is lost in transit (a reservoir sends what really seeped, its
    to_groundwater), bounds, continuity, identical reruns;
  - at every step, no reservoir's accounts (the storage left of the rights that fill it) hold
    more than the reservoir, by a single unit: every split among the accounts adds up to the
    whole amount, so the rounding leaves none over (the rule the run's warning follows, see
    docs/model-format.md);
  - at every balance date the accounts hold what the reservoir holds, to the unit, unless they
    are full;
  - the whole run's water balance closes to the unit: inflow = consumption + evaporation +
    losses to the aquifer (net) + routed water in transit + outflow + change in storage;
  - no step reports a delivery its solve did not carry: a demand's infiltration is what went to
    groundwater, and its delivery what its links brought (the node balance);
  - the outflow link of a reservoir without accounts is never closed.
Everything is written into a temporary folder that is removed at the end.
"""

import argparse
import json
import random
import sys
from collections import defaultdict
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import basin_properties as bp  # noqa: E402

KINDS = ("accounts", "groups_noacct")


class TrustCase(bp.Case):
    def __init__(self, index, seed, nodes, timestep, years, reservoir_share, evaporation, accuracy, returns,
                 owners, renters, outlets, groups, group_accounts, seepage, routing):
        super().__init__(index=index, seed=seed, nodes=nodes, timestep=timestep, years=years,
                         reservoir_share=reservoir_share, evaporation=evaporation, accuracy=accuracy,
                         returns=returns, diversion_capacity=1.0, routing=routing, owners=owners)
        self.renters, self.outlets, self.groups = renters, outlets, groups
        self.group_accounts, self.seepage = group_accounts, seepage

    def generator_args(self):
        args = super().generator_args()
        if self.renters and self.owners:
            args.append("--renters")
        if self.outlets:
            args += ["--outlets", str(self.outlets)]
        if self.groups:
            args += ["--groups", str(self.groups)]
            if self.group_accounts:
                args.append("--group-accounts")
        if self.seepage:
            args += ["--seepage", str(self.seepage)]
        if self.owners or self.group_accounts:
            args.append("--balance-dates")
        return args


def make_cases(kind, count, master_seed):
    """Small basins, mostly monthly: reservoirs are a large share of the river so that accounts,
    groups and plain reservoirs meet in most of them."""
    rng = random.Random(f"{master_seed}-trust-{kind}")
    cases = []
    for i in range(count):
        timestep = "Weekly" if i % 5 == 4 else "Monthly"
        groups = kind == "groups_noacct" or i % 3 == 2
        cases.append(TrustCase(
            index=i, seed=rng.randrange(1, 1_000_000), nodes=rng.randint(12, 40), timestep=timestep,
            years=1 if timestep == "Weekly" else rng.randint(1, 2), reservoir_share=rng.choice([0.3, 0.5, 0.7]),
            evaporation=rng.random() < 0.5, accuracy=rng.random() < 0.25, returns=rng.random() < 0.7,
            owners=rng.choice([0.0, 0.5]) if kind == "groups_noacct" else rng.choice([0.3, 0.5, 1.0]),
            renters=rng.random() < 0.4, outlets=rng.choice([0.5, 1.0]), groups=0.5 if groups else 0.0,
            group_accounts=kind == "accounts" and groups, seepage=rng.choice([0.0, 0.5, 1.0]),
            routing=rng.choice([0.0, 0.3, 0.6])))
    return cases


def trust_checks(case, model, nodes_csv, links_csv):
    q = bp.Quantities(case.accuracy)
    unit = 100 if case.accuracy else 1
    problems = []

    def fail(text):
        if len(problems) < bp.MAX_REPORTS_PER_CASE:
            problems.append(text)

    node_rows = bp.read_table(nodes_csv)
    link_rows = bp.read_table(links_csv)

    def val(r, column):
        return 0 if r[column] == "" else q(r[column], f"step {r['step']}, '{r['name']}' {column}")

    nodes = {n["name"]: n for n in model["nodes"]}
    children = {g["mother"]: g["children"] for g in model.get("reservoirGroups", [])}
    in_groups = set(children) | {c for cs in children.values() for c in cs}
    rights = {l["name"]: l["to"] for l in model["links"] if any(o.get("accuralLink") == l["name"]
                                                              for o in model["links"])}
    capacity_of = defaultdict(int)  # what the accounts of a reservoir own, rent links aside
    for l in model["links"]:
        if l.get("accuralLink") in rights and min(l.get("rentLimit", [0])) >= 0:
            capacity_of[rights[l["accuralLink"]]] += round(l.get("capacityOwned", 0) * unit)
    balance_days = {d[5:] for d in model["time"].get("accBalanceDates", [])}

    storage = {(r["step"], r["name"]): (val(r, "storage_start"), val(r, "storage_end"), r["date"])
               for r in node_rows if r["type"] == "reservoir"}
    held = defaultdict(int)  # (step, reservoir) -> what its accounts hold at the end of the step
    for r in link_rows:
        if r["name"] in rights:
            held[(r["step"], rights[r["name"]])] += val(r, "storage_left")
    for (step, res), paper in sorted(held.items(), key=lambda kv: (int(kv[0][0]), kv[0][1])):
        physical = storage[(step, res)][1]
        date = storage[(step, res)][2]
        if paper > physical:
            fail(f"step {step}, reservoir '{res}': its accounts hold {paper}, the reservoir {physical}")
        on_balance_date = (date[5:7] in {d[:2] for d in balance_days} if case.timestep == "Monthly"
                           else date[5:] in balance_days)
        full = paper >= capacity_of[res] and physical > paper
        if on_balance_date and paper != physical and not full:
            fail(f"step {step} ({date}, a balance date), reservoir '{res}': its accounts hold {paper}, "
                 f"the reservoir {physical}")

    # The outflow link of a reservoir without accounts keeps its own capacity.
    outlets = {n["resOutLink"]: n["name"] for n in model["nodes"]
               if n["type"] == "Reservoir" and "resOutLink" in n and "resBypassL" not in n
               and n["name"] not in in_groups}
    closed = defaultdict(int)
    for r in link_rows:
        if r["name"] in outlets and val(r, "hi") <= 0:
            closed[r["name"]] += 1
    for link, steps in closed.items():
        fail(f"the outflow link '{link}' of '{outlets[link]}', a reservoir without accounts, is closed in {steps} "
             f"steps")

    # A demand's infiltration is the water its last solve sent to groundwater.
    for r in node_rows:
        if r["type"] == "demand" and val(r, "infiltration") != val(r, "to_groundwater"):
            fail(f"step {r['step']}, demand '{r['name']}': infiltration {val(r, 'infiltration')}, but "
                 f"{val(r, 'to_groundwater')} went to groundwater")

    # The whole run's water balance, the Python package's terms in stored units. The children of a
    # group are part of their mother's storage.
    inflow = sum(val(r, "inflow") for r in node_rows) - sum(val(r, "canal_in") for r in node_rows
                                                            if r["type"] != "reservoir")
    consumption = sum(val(r, "demand") - val(r, "shortage") - val(r, "infiltration")
                      for r in node_rows if r["type"] == "demand") - sum(val(r, "flow_through_return")
                                                                          for r in node_rows)
    # A mother's evaporation is the whole reservoir's, her children's shares included.
    grouped_children = {c for cs in children.values() for c in cs}
    evaporation = sum(val(r, "evaporation") for r in node_rows if r["type"] == "reservoir"
                      and r["name"] not in grouped_children)
    spill = sum(val(r, "spill") for r in node_rows if r["type"] == "reservoir")
    aquifer = sum(val(r, "to_groundwater") - val(r, "from_groundwater") for r in node_rows)
    losses = sum(val(r, "channel_loss") for r in link_rows)
    transit = sum(val(r, "routed_out") - val(r, "routed_return") for r in node_rows)
    sinks = {n["name"] for n in model["nodes"] if n["type"] == "Sink"}
    outflow = spill + sum(val(r, "flow") - val(r, "channel_loss") for r in link_rows if r["to"] in sinks) + \
        sum(val(r, "routed_return") + val(r, "from_groundwater") for r in node_rows if r["name"] in sinks)
    steps = sorted({int(r["step"]) for r in node_rows})
    change = 0
    if steps:
        first, last = str(steps[0]), str(steps[-1])
        for name, n in nodes.items():
            if n["type"] == "Reservoir" and name not in grouped_children:
                change += storage.get((last, name), (0, 0))[1] - storage.get((first, name), (0, 0))[0]
    residual = inflow - (consumption + evaporation + aquifer + losses + transit + outflow + change)
    if abs(residual) >= unit:
        fail(f"the run's water balance does not close: residual {residual} (stored units) of inflow {inflow}; "
             f"consumption {consumption}, evaporation {evaporation}, to the aquifer {aquifer}, channel losses "
             f"{losses}, routed in transit {transit}, outflow {outflow}, change in storage {change}")
    return problems


def run_case(case, fluvix, generator, work):
    folder = work / f"case-{case.index}-{case.seed}"
    folder.mkdir()
    model_path = folder / "basin.json"
    gen = bp.subprocess.run([sys.executable, str(generator), *case.generator_args(), "--out", str(model_path)],
                            capture_output=True, text=True, timeout=120)
    if gen.returncode != 0:
        return [f"the generator failed: {gen.stderr.strip()}"]
    model = json.loads(model_path.read_text(encoding="utf-8"))
    checked = bp.subprocess.run([fluvix, "check", str(model_path)], capture_output=True, text=True, timeout=600)
    if checked.returncode != 0:
        errors = [l for l in checked.stderr.splitlines() if l.strip() and ": warning: " not in l]
        return [f"check refuses the basin: {errors[:2]}"]
    first = bp.run_fluvix(fluvix, model_path, folder / "first", case)
    if first.returncode != 0:
        return bp.check_failure(first, case, True)
    steps = bp.steps_of_summary(first.stdout)
    if not steps or steps[0] != steps[1] or steps[1] == 0:
        return [f"the summary does not show every step completed: {steps}"]
    tables = [folder / "first" / "basin_nodes.csv", folder / "first" / "basin_links.csv"]
    problems = [f"crash report on the output ('{m}')" for m in bp.CRASH_MARKERS if m in first.stderr]
    problems += bp.check_tables(case, model, tables[0], tables[1], steps[1], seeped="to_groundwater")
    problems += trust_checks(case, model, tables[0], tables[1])
    return problems[:bp.MAX_REPORTS_PER_CASE]


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--fluvix", required=True, help="the fluvix command to test")
    p.add_argument("--generator", required=True, help="examples/generate_basin.py")
    p.add_argument("--kind", choices=KINDS, required=True,
                   help="accounts: storage accounts, groups with accounts among them; groups_noacct: groups "
                        "without accounts")
    p.add_argument("--cases", type=int, default=16, help="number of basins (default 16)")
    p.add_argument("--seed", type=int, default=2027, help="seed of the case table")
    p.add_argument("--case", type=int, action="append", help="run only this case (repeatable)")
    p.add_argument("--solver", choices=["exact", "fast", "warm"], default="exact")
    p.add_argument("--back-routing", action="store_true", help="run every basin with back-routing")
    p.add_argument("--verify-solves", action="store_true",
                   help="re-solve every fast or warm solve with the exact solver; a different objective fails the run")
    a = p.parse_args(argv)
    bp.RUN_ARGS.extend(["--solver", a.solver])
    if a.verify_solves:
        bp.RUN_ARGS.append("--verify-solves")
    if a.back_routing:
        bp.RUN_ARGS.append("--back-routing")
    cases = make_cases(a.kind, a.cases, a.seed)
    if a.case:
        cases = [c for c in cases if c.index in a.case]
    return bp.check_cases(cases, lambda case, tmp: run_case(case, a.fluvix, Path(a.generator), tmp), "fluvix-trust-")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
