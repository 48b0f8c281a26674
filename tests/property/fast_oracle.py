#!/usr/bin/env python3
"""Whole runs of the fast solver beside its oracle: the same tables, byte for byte.

The fast solver keeps its spanning-tree basis from one solve to the next; `fluvix run
--fast-oracle` solves every network cold with LEMON's network simplex under the same choice among
optima. Every example model and a few generated basins of each kind (return flows, routing,
groundwater, channel losses, flow-through demands, accounts, groups, daily steps) run both ways,
and every table they write must be identical: a kept basis that drifted from the optimum, or a
choice among optima that followed the solver's pivots, would show as a different flow somewhere.
Everything is written into a temporary folder that is removed at the end.
"""

import argparse
import filecmp
import subprocess
import sys
import tempfile
from pathlib import Path

BASINS = [
    ("--nodes", "300", "--seed", "1"),
    ("--nodes", "1500", "--seed", "2"),
    ("--nodes", "600", "--seed", "3", "--routing", "0.2", "--groundwater", "0.2"),
    ("--nodes", "600", "--seed", "4", "--owners", "0.4", "--renters", "--balance-dates"),
    ("--nodes", "600", "--seed", "5", "--flow-through", "--channel-loss", "0.3", "--evaporation"),
    ("--nodes", "600", "--seed", "6", "--groups", "0.3", "--group-accounts", "--seepage", "0.2",
     "--outlets", "0.2", "--accuracy"),
    ("--nodes", "400", "--seed", "7", "--timestep", "Daily", "--years", "1"),
]


def run(fluvix, model, out, oracle):
    args = [fluvix, "run", str(model), "--out", str(out), "--solver", "fast", "-q", "--no-progress"]
    if oracle:
        args.append("--fast-oracle")
    proc = subprocess.run(args, capture_output=True, text=True)
    return proc.returncode, proc.stderr.strip()


def compare(fluvix, model, tmp, tag):
    """None when both runs end alike and write the same tables; else what differs."""
    a, b = tmp / f"{tag}-fast", tmp / f"{tag}-oracle"
    ra, ea = run(fluvix, model, a, False)
    rb, eb = run(fluvix, model, b, True)
    if ra != rb:
        return f"exit {ra} beside the oracle's {rb} ({ea[:200]} / {eb[:200]})"
    tables = sorted(p.name for p in b.glob("*.csv"))
    if not tables:
        return "the oracle's run wrote no tables"
    if sorted(p.name for p in a.glob("*.csv")) != tables:
        return "the runs wrote different files"
    differ = [t for t in tables if not filecmp.cmp(a / t, b / t, shallow=False)]
    return f"tables differ: {', '.join(differ)}" if differ else None


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--fluvix", required=True)
    p.add_argument("--generator", required=True)
    p.add_argument("--examples", required=True, help="the examples folder")
    a = p.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="fluvix-fast-oracle-") as name:
        tmp = Path(name)
        models = [m for m in sorted(Path(a.examples).rglob("*.json")) if "ensemble" not in m.parts]
        if len(models) < 10:
            sys.exit(f"only {len(models)} example models found in {a.examples}")
        for i, model in enumerate(models):
            fault = compare(a.fluvix, model, tmp, f"example{i}")
            if fault:
                failures.append(f"{model.name}: {fault}")
        for i, basin in enumerate(BASINS):
            model = tmp / f"basin{i}.json"
            subprocess.run([sys.executable, a.generator, *basin, "--out", str(model)], check=True,
                           capture_output=True)
            fault = compare(a.fluvix, model, tmp, f"basin{i}")
            if fault:
                failures.append(f"generated basin {' '.join(basin)}: {fault}")
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
