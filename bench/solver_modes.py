#!/usr/bin/env python3
"""Exact, fast and warm solver on generated basins: run time of each and how often their deliveries differ.

For each basin size, generates a basin (examples/generate_basin.py, monthly, no return flows), runs
it with `fluvix run --solver exact`, `--solver fast` and `--solver warm` into a temporary folder,
and compares the delivery (demand minus shortage) of every demand node in every step with exact
mode's. Prints a Markdown table, a row per basin and other solver: the solves of each run, the
share of steps in which any delivery differs, the share of (step, demand) pairs that differ, and
the largest difference as a share of that demand.
"""
import argparse
import csv
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def deliveries(nodes_csv):
    out = {}
    with open(nodes_csv, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            if row["type"] == "demand" and row["demand"] != "":
                out[(int(row["step"]), row["name"])] = (int(row["demand"]) - int(row["shortage"]), int(row["demand"]))
    return out


def run(fluvix, model, out, solver):
    """Runs model with solver into out; the seconds it took and the summary's count of solves."""
    started = time.monotonic()
    proc = subprocess.run([fluvix, "run", str(model), "--out", str(out), "--solver", solver,
                           "--no-progress"], capture_output=True, text=True)
    seconds = time.monotonic() - started
    if proc.returncode != 0:
        sys.exit(f"{solver} run of {model.name} failed: {proc.stderr.strip()[:300]}")
    solves = next((int(line.split()[-1]) for line in proc.stdout.splitlines() if line.split()[:1] == ["solves"]), 0)
    return seconds, solves


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--fluvix", required=True)
    p.add_argument("--generator", required=True)
    p.add_argument("--nodes", type=int, action="append", help="basin size (repeatable; default 1000 and 10000)")
    p.add_argument("--years", type=int, default=0, help="years per basin (default 10 up to 1000 nodes, else 2)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--solver", action="append", choices=["fast", "warm"],
                   help="solver to compare with exact (repeatable; default both)")
    a = p.parse_args(argv)
    print("| real nodes | years | solver | exact s | its s | exact solves | its solves | steps differing | "
          "demand-steps differing | largest difference |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(prefix="fluvix-solver-modes-") as tmp:
        for nodes in a.nodes or [1000, 10000]:
            years = a.years or (10 if nodes <= 1000 else 2)
            model = Path(tmp) / f"basin{nodes}.json"
            subprocess.run([sys.executable, a.generator, "--nodes", str(nodes), "--years", str(years), "--seed",
                            str(a.seed), "--timestep", "Monthly", "--no-returns", "--out", str(model)],
                           check=True, capture_output=True)
            t_exact, n_exact = run(a.fluvix, model, Path(tmp) / f"exact{nodes}", "exact")
            e = deliveries(Path(tmp) / f"exact{nodes}" / f"basin{nodes}_nodes.csv")
            steps = {s for s, _ in e}
            for solver in a.solver or ["fast", "warm"]:
                t_other, n_other = run(a.fluvix, model, Path(tmp) / f"{solver}{nodes}", solver)
                f = deliveries(Path(tmp) / f"{solver}{nodes}" / f"basin{nodes}_nodes.csv")
                differing = [k for k in e if e[k][0] != f.get(k, (None,))[0]]
                worst = max((abs(e[k][0] - f[k][0]) / e[k][1] for k in differing if k in f and e[k][1] > 0), default=0)
                step_share = len({s for s, _ in differing})
                print(f"| {nodes} | {years} | {solver} | {t_exact:.2f} | {t_other:.2f} | {n_exact} | {n_other} | "
                      f"{step_share} of {len(steps)} ({100 * step_share / len(steps):.1f} %) | "
                      f"{len(differing)} of {len(e)} ({100 * len(differing) / max(1, len(e)):.2f} %) | {100 * worst:.1f} % |",
                      flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
