#!/usr/bin/env python3
"""Rules benchmark: what Python callbacks on the engine's events add to a run of a generated basin.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/rules_bench.py --nodes 1000

Runs the same model, in this process, plain (the peer) and with a per-step rule (a hedging rule
that reads a reservoir's storage at each step_start and sets a demand), a per-step pair (also a
step_end rule that reads a delivery), and a per-iteration callback (iter_bottom, reading one
flow). Each is run --repeat times, alternating; prints each one's best time, the best time per
step, and the added fraction over the plain run. Everything is written into temporary folders.
"""

import argparse
import gc
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--nodes", type=int, default=1000)
    p.add_argument("--years", type=int, default=10, help="years of monthly steps (default 10: 120 steps)")
    p.add_argument("--repeat", type=int, default=15)
    p.add_argument("--solver", default="fast")
    a = p.parse_args()

    import fluvix

    with tempfile.TemporaryDirectory(prefix="fluvix-rules-bench-") as folder:
        path = os.path.join(folder, "basin.json")
        subprocess.run([sys.executable, os.path.join(ROOT, "examples", "generate_basin.py"), "--nodes",
                        str(a.nodes), "--years", str(a.years), "--out", path], check=True, capture_output=True)
        with open(path) as f:
            doc = json.load(f)
        reservoir = next(n["name"] for n in doc["nodes"] if n["type"] == "Reservoir")
        demand = next(n["name"] for n in doc["nodes"] if n["type"] == "Demand")
        link = doc["links"][0]["name"]
        calls = {"n": 0}

        def hedge(step):
            calls["n"] += 1
            if step.storage(reservoir) < 0.5 * step.max_volume(reservoir):
                step.set_demand(demand, step.demand(demand) * 0.8)

        def delivered(step):
            calls["n"] += 1
            step.delivered(demand)

        def per_solve(step):
            calls["n"] += 1
            step.flow(link)

        cases = {
            "plain": [],
            "step_start": [("step_start", hedge)],
            "step_start + step_end": [("step_start", hedge), ("step_end", delivered)],
            "iter_bottom": [("iter_bottom", per_solve)],
        }
        models = {}
        for name, rules in cases.items():
            m = fluvix.load(path)
            for event, f in rules:
                m.on(event, f)
            models[name] = m
        best = {name: float("inf") for name in cases}
        counted = {}
        steps = None
        for _ in range(a.repeat):
            for name, m in models.items():
                calls["n"] = 0
                # The last run's tables are freed first, so that no case pays for another's garbage.
                r = None
                gc.collect()
                t0 = time.perf_counter()
                r = m.run(solver=a.solver)
                best[name] = min(best[name], time.perf_counter() - t0)
                counted[name] = calls["n"]
                steps = r.summary["steps completed"]
        print(f"{a.nodes} nodes, {steps} monthly steps, solver {a.solver}, best of {a.repeat}")
        print(f"{'case':24}{'seconds':>10}{'ms/step':>10}{'callbacks':>11}{'added':>9}")
        for name in cases:
            added = best[name] / best["plain"] - 1
            print(f"{name:24}{best[name]:10.3f}{1000 * best[name] / steps:10.2f}{counted[name]:11d}"
                  f"{'' if name == 'plain' else f'{100 * added:8.1f}%':>9}")


if __name__ == "__main__":
    main()
