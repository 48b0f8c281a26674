#!/usr/bin/env bash
# check_mutable_symbols.sh [BUILD_DIR]: lists the writable data objects of the built libraries
# (the symbols in .data, .bss, .tdata and .tbss: namespace-scope variables, static members and
# function-local statics) and fails on any that scripts/mutable_symbols.allow does not name, so
# that no run state creeps back into process-wide objects. Guard variables, the standard library's
# and the compiler's own objects are left out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
allow="$root/scripts/mutable_symbols.allow"
libs=(libfluvix/libfluvix.so engine/libFluvixModel.so graphassist/libGraphAssist.so)

found="$(mktemp)"
trap 'rm -f "$found"' EXIT
for lib in "${libs[@]}"; do
  path="$build/$lib"
  [[ -f "$path" ]] || { echo "check_mutable_symbols: $path is not built" >&2; exit 2; }
  name="$(basename "$lib" .so)"
  nm -C --format=sysv --defined-only "$path" |
    awk -F'|' -v lib="$name" '{
      sym = $1; sec = $7; gsub(/^ +| +$/, "", sym); gsub(/ /, "", sec)
      if (sec ~ /^\.(data|bss|tdata|tbss)(\.|$)/ && sec !~ /rel\.ro/) print lib "|" sym
    }'
done | grep -v -e '|std::' -e '|guard variable for ' -e '|DW\.ref\.' -e '|completed\.0$' -e '|__dso_handle$' \
  -e '|__TMC_END__$' -e '|__tls_guard$' -e '|_DYNAMIC$' -e '|_GLOBAL_OFFSET_TABLE_$' | sort -u >"$found"

# The allow-list: one "library|symbol" a line, the symbol as nm -C prints it, or its start followed
# by '*' (for the long signatures of function-local statics); '#' starts a comment.
new="$(awk 'NR == FNR {
    sub(/[ \t]*#.*$/, ""); if ($0 == "") next
    if (substr($0, length($0)) == "*") prefix[substr($0, 1, length($0) - 1)] = 1; else exact[$0] = 1
    next
  }
  {
    if ($0 in exact) next
    for (p in prefix) if (index($0, p) == 1) next
    print
  }' "$allow" "$found")"
if [[ -n "$new" ]]; then
  echo "check_mutable_symbols: writable process-wide objects not in scripts/mutable_symbols.allow:" >&2
  echo "$new" >&2
  echo "Keep run state in the run context (engine/context/run_context.h), or add the symbol with the reason it is safe." >&2
  exit 1
fi
echo "check_mutable_symbols: $(wc -l <"$found") writable objects, all allowed"
