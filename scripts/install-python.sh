#!/usr/bin/env bash
# install-python.sh [KIND]: makes `import fluvix` work for the system's python3 by putting a
# fluvix.pth file, naming build/KIND/python (default release), into its site-packages folder:
# the system-wide one (/usr/local/lib/python3.X/dist-packages) as root, else the user's own.
# Remove that file to undo it. The package must be built first (build.sh KIND).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:-release}"
package="$root/build/$kind/python"
python=python3
if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; fi  # the interpreter of Debian's packages
if [ ! -d "$package/fluvix" ]; then
  echo "install-python.sh: $package/fluvix is not built; run scripts/build.sh $kind first" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
  site="$("$python" -c 'import site; print(site.getsitepackages()[0])')"
else
  site="$("$python" -c 'import site; print(site.getusersitepackages())')"
fi
mkdir -p "$site"
echo "$package" > "$site/fluvix.pth"
"$root/scripts/python-interpreter-note.sh" "$python" "$package" "$site/fluvix.pth"
