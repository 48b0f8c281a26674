#!/usr/bin/env python3
"""Whole-run regression: the tables `fluvix run` writes for every example and for a few small
generated basins, compared byte for byte with the ones kept under tests/golden/tables/.

  golden_runs.py --fluvix PATH             runs every case and compares (the ctest test)
  golden_runs.py --fluvix PATH --refresh   regenerates the basins and rewrites the kept tables
                                           (scripts/refresh-golden.sh; review its diff)

Every run goes into its own temporary folder, with that folder as the working directory, so the
repository is never written to except by --refresh.
"""

import argparse
import concurrent.futures
import difflib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
BASINS = HERE / "basins"
TABLES = HERE / "tables"

# Small generated basins, one per step kind, each switching on a different mix of processes.
# ending shortens the run (the data still cover the generator's whole years); text adds the six
# fixed-format text files.
GENERATED = [
    dict(name="monthly", ending="2001-04-01",
         args=["--timestep", "Monthly", "--nodes", "24", "--years", "2", "--seed", "11",
               "--routing", "0.4", "--groundwater", "0.3", "--channel-loss", "0.3", "--evaporation"]),
    dict(name="weekly-accounts", ending="2000-04-15",
         args=["--timestep", "Weekly", "--nodes", "16", "--years", "1", "--seed", "12",
               "--owners", "0.7", "--renters", "--balance-dates", "--routing", "0.3"]),
    dict(name="daily-flow-through", ending="2000-02-01",
         args=["--timestep", "Daily", "--nodes", "16", "--years", "1", "--seed", "13",
               "--flow-through", "--routing", "0.4", "--accuracy", "--diversion-capacity", "1.2"]),
    dict(name="tendays-groups", ending="2000-04-21",
         args=["--timestep", "TenDays", "--nodes", "20", "--years", "1", "--seed", "14",
               "--groups", "0.5", "--group-accounts", "--outlets", "0.4", "--seepage", "0.4",
               "--routing", "0.3", "--balance-dates", "--owners", "0.3"]),
    dict(name="fivedays-groundwater", ending="2000-03-01", text=True,
         args=["--timestep", "FiveDays", "--nodes", "16", "--years", "1", "--seed", "15",
               "--groundwater", "0.5", "--routing", "0.4", "--owners", "0.4", "--channel-loss", "0.3"]),
]

SOLVERS = ["exact", "warm", "fast"]


def example_models():
    """Every model file among the examples (scenario files of ensembles are not models)."""
    found = []
    for path in sorted((ROOT / "examples").rglob("*.json")):
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        if isinstance(doc, dict) and "nodes" in doc:
            found.append(path)
    return found


def cases():
    """(case name, model file, extra run arguments) of every run."""
    out = []
    for path in example_models():
        rel = path.relative_to(ROOT / "examples").with_suffix("")
        out.append(("example." + ".".join(rel.parts), path, []))
    for g in GENERATED:
        for solver in SOLVERS:
            for back in (False, True):
                name = f"generated.{g['name']}.{solver}" + (".back-routing" if back else "")
                out.append((name, BASINS / f"{g['name']}.json",
                            ["--solver", solver] + (["--back-routing"] if back else [])))
    return out


def generate(generator):
    BASINS.mkdir(parents=True, exist_ok=True)
    for g in GENERATED:
        target = BASINS / f"{g['name']}.json"
        with tempfile.TemporaryDirectory() as tmp:
            raw = pathlib.Path(tmp) / "basin.json"
            subprocess.run([sys.executable, str(generator), *g["args"], "--out", str(raw)], check=True,
                           stdout=subprocess.DEVNULL)
            doc = json.loads(raw.read_text(encoding="utf-8"))
        doc["time"]["endingDate"] = g["ending"]
        if g.get("text"):
            doc.setdefault("output", {})["ver7OutputFiles"] = True
        target.write_text(json.dumps(doc, indent=1) + "\n", encoding="utf-8")


def run_case(fluvix, name, model, extra):
    """Runs one case in a fresh folder; returns (name, folder, error text or None)."""
    work = pathlib.Path(tempfile.mkdtemp(prefix="golden-"))
    out = work / "out"
    env = dict(os.environ, LC_ALL="C")
    proc = subprocess.run([fluvix, "run", str(model), "--out", str(out), "--no-progress", "--quiet", *extra],
                          cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        return name, work, f"exit {proc.returncode}: {proc.stderr.strip()}"
    return name, work, None


def first_difference(kept, got):
    a = kept.read_text(encoding="utf-8", errors="replace").splitlines()
    b = got.read_text(encoding="utf-8", errors="replace").splitlines()
    diff = list(difflib.unified_diff(a, b, "kept", "this run", n=0, lineterm=""))
    return "\n".join("      " + line for line in diff[:12])


def compare(name, out):
    """The differences between a run's files and the kept ones, as lines (none when equal)."""
    kept_dir = TABLES / name
    if not kept_dir.is_dir():
        return [f"{name}: no kept tables (a new case? refresh with scripts/refresh-golden.sh)"]
    kept = {p.name for p in kept_dir.iterdir()}
    got = {p.name for p in out.iterdir()} if out.is_dir() else set()
    problems = []
    for f in sorted(kept - got):
        problems.append(f"{name}: the run did not write {f}")
    for f in sorted(got - kept):
        problems.append(f"{name}: the run wrote {f}, which is not kept")
    for f in sorted(kept & got):
        if (kept_dir / f).read_bytes() != (out / f).read_bytes():
            problems.append(f"{name}: {f} differs\n" + first_difference(kept_dir / f, out / f))
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--fluvix", required=True)
    ap.add_argument("--refresh", action="store_true", help="regenerate the basins and rewrite the kept tables")
    ap.add_argument("--generator", default=str(ROOT / "examples" / "generate_basin.py"))
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    fluvix = str(pathlib.Path(args.fluvix).resolve())  # runs start in their own folders

    if args.refresh:
        generate(pathlib.Path(args.generator))
    all_cases = cases()
    names = {c[0] for c in all_cases}
    problems = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        runs = [pool.submit(run_case, fluvix, *c) for c in all_cases]
        results = sorted((r.result() for r in runs), key=lambda r: r[0])
    try:
        for name, work, error in results:
            if error:
                problems.append(f"{name}: {error}")
                continue
            if args.refresh:
                target = TABLES / name
                shutil.rmtree(target, ignore_errors=True)
                shutil.copytree(work / "out", target)
            else:
                problems.extend(compare(name, work / "out"))
        if TABLES.is_dir():
            stale = sorted(p.name for p in TABLES.iterdir() if p.name not in names)
            if args.refresh:
                for s in stale:
                    shutil.rmtree(TABLES / s)
            else:
                problems.extend(f"{s}: kept tables of a case that no longer runs" for s in stale)
    finally:
        for _, work, _ in results:
            shutil.rmtree(work, ignore_errors=True)

    if problems:
        print("\n".join(problems))
        if not args.refresh:
            print(f"{len(problems)} difference(s) from the kept tables; if they are intended, run "
                  "scripts/refresh-golden.sh and have its diff reviewed")
        return 1
    print(f"{len(all_cases)} runs " + ("written" if args.refresh else "identical to the kept tables"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
