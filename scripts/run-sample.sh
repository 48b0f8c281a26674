#!/usr/bin/env bash
# Sets up, builds, and runs the sample host.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
"$root/build/release/examples/tiny_host/tiny_host"
