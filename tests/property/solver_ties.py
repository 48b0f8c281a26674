#!/usr/bin/env python3
"""Property test: where two solvers part on a generated basin, the tie check saw it coming.

Each basin from examples/generate_basin.py is run three times, under the exact, the fast and the
warm solver, with `fluvix run --dump-solves`, which records every solve: the network's
fingerprint (ends, bounds and costs of every arc), every arc's flow, and the arcs the tie check
finds open in that solve. The exact run is compared with each of the others, solve by solve:

  - up to the first solve whose flows differ, the two runs solve the same networks (the same
    fingerprints, in the same order), since everything a network is built from came from equal
    flows;
  - at that solve, and at every later one while the two runs still solve the same network, both
    are feasible, both record the tie check's answer, and every arc whose flow differs is open in
    the exact run's solve AND in the other run's. Two optimal flows of one network differ by a
    circulation on residual arcs of zero reduced cost of either one (under any optimal prices),
    so each run's own check, with its own prices (RELAX-IV's reduced costs, or those rebuilt from
    the network simplex's potentials), must find every such arc;
  - from the first solve whose networks differ the runs start from different states, and nothing
    more is compared.

The built-in basins must make each pair part on some link or demand, or the test would check
nothing; and a run with the record writes the same tables as one without it. --table prints,
per basin size and pair, how often the runs parted, where, and how much water was open.
Everything is written into a temporary folder that is removed at the end.
"""

import argparse
import filecmp
import subprocess
import sys
import tempfile
from pathlib import Path

SOLVERS = ("exact", "fast", "warm")


class Case:
    def __init__(self, nodes, seed, years=2, extra=(), back_routing=False, timestep="Monthly"):
        self.nodes, self.seed, self.years, self.timestep = nodes, seed, years, timestep
        self.extra, self.back_routing = tuple(extra), back_routing

    def name(self):
        kind = " ".join(self.extra) + (" back-routing" if self.back_routing else "")
        return (f"{self.nodes} nodes, seed {self.seed}, {self.years} years {self.timestep}" +
                (f", {kind}" if kind else ""))

    def generator_args(self):
        return ["--nodes", str(self.nodes), "--years", str(self.years), "--seed", str(self.seed),
                "--timestep", self.timestep, *self.extra]


def default_cases():
    cases = []
    for seed in range(1, 5):
        cases.append(Case(50, seed))
        cases.append(Case(200, seed))
    cases.append(Case(50, 5, extra=("--owners", "0.6")))
    cases.append(Case(200, 5, extra=("--groundwater", "0.3", "--channel-loss", "0.3")))
    cases.append(Case(200, 6, extra=("--flow-through",)))
    cases.append(Case(200, 7, extra=("--routing", "0.2"), back_routing=True))
    cases.append(Case(1000, 1))
    cases.append(Case(1000, 2, extra=("--owners", "0.6")))
    return cases


def records(path):
    """Yields one dict per solve of a solve record; raises ValueError on a malformed one."""
    with open(path, encoding="utf-8") as f:
        first = f.readline().rstrip("\n")
        if first != "fluvix solves 1":
            raise ValueError(f"{path}: not a solve record ({first!r})")
        header = None
        for line in f:
            line = line.rstrip("\n")
            word, _, rest = line.partition(" ")
            if word in ("real", "demand"):
                continue
            if word == "solve":
                t = rest.split()
                # What the solve was given, without what it answered.
                given = " ".join(t[:6] + t[8:])
                header = {"line": given, "ordinal": int(t[0]), "network": t[1], "step": int(t[3]),
                          "iteration": int(t[5]), "feasible": t[7] == "1", "fingerprint": t[13]}
            elif word == "flow":
                header["flow"] = rest
            elif word == "open":
                header["open"] = None if rest == "none" else rest
                if rest == "none":
                    header["stake"] = ""
                    yield header
                    header = None
            elif word == "stake":
                header["stake"] = rest
                yield header
                header = None
            else:
                raise ValueError(f"{path}: unexpected line {line[:60]!r}")


def link_lists(path):
    """The main network's real link and demand arc numbers."""
    real, demand = set(), set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            t = line.split()
            if t and t[0] == "real" and t[1] == "main":
                real = {int(x) for x in t[2:]}
            elif t and t[0] == "demand" and t[1] == "main":
                demand = {int(x) for x in t[2:]}
            if t and t[0] == "solve":
                break
    return real, demand


def open_arcs(rec):
    return {int(k): int(c) for k, c in (tok.split("/") for tok in rec["open"].split())} if rec["open"] else {}


