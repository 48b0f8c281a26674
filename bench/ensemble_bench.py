#!/usr/bin/env python3
"""Ensemble benchmark: the members of a generated basin run on a local Dask cluster against the
same members run one after another in this process.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/ensemble_bench.py --workers 4,8

Each member makes one demand the most senior (a priority override), so every member is its own
run. Both ways run the same per-member work (the run, and its tables turned into arrays of the
kept variables); the cluster's start is timed apart. Prints, for each worker count, the wall time,
the speed-up over one after another, the speed-up per worker, and the overhead per member: the
worker time spent beyond the sequential time, divided by the members. Everything is written into
a temporary folder that is removed at the end.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def scenario_file(folder, nodes, years, members):
    model = os.path.join(folder, "basin.json")
    subprocess.run([sys.executable, os.path.join(ROOT, "examples", "generate_basin.py"), "--nodes", str(nodes),
                    "--years", str(years), "--out", model], check=True, capture_output=True)
    with open(model) as f:
        demands = [n["name"] for n in json.load(f)["nodes"] if n["type"] == "Demand"]
    if len(demands) < members:
        sys.exit(f"the basin has {len(demands)} demands, fewer than the {members} members")
    doc = {"formatVersion": 1, "model": "basin.json",
           "members": [{"name": f"senior {d}", "nodes": {d: {"demr": [1]}}} for d in demands[:members]]}
    path = os.path.join(folder, "scenarios.json")
    with open(path, "w") as f:
        json.dump(doc, f)
    return path


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--nodes", type=int, default=1000)
    p.add_argument("--years", type=int, default=50, help="years of monthly steps (default 50: 600 steps)")
    p.add_argument("--members", type=int, default=32)
    p.add_argument("--workers", default="4,8", help="worker counts to measure, comma-separated")
    p.add_argument("--variables", default="shortage,storage_end,flow",
                   help="result columns kept (default shortage,storage_end,flow; 'all' for every one)")
    a = p.parse_args()

    from distributed import Client, LocalCluster

    import fluvix.ensemble as ensemble

    variables = None if a.variables == "all" else set(a.variables.split(","))
    with tempfile.TemporaryDirectory(prefix="fluvix-ensemble-bench-") as work:
        path = scenario_file(work, a.nodes, a.years, a.members)
        print(f"basin: {a.nodes} nodes, {a.years * 12} monthly steps; {a.members} members; "
              f"variables kept: {a.variables}")
        print(f"load average at start: {' '.join(f'{x:.1f}' for x in os.getloadavg())} on {os.cpu_count()} cores")

        # The checks of the scenario file are part of both ways.
        start = time.perf_counter()
        checked = ensemble.load_scenarios(path)
        checking = time.perf_counter() - start
        for m in checked.members:
            status, _ = ensemble.run_member(m, variables)
            if status != "completed":
                sys.exit(f"member {m.name} failed")
        sequential = time.perf_counter() - start
        print(f"one after another: {sequential:.1f} s ({sequential / len(checked.members):.2f} s per member; "
              f"checking the scenario file {checking:.1f} s of it)")

        for n in [int(x) for x in a.workers.split(",")]:
            start = time.perf_counter()
            with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
                    Client(cluster) as client:
                client.wait_for_workers(n)
                started = time.perf_counter() - start
                start = time.perf_counter()
                ens = ensemble.run(path, client=client, variables=variables, progress=False)
                wall = time.perf_counter() - start
            if ens.failures:
                sys.exit(f"members failed: {ens.failures}")
            speedup = sequential / wall
            overhead = (wall * n - sequential) / len(checked.members)
            print(f"{n} workers: {wall:.1f} s (cluster start {started:.1f} s apart), speed-up {speedup:.2f}, "
                  f"{speedup / n:.2f} per worker, overhead {overhead:.2f} s per member "
                  f"(load average {os.getloadavg()[0]:.1f})")


if __name__ == "__main__":
    main()
