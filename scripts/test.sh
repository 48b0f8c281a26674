#!/usr/bin/env bash
# Sets up, checks that includes keep to the layers (scripts/check-layers.py), then builds and runs
# every test twice: optimised, and under AddressSanitizer with UndefinedBehaviorSanitizer; checks
# that the libraries hold no new writable process-wide object; runs the tests of runs on several
# threads under ThreadSanitizer; then runs each fuzz target for FLUVIX_FUZZ_SECONDS (default 60)
# in a temporary folder. Any failure, layer violation, sanitizer report or fuzzing finding fails
# the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="$(nproc)"

echo "== layers"
python3 "$root/scripts/check-layers.py" "$root"

echo "== optimised build"
"$root/scripts/build.sh" release
ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs"

echo "== writable process-wide objects of the libraries"
"$root/scripts/check_mutable_symbols.sh" "$root/build/release"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
"$root/scripts/build.sh" asan
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"

echo "== ThreadSanitizer: runs on several threads"
"$root/scripts/build.sh" tsan concurrency_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ctest --test-dir "$root/build/tsan" --output-on-failure -j "$jobs" -R '^concurrency_tests\.'

echo "== fuzzing, ${FLUVIX_FUZZ_SECONDS:-60} s per target"
fuzz_work="$(mktemp -d)"
FLUVIX_FUZZ_WORK="$fuzz_work" "$root/scripts/fuzz.sh" "${FLUVIX_FUZZ_SECONDS:-60}"
rm -rf "$fuzz_work"  # kept, with its crash files, when a target found something
