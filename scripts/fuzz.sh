#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: builds the libFuzzer targets (build/fuzz) and runs each for
# SECONDS (default 300), starting from a seed corpus of the examples and tests/fuzz/corpus.
# Targets: fuzz_model_file fuzz_csv_series fuzz_dimacs fuzz_scratch_file (all unless some are named).
# New corpus entries, crash files and logs go under $FLUVIX_FUZZ_WORK (default build/fuzz/runs),
# one folder per target; nothing is written into the sources. Fails when any target finds
# something (crash, sanitizer report, leak, timeout or memory blow-up).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-300}"
shift || true
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;; esac
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(fuzz_model_file fuzz_csv_series fuzz_dimacs fuzz_scratch_file); fi
work_root="${FLUVIX_FUZZ_WORK:-$root/build/fuzz/runs}"

"$root/scripts/build.sh" fuzz "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
if command -v llvm-symbolizer >/dev/null; then export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"; fi

seed() {  # seed CORPUS FILE...: copies seed files in under names that cannot collide
  local corpus="$1"; shift
  for f in "$@"; do
    [ -f "$f" ] || continue
    local rel="${f#"$root"/}"
    cp -f "$f" "$corpus/seed-${rel//\//_}"
  done
}

failed=()
for t in "${targets[@]}"; do
  work="$work_root/$t"
  mkdir -p "$work/corpus"
  case "$t" in
    fuzz_model_file)
      max_len=16384
      seed "$work/corpus" "$root"/examples/*.json "$root"/examples/*/*.json "$root"/tests/driver/basins/*.json ;;
    fuzz_csv_series)
      max_len=8192
      seed "$work/corpus" "$root"/examples/*.csv "$root"/examples/*/*.csv "$root"/tests/fuzz/corpus/csv/* ;;
    fuzz_dimacs)
      max_len=4096
      seed "$work/corpus" "$root"/tests/fuzz/corpus/dimacs/* ;;
    fuzz_scratch_file)
      max_len=65536
      seed "$work/corpus" "$root"/tests/fuzz/corpus/scratch/* ;;
    *) echo "fuzz.sh: unknown target '$t'" >&2; exit 2 ;;
  esac
  echo "== $t: ${seconds} s, work folder $work"
  set +e
  (cd "$work" && "$root/build/fuzz/tests/fuzz/$t" -max_total_time="$seconds" -timeout=30 \
     -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$work/" \
     "$work/corpus") >"$work/log" 2>&1
  status=$?
  set -e
  grep -E "^stat::(number_of_executed_units|peak_rss_mb|new_units_added)" "$work/log" | sed "s/^/$t /" || true
  echo "$t corpus: $(find "$work/corpus" -type f | wc -l) inputs"
  if [ $status -ne 0 ]; then
    echo "$t: FOUND A FAULT (status $status); log $work/log, the last lines:" >&2
    tail -n 60 "$work/log" >&2
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: no findings"
