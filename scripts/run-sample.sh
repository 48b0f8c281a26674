#!/usr/bin/env bash
# Sets up, builds, makes the Python package importable (scripts/install-python.sh: a fluvix.pth
# in the user's own site folder, which it names), and runs the tutorial basin; its results go to
# build/tutorial.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release fluvix _fluvix >/dev/null
# The run does not need the import; a package it could not install is said above.
"$root/scripts/install-python.sh" release || echo "run-sample.sh: import fluvix is not set up (see above); the run goes on" >&2
out="$root/build/tutorial"
"$root/build/release/cli/fluvix" run "$root/examples/tutorial/tutorial.json" --out "$out"
cat <<EOT

Next: open $out/tutorial_nodes.csv (one row per month and node) in a spreadsheet or pandas,
and read docs/tutorial.md, which walks through these results. 'fluvix --help' lists the commands;
docs/python.md shows the same run from Python (import fluvix).
EOT
