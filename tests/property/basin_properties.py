#!/usr/bin/env python3
"""Property test: small random basins from examples/generate_basin.py, run with `fluvix run`.

For every basin:
  - the run completes, or fails with exit 1, 2 or 3 and one clear reason on standard error,
    never a signal, an uncaught exception or a sanitizer report;
  - every basin completes (a failure above is still checked for its one clear line);
  - every node balances at every step, exactly, in stored units (hundredths when the basin sets
    accuracy): storage at the start + inflow + water arriving on links + routed, flow-through and
    groundwater returns (lost canal water among them) = storage at the end + water leaving on links + delivery to the demand +
    spill + evaporation + flow to groundwater (seepage among it) + water a routing link takes out
    for later steps; a sink takes the rest, never less than 0;
  - nothing is lost in transit: at every node and every step, what arrived so far as lagged
    returns and routed water, plus what is still on its way, is what was sent towards it so far
    (infiltration and seepage with a lag table located there, water routing links returning there
    took out, water lossy canals returning there lost);
  - the release columns of a node agree with the flows of its links in the links table;
  - every link flow lies within the bounds the table shows, every storage within 0 and the
    reservoir's capacity, every shortage within 0 and the demand, and a step starts with the
    storage the step before ended with;
  - a second run writes byte-identical tables.

The basins come from a fixed seed, so a failure names the case and reproduces with --case.
Everything is written into a temporary folder that is removed at the end.
"""

import argparse
import csv
import json
import random
import re
import subprocess
import sys
import tempfile
from collections import defaultdict
from pathlib import Path

TIMESTEPS = ["Monthly", "Weekly", "Daily", "TenDays", "FiveDays"]
CRASH_MARKERS = ("Sanitizer", "runtime error:", "terminate called", "Segmentation fault", "core dumped",
                 "Assertion", "Traceback")
MAX_REPORTS_PER_CASE = int(__import__("os").environ.get("FLUVIX_PROPERTY_REPORTS", "8"))


class Case:
    def __init__(self, index, seed, nodes, timestep, years, reservoir_share, evaporation, accuracy, returns,
                 diversion_capacity, flow_through=False, routing=0.0, groundwater=0.0, channel_loss=0.0,
                 back_routing=False, owners=0.0):
        self.index, self.seed, self.nodes, self.timestep, self.years = index, seed, nodes, timestep, years
        self.reservoir_share, self.evaporation, self.accuracy, self.returns = (
            reservoir_share, evaporation, accuracy, returns)
        self.diversion_capacity = diversion_capacity
        self.flow_through, self.routing, self.groundwater = flow_through, routing, groundwater
        self.channel_loss = channel_loss
        self.back_routing = back_routing  # run with --back-routing whatever the command line says
        self.owners = owners  # share of the reservoirs that hold storage accounts

    def generator_args(self):
        args = ["--nodes", str(self.nodes), "--timestep", self.timestep, "--years", str(self.years),
                "--seed", str(self.seed), "--reservoir-share", str(self.reservoir_share),
                "--diversion-capacity", str(self.diversion_capacity)]
        if not self.returns:
            args.append("--no-returns")
        elif self.flow_through:
            args.append("--flow-through")
        if self.routing:
            args += ["--routing", str(self.routing)]
        if self.groundwater:
            args += ["--groundwater", str(self.groundwater)]
        if self.channel_loss:
            args += ["--channel-loss", str(self.channel_loss)]
        if self.evaporation:
            args.append("--evaporation")
        if self.accuracy:
            args.append("--accuracy")
        if self.owners:
            args += ["--owners", str(self.owners)]
        return args

    def __str__(self):
        run = ", run with --back-routing" if self.back_routing else ""
        return f"case {self.index} (generator {' '.join(self.generator_args())}{run})"


def make_cases(timestep, count, master_seed):
    """A fixed table of small basins of one step kind: sizes, reservoir shares, evaporation,
    accuracy, diversion capacities, return flows, routing links, groundwater and lossy canals drawn
    from a seed so that every case can be rebuilt. Every eighth basin has flow-through demands."""
    rng = random.Random(f"{master_seed}-{timestep}")
    cases = []
    for i in range(count):
        # Daily steps give many steps per year: keep those basins smaller.
        nodes = rng.randint(10, 30 if timestep in ("Daily", "FiveDays") else 60)
        years = 1 if timestep in ("Daily", "FiveDays", "Weekly") else rng.randint(1, 3)
        cases.append(Case(index=i, seed=rng.randrange(1, 1_000_000), nodes=nodes, timestep=timestep, years=years,
                          reservoir_share=rng.choice([0.0, 0.06, 0.3, 0.6]), evaporation=rng.random() < 0.5,
                          accuracy=rng.random() < 0.3, returns=i % 4 != 0,
                          diversion_capacity=rng.choice([2.0, 1.0, 0.5]), flow_through=i % 8 == 7,
                          routing=rng.choice([0.0, 0.2, 0.5]), groundwater=rng.choice([0.0, 0.3, 0.6]),
                          channel_loss=rng.choice([0.0, 0.3, 0.7])))
    return cases


