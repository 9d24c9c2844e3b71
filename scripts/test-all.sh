#!/usr/bin/env bash
# Builds and tests every target: native, native under AddressSanitizer + UndefinedBehaviorSanitizer,
# the acquisition tests under ThreadSanitizer, win32 under wine, and a one-minute run of each fuzz
# target. Installs what is missing first. Usage: scripts/test-all.sh [PRESET...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native native-asan native-tsan win32 fuzz)
jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "== $preset"
  if [ "$preset" = fuzz ]; then
    scripts/fuzz.sh 60
    continue
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
