#!/usr/bin/env bash
# python-interpreter-note.sh PYTHON PACKAGE PTH: checks that PYTHON imports the package built in
# PACKAGE (through the .pth file PTH) and says which interpreter that is; when the python3 on PATH
# is another interpreter (pyenv, conda, a venv), says so and what to do with it.
set -euo pipefail
python="$1" package="$2" pth="$3"
describe() { # full path and version of an interpreter
  "$1" -c 'import sys; print(sys.executable or "?", "(Python " + sys.version.split()[0] + ")")' 2>/dev/null ||
    echo "$1 (does not start)"
}
tested="$(describe "$python")"
if ! "$python" -c "import fluvix" 2>/dev/null; then
  echo "python: import fluvix fails in $tested, although $pth names $package" >&2
  exit 1
fi
echo "python: import fluvix works in $tested ($pth names $package)"
onpath="$(command -v python3 || true)"
if [ -z "$onpath" ]; then
  echo "python: there is no python3 on PATH; run $python"
elif ! "$onpath" -c "import fluvix" >/dev/null 2>&1; then
  # The module is built for one interpreter's ABI (its file name says which).
  module="$(cd "$package/fluvix" && ls _fluvix.*.so 2>/dev/null | head -n 1)"
  abi="${module#_fluvix.}"
  abi="$(echo "$abi" | cut -d- -f1,2)"
  echo "python: note: python3 on PATH is $(describe "$onpath"), which does not import fluvix: run $python," \
       "or with PYTHONPATH=$package an interpreter of the same ABI (${abi:-as built}) that has pandas and matplotlib"
fi
