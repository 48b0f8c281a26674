#!/usr/bin/env bash
# Sets up, builds, makes the Python package importable (scripts/install-python.sh), and runs the
# tutorial basin; its results go to build/tutorial.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release fluvix _fluvix >/dev/null
"$root/scripts/install-python.sh" release
out="$root/build/tutorial"
"$root/build/release/cli/fluvix" run "$root/examples/tutorial/tutorial.json" --out "$out"
cat <<EOT

Next: open $out/tutorial_nodes.csv (one row per month and node) in a spreadsheet or pandas,
and read docs/tutorial.md, which walks through these results. 'fluvix --help' lists the commands;
docs/python.md shows the same run from Python (import fluvix).
EOT
