#!/usr/bin/env bash
# Sets up, builds, and runs the tutorial basin; its results go to build/tutorial.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release fluvix >/dev/null
out="$root/build/tutorial"
"$root/build/release/cli/fluvix" run "$root/examples/tutorial/tutorial.json" --out "$out"
cat <<EOT

Next: open $out/tutorial_nodes.csv (one row per month and node) in a spreadsheet or pandas,
and read docs/tutorial.md, which walks through these results. 'fluvix --help' lists the commands.
EOT
