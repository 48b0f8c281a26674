#!/usr/bin/env bash
# build.sh KIND [TARGET...]: configures and builds into build/KIND (release, asan, tsan or fuzz);
# all targets unless some are named. The fuzz build uses clang and holds the libFuzzer targets
# only; the tsan build (ThreadSanitizer) is for the tests of runs on several threads.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:-release}"
shift || true
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLUVIX_SANITIZE=ON -DFLUVIX_BUILD_BENCH=OFF) ;;
  tsan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLUVIX_TSAN=ON -DFLUVIX_BUILD_BENCH=OFF -DFLUVIX_BUILD_PYTHON=OFF
               -DFLUVIX_BUILD_EXAMPLES=OFF) ;;
  fuzz) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DFLUVIX_FUZZ=ON
               -DFLUVIX_BUILD_TESTS=OFF -DFLUVIX_BUILD_BENCH=OFF -DFLUVIX_BUILD_EXAMPLES=OFF) ;;
  *) echo "build.sh: unknown build kind '$kind' (release, asan, tsan or fuzz)" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$kind" -G Ninja "${flags[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$root/build/$kind" "${targets[@]}"