# Basins that once broke a property, kept whatever the case table draws.
REGRESSIONS = [
    # Evaporation re-estimated after the last end storage: R6 at step 62 and R8 at step 203 reported
    # an end storage one unit above what their flows and evaporation left.
    Case(index=0, seed=702451, nodes=12, timestep="Daily", years=1, reservoir_share=0.6, evaporation=True,
         accuracy=False, returns=False, diversion_capacity=1.0),
    # Back-routing, steps stopped at the iteration limit: J1 at steps 24 and 25 reported a routed
    # return one unit above what the last solve had delivered (the solve had the iteration before's).
    Case(index=1, seed=973471, nodes=35, timestep="Weekly", years=1, reservoir_share=0.06, evaporation=False,
         accuracy=False, returns=True, diversion_capacity=2.0, routing=0.5, channel_loss=0.7, back_routing=True),
    # Flow-through demands whose deliveries settled while still moving by a unit: J1 from step 18 on
    # reported the return prepared from the last solve's deliveries, one unit above what that solve
    # had carried in.
    Case(index=2, seed=683994, nodes=24, timestep="Weekly", years=1, reservoir_share=0.6, evaporation=True,
         accuracy=False, returns=True, diversion_capacity=0.5, flow_through=True, groundwater=0.6, channel_loss=0.7),
]


class Quantities:
    """Reads the table's quantity cells into stored units: whole numbers, or with accuracy
    exactly two decimals read as hundredths."""

    def __init__(self, accuracy):
        self.pattern = re.compile(r"-?\d+\.\d\d" if accuracy else r"-?\d+")
        self.accuracy = accuracy

    def __call__(self, cell, what):
        if not self.pattern.fullmatch(cell):
            raise ValueError(f"{what}: '{cell}' is not a quantity of this table")
        return int(cell.replace(".", "")) if self.accuracy else int(cell)


