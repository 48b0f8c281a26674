#!/bin/sh
# leaves_no_files.sh BENCH ARGS...: runs a benchmark in an empty folder and fails if it writes there.
set -eu
bench="$1"
shift
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$bench" "$@" >/dev/null
left="$(ls -A)"
if [ -n "$left" ]; then
  echo "the benchmark wrote into its working folder: $left" >&2
  exit 1
fi
