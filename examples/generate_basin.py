#!/usr/bin/env python3
"""Generates a large, realistic river basin as a Fluvix model file.

The basin is a tree of tributaries draining to one outlet (a sink). Along the rivers are junctions
with unregulated inflow, on-stream reservoirs with storage targets, and demands diverting from the
river. Part of what a demand gets infiltrates and returns to the junction downstream over the next
steps (a lag table); --flow-through makes them hand it on in the same step instead.

With --channel-loss, a share of the diversion canals lose part of their water to the aquifer, which
returns it to the river below over three steps. With --routing, a share of the river reaches are routing links whose water arrives over three
steps. With --groundwater, a share of the demands pump from the aquifer, depleting the river at
their source over three steps, and as large a share of the reservoirs seep back to the river below. Sizes run from 10 to 1 000 000
nodes; steps are monthly, weekly, daily, ten-day or five-day. The same seed always gives the same
basin.

With --owners, a share of the reservoirs hold storage accounts: each gets an inlet junction that
takes the river above it, a senior and a junior storage right (accrual links) from the inlet, a
bypass link from the inlet to the river below, and two owners (owner links to demands) that own
its capacity. The rest of the basin stays as it is without the option, so a basin with owners has
a peer of the same seed without them. With --renters as well, the senior owner lends a tenth of
its capacity to a lease (a rent link) on each 1 May, and the junior owner a tenth of its own to a
last-fill lease, paid back through a last-fill link from the inlet.

With --outlets, a share of the reservoirs without accounts name their river reach as their outflow
link (resOutLink), as a penstock would be. With --groups, a share of them become the mother of a
reservoir group: an inlet takes the river above her and fills her and her two child reservoirs,
which release to the river below; with --group-accounts each child is filled by a storage right
and owned by a demand, otherwise by a plain link. With --seepage, a share of the reservoirs
without accounts or children seep to the river below (without the pumping of --groundwater). With
--balance-dates, the accounts are balanced with the storage on 1 April and 1 August.

Series hold one value per month of a repeating year (rows on the first of each month), which keeps
files small for daily runs: the value of a month holds for all its days.

    python3 examples/generate_basin.py --nodes 1000 --out basin-1000.json
    python3 examples/generate_basin.py --nodes 50000 --timestep Daily --years 30 --out big.json
    python3 examples/generate_basin.py --nodes 30 --reservoir-share 0.3 --evaporation --out small.json
    python3 examples/generate_basin.py --nodes 1000 --owners 0.5 --out owned-1000.json
    python3 examples/generate_basin.py --nodes 1000 --owners 1 --renters --out rented-1000.json
    python3 examples/generate_basin.py --nodes 1000 --routing 0.1 --groundwater 0.2 --out lagged-1000.json
    python3 examples/generate_basin.py --nodes 1000 --channel-loss 0.3 --flow-through --out lossy-1000.json
"""

import argparse
import json
import random
import sys

RESERVOIR_SHARE = 0.06  # of river nodes
DEMAND_SHARE = 0.25  # of all nodes
INFLOW_SHARE = 0.5  # of junctions
UNBOUNDED = 299999999
TIMESTEPS = ["Monthly", "Weekly", "Daily", "TenDays", "FiveDays"]
MIN_NODES, MAX_NODES = 10, 1_000_000
EVAPORATION = [0.01, 0.01, 0.02, 0.03, 0.05, 0.06, 0.07, 0.06, 0.04, 0.02, 0.01, 0.01]  # per unit of area
SEASON = [0.45, 0.5, 0.8, 1.3, 1.9, 2.0, 1.4, 0.9, 0.6, 0.5, 0.45, 0.4]  # snowmelt-shaped
IRRIGATION = [0.0, 0.0, 0.1, 0.5, 1.0, 1.4, 1.6, 1.4, 0.8, 0.2, 0.0, 0.0]
RETURN_LAGS = [0.2, 0.4, 0.25, 0.15]  # infiltration reaching the river in the step and the next three
DEPLETION_LAGS = [0.3, 0.4, 0.3]
ROUTING_LAGS = [0.6, 0.3, 0.1]
LOSS_LAGS = [0.2, 0.5, 0.3]  # lost canal water reaching the river in the step and the next two