def read_table(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


RUN_ARGS = []  # extra `fluvix run` arguments: the solver (--solver), back-routing (--back-routing)


def run_fluvix(fluvix, model, out_dir, case):
    extra = ["--back-routing"] if case.back_routing and "--back-routing" not in RUN_ARGS else []
    return subprocess.run([fluvix, "run", str(model), "--out", str(out_dir), "--quiet", "--no-progress",
                           *RUN_ARGS, *extra], capture_output=True, text=True, timeout=600)


def check_failure(proc, case, one_line):
    """A run that does not complete must say why in one line, with a documented exit status; with
    one_line nothing else may go to standard error."""
    problems = []
    err = proc.stderr
    if proc.returncode < 0:
        problems.append(f"killed by signal {-proc.returncode}")
    elif proc.returncode not in (1, 2, 3):
        problems.append(f"exit status {proc.returncode} is not one of 1, 2, 3")
    for marker in CRASH_MARKERS:
        if marker in err or marker in proc.stdout:
            problems.append(f"crash report on the output ('{marker}')")
    lines = [line for line in err.splitlines() if line.strip()]
    reasons = [line for line in lines if line.startswith("fluvix: error: ") or
               line.startswith("fluvix: the run stopped at an infeasible time step")]
    if len(reasons) != 1:
        problems.append(f"{len(reasons)} reason lines on standard error, expected one: {lines[:4]}")
    elif one_line and len(lines) != 1:
        problems.append(f"{len(lines)} lines on standard error, expected only the reason: {lines[:4]}")
    problems.append(f"the basin did not complete: {lines[:4]}")
    return problems


def check_tables(case, model, nodes_csv, links_csv, steps_expected, seeped="seepage"):
    """The balance, bounds and continuity properties of one run's tables.

    The balance terms are the engine's closure links as the node table shows them: the inflow link
    brings the start storage and the inflow, the storage links take the end storage, and the
    evaporation, spill, groundwater and demand links (the delivery, demand less shortage) the rest.
    Generated basins have no bypass links, so a link's flow (with its channel loss) leaves its
    from-node and its solved flow reaches its to-node. `seeped` is the column that holds what a
    reservoir sends towards its lag-table locations.

    The mother of a reservoir group holds her children's water as well as her own: only her own
    part (her storage less theirs) balances with her links. Her evaporation is the whole
    reservoir's, of which each child's row holds its share: her own part loses hers less theirs."""
    q = Quantities(case.accuracy)
    problems = []

    def fail(text):
        if len(problems) < MAX_REPORTS_PER_CASE:
            problems.append(text)

    node_rows = read_table(nodes_csv)
    link_rows = read_table(links_csv)
    model_nodes = {n["name"]: n for n in model["nodes"]}
    model_links = {l["name"]: l for l in model["links"]}
    # A routing link ends at a node of its own, joined to its old to-node by a zero-flow link.
    routing = {f"EndRouting{k + 1}": l for k, l in enumerate(model["links"]) if l.get("loss_coef", 0) >= 1}
    for k, l in enumerate(model["links"]):
        if l.get("loss_coef", 0) >= 1:
            model_nodes[f"EndRouting{k + 1}"] = {"name": f"EndRouting{k + 1}", "type": "NonStorage"}
            model_links[f"ZeroFlowLink{k + 1}"] = {"name": f"ZeroFlowLink{k + 1}"}

    # Every step once, in order, with every node and link of the model.
    for label, rows, expected in (("nodes", node_rows, model_nodes), ("links", link_rows, model_links)):
        by_step = defaultdict(list)
        for r in rows:
            by_step[int(r["step"])].append(r["name"])
        if sorted(by_step) != list(range(steps_expected)):
            fail(f"{label} table holds steps {sorted(by_step)[:3]}... ({len(by_step)}), expected 0..{steps_expected - 1}")
        for step, names in by_step.items():
            if sorted(names) != sorted(expected):
                fail(f"{label} table, step {step}: objects {len(names)}, expected {len(expected)}")
                break

    # Link flows per step and node: what arrives (the solved flow) and what leaves (the flow entering
    # the link, with its channel loss).
    arriving = defaultdict(int)
    leaving = defaultdict(int)
    for r in link_rows:
        where = f"step {r['step']}, link '{r['name']}'"
        try:
            flow, solver, lo, hi = (q(r[c], f"{where} {c}") for c in ("flow", "solver_flow", "lo", "hi"))
        except ValueError as e:
            fail(str(e))
            continue
        if not lo <= solver <= hi:
            fail(f"{where}: flow {solver} outside its bounds [{lo}, {hi}]")
        arriving[(r["step"], r["to"])] += solver
        leaving[(r["step"], r["from"])] += flow

    # Who sends lagged water where: a lag-table entry of a demand (infiltration) or a reservoir
    # (seepage). Rows come node by node within a step, so the sums are checked once a step is read.
    senders = defaultdict(list)
    # Lossy canals by from-node: what they lose comes back at their return node.
    lossy_from = defaultdict(list)
    for l in model["links"]:
        if 0 < l.get("loss_coef", 0) < 1 and l.get("returnNode"):
            lossy_from[l["from"]].append(l)
    channel_loss = {(r["step"], r["name"]): q(r["channel_loss"], "channel_loss") for r in link_rows}
    for n in model["nodes"]:
        for e in n.get("infLagi", []):
            senders[n["name"]].append(e["location"])
    children = {g["mother"]: g["children"] for g in model.get("reservoirGroups", [])}
    held = {}  # (step, child) -> (storage_start, storage_end, evaporation), read before the mothers need them
    if children:
        wanted = {c for cs in children.values() for c in cs}
        for r in node_rows:
            if r["name"] in wanted:
                held[(r["step"], r["name"])] = tuple(q(r[c], c) if r[c] else 0
                                                     for c in ("storage_start", "storage_end", "evaporation"))
    sent, arrived, pending, transit_by_step = defaultdict(int), defaultdict(int), {}, {}
    last_step = steps_expected - 1
    previous_end = {}
    step_of_rows = None

    def check_transit(step):
        for node in set(sent) | set(arrived):
            on_way = transit_by_step.get((step, node), 0)
            if arrived[node] + on_way != sent[node]:
                fail(f"step {step}, node '{node}': {arrived[node]} arrived and {on_way} on its way, but "
                     f"{sent[node]} was sent towards it")
                return

    for r in node_rows:
        if step_of_rows is not None and r["step"] != step_of_rows:
            check_transit(step_of_rows)
        step_of_rows = r["step"]
        name, kind, step = r["name"], r["type"], r["step"]
        where = f"step {step}, node '{name}' ({kind})"
        try:
            def v(column):
                cell = r[column]
                return 0 if cell == "" else q(cell, f"{where} {column}")

            storage_start, storage_end = v("storage_start"), v("storage_end")
            came = v("inflow") + v("upstream_release") + v("routed_return") + v("flow_through_return") + \
                v("from_groundwater")
            went = v("downstream_release") + v("spill") + v("evaporation") + v("to_groundwater") + v("routed_out")
            demand, shortage = v("demand"), v("shortage")
        except ValueError as e:
            fail(str(e))
            continue

        if v("upstream_release") != arriving[(step, name)]:
            fail(f"{where}: upstream_release {v('upstream_release')}, its in-links carry {arriving[(step, name)]}")
        if v("downstream_release") != leaving[(step, name)]:
            fail(f"{where}: downstream_release {v('downstream_release')}, its out-links carry {leaving[(step, name)]}")

        if kind == "reservoir":
            capacity = model_nodes[name].get("max_volume", 0)
            if not 0 <= storage_end <= capacity:
                fail(f"{where}: storage_end {storage_end} outside [0, {capacity}]")
            expected_start = previous_end.get(name, model_nodes[name].get("starting_volume", 0))
            if storage_start != expected_start:
                fail(f"{where}: storage_start {storage_start}, the step before ended with {expected_start}")
            previous_end[name] = storage_end
            if v("spill") < 0:
                fail(f"{where}: negative spill {v('spill')}")
            if case.evaporation and v("evaporation") < 0:
                fail(f"{where}: negative evaporation {v('evaporation')} with positive rates")
        delivered = 0
        if kind == "demand":
            # The delivery (demand less shortage) holds what infiltrated on its way to groundwater.
            went -= v("to_groundwater")
            if not 0 <= shortage <= demand:
                fail(f"{where}: shortage {shortage} outside [0, demand {demand}]")
            delivered = demand - shortage
        # Lagged water sent towards other nodes and what arrives here of it.
        for target in senders.get(name, ()):
            sent[target] += v("infiltration") if kind == "demand" else v(seeped)
        if name in routing and routing[name].get("returnNode"):
            sent[routing[name]["returnNode"]] += v("routed_out")
        for link in lossy_from.get(name, ()):
            sent[link["returnNode"]] += channel_loss[(step, link["name"])]
        arrived[name] += v("routed_return") + (v("from_groundwater") if kind != "demand" else 0)
        if int(step) != last_step:
            pending[name] = None
        else:
            pending[name] = v("in_transit")
        transit_by_step[(step, name)] = v("in_transit")
        for child in children.get(name, ()):
            start, end, evaporated = held.get((step, child), (0, 0, 0))
            storage_start, storage_end, went = storage_start - start, storage_end - end, went - evaporated
        balance = storage_start + came - (storage_end + went + delivered)
        if kind == "sink":
            if balance < 0:
                fail(f"{where}: a sink gives water: {came} arrives, {went} leaves")
        elif balance != 0:
            fail(f"{where}: out of balance by {balance} (start {storage_start} + in {came} = end {storage_end} "
                 f"+ out {went} + delivered {delivered})")
    if step_of_rows is not None:
        check_transit(step_of_rows)
    return problems


def check_capacities(case, model, links_csv):
    """The capacity a link is given in the model file is a bound of its flow."""
    q = Quantities(case.accuracy)
    capacity = {l["name"]: l["maxConstant"] for l in model["links"] if "maxConstant" in l}
    problems = []
    for r in read_table(links_csv):
        cap = capacity.get(r["name"])
        flow = q(r["solver_flow"], "flow")
        if cap is not None and flow > cap:
            problems.append(f"step {r['step']}, link '{r['name']}': flow {flow} above its capacity {cap} in the "
                            f"model file (stored units)")
            if len(problems) >= MAX_REPORTS_PER_CASE:
                break
    return problems


def steps_of_summary(stdout):
    m = re.search(r"steps completed\s+(\d+) of (\d+)", stdout)
    return (int(m.group(1)), int(m.group(2))) if m else None


def run_case(case, fluvix, generator, work, options):
    folder = work / f"case-{case.timestep}-{case.index}-{case.seed}"
    folder.mkdir()
    model_path = folder / "basin.json"
    gen = subprocess.run([sys.executable, str(generator), *case.generator_args(), "--out", str(model_path)],
                         capture_output=True, text=True, timeout=120)
    if gen.returncode != 0:
        return [f"the generator failed: {gen.stderr.strip()}"]
    model = json.loads(model_path.read_text(encoding="utf-8"))

    first = run_fluvix(fluvix, model_path, folder / "first", case)
    # `fluvix check` sees what the run sees before its first step: it accepts the basin exactly
    # when the run gets to solve.
    checked = subprocess.run([fluvix, "check", str(model_path)], capture_output=True, text=True, timeout=600)
    solves = re.search(r"solves\s+(\d+)", first.stdout)
    started = bool(solves and int(solves.group(1)) > 0)
    if (checked.returncode == 0) != started:
        return [f"check exits {checked.returncode} but the run {'started' if started else 'did not start'}: "
                f"{(checked.stderr or first.stderr).strip()[:200]}"]
    if first.returncode != 0:
        return check_failure(first, case, options.one_line_failures)
    problems = [f"crash report on the output ('{m}')" for m in CRASH_MARKERS if m in first.stderr]
    # A completed run may warn (a series read past its last row, say); the properties below judge
    # its results. The warnings are shown for whoever reads the log.
    for line in first.stderr.strip().splitlines()[:3]:
        print(f"     note, {case}: {line}")
    steps = steps_of_summary(first.stdout)
    if not steps or steps[0] != steps[1] or steps[1] == 0:
        return problems + [f"the summary does not show every step completed: {steps}"]
    tables = [folder / "first" / "basin_nodes.csv", folder / "first" / "basin_links.csv"]
    missing = [t.name for t in tables if not t.is_file()]
    if missing:
        return problems + [f"no result table {', '.join(missing)} after a completed run"]
    if options.capacities:
        return problems + check_capacities(case, model, tables[1])
    problems += check_tables(case, model, tables[0], tables[1], steps[1])

    second = run_fluvix(fluvix, model_path, folder / "second", case)
    if second.returncode != 0:
        problems.append(f"the rerun ended with status {second.returncode}: {second.stderr.strip()[:200]}")
    else:
        for t in tables:
            again = folder / "second" / t.name
            if not again.is_file() or again.read_bytes() != t.read_bytes():
                problems.append(f"the rerun's {t.name} differs from the first run's")
    return problems


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--fluvix", required=True, help="the fluvix command to test")
    p.add_argument("--generator", required=True, help="examples/generate_basin.py")
    p.add_argument("--timestep", choices=TIMESTEPS, help="step kind of the case table")
    p.add_argument("--regressions", action="store_true", help="run the basins that once broke a property")
    p.add_argument("--cases", type=int, default=12, help="number of basins (default 12)")
    p.add_argument("--seed", type=int, default=2026, help="seed of the case table")
    p.add_argument("--case", type=int, action="append", help="run only this case (repeatable)")
    p.add_argument("--capacities", action="store_true",
                   help="check instead that no flow exceeds the link's capacity in the model file")
    p.add_argument("--one-line-failures", action="store_true",
                   help="a run that fails may write only its reason to standard error")
    p.add_argument("--solver", choices=["exact", "fast", "warm"], help="run every basin with this solver")
    p.add_argument("--verify-solves", action="store_true",
                   help="re-solve every fast or warm solve with the exact solver; a different objective fails the run")
    p.add_argument("--back-routing", action="store_true",
                   help="run every basin with back-routing (basins with routing links solve the look-ahead too)")
    p.add_argument("--owners", type=float, default=0.0, metavar="FRACTION",
                   help="give this share of every basin's reservoirs storage accounts")
    a = p.parse_args(argv)
    if a.solver:
        RUN_ARGS.extend(["--solver", a.solver])
    if a.verify_solves:
        RUN_ARGS.append("--verify-solves")
    if a.back_routing:
        RUN_ARGS.append("--back-routing")

    if a.regressions == bool(a.timestep):
        p.error("give either --timestep or --regressions")
    cases = REGRESSIONS if a.regressions else make_cases(a.timestep, a.cases, a.seed)
    if a.case:
        cases = [c for c in cases if c.index in a.case]
    if a.owners:
        for c in cases:
            c.owners = a.owners
    return check_cases(cases, lambda case, tmp: run_case(case, a.fluvix, Path(a.generator), tmp, a), "fluvix-property-")


def check_cases(cases, check, prefix):
    """Runs check(case, folder) on each case in one temporary folder, prints each case's verdict and
    problems, and returns the exit status: 1 when any case failed."""
    failed = 0
    with tempfile.TemporaryDirectory(prefix=prefix) as tmp:
        for case in cases:
            problems = check(case, Path(tmp))
            if problems:
                failed += 1
                print(f"FAIL {case}")
                for line in problems:
                    print(f"  {line}")
            else:
                print(f"ok   {case}")
    print(f"{len(cases) - failed} of {len(cases)} basins hold every property")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
