#!/usr/bin/env python3
"""Generated basins with routing links and storage accounts, run with back-routing: every step
settles before the iteration limit, and the main network solves at most three times as often as
on the plain basin of the same seed (no routing links, no accounts).

Each basin is written into a temporary folder that is removed at the end.
"""

import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# Basins whose steps used to run to the iteration limit (8 and 3 of their 24 steps).
CASES = [
    dict(seed=2, nodes=150),
    dict(seed=3, nodes=150),
]


def summary(fluvix, model, out, back_routing):
    args = [fluvix, "run", str(model), "--out", str(out), "--no-progress"]
    if back_routing:
        args.append("--back-routing")
    proc = subprocess.run(args, capture_output=True, text=True, timeout=300)
    text = proc.stdout + proc.stderr
    if proc.returncode != 0:
        raise RuntimeError(f"{model.name}: exit status {proc.returncode}: {text.strip().splitlines()[-1:]}")

    def number(pattern):
        m = re.search(pattern, text, re.MULTILINE)
        if not m:
            raise RuntimeError(f"{model.name}: the summary has no line matching {pattern!r}")
        return [int(g) for g in m.groups()]

    done, steps = number(r"^\s+steps completed\s+(\d+) of (\d+)")
    if done != steps:
        raise RuntimeError(f"{model.name}: {done} of {steps} steps completed")
    (solves,) = number(r"^\s+solves\s+(\d+)")
    (limits,) = number(r"^\s+iteration-limit hits\s+(\d+)")
    return steps, solves, limits


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--fluvix", required=True)
    p.add_argument("--generator", required=True)
    a = p.parse_args()
    problems = []
    with tempfile.TemporaryDirectory(prefix="fluvix-routing-convergence-") as tmp:
        folder = Path(tmp)
        for c in CASES:
            common = ["--nodes", str(c["nodes"]), "--years", "2", "--seed", str(c["seed"]), "--timestep", "Monthly"]
            files = {}
            for kind, extra in (("plain", []), ("routed", ["--routing", "0.3", "--owners", "0.6"])):
                files[kind] = folder / f"{kind}-{c['seed']}.json"
                subprocess.run([sys.executable, a.generator, *common, *extra, "--out", str(files[kind])],
                               check=True, capture_output=True)
            name = f"seed {c['seed']}, {c['nodes']} nodes"
            try:
                steps, plain, _ = summary(a.fluvix, files["plain"], folder / "plain-out", False)
                _, routed, limits = summary(a.fluvix, files["routed"], folder / "routed-out", True)
            except RuntimeError as e:
                problems.append(f"{name}: {e}")
                continue
            if limits:
                problems.append(f"{name}: {limits} of {steps} steps ended at the iteration limit")
            if routed > 3 * plain:
                problems.append(f"{name}: the main network solved {routed / steps:.1f} times a step, "
                                f"more than three times the plain basin's {plain / steps:.1f}")
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
