#!/usr/bin/env python3
"""Ensemble benchmark: the members of a generated basin run on a local Dask cluster against the
same members run one after another in this process, and each member against a plain `fluvix run`.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/ensemble_bench.py --workers 2,4,8

Each member makes one demand the most senior (a priority override), so every member is its own
run. Prints:
- per member: a plain `fluvix run` of its model file (the command, its tables written), the same
  member as a worker runs it (the run and its tables read into arrays of the kept variables), and
  the member's overhead over the plain run; the two are timed in turns, the least of each kept;
- one after another: the members run in this process, in turn;
- for each worker count (the cluster's start timed apart): the wall time of the whole ensemble
  with its netCDF file written, the speed-up over one after another, and the efficiency (the
  speed-up per worker); with --repeat, the least wall time of the repeats.
Everything is written into a temporary folder that is removed at the end.
"""

import argparse
import json
import multiprocessing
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


def _member_status(job):
    import fluvix.ensemble as ensemble

    if not isinstance(job, tuple):
        return "completed"
    member, variables = job
    status, _ = ensemble.run_member(member, variables)
    return status


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--nodes", type=int, default=1000)
    p.add_argument("--years", type=int, default=50, help="years of monthly steps (default 50: 600 steps)")
    p.add_argument("--members", type=int, default=32)
    p.add_argument("--workers", default="2,4,8", help="worker counts to measure, comma-separated")
    p.add_argument("--repeat", type=int, default=1, help="ensembles per worker count; the least wall time is shown")
    p.add_argument("--plain", type=int, default=4, help="members timed against a plain fluvix run (default 4)")
    p.add_argument("--fluvix", default=os.path.join(ROOT, "build", "release", "cli", "fluvix"),
                   help="the fluvix command of the plain runs")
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

        plain, member = [], []
        for m in checked.members[:a.plain]:
            model = os.path.join(work, "member.json")
            with open(model, "w") as f:
                f.write(m.text)
            best_plain = best_member = float("inf")
            for _ in range(2):
                start = time.perf_counter()
                subprocess.run([a.fluvix, "run", model, "--out", os.path.join(work, "plain"), "--quiet",
                                "--no-progress"], check=True, stdout=subprocess.DEVNULL)
                best_plain = min(best_plain, time.perf_counter() - start)
                start = time.perf_counter()
                status, _ = ensemble.run_member(m, variables)
                best_member = min(best_member, time.perf_counter() - start)
                if status != "completed":
                    sys.exit(f"member {m.name} failed")
            plain.append(best_plain)
            member.append(best_member)
        if plain:
            p, w = sum(plain) / len(plain), sum(member) / len(member)
            print(f"per member ({len(plain)} members): plain fluvix run {p:.2f} s, as a worker runs it {w:.2f} s, "
                  f"overhead {100 * (w - p) / p:+.1f} %")

        start = time.perf_counter()
        for m in checked.members:
            status, _ = ensemble.run_member(m, variables)
            if status != "completed":
                sys.exit(f"member {m.name} failed")
        sequential = time.perf_counter() - start + checking
        print(f"one after another: {sequential:.1f} s ({sequential / len(checked.members):.2f} s per member; "
              f"checking the scenario file {checking:.1f} s of it)")

        out = os.path.join(work, "ensemble.nc")
        for n in [int(x) for x in a.workers.split(",")]:
            start = time.perf_counter()
            with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
                    Client(cluster) as client:
                client.wait_for_workers(n)
                started = time.perf_counter() - start
                walls, busy = [], []
                for _ in range(a.repeat):
                    start, cpu = time.perf_counter(), time.process_time()
                    ens = ensemble.run(path, client=client, variables=variables, out=out, progress=False)
                    walls.append(time.perf_counter() - start)
                    busy.append(time.process_time() - cpu)
                    ens.dataset.close()
                    if ens.failures:
                        sys.exit(f"members failed: {ens.failures}")
            wall = min(walls)
            # The peer: the same members on a plain pool of as many processes, arrays sent back and
            # dropped, no scheduler and no file. On a loaded machine its efficiency is the ceiling.
            with multiprocessing.get_context("spawn").Pool(n) as pool:
                pool.map(_member_status, checked.members[:n], chunksize=1)  # processes started, module loaded
                pooled = float("inf")
                for _ in range(a.repeat):
                    start = time.perf_counter()
                    statuses = pool.map(_member_status, [(m, variables) for m in checked.members], chunksize=1)
                    pooled = min(pooled, time.perf_counter() - start)
            if any(s != "completed" for s in statuses):
                sys.exit("a member failed in the pool")
            print(f"{n} processes of a plain pool: {pooled:.1f} s, efficiency {sequential / pooled / n:.2f}")
            speedup = sequential / wall
            # The client's own processor time (checks, gathering, writing) is what does not run in parallel.
            print(f"{n} workers: {wall:.1f} s (least of {len(walls)}; cluster start {started:.1f} s apart; "
                  f"client busy {min(busy):.1f} s; netCDF file {os.path.getsize(out) / 1e6:.0f} MB), "
                  f"speed-up {speedup:.2f}, efficiency {speedup / n:.2f} (load average {os.getloadavg()[0]:.1f})")


if __name__ == "__main__":
    main()