def month_rows(start_year, values):
    return [[f"{start_year}-{m + 1:02d}-01", v] for m, v in enumerate(values)]


def add_owners(out_nodes, links, river, share, seed, renters=False):
    """Storage accounts for a share of the reservoirs, drawn from their own random stream so that
    the basin around them is the one the seed gives without owners."""
    rng = random.Random(f"{seed}-owners")
    nodes = {n["name"]: n for n in out_nodes}
    demands = [n for n in out_nodes if n["type"] == "Demand"]
    downstream_of = dict(river)
    owned = [name for name, _ in river if nodes[name]["type"] == "Reservoir" and rng.random() < share]
    owned_set = set(owned)
    for name in owned:
        res = nodes[name]
        inlet = f"{name} inlet"
        # The river above the reservoir reaches the inlet; the inlet fills the rights or passes by.
        for link in links:
            if link["to"] == name:
                link["to"] = inlet
        out_nodes.append({"name": inlet, "type": "NonStorage"})
        capacity, start = res["max_volume"], res["starting_volume"]
        res["resBypassL"] = f"{name} bypass"
        res["resOutLink"] = f"{name} reach"
        senior_cost = -rng.randrange(40, 80)
        rights = [(f"{name} senior right", senior_cost), (f"{name} junior right", senior_cost + rng.randrange(5, 30))]
        owners = rng.sample(demands, 2) if len(demands) >= 2 else demands * 2
        senior_part = rng.choice([0.5, 0.6, 0.7])
        owned_capacity = [int(capacity * senior_part), capacity - int(capacity * senior_part)]
        held = [int(start * senior_part), start - int(start * senior_part)]
        for k, ((right, cost), demand, cap, stglft) in enumerate(zip(rights, owners, owned_capacity, held)):
            links.append({"name": right, "from": inlet, "to": name, "cost": cost, "lnkallow": cap,
                          "maxConstant": UNBOUNDED})
            largest = max(v for _, v in demand["adaDemandsM"])
            account = {"name": f"{name} {demand['name']} account", "from": name, "to": demand["name"],
                       "maxConstant": max(1, 2 * largest), "accuralLink": right, "capacityOwned": cap,
                       "initialStglft": stglft}
            links.append(account)
            if renters:
                # The senior owner lends to the rental pool, the junior one to last fill; each lease
                # serves the other owner's demand.
                lent = max(1, cap // 10)
                account["rentLimit"] = [lent]
                lease = {"name": f"{name} {demand['name']} lease", "from": name,
                         "to": owners[1 - k]["name"], "maxConstant": max(1, 2 * lent), "accuralLink": right,
                         "rentLimit": [-lent]}
                if k == 1:
                    account["lastFill"] = lease["lastFill"] = 1
                links.append(lease)
        if renters:
            res["lastFillLink"] = f"{name} last fill"
            links.append({"name": f"{name} last fill", "from": inlet, "to": name, "cost": -1,
                          "maxConstant": UNBOUNDED})
        # Below an owned reservoir the river arrives at its inlet.
        below = downstream_of[name]
        below = f"{below} inlet" if below in owned_set else below
        links.append({"name": f"{name} bypass", "from": inlet, "to": below, "maxConstant": UNBOUNDED})
    return len(owned)


def add_groups(out_nodes, links, river, share, seed, accounts, start_year):
    """Reservoir groups: a share of the reservoirs without accounts become mothers of two child
    reservoirs, from their own random stream. The mother's starting volume stays the physical
    total; the children start with part of it, and the rest is her own."""
    rng = random.Random(f"{seed}-groups")
    nodes = {n["name"]: n for n in out_nodes}
    demands = [n for n in out_nodes if n["type"] == "Demand"]
    downstream_of = dict(river)
    groups = []
    for name, below in river:
        res = nodes[name]
        if res["type"] != "Reservoir" or "resOutLink" in res or rng.random() >= share:
            continue
        below = f"{below} inlet" if f"{below} inlet" in nodes else below
        inlet = f"{name} inlet"
        for link in links:
            if link["to"] == name:
                link["to"] = inlet
        out_nodes.append({"name": inlet, "type": "NonStorage"})
        nodes[inlet] = out_nodes[-1]
        res["resOutLink"] = f"{name} reach"
        res["resBypassL"] = f"{name} bypass"
        # Water that reaches the mother directly: her own inflow and her fill link.
        base = rng.randrange(10, 200)
        res["adaInflowsM"] = month_rows(start_year, [int(base * f) for f in SEASON])
        links.append({"name": f"{name} fill", "from": inlet, "to": name, "maxConstant": UNBOUNDED})
        links.append({"name": f"{name} bypass", "from": inlet, "to": below, "maxConstant": UNBOUNDED})
        capacity, start = res["max_volume"], res["starting_volume"]
        first = rng.choice([0.3, 0.5, 0.7])
        children = []
        for k, part in enumerate((first, 1 - first)):
            child = f"{name}{'AB'[k]}"
            cap = int(capacity * part)
            held = int(start * part * rng.choice([0.5, 0.8, 1.0]))
            out_nodes.append({"name": child, "type": "Reservoir", "max_volume": cap, "starting_volume": held,
                              "resOutLink": f"{child} release"})
            links.append({"name": f"{child} release", "from": child, "to": below, "maxConstant": UNBOUNDED})
            if accounts:
                right = f"{child} right"
                links.append({"name": right, "from": inlet, "to": child, "cost": -rng.randrange(20, 80),
                              "lnkallow": cap, "maxConstant": UNBOUNDED})
                demand = rng.choice(demands)
                largest = max(v for _, v in demand["adaDemandsM"])
                links.append({"name": f"{child} {demand['name']} account", "from": child, "to": demand["name"],
                              "maxConstant": max(1, 2 * largest), "accuralLink": right, "capacityOwned": cap,
                              "initialStglft": held})
            else:
                links.append({"name": f"{child} fill", "from": inlet, "to": child, "maxConstant": UNBOUNDED})
            children.append(child)
        groups.append({"mother": name, "children": children})
    return groups


def add_outlets(out_nodes, share, seed):
    """Reservoirs without accounts whose river reach is their outflow link, from their own stream."""
    rng = random.Random(f"{seed}-outlets")
    for node in out_nodes:
        if node["type"] == "Reservoir" and "resOutLink" not in node and rng.random() < share:
            node["resOutLink"] = f"{node['name']} reach"


def add_seepage(out_nodes, river, share, seed, grouped):
    """Reservoirs without accounts that seep to the river below, from their own random stream."""
    rng = random.Random(f"{seed}-seepage")
    nodes = {n["name"]: n for n in out_nodes}
    for name, below in river:
        node = nodes[name]
        if node["type"] != "Reservoir" or "resBypassL" in node or name in grouped or "seepg" in node:
            continue
        if nodes.get(below, {}).get("type") == "Sink" or rng.random() >= share:
            continue
        below = f"{below} inlet" if f"{below} inlet" in nodes else below
        node.update({"seepg": round(rng.uniform(0.001, 0.01), 4),
                     "infLagi": [{"location": below, "numLags": len(RETURN_LAGS), "lagInfoData": RETURN_LAGS}]})


def add_losses(links, river, share, seed):
    """Diversion canals that lose part of what enters them to the aquifer, which gives it back to
    the river below their source over three steps; from their own random stream, as add_lagged."""
    rng = random.Random(f"{seed}-losses")
    downstream_of = dict(river)
    for link in links:
        if link["name"].endswith(" diversion") and rng.random() < share:
            link.update({"loss_coef": round(rng.uniform(0.05, 0.25), 2),
                         "returnNode": downstream_of.get(link["from"], link["from"]), "lagfactors": LOSS_LAGS})


def add_lagged(out_nodes, links, river, routing, groundwater, seed):
    """Routing reaches, pumping demands and seeping reservoirs, from their own random stream so that
    the basin around them is the one the seed gives without them."""
    rng = random.Random(f"{seed}-lagged")
    downstream_of = dict(river)
    nodes = {n["name"]: n for n in out_nodes}
    for link in links:
        name = link["name"]
        if routing > 0 and name.endswith(" reach") and rng.random() < routing:
            link.update({"loss_coef": 1, "returnNode": link["to"], "lagfactors": ROUTING_LAGS})
    if groundwater <= 0:
        return
    for node in out_nodes:
        if node["type"] == "Demand" and rng.random() < groundwater:
            source = next(l["from"] for l in links if l["to"] == node["name"])
            largest = max(v for _, v in node["adaDemandsM"])
            node.update({"pcap": max(1, largest // 3), "pcost": rng.randrange(1, 90),
                         "pumpLagi": [{"location": source, "numLags": len(DEPLETION_LAGS),
                                       "lagInfoData": DEPLETION_LAGS}]})
        elif node["type"] == "Reservoir" and rng.random() < groundwater:
            below = downstream_of.get(node["name"])
            if below and nodes.get(below, {}).get("type") != "Sink":
                node.update({"seepg": round(rng.uniform(0.001, 0.01), 4),
                             "infLagi": [{"location": below, "numLags": len(RETURN_LAGS), "lagInfoData": RETURN_LAGS}]})


def generate(nodes, timestep, years, seed, returns=True, start_year=2000, reservoir_share=RESERVOIR_SHARE,
             evaporation=False, accuracy=False, diversion_capacity=2.0, owners=0.0, renters=False,
             flow_through=False, routing=0.0, groundwater=0.0, channel_loss=0.0, outlets=0.0, groups=0.0,
             group_accounts=False, seepage=0.0, balance_dates=False):
    rng = random.Random(seed)
    demand_count = max(1, int(nodes * DEMAND_SHARE))
    river_count = max(2, nodes - demand_count - 1)

    out_nodes = [{"name": "Outlet", "type": "Sink"}]
    links = []
    river = []  # (name, downstream name)

    def add_river_node(downstream):
        index = len(river)
        is_reservoir = index > 0 and rng.random() < reservoir_share
        name = f"{'R' if is_reservoir else 'J'}{index + 1}"
        node = {"name": name, "type": "Reservoir" if is_reservoir else "NonStorage"}
        if is_reservoir:
            capacity = rng.randrange(5_000, 200_000, 1_000)
            node.update({
                "max_volume": capacity,
                "min_volume": capacity // 10,
                "starting_volume": capacity // 2,
                "priority": [rng.randrange(40, 95)],
                "adaTargetsM": month_rows(start_year, [int(capacity * f) for f in
                                                        (0.7, 0.75, 0.8, 0.9, 1.0, 1.0, 0.95, 0.9, 0.85, 0.8, 0.75, 0.7)]),
            })
            if evaporation:
                # A surface that grows with storage, so the loss depends on the step's storages.
                area = max(1, capacity // rng.randrange(20, 60))
                node.update({
                    "cpoints": [0, capacity],
                    "apoints": [0, area],
                    "epoints": [100, 100 + capacity // 1000],
                    "adaEvaporationsM": month_rows(start_year, EVAPORATION),
                })
        elif rng.random() < INFLOW_SHARE:
            base = rng.randrange(20, 800)
            node["adaInflowsM"] = month_rows(start_year, [int(base * f) for f in SEASON])
        out_nodes.append(node)
        links.append({"name": f"{name} reach", "from": name, "to": downstream, "maxConstant": UNBOUNDED})
        river.append((name, downstream))
        return name

    add_river_node("Outlet")
    for _ in range(river_count - 1):
        # Mostly extend a recent branch (long main stems), sometimes start a tributary anywhere.
        if rng.random() < 0.7:
            parent = river[rng.randrange(max(0, len(river) - 20), len(river))][0]
        else:
            parent = river[rng.randrange(len(river))][0]
        add_river_node(parent)

    for d in range(demand_count):
        source, downstream = river[rng.randrange(len(river))]
        name = f"D{d + 1}"
        size = rng.randrange(10, 600)
        node = {
            "name": name,
            "type": "Demand",
            "demr": [rng.randrange(1, 90)],
            "adaDemandsM": month_rows(start_year, [int(size * f) for f in IRRIGATION]),
        }
        if returns and downstream != "Outlet":
            share = round(rng.uniform(0.1, 0.4), 2)
            if flow_through:
                node["idstrmx"] = [downstream]
                node["idstrmfraction"] = [share]
            else:
                node["adaInfiltrationsM"] = month_rows(start_year, [share] * 12)
                node["infLagi"] = [{"location": downstream, "numLags": len(RETURN_LAGS), "lagInfoData": RETURN_LAGS}]
        out_nodes.append(node)
        links.append({"name": f"{name} diversion", "from": source, "to": name,
                      "maxConstant": int(size * diversion_capacity)})

    owned = add_owners(out_nodes, links, river, owners, seed, renters) if owners > 0 else 0
    reservoir_groups = add_groups(out_nodes, links, river, groups, seed, group_accounts, start_year) if groups > 0 else []
    if group_accounts and reservoir_groups:
        owned += len(reservoir_groups)
    if outlets > 0:
        add_outlets(out_nodes, outlets, seed)
    add_lagged(out_nodes, links, river, routing, groundwater, seed)
    if seepage > 0:
        add_seepage(out_nodes, river, seepage, seed,
                    {n for g in reservoir_groups for n in [g["mother"], *g["children"]]})
    if channel_loss > 0:
        add_losses(links, river, channel_loss, seed)

    end_year = start_year + years
    settings = {"timeStep": timestep, "maxit": 50}
    if accuracy:
        settings["accuracy"] = 1  # the file's volumes and flows are then read as hundredths
    time = {
        "dataStartDate": f"{start_year}-01-01",
        "dataEndDate": f"{end_year}-01-01",
        "startingDate": f"{start_year}-01-01",
        "endingDate": f"{end_year}-01-01",
    }
    if owned:
        time["accrualDate"] = f"{start_year}-11-01"  # the rights accrue anew each water year
        if renters:
            time["rentPoolDates"] = [f"{start_year}-05-01"]
        if balance_dates:
            time["accBalanceDates"] = [f"{start_year}-04-01", f"{start_year}-08-01"]
    model = {
        "formatVersion": 1,
        "name": f"Generated basin ({nodes} nodes, seed {seed}{f', {owned} owned reservoirs' if owned else ''})",
        "settings": settings,
        "time": time,
        "nodes": out_nodes,
        "links": links,
    }
    if reservoir_groups:
        model["reservoirGroups"] = reservoir_groups
    return model


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--nodes", type=int, default=1000,
                   help=f"number of nodes, {MIN_NODES} to {MAX_NODES} (default 1000)")
    p.add_argument("--timestep", choices=TIMESTEPS, default="Monthly")
    p.add_argument("--years", type=int, default=10, help="years simulated (default 10)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--no-returns", action="store_true",
                   help="demands consume all they divert (no return flows to the river)")
    p.add_argument("--flow-through", action="store_true",
                   help="demands hand their return on to the river in the same step (flow-through demands) "
                        "instead of returning it over the next steps")
    p.add_argument("--routing", type=float, default=0.0, metavar="FRACTION",
                   help="share of the river reaches, 0 to 1, that are routing links delivering over three steps")
    p.add_argument("--groundwater", type=float, default=0.0, metavar="FRACTION",
                   help="share of the demands, 0 to 1, that also pump from the aquifer, and of the reservoirs "
                        "that seep to the river below")
    p.add_argument("--channel-loss", type=float, default=0.0, metavar="FRACTION",
                   help="share of the diversion canals, 0 to 1, that lose 5 to 25 %% of what enters them to the "
                        "aquifer, which returns it to the river below their source over three steps")
    p.add_argument("--reservoir-share", type=float, default=RESERVOIR_SHARE,
                   help=f"share of river nodes that are reservoirs, 0 to 1 (default {RESERVOIR_SHARE})")
    p.add_argument("--evaporation", action="store_true",
                   help="reservoirs get an area-capacity table and a monthly evaporation rate")
    p.add_argument("--diversion-capacity", type=float, default=2.0,
                   help="capacity of a diversion as a multiple of its demand's size (default 2; the largest "
                        "monthly demand is 1.6 times the size, so below that the capacity limits deliveries)")
    p.add_argument("--accuracy", action="store_true",
                   help="volumes and flows are hundredths of a unit (settings.accuracy), so results have two decimals")
    p.add_argument("--owners", type=float, default=0.0, metavar="FRACTION",
                   help="share of the reservoirs, 0 to 1, that hold two storage accounts each (default 0); each "
                        "adds an inlet junction, so the basin has one node more per owned reservoir")
    p.add_argument("--renters", action="store_true",
                   help="with --owners: each owned reservoir also has a rental-pool lease, a last-fill lease "
                        "and a last-fill link")
    p.add_argument("--outlets", type=float, default=0.0, metavar="FRACTION",
                   help="share of the reservoirs without accounts, 0 to 1, whose river reach is their outflow "
                        "link (resOutLink)")
    p.add_argument("--groups", type=float, default=0.0, metavar="FRACTION",
                   help="share of the reservoirs without accounts, 0 to 1, that become the mother of a group of "
                        "two child reservoirs (with an inlet above them)")
    p.add_argument("--group-accounts", action="store_true",
                   help="with --groups: each child is filled by a storage right and owned by a demand")
    p.add_argument("--seepage", type=float, default=0.0, metavar="FRACTION",
                   help="share of the reservoirs without accounts or children, 0 to 1, that seep to the river "
                        "below")
    p.add_argument("--balance-dates", action="store_true",
                   help="with accounts: balance them with the storage on 1 April and 1 August")
    p.add_argument("--out", required=True, help="model file to write")
    a = p.parse_args(argv)
    if not MIN_NODES <= a.nodes <= MAX_NODES:
        p.error(f"--nodes must be between {MIN_NODES} and {MAX_NODES}")
    if a.years < 1:
        p.error("--years must be at least 1")
    if not 0 <= a.reservoir_share <= 1:
        p.error("--reservoir-share must be between 0 and 1")
    if not 0 <= a.owners <= 1:
        p.error("--owners must be between 0 and 1")
    if a.renters and a.owners == 0:
        p.error("--renters needs --owners")
    if a.group_accounts and a.groups == 0:
        p.error("--group-accounts needs --groups")
    for name in ("routing", "groundwater", "channel_loss", "outlets", "groups", "seepage"):
        if not 0 <= getattr(a, name) <= 1:
            p.error(f"--{name.replace('_', '-')} must be between 0 and 1")
    if a.diversion_capacity < 0:
        p.error("--diversion-capacity must not be negative")
    model = generate(a.nodes, a.timestep, a.years, a.seed, returns=not a.no_returns,
                     reservoir_share=a.reservoir_share, evaporation=a.evaporation, accuracy=a.accuracy,
                     diversion_capacity=a.diversion_capacity, owners=a.owners, renters=a.renters,
                     flow_through=a.flow_through, routing=a.routing, groundwater=a.groundwater,
                     channel_loss=a.channel_loss, outlets=a.outlets, groups=a.groups,
                     group_accounts=a.group_accounts, seepage=a.seepage, balance_dates=a.balance_dates)
    with open(a.out, "w", encoding="utf-8") as f:
        json.dump(model, f, separators=(",", ":"))
        f.write("\n")
    print(f"wrote {a.out}: {len(model['nodes'])} nodes, {len(model['links'])} links, "
          f"{a.years} years of {a.timestep.lower()} steps")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
