#!/usr/bin/env bash
# report-screenshot.sh OUT.png [NODES [STEP]]: writes an HTML report and takes a screenshot of it in
# headless Chromium. Without NODES: the tutorial run from Python, the whole page (the picture in
# docs/python.md). With NODES: a generated basin of that many nodes over 10 years, its network
# map at STEP (default 6). Needs a release build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:?usage: report-screenshot.sh OUT.png [NODES [STEP]]}")"
nodes="${2:-}"
step="${3:-6}"
python=python3
if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -z "$nodes" ]; then
  PYTHONPATH="$root/build/release/python" "$python" -c "
import fluvix
fluvix.load('$root/examples/tutorial/tutorial.json').run().report('$work/report.html')"
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1000,2450 \
    --screenshot="$out" "file://$work/report.html" 2>/dev/null
else
  "$python" "$root/examples/generate_basin.py" --nodes "$nodes" --years 10 --seed 3 --out "$work/basin.json" >/dev/null
  "$root/build/release/cli/fluvix" run "$work/basin.json" --no-progress --quiet >/dev/null
  "$root/build/release/cli/fluvix" report "$work" --out "$work/report.html" >/dev/null
  # The top of the page, down to the end of the map, opened at the step.
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1200,1700 \
    --virtual-time-budget=5000 --screenshot="$out" "file://$work/report.html#step=$step" 2>/dev/null
fi
echo "wrote $out"
