#!/usr/bin/env bash
# refresh-golden.sh [FLUVIX]: rewrites the whole-run golden tables under tests/golden/ (and the
# generated basins they run) with the given fluvix command (default: the optimised build's), then
# shows what changed. Only for an intended change of results: read the diff, and say in the
# commit why the tables changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fluvix="${1:-$root/build/release/cli/fluvix}"
if [[ ! -x "$fluvix" ]]; then
  echo "refresh-golden.sh: no fluvix command at $fluvix (build first: scripts/build.sh release)" >&2
  exit 2
fi
python3 "$root/tests/golden/golden_runs.py" --fluvix "$fluvix" --refresh
git -C "$root" status --short -- tests/golden
git -C "$root" diff --stat -- tests/golden