def stakes(rec):
    return {int(c): int(a) for c, a in (tok.split("/") for tok in rec["stake"].split())} if rec["stake"] else {}


def check_solve(a, b, label, real, demand):
    """(failures, facts) for one solve of the same network in both runs whose flows differ."""
    where = f"{label}: solve {a['ordinal']} ({a['network']} network, step {a['step']}, iteration {a['iteration']})"
    if not (a["feasible"] and b["feasible"]):
        return [f"{where}: the flows differ at an infeasible solve"], None
    if a["open"] is None or b["open"] is None:
        return [f"{where}: the flows differ, but the tie check had no prices for "
                f"{'the exact run' if a['open'] is None else 'the other run'}"], None
    fa, fb = [int(x) for x in a["flow"].split()], [int(x) for x in b["flow"].split()]
    diff = {k + 1: fb[k] - fa[k] for k in range(len(fa)) if fa[k] != fb[k]}
    open_a, open_b = open_arcs(a), open_arcs(b)
    failures = []
    for run, opened in (("exact", open_a), (label.split()[-1], open_b)):
        closed = sorted(k for k in diff if k not in opened)
        if closed:
            shown = ", ".join(f"arc {k} ({diff[k]:+d})" for k in closed[:8])
            failures.append(f"{where}: {len(closed)} of {len(diff)} arcs whose flow differs are not open in "
                            f"the {run} run's tie check: {shown}")
    user = [k for k in diff if k in real or k in demand]
    stake_a = stakes(a)
    facts = {
        "step": a["step"], "iteration": a["iteration"], "arcs": len(diff), "user": len(user),
        "moved": max((abs(diff[k]) for k in user), default=0),
        "stake": max((stake_a.get(open_a[k], 0) for k in user if k in open_a), default=0),
    }
    return failures, facts


def compare(path_a, path_b, label):
    """(failures, summary) for the runs recorded in path_a (exact) and path_b. Every solve of the
    same network (equal fingerprints) is checked, up to the first whose networks differ: from there
    on the runs start from different states. summary is None when no flow ever differed."""
    real, demand = link_lists(path_a)
    it_a, it_b = records(path_a), records(path_b)
    failures, first, first_user, parted_networks, solves = [], None, None, None, 0
    while True:
        a, b = next(it_a, None), next(it_b, None)
        if a is None or b is None:
            if (a is None) != (b is None) and first is None:
                failures.append(f"{label}: one run ended after {(a or b)['ordinal'] - 1} solves while all "
                                f"flows agreed, the other went on")
            break
        if a["line"] != b["line"]:
            if first is None:
                failures.append(f"{label}: solve {a['ordinal']}: the runs solved different networks before any "
                                f"flow differed: {a['line']!r} against {b['line']!r}")
            else:
                parted_networks = (a["step"], a["iteration"])
            break
        solves += 1
        if a["flow"] == b["flow"]:
            if a["feasible"] != b["feasible"]:
                failures.append(f"{label}: solve {a['ordinal']}: one run found the network feasible, the other not")
                break
            continue
        found, facts = check_solve(a, b, label, real, demand)
        failures += found
        if facts is None:
            break
        first = first or facts
        if facts["user"] and not first_user:
            first_user = facts
        if len(failures) >= 4:
            break
    if first is None:
        return failures, None
    return failures, {"first": first, "user": first_user, "networks": parted_networks, "solves": solves}


def run(fluvix, model, out, solver, dump, back_routing):
    cmd = [fluvix, "run", str(model), "--out", str(out), "--quiet", "--no-progress", "--solver", solver]
    if dump:
        cmd += ["--dump-solves", str(dump)]
    if back_routing:
        cmd.append("--back-routing")
    return subprocess.run(cmd, capture_output=True, text=True, timeout=600)


def check_case(args, case, work):
    failures, divergences = [], {}
    model = work / f"basin{case.nodes}_{case.seed}.json"
    gen = subprocess.run([sys.executable, args.generator, *case.generator_args(), "--out", str(model)],
                         capture_output=True, text=True)
    if gen.returncode != 0:
        return [f"{case.name()}: the generator failed: {gen.stderr.strip()}"], divergences
    dumps = {}
    for solver in SOLVERS:
        dumps[solver] = work / f"{model.stem}_{solver}.solves"
        r = run(args.fluvix, model, work / f"out_{solver}", solver, dumps[solver], case.back_routing)
        if r.returncode != 0:
            return [f"{case.name()}: the {solver} run failed ({r.returncode}): {r.stderr.strip()[:400]}"], divergences
    for other in SOLVERS[1:]:
        label = f"{case.name()}: exact against {other}"
        try:
            found, divergence = compare(dumps["exact"], dumps[other], label)
        except (ValueError, KeyError, IndexError) as e:
            found, divergence = [f"{label}: malformed solve record: {e}"], None
        failures += found
        divergences[other] = divergence
    for dump in dumps.values():
        dump.unlink()
    return failures, divergences


