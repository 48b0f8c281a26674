#!/usr/bin/env python3
"""Generated basins with storage accounts (examples/generate_basin.py --owners) pass `fluvix check`
up to the engine's processes: the file reads, no link that the network builder requires around a
reservoir with accounts is missing, and the builder accepts the network. The engine keeps the
accounts of reservoirs on their own, the basins' lagged return flows and flow-through demands, so
every basin is accepted.

Every basin is also compared with its peer, the same seed without owners: the same nodes plus one
inlet per owned reservoir, and every owned reservoir with its bypass, outflow, two rights and two
owners (and, with --renters, two leases and a last-fill link from its inlet). Files are written
into a temporary folder that is removed at the end.
"""

import argparse
import json
import random
import subprocess
import sys
import tempfile
from pathlib import Path

TIMESTEPS = ["Monthly", "Weekly", "Daily", "TenDays", "FiveDays"]


def generate(generator, path, args):
    subprocess.run([sys.executable, generator, *args, "--out", str(path)], check=True, capture_output=True)
    return json.loads(path.read_text(encoding="utf-8"))


def check_case(fluvix, generator, folder, index, args):
    problems = []
    owned_file, peer_file = folder / f"owned-{index}.json", folder / f"peer-{index}.json"
    owned = generate(generator, owned_file, args)
    peer = generate(generator, peer_file, strip_owners(args))

    reservoirs = {n["name"]: n for n in owned["nodes"] if n["type"] == "Reservoir"}
    with_accounts = [r for r in reservoirs.values() if "resBypassL" in r]
    peer_names = {n["name"] for n in peer["nodes"]}
    inlets = {n["name"] for n in owned["nodes"]} - peer_names
    if inlets != {f"{r['name']} inlet" for r in with_accounts}:
        problems.append(f"nodes beyond the peer's are not one inlet per owned reservoir: {sorted(inlets)[:4]}")
    links = {l["name"]: l for l in owned["links"]}
    for r in with_accounts:
        name = r["name"]
        bypass, out = links.get(r["resBypassL"]), links.get(r["resOutLink"])
        if not bypass or bypass["from"] != f"{name} inlet":
            problems.append(f"reservoir {name}: its bypass link does not leave its inlet")
        if not out or out["from"] != name:
            problems.append(f"reservoir {name}: its outflow link does not leave it")
        rights = [l for l in owned["links"] if l["to"] == name and l["name"] != r.get("lastFillLink")]
        in_right = [l for l in owned["links"] if l.get("accuralLink") in {x["name"] for x in rights}]
        owners = [l for l in in_right if min(l.get("rentLimit", [0])) >= 0]
        leases = [l for l in in_right if min(l.get("rentLimit", [0])) < 0]
        if "--renters" in args:
            fill = links.get(r.get("lastFillLink"))
            if len(leases) != 2 or not fill or fill["from"] != f"{name} inlet" or fill["to"] != name:
                problems.append(f"reservoir {name}: {len(leases)} leases, last-fill link {r.get('lastFillLink')}")
        elif leases or "lastFillLink" in r:
            problems.append(f"reservoir {name}: leases or a last-fill link without --renters")
        if len(rights) != 2 or len(owners) != 2 or any(x["cost"] >= 0 or x["lnkallow"] <= 0 for x in rights):
            problems.append(f"reservoir {name}: {len(rights)} rights and {len(owners)} owners")
        if sum(o["capacityOwned"] for o in owners) != r["max_volume"] or \
                sum(o["initialStglft"] for o in owners) != r["starting_volume"]:
            problems.append(f"reservoir {name}: the accounts do not add up to its capacity and start storage")

    proc = subprocess.run([fluvix, "check", str(owned_file)], capture_output=True, text=True, timeout=600)
    errors = [l for l in proc.stderr.splitlines() if l.strip() and ": warning: " not in l]
    if with_accounts:
        if proc.returncode != 0:
            problems.append(f"check: exit {proc.returncode}, {errors[:3]}")
    elif any(":/" in l for l in errors):
        problems.append(f"check located an error in a basin without accounts: {errors[:2]}")
    return problems, len(with_accounts)


def strip_owners(args):
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a == "--owners":
            skip = True
        elif a == "--renters":
            pass
        else:
            out.append(a)
    return out


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--fluvix", required=True)
    p.add_argument("--generator", required=True)
    p.add_argument("--cases", type=int, default=12)
    a = p.parse_args(argv)
    rng = random.Random("owned-basins")
    renters = random.Random("owned-basins-renters")  # its own stream: the other draws stay as they were
    failures, owned_total = 0, 0
    with tempfile.TemporaryDirectory(prefix="fluvix-owned-") as tmp:
        folder = Path(tmp)
        for i in range(a.cases):
            step = TIMESTEPS[i % len(TIMESTEPS)]
            args = ["--nodes", str(rng.randint(10, 400)), "--timestep", step, "--years", "1",
                    "--seed", str(rng.randrange(1, 1_000_000)), "--reservoir-share", str(rng.choice([0.06, 0.3, 0.6])),
                    "--owners", str(rng.choice([0.3, 0.5, 1.0]))]
            if rng.random() < 0.5:
                args.append("--no-returns")
            if rng.random() < 0.5:
                args.append("--evaporation")
            if renters.random() < 0.5:
                args.append("--renters")
            problems, owned = check_case(a.fluvix, a.generator, folder, i, args)
            owned_total += owned
            for text in problems:
                print(f"case {i} (generator {' '.join(args)}): {text}")
            failures += bool(problems)
    if owned_total == 0:
        print("no generated basin had an owned reservoir")
        failures += 1
    print(f"{a.cases} basins, {owned_total} owned reservoirs, {failures} failing")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
