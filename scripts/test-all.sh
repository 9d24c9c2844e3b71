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
  # Under wine at most four programs at once: many wine processes starting together on a new prefix
  # is where wine itself has been seen to crash.
  test_jobs=$jobs
  [ "$preset" = win32 ] && [ "$test_jobs" -gt 4 ] && test_jobs=4
  ctest --preset "$preset" -j "$test_jobs"
done