def check_record_changes_nothing(args, work):
    """A run with the record writes the same tables as one without it (the fast solver's tie check
    may solve the network again with the exact solver: it must leave the run alone)."""
    failures = []
    case = Case(200, 1, extra=("--groundwater", "0.3"))
    model = work / "unchanged.json"
    subprocess.run([sys.executable, args.generator, *case.generator_args(), "--out", str(model)], check=True,
                   capture_output=True)
    for solver in SOLVERS:
        with_dump, without = work / f"with_{solver}", work / f"without_{solver}"
        r1 = run(args.fluvix, model, with_dump, solver, work / "unchanged.solves", False)
        r2 = run(args.fluvix, model, without, solver, None, False)
        if r1.returncode != 0 or r2.returncode != 0:
            failures.append(f"record check, {solver}: runs failed ({r1.returncode}, {r2.returncode})")
            continue
        names = sorted(p.name for p in without.iterdir())
        _, mismatch, errors = filecmp.cmpfiles(with_dump, without, names, shallow=False)
        if mismatch or errors:
            failures.append(f"record check, {solver}: --dump-solves changed {', '.join(mismatch + errors)}")
    return failures


def spread(values):
    """median (lowest to highest) of a list of numbers."""
    values = sorted(values)
    if not values:
        return "-"
    mid = values[len(values) // 2] if len(values) % 2 else (values[len(values) // 2 - 1] + values[len(values) // 2]) / 2
    return f"{mid:g} ({values[0]} to {values[-1]})" if values[0] != values[-1] else f"{values[0]}"


def print_table(results):
    print("| real nodes | pair | basins | flows parted | first parting at step | arcs differing there "
          "| parted on links or demands | at step | largest move there | water at stake there | networks parted |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for size in sorted({c.nodes for c, _ in results}):
        for other in SOLVERS[1:]:
            ds = [d[other] for c, d in results if c.nodes == size and other in d]
            parted = [d for d in ds if d]
            users = [d["user"] for d in parted if d["user"]]
            print(f"| {size} | exact/{other} | {len(ds)} | {len(parted)} | {spread([d['first']['step'] for d in parted])} "
                  f"| {spread([d['first']['arcs'] for d in parted])} | {len(users)} | {spread([u['step'] for u in users])} "
                  f"| {spread([u['moved'] for u in users])} | {spread([u['stake'] for u in users])} "
                  f"| {sum(1 for d in parted if d['networks'])} |")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--fluvix", required=True)
    p.add_argument("--generator", required=True)
    p.add_argument("--sizes", help="comma-separated basin sizes instead of the built-in set")
    p.add_argument("--seeds", type=int, default=4, help="seeds per size with --sizes")
    p.add_argument("--years", type=int, default=2, help="years per basin with --sizes")
    p.add_argument("--verbose", action="store_true", help="print what each pair of runs did")
    p.add_argument("--table", action="store_true", help="print how often and where the runs parted")
    args = p.parse_args()
    if args.sizes:
        cases = [Case(int(n), s, args.years) for n in args.sizes.split(",") for s in range(1, args.seeds + 1)]
    else:
        cases = default_cases()
    failures, results = [], []
    with tempfile.TemporaryDirectory(prefix="fluvix_solver_ties_") as tmp:
        work = Path(tmp)
        for case in cases:
            found, divergences = check_case(args, case, work)
            failures += found
            results.append((case, divergences))
            if args.verbose:
                for other, d in divergences.items():
                    print(f"{case.name()}: exact against {other}: {d}")
        if not args.sizes:
            failures += check_record_changes_nothing(args, work)
    for other in SOLVERS[1:] if not args.sizes else ():
        if not any(d.get(other) and d[other]["user"] for _, d in results):
            failures.append(f"no basin made the exact and the {other} run part on a link or a demand: the "
                            f"property was not exercised")
    if args.table:
        print_table(results)
    for f in failures:
        print("FAIL:", f)
    parted = sum(1 for _, d in results for v in d.values() if v)
    print(f"{len(cases)} basins, {parted} of {2 * len(cases)} solver pairs parted, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
