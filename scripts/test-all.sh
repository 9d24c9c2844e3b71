#!/usr/bin/env bash
# Builds and tests every target: native, native under AddressSanitizer + UndefinedBehaviorSanitizer,
# and win32 under wine. Installs what is missing first. Usage: scripts/test-all.sh [PRESET...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native native-asan win32)
jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
