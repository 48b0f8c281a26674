#!/usr/bin/env bash
# The lines that end the Python set-up: they name the interpreter that imports the package, by
# full path and version, and when the python3 on PATH is another one, say so and what to do.
# usage: interpreter_note_test.sh SOURCE_DIR PYTHON PACKAGE_DIR
set -euo pipefail
source_dir="$1" python="$2" package="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Another interpreter first on PATH, as pyenv, conda or a venv put theirs: it starts, and does not
# import fluvix.
mkdir "$work/bin"
cat > "$work/bin/python3" <<'FAKE'
#!/usr/bin/env bash
case "$2" in
  "import fluvix") exit 1 ;;
  *) echo "/opt/other/bin/python3 (Python 3.99.1)" ;;
esac
FAKE
chmod +x "$work/bin/python3"
version="$("$python" -c 'import sys; print(sys.version.split()[0])')"
full="$("$python" -c 'import sys; print(sys.executable)')"
note="$source_dir/scripts/python-interpreter-note.sh"

out="$(PATH="$work/bin:$PATH" PYTHONPATH="$package" "$note" "$python" "$package" "$work/fluvix.pth")"
first="$(sed -n 1p <<<"$out")"
second="$(sed -n 2p <<<"$out")"
[ "$first" = "python: import fluvix works in $full (Python $version) ($work/fluvix.pth names $package)" ] ||
  fail "first line: $first"
case "$second" in
  "python: note: python3 on PATH is /opt/other/bin/python3 (Python 3.99.1), which does not import fluvix: run $python, or with PYTHONPATH=$package an interpreter of the same ABI (cpython-"*") that has pandas and matplotlib") ;;
  *) fail "second line: $second" ;;
esac
[ "$(wc -l <<<"$out")" -eq 2 ] || fail "more than two lines: $out"

# With the same interpreter on PATH there is nothing more to say.
mkdir "$work/same"
ln -s "$full" "$work/same/python3"
out="$(PATH="$work/same:$PATH" PYTHONPATH="$package" "$note" "$python" "$package" "$work/fluvix.pth")"
[ "$(wc -l <<<"$out")" -eq 1 ] || fail "same interpreter: $out"

# An interpreter that does not import the package is a failure that names it.
if err="$(PYTHONPATH= "$note" "$work/bin/python3" "$package" "$work/fluvix.pth" 2>&1)"; then fail "no failure"; fi
[ "$err" = "python: import fluvix fails in /opt/other/bin/python3 (Python 3.99.1), although $work/fluvix.pth names $package" ] ||
  fail "failure: $err"
echo "ok"
