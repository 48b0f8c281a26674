#!/usr/bin/env bash
# install-python.sh [--replace] [KIND]: makes `import fluvix` work for the system's python3 by
# writing a fluvix.pth file, naming build/KIND/python (default release), into the user's own
# site-packages folder (site.getusersitepackages(); root's own as root, never the system-wide
# one). A fluvix.pth there that names another clone's build is left as it is unless --replace
# (or FLUVIX_REPLACE_PTH=1) is given. Remove the file to undo it. The package must be built
# first (build.sh KIND).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
replace="${FLUVIX_REPLACE_PTH:-0}"
kind=release
for arg in "$@"; do
  case "$arg" in
    --replace) replace=1 ;;
    -*) echo "install-python.sh: unknown option '$arg' (usage: install-python.sh [--replace] [KIND])" >&2; exit 2 ;;
    *) kind="$arg" ;;
  esac
done
package="$root/build/$kind/python"
python=python3
if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; fi  # the interpreter of Debian's packages
if [ ! -d "$package/fluvix" ]; then
  echo "install-python.sh: $package/fluvix is not built; run scripts/build.sh $kind first" >&2
  exit 1
fi
if ! "$python" -c 'import site, sys; sys.exit(0 if site.ENABLE_USER_SITE else 1)'; then
  echo "install-python.sh: $python does not read the user's site folder here (PYTHONNOUSERSITE is set?);" \
       "nothing written: use PYTHONPATH=$package instead" >&2
  exit 1
fi
site="$("$python" -c 'import site; print(site.getusersitepackages())')"
pth="$site/fluvix.pth"
if [ -f "$pth" ]; then
  named="$(head -n 1 "$pth")"
  if [ "$named" != "$package" ] && [ -d "$named" ] && [ "$replace" != 1 ]; then
    echo "install-python.sh: $pth names another build ($named); left as it is, so import fluvix" \
         "imports that one. Run scripts/install-python.sh --replace (or FLUVIX_REPLACE_PTH=1) to name $package" >&2
    exit 0
  fi
  if [ "$named" != "$package" ]; then echo "install-python.sh: replacing $pth, which named $named"; fi
fi
mkdir -p "$site"
echo "$package" > "$pth"
echo "install-python.sh: wrote $pth, naming $package (read by $python)"
found="$("$python" -c 'import os, fluvix; print(os.path.dirname(os.path.dirname(os.path.abspath(fluvix.__file__))))')"
if [ "$found" != "$package" ]; then
  echo "install-python.sh: but $python imports fluvix from $found (PYTHONPATH or an earlier .pth file comes first)" >&2
  exit 1
fi
"$root/scripts/python-interpreter-note.sh" "$python" "$package" "$pth"
