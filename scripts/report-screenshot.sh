#!/usr/bin/env bash
# report-screenshot.sh OUT.png: runs the tutorial from Python, writes its HTML report and takes a
# screenshot of it in headless Chromium (the picture in docs/python.md). Needs a release build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:?usage: report-screenshot.sh OUT.png}")"
python=python3
if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
PYTHONPATH="$root/build/release/python" "$python" -c "
import fluvix
fluvix.load('$root/examples/tutorial/tutorial.json').run().report('$work/report.html')"
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1000,2450 \
  --screenshot="$out" "file://$work/report.html" 2>/dev/null
echo "wrote $out"
