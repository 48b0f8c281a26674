#!/usr/bin/env bash
# Sets up, checks that includes keep to the layers (scripts/check-layers.py), then builds and runs
# every test twice: optimised, and under AddressSanitizer with UndefinedBehaviorSanitizer; then
# runs each fuzz target for FLUVIX_FUZZ_SECONDS (default 60) in a temporary folder. Any failure,
# layer violation, sanitizer report or fuzzing finding fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="$(nproc)"

echo "== layers"
python3 "$root/scripts/check-layers.py" "$root"

echo "== optimised build"
"$root/scripts/build.sh" release
ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
"$root/scripts/build.sh" asan
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"

echo "== fuzzing, ${FLUVIX_FUZZ_SECONDS:-60} s per target"
fuzz_work="$(mktemp -d)"
FLUVIX_FUZZ_WORK="$fuzz_work" "$root/scripts/fuzz.sh" "${FLUVIX_FUZZ_SECONDS:-60}"
rm -rf "$fuzz_work"  # kept, with its crash files, when a target found something
